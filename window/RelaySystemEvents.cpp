// What comes to the window from outside at any moment: the session's end
// (logoff, shutdown), sleep and resume, and requests (the icon's Exit,
// Start and Stop, a close) that arrive while a modal loop runs on the
// window's thread. Any modal loop dispatches the window's messages, those
// posted (the icon menu's choices) and those the system sends from outside
// (the session's end): the plug-in's Config, the open-file dialog, a box,
// the icon's menu. Ending the plug-in under its own Config would free the
// code that runs the loop, and a Start under the open-file dialog would let
// the file chosen there replace the plug-in while the relay thread calls it.
// So a request is held back until the last such loop has returned, and is
// then done as if it had just come. The session's end cannot wait (the
// session may end the process as soon as the message is answered): the
// relay stops and the settings are saved at once; only the plug-in whose
// own code is on the stack is left running, to be ended with the window
// once its loop returns.
#include "engine/RelayEngine.h"
#include "window/RelayWindow.h"

namespace {

// Posted once the last modal loop has returned with requests held back;
// WM_APP + 1 is the icon's.
constexpr UINT deferredRequestsMessage = TrayIcon::callbackMessage + 1;

const wchar_t asleepText[] = L"Sleeping";

}  // namespace

RelayWindow::ModalLoop::ModalLoop(RelayWindow& window, Code code) : window(window), code(code) {
  window.modalLoops += 1;
  if (code == plugins) window.pluginCalls += 1;
}

RelayWindow::ModalLoop::~ModalLoop() {
  window.modalLoops -= 1;
  if (code == plugins) window.pluginCalls -= 1;
  if (window.modalLoops == 0 && window.deferred.Any())
    PostMessageW(window.GetHWND(), deferredRequestsMessage, 0, 0);
}

bool RelayWindow::deferUnderModalLoop(bool DeferredRequests::*request) {
  if (modalLoops == 0) return false;
  deferred.*request = true;
  if (!closing) bringToFront();
  return true;
}

// A message posted at the end of one loop may be dispatched inside the next
// one: the requests then wait for that one too.
void RelayWindow::runDeferredRequests() {
  if (modalLoops != 0) return;
  const DeferredRequests asked = deferred;
  deferred = DeferredRequests();
  if (asked.destroy) {
    destroyWindow();
    return;
  }
  if (asked.exit) {
    exitProgram();
    return;
  }
  if (asked.close) OnClose();
  if (asked.startStop && !closing) ButtonPressed(&startButton);
}

void RelayWindow::exitProgram() {
  if (relaying()) stopRelay();
  OnClose();
}

// No box at the session's end: nobody would answer it, and the session
// would wait for it.
void RelayWindow::endSession() {
  if (closing) return;
  if (relaying()) endRelay();
  closeWindow(false);
}

// The plug-in stays loaded, and nothing is saved: the user changed nothing.
void RelayWindow::sleepRelay() {
  if (closing || asleep || !relaying()) return;
  if (waitingForDevices)
    waitingForDevices = false;
  else
    releaseRelay();  // a device that refuses its close is told of by nobody, as after a loss
  asleep = true;
  latencyLabel.SetText(asleepText);
  showTrayState();
}

// The devices may come back later than the system (a USB device): the
// window waits for them as after a loss, trying at once and every 2 s.
void RelayWindow::wakeRelay() {
  if (!asleep) return;
  asleep = false;
  waitingForDevices = true;
  tryRestart(GetTickCount());
  showTrayState();
}

LRESULT RelayWindow::WindowProc(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // the session may end: what is left to do is done when it does
    case WM_ENDSESSION:
      if (wParam) endSession();
      return 0;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMSUSPEND) sleepRelay();
      // The first comes at every resume, the second as well when a user woke the machine.
      if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) wakeRelay();
      return TRUE;
    case deferredRequestsMessage:
      runDeferredRequests();
      return 0;
  }
  LRESULT answer = 0;
  if (copyMessage(target, message, wParam, &answer)) return answer;
  if (trayMessage(target, message, wParam, lParam)) return 0;
  return KFrame::WindowProc(target, message, wParam, lParam);
}
