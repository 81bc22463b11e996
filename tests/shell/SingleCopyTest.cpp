// The real sonvire.exe, several at once from one folder: one copy per
// settings file, "-exit" and its three results, and a "-config" it cannot
// use. Each is started from another working folder, as a logon shortcut or
// a script would start it; no sound server is needed (no relay starts).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/KHolders.h"
#include "shell/CommandLine.h"
#include "shell/SingleCopy.h"
#include "tests/support/TestSupport.h"

namespace {

const DWORD windowTimeoutMs = 30000;  // a Wine process shows its window in a second or two
// "-exit" waits 10 s for a copy that does not end; past that it must be done.
const DWORD exitCommandTimeoutMs = 30000;
const DWORD exitWaitMs = 10000;

struct TitleCount {
  const std::wstring* title;
  int found;
};

BOOL CALLBACK CountTitled(HWND window, LPARAM counted) {
  TitleCount* count = reinterpret_cast<TitleCount*>(counted);
  if (WindowText(window) == *count->title) count->found += 1;
  return TRUE;
}

// Top-level windows with this title, hidden ones too, of any process.
int WindowsTitled(const std::wstring& title) {
  TitleCount count{&title, 0};
  EnumWindows(CountTitled, reinterpret_cast<LPARAM>(&count));
  return count.found;
}

class SeveralCopies : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CopyFileTo(ProgramPath(L"sonvire.exe"), program.File(L"sonvire.exe"))); }

  std::wstring CommandLine(const std::wstring& arguments) const {
    return L"\"" + program.File(L"sonvire.exe") + L"\" " + arguments;
  }
  // A copy that opens its window titled `title`.
  std::unique_ptr<ChildProcess> StartCopy(const std::wstring& arguments, const wchar_t* title) {
    auto copy = std::make_unique<ChildProcess>(CommandLine(arguments), elsewhere.Path());
    EXPECT_TRUE(copy->Started());
    EXPECT_NE(copy->WaitForWindow(nullptr, title, windowTimeoutMs), nullptr) << "no window " << KString(title).NarrowText();
    return copy;
  }
  // A command that ends by itself (a second start, "-exit"); its exit code,
  // or 99 when it did not end in time. It must show no box.
  DWORD RunCommand(const std::wstring& arguments, DWORD* tookMs = nullptr) {
    ChildProcess command(CommandLine(arguments), elsewhere.Path());
    EXPECT_TRUE(command.Started());
    MessageBoxWatcher boxes(command.Id());
    const DWORD begun = GetTickCount();
    DWORD exitCode = 99;
    EXPECT_TRUE(command.WaitForExit(exitCommandTimeoutMs, &exitCode)) << KString(arguments.c_str()).NarrowText();
    if (tookMs) *tookMs = GetTickCount() - begun;
    const std::vector<SeenMessageBox> seen = boxes.Seen();
    EXPECT_TRUE(seen.empty()) << (seen.empty() ? "" : KString(seen[0].text.c_str()).NarrowText());
    return exitCode;
  }
  static DWORD ExitCodeOf(ChildProcess& copy) {
    DWORD exitCode = 99;
    EXPECT_TRUE(copy.WaitForExit(windowTimeoutMs, &exitCode));
    return exitCode;
  }

  ScratchDirectory program{L"sonvire copies \u00e9t\u00e9"};
  ScratchDirectory elsewhere{L"sonvire working folder"};
};

TEST_F(SeveralCopies, ASecondStartOnAFileInUseEndsWithZeroAndShowsTheRunningCopy) {
  auto first = StartCopy(L"-config b.ini", L"Sonvire - b");
  HWND window = first->WaitForWindow(nullptr, L"Sonvire - b", windowTimeoutMs);
  ShowWindow(window, SW_HIDE);  // as it is when hidden to its icon
  ASSERT_FALSE(IsWindowVisible(window));

  // The same file spelled another way: absolute, in other letters.
  std::wstring upper = program.File(L"B.INI");
  CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
  EXPECT_EQ(RunCommand(L"-config \"" + upper + L"\""), 0u);
  EXPECT_TRUE(IsWindowVisible(window)) << "the running copy's window was not brought up";
  EXPECT_EQ(RunCommand(L"-config rooms\\..\\b.ini"), 0u);
  EXPECT_EQ(WindowsTitled(L"Sonvire - b"), 1);

  // Another file: a copy of its own beside the first.
  auto second = StartCopy(L"-config c.ini", L"Sonvire - c");
  EXPECT_EQ(WindowsTitled(L"Sonvire - b"), 1);
  EXPECT_EQ(WindowsTitled(L"Sonvire - c"), 1);

  // The default file, named or not, is one file too: one window "Sonvire".
  auto third = StartCopy(L"", L"Sonvire");
  EXPECT_EQ(RunCommand(L"-config config.ini"), 0u);
  EXPECT_EQ(WindowsTitled(L"Sonvire"), 1);

  for (const wchar_t* file : {L"b.ini", L"c.ini", L"config.ini"})
    EXPECT_EQ(RunCommand(std::wstring(L"-exit -config ") + file), 0u) << KString(file).NarrowText();
  EXPECT_EQ(ExitCodeOf(*first), 0u);
  EXPECT_EQ(ExitCodeOf(*second), 0u);
  EXPECT_EQ(ExitCodeOf(*third), 0u);
}

