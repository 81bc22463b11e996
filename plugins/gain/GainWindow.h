// The gain plug-in's configuration window: modeless and owned by the host's
// window, so the host keeps running while it is open. Its controls change the
// shared settings at once, and each change the user makes is saved to the
// settings file as it is made; a save that fails is said in the window.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "plugins/gain/GainProcessing.h"

// What the plug-in's entries share with its window.
struct GainPluginState {
  // Written on the host's user-interface thread, read on its relay thread.
  std::atomic<GainSettings> settings{GainSettings{0, false, false}};
  // The format of the host's last call, written on its relay thread. Until
  // its first call there is nothing to tell: the common format stands in.
  std::atomic<SampleFormat> passedFormat{SampleFormat{16, 2}};
  // The user-interface thread's alone: the settings file, and the setting it
  // holds as far as this plug-in knows (read at Init, or saved since).
  std::wstring settingsPath;
  GainSettings savedSettings{0, false, false};
};
static_assert(std::atomic<GainSettings>::is_always_lock_free, "read on the relay thread without a lock");
static_assert(std::atomic<SampleFormat>::is_always_lock_free, "written on the relay thread without a lock");

// Opens the window, or brings it to the front when it is open already.
void OpenGainWindow(HINSTANCE pluginInstance, HWND owner, GainPluginState* plugin);
// Closes the window when it is open (which saves a change not saved yet) and
// unregisters its class: both must be gone before the DLL is unloaded.
void CloseGainWindow(HINSTANCE pluginInstance);
