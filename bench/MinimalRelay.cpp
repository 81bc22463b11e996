// minimal_relay: the ring design in its plainest form, straight on winmm and
// sharing no code with Sonvire: the control against which Sonvire and Wine
// are told apart.
//
//   minimal_relay N S SECONDS [WRITTEN_FILE]
//
// N capture and N playback blocks of S 16-bit values on the wave mapper both
// ways; N/2 capture blocks at the device; each captured buffer k is copied
// into playback block k mod N, the first N/2 written as one batch, the rest
// as they come; a buffer whose playback block is still queued is dropped and
// counted. After SECONDS it stops and prints "overflows=<n> written=<n>".
// With WRITTEN_FILE every block handed to waveOutWrite is also kept, in the
// order written (raw s16le stereo), so the recording of the output can be
// held against exactly what the relay gave the platform.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const WAVEFORMATEX pcm = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
const int bytesPerSecond = 176400;

// Headers the callbacks hand back, oldest first. The callbacks may call no
// wave function, so they only queue; the relay loop does the rest.
struct DoneQueue {
  CRITICAL_SECTION lock;
  std::vector<WAVEHDR*> entries;  // reserved up front: never grows while relaying
  size_t head = 0;
  void Push(WAVEHDR* header) {
    EnterCriticalSection(&lock);
    entries.push_back(header);
    LeaveCriticalSection(&lock);
  }
  WAVEHDR* Pop() {
    EnterCriticalSection(&lock);
    WAVEHDR* header = head < entries.size() ? entries[head++] : nullptr;
    if (head == entries.size()) entries.clear(), head = 0;
    LeaveCriticalSection(&lock);
    return header;
  }
};

DoneQueue captured, played;
volatile LONG relaying = 1;

void CALLBACK InputDone(HWAVEIN, UINT message, DWORD_PTR, DWORD_PTR header, DWORD_PTR) {
  if (relaying && message == WIM_DATA) captured.Push(reinterpret_cast<WAVEHDR*>(header));
}

void CALLBACK OutputDone(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR header, DWORD_PTR) {
  if (relaying && message == WOM_DONE) played.Push(reinterpret_cast<WAVEHDR*>(header));
}

bool Check(MMRESULT result, const char* what) {
  if (result != MMSYSERR_NOERROR) std::fprintf(stderr, "minimal_relay: %s failed (%u)\n", what, result);
  return result == MMSYSERR_NOERROR;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: minimal_relay N S SECONDS [WRITTEN_FILE]\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const int values = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  const char* writtenPath = argc > 4 ? argv[4] : nullptr;
  if (count < 2 || values < 4 || seconds < 1) return 2;
  const int blockBytes = 2 * values;
  const int half = count / 2;

  for (DoneQueue* queue : {&captured, &played}) {
    InitializeCriticalSection(&queue->lock);
    queue->entries.reserve(4 * count);
  }
  std::vector<char> written;
  if (writtenPath) written.reserve(static_cast<size_t>(seconds + 2) * bytesPerSecond);

  HWAVEOUT out = nullptr;
  HWAVEIN in = nullptr;
  if (!Check(waveOutOpen(&out, WAVE_MAPPER, &pcm, reinterpret_cast<DWORD_PTR>(OutputDone), 0,
                         CALLBACK_FUNCTION), "waveOutOpen") ||
      !Check(waveInOpen(&in, WAVE_MAPPER, &pcm, reinterpret_cast<DWORD_PTR>(InputDone), 0,
                        CALLBACK_FUNCTION), "waveInOpen"))
    return 1;

  std::vector<WAVEHDR> inHeaders(count), outHeaders(count);
  std::vector<std::vector<char>> inBlocks(count, std::vector<char>(blockBytes)),
      outBlocks(count, std::vector<char>(blockBytes));
  auto arm = [&](int i) {
    WAVEHDR& h = inHeaders[i];
    std::memset(&h, 0, sizeof h);
    h.lpData = inBlocks[i].data();
    h.dwBufferLength = blockBytes;
    return Check(waveInPrepareHeader(in, &h, sizeof h), "waveInPrepareHeader") &&
           Check(waveInAddBuffer(in, &h, sizeof h), "waveInAddBuffer");
  };
  auto write = [&](int i) {
    WAVEHDR& h = outHeaders[i];
    std::memset(&h, 0, sizeof h);
    h.lpData = outBlocks[i].data();
    h.dwBufferLength = blockBytes;
    if (writtenPath) written.insert(written.end(), outBlocks[i].begin(), outBlocks[i].end());
    return Check(waveOutPrepareHeader(out, &h, sizeof h), "waveOutPrepareHeader") &&
           Check(waveOutWrite(out, &h, sizeof h), "waveOutWrite");
  };

  for (int i = 0; i < half; ++i)
    if (!arm(i)) return 1;
  if (!Check(waveInStart(in), "waveInStart")) return 1;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);

  long long k = 0;  // captured buffers so far
  int overflows = 0;
  bool batchOut = false;
  const DWORD end = GetTickCount() + 1000u * seconds;
  while (static_cast<LONG>(GetTickCount() - end) < 0) {
    WAVEHDR* done = captured.Pop();
    WAVEHDR* back = played.Pop();
    if (back) waveOutUnprepareHeader(out, back, sizeof *back);
    if (!done) {
      if (!back) Sleep(5);  // the same idle wait as Sonvire's relay
      continue;
    }
    const int b = static_cast<int>(done - inHeaders.data());
    waveInUnprepareHeader(in, done, sizeof *done);
    const int slot = static_cast<int>(k % count);
    const bool queued = (outHeaders[slot].dwFlags & WHDR_INQUEUE) != 0;
    if (!queued) std::memcpy(outBlocks[slot].data(), inBlocks[b].data(), blockBytes);
    if (!arm((b + half) % count)) return 1;
    k += 1;
    if (queued) {
      overflows += 1;
      continue;
    }
    if (!batchOut) {
      if (k == half) {
        for (int i = 0; i < half; ++i)
          if (!write(i)) return 1;
        batchOut = true;
      }
    } else if (!write(slot)) {
      return 1;
    }
  }

  relaying = 0;
  waveInStop(in);
  waveInReset(in);
  waveOutReset(out);
  for (int i = 0; i < count; ++i) {
    if (inHeaders[i].dwFlags & WHDR_PREPARED) waveInUnprepareHeader(in, &inHeaders[i], sizeof(WAVEHDR));
    if (outHeaders[i].dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(out, &outHeaders[i], sizeof(WAVEHDR));
  }
  waveInClose(in);
  waveOutClose(out);
  if (writtenPath) {
    FILE* file = std::fopen(writtenPath, "wb");
    if (!file || std::fwrite(written.data(), 1, written.size(), file) != written.size()) return 1;
    std::fclose(file);
  }
  std::printf("overflows=%d written=%u\n", overflows, static_cast<unsigned>(written.size() / blockBytes));
  return 0;
}
