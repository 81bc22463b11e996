#include "tests/engine/FakeWaveDevice.h"

#include <algorithm>
#include <cstdio>

namespace {

FakeWaveDevice* current = nullptr;

template <typename Handle>
UINT_PTR Raw(Handle handle) {
  return reinterpret_cast<UINT_PTR>(handle);
}

}  // namespace

bool operator==(const WaveCall& left, const WaveCall& right) {
  return left.function == right.function && left.header == right.header;
}

std::ostream& operator<<(std::ostream& out, const WaveCall& call) {
  out << call.function;
  if (call.header) out << "(" << static_cast<const void*>(call.header) << ")";
  return out;
}

// The table's entries: each forwards to the current device.
struct FakeWaveTable {
  static FakeWaveDevice& D() { return *current; }

  static MMRESULT WINAPI InOpen(LPHWAVEIN handle, UINT id, LPCWAVEFORMATEX format,
                                DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    UINT_PTR opened = 0;
    MMRESULT result =
        D().Open(D().input, "waveInOpen", &opened, id, format, callback, instance, flags, WIM_OPEN);
    if (result == MMSYSERR_NOERROR) *handle = reinterpret_cast<HWAVEIN>(opened);
    return result;
  }
  static MMRESULT WINAPI InPrepare(HWAVEIN h, LPWAVEHDR header, UINT) {
    return D().Prepare(D().input, "waveInPrepareHeader", Raw(h), header);
  }
  static MMRESULT WINAPI InUnprepare(HWAVEIN h, LPWAVEHDR header, UINT) {
    return D().Unprepare(D().input, "waveInUnprepareHeader", Raw(h), header);
  }
  static MMRESULT WINAPI InAdd(HWAVEIN h, LPWAVEHDR header, UINT) {
    return D().Queue(D().input, "waveInAddBuffer", Raw(h), header);
  }
  static MMRESULT WINAPI InStart(HWAVEIN h) {
    return D().SetStarted(D().input, "waveInStart", Raw(h), true);
  }
  // A stop keeps the queued headers queued.
  static MMRESULT WINAPI InStop(HWAVEIN h) {
    return D().SetStarted(D().input, "waveInStop", Raw(h), false);
  }
  static MMRESULT WINAPI InReset(HWAVEIN h) {
    return D().Reset(D().input, "waveInReset", Raw(h), WIM_DATA);
  }
  static MMRESULT WINAPI InClose(HWAVEIN h) {
    return D().Close(D().input, "waveInClose", Raw(h), WIM_CLOSE);
  }
  static MMRESULT WINAPI OutOpen(LPHWAVEOUT handle, UINT id, LPCWAVEFORMATEX format,
                                 DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    UINT_PTR opened = 0;
    MMRESULT result = D().Open(D().output, "waveOutOpen", &opened, id, format, callback,
                               instance, flags, WOM_OPEN);
    if (result == MMSYSERR_NOERROR) *handle = reinterpret_cast<HWAVEOUT>(opened);
    return result;
  }
  static MMRESULT WINAPI OutPrepare(HWAVEOUT h, LPWAVEHDR header, UINT) {
    return D().Prepare(D().output, "waveOutPrepareHeader", Raw(h), header);
  }
  static MMRESULT WINAPI OutUnprepare(HWAVEOUT h, LPWAVEHDR header, UINT) {
    return D().Unprepare(D().output, "waveOutUnprepareHeader", Raw(h), header);
  }
  static MMRESULT WINAPI OutWrite(HWAVEOUT h, LPWAVEHDR header, UINT) {
    return D().Queue(D().output, "waveOutWrite", Raw(h), header);
  }
  static MMRESULT WINAPI OutReset(HWAVEOUT h) {
    return D().Reset(D().output, "waveOutReset", Raw(h), WOM_DONE);
  }
  static MMRESULT WINAPI OutClose(HWAVEOUT h) {
    return D().Close(D().output, "waveOutClose", Raw(h), WOM_CLOSE);
  }
  static MMRESULT WINAPI OutPause(HWAVEOUT h) { return D().SetPaused("waveOutPause", Raw(h), true); }
  static MMRESULT WINAPI OutRestart(HWAVEOUT h) {
    return D().SetPaused("waveOutRestart", Raw(h), false);
  }
  static UINT WINAPI InCount() {
    D().Record("waveInGetNumDevs", nullptr);
    return 0;
  }
  static MMRESULT WINAPI InCaps(UINT_PTR, LPWAVEINCAPSW, UINT) {
    D().Record("waveInGetDevCapsW", nullptr);
    return MMSYSERR_BADDEVICEID;
  }
  static UINT WINAPI OutCount() {
    D().Record("waveOutGetNumDevs", nullptr);
    return 0;
  }
  // The fake devices have no endpoints: the tests script the device rates.
  static MMRESULT WINAPI InMessage(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR) { return MMSYSERR_NOTSUPPORTED; }
  static MMRESULT WINAPI OutMessage(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR) { return MMSYSERR_NOTSUPPORTED; }
  static MMRESULT WINAPI OutCaps(UINT_PTR, LPWAVEOUTCAPSW, UINT) {
    D().Record("waveOutGetDevCapsW", nullptr);
    return MMSYSERR_BADDEVICEID;
  }
};

