// A start the devices refuse after they opened: the window names what was
// refused in one box, closes both devices and is stopped again, as after a
// refused open.
#include <gtest/gtest.h>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

struct RefusedCall {
  const char* function;
  int acceptedFirst;
  const wchar_t* text;
};

void PrintTo(const RefusedCall& call, std::ostream* out) {
  *out << call.function << " after " << call.acceptedFirst;
}

class ReliabilityStart : public ::testing::TestWithParam<RefusedCall> {
 protected:
  void SetUp() override { settingsPath = directory.File(L"config.ini").c_str(); }

  ScratchDirectory directory{L"sonvire refused start"};
  FakeWaveDevice device;
  WaveTableInUse scripted{FakeWaveDevice::Api()};
};

TEST_P(ReliabilityStart, OneBoxNamesTheRefusalAndTheWindowIsStopped) {
  const RefusedCall& call = GetParam();
  RelayWindow window;
  std::vector<HWND> controls = ChildControls(window.GetHWND());
  device.RefuseCall(call.function, call.acceptedFirst, MMSYSERR_NOMEM);
  {
    MessageBoxWatcher boxes;
    window.ButtonPressed(window.StartButton());
    // The output starts with the first batch, once half the ring is captured.
    for (int capture = 0; capture < 200 && boxes.Seen().empty(); ++capture) {
      device.ReturnOldestInput();
      PumpMessages(5);
    }
    ExpectOneErrorBox(boxes, call.text);
  }
  EXPECT_FALSE(EngineState().running);
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
  EXPECT_EQ(device.PreparedCount(), 0);
  EXPECT_EQ(EngineState().input.headers, nullptr) << "the ring is freed";
  EXPECT_EQ(WindowText(controls[startButtonIndex]), L"Start");
  for (int index : settingsControls)
    EXPECT_TRUE(IsWindowEnabled(controls[index])) << "control " << index;

  // The next start relays, and Stop ends it.
  window.ButtonPressed(window.StartButton());
  EXPECT_TRUE(EngineState().running);
  EXPECT_TRUE(device.InputStarted());
  EXPECT_EQ(WindowText(controls[startButtonIndex]), L"Stop");
  window.ButtonPressed(window.StartButton());
  EXPECT_FALSE(device.InputOpen());
  CloseAndDrain(window.GetHWND());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReliabilityStart,
    ::testing::Values(RefusedCall{"waveInPrepareHeader", 0, L"Cannot prepare input buffers!"},
                      RefusedCall{"waveInPrepareHeader", 2, L"Cannot prepare input buffers!"},
                      RefusedCall{"waveInAddBuffer", 0, L"Cannot queue input buffers!"},
                      RefusedCall{"waveInAddBuffer", 3, L"Cannot queue input buffers!"},
                      RefusedCall{"waveInStart", 0, L"Cannot start input device!"},
                      // It took the first batch paused: it would hold it for ever.
                      RefusedCall{"waveOutRestart", 0, L"Cannot start output device!"}),
    [](const ::testing::TestParamInfo<RefusedCall>& info) {
      return std::string(info.param.function) + "After" + std::to_string(info.param.acceptedFirst);
    });

// A device whose reset fails holds its buffers and refuses its close: the
// Stop says so, and the ring the device may still write into is kept.
TEST_F(ReliabilityStart, ACloseTheInputRefusesIsReportedAtTheStop) {
  RelayWindow window;
  std::vector<HWND> controls = ChildControls(window.GetHWND());
  window.ButtonPressed(window.StartButton());
  ASSERT_TRUE(EngineState().running);
  device.RefuseCall("waveInReset", 0, MMSYSERR_ERROR);
  {
    MessageBoxWatcher boxes;
    window.ButtonPressed(window.StartButton());
    ASSERT_TRUE(boxes.WaitFor(1, 5000)) << "no box";
    EXPECT_EQ(boxes.Seen()[0].text, L"Cannot close input device!");
  }
  EXPECT_EQ(WindowText(controls[startButtonIndex]), L"Start");
  EXPECT_FALSE(EngineState().running);
  EXPECT_TRUE(device.InputOpen());
  EXPECT_FALSE(EngineState().keptMemory.empty());

  // The device lets go at last.
  ASSERT_EQ(FakeWaveDevice::Api().inReset(EngineState().input.device), MMSYSERR_NOERROR);
  ASSERT_EQ(FakeWaveDevice::Api().inClose(EngineState().input.device), MMSYSERR_NOERROR);
  EngineState().keptMemory.clear();
  CloseAndDrain(window.GetHWND());
}

}  // namespace
