// The engine and its relay thread on real winmm devices (the wave mapper both
// ways, which the private sound bus points at its capture and playback
// sides). No audio is analysed here: the test checks that buffers flow and
// that every captured buffer is accounted for, as played or as an overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "engine/RelayEngine.h"
#include "engine/RelayThread.h"
#include "tests/engine/EngineStateAccess.h"

namespace {

// winmm's functions, with the calls that move buffers counted and the results
// of the ones Stop makes kept.
struct WaveSpy {
  static std::atomic<int> addedCaptures;
  static std::atomic<int> unpreparedCaptures;
  static std::atomic<int> writtenPlaybacks;
  static std::atomic<int> unpreparedPlaybacks;
  static std::vector<MMRESULT> stopResults;  // filled on the test thread only

  static MMRESULT WINAPI InAdd(HWAVEIN h, LPWAVEHDR header, UINT size) {
    addedCaptures += 1;
    return waveInAddBuffer(h, header, size);
  }
  static MMRESULT WINAPI InUnprepare(HWAVEIN h, LPWAVEHDR header, UINT size) {
    unpreparedCaptures += 1;
    return Kept(waveInUnprepareHeader(h, header, size));
  }
  static MMRESULT WINAPI OutWrite(HWAVEOUT h, LPWAVEHDR header, UINT size) {
    writtenPlaybacks += 1;
    return waveOutWrite(h, header, size);
  }
  static MMRESULT WINAPI OutUnprepare(HWAVEOUT h, LPWAVEHDR header, UINT size) {
    unpreparedPlaybacks += 1;
    return Kept(waveOutUnprepareHeader(h, header, size));
  }
  static MMRESULT WINAPI InClose(HWAVEIN h) { return Kept(waveInClose(h)); }
  static MMRESULT WINAPI OutClose(HWAVEOUT h) { return Kept(waveOutClose(h)); }

  static bool keeping;  // set while Stop runs: the relay thread has ended by then
  static MMRESULT Kept(MMRESULT result) {
    if (keeping) stopResults.push_back(result);
    return result;
  }

