// The settings file: config.ini beside the program (or the file "-config"
// names), section "sonvire". Read
// once while the window is built, written once when it closes while stopped;
// a save that fails is reported before the window goes.
#include "engine/RelayEngine.h"
#include "engine/RelayFormat.h"
#include "framework/KHolders.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <string>
#include <vector>

namespace {

const wchar_t section[] = L"sonvire";
const DWORD textValueLength = 520;  // 519 characters and the terminator; longer values are cut
const wchar_t deviceRateValue[] = L"device";  // samplerate: the output device's own

int ReadInteger(const wchar_t* key, int fallback) {
  return static_cast<int>(GetPrivateProfileIntW(section, key, fallback, settingsPath.Text()));
}

KString ReadText(const wchar_t* key, const wchar_t* fallback) {
  wchar_t value[textValueLength];
  GetPrivateProfileStringW(section, key, fallback, value, textValueLength, settingsPath.Text());
  return KString(value);
}

// The platform trims a value it reads and takes one pair of matching quotes
// off it: a device name cut to its field may end in a space, and would be
// read back without it. Such a text is written in quotes, which the reading
// takes off again; any other is written as it is.
KString ProfileValue(const KString& text) {
  const wchar_t* value = text.Text();
  const int length = text.Length();
  if (length == 0) return text;
  const bool spaceAtAnEnd = std::iswspace(value[0]) || std::iswspace(value[length - 1]);
  const bool quotedAlready = length > 1 && (value[0] == L'"' || value[0] == L'\'') && value[length - 1] == value[0];
  return spaceAtAnEnd || quotedAlready ? KString(L"\"") + text + L"\"" : text;
}

// A file that is not UTF-16 is written in the ANSI code page, where a
// character outside it becomes '?' or a look-alike: a plug-in path or a
// device name in another script would be saved as one that names nothing.
bool FitsAnsiCodePage(const KString& text) {
  BOOL lost = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.Text(), -1, nullptr, 0, nullptr, &lost);
  return !lost;
}

const char utf16Mark[] = "\xFF\xFE";
const char utf8Mark[] = "\xEF\xBB\xBF";

