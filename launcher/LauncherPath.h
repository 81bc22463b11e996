// Where the launcher finds the program it starts: Sonvire.exe beside itself.
#pragma once

#include <windows.h>

#include <string>

// The launcher's own path buffer; it grows when a path does not fit, so a
// deep directory gives its full path and never a cut one.
constexpr DWORD launcherPathCapacity = 260;

// The full path of `module`'s file, however long (empty when the system gives none).
std::wstring ModuleFilePath(HMODULE module, DWORD initialCapacity = launcherPathCapacity);

// The launcher's directory (its path cut at the last backslash; empty when
// there is none) followed by "\Sonvire.exe".
std::wstring SonvirePathBeside(const std::wstring& launcherPath);
