// Lorvant: starts Sonvire from its own directory with "-start", and its own
// arguments after it (a logon shortcut's "-config room.ini"), so relaying
// begins at logon without user action. No window; always ends with 0, even
// when Sonvire is missing.
#include <windows.h>
#include <shellapi.h>

#include "launcher/LauncherPath.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::wstring sonvirePath = SonvirePathBeside(ModuleFilePath(instance));
  int count = 0;
  wchar_t** items = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 1; items && i < count; ++i) arguments.push_back(items[i]);  // items[0] is Lorvant itself
  LocalFree(items);
  ShellExecuteW(nullptr, L"OPEN", sonvirePath.c_str(), SonvireParameters(arguments).c_str(), nullptr,
                SW_SHOWNORMAL);
  return 0;
}
