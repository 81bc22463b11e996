// Requests that reach the window while one of its modal loops runs (the
// open-file dialog, a box): each arrives from another thread, as the icon's
// menu choices and the system's messages do, and is dispatched inside the
// loop. Nothing is changed or ended under the loop; the request is done once
// it has returned. (The plug-in's own modal Config is in
// ModalConfigScenarios.cpp: a fault there crashes the process.)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"
#include "window/TrayIcon.h"

namespace {

using Names = std::vector<std::string>;

void SendChoice(HWND window, TrayIcon::MenuCommand command) {
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

bool Logged(const std::wstring& plugin, const char* entry) {
  for (const RecordedCall& call : ReadRecordedCalls(plugin))
    if (call.entry == entry) return true;
  return false;
}

class ModalLoop : public ::testing::Test {
 protected:
  void SetUp() override { settingsPath = directory.File(L"config.ini").c_str(); }
  void TearDown() override { ForgetReleasedPlugin(); }

  ScratchDirectory directory{L"sonvire modal loop"};
  FakeWaveDevice device;
  WaveTableInUse scripted{FakeWaveDevice::Api()};
};

// A Start chosen while the "..." dialog is up waits for the dialog: the file
// chosen there replaces the plug-in while the relay is stopped, and the
// relay then starts with the new one, which the relay thread calls.
TEST_F(ModalLoop, AStartDuringTheOpenFileDialogComesAfterThePluginIsReplaced) {
  const std::wstring before = PlaceRecorder(directory, L"before.dll");
  const std::wstring chosen = PlaceRecorder(directory, L"chosen.dll");
  RelayWindow window;
  window.UsePlugin(before.c_str());
  std::atomic<bool> startedUnderTheDialog{false};
  {
    FileDialogAnswerer answer(L"Browse Winamp DSP Plugin", chosen, [&] {
      SendChoice(window.GetHWND(), TrayIcon::startStopCommand);
      startedUnderTheDialog = EngineState().running.load();
    });
    Press(ChildControls(window.GetHWND())[browseButtonIndex]);
    answer.Finish();
    ASSERT_TRUE(answer.found);
  }
  EXPECT_FALSE(startedUnderTheDialog) << "the relay started under the dialog";
  EXPECT_EQ(std::wstring(EngineState().dspPath.Text()), chosen);
  ASSERT_TRUE(PumpUntil([] { return EngineState().running.load(); })) << "the Start was lost";
  EXPECT_EQ(CallNames(ReadRecordedCalls(before)), (Names{"Init", "Quit", "Detach"}));

  ASSERT_TRUE(device.ReturnOldestInput());
  EXPECT_TRUE(PumpUntil([&] { return Logged(chosen, "ModifySamples"); })) << "the relay does not use the new plug-in";
  SendChoice(window.GetHWND(), TrayIcon::startStopCommand);
  EXPECT_FALSE(EngineState().running);
  CloseAndDrain(window.GetHWND());
}

// The icon's Exit while the About box is up: the window stays, and so does
// the box, until the box is dismissed; then the relay stops and the window
// closes, the settings saved.
TEST_F(ModalLoop, AnExitUnderTheAboutBoxClosesOnceTheBoxIsDismissed) {
  RelayWindow window;
  const HWND owner = window.GetHWND();
  window.ButtonPressed(window.StartButton());
  ASSERT_TRUE(EngineState().running);
  bool windowStayed = false;
  bool boxStayed = false;
  std::thread user([&] {
    HWND box = nullptr;
    for (DWORD waited = 0; !box && waited < 60000; waited += 20) {
      box = FindWindowW(L"#32770", L"About");
      if (!box) Sleep(20);
    }
    if (!box) return;
    SendChoice(owner, TrayIcon::exitCommand);
    windowStayed = IsWindow(owner) && EngineState().running;
    boxStayed = IsWindow(box) && IsWindowVisible(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  Press(ChildControls(owner)[aboutButtonIndex]);
  user.join();
  EXPECT_TRUE(windowStayed) << "the relay stopped, or the window went, under the box";
  EXPECT_TRUE(boxStayed);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(owner); })) << "the Exit was lost";
  EXPECT_FALSE(device.InputOpen());
  const std::vector<std::string> saved = SettingsLines(settingsPath.Text());
  EXPECT_NE(std::find(saved.begin(), saved.end(), "buffercount=60"), saved.end());
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

}  // namespace
