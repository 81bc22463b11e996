// What the window does when the user acts, and its status display: Start and
// Stop (the window's steps, the engine's in between), the plug-in commands,
// the About box and the ten-times-a-second refresh of the queue bars.
#include <algorithm>
#include <cwchar>
#include <iterator>

#include "engine/RelayEngine.h"
#include "engine/RelayFormat.h"
#include "engine/RelayStatus.h"
#include "window/RelayWindow.h"

namespace {

const wchar_t aboutText[] = L"Sonvire v2.5\n\nBuilt on the ZEP framework v0.2.6";

const wchar_t inputSilentText[] = L"Input silent";

const wchar_t* StartRefusalText(RelayEngine::StartRefusal refusal) {
  switch (refusal) {
    case RelayEngine::StartRefusal::relayThread: return L"Cannot start relay thread!";
    case RelayEngine::StartRefusal::headerPreparation: return L"Cannot prepare input buffers!";
    case RelayEngine::StartRefusal::bufferQueue: return L"Cannot queue input buffers!";
    case RelayEngine::StartRefusal::captureStart: return L"Cannot start input device!";
    case RelayEngine::StartRefusal::none: break;
  }
  return L"";
}

const wchar_t* CloseRefusalText(RelayEngine::CloseRefusal refusal) {
  return refusal == RelayEngine::CloseRefusal::input ? L"Cannot close input device!" : L"Cannot close output device!";
}

// "24-bit stereo at 48000 Hz": one side's format as the user chose it.
KString FormatText(const SampleLayout& side, int frameRate) {
  return KString(side.bitsPerSample) + L"-bit " + (side.channels == 1 ? L"mono" : L"stereo") + L" at " +
         KString(frameRate) + L" Hz";
}

// A device that would not open: named with the format when that was what it
// refused, as it opens in other formats and another choice may do.
KString OpenRefusalText(const wchar_t* side, const wchar_t* plain, KDropDown& list, const SampleLayout& layout,
                        int frameRate) {
  if (!relayEngine.OpenRefusedFormat()) return plain;
  return KString(L"The ") + side + L" device \"" + list.GetSelectedText() + L"\" does not take " +
         FormatText(layout, frameRate) + L"!";
}

}  // namespace

void RelayWindow::ButtonPressed(KButton* button) {
  if (button == &startButton) {
    if (deferUnderModalLoop(&DeferredRequests::startStop)) return;
    if (!relaying())
      startRelay();
    else
      stopRelay();
  } else if (button == &browseButton) {
    browsePlugin();
  } else if (button == &configButton) {
    ModalLoop pluginCode(*this, ModalLoop::plugins);
    relayEngine.ConfigurePlugin();
  } else if (button == &aboutButton) {
    showAbout();
  } else if (button == &bypassCheck) {
    relayEngine.SetBypassed(bypassCheck.IsChecked());
  }
}

void RelayWindow::startRelay() {
  startButton.SetText(L"Stop");
  relayEngine.BeginStart();
  setSettingsEnabled(false);
  const KString refusal = openRelay();
  if (!refusal.IsEmptyText()) {
    failStart(refusal);
    return;
  }
  restartCount = 0;
  frameGroup.SetText(L"");  // the frame shows the restarts once there are some
  showInputMeters(relayEngine.Format().channelRule);
  resetLevels(true);
  statusTicks = ticksPerOverflowRefresh;
  beginDeviceWatch();
  KTicker::Start();
  showTrayState();
}

KString RelayWindow::openRelay() {
  relayEngine.UseFormat(chosenFormat());
  const RelayFormat& format = relayEngine.Format();
  if (!relayEngine.OpenOutput(outputDeviceList.GetSelection() - 1))
    return OpenRefusalText(L"output", L"Cannot open output device!", outputDeviceList, format.Output(),
                           format.frameRate);
  if (!relayEngine.OpenInput(inputDeviceList.GetSelection() - 1)) {
    const KString refusal = OpenRefusalText(L"input", L"Cannot open input device!", inputDeviceList,
                                            format.Input(), format.frameRate);
    relayEngine.CloseOutput();
    return refusal;
  }

  int typedCount = bufferCountBox.GetText().ToInteger();
  int count = RelayEngine::ClampBufferCount(typedCount);
  if (count != typedCount) bufferCountBox.SetText(KString(count));
  int size = bufferSizeList.GetSelectedText().ToInteger();
  showLatency(size);

  if (!relayEngine.AllocateRing(count, size)) {
    relayEngine.CloseDevices();
    return L"Not enough memory for the audio buffers!";
  }
  relayThread.reset(new RelayThread);
  RelayEngine::StartRefusal refusal = relayEngine.StartRelaying(*relayThread);
  if (refusal != RelayEngine::StartRefusal::none) {
    releaseRelay();
    return StartRefusalText(refusal);
  }
  return KString();
}

