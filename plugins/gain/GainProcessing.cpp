#include "plugins/gain/GainProcessing.h"

#include <algorithm>
#include <cmath>
#include <limits>

int ClampGainDb(int gainDb) { return std::clamp(gainDb, minimumGainDb, maximumGainDb); }

void ApplyGain(short* samples, int valueCount, GainSettings settings) {
  if (settings.mute) {
    std::fill(samples, samples + std::max(valueCount, 0), short{0});
    return;
  }
  // Decibels of amplitude: 20 dB per factor of ten.
  double factor = std::pow(10.0, ClampGainDb(settings.gainDb) / 20.0);
  if (settings.invert) factor = -factor;
  constexpr double lowest = std::numeric_limits<short>::min();
  constexpr double highest = std::numeric_limits<short>::max();
  for (int i = 0; i < valueCount; ++i) {
    double scaled = std::floor(samples[i] * factor + 0.5);
    samples[i] = static_cast<short>(std::clamp(scaled, lowest, highest));
  }
}
