// The settings file read into the window's controls and written back on
// close, with a scripted device list in place of the machine's devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "engine/RelayEngine.h"
#include "shell/RelayApplication.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

// Two input devices and two output devices; input device 0 cannot report
// its capabilities, so it must keep its position under a placeholder.
UINT WINAPI TwoDevices() { return 2; }
MMRESULT WINAPI InputCaps(UINT_PTR id, LPWAVEINCAPSW caps, UINT) {
  if (id == 0) return MMSYSERR_NODRIVER;
  lstrcpyW(caps->szPname, L"Line In B");
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI OutputCaps(UINT_PTR id, LPWAVEOUTCAPSW caps, UINT) {
  lstrcpyW(caps->szPname, id == 0 ? L"Speakers A" : L"Speakers B");
  return MMSYSERR_NOERROR;
}

class RelayWindowSettings : public ::testing::Test {
 protected:
  void SetUp() override { settingsPath = directory.File(L"config.ini").c_str(); }

  static void Close(RelayWindow& window) { CloseAndDrain(window.GetHWND()); }

  ScriptedDeviceList devices{TwoDevices, InputCaps, TwoDevices, OutputCaps};
  ScratchDirectory directory{L"sonvire settings"};
};

struct SettingsCase {
  const char* name;
  const char* fileIn;            // null: no file
  int inputPosition;             // shown selections
  int outputPosition;
  const wchar_t* countShown;
  int sizePosition;
  bool bypassTicked;
  std::vector<std::string> fileOut;
  bool delayHeld = true;
  bool trayChosen = false;
};

class SettingsCases : public RelayWindowSettings, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsCases, LoadShowsAndCloseWrites) {
  const SettingsCase& c = GetParam();
  if (c.fileIn) {
    ASSERT_TRUE(WriteTextFile(settingsPath.Text(), c.fileIn));
  }
  {
    RelayWindow window;
    std::vector<HWND> controls = ChildControls(window.GetHWND());
    ASSERT_EQ(controls.size(), static_cast<size_t>(controlCount));
    EXPECT_EQ(ComboSelection(controls[inputDeviceListIndex]), c.inputPosition);
    EXPECT_EQ(ComboSelection(controls[outputDeviceListIndex]), c.outputPosition);
    EXPECT_EQ(WindowText(controls[bufferCountBoxIndex]), c.countShown);
    EXPECT_EQ(ComboSelection(controls[bufferSizeListIndex]), c.sizePosition);
    EXPECT_EQ(SendMessageW(controls[bypassCheckIndex], BM_GETCHECK, 0, 0) == BST_CHECKED, c.bypassTicked);
    EXPECT_EQ(EngineState().bypass.load(), c.bypassTicked);
    EXPECT_EQ(EngineState().holdDelay, c.delayHeld);
    EXPECT_EQ(window.TrayChosen(), c.trayChosen);
    EXPECT_EQ(ComboSelection(controls[frameRateListIndex]), 0) << "44100 Hz";
    Close(window);
    EXPECT_FALSE(IsWindow(window.GetHWND()));
  }
  EXPECT_EQ(SettingsLines(settingsPath.Text()), c.fileOut);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsCases,
    ::testing::Values(
        SettingsCase{"FirstRun", nullptr, 0, 0, L"60", 1, false,
                     {"[sonvire]", "indevice=-1", "outdevice=-1", "buffercount=60", "buffersize=512", "bypass=0",
                      "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"SavedChoices",
                     "[sonvire]\r\nindevice=1\r\noutdevice=0\r\nbuffercount=120\r\nbuffersize=2048\r\nbypass=1\r\n",
                     2, 1, L"120", 3, true,
                     {"[sonvire]", "indevice=1", "outdevice=0", "buffercount=120", "buffersize=2048", "bypass=1",
                      "indevicename=Line In B", "outdevicename=Speakers A", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"UnknownSizeSelects256", "[sonvire]\r\nbuffersize=4096\r\n", 0, 0, L"60", 0, false,
                     {"[sonvire]", "buffersize=256", "indevice=-1", "outdevice=-1", "buffercount=60", "bypass=0",
                      "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"SizeComparedExactly", "[sonvire]\r\nbuffersize= 512x\r\n", 0, 0, L"60", 0, false,
                     {"[sonvire]", "buffersize=256", "indevice=-1", "outdevice=-1", "buffercount=60", "bypass=0",
                      "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"SmallCountShownAsReadSavedClamped", "[sonvire]\r\nbuffercount=5\r\n", 0, 0, L"5", 1, false,
                     {"[sonvire]", "buffercount=10", "indevice=-1", "outdevice=-1", "buffersize=512", "bypass=0",
                      "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"HugeCountSavedAs300", "[sonvire]\r\nbuffercount=999\r\n", 0, 0, L"999", 1, false,
                     {"[sonvire]", "buffercount=300", "indevice=-1", "outdevice=-1", "buffersize=512", "bypass=0",
                      "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"TextCountSavedAs10", "[sonvire]\r\nbuffercount=abc\r\n", 0, 0, L"abc", 1, false,
                     {"[sonvire]", "buffercount=10", "indevice=-1", "outdevice=-1", "buffersize=512", "bypass=0",
                      "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"BypassOnlyForOne", "[sonvire]\r\nbypass=2\r\n", 0, 0, L"60", 1, false,
                     {"[sonvire]", "bypass=0", "indevice=-1", "outdevice=-1", "buffercount=60", "buffersize=512",
                      "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"DevicePositionTheListLacks", "[sonvire]\r\nindevice=7\r\n", -1, 0, L"60", 1, false,
                     {"[sonvire]", "indevice=-2", "outdevice=-1", "buffercount=60", "buffersize=512", "bypass=0",
                      "indevicename=", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"UnloadablePluginKeepsItsKey", "[sonvire]\r\ndsplib=C:\\nowhere\\missing.dll\r\n", 0, 0, L"60",
                     1, false,
                     {"[sonvire]", "dsplib=C:\\nowhere\\missing.dll", "indevice=-1", "outdevice=-1",
                      "buffercount=60", "buffersize=512", "bypass=0",
                      "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"OtherSectionsKept", "[other]\r\nkey=value\r\n", 0, 0, L"60", 1, false,
                     {"[other]", "key=value", "[sonvire]", "indevice=-1", "outdevice=-1", "buffercount=60",
                      "buffersize=512", "bypass=0",
                      "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper", "holddelay=1",
                      "tray=0", "samplerate=44100", "channels=stereo", "bits=16"}},
        SettingsCase{"DelayHoldTurnedOff", "[sonvire]\r\nholddelay=0\r\n", 0, 0, L"60", 1, false,
                     {"[sonvire]", "holddelay=0", "indevice=-1", "outdevice=-1", "buffercount=60",
                      "buffersize=512", "bypass=0", "indevicename=Microsoft Soundmapper",
                      "outdevicename=Microsoft Soundmapper", "tray=0", "samplerate=44100", "channels=stereo",
                      "bits=16"},
                     false},
        SettingsCase{"DelayHeldUnlessTheValueIsZero", "[sonvire]\r\nholddelay=off\r\n", 0, 0, L"60", 1, false,
                     {"[sonvire]", "holddelay=1", "indevice=-1", "outdevice=-1", "buffercount=60",
                      "buffersize=512", "bypass=0", "indevicename=Microsoft Soundmapper",
                      "outdevicename=Microsoft Soundmapper", "tray=0", "samplerate=44100", "channels=stereo",
                      "bits=16"}},
        SettingsCase{"TrayChosen", "[sonvire]\r\ntray=1\r\n", 0, 0, L"60", 1, false,
                     {"[sonvire]", "tray=1", "indevice=-1", "outdevice=-1", "buffercount=60", "buffersize=512",
                      "bypass=0", "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper",
                      "holddelay=1", "samplerate=44100", "channels=stereo", "bits=16"},
                     true, true},
        SettingsCase{"TrayOnlyForOne", "[sonvire]\r\ntray=2\r\n", 0, 0, L"60", 1, false,
                     {"[sonvire]", "tray=0", "indevice=-1", "outdevice=-1", "buffercount=60", "buffersize=512",
                      "bypass=0", "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper",
                      "holddelay=1", "samplerate=44100", "channels=stereo", "bits=16"}}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// The sample rate: one of the list's, or the device's, as it stands in the
// file; anything else is 44100 and saved so.
struct RateCase {
  const char* name;
  const char* fileValue;
  const wchar_t* shown;
  const char* savedValue;
};

class RateSettings : public RelayWindowSettings, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateSettings, ShownAndWrittenBack) {
  const RateCase& c = GetParam();
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), std::string("[sonvire]\r\nsamplerate=") + c.fileValue + "\r\n"));
  {
    RelayWindow window;
    HWND rates = ChildControls(window.GetHWND())[frameRateListIndex];
    EXPECT_EQ(ComboText(rates, ComboSelection(rates)), c.shown);
    Close(window);
  }
  EXPECT_EQ(SettingsLines(settingsPath.Text()),
            (std::vector<std::string>{"[sonvire]", std::string("samplerate=") + c.savedValue, "indevice=-1",
                                      "outdevice=-1", "buffercount=60", "buffersize=512", "bypass=0",
                                      "indevicename=Microsoft Soundmapper", "outdevicename=Microsoft Soundmapper",
                                      "holddelay=1", "tray=0", "channels=stereo", "bits=16"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RateSettings,
    ::testing::Values(RateCase{"Rate44100", "44100", L"44100 Hz", "44100"},
                      RateCase{"Rate48000", "48000", L"48000 Hz", "48000"},
                      RateCase{"Rate88200", "88200", L"88200 Hz", "88200"},
                      RateCase{"Rate96000", "96000", L"96000 Hz", "96000"},
                      RateCase{"DeviceRate", "device", L"Device's rate", "device"},
                      RateCase{"DeviceComparedExactly", "Device", L"44100 Hz", "44100"},
                      RateCase{"OtherRate", "22050", L"44100 Hz", "44100"},
                      RateCase{"RateComparedExactly", "48000Hz", L"44100 Hz", "44100"},
                      RateCase{"Empty", "", L"44100 Hz", "44100"}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// The channel rule and the bits: one of the list's values as it stands in
// the file; anything else, or none, is the default (stereo, 16) and saved so.
struct FormatKeyCase {
  const char* name;
  const char* fileLines;
  const wchar_t* channelsShown;
  const wchar_t* bitsShown;
  const char* channelsSaved;
  const char* bitsSaved;
};

class FormatSettings : public RelayWindowSettings, public ::testing::WithParamInterface<FormatKeyCase> {};

TEST_P(FormatSettings, ShownAndWrittenBack) {
  const FormatKeyCase& c = GetParam();
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), std::string("[sonvire]\r\n") + c.fileLines));
  {
    RelayWindow window;
    std::vector<HWND> controls = ChildControls(window.GetHWND());
    EXPECT_EQ(ComboText(controls[channelsListIndex], ComboSelection(controls[channelsListIndex])), c.channelsShown);
    EXPECT_EQ(ComboText(controls[bitsListIndex], ComboSelection(controls[bitsListIndex])), c.bitsShown);
    Close(window);
  }
  // The keys' lines, each once, wherever the file had them.
  std::vector<std::string> keyLines;
  for (const std::string& line : SettingsLines(settingsPath.Text()))
    if (line.rfind("channels=", 0) == 0 || line.rfind("bits=", 0) == 0) keyLines.push_back(line);
  std::sort(keyLines.begin(), keyLines.end());
  EXPECT_EQ(keyLines,
            (std::vector<std::string>{std::string("bits=") + c.bitsSaved, std::string("channels=") + c.channelsSaved}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatSettings,
    ::testing::Values(
        FormatKeyCase{"NoKeys", "", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"Stereo", "channels=stereo\r\n", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"Left", "channels=left\r\n", L"Left input on both", L"16-bit", "left", "16"},
        FormatKeyCase{"Right", "channels=right\r\n", L"Right input on both", L"16-bit", "right", "16"},
        FormatKeyCase{"Mono", "channels=mono\r\n", L"Mono input", L"16-bit", "mono", "16"},
        FormatKeyCase{"Bits24", "bits=24\r\n", L"Stereo", L"24-bit", "stereo", "24"},
        FormatKeyCase{"Bits16", "bits=16\r\n", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"MonoAt24", "channels=mono\r\nbits=24\r\n", L"Mono input", L"24-bit", "mono", "24"},
        FormatKeyCase{"UnknownRule", "channels=surround\r\n", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"RuleComparedExactly", "channels=Left\r\n", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"RuleAsANumber", "channels=1\r\n", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"EmptyRule", "channels=\r\n", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"OtherBits", "bits=32\r\n", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"BitsWithAUnit", "bits=24-bit\r\n", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"BitsAsAWord", "bits=high\r\n", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"EmptyBits", "bits=\r\n", L"Stereo", L"16-bit", "stereo", "16"},
        FormatKeyCase{"BothUnknown", "channels=quad\r\nbits=8\r\n", L"Stereo", L"16-bit", "stereo", "16"}),
    [](const ::testing::TestParamInfo<FormatKeyCase>& info) { return std::string(info.param.name); });

TEST_F(RelayWindowSettings, DeviceListsKeepPositionsForDevicesThatCannotBeRead) {
  RelayWindow window;
  std::vector<HWND> controls = ChildControls(window.GetHWND());
  HWND inputs = controls[inputDeviceListIndex];
  HWND outputs = controls[outputDeviceListIndex];
  ASSERT_EQ(ComboCount(inputs), 3);
  EXPECT_EQ(ComboText(inputs, 0), L"Microsoft Soundmapper");
  EXPECT_EQ(ComboText(inputs, 1), L"Device 0 (unavailable)");
  EXPECT_EQ(ComboText(inputs, 2), L"Line In B");
  ASSERT_EQ(ComboCount(outputs), 3);
  EXPECT_EQ(ComboText(outputs, 1), L"Speakers A");
  EXPECT_EQ(ComboText(outputs, 2), L"Speakers B");
  Close(window);
}

TEST_F(RelayWindowSettings, UnwritableSettingsAreReportedOnceAndTheWindowCloses) {
  // A directory that does not exist stands in for one that cannot be
  // written: the save fails, one box names the file, the window goes.
  settingsPath = directory.File(L"missing\\config.ini").c_str();
  MessageBoxWatcher boxes;
  {
    RelayWindow window;
    Close(window);
    EXPECT_FALSE(IsWindow(window.GetHWND()));
  }
  ExpectSaveFailureReported(boxes);
  EXPECT_FALSE(FileExists(settingsPath.Text()));
}

TEST(SavedDevicePosition, IsTheValuePlusOneWithoutOverflow) {
  const struct {
    int saved;
    int position;
  } cases[] = {
      {-1, 0}, {0, 1}, {7, 8}, {-2, -1}, {INT_MAX - 1, INT_MAX}, {INT_MAX, -1}, {INT_MIN, INT_MIN + 1},
  };
  for (const auto& c : cases) EXPECT_EQ(RelayWindow::SavedDevicePosition(c.saved), c.position) << c.saved;
}

struct OptionsCase {
  std::vector<const wchar_t*> arguments;
  bool start;
  bool debug;
};

class CommandLineOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(CommandLineOptions, MatchExactlyAndStopAtTheFirstStart) {
  std::vector<KString> strings;
  for (const wchar_t* argument : GetParam().arguments) strings.emplace_back(argument);
  std::vector<KString*> pointers;
  for (KString& s : strings) pointers.push_back(&s);
  bool start = false;
  bool debug = false;
  ReadOptions(pointers.data(), static_cast<int>(pointers.size()), &start, &debug);
  EXPECT_EQ(start, GetParam().start);
  EXPECT_EQ(debug, GetParam().debug);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineOptions,
    ::testing::Values(OptionsCase{{L"sonvire.exe"}, false, false},
                      OptionsCase{{L"sonvire.exe", L"-debug", L"-start"}, true, true},
                      OptionsCase{{L"sonvire.exe", L"-start", L"-debug"}, true, false},
                      OptionsCase{{L"sonvire.exe", L"-START"}, false, false},
                      OptionsCase{{L"sonvire.exe", L"/start"}, false, false},
                      OptionsCase{{L"sonvire.exe", L"--start"}, false, false},
                      OptionsCase{{L"sonvire.exe", L"-start "}, false, false},
                      OptionsCase{{L"sonvire.exe", L"-startx", L"-Debug"}, false, false},
                      OptionsCase{{L"-start"}, true, false},
                      OptionsCase{{}, false, false}));

}  // namespace
