// Thirty simulated minutes of relaying between devices whose clocks differ:
// the fake device is given a clock. Capture hands back a buffer every S/2
// frames of virtual time; the output plays its queue without a gap at
// (1 + d) times that rate and hands each buffer back when it has played.
// The relay pass runs after every device event, on the test thread.
//
// In the rows of Underruns the output also stands still now and then (it
// ran dry: what it plays is silence for a moment) and hands its headers
// back that much later, so the queue steps up by just what the delay did;
// the hold's drops must take the steps back. (Wine's header clock steps by
// more than the silence it inserts, until its own buffer is used up:
// tools/audio/README.md. The fake device keeps what the hold is built on.)
//
// What must hold, at every drift:
//  - every buffer played is a captured buffer, exact, or the ring's block of
//    silence; captured buffers are played in order, and those left out are
//    the hold's drops, one by one;
//  - the delay (when a buffer starts playing, after its capture ended) stays
//    within the hold's band and a buffer of its steady level (the delay of
//    the first buffer captured once the hold had learned the queue's
//    level), and what the clocks drift in the time a correction takes (and
//    an underrun, until the hold has taken it back): the hold sees the
//    queue in whole buffers and corrects it once the mean of its last
//    seconds has moved past the band;
//  - the corrections are the whole buffers of the drift and the underruns
//    (less those left within the band), in their direction, none without
//    either, and with quiet buffers this frequent they all land on one.
// Each run prints its figures on one line, for the benchmark's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/RelayFormat.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/EngineTestFixture.h"

