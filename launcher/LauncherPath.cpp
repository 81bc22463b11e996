#include "launcher/LauncherPath.h"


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

std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (std::wstring::size_type i = 0;; ++i) {
    std::wstring::size_type backslashes = 0;
    for (; i < argument.size() && argument[i] == L'\\'; ++i) ++backslashes;
    if (i == argument.size()) {
      quoted.append(backslashes * 2, L'\\');  // before the closing mark: each one doubled
      break;
    }
    if (argument[i] == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');  // doubled, and one more that escapes the mark
    } else {
      quoted.append(backslashes, L'\\');  // before any other character they stand for themselves
    }
    quoted += argument[i];
  }
  return quoted + L"\"";
}

std::wstring SonvireParameters(const std::vector<std::wstring>& arguments) {
  std::wstring parameters = L"-start";
  for (const std::wstring& argument : arguments) parameters += L" " + QuotedArgument(argument);
  return parameters;
}
