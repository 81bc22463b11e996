// The gain plug-in's configuration window: modeless and owned by the host's
// window, so the host keeps running while it is open. Its controls change the
// shared settings at once; closing it saves them to the settings file.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "plugins/gain/GainProcessing.h"

// Opens the window, or brings it to the front when it is open already.
void OpenGainWindow(HINSTANCE pluginInstance, HWND owner, std::atomic<GainSettings>* settings,
                    const std::wstring& settingsPath);
// Closes the window when it is open (which saves) and unregisters its class:
// both must be gone before the DLL is unloaded.
void CloseGainWindow(HINSTANCE pluginInstance);
