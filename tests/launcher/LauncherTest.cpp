#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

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

// The arguments the platform's own splitting reads out of a command line.
std::vector<std::wstring> SplitArguments(const std::wstring& commandLine) {
  int count = 0;
  wchar_t** items = CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 0; items && i < count; ++i) arguments.push_back(items[i]);
  LocalFree(items);
  return arguments;
}

TEST(QuotedArgument, IsReadBackAsItWasByTheCommandLineRules) {
  const struct {
    const wchar_t* argument;
    const wchar_t* quoted;
  } cases[] = {
      {L"-config", L"-config"},
      {L"room.ini", L"room.ini"},
      {L"C:\\Rooms\\b.ini", L"C:\\Rooms\\b.ini"},  // backslashes before no quotation mark stay as they are
      {L"", L"\"\""},
      {L"room a.ini", L"\"room a.ini\""},
      {L"C:\\My Rooms\\b.ini", L"\"C:\\My Rooms\\b.ini\""},
      {L"tab\there", L"\"tab\there\""},
      {L"C:\\My Rooms\\", L"\"C:\\My Rooms\\\\\""},  // a closing mark after a backslash: doubled
      {L"C:\\Rooms\\", L"C:\\Rooms\\"},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},  // a backslash before a mark: doubled, and one to escape it
      {L"\"", L"\"\\\"\""},
      {L"R\u00e4ume \u65e5\u672c.ini", L"\"R\u00e4ume \u65e5\u672c.ini\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuotedArgument(c.argument), c.quoted);
    EXPECT_EQ(SplitArguments(L"Sonvire.exe " + QuotedArgument(c.argument)),
              (std::vector<std::wstring>{L"Sonvire.exe", c.argument}));
  }
}

TEST(SonvireParameters, AreStartAndTheLaunchersArgumentsEachQuoted) {
  const struct {
    std::vector<std::wstring> arguments;
    const wchar_t* parameters;
  } cases[] = {
      {{}, L"-start"},
      {{L"-config", L"room.ini"}, L"-start -config room.ini"},
      {{L"-config", L"C:\\My Rooms\\b.ini"}, L"-start -config \"C:\\My Rooms\\b.ini\""},
      {{L"-debug", L"-config", L""}, L"-start -debug -config \"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(SonvireParameters(c.arguments), c.parameters);
}

std::wstring RecordingProgramPath() { return std::wstring(ModuleDirectory().Text()) + L"\\recording_program.exe"; }

// Runs a copy of Lorvant.exe named `launcherName` in `directory`: it must
// end with 0 and show nothing.
testing::AssertionResult RunLauncher(const ScratchDirectory& directory, const std::wstring& launcherName,
                                     const std::wstring& arguments = L"") {
  const std::wstring launcher = directory.File(launcherName);
  if (!CopyFileTo(ProgramPath(L"Lorvant.exe"), launcher)) return testing::AssertionFailure() << "copy failed";
  ChildProcess process(L"\"" + launcher + L"\"" + arguments, directory.Path());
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

// A logon shortcut "Lorvant.exe -config ..." starts "Sonvire.exe -start
// -config ...": each argument arrives as it was given, spaces, quotation
// marks, a trailing backslash and other scripts too.
TEST(Lorvant, PassesItsOwnArgumentsOnAfterStart) {
  ScratchDirectory directory(L"Autostart args");
  ASSERT_TRUE(CopyFileTo(RecordingProgramPath(), directory.File(L"Sonvire.exe")));
  ASSERT_TRUE(RunLauncher(directory, L"Lorvant.exe",
                          L" -config \"Relay Rooms\\R\u00e4um b.ini\" \"C:\\end in \\\\\" say\\\"hi\\\" \"\""));
  EXPECT_EQ(WaitForRecord(directory.File(L"arguments.txt")),
            "-start\n-config\nRelay Rooms\\R\xC3\xA4um b.ini\nC:\\end in \\\nsay\"hi\"\n\n");
}

TEST(Lorvant, EndsWithZeroWhenSonvireIsMissing) {
  ScratchDirectory directory(L"Autostart empty");
  EXPECT_TRUE(RunLauncher(directory, L"Lorvant.exe"));
}

}  // namespace
