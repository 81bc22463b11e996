// The one format both devices use, always: PCM, 2 channels of 16-bit
// samples at 44100 frames per second (4 bytes a frame).
#pragma once

constexpr int relayFramesPerSecond = 44100;
constexpr int relayChannels = 2;
constexpr int relayBitsPerSample = 16;
constexpr int relayBytesPerValue = relayBitsPerSample / 8;
constexpr int relayBytesPerFrame = relayChannels * relayBytesPerValue;

// The buffer sizes the user can choose, in 16-bit values per buffer (both
// channels), smallest first; the first is also the size a settings file
// that names none of them gets.
constexpr int relayBufferSizes[] = {256, 512, 1024, 2048};
