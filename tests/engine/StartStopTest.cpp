// The engine's steps of Start and Stop: opening the devices, the ring in
// global memory, its failure path, and a clean Stop.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/RelayThread.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/EngineTestFixture.h"

namespace {

class StartStopTest : public EngineTest {};

// Two block arrays, N + N blocks, two header arrays, N + N headers, and the
// silence block with its header.
int AllocationsPerRing(int count) { return 4 * count + 6; }

void ExpectRelayFormat(const WAVEFORMATEX& format, DWORD framesPerSecond) {
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, framesPerSecond);
  EXPECT_EQ(format.nAvgBytesPerSec, 4 * framesPerSecond);
  EXPECT_EQ(format.nBlockAlign, 4);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.cbSize, 0);
}

TEST_F(StartStopTest, BothDevicesOpenWithTheFixedFormatAndTheirCallbacks) {
  struct IdCase {
    int listPositionMinusOne;
    UINT deviceId;
  };
  for (IdCase id : {IdCase{-1, WAVE_MAPPER}, IdCase{0, 0}, IdCase{3, 3}, IdCase{-2, 0xFFFFFFFEu}}) {
    ASSERT_TRUE(relayEngine.OpenOutput(id.listPositionMinusOne));
    ASSERT_TRUE(relayEngine.OpenInput(id.listPositionMinusOne));
    FakeWaveDevice::OpenRequest output = device.LastOutputOpen();
    FakeWaveDevice::OpenRequest input = device.LastInputOpen();
    EXPECT_EQ(output.deviceId, id.deviceId);
    EXPECT_EQ(input.deviceId, id.deviceId);
    ExpectRelayFormat(output.format, 44100);
    ExpectRelayFormat(input.format, 44100);
    EXPECT_EQ(output.callback, reinterpret_cast<DWORD_PTR>(&RelayEngine::OutputCallback));
    EXPECT_EQ(input.callback, reinterpret_cast<DWORD_PTR>(&RelayEngine::InputCallback));
    EXPECT_EQ(output.instance, 0u);
    EXPECT_EQ(input.instance, 0u);
    EXPECT_EQ(output.flags, static_cast<DWORD>(CALLBACK_FUNCTION));
    EXPECT_EQ(input.flags, static_cast<DWORD>(CALLBACK_FUNCTION));
    relayEngine.CloseOutput();
    EngineState().wave->inClose(EngineState().input.device);
  }
}

// The rate is taken at the next open; a relay after one at another rate
// opens at its own.
TEST_F(StartStopTest, BothDevicesOpenAtTheRateInUse) {
  for (DWORD rate : {48000u, 88200u, 96000u, 44100u}) {
    relayEngine.UseFormat({static_cast<int>(rate)});
    ASSERT_TRUE(relayEngine.OpenOutput(-1));
    ASSERT_TRUE(relayEngine.OpenInput(-1));
    ExpectRelayFormat(device.LastOutputOpen().format, rate);
    ExpectRelayFormat(device.LastInputOpen().format, rate);
    relayEngine.CloseOutput();
    EngineState().wave->inClose(EngineState().input.device);
  }
}

TEST_F(StartStopTest, AFailedOutputOpenIsReportedAndTheNextStartWorks) {
  device.FailOutputOpen(MMSYSERR_BADDEVICEID);
  relayEngine.BeginStart();
  EXPECT_TRUE(EngineState().running);
  EXPECT_FALSE(relayEngine.OpenOutput(-1));
  relayEngine.EndRunning();
  EXPECT_FALSE(EngineState().running);
  EXPECT_EQ(CountingGlobalMemory::allocations, 0);

  device.FailOutputOpen(MMSYSERR_NOERROR);
  StartRelay(10, 256);
  EXPECT_TRUE(device.OutputOpen());
  EXPECT_TRUE(device.InputStarted());
}

TEST_F(StartStopTest, AFailedInputOpenClosesTheOutputAgain) {
  device.FailInputOpen(MMSYSERR_ALLOCATED);
  relayEngine.BeginStart();
  ASSERT_TRUE(relayEngine.OpenOutput(-1));
  EXPECT_FALSE(relayEngine.OpenInput(-1));
  relayEngine.CloseOutput();
  relayEngine.EndRunning();
  EXPECT_FALSE(device.OutputOpen());
  EXPECT_EQ(device.Calls().back().function, "waveOutClose");
  EXPECT_FALSE(EngineState().running);
}

