// The wave functions the relay calls, as one table: winmm's in the program,
// a scripted fake device in the tests. Nothing else reaches winmm.
#pragma once

#include <windows.h>
#include <mmsystem.h>

struct WaveApi {
  MMRESULT(WINAPI* inOpen)(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* inPrepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* inUnprepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* inAddBuffer)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* inStart)(HWAVEIN);
  MMRESULT(WINAPI* inStop)(HWAVEIN);
  MMRESULT(WINAPI* inReset)(HWAVEIN);
  MMRESULT(WINAPI* inClose)(HWAVEIN);
  MMRESULT(WINAPI* outOpen)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* outPrepareHeader)(HWAVEOUT, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* outUnprepareHeader)(HWAVEOUT, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* outWrite)(HWAVEOUT, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* outReset)(HWAVEOUT);
  MMRESULT(WINAPI* outClose)(HWAVEOUT);
  MMRESULT(WINAPI* outPause)(HWAVEOUT);
  MMRESULT(WINAPI* outRestart)(HWAVEOUT);
  UINT(WINAPI* inGetNumDevs)();
  MMRESULT(WINAPI* inGetDevCaps)(UINT_PTR, LPWAVEINCAPSW, UINT);
  UINT(WINAPI* outGetNumDevs)();
  MMRESULT(WINAPI* outGetDevCaps)(UINT_PTR, LPWAVEOUTCAPSW, UINT);
  // The driver messages, for the endpoint a device plays or records on.
  MMRESULT(WINAPI* inMessage)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR);
  MMRESULT(WINAPI* outMessage)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR);
};

// The table of the real winmm functions.
const WaveApi& WinmmWaveApi();

// The one test of a wave call's result the engine makes.
inline bool WaveSucceeded(MMRESULT result) { return result == MMSYSERR_NOERROR; }

// The calls a step makes on either direction, chosen by the device's handle
// type, so that each such step is written once for capture and playback.
// Every header call is given the platform's header size.
constexpr UINT waveHeaderBytes = 32;
static_assert(sizeof(WAVEHDR) == waveHeaderBytes, "the 32-bit wave header");
MMRESULT UnprepareHeader(const WaveApi& wave, HWAVEIN device, WAVEHDR* header);
MMRESULT UnprepareHeader(const WaveApi& wave, HWAVEOUT device, WAVEHDR* header);
MMRESULT CloseDevice(const WaveApi& wave, HWAVEIN device);
MMRESULT CloseDevice(const WaveApi& wave, HWAVEOUT device);