namespace {

const double simulatedMinutes = 30;
// Every 40th captured buffer is quiet: that is one within the hold's wait of
// half a second at 512 values a buffer (87 buffers), and sometimes none
// within it at 2048 (22 buffers), so both ways of placing a correction run.
const long quietEvery = 40;

bool IsQuietBuffer(long k) { return k % quietEvery == quietEvery - 1; }

// Captured buffer k: noise made from k, full scale, or within the quiet peak.
void CapturedContent(long k, short* samples, int count) {
  unsigned int state = 2654435761u * static_cast<unsigned int>(k + 1);  // a distinct start per buffer
  for (int i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;  // a linear congruential step
    short value = static_cast<short>(state >> 16);
    samples[i] = IsQuietBuffer(k) ? static_cast<short>(value % (DelayHold::quietPeak + 1)) : value;
  }
}

// The output's underruns: one every ten seconds, each as long as the
// 21 ms stall of Wine's threads measured live (tools/audio/README.md).
const double stallEverySeconds = 10;

struct Drift {
  int count;        // N
  int size;         // S
  int ppm;          // the output's clock against the capture's: + is faster
  int stallMs = 0;  // each underrun of the output; 0: none
};

std::string DriftName(const ::testing::TestParamInfo<Drift>& info) {
  const Drift& d = info.param;
  return std::to_string(d.count) + "x" + std::to_string(d.size) + "_" +
         (d.ppm < 0 ? "minus" : "plus") + std::to_string(std::abs(d.ppm)) + "ppm" +
         (d.stallMs ? "_stall" + std::to_string(d.stallMs) + "ms" : "");
}

class DriftingClockTest : public EngineTest, public ::testing::WithParamInterface<Drift> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EngineState().holdDelay = true;
    device.KeepCalls(false);  // millions of calls: only their effects are looked at
    RecordingWakeEvents::LeaveEventAlone();  // every pass is driven here, none waits
  }

  // Times are in frames of the capture clock.
  void Run() {
    const Drift drift = GetParam();
    frames = BufferFrames(drift.size);
    rate = 1.0 + drift.ppm * 1e-6;
    StartRelay(drift.count, drift.size);
    const double end = simulatedMinutes * 60 * relayDefaultFrameRate;
    const double stallEvery = stallEverySeconds * relayDefaultFrameRate;
    stallFrames = drift.stallMs * relayDefaultFrameRate / 1000.0;
    double nextStall = stallEvery;
    double nextCapture = frames;
    long captured = 0;
    std::vector<short> content(drift.size);
    while (nextCapture <= end && !HasFatalFailure()) {
      std::vector<WAVEHDR*> queued = device.QueuedOutput();
      bool playing = !queued.empty() && !device.OutputPaused();
      double played = playing ? headStart + frames / rate : std::numeric_limits<double>::infinity();
      if (played <= nextCapture) {
        now = played;
        Check(queued.front());
        ASSERT_TRUE(device.ReturnOutput(queued.front()));
        headStart = now;
        if (stallFrames > 0 && now >= nextStall) {  // silence before the next buffer
          headStart += stallFrames;
          stalls += 1;
          nextStall += stallEvery;
        }
        relayEngine.RelayPass();
      } else {
        now = nextCapture;
        std::vector<WAVEHDR*> armed = device.QueuedInput();
        ASSERT_FALSE(armed.empty()) << "capture ran out of buffers at " << captured;
        CapturedContent(captured, content.data(), drift.size);
        std::memcpy(armed.front()->lpData, content.data(), 2 * drift.size);
        ASSERT_TRUE(device.ReturnInput(armed.front()));
        relayEngine.RelayPass();
        if (!playing && !device.QueuedOutput().empty()) headStart = now;  // starts at once
        captured += 1;
        nextCapture += frames;
      }
      if (EngineState().delayHold.Learned() && learnedAt < 0) learnedAt = captured;
    }
  }

  // A buffer the output has just played, from headStart to now.
  void Check(const WAVEHDR* header) {
    if (header == EngineState().silenceHeader) {
      std::vector<char> zeros(header->dwBufferLength, 0);
      EXPECT_EQ(std::memcmp(header->lpData, zeros.data(), zeros.size()), 0) << "silence changed";
      silencesSeen += 1;
      if (IsQuietBuffer(nextExpected)) quietPlacements += 1;
      return;
    }
    int index = OutputIndex(header);
    ASSERT_GE(index, 0) << "a header not of the ring was played";
    // The next captured buffer of this block; whole rings may have been left
    // out (overflows), so the content says which turn of the ring it is.
    const long ring = EngineState().bufferCount;
    long k = nextExpected;
    while (k % ring != index) ++k;
    std::vector<short> expected(GetParam().size);
    auto matches = [&](long candidate) {
      CapturedContent(candidate, expected.data(), GetParam().size);
      return std::memcmp(header->lpData, expected.data(), 2 * expected.size()) == 0;
    };
    const long lastCandidate = k + 4 * ring;
    while (k <= lastCandidate && !matches(k)) k += ring;
    ASSERT_LE(k, lastCandidate) << "a block played was not a captured buffer, exact (block "
                                << index << ", next expected " << nextExpected << ")";
    for (long left = nextExpected; left < k; ++left) quietPlacements += IsQuietBuffer(left);
    dropsSeen += k - nextExpected;
    nextExpected = k + 1;

    double delay = headStart - (k + 1) * frames;
    if (k == 0) startDelay = delay;
    if (learnedAt >= 0 && k >= learnedAt && std::isnan(steadyDelay)) steadyDelay = delay;
    double reference = std::isnan(steadyDelay) ? startDelay : steadyDelay;
    lowest = std::min(lowest, delay - reference);
    highest = std::max(highest, delay - reference);
  }

  int frames = 0;
  double rate = 1;
  double stallFrames = 0;
  long stalls = 0;
  double now = 0;
  double headStart = 0;      // when the buffer at the head of the output queue began
  long nextExpected = 0;
  long dropsSeen = 0;
  long silencesSeen = 0;
  long quietPlacements = 0;
  double startDelay = 0;
  long learnedAt = -1;       // the first buffer captured after the hold learned its level
  double steadyDelay = std::numeric_limits<double>::quiet_NaN();
  double lowest = 0;         // the delay against its reference, in capture frames
  double highest = 0;
};

