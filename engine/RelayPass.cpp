// The relay pass, the two device callbacks and the input overflow.
//
// How it works
//
// The ring has N capture blocks and N playback blocks, each with its own
// wave header; capture header/block i and playback header/block i always
// belong together, so the audio captured into block b is played from block b.
//
// Start hands capture headers 0 ... N/2 - 1 to the input device. Every header
// the device fills comes back through InputCallback onto input.done; a pass
// takes the oldest one, b, and at once re-arms header j = (b + N/2) mod N, so
// half the ring is always at the capture device or waiting in input.done (five
// of eleven for N = 11: N/2 rounds down). The k-th captured buffer of a run
// uses index k mod N.
//
// Playback holds back the first N/2 captured buffers and writes them as one
// batch (headers 0 ... N/2 - 1 in order) while the output device is paused:
// it starts with a cushion of N/2 buffers. From then on every buffer is
// written as soon as it is relayed, and the delay hold (DelayHold.h) keeps
// the cushion where it started: it may leave out a captured buffer, or add
// the ring's one block of silence before one. Played headers come back through OutputCallback onto
// output.done, and each pass unprepares at most one of them.
//
// Who owns a header when:
//  - capture header: the device from waveInAddBuffer until it is marked done;
//    then input.done; then the relay thread for the rest of the pass that took
//    it. Capture header j is re-armed only if it is not waiting in input.done:
//    finding it there means the capture ring is overrun, and the process ends.
//  - playback header: the device from waveOutWrite until it is marked done
//    (WHDR_INQUEUE is set meanwhile); then output.done until a pass unprepares
//    it. A playback block whose header is still queued is never overwritten:
//    the captured buffer is dropped and counted in overflowCount instead.
//  - the callbacks only lower a pending count and append to a done-queue; the
//    relay thread is the only one that takes entries off.
//
// Nothing here allocates: the ring is fixed and the queues have room for more
// headers than the ring holds.
#include "engine/RelayEngine.h"

#include <cstring>

#include "engine/RelayFormat.h"
#include "winamp/WinampDsp.h"

namespace {

// Both queues empty: wait a little before looking again.
const DWORD idleSleepMs = 5;

const UINT exitAfterInputOverflow = 1;

// Shared by both callbacks: a done header is counted back and queued; the
// open and close messages, and headers not marked done, are ignored.
template <typename Device>
void QueueDoneHeader(bool running, UINT message, UINT doneMessage, DWORD_PTR parameter,
                     RelayDirection<Device>& side) {
  if (!running || message != doneMessage) return;
  WAVEHDR* header = reinterpret_cast<WAVEHDR*>(parameter);
  if (!(header->dwFlags & WHDR_DONE)) return;
  side.pending -= 1;
  side.returned += 1;
  side.done->Append(header);
}

}  // namespace

void CALLBACK RelayEngine::InputCallback(HWAVEIN, UINT message, DWORD_PTR, DWORD_PTR header,
                                         DWORD_PTR) {
  QueueDoneHeader(relayEngine.running, message, WIM_DATA, header, relayEngine.input);
}

void CALLBACK RelayEngine::OutputCallback(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR header,
                                          DWORD_PTR) {
  QueueDoneHeader(relayEngine.running, message, WOM_DONE, header, relayEngine.output);
}

void RelayEngine::RelayPass() {
  // Nothing captured: return a played header if there is one, else idle.
  if (input.done->GetCount() == 0) {
    if (output.done->GetCount() == 0)
      Sleep(idleSleepMs);
    else
      UnprepareOldestPlayed();
    return;
  }

  // The oldest captured header and its index; the device is done with it.
  WAVEHDR* captured = input.done->GetAt(0);
  input.done->RemoveFirst();
  int b = 0;
  while (input.headers[b] != captured) ++b;
  UnprepareHeader(*wave, input.device, captured);

  // Re-arm the header half a ring ahead, unless it is still waiting to
  // be relayed: then capture has overrun the ring.
  int j = (b + prebufferCount) % bufferCount;
  if (input.done->IndexOf(input.headers[j]) != -1) HandleInputOverflow();
  ArmCapture(j);

  // The plug-in works on the captured block in place.
  if (dspModule && !bypass)
    dspModule->ModifySamples(dspModule, reinterpret_cast<short*>(input.blocks[b]),
                             BlockFrames(), relayBitsPerSample, relayChannels,
                             frameRate);

  // Playback has fallen a whole ring behind: drop this buffer.
  if (output.headers[b]->dwFlags & WHDR_INQUEUE) {
    overflowCount += 1;
    return;
  }

  // Into the playback block with the same index; out as the first batch,
  // or at once once the batch is out.
  std::memcpy(output.blocks[b], input.blocks[b], BlockBytes());
  if (prebuffering) {
    if (b == prebufferCount - 1) {
      WriteFirstBatch();
      prebuffering = false;
    }
  } else {
    PlayHeld(b);
  }

  // At most one played header is taken back per pass.
  if (output.done->GetCount() != 0) UnprepareOldestPlayed();
}

