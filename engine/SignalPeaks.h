// The signal's level where the audio is: the loudest sample of each channel
// of a buffer, measured once per buffer on the relay thread, and handed to
// the window's status display through atomics, which neither side waits on.
#pragma once

#include <atomic>

#include "engine/RelayFormat.h"

// Each side has one or two channels.
constexpr int maximumChannels = 2;

// The loudest sample of each channel, as a magnitude at the format's bits:
// 0 ... 32768 at 16 bits (-32768 is 32768), 0 ... 8388608 at 24.
struct ChannelPeaks {
  int channels = 0;
  int peak[maximumChannels] = {};
};

ChannelPeaks MeasurePeaks(const char* block, int frames, const SampleLayout& layout);
// The same, sample by sample: what MeasurePeaks does where the processor
// lacks the vector instructions it uses.
ChannelPeaks MeasurePeaksOneByOne(const char* block, int frames, const SampleLayout& layout);

// The output's peaks when it plays the input's samples as the channel rule
// chooses them, from the input's.
ChannelPeaks PlayedPeaks(const ChannelPeaks& input, const RelayFormat& format);

// A peak of a sample at the highest or the lowest value of `bits`.
inline bool ReachesFullScale(int peak, int bits) { return peak >= (1 << (bits - 1)) - 1; }

// The peak relative to full scale, in dB (dBFS): 0 for -32768 at 16 bits,
// -6.02 for half of it; minus infinity for 0.
double PeakDbfs(int peak, int bits);

// One side's peaks since the window last took them. The relay thread raises
// them buffer by buffer; the window takes the loudest since its last look,
// so that a short peak between two looks is not missed.
class PublishedPeaks {
 public:
  // Relay thread: each channel is raised to the buffer's peak if that is louder.
  void Raise(const ChannelPeaks& peaks);
  // Window: the loudest since the last take, of `channels` channels; -1 for
  // a channel no buffer was measured for since.
  ChannelPeaks Take(int channels);
  void Clear() { Take(maximumChannels); }  // nothing measured

 private:
  std::atomic<int> loudest[maximumChannels] = {{-1}, {-1}};
};
