// pass_cost: what one relay pass costs next to the copy it cannot avoid.
//
//   pass_cost [ROUNDS [BITS CHANNELS]]
//
// BITS (16 or 24) and CHANNELS (stereo, left, right or mono, as config.ini
// names them) give the format relayed: 16-bit stereo unless given.
//
// For each buffer size the engine relays buffers in steady state: the device
// hands back every capture buffer it holds and every playback buffer it has
// queued, then the relay thread's pass runs once per captured buffer (take it,
// re-arm the capture header half a ring ahead, copy the block into its
// playback block, write it, take back one played header). Only the passes are
// timed. Side by side, in the same rounds and on the same ring blocks, the
// copy of a playback block alone is timed (2*S bytes at 16-bit stereo): the
// floor no relay can go below. Every captured block holds noise, and the
// passes alternate, batch by batch, between the engine as it runs (the
// signal's levels measured) and the engine without the levels, so that
// their cost is the difference of two figures taken side by side.
//
// The passes run against two devices:
//  - the scripted fake wave device of the engine's tests, which checks the
//    header rules and records every call (its bookkeeping is part of what is
//    timed there);
//  - a bare device that only keeps the header flags and the queue order
//    winmm keeps, so that its own share of a pass is as small as it can be.
// One JSON line per buffer size and device goes to stdout.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <vector>

#include "engine/RelayEngine.h"
#include "engine/RelayFormat.h"
#include "tests/engine/EngineStateAccess.h"
#include "tests/engine/FakeWaveDevice.h"

namespace {

// The ring of the benchmark: 20 buffers, a ring users pick, small enough to
// stay in the processor's second-level cache at every size.
const int ringCount = 20;
// Passes timed per round: enough that one round takes milliseconds, not
// microseconds, so the timer's resolution (100 ns under Wine) does not count.
const int passesPerRound = 4000;
// Copies timed together; one copy is far shorter than a timer tick.
const int copiesPerTiming = 1000;
const int defaultRounds = 40;
// Rounds before the timed ones: caches, the allocator and the fake's record settle.
const int warmupRounds = 2;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// --- The bare device ---------------------------------------------------------
// Keeps only what the relay reads back: WHDR_PREPARED, WHDR_INQUEUE and
// WHDR_DONE, and the order of the queued headers. It hands headers back
// through the engine's callbacks on the calling thread.
struct BareWaveDevice {
  static std::vector<WAVEHDR*> input;
  static std::vector<WAVEHDR*> output;

