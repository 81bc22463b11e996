// The settings file: config.ini beside the program, section "sonvire". Read
// once while the window is built, written once when it closes while stopped.
#include "engine/RelayEngine.h"
#include "engine/StartupValues.h"
#include "window/RelayWindow.h"

namespace {

const wchar_t section[] = L"sonvire";
const DWORD textValueLength = 520;  // 519 characters and the terminator; longer values are cut

int ReadInteger(const wchar_t* key, int fallback) {
  return static_cast<int>(GetPrivateProfileIntW(section, key, fallback, settingsPath.Text()));
}

KString ReadText(const wchar_t* key, const wchar_t* fallback) {
  wchar_t value[textValueLength];
  GetPrivateProfileStringW(section, key, fallback, value, textValueLength, settingsPath.Text());
  return KString(value);
}

// A key is replaced in place, or added; the file and section are made when missing.
void Write(const wchar_t* key, const KString& value) {
  WritePrivateProfileStringW(section, key, value.Text(), settingsPath.Text());
}

const wchar_t* const bufferSizes[] = {L"256", L"512", L"1024", L"2048"};

int BufferSizePosition(const KString& size) {
  for (int position = 0; position < 4; ++position)
    if (size.SameAs(bufferSizes[position])) return position;
  return 0;
}

}  // namespace

void RelayWindow::loadSettings() {
  inputDeviceList.SetSelection(ReadInteger(L"indevice", -1) + 1);
  outputDeviceList.SetSelection(ReadInteger(L"outdevice", -1) + 1);
  bufferCountBox.SetText(ReadText(L"buffercount", L"60"));
  bufferSizeList.SetSelection(BufferSizePosition(ReadText(L"buffersize", L"512")));
  KString plugin = ReadText(L"dsplib", L"null");
  if (!plugin.SameAs(L"null")) relayEngine.LoadStartupPlugin(plugin, GetHWND());
  relayEngine.bypass = ReadInteger(L"bypass", 0) == 1;
  bypassCheck.SetChecked(relayEngine.bypass);
}

void RelayWindow::saveSettings() {
  Write(L"indevice", KString(inputDeviceList.GetSelection() - 1));
  Write(L"outdevice", KString(outputDeviceList.GetSelection() - 1));
  Write(L"buffercount", KString(RelayEngine::ClampBufferCount(bufferCountBox.GetText().ToInteger())));
  Write(L"buffersize", bufferSizeList.GetSelectedText());
  if (relayEngine.dspModule) Write(L"dsplib", relayEngine.dspPath);
  Write(L"bypass", relayEngine.bypass ? L"1" : L"0");
}

void RelayWindow::OnClose() {
  if (relayEngine.running) return;
  relayEngine.ReleasePlugin();
  saveSettings();
  SetVisible(false);
  Destroy();
}
