// The count a plug-in returns is what is played. Fixture plug-ins that hand
// back other counts than they are given (tests/plugins/fixtures/
// RetimingPlugin.cpp) relay against the fake device, and the output is held
// against what each of them handed back (its tap); a plug-in that returns
// the count it was given relays as no plug-in does; a count out of range is
// taken as the buffer's own.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/RelayFormat.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/EngineTestFixture.h"
#include "tests/plugins/PluginTestSupport.h"
#include "winamp/WinampDsp.h"

namespace {

// The short ring of the live tests.
const int ringCount = 20;
const int ringSize = 512;
const int half = ringCount / 2;
const int bufferFrames = BufferFrames(ringSize);
const int frameBytes = RelayFormat().Output().BytesPerFrame();  // 16-bit stereo
const int bufferBytes = bufferFrames * frameBytes;
const int buffersPerSecond = relayDefaultFrameRate / bufferFrames;  // 172

// The played buffers held against the plug-in's output cut into buffers:
// they must be those, in order, less whole ones left out, with buffers of
// silence added.
struct PlayedAgainstTap {
  int matched = 0;
  int leftOut = 0;   // the tap's buffers skipped
  int silences = 0;  // all-zero buffers (the tap, made of patterns, has none)
  int strays = 0;    // buffers that are none of the tap's still to come
  size_t tapAfterLast = 0;  // bytes of the tap after the last buffer matched
};

PlayedAgainstTap Compare(const std::vector<char>& played, const std::string& tap) {
  PlayedAgainstTap result;
  const std::vector<char> silence(bufferBytes, 0);
  size_t next = 0;
  for (size_t at = 0; at + bufferBytes <= played.size(); at += bufferBytes) {
    const char* buffer = played.data() + at;
    if (std::memcmp(buffer, silence.data(), bufferBytes) == 0) {
      ++result.silences;
      continue;
    }
    size_t found = next;
    while (found + bufferBytes <= tap.size() && std::memcmp(tap.data() + found, buffer, bufferBytes) != 0)
      found += bufferBytes;
    if (found + bufferBytes > tap.size()) {
      ++result.strays;
      continue;
    }
    result.leftOut += static_cast<int>((found - next) / bufferBytes);
    result.matched += 1;
    next = found + bufferBytes;
  }
  result.tapAfterLast = tap.size() - next;
  return result;
}

class PluginCountTest : public EngineTest {
 protected:
  // A copy of the fixture in a fresh folder, taken into use: its tap starts empty.
  void LoadFixture(const wchar_t* fixture) {
    path = folder.File(fixture);
    ASSERT_TRUE(CopyFileTo(FixturePath(fixture), path)) << "fixture missing";
    relayEngine.LoadStartupPlugin(path.c_str(), nullptr);
    ASSERT_NE(EngineState().dspModule, nullptr);
  }

  // The relay stopped and the plug-in ended: what it handed back.
  std::string StopAndReadTap() {
    StopRelay();
    relayEngine.ReleasePlugin();
    EngineState().dspModule = nullptr;
    return ReadWholeFile(path + L".raw");
  }

  // One buffer captured and relayed; then the device plays until `queued`
  // buffers are left in its queue (it plays nothing while stalled).
  void RelayOne(size_t queued = half, bool stalled = false) {
    CaptureAndRelay(seed++);
    if (stalled) return;
    while (device.QueuedOutput().size() > queued) ASSERT_TRUE(device.ReturnOldestOutput());
  }

  // Fourteen seconds of buffers. Playback stalls for two rings' time once
  // the hold has learned, then keeps four more buffers queued than before:
  // the ring overflows, and the hold, once its window sees the higher
  // level, leaves buffers out.
  void RelayWithAStall() {
    const int stallPass = static_cast<int>(7.5 * buffersPerSecond);
    for (int pass = 1; pass <= 14 * buffersPerSecond; ++pass) {
      const bool stalled = pass >= stallPass && pass < stallPass + 2 * ringCount;
      RelayOne(pass < stallPass ? half : half + 4, stalled);
    }
  }

