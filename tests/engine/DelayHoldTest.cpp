// The delay hold's rule on its own: levels fed by hand, buffer by buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/DelayHold.h"

namespace {

const int frames = 256;           // a 512-value buffer: 5.8 ms
const long steady = 5 * frames;   // the level every case starts from
const int lookBuffers = 9;        // 50 ms of 5.8 ms buffers, rounded up
const int looksToSettle = 20;     // a second
const int looksToLearn = 80;      // a second settling, three seconds learning
const int looksToConfirm = 60;    // a window of three seconds off the band
const int quietWait = 87;         // half a second of buffers, rounded up
const double bufferMs = frames * 1000.0 / 44100;

// The hold at the relay's pace: each buffer is a pass of its own, one
// buffer's time after the last, that shows the hold the level before the
// buffer and then plays it.
struct PacedHold : DelayHold {
  double ms = 0;
  // Begin, with the first pass's level (what it is counts in no look).
  void Start() {
    Begin(frames);
    Observe(0, 0);
  }
  Correction Step(long level, bool quiet) {
    ms += bufferMs;
    Observe(level, static_cast<unsigned long>(std::lround(ms)));
    return Next(quiet);
  }
};

// Feeds `buffers` buffers at `level` (none quiet unless said) and returns
// the corrections made, in order.
std::vector<DelayHold::Correction> Feed(PacedHold& hold, long level, int buffers,
                                        bool quiet = false) {
  std::vector<DelayHold::Correction> made;
  for (int i = 0; i < buffers; ++i) {
    DelayHold::Correction correction = hold.Step(level, quiet);
    if (correction != DelayHold::Correction::none) made.push_back(correction);
  }
  return made;
}

PacedHold LearnedAtSteady() {
  PacedHold hold;
  hold.Start();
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

// A level that stays off by more than a buffer is corrected once, after three
// seconds, at the next quiet buffer; one within the band never is.
TEST_P(DelayHoldShiftTest, ALastingShiftIsCorrectedOnceAtAQuietBuffer) {
  const Shift shift = GetParam();
  PacedHold hold = LearnedAtSteady();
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
  PacedHold hold = LearnedAtSteady();
  EXPECT_TRUE(Feed(hold, steady + 2 * frames, looksToConfirm * lookBuffers).empty());
  EXPECT_TRUE(hold.CorrectionDue());  // since the last buffer, the wait's first
  EXPECT_TRUE(Feed(hold, steady + 2 * frames, quietWait - 2).empty());
  EXPECT_EQ(Feed(hold, steady + 2 * frames, 1),
            std::vector<DelayHold::Correction>{DelayHold::Correction::drop});
  EXPECT_FALSE(hold.CorrectionDue());
}

// Captures come in bursts: the level read before each write climbs by a
// buffer within a burst. Its mean over a look is what counts, so bursts about
// the level, and a short dip now and then, are no change.
TEST(DelayHoldTest, BurstsAboutTheLevelAndShortDipsAreNoChange) {
  PacedHold hold = LearnedAtSteady();
  for (int i = 0; i < 200 * lookBuffers; ++i) {
    long level = steady + (i % 3 - 1) * frames;  // bursts of three
    if (i % (20 * lookBuffers) == 0) level = steady - 2 * frames;  // a dip, now and then
    EXPECT_EQ(hold.Step(level, true), DelayHold::Correction::none) << "buffer " << i;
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
    PacedHold hold = LearnedAtSteady();
    std::vector<DelayHold::Correction> made;
    for (int i = 0; i < 80 * lookBuffers; ++i) {
      DelayHold::Correction correction =
          hold.Step(steady + (i % 2 ? c.upEveryOther : c.upOthers) * frames, true);
      if (correction != DelayHold::Correction::none) made.push_back(correction);
    }
    EXPECT_EQ(made.size(), c.corrected ? 1u : 0u) << c.upEveryOther << "/" << c.upOthers;
  }
}

// Each level counts for as long as it lasted, not once per write: a queue
// two buffers up for a millisecond before each write (the device hands its
// headers back just after) is no change, and one two buffers up but for a
// millisecond before each write (it hands them back just before) is.
TEST(DelayHoldTest, EachLevelIsWeighedByHowLongItLasted) {
  struct Case {
    long beforeWrites;  // the level in the last millisecond before each write
    long between;       // and the rest of the time
    bool corrected;
  };
  for (Case c : {Case{steady + 2 * frames, steady, false}, Case{steady, steady + 2 * frames, true}}) {
    PacedHold hold = LearnedAtSteady();
    std::vector<DelayHold::Correction> made;
    for (int i = 0; i < 100 * lookBuffers && made.empty(); ++i) {
      DelayHold::Correction correction = hold.Next(true);
      if (correction != DelayHold::Correction::none) made.push_back(correction);
      hold.Observe(c.between, static_cast<unsigned long>(std::lround(hold.ms)));
      hold.ms += bufferMs;
      hold.Observe(c.beforeWrites, static_cast<unsigned long>(std::lround(hold.ms - 1)));
    }
    EXPECT_EQ(made.size(), c.corrected ? 1u : 0u) << c.beforeWrites << "/" << c.between;
  }
}

// A Wine underrun of three and a half buffers (seen live: 730 frames of 256) is
// taken back buffer by buffer, about a second apart, not a window of three
// seconds after each; and nothing more once it is back.
TEST(DelayHoldTest, ALevelSeveralBuffersUpIsTakenBackBufferByBuffer) {
  PacedHold hold = LearnedAtSteady();
  std::vector<int> dropsAt;  // buffers after the jump
  for (int buffer = 0; buffer < 200 * lookBuffers; ++buffer) {
    const long level = steady + frames / 2 + (3 - static_cast<long>(dropsAt.size())) * frames;
    if (hold.Step(level, true) == DelayHold::Correction::drop) dropsAt.push_back(buffer);
  }
  ASSERT_EQ(dropsAt.size(), 3u);
  EXPECT_LT(dropsAt.back(), 4 * 20 * lookBuffers) << "the last more than four seconds after the jump";
}

// A level that has moved for good still dips back into the band for a look
// now and then (seen live across two clocks: a Wine underrun put the queue
// two buffers up, and it dipped back about once a second): it is corrected
// all the same, once a window of it has passed.
TEST(DelayHoldTest, AShiftThatDipsBackNowAndThenIsStillCorrected) {
  PacedHold hold = LearnedAtSteady();
  std::vector<DelayHold::Correction> made;
  int buffer = 0;
  for (; buffer < 80 * lookBuffers && made.empty(); ++buffer) {
    const bool dip = buffer / lookBuffers % 20 == 19;  // one look in twenty, once a second
    DelayHold::Correction correction = hold.Step(dip ? steady : steady + 2 * frames, true);
    if (correction != DelayHold::Correction::none) made.push_back(correction);
  }
  EXPECT_EQ(made, std::vector<DelayHold::Correction>{DelayHold::Correction::drop});
  EXPECT_GE(buffer, looksToConfirm * lookBuffers) << "too soon";
}

// Off the band and back, averaging no more than a buffer over three
// seconds: Wine's own moves, no correction.
TEST(DelayHoldTest, ExcursionsAveragingABufferOverThreeSecondsAreNoChange) {
  PacedHold hold = LearnedAtSteady();
  for (int round = 0; round < 5; ++round) {
    EXPECT_TRUE(Feed(hold, steady + 2 * frames, 29 * lookBuffers, true).empty());
    EXPECT_TRUE(Feed(hold, steady, 31 * lookBuffers, true).empty());
    EXPECT_TRUE(Feed(hold, steady - 2 * frames, 29 * lookBuffers, true).empty());
    EXPECT_TRUE(Feed(hold, steady, 31 * lookBuffers, true).empty());
  }
}

// A queue past the band on most looks but back inside it on the others
// (seen live across two clocks: after a Wine underrun the queue bar's means
// sat at 1.1-1.4 buffers over its level for a minute) is a buffer and more
// off on average: corrected.
TEST(DelayHoldTest, AQueuePastTheBandOnAverageIsCorrected) {
  PacedHold hold = LearnedAtSteady();
  std::vector<DelayHold::Correction> made;
  for (int look = 0; look < 100 && made.empty(); ++look) {
    const long level = steady + (look % 2 == 0 ? frames - frames / 8 : frames + frames / 3);
    made = Feed(hold, level, lookBuffers, true);
  }
  EXPECT_EQ(made, std::vector<DelayHold::Correction>{DelayHold::Correction::drop});
}

// The start-up is not the steady level: the level learned is the mean over
// the three seconds after the first, Wine's moves within them included, and
// nothing is corrected before it is known.
TEST(DelayHoldTest, TheLevelIsLearnedAfterTheStartUpAndNothingIsCorrectedMeanwhile) {
  PacedHold hold;
  hold.Start();
  EXPECT_TRUE(Feed(hold, 0, looksToSettle * lookBuffers, true).empty()) << "settling";
  const int learning = looksToLearn - looksToSettle;
  EXPECT_TRUE(Feed(hold, steady + 3 * frames, learning / 3 * lookBuffers, true).empty()) << "a move";
  EXPECT_TRUE(Feed(hold, steady, (learning - learning / 3) * lookBuffers - 1, true).empty());
  EXPECT_FALSE(hold.Learned());
  EXPECT_TRUE(Feed(hold, steady, 1, true).empty());
  EXPECT_TRUE(hold.Learned());
  // Each look is 9 buffers of 5 or 6 whole milliseconds: about a frame off.
  EXPECT_NEAR(hold.SteadyLevel(), steady + frames, 4);
}

TEST(DelayHoldTest, StandingAsideNothingIsEverCorrected) {
  PacedHold hold = LearnedAtSteady();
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