const WaveApi& FakeWaveDevice::Api() {
  static const WaveApi table = {
      FakeWaveTable::InOpen,    FakeWaveTable::InPrepare,    FakeWaveTable::InUnprepare,
      FakeWaveTable::InAdd,     FakeWaveTable::InStart,      FakeWaveTable::InStop,
      FakeWaveTable::InReset,   FakeWaveTable::InClose,      FakeWaveTable::OutOpen,
      FakeWaveTable::OutPrepare, FakeWaveTable::OutUnprepare, FakeWaveTable::OutWrite,
      FakeWaveTable::OutReset,  FakeWaveTable::OutClose,     FakeWaveTable::OutPause,
      FakeWaveTable::OutRestart, FakeWaveTable::InCount,
      FakeWaveTable::InCaps,    FakeWaveTable::OutCount,     FakeWaveTable::OutCaps,
      FakeWaveTable::InMessage, FakeWaveTable::OutMessage,
  };
  return table;
}

// Handles start at an odd value far from 0 and -1, so that they are never
// mistaken for "none" or the mapper.
FakeWaveDevice::FakeWaveDevice() : nextHandle(0x5A1) {
  input.isInput = true;
  output.isInput = false;
  current = this;
}

FakeWaveDevice::~FakeWaveDevice() {
  if (current == this) current = nullptr;
}

void FakeWaveDevice::FailInputOpen(MMRESULT result) {
  std::lock_guard<std::mutex> guard(lock);
  input.openResult = result;
}

void FakeWaveDevice::FailOutputOpen(MMRESULT result) {
  std::lock_guard<std::mutex> guard(lock);
  output.openResult = result;
}

void FakeWaveDevice::RefuseCall(const std::string& function, int acceptedFirst, MMRESULT result) {
  std::lock_guard<std::mutex> guard(lock);
  refusedFunction = function;
  acceptedBeforeRefusal = acceptedFirst;
  refusal = result;
}

bool FakeWaveDevice::Refused(const char* function, MMRESULT* result) {
  if (refusedFunction != function) return false;
  if (acceptedBeforeRefusal-- > 0) return false;
  refusedFunction.clear();
  *result = refusal;
  return true;
}

void FakeWaveDevice::JournalTo(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(lock);
  journal = path;
}

void FakeWaveDevice::KeepCalls(bool keep) {
  std::lock_guard<std::mutex> guard(lock);
  keepingCalls = keep;
}

// Called with the lock held.
void FakeWaveDevice::Record(const char* function, const WAVEHDR* header) {
  if (keepingCalls) calls.push_back(WaveCall{function, header});
  if (journal.empty()) return;
  FILE* file = _wfopen(journal.c_str(), L"ab");
  if (!file) return;
  std::fprintf(file, "%s\n", function);
  std::fclose(file);
}

MMRESULT FakeWaveDevice::Open(Side& side, const char* function, UINT_PTR* handle, UINT deviceId,
                              LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                              DWORD flags, UINT openMessage) {
  {
    std::lock_guard<std::mutex> guard(lock);
    Record(function, nullptr);
    side.open = OpenRequest{deviceId, *format, {}, callback, instance, flags};
    const WORD extensibleExtra = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    if (format->cbSize >= extensibleExtra) side.open.extensible = *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    if (side.openResult != MMSYSERR_NOERROR) return side.openResult;
    if (side.handle != 0) return MMSYSERR_ALLOCATED;
    side.handle = nextHandle;
    nextHandle += 2;
    *handle = side.handle;
  }
  Notify(side, *handle, openMessage, nullptr);
  return MMSYSERR_NOERROR;
}

