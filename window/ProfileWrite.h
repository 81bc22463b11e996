// The profile call the settings save writes its keys with: the kernel's in
// the program; tests put one here that reports a write it did not make.
#pragma once

#include "framework/ProfileFile.h"

extern ProfileWriteCall settingsProfileWrite;
