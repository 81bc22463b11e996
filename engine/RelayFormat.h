// The one format both devices use, always: PCM, 2 channels of 16-bit
// samples at 44100 frames per second (4 bytes a frame).
#pragma once

constexpr int relayFramesPerSecond = 44100;
constexpr int relayChannels = 2;
constexpr int relayBitsPerSample = 16;
constexpr int relayBytesPerFrame = relayChannels * relayBitsPerSample / 8;
