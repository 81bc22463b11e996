// The profile call a settings save writes its keys with: the kernel's in the
// program. It says a write was made whatever reached the disk (on a full
// disk the file is left cut short), which is why a save reads its file back
// before it puts it in place; tests put one here that does the same.
#pragma once

#include <windows.h>

using ProfileWrite = BOOL(WINAPI*)(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path);
extern ProfileWrite settingsProfileWrite;
