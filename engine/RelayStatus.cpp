#include "engine/RelayStatus.h"

#include "engine/RelayEngine.h"

namespace {

// The 32-bit x87 unit may keep a float in a wider register between
// operations; a store to a volatile float rounds it to single precision, so
// the truncated results are the same on every compiler and unit.
float Single(float value) {
  volatile float stored = value;
  return stored;
}

const float percent = 100.0f;

}  // namespace

int QueuePercent(int pending, int count) {
  return static_cast<int>(
      Single(Single(static_cast<float>(pending) / static_cast<float>(count)) * percent));
}

// The latency label's figure, 5 x trunc(S x 1000 / R) in single precision:
// at 44100 frames a second 25, 55, 115 and 230 ms for the four sizes,
// whatever the count.
int RelayEngine::LatencyMilliseconds(int bufferSize, int framesPerSecond) {
  const int labelFactor = 5;  // the label's fixed multiple of the per-size figure
  const int millisecondsPerSecond = 1000;
  return labelFactor *
         static_cast<int>(Single(static_cast<float>(bufferSize * millisecondsPerSecond) /
                                 static_cast<float>(framesPerSecond)));
}
