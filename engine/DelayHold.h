// The rule that holds the relay's delay where it started. Each buffer about
// to be played is shown to it with the playback queue's level; it answers
// when a whole buffer should be left out (the queue grew: an underrun
// inserted silence, or the output clock is slower) or a buffer of silence
// added (the queue shrank: the output clock is faster).
//
// How it works
//
// The level is the audio written to the output device and not yet handed
// back as played, in frames, taken before each buffer is written. Captures arrive in bursts,
// so the level is read through its floor over a short look (about 50 ms);
// the floors settle for half a second after the start, and the mean of the
// floors over the next half second is the steady level. From then on a
// correction is due when the floor has stayed more than three quarters of a
// buffer off the steady level for half a second. It is made at the next
// quiet buffer, or after half a second without one.
//
// The band is three quarters of a buffer, not a whole one: confirming a
// change and waiting for a quiet buffer take up to a second, and at 1000 ppm
// the clocks drift a millisecond in that time, so the delay still stays
// within one buffer of its steady level. A correction moves the level by one
// buffer and so lands a quarter buffer inside the other side of the band:
// jitter smaller than half a buffer never swings it back.
//
// Everything is counted in buffers and frames; nothing allocates.
#pragma once

class DelayHold {
 public:
  enum class Correction { none, drop, addSilence };

  // A new run of buffers of `bufferFrames` frames each.
  void Begin(int bufferFrames);
  // No correction until the next Begin (the hold is off, or no run yet).
  void StandAside();

  // True when a correction waits for a quiet buffer: only then does the
  // caller need to look at the buffer's samples.
  bool CorrectionDue() const { return due != Correction::none; }
  // The next buffer, with the queue's level before it is written, and
  // whether it is quiet (looked at only while a correction is due). The
  // answer applies to this buffer.
  Correction Next(long queuedFrames, bool quiet);

  bool Holding() const { return phase != Phase::standingAside; }
  bool Learned() const { return phase == Phase::holding; }
  long SteadyLevel() const { return steadyLevel; }

  // A buffer is quiet when no sample's magnitude exceeds this: -50 dBFS
  // (32768 x 10^(-50/20) = 103.6). That is below the noise floor of most
  // microphones and line inputs, so a buffer left out or added there is not
  // heard as a click.
  static constexpr int quietPeak = 103;
  static bool IsQuiet(const short* samples, int count);

 private:
  enum class Phase { standingAside, settling, learning, holding };
  void EndLook(long floor);

  Phase phase = Phase::standingAside;
  int bufferFrames = 0;
  int lookBuffers = 0;       // buffers per look
  int quietWaitBuffers = 0;  // the longest wait for a quiet buffer
  int looksLeft = 0;         // in the settling or learning phase
  long learnedSum = 0;
  long steadyLevel = 0;
  int buffersInLook = 0;
  long lookFloor = 0;
  int aboveRun = 0;          // looks in a row above the band
  int belowRun = 0;          // looks in a row below it
  Correction due = Correction::none;
  int waitLeft = 0;
};
