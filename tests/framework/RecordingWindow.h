// A plain window class whose procedure logs every message it receives. Bound
// to a component, such a window shows what the component's default
// processing passed on to the window's own procedure, and what the binding
// looked like when the window was unbound at WM_NCDESTROY.
#pragma once

#include <windows.h>

#include <vector>

#include "framework/KComponents.h"

struct RecordedMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
};

// The binding as the window's own procedure found it at WM_NCDESTROY.
struct UnbindingSeen {
  bool received = false;
  bool componentProperty = false;
  bool oldProcedureProperty = false;
  bool classNameProperty = false;
  bool procedureRestored = false;
};

inline std::vector<RecordedMessage> recordedMessages;
inline UnbindingSeen unbindingSeen;

inline const wchar_t recordingClassName[] = L"FrameworkTestRecorder";

inline LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  recordedMessages.push_back(RecordedMessage{window, message, wParam});
  if (message == WM_NCDESTROY) {
    unbindingSeen.received = true;
    unbindingSeen.componentProperty = GetPropW(window, L"ZEP") != nullptr;
    unbindingSeen.oldProcedureProperty = GetPropW(window, L"ZEPOldProc") != nullptr;
    unbindingSeen.classNameProperty = GetPropW(window, L"ZEPClsName") != nullptr;
    unbindingSeen.procedureRestored =
        GetWindowLongW(window, GWL_WNDPROC) == reinterpret_cast<LONG>(RecordingProcedure);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

inline void RegisterRecordingClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW record = {};
  record.cbSize = sizeof(record);
  record.lpfnWndProc = RecordingProcedure;
  record.hInstance = GetModuleHandleW(nullptr);
  record.lpszClassName = recordingClassName;
  registered = RegisterClassExW(&record) != 0;
}

inline void ClearRecording() {
  recordedMessages.clear();
  unbindingSeen = UnbindingSeen();
}

// No message carries this wParam in the tests: it stands for "any".
constexpr WPARAM anyWParam = ~static_cast<WPARAM>(0);

inline int CountRecorded(HWND window, UINT message, WPARAM wParam = anyWParam) {
  int count = 0;
  for (const RecordedMessage& seen : recordedMessages)
    if (seen.window == window && seen.message == message && (wParam == anyWParam || seen.wParam == wParam))
      ++count;
  return count;
}

// A hidden top-level window of the recording class, made by plain CreateWindowExW.
inline HWND CreateRecordingWindow(const wchar_t* text = L"recorder") {
  RegisterRecordingClass();
  return CreateWindowExW(0, recordingClassName, text, WS_POPUP, 10, 20, 300, 200, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// A component that names a class someone else registered, created straight
// through CreateComponentWindow (the base Create would register its own class).
class ForeignClassComponent : public KComponent {
 public:
  explicit ForeignClassComponent(const wchar_t* foreignClass, DWORD foreignStyle = WS_POPUP) {
    className = foreignClass;
    style = foreignStyle;
  }
};
