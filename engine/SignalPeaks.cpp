#include "engine/SignalPeaks.h"

#include <emmintrin.h>
#include <smmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The highest and the lowest sample of a channel so far.
struct SampleRange {
  int highest = 0;
  int lowest = 0;
  void Take(int value) {
    if (value > highest) highest = value;
    if (value < lowest) lowest = value;
  }
  int Peak() const { return highest > -lowest ? highest : -lowest; }
};

ChannelPeaks PeaksOf(const SampleRange& first, const SampleRange& second, int channels) {
  ChannelPeaks peaks;
  peaks.channels = channels;
  peaks.peak[0] = first.Peak();
  if (channels == 2) peaks.peak[1] = second.Peak();
  return peaks;
}

// Sample by sample, the sample size and the channel count known here: the
// loop is loads and compares, each channel's range held in registers.
template <int bytes, int channels>
ChannelPeaks Loudest(const unsigned char* at, int frames, SampleRange first = {}, SampleRange second = {}) {
  for (int f = 0; f < frames; ++f, at += bytes * channels) {
    first.Take(SampleValue<bytes>(at));
    if (channels == 2) second.Take(SampleValue<bytes>(at + bytes));
  }
  return PeaksOf(first, second, channels);
}

template <int bytes>
ChannelPeaks LoudestOf(const unsigned char* at, int frames, int channels) {
  return channels == 1 ? Loudest<bytes, 1>(at, frames) : Loudest<bytes, 2>(at, frames);
}

// A 24-bit sample times 256: its three bytes as the upper three of a 32-bit
// load, one load and one shift. The load reads the byte after the sample,
// which must be in the block.
int Sample24Shifted(const unsigned char* at) {
  unsigned word;
  std::memcpy(&word, at, sizeof word);
  return static_cast<int>(word << 8);
}

// 24-bit samples, loaded as above: every sample but a block's last is
// followed by another, and the last is read byte by byte.
template <int channels>
ChannelPeaks Loudest24(const unsigned char* at, int frames, SampleRange first = {}, SampleRange second = {}) {
  constexpr int frameBytes = 3 * channels;
  // first and second: of the samples times 256
  for (int f = 0; f < frames - 1; ++f, at += frameBytes) {
    first.Take(Sample24Shifted(at));
    if (channels == 2) second.Take(Sample24Shifted(at + 3));
  }
  if (frames > 0) {
    first.Take(channels == 2 ? Sample24Shifted(at) : SampleValue<3>(at) * 256);
    if (channels == 2) second.Take(SampleValue<3>(at + 3) * 256);
  }
  // Back to the samples, the sign kept: the lowest sample times 256 has no
  // magnitude in an int.
  const int unscale = 8;
  return PeaksOf({first.highest >> unscale, first.lowest >> unscale},
                 {second.highest >> unscale, second.lowest >> unscale}, channels);
}

// Windows also runs on processors without SSE2 (Windows 7 does): the
// vector instructions below are used only where the processor has them.
const bool wideSamples = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;

