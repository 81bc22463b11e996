// engine_relay: the relay engine and its relay thread on the wave mapper both
// ways, without the window, for the benchmark's look at where the delay goes.
//
//   engine_relay N S [paused-start]
//
// Relays until it is ended, printing "overflows=<n>" once a second. With
// paused-start the output device is paused (waveOutPause) before the first
// batch is written and restarted (waveOutRestart) right after the batch, so
// that Wine starts playing with the whole half-ring in hand rather than with
// the first buffer alone. The engine itself is the program's, unchanged: only
// the device table around it differs.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/RelayEngine.h"
#include "engine/RelayThread.h"

namespace {

int writesSoFar = 0;

// winmm's table, with the first batch written while the output is paused.
MMRESULT WINAPI WriteFirstBatchPaused(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (writesSoFar == 0) waveOutPause(device);
  MMRESULT result = waveOutWrite(device, header, size);
  writesSoFar += 1;
  if (writesSoFar == relayEngine.prebufferCount) waveOutRestart(device);
  return result;
}

const WaveApi& PausedStartApi() {
  static WaveApi table = [] {
    WaveApi paused = WinmmWaveApi();
    paused.outWrite = WriteFirstBatchPaused;
    return paused;
  }();
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: engine_relay N S [paused-start]\n");
    return 2;
  }
  int count = RelayEngine::ClampBufferCount(std::atoi(argv[1]));
  int size = std::atoi(argv[2]);
  if (argc > 3 && std::strcmp(argv[3], "paused-start") == 0) relayEngine.wave = &PausedStartApi();

  // The window's Start, without the window.
  relayEngine.BeginStart();
  if (!relayEngine.OpenOutput(-1) || !relayEngine.OpenInput(-1) || !relayEngine.AllocateRing(count, size)) {
    std::fprintf(stderr, "engine_relay: the devices or the ring could not be had\n");
    return 1;
  }
  RelayThread relayThread;
  relayThread.Start();
  relayEngine.PrimeCapture();
  for (;;) {
    Sleep(1000);
    std::printf("overflows=%d\n", static_cast<int>(relayEngine.overflowCount));
    std::fflush(stdout);
  }
}
