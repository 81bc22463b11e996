// The status display tells a control only of a change: a tick whose figure
// is the one a bar or the overflow label already shows sends that control
// nothing (so nothing is redrawn), and a changed figure reaches its control
// and shows. The engine relays on the scripted device, which hands nothing
// back, so the figures are the test's to set; the test calls the ticks
// itself, in its own order, instead of waiting for the timer.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

class StatusDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    settingsPath = directory.File(L"config.ini").c_str();
    ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\nbuffercount=10\r\nbuffersize=512\r\n"));
  }

  // Start as the button does; half the ring of 10 is then at the capture device.
  void StartRelaying(RelayWindow& window) {
    window.ButtonPressed(window.StartButton());
    ASSERT_TRUE(EngineState().running);
    ASSERT_EQ(EngineState().input.pending, 5);
    ASSERT_EQ(EngineState().output.pending, 0);
  }

  // Stop as the button does, the engine's figures back as the devices left them.
  void StopRelaying(RelayWindow& window) {
    EngineState().input.pending = 5;
    EngineState().output.pending = 0;
    window.ButtonPressed(window.StartButton());
    CloseAndDrain(window.GetHWND());
  }

  ScratchDirectory directory{L"sonvire status display"};
  FakeWaveDevice device;
  WaveTableInUse scripted{FakeWaveDevice::Api()};
};

struct BarTick {
  int inputPending;
  int outputPending;
  int inputBarSets;   // PBM_SETPOS reaching the input bar in this tick
  int outputBarSets;
};

TEST_F(StatusDisplay, BarsAreToldOnlyOfAChangedShare) {
  RelayWindow window;
  std::vector<HWND> controls = ChildControls(window.GetHWND());
  HWND inputBar = controls[inputQueueBarIndex];
  HWND outputBar = controls[outputQueueBarIndex];
  StartRelaying(window);

  // Both bars start at 0 of a ring of 10 buffers (10 % each).
  const BarTick ticks[] = {{5, 0, 1, 0}, {5, 0, 0, 0}, {5, 3, 0, 1}, {4, 3, 1, 0}, {4, 3, 0, 0}, {4, 0, 0, 1}};
  SentMessageLog sent;
  int tick = 0;
  for (const BarTick& expected : ticks) {
    SCOPED_TRACE(++tick);
    EngineState().input.pending = expected.inputPending;
    EngineState().output.pending = expected.outputPending;
    sent.Clear();
    window.Elapsed();
    EXPECT_EQ(sent.Count(inputBar, PBM_SETPOS), expected.inputBarSets);
    EXPECT_EQ(sent.Count(outputBar, PBM_SETPOS), expected.outputBarSets);
    EXPECT_EQ(SendMessageW(inputBar, PBM_GETPOS, 0, 0), 10 * expected.inputPending);
    EXPECT_EQ(SendMessageW(outputBar, PBM_GETPOS, 0, 0), 10 * expected.outputPending);
  }
  StopRelaying(window);
}

TEST_F(StatusDisplay, OverflowLabelIsRewrittenOnlyWhenItsTextChanges) {
  RelayWindow window;
  HWND label = ChildControls(window.GetHWND())[overflowLabelIndex];
  StartRelaying(window);

  // The count is formatted on ticks 1, 12 and 23; it is 0 (as the label
  // reads from the start) until after tick 12, then 2.
  SentMessageLog sent;
  for (int tick = 1; tick <= 23; ++tick) {
    SCOPED_TRACE(tick);
    if (tick == 13) EngineState().overflowCount = 2;
    sent.Clear();
    window.Elapsed();
    EXPECT_EQ(sent.Count(label, WM_SETTEXT), tick == 23 ? 1 : 0);
    EXPECT_EQ(WindowText(label), tick < 23 ? L"Overflows   0" : L"Overflows   2");
  }
  EngineState().overflowCount = 0;
  StopRelaying(window);
}

}  // namespace