RelayFormat RelayWindow::chosenFormat() {
  return {chosenFrameRate(), relaySampleBits[bitsList.GetSelection()],
          static_cast<ChannelRule>(channelsList.GetSelection())};
}

// A relay at the device's own rate is not converted by the sound system. It
// follows the output device, and the notice says what the devices run at
// when one of them is elsewhere (or unknown, 0: 44100 then).
int RelayWindow::chosenFrameRate() {
  const int picked = frameRateList.GetSelection();
  if (picked != deviceRatePosition) {
    rateNotice.SetText(L"");
    return relayFrameRates[picked];
  }
  const int output = relayEngine.DeviceRate(WaveDirection::output, outputDeviceList.GetSelection() - 1);
  const int input = relayEngine.DeviceRate(WaveDirection::input, inputDeviceList.GetSelection() - 1);
  const bool offered =
      std::find(std::begin(relayFrameRates), std::end(relayFrameRates), output) != std::end(relayFrameRates);
  const int rate = offered ? output : relayDefaultFrameRate;
  auto named = [](int deviceRate) { return deviceRate ? KString(deviceRate) : KString(L"?"); };
  KString notice = KString(rate) + L" Hz";
  if (output != rate) notice = notice + L", output " + named(output);
  else if (input != rate) notice = notice + L", input " + named(input);
  rateNotice.SetText(notice);
  return rate;
}

void RelayWindow::showLatency(int bufferSize) {
  const int milliseconds = RelayEngine::LatencyMilliseconds(bufferSize, relayEngine.Format().frameRate);
  latencyLabel.SetText(KString(L"Latency ") + KString(milliseconds) + L" ms");
}

// The devices are closed already; the window goes back to stopped before
// the box, whose loop may dispatch anything.
void RelayWindow::failStart(const KString& message) {
  setSettingsEnabled(true);
  startButton.SetText(L"Start");
  relayEngine.EndRunning();
  showTrayState();
  showBox(message.Text(), L"Error", MB_ICONERROR);
}

void RelayWindow::stopRelay() {
  const RelayEngine::CloseRefusal refusal = endRelay();
  if (refusal != RelayEngine::CloseRefusal::none) showBox(CloseRefusalText(refusal), L"Error", MB_ICONERROR);
}

// A relay waiting for its devices was released when they were lost, one
// asleep when the system went to sleep; its latency label shows the
// latency again, as after any Stop.
RelayEngine::CloseRefusal RelayWindow::endRelay() {
  startButton.SetText(L"Start");
  RelayEngine::CloseRefusal refusal = RelayEngine::CloseRefusal::none;
  if (waitingForDevices || asleep) {
    waitingForDevices = false;
    asleep = false;
    showLatency(relayEngine.BufferSize());
  } else {
    refusal = releaseRelay();
  }
  KTicker::Stop();
  setSettingsEnabled(true);
  resetLevels(false);
  showTrayState();
  return refusal;
}

// The engine's steps of Stop: also what undoes a start refused after the
// devices opened and the ring was made, and what ends a relay whose devices
// were lost. Only a Stop tells the user of a device that refused its close:
// after a refused start or a loss there is more to tell, or nobody to ask.
RelayEngine::CloseRefusal RelayWindow::releaseRelay() {
  relayEngine.EndRunning();
  stopRelayThread();
  const RelayEngine::CloseRefusal refusal = relayEngine.CloseDevices();
  relayEngine.FreeRing();
  return refusal;
}

// The output took the first batch paused and would not start: the relay
// ends as a start the devices refuse does.
void RelayWindow::endRefusedPlayback() {
  releaseRelay();
  KTicker::Stop();
  failStart(L"Cannot start output device!");
}