  static MMRESULT WINAPI InOpen(LPHWAVEIN handle, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
    *handle = reinterpret_cast<HWAVEIN>(1);
    return MMSYSERR_NOERROR;
  }
  static MMRESULT WINAPI OutOpen(LPHWAVEOUT handle, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
    *handle = reinterpret_cast<HWAVEOUT>(1);
    return MMSYSERR_NOERROR;
  }
  template <typename Handle>
  static MMRESULT WINAPI Prepare(Handle, LPWAVEHDR header, UINT) {
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  template <typename Handle>
  static MMRESULT WINAPI Unprepare(Handle, LPWAVEHDR header, UINT) {
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  static MMRESULT WINAPI InAdd(HWAVEIN, LPWAVEHDR header, UINT) { return Queue(input, header); }
  static MMRESULT WINAPI OutWrite(HWAVEOUT, LPWAVEHDR header, UINT) { return Queue(output, header); }
  static MMRESULT Queue(std::vector<WAVEHDR*>& queue, LPWAVEHDR header) {
    header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    queue.push_back(header);  // room reserved: never grows while timed
    return MMSYSERR_NOERROR;
  }
  static MMRESULT WINAPI InReset(HWAVEIN device) {
    ReturnAll(input, [device](WAVEHDR* h) {
      RelayEngine::InputCallback(device, WIM_DATA, 0, reinterpret_cast<DWORD_PTR>(h), 0);
    });
    return MMSYSERR_NOERROR;
  }
  static MMRESULT WINAPI OutReset(HWAVEOUT device) {
    ReturnAll(output, [device](WAVEHDR* h) {
      RelayEngine::OutputCallback(device, WOM_DONE, 0, reinterpret_cast<DWORD_PTR>(h), 0);
    });
    return MMSYSERR_NOERROR;
  }
  template <typename Notify>
  static void ReturnAll(std::vector<WAVEHDR*>& queue, Notify notify) {
    for (WAVEHDR* header : queue) {
      header->dwFlags = (header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
      notify(header);
    }
    queue.clear();
  }
  template <typename Handle>
  static MMRESULT WINAPI Accept(Handle) { return MMSYSERR_NOERROR; }

  static UINT WINAPI NoDevices() { return 0; }
  template <typename Caps>
  static MMRESULT WINAPI NoCaps(UINT_PTR, Caps, UINT) { return MMSYSERR_BADDEVICEID; }

  template <typename Handle>
  static MMRESULT WINAPI NoMessage(Handle, UINT, DWORD_PTR, DWORD_PTR) { return MMSYSERR_NOTSUPPORTED; }

  static const WaveApi& Api() {
    static const WaveApi table = {
        InOpen,          Prepare<HWAVEIN>,  Unprepare<HWAVEIN>,  InAdd,
        Accept<HWAVEIN>, Accept<HWAVEIN>,   InReset,             Accept<HWAVEIN>,
        OutOpen,         Prepare<HWAVEOUT>, Unprepare<HWAVEOUT>, OutWrite,
        OutReset,        Accept<HWAVEOUT>,  Accept<HWAVEOUT>,    Accept<HWAVEOUT>,
        NoDevices,       NoCaps<LPWAVEINCAPSW>, NoDevices,       NoCaps<LPWAVEOUTCAPSW>,
        NoMessage<HWAVEIN>, NoMessage<HWAVEOUT>,
    };
    return table;
  }
};
std::vector<WAVEHDR*> BareWaveDevice::input;
std::vector<WAVEHDR*> BareWaveDevice::output;

// --- The two ways the device hands buffers back -----------------------------
// "The device has filled every capture buffer it holds and played every
// playback buffer queued", for each device.
// What the device "captured" into each block it hands back: noise over the
// whole range of the format's samples, the same in every round.
void CaptureNoise(WAVEHDR* header) {
  static const std::vector<char> noise = [] {
    std::vector<char> bytes(16384);  // more than the largest capture block (2048 values of 3 bytes)
    unsigned state = 12345;
    for (char& byte : bytes) {
      state = state * 1103515245u + 12345u;  // a linear congruential generator: any fixed noise will do
      byte = static_cast<char>(state >> 16);
    }
    return bytes;
  }();
  std::memcpy(header->lpData, noise.data(), std::min<size_t>(header->dwBufferLength, noise.size()));
}

struct FakeDeviceRun {
  FakeWaveDevice device;
  static const WaveApi& Api() { return FakeWaveDevice::Api(); }
  void HandBackEverything() {
    for (WAVEHDR* header : device.QueuedInput()) CaptureNoise(header);
    while (device.ReturnOldestInput()) {
    }
    while (device.ReturnOldestOutput()) {
    }
  }
};

struct BareDeviceRun {
  BareDeviceRun() {
    BareWaveDevice::input.reserve(ringCount);
    BareWaveDevice::output.reserve(ringCount);
  }
  static const WaveApi& Api() { return BareWaveDevice::Api(); }
  void HandBackEverything() {
    for (WAVEHDR* header : BareWaveDevice::input) CaptureNoise(header);
    BareWaveDevice::InReset(EngineState().input.device);
    BareWaveDevice::OutReset(EngineState().output.device);
  }
};

struct RoundTimes {
  double passSeconds = 0;  // for passesPerRound passes
  double passWithoutLevelsSeconds = 0;  // for passesPerRound passes, the levels not measured
  double copySeconds = 0;  // for passesPerRound copies
  double copyAndZeroSeconds = 0;
  double queueSeconds = 0;  // for passesPerRound passes' worth of done-queue operations
  int overflows = 0;
  bool relayedEveryBuffer = true;
};

// The copy of a playback block alone, over the same ring blocks the passes
// use; the copy with the zeroing of the capture block that each re-arm does;
// and the five
// locked done-queue operations a pass makes (take the oldest capture header:
// GetAt, RemoveFirst; look for the re-armed one: IndexOf; take the oldest
// played header: GetAt, RemoveFirst), here as look-ups that leave the queue as
// it is.
void TimeFloors(RoundTimes& times) {
  const RelayEngineState& state = EngineState();
  const int frames = BufferFrames(state.bufferSize);
  const int bytes = frames * state.format.Output().BytesPerFrame();
  const int captureBytes = frames * state.format.Input().BytesPerFrame();
  for (int done = 0; done < passesPerRound; done += copiesPerTiming) {
    double start = Now();
    for (int i = 0; i < copiesPerTiming; ++i) {
      int b = i % ringCount;
      std::memcpy(EngineState().output.blocks[b], EngineState().input.blocks[b], bytes);
    }
    double copied = Now();
    for (int i = 0; i < copiesPerTiming; ++i) {
      int b = i % ringCount;
      std::memcpy(EngineState().output.blocks[b], EngineState().input.blocks[b], bytes);
      std::memset(EngineState().input.blocks[(b + ringCount / 2) % ringCount], 0, captureBytes);
    }
    double zeroed = Now();
    KItemList<WAVEHDR>& queue = *EngineState().input.done;
    for (int i = 0; i < copiesPerTiming; ++i) {
      queue.GetAt(0);
      queue.GetAt(0);
      queue.IndexOf(EngineState().input.headers[i % ringCount]);
      queue.GetAt(0);
      queue.GetAt(0);
    }
    double queued = Now();
    times.copySeconds += copied - start;
    times.copyAndZeroSeconds += zeroed - copied;
    times.queueSeconds += queued - zeroed;
  }
}

// One round: a fresh device and ring (so the fake's record of calls stays
// small), the first batch out, then passesPerRound timed passes.
template <typename DeviceRun>
RoundTimes RunRound(int size, const RelayFormat& format) {
  DeviceRun run;
  EngineState().wave = &DeviceRun::Api();
  EngineState().globalMemory = &KernelGlobalMemoryApi();
  relayEngine.UseFormat(format);
  relayEngine.BeginStart();
  RoundTimes times;
  if (!relayEngine.OpenOutput(-1) || !relayEngine.OpenInput(-1) ||
      !relayEngine.AllocateRing(ringCount, size)) {
    std::fprintf(stderr, "pass_cost: the relay could not be started\n");
    std::exit(1);
  }
  relayEngine.PrimeCapture();
  // The first half-ring is captured and goes out as one batch.
  run.HandBackEverything();
  while (EngineState().input.done->GetCount() != 0) relayEngine.RelayPass();

  int passes[2] = {0, 0};  // without the levels, with them
  for (bool levels = true; passes[0] < passesPerRound || passes[1] < passesPerRound; levels = !levels) {
    run.HandBackEverything();
    EngineState().measuringLevels = levels;
    int captured = EngineState().input.done->GetCount();
    double start = Now();
    for (int i = 0; i < captured; ++i) relayEngine.RelayPass();
    (levels ? times.passSeconds : times.passWithoutLevelsSeconds) += Now() - start;
    passes[levels] += captured;
    // Every pass took one captured buffer and wrote it.
    if (EngineState().input.done->GetCount() != 0 || captured != ringCount / 2)
      times.relayedEveryBuffer = false;
  }
  EngineState().measuringLevels = true;
  times.passSeconds *= static_cast<double>(passesPerRound) / passes[1];
  times.passWithoutLevelsSeconds *= static_cast<double>(passesPerRound) / passes[0];
  TimeFloors(times);
  times.overflows = EngineState().overflowCount;

  relayEngine.EndRunning();
  relayEngine.CloseDevices();
  relayEngine.FreeRing();
  EngineState().wave = &WinmmWaveApi();
  return times;
}

template <typename DeviceRun>
void Measure(const char* deviceName, int size, int rounds, const RelayFormat& format) {
  for (int i = 0; i < warmupRounds; ++i) RunRound<DeviceRun>(size, format);
  std::vector<double> pass, passWithoutLevels, copy, copyAndZero, queue, ratio, levelsShare;
  int overflows = 0;
  bool relayedEveryBuffer = true;
  for (int i = 0; i < rounds; ++i) {
    RoundTimes times = RunRound<DeviceRun>(size, format);
    pass.push_back(times.passSeconds / passesPerRound * 1e9);
    passWithoutLevels.push_back(times.passWithoutLevelsSeconds / passesPerRound * 1e9);
    levelsShare.push_back((times.passSeconds - times.passWithoutLevelsSeconds) / times.passSeconds);
    copy.push_back(times.copySeconds / passesPerRound * 1e9);
    copyAndZero.push_back(times.copyAndZeroSeconds / passesPerRound * 1e9);
    queue.push_back(times.queueSeconds / passesPerRound * 1e9);
    ratio.push_back(times.passSeconds / times.copySeconds);
    overflows += times.overflows;
    relayedEveryBuffer = relayedEveryBuffer && times.relayedEveryBuffer;
  }
  std::printf(
      "{\"device\": \"%s\", \"bits\": %d, \"channels\": \"%ls\", \"buffer_size\": %d, \"ring\": %d, \"rounds\": %d, "
      "\"passes_per_round\": %d, \"pass_ns\": %.1f, \"pass_ns_min\": %.1f, \"pass_ns_max\": %.1f, "
      "\"pass_without_levels_ns\": %.1f, \"levels_share\": %.3f, \"copy_ns\": %.1f, \"copy_and_zero_ns\": %.1f, \"queue_ns\": %.1f, \"ratio\": %.2f, \"ratio_min\": %.2f, "
      "\"ratio_max\": %.2f, \"overflows\": %d, \"relayed_every_buffer\": %s}\n",
      deviceName, format.bitsPerSample, channelRuleNames[static_cast<int>(format.channelRule)], size, ringCount,
      rounds, passesPerRound, Median(pass),
      *std::min_element(pass.begin(), pass.end()), *std::max_element(pass.begin(), pass.end()),
      Median(passWithoutLevels), Median(levelsShare), Median(copy), Median(copyAndZero), Median(queue), Median(ratio), *std::min_element(ratio.begin(), ratio.end()),
      *std::max_element(ratio.begin(), ratio.end()), overflows, relayedEveryBuffer ? "true" : "false");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultRounds;
  RelayFormat format;
  if (argc > 3) {
    format.bitsPerSample = std::atoi(argv[2]);
    const auto named = std::find_if(std::begin(channelRuleNames), std::end(channelRuleNames), [&](const wchar_t* name) {
      return std::equal(name, name + std::wcslen(name), argv[3], argv[3] + std::strlen(argv[3]));
    });
    if (std::find(std::begin(relaySampleBits), std::end(relaySampleBits), format.bitsPerSample) ==
            std::end(relaySampleBits) ||
        named == std::end(channelRuleNames)) {
      std::fprintf(stderr, "pass_cost: the format is 16 or 24 bits and stereo, left, right or mono\n");
      return 2;
    }
    format.channelRule = static_cast<ChannelRule>(named - std::begin(channelRuleNames));
  }
  for (int size : relayBufferSizes) {
    Measure<FakeDeviceRun>("scripted fake", size, rounds, format);
    Measure<BareDeviceRun>("bare", size, rounds, format);
  }
  return 0;
}
