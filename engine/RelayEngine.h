// The relay engine: the one process-wide record of the relay's state (the
// devices, the buffer ring, the done-queues, the counters shared with the
// callbacks and the status display, the DSP plug-in), and the steps of Start
// and Stop that do not touch the window. The window performs the steps that
// touch its controls and calls these in order.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>

#include "engine/DelayHold.h"
#include "engine/GlobalMemoryApi.h"
#include "engine/WaveApi.h"
#include "framework/KItemList.h"
#include "framework/KString.h"
#include "framework/KThreads.h"

struct WinampDspModule;

class RelayEngine {
 public:
  RelayEngine();

  // --- Start, the engine's steps ------------------------------------------
  void BeginStart();                    // running := true, the counts := 0
  void BeginRestart();                  // running := true, the counts kept: a relay started again by itself
  bool OpenOutput(int deviceId);        // the fixed format; true on MMSYSERR_NOERROR
  bool OpenInput(int deviceId);
  void CloseOutput();                   // after a failed input open
  void AbandonStart();                  // running := false after a failed Start
  // The ring, the block of silence the delay hold may add, and the two
  // queues; prebuffering set. False (everything freed) when an allocation
  // fails.
  bool AllocateRing(int count, int size);
  // The step of Start that refused; none when relaying began.
  enum class StartRefusal { none, relayThread, headerPreparation, bufferQueue, captureStart };
  // Starts the relay thread, then primes capture. After a refusal the caller
  // undoes the start as Stop does.
  StartRefusal StartRelaying(KWorker& relayThread);
  // Hands N/2 capture blocks to the input device and starts it, stopping at
  // the first refusal.
  StartRefusal PrimeCapture();

  // --- Stop, the engine's steps -------------------------------------------
  void EndRunning();                    // running := false: the callbacks ignore headers
  // Stop and reset both devices, unprepare the headers still prepared (the
  // handles must still be open for that), close both devices.
  void CloseDevices();
  void FreeRing();                      // queues deleted, ring freed, nothing pending

  // --- Rules shared with the window ---------------------------------------
  // The range of ring sizes the buffer count box accepts; a typed value
  // outside it is clamped and written back.
  static constexpr int minimumBufferCount = 10;
  static constexpr int maximumBufferCount = 300;
  static int ClampBufferCount(int count);      // 10 ... 300
  static int LatencyMilliseconds(int bufferSize);  // 25, 55, 115, 230 for the four sizes

  // --- The relay thread and the device callbacks --------------------------
  void RelayPass();                     // one pass of the relay loop
  static void CALLBACK InputCallback(HWAVEIN device, UINT message, DWORD_PTR instance,
                                     DWORD_PTR header, DWORD_PTR unused);
  static void CALLBACK OutputCallback(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                      DWORD_PTR header, DWORD_PTR unused);

  // --- The DSP plug-in host -----------------------------------------------
  void LoadStartupPlugin(const KString& path, HWND owner);  // silent on every failure
  // After the open-file dialog put the chosen file into dspPath: end the
  // plug-in in use, load the chosen one, or report "Invalid DSP Plugin!".
  void ReplacePlugin(HWND owner);
  void ConfigurePlugin();               // nothing without a plug-in
  // Quit and FreeLibrary; dspModule keeps its value for the settings save.
  void ReleasePlugin();

  // Every wave header call is given the platform's header size.
  static constexpr UINT headerBytes = 32;

  // --- State ---------------------------------------------------------------
  const WaveApi* wave;                  // winmm's; tests put a fake here
  const GlobalMemoryApi* globalMemory;  // the kernel's; tests count and fail allocations
  HWAVEIN inputDevice;
  HWAVEOUT outputDevice;
  std::atomic<bool> running;
  int bufferCount;                      // N
  int bufferSize;                       // S: 16-bit values per buffer, both channels
  char** inputBuffers;
  char** outputBuffers;
  WAVEHDR** inputHeaders;
  WAVEHDR** outputHeaders;
  char* silenceBlock;                   // zeros, one playback block long
  WAVEHDR* silenceHeader;
  KItemList<WAVEHDR>* inputDone;
  KItemList<WAVEHDR>* outputDone;
  std::atomic<int> inputPending;
  std::atomic<int> outputPending;
  // Headers each device has handed back, ever: the window compares them
  // between its status ticks to tell a device that stopped returning them.
  std::atomic<unsigned> inputReturned;
  std::atomic<unsigned> outputReturned;
  int prebufferCount;
  bool prebuffering;
  std::atomic<int> overflowCount;
  // The delay hold (on unless the settings turn it off) and its corrections,
  // counted apart from the overflows: captured buffers left out, and
  // buffers of silence added.
  bool holdDelay;
  std::atomic<int> heldDrops;
  std::atomic<int> heldSilences;
  DelayHold delayHold;
  std::atomic<bool> bypass;
  WinampDspModule* dspModule;
  HMODULE dspLibrary;
  KString dspPath;

 private:
  int BlockBytes() const { return 2 * bufferSize; }
  int BlockFrames() const { return bufferSize / 2; }
  // A plug-in works on the capture block in place; one that changes tempo or
  // pitch may write more samples than it was given. Twice the room keeps
  // such a write inside the block; only BlockBytes() are ever played.
  int CaptureBlockBytes() const { return 2 * BlockBytes(); }
  void* AllocateBlock(SIZE_T bytes);    // GlobalAlloc + GlobalLock; null on failure
  void FreeBlock(void* block);          // GlobalHandle, GlobalUnlock, GlobalFree; null ignored
  bool AllocateRingMemory();
  void FreeRingMemory();                // whatever part of the ring exists
  void StopAndResetDevices();
  void UnprepareReturnedHeaders();
  void CloseDeviceHandles();
  // Relay pass steps.
  StartRefusal ArmCapture(int index);  // none, headerPreparation or bufferQueue
  void WriteFirstBatch();
  void PlayHeld(int index);
  void WritePlayback(WAVEHDR* header, char* block);
  void DescribeBlock(WAVEHDR* header, char* block);
  void UnprepareOldestPlayed();
  [[noreturn]] void HandleInputOverflow();
};

static_assert(sizeof(WAVEHDR) == RelayEngine::headerBytes, "the 32-bit wave header");

extern RelayEngine relayEngine;
