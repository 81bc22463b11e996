// The engine's record and its steps of Start and Stop: the devices with the
// format in use, and the buffer ring in the platform's global memory.
#include "engine/RelayEngine.h"

#include <algorithm>
#include <cstring>

RelayEngine relayEngine;

namespace {

// Room for every header the ring can hand back at once, so the done-queues
// never grow while relaying.
const int doneQueueStep = 1024;
static_assert(doneQueueStep > RelayEngine::maximumBufferCount, "the queues must never grow");

// The ring's blocks are moveable shared global memory, locked while the ring exists.
const UINT ringAllocationFlags = GMEM_MOVEABLE | GMEM_SHARE;

// Stores a fresh block in its slot; false when there was none to store.
template <typename T>
bool Take(T*& slot, void* block) {
  slot = static_cast<T*>(block);
  return block != nullptr;
}

}  // namespace

RelayEngine::RelayEngine() {
  wave = &WinmmWaveApi();
  globalMemory = &KernelGlobalMemoryApi();
  wakeEvents = &KernelWakeEventApi();
  deviceRate = &EndpointDeviceRate;
}

void RelayEngine::BeginRestart() { running = true; }

void RelayEngine::BeginStart() {
  BeginRestart();
  overflowCount = 0;
  heldDrops = 0;
  heldSilences = 0;
  pluginOutput.ResetCounts();
  inputPeaks.Clear();
  outputPeaks.Clear();
}

bool RelayEngine::Opened(MMRESULT result) {
  openRefusedFormat = result == WAVERR_BADFORMAT;
  return WaveSucceeded(result);
}

bool RelayEngine::OpenOutput(int deviceId) {
  const WAVEFORMATEXTENSIBLE opened = format.DeviceFormat(format.Output());
  // The id wraps as the platform expects: -1 is WAVE_MAPPER, -2 is rejected.
  return Opened(wave->outOpen(&output.device, static_cast<UINT>(deviceId), &opened.Format,
                              reinterpret_cast<DWORD_PTR>(&OutputCallback), 0, CALLBACK_FUNCTION));
}

bool RelayEngine::OpenInput(int deviceId) {
  const WAVEFORMATEXTENSIBLE opened = format.DeviceFormat(format.Input());
  return Opened(wave->inOpen(&input.device, static_cast<UINT>(deviceId), &opened.Format,
                             reinterpret_cast<DWORD_PTR>(&InputCallback), 0, CALLBACK_FUNCTION));
}

void RelayEngine::CloseOutput() { CloseDevice(*wave, output.device); }

int RelayEngine::ClampBufferCount(int count) {
  return std::min(std::max(count, minimumBufferCount), maximumBufferCount);
}

bool RelayEngine::AllocateRing(int count, int size) {
  bufferCount = count;
  bufferSize = size;
  relayWake = KKernelHandle(wakeEvents->createEvent(nullptr, FALSE, FALSE, nullptr));
  if (!relayWake.IsOpen() || !AllocateRingMemory()) {
    relayWake.Close();
    FreeRingMemory();
    return false;
  }
  input.pending = 0;
  output.pending = 0;
  // The playback side's last place is the block of silence's.
  input.atDevice.reset(new std::atomic<bool>[count]());
  output.atDevice.reset(new std::atomic<bool>[count + 1]());
  playbackStartRefused = false;
  prebufferCount = count / 2;
  input.done.reset(new KItemList<WAVEHDR>(doneQueueStep, true));
  output.done.reset(new KItemList<WAVEHDR>(doneQueueStep, true));
  prebuffering = true;
  playbackIndex = 0;
  pluginOutput.Begin(BlockFrames(), CaptureBlockBytes() / format.Output().BytesPerFrame(),
                     format.Output().BytesPerFrame());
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
  if (!WaveSucceeded(wave->inStart(input.device))) return StartRefusal::captureStart;
  return StartRefusal::none;
}

void RelayEngine::EndRunning() { running = false; }

RelayEngine::CloseRefusal RelayEngine::CloseDevices() {
  StopAndResetDevices();
  UnprepareReturnedHeaders(input);
  UnprepareReturnedHeaders(output);
  if (silenceHeader && (silenceHeader->dwFlags & WHDR_PREPARED))
    UnprepareHeader(*wave, output.device, silenceHeader);
  return CloseDeviceHandles();
}

