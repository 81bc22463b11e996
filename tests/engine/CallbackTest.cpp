// The two device callbacks, called directly as the wave API's threads call them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/EngineTestFixture.h"

namespace {

enum class Side { input, output };

struct CallbackCase {
  const char* name;
  Side side;
  bool running;
  UINT message;
  bool headerDone;  // false: the header goes without WHDR_DONE; the open/close messages pass none
  bool queued;
};

class CallbackTest : public EngineTest, public ::testing::WithParamInterface<CallbackCase> {};

// A queued header also sets the relay thread's wake-up, nothing else does.
TEST_P(CallbackTest, OnlyADoneHeaderWhileRunningIsCountedBackQueuedAndWakesTheRelay) {
  const CallbackCase& call = GetParam();
  StartRelay(10, 256);
  for (int seed = 0; seed < 5; ++seed) CaptureAndRelay(seed);  // the first batch is out
  if (!call.running) relayEngine.EndRunning();
  bool input = call.side == Side::input;
  // The oldest header the device holds, as a device hands them back.
  WAVEHDR* header = input ? device.QueuedInput().front() : device.QueuedOutput().front();
  const DWORD flagsAtTheDevice = header->dwFlags;
  header->dwFlags = call.headerDone ? WHDR_DONE | WHDR_PREPARED : WHDR_PREPARED;
  bool carriesHeader = call.message == WIM_DATA || call.message == WOM_DONE;
  DWORD_PTR parameter = carriesHeader ? reinterpret_cast<DWORD_PTR>(header) : 0;
  std::atomic<int>& pending = input ? EngineState().input.pending : EngineState().output.pending;
  KItemList<WAVEHDR>* queue = input ? EngineState().input.done.get() : EngineState().output.done.get();
  int pendingBefore = pending;
  size_t callsBefore = device.CallCount();
  TakeWakeUp();  // what the headers before this one set

  if (input)
    RelayEngine::InputCallback(nullptr, call.message, 0, parameter, 0);
  else
    RelayEngine::OutputCallback(nullptr, call.message, 0, parameter, 0);

  EXPECT_EQ(pending, call.queued ? pendingBefore - 1 : pendingBefore);
  EXPECT_EQ(queue->GetCount(), call.queued ? 1 : 0);
  if (call.queued) {
    EXPECT_EQ(queue->GetAt(0), header);
  }
  EXPECT_EQ(TakeWakeUp(), call.queued);
  EXPECT_TRUE(device.CallsSince(callsBefore).empty()) << "a callback calls no wave function";
  header->dwFlags = flagsAtTheDevice;  // as the device holds it, for the stop
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallbackTest,
    ::testing::Values(
        CallbackCase{"InputDoneWhileRunning", Side::input, true, WIM_DATA, true, true},
        CallbackCase{"InputDoneWhileStopped", Side::input, false, WIM_DATA, true, false},
        CallbackCase{"InputNotDone", Side::input, true, WIM_DATA, false, false},
        CallbackCase{"InputOpenMessage", Side::input, true, WIM_OPEN, false, false},
        CallbackCase{"InputCloseMessage", Side::input, true, WIM_CLOSE, false, false},
        CallbackCase{"InputGivenThePlaybackMessage", Side::input, true, WOM_DONE, true, false},
        CallbackCase{"OutputDoneWhileRunning", Side::output, true, WOM_DONE, true, true},
        CallbackCase{"OutputDoneWhileStopped", Side::output, false, WOM_DONE, true, false},
        CallbackCase{"OutputNotDone", Side::output, true, WOM_DONE, false, false},
        CallbackCase{"OutputOpenMessage", Side::output, true, WOM_OPEN, false, false},
        CallbackCase{"OutputCloseMessage", Side::output, true, WOM_CLOSE, false, false},
        CallbackCase{"OutputGivenTheCaptureMessage", Side::output, true, WIM_DATA, true, false}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.name); });

class StaleHeaderTest : public EngineTest {};

// A header handed back twice, or one the relay never wrote, is no buffer
// the device held: counting it would leave the pending count low for good.
TEST_F(StaleHeaderTest, AHeaderTheDeviceDoesNotHoldIsNotCountedBack) {
  StartRelay(10, 256);
  WAVEHDR* played = EngineState().output.headers[0];
  WAVEHDR* neverWritten = EngineState().output.headers[9];
  for (int seed = 0; seed < 5; ++seed) CaptureAndRelay(seed);
  ASSERT_TRUE(device.ReturnOutput(played));
  const int pending = EngineState().output.pending;
  for (WAVEHDR* header : {played, neverWritten}) {
    header->dwFlags |= WHDR_DONE;
    RelayEngine::OutputCallback(nullptr, WOM_DONE, 0, reinterpret_cast<DWORD_PTR>(header), 0);
  }
  EXPECT_EQ(EngineState().output.pending, pending);
  EXPECT_EQ(EngineState().output.done->GetCount(), 1) << "only the one hand-back is queued";
}

