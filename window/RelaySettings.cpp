// The settings file: config.ini beside the program, section "sonvire". Read
// once while the window is built, written once when it closes while stopped;
// a save that fails is reported before the window goes.
#include "engine/RelayEngine.h"
#include "engine/RelayFormat.h"
#include "framework/KHolders.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

#include <climits>
#include <iterator>
#include <string>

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

// A key is replaced in place, or added; the file and section are made when
// missing. False when the file could not be written.
bool Write(const wchar_t* key, const KString& value) {
  return WritePrivateProfileStringW(section, key, value.Text(), settingsPath.Text()) != FALSE;
}

// Writes `bytes` to a new file beside the settings file, then puts it in the
// settings file's place: a write that fails part way (a full disk) leaves
// the old file whole, never a cut one.
bool ReplaceSettingsFile(const void* bytes, DWORD length) {
  const KString temporary = settingsPath + L".new";
  KKernelHandle file(CreateFileW(temporary.Text(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) return false;
  DWORD written = 0;
  const bool complete = WriteFile(file.Get(), bytes, length, &written, nullptr) && written == length;
  const bool closed = file.Close();
  if (complete && closed &&
      MoveFileExW(temporary.Text(), settingsPath.Text(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(temporary.Text());
  return false;
}

// A file that is not UTF-16 is written in the ANSI code page, where a
// character outside it becomes '?' or a look-alike: a plug-in path in another
// script would be saved as a path that names nothing, or another file.
bool FitsAnsiCodePage(const KString& text) {
  BOOL lost = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.Text(), -1, nullptr, 0, nullptr, &lost);
  return !lost;
}

// Rewrites the settings file as UTF-16 with its byte order mark, which the
// platform then keeps; a missing file is made so. A file that cannot be
// read whole is left to the platform as it is. False when the rewrite failed.
bool MakeSettingsFileUtf16() {
  const char utf16Mark[] = "\xFF\xFE";
  const char utf8Mark[] = "\xEF\xBB\xBF";
  std::string bytes;
  KKernelHandle file(CreateFileW(settingsPath.Text(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.IsOpen()) {
    char chunk[4096];
    DWORD got = 0;
    BOOL read = TRUE;
    while ((read = ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr)) && got > 0) bytes.append(chunk, got);
    file.Close();  // before the rewrite replaces the file
    if (!read) return true;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return true;
  }
  if (bytes.compare(0, 2, utf16Mark) == 0) return true;
  const bool utf8 = bytes.compare(0, 3, utf8Mark) == 0;  // the platform reads such a file as UTF-8
  const char* text = bytes.data() + (utf8 ? 3 : 0);
  const int textBytes = static_cast<int>(bytes.size()) - (utf8 ? 3 : 0);
  const UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
  std::wstring wide(1 + MultiByteToWideChar(codePage, 0, text, textBytes, nullptr, 0), L'\xFEFF');
  MultiByteToWideChar(codePage, 0, text, textBytes, &wide[1], static_cast<int>(wide.size()) - 1);
  return ReplaceSettingsFile(wide.data(), static_cast<DWORD>(wide.size() * sizeof(wchar_t)));
}

// The device saved by position, unless the list now holds another device
// there and lists the saved name elsewhere: a device plugged in before the
// saved one shifts every position. A file without the name, or a name no
// device has, leaves the position.
void SelectSavedDevice(KDropDown& list, const wchar_t* positionKey, const wchar_t* nameKey) {
  list.SetSelection(RelayWindow::SavedDevicePosition(ReadInteger(positionKey, -1)));
  KString name = ReadText(nameKey, L"");
  if (name.IsEmptyText() || list.GetSelectedText().SameAs(name)) return;
  int named = list.FindItem(name);
  if (named != -1) list.SetSelection(named);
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

void RelayWindow::loadSettings() {
  SelectSavedDevice(inputDeviceList, L"indevice", L"indevicename");
  SelectSavedDevice(outputDeviceList, L"outdevice", L"outdevicename");
  bufferCountBox.SetText(ReadText(L"buffercount", L"60"));
  bufferSizeList.SetSelection(SavedPosition(relayBufferSizes, ReadText(L"buffersize", L"512")));
  const KString rate = ReadText(L"samplerate", L"");
  frameRateList.SetSelection(rate.SameAs(deviceRateValue) ? deviceRatePosition : SavedPosition(relayFrameRates, rate));
  KString plugin = ReadText(L"dsplib", L"null");
  if (!plugin.SameAs(L"null")) relayEngine.LoadStartupPlugin(plugin, GetHWND());
  relayEngine.SetBypassed(ReadInteger(L"bypass", 0) == 1);
  bypassCheck.SetChecked(relayEngine.Bypassed());
  relayEngine.SetDelayHeld(!ReadText(L"holddelay", L"1").SameAs(L"0"));  // held unless turned off
}

// Stops at the first write that fails: the ones after it would fail too. A
// failed UTF-16 rewrite writes nothing, so the plug-in path is never saved
// in a code page that cannot hold it.
bool RelayWindow::saveSettings() {
  if (relayEngine.PluginChosen() && !FitsAnsiCodePage(relayEngine.PluginPath()) && !MakeSettingsFileUtf16())
    return false;
  return Write(L"indevice", KString(inputDeviceList.GetSelection() - 1)) &&
         Write(L"outdevice", KString(outputDeviceList.GetSelection() - 1)) &&
         Write(L"buffercount", KString(RelayEngine::ClampBufferCount(bufferCountBox.GetText().ToInteger()))) &&
         Write(L"buffersize", bufferSizeList.GetSelectedText()) &&
         (!relayEngine.PluginChosen() || Write(L"dsplib", relayEngine.PluginPath())) &&
         Write(L"bypass", relayEngine.Bypassed() ? L"1" : L"0") &&
         Write(L"indevicename", inputDeviceList.GetSelectedText()) &&
         Write(L"outdevicename", outputDeviceList.GetSelectedText()) &&
         Write(L"holddelay", relayEngine.DelayHeld() ? L"1" : L"0") &&
         Write(L"samplerate", frameRateList.GetSelection() == deviceRatePosition
                                  ? KString(deviceRateValue)
                                  : KString(relayFrameRates[frameRateList.GetSelection()]));
}

void RelayWindow::OnClose() {
  if (relaying()) return;
  relayEngine.ReleasePlugin();
  if (!saveSettings())
    MessageBoxW(GetHWND(), (KString(L"Cannot save settings to ") + settingsPath + L"!").Text(), L"Error",
                MB_ICONERROR);
  SetVisible(false);
  Destroy();
}
