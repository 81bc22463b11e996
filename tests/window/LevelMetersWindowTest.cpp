// The window's level meters while it relays through the scripted fake pair,
// in real time: the figures, the meters' words (their text and their value
// for a screen reader) and the clip mark from what the device captured and
// what is played after a plug-in; one input meter under the mono rule; an
// input silent for 5 s told in the window and in the icon's tooltip, and
// cleared by sound; everything cleared by Stop.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/support/RecordingAccessibility.h"
#include "tests/window/WindowTestSupport.h"
#include "winamp/WinampDsp.h"
#include "window/LevelMeters.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

// A sample for frame `frame` of a buffer, channel `channel`.
using Signal = std::function<short(int frame, int channel)>;

short Silence(int, int) { return 0; }

// Shown in its window (the window itself is not shown in these tests).
bool Shown(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

// The left channel at -6 dBFS (16384 and -8000 in turn); the right at
// 1000, but for one sample at full scale (-32768) in every buffer.
short LoudLeftClippedRight(int frame, int channel) {
  if (channel == 0) return frame % 2 ? -8000 : 16384;
  return frame == 5 ? -32768 : 1000;
}

// A plug-in that halves every sample: -6 dB.
int __cdecl Halve(WinampDspModule*, short* samples, int count, int, int channels, int) {
  for (int i = 0; i < count * channels; ++i) samples[i] = static_cast<short>(samples[i] / 2);
  return count;
}
void __cdecl QuitNothing(WinampDspModule*) {}
WinampDspModule halving{"Halving plug-in", nullptr, nullptr, nullptr, nullptr, Halve, QuitNothing, nullptr};

class WindowLevels : public ::testing::Test {
 protected:
  void SetUp() override { settingsPath = directory.File(L"config.ini").c_str(); }
  void TearDown() override {
    if (window && IsWindow(window->GetHWND())) {
      if (Text(startButtonIndex) == L"Stop") Press(controls[startButtonIndex]);
      CloseAndDrain(window->GetHWND());
    }
    EngineState().dspModule = nullptr;
  }

  void OpenWindow(const char* settings) {
    ASSERT_TRUE(WriteTextFile(settingsPath.Text(), settings));
    window = std::make_unique<RelayWindow>();
    controls = ChildControls(window->GetHWND());
    ASSERT_EQ(controls.size(), static_cast<size_t>(controlCount));
  }
  void Start() {
    Press(controls[startButtonIndex]);
    ASSERT_EQ(Text(startButtonIndex), L"Stop");
  }
  std::wstring Text(int index) { return WindowText(controls.at(index)); }

  // Relays `signal` (the device fills every capture buffer with it and
  // plays every buffer back) until `done` holds: the milliseconds it took,
  // or -1 after `limitMs`.
  template <typename Done>
  long RelayUntil(const Signal& signal, Done done, DWORD limitMs) {
    const DWORD begun = GetTickCount();
    while (!done()) {
      if (GetTickCount() - begun > limitMs) return -1;
      const std::vector<WAVEHDR*> queued = device.QueuedInput();
      if (!queued.empty()) {
        const SampleLayout layout = relayEngine.Format().Input();
        short* samples = reinterpret_cast<short*>(queued.front()->lpData);
        const int frames = static_cast<int>(queued.front()->dwBufferLength) / layout.BytesPerFrame();
        for (int f = 0; f < frames; ++f)
          for (int c = 0; c < layout.channels; ++c) samples[f * layout.channels + c] = signal(f, c);
        device.ReturnInput(queued.front());
      }
      device.ReturnOldestOutput();
      PumpMessages(5);
    }
    return static_cast<long>(GetTickCount() - begun);
  }
  // The figures under the four meters, input then output, left then right.
  std::vector<std::wstring> Figures() {
    std::vector<std::wstring> shown;
    for (ControlIndex index : figureIndices) shown.push_back(Text(index));
    return shown;
  }

  RecordingAccessibility accessibility;
  ScratchDirectory directory{L"sonvire levels"};
  FakeWaveDevice device;
  WaveTableInUse scripted{FakeWaveDevice::Api()};
  ScriptedShell shell;
  std::unique_ptr<RelayWindow> window;
  std::vector<HWND> controls;
};

const DWORD settleMs = 5000;  // far more than the few ticks a level needs, on a busy machine
const char stereoSettings[] = "[sonvire]\r\nbuffercount=10\r\nbuffersize=256\r\n";

TEST_F(WindowLevels, ShowTheInputAsCapturedAndTheOutputAfterThePlugIn) {
  OpenWindow(stereoSettings);
  const std::vector<std::wstring> names = {L"Input left level", L"Input right level", L"Output left level",
                                           L"Output right level"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(accessibility.Name(controls[meterIndices[k]]), names[k]);
    EXPECT_EQ(accessibility.Value(controls[meterIndices[k]]), L"no signal") << "stopped";
    EXPECT_EQ(Text(figureIndices[k]), L"");
    EXPECT_TRUE(Shown(controls[meterIndices[k]]));
    EXPECT_FALSE(GetWindowLongW(controls[meterIndices[k]], GWL_STYLE) & WS_TABSTOP) << "a meter takes no focus";
  }
  Start();
  EngineState().dspModule = &halving;
  const std::vector<std::wstring> expected = {L"-6.0", L"0.0", L"-12.0", L"-6.0"};
  ASSERT_NE(RelayUntil(LoudLeftClippedRight, [&] { return Figures() == expected; }, settleMs), -1)
      << ::testing::PrintToString(Figures());
  const std::vector<std::wstring> words = {L"-6 dBFS", L"0 dBFS, clipped", L"-12 dBFS", L"-6 dBFS"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Text(meterIndices[k]), words[k]) << "meter " << k;
    EXPECT_EQ(accessibility.Value(controls[meterIndices[k]]), words[k]) << "meter " << k;
  }
  EXPECT_EQ(Text(silenceNoticeIndex), L"");

  Press(controls[startButtonIndex]);
  EngineState().dspModule = nullptr;
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Text(figureIndices[k]), L"") << "meter " << k;
    EXPECT_EQ(Text(meterIndices[k]), L"no signal") << "meter " << k;
    EXPECT_EQ(accessibility.Value(controls[meterIndices[k]]), L"no signal") << "meter " << k;
  }
  EXPECT_EQ(accessibility.OtherCalls(), 0);
}

