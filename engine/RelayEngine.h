// The relay engine: the one process-wide record of the relay's state (the
// devices, the buffer ring, the done-queues, the counters shared with the
// callbacks and the status display, the DSP plug-in), and the steps of Start
// and Stop that do not touch the window. The window performs the steps that
// touch its controls and calls these in order; it reads and sets the state
// only through the operations below.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/DelayHold.h"
#include "engine/DeviceRate.h"
#include "engine/GlobalMemoryApi.h"
#include "engine/PluginOutput.h"
#include "engine/RelayFormat.h"
#include "engine/SignalPeaks.h"
#include "engine/WakeEventApi.h"
#include "engine/WaveApi.h"
#include "framework/KHolders.h"
#include "framework/KItemList.h"
#include "framework/KString.h"
#include "framework/KThreads.h"

struct WinampDspModule;

// One direction of the relay, the same record for capture and playback: the
// device, the ring's blocks and headers on that side, the headers the device
// handed back and the relay has not yet taken, and the counts shared with
// the device's callback.
template <typename Device>
struct RelayDirection {
  Device device = nullptr;
  // The side's memory from the platform's global memory, each block locked
  // while the ring exists: the two arrays, the blocks and the headers.
  std::vector<KLockedGlobalBlock> memory;
  char** blocks = nullptr;
  WAVEHDR** headers = nullptr;
  std::unique_ptr<KItemList<WAVEHDR>> done;
  // Per header, whether the device holds it: set before the header goes to
  // the device, cleared by the callback that hands it back. A header goes
  // out again only once its callback has come, so that every hand-back is
  // counted: the device marks a header done before it calls back.
  std::unique_ptr<std::atomic<bool>[]> atDevice;
  std::atomic<int> pending{0};
  // Headers the device has handed back, ever: the window compares them
  // between its status ticks to tell a device that stopped returning them.
  std::atomic<unsigned> returned{0};
  // The device refused its close: it may still write into this side's
  // memory, which is then never given back.
  bool keptOpen = false;
};

// What an overrun capture ring tells whoever is at the machine, before the
// process ends: the application decides (a beep and a relaunch, or a box).
using InputOverflowNotice = void (*)();

// Everything the engine keeps between its calls. It is the engine's private
// base: the engine's code names the fields directly, the window cannot reach
// them, and the tests reach them through EngineStateAccess, the engine's one
// friend.
struct RelayEngineState {
  const WaveApi* wave;                  // winmm's; tests put a fake here
  const GlobalMemoryApi* globalMemory;  // the kernel's; tests count and fail allocations
  DeviceRateReader deviceRate;          // the endpoints'; tests script it
  const WakeEventApi* wakeEvents;       // the kernel's; tests record the relay thread's waits
  RelayDirection<HWAVEIN> input;
  RelayDirection<HWAVEOUT> output;
  // Set by either callback once it has queued a header, so that a relay
  // thread waiting with both queues empty relays it at once. Auto-reset: one
  // wake-up for all that was queued since the last wait. It lives as long as
  // the queues, from before the first header goes to a device until the
  // devices are closed.
  KKernelHandle relayWake{nullptr};
  std::atomic<bool> running{false};
  // The output accepted its pause for the first batch and refused to start
  // again after it: it would hold the batch for ever.
  std::atomic<bool> playbackStartRefused{false};
  int bufferCount = 0;                  // N
  int bufferSize = 0;                   // S, the size chosen: S/2 frames a buffer at every format
  RelayFormat format;                   // both devices', the plug-in's and the delay hold's
  char* silenceBlock = nullptr;         // zeros, one playback block long
  WAVEHDR* silenceHeader = nullptr;
  int prebufferCount = 0;
  bool prebuffering = false;
  // The playback block the next buffer goes to. The plug-in may hand back
  // more or fewer buffers than were captured, so playback keeps its own
  // place in the ring.
  int playbackIndex = 0;
  PluginOutput pluginOutput;            // between the plug-in and playback
  std::atomic<int> overflowCount{0};
  // The delay hold (on unless the settings turn it off) and its corrections,
  // counted apart from the overflows: captured buffers left out, and
  // buffers of silence added.
  bool holdDelay = true;
  std::atomic<int> heldDrops{0};
  std::atomic<int> heldSilences{0};
  DelayHold delayHold;
  std::atomic<bool> bypass{false};
  // The loudest samples since the window last looked: of the input as the
  // device delivered it (before the channel rule), and of what is played
  // (after the plug-in).
  PublishedPeaks inputPeaks;
  PublishedPeaks outputPeaks;
  // Off only in the benchmark, which times passes without the levels beside
  // passes with them.
  bool measuringLevels = true;
  // The plug-in in use, none once it is ended; its path stays for the
  // settings until another is chosen, and is empty after a refused choice.
  WinampDspModule* dspModule = nullptr;
  KLoadedModule dspLibrary{nullptr};
  KString dspPath;
  InputOverflowNotice inputOverflowNotice = nullptr;
  bool openRefusedFormat = false;
  // The memory of rings whose device refused its close, kept to the end.
  std::vector<KLockedGlobalBlock> keptMemory;
};

