#include "report/DeviceQuery.h"

#include "framework/WaveDeviceName.h"

namespace {

template <typename Caps>
std::vector<KString> DeviceNames(UINT count, WaveCapsCall<Caps> readCaps) {
  std::vector<KString> names;
  for (UINT id = 0; id < count; ++id)
    if (const std::optional<KString> name = WaveDeviceName(id, readCaps)) names.push_back(*name);
  return names;
}

}  // namespace

std::vector<KString> WaveInputDeviceNames() {
  return DeviceNames<WAVEINCAPSW>(waveInGetNumDevs(), waveInGetDevCapsW);
}

std::vector<KString> WaveOutputDeviceNames() {
  return DeviceNames<WAVEOUTCAPSW>(waveOutGetNumDevs(), waveOutGetDevCapsW);
}
