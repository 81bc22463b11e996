#include "shell/RelayApplication.h"

#include <shellapi.h>

#include "engine/RelayEngine.h"
#include "framework/ModuleDirectory.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

// A short low beep tells whoever is at the machine that the relay restarted itself.
const DWORD relaunchBeepHz = 256;
const DWORD relaunchBeepMs = 200;

TrayIcon* iconAtInputOverflow = nullptr;

}  // namespace

void ReadOptions(KString** arguments, int argumentCount, bool* start, bool* debug) {
  const KString startText(L"-start");
  const KString debugText(L"-debug");
  for (int i = 0; i < argumentCount; ++i) {
    if (arguments[i]->SameAs(startText)) {
      *start = true;
      return;
    }
    if (arguments[i]->SameAs(debugText)) *debug = true;
  }
}

void RemoveIconAtInputOverflow(TrayIcon* icon) { iconAtInputOverflow = icon; }

void AnnounceInputOverflow() {
  if (iconAtInputOverflow) iconAtInputOverflow->Remove();
  if (startOption) {
    Beep(relaunchBeepHz, relaunchBeepMs);
    KString program = programDirectory + L"\\sonvire.exe";
    ShellExecuteW(nullptr, L"OPEN", program.Text(), L"-start", nullptr, SW_SHOWNORMAL);
  } else {
    MessageBoxW(nullptr, L"Input Buffer overflowed... Please restart application.", L"Error", MB_ICONERROR);
  }
}

int RelayApplication::Main(KString** arguments, int argumentCount) {
  programDirectory = ModuleDirectory();
  if (programDirectory.IsEmptyText()) {
    MessageBoxW(nullptr,
                L"GetModuleFileName Failed! \nPath name might be too long! Consider changing the path of sonvire.",
                L"Error", MB_ICONERROR);
    return 1;
  }
  settingsPath = programDirectory + L"\\config.ini";
  relayEngine.SetInputOverflowNotice(AnnounceInputOverflow);

  RelayWindow window;
  window.SetText(L"Sonvire");
  window.CentreOnScreen();
  ReadOptions(arguments, argumentCount, &startOption, &debugOption);
  // Started at logon with the icon chosen, the window stays out of sight
  // until the icon is clicked.
  window.ShowAtLaunch(startOption);
  RemoveIconAtInputOverflow(&window.NotificationIcon());

  if (debugOption) {
    KString reportTool = programDirectory + L"\\Kestrum.exe";
    ShellExecuteW(nullptr, L"OPEN", reportTool.Text(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  if (startOption) window.ButtonPressed(window.StartButton());

  RunMessageLoop();
  return 0;
}

RelayApplication::~RelayApplication() {}
