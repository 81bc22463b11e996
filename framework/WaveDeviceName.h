// The product name of one wave device, read from its capabilities: the one
// rule for every list of the machine's wave devices.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <optional>

#include "framework/KString.h"

// waveInGetDevCapsW or waveOutGetDevCapsW, or a test's stand-in with their contract.
template <typename Caps>
using WaveCapsCall = MMRESULT(WINAPI*)(UINT_PTR id, Caps* caps, UINT size);

// The name of device `id`, cut to its field when a driver filled the field
// without a terminator; none when its capabilities cannot be read.
template <typename Caps>
std::optional<KString> WaveDeviceName(UINT id, WaveCapsCall<Caps> readCaps) {
  Caps caps{};
  if (readCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) return std::nullopt;
  caps.szPname[MAXPNAMELEN - 1] = 0;
  return KString(caps.szPname);
}
