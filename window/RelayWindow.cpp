#include "window/RelayWindow.h"

#include <algorithm>
#include <iterator>

#include "engine/RelayEngine.h"
#include "engine/RelayFormat.h"
#include "framework/KDpi.h"
#include "framework/WaveDeviceName.h"
#include "resources/ResourceIds.h"

namespace {

const int statusPeriodMs = 100;   // the bars follow the engine ten times a second
const int programIconId = SONVIRE_ICON_RESOURCE;
// At 96 DPI, as the whole layout: the levels' frame right of the others,
// where the window has room to grow (it is as tall as 1024 x 768 allows at
// 150 %, and as wide as half of it).
const int clientWidth = 524;
const int clientHeight = 423;  // the format frame below the buttons

const wchar_t soundMapperName[] = L"Microsoft Soundmapper";
const wchar_t deviceRateText[] = L"Device's rate";
// The channel rules as the list shows them, in ChannelRule's order.
const wchar_t* const channelRuleTexts[] = {L"Stereo", L"Left input on both", L"Right input on both",
                                           L"Mono input"};
static_assert(std::size(channelRuleTexts) == static_cast<size_t>(ChannelRule::mono) + 1, "one text a rule");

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

// A control's place in the window's client area, as laid out.
RECT PlaceOf(KComponent& control) {
  return RECT{control.GetX(), control.GetY(), control.GetX() + control.GetWidth(),
              control.GetY() + control.GetHeight()};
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
  trayImage.LoadResourceIcon(programIconId, SystemMetricAtDpi(SM_CXSMICON, GetDpi()));

  // The layout at 96 DPI, in creation order: also the tab order of the tab stops.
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
      // Added after the first 21, so that their order stays as it was: the
      // format's frame below the buttons, its rows laid out as the main
      // frame's (labels at 25, lists at 115, a row every 32 pixels).
      {&frameRateLabel, L"Sample Rate", 25, 317, 70, 20},
      {&frameRateList, nullptr, 115, 315, 90, 150},
      {&rateNotice, L"", 210, 317, 125, 20},
      {&channelsLabel, L"Channels", 25, 349, 70, 20},
      {&channelsList, nullptr, 115, 347, 200, 150},
      {&bitsLabel, L"Bit Depth", 25, 381, 70, 20},
      {&bitsList, nullptr, 115, 379, 90, 150},
      {&formatGroup, L"Format", 10, 295, 330, 118},
      // Then the levels' frame, right of the two, as tall as both: under
      // each caption a strip a channel, its letter, its meter (a clip mark
      // over a bar: 60 dB in 282 pixels) and the peak's figure, and the
      // notice of a silent input across the bottom.
      {&inputLevelsLabel, L"Input", 361, 22, 64, 18},
      {&inputLetters[0], L"L", 361, 40, 30, 18},
      {&inputMeters[0].bar, nullptr, 361, 60, 30, 290},
      {&inputMeters[0].figure, L"", 361, 354, 30, 18},
      {&inputLetters[1], L"R", 395, 40, 30, 18},
      {&inputMeters[1].bar, nullptr, 395, 60, 30, 290},
      {&inputMeters[1].figure, L"", 395, 354, 30, 18},
      {&outputLevelsLabel, L"Output", 439, 22, 64, 18},
      {&outputLetters[0], L"L", 439, 40, 30, 18},
      {&outputMeters[0].bar, nullptr, 439, 60, 30, 290},
      {&outputMeters[0].figure, L"", 439, 354, 30, 18},
      {&outputLetters[1], L"R", 473, 40, 30, 18},
      {&outputMeters[1].bar, nullptr, 473, 60, 30, 290},
      {&outputMeters[1].figure, L"", 473, 354, 30, 18},
      {&silenceNotice, L"", 361, 384, 142, 18},
      {&levelsGroup, L"Levels", 349, 5, 166, 408},
  };
  for (KStaticText* centred : {&inputLevelsLabel, &outputLevelsLabel, &inputLetters[0], &inputLetters[1],
                               &outputLetters[0], &outputLetters[1], &silenceNotice})
    centred->SetStyle(centred->GetStyle() | SS_CENTER);
  std::vector<KPlacedControl> placed;
  for (const Placement& place : layout) {
    if (place.caption) place.control->SetText(place.caption);
    placed.push_back(KPlacedControl{place.control, KPlace{place.x, place.y, place.width, place.height}});
  }
  // Laid out before the controls are made, so that each is made in its place and font.
  SetLayout(placed, clientWidth, clientHeight);

  // What a screen reader says for the controls whose own text does not
  // name them: a list, the count box or a bar by its label, a button by
  // what it does. The others are named by their own texts.
  const struct {
    KComponent* control;
    KString name;
  } accessibleNames[] = {
      {&inputDeviceList, inputDeviceLabel.GetText()}, {&outputDeviceList, outputDeviceLabel.GetText()},
      {&bufferCountBox, bufferCountLabel.GetText()},  {&bufferSizeList, bufferSizeLabel.GetText()},
      {&frameRateList, frameRateLabel.GetText()},     {&channelsList, channelsLabel.GetText()},
      {&bitsList, bitsLabel.GetText()},               {&inputQueueBar, inputBufferLabel.GetText()},
      {&outputQueueBar, outputBufferLabel.GetText()}, {&browseButton, KString(L"Choose DSP plug-in")},
      {&configButton, KString(L"Configure DSP plug-in")},
      {&inputMeters[1].bar, KString(L"Input right level")}, {&outputMeters[0].bar, KString(L"Output left level")},
      {&outputMeters[1].bar, KString(L"Output right level")},  // the input's first as its channels say (showInputMeters)
  };
  for (const auto& named : accessibleNames) named.control->SetAccessibleName(named.name);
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
  for (const wchar_t* rule : channelRuleTexts) channelsList.AppendItem(rule);
  channelsList.SetSelection(0);
  for (int bits : relaySampleBits) bitsList.AppendItem(KString(bits) + L"-bit");
  bitsList.SetSelection(0);

  for (const Placement& place : layout) PlaceChild(place.control);
  const DeviceNames names = readDeviceNames();
  showDeviceNames(names);
  AttachWindow(this);
  ShowSettingsName(KString());  // before the icon can come up with its tooltip
  appendTrayMenuItem();
  loadSettings(names);
  showInputMeters(static_cast<ChannelRule>(channelsList.GetSelection()));

  correctionTip.Create(GetHWND(), PlaceOf(overflowLabel), GetDpi());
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

// The notification icon at the icon size of the new DPI, and the overflow
// label's tooltip over the label where it now is.
void RelayWindow::DpiChanged() {
  KIcon resized;
  resized.LoadResourceIcon(programIconId, SystemMetricAtDpi(SM_CXSMICON, GetDpi()));
  trayIcon.SetIcon(resized.Handle());  // the shell takes the new one before the old goes
  trayImage = std::move(resized);
  correctionTip.Place(PlaceOf(overflowLabel), GetDpi());
}

void RelayWindow::setSettingsEnabled(bool enabled) {
  inputDeviceList.SetEnabled(enabled);
  outputDeviceList.SetEnabled(enabled);
  bufferCountBox.SetEnabled(enabled);
  bufferSizeList.SetEnabled(enabled);
  frameRateList.SetEnabled(enabled);
  channelsList.SetEnabled(enabled);
  bitsList.SetEnabled(enabled);
  browseButton.SetEnabled(enabled);
}
