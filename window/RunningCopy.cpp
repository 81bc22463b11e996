#include "window/RunningCopy.h"

UINT CopyCommandMessage() {
  static const UINT message = RegisterWindowMessageW(L"Sonvire.CopyCommand");
  return message;
}

namespace {

struct CopySearch {
  const wchar_t* instanceName;
  HWND found;
};

BOOL CALLBACK CheckWindow(HWND window, LPARAM search) {
  CopySearch* copy = reinterpret_cast<CopySearch*>(search);
  if (!GetPropW(window, copy->instanceName)) return TRUE;
  copy->found = window;
  return FALSE;  // found: the enumeration ends
}

}  // namespace

HWND FindCopyWindow(const KString& instanceName) {
  CopySearch search{instanceName.Text(), nullptr};
  EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
