// The signal's levels as the relay thread measures them: the loudest sample
// of each channel of a buffer, at 16 and 24 bits, one channel or two, by the
// vector path and sample by sample; what full scale and dBFS mean; the
// output's peaks from the input's under each channel rule; and the record
// the window takes them from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/SignalPeaks.h"

namespace {

// Samples as a device delivers them: little-endian, 2 or 3 bytes each.
std::vector<char> Bytes(const std::vector<int>& samples, int bits) {
  std::vector<char> bytes;
  for (int sample : samples)
    for (int b = 0; b < bits / 8; ++b) bytes.push_back(static_cast<char>(sample >> (8 * b)));
  return bytes;
}

// A sine of `amplitude` at `cycles` per `frames`, in the left channel of a
// stereo buffer, the right silent.
std::vector<int> LeftSine(double amplitude, int frames, double cycles) {
  const double pi = 3.14159265358979323846;
  std::vector<int> samples;
  for (int f = 0; f < frames; ++f) {
    samples.push_back(static_cast<int>(std::lround(amplitude * std::sin(2 * pi * cycles * f / frames))));
    samples.push_back(0);
  }
  return samples;
}

// `frames` frames of `channels` channels, every sample `filler`, then one
// sample changed: `value` at frame `frame`, channel `channel`.
std::vector<int> OneSample(int frames, int channels, int frame, int channel, int value, int filler = 0) {
  std::vector<int> samples(frames * channels, filler);
  samples[frame * channels + channel] = value;
  return samples;
}

struct PeaksCase {
  const char* name;
  int bits;
  int channels;
  std::vector<int> samples;
  std::vector<int> peaks;
  std::vector<bool> fullScale;
};

void PrintTo(const PeaksCase& c, std::ostream* out) { *out << c.name; }

// -6.02 dBFS: half of full scale.
const double halfScale = 16384;

class MeasuredPeaks : public ::testing::TestWithParam<PeaksCase> {};

TEST_P(MeasuredPeaks, AreTheLoudestSampleOfEachChannelAtItsBits) {
  const PeaksCase& c = GetParam();
  const std::vector<char> block = Bytes(c.samples, c.bits);
  const int frames = static_cast<int>(c.samples.size()) / c.channels;
  const SampleLayout layout{c.channels, c.bits};
  for (auto measure : {MeasurePeaks, MeasurePeaksOneByOne}) {
    SCOPED_TRACE(measure == MeasurePeaks ? "as the relay measures" : "sample by sample");
    const ChannelPeaks peaks = measure(block.data(), frames, layout);
    ASSERT_EQ(peaks.channels, c.channels);
    for (int ch = 0; ch < c.channels; ++ch) {
      EXPECT_EQ(peaks.peak[ch], c.peaks[ch]) << "channel " << ch;
      EXPECT_EQ(ReachesFullScale(peaks.peak[ch], c.bits), c.fullScale[ch]) << "channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeasuredPeaks,
    ::testing::Values(
        PeaksCase{"Silence", 16, 2, std::vector<int>(512, 0), {0, 0}, {false, false}},
        PeaksCase{"HighestSample", 16, 2, OneSample(256, 2, 100, 1, 32767), {0, 32767}, {false, true}},
        PeaksCase{"LowestSample", 16, 2, OneSample(256, 2, 7, 0, -32768), {32768, 0}, {true, false}},
        PeaksCase{"OneBelowFullScale", 16, 2, OneSample(256, 2, 3, 0, -32766, 5), {32766, 5}, {false, false}},
        PeaksCase{"SineAtMinus6dB", 16, 2, LeftSine(halfScale, 256, 4), {16384, 0}, {false, false}},
        // The last frames after the last whole step of vectors: 13 frames.
        PeaksCase{"LoudestInTheLastFrame", 16, 2, OneSample(13, 2, 12, 1, -20000, -3), {3, 20000}, {false, false}},
        PeaksCase{"NegativeLouderThanPositive", 16, 1, {100, -101, 50, -3, 7, 0, 0, 0, 9}, {101}, {false}},
        PeaksCase{"OneChannel", 16, 1, OneSample(256, 1, 255, 0, 12345), {12345}, {false}},
        PeaksCase{"OneChannelLowest", 16, 1, OneSample(128, 1, 64, 0, -32768), {32768}, {true}},
        PeaksCase{"TwentyFourBitHighest", 24, 2, OneSample(256, 2, 255, 1, 8388607), {0, 8388607}, {false, true}},
        PeaksCase{"TwentyFourBitLowest", 24, 2, OneSample(256, 2, 0, 0, -8388608), {8388608, 0}, {true, false}},
        // Every bit counts: the left's two differ in their low byte alone.
        PeaksCase{"TwentyFourBitLowByte", 24, 2, {0x123456, -0x1234, 0x1234FF, -0x123457}, {0x1234FF, 0x123457},
                  {false, false}},
        PeaksCase{"TwentyFourBitOneBelowFullScale", 24, 2, OneSample(64, 2, 63, 1, 8388606, -1), {1, 8388606},
                  {false, false}},
        PeaksCase{"TwentyFourBitOneChannelLast", 24, 1, OneSample(33, 1, 32, 0, -8388608), {8388608}, {true}},
        PeaksCase{"TwentyFourBitOneChannelFirst", 24, 1, OneSample(33, 1, 0, 0, 0x7FFF00, 0x0000FF),
                  {0x7FFF00}, {false}},
        PeaksCase{"TwentyFourBitSine", 24, 2, LeftSine(halfScale * 256, 256, 4), {4194304, 0}, {false, false}}),
    [](const ::testing::TestParamInfo<PeaksCase>& info) { return std::string(info.param.name); });

// The vector paths take a block in steps and the frames after the last
// whole step one by one: a loud sample is found at every place of a step and
// of the frames left, in either channel, either sign, at both bits.
TEST(MeasuredPeaks, FindTheLoudestSampleAtEveryPlaceOfABlock) {
  const int frames = 37;  // steps of vectors and a few frames left, at every layout
  for (int bits : {16, 24}) {
    for (int channels : {1, 2}) {
      const int loud = (1 << (bits - 1)) - 3;
      for (int frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
          for (int sign : {1, -1}) {
            const std::vector<char> block = Bytes(OneSample(frames, channels, frame, channel, sign * loud, -2), bits);
            const ChannelPeaks peaks = MeasurePeaks(block.data(), frames, SampleLayout{channels, bits});
            for (int c = 0; c < channels; ++c)
              EXPECT_EQ(peaks.peak[c], c == channel ? loud : 2)
                  << bits << " bits, " << channels << " channels, frame " << frame << ", channel " << channel
                  << ", sign " << sign << ": channel " << c;
          }
        }
      }
    }
  }
}

TEST(PeakDbfs, IsRelativeToFullScaleAtTheSamplesBits) {
  EXPECT_DOUBLE_EQ(PeakDbfs(32768, 16), 0.0);
  EXPECT_NEAR(PeakDbfs(16384, 16), -6.0206, 1e-4);
  EXPECT_NEAR(PeakDbfs(32767, 16), -0.000265, 1e-6);
  EXPECT_NEAR(PeakDbfs(1, 16), -90.309, 1e-3);
  EXPECT_NEAR(PeakDbfs(4194304, 24), -6.0206, 1e-4);
  EXPECT_NEAR(PeakDbfs(1, 24), -138.474, 1e-3);
  EXPECT_TRUE(std::isinf(PeakDbfs(0, 16)) && PeakDbfs(0, 16) < 0);
}

TEST(PlayedPeaks, AreTheInputChannelsTheRuleChooses) {
  const struct {
    ChannelRule rule;
    ChannelPeaks input;
    int left, right;
  } cases[] = {
      {ChannelRule::stereo, {2, {100, 200}}, 100, 200},
      {ChannelRule::left, {2, {100, 200}}, 100, 100},
      {ChannelRule::right, {2, {100, 200}}, 200, 200},
      {ChannelRule::mono, {1, {300, 0}}, 300, 300},
  };
  for (const auto& c : cases) {
    RelayFormat format;
    format.channelRule = c.rule;
    const ChannelPeaks played = PlayedPeaks(c.input, format);
    EXPECT_EQ(played.channels, 2);
    EXPECT_EQ(played.peak[0], c.left) << static_cast<int>(c.rule);
    EXPECT_EQ(played.peak[1], c.right) << static_cast<int>(c.rule);
  }
}

TEST(PublishedPeaks, GiveTheLoudestSinceTheLastTakeAndNoneWhenNothingCame) {
  PublishedPeaks published;
  ChannelPeaks taken = published.Take(2);
  EXPECT_EQ(taken.peak[0], -1) << "nothing measured yet";
  EXPECT_EQ(taken.peak[1], -1);
  published.Raise({2, {500, 7}});
  published.Raise({2, {32768, 3}});  // a short loud peak between two takes is kept
  published.Raise({2, {0, 0}});
  taken = published.Take(2);
  EXPECT_EQ(taken.peak[0], 32768);
  EXPECT_EQ(taken.peak[1], 7);
  published.Raise({2, {0, 0}});
  taken = published.Take(2);
  EXPECT_EQ(taken.peak[0], 0) << "measured silence is not nothing";
  EXPECT_EQ(taken.peak[1], 0);
  EXPECT_EQ(published.Take(2).peak[0], -1);
  published.Raise({1, {42, 0}});
  taken = published.Take(1);
  EXPECT_EQ(taken.channels, 1);
  EXPECT_EQ(taken.peak[0], 42);
}

}  // namespace