// 16-bit samples eight at a time, with SSE2: sample by sample, the levels
// cost about as much as the rest of a pass (bench/PassCost.cpp). The lanes
// of a vector alternate between the channels of a stereo buffer; the frames
// after the last whole step, if any, are taken one by one. The stack of a
// 32-bit Windows thread is aligned to 4 bytes only, and vectors spilled
// there need 16.
template <int channels>
__attribute__((target("sse2,tune=generic"), force_align_arg_pointer)) ChannelPeaks Loudest16Wide(
    const unsigned char* at, int frames) {
  constexpr int vectorBytes = 16;
  constexpr int lanes = vectorBytes / 2;
  // Two vectors a step, each into a range of its own: the steps do not wait
  // for each other's results.
  constexpr int stepVectors = 2;
  const int steps = frames * channels / (stepVectors * lanes);
  const __m128i* vector = reinterpret_cast<const __m128i*>(at);
  __m128i highest = _mm_setzero_si128(), lowest = _mm_setzero_si128();
  __m128i highest2 = _mm_setzero_si128(), lowest2 = _mm_setzero_si128();
  for (int step = 0; step < steps; ++step, vector += stepVectors) {
    const __m128i samples = _mm_loadu_si128(vector);
    const __m128i samples2 = _mm_loadu_si128(vector + 1);
    highest = _mm_max_epi16(highest, samples);
    lowest = _mm_min_epi16(lowest, samples);
    highest2 = _mm_max_epi16(highest2, samples2);
    lowest2 = _mm_min_epi16(lowest2, samples2);
  }
  highest = _mm_max_epi16(highest, highest2);
  lowest = _mm_min_epi16(lowest, lowest2);
  at = reinterpret_cast<const unsigned char*>(vector);
  // Folded to one lane a channel: the upper half onto the lower, then the
  // second pair of lanes onto the first, and for one channel lane 1 onto 0.
  highest = _mm_max_epi16(highest, _mm_shuffle_epi32(highest, _MM_SHUFFLE(1, 0, 3, 2)));
  lowest = _mm_min_epi16(lowest, _mm_shuffle_epi32(lowest, _MM_SHUFFLE(1, 0, 3, 2)));
  highest = _mm_max_epi16(highest, _mm_shuffle_epi32(highest, _MM_SHUFFLE(2, 3, 0, 1)));
  lowest = _mm_min_epi16(lowest, _mm_shuffle_epi32(lowest, _MM_SHUFFLE(2, 3, 0, 1)));
  if (channels == 1) {
    highest = _mm_max_epi16(highest, _mm_shufflelo_epi16(highest, _MM_SHUFFLE(2, 3, 0, 1)));
    lowest = _mm_min_epi16(lowest, _mm_shufflelo_epi16(lowest, _MM_SHUFFLE(2, 3, 0, 1)));
  }
  const int high = _mm_cvtsi128_si32(highest);  // lane 0 in the low half, lane 1 in the high
  const int low = _mm_cvtsi128_si32(lowest);
  SampleRange range[maximumChannels];
  for (int c = 0; c < channels; ++c) {
    range[c].Take(static_cast<short>(high >> (16 * c)));
    range[c].Take(static_cast<short>(low >> (16 * c)));
  }
  const int framesLeft = frames - steps * stepVectors * lanes / channels;
  return Loudest<2, channels>(at, framesLeft, range[0], range[1]);
}

// 24-bit samples four at a time: SSSE3 spreads four packed samples into the
// upper three bytes of four 32-bit lanes (each a sample times 256, as
// Sample24Shifted makes it) and SSE4.1 compares 32-bit lanes; SSE2 has
// neither. Processors have had both since 2008, but not all that run
// Windows, so the processor is asked (CPUID; its XMM registers are the
// system's already where wideSamples holds).
const bool wideSamples24 = wideSamples && [] {
  __builtin_cpu_init();  // this may run before the run-time library's own constructors
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
}();

