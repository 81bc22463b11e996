#include "launcher/LauncherPath.h"

#include <vector>

std::wstring ModuleFilePath(HMODULE module, DWORD initialCapacity) {
  // The longest path Windows knows, terminator included: no need to grow past it.
  const DWORD longestPath = 32768;
  for (DWORD capacity = initialCapacity;; capacity *= 2) {
    std::vector<wchar_t> buffer(capacity, L'\0');
    const DWORD length = GetModuleFileNameW(module, buffer.data(), capacity);
    // A path that fills the whole buffer was cut: try again with more room.
    if (length < capacity) return std::wstring(buffer.data(), length);
    if (capacity >= longestPath) return std::wstring();
  }
}

std::wstring SonvirePathBeside(const std::wstring& launcherPath) {
  const std::wstring::size_type lastBackslash = launcherPath.rfind(L'\\');
  const std::wstring directory =
      lastBackslash == std::wstring::npos ? std::wstring() : launcherPath.substr(0, lastBackslash);
  return directory + L"\\Sonvire.exe";
}
