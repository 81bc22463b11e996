// One copy of Sonvire per settings file. The copy that uses a file owns the
// named mutex "Local\<instance name>" (CommandLine.h) from its start to its
// end, and its window serves as the file's copy (window/RunningCopy.h). The
// names are the session's own: a copy in another user's session has another
// desktop, whose windows no start here could bring to the front.
#pragma once

#include <windows.h>

#include "framework/KHolders.h"
#include "framework/KString.h"

class SettingsFileClaim {
 public:
  explicit SettingsFileClaim(const KString& instanceName);
  ~SettingsFileClaim();  // gives the file up
  SettingsFileClaim(const SettingsFileClaim&) = delete;
  SettingsFileClaim& operator=(const SettingsFileClaim&) = delete;

  // Waits up to `timeoutMs` for the file; true once this copy holds it (no
  // other copy held it, or the one that did has ended). A mutex the
  // platform would not make claims nothing and waits for nothing: the
  // program then runs, as it did before it counted its copies.
  bool Take(DWORD timeoutMs);

 private:
  KKernelHandle mutex;
  bool held = false;
};

// The mutex's name for a settings file's instance name.
KString ClaimName(const KString& instanceName);

// A start on a file that another copy holds: that copy's window is brought
// to the front and, with `start`, relays if it was stopped; true. False when
// the other copy ended before its window answered, and `claim` is now this
// copy's. A copy still building its window is waited for, up to
// runningCopyWaitMs; one that answers nothing in that time is left alone
// (true): no second window is opened on its file.
bool HandOverToRunningCopy(SettingsFileClaim& claim, const KString& instanceName, bool start);

// "-exit": the exit codes of the command.
enum class CopyExit : int {
  ended = 0,         // the copy on the file saved and ended
  noneRunning = 1,   // no copy runs on the file
  stillRunning = 2,  // it did not end in time (a box waiting for an answer, a hung plug-in)
};

// Asks the copy on the file to stop, save and close as its close does, and
// waits up to `timeoutMs` from now for it to end.
CopyExit CloseRunningCopy(const KString& instanceName, DWORD timeoutMs);

// The time a script waits at most for "-exit" and a start for the running
// copy's window: a copy closes or shows its window within a second or two.
constexpr DWORD runningCopyWaitMs = 10000;
