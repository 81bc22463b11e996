// "Device's rate" in the sample rate list: at Start the window reads the
// rates the two devices run at (scripted here) and opens both at the
// output's; the notice says what the devices run at when one is elsewhere,
// and the latency label what a buffer holds at the rate in use.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

// The rates the scripted devices run at, and the reads made.
int outputRate = 0;
int inputRate = 0;
std::vector<std::pair<WaveDirection, int>> reads;

int ScriptedRate(const WaveApi&, WaveDirection direction, int deviceId) {
  reads.emplace_back(direction, deviceId);
  return direction == WaveDirection::output ? outputRate : inputRate;
}

struct RateCase {
  const char* name;
  int output, input;   // what the devices run at; 0: not readable
  DWORD opened;        // the rate both devices open with
  const wchar_t* notice;
  const wchar_t* latency;  // what buffers of 1024 values hold at that rate
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class DeviceRateChoice : public ::testing::TestWithParam<RateCase> {
 protected:
  void SetUp() override {
    savedReader = EngineState().deviceRate;
    EngineState().deviceRate = ScriptedRate;
    reads.clear();
    settingsPath = directory.File(L"config.ini").c_str();
  }
  void TearDown() override { EngineState().deviceRate = savedReader; }

  ScratchDirectory directory{L"sonvire device rate"};
  FakeWaveDevice device;
  ScriptedDeviceList devices{TwoDeviceCount, LineInCaps, TwoDeviceCount, SpeakersCaps, FakeWaveDevice::Api()};
  DeviceRateReader savedReader = nullptr;
};

TEST_P(DeviceRateChoice, BothDevicesOpenAtTheOutputsRateAndTheNoticeSaysWhatTheyRunAt) {
  const RateCase& c = GetParam();
  outputRate = c.output;
  inputRate = c.input;
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(),
                            "[sonvire]\r\nsamplerate=device\r\nindevice=1\r\noutdevice=0\r\nbuffersize=1024\r\n"));
  RelayWindow window;
  std::vector<HWND> controls = ChildControls(window.GetHWND());
  ASSERT_EQ(controls.size(), static_cast<size_t>(controlCount));
  EXPECT_EQ(WindowText(controls[rateNoticeIndex]), L"") << "nothing read before a start";
  EXPECT_TRUE(reads.empty());

  window.ButtonPressed(window.StartButton());
  ASSERT_TRUE(EngineState().running);
  EXPECT_EQ(device.LastOutputOpen().format.nSamplesPerSec, c.opened);
  EXPECT_EQ(device.LastInputOpen().format.nSamplesPerSec, c.opened);
  EXPECT_EQ(device.LastOutputOpen().format.nAvgBytesPerSec, 4 * c.opened);
  EXPECT_EQ(WindowText(controls[rateNoticeIndex]), c.notice);
  EXPECT_EQ(WindowText(controls[latencyLabelIndex]), c.latency);
  EXPECT_EQ(reads, (std::vector<std::pair<WaveDirection, int>>{{WaveDirection::output, 0}, {WaveDirection::input, 1}}))
      << "each device read once, by its id";
  window.ButtonPressed(window.StartButton());
  EXPECT_FALSE(EngineState().running);

  // A rate picked from the list is used as it is, and the notice goes.
  SendMessageW(controls[frameRateListIndex], CB_SETCURSEL, 3, 0);  // "96000 Hz"
  window.ButtonPressed(window.StartButton());
  EXPECT_EQ(device.LastOutputOpen().format.nSamplesPerSec, 96000u);
  EXPECT_EQ(WindowText(controls[rateNoticeIndex]), L"");
  EXPECT_EQ(WindowText(controls[latencyLabelIndex]), L"Latency 50 ms");
  EXPECT_EQ(reads.size(), 2u) << "no device read for a picked rate";
  window.ButtonPressed(window.StartButton());
  CloseAndDrain(window.GetHWND());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceRateChoice,
    ::testing::Values(RateCase{"BothAt48000", 48000, 48000, 48000, L"48000 Hz", L"Latency 105 ms"},
                      RateCase{"BothAt88200", 88200, 88200, 88200, L"88200 Hz", L"Latency 55 ms"},
                      RateCase{"InputElsewhere", 96000, 44100, 96000, L"96000 Hz, input 44100", L"Latency 50 ms"},
                      RateCase{"InputUnreadable", 48000, 0, 48000, L"48000 Hz, input ?", L"Latency 105 ms"},
                      RateCase{"OutputAtARateNotOffered", 192000, 192000, 44100, L"44100 Hz, output 192000",
                               L"Latency 115 ms"},
                      RateCase{"OutputUnreadable", 0, 48000, 44100, L"44100 Hz, output ?", L"Latency 115 ms"}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

}  // namespace
