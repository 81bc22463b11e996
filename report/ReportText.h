// The text of the device report, built from what the queries found. Nothing
// here asks the system anything, so every line of the report can be tested.
#pragma once

#include <optional>
#include <vector>

#include "framework/KString.h"

// One sound device as WMI describes it. A property that was missing, null or
// of another type is left empty and written as an empty value.
struct WmiSoundDevice {
  KString caption;
  KString status;
  std::optional<int> statusInfo;
};

// The WMI step at which the query gave up, in the order the steps are made.
enum class WmiFailedStep {
  None,
  InitializeCom,
  InitializeSecurity,
  CreateLocator,
  ConnectServer,
  SetProxyBlanket,
  ExecQuery,
};

struct WmiOutcome {
  WmiFailedStep failedStep = WmiFailedStep::None;
  std::vector<WmiSoundDevice> devices;  // only when no step failed
};

KString BuildReportText(const std::vector<KString>& inputDeviceNames,
                        const std::vector<KString>& outputDeviceNames, const WmiOutcome& wmi);