// Capture header `index` describes capture block `index`, emptied, and goes
// to the input device; only a header the device took is counted pending.
RelayEngine::StartRefusal RelayEngine::ArmCapture(int index) {
  WAVEHDR* header = input.headers[index];
  DescribeBlock(header, input.blocks[index]);
  std::memset(input.blocks[index], 0, BlockBytes());
  if (!WaveSucceeded(wave->inPrepareHeader(input.device, header, waveHeaderBytes)))
    return StartRefusal::headerPreparation;
  if (!WaveSucceeded(wave->inAddBuffer(input.device, header, waveHeaderBytes)))
    return StartRefusal::bufferQueue;
  input.pending += 1;
  return StartRefusal::none;
}

// Started with a single buffer, Wine's output plays it and runs dry before
// the next arrives, and that stall stays in the delay. Paused, the device
// starts with the whole batch in hand. A device that cannot pause gets the
// batch as it comes.
void RelayEngine::WriteFirstBatch() {
  bool paused = WaveSucceeded(wave->outPause(output.device));
  for (int k = 0; k < prebufferCount; ++k) WritePlayback(output.headers[k], output.blocks[k]);
  if (paused) wave->outRestart(output.device);
  if (holdDelay)
    delayHold.Begin(BlockFrames(), frameRate);
  else
    delayHold.StandAside();
}

// Playback block `index` goes out, unless the delay hold leaves it out or
// adds the block of silence before it (which waits while that block is
// still queued). The queue's level is the blocks written and not yet
// played back: winmm's position cannot stand in for it, since Wine reports
// there what it has passed on to the sound server, not what was heard.
void RelayEngine::PlayHeld(int index) {
  DelayHold::Correction correction = DelayHold::Correction::none;
  if (delayHold.Holding()) {
    bool quiet = delayHold.CorrectionDue() &&
                 DelayHold::IsQuiet(reinterpret_cast<short*>(output.blocks[index]), bufferSize);
    const bool silenceBack = !(silenceHeader->dwFlags & WHDR_INQUEUE);
    correction = delayHold.Next(static_cast<long>(output.pending) * BlockFrames(), quiet, silenceBack);
  }
  if (correction == DelayHold::Correction::drop) {
    heldDrops += 1;
    return;
  }
  if (correction == DelayHold::Correction::addSilence) {
    WritePlayback(silenceHeader, silenceBlock);
    heldSilences += 1;
  }
  WritePlayback(output.headers[index], output.blocks[index]);
}

void RelayEngine::WritePlayback(WAVEHDR* header, char* block) {
  DescribeBlock(header, block);
  wave->outPrepareHeader(output.device, header, waveHeaderBytes);
  wave->outWrite(output.device, header, waveHeaderBytes);
  output.pending += 1;
}

// A header made fresh for its block: nothing recorded, no flags, no loops.
void RelayEngine::DescribeBlock(WAVEHDR* header, char* block) {
  header->lpData = block;
  header->dwBufferLength = BlockBytes();
  header->dwBytesRecorded = 0;
  header->dwUser = 0;
  header->dwFlags = 0;
  header->dwLoops = 0;
}

void RelayEngine::UnprepareOldestPlayed() {
  WAVEHDR* played = output.done->GetAt(0);
  output.done->RemoveFirst();
  UnprepareHeader(*wave, output.device, played);
}

// Ends the process from the relay thread, once the application's notice is
// given. Settings are not saved and the plug-in is not ended on this path.
void RelayEngine::HandleInputOverflow() {
  StopAndResetDevices();
  CloseDeviceHandles();
  if (inputOverflowNotice) inputOverflowNotice();
  ExitProcess(exitAfterInputOverflow);
}