  ScratchDirectory folder{L"sonvire plug-in count"};
  std::wstring path;
  WinampDspModule module{};  // for the plug-ins made here
  int seed = 0;
};

struct RetimingCase {
  const char* name;
  const wchar_t* fixture;
  int firstBatchPass;  // the pass whose output completes the first half ring
};

const RetimingCase retimingCases[] = {
    // One second is 172.3 buffers of 256 frames: call 173 hands back the
    // first frames, call 183 completes ten buffers.
    {"LookAhead", L"dsp-look-ahead.dll", 183},
    // Call 10 hands back the ninth and the tenth buffer.
    {"Pairs", L"dsp-pairs.dll", half},
    // Calls 9 and 10 hand back n - 1 and n + 1: ten buffers in all.
    {"Alternating", L"dsp-alternating.dll", half},
};

void PrintTo(const RetimingCase& plugin, std::ostream* out) { *out << plugin.name; }

class RetimingPluginTest : public PluginCountTest, public ::testing::WithParamInterface<RetimingCase> {};

// Playback keeps up: the output is what the plug-in handed back, every
// buffer of it but the part kept for the next, in order, nothing left out
// or added. The first batch waits for the plug-in's output and the delay
// hold learns from then on: the plug-in's latency is part of the delay it
// holds, not a drift it corrects.
TEST_P(RetimingPluginTest, PlaysWhatThePluginHandedBackInOrderAndHoldsTheDelayWithItsLatency) {
  EngineState().holdDelay = true;
  LoadFixture(GetParam().fixture);
  StartRelay(ringCount, ringSize);
  int firstWritePass = 0;
  for (int pass = 1; pass <= 8 * buffersPerSecond; ++pass) {
    RelayOne();
    if (firstWritePass == 0 && !device.QueuedOutput().empty()) firstWritePass = pass;
  }
  EXPECT_EQ(firstWritePass, GetParam().firstBatchPass);
  EXPECT_TRUE(EngineState().delayHold.Learned());
  const int kept = EngineState().pluginOutput.KeptFrames();
  const std::vector<char> played = device.Written();
  const std::string tap = StopAndReadTap();

  ASSERT_GT(tap.size(), static_cast<size_t>(6 * buffersPerSecond * bufferBytes)) << "the plug-in handed back too little";
  PlayedAgainstTap seen = Compare(played, tap);
  EXPECT_EQ(seen.strays, 0);
  EXPECT_EQ(seen.leftOut, 0);
  EXPECT_EQ(seen.silences, 0);
  EXPECT_EQ(static_cast<size_t>(seen.matched) * bufferBytes, played.size());
  EXPECT_EQ(seen.tapAfterLast, static_cast<size_t>(kept) * frameBytes) << "only the part kept is not played";
  EXPECT_LT(kept, bufferFrames);
  EXPECT_EQ(EngineState().overflowCount, 0);
  EXPECT_EQ(EngineState().heldDrops, 0);
  EXPECT_EQ(EngineState().heldSilences, 0);
  EXPECT_EQ(EngineState().pluginOutput.CountsOutOfRange(), 0);
}

// Playback stalls and then keeps more queued: what is missing from the
// output is exactly the buffers the overflow and hold counts show, whole,
// and what is added the hold's silence.
TEST_P(RetimingPluginTest, LeavesOutOnlyTheBuffersTheOverflowAndHoldCountsShow) {
  EngineState().holdDelay = true;
  LoadFixture(GetParam().fixture);
  StartRelay(ringCount, ringSize);
  RelayWithAStall();
  const std::vector<char> played = device.Written();
  const int overflows = EngineState().overflowCount;
  const int heldDrops = EngineState().heldDrops;
  const int heldSilences = EngineState().heldSilences;
  const std::string tap = StopAndReadTap();

  PlayedAgainstTap seen = Compare(played, tap);
  EXPECT_GT(overflows, 0) << "the stall made no overflow: the case shows nothing";
  EXPECT_GT(heldDrops, 0) << "the raised level made no correction: the case shows nothing";
  EXPECT_EQ(seen.strays, 0);
  EXPECT_EQ(seen.leftOut, overflows + heldDrops);
  EXPECT_EQ(seen.silences, heldSilences);
  EXPECT_LT(seen.tapAfterLast, static_cast<size_t>(bufferBytes));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RetimingPluginTest, ::testing::ValuesIn(retimingCases),
                         [](const ::testing::TestParamInfo<RetimingCase>& info) { return std::string(info.param.name); });

// Bypass pressed while the plug-in's last n - 1 frames wait for the next
// block: they are left out and counted, and the bypassed blocks play whole
// and exact, each in one buffer. Pressed when nothing waits, nothing is
// left out.
TEST_F(PluginCountTest, BypassLeavesOutTheKeptPartAndPlaysTheCapturedBlocksWhole) {
  LoadFixture(L"dsp-alternating.dll");
  StartRelay(ringCount, ringSize);
  const int processed = 2 * half + 1;  // the last call returned n - 1
  for (int pass = 0; pass < processed; ++pass) RelayOne();
  ASSERT_EQ(EngineState().pluginOutput.KeptFrames(), bufferFrames - 1);
  EngineState().bypass = true;
  const int bypassed = half;
  for (int pass = 0; pass < bypassed; ++pass) RelayOne();
  EngineState().bypass = false;
  RelayOne();  // n + 1: the frame the plug-in held and this block; one kept
  RelayOne();  // n - 1: with the one kept, a buffer
  ASSERT_EQ(EngineState().pluginOutput.KeptFrames(), 0);
  EngineState().bypass = true;
  RelayOne();
  const std::vector<char> played = device.Written();
  const int leftOut = EngineState().pluginOutput.RemaindersLeftOut();
  const std::string tap = StopAndReadTap();

  EXPECT_EQ(leftOut, 1);
  // The plug-in's whole buffers, the bypassed blocks, the plug-in's two
  // buffers, and the last block.
  ASSERT_EQ(played.size(), static_cast<size_t>(processed - 1 + bypassed + 2 + 1) * bufferBytes);
  ASSERT_EQ(tap.size(), static_cast<size_t>(processed + 2) * bufferBytes - frameBytes);
  const size_t beforeBypass = static_cast<size_t>(processed - 1) * bufferBytes;
  EXPECT_EQ(std::memcmp(played.data(), tap.data(), beforeBypass), 0);
  for (int k = 0; k < bypassed; ++k)
    EXPECT_EQ(Pattern(processed + k, bufferBytes),
              std::vector<char>(played.begin() + beforeBypass + k * bufferBytes,
                                played.begin() + beforeBypass + (k + 1) * bufferBytes))
        << "bypassed block " << k;
  const size_t resumed = beforeBypass + static_cast<size_t>(bypassed) * bufferBytes;
  EXPECT_EQ(std::memcmp(played.data() + resumed, tap.data() + tap.size() - 2 * bufferBytes, 2 * bufferBytes), 0)
      << "the plug-in's buffers after Bypass";
  EXPECT_EQ(Pattern(seed - 1, bufferBytes), std::vector<char>(played.end() - bufferBytes, played.end()));
}

// --- Plug-ins made here -------------------------------------------------------

int returnedCount = 0;  // what the plug-ins below return; 0: the count given
int calls = 0;

int __cdecl ReturnTheCountAsIs(WinampDspModule*, short*, int sampleCount, int, int, int) {
  ++calls;
  return sampleCount;
}

// Inverts the block it is given, so that the block as it left it shows.
int __cdecl InvertAndReturnACount(WinampDspModule*, short* samples, int sampleCount, int, int channels, int) {
  ++calls;
  for (int i = 0; i < sampleCount * channels; ++i) samples[i] = static_cast<short>(~samples[i]);
  return returnedCount;
}

struct SameRelayCase {
  const char* name;
  bool loaded;
  bool bypass;
};

void PrintTo(const SameRelayCase& plugin, std::ostream* out) { *out << plugin.name; }

class SameRelayTest : public PluginCountTest, public ::testing::WithParamInterface<SameRelayCase> {
 protected:
  // The relay with a stall, recorded: its calls and its output.
  void Relay(bool withModule, bool bypassed) {
    EngineState().holdDelay = true;
    module.ModifySamples = ReturnTheCountAsIs;
    calls = 0;
    StartRelay(ringCount, ringSize);
    if (withModule) EngineState().dspModule = &module;
    EngineState().bypass = bypassed;
    const size_t first = device.CallCount();
    const size_t firstByte = device.Written().size();
    RelayWithAStall();
    relayCalls = Named(device.CallsSince(first));
    const std::vector<char> written = device.Written();
    played.assign(written.begin() + firstByte, written.end());
    counts = {EngineState().overflowCount, EngineState().heldDrops, EngineState().heldSilences};
    StopRelay();
    EngineState().dspModule = nullptr;
    EngineState().bypass = false;
  }

