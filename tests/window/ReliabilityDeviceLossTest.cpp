// Devices that stop handing buffers back while the window relays (a sound
// server that died, a device unplugged), on the scripted fake pair, in real
// time: the window shows the loss within 2 s without a box and keeps "Stop",
// tries the devices again every 2 s by their names and, once they open,
// relays by itself and counts the restart. Stop ends it at every moment.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/RelayEngine.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"
#include "tests/window/WindowTestSupport.h"
#include "winamp/WinampDsp.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

const DWORD noticeLimitMs = 2000;  // the loss shows this soon after the last buffer came back
const DWORD retryPeriodMs = 2000;
// A tick of 100 ms late, and a busy test machine, on top of the period.
const DWORD retryLatenessMs = 1000;
const wchar_t deviceLost[] = L"Device lost";
const wchar_t latency256[] = L"Latency 25 ms";  // the ring of 10 buffers of 256 values below

// The devices the fake pair lists; the tests change them while the devices are away.
std::vector<std::wstring> inputNames;
std::vector<std::wstring> outputNames;
UINT WINAPI InputCount() { return static_cast<UINT>(inputNames.size()); }
UINT WINAPI OutputCount() { return static_cast<UINT>(outputNames.size()); }
MMRESULT WINAPI InputCaps(UINT_PTR id, LPWAVEINCAPSW caps, UINT) {
  lstrcpynW(caps->szPname, inputNames.at(id).c_str(), MAXPNAMELEN);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI OutputCaps(UINT_PTR id, LPWAVEOUTCAPSW caps, UINT) {
  lstrcpynW(caps->szPname, outputNames.at(id).c_str(), MAXPNAMELEN);
  return MMSYSERR_NOERROR;
}

class DeviceLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    inputNames = {L"Line In A", L"Line In B"};
    outputNames = {L"Speakers A", L"Speakers B"};
    settingsPath = directory.File(L"config.ini").c_str();
    ASSERT_TRUE(WriteTextFile(settingsPath.Text(),
                              "[sonvire]\r\nindevice=1\r\noutdevice=0\r\nbuffercount=10\r\nbuffersize=256\r\n"
                              "indevicename=Line In B\r\noutdevicename=Speakers A\r\n"));
  }

  // A test that failed half way leaves no relay running into the next one.
  void TearDown() override {
    if (!window || !IsWindow(window->GetHWND())) return;
    if (Text(startButtonIndex) == L"Stop") Press(controls[startButtonIndex]);
    CloseAndDrain(window->GetHWND());
  }

  void OpenWindowAndStart() {
    window = std::make_unique<RelayWindow>();
    controls = ChildControls(window->GetHWND());
    Press(controls[startButtonIndex]);
  }
  std::wstring Text(ControlIndex index) { return WindowText(controls.at(index)); }
  int Bar(ControlIndex index) {
    return static_cast<int>(SendMessageW(controls.at(index), PBM_GETPOS, 0, 0));
  }

  // Pumps the window's messages, letting the devices act between pumps,
  // until `done` holds: the milliseconds it took, or -1 after `limitMs`.
  template <typename Done>
  long PumpUntil(Done done, DWORD limitMs, bool captureWorks = false, bool playbackWorks = false) {
    const DWORD begun = GetTickCount();
    while (!done()) {
      if (GetTickCount() - begun > limitMs) return -1;
      if (captureWorks) device.ReturnOldestInput();
      if (playbackWorks) device.ReturnOldestOutput();
      PumpMessages(5);
    }
    return static_cast<long>(GetTickCount() - begun);
  }
  void Relay(DWORD ms) {
    PumpUntil([] { return false; }, ms, true, true);
  }
  // When each output open of the next `ms` came, in ms from now.
  std::vector<DWORD> OutputOpensDuring(DWORD ms) {
    std::vector<DWORD> times;
    const DWORD begun = GetTickCount();
    size_t seen = device.CallCount();
    PumpUntil(
        [&] {
          for (const WaveCall& call : device.CallsSince(seen))
            if (call.function == "waveOutOpen") times.push_back(GetTickCount() - begun);
          seen = device.CallCount();
          return false;
        },
        ms);
    return times;
  }
  int CallsSince(size_t first, const char* function) {
    int count = 0;
    for (const WaveCall& call : device.CallsSince(first)) count += call.function == function;
    return count;
  }
  int OpensSince(size_t first) { return CallsSince(first, "waveInOpen") + CallsSince(first, "waveOutOpen"); }
  // The devices go away, their loss shows, and they come back listed as
  // before: the frame then counts `restarts`.
  void LoseAndComeBack(int restarts) {
    device.FailOutputOpen(MMSYSERR_NODRIVER);
    device.FailInputOpen(MMSYSERR_NODRIVER);
    ASSERT_NE(PumpUntil([&] { return Text(latencyLabelIndex) == deviceLost; }, 3 * noticeLimitMs), -1);
    device.FailOutputOpen(MMSYSERR_NOERROR);
    device.FailInputOpen(MMSYSERR_NOERROR);
    const std::wstring counted = L"Relay restarts   " + std::to_wstring(restarts);
    ASSERT_NE(PumpUntil([&] { return Text(frameGroupIndex) == counted; }, retryPeriodMs + retryLatenessMs), -1)
        << "not relaying again, or counted otherwise";
  }

  ScratchDirectory directory{L"sonvire device loss"};
  FakeWaveDevice device;
  ScriptedDeviceList devices{InputCount, InputCaps, OutputCount, OutputCaps, FakeWaveDevice::Api()};
  MessageBoxWatcher boxes;  // none may show, at any moment
  std::unique_ptr<RelayWindow> window;
  std::vector<HWND> controls;
};

