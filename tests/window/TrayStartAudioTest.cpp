// The real "sonvire.exe -start", as Lorvant starts it at logon, on the
// machine's wave devices (the private sound server). With "tray=1" it
// relays with no window in sight and its icon in Wine's tray; a click on the
// icon shows the window, and Exit from the icon's menu stops the relay and
// saves the settings. Without the key it shows its window as it always did.
#include <gtest/gtest.h>

#include "tests/window/WindowTestSupport.h"
#include "window/TrayIcon.h"

namespace {

const DWORD programStartMs = 30000;  // a first Wine process in the prefix takes seconds

struct StartCase {
  const char* name;
  const char* settings;
  bool trayChosen;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class TrayStart : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFileTo(ProgramPath(L"sonvire.exe"), directory.File(L"sonvire.exe")));
    ASSERT_TRUE(WriteTextFile(directory.File(L"config.ini"), GetParam().settings));
  }
  ScratchDirectory directory{L"sonvire tray start"};
};

TEST_P(TrayStart, RelaysAtOnceWithTheWindowShownOrInTheTray) {
  const std::vector<HWND> iconsBefore = TrayIcons();
  ChildProcess sonvire(L"\"" + directory.File(L"sonvire.exe") + L"\" -start", directory.Path());
  ASSERT_TRUE(sonvire.Started());
  MessageBoxWatcher boxes(sonvire.Id());
  HWND frame = sonvire.WaitForWindow(nullptr, L"Sonvire", programStartMs, true);
  ASSERT_NE(frame, nullptr);
  std::vector<HWND> controls = ChildControls(frame);
  ASSERT_EQ(controls.size(), static_cast<size_t>(controlCount));
  ASSERT_TRUE(PumpUntil([&] { return WindowText(controls[startButtonIndex]) == L"Stop"; })) << "not relaying";
  HWND icon = NewTrayIcon(iconsBefore);

  if (!GetParam().trayChosen) {
    EXPECT_EQ(icon, nullptr) << "an icon without the key";
    EXPECT_TRUE(IsWindowVisible(frame));
    EXPECT_FALSE(IsIconic(frame));
  } else {
    ASSERT_NE(icon, nullptr) << "no icon in Wine's tray";
    EXPECT_EQ(sonvire.WaitForWindow(nullptr, nullptr, 0), nullptr) << "a window of Sonvire's is in sight";
    EXPECT_FALSE(IsIconic(frame)) << "minimised to the taskbar rather than hidden";
    Click(icon, WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(frame) != FALSE; })) << "the click did not show it";
  }

  // Exit, as the icon's menu sends it; without the icon it is the same close.
  SendMessageW(frame, WM_COMMAND, MAKEWPARAM(TrayIcon::exitCommand, 0), 0);
  DWORD exitCode = 99;
  ASSERT_TRUE(sonvire.WaitForExit(INFINITE, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_TRUE(boxes.Seen().empty());
  std::vector<std::string> saved = SettingsLines(directory.File(L"config.ini"));
  EXPECT_EQ(std::count(saved.begin(), saved.end(), GetParam().trayChosen ? "tray=1" : "tray=0"), 1);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), "buffercount=60"), 1) << "the settings were not saved";
  if (icon) {
    EXPECT_TRUE(PumpUntil([&] { return !Listed(icon); })) << "the icon outlived the program";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TrayStart,
                         ::testing::Values(StartCase{"TrayChosen", "[sonvire]\r\ntray=1\r\n", true},
                                           StartCase{"NoKey", "[sonvire]\r\nbuffercount=60\r\n", false}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
