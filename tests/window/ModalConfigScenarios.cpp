// The plug-in's modal Config, open while Sonvire relays, and a request that
// ends the program arriving inside it from another thread, as the system
// sends the session's end and the icon's menu posts Exit. Ending the plug-in
// there would free the code that runs the loop: the process would crash. So
// each scenario runs in a process of its own (modal_config_test.py runs
// them one by one and watches for Wine's "Unhandled" line), builds the
// window as the program's start-up does, on the scripted fake pair, and runs
// the message loop until the window is gone, as the program does before it
// ends with exit code 0. Then it checks what was left: the plug-in ended
// only after its Config had returned, the settings saved with it, no box.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/RelayEngine.h"
#include "framework/KRuntime.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"
#include "window/TrayIcon.h"

namespace {

const wchar_t modalConfigName[] = L"Modal plug-in Config";  // the fixture's window
const DWORD configShownMs = 60000;  // Wine's first window of a process can be slow; a hang is caught

struct Request {
  const char* name;
  bool relaying;
  void (*send)(HWND window);  // from another thread, while the Config runs
};

void PrintTo(const Request& request, std::ostream* out) { *out << request.name; }

void EndTheSession(HWND window) {
  SendMessageW(window, WM_QUERYENDSESSION, 0, 0);
  SendMessageW(window, WM_ENDSESSION, TRUE, 0);
}
void ChooseExit(HWND window) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(TrayIcon::exitCommand, 0), 0); }
void AskToClose(HWND window) { SendMessageW(window, WM_CLOSE, 0, 0); }

class ModalConfig : public ::testing::TestWithParam<Request> {};

TEST_P(ModalConfig, TheRequestEndsSonvireOnceTheConfigHasReturned) {
  const Request& request = GetParam();
  ScratchDirectory directory{L"sonvire modal config"};
  settingsPath = directory.File(L"config.ini").c_str();
  const std::wstring plugin = PlaceRecorder(directory, L"modal plug-in.dll", L"dsp-modal-config.dll");
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\ntray=1\r\ndsplib=" + Narrow(plugin) + "\r\n"));
  FakeWaveDevice device;
  WaveTableInUse scripted{FakeWaveDevice::Api()};
  MessageBoxWatcher boxes;

  RelayWindow window;
  window.SetText(L"Sonvire");
  window.ShowAtLaunch(false);
  const HWND owner = window.GetHWND();
  if (request.relaying) window.ButtonPressed(window.StartButton());
  ASSERT_EQ(EngineState().running, request.relaying);

  // The user, and the system: once the Config is up the request comes,
  // then the user closes the Config. A Config that never shows ends the
  // loop, so that the checks below report it.
  const DWORD loopThread = GetCurrentThreadId();
  std::atomic<bool> delivered{false};
  std::thread user([&] {
    HWND config = nullptr;
    for (DWORD waited = 0; !config && waited < configShownMs; waited += 20) {
      config = FindWindowW(modalConfigName, nullptr);
      if (!config) ::Sleep(20);
    }
    if (!config) {
      PostThreadMessageW(loopThread, WM_QUIT, 0, 0);
      return;
    }
    request.send(owner);
    delivered = true;
    PostMessageW(config, WM_CLOSE, 0, 0);
  });
  PostMessageW(ChildControls(owner)[configButtonIndex], BM_CLICK, 0, 0);
  RunMessageLoop();
  user.join();

  ASSERT_TRUE(delivered) << "the plug-in's Config never showed";
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
  EXPECT_EQ(CallNames(ReadRecordedCalls(plugin)),
            (std::vector<std::string>{"Init", "Config", "ConfigEnd", "Quit", "Detach"}));
  const std::vector<std::string> saved = SettingsLines(settingsPath.Text());
  EXPECT_NE(std::find(saved.begin(), saved.end(), "dsplib=" + Narrow(plugin)), saved.end());
  EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ModalConfig,
                         ::testing::Values(Request{"SessionEndWhileRelaying", true, EndTheSession},
                                           Request{"ExitWhileRelaying", true, ChooseExit},
                                           Request{"CloseWhileStopped", false, AskToClose}),
                         [](const ::testing::TestParamInfo<Request>& info) { return std::string(info.param.name); });

}  // namespace
