#include "shell/RelayApplication.h"

#include <shellapi.h>

#include "engine/RelayEngine.h"
#include "framework/ModuleDirectory.h"
#include "shell/CommandLine.h"
#include "shell/SingleCopy.h"
#include "window/RelayWindow.h"
#include "window/StartupValues.h"

namespace {

// A short low beep tells whoever is at the machine that the relay restarted itself.
const DWORD relaunchBeepHz = 256;
const DWORD relaunchBeepMs = 200;

TrayIcon* iconAtInputOverflow = nullptr;
// The window that serves as this copy for its settings file, once it does.
HWND copyWindow = nullptr;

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
    KString parameters = RelaunchParameters(settingsPath, DefaultSettingsPath(programDirectory));
    // The new copy must not take this one, on its way out, for the file's
    // running copy: the window stops serving as it before the new one starts.
    RemovePropW(copyWindow, SettingsInstanceName(settingsPath).Text());
    ShellExecuteW(nullptr, L"OPEN", program.Text(), parameters.Text(), nullptr, SW_SHOWNORMAL);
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
  const KString defaultSettings = DefaultSettingsPath(programDirectory);
  const CommandRequest request = ReadCommandRequest(arguments, argumentCount);
  const SettingsFile settings =
      request.fileNamed ? ResolveSettingsFile(request.fileName, programDirectory) : SettingsFile{defaultSettings, {}};
  const KString problem = request.problem.IsEmptyText() ? settings.problem : request.problem;
  if (!problem.IsEmptyText()) {
    MessageBoxW(nullptr, problem.Text(), L"Error", MB_ICONERROR);
    return 1;
  }
  settingsPath = settings.path;
  const KString instanceName = SettingsInstanceName(settingsPath);
  if (request.exitCopy) return static_cast<int>(CloseRunningCopy(instanceName, runningCopyWaitMs));

  ReadOptions(arguments, argumentCount, &startOption, &debugOption);
  SettingsFileClaim claim(instanceName);
  if (!claim.Take(0) && HandOverToRunningCopy(claim, instanceName, startOption)) return 0;
  relayEngine.SetInputOverflowNotice(AnnounceInputOverflow);

  RelayWindow window;
  window.ShowSettingsName(SettingsName(settingsPath, defaultSettings));
  window.ServeAsCopy(instanceName);
  copyWindow = window.GetHWND();
  window.CentreOnScreen();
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
