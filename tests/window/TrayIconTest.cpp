// The notification icon, in this process, through Wine's own tray: without a
// virtual desktop Wine shows every icon as a child of its window of class
// "__winex11_standalone_tray", and a click posted to that child reaches the
// icon's owner as the shell's notification messages. The devices are the
// engine's scripted pair.
#include <gtest/gtest.h>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"
#include "window/TrayIcon.h"

namespace {

bool Visible(RelayWindow& window) { return IsWindowVisible(window.GetHWND()); }

void Choose(RelayWindow& window, TrayIcon::MenuCommand command) {
  SendMessageW(window.GetHWND(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

std::wstring Tip(RelayWindow& window) { return window.NotificationIcon().Tip(); }

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

UINT SystemMenuItemState(RelayWindow& window) {
  return GetMenuState(GetSystemMenu(window.GetHWND(), FALSE), RelayWindow::traySystemMenuItem, MF_BYCOMMAND);
}

// The items of the first pop-up menu of this process that comes up, read
// while it is open; then it is closed with Escape, as a user would.
class MenuReader {
 public:
  MenuReader() : thread(CreateThread(nullptr, 0, Read, this, 0, nullptr)) {}
  ~MenuReader() {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  MenuReader(const MenuReader&) = delete;
  MenuReader& operator=(const MenuReader&) = delete;
  void Finish() { WaitForSingleObject(thread, shellAnswerMs * 2); }
  std::vector<std::wstring> items;
  UINT defaultItem = static_cast<UINT>(-1);

 private:
  static DWORD WINAPI Read(LPVOID self) {
    static_cast<MenuReader*>(self)->ReadMenu();
    return 0;
  }
  void ReadMenu() {
    for (DWORD waited = 0; waited < shellAnswerMs * 2; waited += 20) {
      HWND menuWindow = FindWindowW(L"#32768", nullptr);
      if (menuWindow && IsWindowVisible(menuWindow)) {
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
        for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
          wchar_t text[64] = {0};
          GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
          items.push_back(text);
        }
        if (menu) defaultItem = GetMenuDefaultItem(menu, FALSE, 0);
        PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        return;
      }
      Sleep(20);
    }
  }
  HANDLE thread;
};

class TrayIconWindow : public ::testing::Test {
 protected:
  void SetUp() override { settingsPath = directory.File(L"config.ini").c_str(); }
  void ChooseTrayInFile() { ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\ntray=1\r\n")); }

  ScratchDirectory directory{L"sonvire tray"};
  FakeWaveDevice device;
  WaveTableInUse scripted{FakeWaveDevice::Api()};
  std::vector<HWND> iconsBefore = TrayIcons();
};

TEST_F(TrayIconWindow, ALeftClickShowsTheHiddenWindowAndTheNextHidesIt) {
  ChooseTrayInFile();
  RelayWindow window;
  EXPECT_TRUE(window.TrayChosen());
  HWND icon = NewTrayIcon(iconsBefore);
  ASSERT_NE(icon, nullptr) << "no icon in Wine's tray";
  EXPECT_FALSE(Visible(window));

  Click(icon, WM_LBUTTONDOWN, WM_LBUTTONUP);
  ASSERT_TRUE(PumpUntil([&] { return Visible(window); })) << "the click did not show the window";
  EXPECT_EQ(GetForegroundWindow(), window.GetHWND());
  Click(icon, WM_LBUTTONDOWN, WM_LBUTTONUP);
  EXPECT_TRUE(PumpUntil([&] { return !Visible(window); })) << "the second click did not hide it";

  // Minimising hides it to the icon, not to the taskbar.
  window.SetVisible(true);
  SendMessageW(window.GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(Visible(window));
  EXPECT_FALSE(IsIconic(window.GetHWND()));

  CloseAndDrain(window.GetHWND());
  EXPECT_TRUE(PumpUntil([&] { return !Listed(icon); })) << "the icon outlived its window";
}

TEST_F(TrayIconWindow, ARightClickOpensTheMenuWithShowStartOrStopAndExit) {
  ChooseTrayInFile();
  RelayWindow window;
  HWND icon = NewTrayIcon(iconsBefore);
  ASSERT_NE(icon, nullptr);
  for (bool relaying : {false, true}) {
    if (relaying) Choose(window, TrayIcon::startStopCommand);
    MenuReader menu;
    Click(icon, WM_RBUTTONDOWN, WM_RBUTTONUP);
    PumpUntil([&] { return !menu.items.empty(); });
    menu.Finish();
    PumpMessages(100);
    EXPECT_EQ(menu.items, (std::vector<std::wstring>{L"Show", relaying ? L"Stop" : L"Start", L"", L"Exit"}));
    EXPECT_EQ(menu.defaultItem, static_cast<UINT>(TrayIcon::showCommand));
  }
  Choose(window, TrayIcon::startStopCommand);
  CloseAndDrain(window.GetHWND());
}

TEST_F(TrayIconWindow, TheMenusCommandsShowStartStopAndExitSavingTheSettings) {
  ChooseTrayInFile();
  RelayWindow window;
  HWND icon = NewTrayIcon(iconsBefore);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(Tip(window), L"Sonvire: stopped\nOverflows 0, delay corrections 0");

  Choose(window, TrayIcon::showCommand);
  EXPECT_TRUE(Visible(window));
  window.SetVisible(false);

  Choose(window, TrayIcon::startStopCommand);
  EXPECT_TRUE(EngineState().running);
  EXPECT_TRUE(device.InputStarted());
  EXPECT_FALSE(Visible(window)) << "a start from the menu leaves the window where it was";
  EXPECT_EQ(Tip(window), L"Sonvire: relaying\nOverflows 0, delay corrections 0");
  Choose(window, TrayIcon::startStopCommand);
  EXPECT_FALSE(EngineState().running);
  EXPECT_FALSE(device.InputOpen());
  EXPECT_EQ(Tip(window), L"Sonvire: stopped\nOverflows 0, delay corrections 0");

  // Exit while relaying stops the relay first, then closes as the close box does.
  Choose(window, TrayIcon::startStopCommand);
  ASSERT_TRUE(EngineState().running);
  MessageBoxWatcher boxes;
  Choose(window, TrayIcon::exitCommand);
  EXPECT_FALSE(IsWindow(window.GetHWND()));
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
  MSG quit;
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the message loop would go on";
  std::vector<std::string> saved = SettingsLines(settingsPath.Text());
  EXPECT_TRUE(HasLine(saved, "tray=1"));
  EXPECT_TRUE(HasLine(saved, "buffercount=60"));
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_TRUE(PumpUntil([&] { return !Listed(icon); }));
}

TEST_F(TrayIconWindow, TheIconComesBackWhenTheShellAnnouncesItself) {
  ChooseTrayInFile();
  RelayWindow window;
  HWND icon = NewTrayIcon(iconsBefore);
  ASSERT_NE(icon, nullptr);
  // What a restarted Explorer has lost: the icon, gone behind the window's back.
  NOTIFYICONDATAW lost = {};
  lost.cbSize = sizeof lost;
  lost.hWnd = window.GetHWND();
  lost.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &lost));
  ASSERT_TRUE(PumpUntil([&] { return !Listed(icon); }));
  std::vector<HWND> without = TrayIcons();

  PostMessageW(window.GetHWND(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  HWND back = NewTrayIcon(without);
  ASSERT_NE(back, nullptr) << "the icon was not added again";
  Click(back, WM_LBUTTONDOWN, WM_LBUTTONUP);
  EXPECT_TRUE(PumpUntil([&] { return Visible(window); })) << "the new icon does not reach the window";
  CloseAndDrain(window.GetHWND());
}

TEST_F(TrayIconWindow, TheSystemMenuTurnsTheIconOnAndTheCloseSavesIt) {
  {
    RelayWindow window;
    EXPECT_EQ(SystemMenuItemState(window) & MF_CHECKED, 0u);
    SendMessageW(window.GetHWND(), WM_SYSCOMMAND, RelayWindow::traySystemMenuItem, 0);
    EXPECT_TRUE(window.TrayChosen());
    EXPECT_NE(SystemMenuItemState(window) & MF_CHECKED, 0u);
    EXPECT_NE(NewTrayIcon(iconsBefore), nullptr);
    CloseAndDrain(window.GetHWND());
  }
  EXPECT_TRUE(HasLine(SettingsLines(settingsPath.Text()), "tray=1"));
  RelayWindow window;
  EXPECT_TRUE(window.TrayChosen());
  EXPECT_NE(SystemMenuItemState(window) & MF_CHECKED, 0u);
  HWND icon = NewTrayIcon(iconsBefore);
  ASSERT_NE(icon, nullptr);
  SendMessageW(window.GetHWND(), WM_SYSCOMMAND, RelayWindow::traySystemMenuItem, 0);
  EXPECT_FALSE(window.TrayChosen());
  EXPECT_TRUE(PumpUntil([&] { return !Listed(icon); })) << "turned off, the icon stays";
  CloseAndDrain(window.GetHWND());
  EXPECT_TRUE(HasLine(SettingsLines(settingsPath.Text()), "tray=0"));
}

// A start refused while the window is out of sight (a device missing at
// logon) shows the window before its box, so the box never waits unseen.
TEST_F(TrayIconWindow, ABoxOfAHiddenWindowComesWithTheWindow) {
  ChooseTrayInFile();
  RelayWindow window;
  ASSERT_FALSE(Visible(window));
  device.FailInputOpen(MMSYSERR_ALLOCATED);
  {
    MessageBoxWatcher boxes;
    Choose(window, TrayIcon::startStopCommand);
    ASSERT_TRUE(boxes.WaitFor(1, shellAnswerMs));
    EXPECT_EQ(boxes.Seen()[0].text, L"Cannot open input device!");
  }
  EXPECT_TRUE(Visible(window));
  EXPECT_FALSE(EngineState().running);
  EXPECT_EQ(Tip(window), L"Sonvire: stopped\nOverflows 0, delay corrections 0");
  CloseAndDrain(window.GetHWND());
}

// What the shell itself was told, through a stand-in for it.
class ScriptedTray : public TrayIconWindow {
 protected:
  ScriptedShell shell;
};

std::wstring TipFor(const wchar_t* state, int overflows, int corrections) {
  return std::wstring(L"Sonvire: ") + state + L"\nOverflows " + std::to_wstring(overflows) +
         L", delay corrections " + std::to_wstring(corrections);
}

// The tooltip the user sees is the shell's copy: it follows every change of
// state, and the counts once a second.
TEST_F(ScriptedTray, TheShellsCopyOfTheTooltipFollowsTheState) {
  ChooseTrayInFile();
  RelayWindow window;
  const HWND owner = window.GetHWND();
  ASSERT_TRUE(shell.Shows(owner));
  EXPECT_EQ(shell.Tip(owner), TipFor(L"stopped", 0, 0));

  Choose(window, TrayIcon::startStopCommand);
  ASSERT_TRUE(EngineState().running);
  EXPECT_EQ(shell.Tip(owner), TipFor(L"relaying", 0, 0));
  EngineState().overflowCount = 3;
  EngineState().heldDrops = 2;
  EngineState().heldSilences = 4;
  EXPECT_TRUE(PumpUntil([&] { return shell.Tip(owner) == TipFor(L"relaying", 3, 6); }))
      << "the shell still shows " << ::testing::PrintToString(shell.Tip(owner));

  // Devices that hand nothing back are lost (within 2 s); they cannot be
  // opened again, so the window waits for them.
  device.FailInputOpen(MMSYSERR_NODRIVER);
  const DWORD lossShownMs = 10000;  // the watch's 1.5 s and its ticks, on a busy machine
  EXPECT_TRUE(PumpUntil([&] { return shell.Tip(owner) == TipFor(L"device lost, waiting for it", 3, 6); },
                        lossShownMs))
      << "the shell still shows " << ::testing::PrintToString(shell.Tip(owner));

  SendMessageW(owner, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  EXPECT_EQ(shell.Tip(owner), TipFor(L"paused while the computer sleeps", 3, 6));
  Choose(window, TrayIcon::startStopCommand);
  EXPECT_EQ(shell.Tip(owner), TipFor(L"stopped", 3, 6));
  CloseAndDrain(owner);
  EXPECT_FALSE(shell.Shows(owner));
}

struct LaunchCase {
  const char* name;
  bool trayChosen;
  bool shellRefuses;
  bool relayStarting;  // "-start"
  bool shown;
};

void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class Launch : public ScriptedTray, public ::testing::WithParamInterface<LaunchCase> {};

// Out of sight at launch only with an icon to bring the window back.
TEST_P(Launch, ShowsTheWindowUnlessTheIconCanBringItBack) {
  const LaunchCase& c = GetParam();
  if (c.trayChosen) ChooseTrayInFile();
  shell.Refuse(c.shellRefuses);
  RelayWindow window;
  window.ShowAtLaunch(c.relayStarting);
  EXPECT_EQ(Visible(window), c.shown);
  EXPECT_EQ(shell.Shows(window.GetHWND()), c.trayChosen && !c.shellRefuses);
  CloseAndDrain(window.GetHWND());
}

INSTANTIATE_TEST_SUITE_P(Table, Launch,
                         ::testing::Values(LaunchCase{"IconAndStart", true, false, true, false},
                                           LaunchCase{"IconRefusedAndStart", true, true, true, true},
                                           LaunchCase{"IconWithoutStart", true, false, false, true},
                                           LaunchCase{"NoIconAndStart", false, false, true, true}),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) {
                           return std::string(info.param.name);
                         });

// A restarted shell that takes the icon back leaves the window out of sight;
// one that will not take it shows the window, which would be out of reach.
TEST_F(ScriptedTray, AShellThatRefusesTheIconAgainShowsTheWindow) {
  ChooseTrayInFile();
  RelayWindow window;
  const HWND owner = window.GetHWND();
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  window.ShowAtLaunch(true);
  ASSERT_FALSE(Visible(window));

  shell.Restart();
  SendMessageW(owner, taskbarCreated, 0, 0);
  EXPECT_TRUE(shell.Shows(owner));
  EXPECT_FALSE(Visible(window));

  shell.Restart();
  shell.Refuse(true);
  SendMessageW(owner, taskbarCreated, 0, 0);
  EXPECT_FALSE(shell.Shows(owner));
  EXPECT_TRUE(Visible(window));
  // With no icon to go to, minimising minimises.
  SendMessageW(owner, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(owner));
  EXPECT_TRUE(Visible(window));
  CloseAndDrain(owner);
}

struct UnchosenFile {
  const char* name;
  const char* contents;  // null: no file
};

void PrintTo(const UnchosenFile& file, std::ostream* out) { *out << file.name; }

class WithoutTheIcon : public TrayIconWindow, public ::testing::WithParamInterface<UnchosenFile> {};

// Everything as before the icon: none shown, and minimising minimises.
TEST_P(WithoutTheIcon, NoIconAndTheWindowMinimisesToTheTaskbar) {
  if (GetParam().contents) {
    ASSERT_TRUE(WriteTextFile(settingsPath.Text(), GetParam().contents));
  }
  RelayWindow window;
  EXPECT_FALSE(window.TrayChosen());
  EXPECT_EQ(SystemMenuItemState(window) & MF_CHECKED, 0u);
  window.SetVisible(true);
  PumpMessages(300);  // time for an icon to show, were one added
  EXPECT_EQ(TrayIcons(), iconsBefore);
  SendMessageW(window.GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(window.GetHWND()));
  EXPECT_TRUE(Visible(window));
  CloseAndDrain(window.GetHWND());
}

INSTANTIATE_TEST_SUITE_P(Table, WithoutTheIcon,
                         ::testing::Values(UnchosenFile{"NoFile", nullptr},
                                           UnchosenFile{"NoKey", "[sonvire]\r\nbuffercount=60\r\n"},
                                           UnchosenFile{"Zero", "[sonvire]\r\ntray=0\r\n"},
                                           UnchosenFile{"NotOne", "[sonvire]\r\ntray=yes\r\n"}),
                         [](const ::testing::TestParamInfo<UnchosenFile>& info) {
                           return std::string(info.param.name);
                         });

TEST(TrayIconTip, SaysTheStateAndTheCounts) {
  const struct {
    TrayIcon::RelayState state;
    int overflows;
    int corrections;
    const wchar_t* text;
  } cases[] = {
      {TrayIcon::RelayState::stopped, 0, 0, L"Sonvire: stopped\nOverflows 0, delay corrections 0"},
      {TrayIcon::RelayState::relaying, 3, 12, L"Sonvire: relaying\nOverflows 3, delay corrections 12"},
      {TrayIcon::RelayState::inputSilent, 0, 2, L"Sonvire: relaying, input silent\nOverflows 0, delay corrections 2"},
      {TrayIcon::RelayState::inputSilent, 2147483647, 2147483647,
       L"Sonvire: relaying, input silent\nOverflows 2147483647, delay corrections 2147483647"},
      {TrayIcon::RelayState::waitingForDevices, 7, 1,
       L"Sonvire: device lost, waiting for it\nOverflows 7, delay corrections 1"},
      {TrayIcon::RelayState::relaying, 2147483647, 2147483647,
       L"Sonvire: relaying\nOverflows 2147483647, delay corrections 2147483647"},
  };
  for (const auto& c : cases) {
    wchar_t text[128];
    TrayIcon::Describe(L"Sonvire", c.state, c.overflows, c.corrections, text, 128);
    EXPECT_STREQ(text, c.text);
  }
}

// Two icons are told apart by the title their tooltips begin with; a title
// too long for the tooltip's 127 characters is cut, never the state.
TEST(TrayIconTip, BeginsWithTheTitleCutToLeaveTheStateWhole) {
  const std::wstring state = L": stopped\nOverflows 0, delay corrections 0";
  const std::wstring note = L"\U0001F3B5";  // a character of two UTF-16 units
  const struct {
    std::wstring title;
    std::wstring text;
  } cases[] = {
      {L"Sonvire - room", L"Sonvire - room" + state},
      {L"Sonvire - " + std::wstring(75, L'r'), L"Sonvire - " + std::wstring(75, L'r') + state},
      {L"Sonvire - " + std::wstring(120, L'r'), L"Sonvire - " + std::wstring(74, L'r') + L"\u2026" + state},
      {L"Sonvire - " + std::wstring(73, L'r') + note + L"xyz",
       L"Sonvire - " + std::wstring(73, L'r') + L"\u2026" + state},
  };
  for (const auto& c : cases) {
    wchar_t text[128];
    TrayIcon::Describe(c.title.c_str(), TrayIcon::RelayState::stopped, 0, 0, text, 128);
    EXPECT_EQ(std::wstring(text), c.text);
    EXPECT_LE(std::wstring(text).size(), 127u);
  }
}

TEST_F(TrayIconWindow, TheTooltipBeginsWithTheWindowsTitle) {
  ChooseTrayInFile();
  RelayWindow window;
  window.ShowSettingsName(L"room b");
  EXPECT_EQ(WindowText(window.GetHWND()), L"Sonvire - room b");
  EXPECT_EQ(Tip(window), L"Sonvire - room b: stopped\nOverflows 0, delay corrections 0");
  window.ShowSettingsName(KString());
  EXPECT_EQ(WindowText(window.GetHWND()), L"Sonvire");
  EXPECT_EQ(Tip(window), L"Sonvire: stopped\nOverflows 0, delay corrections 0");
  CloseAndDrain(window.GetHWND());
}

}  // namespace
