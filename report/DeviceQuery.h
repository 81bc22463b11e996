// The product names of the machine's wave devices, as winmm enumerates them.
#pragma once

#include <vector>

#include "framework/KString.h"

// Ids 0 to count - 1 in ascending order (the wave mapper is not among them);
// a device whose capabilities cannot be read is left out.
std::vector<KString> WaveInputDeviceNames();
std::vector<KString> WaveOutputDeviceNames();