MMRESULT FakeWaveDevice::Prepare(Side& side, const char* function, UINT_PTR handle,
                                 WAVEHDR* header) {
  std::lock_guard<std::mutex> guard(lock);
  Record(function, header);
  if (handle == 0 || handle != side.handle) return MMSYSERR_INVALHANDLE;
  MMRESULT refused = MMSYSERR_NOERROR;
  if (Refused(function, &refused)) return refused;
  if (header->dwFlags & WHDR_PREPARED) return MMSYSERR_NOERROR;
  header->dwFlags |= WHDR_PREPARED;
  prepared.insert(header);
  return MMSYSERR_NOERROR;
}

MMRESULT FakeWaveDevice::Unprepare(Side& side, const char* function, UINT_PTR handle,
                                   WAVEHDR* header) {
  std::lock_guard<std::mutex> guard(lock);
  Record(function, header);
  if (handle == 0 || handle != side.handle) return MMSYSERR_INVALHANDLE;
  if (!(header->dwFlags & WHDR_PREPARED)) return MMSYSERR_NOERROR;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  prepared.erase(header);
  return MMSYSERR_NOERROR;
}

MMRESULT FakeWaveDevice::Queue(Side& side, const char* function, UINT_PTR handle,
                               WAVEHDR* header) {
  std::lock_guard<std::mutex> guard(lock);
  Record(function, header);
  if (handle == 0 || handle != side.handle) return MMSYSERR_INVALHANDLE;
  MMRESULT refused = MMSYSERR_NOERROR;
  if (Refused(function, &refused)) return refused;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
  side.queued.push_back(header);
  if (!side.isInput && keepingCalls)
    written.insert(written.end(), header->lpData, header->lpData + header->dwBufferLength);
  return MMSYSERR_NOERROR;
}

MMRESULT FakeWaveDevice::SetStarted(Side& side, const char* function, UINT_PTR handle,
                                    bool started) {
  std::lock_guard<std::mutex> guard(lock);
  Record(function, nullptr);
  if (handle == 0 || handle != side.handle) return MMSYSERR_INVALHANDLE;
  MMRESULT refused = MMSYSERR_NOERROR;
  if (Refused(function, &refused)) return refused;
  side.started = started;
  return MMSYSERR_NOERROR;
}

// A paused output keeps its queue.
MMRESULT FakeWaveDevice::SetPaused(const char* function, UINT_PTR handle, bool paused) {
  std::lock_guard<std::mutex> guard(lock);
  Record(function, nullptr);
  if (handle == 0 || handle != output.handle) return MMSYSERR_INVALHANDLE;
  MMRESULT refused = MMSYSERR_NOERROR;
  if (Refused(function, &refused)) return refused;
  outputPaused = paused;
  return MMSYSERR_NOERROR;
}