template <int channels>
__attribute__((target("sse4.1,tune=generic"), force_align_arg_pointer)) ChannelPeaks Loudest24Wide(
    const unsigned char* at, int frames) {
  constexpr int vectorBytes = 16;
  constexpr int samplesPerLoad = 4;
  constexpr int loadBytes = 3 * samplesPerLoad;  // used of the 16 a load reads
  // Two loads a step, each into a range of its own, as for 16 bits. A
  // step's second load reads 4 bytes past its 24, which must be in the block.
  constexpr int stepBytes = 2 * loadBytes;
  constexpr int overread = loadBytes + vectorBytes - stepBytes;
  const int blockBytes = frames * 3 * channels;
  const int steps = blockBytes > overread ? (blockBytes - overread) / stepBytes : 0;
  // Lane i takes bytes 3i, 3i + 1 and 3i + 2 into its upper three; -1 zeroes.
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  __m128i highest = _mm_setzero_si128(), lowest = _mm_setzero_si128();
  __m128i highest2 = _mm_setzero_si128(), lowest2 = _mm_setzero_si128();
  for (int step = 0; step < steps; ++step, at += stepBytes) {
    const __m128i samples = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), spread);
    const __m128i samples2 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + loadBytes)), spread);
    highest = _mm_max_epi32(highest, samples);
    lowest = _mm_min_epi32(lowest, samples);
    highest2 = _mm_max_epi32(highest2, samples2);
    lowest2 = _mm_min_epi32(lowest2, samples2);
  }
  highest = _mm_max_epi32(highest, highest2);
  lowest = _mm_min_epi32(lowest, lowest2);
  // Lanes alternate between the channels of a stereo buffer (a load holds
  // two whole frames): folded to lane 0 and 1, and for one channel to 0.
  highest = _mm_max_epi32(highest, _mm_shuffle_epi32(highest, _MM_SHUFFLE(1, 0, 3, 2)));
  lowest = _mm_min_epi32(lowest, _mm_shuffle_epi32(lowest, _MM_SHUFFLE(1, 0, 3, 2)));
  if (channels == 1) {
    highest = _mm_max_epi32(highest, _mm_shuffle_epi32(highest, _MM_SHUFFLE(2, 3, 0, 1)));
    lowest = _mm_min_epi32(lowest, _mm_shuffle_epi32(lowest, _MM_SHUFFLE(2, 3, 0, 1)));
  }
  const SampleRange first{_mm_extract_epi32(highest, 0), _mm_extract_epi32(lowest, 0)};
  const SampleRange second{_mm_extract_epi32(highest, 1), _mm_extract_epi32(lowest, 1)};
  const int framesLeft = frames - steps * 2 * samplesPerLoad / channels;
  return Loudest24<channels>(at, framesLeft, first, second);
}

}  // namespace

ChannelPeaks MeasurePeaks(const char* block, int frames, const SampleLayout& layout) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(block);
  if (layout.BytesPerSample() == 3) {
    if (!wideSamples24) return MeasurePeaksOneByOne(block, frames, layout);
    return layout.channels == 1 ? Loudest24Wide<1>(at, frames) : Loudest24Wide<2>(at, frames);
  }
  if (!wideSamples) return MeasurePeaksOneByOne(block, frames, layout);
  return layout.channels == 1 ? Loudest16Wide<1>(at, frames) : Loudest16Wide<2>(at, frames);
}

ChannelPeaks MeasurePeaksOneByOne(const char* block, int frames, const SampleLayout& layout) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(block);
  if (layout.BytesPerSample() == 2) return LoudestOf<2>(at, frames, layout.channels);
  return layout.channels == 1 ? Loudest24<1>(at, frames) : Loudest24<2>(at, frames);
}

ChannelPeaks PlayedPeaks(const ChannelPeaks& input, const RelayFormat& format) {
  ChannelPeaks played;
  played.channels = format.Output().channels;
  for (int c = 0; c < played.channels; ++c) played.peak[c] = input.peak[format.InputChannelOf(c)];
  return played;
}

double PeakDbfs(int peak, int bits) {
  if (peak <= 0) return -std::numeric_limits<double>::infinity();
  const double decibelsPerDecade = 20.0;  // of an amplitude
  return decibelsPerDecade * std::log10(static_cast<double>(peak) / static_cast<double>(1 << (bits - 1)));
}

// Only the window lowers a channel (to -1, by taking it): a raise that finds
// it changed meanwhile looks again.
void PublishedPeaks::Raise(const ChannelPeaks& peaks) {
  for (int c = 0; c < peaks.channels; ++c) {
    int seen = loudest[c].load(std::memory_order_relaxed);
    while (peaks.peak[c] > seen && !loudest[c].compare_exchange_weak(seen, peaks.peak[c], std::memory_order_relaxed)) {
    }
  }
}

ChannelPeaks PublishedPeaks::Take(int channels) {
  ChannelPeaks peaks;
  peaks.channels = channels;
  for (int c = 0; c < channels; ++c) peaks.peak[c] = loudest[c].exchange(-1, std::memory_order_relaxed);
  for (int c = channels; c < maximumChannels; ++c) loudest[c].store(-1, std::memory_order_relaxed);
  return peaks;
}
