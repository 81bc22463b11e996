#include "shell/RelayApplication.h"

#include <shellapi.h>

#include "engine/StartupValues.h"
#include "framework/KUtilities.h"
#include "window/RelayWindow.h"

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

int RelayApplication::Main(KString** arguments, int argumentCount) {
  programDirectory = ModuleDirectory();
  if (programDirectory.IsEmptyText()) {
    MessageBoxW(nullptr,
                L"GetModuleFileName Failed! \nPath name might be too long! Consider changing the path of sonvire.",
                L"Error", MB_ICONERROR);
    return 1;
  }
  settingsPath = programDirectory + L"\\config.ini";

  RelayWindow window;
  window.SetText(L"Sonvire");
  window.CentreOnScreen();
  window.SetVisible(true);

  ReadOptions(arguments, argumentCount, &startOption, &debugOption);
  if (debugOption) {
    KString reportTool = programDirectory + L"\\Kestrum.exe";
    ShellExecuteW(nullptr, L"OPEN", reportTool.Text(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  if (startOption) window.ButtonPressed(window.StartButton());

  RunMessageLoop();
  return 0;
}

RelayApplication::~RelayApplication() {}