  // The calls by name and ring index (the silence header is -2, calls
  // without a header -1): comparable between runs on different rings.
  std::vector<std::pair<std::string, int>> Named(const std::vector<WaveCall>& made) const {
    std::vector<std::pair<std::string, int>> named;
    for (const WaveCall& call : made) {
      int index = -1;
      if (call.header == EngineState().silenceHeader)
        index = -2;
      else if (call.header)
        index = call.function.compare(0, 6, "waveIn") == 0 ? InputIndex(call.header) : OutputIndex(call.header);
      named.emplace_back(call.function, index);
    }
    return named;
  }

  std::vector<std::pair<std::string, int>> relayCalls;
  std::vector<char> played;
  std::vector<int> counts;
};

// A plug-in that returns the count it was given, or one bypassed, relays
// as no plug-in does: the same calls on the same blocks, the same bytes,
// the same counts, through overflows and the hold's corrections.
TEST_P(SameRelayTest, ACountKeepingPluginRelaysAsNoPluginDoes) {
  Relay(false, false);
  const auto callsWithout = relayCalls;
  const auto playedWithout = played;
  const auto countsWithout = counts;
  seed = 0;
  Relay(GetParam().loaded, GetParam().bypass);

  EXPECT_EQ(calls > 0, GetParam().loaded && !GetParam().bypass);
  EXPECT_GT(countsWithout[0], 0) << "no overflow: the case shows less than it should";
  EXPECT_GT(countsWithout[1], 0) << "no correction of the hold: the case shows less than it should";
  EXPECT_EQ(counts, countsWithout);
  EXPECT_TRUE(relayCalls == callsWithout) << "the calls differ";
  EXPECT_TRUE(played == playedWithout) << "the output differs";
}

INSTANTIATE_TEST_SUITE_P(Plugins, SameRelayTest,
                         ::testing::Values(SameRelayCase{"PluginInUse", true, false},
                                           SameRelayCase{"PluginBypassed", true, true}),
                         [](const ::testing::TestParamInfo<SameRelayCase>& info) { return std::string(info.param.name); });

struct OutOfRangeCase {
  const char* name;
  int returned;
};

void PrintTo(const OutOfRangeCase& count, std::ostream* out) { *out << count.name; }

class OutOfRangeCountTest : public PluginCountTest, public ::testing::WithParamInterface<OutOfRangeCase> {};

// A count below zero or past the block's room is taken as the buffer's own:
// the block plays as the plug-in left it, each time counted.
TEST_P(OutOfRangeCountTest, IsTakenAsTheBuffersOwnAndCounted) {
  module.ModifySamples = InvertAndReturnACount;
  returnedCount = GetParam().returned;
  StartRelay(ringCount, ringSize);
  EngineState().dspModule = &module;
  const int passes = 3 * half;
  for (int pass = 0; pass < passes; ++pass) RelayOne();
  const std::vector<char> played = device.Written();

  EXPECT_EQ(EngineState().pluginOutput.CountsOutOfRange(), passes);
  ASSERT_EQ(played.size(), static_cast<size_t>(passes) * bufferBytes);
  for (int k = 0; k < passes; ++k) {
    std::vector<char> expected = Pattern(k, bufferBytes);
    for (char& byte : expected) byte = static_cast<char>(~byte);
    EXPECT_EQ(expected, std::vector<char>(played.begin() + k * bufferBytes, played.begin() + (k + 1) * bufferBytes))
        << "buffer " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, OutOfRangeCountTest,
                         ::testing::Values(OutOfRangeCase{"MinusOne", -1}, OutOfRangeCase{"Lowest", INT_MIN},
                                           OutOfRangeCase{"PastTheRoom", 2 * bufferFrames + 1},
                                           OutOfRangeCase{"Highest", INT_MAX}),
                         [](const ::testing::TestParamInfo<OutOfRangeCase>& info) { return std::string(info.param.name); });

}  // namespace
