#include "engine/DelayHold.h"

#include <cmath>
#include <cstdlib>

#include "engine/RelayFormat.h"

namespace {

// The start's phases, in seconds; see How it works in the header.
const double settleSeconds = 0.5;    // the output's start-up is over by then
const double learnSeconds = 0.5;

int BuffersIn(double seconds, int bufferFrames) {
  int buffers = static_cast<int>(std::ceil(seconds * relayFramesPerSecond / bufferFrames));
  return buffers < 1 ? 1 : buffers;
}

int LooksIn(double seconds) {
  return static_cast<int>(std::lround(seconds / DelayHold::lookSeconds));
}

}  // namespace

void DelayHold::Begin(int frames) {
  *this = DelayHold();
  bufferFrames = frames;
  lookBuffers = BuffersIn(lookSeconds, frames);
  quietWaitBuffers = BuffersIn(quietWaitSeconds, frames);
  phase = Phase::settling;
  looksLeft = LooksIn(settleSeconds);
}

void DelayHold::StandAside() {
  phase = Phase::standingAside;
  due = Correction::none;
}

DelayHold::Correction DelayHold::Next(long queuedFrames, bool quiet) {
  if (phase == Phase::standingAside) return Correction::none;
  if (due != Correction::none) {
    if (!quiet && --waitLeft > 0) return Correction::none;
    Correction made = due;
    due = Correction::none;
    buffersInLook = 0;  // the level moved by a buffer: look afresh
    return made;
  }
  lookSum = buffersInLook == 0 ? queuedFrames : lookSum + queuedFrames;
  if (++buffersInLook == lookBuffers) {
    buffersInLook = 0;
    EndLook(lookSum / lookBuffers);
  }
  return Correction::none;
}

void DelayHold::EndLook(long mean) {
  switch (phase) {
    case Phase::settling:
      if (--looksLeft == 0) {
        phase = Phase::learning;
        looksLeft = LooksIn(learnSeconds);
      }
      return;
    case Phase::learning:
      learnedSum += mean;
      if (--looksLeft == 0) {
        steadyLevel = learnedSum / LooksIn(learnSeconds);
        phase = Phase::holding;
      }
      return;
    case Phase::holding:
      break;
    case Phase::standingAside:
      return;
  }
  const long band = bufferFrames;
  const signed char side = mean > steadyLevel + band ? 1 : mean < steadyLevel - band ? -1 : 0;
  if (looksHeld == windowLooks) {
    const signed char oldest = offBand[nextLook];
    looksAbove -= oldest > 0;
    looksBelow -= oldest < 0;
  } else {
    ++looksHeld;
  }
  offBand[nextLook] = side;
  nextLook = (nextLook + 1) % windowLooks;
  looksAbove += side > 0;
  looksBelow += side < 0;
  const int sustainLooks = LooksIn(sustainSeconds);
  if (looksAbove < sustainLooks && looksBelow < sustainLooks) return;
  due = looksAbove >= sustainLooks ? Correction::drop : Correction::addSilence;
  waitLeft = quietWaitBuffers;
  looksHeld = nextLook = looksAbove = looksBelow = 0;  // the level moves: count afresh
}

bool DelayHold::IsQuiet(const short* samples, int count) {
  for (int i = 0; i < count; ++i)
    if (std::abs(samples[i]) > quietPeak) return false;
  return true;
}
