// The window as the running copy for its settings file: found by the
// file's instance name among the desktop's windows, and driven by the copy
// commands that another start of the program sends it. The devices are the
// engine's scripted pair.
#include <gtest/gtest.h>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/RunningCopy.h"
#include "window/StartupValues.h"

namespace {

const wchar_t instanceName[] = L"Sonvire.Settings.0123456789ABCDEF";

LRESULT Send(RelayWindow& window, CopyCommand command) {
  return SendMessageW(window.GetHWND(), CopyCommandMessage(), static_cast<WPARAM>(command), 0);
}

class RunningCopyWindow : public ::testing::Test {
 protected:
  void SetUp() override { settingsPath = directory.File(L"room b.ini").c_str(); }

  ScratchDirectory directory{L"sonvire running copy"};
  FakeWaveDevice device;
  WaveTableInUse scripted{FakeWaveDevice::Api()};
};

TEST_F(RunningCopyWindow, IsFoundByItsFilesNameOnlyWhileItServesAsTheCopy) {
  RelayWindow window;
  EXPECT_EQ(FindCopyWindow(instanceName), nullptr) << "a window serves as no file's copy until it is told to";
  window.ServeAsCopy(instanceName);
  EXPECT_EQ(FindCopyWindow(instanceName), window.GetHWND());
  EXPECT_EQ(FindCopyWindow(L"Sonvire.Settings.FEDCBA9876543210"), nullptr);
  HWND frame = window.GetHWND();
  CloseAndDrain(frame);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(FindCopyWindow(instanceName), nullptr);
}

TEST_F(RunningCopyWindow, ShowBringsTheHiddenWindowToTheFrontAndStartsNothing) {
  RelayWindow window;
  window.ServeAsCopy(instanceName);
  window.SetVisible(false);
  EXPECT_EQ(Send(window, CopyCommand::show), 1);
  EXPECT_TRUE(IsWindowVisible(window.GetHWND()));
  EXPECT_EQ(GetForegroundWindow(), window.GetHWND());
  EXPECT_FALSE(EngineState().running);
  ShowWindow(window.GetHWND(), SW_MINIMIZE);
  EXPECT_EQ(Send(window, CopyCommand::show), 1);
  EXPECT_FALSE(IsIconic(window.GetHWND())) << "a minimised window is restored";
  CloseAndDrain(window.GetHWND());
}

// With "-start" the copy relays if it was stopped; one that relays goes on
// relaying (a press of the button would have stopped it).
TEST_F(RunningCopyWindow, ShowAndStartRelaysOnlyWhenStopped) {
  RelayWindow window;
  window.ServeAsCopy(instanceName);
  window.SetVisible(false);
  EXPECT_EQ(Send(window, CopyCommand::showAndStart), 1);
  EXPECT_TRUE(IsWindowVisible(window.GetHWND()));
  EXPECT_TRUE(EngineState().running);
  EXPECT_TRUE(device.InputStarted());
  EXPECT_EQ(Send(window, CopyCommand::showAndStart), 1);
  EXPECT_TRUE(EngineState().running);
  EXPECT_EQ(WindowText(ChildControls(window.GetHWND())[startButtonIndex]), L"Stop");
  window.ButtonPressed(window.StartButton());
  CloseAndDrain(window.GetHWND());
}

TEST_F(RunningCopyWindow, ExitStopsTheRelaySavesTheFileAndCloses) {
  RelayWindow window;
  window.ServeAsCopy(instanceName);
  window.ButtonPressed(window.StartButton());
  ASSERT_TRUE(EngineState().running);
  MessageBoxWatcher boxes;
  EXPECT_EQ(Send(window, CopyCommand::exit), 1);
  EXPECT_FALSE(IsWindow(window.GetHWND()));
  EXPECT_FALSE(EngineState().running);
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
  MSG quit;
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the message loop would go on";
  std::vector<std::string> saved = SettingsLines(settingsPath.Text());
  EXPECT_NE(std::find(saved.begin(), saved.end(), "buffercount=60"), saved.end());
  EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(RunningCopyWindow, AnUnknownCommandIsNotAnswered) {
  RelayWindow window;
  window.ServeAsCopy(instanceName);
  EXPECT_EQ(SendMessageW(window.GetHWND(), CopyCommandMessage(), 7, 0), 0);
  EXPECT_TRUE(IsWindow(window.GetHWND()));
  EXPECT_FALSE(EngineState().running);
  CloseAndDrain(window.GetHWND());
}

}  // namespace
