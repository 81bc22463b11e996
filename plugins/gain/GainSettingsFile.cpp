#include "plugins/gain/GainSettingsFile.h"

#include <cwchar>

#include "framework/ProfileFile.h"

namespace {

constexpr wchar_t section[] = L"gain";

// Read as text: the profile's own integer reader is unsigned, and gain_db is
// mostly negative.
int ReadInteger(const std::wstring& path, const wchar_t* key) {
  wchar_t text[32];  // room for any 32-bit number with sign and spaces
  GetPrivateProfileStringW(section, key, L"0", text, 32, path.c_str());
  return static_cast<int>(std::wcstol(text, nullptr, 10));
}

}  // namespace

std::wstring GainSettingsPath(HINSTANCE pluginInstance) {
  constexpr DWORD longestPath = 32768;  // the platform's limit for extended paths
  std::wstring modulePath(longestPath, L'\0');
  DWORD length = GetModuleFileNameW(pluginInstance, &modulePath[0], longestPath);
  modulePath.resize(length < longestPath ? length : 0);
  size_t directoryEnd = modulePath.find_last_of(L'\\');
  if (directoryEnd == std::wstring::npos) return std::wstring();
  return modulePath.substr(0, directoryEnd + 1) + L"sonvire-gain.ini";
}

GainSettings LoadGainSettings(const std::wstring& path) {
  GainSettings settings{0, false, false};
  if (path.empty()) return settings;
  settings.gainDb = static_cast<int16_t>(ClampGainDb(ReadInteger(path, L"gain_db")));
  settings.mute = ReadInteger(path, L"mute") == 1;
  settings.invert = ReadInteger(path, L"invert") == 1;
  return settings;
}

bool SaveGainSettings(const std::wstring& path, GainSettings settings) {
  if (path.empty()) return false;
  return WriteProfileFile(KString(path.c_str()), section,
                          {{L"gain_db", KString(settings.gainDb)},
                           {L"mute", settings.mute ? L"1" : L"0"},
                           {L"invert", settings.invert ? L"1" : L"0"}});
}
