// sonvire-gain.dll: a Winamp DSP plug-in with one module that changes the
// level of the sound in decibels, mutes it or inverts its phase. Its
// settings come from "sonvire-gain.ini" beside the DLL when it starts, and
// are changed in its configuration window, which saves each change.
#include "plugins/gain/GainProcessing.h"
#include "plugins/gain/GainSettingsFile.h"
#include "plugins/gain/GainWindow.h"
#include "winamp/WinampDsp.h"

namespace {

GainPluginState plugin;

int __cdecl Init(WinampDspModule* module) {
  plugin.settingsPath = GainSettingsPath(module->hDllInstance);
  plugin.savedSettings = LoadGainSettings(plugin.settingsPath);
  plugin.settings.store(plugin.savedSettings);
  return 0;
}

void __cdecl Config(WinampDspModule* module) { OpenGainWindow(module->hDllInstance, module->hwndParent, &plugin); }

// The samples are the host's, in the format it names: 8, 16, 24 or 32 bits
// per sample, despite the type of the pointer.
int __cdecl ModifySamples(WinampDspModule*, short* samples, int sampleCount, int bitsPerSample,
                          int channelCount, int) {
  const SampleFormat format{bitsPerSample, channelCount};
  ApplyGain(samples, sampleCount, format, plugin.settings.load());
  plugin.passedFormat.store(format);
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
