// The window as the running copy for its settings file: its title names the
// file, and a start of another copy on the same file reaches it here.
#include "window/RelayWindow.h"
#include "window/RunningCopy.h"

namespace {

const wchar_t programName[] = L"Sonvire";

}  // namespace

void RelayWindow::ShowSettingsName(const KString& name) {
  const KString title = name.IsEmptyText() ? KString(programName) : KString(programName) + L" - " + name;
  SetText(title);
  trayIcon.SetTitle(title.Text());
  showTrayState();
}

void RelayWindow::ServeAsCopy(const KString& instanceName) {
  if (SetPropW(GetHWND(), instanceName.Text(), reinterpret_cast<HANDLE>(1))) copyInstanceName = instanceName;
}

bool RelayWindow::copyMessage(HWND target, UINT message, WPARAM wParam, LRESULT* answer) {
  if (message == WM_DESTROY && !copyInstanceName.IsEmptyText()) {
    RemovePropW(target, copyInstanceName.Text());  // a window leaves no property of its own behind
    copyInstanceName = KString();
    return false;
  }
  if (message != CopyCommandMessage() || message == 0) return false;
  // Under a modal loop (a box of the window, the plug-in's dialog) a start
  // or an exit waits, as the icon menu's do, until the loop has returned.
  *answer = 1;
  switch (static_cast<CopyCommand>(wParam)) {
    case CopyCommand::show:
      bringToFront();
      break;
    case CopyCommand::showAndStart:
      bringToFront();
      if (!relaying()) ButtonPressed(&startButton);
      break;
    case CopyCommand::exit:
      trayCommand(TrayIcon::exitCommand);
      break;
    default:
      *answer = 0;
  }
  return true;
}
