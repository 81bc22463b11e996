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
// not: a queue that moves by a part of a buffer shows in it. (A floor, whole
// buffers again, would let the delay move by up to two before a correction,
// and would answer each part-buffer underrun with a whole buffer left out.)
// The means settle for half a second after the start, and their mean over
// the next half second is the steady level. From then on a correction is
// due when the look's mean has been more than one buffer off the steady
// level, on the same side, for two of the last three seconds (since the last
// correction). It is made at the next quiet buffer, or after half a second
// without one.
//
// Under Wine the queue's share in winmm moves by a buffer or two now and
// then, for a second or so, while the delay stays (the sound server holds
// that much more or less): a shorter wait corrected that back and forth on
// one clock without load. A level that has moved for good still dips back
// now and then for a look or two, so the looks off the band are counted,
// not required in a row.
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

  // The rule's times, in seconds.
  static constexpr double lookSeconds = 0.05;       // longer than Wine's capture bursts (10-20 ms)
  static constexpr double sustainSeconds = 2.0;     // a shorter change is Wine's own, see above
  static constexpr double windowSeconds = 3.0;      // within which those two seconds count
  static constexpr double quietWaitSeconds = 0.5;   // the longest a correction waits for quiet
  // From the moment the level has left the band for good to the correction,
  // at most (on a level that does not dip back).
  static constexpr double reactionSeconds = sustainSeconds + quietWaitSeconds + 2 * lookSeconds;

  // A buffer is quiet when no sample's magnitude exceeds this: -50 dBFS
  // (32768 x 10^(-50/20) = 103.6). That is below the noise floor of most
  // microphones and line inputs, so a buffer left out or added there is not
  // heard as a click.
  static constexpr int quietPeak = 103;
  static bool IsQuiet(const short* samples, int count);

 private:
  enum class Phase { standingAside, settling, learning, holding };
  void EndLook(long mean);

  Phase phase = Phase::standingAside;
  int bufferFrames = 0;
  int lookBuffers = 0;       // buffers per look
  int quietWaitBuffers = 0;  // the longest wait for a quiet buffer
  int looksLeft = 0;         // in the settling or learning phase
  long learnedSum = 0;
  long steadyLevel = 0;
  int buffersInLook = 0;
  long lookSum = 0;          // of the levels read in this look
  // The last windowLooks looks, each above the band (+1), below it (-1) or
  // within it (0), in a ring; and how many of those held are above or below.
  static constexpr int windowLooks = static_cast<int>(windowSeconds / lookSeconds + 0.5);
  signed char offBand[windowLooks] = {};
  int looksHeld = 0;
  int nextLook = 0;
  int looksAbove = 0;
  int looksBelow = 0;
  Correction due = Correction::none;
  int waitLeft = 0;
};
