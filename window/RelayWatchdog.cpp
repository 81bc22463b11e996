// The watch over the relay's devices. A device that stops handing buffers
// back (a sound server that died, a device unplugged) ends the relay as Stop
// would, without a box, which would hold a relay started at logon; the
// latency label says so and the window tries every 2 s to start the relay
// again on the same devices, found by their names. Once they open it relays
// by itself and counts the restart in the frame's caption. The button shows
// "Stop" all along, and Stop ends it all.
//
// What Wine (8.0, on PulseAudio) does when the sound server dies under a
// relay: both devices simply stop handing headers back. No message comes,
// the headers stay queued, the resets fail and the closes succeed. The old
// handles never play again, even once the server is back; an open fails
// within a few ms while it is away and succeeds as soon as it answers. As
// nothing comes back, the capture ring is never overrun on this path, and the
// overrun's end of the process is not reached.
#include "engine/RelayEngine.h"
#include "window/RelayWindow.h"

namespace {

// A device that holds buffers and has handed none back for this long is
// gone: a working one hands one back every 6 to 23 ms (256 to 2048 values a
// buffer) behind Wine's cushion of about 50 ms. With the 100 ms status tick
// the loss shows within 2 s of the last buffer.
const DWORD quietLimitMs = 1500;
// How often a relay that lost its devices tries them again.
const DWORD restartPeriodMs = 2000;

const wchar_t deviceLostText[] = L"Device lost";
const wchar_t restartsCaption[] = L"Relay restarts   ";

}  // namespace

bool RelayWindow::DeviceProgress::QuietFor(DWORD limit, unsigned nowReturned, bool holding, DWORD now) {
  if (nowReturned != returned || !holding) {
    returned = nowReturned;
    quietSince = now;
  }
  return now - quietSince >= limit;
}

bool RelayWindow::relaying() const { return relayEngine.Running() || waitingForDevices || asleep; }

void RelayWindow::beginDeviceWatch() {
  const DWORD now = GetTickCount();
  inputProgress = {relayEngine.InputReturned(), now};
  outputProgress = {relayEngine.OutputReturned(), now};
}

// A device is lost when it holds buffers and hands none back, not when it
// holds none: capture runs dry while the relay thread is held up (a plug-in
// that stops for a second to show a box or load its data), and playback
// holds nothing until the first half-ring is captured (3.5 s at 300
// buffers of 2048).
void RelayWindow::watchDevices() {
  const DWORD now = GetTickCount();
  if (waitingForDevices) {
    if (now - lastRestartTry >= restartPeriodMs) tryRestart(now);
    return;
  }
  if (!relayEngine.Running()) return;
  if (relayEngine.PlaybackStartRefused()) {
    endRefusedPlayback();
    return;
  }
  const bool inputQuiet =
      inputProgress.QuietFor(quietLimitMs, relayEngine.InputReturned(), relayEngine.InputPending() > 0, now);
  const bool outputQuiet =
      outputProgress.QuietFor(quietLimitMs, relayEngine.OutputReturned(), relayEngine.OutputPending() > 0, now);
  if (!inputQuiet && !outputQuiet) return;
  releaseRelay();
  waitingForDevices = true;
  latencyLabel.SetText(deviceLostText);
  tryRestart(now);  // a device back already (a server restarted at once) relays without a pause
}

// The overflows and the delay corrections go on being counted from the
// user's Start. A try that fails says nothing and leaves the window waiting.
void RelayWindow::tryRestart(DWORD now) {
  lastRestartTry = now;
  if (!selectLostDevices()) return;
  relayEngine.BeginRestart();
  if (!openRelay().IsEmptyText()) {
    relayEngine.EndRunning();
    latencyLabel.SetText(deviceLostText);  // the try may have shown the latency on its way
    return;
  }
  waitingForDevices = false;
  restartCount += 1;
  frameGroup.SetText(KString(restartsCaption) + KString(restartCount));
  beginDeviceWatch();
}

// The devices are read again, as one that comes back may be listed at
// another place, and the devices in use are selected by their names and
// places, as a load selects them. While either name is missing the lists
// stay as they were, so that a Stop and a close then save the devices the
// user chose.
bool RelayWindow::selectLostDevices() {
  const DeviceNames names = readDeviceNames();
  const int input =
      NamedDevicePosition(names.inputs, inputDeviceList.GetSelection(), inputDeviceList.GetSelectedText());
  const int output =
      NamedDevicePosition(names.outputs, outputDeviceList.GetSelection(), outputDeviceList.GetSelectedText());
  if (input < 0 || output < 0) return false;
  showDeviceNames(names);
  inputDeviceList.SetSelection(input);
  outputDeviceList.SetSelection(output);
  return true;
}
