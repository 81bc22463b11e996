// The delay hold's rule on its own: levels fed by hand, buffer by buffer.
#include <gtest/gtest.h>

#include <vector>

#include "engine/DelayHold.h"
#include "engine/RelayFormat.h"

namespace {

const int rate = relayDefaultFrameRate;  // the figures below are at 44.1 kHz
const int frames = 256;           // a 512-value buffer: 5.8 ms
const long steady = 5 * frames;   // the level every case starts from
const long devicePeriod = 441;    // 10 ms
const long band = devicePeriod + frames;
const int lookBuffers = 9;        // 50 ms of 5.8 ms buffers, rounded up
const int buffersPerSecond = 172; // of 5.8 ms, rounded down
const int looksToSettle = 10;     // half a second
const int windowLooks = 100;      // five seconds
const int quietWait = 87;         // half a second of buffers, rounded up
// Three buffers up, the window's mean passes the band after 91 looks
// (91 x 768 / 100 = 698 frames, 90 looks make 691).
const int looksToSeeThreeBuffers = 91;

// Feeds `buffers` buffers at `level` (none quiet unless said) and returns
// the corrections made, in order.
std::vector<DelayHold::Correction> Feed(DelayHold& hold, long level, int buffers,
                                        bool quiet = false) {
  std::vector<DelayHold::Correction> made;
  for (int i = 0; i < buffers; ++i) {
    DelayHold::Correction correction = hold.Next(level, quiet);
    if (correction != DelayHold::Correction::none) made.push_back(correction);
  }
  return made;
}

DelayHold LearnedAtSteady() {
  DelayHold hold;
  hold.Begin(frames, rate);
  EXPECT_TRUE(Feed(hold, steady, (looksToSettle + windowLooks) * lookBuffers).empty());
  EXPECT_TRUE(hold.Learned());
  EXPECT_EQ(hold.SteadyLevel(), steady);
  return hold;
}

struct Shift {
  const char* name;
  long offset;                       // from the steady level, in frames
  DelayHold::Correction expected;    // what follows once it has lasted
  int looksUntilDue;                 // until the window's mean is past the band
};

class DelayHoldShiftTest : public ::testing::TestWithParam<Shift> {};

// A level that moves by more than the band is corrected once the mean of the
// last five seconds has followed it past the band, at the next quiet buffer;
// one within the band never is.
TEST_P(DelayHoldShiftTest, ALastingShiftIsCorrectedOnceAtAQuietBuffer) {
  const Shift shift = GetParam();
  DelayHold hold = LearnedAtSteady();
  const long level = steady + shift.offset;
  const int looksFed = shift.expected == DelayHold::Correction::none ? 3 * windowLooks : shift.looksUntilDue;
  EXPECT_TRUE(Feed(hold, level, (looksFed - 1) * lookBuffers).empty());
  EXPECT_FALSE(hold.CorrectionDue()) << "too soon";
  EXPECT_TRUE(Feed(hold, level, lookBuffers).empty());
  EXPECT_EQ(hold.CorrectionDue(), shift.expected != DelayHold::Correction::none);
  std::vector<DelayHold::Correction> made = Feed(hold, level, quietWait / 2);
  EXPECT_TRUE(made.empty()) << "made before a quiet buffer or the end of the wait";
  made = Feed(hold, level, 1, true);
  if (shift.expected == DelayHold::Correction::none) {
    EXPECT_TRUE(made.empty());
  } else {
    EXPECT_EQ(made, std::vector<DelayHold::Correction>{shift.expected});
  }
  // Corrected, the level is back within the band: nothing more, ever.
  long after = shift.expected == DelayHold::Correction::drop         ? level - frames
               : shift.expected == DelayHold::Correction::addSilence ? level + frames
                                                                      : level;
  EXPECT_TRUE(Feed(hold, after, 3 * windowLooks * lookBuffers, true).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, DelayHoldShiftTest,
    ::testing::Values(Shift{"ThreeBuffersAbove", 3 * frames, DelayHold::Correction::drop, looksToSeeThreeBuffers},
                      Shift{"JustPastTheBandAbove", band + 1, DelayHold::Correction::drop, windowLooks},
                      Shift{"TheBandAbove", band, DelayHold::Correction::none, 0},
                      Shift{"ADevicePeriodAbove", devicePeriod, DelayHold::Correction::none, 0},
                      Shift{"ADevicePeriodBelow", -devicePeriod, DelayHold::Correction::none, 0},
                      Shift{"TheBandBelow", -band, DelayHold::Correction::none, 0},
                      Shift{"JustPastTheBandBelow", -band - 1, DelayHold::Correction::addSilence, windowLooks},
                      Shift{"ThreeBuffersBelow", -3 * frames, DelayHold::Correction::addSilence, looksToSeeThreeBuffers}),
    [](const ::testing::TestParamInfo<Shift>& info) { return info.param.name; });

// The band is a buffer beyond the 10 ms period in which the device takes
// audio off its queue.
TEST(DelayHoldTest, TheBandIsABufferBeyondADevicePeriod) {
  struct Case {
    int bufferFrames;
    int framesPerSecond;
    long band;
  };
  for (Case c : {Case{128, rate, 569}, Case{256, rate, 697}, Case{1024, rate, 1465}, Case{256, 48000, 736},
                 Case{256, 96000, 1216}})
    EXPECT_EQ(DelayHold::BandFrames(c.bufferFrames, c.framesPerSecond), c.band)
        << c.bufferFrames << " frames a buffer at " << c.framesPerSecond;
}

// The look, the window, the wait for quiet and the band are seconds at the
// rate the run is given: at 48 kHz the same 256-frame buffers are 5.3 ms.
TEST(DelayHoldTest, ItsTimesAreSecondsAtTheRateOfTheRun) {
  const int fastRate = 48000;
  const int fastLookBuffers = 10;   // 50 ms of 5.3 ms buffers, rounded up
  const int fastQuietWait = 94;     // half a second of them, rounded up
  const int looksToSeeThreeFastBuffers = 96;  // 96 x 768 / 100 = 737 frames pass the band of 736
  DelayHold hold;
  hold.Begin(frames, fastRate);
  EXPECT_TRUE(Feed(hold, steady, (looksToSettle + windowLooks) * fastLookBuffers - 1).empty());
  EXPECT_FALSE(hold.Learned());
  EXPECT_TRUE(Feed(hold, steady, 1).empty());
  ASSERT_TRUE(hold.Learned());
  EXPECT_TRUE(Feed(hold, steady + 3 * frames, (looksToSeeThreeFastBuffers - 1) * fastLookBuffers).empty());
  EXPECT_FALSE(hold.CorrectionDue());
  EXPECT_TRUE(Feed(hold, steady + 3 * frames, fastLookBuffers).empty());
  ASSERT_TRUE(hold.CorrectionDue());
  EXPECT_TRUE(Feed(hold, steady + 3 * frames, fastQuietWait - 1).empty());
  EXPECT_EQ(Feed(hold, steady + 3 * frames, 1), std::vector<DelayHold::Correction>{DelayHold::Correction::drop});
}

TEST(DelayHoldTest, WithoutAQuietBufferTheCorrectionIsMadeWhenTheWaitEnds) {
  DelayHold hold = LearnedAtSteady();
  EXPECT_TRUE(Feed(hold, steady + 3 * frames, looksToSeeThreeBuffers * lookBuffers).empty());
  EXPECT_TRUE(hold.CorrectionDue());
  EXPECT_TRUE(Feed(hold, steady + 3 * frames, quietWait - 1).empty());
  EXPECT_EQ(Feed(hold, steady + 3 * frames, 1),
            std::vector<DelayHold::Correction>{DelayHold::Correction::drop});
  EXPECT_FALSE(hold.CorrectionDue());
}

// The caller has one block of silence: an addition due waits while it cannot
// be made, past the wait for a quiet buffer, and is made at the first buffer
// that allows it. A drop never waits for it.
TEST(DelayHoldTest, AnAdditionWaitsUntilASilenceCanBeAdded) {
  DelayHold hold = LearnedAtSteady();
  const long below = steady - 3 * frames;
  EXPECT_TRUE(Feed(hold, below, looksToSeeThreeBuffers * lookBuffers).empty());
  ASSERT_TRUE(hold.CorrectionDue());
  for (int i = 0; i < 2 * quietWait; ++i)
    ASSERT_EQ(hold.Next(below, i % 2 == 0, false), DelayHold::Correction::none) << "buffer " << i;
  EXPECT_TRUE(hold.CorrectionDue());
  EXPECT_EQ(hold.Next(below, false, true), DelayHold::Correction::addSilence);
  EXPECT_FALSE(hold.CorrectionDue());

  DelayHold dropping = LearnedAtSteady();
  EXPECT_TRUE(Feed(dropping, steady + 3 * frames, looksToSeeThreeBuffers * lookBuffers).empty());
  EXPECT_EQ(dropping.Next(steady + 3 * frames, true, false), DelayHold::Correction::drop);
}

// Captures come in bursts: the level read before each write climbs by a
// buffer within a burst. Its mean over a look is what counts, so bursts about
// the level, and a short dip now and then, are no change.
TEST(DelayHoldTest, BurstsAboutTheLevelAndShortDipsAreNoChange) {
  DelayHold hold = LearnedAtSteady();
  for (int i = 0; i < 200 * lookBuffers; ++i) {
    long level = steady + (i % 3 - 1) * frames;  // bursts of three
    if (i % (20 * lookBuffers) == 0) level = steady - 2 * frames;  // a dip, now and then
    EXPECT_EQ(hold.Next(level, true), DelayHold::Correction::none) << "buffer " << i;
  }
}

// Every level read is whole buffers, but a queue that moved by a part of one
// shows in the looks' means: levels three buffers up on three writes of four
// and two up on the fourth are two buffers and three quarters (704 frames),
// past the band (697); two and a half are within it, and so is a Wine
// underrun of 219 frames (a level one buffer up for some of the writes).
TEST(DelayHoldTest, PartBufferShiftsAreSeenThroughTheLooksMeans) {
  struct Case {
    std::vector<int> buffersUp;  // on the writes, in turn, again and again
    bool corrected;
  };
  for (const Case& c : {Case{{3, 3, 3, 2}, true}, Case{{3, 2}, false}, Case{{1, 0}, false}, Case{{1}, false}}) {
    DelayHold hold = LearnedAtSteady();
    std::vector<DelayHold::Correction> made;
    for (int i = 0; i < 3 * windowLooks * lookBuffers; ++i) {
      const long up = c.buffersUp[i % c.buffersUp.size()] - static_cast<long>(made.size());  // less those left out
      DelayHold::Correction correction = hold.Next(steady + up * frames, true);
      if (correction != DelayHold::Correction::none) made.push_back(correction);
    }
    EXPECT_EQ(made.size(), c.corrected ? 1u : 0u) << c.buffersUp.size() << " writes a round";
  }
}

// A level that has moved for good still dips back for a look now and then
// (seen live across two clocks: a Wine underrun put the queue buffers up,
// and it dipped back about once a second): it is corrected all the same.
TEST(DelayHoldTest, AShiftThatDipsBackNowAndThenIsStillCorrected) {
  DelayHold hold = LearnedAtSteady();
  std::vector<DelayHold::Correction> made;
  int buffer = 0;
  for (; buffer < 3 * windowLooks * lookBuffers && made.empty(); ++buffer) {
    const bool dip = buffer / lookBuffers % 20 == 19;  // one look in twenty, once a second
    DelayHold::Correction correction = hold.Next(dip ? steady : steady + 3 * frames, true);
    if (correction != DelayHold::Correction::none) made.push_back(correction);
  }
  EXPECT_EQ(made, std::vector<DelayHold::Correction>{DelayHold::Correction::drop});
  EXPECT_GE(buffer, looksToSeeThreeBuffers * lookBuffers) << "too soon";
}

// Wine's own moves of a buffer or two for seconds, up and down, are no change.
TEST(DelayHoldTest, ExcursionsOfTwoSecondsAreNoChange) {
  DelayHold hold = LearnedAtSteady();
  for (int round = 0; round < 5; ++round) {
    EXPECT_TRUE(Feed(hold, steady + 3 * frames, 40 * lookBuffers, true).empty());
    EXPECT_TRUE(Feed(hold, steady, 22 * lookBuffers, true).empty());
    EXPECT_TRUE(Feed(hold, steady - 3 * frames, 40 * lookBuffers, true).empty());
    EXPECT_TRUE(Feed(hold, steady, 22 * lookBuffers, true).empty());
  }
}

// Where the device's 10 ms periods fall against the captures moves slowly:
// the queue jumps up by a period and creeps back over seconds, again and
// again, while the delay stays (seen on one clock without load). Learned at
// any point of that, it is no change.
TEST(DelayHoldTest, TheDevicePeriodsSawtoothIsNoChange) {
  const int cycleBuffers = 8 * buffersPerSecond;
  for (int phase = 0; phase < cycleBuffers; phase += cycleBuffers / 8) {
    DelayHold hold;
    hold.Begin(frames, rate);
    for (int i = 0; i < 60 * buffersPerSecond; ++i) {
      const int intoCycle = (i + phase) % cycleBuffers;
      const long level = steady + devicePeriod * (cycleBuffers - intoCycle) / cycleBuffers;
      ASSERT_EQ(hold.Next(level, true), DelayHold::Correction::none) << "phase " << phase << ", buffer " << i;
    }
    EXPECT_TRUE(hold.Learned());
  }
}

// A step of three buffers (of 1024 frames: the band is 1465) is taken back
// buffer by buffer down to the band, each correction seen at once in the
// window's mean: the second follows within the same five seconds, and the
// last buffer within the band stays.
TEST(DelayHoldTest, ALargeStepIsTakenBackBufferByBufferWithinOneWindow) {
  const int bigFrames = 1024;
  const int bigLookBuffers = 3;  // 50 ms of 23 ms buffers, rounded up
  DelayHold hold;
  hold.Begin(bigFrames, rate);
  EXPECT_TRUE(Feed(hold, 5 * bigFrames, (looksToSettle + windowLooks) * bigLookBuffers, true).empty());
  ASSERT_TRUE(hold.Learned());
  long level = 8 * bigFrames;
  std::vector<int> dropsAt;  // buffers after the step
  for (int i = 0; i < 3 * windowLooks * bigLookBuffers; ++i) {
    if (hold.Next(level, true) == DelayHold::Correction::drop) {
      dropsAt.push_back(i);
      level -= bigFrames;
    }
  }
  ASSERT_EQ(dropsAt.size(), 2u);
  EXPECT_LT(dropsAt[1], windowLooks * bigLookBuffers) << "the window started over after the first";
}

// The start-up is not the steady level: the level learned is the mean of
// the five seconds after the first half second, and nothing is corrected
// before it is known.
TEST(DelayHoldTest, TheLevelIsLearnedAfterTheStartUpAndNothingIsCorrectedMeanwhile) {
  DelayHold hold;
  hold.Begin(frames, rate);
  EXPECT_TRUE(Feed(hold, 0, looksToSettle * lookBuffers, true).empty()) << "settling";
  EXPECT_TRUE(Feed(hold, steady - frames, windowLooks / 2 * lookBuffers, true).empty()) << "learning";
  EXPECT_TRUE(Feed(hold, steady + frames, windowLooks / 2 * lookBuffers - 1, true).empty()) << "learning";
  EXPECT_FALSE(hold.Learned());
  EXPECT_TRUE(Feed(hold, steady + frames, 1, true).empty());
  EXPECT_TRUE(hold.Learned());
  EXPECT_EQ(hold.SteadyLevel(), steady);
}

TEST(DelayHoldTest, StandingAsideNothingIsEverCorrected) {
  DelayHold hold = LearnedAtSteady();
  hold.StandAside();
  EXPECT_FALSE(hold.Holding());
  EXPECT_TRUE(Feed(hold, 0, 200 * lookBuffers, true).empty());
}

// Stereo frames of `samples`, little-endian at `bits`.
std::vector<char> Frames(const std::vector<int>& samples, int bits) {
  std::vector<char> bytes;
  for (int sample : samples)
    for (int k = 0; k < bits / 8; ++k) bytes.push_back(static_cast<char>(sample >> (8 * k)));
  return bytes;
}

// The same share of full scale at every depth: 103 of 32768, 26368 of 8388608.
TEST(DelayHoldTest, QuietIsAPeakAtMinusFiftyDecibelsOrBelowAtEveryDepth) {
  struct QuietCase {
    int bits;
    std::vector<int> samples;
    bool quiet;
  };
  const QuietCase cases[] = {
      {16, {0, 103, -103, 50}, true},
      {16, {0, 104, 0, 0}, false},
      {16, {-104, 0}, false},
      {16, {0, 0, 0, -32768}, false},
      {24, {0, 26368, -26368, 103}, true},
      {24, {0, 26369, 0, 0}, false},
      {24, {-26369, 0}, false},
      {24, {0, 0, 0, -8388608}, false},
      {24, {0, 0, 255, 0}, true},  // a low byte of all ones is no loud sample
  };
  for (const QuietCase& c : cases) {
    const std::vector<char> block = Frames(c.samples, c.bits);
    EXPECT_EQ(DelayHold::IsQuiet(block.data(), static_cast<int>(c.samples.size()) / 2, SampleLayout{2, c.bits}),
              c.quiet)
        << c.bits << " bits, " << ::testing::PrintToString(c.samples);
  }
}

}  // namespace
