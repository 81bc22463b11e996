// The format frame's choices at Start, through the scripted device pair:
// both devices open with the format chosen, the latency label is the same
// at every format, and a format a device refuses is named in one box with
// the device, the window staying stopped with every choice as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

class FormatChoice : public ::testing::Test {
 protected:
  void SetUp() override { settingsPath = directory.File(L"config.ini").c_str(); }

  // The settings file with these lines after the devices (input "Line In B",
  // output "Speakers A") and the buffer size 512.
  void Settings(const std::string& lines) {
    ASSERT_TRUE(WriteTextFile(settingsPath.Text(),
                              "[sonvire]\r\nindevice=1\r\noutdevice=0\r\nbuffersize=512\r\n" + lines));
  }

  ScratchDirectory directory{L"sonvire format choice"};
  FakeWaveDevice device;
  ScriptedDeviceList devices{TwoDeviceCount, LineInCaps, TwoDeviceCount, SpeakersCaps, FakeWaveDevice::Api()};
};

struct ChoiceCase {
  const char* name;
  const char* lines;
  int inputChannels, bits;
  DWORD rate;
  const wchar_t* latency;  // a buffer's S/2 frames at the rate, whatever the format
};

class FormatChosen : public FormatChoice, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(FormatChosen, BothDevicesOpenWithItAndTheLatencyIsTheBuffersAtTheRate) {
  const ChoiceCase& c = GetParam();
  Settings(c.lines);
  RelayWindow window;
  std::vector<HWND> controls = ChildControls(window.GetHWND());
  window.ButtonPressed(window.StartButton());
  ASSERT_TRUE(EngineState().running);
  const WAVEFORMATEX input = device.LastInputOpen().format;
  const WAVEFORMATEX output = device.LastOutputOpen().format;
  EXPECT_EQ(input.nChannels, c.inputChannels);
  EXPECT_EQ(output.nChannels, 2);
  EXPECT_EQ(input.wBitsPerSample, c.bits);
  EXPECT_EQ(output.wBitsPerSample, c.bits);
  EXPECT_EQ(input.nSamplesPerSec, c.rate);
  EXPECT_EQ(output.nSamplesPerSec, c.rate);
  EXPECT_EQ(WindowText(controls[latencyLabelIndex]), c.latency);
  EXPECT_EQ(EngineState().prebufferCount, 30) << "half the ring, as at 16-bit stereo";
  for (int index : settingsControls) EXPECT_FALSE(IsWindowEnabled(controls[index])) << "control " << index;
  window.ButtonPressed(window.StartButton());
  EXPECT_FALSE(EngineState().running);
  CloseAndDrain(window.GetHWND());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatChosen,
    ::testing::Values(ChoiceCase{"NoKeys", "", 2, 16, 44100, L"Latency 55 ms"},
                      ChoiceCase{"Left", "channels=left\r\n", 2, 16, 44100, L"Latency 55 ms"},
                      ChoiceCase{"Right24", "channels=right\r\nbits=24\r\n", 2, 24, 44100, L"Latency 55 ms"},
                      ChoiceCase{"Mono", "channels=mono\r\n", 1, 16, 44100, L"Latency 55 ms"},
                      ChoiceCase{"Stereo24At48000", "bits=24\r\nsamplerate=48000\r\n", 2, 24, 48000,
                                 L"Latency 50 ms"},
                      ChoiceCase{"Mono24At96000", "channels=mono\r\nbits=24\r\nsamplerate=96000\r\n", 1, 24, 96000,
                                 L"Latency 25 ms"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  const char* lines;
  bool inputRefuses;     // else the output
  MMRESULT result;
  const wchar_t* text;
};

class FormatRefused : public FormatChoice, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FormatRefused, OneBoxNamesTheDeviceAndTheFormatAndTheWindowStaysStopped) {
  const RefusalCase& c = GetParam();
  Settings(c.lines);
  const std::vector<std::string> before = [&] {
    RelayWindow first;  // what a close saves of these choices when nothing was tried
    CloseAndDrain(first.GetHWND());
    return SettingsLines(settingsPath.Text());
  }();
  RelayWindow window;
  std::vector<HWND> controls = ChildControls(window.GetHWND());
  if (c.inputRefuses)
    device.FailInputOpen(c.result);
  else
    device.FailOutputOpen(c.result);
  {
    MessageBoxWatcher boxes;
    window.ButtonPressed(window.StartButton());
    ExpectOneErrorBox(boxes, c.text);
  }
  EXPECT_FALSE(EngineState().running);
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen()) << "an output that opened is closed again";
  EXPECT_EQ(EngineState().input.headers, nullptr) << "no ring";
  EXPECT_EQ(WindowText(controls[startButtonIndex]), L"Start");
  for (int index : settingsControls) EXPECT_TRUE(IsWindowEnabled(controls[index])) << "control " << index;
  CloseAndDrain(window.GetHWND());
  EXPECT_EQ(SettingsLines(settingsPath.Text()), before) << "every choice saved as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatRefused,
    ::testing::Values(
        RefusalCase{"Output24", "bits=24\r\nsamplerate=48000\r\n", false, WAVERR_BADFORMAT,
                    L"The output device \"Speakers A\" does not take 24-bit stereo at 48000 Hz!"},
        RefusalCase{"InputMono", "channels=mono\r\n", true, WAVERR_BADFORMAT,
                    L"The input device \"Line In B\" does not take 16-bit mono at 44100 Hz!"},
        RefusalCase{"InputLeft24", "channels=left\r\nbits=24\r\nsamplerate=96000\r\n", true, WAVERR_BADFORMAT,
                    L"The input device \"Line In B\" does not take 24-bit stereo at 96000 Hz!"},
        // Refused for another reason, a device is not said to refuse the format.
        RefusalCase{"OutputAway", "bits=24\r\n", false, MMSYSERR_BADDEVICEID, L"Cannot open output device!"},
        RefusalCase{"InputBusy", "channels=mono\r\n", true, MMSYSERR_ALLOCATED, L"Cannot open input device!"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
