#include "engine/DelayHold.h"

#include <cmath>
#include <cstdlib>

#include "engine/RelayFormat.h"

namespace {

int BuffersIn(double seconds, int bufferFrames) {
  int buffers = static_cast<int>(std::ceil(seconds * relayFramesPerSecond / bufferFrames));
  return buffers < 1 ? 1 : buffers;
}

int LooksIn(double seconds) {
  return static_cast<int>(std::lround(seconds / DelayHold::lookSeconds));
}

const unsigned long lookMsLong = static_cast<unsigned long>(DelayHold::lookSeconds * 1000 + 0.5);

}  // namespace

void DelayHold::Begin(int frames) {
  *this = DelayHold();
  bufferFrames = frames;
  quietWaitBuffers = BuffersIn(quietWaitSeconds, frames);
  phase = Phase::settling;
  looksLeft = LooksIn(settleSeconds);
}

void DelayHold::StandAside() {
  phase = Phase::standingAside;
  due = Correction::none;
}

void DelayHold::Observe(long queuedFrames, unsigned long nowMs) {
  if (phase == Phase::standingAside) return;
  if (observed && due == Correction::none) {
    const unsigned long lasted = nowMs - lastMs;  // unsigned: right across the clock's wrap
    lookSum += static_cast<long long>(lastLevel) * lasted;
    lookMs += lasted;
    if (lookMs >= lookMsLong) {
      const long mean = static_cast<long>(lookSum / lookMs);
      LookAfresh();
      EndLook(mean);
    }
  }
  observed = true;
  lastLevel = queuedFrames;
  lastMs = nowMs;
}

DelayHold::Correction DelayHold::Next(bool quiet) {
  if (due == Correction::none) return Correction::none;
  if (!quiet && --waitLeft > 0) return Correction::none;
  Correction made = due;
  due = Correction::none;
  LookAfresh();
  observed = false;  // the level last shown moves by a buffer now: it counts no longer
  // The looks held are taken as they would have been with this correction
  // made before them, so a level that moved by several buffers is taken back
  // one buffer after another, without a whole window of waiting each time.
  const long moved = made == Correction::drop ? -bufferFrames : bufferFrames;
  for (int i = 0; i < looksHeld; ++i) windowMeans[i] += moved;
  windowSum += moved * looksHeld;
  return made;
}

void DelayHold::LookAfresh() {
  lookSum = 0;
  lookMs = 0;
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
  if (looksHeld == windowLooks) {
    windowSum -= windowMeans[nextLook];
  } else {
    ++looksHeld;
  }
  windowMeans[nextLook] = mean;
  windowSum += mean;
  nextLook = (nextLook + 1) % windowLooks;
  if (looksHeld < windowLooks) return;
  // The window's mean against the band, without rounding it: sums of looks.
  const long offset = windowSum - steadyLevel * windowLooks;
  const long band = static_cast<long>(bufferFrames) * windowLooks;
  if (offset > band) {
    due = Correction::drop;
  } else if (offset < -band) {
    due = Correction::addSilence;
  } else {
    return;
  }
  waitLeft = quietWaitBuffers;
}

bool DelayHold::IsQuiet(const short* samples, int count) {
  for (int i = 0; i < count; ++i)
    if (std::abs(samples[i]) > quietPeak) return false;
  return true;
}