TEST_F(DeviceLoss, DevicesThatNeverComeBackAreTriedEvery2sUntilStop) {
  OpenWindowAndStart();
  ASSERT_EQ(Text(startButtonIndex), L"Stop");
  const size_t afterStart = device.CallCount();
  Relay(2000);  // longer than the quiet spell the watch allows: devices that answer are never lost
  EXPECT_EQ(Text(latencyLabelIndex), latency256);
  EXPECT_EQ(OpensSince(afterStart), 0);

  // Gone for good: nothing comes back, and every open is refused.
  device.FailOutputOpen(MMSYSERR_NODRIVER);
  device.FailInputOpen(MMSYSERR_NODRIVER);
  const size_t beforeLoss = device.CallCount();
  long noticed = PumpUntil([&] { return Text(latencyLabelIndex) == deviceLost; }, 3 * noticeLimitMs);
  ASSERT_NE(noticed, -1) << "the loss was never shown";
  EXPECT_LE(noticed, static_cast<long>(noticeLimitMs));
  // The tick that shows the loss has tried the devices once already.
  EXPECT_EQ(CallsSince(beforeLoss, "waveOutOpen"), 1);
  std::vector<DWORD> opens{0};
  for (DWORD later : OutputOpensDuring(2 * retryPeriodMs + retryLatenessMs / 2)) opens.push_back(later);
  ASSERT_GE(opens.size(), 3u) << "tried again fewer than twice";
  for (size_t k = 1; k < opens.size(); ++k) {
    EXPECT_GE(opens[k] - opens[k - 1], retryPeriodMs - 100) << "try " << k;  // a tick early at most
    EXPECT_LE(opens[k] - opens[k - 1], retryPeriodMs + retryLatenessMs) << "try " << k;
  }

  EXPECT_EQ(Text(latencyLabelIndex), deviceLost);
  EXPECT_EQ(Text(frameGroupIndex), L"") << "no restart";
  EXPECT_EQ(Text(startButtonIndex), L"Stop");
  for (int index : settingsControls)
    EXPECT_FALSE(IsWindowEnabled(controls[index])) << "control " << index;
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
  EXPECT_EQ(device.PreparedCount(), 0);
  EXPECT_EQ(Bar(inputQueueBarIndex), 0) << "nothing is queued at a lost device";
  EXPECT_EQ(Bar(outputQueueBarIndex), 0);
  SendMessageW(window->GetHWND(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window->GetHWND())) << "a close is refused while the relay waits for its devices";

  Press(controls[startButtonIndex]);
  EXPECT_EQ(Text(startButtonIndex), L"Start");
  EXPECT_EQ(Text(latencyLabelIndex), latency256);
  for (int index : settingsControls)
    EXPECT_TRUE(IsWindowEnabled(controls[index])) << "control " << index;
  const size_t afterStop = device.CallCount();
  PumpMessages(retryPeriodMs + retryLatenessMs / 2);
  EXPECT_EQ(OpensSince(afterStop), 0) << "Stop ends the tries";
  EXPECT_TRUE(boxes.Seen().empty());

  CloseAndDrain(window->GetHWND());
  EXPECT_FALSE(IsWindow(window->GetHWND()));
  std::vector<std::string> saved = SettingsLines(settingsPath.Text());
  EXPECT_NE(std::find(saved.begin(), saved.end(), "indevicename=Line In B"), saved.end());
  EXPECT_NE(std::find(saved.begin(), saved.end(), "outdevice=0"), saved.end());
}

// --- Devices that work -------------------------------------------------------
// Nothing is lost while both devices hand back what they hold.

