// The engine's record and its steps of Start and Stop: the devices with the
// one fixed format, and the buffer ring in the platform's global memory.
#include "engine/RelayEngine.h"

#include <algorithm>
#include <cstring>

#include "engine/RelayFormat.h"

RelayEngine relayEngine;

namespace {

const WAVEFORMATEX relayFormat = {WAVE_FORMAT_PCM,
                                  relayChannels,
                                  relayFramesPerSecond,
                                  relayFramesPerSecond * relayBytesPerFrame,
                                  relayBytesPerFrame,
                                  relayBitsPerSample,
                                  0};

// Room for every header the ring can hand back at once, so the done-queues
// never grow while relaying.
const int doneQueueStep = 1024;
static_assert(doneQueueStep > RelayEngine::maximumBufferCount, "the queues must never grow");

// The ring's blocks are moveable shared global memory, locked while the ring exists.
const UINT ringAllocationFlags = GMEM_MOVEABLE | GMEM_SHARE;

HGLOBAL WINAPI KernelGlobalAlloc(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
HGLOBAL WINAPI KernelGlobalFree(HGLOBAL block) { return GlobalFree(block); }

template <typename T>
T* EntryOrNull(T** array, int index) {
  return array ? array[index] : nullptr;
}

// Stores a fresh block in its slot; false when there was none to store.
template <typename T>
bool Take(T*& slot, void* block) {
  slot = static_cast<T*>(block);
  return block != nullptr;
}

}  // namespace

const GlobalMemoryApi& KernelGlobalMemoryApi() {
  static const GlobalMemoryApi table = {KernelGlobalAlloc, KernelGlobalFree};
  return table;
}

RelayEngine::RelayEngine()
    : wave(&WinmmWaveApi()),
      globalMemory(&KernelGlobalMemoryApi()),
      inputDevice(nullptr),
      outputDevice(nullptr),
      running(false),
      bufferCount(0),
      bufferSize(0),
      inputBuffers(nullptr),
      outputBuffers(nullptr),
      inputHeaders(nullptr),
      outputHeaders(nullptr),
      silenceBlock(nullptr),
      silenceHeader(nullptr),
      inputDone(nullptr),
      outputDone(nullptr),
      inputPending(0),
      outputPending(0),
      prebufferCount(0),
      prebuffering(false),
      overflowCount(0),
      holdDelay(true),
      heldDrops(0),
      heldSilences(0),
      bypass(false),
      dspModule(nullptr),
      dspLibrary(nullptr) {}

void RelayEngine::BeginStart() {
  running = true;
  overflowCount = 0;
  heldDrops = 0;
  heldSilences = 0;
}

bool RelayEngine::OpenOutput(int deviceId) {
  // The id wraps as the platform expects: -1 is WAVE_MAPPER, -2 is rejected.
  return wave->outOpen(&outputDevice, static_cast<UINT>(deviceId), &relayFormat,
                       reinterpret_cast<DWORD_PTR>(&OutputCallback), 0,
                       CALLBACK_FUNCTION) == MMSYSERR_NOERROR;
}

bool RelayEngine::OpenInput(int deviceId) {
  return wave->inOpen(&inputDevice, static_cast<UINT>(deviceId), &relayFormat,
                      reinterpret_cast<DWORD_PTR>(&InputCallback), 0,
                      CALLBACK_FUNCTION) == MMSYSERR_NOERROR;
}

void RelayEngine::CloseOutput() { wave->outClose(outputDevice); }

void RelayEngine::AbandonStart() { running = false; }

int RelayEngine::ClampBufferCount(int count) {
  return std::min(std::max(count, minimumBufferCount), maximumBufferCount);
}

bool RelayEngine::AllocateRing(int count, int size) {
  bufferCount = count;
  bufferSize = size;
  if (!AllocateRingMemory()) {
    FreeRingMemory();
    return false;
  }
  inputPending = 0;
  outputPending = 0;
  prebufferCount = count / 2;
  inputDone = new KItemList<WAVEHDR>(doneQueueStep, true);
  outputDone = new KItemList<WAVEHDR>(doneQueueStep, true);
  prebuffering = true;
  delayHold.StandAside();  // until the first batch is out; nothing of a run before
  return true;
}

RelayEngine::StartRefusal RelayEngine::StartRelaying(KWorker& relayThread) {
  if (!relayThread.Start()) return StartRefusal::relayThread;
  return PrimeCapture();
}

RelayEngine::StartRefusal RelayEngine::PrimeCapture() {
  for (int i = 0; i < prebufferCount; ++i) {
    StartRefusal refusal = ArmCapture(i);
    if (refusal != StartRefusal::none) return refusal;
  }
  if (wave->inStart(inputDevice) != MMSYSERR_NOERROR) return StartRefusal::captureStart;
  return StartRefusal::none;
}

void RelayEngine::EndRunning() { running = false; }

void RelayEngine::CloseDevices() {
  StopAndResetDevices();
  UnprepareReturnedHeaders();
  CloseDeviceHandles();
}

void RelayEngine::FreeRing() {
  // Headers still listed are simply dropped with the lists.
  delete inputDone;
  delete outputDone;
  inputDone = nullptr;
  outputDone = nullptr;
  FreeRingMemory();
}

void RelayEngine::StopAndResetDevices() {
  wave->inStop(inputDevice);
  wave->inReset(inputDevice);
  wave->outReset(outputDevice);
}

// After the resets every header is back from its device, but those the relay
// had not yet taken off a done-queue, and those the resets handed back, are
// still prepared. They are unprepared while the devices are open: a closed
// handle refuses the call.
void RelayEngine::UnprepareReturnedHeaders() {
  if (!inputHeaders || !outputHeaders) return;
  for (int i = 0; i < bufferCount; ++i) {
    if (inputHeaders[i]->dwFlags & WHDR_PREPARED)
      wave->inUnprepareHeader(inputDevice, inputHeaders[i], headerBytes);
    if (outputHeaders[i]->dwFlags & WHDR_PREPARED)
      wave->outUnprepareHeader(outputDevice, outputHeaders[i], headerBytes);
  }
  if (silenceHeader && (silenceHeader->dwFlags & WHDR_PREPARED))
    wave->outUnprepareHeader(outputDevice, silenceHeader, headerBytes);
}

void RelayEngine::CloseDeviceHandles() {
  wave->inClose(inputDevice);
  wave->outClose(outputDevice);
}

void* RelayEngine::AllocateBlock(SIZE_T bytes) {
  HGLOBAL handle = globalMemory->globalAlloc(ringAllocationFlags, bytes);
  if (!handle) return nullptr;
  void* block = GlobalLock(handle);
  if (!block) globalMemory->globalFree(handle);
  return block;
}

void RelayEngine::FreeBlock(void* block) {
  if (!block) return;
  HGLOBAL handle = GlobalHandle(block);
  GlobalUnlock(handle);
  globalMemory->globalFree(handle);
}

// In the order of allocation: the two block arrays, the blocks, the two header
// arrays, the headers, the silence block and its header; it stops at the
// first refusal. The arrays are zeroed so
// that a ring cut short can be freed entry by entry; headers start zeroed too.
bool RelayEngine::AllocateRingMemory() {
  const SIZE_T arrayBytes = sizeof(void*) * bufferCount;
  auto allocateZeroed = [this](SIZE_T bytes) {
    void* block = AllocateBlock(bytes);
    if (block) std::memset(block, 0, bytes);
    return block;
  };
  if (!Take(inputBuffers, allocateZeroed(arrayBytes)) ||
      !Take(outputBuffers, allocateZeroed(arrayBytes)))
    return false;
  for (int i = 0; i < bufferCount; ++i) {
    if (!Take(inputBuffers[i], AllocateBlock(CaptureBlockBytes())) ||
        !Take(outputBuffers[i], AllocateBlock(BlockBytes())))
      return false;
  }
  if (!Take(inputHeaders, allocateZeroed(arrayBytes)) ||
      !Take(outputHeaders, allocateZeroed(arrayBytes)))
    return false;
  for (int i = 0; i < bufferCount; ++i) {
    if (!Take(inputHeaders[i], allocateZeroed(headerBytes)) ||
        !Take(outputHeaders[i], allocateZeroed(headerBytes)))
      return false;
  }
  return Take(silenceBlock, allocateZeroed(BlockBytes())) &&
         Take(silenceHeader, allocateZeroed(headerBytes));
}

// Blocks first, then headers, then the four arrays.
void RelayEngine::FreeRingMemory() {
  FreeBlock(silenceBlock);
  FreeBlock(silenceHeader);
  silenceBlock = nullptr;
  silenceHeader = nullptr;
  for (int i = 0; i < bufferCount; ++i) {
    FreeBlock(EntryOrNull(inputBuffers, i));
    FreeBlock(EntryOrNull(outputBuffers, i));
  }
  for (int i = 0; i < bufferCount; ++i) {
    FreeBlock(EntryOrNull(inputHeaders, i));
    FreeBlock(EntryOrNull(outputHeaders, i));
  }
  FreeBlock(inputBuffers);
  FreeBlock(outputBuffers);
  FreeBlock(inputHeaders);
  FreeBlock(outputHeaders);
  inputBuffers = nullptr;
  outputBuffers = nullptr;
  inputHeaders = nullptr;
  outputHeaders = nullptr;
}
