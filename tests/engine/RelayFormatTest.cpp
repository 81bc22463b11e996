// The relay at every format through the fake devices: every channel rule at
// 16 and 24 bits and two rates. What each side is opened with, what its
// headers hold, the plug-in's arguments and what it is handed, the samples
// each output channel gets, byte for byte, and the levels measured on both
// sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/RelayFormat.h"
#include "engine/SignalPeaks.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/EngineTestFixture.h"
#include "winamp/WinampDsp.h"

namespace {

const int ringCount = 10;
const int ringSize = 512;
const int frames = 256;  // ringSize / 2 at every format
const int captures = 8;  // the first batch of five and three more, none of them back from playback

// KSDATAFORMAT_SUBTYPE_PCM, {00000001-0000-0010-8000-00aa00389b71}, as the
// SDK's documentation spells it.
const unsigned char pcmSubtypeBytes[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

struct FormatCase {
  const char* name;
  ChannelRule rule;
  int bits;
  int rate;
  int inputChannels;
  // The input channel each output channel carries.
  int leftFrom, rightFrom;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

// Every module call the plug-in got, with a copy of what it was handed.
struct ModifyCall {
  char* samples;
  int sampleCount, bitsPerSample, channels, rate;
  std::vector<char> handed;
};
std::vector<ModifyCall> calls;

int __cdecl RecordSamples(WinampDspModule*, short* samples, int sampleCount, int bitsPerSample, int channels,
                          int rate) {
  char* bytes = reinterpret_cast<char*>(samples);
  calls.push_back({bytes, sampleCount, bitsPerSample, channels, rate,
                   std::vector<char>(bytes, bytes + sampleCount * channels * bitsPerSample / 8)});
  return sampleCount;
}

// A plug-in that silences the output's left channel, at any bits.
int __cdecl SilenceLeft(WinampDspModule*, short* samples, int sampleCount, int bitsPerSample, int channels, int) {
  const int sampleBytes = bitsPerSample / 8;
  char* bytes = reinterpret_cast<char*>(samples);
  for (int f = 0; f < sampleCount; ++f) std::memset(bytes + f * channels * sampleBytes, 0, sampleBytes);
  return sampleCount;
}

// The loudest sample's magnitude of each channel of `block`, read sample by
// sample at the layout's bits.
std::vector<int> LoudestOf(const std::vector<char>& block, const SampleLayout& layout) {
  std::vector<int> loudest(layout.channels, 0);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < layout.channels; ++c) loudest[c] = std::max(loudest[c], std::abs(layout.Sample(block.data(), f, c)));
  return loudest;
}

std::vector<int> Listed(const ChannelPeaks& peaks) { return std::vector<int>(peaks.peak, peaks.peak + peaks.channels); }

class RelayFormats : public EngineTest, public ::testing::WithParamInterface<FormatCase> {
 protected:
  void ExpectOpenedWith(const FakeWaveDevice::OpenRequest& open, int channels) {
    const FormatCase& c = GetParam();
    const int sampleBytes = c.bits / 8;
    const WAVEFORMATEX& format = open.format;
    EXPECT_EQ(format.nChannels, channels);
    EXPECT_EQ(format.nSamplesPerSec, static_cast<DWORD>(c.rate));
    EXPECT_EQ(format.nBlockAlign, channels * sampleBytes);
    EXPECT_EQ(format.nAvgBytesPerSec, static_cast<DWORD>(c.rate * channels * sampleBytes));
    EXPECT_EQ(format.wBitsPerSample, c.bits);
    if (c.bits == 16) {
      EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
      EXPECT_EQ(format.cbSize, 0);
      return;
    }
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(format.cbSize, 22);
    EXPECT_EQ(open.extensible.Samples.wValidBitsPerSample, 24);
    EXPECT_EQ(open.extensible.dwChannelMask,
              static_cast<DWORD>(channels == 1 ? SPEAKER_FRONT_CENTER : SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT));
    EXPECT_EQ(std::memcmp(&open.extensible.SubFormat, pcmSubtypeBytes, sizeof pcmSubtypeBytes), 0);
  }

  // The output's frames for the captured bytes of `input`: each output
  // sample the input sample its channel carries, bytes as they are.
  std::vector<char> Expected(const std::vector<char>& input) {
    const FormatCase& c = GetParam();
    const int sampleBytes = c.bits / 8;
    std::vector<char> output;
    for (int f = 0; f < frames; ++f)
      for (int from : {c.leftFrom, c.rightFrom}) {
        const char* sample = input.data() + (f * c.inputChannels + from) * sampleBytes;
        output.insert(output.end(), sample, sample + sampleBytes);
      }
    return output;
  }

  // The device fills its oldest capture buffer with the pattern of `seed`
  // and hands it back; one pass. Returns what it captured.
  std::vector<char> Capture(int seed) {
    const FormatCase& c = GetParam();
    WAVEHDR* header = device.QueuedInput().front();
    std::vector<char> captured = Pattern(seed, frames * c.inputChannels * c.bits / 8);
    EXPECT_EQ(header->dwBufferLength, captured.size()) << "a capture buffer of " << frames << " input frames";
    std::memcpy(header->lpData, captured.data(), captured.size());
    EXPECT_TRUE(device.ReturnInput(header));
    relayEngine.RelayPass();
    return captured;
  }
};

TEST_P(RelayFormats, EachSideOpensWithItsFormatAndEveryOutputSampleIsTheInputSampleTheRuleChooses) {
  const FormatCase& c = GetParam();
  const int outputBufferBytes = frames * 2 * c.bits / 8;
  for (bool plugin : {true, false}) {
    SCOPED_TRACE(plugin ? "through a plug-in" : "without a plug-in");
    WinampDspModule module{};
    module.ModifySamples = RecordSamples;
    calls.clear();
    relayEngine.UseFormat({c.rate, c.bits, c.rule});
    const size_t playedBefore = device.Written().size();
    StartRelay(ringCount, ringSize);
    EngineState().dspModule = plugin ? &module : nullptr;
    ExpectOpenedWith(device.LastOutputOpen(), 2);
    ExpectOpenedWith(device.LastInputOpen(), c.inputChannels);

    std::vector<char> expected;
    for (int k = 0; k < captures; ++k) {
      const std::vector<char> buffer = Expected(Capture(k));
      expected.insert(expected.end(), buffer.begin(), buffer.end());
    }
    const std::vector<char> written = device.Written();
    EXPECT_EQ(std::vector<char>(written.begin() + playedBefore, written.end()), expected)
        << "what was played, buffer after buffer";
    for (WAVEHDR* played : device.QueuedOutput())
      EXPECT_EQ(played->dwBufferLength, static_cast<DWORD>(outputBufferBytes));
    ASSERT_EQ(calls.size(), plugin ? static_cast<size_t>(captures) : 0u);
    for (size_t k = 0; k < calls.size(); ++k) {
      EXPECT_EQ(calls[k].sampleCount, frames) << "frames, at every format";
      EXPECT_EQ(calls[k].bitsPerSample, c.bits);
      EXPECT_EQ(calls[k].channels, 2) << "the output's, after the rule";
      EXPECT_EQ(calls[k].rate, c.rate);
      EXPECT_EQ(calls[k].samples, EngineState().input.blocks[k % ringCount]) << "in the capture block";
      EXPECT_TRUE(std::equal(calls[k].handed.begin(), calls[k].handed.end(),
                             expected.begin() + k * outputBufferBytes))
          << "the plug-in is handed the output's samples";
    }
    StopRelay();
  }
}

// The input's level is the captured block's as the device delivered it
// (both channels of a stereo input under the left and right rules); the
// output's is what is played: the rule's choice, and after the plug-in.
TEST_P(RelayFormats, TheLevelsAreTheInputsAsDeliveredAndTheOutputsAsPlayed) {
  const FormatCase& c = GetParam();
  const RelayFormat format{c.rate, c.bits, c.rule};
  for (bool plugin : {false, true}) {
    SCOPED_TRACE(plugin ? "through a plug-in that silences the left channel" : "without a plug-in");
    WinampDspModule module{};
    module.ModifySamples = SilenceLeft;
    relayEngine.UseFormat(format);
    StartRelay(ringCount, ringSize);
    EngineState().dspModule = plugin ? &module : nullptr;
    EXPECT_EQ(Listed(relayEngine.TakeInputPeaks()), std::vector<int>(c.inputChannels, -1)) << "nothing captured yet";
    EXPECT_EQ(Listed(relayEngine.TakeOutputPeaks()), std::vector<int>(2, -1));
    for (int k = 0; k < captures; ++k) {
      SCOPED_TRACE(testing::Message() << "buffer " << k);
      const std::vector<char> captured = Capture(k);
      std::vector<int> played = LoudestOf(Expected(captured), format.Output());
      if (plugin) played[0] = 0;
      EXPECT_EQ(Listed(relayEngine.TakeInputPeaks()), LoudestOf(captured, format.Input()));
      EXPECT_EQ(Listed(relayEngine.TakeOutputPeaks()), played);
    }
    StopRelay();
  }
}

// What a plug-in hands back, whatever count it says, is what is measured:
// nothing while it holds its first buffer back (a look-ahead), a count out
// of range as the buffer's own; the input is measured all the same.
int heldBackCalls = 0;
int __cdecl HoldTheFirstBackThenSayTooMany(WinampDspModule*, short*, int count, int, int, int) {
  return heldBackCalls++ == 0 ? 0 : 100 * count;
}

TEST_F(EngineTest, TheOutputsLevelIsWhatThePlugInHandsBack) {
  WinampDspModule module{};
  module.ModifySamples = HoldTheFirstBackThenSayTooMany;
  heldBackCalls = 0;
  relayEngine.UseFormat(RelayFormat{});
  StartRelay(ringCount, ringSize);
  EngineState().dspModule = &module;
  CaptureAndRelay(1);
  const ChannelPeaks captured = relayEngine.TakeInputPeaks();
  EXPECT_GT(captured.peak[0], 0);
  EXPECT_EQ(Listed(relayEngine.TakeOutputPeaks()), (std::vector<int>{-1, -1})) << "nothing handed back yet";
  CaptureAndRelay(2);
  const ChannelPeaks second = relayEngine.TakeInputPeaks();
  EXPECT_EQ(Listed(relayEngine.TakeOutputPeaks()), Listed(second)) << "the second buffer, played as it is";
  StopRelay();
}

INSTANTIATE_TEST_SUITE_P(
    EveryRuleBitsAndRate, RelayFormats,
    ::testing::Values(FormatCase{"Stereo16At44100", ChannelRule::stereo, 16, 44100, 2, 0, 1},
                      FormatCase{"Stereo16At48000", ChannelRule::stereo, 16, 48000, 2, 0, 1},
                      FormatCase{"Stereo24At44100", ChannelRule::stereo, 24, 44100, 2, 0, 1},
                      FormatCase{"Stereo24At48000", ChannelRule::stereo, 24, 48000, 2, 0, 1},
                      FormatCase{"Left16At44100", ChannelRule::left, 16, 44100, 2, 0, 0},
                      FormatCase{"Left16At48000", ChannelRule::left, 16, 48000, 2, 0, 0},
                      FormatCase{"Left24At44100", ChannelRule::left, 24, 44100, 2, 0, 0},
                      FormatCase{"Left24At48000", ChannelRule::left, 24, 48000, 2, 0, 0},
                      FormatCase{"Right16At44100", ChannelRule::right, 16, 44100, 2, 1, 1},
                      FormatCase{"Right16At48000", ChannelRule::right, 16, 48000, 2, 1, 1},
                      FormatCase{"Right24At44100", ChannelRule::right, 24, 44100, 2, 1, 1},
                      FormatCase{"Right24At48000", ChannelRule::right, 24, 48000, 2, 1, 1},
                      FormatCase{"Mono16At44100", ChannelRule::mono, 16, 44100, 1, 0, 0},
                      FormatCase{"Mono16At48000", ChannelRule::mono, 16, 48000, 1, 0, 0},
                      FormatCase{"Mono24At44100", ChannelRule::mono, 24, 44100, 1, 0, 0},
                      FormatCase{"Mono24At48000", ChannelRule::mono, 24, 48000, 1, 0, 0}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A sample of any channel read at its own bits: what the window's level
// meters and the delay hold read the blocks by.
TEST(SampleLayout, ReadsEveryChannelsSampleSignExtendedAtItsBits) {
  const unsigned char stereo16[] = {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F};
  const SampleLayout sixteen{2, 16};
  EXPECT_EQ(sixteen.Sample(reinterpret_cast<const char*>(stereo16), 0, 0), 0x1234);
  EXPECT_EQ(sixteen.Sample(reinterpret_cast<const char*>(stereo16), 0, 1), -32768);
  EXPECT_EQ(sixteen.Sample(reinterpret_cast<const char*>(stereo16), 1, 0), -1);
  EXPECT_EQ(sixteen.Sample(reinterpret_cast<const char*>(stereo16), 1, 1), 32767);
  const unsigned char mono24[] = {0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  const SampleLayout twentyFour{1, 24};
  EXPECT_EQ(twentyFour.Sample(reinterpret_cast<const char*>(mono24), 0, 0), 0x123456);
  EXPECT_EQ(twentyFour.Sample(reinterpret_cast<const char*>(mono24), 1, 0), -8388608);
  EXPECT_EQ(twentyFour.Sample(reinterpret_cast<const char*>(mono24), 2, 0), -1);
  EXPECT_EQ(twentyFour.Sample(reinterpret_cast<const char*>(mono24), 3, 0), 8388607);
  EXPECT_EQ(twentyFour.FullScale(), 8388608);
  EXPECT_EQ(sixteen.FullScale(), 32768);
}

}  // namespace
