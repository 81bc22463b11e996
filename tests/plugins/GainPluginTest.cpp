// sonvire-gain.dll: its sound processing on its own, and the DLL as the host
// runs it, with its settings file and its configuration window.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include "engine/RelayEngine.h"
#include "plugins/gain/GainProcessing.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/plugins/PluginTestSupport.h"
#include "winamp/WinampDsp.h"

namespace {

using Samples = std::vector<short>;

struct GainCase {
  const char* label;
  GainSettings settings;
  Samples input;
  Samples expected;
};

// Expected values are round(value * 10^(dB / 20)), held to -32768 ... 32767.
const GainCase gainCases[] = {
    {"0 dB is the identity", {0, false, false}, {0, 1, -1, 1000, -32768, 32767}, {0, 1, -1, 1000, -32768, 32767}},
    {"-6 dB about halves", {-6, false, false}, {0, 1, 10000, -10000, 32767, -32768}, {0, 1, 5012, -5012, 16422, -16423}},
    {"-30 dB is the quietest", {-30, false, false}, {32767, -32768, 1000}, {1036, -1036, 32}},
    {"a gain below the range is -30 dB", {-100, false, false}, {32767, -32768, 1000}, {1036, -1036, 32}},
    {"+20 dB multiplies by ten and saturates", {20, false, false}, {1000, -1000, 3276, 4000, -4000}, {10000, -10000, 32760, 32767, -32768}},
    {"invert negates, -32768 becoming 32767", {0, false, true}, {0, 1, -1, 32767, -32768}, {0, -1, 1, -32767, 32767}},
    {"invert with gain", {-6, false, true}, {10000, -32768}, {-5012, 16423}},
    {"mute silences whatever else is set", {20, true, true}, {1, -32768, 32767}, {0, 0, 0}},
};

TEST(GainProcessing, AppliesGainMuteAndInvertWithSaturation) {
  for (const GainCase& gainCase : gainCases) {
    SCOPED_TRACE(gainCase.label);
    Samples samples = gainCase.input;
    ApplyGain(samples.data(), static_cast<int>(samples.size()), gainCase.settings);
    EXPECT_EQ(samples, gainCase.expected);
  }
}

// The DLL as the host loads it from a folder of its own, where its settings
// file is.
class GainPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CopyFileTo(ProgramPath(L"sonvire-gain.dll"), pluginPath)); }

  // One buffer through the loaded module as the relay passes it: two stereo
  // frames, then two values past the given count that must stay as they are.
  Samples Process(RelayEngine& engine) {
    Samples samples{10000, -10000, -32768, 0, 1234, 1234};
    constexpr int framesPerCall = 2;
    WinampDspModule* module = EngineStateAccess::Of(engine).dspModule;
    EXPECT_EQ(module->ModifySamples(module, samples.data(), framesPerCall, 16, 2, 44100), framesPerCall);
    return samples;
  }

  // Loads the plug-in into `engine` and opens its window as "C" does.
  HWND OpenConfigWindow(RelayEngine& engine) {
    engine.LoadStartupPlugin(pluginPath.c_str(), owner.Handle());
    engine.ConfigurePlugin();
    HWND window = FindWindowW(L"SonvireGainWindow", nullptr);
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner.Handle());
    return window;
  }

  static void ClickCheckBox(HWND window, const wchar_t* caption) {
    SendMessageW(FindWindowExW(window, nullptr, L"Button", caption), BM_CLICK, 0, 0);
  }

  std::wstring SavedValue(const wchar_t* key) {
    wchar_t value[32];  // a small number
    GetPrivateProfileStringW(L"gain", key, L"(none)", value, 32, settingsPath.c_str());
    return value;
  }

  ScratchDirectory folder{L"sonvire gain plug-in"};
  std::wstring pluginPath = folder.File(L"sonvire-gain.dll");
  std::wstring settingsPath = folder.File(L"sonvire-gain.ini");
  OwnerWindow owner;
};

TEST_F(GainPluginTest, SettingsFileBesideTheDllChoosesTheProcessing) {
  struct FileCase {
    const char* contents;  // null: no file
    Samples expected;
  } cases[] = {
      {nullptr, {10000, -10000, -32768, 0, 1234, 1234}},
      {"[gain]\r\ninvert=1\r\n", {-10000, 10000, 32767, 0, 1234, 1234}},
      {"[gain]\r\ngain_db=-6\r\n", {5012, -5012, -16423, 0, 1234, 1234}},
      {"[gain]\r\nmute=1\r\ninvert=1\r\n", {0, 0, 0, 0, 1234, 1234}},
      {"[gain]\r\ninvert=2\r\n", {10000, -10000, -32768, 0, 1234, 1234}},  // only 1 is on
  };
  for (const FileCase& fileCase : cases) {
    SCOPED_TRACE(fileCase.contents ? fileCase.contents : "no settings file");
    DeleteFileW(settingsPath.c_str());
    if (fileCase.contents) {
      ASSERT_TRUE(WriteTextFile(settingsPath, fileCase.contents));
    }
    RelayEngine engine;
    engine.LoadStartupPlugin(pluginPath.c_str(), owner.Handle());
    ASSERT_NE(EngineStateAccess::Of(engine).dspModule, nullptr);
    EXPECT_EQ(Process(engine), fileCase.expected);
    engine.ReleasePlugin();
  }
}

TEST_F(GainPluginTest, ConfigWindowChangesTheSoundAtOnceAndSavesOnClose) {
  RelayEngine engine;
  HWND window = OpenConfigWindow(engine);
  ASSERT_NE(window, nullptr);

  ClickCheckBox(window, L"Invert phase");
  HWND slider = FindWindowExW(window, nullptr, TRACKBAR_CLASSW, nullptr);
  SendMessageW(slider, TBM_SETPOS, TRUE, -6);
  SendMessageW(window, WM_HSCROLL, TB_ENDTRACK, reinterpret_cast<LPARAM>(slider));  // as a drag ends
  EXPECT_EQ(WindowText(FindWindowExW(window, nullptr, L"Static", nullptr)), L"Gain: -6 dB");
  Samples invertedHalf{-5012, 5012, 16423, 0, 1234, 1234};
  EXPECT_EQ(Process(engine), invertedHalf);

  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(SavedValue(L"gain_db"), L"-6");
  EXPECT_EQ(SavedValue(L"invert"), L"1");
  EXPECT_EQ(SavedValue(L"mute"), L"0");
  engine.ReleasePlugin();

  RelayEngine nextRun;
  nextRun.LoadStartupPlugin(pluginPath.c_str(), owner.Handle());
  ASSERT_NE(EngineStateAccess::Of(nextRun).dspModule, nullptr);
  EXPECT_EQ(Process(nextRun), invertedHalf);
  nextRun.ReleasePlugin();
}

TEST_F(GainPluginTest, ReleaseClosesAnOpenConfigWindowAndSaves) {
  RelayEngine engine;
  HWND window = OpenConfigWindow(engine);
  ASSERT_NE(window, nullptr);
  ClickCheckBox(window, L"Mute");

  engine.ReleasePlugin();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsLoaded(pluginPath));
  EXPECT_EQ(SavedValue(L"mute"), L"1");
}

}  // namespace
