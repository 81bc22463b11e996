#include "window/RelayWindow.h"

#include <algorithm>

#include "engine/RelayEngine.h"
#include "engine/RelayFormat.h"
#include "framework/WaveDeviceName.h"
#include "resources/ResourceIds.h"

namespace {

const int statusPeriodMs = 100;   // the bars follow the engine ten times a second
const int programIconId = SONVIRE_ICON_RESOURCE;
const int clientWidth = 349;
const int clientHeight = 326;  // the sample rate's row below the buttons

const wchar_t soundMapperName[] = L"Microsoft Soundmapper";
const wchar_t deviceRateText[] = L"Device's rate";

// Position 0 is the wave mapper; position p >= 1 opens device p - 1. A device
// whose capabilities cannot be read keeps its place under a placeholder name,
// so positions and identifiers never fall out of step.
template <typename Caps>
std::vector<KString> ListedNames(UINT count, WaveCapsCall<Caps> getCaps) {
  std::vector<KString> names{KString(soundMapperName)};
  for (UINT id = 0; id < count; ++id) {
    const std::optional<KString> name = WaveDeviceName(id, getCaps);
    names.push_back(name ? *name : KString(L"Device ") + KString(static_cast<int>(id)) + L" (unavailable)");
  }
  return names;
}

void ShowNames(KDropDown& list, const std::vector<KString>& names) {
  list.ClearItems();
  for (const KString& name : names) list.AppendItem(name);
  list.SetSelection(0);
}

}  // namespace

RelayWindow::RelayWindow()
    : waitingForDevices(false), lastRestartTry(0), restartCount(0), closing(false) {
  Create();
  SetPeriod(statusPeriodMs);
  windowIcon.LoadResourceIcon(programIconId);
  SetIcon(&windowIcon);
  SetInnerSize(clientWidth, clientHeight);

  // The layout, in creation order: also the tab order of the tab stops.
  struct Placement {
    KComponent* control;
    const wchar_t* caption;
    int x, y, width, height;
  };
  const Placement layout[] = {
      {&inputDeviceLabel, L"Input Device", 25, 27, 90, 20},
      {&outputDeviceLabel, L"Output Device", 25, 59, 90, 20},
      {&inputDeviceList, nullptr, 115, 25, 200, 150},
      {&outputDeviceList, nullptr, 115, 57, 200, 150},
      {&bufferCountLabel, L"Buffer Count", 25, 92, 70, 20},
      {&bufferCountBox, nullptr, 115, 89, 60, 20},
      {&overflowLabel, L"Overflows   0", 195, 92, 100, 20},
      {&bufferSizeLabel, L"Buffer Size", 25, 123, 70, 20},
      {&bufferSizeList, nullptr, 115, 121, 60, 20},
      {&latencyLabel, L"Latency   0 ms", 195, 123, 100, 20},
      {&inputBufferLabel, L"Input Buffer", 25, 153, 70, 20},
      {&inputQueueBar, nullptr, 115, 153, 200, 15},
      {&outputBufferLabel, L"Output Buffer", 25, 181, 70, 20},
      {&outputQueueBar, nullptr, 115, 180, 200, 15},
      {&dspLabel, L"Winamp DSP", 25, 211, 70, 20},
      {&browseButton, L"...", 115, 208, 30, 20},
      {&configButton, L"C", 160, 208, 30, 20},
      {&startButton, L"Start", 253, 256, 80, 25},
      {&aboutButton, L"About", 15, 256, 80, 25},
      {&bypassCheck, L"Bypass", 205, 209, 80, 20},
      {&frameGroup, L"", 10, 5, 330, 237},
      // Added after the first 21, so that their order stays as it was.
      {&frameRateLabel, L"Sample Rate", 25, 299, 70, 20},
      {&frameRateList, nullptr, 115, 296, 90, 150},
      {&rateNotice, L"", 212, 299, 130, 20},
  };
  for (const Placement& place : layout) {
    if (place.caption) place.control->SetText(place.caption);
    place.control->SetSize(place.width, place.height);
    place.control->SetPosition(place.x, place.y);
  }
  browseButton.SetListener(this);
  configButton.SetListener(this);
  bypassCheck.SetListener(this);
  startButton.SetListener(this);
  aboutButton.SetListener(this);

  for (int size : relayBufferSizes) bufferSizeList.AppendItem(KString(size));
  bufferSizeList.SetSelection(0);
  for (int rate : relayFrameRates) frameRateList.AppendItem(KString(rate) + L" Hz");
  frameRateList.AppendItem(deviceRateText);
  frameRateList.SetSelection(0);

  for (const Placement& place : layout) PlaceChild(place.control);
  const DeviceNames names = readDeviceNames();
  showDeviceNames(names);
  AttachWindow(this);
  ShowSettingsName(KString());  // before the icon can come up with its tooltip
  appendTrayMenuItem();
  loadSettings(names);

  RECT overflowArea;
  GetWindowRect(overflowLabel.GetHWND(), &overflowArea);
  MapWindowPoints(nullptr, GetHWND(), reinterpret_cast<POINT*>(&overflowArea), 2);
  correctionTip.Create(GetHWND(), overflowArea);
  correctionTip.Show(relayEngine.DelayHeld(), 0, 0);
}

RelayWindow::~RelayWindow() {}

RelayWindow::DeviceNames RelayWindow::readDeviceNames() {
  const WaveApi& wave = relayEngine.Wave();
  return {ListedNames(wave.inGetNumDevs(), wave.inGetDevCaps), ListedNames(wave.outGetNumDevs(), wave.outGetDevCaps)};
}

void RelayWindow::showDeviceNames(const DeviceNames& names) {
  ShowNames(inputDeviceList, names.inputs);
  ShowNames(outputDeviceList, names.outputs);
}

int RelayWindow::NamedDevicePosition(const std::vector<KString>& names, int position, const KString& name) {
  if (position >= 0 && position < static_cast<int>(names.size()) && names[position].SameAs(name)) return position;
  auto named = std::find_if(names.begin(), names.end(), [&](const KString& listed) { return listed.SameAs(name); });
  return named == names.end() ? -1 : static_cast<int>(named - names.begin());
}

LRESULT RelayWindow::WindowProc(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // the session may end: what is left to do is done when it does
    case WM_ENDSESSION:
      if (wParam) endSession();
      return 0;
  }
  LRESULT answer = 0;
  if (copyMessage(target, message, wParam, &answer)) return answer;
  if (trayMessage(target, message, wParam, lParam)) return 0;
  return KFrame::WindowProc(target, message, wParam, lParam);
}

void RelayWindow::setSettingsEnabled(bool enabled) {
  inputDeviceList.SetEnabled(enabled);
  outputDeviceList.SetEnabled(enabled);
  bufferCountBox.SetEnabled(enabled);
  bufferSizeList.SetEnabled(enabled);
  frameRateList.SetEnabled(enabled);
  browseButton.SetEnabled(enabled);
}