// A plug-in that stops the relay thread for longer than the watch allows a
// quiet device (a box of its own, a slow first load of its data) on its
// 40th buffer; capture runs dry meanwhile.
std::atomic<int> stallingPluginCalls{0};
int __cdecl StallOnce(WinampDspModule*, short*, int count, int, int, int) {
  if (++stallingPluginCalls == 40) Sleep(1800);
  return count;
}
void __cdecl QuitStalling(WinampDspModule*) {}
WinampDspModule stalling{"Stalling plug-in", nullptr, nullptr, nullptr, nullptr, StallOnce, QuitStalling, nullptr};

TEST_F(DeviceLoss, APluginThatHoldsUpTheRelayIsNoLostDevice) {
  stallingPluginCalls = 0;
  OpenWindowAndStart();
  EngineState().dspModule = &stalling;
  const size_t afterStart = device.CallCount();
  ASSERT_NE(PumpUntil([] { return stallingPluginCalls > 40; }, 10000, true, true), -1) << "the relay never went on";
  Relay(1000);
  EXPECT_EQ(Text(latencyLabelIndex), latency256);
  EXPECT_EQ(Text(frameGroupIndex), L"") << "no restart";
  EXPECT_EQ(OpensSince(afterStart), 0);
  Press(controls[startButtonIndex]);
  EngineState().dspModule = nullptr;
}

// A ring of 40 buffers whose captures come back slowly: playback holds
// nothing for the 2 s until the first half is captured, longer than the
// watch allows a quiet device.
TEST_F(DeviceLoss, PlaybackThatHoldsNothingYetIsNoLostDevice) {
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\nbuffercount=40\r\nbuffersize=256\r\n"));
  OpenWindowAndStart();
  const size_t afterStart = device.CallCount();
  DWORD lastCapture = GetTickCount();
  PumpUntil(
      [&] {
        if (GetTickCount() - lastCapture >= 100) {
          device.ReturnOldestInput();
          lastCapture = GetTickCount();
        }
        return Text(latencyLabelIndex) == deviceLost;
      },
      1900);
  EXPECT_EQ(Text(latencyLabelIndex), L"Latency 25 ms");
  EXPECT_EQ(OpensSince(afterStart), 0);
  EXPECT_EQ(EngineState().output.pending, 0) << "playback was to hold nothing all along";
}

// --- Devices that come back -------------------------------------------------
// Lost, the devices refuse the first try with the lists `*Away`; then they
// are listed as `*Back` and open.
struct Comeback {
  const char* name;
  bool captureGoesOn;  // only playback stops: capture still hands buffers back, overflows pile up
  std::vector<std::wstring> inputsAway, outputsAway, inputsBack, outputsBack;
  UINT inputId, outputId;  // the devices it opens again, "Line In B" and "Speakers A"
  int losses;
};

void PrintTo(const Comeback& c, std::ostream* out) { *out << c.name; }

class DevicesComeBack : public DeviceLoss, public ::testing::WithParamInterface<Comeback> {};