// The settings file's bytes; a missing file has none. False when it is there
// and cannot be read whole (a folder in its place, a file locked by another
// program).
bool ReadSettingsBytes(std::string* bytes) {
  KKernelHandle file(CreateFileW(settingsPath.Text(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) return GetLastError() == ERROR_FILE_NOT_FOUND;
  char chunk[4096];
  DWORD got = 0;
  BOOL read = TRUE;
  while ((read = ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr)) && got > 0) bytes->append(chunk, got);
  return read != FALSE;
}

// The same text as UTF-16 with its byte order mark, which the platform then
// keeps: a file in the ANSI code page, or UTF-8 with its mark as the
// platform reads it.
std::string AsUtf16(const std::string& bytes) {
  const bool utf8 = bytes.compare(0, 3, utf8Mark) == 0;
  const char* text = bytes.data() + (utf8 ? 3 : 0);
  const int textBytes = static_cast<int>(bytes.size()) - (utf8 ? 3 : 0);
  const UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
  std::wstring wide(1 + MultiByteToWideChar(codePage, 0, text, textBytes, nullptr, 0), L'\xFEFF');
  MultiByteToWideChar(codePage, 0, text, textBytes, &wide[1], static_cast<int>(wide.size()) - 1);
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

// A new file with exactly these bytes, on the disk; false when any of it
// could not be written.
bool WriteNewFile(const KString& path, const std::string& bytes) {
  KKernelHandle file(
      CreateFileW(path.Text(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) return false;
  DWORD written = 0;
  const bool complete = bytes.empty() || (WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                                    &written, nullptr) &&
                                          written == bytes.size());
  const bool flushed = FlushFileBuffers(file.Get()) != FALSE;
  return file.Close() && complete && flushed;
}

// One of the keys a save writes, and its text.
struct SavedValue {
  const wchar_t* key;
  KString value;
};

// What the platform reads of `path`: the names of its sections, or the lines
// of one of them, each ended by a null, as the profile functions return them.
template <typename Read>
std::wstring ProfileList(Read read) {
  for (DWORD room = 4096;; room *= 2) {
    std::wstring list(room, L'\0');
    const DWORD got = read(&list[0], room);
    if (got < room - 2) return list.substr(0, got);  // it said all it had
  }
}
std::wstring SectionNames(const KString& path) {
  return ProfileList([&](wchar_t* list, DWORD room) { return GetPrivateProfileSectionNamesW(list, room, path.Text()); });
}
std::wstring SectionLines(const KString& path, const wchar_t* name) {
  return ProfileList(
      [&](wchar_t* list, DWORD room) { return GetPrivateProfileSectionW(name, list, room, path.Text()); });
}
std::vector<std::wstring> Entries(const std::wstring& list) {
  std::vector<std::wstring> entries;
  for (size_t begin = 0; begin < list.size();) {
    const size_t end = list.find(L'\0', begin);
    entries.push_back(list.substr(begin, end - begin));
    begin = end == std::wstring::npos ? list.size() : end + 1;
  }
  return entries;
}
bool SameKey(const std::wstring& line, const wchar_t* key) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, line.c_str(), static_cast<int>(line.find(L'=')), key,
                        -1) == CSTR_EQUAL;
}

// The platform writes a profile without looking at what its writes did: a
// full disk leaves a file cut short, and the call still succeeds. So the new
// file is read back before it takes the old one's place: every section of
// the old file with every line it had, and this save's keys with their
// values. A file cut short lacks its end, which is always one of these.
bool HoldsTheSave(const KString& saved, const std::vector<SavedValue>& values) {
  const std::vector<std::wstring> oldSections = Entries(SectionNames(settingsPath));
  const std::vector<std::wstring> newSections = Entries(SectionNames(saved));
  for (const std::wstring& name : oldSections) {
    if (std::find(newSections.begin(), newSections.end(), name) == newSections.end()) return false;
    const std::vector<std::wstring> newLines = Entries(SectionLines(saved, name.c_str()));
    const bool ours = CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name.c_str(), -1, section, -1) == CSTR_EQUAL;
    for (const std::wstring& line : Entries(SectionLines(settingsPath, name.c_str()))) {
      const bool rewritten = ours && std::any_of(values.begin(), values.end(),
                                                 [&](const SavedValue& v) { return SameKey(line, v.key); });
      if (!rewritten && std::find(newLines.begin(), newLines.end(), line) == newLines.end()) return false;
    }
  }
  for (const SavedValue& value : values) {
    std::vector<wchar_t> read(value.value.Length() + 2);  // room to see a longer value
    GetPrivateProfileStringW(section, value.key, L"", read.data(), static_cast<DWORD>(read.size()), saved.Text());
    if (std::wcscmp(value.value.Text(), read.data()) != 0) return false;  // an empty value too
  }
  return true;
}

// The platform keeps a profile it has read, and writes one it changed when
// it likes: this puts the file on the disk and forgets it.
void FlushProfile(const KString& path) { WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.Text()); }

