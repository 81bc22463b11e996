// The DSP plug-in host: loading a Winamp DSP plug-in, starting its first
// module, its configuration, and ending it. All of this runs on the
// user-interface thread; only Configure may run while the relay does, whose
// thread calls ModifySamples and nothing else of the plug-in.
#include "engine/RelayEngine.h"
#include "winamp/WinampDsp.h"

namespace {

WinampDspGetHeader FindHeaderExport(HMODULE library) {
  if (!library) return nullptr;
  FARPROC entry = GetProcAddress(library, kWinampDspExportName);
  // Through the generic function type, which converts to any other without a warning.
  return reinterpret_cast<WinampDspGetHeader>(reinterpret_cast<void (*)()>(entry));
}

// Takes module 0 of a loaded plug-in, tells it its owner window and its DLL,
// and starts it. Null, with the library freed and nothing of it called, when
// the library is none, lacks the export or offers no module (no header, or
// no module 0).
WinampDspModule* StartFirstModule(HMODULE library, HWND owner) {
  WinampDspGetHeader getHeader = FindHeaderExport(library);
  WinampDspHeader* header = getHeader ? getHeader() : nullptr;
  WinampDspModule* module = header ? header->getModule(0) : nullptr;
  if (!module) {
    if (library) FreeLibrary(library);
    return nullptr;
  }
  module->hwndParent = owner;
  module->hDllInstance = library;
  module->Init(module);
  return module;
}

}  // namespace

void RelayEngine::LoadStartupPlugin(const KString& path, HWND owner) {
  HMODULE library = LoadLibraryW(path.Text());
  WinampDspModule* module = StartFirstModule(library, owner);
  if (!module) return;  // silently not used
  dspModule = module;
  dspLibrary = library;
  dspPath = path;
}

bool RelayEngine::ReplacePlugin(const KString& path, HWND owner) {
  if (dspModule) {
    dspModule->Quit(dspModule);
    FreeLibrary(dspLibrary);
  }
  dspPath = path;
  HMODULE library = LoadLibraryW(dspPath.Text());
  dspModule = StartFirstModule(library, owner);
  dspLibrary = dspModule ? library : nullptr;
  if (dspModule) return true;
  dspPath = KString();
  return false;
}

void RelayEngine::ConfigurePlugin() {
  if (dspModule) dspModule->Config(dspModule);
}

void RelayEngine::ReleasePlugin() {
  if (!dspModule) return;
  dspModule->Quit(dspModule);
  FreeLibrary(dspLibrary);
  // dspModule stays set: the settings save that follows writes "dsplib" by it (PluginChosen).
}
