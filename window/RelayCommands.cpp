// What the window does when the user acts, and its status display: Start and
// Stop (the window's steps, the engine's in between), the plug-in commands,
// the About box and the ten-times-a-second refresh of the queue bars.
#include <cwchar>

#include "engine/RelayEngine.h"
#include "engine/RelayStatus.h"
#include "window/RelayWindow.h"

namespace {

// The overflow label is rewritten on the first tick after a start and then
// on every 11th: its number is formatted and the label repainted about once
// a second, while the bars move on every tick.
const int ticksPerOverflowRefresh = 11;

const wchar_t aboutText[] = L"Sonvire v2.5\n\nBuilt on the ZEP framework v0.2.6";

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

}  // namespace

void RelayWindow::ButtonPressed(KButton* button) {
  if (button == &startButton) {
    if (!relayEngine.running)
      startRelay();
    else
      stopRelay();
  } else if (button == &browseButton) {
    browsePlugin();
  } else if (button == &configButton) {
    relayEngine.ConfigurePlugin();
  } else if (button == &aboutButton) {
    showAbout();
  } else if (button == &bypassCheck) {
    relayEngine.bypass = bypassCheck.IsChecked();
  }
}

void RelayWindow::startRelay() {
  startButton.SetText(L"Stop");
  relayEngine.BeginStart();
  setSettingsEnabled(false);
  if (!relayEngine.OpenOutput(outputDeviceList.GetSelection() - 1)) {
    failStart(L"Cannot open output device!");
    return;
  }
  if (!relayEngine.OpenInput(inputDeviceList.GetSelection() - 1)) {
    relayEngine.CloseOutput();
    failStart(L"Cannot open input device!");
    return;
  }

  int typedCount = bufferCountBox.GetText().ToInteger();
  int count = RelayEngine::ClampBufferCount(typedCount);
  if (count != typedCount) bufferCountBox.SetText(KString(count));
  int size = bufferSizeList.GetSelectedText().ToInteger();
  latencyLabel.SetText(KString(L"Latency ") + KString(RelayEngine::LatencyMilliseconds(size)) + L" ms");

  if (!relayEngine.AllocateRing(count, size)) {
    relayEngine.CloseDevices();
    failStart(L"Not enough memory for the audio buffers!");
    return;
  }
  relayThread = new RelayThread;
  RelayEngine::StartRefusal refusal = relayEngine.StartRelaying(*relayThread);
  if (refusal != RelayEngine::StartRefusal::none) {
    releaseRelay();
    failStart(StartRefusalText(refusal));
    return;
  }
  statusTicks = ticksPerOverflowRefresh;
  KTicker::Start();
}

// The devices are closed already; the window goes back to stopped.
void RelayWindow::failStart(const wchar_t* message) {
  MessageBoxW(GetHWND(), message, L"Error", MB_ICONERROR);
  setSettingsEnabled(true);
  startButton.SetText(L"Start");
  relayEngine.AbandonStart();
}

void RelayWindow::stopRelay() {
  startButton.SetText(L"Start");
  releaseRelay();
  KTicker::Stop();
  setSettingsEnabled(true);
}

// The engine's steps of Stop: also what undoes a start refused after the
// devices opened and the ring was made.
void RelayWindow::releaseRelay() {
  relayEngine.EndRunning();
  stopRelayThread();
  relayEngine.CloseDevices();
  relayEngine.FreeRing();
}

void RelayWindow::stopRelayThread() {
  relayThread->RequestStop();
  relayThread->WaitUntilFinished();
  delete relayThread;
  relayThread = nullptr;
}

void RelayWindow::showAbout() {
  MessageBoxW(GetHWND(), aboutText, L"About", MB_ICONINFORMATION);
}

void RelayWindow::browsePlugin() {
  if (ChooseFileToOpen(this, L"Browse Winamp DSP Plugin", L"DLL Files (*.dll)\0*.dll\0",
                       relayEngine.dspPath))
    relayEngine.ReplacePlugin(GetHWND());
}

void RelayWindow::Elapsed() {
  inputQueueBar.SetValue(QueuePercent(relayEngine.inputPending, relayEngine.bufferCount));
  outputQueueBar.SetValue(QueuePercent(relayEngine.outputPending, relayEngine.bufferCount));
  if (statusTicks > ticksPerOverflowRefresh - 1) {
    // A fixed buffer and the native call: no heap allocation on this path.
    wchar_t text[32];
    std::swprintf(text, 32, L"Overflows   %d", static_cast<int>(relayEngine.overflowCount));
    SetWindowTextW(overflowLabel.GetHWND(), text);
    correctionTip.Show(relayEngine.holdDelay, relayEngine.heldDrops, relayEngine.heldSilences);
    statusTicks = 0;
  }
  statusTicks += 1;
}
