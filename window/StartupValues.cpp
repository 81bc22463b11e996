#include "window/StartupValues.h"

KString programDirectory;
KString settingsPath;
bool startOption = false;
bool debugOption = false;
