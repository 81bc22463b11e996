// Kestrum: writes a scrambled report of the machine's wave devices and of
// the sound devices WMI knows into "kestrum.dat" beside itself. No window,
// no message, no arguments; always ends with 0.
#include "report/DeviceQuery.h"
#include "report/ReportFile.h"
#include "report/ReportText.h"
#include "report/WmiQuery.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // One statement each: the queries run in this order, wave devices first.
  const std::vector<KString> inputNames = WaveInputDeviceNames();
  const std::vector<KString> outputNames = WaveOutputDeviceNames();
  const WmiOutcome wmi = QueryWmiSoundDevices();
  WriteReportFile(BuildReportText(inputNames, outputNames, wmi));
  return 0;
}