TEST_P(DriftingClockTest, TheDelayStaysWithinTheBandAndEveryCorrectionIsCountedAndExact) {
  Run();
  const Drift drift = GetParam();
  const double drifted = std::fabs(1.0 - rate) * now / frames;  // buffers the clocks drifted apart
  const double stalled = stalls * stallFrames / frames;            // buffers of silence the underruns put in
  const int overflows = EngineState().overflowCount;
  const long corrections = dropsSeen - overflows + silencesSeen;
  std::printf("simulated-drift %d/%d %+d ppm: %.1f buffers drifted; %ld left out (%d overflows), "
              "%ld silences added; delay %+.3f to %+.3f buffers about its steady level; %ld of %ld "
              "corrections at a quiet buffer\n",
              drift.count, drift.size, drift.ppm, drifted, dropsSeen, overflows, silencesSeen,
              lowest / frames, highest / frames, quietPlacements, corrections);

  ASSERT_FALSE(std::isnan(steadyDelay)) << "the hold never learned its level";
  EXPECT_EQ(EngineState().overflowCount, 0);
  EXPECT_EQ(dropsSeen, EngineState().heldDrops + EngineState().overflowCount)
      << "every buffer left out is counted";
  EXPECT_EQ(silencesSeen, EngineState().heldSilences) << "every silence added is counted";
  const double reactionDrift = std::fabs(1.0 - rate) * DelayHold::reactionSeconds * relayDefaultFrameRate;
  const double reach = DelayHold::BandFrames(frames, relayDefaultFrameRate) + frames + reactionDrift;
  // An underrun puts its silence into the delay at once; the hold takes it
  // out after its reaction.
  EXPECT_LE(highest, reach + stallFrames) << "the delay rose past the band, a buffer, the drift of a reaction "
                                             "and an underrun";
  EXPECT_GE(lowest, -reach) << "the delay fell past the band, a buffer and the drift of a reaction";
  // Underruns are rows of their own, without drift: the queue only grows.
  const double moved = drifted + stalled;
  if (moved == 0) {
    EXPECT_EQ(corrections, 0);
  } else {
    EXPECT_EQ(drift.ppm > 0 ? dropsSeen : silencesSeen, 0) << "a correction against the drift";
    // One correction per buffer moved, less what is left within the band.
    EXPECT_LE(corrections, moved + 0.5) << "more corrections than the drift and the underruns need";
    const double leftInBand =
        (DelayHold::BandFrames(frames, relayDefaultFrameRate) + frames) / static_cast<double>(frames);
    EXPECT_GE(corrections, moved - leftInBand - 0.5) << "drift or underruns past the band and a buffer left uncorrected";
  }
  if (drift.size == 512) {
    EXPECT_EQ(quietPlacements, corrections) << "a quiet buffer came within the wait";
  }
}

std::vector<Drift> DriftTable() {
  std::vector<Drift> table;
  for (Drift ring : {Drift{10, 512, 0}, Drift{60, 512, 0}, Drift{300, 2048, 0}})
    for (int ppm : {0, 200, -200, 1000, -1000}) table.push_back(Drift{ring.count, ring.size, ppm});
  return table;
}

INSTANTIATE_TEST_SUITE_P(Rings, DriftingClockTest, ::testing::ValuesIn(DriftTable()), DriftName);

// Not at 10/512: its ring has room for five buffers beyond the queue's
// level, and the band and an underrun of 21 ms take 6.3; it overflows.
INSTANTIATE_TEST_SUITE_P(Underruns, DriftingClockTest,
                         ::testing::Values(Drift{60, 512, 0, 21}, Drift{60, 512, 0, 80}, Drift{300, 2048, 0, 21}),
                         DriftName);

}  // namespace
