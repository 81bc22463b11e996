#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "report/ReportScramble.h"
#include "tests/support/TestSupport.h"

namespace {

const DWORD kestrumTimeoutMs = 60000;  // WMI under Wine answers within seconds

// The names Sonvire's device lists show, read in this process and sorted:
// Wine numbers every device but the first anew in each process.
template <typename Caps>
std::vector<std::wstring> SortedDeviceNames(UINT count, MMRESULT(WINAPI* readCaps)(UINT_PTR, Caps*, UINT)) {
  std::vector<std::wstring> names;
  for (UINT id = 0; id < count; ++id) {
    Caps caps{};
    if (readCaps(id, &caps, sizeof caps) == MMSYSERR_NOERROR) names.push_back(caps.szPname);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The report's lines from `first` up to `end`, sorted; each must end with CR LF.
std::vector<std::wstring> SortedLines(const std::wstring& text, size_t first, size_t end) {
  std::vector<std::wstring> lines;
  while (first < end) {
    const size_t lineEnd = text.find(L"\r\n", first);
    if (lineEnd == std::wstring::npos || lineEnd >= end) {
      lines.push_back(L"(no line end) " + text.substr(first, end - first));
      break;
    }
    lines.push_back(text.substr(first, lineEnd - first));
    first = lineEnd + 2;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Runs a copy of Kestrum.exe in `directory`; the exit code, or a failure.
testing::AssertionResult RunKestrumIn(const ScratchDirectory& directory) {
  const std::wstring program = directory.File(L"Kestrum.exe");
  if (!CopyFileTo(ProgramPath(L"Kestrum.exe"), program)) return testing::AssertionFailure() << "copy failed";
  const ProcessOutcome outcome = RunProcess(L"\"" + program + L"\"", directory.Path(), kestrumTimeoutMs);
  if (!outcome.started || !outcome.finished) return testing::AssertionFailure() << "did not run to its end";
  if (outcome.exitCode != 0) return testing::AssertionFailure() << "exit code " << outcome.exitCode;
  return testing::AssertionSuccess();
}

std::wstring ReportIn(const ScratchDirectory& directory) {
  const UnscrambledReport report = UnscrambleReport(ReadWholeFile(directory.File(L"kestrum.dat")));
  EXPECT_EQ(report.failure, UnscrambleFailure::None);
  return std::wstring(report.text.begin(), report.text.end());
}

TEST(KestrumProgram, ReportsTheWaveDevicesThisProcessSeesAndTheWmiSection) {
  ScratchDirectory directory(L"kestrum run \u00fc");
  ASSERT_TRUE(RunKestrumIn(directory));
  const std::wstring report = ReportIn(directory);

  const std::wstring title = L"Kestrum Tool v1.0\r\n";
  const std::wstring inputHeading = L"\r\n-----Wave Input Devices List-----\r\n";
  const std::wstring outputHeading = L"\r\n-----Wave Output Devices List-----\r\n";
  const std::wstring wmiHeading = L"\r\n-----WMI Query Information-----\r\n";
  ASSERT_EQ(report.substr(0, title.size() + inputHeading.size()), title + inputHeading);
  const size_t inputsAt = title.size() + inputHeading.size();
  const size_t outputHeadingAt = report.find(outputHeading, inputsAt);
  ASSERT_NE(outputHeadingAt, std::wstring::npos);
  const size_t outputsAt = outputHeadingAt + outputHeading.size();
  const size_t wmiHeadingAt = report.find(wmiHeading, outputsAt);
  ASSERT_NE(wmiHeadingAt, std::wstring::npos);

  const std::vector<std::wstring> inputs = SortedDeviceNames<WAVEINCAPSW>(waveInGetNumDevs(), waveInGetDevCapsW);
  const std::vector<std::wstring> outputs =
      SortedDeviceNames<WAVEOUTCAPSW>(waveOutGetNumDevs(), waveOutGetDevCapsW);
  ASSERT_FALSE(inputs.empty()) << "the sound server offers no capture device";
  ASSERT_FALSE(outputs.empty()) << "the sound server offers no playback device";
  EXPECT_EQ(SortedLines(report, inputsAt, outputHeadingAt), inputs);
  EXPECT_EQ(SortedLines(report, outputsAt, wmiHeadingAt), outputs);

  // Wine's WMI answers with blocks that carry a status and a StatusInfo
  // number (Wine 8: one device, "OK" and 3, without a Caption, which stays
  // empty); each block ends with a blank line, the end line follows.
  const std::wstring wmi = report.substr(wmiHeadingAt + wmiHeading.size());
  const std::wregex deviceBlocksThenEnd(
      L"(Device:[^\r\n]*\r\nStatus:[^\r\n]+\r\nStatusInfo:-?[0-9]+\r\n\r\n)+"
      L"-----End Of Report-----\r\n");
  EXPECT_TRUE(std::regex_match(wmi, deviceBlocksThenEnd)) << wmi;
}

TEST(KestrumProgram, ADirectoryInTheWayStillEndsWithZero) {
  ScratchDirectory directory(L"kestrum blocked");
  const std::wstring reportPath = directory.File(L"kestrum.dat");
  ASSERT_TRUE(CreateDirectoryW(reportPath.c_str(), nullptr));
  EXPECT_TRUE(RunKestrumIn(directory));
  EXPECT_FALSE(FileExists(reportPath));
}

}  // namespace
