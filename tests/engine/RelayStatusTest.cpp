// The figures shared with the window: the buffer count's range, the latency
// label's number and the queue bars' percentage.
#include <gtest/gtest.h>

#include "engine/RelayEngine.h"
#include "engine/RelayFormat.h"
#include "engine/RelayStatus.h"

namespace {

struct Mapping {
  int given;
  int expected;
};

TEST(RelayStatusTest, TheBufferCountIsClampedToTenThroughThreeHundred) {
  for (Mapping m : {Mapping{5, 10}, Mapping{301, 300}, Mapping{0, 10}, Mapping{-7, 10},
                    Mapping{9, 10}, Mapping{10, 10}, Mapping{11, 11}, Mapping{150, 150},
                    Mapping{300, 300}, Mapping{2147483647, 300}})
    EXPECT_EQ(RelayEngine::ClampBufferCount(m.given), m.expected) << m.given;
}

// 5 x trunc(S x 1000 / R): the figures of 44.1 kHz stay, the other rates
// follow the same rule.
TEST(RelayStatusTest, TheLatencyLabelNumberForTheFourBufferSizesAtEachRate) {
  struct LatencyCase {
    int framesPerSecond;
    int milliseconds[4];  // for the four buffer sizes, smallest first
  };
  for (LatencyCase c : {LatencyCase{44100, {25, 55, 115, 230}}, LatencyCase{48000, {25, 50, 105, 210}},
                        LatencyCase{88200, {10, 25, 55, 115}}, LatencyCase{96000, {10, 25, 50, 105}}})
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(RelayEngine::LatencyMilliseconds(relayBufferSizes[k], c.framesPerSecond), c.milliseconds[k])
          << relayBufferSizes[k] << " at " << c.framesPerSecond;
}

struct QueueCase {
  int pending;
  int count;
  int percent;
};

TEST(RelayStatusTest, TheQueuePercentIsTruncatedSinglePrecision) {
  // 53/100*100 is 52.999996 in single precision: 52, not 53. Double
  // precision would give 53, 28 and 59 for the first three.
  for (QueueCase c : {QueueCase{53, 100, 52}, QueueCase{29, 100, 29}, QueueCase{59, 100, 58},
                      QueueCase{30, 60, 50}, QueueCase{0, 10, 0},
                      QueueCase{5, 10, 50}, QueueCase{10, 10, 100}, QueueCase{1, 300, 0},
                      QueueCase{299, 300, 99}, QueueCase{-1, 10, -10}})
    EXPECT_EQ(QueuePercent(c.pending, c.count), c.percent) << c.pending << "/" << c.count;
}

}  // namespace
