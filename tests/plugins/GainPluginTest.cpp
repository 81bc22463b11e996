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
using Values = std::vector<int64_t>;  // samples of any format: 8-bit ones as their unsigned bytes

// `values` packed as samples of `bits` bits, least significant byte first.
std::vector<unsigned char> Pack(const Values& values, int bits) {
  std::vector<unsigned char> bytes;
  for (int64_t value : values)
    for (int shift = 0; shift < bits; shift += 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
  return bytes;
}

struct FormatCase {
  const char* label;
  SampleFormat format;
  GainSettings settings;
  Values input;  // whole frames
  Values expected;
};

// Expected values are round(value * 10^(dB / 20)), held to the format's
// range; 8-bit samples are unsigned around their silence at 128.
const FormatCase formatCases[] = {
    {"16-bit: 0 dB is the identity", {16, 2}, {0, false, false}, {0, 1, -1, 1000, -32768, 32767}, {0, 1, -1, 1000, -32768, 32767}},
    {"16-bit: -6 dB about halves", {16, 2}, {-6, false, false}, {0, 1, 10000, -10000, 32767, -32768}, {0, 1, 5012, -5012, 16422, -16423}},
    {"16-bit: -30 dB is the quietest", {16, 1}, {-30, false, false}, {32767, -32768, 1000}, {1036, -1036, 32}},
    {"16-bit: a gain below the range is -30 dB", {16, 1}, {-100, false, false}, {32767, -32768, 1000}, {1036, -1036, 32}},
    {"16-bit: +20 dB multiplies by ten and saturates", {16, 1}, {20, false, false}, {1000, -1000, 3276, 4000, -4000}, {10000, -10000, 32760, 32767, -32768}},
    {"16-bit: invert negates, -32768 becoming 32767", {16, 1}, {0, false, true}, {0, 1, -1, 32767, -32768}, {0, -1, 1, -32767, 32767}},
    {"16-bit: invert with gain", {16, 2}, {-6, false, true}, {10000, -32768}, {-5012, 16423}},
    {"16-bit: mute silences whatever else is set", {16, 1}, {20, true, true}, {1, -32768, 32767}, {0, 0, 0}},
    {"16-bit in six channels", {16, 6}, {-6, false, false}, {10000, -10000, 32767, -32768, 1, 2}, {5012, -5012, 16422, -16423, 1, 1}},
    {"8-bit mono: mute gives the silence at 128", {8, 1}, {0, true, false}, {0, 128, 255, 200}, {128, 128, 128, 128}},
    {"8-bit mono: -6 dB", {8, 1}, {-6, false, false}, {228, 28, 255, 0, 128}, {178, 78, 192, 64, 128}},
    {"8-bit mono: +20 dB saturates", {8, 1}, {20, false, false}, {138, 141, 115, 0, 128}, {228, 255, 0, 0, 128}},
    {"8-bit mono: invert, the lowest becoming the highest", {8, 1}, {0, false, true}, {0, 255, 128, 129}, {255, 1, 128, 127}},
    {"24-bit stereo: mute", {24, 2}, {-6, true, false}, {8388607, -8388608, 1, -1}, {0, 0, 0, 0}},
    {"24-bit stereo: -6 dB", {24, 2}, {-6, false, false}, {1000000, -1000000, 8388607, -8388608}, {501187, -501187, 4204263, -4204263}},
    {"24-bit stereo: +20 dB saturates", {24, 2}, {20, false, false}, {838860, 838861, -838861, -838860}, {8388600, 8388607, -8388608, -8388600}},
    {"24-bit stereo: invert, the lowest becoming the highest", {24, 2}, {0, false, true}, {-8388608, 8388607, 1, 0}, {8388607, -8388607, -1, 0}},
    {"32-bit stereo: -6 dB", {32, 2}, {-6, false, false}, {2147483647, -2147483648LL}, {1076291388, -1076291389}},
    {"32-bit stereo: +20 dB saturates", {32, 2}, {20, false, false}, {214748364, 214748365, -214748365, -214748364}, {2147483640, 2147483647, -2147483648LL, -2147483640}},
    {"32-bit mono: invert, the lowest becoming the highest", {32, 1}, {0, false, true}, {-2147483648LL, 2147483647, 1}, {2147483647, -2147483647, -1}},
};

TEST(GainProcessing, AppliesGainMuteAndInvertAtEveryFormatWithSaturation) {
  const std::vector<unsigned char> guard(4, 0xA5);  // past the frames: never touched
  for (const FormatCase& formatCase : formatCases) {
    SCOPED_TRACE(formatCase.label);
    ASSERT_TRUE(IsGainFormat(formatCase.format));
    std::vector<unsigned char> bytes = Pack(formatCase.input, formatCase.format.bitsPerSample);
    bytes.insert(bytes.end(), guard.begin(), guard.end());
    const int frames = static_cast<int>(formatCase.input.size()) / formatCase.format.channelCount;
    ApplyGain(bytes.data(), frames, formatCase.format, formatCase.settings);
    std::vector<unsigned char> expected = Pack(formatCase.expected, formatCase.format.bitsPerSample);
    expected.insert(expected.end(), guard.begin(), guard.end());
    EXPECT_EQ(bytes, expected);
  }
}

TEST(GainProcessing, LeavesAFormatItCannotHandleAsItIs) {
  const SampleFormat unhandled[] = {{20, 2}, {12, 1}, {64, 2}, {0, 2}, {-16, 2}, {16, 0}, {16, -2}};
  const GainSettings mute{0, true, true};
  for (SampleFormat format : unhandled) {
    SCOPED_TRACE(std::to_string(format.bitsPerSample) + " bits, " + std::to_string(format.channelCount) + " channels");
    EXPECT_FALSE(IsGainFormat(format));
    std::vector<unsigned char> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<unsigned char> before = bytes;
    ApplyGain(bytes.data(), 1, format, mute);
    EXPECT_EQ(bytes, before);
  }
  std::vector<unsigned char> bytes{1, 2, 3, 4};
  ApplyGain(bytes.data(), -1, {16, 2}, mute);  // a count below zero: nothing to change
  EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2, 3, 4}));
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

  // One call of the loaded module on `bytes`, as a host passing `format` makes it.
  static int Modify(RelayEngine& engine, std::vector<unsigned char>& bytes, int frames, SampleFormat format) {
    WinampDspModule* module = EngineStateAccess::Of(engine).dspModule;
    return module->ModifySamples(module, reinterpret_cast<short*>(bytes.data()), frames, format.bitsPerSample,
                                 format.channelCount, 48000);
  }

  // Loads the plug-in into `engine` and opens its window as "C" does.
  HWND OpenConfigWindow(RelayEngine& engine) {
    engine.LoadStartupPlugin(pluginPath.c_str(), owner.Handle());
    return ConfigWindow(engine);
  }

  // Opens the window of the plug-in loaded already.
  HWND ConfigWindow(RelayEngine& engine) {
    engine.ConfigurePlugin();
    HWND window = FindWindowW(L"SonvireGainWindow", nullptr);
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner.Handle());
    return window;
  }

  static void ClickCheckBox(HWND window, const wchar_t* caption) {
    SendMessageW(FindWindowExW(window, nullptr, L"Button", caption), BM_CLICK, 0, 0);
  }

  // The window's line below the check boxes.
  static std::wstring Notice(HWND window) {
    HWND gainLabel = FindWindowExW(window, nullptr, L"Static", nullptr);
    return WindowText(FindWindowExW(window, gainLabel, L"Static", nullptr));
  }

  // Pumps this thread's messages until the window's notice says `expected`;
  // what it says then.
  static std::wstring NoticeOnceItSays(HWND window, const std::wstring& expected) {
    constexpr int pumps = 500;  // ten seconds: the window looks twice a second
    for (int pump = 0; pump < pumps && Notice(window) != expected; ++pump) PumpMessages(20);
    return Notice(window);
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

TEST_F(GainPluginTest, TheDllChangesEveryFormatTheHostPasses) {
  ASSERT_TRUE(WriteTextFile(settingsPath, "[gain]\r\nmute=1\r\n"));
  RelayEngine engine;
  engine.LoadStartupPlugin(pluginPath.c_str(), owner.Handle());
  ASSERT_NE(EngineStateAccess::Of(engine).dspModule, nullptr);
  struct HostCase {
    SampleFormat format;
    unsigned char silence;  // of each byte after the call; 0: left as it was
  } cases[] = {{{8, 1}, 128}, {{16, 2}, 0}, {{16, 6}, 0}, {{24, 2}, 0}, {{32, 2}, 0}, {{20, 2}, 0}};
  for (const HostCase& hostCase : cases) {
    const SampleFormat format = hostCase.format;
    SCOPED_TRACE(std::to_string(format.bitsPerSample) + " bits, " + std::to_string(format.channelCount) + " channels");
    constexpr int frames = 3;
    const size_t size = frames * format.channelCount * ((format.bitsPerSample + 7) / 8);
    std::vector<unsigned char> bytes(size + 2, 0x5A);  // loud, and two bytes past the frames
    EXPECT_EQ(Modify(engine, bytes, frames, format), frames);
    std::vector<unsigned char> expected(size, IsGainFormat(format) ? hostCase.silence : 0x5A);
    expected.insert(expected.end(), 2, 0x5A);
    EXPECT_EQ(bytes, expected);
  }
  engine.ReleasePlugin();
}

TEST_F(GainPluginTest, TheWindowSaysWhenTheHostPassesAFormatThatPassesUnchanged) {
  RelayEngine engine;
  engine.LoadStartupPlugin(pluginPath.c_str(), owner.Handle());
  ASSERT_NE(EngineStateAccess::Of(engine).dspModule, nullptr);
  std::vector<unsigned char> bytes(64, 0x5A);
  Modify(engine, bytes, 2, {20, 2});
  HWND window = ConfigWindow(engine);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Notice(window), L"20-bit sound passes unchanged: only 8, 16, 24 and 32-bit is changed.");

  // The host's format changes while the window is open.
  Modify(engine, bytes, 2, {24, 1});
  EXPECT_EQ(NoticeOnceItSays(window, L""), L"");
  Modify(engine, bytes, 2, {16, 0});
  EXPECT_EQ(NoticeOnceItSays(window, L"Sound in 0 channels passes unchanged."), L"Sound in 0 channels passes unchanged.");
  engine.ReleasePlugin();
}

