// Where the launcher finds the program it starts (Sonvire.exe beside
// itself), and what it passes on to it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The launcher's own path buffer; it grows when a path does not fit, so a
// deep directory gives its full path and never a cut one.
constexpr DWORD launcherPathCapacity = 260;

// The full path of `module`'s file, however long (empty when the system gives none).
std::wstring ModuleFilePath(HMODULE module, DWORD initialCapacity = launcherPathCapacity);

// The launcher's directory (its path cut at the last backslash; empty when
// there is none) followed by "\Sonvire.exe".
std::wstring SonvirePathBeside(const std::wstring& launcherPath);

// One argument written so that the platform's command-line rules
// (CommandLineToArgvW, the C runtime's) read it back as it is: unchanged
// when it is not empty and holds no white space or quotation mark; else in
// quotation marks, where a quotation mark is escaped with a backslash and
// the backslashes before it, or before the closing mark, are doubled.
std::wstring QuotedArgument(const std::wstring& argument);

// The parameters the launcher gives Sonvire: "-start", then the launcher's
// own arguments, each quoted as it needs (a shortcut's "-config room.ini").
std::wstring SonvireParameters(const std::vector<std::wstring>& arguments);
