#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/LauncherPath.h"
#include "tests/support/TestSupport.h"

namespace {

const DWORD programTimeoutMs = 30000;  // Wine starts a small program in about a second
const DWORD recordPollMs = 100;

TEST(SonvirePathBeside, TakesTheLaunchersDirectoryWhateverItsName) {
  struct Case {
    const wchar_t* launcher;
    const wchar_t* sonvire;
  };
  const Case cases[] = {
      {L"C:\\Tools\\Lorvant.exe", L"C:\\Tools\\Sonvire.exe"},
      {L"C:\\Tools\\start relay.exe", L"C:\\Tools\\Sonvire.exe"},
      {L"C:\\Lorvant.exe", L"C:\\Sonvire.exe"},
      {L"D:\\Musik \u00e4\\\u65e5\u672c\\L.exe", L"D:\\Musik \u00e4\\\u65e5\u672c\\Sonvire.exe"},
      {L"Lorvant.exe", L"\\Sonvire.exe"},
      {L"", L"\\Sonvire.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(SonvirePathBeside(c.launcher), c.sonvire) << c.launcher;
}

TEST(SonvirePathBeside, KeepsADirectoryTooLongForTheFixedBuffer) {
  const std::wstring directory = L"C:\\" + std::wstring(300, L'd');
  EXPECT_EQ(SonvirePathBeside(directory + L"\\Lorvant.exe"), directory + L"\\Sonvire.exe");
}

TEST(ModuleFilePath, GrowsItsBufferUntilTheWholePathFits) {
  wchar_t expected[32768];  // the longest path Windows knows
  const DWORD length = GetModuleFileNameW(nullptr, expected, 32768);
  ASSERT_GT(length, 8u);
  EXPECT_EQ(ModuleFilePath(nullptr, 8), std::wstring(expected, length));
  EXPECT_EQ(ModuleFilePath(nullptr), std::wstring(expected, length));
}

std::wstring RecordingProgramPath() { return std::wstring(ModuleDirectory().Text()) + L"\\recording_program.exe"; }

// Runs a copy of Lorvant.exe named `launcherName` in `directory`: it must
// end with 0 and show nothing.
testing::AssertionResult RunLauncher(const ScratchDirectory& directory, const std::wstring& launcherName) {
  const std::wstring launcher = directory.File(launcherName);
  if (!CopyFileTo(ProgramPath(L"Lorvant.exe"), launcher)) return testing::AssertionFailure() << "copy failed";
  ChildProcess process(L"\"" + launcher + L"\"", directory.Path());
  if (!process.Started()) return testing::AssertionFailure() << "did not start";
  MessageBoxWatcher boxes(process.Id());
  DWORD exitCode = 0;
  if (!process.WaitForExit(programTimeoutMs, &exitCode)) return testing::AssertionFailure() << "did not end";
  const std::vector<SeenMessageBox> seen = boxes.Seen();
  if (!seen.empty()) return testing::AssertionFailure() << "showed a message box: " << seen[0].text;
  if (exitCode != 0) return testing::AssertionFailure() << "exit code " << exitCode;
  return testing::AssertionSuccess();
}

// What the recording program wrote, waiting for it since the launcher does not wait.
std::string WaitForRecord(const std::wstring& record) {
  for (DWORD waited = 0; waited < programTimeoutMs; waited += recordPollMs) {
    if (FileExists(record)) return ReadWholeFile(record);
    Sleep(recordPollMs);
  }
  return "(no record)";
}

TEST(Lorvant, StartsSonvireBesideItselfWithStartOnly) {
  ScratchDirectory directory(L"Autostart \u00e9t\u00e9 \u041f");
  ASSERT_TRUE(CopyFileTo(RecordingProgramPath(), directory.File(L"Sonvire.exe")));
  ASSERT_TRUE(RunLauncher(directory, L"Start Relay \u00e4.exe"));
  EXPECT_EQ(WaitForRecord(directory.File(L"arguments.txt")), "-start\n");
}

TEST(Lorvant, EndsWithZeroWhenSonvireIsMissing) {
  ScratchDirectory directory(L"Autostart empty");
  EXPECT_TRUE(RunLauncher(directory, L"Lorvant.exe"));
}

}  // namespace
