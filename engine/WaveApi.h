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
};

// The table of the real winmm functions.
const WaveApi& WinmmWaveApi();