TEST_F(StartStopTest, BeginStartSetsRunningAndClearsTheOverflowCount) {
  EngineState().overflowCount = 7;
  relayEngine.BeginStart();
  EXPECT_TRUE(EngineState().running);
  EXPECT_EQ(EngineState().overflowCount, 0);
  relayEngine.EndRunning();
}

TEST_F(StartStopTest, TheRingIsMoveableSharedGlobalMemoryWithZeroedHeaders) {
  const int count = 10;
  const int size = 512;
  ASSERT_TRUE(relayEngine.AllocateRing(count, size));
  EXPECT_EQ(CountingGlobalMemory::allocations, AllocationsPerRing(count));
  EXPECT_EQ(CountingGlobalMemory::flagsSeen, static_cast<UINT>(GMEM_MOVEABLE | GMEM_SHARE));
  EXPECT_EQ(EngineState().bufferCount, count);
  EXPECT_EQ(EngineState().bufferSize, size);
  const char zeros[waveHeaderBytes] = {};
  for (int i = 0; i < count; ++i) {
    // Capture blocks have twice the room, for plug-ins that write past the count.
    EXPECT_GE(GlobalSize(GlobalHandle(EngineState().input.blocks[i])), 4u * size);
    EXPECT_GE(GlobalSize(GlobalHandle(EngineState().output.blocks[i])), 2u * size);
    EXPECT_EQ(std::memcmp(EngineState().input.headers[i], zeros, sizeof zeros), 0);
    EXPECT_EQ(std::memcmp(EngineState().output.headers[i], zeros, sizeof zeros), 0);
  }
  const std::vector<char> silence(2 * size, 0);
  EXPECT_EQ(std::memcmp(EngineState().silenceBlock, silence.data(), silence.size()), 0);
  EXPECT_EQ(std::memcmp(EngineState().silenceHeader, zeros, sizeof zeros), 0);
  EXPECT_EQ(EngineState().prebufferCount, 5);
  EXPECT_TRUE(EngineState().prebuffering);
  EXPECT_EQ(EngineState().input.pending, 0);
  EXPECT_EQ(EngineState().output.pending, 0);
  ASSERT_NE(EngineState().input.done, nullptr);
  ASSERT_NE(EngineState().output.done, nullptr);
  EXPECT_EQ(EngineState().input.done->GetCount(), 0);
  EXPECT_EQ(EngineState().input.done->GetCapacity(), 1024);
  EXPECT_EQ(EngineState().output.done->GetCapacity(), 1024);
  // The relay thread's wake-up: not set at first, and cleared by the wait it ends.
  ASSERT_TRUE(EngineState().relayWake.IsOpen());
  EXPECT_FALSE(TakeWakeUp());
  SetEvent(EngineState().relayWake.Get());
  EXPECT_TRUE(TakeWakeUp());
  EXPECT_FALSE(TakeWakeUp());

  relayEngine.FreeRing();
  EXPECT_EQ(CountingGlobalMemory::Outstanding(), 0);
  EXPECT_FALSE(EngineState().relayWake.IsOpen());
  EXPECT_EQ(EngineState().input.done, nullptr);
  EXPECT_EQ(EngineState().input.blocks, nullptr);
  EXPECT_EQ(EngineState().output.headers, nullptr);
}

TEST_F(StartStopTest, ARefusedAllocationAnywhereFreesWhatWasAllocatedAndAStartAfterwardsWorks) {
  const int count = 10;
  const int allocationsPerRing = AllocationsPerRing(count);
  for (int granted = 0; granted < allocationsPerRing; ++granted) {
    CountingGlobalMemory::Reset();
    CountingGlobalMemory::RefuseAfter(granted);
    EXPECT_FALSE(relayEngine.AllocateRing(count, 256)) << "refusing allocation " << granted;
    EXPECT_EQ(CountingGlobalMemory::refusals, 1);
    EXPECT_EQ(CountingGlobalMemory::allocations, granted) << "stops at the first refusal";
    EXPECT_EQ(CountingGlobalMemory::Outstanding(), 0) << "refusing allocation " << granted;
    EXPECT_EQ(EngineState().input.blocks, nullptr);
    EXPECT_EQ(EngineState().output.blocks, nullptr);
    EXPECT_EQ(EngineState().input.headers, nullptr);
    EXPECT_EQ(EngineState().output.headers, nullptr);
    EXPECT_EQ(EngineState().input.done, nullptr);
    EXPECT_FALSE(EngineState().relayWake.IsOpen());
  }
  CountingGlobalMemory::Reset();
  StartRelay(count, 256);
  EXPECT_EQ(EngineState().input.pending, 5);
}

