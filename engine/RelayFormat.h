// The one format both devices use, always: PCM, 2 channels of 16-bit
// samples (4 bytes a frame), at one of the rates below.
#pragma once

// The frame rates the user can choose, in frames per second, lowest first;
// the first is also the rate a settings file that names none of them gets.
constexpr int relayFrameRates[] = {44100, 48000, 88200, 96000};
constexpr int relayDefaultFrameRate = relayFrameRates[0];
constexpr int relayChannels = 2;
constexpr int relayBitsPerSample = 16;
constexpr int relayBytesPerValue = relayBitsPerSample / 8;
constexpr int relayBytesPerFrame = relayChannels * relayBytesPerValue;

// The buffer sizes the user can choose, in 16-bit values per buffer (both
// channels), smallest first; the first is also the size a settings file
// that names none of them gets.
constexpr int relayBufferSizes[] = {256, 512, 1024, 2048};