// A device marks a played header done a moment before its callback. A
// buffer for that slot captured in that moment must not write the header
// again: the callback would then find it not done, and the header would be
// counted pending for the rest of the run. The buffer is dropped instead.
TEST_F(StaleHeaderTest, APlayedHeaderIsNotWrittenAgainBeforeItsCallbackCame) {
  StartRelay(10, 256);
  for (int seed = 0; seed < 10; ++seed) CaptureAndRelay(seed);  // every playback block queued
  ASSERT_EQ(device.QueuedOutput().size(), 10u);
  ASSERT_TRUE(device.ReturnOutputLate(EngineState().output.headers[0], [&] { CaptureAndRelay(10); }));
  EXPECT_EQ(EngineState().overflowCount, 1);
  EXPECT_EQ(EngineState().output.pending, static_cast<int>(device.QueuedOutput().size()));
}

// A device whose reset fails refuses its close while it holds headers. Its
// side of the ring is then kept, not freed under it, and a header of that
// ring that it hands back once a new ring runs is not taken for one of the
// new ring's.
TEST_F(StaleHeaderTest, ADeviceThatRefusesItsCloseKeepsItsRingAndItsLateHeaderIsIgnored) {
  StartRelay(10, 256);
  WAVEHDR* stale = device.QueuedInput().front();
  device.RefuseCall("waveInReset", 0, MMSYSERR_ERROR);
  relayEngine.EndRunning();
  EXPECT_EQ(relayEngine.CloseDevices(), RelayEngine::CloseRefusal::input);
  relayEngine.FreeRing();
  EXPECT_EQ(CountingGlobalMemory::Outstanding(), 2 * 10 + 2) << "the capture side's arrays, blocks and headers";
  EXPECT_EQ(EngineState().input.headers, nullptr);

  // The device lets go at last; the relay starts on a new ring.
  ASSERT_EQ(FakeWaveDevice::Api().inReset(EngineState().input.device), MMSYSERR_NOERROR);
  ASSERT_EQ(FakeWaveDevice::Api().inClose(EngineState().input.device), MMSYSERR_NOERROR);
  StartRelay(10, 256);
  ASSERT_EQ(InputIndex(stale), -1) << "the kept ring's header is no header of the new ring";
  const int pending = EngineState().input.pending;
  stale->dwFlags |= WHDR_DONE;
  RelayEngine::InputCallback(nullptr, WIM_DATA, 0, reinterpret_cast<DWORD_PTR>(stale), 0);
  EXPECT_EQ(EngineState().input.pending, pending);
  EXPECT_EQ(EngineState().input.done->GetCount(), 0);

  StopRelay();
  EngineState().keptMemory.clear();  // the kept ring, given back for the fixture's count
}

// The same for playback's block of silence, which a device holds as it
// holds the ring's blocks: the earlier ring's, handed back late while the
// new ring's own is at the device, is not taken for the new one's.
TEST_F(StaleHeaderTest, AnEarlierRingsBlockOfSilenceHandedBackLateIsIgnored) {
  ASSERT_TRUE(StartUntilTheHoldAddsSilence());
  WAVEHDR* stale = EngineState().silenceHeader;
  device.RefuseCall("waveOutReset", 0, MMSYSERR_ERROR);
  relayEngine.EndRunning();
  EXPECT_EQ(relayEngine.CloseDevices(), RelayEngine::CloseRefusal::output);
  relayEngine.FreeRing();
  ASSERT_EQ(FakeWaveDevice::Api().outReset(EngineState().output.device), MMSYSERR_NOERROR);
  ASSERT_EQ(FakeWaveDevice::Api().outClose(EngineState().output.device), MMSYSERR_NOERROR);

  ASSERT_TRUE(StartUntilTheHoldAddsSilence());
  ASSERT_NE(EngineState().silenceHeader, stale) << "the kept ring's block is no block of the new ring";
  const std::vector<WAVEHDR*> atTheDevice = device.QueuedOutput();
  ASSERT_NE(std::find(atTheDevice.begin(), atTheDevice.end(), EngineState().silenceHeader), atTheDevice.end());
  const int pending = EngineState().output.pending;
  const int done = EngineState().output.done->GetCount();
  stale->dwFlags |= WHDR_DONE;
  RelayEngine::OutputCallback(nullptr, WOM_DONE, 0, reinterpret_cast<DWORD_PTR>(stale), 0);
  EXPECT_EQ(EngineState().output.pending, pending);
  EXPECT_EQ(EngineState().output.done->GetCount(), done);

  // The new ring's own block still counts back when the device hands it back.
  ASSERT_TRUE(device.ReturnOutput(EngineState().silenceHeader));
  EXPECT_EQ(EngineState().output.pending, pending - 1);

  StopRelay();
  EngineState().keptMemory.clear();
}

}  // namespace
