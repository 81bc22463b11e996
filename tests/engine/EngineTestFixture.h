// The engine's tests work on the program's one engine record, relayEngine,
// wired to a FakeWaveDevice and to a counting allocator. Each test leaves it
// stopped, with no ring, and wired back to winmm and the kernel.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// The relay thread's wake-up through a seam: the kernel's event, made unless
// refused, and every wait on it recorded, then waited as the kernel waits.
// The relay thread may wait on its own thread, so the records are atomic.
struct RecordingWakeEvents {
  static const WakeEventApi& Api();
  static void Reset();            // nothing recorded, nothing refused, nothing to do in a wait
  static void RefuseNextEvent();
  // The callbacks' sets do nothing: for a test that drives every pass itself.
  // Under Wine a set is a call to the wine server (about 80 us), and a
  // simulated half hour of headers makes 600 000 of them.
  static void LeaveEventAlone();
  // Runs once, within the next wait, before it waits: what a device does
  // while the relay thread waits (a wait on the test's own thread).
  static void DuringNextWait(std::function<void()> action);
  static std::atomic<int> waits;
  static std::atomic<HANDLE> lastWaitedOn;
  static std::atomic<DWORD> lastWaitMs;
  static std::atomic<DWORD> lastWaitResult;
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

  // Whether the ring's wake-up is set; taking it clears it, as the relay
  // thread's wait does.
  static bool TakeWakeUp();

  // The device fills its oldest queued capture buffer (with the pattern of
  // `seed`) and hands it back; then one relay pass.
  void CaptureAndRelay(int seed);

  // The delay hold at work. One buffer captured and relayed (with the next
  // seed), then the device plays its oldest queued buffer, or the oldest
  // but the block of silence when `holdSilence` (the device keeps that), and
  // a pass takes the played header back.
  void RelayAndPlayOne(bool holdSilence);
  // RelayAndPlayOne until `reached` holds, for at most ten seconds' worth of
  // buffers of 256 frames; whether it holds.
  bool RelayAndPlayUntil(const std::function<bool()>& reached, bool holdSilence);
  // The hold on, a ring of 40 buffers of 256 frames started and its first
  // batch out; once the hold has learned the delay, the device takes six
  // buffers at once (far below the band), and it is relayed until the hold
  // adds the block of silence, which the device keeps. Whether it was added.
  bool StartUntilTheHoldAddsSilence();

  FakeWaveDevice device;
  int nextSeed = 0;  // the pattern of the next buffer RelayAndPlayOne captures
};