// The whole file is written anew beside the old one (config.ini.new) and
// then put in its place, so that a write that fails part way (a full disk,
// a folder that takes no new file) leaves the old file byte for byte. The
// new file starts as a copy of the old one, in UTF-16 when a value needs it,
// and the platform writes the keys into it as it would into the old one:
// sections, keys and lines the program did not write stay as the platform
// keeps them.
bool WriteSettingsFile(const std::vector<SavedValue>& values) {
  std::string bytes;
  if (!ReadSettingsBytes(&bytes)) return false;
  const bool needsUtf16 = std::any_of(values.begin(), values.end(),
                                      [](const SavedValue& v) { return !FitsAnsiCodePage(v.value); });
  const bool utf16 = bytes.compare(0, 2, utf16Mark) == 0;
  const KString replacement = settingsPath + L".new";
  bool saved = WriteNewFile(replacement, needsUtf16 && !utf16 ? AsUtf16(bytes) : bytes);
  for (const SavedValue& value : values)
    saved = saved && WritePrivateProfileStringW(section, value.key, ProfileValue(value.value).Text(),
                                                replacement.Text()) != FALSE;
  FlushProfile(replacement);
  saved = saved && HoldsTheSave(replacement, values);
  FlushProfile(replacement);
  if (saved &&
      MoveFileExW(replacement.Text(), settingsPath.Text(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(replacement.Text());
  return false;
}

// The device saved by position, unless the list now holds another device
// there and lists the saved name elsewhere: a device plugged in before the
// saved one shifts every position. A file without the name, or a name no
// device has, leaves the position.
void SelectSavedDevice(KDropDown& list, const std::vector<KString>& names, const wchar_t* positionKey,
                       const wchar_t* nameKey) {
  const int position = RelayWindow::SavedDevicePosition(ReadInteger(positionKey, -1));
  const KString name = ReadText(nameKey, L"");
  const int named = name.IsEmptyText() ? -1 : RelayWindow::NamedDevicePosition(names, position, name);
  list.SetSelection(named != -1 ? named : position);
}

// Where a saved value is among the values offered; a file without it, or
// with another value, gets the first.
template <size_t count>
int SavedPosition(const int (&offered)[count], const KString& saved) {
  for (int position = 0; position < static_cast<int>(count); ++position)
    if (saved.SameAs(KString(offered[position]))) return position;
  return 0;
}

}  // namespace

int RelayWindow::SavedDevicePosition(int saved) { return saved < INT_MAX ? saved + 1 : -1; }

void RelayWindow::loadSettings(const DeviceNames& names) {
  SelectSavedDevice(inputDeviceList, names.inputs, L"indevice", L"indevicename");
  SelectSavedDevice(outputDeviceList, names.outputs, L"outdevice", L"outdevicename");
  bufferCountBox.SetText(ReadText(L"buffercount", L"60"));
  bufferSizeList.SetSelection(SavedPosition(relayBufferSizes, ReadText(L"buffersize", L"512")));
  const KString rate = ReadText(L"samplerate", L"");
  frameRateList.SetSelection(rate.SameAs(deviceRateValue) ? deviceRatePosition : SavedPosition(relayFrameRates, rate));
  KString plugin = ReadText(L"dsplib", L"null");
  if (!plugin.SameAs(L"null")) relayEngine.LoadStartupPlugin(plugin, GetHWND());
  relayEngine.SetBypassed(ReadInteger(L"bypass", 0) == 1);
  bypassCheck.SetChecked(relayEngine.Bypassed());
  relayEngine.SetDelayHeld(!ReadText(L"holddelay", L"1").SameAs(L"0"));  // held unless turned off
  useTray(ReadInteger(L"tray", 0) == 1);
}

bool RelayWindow::saveSettings() {
  std::vector<SavedValue> values = {
      {L"indevice", KString(inputDeviceList.GetSelection() - 1)},
      {L"outdevice", KString(outputDeviceList.GetSelection() - 1)},
      {L"buffercount", KString(RelayEngine::ClampBufferCount(bufferCountBox.GetText().ToInteger()))},
      {L"buffersize", bufferSizeList.GetSelectedText()}};
  if (relayEngine.PluginChosen()) values.push_back({L"dsplib", relayEngine.PluginPath()});
  values.insert(values.end(), {{L"bypass", relayEngine.Bypassed() ? L"1" : L"0"},
                               {L"indevicename", inputDeviceList.GetSelectedText()},
                               {L"outdevicename", outputDeviceList.GetSelectedText()},
                               {L"holddelay", relayEngine.DelayHeld() ? L"1" : L"0"},
                               {L"tray", trayChosen ? L"1" : L"0"},
                               {L"samplerate", frameRateList.GetSelection() == deviceRatePosition
                                                   ? KString(deviceRateValue)
                                                   : KString(relayFrameRates[frameRateList.GetSelection()])}});
  return WriteSettingsFile(values);
}

// A close asked for while the close's own box is up (another program
// closing the window politely) is one already under way: it is ignored.
void RelayWindow::OnClose() {
  if (relaying() || closing) return;
  closeWindow(true);
}

void RelayWindow::closeWindow(bool reportSaveFailure) {
  closing = true;
  relayEngine.ReleasePlugin();
  if (!saveSettings() && reportSaveFailure)
    showBox((KString(L"Cannot save settings to ") + settingsPath + L"!").Text(), L"Error", MB_ICONERROR);
  SetVisible(false);
  Destroy();
}

// At logoff or shutdown the relay stops and the window closes as a close
// does, but without a box: nobody would answer it, and the session would
// wait for it.
void RelayWindow::endSession() {
  if (closing) return;
  if (relaying()) stopRelay();
  closeWindow(false);
}