void RelayWindow::stopRelayThread() {
  relayThread->RequestStop();
  relayThread->WaitUntilFinished();
  relayThread.reset();
}

void RelayWindow::showAbout() {
  showBox(aboutText, L"About", MB_ICONINFORMATION);
}

// The file is taken under the dialog's loop too: what the dialog held back
// (a Start from the icon) comes after the plug-in has been replaced.
void RelayWindow::browsePlugin() {
  ModalLoop dialog(*this, ModalLoop::ours);
  KString path = relayEngine.PluginPath();
  if (ChooseFileToOpen(this, L"Browse Winamp DSP Plugin", L"DLL Files (*.dll)\0*.dll\0", path)) UsePlugin(path);
}

void RelayWindow::UsePlugin(const KString& path) {
  bool taken;
  {
    ModalLoop pluginCode(*this, ModalLoop::plugins);  // the old one's Quit, the new one's Init
    taken = relayEngine.ReplacePlugin(path, GetHWND());
  }
  if (!taken) showBox(L"Invalid DSP Plugin!", L"Error", MB_ICONERROR);
}

void RelayWindow::releasePlugin() {
  ModalLoop pluginCode(*this, ModalLoop::plugins);  // its Quit may show a box
  relayEngine.ReleasePlugin();
}

void RelayWindow::showInputMeters(ChannelRule rule) {
  const bool mono = rule == ChannelRule::mono;
  inputMeters[1].SetVisible(!mono);
  for (KStaticText& letter : inputLetters) letter.SetVisible(!mono);
  inputMeters[0].bar.SetAccessibleName(mono ? L"Input level" : L"Input left level");
}

void RelayWindow::resetLevels(bool measuring) {
  for (ChannelMeter& meter : inputMeters) meter.Reset(measuring);
  for (ChannelMeter& meter : outputMeters) meter.Reset(measuring);
  silenceWatch.Reset();
  silenceNotice.SetText(L"");
}

// The meters take the loudest samples since the last tick. The input is
// silent when what is heard of it is: the channels the channel rule plays.
// Only a relay that runs can be silent; one that waits for its devices, or
// sleeps, says so instead.
void RelayWindow::showLevels() {
  const DWORD now = GetTickCount();
  const RelayFormat& format = relayEngine.Format();
  const ChannelPeaks input = relayEngine.TakeInputPeaks();
  const ChannelPeaks output = relayEngine.TakeOutputPeaks();
  for (int c = 0; c < input.channels; ++c) inputMeters[c].Take(input.peak[c], format.bitsPerSample, now);
  for (int c = 0; c < output.channels; ++c) outputMeters[c].Take(output.peak[c], format.bitsPerSample, now);
  int heard = -1;
  for (int c = 0; c < format.Output().channels; ++c) heard = std::max(heard, input.peak[format.InputChannelOf(c)]);
  const bool wasSilent = silenceWatch.Silent();
  if (relayEngine.Running())
    silenceWatch.Take(heard, format.bitsPerSample, now);
  else
    silenceWatch.Reset();
  if (silenceWatch.Silent() == wasSilent) return;
  silenceNotice.SetText(silenceWatch.Silent() ? inputSilentText : L"");
  showTrayState();
}

// A control is told only of a change (a bar that moved, a text that
// differs): an unchanged figure costs no message and no repaint.
void RelayWindow::Elapsed() {
  watchDevices();
  showLevels();
  inputQueueBar.SetValue(QueuePercent(relayEngine.InputPending(), relayEngine.BufferCount()));
  outputQueueBar.SetValue(QueuePercent(relayEngine.OutputPending(), relayEngine.BufferCount()));
  if (statusTicks > ticksPerOverflowRefresh - 1) {
    // A fixed buffer and a setter that allocates nothing: no heap allocation on this path.
    wchar_t text[32];
    std::swprintf(text, 32, L"Overflows   %d", relayEngine.Overflows());
    overflowLabel.SetTextIfDifferent(text);
    correctionTip.Show(relayEngine.DelayHeld(), relayEngine.HeldDrops(), relayEngine.HeldSilences());
    showTrayState();
    statusTicks = 0;
  }
  statusTicks += 1;
}
