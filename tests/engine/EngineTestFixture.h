// The engine's tests work on the program's one engine record, relayEngine,
// wired to a FakeWaveDevice and to a counting allocator. Each test leaves it
// stopped, with no ring, and wired back to winmm and the kernel.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/RelayEngine.h"
#include "tests/engine/FakeWaveDevice.h"

// The ring's allocations through a seam: counted, their flags kept, and the
// k-th one from now refused when armed.
struct CountingGlobalMemory {
  static const GlobalMemoryApi& Api();
  static void Reset();            // counts to 0, nothing armed
  static void RefuseAfter(int successfulAllocations);
  static int allocations;         // granted
  static int frees;
  static int refusals;
  static UINT flagsSeen;          // every flag used by any allocation, or-ed
  static int Outstanding() { return allocations - frees; }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The engine's steps of Start as the window runs them (mapper both ways),
  // without the relay thread: the tests drive RelayPass themselves.
  void StartRelay(int count, int size);
  // The engine's steps of Stop.
  void StopRelay();

  int InputIndex(const WAVEHDR* header) const;   // -1: not a capture header
  int OutputIndex(const WAVEHDR* header) const;  // -1: not a playback header
  // Ring indices of the headers passed to `function` in these calls, in order.
  std::vector<int> IndicesOf(const std::vector<WaveCall>& calls, const std::string& function) const;
  WaveCall InputCall(const char* function, int index) const;
  WaveCall OutputCall(const char* function, int index) const;

  // Writes a byte pattern made from `seed` into capture block `index`, as the
  // device would when filling it.
  void FillCapture(int index, int seed);
  static std::vector<char> Pattern(int seed, int bytes);

  // The device fills its oldest queued capture buffer (with the pattern of
  // `seed`) and hands it back; then one relay pass.
  void CaptureAndRelay(int seed);

  FakeWaveDevice device;
};