TEST_F(StartStopTest, ARefusedWakeUpEventRefusesTheRingAndAStartAfterwardsWorks) {
  RecordingWakeEvents::RefuseNextEvent();
  EXPECT_FALSE(relayEngine.AllocateRing(10, 256));
  EXPECT_EQ(CountingGlobalMemory::Outstanding(), 0);
  EXPECT_FALSE(EngineState().relayWake.IsOpen());
  EXPECT_EQ(EngineState().input.blocks, nullptr);
  EXPECT_EQ(EngineState().input.done, nullptr);
  StartRelay(10, 256);
  EXPECT_EQ(EngineState().input.pending, 5);
}

TEST_F(StartStopTest, AfterARefusedRingTheDevicesCloseCleanly) {
  relayEngine.BeginStart();
  ASSERT_TRUE(relayEngine.OpenOutput(-1));
  ASSERT_TRUE(relayEngine.OpenInput(-1));
  CountingGlobalMemory::RefuseAfter(3);
  ASSERT_FALSE(relayEngine.AllocateRing(10, 256));
  size_t before = device.CallCount();
  relayEngine.CloseDevices();
  relayEngine.EndRunning();
  EXPECT_EQ(device.CallsSince(before),
            (std::vector<WaveCall>{{"waveInStop", nullptr}, {"waveInReset", nullptr},
                                   {"waveOutReset", nullptr}, {"waveInClose", nullptr},
                                   {"waveOutClose", nullptr}}));
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
}

// Stop as the window runs it, right after Start, before anything was captured.
TEST_F(StartStopTest, AStopRightAfterStartEndsCleanly) {
  StartRelay(10, 512);
  RelayThread* relayThread = new RelayThread;
  ASSERT_TRUE(relayThread->Start());

  relayEngine.EndRunning();
  relayThread->RequestStop();
  relayThread->WaitUntilFinished();
  EXPECT_FALSE(relayThread->IsRunning());
  delete relayThread;

  size_t before = device.CallCount();
  relayEngine.CloseDevices();
  std::vector<WaveCall> expected = {{"waveInStop", nullptr}, {"waveInReset", nullptr},
                                    {"waveOutReset", nullptr}};
  for (int i = 0; i < 5; ++i) expected.push_back(InputCall("waveInUnprepareHeader", i));
  expected.push_back({"waveInClose", nullptr});
  expected.push_back({"waveOutClose", nullptr});
  EXPECT_EQ(device.CallsSince(before), expected);
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
  EXPECT_EQ(device.PreparedCount(), 0);
  EXPECT_EQ(EngineState().input.done->GetCount(), 0) << "headers handed back by the reset are ignored";

  relayEngine.FreeRing();
  EXPECT_EQ(CountingGlobalMemory::Outstanding(), 0);
  EXPECT_EQ(EngineState().input.headers, nullptr);
  EXPECT_EQ(EngineState().input.done, nullptr);
}

// Mid-run some headers are at the devices, some wait in the done-queues and
// some are in neither: Stop unprepares every one still prepared.
TEST_F(StartStopTest, AStopWhileRelayingLeavesNoHeaderPrepared) {
  StartRelay(10, 256);
  for (int k = 0; k < 8; ++k) CaptureAndRelay(k);
  ASSERT_TRUE(device.ReturnOldestOutput());
  ASSERT_TRUE(device.ReturnOldestOutput());
  ASSERT_TRUE(device.ReturnOldestInput());
  ASSERT_EQ(EngineState().output.done->GetCount(), 2);
  ASSERT_EQ(EngineState().input.done->GetCount(), 1);

  relayEngine.EndRunning();
  relayEngine.CloseDevices();
  EXPECT_EQ(device.PreparedCount(), 0);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(EngineState().input.headers[i]->dwFlags & WHDR_PREPARED, 0u) << i;
    EXPECT_EQ(EngineState().output.headers[i]->dwFlags & WHDR_PREPARED, 0u) << i;
  }
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
  relayEngine.FreeRing();
  EXPECT_EQ(CountingGlobalMemory::Outstanding(), 0);
}