class RelayEngine : private RelayEngineState {
 public:
  RelayEngine();

  // --- Start, the engine's steps ------------------------------------------
  void BeginStart();                    // running := true, the counts := 0, no level measured
  void BeginRestart();                  // running := true, the counts kept: a relay started again by itself
  // The format both devices open with, the plug-in is told and the delay
  // hold counts in, from the next OpenOutput on.
  void UseFormat(const RelayFormat& chosen) { format = chosen; }
  bool OpenOutput(int deviceId);        // the format in use; true on MMSYSERR_NOERROR
  bool OpenInput(int deviceId);
  // The last open that failed was refused for the format (WAVERR_BADFORMAT):
  // the device is there but takes no such audio.
  bool OpenRefusedFormat() const { return openRefusedFormat; }
  void CloseOutput();                   // after a failed input open
  // The ring, the block of silence the delay hold may add, the two queues
  // and the relay thread's wake-up; prebuffering set. False (everything
  // freed) when an allocation or the wake-up's event is refused.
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
  // running := false: the callbacks ignore headers. Also what a refused
  // start ends with.
  void EndRunning();
  // Stop and reset both devices, unprepare the headers still prepared (the
  // handles must still be open for that), close both devices. A device that
  // refuses its close (it still holds buffers) is named; its side of the
  // ring is then kept, not freed.
  enum class CloseRefusal { none, input, output };
  CloseRefusal CloseDevices();
  void FreeRing();                      // queues and wake-up deleted, ring freed, nothing pending

  // --- What the window shows ----------------------------------------------
  bool Running() const { return running; }
  int BufferCount() const { return bufferCount; }
  int BufferSize() const { return bufferSize; }
  const RelayFormat& Format() const { return format; }
  int InputPending() const { return input.pending; }
  int OutputPending() const { return output.pending; }
  unsigned InputReturned() const { return input.returned; }
  unsigned OutputReturned() const { return output.returned; }
  int Overflows() const { return overflowCount; }
  // Seen by the relay thread at the first batch; the window then ends the relay.
  bool PlaybackStartRefused() const { return playbackStartRefused; }
  int HeldDrops() const { return heldDrops; }
  int HeldSilences() const { return heldSilences; }
  // The loudest sample of each channel since the last call: of the input's
  // channels as the device delivers them (one under the mono rule), and of
  // the output's two as played; -1 for a channel no buffer came for since.
  ChannelPeaks TakeInputPeaks() { return inputPeaks.Take(format.Input().channels); }
  ChannelPeaks TakeOutputPeaks() { return outputPeaks.Take(format.Output().channels); }
  // The devices the wave API lists, through the engine's wave functions.
  const WaveApi& Wave() const { return *wave; }
  // The rate device `deviceId` (-1: the mapper) runs at in the sound system;
  // 0 when it cannot be read.
  int DeviceRate(WaveDirection direction, int deviceId) const { return deviceRate(*wave, direction, deviceId); }

