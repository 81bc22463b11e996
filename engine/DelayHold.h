// The rule that holds the relay's delay where it started. It is shown the
// playback queue's level on every pass of the relay, and each buffer about
// to be played; it answers when a whole buffer should be left out (the
// queue grew: an underrun inserted silence, or the output clock is slower)
// or a buffer of silence added (the queue shrank: the output clock is
// faster).
//
// How it works
//
// The level is the audio written to the output device and not yet handed
// back as played, in frames. It climbs by a buffer at each write and falls
// by one at each header played, in bursts on both sides, so it is read
// through its mean over a short look (50 ms), each level weighed by how long
// it lasted. (Read at the writes only, the mean depends on where the
// device's returns fall between the captures: under Wine that moved by a
// buffer and a half after an underrun, for a minute, while the delay did
// not.) Each level is whole buffers, but the mean of a look is not: a queue
// that moves by a part of a buffer shows in it.
// The means settle for a second after the start, and their mean over the
// next three seconds is the steady level (a shorter learning catches Wine's
// own moves, below, and holds a level a buffer off for the whole run). From
// then on a correction is due when the looks' means over the last three
// seconds average more than one buffer off the steady level. It is made at
// the next quiet buffer, or after half a second without one; the looks held
// are then moved by the buffer it moved the level (a level three buffers off
// is taken back in three corrections about a second apart).
//
// Under Wine the queue's share in winmm moves by a buffer or two now and
// then, for a second or so, while the delay stays (the sound server holds
// that much more or less): a shorter window corrected that back and forth on
// one clock without load. A level that has moved for good still dips back
// now and then for a look or two; the window's mean sees through both. And
// as the window's mean is what is held, so is any longer one: a queue that
// sits just inside the band on most looks cannot stay past it on average.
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

  // The queue's level now, at `nowMs` on a millisecond clock; it lasts until
  // the next call.
  void Observe(long queuedFrames, unsigned long nowMs);
  // True when a correction waits for a quiet buffer: only then does the
  // next buffer matter, and the caller need to look at its samples.
  bool CorrectionDue() const { return due != Correction::none; }
  // The next buffer, and whether it is quiet. The answer applies to it.
  Correction Next(bool quiet);

  bool Holding() const { return phase != Phase::standingAside; }
  bool Learned() const { return phase == Phase::holding; }
  long SteadyLevel() const { return steadyLevel; }

  // The rule's times, in seconds.
  static constexpr double lookSeconds = 0.05;       // longer than Wine's capture bursts (10-20 ms)
  static constexpr double settleSeconds = 1.0;      // the output's start-up is over by then
  static constexpr double learnSeconds = 3.0;       // several of Wine's own moves, see above
  static constexpr double windowSeconds = 3.0;      // a shorter change is Wine's own, see above
  static constexpr double quietWaitSeconds = 0.5;   // the longest a correction waits for quiet
  // From the moment the level has left the band for good to the correction,
  // at most (a level just past the band, with the window full of it).
  static constexpr double reactionSeconds = windowSeconds + quietWaitSeconds + 2 * lookSeconds;

  // A buffer is quiet when no sample's magnitude exceeds this: -50 dBFS
  // (32768 x 10^(-50/20) = 103.6). That is below the noise floor of most
  // microphones and line inputs, so a buffer left out or added there is not
  // heard as a click.
  static constexpr int quietPeak = 103;
  static bool IsQuiet(const short* samples, int count);

 private:
  enum class Phase { standingAside, settling, learning, holding };
  void EndLook(long mean);
  void LookAfresh();

  Phase phase = Phase::standingAside;
  int bufferFrames = 0;
  int quietWaitBuffers = 0;  // the longest wait for a quiet buffer
  int looksLeft = 0;         // in the settling or learning phase
  long learnedSum = 0;
  long steadyLevel = 0;
  bool observed = false;     // a level is known since lastMs
  long lastLevel = 0;
  unsigned long lastMs = 0;
  unsigned long lookMs = 0;  // how long this look has lasted
  long long lookSum = 0;     // of its levels times how long each lasted
  // The means of the last windowLooks looks, in a ring, and their sum.
  static constexpr int windowLooks = static_cast<int>(windowSeconds / lookSeconds + 0.5);
  long windowMeans[windowLooks] = {};
  long windowSum = 0;
  int looksHeld = 0;
  int nextLook = 0;
  Correction due = Correction::none;
  int waitLeft = 0;
};
