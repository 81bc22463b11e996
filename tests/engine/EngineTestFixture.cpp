#include "tests/engine/EngineTestFixture.h"
#include "tests/engine/EngineStateAccess.h"

#include <algorithm>
#include <cstring>

int CountingGlobalMemory::allocations = 0;
int CountingGlobalMemory::frees = 0;
int CountingGlobalMemory::refusals = 0;
UINT CountingGlobalMemory::flagsSeen = 0;

namespace {

int allocationsBeforeRefusal = -1;  // -1: never refuse

HGLOBAL WINAPI CountedAlloc(UINT flags, SIZE_T bytes) {
  CountingGlobalMemory::flagsSeen |= flags;
  if (allocationsBeforeRefusal == 0) {
    allocationsBeforeRefusal = -1;
    CountingGlobalMemory::refusals += 1;
    return nullptr;
  }
  if (allocationsBeforeRefusal > 0) allocationsBeforeRefusal -= 1;
  HGLOBAL block = GlobalAlloc(flags, bytes);
  if (block) CountingGlobalMemory::allocations += 1;
  return block;
}

HGLOBAL WINAPI CountedFree(HGLOBAL block) {
  CountingGlobalMemory::frees += 1;
  return GlobalFree(block);
}

}  // namespace

std::atomic<int> RecordingWakeEvents::waits{0};
std::atomic<HANDLE> RecordingWakeEvents::lastWaitedOn{nullptr};
std::atomic<DWORD> RecordingWakeEvents::lastWaitMs{0};
std::atomic<DWORD> RecordingWakeEvents::lastWaitResult{WAIT_FAILED};

namespace {

bool refuseNextEvent = false;
bool eventLeftAlone = false;
std::function<void()> duringNextWait;

HANDLE WINAPI RecordedCreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                  LPCWSTR name) {
  if (refuseNextEvent) {
    refuseNextEvent = false;
    return nullptr;
  }
  return CreateEventW(attributes, manualReset, initialState, name);
}

BOOL WINAPI SetUnlessLeftAlone(HANDLE event) { return eventLeftAlone ? TRUE : SetEvent(event); }

DWORD WINAPI RecordedWait(HANDLE object, DWORD milliseconds) {
  RecordingWakeEvents::lastWaitedOn = object;
  RecordingWakeEvents::lastWaitMs = milliseconds;
  if (duringNextWait) {
    std::function<void()> action;
    action.swap(duringNextWait);
    action();
  }
  const DWORD result = WaitForSingleObject(object, milliseconds);
  RecordingWakeEvents::lastWaitResult = result;
  RecordingWakeEvents::waits += 1;
  return result;
}

}  // namespace

const WakeEventApi& RecordingWakeEvents::Api() {
  static const WakeEventApi table = {RecordedCreateEvent, SetUnlessLeftAlone, RecordedWait};
  return table;
}

void RecordingWakeEvents::Reset() {
  waits = 0;
  lastWaitedOn = nullptr;
  lastWaitMs = 0;
  lastWaitResult = WAIT_FAILED;  // until a wait gives its own, so that no wait reads as a wake-up
  refuseNextEvent = false;
  eventLeftAlone = false;
  duringNextWait = nullptr;
}

void RecordingWakeEvents::RefuseNextEvent() { refuseNextEvent = true; }

void RecordingWakeEvents::LeaveEventAlone() { eventLeftAlone = true; }

void RecordingWakeEvents::DuringNextWait(std::function<void()> action) { duringNextWait = std::move(action); }

const GlobalMemoryApi& CountingGlobalMemory::Api() {
  static const GlobalMemoryApi table = {CountedAlloc, CountedFree};
  return table;
}

void CountingGlobalMemory::Reset() {
  allocations = 0;
  frees = 0;
  refusals = 0;
  flagsSeen = 0;
  allocationsBeforeRefusal = -1;
}

void CountingGlobalMemory::RefuseAfter(int successfulAllocations) {
  allocationsBeforeRefusal = successfulAllocations;
}

void EngineTest::SetUp() {
  CountingGlobalMemory::Reset();
  RecordingWakeEvents::Reset();
  EngineState().wave = &FakeWaveDevice::Api();
  EngineState().globalMemory = &CountingGlobalMemory::Api();
  EngineState().wakeEvents = &RecordingWakeEvents::Api();
  EngineState().dspModule = nullptr;
  EngineState().bypass = false;
  EngineState().holdDelay = false;  // the ring's own rules; the delay hold's tests turn it on
  EngineState().format = RelayFormat();
}

void EngineTest::TearDown() {
  if (EngineState().running || EngineState().input.headers) StopRelay();
  EXPECT_EQ(CountingGlobalMemory::Outstanding(), 0) << "ring blocks left allocated";
  EngineState().dspModule = nullptr;
  EngineState().holdDelay = true;
  EngineState().format = RelayFormat();
  EngineState().wave = &WinmmWaveApi();
  EngineState().globalMemory = &KernelGlobalMemoryApi();
  EngineState().wakeEvents = &KernelWakeEventApi();
}

