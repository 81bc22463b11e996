#include "report/ReportText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring Text(const KString& text) { return text.Text(); }

const std::wstring headings =
    L"Kestrum Tool v1.0\r\n"
    L"\r\n-----Wave Input Devices List-----\r\n"
    L"\r\n-----Wave Output Devices List-----\r\n"
    L"\r\n-----WMI Query Information-----\r\n";

WmiSoundDevice Device(const wchar_t* caption, const wchar_t* status, std::optional<int> statusInfo) {
  WmiSoundDevice device;
  device.caption = caption;
  device.status = status;
  device.statusInfo = statusInfo;
  return device;
}

TEST(ReportText, NoDevicesAnywhereGivesTheHeadingsAndTheEndLine) {
  EXPECT_EQ(Text(BuildReportText({}, {}, WmiOutcome{})), headings + L"-----End Of Report-----\r\n");
}

TEST(ReportText, ListsEachDeviceAndEndsEveryWmiBlockWithABlankLine) {
  WmiOutcome wmi;
  wmi.devices = {Device(L"High Definition Audio", L"OK", 3),
                 Device(L"Lautsprecher (Realtek\u00ae Audio)", L"Degraded", -2)};
  const KString report = BuildReportText({L"Line In", L"Mikrofon \u00e4"},
                                         {L"Speakers", L"Virtual Cable 1"}, wmi);
  EXPECT_EQ(Text(report),
            L"Kestrum Tool v1.0\r\n"
            L"\r\n-----Wave Input Devices List-----\r\n"
            L"Line In\r\n"
            L"Mikrofon \u00e4\r\n"
            L"\r\n-----Wave Output Devices List-----\r\n"
            L"Speakers\r\n"
            L"Virtual Cable 1\r\n"
            L"\r\n-----WMI Query Information-----\r\n"
            L"Device:High Definition Audio\r\n"
            L"Status:OK\r\n"
            L"StatusInfo:3\r\n"
            L"\r\n"
            L"Device:Lautsprecher (Realtek\u00ae Audio)\r\n"
            L"Status:Degraded\r\n"
            L"StatusInfo:-2\r\n"
            L"\r\n"
            L"-----End Of Report-----\r\n");
}

TEST(ReportText, AMissingPropertyIsWrittenAsAnEmptyValue) {
  WmiOutcome wmi;
  wmi.devices = {Device(L"", L"", std::nullopt), Device(L"Codec", L"", 0)};
  EXPECT_EQ(Text(BuildReportText({}, {}, wmi)),
            headings +
                L"Device:\r\nStatus:\r\nStatusInfo:\r\n\r\n"
                L"Device:Codec\r\nStatus:\r\nStatusInfo:0\r\n\r\n"
                L"-----End Of Report-----\r\n");
}

struct FailureCase {
  WmiFailedStep step;
  const wchar_t* line;
};

class ReportTextWmiFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ReportTextWmiFailure, EndsWithTheStepsLineAndNoEndLine) {
  WmiOutcome wmi;
  wmi.failedStep = GetParam().step;
  EXPECT_EQ(Text(BuildReportText({L"Mic"}, {L"Speakers"}, wmi)),
            std::wstring(L"Kestrum Tool v1.0\r\n"
                         L"\r\n-----Wave Input Devices List-----\r\n"
                         L"Mic\r\n"
                         L"\r\n-----Wave Output Devices List-----\r\n"
                         L"Speakers\r\n"
                         L"\r\n-----WMI Query Information-----\r\n") +
                GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, ReportTextWmiFailure,
    testing::Values(FailureCase{WmiFailedStep::InitializeCom, L"CoInitializeEx failed\r\n"},
                    FailureCase{WmiFailedStep::InitializeSecurity, L"CoInitializeSecurity failed\r\n"},
                    FailureCase{WmiFailedStep::CreateLocator, L"Failed to create IWbemLocator object\r\n"},
                    FailureCase{WmiFailedStep::ConnectServer, L"Could not connect to root-cimv2\r\n"},
                    FailureCase{WmiFailedStep::SetProxyBlanket, L"Could not set proxy blanket\r\n"},
                    FailureCase{WmiFailedStep::ExecQuery, L"Query for win32_sounddevice failed\r\n"}));

}  // namespace