// What keeps a save from the file: a folder in its place, or the old file
// held open by another program (which keeps it from being replaced).
class GainSaveFailureTest : public GainPluginTest, public testing::WithParamInterface<bool> {};

TEST_P(GainSaveFailureTest, IsSaidOnceInTheWindowAndLosesNothing) {
  const bool oldFileHeld = GetParam();
  const std::string oldFile = "[gain]\r\ngain_db=-6\r\n";
  HANDLE held = INVALID_HANDLE_VALUE;
  if (oldFileHeld) {
    ASSERT_TRUE(WriteTextFile(settingsPath, oldFile));
    held = CreateFileW(settingsPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
  } else {
    ASSERT_TRUE(CreateDirectoryW(settingsPath.c_str(), nullptr));
  }
  MessageBoxWatcher boxes;
  RelayEngine engine;
  HWND window = OpenConfigWindow(engine);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Notice(window), L"");

  const std::wstring failure = L"Cannot save the setting to " + settingsPath + L"!";
  ClickCheckBox(window, L"Mute");
  EXPECT_EQ(Notice(window), failure);
  ClickCheckBox(window, L"Invert phase");
  EXPECT_EQ(Notice(window), failure);  // said once, however often it fails
  EXPECT_EQ(Process(engine), (Samples{0, 0, 0, 0, 1234, 1234}));  // the setting holds meanwhile
  EXPECT_TRUE(boxes.Seen().empty());
  if (oldFileHeld) {
    EXPECT_EQ(ReadWholeFile(settingsPath), oldFile);
    CloseHandle(held);
  } else {
    ASSERT_TRUE(RemoveDirectoryW(settingsPath.c_str()));
  }
  EXPECT_FALSE(FileExists(settingsPath + L".new"));

  // Once the file can be written, the next change saves the whole setting.
  ClickCheckBox(window, L"Invert phase");
  EXPECT_EQ(Notice(window), L"");
  EXPECT_EQ(SavedValue(L"gain_db"), oldFileHeld ? L"-6" : L"0");
  EXPECT_EQ(SavedValue(L"mute"), L"1");
  EXPECT_EQ(SavedValue(L"invert"), L"0");
  engine.ReleasePlugin();
  EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(FolderInTheWayOrFileHeld, GainSaveFailureTest, testing::Bool());

TEST_F(GainPluginTest, AWindowClosedWithoutAChangeLeavesAnotherHostsSave) {
  ASSERT_TRUE(WriteTextFile(settingsPath, "[gain]\r\ngain_db=-6\r\n"));
  RelayEngine engine;
  engine.LoadStartupPlugin(pluginPath.c_str(), owner.Handle());
  ASSERT_NE(EngineStateAccess::Of(engine).dspModule, nullptr);
  // Another host in the same folder saves its own setting meanwhile.
  const std::string theirs = "[gain]\r\ngain_db=-12\r\nmute=0\r\ninvert=1\r\n[theirs]\r\nnote=kept\r\n";
  ASSERT_TRUE(WriteTextFile(settingsPath, theirs));

  HWND window = ConfigWindow(engine);
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(ReadWholeFile(settingsPath), theirs);
  ASSERT_NE(ConfigWindow(engine), nullptr);
  engine.ReleasePlugin();  // closes the window too
  EXPECT_EQ(ReadWholeFile(settingsPath), theirs);

  // A change is this host's whole setting, its three keys together, and
  // what else the file holds stays.
  engine.LoadStartupPlugin(pluginPath.c_str(), owner.Handle());
  ASSERT_TRUE(WriteTextFile(settingsPath, "[gain]\r\nmute=1\r\n[theirs]\r\nnote=kept\r\n"));
  window = ConfigWindow(engine);
  ASSERT_NE(window, nullptr);
  ClickCheckBox(window, L"Mute");
  EXPECT_EQ(SavedValue(L"gain_db"), L"-12");
  EXPECT_EQ(SavedValue(L"mute"), L"1");
  EXPECT_EQ(SavedValue(L"invert"), L"1");
  wchar_t note[8];  // "kept"
  GetPrivateProfileStringW(L"theirs", L"note", L"", note, 8, settingsPath.c_str());
  EXPECT_STREQ(note, L"kept");
  engine.ReleasePlugin();
}

TEST_F(GainPluginTest, ConfigWindowChangesTheSoundAtOnceAndSavesEachChange) {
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
  EXPECT_EQ(SavedValue(L"gain_db"), L"-6");
  EXPECT_EQ(SavedValue(L"invert"), L"1");
  EXPECT_EQ(SavedValue(L"mute"), L"0");

  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  engine.ReleasePlugin();

  RelayEngine nextRun;
  nextRun.LoadStartupPlugin(pluginPath.c_str(), owner.Handle());
  ASSERT_NE(EngineStateAccess::Of(nextRun).dspModule, nullptr);
  EXPECT_EQ(Process(nextRun), invertedHalf);
  nextRun.ReleasePlugin();
}

TEST_F(GainPluginTest, ReleaseClosesAnOpenConfigWindowAndSavesADragUnderWay) {
  RelayEngine engine;
  HWND window = OpenConfigWindow(engine);
  ASSERT_NE(window, nullptr);
  HWND slider = FindWindowExW(window, nullptr, TRACKBAR_CLASSW, nullptr);
  SendMessageW(slider, TBM_SETPOS, TRUE, 12);
  SendMessageW(window, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 12), reinterpret_cast<LPARAM>(slider));
  EXPECT_FALSE(FileExists(settingsPath));  // saved when the drag ends

  engine.ReleasePlugin();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsLoaded(pluginPath));
  EXPECT_EQ(SavedValue(L"gain_db"), L"12");
  EXPECT_EQ(SavedValue(L"mute"), L"0");
}

}  // namespace