TEST_F(WindowLevels, AMonoInputHasOneMeter) {
  OpenWindow("[sonvire]\r\nbuffercount=10\r\nbuffersize=256\r\nchannels=mono\r\n");
  EXPECT_FALSE(Shown(controls[inputRightMeterIndex])) << "as the settings say, before a start";
  Start();
  for (ControlIndex hidden : {inputRightMeterIndex, inputRightFigureIndex, inputLeftLetterIndex, inputRightLetterIndex})
    EXPECT_FALSE(Shown(controls[hidden])) << hidden;
  for (ControlIndex shown : {inputLeftMeterIndex, inputLeftFigureIndex, outputLeftMeterIndex, outputRightMeterIndex})
    EXPECT_TRUE(Shown(controls[shown])) << shown;
  EXPECT_EQ(accessibility.Name(controls[inputLeftMeterIndex]), L"Input level");
  auto mono = [](int frame, int) { return static_cast<short>(frame % 2 ? -16384 : 300); };
  ASSERT_NE(RelayUntil(mono, [&] { return Text(inputLeftFigureIndex) == L"-6.0"; }, settleMs), -1)
      << ::testing::PrintToString(Figures());
  EXPECT_NE(RelayUntil(mono, [&] { return Text(outputRightFigureIndex) == L"-6.0"; }, settleMs), -1)
      << "the one channel on both sides: " << ::testing::PrintToString(Figures());
  EXPECT_EQ(Text(outputLeftFigureIndex), L"-6.0");

  // Back to stereo at the next start: both again.
  Press(controls[startButtonIndex]);
  SendMessageW(controls[channelsListIndex], CB_SETCURSEL, 0, 0);
  SendMessageW(window->GetHWND(), WM_COMMAND, MAKEWPARAM(0, CBN_SELENDOK),
               reinterpret_cast<LPARAM>(controls[channelsListIndex]));
  Start();
  EXPECT_TRUE(Shown(controls[inputRightMeterIndex]));
  EXPECT_EQ(accessibility.Name(controls[inputLeftMeterIndex]), L"Input left level");
}

// The notice comes once the input has been below -70 dBFS for 5 s: no
// sooner than 5 s after the first silent buffer, and within a second of
// ticks after that on a busy machine. Sound clears it at once.
TEST_F(WindowLevels, ASilentInputIsToldAfterFiveSecondsInTheWindowAndTheTooltipAndClearedBySound) {
  OpenWindow("[sonvire]\r\nbuffercount=10\r\nbuffersize=256\r\ntray=1\r\n");
  const HWND owner = window->GetHWND();
  ASSERT_TRUE(shell.Shows(owner));
  Start();
  ASSERT_NE(RelayUntil(LoudLeftClippedRight, [&] { return Text(inputLeftFigureIndex) == L"-6.0"; }, settleMs), -1);
  auto told = [&] { return Text(silenceNoticeIndex) == L"Input silent"; };
  EXPECT_FALSE(told());

  auto belowTheFloor = [](int, int) { return static_cast<short>(-10); };  // -70.3 dBFS
  const long shownAfter = RelayUntil(belowTheFloor, told, SilenceWatch::silentAfterMs + 3000);
  ASSERT_NE(shownAfter, -1) << "never told";
  EXPECT_GE(shownAfter, static_cast<long>(SilenceWatch::silentAfterMs));
  EXPECT_LE(shownAfter, static_cast<long>(SilenceWatch::silentAfterMs) + 1500);
  EXPECT_NE(shell.Tip(owner).find(L"relaying, input silent\n"), std::wstring::npos) << Narrow(shell.Tip(owner));
  EXPECT_EQ(Text(inputLeftFigureIndex), L"-70.3");
  EXPECT_EQ(Text(startButtonIndex), L"Stop") << "nothing else changes";

  ASSERT_NE(RelayUntil(Silence, [&] { return Text(inputLeftFigureIndex) == L"-inf"; }, settleMs), -1);
  EXPECT_TRUE(told()) << "digital silence is silent too";
  const long clearedAfter = RelayUntil(LoudLeftClippedRight, [&] { return !told(); }, settleMs);
  EXPECT_NE(clearedAfter, -1) << "sound did not clear it";
  EXPECT_LE(clearedAfter, 1000);
  EXPECT_NE(shell.Tip(owner).find(L"relaying\n"), std::wstring::npos) << Narrow(shell.Tip(owner));

  // Stop clears it too.
  RelayUntil(Silence, told, SilenceWatch::silentAfterMs + 3000);
  ASSERT_TRUE(told());
  Press(controls[startButtonIndex]);
  EXPECT_FALSE(told());
  EXPECT_NE(shell.Tip(owner).find(L"stopped\n"), std::wstring::npos) << Narrow(shell.Tip(owner));
}

}  // namespace
