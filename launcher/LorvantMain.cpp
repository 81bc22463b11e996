// Lorvant: starts Sonvire from its own directory with "-start", so relaying
// begins at logon without user action. No window; always ends with 0, even
// when Sonvire is missing.
#include <windows.h>
#include <shellapi.h>

#include "launcher/LauncherPath.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::wstring sonvirePath = SonvirePathBeside(ModuleFilePath(instance));
  ShellExecuteW(nullptr, L"OPEN", sonvirePath.c_str(), L"-start", nullptr, SW_SHOWNORMAL);
  return 0;
}
