// Stands in for Sonvire.exe in the launcher's tests: writes the arguments it
// was started with, one per line in UTF-8, into "arguments.txt" beside itself.
#include <windows.h>
#include <shellapi.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring lines;
  for (int i = 1; i < count; ++i) lines += std::wstring(arguments[i]) + L"\n";
  LocalFree(arguments);

  wchar_t path[MAX_PATH * 4];  // the tests' scratch directories are far shorter
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring directory(path, length);
  directory = directory.substr(0, directory.rfind(L'\\') + 1);
  const std::wstring partial = directory + L"arguments.partial";

  std::string utf8(lines.size() * 3, '\0');  // at most three bytes per UTF-16 unit
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), &utf8[0],
                                  static_cast<int>(utf8.size()), nullptr, nullptr));
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
  // Renamed when complete, so a reader never sees half a record.
  MoveFileW(partial.c_str(), (directory + L"arguments.txt").c_str());
  return 0;
}
