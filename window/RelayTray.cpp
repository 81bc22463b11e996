// The window's side of the notification icon. With the icon chosen the
// window can be out of sight while Sonvire relays: minimising hides it, a
// left click on the icon shows it or hides it again, and the icon's menu
// shows it, starts or stops the relay and ends the program. The system
// menu's item turns the icon on and off; the choice is saved with the
// other settings.
#include <windowsx.h>

#include "engine/RelayEngine.h"
#include "window/RelayWindow.h"

namespace {

// A restarted shell (Explorer) has lost every icon and announces itself
// with this message, sent to every top-level window; 0 if it has no id.
UINT TaskbarCreatedMessage() {
  static const UINT id = RegisterWindowMessageW(L"TaskbarCreated");
  return id;
}

}  // namespace

bool RelayWindow::trayMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == TrayIcon::callbackMessage) {
    trayEvent(LOWORD(lParam), POINT{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
    return true;
  }
  // A shell that will not take the icon back would leave a hidden window out of reach.
  if (message == TaskbarCreatedMessage() && message != 0) {
    if (trayChosen && !trayIcon.Add(target, trayImage.Handle())) SetVisible(true);
    return true;
  }
  switch (message) {
    case WM_COMMAND:
      // A menu's choice: no notifying control, notification code 0.
      return lParam == 0 && HIWORD(wParam) == 0 && trayCommand(LOWORD(wParam));
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == traySystemMenuItem) {
        useTray(!trayChosen);
        return true;
      }
      if ((wParam & 0xFFF0) == SC_MINIMIZE && trayIcon.Added()) {
        SetVisible(false);  // to the icon, not to the taskbar
        return true;
      }
      return false;
    case WM_DESTROY:
      trayIcon.Remove();  // the icon goes with its window, which the frame then destroys
      return false;
  }
  return false;
}

void RelayWindow::appendTrayMenuItem() {
  HMENU systemMenu = GetSystemMenu(GetHWND(), FALSE);
  AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(systemMenu, MF_STRING, traySystemMenuItem, L"Icon in the notification area");
}

void RelayWindow::useTray(bool chosen) {
  trayChosen = chosen;
  const UINT check = chosen ? MF_CHECKED : MF_UNCHECKED;
  CheckMenuItem(GetSystemMenu(GetHWND(), FALSE), traySystemMenuItem, MF_BYCOMMAND | check);
  if (!chosen) {
    trayIcon.Remove();
    return;
  }
  showTrayState();
  trayIcon.Add(GetHWND(), trayImage.Handle());
}

void RelayWindow::ShowAtLaunch(bool relayStarting) { SetVisible(!(relayStarting && trayIcon.Added())); }

void RelayWindow::showTrayState() {
  const TrayIcon::RelayState state = asleep                   ? TrayIcon::RelayState::asleep
                                     : waitingForDevices       ? TrayIcon::RelayState::waitingForDevices
                                     : !relayEngine.Running()  ? TrayIcon::RelayState::stopped
                                     : silenceWatch.Silent()   ? TrayIcon::RelayState::inputSilent
                                                               : TrayIcon::RelayState::relaying;
  trayIcon.ShowState(state, relayEngine.Overflows(), relayEngine.HeldDrops() + relayEngine.HeldSilences());
}

void RelayWindow::bringToFront() {
  if (IsIconic(GetHWND())) ShowWindow(GetHWND(), SW_RESTORE);
  SetVisible(true);
  SetForegroundWindow(GetHWND());
}

void RelayWindow::trayEvent(WORD event, POINT anchor) {
  switch (event) {
    case NIN_SELECT:
    case NIN_KEYSELECT:
      if (IsWindowVisible(GetHWND()))
        SetVisible(false);
      else
        bringToFront();
      break;
    case WM_CONTEXTMENU: {
      ModalLoop menu(*this, ModalLoop::ours);
      trayIcon.ShowMenu(anchor, relaying());
      break;
    }
  }
}

// Exit stops a relay as Stop does, then closes as the close box does.
bool RelayWindow::trayCommand(UINT command) {
  switch (command) {
    case TrayIcon::showCommand:
      bringToFront();
      return true;
    case TrayIcon::startStopCommand:
      ButtonPressed(&startButton);
      return true;
    case TrayIcon::exitCommand:
      if (!deferUnderModalLoop(&DeferredRequests::exit)) exitProgram();
      return true;
  }
  return false;
}

void RelayWindow::showBox(const wchar_t* text, const wchar_t* caption, UINT type) {
  if (!IsWindowVisible(GetHWND())) bringToFront();
  ModalLoop box(*this, ModalLoop::ours);
  MessageBoxW(GetHWND(), text, caption, type);
}
