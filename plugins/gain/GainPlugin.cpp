// sonvire-gain.dll: a Winamp DSP plug-in with one module that changes the
// level of the sound in decibels, mutes it or inverts its phase. Its
// settings come from "sonvire-gain.ini" beside the DLL when it starts, are
// changed in its configuration window, and are saved when that window closes.
#include <atomic>
#include <string>

#include "plugins/gain/GainProcessing.h"
#include "plugins/gain/GainSettingsFile.h"
#include "plugins/gain/GainWindow.h"
#include "winamp/WinampDsp.h"

namespace {

// Written on the host's user-interface thread, read on its relay thread.
std::atomic<GainSettings> currentSettings{GainSettings{0, false, false}};
static_assert(std::atomic<GainSettings>::is_always_lock_free, "read on the relay thread without a lock");
std::wstring settingsPath;

int __cdecl Init(WinampDspModule* module) {
  settingsPath = GainSettingsPath(module->hDllInstance);
  currentSettings.store(LoadGainSettings(settingsPath));
  return 0;
}

void __cdecl Config(WinampDspModule* module) {
  OpenGainWindow(module->hDllInstance, module->hwndParent, &currentSettings, settingsPath);
}

int __cdecl ModifySamples(WinampDspModule*, short* samples, int sampleCount, int bitsPerSample,
                          int channelCount, int) {
  if (bitsPerSample == 16) ApplyGain(samples, sampleCount * channelCount, currentSettings.load());
  return sampleCount;
}

void __cdecl Quit(WinampDspModule* module) { CloseGainWindow(module->hDllInstance); }

WinampDspModule gainModule{"Sonvire Gain: level, mute, phase invert", nullptr, nullptr,
                           Config, Init, ModifySamples, Quit, nullptr};

WinampDspModule* __cdecl GetModule(int index) { return index == 0 ? &gainModule : nullptr; }

// Sonvire does not examine the version; 0x20 is the one hosts of this interface expect.
WinampDspHeader gainHeader{0x20, "Sonvire Gain", GetModule};

}  // namespace

extern "C" __declspec(dllexport) WinampDspHeader* __cdecl winampDSPGetHeader2() { return &gainHeader; }

#ifdef __GLIBCXX__
// libstdc++ is linked into this DLL, and its start-up takes a pool for
// exceptions thrown when memory runs out (about 19 kB) that only __freeres
// gives back: without it every unload, at each new choice of a plug-in,
// left that much behind in the host.
namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID processEnding) {
  if (reason == DLL_PROCESS_DETACH && !processEnding) __gnu_cxx::__freeres();
  return TRUE;
}
#endif
