// Values the application's start-up sets once, before the main window is
// built (the paths) or right after (the options), and that the
// rest of the program reads.
#pragma once

#include "framework/KString.h"

extern KString programDirectory;  // directory of the running program, no trailing backslash
extern KString settingsPath;      // programDirectory + "\config.ini", or the file "-config" names
extern bool startOption;          // "-start" was on the command line
extern bool debugOption;          // "-debug" was on the command line