  // --- What the settings and the user set ---------------------------------
  bool DelayHeld() const { return holdDelay; }
  void SetDelayHeld(bool held) { holdDelay = held; }
  bool Bypassed() const { return bypass; }
  void SetBypassed(bool bypassed) { bypass = bypassed; }
  // Told by the application before the first start.
  void SetInputOverflowNotice(InputOverflowNotice notice) { inputOverflowNotice = notice; }

  // --- Rules shared with the window ---------------------------------------
  // The range of ring sizes the buffer count box accepts; a typed value
  // outside it is clamped and written back.
  static constexpr int minimumBufferCount = 10;
  static constexpr int maximumBufferCount = 300;
  static int ClampBufferCount(int count);      // 10 ... 300
  // 25, 55, 115, 230 for the four sizes at 44100 frames a second.
  static int LatencyMilliseconds(int bufferSize, int framesPerSecond);

  // --- The relay thread and the device callbacks --------------------------
  void RelayPass();                     // one pass of the relay loop
  static void CALLBACK InputCallback(HWAVEIN device, UINT message, DWORD_PTR instance,
                                     DWORD_PTR header, DWORD_PTR unused);
  static void CALLBACK OutputCallback(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                      DWORD_PTR header, DWORD_PTR unused);

  // --- The DSP plug-in host -----------------------------------------------
  void LoadStartupPlugin(const KString& path, HWND owner);  // silent on every failure
  // Ends the plug-in in use and loads the one at `path`. False, with no
  // plug-in and no path kept, when that one cannot be used.
  bool ReplacePlugin(const KString& path, HWND owner);
  void ConfigurePlugin();               // nothing without a plug-in
  // Quit and FreeLibrary, once: a second release does nothing. The plug-in
  // stays named for the settings save.
  void ReleasePlugin();
  // A plug-in was taken into use (and perhaps released since): its path is
  // the one the settings save.
  bool PluginChosen() const { return !dspPath.IsEmptyText(); }
  const KString& PluginPath() const { return dspPath; }

 private:
  friend struct EngineStateAccess;

  int BlockFrames() const { return BufferFrames(bufferSize); }
  int InputBlockBytes() const { return format.Input().BytesPerFrame() * BlockFrames(); }
  int OutputBlockBytes() const { return format.Output().BytesPerFrame() * BlockFrames(); }
  // The channel rule makes the capture block the output's format in place,
  // and a plug-in works on it there; one that changes tempo or pitch, or
  // gives back what it held, may write more samples than it was given.
  // Twice an output block's room keeps such a write inside the block.
  int CaptureBlockBytes() const { return 2 * OutputBlockBytes(); }
  // Records whether a failed open was refused for the format.
  bool Opened(MMRESULT result);
  // Loads the plug-in at `path` and starts its first module; false, with
  // the plug-in in use unchanged, when that cannot be done.
  bool TakePlugin(const KString& path, HWND owner);
  void EndPlugin();                     // Quit and FreeLibrary of the plug-in in use; none is left
  // A zeroed block of the ring, held in `side`'s memory; null when refused.
  template <typename Device>
  void* HoldBlock(RelayDirection<Device>& side, SIZE_T bytes);
  template <typename Device>
  bool AllocateSide(RelayDirection<Device>& side, SIZE_T blockBytes);
  template <typename Device>
  void FreeSide(RelayDirection<Device>& side);
  template <typename Device>
  void UnprepareReturnedHeaders(RelayDirection<Device>& side);
  bool AllocateRingMemory();
  void FreeRingMemory();                // whatever part of the ring exists
  void StopAndResetDevices();
  CloseRefusal CloseDeviceHandles();
  // Relay pass steps.
  StartRefusal ArmCapture(int index);  // none, headerPreparation or bufferQueue
  bool PlayNext(const char* buffer);
  void WriteFirstBatch();
  void PlayHeld(int index);
  void WritePlayback(int place);
  void DescribeBlock(WAVEHDR* header, char* block, int bytes);
  void UnprepareOldestPlayed();
  void WakeRelayThread();               // from a callback that queued a header
  [[noreturn]] void HandleInputOverflow();
};

extern RelayEngine relayEngine;