TEST_P(DevicesComeBack, TheRelayStartsAgainByItselfOnTheSameDevicesAndCountsIt) {
  const Comeback& c = GetParam();
  OpenWindowAndStart();
  ASSERT_EQ(Text(startButtonIndex), L"Stop");
  Relay(300);
  for (int loss = 1; loss <= c.losses; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    device.FailOutputOpen(MMSYSERR_NODRIVER);
    device.FailInputOpen(MMSYSERR_NODRIVER);
    inputNames = c.inputsAway;
    outputNames = c.outputsAway;
    const size_t beforeLoss = device.CallCount();
    ASSERT_NE(PumpUntil([&] { return Text(latencyLabelIndex) == deviceLost; }, 3 * noticeLimitMs, c.captureGoesOn),
              -1);
    const int overflows = EngineState().overflowCount;
    EngineState().heldDrops = loss;  // as if the delay hold had corrected before the loss
    EngineState().heldSilences = 2 * loss;
    if (c.captureGoesOn) {
      EXPECT_GT(overflows, 0) << "the captured buffers had nowhere to go";
    }
    EXPECT_EQ(ComboText(controls[inputDeviceListIndex], ComboSelection(controls[inputDeviceListIndex])),
              L"Line In B");
    if (std::find(c.inputsAway.begin(), c.inputsAway.end(), L"Line In B") == c.inputsAway.end()) {
      EXPECT_EQ(OpensSince(beforeLoss), 0) << "a device that is not listed is not opened";
      EXPECT_EQ(ComboCount(controls[inputDeviceListIndex]), 3) << "the lists stay as they were";
    }

    inputNames = c.inputsBack;
    outputNames = c.outputsBack;
    device.FailOutputOpen(MMSYSERR_NOERROR);
    device.FailInputOpen(MMSYSERR_NOERROR);
    const std::wstring counted = L"Relay restarts   " + std::to_wstring(loss);
    long back = PumpUntil([&] { return Text(frameGroupIndex) == counted; }, retryPeriodMs + retryLatenessMs);
    ASSERT_NE(back, -1) << "not relaying again";
    EXPECT_GE(back, static_cast<long>(retryPeriodMs) - 300) << "tried before its period was out";
    EXPECT_TRUE(EngineState().running);
    EXPECT_TRUE(device.InputStarted());
    EXPECT_EQ(Text(startButtonIndex), L"Stop");
    EXPECT_EQ(Text(latencyLabelIndex), latency256);
    EXPECT_EQ(device.LastInputOpen().deviceId, c.inputId);
    EXPECT_EQ(device.LastOutputOpen().deviceId, c.outputId);
    EXPECT_EQ(ComboSelection(controls[inputDeviceListIndex]), static_cast<int>(c.inputId) + 1);
    EXPECT_EQ(ComboSelection(controls[outputDeviceListIndex]), static_cast<int>(c.outputId) + 1);
    EXPECT_EQ(ComboCount(controls[inputDeviceListIndex]), static_cast<int>(c.inputsBack.size()) + 1);
    EXPECT_EQ(Text(overflowLabelIndex), L"Overflows   " + std::to_wstring(overflows))
        << "counted on from the user's Start";
    const size_t afterComeback = device.CallCount();
    Relay(300);
    EXPECT_GT(CallsSince(afterComeback, "waveOutWrite"), 0) << "plays again";
    EXPECT_EQ(EngineState().overflowCount, overflows);
    EXPECT_EQ(EngineState().heldDrops, loss) << "corrections counted on from the user's Start";
    EXPECT_EQ(EngineState().heldSilences, 2 * loss);
  }

  Press(controls[startButtonIndex]);
  EXPECT_EQ(Text(startButtonIndex), L"Start");
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
  EXPECT_TRUE(boxes.Seen().empty());
  CloseAndDrain(window->GetHWND());
  std::vector<std::string> saved = SettingsLines(settingsPath.Text());
  EXPECT_NE(std::find(saved.begin(), saved.end(), "indevice=" + std::to_string(c.inputId)), saved.end());
  EXPECT_NE(std::find(saved.begin(), saved.end(), "indevicename=Line In B"), saved.end());
}

// Two identical interfaces share a name: the one at the user's place in the
// list is opened again, as a load selects it.
TEST_F(DeviceLoss, OfTwoDevicesThatShareANameTheChosenOneIsOpenedAgain) {
  inputNames = {L"USB Audio Device", L"USB Audio Device"};
  outputNames = {L"USB Audio Device", L"USB Audio Device"};
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(),
                            "[sonvire]\r\nindevice=1\r\noutdevice=1\r\nbuffercount=10\r\nbuffersize=256\r\n"
                            "indevicename=USB Audio Device\r\noutdevicename=USB Audio Device\r\n"));
  OpenWindowAndStart();
  Relay(300);
  LoseAndComeBack(1);
  EXPECT_EQ(device.LastInputOpen().deviceId, 1u);
  EXPECT_EQ(device.LastOutputOpen().deviceId, 1u);
  EXPECT_EQ(ComboSelection(controls[inputDeviceListIndex]), 2);
  EXPECT_EQ(ComboSelection(controls[outputDeviceListIndex]), 2);
}

// The restarts are counted from the user's Start: a Stop and a Start begin
// again at none.
TEST_F(DeviceLoss, TheRestartsAreCountedAgainFromEachStart) {
  OpenWindowAndStart();
  Relay(300);
  LoseAndComeBack(1);
  Press(controls[startButtonIndex]);
  Press(controls[startButtonIndex]);
  ASSERT_EQ(Text(startButtonIndex), L"Stop");
  EXPECT_EQ(Text(frameGroupIndex), L"");
  Relay(300);
  LoseAndComeBack(1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DevicesComeBack,
    ::testing::Values(
        Comeback{"WhereTheyWereTwice", false, {L"Line In A", L"Line In B"}, {L"Speakers A", L"Speakers B"},
                 {L"Line In A", L"Line In B"}, {L"Speakers A", L"Speakers B"}, 1, 0, 2},
        Comeback{"PlaybackLostPluggedInBefore", true, {L"Line In A", L"Line In B"}, {L"Speakers A", L"Speakers B"},
                 {L"USB Mic", L"Line In A", L"Line In B"}, {L"USB Headset", L"Speakers A"}, 2, 1, 1},
        Comeback{"UnlistedWhileAway", false, {L"Line In A"}, {L"Speakers A"}, {L"Line In B", L"Line In A"},
                 {L"Speakers A"}, 0, 0, 1}),
    [](const ::testing::TestParamInfo<Comeback>& info) { return std::string(info.param.name); });

}  // namespace
