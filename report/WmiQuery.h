// The sound devices that Windows Management Instrumentation knows
// (class win32_sounddevice), or the step at which asking failed.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <optional>

#include "framework/KString.h"
#include "report/ReportText.h"

WmiOutcome QueryWmiSoundDevices();

// A property value as the report uses it: the text of a string, the number
// of an integer; anything else (null, missing, another type) gives nothing.
KString TextOfProperty(const VARIANT& value);
std::optional<int> IntegerOfProperty(const VARIANT& value);
