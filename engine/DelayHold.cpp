#include "engine/DelayHold.h"

#include <cmath>

#include "engine/SignalPeaks.h"

namespace {

// The output's start-up is over by then; see How it works in the header.
const double settleSeconds = 0.5;

int BuffersIn(double seconds, int bufferFrames, int framesPerSecond) {
  int buffers = static_cast<int>(std::ceil(seconds * framesPerSecond / bufferFrames));
  return buffers < 1 ? 1 : buffers;
}

}  // namespace

long DelayHold::BandFrames(int frames, int rate) {
  return frames + std::lround(devicePeriodSeconds * rate);
}

void DelayHold::Begin(int frames, int rate) {
  *this = DelayHold();
  bufferFrames = frames;
  framesPerSecond = rate;
  lookBuffers = BuffersIn(lookSeconds, frames, rate);
  quietWaitBuffers = BuffersIn(quietWaitSeconds, frames, rate);
  phase = Phase::settling;
  settleLooksLeft = static_cast<int>(std::lround(settleSeconds / lookSeconds));
}

void DelayHold::StandAside() {
  phase = Phase::standingAside;
  due = Correction::none;
}

DelayHold::Correction DelayHold::Next(long queuedFrames, bool quiet, bool silencePossible) {
  if (phase == Phase::standingAside) return Correction::none;
  if (due != Correction::none) {
    const bool placed = quiet || --waitLeft <= 0;
    if (!placed || (due == Correction::addSilence && !silencePossible)) return Correction::none;
    Correction made = due;
    due = Correction::none;
    corrected += made == Correction::drop ? bufferFrames : -bufferFrames;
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
      if (--settleLooksLeft == 0) phase = Phase::learning;
      return;
    case Phase::learning:
    case Phase::holding:
      break;
    case Phase::standingAside:
      return;
  }
  const long uncorrected = mean + corrected;
  if (looksHeld == windowLooks) windowSum -= window[nextLook];
  else ++looksHeld;
  window[nextLook] = uncorrected;
  windowSum += uncorrected;
  nextLook = (nextLook + 1) % windowLooks;
  if (phase == Phase::learning) {
    if (looksHeld < windowLooks) return;
    steadyLevel = windowSum / windowLooks;
    phase = Phase::holding;
    return;
  }
  const long offset = windowSum / windowLooks - (steadyLevel + corrected);
  const long band = BandFrames(bufferFrames, framesPerSecond);
  if (offset > band) due = Correction::drop;
  else if (offset < -band) due = Correction::addSilence;
  else return;
  waitLeft = quietWaitBuffers;
}

bool DelayHold::IsQuiet(const char* block, int frames, const SampleLayout& layout) {
  const int peak = quietPeak * (layout.FullScale() / (1 << 15));  // the 16-bit figure's share of full scale
  const ChannelPeaks peaks = MeasurePeaks(block, frames, layout);
  for (int c = 0; c < peaks.channels; ++c)
    if (peaks.peak[c] > peak) return false;
  return true;
}
