// The relay pass, the two device callbacks and the input overflow.
//
// How it works
//
// The ring has N capture blocks and N playback blocks, each with its own
// wave header. The plug-in's output goes through a queue (PluginOutput.h)
// and playback takes it in whole buffers: the k-th buffer taken uses
// playback block k mod N. Without a plug-in, with Bypass, or through one
// that returns the count it was given, that is the k-th captured buffer, so
// the audio captured into block b is played from block b.
//
// Start hands capture headers 0 ... N/2 - 1 to the input device. Every header
// the device fills comes back through InputCallback onto input.done; a pass
// takes the oldest one, b, and at once re-arms header j = (b + N/2) mod N, so
// half the ring is always at the capture device or waiting in input.done (five
// of eleven for N = 11: N/2 rounds down). The k-th captured buffer of a run
// uses index k mod N.
//
// Playback holds back the first N/2 buffers it takes and writes them as one
// batch (headers 0 ... N/2 - 1 in order) while the output device is paused:
// it starts with a cushion of N/2 buffers, after the plug-in's first output.
// From then on every buffer is written as soon as it is taken, and the
// delay hold (DelayHold.h), which begins with the batch, keeps
// the cushion where it started: it may leave out a captured buffer, or add
// the ring's one block of silence before one. Played headers come back through OutputCallback onto
// output.done, and each pass unprepares at most one of them.
//
// Each captured buffer's level is measured once, as the device delivered
// it (SignalPeaks.h), and so is each buffer the plug-in hands back as it is
// played; without the plug-in the played level is the captured one. The
// window takes the loudest since its last look.
//
// A pass that finds both queues empty waits on the wake-up event, which
// both callbacks set after queuing a header, for at most idleWaitMs: a
// captured buffer is relayed as soon as it is back, and the thread still
// looks for a stop request at least every idleWaitMs.
//
// Who owns a header when:
//  - capture header: the device from waveInAddBuffer until it is marked done;
//    then input.done; then the relay thread for the rest of the pass that took
//    it. Capture header j is re-armed only if it is not waiting in input.done:
//    finding it there means the capture ring is overrun, and the process ends.
//  - playback header: the device from waveOutWrite until its callback hands
//    it back (the device marks it done a moment before); then output.done
//    until a pass unprepares it. A playback block whose header the callback
//    has not handed back is never overwritten: the buffer due there is
//    dropped and counted in overflowCount instead. So every header written
//    is counted back exactly once.
//  - the callbacks only lower a pending count, append to a done-queue and set
//    the wake-up, for headers of the ring in use; the relay thread is the only
//    one that takes entries off.
//
// Nothing here allocates: the ring is fixed, the queues have room for more
// headers than the ring holds, and the plug-in's queue took its room at Start.
#include "engine/RelayEngine.h"

#include <cstring>

#include "winamp/WinampDsp.h"

namespace {

// Both queues empty: the longest wait for a device to hand a header back.
// A stop request is seen within it; a header back ends it at once.
const DWORD idleWaitMs = 5;

const UINT exitAfterInputOverflow = 1;

// The place of `header` in the ring in use (N for `extra`, playback's block
// of silence), found by its address alone: a header of an earlier ring, which
// a device that refused its close may still hand back, is never read.
// -1 for such a header.
template <typename Device>
int RingPlace(const RelayDirection<Device>& side, int count, const WAVEHDR* header, const WAVEHDR* extra) {
  if (!side.headers) return -1;
  for (int i = 0; i < count; ++i)
    if (side.headers[i] == header) return i;
  return extra && header == extra ? count : -1;
}

// Shared by both callbacks: a done header of the ring in use is counted back
// once and queued (true); the open and close messages, headers not marked
// done and headers of no ring in use are ignored.
template <typename Device>
bool QueueDoneHeader(bool running, UINT message, UINT doneMessage, DWORD_PTR parameter,
                     RelayDirection<Device>& side, int count, const WAVEHDR* extra) {
  if (!running || message != doneMessage) return false;
  WAVEHDR* header = reinterpret_cast<WAVEHDR*>(parameter);
  const int place = RingPlace(side, count, header, extra);
  if (place < 0 || !(header->dwFlags & WHDR_DONE) || !side.atDevice[place].exchange(false)) return false;
  side.pending -= 1;
  side.returned += 1;
  side.done->Append(header);
  return true;
}

}  // namespace

void CALLBACK RelayEngine::InputCallback(HWAVEIN, UINT message, DWORD_PTR, DWORD_PTR header,
                                         DWORD_PTR) {
  if (QueueDoneHeader(relayEngine.running, message, WIM_DATA, header, relayEngine.input,
                      relayEngine.bufferCount, nullptr))
    relayEngine.WakeRelayThread();
}

void CALLBACK RelayEngine::OutputCallback(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR header,
                                          DWORD_PTR) {
  if (QueueDoneHeader(relayEngine.running, message, WOM_DONE, header, relayEngine.output,
                      relayEngine.bufferCount, relayEngine.silenceHeader))
    relayEngine.WakeRelayThread();
}

// Set after the header is queued: a relay thread that found the queues
// empty just before is woken, and one that finds the header takes it
// without waiting (the event, left set, then ends its next wait early).
void RelayEngine::WakeRelayThread() { wakeEvents->setEvent(relayWake.Get()); }

