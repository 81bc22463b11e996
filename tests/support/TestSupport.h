// Helpers shared by the test programs: where the shipped programs are, scratch
// directories, child processes with a time limit, and a watcher that finds
// modal message boxes, reads them and dismisses them so no test can hang.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/ModuleDirectory.h"

// Full path of a program built into the build's bin folder.
inline std::wstring ProgramPath(const wchar_t* fileName) {
#ifdef SONVIRE_BIN_RELATIVE
  return std::wstring(ModuleDirectory().Text()) + L"\\" + SONVIRE_BIN_RELATIVE + L"\\" + fileName;
#else
  return std::wstring(ModuleDirectory().Text()) + L"\\" + fileName;
#endif
}

// A new empty directory under the temporary folder, removed with its
// contents when the object goes. `name` may hold spaces or any characters.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::wstring& name = L"sonvire-test");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::wstring& Path() const { return path; }
  std::wstring File(const std::wstring& fileName) const { return path + L"\\" + fileName; }

 private:
  std::wstring path;
};

bool CopyFileTo(const std::wstring& from, const std::wstring& to);
bool WriteTextFile(const std::wstring& path, const std::string& bytes);
std::string ReadWholeFile(const std::wstring& path);  // empty when missing
bool FileExists(const std::wstring& path);
// Waits, however long the machine takes, until Kestrum's report at `path`
// is whole (2n + 1 bytes: an even size, none included, means it is still
// being written).
void WaitForWholeReport(const std::wstring& path);
// The names of the files and folders in `folder`, sorted; none when it is missing.
std::vector<std::wstring> FolderEntries(const std::wstring& folder);
void RemoveTree(const std::wstring& path);

struct ProcessOutcome {
  bool started = false;
  bool finished = false;  // false: still running at the time limit, then killed
  DWORD exitCode = 0;
};

// Starts `commandLine` (program path quoted by the caller when needed) in
// `workingDirectory` (empty: the caller's) and waits up to timeoutMs.
ProcessOutcome RunProcess(const std::wstring& commandLine, const std::wstring& workingDirectory,
                          DWORD timeoutMs);

// The same for a console program, collecting the bytes it writes to
// standard output and to standard error.
ProcessOutcome RunProcessCapturingOutput(const std::wstring& commandLine,
                                         const std::wstring& workingDirectory, DWORD timeoutMs,
                                         std::string* standardOutput, std::string* standardError);

// A started child process, for tests that talk to its windows.
class ChildProcess {
 public:
  ChildProcess(const std::wstring& commandLine, const std::wstring& workingDirectory);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Started() const { return info.hProcess != nullptr; }
  DWORD Id() const { return info.dwProcessId; }
  HANDLE Handle() const { return info.hProcess; }
  // Waits for the end; true with the exit code when it ended in time.
  bool WaitForExit(DWORD timeoutMs, DWORD* exitCode);
  // The first visible top-level window of the child with that class (null:
  // any) and title (null: any); with `hiddenToo` a hidden one as well. Null
  // when none came within the time or the child ended (INFINITE: wait for
  // either, however long the machine takes).
  HWND WaitForWindow(const wchar_t* className, const wchar_t* title, DWORD timeoutMs, bool hiddenToo = false);

 private:
  PROCESS_INFORMATION info{};
};

// A modal message box as found on screen.
struct SeenMessageBox {
  std::wstring caption;
  std::wstring text;
};

// Watches, on a thread of its own, for message boxes ("#32770" dialogs)
// belonging to one process (0: this process), with the given caption (null:
// any), records caption and text and presses their first button. Give the
// caption when other dialogs (the open-file dialog) may be up meanwhile.
// Stops and joins in the destructor.
class MessageBoxWatcher {
 public:
  explicit MessageBoxWatcher(DWORD processId = 0, const wchar_t* caption = nullptr);
  ~MessageBoxWatcher();
  MessageBoxWatcher(const MessageBoxWatcher&) = delete;
  MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;
  // Waits until at least `count` boxes were seen or the time is up.
  bool WaitFor(size_t count, DWORD timeoutMs);
  std::vector<SeenMessageBox> Seen();

 private:
  static DWORD WINAPI Watch(LPVOID self);
  DWORD processId;
  const wchar_t* caption;
  HANDLE thread;
  volatile LONG stop;
  CRITICAL_SECTION lock;
  std::vector<SeenMessageBox> seen;
};

// Answers one open-file dialog of this process titled `title`, from a thread
// of its own: an empty file name cancels it, any other is entered as the file
// name and confirmed. `whileOpen`, when given, runs on that thread first,
// once the dialog is up. If the dialog never shows with the title, whatever
// dialog of this process is up is cancelled so the test cannot hang.
class FileDialogAnswerer {
 public:
  FileDialogAnswerer(const std::wstring& title, const std::wstring& fileName,
                     std::function<void()> whileOpen = nullptr);
  ~FileDialogAnswerer();
  // Waits for the thread; afterwards `found` and `owner` may be read.
  void Finish();
  FileDialogAnswerer(const FileDialogAnswerer&) = delete;
  FileDialogAnswerer& operator=(const FileDialogAnswerer&) = delete;

  bool found = false;
  HWND owner = nullptr;

 private:
  static DWORD WINAPI Answer(LPVOID parameter);
  void AnswerDialog();
  std::wstring title;
  std::wstring fileName;
  std::function<void()> whileOpen;
  HANDLE thread;
};

// Records, while it lives, every message sent to a window of this thread (a
// WH_CALLWNDPROC hook sees each one before the window's procedure): what a
// setter told a control, whatever the control then drew. One at a time.
class SentMessageLog {
 public:
  SentMessageLog();
  ~SentMessageLog();
  SentMessageLog(const SentMessageLog&) = delete;
  SentMessageLog& operator=(const SentMessageLog&) = delete;
  // How many `message`s reached `window` since the log began or was cleared.
  int Count(HWND window, UINT message) const;
  void Clear();

 private:
  static LRESULT CALLBACK Record(int code, WPARAM wParam, LPARAM lParam);
  struct Sent {
    HWND window;
    UINT message;
  };
  std::vector<Sent> sent;
  HHOOK hook;
};

// Text of a window (GetWindowTextW through WM_GETTEXT, works across processes).
std::wstring WindowText(HWND window);
std::wstring WindowClass(HWND window);
// Pumps this thread's messages for about `milliseconds`.
void PumpMessages(DWORD milliseconds);