TEST_F(SeveralCopies, ExitClosesAndSavesTheCopyOnThatFileOnly) {
  ASSERT_TRUE(WriteTextFile(program.File(L"b.ini"), "[sonvire]\r\nbuffercount=123\r\n"));
  DWORD tookMs = 0;
  EXPECT_EQ(RunCommand(L"-exit -config b.ini", &tookMs), 1u) << "no copy runs on the file";
  EXPECT_LT(tookMs, exitWaitMs) << "the answer came only after the wait for a copy";
  EXPECT_EQ(RunCommand(L"-exit"), 1u);

  auto b = StartCopy(L"-config b.ini", L"Sonvire - b");
  auto c = StartCopy(L"-config c.ini", L"Sonvire - c");
  EXPECT_EQ(RunCommand(L"-config c.ini -exit"), 0u);
  EXPECT_EQ(ExitCodeOf(*c), 0u);
  EXPECT_EQ(WindowsTitled(L"Sonvire - b"), 1) << "the other copy goes on";
  EXPECT_EQ(RunCommand(L"-exit -config c.ini"), 1u) << "that copy is gone";
  EXPECT_TRUE(FileExists(program.File(L"c.ini"))) << "the closed copy saved its file";

  EXPECT_EQ(RunCommand(L"-exit -config \"" + program.File(L"b.ini") + L"\""), 0u);
  EXPECT_EQ(ExitCodeOf(*b), 0u);
  const std::string saved = ReadWholeFile(program.File(L"b.ini"));
  EXPECT_NE(saved.find("buffercount=123"), std::string::npos) << saved;
  EXPECT_NE(saved.find("indevicename="), std::string::npos) << "not saved at the close: " << saved;
  EXPECT_FALSE(FileExists(program.File(L"config.ini"))) << "-exit wrote to the default file";
}

// A copy whose settings cannot be saved waits at its close for the box to
// be answered: "-exit" gives up after 10 s with 2, and the copy closes once
// the box is answered.
TEST_F(SeveralCopies, ExitEndsWithTwoWhenTheCopyDoesNotEndInTime) {
  auto copy = StartCopy(L"-config missing\\b.ini", L"Sonvire - b");
  DWORD tookMs = 0;
  EXPECT_EQ(RunCommand(L"-exit -config missing\\b.ini", &tookMs), 2u);
  EXPECT_GE(tookMs, exitWaitMs);
  MessageBoxWatcher boxes(copy->Id());
  ASSERT_TRUE(boxes.WaitFor(1, windowTimeoutMs));
  EXPECT_EQ(boxes.Seen()[0].text, L"Cannot save settings to " + program.File(L"missing\\b.ini") + L"!");
  EXPECT_EQ(ExitCodeOf(*copy), 0u);
}