TEST_F(StartStopTest, AStartAfterAStopBuildsAFreshRingOfTheNewSize) {
  StartRelay(10, 256);
  CaptureAndRelay(0);
  StopRelay();
  StartRelay(11, 2048);
  EXPECT_EQ(EngineState().bufferCount, 11);
  EXPECT_EQ(EngineState().prebufferCount, 5);
  EXPECT_EQ(EngineState().input.pending, 5);
  EXPECT_EQ(EngineState().output.pending, 0);
  EXPECT_TRUE(EngineState().prebuffering);
  EXPECT_EQ(EngineState().input.headers[0]->dwBufferLength, 4096u);
}

// A relay thread whose start is scripted: refused, or granted without a
// thread (the test drives nothing after the start).
class ScriptedRelayThread : public KWorker {
 public:
  explicit ScriptedRelayThread(bool granted) : granted(granted) {}
  bool Start() override { return granted; }

 private:
  bool granted;
};

struct RefusedStep {
  const char* name;
  const char* function;  // the wave call refused; null: the relay thread's start
  int acceptedFirst;
  RelayEngine::StartRefusal refusal;
  int pending;           // capture headers the device holds when it refuses
};

void PrintTo(const RefusedStep& step, std::ostream* out) { *out << step.name; }

class RefusedStartTest : public EngineTest, public ::testing::WithParamInterface<RefusedStep> {};

// Each refusal is named, and the stop steps that follow leave both devices
// closed, no header prepared or queued and the ring freed.
TEST_P(RefusedStartTest, IsNamedAndTheStopStepsUndoEverything) {
  const RefusedStep& step = GetParam();
  if (step.function) device.RefuseCall(step.function, step.acceptedFirst, MMSYSERR_NOMEM);
  ScriptedRelayThread relayThread(step.function != nullptr);
  relayEngine.BeginStart();
  ASSERT_TRUE(relayEngine.OpenOutput(-1));
  ASSERT_TRUE(relayEngine.OpenInput(-1));
  ASSERT_TRUE(relayEngine.AllocateRing(10, 256));
  EXPECT_EQ(relayEngine.StartRelaying(relayThread), step.refusal);
  EXPECT_EQ(EngineState().input.pending, step.pending);
  EXPECT_EQ(static_cast<int>(device.QueuedInput().size()), step.pending);
  EXPECT_FALSE(device.InputStarted());

  relayEngine.EndRunning();
  relayEngine.CloseDevices();
  relayEngine.FreeRing();
  EXPECT_FALSE(device.InputOpen());
  EXPECT_FALSE(device.OutputOpen());
  EXPECT_EQ(device.PreparedCount(), 0);
  EXPECT_TRUE(device.QueuedInput().empty());
  EXPECT_EQ(CountingGlobalMemory::Outstanding(), 0);

  // The next start works.
  StartRelay(10, 256);
  EXPECT_TRUE(device.InputStarted());
  EXPECT_EQ(EngineState().input.pending, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedStartTest,
    ::testing::Values(
        RefusedStep{"RelayThread", nullptr, 0, RelayEngine::StartRefusal::relayThread, 0},
        RefusedStep{"FirstHeaderPreparation", "waveInPrepareHeader", 0,
                    RelayEngine::StartRefusal::headerPreparation, 0},
        RefusedStep{"FourthHeaderPreparation", "waveInPrepareHeader", 3,
                    RelayEngine::StartRefusal::headerPreparation, 3},
        RefusedStep{"FirstBufferQueued", "waveInAddBuffer", 0, RelayEngine::StartRefusal::bufferQueue, 0},
        RefusedStep{"LastBufferQueued", "waveInAddBuffer", 4, RelayEngine::StartRefusal::bufferQueue, 4},
        RefusedStep{"CaptureStart", "waveInStart", 0, RelayEngine::StartRefusal::captureStart, 5}),
    [](const ::testing::TestParamInfo<RefusedStep>& info) { return std::string(info.param.name); });

}  // namespace
