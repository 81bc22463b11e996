// The settings file: config.ini beside the program (or the file "-config"
// names), section "sonvire". Read
// once while the window is built, written once when it closes while stopped;
// a save that fails is reported before the window goes.
#include "engine/RelayEngine.h"
#include "engine/RelayFormat.h"
#include "framework/ProfileFile.h"
#include "window/ProfileWrite.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

#include <climits>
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
template <typename Value, size_t count>
int SavedPosition(const Value (&offered)[count], const KString& saved) {
  for (int position = 0; position < static_cast<int>(count); ++position)
    if (saved.SameAs(KString(offered[position]))) return position;
  return 0;
}

}  // namespace

ProfileWriteCall settingsProfileWrite = WritePrivateProfileStringW;

int RelayWindow::SavedDevicePosition(int saved) { return saved < INT_MAX ? saved + 1 : -1; }

void RelayWindow::loadSettings(const DeviceNames& names) {
  SelectSavedDevice(inputDeviceList, names.inputs, L"indevice", L"indevicename");
  SelectSavedDevice(outputDeviceList, names.outputs, L"outdevice", L"outdevicename");
  bufferCountBox.SetText(ReadText(L"buffercount", L"60"));
  bufferSizeList.SetSelection(SavedPosition(relayBufferSizes, ReadText(L"buffersize", L"512")));
  const KString rate = ReadText(L"samplerate", L"");
  frameRateList.SetSelection(rate.SameAs(deviceRateValue) ? deviceRatePosition : SavedPosition(relayFrameRates, rate));
  channelsList.SetSelection(SavedPosition(channelRuleNames, ReadText(L"channels", L"")));
  bitsList.SetSelection(SavedPosition(relaySampleBits, ReadText(L"bits", L"")));
  KString plugin = ReadText(L"dsplib", L"null");
  if (!plugin.SameAs(L"null")) {
    ModalLoop pluginCode(*this, ModalLoop::plugins);  // its Init may show a box
    relayEngine.LoadStartupPlugin(plugin, GetHWND());
  }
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
                                                   : KString(relayFrameRates[frameRateList.GetSelection()])},
                               {L"channels", channelRuleNames[channelsList.GetSelection()]},
                               {L"bits", KString(relaySampleBits[bitsList.GetSelection()])}});
  return WriteProfileFile(settingsPath, section, values, settingsProfileWrite);
}

// A close asked for while the close's own box is up (another program
// closing the window politely) is one already under way: it is ignored.
void RelayWindow::OnClose() {
  if (relaying() || closing || deferUnderModalLoop(&DeferredRequests::close)) return;
  closeWindow(true);
}

void RelayWindow::closeWindow(bool reportSaveFailure) {
  closing = true;
  if (pluginCalls == 0) releasePlugin();
  if (!saveSettings() && reportSaveFailure)
    showBox((KString(L"Cannot save settings to ") + settingsPath + L"!").Text(), L"Error", MB_ICONERROR);
  if (modalLoops != 0) {
    deferred.destroy = true;
    return;
  }
  destroyWindow();
}

void RelayWindow::destroyWindow() {
  releasePlugin();
  SetVisible(false);
  Destroy();
}
