#include "engine/WaveApi.h"

const WaveApi& WinmmWaveApi() {
  // Made on first use: the program's global engine record asks for it while
  // statics are still being constructed.
  static const WaveApi table = {
      waveInOpen,          waveInPrepareHeader, waveInUnprepareHeader, waveInAddBuffer,
      waveInStart,         waveInStop,          waveInReset,           waveInClose,
      waveOutOpen,         waveOutPrepareHeader, waveOutUnprepareHeader, waveOutWrite,
      waveOutReset,        waveOutClose,        waveOutPause,          waveOutRestart,
      waveInGetNumDevs,    waveInGetDevCapsW,   waveOutGetNumDevs,     waveOutGetDevCapsW,
      waveInMessage,       waveOutMessage,
  };
  return table;
}

MMRESULT UnprepareHeader(const WaveApi& wave, HWAVEIN device, WAVEHDR* header) {
  return wave.inUnprepareHeader(device, header, waveHeaderBytes);
}

MMRESULT UnprepareHeader(const WaveApi& wave, HWAVEOUT device, WAVEHDR* header) {
  return wave.outUnprepareHeader(device, header, waveHeaderBytes);
}

MMRESULT CloseDevice(const WaveApi& wave, HWAVEIN device) { return wave.inClose(device); }

MMRESULT CloseDevice(const WaveApi& wave, HWAVEOUT device) { return wave.outClose(device); }