// A copy on its way out (its relay overrun, a new copy started in its
// place) still holds its file, and its window may still be there though it
// answers nothing. A start on the file then opens no window beside it: it
// waits, and takes the file over once that copy has ended. The copy on its
// way out is played here by this test: the claim and a window with the
// file's property whose procedure answers no copy command.
TEST_F(SeveralCopies, AStartWaitsForACopyOnItsWayOutThenTakesTheFile) {
  const KString instance = SettingsInstanceName(program.File(L"b.ini").c_str());
  KKernelHandle claim(CreateMutexW(nullptr, TRUE, ClaimName(instance).Text()));
  ASSERT_TRUE(claim.IsOpen());
  HWND leaving = CreateWindowExW(0, L"STATIC", L"leaving", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(leaving, nullptr);
  ASSERT_TRUE(SetPropW(leaving, instance.Text(), reinterpret_cast<HANDLE>(1)));

  ChildProcess start(CommandLine(L"-config b.ini"), elsewhere.Path());
  ASSERT_TRUE(start.Started());
  PumpMessages(4000);  // the window answers (with 0) what the start sends it
  DWORD exitCode = 99;
  EXPECT_FALSE(start.WaitForExit(0, &exitCode)) << "it took the copy on its way out for the running one";
  EXPECT_EQ(WindowsTitled(L"Sonvire - b"), 0) << "a second window on a file in use";

  RemovePropW(leaving, instance.Text());
  DestroyWindow(leaving);
  ReleaseMutex(claim.Get());
  EXPECT_NE(start.WaitForWindow(nullptr, L"Sonvire - b", windowTimeoutMs, true), nullptr);
  EXPECT_EQ(RunCommand(L"-exit -config b.ini"), 0u);
  EXPECT_EQ(ExitCodeOf(start), 0u);
}

// A copy whose start was refused (no sound device here) waits with its box
// for an answer: "-exit" finds it still there after its wait and ends with
// 2; the copy takes the request as it takes the icon's Exit, and closes
// once its box is answered.
TEST_F(SeveralCopies, ExitUnderACopysBoxClosesItOnceTheBoxIsAnswered) {
  ChildProcess copy(CommandLine(L"-start -config b.ini"), elsewhere.Path());
  ASSERT_TRUE(copy.Started());
  ASSERT_NE(copy.WaitForWindow(L"#32770", L"Error", windowTimeoutMs), nullptr) << "no box of a refused start";
  EXPECT_EQ(RunCommand(L"-exit -config b.ini"), 2u);
  DWORD exitCode = 99;
  EXPECT_FALSE(copy.WaitForExit(0, &exitCode)) << "it ended under its box, with " << exitCode;
  {
    MessageBoxWatcher boxes(copy.Id());
    ASSERT_TRUE(boxes.WaitFor(1, windowTimeoutMs));
  }
  EXPECT_EQ(ExitCodeOf(copy), 0u);
  EXPECT_EQ(RunCommand(L"-exit -config b.ini"), 1u) << "no copy is left on the file";
}

struct UnusableCase {
  const char* name;
  const wchar_t* arguments;
  std::wstring text;  // the box's
};

void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class UnusableConfig : public SeveralCopies, public ::testing::WithParamInterface<UnusableCase> {};

// A box at once, exit code 1, and nothing written anywhere.
TEST_P(UnusableConfig, IsAnErrorBoxAndExitCodeOne) {
  ASSERT_TRUE(CreateDirectoryW(program.File(L"rooms").c_str(), nullptr));
  ChildProcess command(CommandLine(GetParam().arguments), elsewhere.Path());
  ASSERT_TRUE(command.Started());
  MessageBoxWatcher boxes(command.Id());
  DWORD exitCode = 99;
  ASSERT_TRUE(command.WaitForExit(windowTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 1u);
  std::vector<SeenMessageBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, L"Error");
  std::wstring expected = GetParam().text;
  const std::wstring folderMark = L"FOLDER";
  if (expected.find(folderMark) != std::wstring::npos)
    expected.replace(expected.find(folderMark), folderMark.size(), program.Path());
  EXPECT_EQ(seen[0].text, expected);
  EXPECT_EQ(FolderEntries(program.Path()), (std::vector<std::wstring>{L"rooms", L"sonvire.exe"}));
  EXPECT_TRUE(FolderEntries(program.File(L"rooms")).empty());
  EXPECT_TRUE(FolderEntries(elsewhere.Path()).empty());
}

const wchar_t missingName[] =
    L"\"-config\" needs the name of a settings file, for example:\nsonvire.exe -config room.ini";

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableConfig,
    ::testing::Values(
        UnusableCase{"MissingName", L"-start -config", missingName},
        UnusableCase{"EmptyName", L"-config \"\" -start", missingName},
        UnusableCase{"AnOptionForAName", L"-config -start", missingName},
        UnusableCase{"MissingNameWithExit", L"-exit -config", missingName},
        UnusableCase{"AFolder", L"-config rooms",
                     L"\"-config rooms\" names the folder FOLDER\\rooms, not a settings file."},
        UnusableCase{"AFolderWithExit", L"-exit -config rooms\\",
                     L"\"-config rooms\\\" names the folder FOLDER\\rooms\\, not a settings file."},
        UnusableCase{"TwoFiles", L"-config a.ini -config b.ini",
                     L"\"-config\" may be given once: name one settings file."},
        UnusableCase{"AForbiddenCharacter", L"-config \"what?.ini\"",
                     L"\"-config what?.ini\": a file name cannot hold any of \"<>|?*."}),
    [](const ::testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

}  // namespace
