// How a start of Sonvire reaches the copy that already runs on its settings
// file: that copy's window carries a window property named after the file
// (its instance name), found among the desktop's top-level windows, and
// answers one message that every copy registers under the same name.
#pragma once

#include <windows.h>

#include "framework/KString.h"

// What the running copy is asked to do (the message's wParam).
enum class CopyCommand : WPARAM {
  show = 1,          // come to the front, shown if hidden to the icon
  showAndStart = 2,  // the same, and relay if stopped
  exit = 3,          // stop relaying, save and close, as the icon's Exit does
};

// The registered message; a copy answers it with 1 for a command it knows.
// 0 when the platform gives no message (then nothing can be asked).
UINT CopyCommandMessage();

// The top-level window of this desktop that serves as the copy for
// `instanceName`, or null.
HWND FindCopyWindow(const KString& instanceName);
