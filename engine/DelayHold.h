// The rule that holds the relay's delay where it started. Each buffer about
// to be played is shown to it with the playback queue's level; it answers
// when a whole buffer should be left out (the queue grew: an underrun
// inserted silence, or the output clock is slower) or a buffer of silence
// added (the queue shrank: the output clock is faster).
//
// How it works
//
// The level is the audio written to the output device and not yet handed
// back as played, in frames, taken before each buffer is written. Captures
// arrive in bursts, and the level read before each write of a burst climbs
// by a buffer each time, so it is read through its mean over a short look
// (about 50 ms). Each level read is whole buffers, but the mean of a look is
// not: a queue that moves by a part of a buffer shows in it.
//
// The device takes audio off the queue in periods of its own (10 ms, both
// for Windows' audio engine and for Wine), and where its periods fall
// against the captures moves: the looks climb by up to a period and fall
// back over seconds, or step by one and stay, while the delay stays (seen
// on one clock without load, in a queue of 5.8 ms buffers). So the level is
// known only to within a period, and the hold compares seconds of looks,
// not looks:
//  - after the output's start-up (half a second), the looks of the next
//    five seconds fill a window, and their mean is the steady level;
//  - from then on each look replaces the window's oldest, and a correction
//    is due when the window's mean is off the steady level by more than the
//    band: a device period and a buffer;
//  - it is made at the next quiet buffer, or after half a second without
//    one;
//  - the looks are kept as the level would be without the corrections made,
//    and compared with the steady level moved by them, so the window's
//    mean takes each correction at once and the window never starts over.
//
// Everything is counted in buffers and frames; nothing allocates.
#pragma once

#include "engine/RelayFormat.h"

class DelayHold {
 public:
  enum class Correction { none, drop, addSilence };

  // A new run of buffers of `bufferFrames` frames each, `framesPerSecond`
  // of them a second: the rule's times are counted in these frames.
  void Begin(int bufferFrames, int framesPerSecond);
  // No correction until the next Begin (the hold is off, or no run yet).
  void StandAside();

  // True when a correction waits for a quiet buffer: only then does the
  // caller need to look at the buffer's samples.
  bool CorrectionDue() const { return due != Correction::none; }
  // The next buffer, with the queue's level before it is written, whether
  // it is quiet (looked at only while a correction is due), and whether a
  // buffer of silence can be added before it (the caller's one block of
  // silence is not still queued). The answer applies to this buffer; an
  // addition due waits while none can be made.
  Correction Next(long queuedFrames, bool quiet, bool silencePossible = true);

  bool Holding() const { return phase != Phase::standingAside; }
  bool Learned() const { return phase == Phase::holding; }
  long SteadyLevel() const { return steadyLevel; }

  // How far the window's mean may lie off the steady level, in frames.
  static long BandFrames(int bufferFrames, int framesPerSecond);

  // The rule's times, in seconds.
  static constexpr double lookSeconds = 0.05;          // longer than Wine's capture bursts (10-20 ms)
  static constexpr double windowSeconds = 5.0;         // to average the device's slow moves, see above
  static constexpr double quietWaitSeconds = 0.5;      // the longest a correction waits for quiet
  static constexpr double devicePeriodSeconds = 0.01;  // how well the level is known, see above
  // From the moment a steadily drifting level passes the band to the
  // correction, at most: the window's mean trails the level by half the
  // window, then the last look and the wait for quiet.
  static constexpr double reactionSeconds = windowSeconds / 2 + lookSeconds + quietWaitSeconds;

  // A buffer is quiet when no sample's magnitude exceeds this, at 16 bits:
  // -50 dBFS (32768 x 10^(-50/20) = 103.6), and as much of full scale at
  // other bits. That is below the noise floor of most microphones and line
  // inputs, so a buffer left out or added there is not heard as a click.
  static constexpr int quietPeak = 103;
  static bool IsQuiet(const char* block, int frames, const SampleLayout& layout);

 private:
  enum class Phase { standingAside, settling, learning, holding };
  void EndLook(long mean);

  Phase phase = Phase::standingAside;
  int bufferFrames = 0;
  int framesPerSecond = 0;
  int lookBuffers = 0;       // buffers per look
  int quietWaitBuffers = 0;  // the longest wait for a quiet buffer
  int settleLooksLeft = 0;
  long steadyLevel = 0;
  long corrected = 0;        // frames the corrections made took off the queue (- for added)
  int buffersInLook = 0;
  long lookSum = 0;          // of the levels read in this look
  // The last windowLooks looks, without the corrections, in a ring.
  static constexpr int windowLooks = static_cast<int>(windowSeconds / lookSeconds + 0.5);
  long window[windowLooks] = {};
  long windowSum = 0;
  int looksHeld = 0;
  int nextLook = 0;
  Correction due = Correction::none;
  int waitLeft = 0;
};
