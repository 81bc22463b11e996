// The gain plug-in's settings file, "sonvire-gain.ini" beside the DLL:
//   [gain]
//   gain_db=-6    (whole decibels, clamped to the plug-in's range; default 0)
//   mute=0        (1 is on, anything else off)
//   invert=1      (1 is on, anything else off)
// A missing file or key gives the default: 0 dB, not muted, not inverted.
#pragma once

#include <windows.h>

#include <string>

#include "plugins/gain/GainProcessing.h"

// Empty when the DLL's own path cannot be had; then nothing is read or written
// (a bare file name would land in the Windows directory).
std::wstring GainSettingsPath(HINSTANCE pluginInstance);
GainSettings LoadGainSettings(const std::wstring& path);
// Writes the three keys together, as one setting: the whole file anew beside
// the old one, read back, then put in its place. True when the file holds
// them; false, with the old file as it was, when they cannot be written (the
// folder is read-only, a folder of that name is in the way) or the path is
// empty.
bool SaveGainSettings(const std::wstring& path, GainSettings settings);
