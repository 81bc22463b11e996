// The DSP plug-in host: loading a Winamp DSP plug-in, starting its first
// module, its configuration, and ending it. All of this runs on the
// user-interface thread; only Configure may run while the relay does, whose
// thread calls ModifySamples and nothing else of the plug-in.
#include "engine/RelayEngine.h"

#include <utility>

#include "winamp/WinampDsp.h"

namespace {

WinampDspGetHeader FindHeaderExport(HMODULE library) {
  if (!library) return nullptr;
  FARPROC entry = GetProcAddress(library, winampDspExportName);
  // Through the generic function type, which converts to any other without a warning.
  return reinterpret_cast<WinampDspGetHeader>(reinterpret_cast<void (*)()>(entry));
}

// Takes module 0 of a loaded plug-in, tells it its owner window and its DLL,
// and starts it. Null, with nothing of it called, when the library is none,
// lacks the export or offers no module (no header, or no module 0).
WinampDspModule* StartFirstModule(HMODULE library, HWND owner) {
  WinampDspGetHeader getHeader = FindHeaderExport(library);
  WinampDspHeader* header = getHeader ? getHeader() : nullptr;
  WinampDspModule* module = header ? header->getModule(0) : nullptr;
  if (!module) return nullptr;
  module->hwndParent = owner;
  module->hDllInstance = library;
  module->Init(module);
  return module;
}

}  // namespace

// The library's holder passes to the engine once its module is in use; one
// that cannot be used is freed on the way out.
bool RelayEngine::TakePlugin(const KString& path, HWND owner) {
  KLoadedModule library(LoadLibraryW(path.Text()));
  WinampDspModule* module = StartFirstModule(library.Get(), owner);
  if (!module) return false;
  dspModule = module;
  dspLibrary = std::move(library);
  dspPath = path;
  return true;
}

// Nothing of the plug-in is left to call afterwards: only its path stays,
// for the settings.
void RelayEngine::EndPlugin() {
  WinampDspModule* ending = dspModule;
  dspModule = nullptr;
  ending->Quit(ending);
  dspLibrary = KLoadedModule(nullptr);
}

void RelayEngine::LoadStartupPlugin(const KString& path, HWND owner) {
  TakePlugin(path, owner);  // one that cannot be used is silently not used
}

bool RelayEngine::ReplacePlugin(const KString& path, HWND owner) {
  if (dspModule) EndPlugin();
  if (TakePlugin(path, owner)) return true;
  dspPath = KString();
  return false;
}

void RelayEngine::ConfigurePlugin() {
  if (dspModule) dspModule->Config(dspModule);
}

void RelayEngine::ReleasePlugin() {
  if (dspModule) EndPlugin();
}
