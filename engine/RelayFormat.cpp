#include "engine/RelayFormat.h"

#include <cstring>

namespace {

// KSDATAFORMAT_SUBTYPE_PCM, spelled out: the SDK's name is a declaration
// whose definition lives in a library of its own.
const GUID pcmSubFormat = {WAVE_FORMAT_PCM, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The extensible format's own part after the basic record: the valid bits,
// the channel mask and the subtype.
const WORD extensibleExtraBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
static_assert(extensibleExtraBytes == 22, "the extensible format's cbSize");

// The speakers of the channels opened: one channel is the centre speaker
// (KSAUDIO_SPEAKER_MONO), two the front pair (KSAUDIO_SPEAKER_STEREO).
DWORD ChannelMask(int channels) {
  return channels == 1 ? SPEAKER_FRONT_CENTER : SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
}

}  // namespace

namespace {

// The channel rule on samples of `sample` bytes: a size known here makes
// every copy a move of two or three bytes, not a call.
template <int sample>
void ApplyRule(ChannelRule rule, char* block, int frames) {
  constexpr int frame = 2 * sample;  // the output's two channels
  switch (rule) {
    case ChannelRule::stereo:
      return;
    case ChannelRule::left:
      for (int f = 0; f < frames; ++f) std::memcpy(block + f * frame + sample, block + f * frame, sample);
      return;
    case ChannelRule::right:
      for (int f = 0; f < frames; ++f) std::memcpy(block + f * frame, block + f * frame + sample, sample);
      return;
    case ChannelRule::mono:
      // Last frame first: each output frame lies after its input sample
      // (frame 0's left is its own), so no input sample is overwritten
      // before it is copied.
      for (int f = frames - 1; f >= 0; --f) {
        const char* input = block + f * sample;
        std::memcpy(block + f * frame + sample, input, sample);
        if (f != 0) std::memcpy(block + f * frame, input, sample);
      }
      return;
  }
}

}  // namespace

void RelayFormat::ApplyChannelRule(char* block, int frames) const {
  if (Output().BytesPerSample() == 2)
    ApplyRule<2>(channelRule, block, frames);
  else
    ApplyRule<3>(channelRule, block, frames);
}

WAVEFORMATEXTENSIBLE RelayFormat::DeviceFormat(const SampleLayout& side) const {
  WAVEFORMATEXTENSIBLE format{};
  const DWORD rate = static_cast<DWORD>(frameRate);
  const WORD frameBytes = static_cast<WORD>(side.BytesPerFrame());
  format.Format = {WAVE_FORMAT_PCM, static_cast<WORD>(side.channels), rate, rate * frameBytes, frameBytes,
                   static_cast<WORD>(side.bitsPerSample), 0};
  if (side.bitsPerSample == 16) return format;
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.cbSize = extensibleExtraBytes;
  format.Samples.wValidBitsPerSample = static_cast<WORD>(side.bitsPerSample);
  format.dwChannelMask = ChannelMask(side.channels);
  format.SubFormat = pcmSubFormat;
  return format;
}
