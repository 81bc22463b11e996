#include "report/DeviceQuery.h"

#include <mmsystem.h>

namespace {

template <typename Caps>
std::vector<KString> DeviceNames(UINT count, MMRESULT(WINAPI* readCaps)(UINT_PTR, Caps*, UINT)) {
  std::vector<KString> names;
  for (UINT id = 0; id < count; ++id) {
    Caps caps{};
    if (readCaps(id, &caps, sizeof caps) == MMSYSERR_NOERROR) names.push_back(KString(caps.szPname));
  }
  return names;
}

}  // namespace

std::vector<KString> WaveInputDeviceNames() {
  return DeviceNames<WAVEINCAPSW>(waveInGetNumDevs(), waveInGetDevCapsW);
}

std::vector<KString> WaveOutputDeviceNames() {
  return DeviceNames<WAVEOUTCAPSW>(waveOutGetNumDevs(), waveOutGetDevCapsW);
}
