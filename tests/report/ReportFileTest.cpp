#include "report/ReportFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "report/ReportScramble.h"
#include "tests/support/TestSupport.h"

namespace {

// Holds a file open the way another reader might: sharing reading, and
// writing or not, but never deletion, so the file cannot be deleted while held.
class HeldFile {
 public:
  HeldFile(const std::wstring& path, DWORD sharing)
      : handle(CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
  LONGLONG Size() const {
    LARGE_INTEGER size{};
    GetFileSizeEx(handle, &size);
    return size.QuadPart;
  }

 private:
  HANDLE handle;
};

// A report with a character outside the basic plane (a surrogate pair) and
// one above 0xFF, so both bytes of the units matter.
const wchar_t sampleReport[] = L"Kestrum Tool v1.0\r\nMikrofon \u00c4 \U0001F3A4 \u0416\r\n";
const size_t reportUnits = sizeof sampleReport / sizeof sampleReport[0] - 1;

TEST(ReportFile, IsTwiceTheUnitsPlusOneByteAndEachByteIsScrambledWithTheKey) {
  ScratchDirectory directory(L"kestrum file");
  ASSERT_TRUE(WriteReportFileIn(directory.Path().c_str(), sampleReport));
  const std::string bytes = ReadWholeFile(directory.File(L"kestrum.dat"));
  ASSERT_EQ(bytes.size(), 2 * reportUnits + 1);
  for (size_t i = 0; i < reportUnits; ++i) {
    const unsigned unit = static_cast<unsigned>(sampleReport[i]);
    EXPECT_EQ(static_cast<unsigned char>(bytes[2 * i]), (unit & 0xFF) ^ reportScrambleKey) << i;
    EXPECT_EQ(static_cast<unsigned char>(bytes[2 * i + 1]), (unit >> 8) ^ reportScrambleKey) << i;
  }
  EXPECT_EQ(static_cast<unsigned char>(bytes.back()), reportScrambleKey);
  const UnscrambledReport back = UnscrambleReport(bytes);
  ASSERT_EQ(back.failure, UnscrambleFailure::None);
  EXPECT_EQ(std::wstring(back.text.begin(), back.text.end()), sampleReport);
}

enum class OldReport { Closed, HeldSharingWriting, HeldSharingReadingOnly };

class ReportFileOverOldReport : public testing::TestWithParam<OldReport> {};

std::wstring ReportText(const std::string& bytes) {
  const UnscrambledReport back = UnscrambleReport(bytes);
  EXPECT_EQ(back.failure, UnscrambleFailure::None);
  return std::wstring(back.text.begin(), back.text.end());
}

// A longer old report leaves no trace in the new one; one that cannot be
// replaced at all stays as it was, with the new report beside it.
TEST_P(ReportFileOverOldReport, LeavesNoOldReportTakenForTheNewOne) {
  const OldReport old = GetParam();
  ScratchDirectory directory(L"kestrum old");
  const std::wstring path = directory.File(L"kestrum.dat");
  const std::wstring besidePath = directory.File(L"kestrum-new.dat");
  const std::string oldBytes(4001, 'x');
  ASSERT_TRUE(WriteTextFile(path, oldBytes));
  ASSERT_TRUE(WriteTextFile(besidePath, "an earlier run's"));
  std::optional<HeldFile> held;
  if (old != OldReport::Closed) {
    held.emplace(path, old == OldReport::HeldSharingWriting ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ);
    ASSERT_TRUE(held->IsOpen());
  }

  EXPECT_TRUE(WriteReportFileIn(directory.Path().c_str(), sampleReport));
  if (old == OldReport::HeldSharingReadingOnly) {
    EXPECT_EQ(ReadWholeFile(path), oldBytes);
    const std::string bytes = ReadWholeFile(besidePath);
    EXPECT_EQ(bytes.size(), 2 * reportUnits + 1);
    EXPECT_EQ(ReportText(bytes), sampleReport);
    return;
  }
  if (held) {
    EXPECT_EQ(held->Size(), static_cast<LONGLONG>(2 * reportUnits + 1));
  }
  const std::string bytes = ReadWholeFile(path);
  EXPECT_EQ(bytes.size(), 2 * reportUnits + 1);
  EXPECT_EQ(ReportText(bytes), sampleReport);
  EXPECT_FALSE(FileExists(besidePath));
}

INSTANTIATE_TEST_SUITE_P(ClosedOrHeldOpen, ReportFileOverOldReport,
                         testing::Values(OldReport::Closed, OldReport::HeldSharingWriting,
                                         OldReport::HeldSharingReadingOnly));

TEST(ReportFile, ADirectoryInTheWayGivesNoFileAndFalse) {
  ScratchDirectory directory(L"kestrum blocked");
  const std::wstring path = directory.File(L"kestrum.dat");
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  EXPECT_FALSE(WriteReportFileIn(directory.Path().c_str(), sampleReport));
  const DWORD attributes = GetFileAttributesW(path.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(FileExists(directory.File(L"kestrum-new.dat")));  // there was no old report to keep
}

// Run from a folder on the drive of the scratch folders, so that a report
// written by mistake lands at the root of that drive and not elsewhere.
TEST(ReportFile, NoDirectoryGivesNoReportAtTheRootOfTheDrive) {
  ScratchDirectory directory(L"kestrum without directory");
  wchar_t previous[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(directory.Path().c_str()));
  const std::wstring atTheRoot = L"\\kestrum.dat";
  ASSERT_FALSE(FileExists(atTheRoot)) << "a report is at the root already";
  EXPECT_FALSE(WriteReportFileIn(KString(), sampleReport));
  EXPECT_FALSE(FileExists(atTheRoot));
  DeleteFileW(atTheRoot.c_str());
  SetCurrentDirectoryW(previous);
}

}  // namespace
