#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <utility>

ScratchDirectory::ScratchDirectory(const std::wstring& name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring base = temp;
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  for (unsigned int attempt = 0;; ++attempt) {
    wchar_t suffix[32];
    swprintf(suffix, 32, L"-%lu-%u", GetCurrentProcessId(), GetTickCount() + attempt);
    path = base + L"\\" + name + suffix;
    if (CreateDirectoryW(path.c_str(), nullptr)) break;
  }
}

ScratchDirectory::~ScratchDirectory() { RemoveTree(path); }

std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(child);
      else
        DeleteFileW(child.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(path.c_str());
}

bool CopyFileTo(const std::wstring& from, const std::wstring& to) {
  return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

bool WriteTextFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::string ReadWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void WaitForWholeReport(const std::wstring& path) {
  while (ReadWholeFile(path).size() % 2 != 1) Sleep(100);
}

namespace {

// With `standardOutput` and `standardError` (inheritable handles) the child
// writes there instead of to a console of its own.
bool StartProcess(const std::wstring& commandLine, const std::wstring& workingDirectory,
                  PROCESS_INFORMATION* info, HANDLE standardOutput = nullptr,
                  HANDLE standardError = nullptr) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const BOOL redirected = standardOutput != nullptr;
  if (redirected) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = standardOutput;
    startup.hStdError = standardError;
  }
  std::wstring mutableLine = commandLine;  // CreateProcessW may write into it
  return CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, redirected,
                        redirected ? CREATE_NO_WINDOW : 0, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup,
                        info) != 0;
}

// Moves whatever waits in `pipe` into `into`, without blocking.
void DrainPipe(HANDLE pipe, std::string* into) {
  DWORD waiting = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
    char chunk[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, chunk, waiting < sizeof chunk ? waiting : sizeof chunk, &got, nullptr) || got == 0)
      return;
    into->append(chunk, got);
  }
}

}  // namespace

