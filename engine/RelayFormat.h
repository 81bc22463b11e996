// The relay's format, one record the whole engine reads it from: the rate,
// the bits of every sample, and the channel rule, which says how many
// channels each side opens with and how the input's reach the output's two.
// Samples are little-endian signed PCM, 2 bytes at 16 bits and 3 at 24; the
// 16-bit stereo format at 44100 frames a second is the default.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>

// The frame rates the user can choose, in frames per second, lowest first;
// the first is also the rate a settings file that names none of them gets.
constexpr int relayFrameRates[] = {44100, 48000, 88200, 96000};
constexpr int relayDefaultFrameRate = relayFrameRates[0];

// The bits per sample the user can choose; the first is the default.
constexpr int relaySampleBits[] = {16, 24};

// The buffer sizes the user can choose, smallest first; the first is also
// the size a settings file that names none of them gets. A size counts the
// values of a 16-bit stereo buffer: a buffer holds size / 2 frames at every
// format, so that the delay a size gives is the same at every format.
constexpr int relayBufferSizes[] = {256, 512, 1024, 2048};
constexpr int BufferFrames(int bufferSize) { return bufferSize / 2; }

// How the input's channels reach the output's two, in the order the window
// lists them; the first is the default.
enum class ChannelRule {
  stereo,  // left to left, right to right
  left,    // the input's left on both (a microphone on input 1 of a stereo interface)
  right,   // the input's right on both
  mono,    // the input opened with one channel, which plays on both
};
// The rules' names in the settings file, in the enum's order.
constexpr const wchar_t* channelRuleNames[] = {L"stereo", L"left", L"right", L"mono"};
static_assert(sizeof channelRuleNames / sizeof *channelRuleNames == static_cast<int>(ChannelRule::mono) + 1,
              "one name a rule");

// The value of the little-endian signed sample of `bytes` bytes (2 or 3) at
// `at`: -32768 ... 32767 at 16 bits, -8388608 ... 8388607 at 24. A size
// known where it is called makes it a load or two, not a loop.
template <int bytes>
int SampleValue(const unsigned char* at) {
  static_assert(bytes == 2 || bytes == 3, "16 or 24 bits");
  constexpr int unusedBits = 32 - 8 * bytes;  // above the sample in an int, shifted out and back for the sign
  unsigned value = at[0] | at[1] << 8;
  if (bytes == 3) value |= static_cast<unsigned>(at[2]) << 16;
  return static_cast<int>(value << unusedBits) >> unusedBits;
}

// The samples of one side: channels per frame and bits per sample.
struct SampleLayout {
  int channels;
  int bitsPerSample;

  int BytesPerSample() const { return bitsPerSample / 8; }
  int BytesPerFrame() const { return channels * BytesPerSample(); }
  // The largest magnitude a sample can have: 32768 at 16 bits.
  int FullScale() const { return 1 << (bitsPerSample - 1); }
  // Sample `channel` of frame `frame` of `block`, at its own bits.
  int Sample(const char* block, int frame, int channel) const {
    const unsigned char* at =
        reinterpret_cast<const unsigned char*>(block) + (frame * channels + channel) * BytesPerSample();
    return bitsPerSample == 24 ? SampleValue<3>(at) : SampleValue<2>(at);
  }
};

struct RelayFormat {
  int frameRate = relayDefaultFrameRate;
  int bitsPerSample = relaySampleBits[0];
  ChannelRule channelRule = ChannelRule::stereo;

  // The input: one channel under the mono rule, else two.
  SampleLayout Input() const { return {channelRule == ChannelRule::mono ? 1 : 2, bitsPerSample}; }
  // The output, and what the plug-in works on: always two channels.
  SampleLayout Output() const { return {2, bitsPerSample}; }
  // The input channel whose samples output channel `outputChannel` plays.
  int InputChannelOf(int outputChannel) const {
    switch (channelRule) {
      case ChannelRule::stereo: return outputChannel;
      case ChannelRule::right: return 1;
      case ChannelRule::left:
      case ChannelRule::mono: break;
    }
    return 0;
  }

  // `frames` of the input's layout at the start of `block`, made the
  // output's in place: every output sample is the input sample the rule
  // chooses. The block must have room for the output's frames.
  void ApplyChannelRule(char* block, int frames) const;

  // What a device of one side is opened with: plain PCM at 16 bits, as
  // always; the extensible format at 24 (3-byte samples, all 24 bits
  // valid, the PCM subtype and the speakers of the channels opened).
  WAVEFORMATEXTENSIBLE DeviceFormat(const SampleLayout& side) const;
};
