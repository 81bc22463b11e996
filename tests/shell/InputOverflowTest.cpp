// An overrun capture ring ends the process from the relay pass. Each case
// runs this test program again as a child that walks into the overrun (the
// hidden scenario below); the parent watches the child from outside, and
// Wine's notification area, where the child showed its icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/RelayEngine.h"
#include "shell/CommandLine.h"
#include "shell/RelayApplication.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/support/TestSupport.h"
#include "tests/window/WindowTestSupport.h"
#include "window/StartupValues.h"
#include "window/TrayIcon.h"

namespace {

// Set by the parent for the child: where the fake device journals its calls,
// and, for the relaunch case, the directory the child takes for its own and
// the settings file it was started on (none: the default one).
const wchar_t journalVariable[] = L"SONVIRE_TEST_WAVE_JOURNAL";
const wchar_t relaunchVariable[] = L"SONVIRE_TEST_RELAUNCH_DIRECTORY";
const wchar_t settingsVariable[] = L"SONVIRE_TEST_RELAUNCH_SETTINGS";

// The child ends with this only when the overrun did not end it.
const UINT overrunNotDetected = 2;

const DWORD childTimeoutMs = 30000;  // a Wine process start is slow, but not this slow

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  GetEnvironmentVariableW(name, value, MAX_PATH);
  return value;
}

// Where the child says that the shell took its icon.
std::wstring IconRecord(const std::wstring& journal) { return journal + L".icon"; }

// With eleven buffers, headers returned out of order can bring capture header
// j = b + 5 back while header b still waits: returns of 1, 2 and 7 leave both
// 1 and 6 at the device; they come back 1 first, and the pass for 1 finds 6
// waiting. (With an even count it cannot happen: b and b + N/2 re-arm each
// other, so only one of them is ever out.)
TEST(InputOverflowScenario, DISABLED_RelayIntoACaptureOverrun) {
  std::wstring relaunchDirectory = Environment(relaunchVariable);
  if (!relaunchDirectory.empty()) {
    startOption = true;
    programDirectory = relaunchDirectory.c_str();
    const std::wstring settings = Environment(settingsVariable);
    settingsPath = settings.empty() ? DefaultSettingsPath(programDirectory) : KString(settings.c_str());
  }
  relayEngine.SetInputOverflowNotice(AnnounceInputOverflow);  // as the program's start-up does
  // The icon in the notification area, as a window with the icon chosen shows it.
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  TrayIcon icon;
  ASSERT_TRUE(icon.Add(owner, LoadIconW(nullptr, IDI_APPLICATION)));
  ASSERT_TRUE(WriteTextFile(IconRecord(Environment(journalVariable)), "shown"));
  RemoveIconAtInputOverflow(&icon);
  FakeWaveDevice device;
  device.JournalTo(Environment(journalVariable));
  EngineState().wave = &FakeWaveDevice::Api();
  relayEngine.BeginStart();
  ASSERT_TRUE(relayEngine.OpenOutput(-1));
  ASSERT_TRUE(relayEngine.OpenInput(-1));
  ASSERT_TRUE(relayEngine.AllocateRing(11, 256));
  relayEngine.PrimeCapture();
  WAVEHDR** headers = EngineState().input.headers;
  for (int returned : {1, 2, 7}) {
    ASSERT_TRUE(device.ReturnInput(headers[returned]));
    relayEngine.RelayPass();
  }
  ASSERT_TRUE(device.ReturnInput(headers[1]));
  ASSERT_TRUE(device.ReturnInput(headers[6]));
  relayEngine.RelayPass();
  ExitProcess(overrunNotDetected);
}

