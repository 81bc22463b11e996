// engine_relay: the relay engine and its relay thread on the wave mapper both
// ways, without the window, for the benchmark's look at where the delay goes.
//
//   engine_relay N S [unpaused-start]
//
// Relays until it is ended, printing "overflows=<n> held-drops=<n>
// held-silences=<n>" once a second. The engine pauses the output while it
// writes the first batch; with unpaused-start the device table answers that
// pause with an error, as a device that cannot pause does, so the batch is
// written to a playing device (the start before the pause). The engine
// itself is the program's, unchanged: only the device table around it differs.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/RelayEngine.h"
#include "engine/RelayThread.h"
#include "tests/engine/EngineStateAccess.h"

namespace {

MMRESULT WINAPI PauseNotSupported(HWAVEOUT) { return MMSYSERR_NOTSUPPORTED; }

const WaveApi& UnpausedStartApi() {
  static WaveApi table = [] {
    WaveApi unpaused = WinmmWaveApi();
    unpaused.outPause = PauseNotSupported;
    return unpaused;
  }();
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: engine_relay N S [unpaused-start]\n");
    return 2;
  }
  int count = RelayEngine::ClampBufferCount(std::atoi(argv[1]));
  int size = std::atoi(argv[2]);
  if (argc > 3 && std::strcmp(argv[3], "unpaused-start") == 0) EngineState().wave = &UnpausedStartApi();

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
    std::printf("overflows=%d held-drops=%d held-silences=%d\n", static_cast<int>(EngineState().overflowCount),
                static_cast<int>(EngineState().heldDrops), static_cast<int>(EngineState().heldSilences));
    std::fflush(stdout);
  }
}
