// The delay hold's rule on its own: levels fed by hand, buffer by buffer.
#include <gtest/gtest.h>

#include <vector>

#include "engine/DelayHold.h"

namespace {

const int frames = 256;           // a 512-value buffer: 5.8 ms
const long steady = 5 * frames;   // the level every case starts from
const int lookBuffers = 9;        // 50 ms of 5.8 ms buffers, rounded up
const int looksToLearn = 20;      // half a second settling, half a second learning
const int looksToConfirm = 40;    // two seconds off the band
const int quietWait = 87;         // half a second of buffers, rounded up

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
  hold.Begin(frames);
  EXPECT_TRUE(Feed(hold, steady, looksToLearn * lookBuffers).empty());
  EXPECT_TRUE(hold.Learned());
  EXPECT_EQ(hold.SteadyLevel(), steady);
  return hold;
}

struct Shift {
  const char* name;
  long offset;                       // from the steady level, in frames
  DelayHold::Correction expected;    // what follows once it has lasted
};

class DelayHoldShiftTest : public ::testing::TestWithParam<Shift> {};

// A level that stays off by more than a buffer is corrected once, after two
// seconds, at the next quiet buffer; one within the band never is.
TEST_P(DelayHoldShiftTest, ALastingShiftIsCorrectedOnceAtAQuietBuffer) {
  const Shift shift = GetParam();
  DelayHold hold = LearnedAtSteady();
  const long level = steady + shift.offset;
  EXPECT_TRUE(Feed(hold, level, looksToConfirm * lookBuffers - 1).empty()) << "too soon";
  std::vector<DelayHold::Correction> made = Feed(hold, level, 1 + quietWait / 2);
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
  EXPECT_TRUE(Feed(hold, after, 100 * lookBuffers, true).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, DelayHoldShiftTest,
    ::testing::Values(Shift{"TwoBuffersAbove", 2 * frames, DelayHold::Correction::drop},
                      Shift{"JustPastTheBandAbove", frames + 1, DelayHold::Correction::drop},
                      Shift{"OneBufferAbove", frames, DelayHold::Correction::none},
                      Shift{"OneBufferBelow", -frames, DelayHold::Correction::none},
                      Shift{"JustPastTheBandBelow", -frames - 1, DelayHold::Correction::addSilence},
                      Shift{"TwoBuffersBelow", -2 * frames, DelayHold::Correction::addSilence}),
    [](const ::testing::TestParamInfo<Shift>& info) { return info.param.name; });

TEST(DelayHoldTest, WithoutAQuietBufferTheCorrectionIsMadeWhenTheWaitEnds) {
  DelayHold hold = LearnedAtSteady();
  EXPECT_TRUE(Feed(hold, steady + 2 * frames, looksToConfirm * lookBuffers).empty());
  EXPECT_TRUE(hold.CorrectionDue());
  EXPECT_TRUE(Feed(hold, steady + 2 * frames, quietWait - 1).empty());
  EXPECT_EQ(Feed(hold, steady + 2 * frames, 1),
            std::vector<DelayHold::Correction>{DelayHold::Correction::drop});
  EXPECT_FALSE(hold.CorrectionDue());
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
// shows in the looks' means: half of the levels one buffer up and half two
// up is a buffer and a half, past the band; a Wine underrun of 219 frames
// (a level one buffer up for some of the writes) is not.
TEST(DelayHoldTest, PartBufferShiftsAreSeenThroughTheLooksMeans) {
  struct Case {
    int upEveryOther;  // buffers up on every other write
    int upOthers;      // and on the writes between
    bool corrected;
  };
  for (Case c : {Case{2, 1, true}, Case{1, 0, false}, Case{1, 1, false}}) {
    DelayHold hold = LearnedAtSteady();
    std::vector<DelayHold::Correction> made;
    for (int i = 0; i < 60 * lookBuffers; ++i) {
      DelayHold::Correction correction =
          hold.Next(steady + (i % 2 ? c.upEveryOther : c.upOthers) * frames, true);
      if (correction != DelayHold::Correction::none) made.push_back(correction);
    }
    EXPECT_EQ(made.size(), c.corrected ? 1u : 0u) << c.upEveryOther << "/" << c.upOthers;
  }
}

// A level that has moved for good still dips back into the band for a look
// now and then (seen live across two clocks: a Wine underrun put the queue
// two buffers up, and it dipped back about once a second): it is corrected
// all the same, within the three seconds that must hold two seconds of it.
TEST(DelayHoldTest, AShiftThatDipsBackNowAndThenIsStillCorrected) {
  DelayHold hold = LearnedAtSteady();
  std::vector<DelayHold::Correction> made;
  int buffer = 0;
  for (; buffer < 60 * lookBuffers && made.empty(); ++buffer) {
    const bool dip = buffer / lookBuffers % 20 == 19;  // one look in twenty, once a second
    DelayHold::Correction correction = hold.Next(dip ? steady : steady + 2 * frames, true);
    if (correction != DelayHold::Correction::none) made.push_back(correction);
  }
  EXPECT_EQ(made, std::vector<DelayHold::Correction>{DelayHold::Correction::drop});
  EXPECT_GE(buffer, looksToConfirm * lookBuffers) << "too soon";
}

// Off the band for less than two seconds of three, and back: Wine's own
// moves, no correction.
TEST(DelayHoldTest, ExcursionsOfUnderTwoSecondsInThreeAreNoChange) {
  DelayHold hold = LearnedAtSteady();
  for (int round = 0; round < 5; ++round) {
    EXPECT_TRUE(Feed(hold, steady + 2 * frames, (looksToConfirm - 2) * lookBuffers, true).empty());
    EXPECT_TRUE(Feed(hold, steady, 22 * lookBuffers, true).empty());
    EXPECT_TRUE(Feed(hold, steady - 2 * frames, (looksToConfirm - 2) * lookBuffers, true).empty());
    EXPECT_TRUE(Feed(hold, steady, 22 * lookBuffers, true).empty());
  }
}

// The start-up is not the steady level: the level learned is that of the
// second half second, and nothing is corrected before it is known.
TEST(DelayHoldTest, TheLevelIsLearnedAfterTheStartUpAndNothingIsCorrectedMeanwhile) {
  DelayHold hold;
  hold.Begin(frames);
  EXPECT_TRUE(Feed(hold, 0, 10 * lookBuffers, true).empty()) << "settling";
  EXPECT_TRUE(Feed(hold, steady, 10 * lookBuffers - 1, true).empty()) << "learning";
  EXPECT_FALSE(hold.Learned());
  EXPECT_TRUE(Feed(hold, steady, 1, true).empty());
  EXPECT_TRUE(hold.Learned());
  EXPECT_EQ(hold.SteadyLevel(), steady);
}

TEST(DelayHoldTest, StandingAsideNothingIsEverCorrected) {
  DelayHold hold = LearnedAtSteady();
  hold.StandAside();
  EXPECT_FALSE(hold.Holding());
  EXPECT_TRUE(Feed(hold, 0, 200 * lookBuffers, true).empty());
}

TEST(DelayHoldTest, QuietIsAPeakAtMinusFiftyDecibelsOrBelow) {
  const std::vector<short> quiet = {0, 103, -103, 50};
  const std::vector<short> loud = {0, 104, 0, 0};
  const std::vector<short> loudNegative = {-104, 0};
  EXPECT_TRUE(DelayHold::IsQuiet(quiet.data(), static_cast<int>(quiet.size())));
  EXPECT_FALSE(DelayHold::IsQuiet(loud.data(), static_cast<int>(loud.size())));
  EXPECT_FALSE(DelayHold::IsQuiet(loudNegative.data(), static_cast<int>(loudNegative.size())));
}

}  // namespace