class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnvironment() { SetEnvironmentVariableW(name, nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const wchar_t* name;
};

std::wstring ScenarioCommandLine() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return L"\"" + std::wstring(self) +
         L"\" --gtest_filter=InputOverflowScenario.* --gtest_also_run_disabled_tests";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The child's icon was shown, and is gone with the child: none of its own
// stays behind, dead, in the notification area.
void ExpectIconGone(const std::wstring& journal, const std::vector<HWND>& iconsBefore) {
  EXPECT_EQ(ReadWholeFile(IconRecord(journal)), "shown");
  EXPECT_EQ(TrayIcons(), iconsBefore) << "the child's icon outlived it";
}

// The overrun pass unprepares its own header, then shuts both devices down.
void ExpectDevicesShutDownLast(const std::wstring& journal) {
  std::vector<std::string> calls = Lines(ReadWholeFile(journal));
  const std::vector<std::string> last = {"waveInUnprepareHeader", "waveInStop", "waveInReset",
                                         "waveOutReset", "waveInClose", "waveOutClose"};
  ASSERT_GE(calls.size(), last.size());
  EXPECT_EQ(std::vector<std::string>(calls.end() - last.size(), calls.end()), last);
}

TEST(InputOverflowTest, WithoutStartOptionTheUserIsToldAndTheProcessEndsWithCodeOne) {
  ScratchDirectory scratch(L"sonvire-overflow");
  std::wstring journal = scratch.File(L"wave-calls.txt");
  ScopedEnvironment journalSetting(journalVariable, journal);
  const std::vector<HWND> iconsBefore = TrayIcons();
  ChildProcess child(ScenarioCommandLine(), L"");
  ASSERT_TRUE(child.Started());
  MessageBoxWatcher watcher(child.Id());  // dismisses the box, which lets the child end
  DWORD exitCode = 0;
  ASSERT_TRUE(child.WaitForExit(childTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 1u);
  std::vector<SeenMessageBox> seen = watcher.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, L"Error");
  EXPECT_EQ(seen[0].text, L"Input Buffer overflowed... Please restart application.");
  ExpectDevicesShutDownLast(journal);
  ExpectIconGone(journal, iconsBefore);
}

// The child's program directory holds a recorder named sonvire.exe, which
// writes the command line it was started with beside itself. The command
// line the restarted copy got, for a child on `settings` (empty: the
// default file).
std::string RelaunchedCommandLine(const ScratchDirectory& scratch, const std::wstring& settings) {
  std::wstring journal = scratch.File(L"wave-calls.txt");
  EXPECT_TRUE(CopyFileTo(std::wstring(ModuleDirectory().Text()) + L"\\command_line_recorder.exe",
                         scratch.File(L"sonvire.exe")));
  ScopedEnvironment journalSetting(journalVariable, journal);
  ScopedEnvironment relaunchSetting(relaunchVariable, scratch.Path());
  const std::vector<HWND> iconsBefore = TrayIcons();
  ScopedEnvironment settingsSetting(settingsVariable, settings);
  ChildProcess child(ScenarioCommandLine(), L"");
  EXPECT_TRUE(child.Started());
  MessageBoxWatcher watcher(child.Id());
  DWORD exitCode = 0;
  EXPECT_TRUE(child.WaitForExit(childTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 1u);
  EXPECT_TRUE(watcher.Seen().empty()) << "no message on the relaunch path";
  ExpectDevicesShutDownLast(journal);
  ExpectIconGone(journal, iconsBefore);

  std::wstring recorded = scratch.File(L"command-line.txt");
  DWORD start = GetTickCount();
  while (!FileExists(recorded) && GetTickCount() - start < childTimeoutMs) Sleep(50);
  std::string commandLine = ReadWholeFile(recorded);
  // The recorder may still be on its way out; its file goes with the scratch folder.
  start = GetTickCount();
  while (!DeleteFileW(scratch.File(L"sonvire.exe").c_str()) && GetTickCount() - start < 5000)
    Sleep(50);
  return commandLine;
}

TEST(InputOverflowTest, WithStartOptionTheProgramStartsItselfAgainWithStartAndEndsWithCodeOne) {
  ScratchDirectory scratch(L"sonvire-relaunch");
  std::string commandLine = RelaunchedCommandLine(scratch, L"");
  EXPECT_NE(commandLine.find("sonvire.exe"), std::string::npos) << commandLine;
  const std::string option = " -start";
  ASSERT_GE(commandLine.size(), option.size()) << "the program was not started again";
  EXPECT_EQ(commandLine.substr(commandLine.size() - option.size()), option) << commandLine;
}

// Started on another settings file, the new copy gets the same file, in
// quotes for the spaces in its path.
TEST(InputOverflowTest, TheRestartKeepsTheSettingsFile) {
  ScratchDirectory scratch(L"sonvire relaunch \u00e9t\u00e9");
  const std::wstring settings = scratch.File(L"room b.ini");
  std::string commandLine = RelaunchedCommandLine(scratch, settings);
  const std::string options = " -start -config \"" + std::string(KString(settings.c_str()).NarrowText()) + "\"";
  ASSERT_GE(commandLine.size(), options.size()) << "the program was not started again: " << commandLine;
  EXPECT_EQ(commandLine.substr(commandLine.size() - options.size()), options) << commandLine;
}

}  // namespace