MMRESULT FakeWaveDevice::Reset(Side& side, const char* function, UINT_PTR handle,
                               UINT doneMessage) {
  std::deque<WAVEHDR*> handedBack;
  {
    std::lock_guard<std::mutex> guard(lock);
    Record(function, nullptr);
    if (handle == 0 || handle != side.handle) return MMSYSERR_INVALHANDLE;
    MMRESULT refused = MMSYSERR_NOERROR;
    if (Refused(function, &refused)) return refused;
    side.started = false;
    if (!side.isInput) outputPaused = false;
    handedBack.swap(side.queued);
    for (WAVEHDR* header : handedBack)
      header->dwFlags = (header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
  }
  for (WAVEHDR* header : handedBack) Notify(side, handle, doneMessage, header);
  return MMSYSERR_NOERROR;
}

MMRESULT FakeWaveDevice::Close(Side& side, const char* function, UINT_PTR handle,
                               UINT closeMessage) {
  {
    std::lock_guard<std::mutex> guard(lock);
    Record(function, nullptr);
    if (handle == 0 || handle != side.handle) return MMSYSERR_INVALHANDLE;
    if (!side.queued.empty()) return WAVERR_STILLPLAYING;
    side.handle = 0;
    side.started = false;
  }
  Notify(side, handle, closeMessage, nullptr);
  return MMSYSERR_NOERROR;
}

bool FakeWaveDevice::Return(Side& side, WAVEHDR* header, UINT doneMessage, const std::function<void()>& meanwhile) {
  UINT_PTR handle = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    handle = side.handle;
    auto found = std::find(side.queued.begin(), side.queued.end(), header);
    if (found == side.queued.end()) return false;
    side.queued.erase(found);
    if (side.isInput) header->dwBytesRecorded = header->dwBufferLength;
    header->dwFlags = (header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
  }
  if (meanwhile) meanwhile();
  Notify(side, handle, doneMessage, header);
  return true;
}

bool FakeWaveDevice::ReturnInput(WAVEHDR* header) { return Return(input, header, WIM_DATA); }
bool FakeWaveDevice::ReturnOutput(WAVEHDR* header) { return Return(output, header, WOM_DONE); }

bool FakeWaveDevice::ReturnOutputLate(WAVEHDR* header, const std::function<void()>& meanwhile) {
  return Return(output, header, WOM_DONE, meanwhile);
}

bool FakeWaveDevice::ReturnOldestInput() {
  std::vector<WAVEHDR*> queued = QueuedInput();
  return !queued.empty() && ReturnInput(queued.front());
}

bool FakeWaveDevice::ReturnOldestOutput() {
  std::vector<WAVEHDR*> queued = QueuedOutput();
  return !queued.empty() && ReturnOutput(queued.front());
}

// Called without the lock: the callback may call back into the device.
void FakeWaveDevice::Notify(const Side& side, UINT_PTR handle, UINT message, WAVEHDR* header) {
  if ((side.open.flags & CALLBACK_TYPEMASK) != CALLBACK_FUNCTION || !side.open.callback) return;
  DWORD_PTR parameter = reinterpret_cast<DWORD_PTR>(header);
  if (side.isInput) {
    auto callback = reinterpret_cast<void(CALLBACK*)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR,
                                                     DWORD_PTR)>(side.open.callback);
    callback(reinterpret_cast<HWAVEIN>(handle), message, side.open.instance, parameter, 0);
  } else {
    auto callback = reinterpret_cast<void(CALLBACK*)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR,
                                                     DWORD_PTR)>(side.open.callback);
    callback(reinterpret_cast<HWAVEOUT>(handle), message, side.open.instance, parameter, 0);
  }
}

std::vector<WaveCall> FakeWaveDevice::Calls() const { return CallsSince(0); }

std::vector<WaveCall> FakeWaveDevice::CallsSince(size_t first) const {
  std::lock_guard<std::mutex> guard(lock);
  if (first >= calls.size()) return {};
  return std::vector<WaveCall>(calls.begin() + first, calls.end());
}

std::vector<char> FakeWaveDevice::Written() const {
  std::lock_guard<std::mutex> guard(lock);
  return written;
}

size_t FakeWaveDevice::CallCount() const {
  std::lock_guard<std::mutex> guard(lock);
  return calls.size();
}

std::vector<WAVEHDR*> FakeWaveDevice::QueuedInput() const {
  std::lock_guard<std::mutex> guard(lock);
  return std::vector<WAVEHDR*>(input.queued.begin(), input.queued.end());
}

std::vector<WAVEHDR*> FakeWaveDevice::QueuedOutput() const {
  std::lock_guard<std::mutex> guard(lock);
  return std::vector<WAVEHDR*>(output.queued.begin(), output.queued.end());
}

int FakeWaveDevice::PreparedCount() const {
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int>(prepared.size());
}

bool FakeWaveDevice::InputOpen() const {
  std::lock_guard<std::mutex> guard(lock);
  return input.handle != 0;
}

bool FakeWaveDevice::OutputOpen() const {
  std::lock_guard<std::mutex> guard(lock);
  return output.handle != 0;
}

bool FakeWaveDevice::InputStarted() const {
  std::lock_guard<std::mutex> guard(lock);
  return input.started;
}

bool FakeWaveDevice::OutputPaused() const {
  std::lock_guard<std::mutex> guard(lock);
  return outputPaused;
}

FakeWaveDevice::OpenRequest FakeWaveDevice::LastInputOpen() const {
  std::lock_guard<std::mutex> guard(lock);
  return input.open;
}

FakeWaveDevice::OpenRequest FakeWaveDevice::LastOutputOpen() const {
  std::lock_guard<std::mutex> guard(lock);
  return output.open;
}
