// Start and Stop through the window with the machine's wave devices (the
// private sound server): what the controls show in each state, and a close
// refused while relaying.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <string>

#include "engine/RelayEngine.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

class RelayWindowCommands : public ::testing::Test {
 protected:
  void SetUp() override { settingsPath = directory.File(L"config.ini").c_str(); }
  ScratchDirectory directory{L"sonvire commands"};
};

TEST_F(RelayWindowCommands, StartAndStopShowTheirStateAndKeepTheLastFigures) {
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\nbuffercount=5\r\nbuffersize=512\r\n"));
  RelayWindow window;
  std::vector<HWND> controls = ChildControls(window.GetHWND());
  auto text = [&](ControlIndex index) { return WindowText(controls[index]); };

  Press(controls[startButtonIndex]);
  ASSERT_EQ(text(startButtonIndex), L"Stop") << "the devices did not open";
  EXPECT_EQ(text(bufferCountBoxIndex), L"10") << "5 buffers are raised to 10";
  EXPECT_EQ(text(latencyLabelIndex), L"Latency 55 ms");
  for (ControlIndex index : settingsControls) EXPECT_FALSE(IsWindowEnabled(controls[index])) << index;
  for (ControlIndex index : {configButtonIndex, bypassCheckIndex, aboutButtonIndex, startButtonIndex})
    EXPECT_TRUE(IsWindowEnabled(controls[index])) << index;
  SetWindowTextW(controls[overflowLabelIndex], L"stale");
  PumpMessages(250);  // the first tick rewrites the overflow count at once
  // Counted from this Start (a busy machine may already have dropped some
  // on this small ring): no more than the engine has counted by now.
  const std::wstring shown = text(overflowLabelIndex);
  ASSERT_EQ(shown.rfind(L"Overflows   ", 0), 0u) << "not rewritten";
  const int counted = std::stoi(shown.substr(std::wcslen(L"Overflows   ")));
  EXPECT_GE(counted, 0);
  EXPECT_LE(counted, relayEngine.Overflows());

  // A close while relaying is refused: nothing saved, the window stays.
  SendMessageW(window.GetHWND(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window.GetHWND()));
  EXPECT_EQ(ReadWholeFile(settingsPath.Text()), "[sonvire]\r\nbuffercount=5\r\nbuffersize=512\r\n");

  PumpMessages(500);
  int inputBar = static_cast<int>(SendMessageW(controls[inputQueueBarIndex], PBM_GETPOS, 0, 0));
  EXPECT_GE(inputBar, 0);
  EXPECT_LE(inputBar, 50) << "at most half the ring waits at the capture device";

  Press(controls[startButtonIndex]);
  EXPECT_EQ(text(startButtonIndex), L"Start");
  for (ControlIndex index : settingsControls) EXPECT_TRUE(IsWindowEnabled(controls[index])) << index;

  // Between Stop and the next Start the labels keep what they showed.
  SendMessageW(controls[bufferSizeListIndex], CB_SETCURSEL, 2, 0);  // "1024"
  PumpMessages(200);
  EXPECT_EQ(text(latencyLabelIndex), L"Latency 55 ms");
  Press(controls[startButtonIndex]);
  ASSERT_EQ(text(startButtonIndex), L"Stop");
  EXPECT_EQ(text(latencyLabelIndex), L"Latency 115 ms");
  Press(controls[startButtonIndex]);

  // The rate is taken at the next Start: the same buffers hold less time.
  SendMessageW(controls[frameRateListIndex], CB_SETCURSEL, 1, 0);  // "48000 Hz"
  Press(controls[startButtonIndex]);
  ASSERT_EQ(text(startButtonIndex), L"Stop");
  EXPECT_EQ(text(latencyLabelIndex), L"Latency 105 ms");
  EXPECT_EQ(relayEngine.Format().frameRate, 48000);
  Press(controls[startButtonIndex]);

  CloseAndDrain(window.GetHWND());
  EXPECT_FALSE(IsWindow(window.GetHWND()));
  std::vector<std::string> saved = SettingsLines(settingsPath.Text());
  EXPECT_EQ(saved, (std::vector<std::string>{"[sonvire]", "buffercount=10", "buffersize=1024", "indevice=-1",
                                             "outdevice=-1", "bypass=0", "indevicename=Microsoft Soundmapper",
                                             "outdevicename=Microsoft Soundmapper", "holddelay=1",
                                             "tray=0", "samplerate=48000", "channels=stereo", "bits=16"}));
}

}  // namespace
