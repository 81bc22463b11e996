// Framework utilities: font and icon holders, the open-file dialog and the
// program's own directory.
#pragma once

#include <windows.h>

#include "framework/KString.h"

// The directory of the running program file, without a trailing backslash;
// empty when the platform gives no path or the path holds no backslash.
KString ModuleDirectory();