void RelayEngine::FreeRing() {
  // Headers still listed are simply dropped with the lists. The devices are
  // closed, so no callback sets the wake-up any more (one that refused its
  // close hands back only headers of no ring in use, which wake nothing).
  input.done.reset();
  output.done.reset();
  relayWake.Close();
  FreeRingMemory();
  // The devices are closed: whatever they had not handed back is gone with
  // them (a device that vanished keeps its headers to the end).
  input.pending = 0;
  output.pending = 0;
}

void RelayEngine::StopAndResetDevices() {
  wave->inStop(input.device);
  wave->inReset(input.device);
  wave->outReset(output.device);
}

// After the resets every header is back from its device, but those the relay
// had not yet taken off a done-queue, and those the resets handed back, are
// still prepared. They are unprepared while the devices are open: a closed
// handle refuses the call.
template <typename Device>
void RelayEngine::UnprepareReturnedHeaders(RelayDirection<Device>& side) {
  if (!side.headers) return;
  for (int i = 0; i < bufferCount; ++i)
    if (side.headers[i] && (side.headers[i]->dwFlags & WHDR_PREPARED))
      UnprepareHeader(*wave, side.device, side.headers[i]);
}

RelayEngine::CloseRefusal RelayEngine::CloseDeviceHandles() {
  input.keptOpen = !WaveSucceeded(CloseDevice(*wave, input.device));
  output.keptOpen = !WaveSucceeded(CloseDevice(*wave, output.device));
  if (input.keptOpen) return CloseRefusal::input;
  if (output.keptOpen) return CloseRefusal::output;
  return CloseRefusal::none;
}

template <typename Device>
void* RelayEngine::HoldBlock(RelayDirection<Device>& side, SIZE_T bytes) {
  side.memory.emplace_back(ringAllocationFlags, bytes, globalMemory->globalAlloc, globalMemory->globalFree);
  void* block = side.memory.back().Get();
  if (block) std::memset(block, 0, bytes);
  return block;
}

// One side's block array, its blocks, its header array and its headers, in
// that order; it stops at the first refusal. The arrays start zeroed, so a
// side cut short holds null for what it lacks.
template <typename Device>
bool RelayEngine::AllocateSide(RelayDirection<Device>& side, SIZE_T blockBytes) {
  const SIZE_T arrayBytes = sizeof(void*) * bufferCount;
  // Two arrays, N blocks and N headers, and on the playback side the silence
  // block and its header: the vector never moves its holders.
  side.memory.reserve(2 * bufferCount + 4);
  if (!Take(side.blocks, HoldBlock(side, arrayBytes))) return false;
  for (int i = 0; i < bufferCount; ++i)
    if (!Take(side.blocks[i], HoldBlock(side, blockBytes))) return false;
  if (!Take(side.headers, HoldBlock(side, arrayBytes))) return false;
  for (int i = 0; i < bufferCount; ++i)
    if (!Take(side.headers[i], HoldBlock(side, waveHeaderBytes))) return false;
  return true;
}

template <typename Device>
void RelayEngine::FreeSide(RelayDirection<Device>& side) {
  side.blocks = nullptr;
  side.headers = nullptr;
  side.atDevice.reset();
  if (side.keptOpen)
    for (KLockedGlobalBlock& block : side.memory) keptMemory.push_back(std::move(block));
  side.keptOpen = false;
  side.memory.clear();
}

// Capture, playback, then the silence block and its header with playback's.
bool RelayEngine::AllocateRingMemory() {
  return AllocateSide(input, CaptureBlockBytes()) && AllocateSide(output, OutputBlockBytes()) &&
         Take(silenceBlock, HoldBlock(output, OutputBlockBytes())) &&
         Take(silenceHeader, HoldBlock(output, waveHeaderBytes));
}

void RelayEngine::FreeRingMemory() {
  silenceBlock = nullptr;
  silenceHeader = nullptr;
  FreeSide(input);
  FreeSide(output);
}
