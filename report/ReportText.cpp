#include "report/ReportText.h"

namespace {

KString DeviceLines(const KString& heading, const std::vector<KString>& names) {
  KString lines = heading;
  for (const KString& name : names) lines = lines + name + L"\r\n";
  return lines;
}

KString DeviceBlock(const WmiSoundDevice& device) {
  const KString statusInfo = device.statusInfo ? KString(*device.statusInfo) : KString();
  return L"Device:" + device.caption + L"\r\n" + L"Status:" + device.status + L"\r\n" +
         L"StatusInfo:" + statusInfo + L"\r\n\r\n";
}

KString WmiFailureLine(WmiFailedStep step) {
  switch (step) {
    case WmiFailedStep::None: return KString();
    case WmiFailedStep::InitializeCom: return L"CoInitializeEx failed\r\n";
    case WmiFailedStep::InitializeSecurity: return L"CoInitializeSecurity failed\r\n";
    case WmiFailedStep::CreateLocator: return L"Failed to create IWbemLocator object\r\n";
    case WmiFailedStep::ConnectServer: return L"Could not connect to root-cimv2\r\n";
    case WmiFailedStep::SetProxyBlanket: return L"Could not set proxy blanket\r\n";
    case WmiFailedStep::ExecQuery: return L"Query for win32_sounddevice failed\r\n";
  }
  return KString();
}

}  // namespace

KString BuildReportText(const std::vector<KString>& inputDeviceNames,
                        const std::vector<KString>& outputDeviceNames, const WmiOutcome& wmi) {
  KString report = L"Kestrum Tool v1.0\r\n";
  report = report + DeviceLines(L"\r\n-----Wave Input Devices List-----\r\n", inputDeviceNames);
  report = report + DeviceLines(L"\r\n-----Wave Output Devices List-----\r\n", outputDeviceNames);
  report = report + L"\r\n-----WMI Query Information-----\r\n";
  if (wmi.failedStep != WmiFailedStep::None) return report + WmiFailureLine(wmi.failedStep);
  for (const WmiSoundDevice& device : wmi.devices) report = report + DeviceBlock(device);
  return report + L"-----End Of Report-----\r\n";
}