void RelayEngine::RelayPass() {
  // Nothing captured: return a played header if there is one, else wait
  // for a device to hand one back.
  if (input.done->GetCount() == 0) {
    if (output.done->GetCount() == 0)
      wakeEvents->waitForSingleObject(relayWake.Get(), idleWaitMs);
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

  // The input's level is measured as the device delivered it. The channel
  // rule then makes the captured block the output's format in place; the
  // plug-in, told that format, works on it there and says how much of it
  // to play; playback takes what it hands back in whole buffers. What the
  // plug-in hands back is measured as it is played; without the plug-in the
  // output plays the input's samples, so its level is theirs.
  ChannelPeaks delivered;
  if (measuringLevels) {
    delivered = MeasurePeaks(input.blocks[b], BlockFrames(), format.Input());
    inputPeaks.Raise(delivered);
  }
  format.ApplyChannelRule(input.blocks[b], BlockFrames());
  const bool processing = dspModule && !bypass;
  if (processing) {
    const int returned = dspModule->ModifySamples(dspModule, reinterpret_cast<short*>(input.blocks[b]),
                                                  BlockFrames(), format.Output().bitsPerSample,
                                                  format.Output().channels, format.frameRate);
    pluginOutput.TakeProcessed(input.blocks[b], returned);
  } else {
    pluginOutput.TakeUnprocessed(input.blocks[b]);
    if (measuringLevels) outputPeaks.Raise(PlayedPeaks(delivered, format));
  }
  bool overflowed = false;
  while (const char* buffer = pluginOutput.NextBuffer()) {
    if (!PlayNext(buffer))
      overflowed = true;
    else if (processing && measuringLevels)
      outputPeaks.Raise(MeasurePeaks(buffer, BlockFrames(), format.Output()));
  }

  // At most one played header is taken back per pass, and none in a pass
  // that found playback behind.
  if (!overflowed && output.done->GetCount() != 0) UnprepareOldestPlayed();
}

// A buffer into the next playback block; out as part of the first batch,
// or at once once the batch is out. False, with the buffer dropped and
// counted, when that block is still the device's: playback has fallen a
// whole ring behind. Either way the buffer has used its block's turn.
bool RelayEngine::PlayNext(const char* buffer) {
  const int index = playbackIndex;
  playbackIndex = (playbackIndex + 1) % bufferCount;
  if (output.atDevice[index]) {
    overflowCount += 1;
    return false;
  }
  std::memcpy(output.blocks[index], buffer, OutputBlockBytes());
  if (prebuffering) {
    if (index == prebufferCount - 1) {
      WriteFirstBatch();
      prebuffering = false;
    }
  } else {
    PlayHeld(index);
  }
  return true;
}

// Capture header `index` describes capture block `index`, emptied, and goes
// to the input device; only a header the device took is counted pending.
RelayEngine::StartRefusal RelayEngine::ArmCapture(int index) {
  WAVEHDR* header = input.headers[index];
  DescribeBlock(header, input.blocks[index], InputBlockBytes());
  std::memset(input.blocks[index], 0, InputBlockBytes());
  if (!WaveSucceeded(wave->inPrepareHeader(input.device, header, waveHeaderBytes)))
    return StartRefusal::headerPreparation;
  input.atDevice[index] = true;  // before the device can hand it back
  if (!WaveSucceeded(wave->inAddBuffer(input.device, header, waveHeaderBytes))) {
    input.atDevice[index] = false;
    return StartRefusal::bufferQueue;
  }
  input.pending += 1;
  return StartRefusal::none;
}

// Started with a single buffer, Wine's output plays it and runs dry before
// the next arrives, and that stall stays in the delay. Paused, the device
// starts with the whole batch in hand. A device that cannot pause gets the
// batch as it comes.
void RelayEngine::WriteFirstBatch() {
  bool paused = WaveSucceeded(wave->outPause(output.device));
  for (int k = 0; k < prebufferCount; ++k) WritePlayback(k);
  if (paused && !WaveSucceeded(wave->outRestart(output.device))) playbackStartRefused = true;
  if (holdDelay)
    delayHold.Begin(BlockFrames(), format.frameRate);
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
                 DelayHold::IsQuiet(output.blocks[index], BlockFrames(), format.Output());
    const bool silenceBack = !output.atDevice[bufferCount];
    correction = delayHold.Next(static_cast<long>(output.pending) * BlockFrames(), quiet, silenceBack);
  }
  if (correction == DelayHold::Correction::drop) {
    heldDrops += 1;
    return;
  }
  if (correction == DelayHold::Correction::addSilence) {
    WritePlayback(bufferCount);
    heldSilences += 1;
  }
  WritePlayback(index);
}

// Playback place `place` goes to the output device: a block of the ring, or
// at N the block of silence. Only a header the device took is counted
// pending; one it refused is simply left out of the flow.
void RelayEngine::WritePlayback(int place) {
  const bool silence = place == bufferCount;
  WAVEHDR* header = silence ? silenceHeader : output.headers[place];
  DescribeBlock(header, silence ? silenceBlock : output.blocks[place], OutputBlockBytes());
  if (!WaveSucceeded(wave->outPrepareHeader(output.device, header, waveHeaderBytes))) return;
  output.atDevice[place] = true;  // before the device can hand it back
  if (!WaveSucceeded(wave->outWrite(output.device, header, waveHeaderBytes))) {
    output.atDevice[place] = false;
    return;
  }
  output.pending += 1;
}

// A header made fresh for its block of `bytes`: nothing recorded, no flags, no loops.
void RelayEngine::DescribeBlock(WAVEHDR* header, char* block, int bytes) {
  header->lpData = block;
  header->dwBufferLength = bytes;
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
