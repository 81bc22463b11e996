#include "engine/PluginOutput.h"

#include <algorithm>
#include <cstring>

void PluginOutput::Begin(int frames, int blockFrames, int bytesPerFrame) {
  bufferFrames = frames;
  roomFrames = blockFrames;
  frameBytes = bytesPerFrame;
  bufferBytes = frames * frameBytes;
  kept.assign(bufferBytes, 0);
  keptBytes = 0;
  taken = nullptr;
  takenBytes = 0;
}

void PluginOutput::ResetCounts() {
  countsOutOfRange = 0;
  remaindersLeftOut = 0;
}

void PluginOutput::TakeProcessed(const char* block, int returnedFrames) {
  if (returnedFrames < 0 || returnedFrames > roomFrames) {
    countsOutOfRange += 1;
    returnedFrames = bufferFrames;
  }
  Take(block, returnedFrames * frameBytes);
}

void PluginOutput::TakeUnprocessed(const char* block) {
  if (keptBytes != 0) {
    remaindersLeftOut += 1;
    keptBytes = 0;
  }
  Take(block, bufferBytes);
}

void PluginOutput::Take(const char* block, int bytes) {
  taken = block;
  takenBytes = bytes;
}

const char* PluginOutput::NextBuffer() {
  if (keptBytes == 0 && takenBytes >= bufferBytes) {
    const char* buffer = taken;
    taken += bufferBytes;
    takenBytes -= bufferBytes;
    return buffer;
  }
  const int copied = std::min(bufferBytes - keptBytes, takenBytes);
  if (copied != 0) std::memcpy(kept.data() + keptBytes, taken, copied);
  keptBytes += copied;
  taken += copied;
  takenBytes -= copied;
  if (keptBytes < bufferBytes) return nullptr;
  keptBytes = 0;
  return kept.data();
}

int PluginOutput::KeptFrames() const { return keptBytes / frameBytes; }
