#include "shell/SingleCopy.h"

#include <algorithm>

#include "window/RunningCopy.h"

namespace {

// How often a wait looks again for the window or the mutex.
const DWORD pollMs = 50;
// How long a start waits for the running copy to come to the front. A copy
// that shows a box at its start (a device it cannot open) answers only when
// the box is closed: the start does not wait for that.
const DWORD answerWaitMs = 5000;

// An abandoned mutex is one whose owner ended without giving it up: as free.
bool Acquired(DWORD waitResult) { return waitResult == WAIT_OBJECT_0 || waitResult == WAIT_ABANDONED; }

}  // namespace

KString ClaimName(const KString& instanceName) { return KString(L"Local\\") + instanceName; }

SettingsFileClaim::SettingsFileClaim(const KString& instanceName)
    : mutex(CreateMutexW(nullptr, FALSE, ClaimName(instanceName).Text())) {}

SettingsFileClaim::~SettingsFileClaim() {
  if (held) ReleaseMutex(mutex.Get());
}

bool SettingsFileClaim::Take(DWORD timeoutMs) {
  if (!mutex.IsOpen()) return true;
  if (!held) held = Acquired(WaitForSingleObject(mutex.Get(), timeoutMs));
  return held;
}

bool HandOverToRunningCopy(SettingsFileClaim& claim, const KString& instanceName, bool start) {
  const DWORD begun = GetTickCount();
  do {
    if (HWND window = FindCopyWindow(instanceName)) {
      DWORD processId = 0;
      GetWindowThreadProcessId(window, &processId);
      // The user started this copy, so it may put a window in front; the
      // running copy may only once it is allowed to.
      AllowSetForegroundWindow(processId);
      const CopyCommand command = start ? CopyCommand::showAndStart : CopyCommand::show;
      DWORD_PTR answer = 0;
      // No answer: a copy on its way out (its window still there); its
      // claim is then waited for.
      if (SendMessageTimeoutW(window, CopyCommandMessage(), static_cast<WPARAM>(command), 0, SMTO_ABORTIFHUNG,
                              answerWaitMs, &answer) &&
          answer == 1)
        return true;
    }
    if (claim.Take(pollMs)) return false;
  } while (GetTickCount() - begun < runningCopyWaitMs);
  return true;
}

CopyExit CloseRunningCopy(const KString& instanceName, DWORD timeoutMs) {
  KKernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, ClaimName(instanceName).Text()));
  if (!mutex.IsOpen()) return CopyExit::noneRunning;
  // The mutex outlives its owner while other starts hold it open: it is the
  // ownership that tells whether a copy runs.
  if (Acquired(WaitForSingleObject(mutex.Get(), 0))) {
    ReleaseMutex(mutex.Get());
    return CopyExit::noneRunning;
  }
  const DWORD begun = GetTickCount();
  bool asked = false;
  for (;;) {
    if (!asked) {
      HWND window = FindCopyWindow(instanceName);  // none while the copy still builds it
      asked = window && PostMessageW(window, CopyCommandMessage(), static_cast<WPARAM>(CopyCommand::exit), 0);
    }
    const DWORD waited = GetTickCount() - begun;
    if (waited >= timeoutMs) return CopyExit::stillRunning;
    if (Acquired(WaitForSingleObject(mutex.Get(), std::min(pollMs, timeoutMs - waited)))) {
      ReleaseMutex(mutex.Get());
      return CopyExit::ended;
    }
  }
}
