#include "shell/CommandLine.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

namespace {

const wchar_t configOption[] = L"-config";
const wchar_t exitOption[] = L"-exit";
const wchar_t* const options[] = {L"-start", L"-debug", configOption, exitOption};

const wchar_t missingNameProblem[] =
    L"\"-config\" needs the name of a settings file, for example:\nsonvire.exe -config room.ini";
const wchar_t secondFileProblem[] = L"\"-config\" may be given once: name one settings file.";
// Characters the platform refuses in any file name.
const wchar_t forbiddenInNames[] = L"\"<>|?*";

bool IsOption(const KString& argument) {
  for (const wchar_t* option : options)
    if (argument.SameAs(option)) return true;
  return false;
}

bool IsSeparator(wchar_t unit) { return unit == L'\\' || unit == L'/'; }

bool IsDriveLetter(wchar_t unit) { return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z'); }

// "C:...", "\..." and "/..." (a drive's root, a server's share) stand on
// their own; anything else is relative.
bool IsAbsoluteName(const std::wstring& name) {
  return (!name.empty() && IsSeparator(name[0])) ||
         (name.size() >= 2 && name[1] == L':' && IsDriveLetter(name[0]));
}

bool HoldsForbiddenCharacter(const std::wstring& name) {
  for (wchar_t unit : name)
    if (unit < L' ' || std::wcschr(forbiddenInNames, unit)) return true;
  return false;
}

// A path through one of the platform's two-call path functions: asked
// with no room it tells the room it needs. `path` itself when it refuses.
template <typename PathCall>
std::wstring Converted(const std::wstring& path, PathCall call) {
  const DWORD needed = call(path.c_str(), nullptr, 0);
  if (needed == 0) return path;
  std::wstring converted(needed, L'\0');
  const DWORD length = call(path.c_str(), &converted[0], needed);
  if (length == 0 || length >= needed) return path;
  converted.resize(length);
  return converted;
}

std::wstring FullPath(const std::wstring& path) {
  return Converted(path, [](const wchar_t* from, wchar_t* to, DWORD room) {
    return GetFullPathNameW(from, room, to, nullptr);
  });
}

// Short (8.3) names made long. The file itself may not be there yet (it is
// made at the first close): then its folder's names are.
std::wstring LongPath(const std::wstring& path) {
  auto longName = [](const wchar_t* from, wchar_t* to, DWORD room) { return GetLongPathNameW(from, to, room); };
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return Converted(path, longName);
  const std::wstring::size_type cut = path.rfind(L'\\');
  if (cut == std::wstring::npos) return path;
  return Converted(path.substr(0, cut), longName) + path.substr(cut);
}

// Upper case by the invariant locale's table, the same for every user.
std::wstring UpperCase(const std::wstring& text) {
  if (text.empty()) return text;
  std::wstring upper(text.size(), L'\0');
  const int length = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.c_str(), static_cast<int>(text.size()),
                                  &upper[0], static_cast<int>(upper.size()));
  return length == static_cast<int>(text.size()) ? upper : text;
}

// One spelling for all spellings of a file.
std::wstring ComparablePath(const KString& path) { return UpperCase(LongPath(FullPath(path.Text()))); }

// FNV-1a over the path's UTF-16 units: 64 bits, so that two files of one
// machine never share a name.
uint64_t PathHash(const std::wstring& path) {
  const uint64_t offsetBasis = 14695981039346656037ull;
  const uint64_t prime = 1099511628211ull;
  uint64_t hash = offsetBasis;
  for (wchar_t unit : path) {
    hash = (hash ^ (unit & 0xFF)) * prime;
    hash = (hash ^ (unit >> 8)) * prime;
  }
  return hash;
}

}  // namespace

CommandRequest ReadCommandRequest(KString** arguments, int argumentCount) {
  CommandRequest request;
  bool configSeen = false;
  for (int i = 1; i < argumentCount; ++i) {
    const KString& argument = *arguments[i];
    if (argument.SameAs(exitOption)) request.exitCopy = true;
    if (!argument.SameAs(configOption)) continue;
    if (configSeen) {
      request.problem = secondFileProblem;
      return request;
    }
    configSeen = true;
    if (i + 1 >= argumentCount || arguments[i + 1]->IsEmptyText() || IsOption(*arguments[i + 1])) {
      request.problem = missingNameProblem;
      return request;
    }
    request.fileNamed = true;
    request.fileName = *arguments[++i];
  }
  return request;
}

KString DefaultSettingsPath(const KString& programDirectory) { return programDirectory + L"\\config.ini"; }

SettingsFile ResolveSettingsFile(const KString& name, const KString& programDirectory) {
  const std::wstring written = name.Text();
  if (written.empty()) return {KString(), KString(missingNameProblem)};
  if (HoldsForbiddenCharacter(written))
    return {KString(), KString(L"\"-config ") + name + L"\": a file name cannot hold any of " + forbiddenInNames +
                           L"."};
  const std::wstring path =
      FullPath(IsAbsoluteName(written) ? written : std::wstring(programDirectory.Text()) + L"\\" + written);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (IsSeparator(path.back()) || IsSeparator(written.back()) ||
      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)))
    return {KString(), KString(L"\"-config ") + name + L"\" names the folder " + path.c_str() +
                           L", not a settings file."};
  return {path.c_str(), KString()};
}

bool SameSettingsFile(const KString& first, const KString& second) {
  return ComparablePath(first) == ComparablePath(second);
}

KString SettingsName(const KString& settingsPath, const KString& defaultPath) {
  if (SameSettingsFile(settingsPath, defaultPath)) return KString();
  std::wstring name = settingsPath.Text();
  const std::wstring::size_type folderEnd = name.find_last_of(L"\\/");
  if (folderEnd != std::wstring::npos) name.erase(0, folderEnd + 1);
  const std::wstring::size_type extension = name.rfind(L'.');
  if (extension != std::wstring::npos && extension > 0) name.erase(extension);
  return name.c_str();
}

KString SettingsInstanceName(const KString& settingsPath) {
  wchar_t name[64];
  std::swprintf(name, 64, L"Sonvire.Settings.%016llX", static_cast<unsigned long long>(PathHash(ComparablePath(settingsPath))));
  return name;
}

// A full path needs no more than plain quotes: no file name holds a
// quotation mark, and a file's path does not end in a backslash.
KString RelaunchParameters(const KString& settingsPath, const KString& defaultPath) {
  if (SameSettingsFile(settingsPath, defaultPath)) return L"-start";
  return KString(L"-start -config \"") + settingsPath + L"\"";
}