  static const WaveApi& Api() {
    static WaveApi table = [] {
      WaveApi spied = WinmmWaveApi();
      spied.inAddBuffer = InAdd;
      spied.inUnprepareHeader = InUnprepare;
      spied.outWrite = OutWrite;
      spied.outUnprepareHeader = OutUnprepare;
      spied.inClose = InClose;
      spied.outClose = OutClose;
      return spied;
    }();
    return table;
  }
};

std::atomic<int> WaveSpy::addedCaptures{0};
std::atomic<int> WaveSpy::unpreparedCaptures{0};
std::atomic<int> WaveSpy::writtenPlaybacks{0};
std::atomic<int> WaveSpy::unpreparedPlaybacks{0};
std::vector<MMRESULT> WaveSpy::stopResults;
bool WaveSpy::keeping = false;

const int ringCount = 10;     // the smallest ring: the most turns in a short run
const int ringSize = 512;     // 256 frames a buffer, 5.8 ms of audio
const DWORD runMs = 3000;
const DWORD sampleEveryMs = 50;
// 3 s of capture is about 516 buffers of this size; a tenth of that proves
// the audio flows even on a slow, busy machine.
const int fewestCaptures = 50;

TEST(LiveRelayTest, BuffersFlowThroughTheMapperDevicesAndEveryCaptureIsAccountedFor) {
  EngineState().wave = &WaveSpy::Api();
  relayEngine.BeginStart();
  ASSERT_TRUE(relayEngine.OpenOutput(-1)) << "no playback device on the sound bus";
  if (!relayEngine.OpenInput(-1)) {
    relayEngine.CloseOutput();
    relayEngine.EndRunning();
    FAIL() << "no capture device on the sound bus";
  }
  ASSERT_TRUE(relayEngine.AllocateRing(ringCount, ringSize));
  RelayThread* relayThread = new RelayThread;
  ASSERT_EQ(relayEngine.StartRelaying(*relayThread), RelayEngine::StartRefusal::none);

  int lowestInput = ringCount, highestInput = 0, lowestOutput = ringCount, highestOutput = 0;
  bool playbackSeen = false;
  for (DWORD waited = 0; waited < runMs; waited += sampleEveryMs) {
    Sleep(sampleEveryMs);
    int input = EngineState().input.pending, output = EngineState().output.pending;
    lowestInput = std::min(lowestInput, input);
    highestInput = std::max(highestInput, input);
    lowestOutput = std::min(lowestOutput, output);
    highestOutput = std::max(highestOutput, output);
    playbackSeen = playbackSeen || output > 0;
  }

  // Stop as the window does; the devices go on until CloseDevices.
  relayEngine.EndRunning();
  relayThread->RequestStop();
  relayThread->WaitUntilFinished();
  delete relayThread;
  int captured = WaveSpy::unpreparedCaptures;  // one unprepare per relayed capture
  int written = WaveSpy::writtenPlaybacks;
  int overflows = EngineState().overflowCount;
  int added = WaveSpy::addedCaptures;
  int played = WaveSpy::unpreparedPlaybacks;
  bool batchWritten = !EngineState().prebuffering;
  WaveSpy::keeping = true;
  relayEngine.CloseDevices();
  WaveSpy::keeping = false;
  relayEngine.FreeRing();
  EngineState().wave = &WinmmWaveApi();

  std::printf("captured %d, written %d, overflows %d, played back %d; pending in %d..%d, out %d..%d\n",
              captured, written, overflows, played, lowestInput, highestInput, lowestOutput,
              highestOutput);
  EXPECT_GE(captured, fewestCaptures);
  EXPECT_TRUE(batchWritten);
  EXPECT_TRUE(playbackSeen);
  EXPECT_GT(played, 0);
  EXPECT_EQ(added, ringCount / 2 + captured) << "every relayed capture re-arms one header";
  EXPECT_EQ(written + overflows, captured) << "each capture is played or counted as dropped";
  // A counter may be one off for a moment: the relay counts a buffer after
  // handing it over, and the callback may count it back first.
  EXPECT_GE(lowestInput, -1);
  EXPECT_LE(highestInput, ringCount / 2);
  EXPECT_GE(lowestOutput, -1);
  EXPECT_LE(highestOutput, ringCount);
  // Stop's unprepares and both closes are accepted by the real devices.
  ASSERT_FALSE(WaveSpy::stopResults.empty());
  for (MMRESULT result : WaveSpy::stopResults) EXPECT_EQ(result, static_cast<MMRESULT>(MMSYSERR_NOERROR));
}

}  // namespace

namespace {

// The endpoints' own rate through winmm and the device enumerator: every
// sink and source of the test bus runs at the sound server's default rate.
TEST(EndpointRateTest, TheMapperAndEveryDeviceReadTheBussRate) {
  const int busRate = 44100;  // the private sound server's default-sample-rate
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  const WaveApi& wave = WinmmWaveApi();
  EXPECT_EQ(EndpointDeviceRate(wave, WaveDirection::output, -1), busRate);
  EXPECT_EQ(EndpointDeviceRate(wave, WaveDirection::input, -1), busRate);
  ASSERT_GT(wave.outGetNumDevs(), 0u);
  ASSERT_GT(wave.inGetNumDevs(), 0u);
  for (UINT id = 0; id < wave.outGetNumDevs(); ++id)
    EXPECT_EQ(EndpointDeviceRate(wave, WaveDirection::output, static_cast<int>(id)), busRate) << "output " << id;
  for (UINT id = 0; id < wave.inGetNumDevs(); ++id)
    EXPECT_EQ(EndpointDeviceRate(wave, WaveDirection::input, static_cast<int>(id)), busRate) << "input " << id;
  EXPECT_EQ(EndpointDeviceRate(wave, WaveDirection::output, static_cast<int>(wave.outGetNumDevs())), 0)
      << "a device that is not there";
  CoUninitialize();
}

}  // namespace
