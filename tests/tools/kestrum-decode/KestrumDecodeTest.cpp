#include "tools/kestrum-decode/KestrumDecode.h"

#include <gtest/gtest.h>

#include <string>

#include "report/ReportScramble.h"
#include "tests/support/TestSupport.h"

namespace {

const DWORD programTimeoutMs = 60000;  // Kestrum's WMI query under Wine takes seconds

struct DecoderRun {
  ProcessOutcome outcome;
  std::string output;
  std::string errors;
};

DecoderRun RunDecoder(const std::wstring& file) {
  DecoderRun run;
  run.outcome = RunProcessCapturingOutput(L"\"" + ProgramPath(L"kestrum-decode.exe") + L"\" \"" + file + L"\"",
                                          L"", programTimeoutMs, &run.output, &run.errors);
  return run;
}

std::string Scrambled(const std::u16string& units) {
  const std::vector<unsigned char> bytes = ScrambleReport(units.data(), units.size());
  return std::string(bytes.begin(), bytes.end());
}

TEST(KestrumDecode, GivesTheTextAsUtf8WithLoneSurrogatesReplaced) {
  const DecodedReport report =
      DecodeKestrumReport(Scrambled(u"Device:Mikrofon \u00c4\r\n\U0001F3A4 \u0416 \xD800."));
  ASSERT_TRUE(report.decoded) << report.error;
  EXPECT_EQ(report.text, u8"Device:Mikrofon \u00c4\r\n\U0001F3A4 \u0416 \uFFFD.");
}

TEST(KestrumDecode, PrintsTheReportKestrumWrote) {
  ScratchDirectory directory(L"kestrum decode \u00e4");
  const std::wstring program = directory.File(L"Kestrum.exe");
  ASSERT_TRUE(CopyFileTo(ProgramPath(L"Kestrum.exe"), program));
  const ProcessOutcome kestrum = RunProcess(L"\"" + program + L"\"", directory.Path(), programTimeoutMs);
  ASSERT_TRUE(kestrum.finished);
  const std::string bytes = ReadWholeFile(directory.File(L"kestrum.dat"));
  const UnscrambledReport expected = UnscrambleReport(bytes);
  ASSERT_EQ(expected.failure, UnscrambleFailure::None);

  const DecoderRun run = RunDecoder(directory.File(L"kestrum.dat"));
  ASSERT_TRUE(run.outcome.finished);
  EXPECT_EQ(run.outcome.exitCode, 0u) << run.errors;
  EXPECT_EQ(run.output, Utf8FromUtf16(expected.text));
  EXPECT_EQ(run.output.rfind("Kestrum Tool v1.0\r\n\r\n-----Wave Input Devices List-----\r\n", 0), 0u);
}

struct RefusalCase {
  const char* name;
  std::string bytes;
  const char* reason;
};

class KestrumDecodeRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(KestrumDecodeRefusal, SaysWhyAndFails) {
  ScratchDirectory directory(L"kestrum refuse");
  const std::wstring file = directory.File(L"kestrum.dat");
  ASSERT_TRUE(WriteTextFile(file, GetParam().bytes));
  const DecoderRun run = RunDecoder(file);
  ASSERT_TRUE(run.outcome.finished);
  EXPECT_EQ(run.outcome.exitCode, 1u);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find("is not a Kestrum report"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find(GetParam().reason), std::string::npos) << run.errors;
}

std::string WithLastByte(std::string bytes, char last) {
  bytes.back() = last;
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    BadFiles, KestrumDecodeRefusal,
    testing::Values(
        RefusalCase{"Empty", "", "its length, 0 bytes, is even"},
        RefusalCase{"EvenLength", Scrambled(u"Kestrum Tool v1.0\r\n").substr(1), "its length, 38 bytes, is even"},
        RefusalCase{"BadLastByte", WithLastByte(Scrambled(u"Kestrum Tool v1.0\r\n"), 0x00),
                    "its last byte does not unscramble to zero"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
