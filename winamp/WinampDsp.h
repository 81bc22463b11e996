// The Winamp DSP plug-in interface as Sonvire uses it: the header record that
// a plug-in DLL hands out through its one export, and the module record that
// the header hands out. The layout is the 32-bit one the plug-ins are built
// against; every entry uses the C calling convention (the caller removes the
// arguments). Shared by the host and by the plug-ins built here.
#pragma once

#include <windows.h>

#include <cstddef>

struct WinampDspModule {
  const char* description;
  HWND hwndParent;          // set by the host before Init
  HINSTANCE hDllInstance;   // set by the host before Init: the plug-in's own DLL
  void(__cdecl* Config)(WinampDspModule* module);
  int(__cdecl* Init)(WinampDspModule* module);
  // Works on the samples in place; sampleCount counts frames (one value per channel).
  int(__cdecl* ModifySamples)(WinampDspModule* module, short* samples, int sampleCount,
                              int bitsPerSample, int channelCount, int sampleRate);
  void(__cdecl* Quit)(WinampDspModule* module);
  void* userData;           // the plug-in's own
};

struct WinampDspHeader {
  int version;
  const char* description;
  WinampDspModule*(__cdecl* getModule)(int index);  // null past the last module
};

// The type of the export: no arguments, the plug-in's header record.
using WinampDspGetHeader = WinampDspHeader*(__cdecl*)();
constexpr char winampDspExportName[] = "winampDSPGetHeader2";

// Plug-ins are built against exactly this layout.
static_assert(sizeof(int) == 4 && sizeof(void*) == 4, "the plug-in interface is 32-bit");
static_assert(offsetof(WinampDspHeader, version) == 0, "header layout");
static_assert(offsetof(WinampDspHeader, description) == 4, "header layout");
static_assert(offsetof(WinampDspHeader, getModule) == 8, "header layout");
static_assert(sizeof(WinampDspHeader) == 12, "header layout");
static_assert(offsetof(WinampDspModule, description) == 0, "module layout");
static_assert(offsetof(WinampDspModule, hwndParent) == 4, "module layout");
static_assert(offsetof(WinampDspModule, hDllInstance) == 8, "module layout");
static_assert(offsetof(WinampDspModule, Config) == 12, "module layout");
static_assert(offsetof(WinampDspModule, Init) == 16, "module layout");
static_assert(offsetof(WinampDspModule, ModifySamples) == 20, "module layout");
static_assert(offsetof(WinampDspModule, Quit) == 24, "module layout");
static_assert(offsetof(WinampDspModule, userData) == 28, "module layout");
static_assert(sizeof(WinampDspModule) == 32, "module layout");
