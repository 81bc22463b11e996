// What the gain plug-in does to the sound, apart from any window or file:
// a gain in decibels, mute and phase invert on 16-bit samples.
#pragma once

#include <cstdint>

constexpr int minimumGainDb = -30;  // about 3 % of the amplitude; quieter is what mute is for
constexpr int maximumGainDb = 20;   // ten times the amplitude: ordinary input already saturates

// Small enough to be read and written as one atomic word, so the relay
// thread always sees one whole setting while the window changes it.
struct GainSettings {
  int16_t gainDb;  // minimumGainDb ... maximumGainDb
  bool mute;
  bool invert;     // phase inverted
};

int ClampGainDb(int gainDb);

// Applies the settings in place to `valueCount` 16-bit values (all channels),
// rounding to the nearest value and saturating at the 16-bit limits, so an
// inverted -32768 becomes 32767.
void ApplyGain(short* samples, int valueCount, GainSettings settings);
