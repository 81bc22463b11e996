// Sleep and resume, as the system announces them (WM_POWERBROADCAST), on
// the scripted fake pair: a relay ends at the suspend without a box and with
// its plug-in loaded, nothing is saved, and it starts again by itself at the
// resume, waiting for devices that come back late as after a loss.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

const wchar_t asleep[] = L"Sleeping";
const wchar_t deviceLost[] = L"Device lost";
const wchar_t latency512[] = L"Latency 55 ms";  // the default ring's buffers at 44100
const DWORD retryPeriodMs = 2000;               // the lost-device watch's
const DWORD retryLatenessMs = 1000;             // a tick late, on a busy machine

class SystemSleep : public ::testing::Test {
 protected:
  void SetUp() override {
    settingsPath = directory.File(L"config.ini").c_str();
    recorder = PlaceRecorder(directory);
    settings = "[sonvire]\r\ndsplib=" + Narrow(recorder) + "\r\n";
    ASSERT_TRUE(WriteTextFile(settingsPath.Text(), settings));
    window = std::make_unique<RelayWindow>();
    controls = ChildControls(window->GetHWND());
  }
  void TearDown() override {
    if (Text(startButtonIndex) == L"Stop") Press(controls[startButtonIndex]);
    CloseAndDrain(window->GetHWND());
    ForgetReleasedPlugin();
  }

  LRESULT Announce(WPARAM event) { return SendMessageW(window->GetHWND(), WM_POWERBROADCAST, event, 0); }
  std::wstring Text(ControlIndex index) { return WindowText(controls.at(index)); }
  int Opens() {
    int opens = 0;
    for (const WaveCall& call : device.Calls()) opens += call.function == "waveInOpen";
    return opens;
  }

  ScratchDirectory directory{L"sonvire sleep"};
  FakeWaveDevice device;
  ScriptedDeviceList devices{NoWaveDevices, nullptr, NoWaveDevices, nullptr, FakeWaveDevice::Api()};
  MessageBoxWatcher boxes;  // none may show, at any moment
  std::wstring recorder;
  std::string settings;
  std::unique_ptr<RelayWindow> window;
  std::vector<HWND> controls;
};

TEST_F(SystemSleep, ARelayEndsAtTheSuspendAndStartsAgainAtTheResume) {
  Press(controls[startButtonIndex]);
  ASSERT_TRUE(device.InputStarted());

  EXPECT_TRUE(Announce(PBT_APMSUSPEND));
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
  EXPECT_FALSE(EngineState().running);
  EXPECT_EQ(Text(latencyLabelIndex), asleep);
  EXPECT_EQ(Text(startButtonIndex), L"Stop");
  EXPECT_TRUE(IsLoaded(recorder));
  EXPECT_EQ(CallNames(ReadRecordedCalls(recorder)), (std::vector<std::string>{"Init"}));
  EXPECT_EQ(ReadWholeFile(settingsPath.Text()), settings) << "a save nobody asked for";
  // Asleep, the devices are not tried: they are not lost.
  PumpMessages(retryPeriodMs + retryLatenessMs);
  EXPECT_EQ(Opens(), 1);

  EXPECT_TRUE(Announce(PBT_APMRESUMEAUTOMATIC));
  EXPECT_TRUE(EngineState().running);
  EXPECT_TRUE(device.InputStarted());
  EXPECT_EQ(Text(latencyLabelIndex), latency512);
  EXPECT_EQ(Text(frameGroupIndex), L"Relay restarts   1");
  // A user who woke the machine: the same resume, announced once more.
  Announce(PBT_APMRESUMESUSPEND);
  EXPECT_EQ(Opens(), 2);
  EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(SystemSleep, DevicesThatComeBackLateAreWaitedFor) {
  Press(controls[startButtonIndex]);
  Announce(PBT_APMSUSPEND);
  device.FailInputOpen(MMSYSERR_NODRIVER);
  Announce(PBT_APMRESUMEAUTOMATIC);
  EXPECT_FALSE(EngineState().running);
  EXPECT_EQ(Text(latencyLabelIndex), deviceLost);
  EXPECT_EQ(Text(startButtonIndex), L"Stop");

  device.FailInputOpen(MMSYSERR_NOERROR);
  EXPECT_TRUE(PumpUntil([] { return EngineState().running.load(); }, retryPeriodMs + retryLatenessMs))
      << "not relaying again once the device was back";
  EXPECT_EQ(Text(latencyLabelIndex), latency512);
  EXPECT_TRUE(boxes.Seen().empty());
}

// A stopped window has nothing to end or start; a Stop while asleep is kept.
TEST_F(SystemSleep, OnlyARelayIsStartedAgain) {
  Announce(PBT_APMSUSPEND);
  EXPECT_EQ(Text(latencyLabelIndex), L"Latency   0 ms");
  Announce(PBT_APMRESUMEAUTOMATIC);
  EXPECT_EQ(Opens(), 0);

  Press(controls[startButtonIndex]);
  Announce(PBT_APMSUSPEND);
  Press(controls[startButtonIndex]);
  EXPECT_EQ(Text(startButtonIndex), L"Start");
  EXPECT_EQ(Text(latencyLabelIndex), latency512);
  Announce(PBT_APMRESUMEAUTOMATIC);
  EXPECT_EQ(Opens(), 1);
  EXPECT_FALSE(EngineState().running);
}

}  // namespace