void EngineTest::StartRelay(int count, int size) {
  relayEngine.BeginStart();
  ASSERT_TRUE(relayEngine.OpenOutput(-1));
  ASSERT_TRUE(relayEngine.OpenInput(-1));
  ASSERT_TRUE(relayEngine.AllocateRing(count, size));
  ASSERT_EQ(relayEngine.PrimeCapture(), RelayEngine::StartRefusal::none);
}

void EngineTest::StopRelay() {
  relayEngine.EndRunning();
  relayEngine.CloseDevices();
  relayEngine.FreeRing();
}

namespace {

int IndexIn(WAVEHDR** headers, int count, const WAVEHDR* header) {
  if (!headers) return -1;
  for (int i = 0; i < count; ++i)
    if (headers[i] == header) return i;
  return -1;
}

}  // namespace

int EngineTest::InputIndex(const WAVEHDR* header) const {
  return IndexIn(EngineState().input.headers, EngineState().bufferCount, header);
}

int EngineTest::OutputIndex(const WAVEHDR* header) const {
  return IndexIn(EngineState().output.headers, EngineState().bufferCount, header);
}

std::vector<int> EngineTest::IndicesOf(const std::vector<WaveCall>& calls,
                                       const std::string& function) const {
  bool input = function.compare(0, 6, "waveIn") == 0;
  std::vector<int> indices;
  for (const WaveCall& call : calls)
    if (call.function == function)
      indices.push_back(input ? InputIndex(call.header) : OutputIndex(call.header));
  return indices;
}

WaveCall EngineTest::InputCall(const char* function, int index) const {
  return WaveCall{function, EngineState().input.headers[index]};
}

WaveCall EngineTest::OutputCall(const char* function, int index) const {
  return WaveCall{function, EngineState().output.headers[index]};
}

std::vector<char> EngineTest::Pattern(int seed, int bytes) {
  std::vector<char> pattern(bytes);
  unsigned int state = 2166136261u ^ static_cast<unsigned int>(seed);  // any non-trivial start
  for (char& byte : pattern) {
    state = state * 1664525u + 1013904223u;  // a linear congruential step: cheap, varied bytes
    byte = static_cast<char>(state >> 24);
  }
  return pattern;
}

void EngineTest::FillCapture(int index, int seed) {
  const RelayEngineState& state = EngineState();
  std::vector<char> pattern = Pattern(seed, BufferFrames(state.bufferSize) * state.format.Input().BytesPerFrame());
  std::memcpy(EngineState().input.blocks[index], pattern.data(), pattern.size());
}

bool EngineTest::TakeWakeUp() {
  return WaitForSingleObject(EngineState().relayWake.Get(), 0) == WAIT_OBJECT_0;
}

void EngineTest::CaptureAndRelay(int seed) {
  std::vector<WAVEHDR*> queued = device.QueuedInput();
  ASSERT_FALSE(queued.empty()) << "no capture buffer at the device";
  FillCapture(InputIndex(queued.front()), seed);
  ASSERT_TRUE(device.ReturnInput(queued.front()));
  relayEngine.RelayPass();
}

void EngineTest::RelayAndPlayOne(bool holdSilence) {
  CaptureAndRelay(nextSeed++);
  for (WAVEHDR* queued : device.QueuedOutput()) {
    if (holdSilence && queued == EngineState().silenceHeader) continue;
    ASSERT_TRUE(device.ReturnOutput(queued));
    break;
  }
  relayEngine.RelayPass();  // takes the played header back
}

bool EngineTest::RelayAndPlayUntil(const std::function<bool()>& reached, bool holdSilence) {
  const int tenSeconds = 1720;  // buffers of 256 frames at 44100 frames a second
  for (int k = 0; k < tenSeconds && !reached() && !::testing::Test::HasFatalFailure(); ++k)
    RelayAndPlayOne(holdSilence);
  return reached();
}

bool EngineTest::StartUntilTheHoldAddsSilence() {
  EngineState().holdDelay = true;
  StartRelay(40, 512);
  for (int k = 0; k < 20; ++k) CaptureAndRelay(nextSeed++);  // the first batch: 20 buffers queued
  if (!RelayAndPlayUntil([] { return EngineState().delayHold.Learned(); }, false)) return false;
  for (int k = 0; k < 6; ++k) {
    if (!device.ReturnOldestOutput()) return false;
    relayEngine.RelayPass();
  }
  const int silencesBefore = EngineState().heldSilences;
  return RelayAndPlayUntil([=] { return EngineState().heldSilences == silencesBefore + 1; }, true);
}
