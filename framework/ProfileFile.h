// Settings files in the platform's profile format (an .ini file), saved so
// that a save that fails leaves the old file byte for byte.
#pragma once

#include <windows.h>

#include <vector>

#include "framework/KString.h"

// One of the keys a save writes, and its text.
struct SavedValue {
  const wchar_t* key;
  KString value;
};

// The profile call a save writes its keys with: the kernel's
// WritePrivateProfileStringW unless a test puts another in its place. It
// says a write was made whatever reached the disk (on a full disk the file
// is left cut short), which is why a save reads its file back.
using ProfileWriteCall = BOOL(WINAPI*)(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path);

// Writes `values` into `section` of the profile at `path`. The whole file is
// written anew beside the old one (`path` + ".new"), read back, and only then
// put in the old one's place, so that a write that fails part way (a full
// disk, a folder that takes no new file) leaves the old file as it was. True
// when the file at `path` holds the save.
bool WriteProfileFile(const KString& path, const wchar_t* section, const std::vector<SavedValue>& values,
                      ProfileWriteCall write = WritePrivateProfileStringW);
