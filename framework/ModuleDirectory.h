// The running program's directory, and the cutting rule behind it, which can
// be tried on any path, not only on the running program's.
#pragma once

#include <windows.h>

#include "framework/KString.h"

// The directory of the running program file, without a trailing backslash;
// empty when the platform gives no whole path or the path holds no backslash.
KString ModuleDirectory();

// Cuts a NUL-terminated path in place to its directory: a NUL goes at its
// last backslash, or at its first character when it holds none.
void CutToDirectory(wchar_t* path);

// The call that gives the running program's path: GetModuleFileNameW, or a
// test's stand-in with the same contract (a path that does not fit is cut
// to the buffer, and the whole buffer counted).
using ModulePathCall = DWORD(WINAPI*)(HMODULE, LPWSTR, DWORD);

// ModuleDirectory through `modulePath`: the buffer grows until the whole
// path fits, so a deep directory is never taken for one of its ancestors.
// Empty when no whole path can be had.
KString ModuleDirectoryFrom(ModulePathCall modulePath);
