#include "plugins/gain/GainProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr int bitsPerByte = 8;
// 8-bit samples are unsigned: their silence is the middle of the byte.
constexpr int unsignedByteSilence = 128;

// One sample of `bytes` bytes, least significant first, as a signed value.
template <int bytes>
int32_t ReadSample(const unsigned char* sample) {
  uint32_t raw = 0;
  for (int i = 0; i < bytes; ++i) raw |= static_cast<uint32_t>(sample[i]) << (bitsPerByte * i);
  if (bytes == 1) return static_cast<int32_t>(raw) - unsignedByteSilence;
  constexpr int unusedBits = bitsPerByte * (static_cast<int>(sizeof raw) - bytes);
  return static_cast<int32_t>(raw << unusedBits) >> unusedBits;  // the sign bit carried up
}

template <int bytes>
void WriteSample(unsigned char* sample, int32_t value) {
  uint32_t raw = static_cast<uint32_t>(bytes == 1 ? value + unsignedByteSilence : value);
  for (int i = 0; i < bytes; ++i) sample[i] = static_cast<unsigned char>(raw >> (bitsPerByte * i));
}

template <int bytes>
void Scale(unsigned char* samples, size_t valueCount, double factor) {
  constexpr int64_t limit = int64_t{1} << (bitsPerByte * bytes - 1);  // the lowest value's size
  constexpr double lowest = static_cast<double>(-limit);
  constexpr double highest = static_cast<double>(limit - 1);
  for (size_t i = 0; i < valueCount; ++i) {
    unsigned char* sample = samples + i * bytes;
    const double scaled = std::floor(ReadSample<bytes>(sample) * factor + 0.5);
    WriteSample<bytes>(sample, static_cast<int32_t>(std::clamp(scaled, lowest, highest)));
  }
}

}  // namespace

int ClampGainDb(int gainDb) { return std::clamp(gainDb, minimumGainDb, maximumGainDb); }

bool IsGainFormat(SampleFormat format) {
  const int bits = format.bitsPerSample;
  return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && format.channelCount >= 1;
}

void ApplyGain(void* samples, int frameCount, SampleFormat format, GainSettings settings) {
  if (!IsGainFormat(format) || frameCount <= 0) return;
  // Decibels of amplitude: 20 dB per factor of ten. Mute is a factor of
  // nothing, which every format rounds to its silence.
  double factor = settings.mute ? 0.0 : std::pow(10.0, ClampGainDb(settings.gainDb) / 20.0);
  if (settings.invert) factor = -factor;
  const size_t valueCount = static_cast<size_t>(frameCount) * static_cast<size_t>(format.channelCount);
  unsigned char* bytes = static_cast<unsigned char*>(samples);
  switch (format.bitsPerSample) {
    case 8: Scale<1>(bytes, valueCount, factor); break;
    case 16: Scale<2>(bytes, valueCount, factor); break;
    case 24: Scale<3>(bytes, valueCount, factor); break;
    case 32: Scale<4>(bytes, valueCount, factor); break;
  }
}
