// What the gain plug-in does to the sound, apart from any window or file:
// a gain in decibels, mute and phase invert, on the integer samples a
// Winamp DSP host passes.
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
inline bool operator==(GainSettings a, GainSettings b) {
  return a.gainDb == b.gainDb && a.mute == b.mute && a.invert == b.invert;
}

// The format of the samples as the host's call describes it.
struct SampleFormat {
  int bitsPerSample;
  int channelCount;
};

int ClampGainDb(int gainDb);

// Whether ApplyGain changes samples of this format: 8 bits (unsigned, silence
// at 128, as WAV files hold them), 16, 24 (three bytes) or 32 bits (signed
// integers), least significant byte first, in one channel or more.
bool IsGainFormat(SampleFormat format);

// Applies the settings in place to `frameCount` frames of `format` (every
// channel alike), rounding to the nearest value and saturating at the
// format's limits, so an inverted lowest value becomes the highest. Samples
// of a format it cannot handle are left as they are.
void ApplyGain(void* samples, int frameCount, SampleFormat format, GainSettings settings);
