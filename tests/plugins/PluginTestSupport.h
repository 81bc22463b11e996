// What the plug-in tests share: where the fixture plug-ins are, the calls the
// recording plug-in logged, and a window that stands in for the main window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

// The fixture plug-ins are built beside the test program.
std::wstring FixturePath(const wchar_t* fileName);

// Whether this process has the DLL at `path` loaded.
bool IsLoaded(const std::wstring& path);

// One line of the recording plug-in's log.
struct RecordedCall {
  std::string entry;                  // "Init", "Config", "ConfigEnd", "ModifySamples", "Quit", "Detach"
  DWORD threadId = 0;
  std::vector<unsigned long> values;  // what the entry was given, in order
};
// The calls a copy of the recording plug-in at `pluginPath` logged.
std::vector<RecordedCall> ReadRecordedCalls(const std::wstring& pluginPath);
std::vector<std::string> CallNames(const std::vector<RecordedCall>& calls);

// A copy of the recording plug-in (or of another fixture that records as it
// does) in `folder`; its path.
std::wstring PlaceRecorder(const ScratchDirectory& folder, const wchar_t* fileName = L"recorder.dll",
                           const wchar_t* fixture = L"dsp-recorder.dll");

// A hidden top-level window, to own what the plug-ins and the host show.
class OwnerWindow {
 public:
  OwnerWindow();
  ~OwnerWindow();
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND Handle() const { return window; }

 private:
  HWND window;
};
