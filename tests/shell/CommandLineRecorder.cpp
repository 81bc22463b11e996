// Stands in for a program that another one starts: writes the command line
// it was given, as UTF-8, to "command-line.txt" beside itself, and ends. The
// file appears whole, by a rename, so a watcher never reads half of it.
#include <windows.h>

#include <string>

#include "tests/support/TestSupport.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const wchar_t* commandLine = GetCommandLineW();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, nullptr, 0, nullptr, nullptr);
  std::string text(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, &text[0], bytes, nullptr, nullptr);
  std::wstring directory = ModuleDirectory().Text();
  std::wstring partial = directory + L"\\command-line.partial";
  if (!WriteTextFile(partial, text)) return 1;
  return MoveFileW(partial.c_str(), (directory + L"\\command-line.txt").c_str()) ? 0 : 1;
}
