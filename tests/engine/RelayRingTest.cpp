// The ring rules, with the relay pass driven on the test thread and the fake
// device handing buffers back exactly when and in the order the test says.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/EngineTestFixture.h"

namespace {

const int smallBuffer = 256;  // the smallest size the window offers; keeps rings of 300 cheap

std::vector<int> Range(int first, int end) {
  std::vector<int> values;
  for (int i = first; i < end; ++i) values.push_back(i);
  return values;
}

class RelayRingTest : public EngineTest {};

TEST_F(RelayRingTest, StartPrimesTheFirstHalfOfTheCaptureRingAndStartsCapture) {
  StartRelay(10, smallBuffer);
  std::vector<WaveCall> expected = {WaveCall{"waveOutOpen", nullptr}, WaveCall{"waveInOpen", nullptr}};
  for (int i = 0; i < 5; ++i) {
    expected.push_back(InputCall("waveInPrepareHeader", i));
    expected.push_back(InputCall("waveInAddBuffer", i));
  }
  expected.push_back(WaveCall{"waveInStart", nullptr});
  EXPECT_EQ(device.Calls(), expected);
  EXPECT_TRUE(device.InputStarted());
  EXPECT_EQ(EngineState().input.pending, 5);
  for (int i = 0; i < 5; ++i) {
    const WAVEHDR* header = EngineState().input.headers[i];
    EXPECT_EQ(header->lpData, EngineState().input.blocks[i]);
    EXPECT_EQ(header->dwBufferLength, 2u * smallBuffer);
    EXPECT_EQ(header->dwBytesRecorded, 0u);
    EXPECT_EQ(header->dwUser, 0u);
    EXPECT_EQ(header->dwLoops, 0u);
    EXPECT_EQ(header->dwFlags, static_cast<DWORD>(WHDR_PREPARED | WHDR_INQUEUE));
    std::vector<char> zeros(2 * smallBuffer, 0);
    EXPECT_EQ(std::memcmp(EngineState().input.blocks[i], zeros.data(), zeros.size()), 0);
  }
}

TEST_F(RelayRingTest, WithTenBuffersHeadersFiveOnwardAreArmedThenHeaderZeroAfterFiveReturns) {
  StartRelay(10, smallBuffer);
  for (int k = 0; k < 7; ++k) CaptureAndRelay(k);
  EXPECT_EQ(IndicesOf(device.Calls(), "waveInAddBuffer"),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
}

// A pass that takes a captured header unprepares it, then arms the one half
// a ring ahead, and nothing else while playback is still held back.
TEST_F(RelayRingTest, APassUnpreparesTheCapturedHeaderAndArmsTheOneHalfARingAhead) {
  StartRelay(10, smallBuffer);
  size_t before = device.CallCount();
  CaptureAndRelay(0);
  EXPECT_EQ(device.CallsSince(before),
            (std::vector<WaveCall>{InputCall("waveInUnprepareHeader", 0),
                                   InputCall("waveInPrepareHeader", 5),
                                   InputCall("waveInAddBuffer", 5)}));
  const WAVEHDR* armed = EngineState().input.headers[5];
  EXPECT_EQ(armed->lpData, EngineState().input.blocks[5]);
  EXPECT_EQ(armed->dwBufferLength, 2u * smallBuffer);
  EXPECT_EQ(armed->dwBytesRecorded, 0u);
  EXPECT_EQ(EngineState().input.headers[0]->dwFlags & WHDR_PREPARED, 0u);
}

class RingTurnTest : public EngineTest, public ::testing::WithParamInterface<int> {};

// For in-order returns, the k-th captured buffer uses header k mod N, its
// return arms header (k + N/2) mod N, and N/2 headers stay in flight.
TEST_P(RingTurnTest, EachReturnArmsTheHeaderHalfARingAheadAndHalfTheRingStaysInFlight) {
  const int count = GetParam();
  const int half = count / 2;
  StartRelay(count, smallBuffer);
  EXPECT_EQ(IndicesOf(device.Calls(), "waveInAddBuffer"), Range(0, half));
  for (int k = 0; k < 3 * count; ++k) {
    ASSERT_EQ(InputIndex(device.QueuedInput().front()), k % count) << "capture " << k;
    size_t before = device.CallCount();
    CaptureAndRelay(k);
    ASSERT_EQ(IndicesOf(device.CallsSince(before), "waveInAddBuffer"),
              std::vector<int>{(k + half) % count})
        << "capture " << k;
    ASSERT_EQ(static_cast<int>(device.QueuedInput().size()), half);
    ASSERT_EQ(EngineState().input.pending, half);
    ASSERT_EQ(EngineState().input.done->GetCount(), 0);
    device.ReturnOldestOutput();  // playback keeps up
  }
  EXPECT_EQ(EngineState().overflowCount, 0);
}

INSTANTIATE_TEST_SUITE_P(BufferCounts, RingTurnTest, ::testing::Values(10, 11, 300));

class PlaybackBatchTest : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(PlaybackBatchTest, NothingIsPlayedUntilHalfTheRingIsInThenItGoesOutInOrder) {
  const int count = GetParam();
  const int half = count / 2;
  StartRelay(count, smallBuffer);
  for (int k = 0; k < half - 1; ++k) CaptureAndRelay(k);
  EXPECT_TRUE(IndicesOf(device.Calls(), "waveOutPrepareHeader").empty());
  EXPECT_TRUE(IndicesOf(device.Calls(), "waveOutWrite").empty());
  EXPECT_TRUE(EngineState().prebuffering);

  size_t before = device.CallCount();
  CaptureAndRelay(half - 1);
  std::vector<WaveCall> batch;
  for (WaveCall call : device.CallsSince(before))
    if (call.function.compare(0, 7, "waveOut") == 0) batch.push_back(call);
  // Written while the device is paused, so that it starts with all of them.
  std::vector<WaveCall> expected = {WaveCall{"waveOutPause", nullptr}};
  for (int k = 0; k < half; ++k) {
    expected.push_back(OutputCall("waveOutPrepareHeader", k));
    expected.push_back(OutputCall("waveOutWrite", k));
  }
  expected.push_back(WaveCall{"waveOutRestart", nullptr});
  EXPECT_EQ(batch, expected);
  EXPECT_FALSE(device.OutputPaused());
  EXPECT_FALSE(EngineState().prebuffering);
  EXPECT_EQ(EngineState().output.pending, half);
  for (int k = 0; k < half; ++k) {
    const WAVEHDR* header = EngineState().output.headers[k];
    EXPECT_EQ(header->lpData, EngineState().output.blocks[k]);
    EXPECT_EQ(header->dwBufferLength, 2u * smallBuffer);
    EXPECT_EQ(header->dwUser, 0u);
    EXPECT_EQ(header->dwLoops, 0u);
  }

  // From now on each buffer is written as soon as it is relayed.
  before = device.CallCount();
  CaptureAndRelay(half);
  EXPECT_EQ(IndicesOf(device.CallsSince(before), "waveOutWrite"), std::vector<int>{half});
  EXPECT_EQ(EngineState().output.pending, half + 1);
}

INSTANTIATE_TEST_SUITE_P(BufferCounts, PlaybackBatchTest, ::testing::Values(10, 11));

TEST_F(RelayRingTest, EveryCapturedBlockIsPlayedUnchangedFromTheBlockWithTheSameIndex) {
  const int count = 10;
  const int size = 1024;
  StartRelay(count, size);
  for (int k = 0; k < 3 * count; ++k) {
    int b = InputIndex(device.QueuedInput().front());
    CaptureAndRelay(k);
    std::vector<char> expected = Pattern(k, 2 * size);
    ASSERT_EQ(std::memcmp(EngineState().output.blocks[b], expected.data(), expected.size()), 0)
        << "capture " << k << " in block " << b;
    device.ReturnOldestOutput();
  }
}

// The output device has fallen a whole ring behind: all ten playback blocks
// are queued when capture 10 comes back into block 0.
TEST_F(RelayRingTest, AQueuedPlaybackSlotDropsTheBufferCountsOneOverflowAndSkipsTheOutputStep) {
  StartRelay(10, smallBuffer);
  for (int k = 0; k < 10; ++k) CaptureAndRelay(k);
  ASSERT_EQ(device.QueuedOutput().size(), 10u);
  ASSERT_TRUE(device.ReturnOutput(EngineState().output.headers[3]));
  ASSERT_EQ(EngineState().output.done->GetCount(), 1);

  size_t before = device.CallCount();
  CaptureAndRelay(10);
  EXPECT_EQ(EngineState().overflowCount, 1);
  EXPECT_EQ(device.CallsSince(before),
            (std::vector<WaveCall>{InputCall("waveInUnprepareHeader", 0),
                                   InputCall("waveInPrepareHeader", 5),
                                   InputCall("waveInAddBuffer", 5)}))
      << "capture re-armed; no copy written, no played header taken";
  EXPECT_EQ(EngineState().output.done->GetCount(), 1);
  std::vector<char> stillPlaying = Pattern(0, 2 * smallBuffer);
  EXPECT_EQ(std::memcmp(EngineState().output.blocks[0], stillPlaying.data(), stillPlaying.size()), 0);

  // The next pass, with nothing captured, takes the played header.
  before = device.CallCount();
  relayEngine.RelayPass();
  EXPECT_EQ(device.CallsSince(before),
            std::vector<WaveCall>{OutputCall("waveOutUnprepareHeader", 3)});
  EXPECT_EQ(EngineState().output.done->GetCount(), 0);
  EXPECT_EQ(EngineState().overflowCount, 1);
}

// The ring has one block of silence. When the queue has fallen so far that
// the delay hold adds silence twice in a row, the second addition comes due
// while the first is still queued: it waits for the block and is added once
// the block is back, and is never taken for made while it was not.
TEST_F(RelayRingTest, ASilenceDueWhileTheSilenceBlockIsQueuedIsAddedOnceTheBlockIsBack) {
  ASSERT_TRUE(StartUntilTheHoldAddsSilence());
  ASSERT_EQ(EngineState().heldSilences, 1);
  ASSERT_TRUE(RelayAndPlayUntil([] { return EngineState().delayHold.CorrectionDue(); }, true));
  for (int k = 0; k < 2 * 87; ++k) RelayAndPlayOne(true);  // past the wait for a quiet buffer, twice
  EXPECT_EQ(EngineState().heldSilences, 1) << "the block is still queued";
  EXPECT_TRUE(EngineState().delayHold.CorrectionDue()) << "the second silence was taken for made";

  ASSERT_TRUE(device.ReturnOutput(EngineState().silenceHeader));
  relayEngine.RelayPass();
  RelayAndPlayOne(false);
  EXPECT_EQ(EngineState().heldSilences, 2) << "the second silence once the block is back";
}

// It waits for a device to hand a header back, on the ring's wake-up and
// for no longer than 5 ms, so that a stop request is seen within a pass.
TEST_F(RelayRingTest, APassWithBothQueuesEmptyTouchesNothingAndWaitsOnTheWakeUp) {
  StartRelay(10, smallBuffer);
  size_t before = device.CallCount();
  relayEngine.RelayPass();
  EXPECT_TRUE(device.CallsSince(before).empty());
  EXPECT_EQ(EngineState().input.pending, 5);
  EXPECT_EQ(EngineState().output.pending, 0);
  EXPECT_EQ(RecordingWakeEvents::waits, 1);
  EXPECT_EQ(RecordingWakeEvents::lastWaitedOn, EngineState().relayWake.Get());
  EXPECT_EQ(RecordingWakeEvents::lastWaitMs, 5u);
}

// A capture handed back while the pass waits ends the wait (the event is
// set, not the time up), and the next pass relays it.
TEST_F(RelayRingTest, ACaptureHandedBackWhileThePassWaitsEndsTheWait) {
  StartRelay(10, smallBuffer);
  RecordingWakeEvents::DuringNextWait([&] { ASSERT_TRUE(device.ReturnOldestInput()); });
  relayEngine.RelayPass();
  EXPECT_EQ(RecordingWakeEvents::waits, 1);
  EXPECT_EQ(RecordingWakeEvents::lastWaitResult, static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_EQ(EngineState().input.done->GetCount(), 1);
  size_t before = device.CallCount();
  relayEngine.RelayPass();
  EXPECT_EQ(IndicesOf(device.CallsSince(before), "waveInAddBuffer"), std::vector<int>{5});
  EXPECT_EQ(RecordingWakeEvents::waits, 1) << "a pass with a capture to relay does not wait";
}

TEST_F(RelayRingTest, APassWithOnlyAPlayedHeaderUnpreparesItAndNothingElse) {
  StartRelay(10, smallBuffer);
  for (int k = 0; k < 5; ++k) CaptureAndRelay(k);
  ASSERT_TRUE(device.ReturnOldestOutput());
  ASSERT_TRUE(device.ReturnOldestOutput());
  EXPECT_EQ(EngineState().output.pending, 3);
  size_t before = device.CallCount();
  relayEngine.RelayPass();
  EXPECT_EQ(device.CallsSince(before),
            std::vector<WaveCall>{OutputCall("waveOutUnprepareHeader", 0)});
  EXPECT_EQ(EngineState().output.headers[0]->dwFlags & WHDR_PREPARED, 0u);
  EXPECT_EQ(EngineState().output.done->GetCount(), 1) << "one played header per pass";
  EXPECT_EQ(RecordingWakeEvents::waits, 0) << "a pass with a played header to take back does not wait";
}

// --- The plug-in -------------------------------------------------------------

// A module record laid out as a plug-in lays it out (32-bit, cdecl entries).
struct TestModuleRecord {
  const char* description;
  HWND hwndParent;
  HINSTANCE hDllInstance;
  void(__cdecl* Config)(TestModuleRecord*);
  int(__cdecl* Init)(TestModuleRecord*);
  int(__cdecl* ModifySamples)(TestModuleRecord*, short*, int, int, int, int);
  void(__cdecl* Quit)(TestModuleRecord*);
  void* userData;
};
static_assert(sizeof(TestModuleRecord) == 32, "the module record's layout");

struct ModifyCall {
  TestModuleRecord* module;
  short* samples;
  int sampleCount;
  int bitsPerSample;
  int channels;
  int rate;
};
std::vector<ModifyCall> modifyCalls;

// Inverts every sample in place, so its work shows in the played block.
int __cdecl InvertSamples(TestModuleRecord* module, short* samples, int sampleCount,
                          int bitsPerSample, int channels, int rate) {
  modifyCalls.push_back(ModifyCall{module, samples, sampleCount, bitsPerSample, channels, rate});
  for (int i = 0; i < sampleCount * channels; ++i) samples[i] = static_cast<short>(~samples[i]);
  return sampleCount;
}

struct PluginCase {
  const char* name;
  bool loaded;
  bool bypass;
  bool processed;
  int framesPerSecond;
};

class PluginPassTest : public EngineTest, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(PluginPassTest, TheModuleWorksOnTheCapturedBlockOnlyWhenLoadedAndNotBypassed) {
  const PluginCase& plugin = GetParam();
  const int size = 512;
  TestModuleRecord module{};
  module.ModifySamples = InvertSamples;
  modifyCalls.clear();
  relayEngine.UseFormat({plugin.framesPerSecond});
  StartRelay(10, size);
  EXPECT_EQ(device.LastOutputOpen().format.nSamplesPerSec, static_cast<DWORD>(plugin.framesPerSecond));
  EXPECT_EQ(device.LastInputOpen().format.nSamplesPerSec, static_cast<DWORD>(plugin.framesPerSecond));
  if (plugin.loaded) EngineState().dspModule = reinterpret_cast<WinampDspModule*>(&module);
  EngineState().bypass = plugin.bypass;

  for (int k = 0; k < 6; ++k) {
    int b = InputIndex(device.QueuedInput().front());
    CaptureAndRelay(k);
    std::vector<char> expected = Pattern(k, 2 * size);
    if (plugin.processed)
      for (char& byte : expected) byte = static_cast<char>(~byte);
    ASSERT_EQ(std::memcmp(EngineState().output.blocks[b], expected.data(), expected.size()), 0)
        << "capture " << k;
    ASSERT_EQ(std::memcmp(EngineState().input.blocks[b], expected.data(), expected.size()), 0)
        << "the plug-in works in place";
    if (plugin.processed) {
      ASSERT_EQ(modifyCalls.size(), static_cast<size_t>(k + 1));
      const ModifyCall& call = modifyCalls.back();
      EXPECT_EQ(call.module, &module);
      EXPECT_EQ(call.samples, reinterpret_cast<short*>(EngineState().input.blocks[b]));
      EXPECT_EQ(call.sampleCount, size / 2);
      EXPECT_EQ(call.bitsPerSample, 16);
      EXPECT_EQ(call.channels, 2);
      EXPECT_EQ(call.rate, plugin.framesPerSecond);
    }
  }
  if (!plugin.processed) {
    EXPECT_TRUE(modifyCalls.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, PluginPassTest,
    ::testing::Values(PluginCase{"NoPlugin", false, false, false, 44100},
                      PluginCase{"NoPluginBypassed", false, true, false, 44100},
                      PluginCase{"PluginBypassed", true, true, false, 44100},
                      PluginCase{"PluginInUse", true, false, true, 44100},
                      PluginCase{"PluginInUseAt48000", true, false, true, 48000},
                      PluginCase{"PluginInUseAt88200", true, false, true, 88200},
                      PluginCase{"PluginInUseAt96000", true, false, true, 96000}),
    [](const ::testing::TestParamInfo<PluginCase>& info) { return std::string(info.param.name); });

TEST_F(RelayRingTest, BypassTakesEffectWithTheNextBuffer) {
  TestModuleRecord module{};
  module.ModifySamples = InvertSamples;
  modifyCalls.clear();
  StartRelay(10, smallBuffer);
  EngineState().dspModule = reinterpret_cast<WinampDspModule*>(&module);
  CaptureAndRelay(0);
  EngineState().bypass = true;
  CaptureAndRelay(1);
  CaptureAndRelay(2);
  EngineState().bypass = false;
  CaptureAndRelay(3);
  ASSERT_EQ(modifyCalls.size(), 2u);
  EXPECT_EQ(modifyCalls[0].samples, reinterpret_cast<short*>(EngineState().input.blocks[0]));
  EXPECT_EQ(modifyCalls[1].samples, reinterpret_cast<short*>(EngineState().input.blocks[3]));
}

}  // namespace
