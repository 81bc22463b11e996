// A scripted wave device pair for the engine's tests, behind the WaveApi
// table. It keeps the rules winmm keeps: a header must be prepared before it
// is queued, a queued header cannot be unprepared, a device with queued
// headers cannot be closed, a closed handle is refused, open and close are
// announced to the callback, and a reset hands every queued header back
// through it. It lists no devices; any id opens. Every call is recorded in
// order. Queued headers come back only when the test says so, in any order,
// through the callback registered at open (on the calling thread).
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>

#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/WaveApi.h"

struct WaveCall {
  std::string function;   // the winmm name, e.g. "waveInAddBuffer"
  const WAVEHDR* header;  // the header passed, or null for calls without one
};
bool operator==(const WaveCall& left, const WaveCall& right);
std::ostream& operator<<(std::ostream& out, const WaveCall& call);

class FakeWaveDevice {
 public:
  // The new device is the one the table reaches until it is destroyed.
  FakeWaveDevice();
  ~FakeWaveDevice();
  FakeWaveDevice(const FakeWaveDevice&) = delete;
  FakeWaveDevice& operator=(const FakeWaveDevice&) = delete;

  static const WaveApi& Api();

  // --- Script ----------------------------------------------------------------
  // The next opens answer with this error (MMSYSERR_NOERROR: succeed again).
  void FailInputOpen(MMRESULT result);
  void FailOutputOpen(MMRESULT result);
  // The call of `function` (a prepare, queue, start, pause or reset) after `acceptedFirst`
  // accepted ones answers `result` and does nothing; later ones are accepted.
  void RefuseCall(const std::string& function, int acceptedFirst, MMRESULT result);
  // Every call is also appended, one line each, to this file (for child processes).
  void JournalTo(const std::wstring& path);
  // Long simulated runs keep no record of their calls.
  void KeepCalls(bool keep);

  // The device has filled (or played) a queued header: it is marked done and
  // handed to the callback with WIM_DATA (WOM_DONE). False, and nothing
  // happens, when the header is not queued.
  bool ReturnInput(WAVEHDR* header);
  bool ReturnOutput(WAVEHDR* header);
  bool ReturnOldestInput();
  bool ReturnOldestOutput();
  // The same for a played header whose callback comes late: `meanwhile`
  // runs after the header is marked done and before its callback.
  bool ReturnOutputLate(WAVEHDR* header, const std::function<void()>& meanwhile);

  // --- What happened ---------------------------------------------------------
  std::vector<WaveCall> Calls() const;
  // The bytes of every buffer written to the output, in order, as they were
  // when written (kept while the calls are).
  std::vector<char> Written() const;
  std::vector<WaveCall> CallsSince(size_t first) const;
  size_t CallCount() const;
  std::vector<WAVEHDR*> QueuedInput() const;
  std::vector<WAVEHDR*> QueuedOutput() const;
  int PreparedCount() const;  // headers prepared and not yet unprepared, both devices
  bool InputOpen() const;
  bool OutputOpen() const;
  bool InputStarted() const;
  bool OutputPaused() const;

  struct OpenRequest {
    UINT deviceId;
    WAVEFORMATEX format;
    // The whole record when the format is the extensible one (cbSize 22 or
    // more), else zeros.
    WAVEFORMATEXTENSIBLE extensible;
    DWORD_PTR callback;
    DWORD_PTR instance;
    DWORD flags;
  };
  OpenRequest LastInputOpen() const;
  OpenRequest LastOutputOpen() const;

 private:
  struct Side {
    bool isInput;
    UINT_PTR handle = 0;  // 0 while closed; a new value at every open
    OpenRequest open{};
    std::deque<WAVEHDR*> queued;
    bool started = false;
    MMRESULT openResult = MMSYSERR_NOERROR;
  };

  void Record(const char* function, const WAVEHDR* header);
  bool Refused(const char* function, MMRESULT* result);  // lock held
  MMRESULT Open(Side& side, const char* function, UINT_PTR* handle, UINT deviceId,
                LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance, DWORD flags,
                UINT openMessage);
  MMRESULT Prepare(Side& side, const char* function, UINT_PTR handle, WAVEHDR* header);
  MMRESULT Unprepare(Side& side, const char* function, UINT_PTR handle, WAVEHDR* header);
  MMRESULT Queue(Side& side, const char* function, UINT_PTR handle, WAVEHDR* header);
  MMRESULT Reset(Side& side, const char* function, UINT_PTR handle, UINT doneMessage);
  MMRESULT Close(Side& side, const char* function, UINT_PTR handle, UINT closeMessage);
  MMRESULT SetStarted(Side& side, const char* function, UINT_PTR handle, bool started);
  MMRESULT SetPaused(const char* function, UINT_PTR handle, bool paused);

  bool Return(Side& side, WAVEHDR* header, UINT doneMessage, const std::function<void()>& meanwhile = {});
  static void Notify(const Side& side, UINT_PTR handle, UINT message, WAVEHDR* header);

  friend struct FakeWaveTable;

  mutable std::mutex lock;  // the relay thread and the test thread both call in
  std::vector<WaveCall> calls;
  std::vector<char> written;
  bool keepingCalls = true;
  bool outputPaused = false;
  std::wstring journal;
  Side input;
  Side output;
  UINT_PTR nextHandle;
  std::set<const WAVEHDR*> prepared;
  std::string refusedFunction;
  int acceptedBeforeRefusal = 0;
  MMRESULT refusal = MMSYSERR_NOERROR;
};