ProcessOutcome RunProcessCapturingOutput(const std::wstring& commandLine,
                                         const std::wstring& workingDirectory, DWORD timeoutMs,
                                         std::string* standardOutput, std::string* standardError) {
  ProcessOutcome outcome;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE outputRead = nullptr, outputWrite = nullptr, errorRead = nullptr, errorWrite = nullptr;
  if (!CreatePipe(&outputRead, &outputWrite, &inheritable, 0)) return outcome;
  if (!CreatePipe(&errorRead, &errorWrite, &inheritable, 0)) {
    CloseHandle(outputRead);
    CloseHandle(outputWrite);
    return outcome;
  }
  // Only the writing ends go to the child.
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errorRead, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION info{};
  outcome.started = StartProcess(commandLine, workingDirectory, &info, outputWrite, errorWrite);
  CloseHandle(outputWrite);
  CloseHandle(errorWrite);
  if (outcome.started) {
    const DWORD pollMs = 20;  // short enough that a pipe never fills up for long
    for (DWORD waited = 0;; waited += pollMs) {
      DrainPipe(outputRead, standardOutput);
      DrainPipe(errorRead, standardError);
      if (WaitForSingleObject(info.hProcess, pollMs) == WAIT_OBJECT_0) {
        outcome.finished = true;
        GetExitCodeProcess(info.hProcess, &outcome.exitCode);
        break;
      }
      if (waited >= timeoutMs) {
        TerminateProcess(info.hProcess, 99);
        WaitForSingleObject(info.hProcess, 5000);
        break;
      }
    }
    DrainPipe(outputRead, standardOutput);
    DrainPipe(errorRead, standardError);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(outputRead);
  CloseHandle(errorRead);
  return outcome;
}

ProcessOutcome RunProcess(const std::wstring& commandLine, const std::wstring& workingDirectory,
                          DWORD timeoutMs) {
  ProcessOutcome outcome;
  PROCESS_INFORMATION info{};
  if (!StartProcess(commandLine, workingDirectory, &info)) return outcome;
  outcome.started = true;
  if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    outcome.finished = true;
    GetExitCodeProcess(info.hProcess, &outcome.exitCode);
  } else {
    TerminateProcess(info.hProcess, 99);
    WaitForSingleObject(info.hProcess, 5000);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return outcome;
}

ChildProcess::ChildProcess(const std::wstring& commandLine, const std::wstring& workingDirectory) {
  if (!StartProcess(commandLine, workingDirectory, &info)) info = PROCESS_INFORMATION{};
}

ChildProcess::~ChildProcess() {
  if (!info.hProcess) return;
  if (WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 99);
    WaitForSingleObject(info.hProcess, 5000);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

bool ChildProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) {
  if (!info.hProcess || WaitForSingleObject(info.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
  if (exitCode) GetExitCodeProcess(info.hProcess, exitCode);
  return true;
}

namespace {

struct WindowSearch {
  DWORD processId;
  const wchar_t* className;
  const wchar_t* title;
  bool hiddenToo;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || (!search->hiddenToo && !IsWindowVisible(window))) return TRUE;
  if (search->className && WindowClass(window) != search->className) return TRUE;
  if (search->title && WindowText(window) != search->title) return TRUE;
  search->found = window;
  return FALSE;
}

HWND FindProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title, bool hiddenToo) {
  WindowSearch search{processId, className, title, hiddenToo, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

HWND ChildProcess::WaitForWindow(const wchar_t* className, const wchar_t* title, DWORD timeoutMs, bool hiddenToo) {
  DWORD start = GetTickCount();
  do {
    HWND window = FindProcessWindow(info.dwProcessId, className, title, hiddenToo);
    if (window) return window;
    if (WaitForSingleObject(info.hProcess, 50) != WAIT_TIMEOUT) return nullptr;  // ended, or none: no window to come
  } while (GetTickCount() - start < timeoutMs);
  return nullptr;
}

namespace {
SentMessageLog* activeLog = nullptr;  // the hook procedure has no parameter of its own

// The text a window keeps (a box's caption, its static text), read without a
// message: on a busy machine the box's thread may answer WM_GETTEXT later
// than any time limit, and the box would be recorded without its words.
std::wstring StoredText(HWND window) {
  wchar_t buffer[1024] = {0};
  InternalGetWindowText(window, buffer, 1024);
  return buffer;
}
}  // namespace

SentMessageLog::SentMessageLog()
    : hook(SetWindowsHookExW(WH_CALLWNDPROC, Record, nullptr, GetCurrentThreadId())) {
  activeLog = this;
}

SentMessageLog::~SentMessageLog() {
  UnhookWindowsHookEx(hook);
  activeLog = nullptr;
}

LRESULT CALLBACK SentMessageLog::Record(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && activeLog) {
    const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    activeLog->sent.push_back(Sent{message->hwnd, message->message});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

int SentMessageLog::Count(HWND window, UINT message) const {
  int count = 0;
  for (const Sent& each : sent)
    if (each.window == window && each.message == message) ++count;
  return count;
}

void SentMessageLog::Clear() { sent.clear(); }

std::wstring WindowText(HWND window) {
  wchar_t buffer[1024] = {0};
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      2000, &result);
  return buffer;
}

std::wstring WindowClass(HWND window) {
  wchar_t buffer[256] = {0};
  GetClassNameW(window, buffer, 256);
  return buffer;
}

void PumpMessages(DWORD milliseconds) {
  DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (GetTickCount() - start < milliseconds);
}

MessageBoxWatcher::MessageBoxWatcher(DWORD processId, const wchar_t* caption)
    : processId(processId ? processId : GetCurrentProcessId()), caption(caption), thread(nullptr), stop(0) {
  InitializeCriticalSection(&lock);
  thread = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
}

MessageBoxWatcher::~MessageBoxWatcher() {
  InterlockedExchange(&stop, 1);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  DeleteCriticalSection(&lock);
}

bool MessageBoxWatcher::WaitFor(size_t count, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    EnterCriticalSection(&lock);
    size_t have = seen.size();
    LeaveCriticalSection(&lock);
    if (have >= count) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    PumpMessages(20);
  }
}

std::vector<SeenMessageBox> MessageBoxWatcher::Seen() {
  EnterCriticalSection(&lock);
  std::vector<SeenMessageBox> copy = seen;
  LeaveCriticalSection(&lock);
  return copy;
}

DWORD WINAPI MessageBoxWatcher::Watch(LPVOID parameter) {
  MessageBoxWatcher* self = static_cast<MessageBoxWatcher*>(parameter);
  while (!InterlockedCompareExchange(&self->stop, 0, 0)) {
    HWND box = FindProcessWindow(self->processId, L"#32770", self->caption, false);
    if (box) {
      SeenMessageBox record;
      record.caption = StoredText(box);
      // A message box shows its text in a static control with id 0xFFFF.
      HWND text = GetDlgItem(box, 0xFFFF);
      if (text) record.text = StoredText(text);
      EnterCriticalSection(&self->lock);
      self->seen.push_back(record);
      LeaveCriticalSection(&self->lock);
      HWND button = FindWindowExW(box, nullptr, L"Button", nullptr);
      if (button)
        PostMessageW(button, BM_CLICK, 0, 0);
      else
        PostMessageW(box, WM_CLOSE, 0, 0);
      // Wait for the box to go so it is not recorded twice.
      for (int i = 0; i < 100 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(20);
    }
    Sleep(30);
  }
  return 0;
}

namespace {

// The first visible dialog of this process with the title (null: any), or none.
HWND FindOwnDialog(const wchar_t* title) {
  for (HWND found = FindWindowExW(nullptr, nullptr, L"#32770", title); found;
       found = FindWindowExW(nullptr, found, L"#32770", title)) {
    DWORD process = 0;
    GetWindowThreadProcessId(found, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(found)) return found;
  }
  return nullptr;
}

}  // namespace

FileDialogAnswerer::FileDialogAnswerer(const std::wstring& title, const std::wstring& fileName,
                                       std::function<void()> whileOpen)
    : title(title),
      fileName(fileName),
      whileOpen(std::move(whileOpen)),
      thread(CreateThread(nullptr, 0, Answer, this, 0, nullptr)) {}

FileDialogAnswerer::~FileDialogAnswerer() {
  Finish();
  CloseHandle(thread);
}

void FileDialogAnswerer::Finish() { WaitForSingleObject(thread, INFINITE); }

DWORD WINAPI FileDialogAnswerer::Answer(LPVOID parameter) {
  static_cast<FileDialogAnswerer*>(parameter)->AnswerDialog();
  return 0;
}

void FileDialogAnswerer::AnswerDialog() {
  const DWORD patienceMs = 60000;  // Wine may take long to show its first file dialog
  HWND dialog = nullptr;
  for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < patienceMs; Sleep(50))
    dialog = FindOwnDialog(title.c_str());
  found = dialog != nullptr;
  if (!dialog) {
    dialog = FindOwnDialog(nullptr);
    if (dialog) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  owner = GetWindow(dialog, GW_OWNER);
  if (whileOpen) whileOpen();
  int button = IDCANCEL;
  if (!fileName.empty()) {
    // The file name field: a combo box (cmb13) in newer dialogs, an edit (edt1) in older ones.
    const int fileNameCombo = 0x47C, fileNameEdit = 0x480;
    HWND field = GetDlgItem(dialog, fileNameCombo);
    if (!field) field = GetDlgItem(dialog, fileNameEdit);
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(fileName.c_str()));
    button = IDOK;
  }
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}
