// The real sonvire.exe, seen from another process: the control tree against
// the layout, the first run's settings file and the exit code.
#include <gtest/gtest.h>

#include "tests/window/WindowTestSupport.h"

namespace {

class SonvireProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFileTo(ProgramPath(L"sonvire.exe"), directory.File(L"sonvire.exe")));
  }
  std::wstring Command(const std::wstring& options = L"") {
    return L"\"" + directory.File(L"sonvire.exe") + L"\"" + (options.empty() ? L"" : L" " + options);
  }
  ScratchDirectory directory{L"sonvire layout"};
};

TEST_F(SonvireProgram, ShowsEveryControlWhereTheLayoutPutsItAndSavesDefaultsOnClose) {
  ChildProcess sonvire(Command(), directory.Path());
  ASSERT_TRUE(sonvire.Started());
  HWND frame = sonvire.WaitForWindow(nullptr, L"Sonvire", INFINITE);
  ASSERT_NE(frame, nullptr);

  EXPECT_EQ(WindowClass(frame).rfind(L"ZEP_", 0), 0u) << WindowClass(frame);
  RECT client;
  GetClientRect(frame, &client);
  EXPECT_EQ(client.right - client.left, expectedClientWidth);
  EXPECT_EQ(client.bottom - client.top, expectedClientHeight);
  EXPECT_EQ(GetWindowLongW(frame, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);

  std::vector<HWND> controls = ChildControls(frame);
  ASSERT_EQ(controls.size(), static_cast<size_t>(controlCount));
  for (int i = 0; i < controlCount; ++i) {
    const ExpectedControl& expected = expectedLayout[i];
    ControlState actual = ReadControl(frame, controls[i]);
    SCOPED_TRACE(testing::Message() << "control " << i);
    if (expected.className) {
      EXPECT_EQ(_wcsicmp(actual.className.c_str(), expected.className), 0) << actual.className.c_str();
    } else {
      EXPECT_EQ(actual.className.rfind(L"ZEP_", 0), 0u) << actual.className.c_str();
    }
    if (expected.text) {
      EXPECT_EQ(actual.text, expected.text);
    }
    EXPECT_EQ(actual.rectangle.left, expected.x);
    EXPECT_EQ(actual.rectangle.top, expected.y);
    EXPECT_EQ(actual.rectangle.right - actual.rectangle.left, expected.width);
    if (expected.height) {
      EXPECT_EQ(actual.rectangle.bottom - actual.rectangle.top, expected.height);
    }
    EXPECT_TRUE(actual.enabled);
  }
  EXPECT_EQ(ComboText(controls[inputDeviceListIndex], 0), L"Microsoft Soundmapper");
  EXPECT_EQ(ComboText(controls[outputDeviceListIndex], 0), L"Microsoft Soundmapper");
  EXPECT_EQ(ComboSelection(controls[inputDeviceListIndex]), 0);
  EXPECT_EQ(ComboSelection(controls[outputDeviceListIndex]), 0);
  ASSERT_EQ(ComboCount(controls[bufferSizeListIndex]), 4);
  EXPECT_EQ(ComboText(controls[bufferSizeListIndex], 1), L"512");
  EXPECT_EQ(ComboSelection(controls[bufferSizeListIndex]), 1);
  EXPECT_EQ(SendMessageW(controls[bypassCheckIndex], BM_GETCHECK, 0, 0), BST_UNCHECKED);
  const wchar_t* const rates[] = {L"44100 Hz", L"48000 Hz", L"88200 Hz", L"96000 Hz", L"Device's rate"};
  ASSERT_EQ(ComboCount(controls[frameRateListIndex]), 5);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(ComboText(controls[frameRateListIndex], k), rates[k]);
  EXPECT_EQ(ComboSelection(controls[frameRateListIndex]), 0);
  const wchar_t* const rules[] = {L"Stereo", L"Left input on both", L"Right input on both", L"Mono input"};
  ASSERT_EQ(ComboCount(controls[channelsListIndex]), 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ComboText(controls[channelsListIndex], k), rules[k]);
  EXPECT_EQ(ComboSelection(controls[channelsListIndex]), 0);
  ASSERT_EQ(ComboCount(controls[bitsListIndex]), 2);
  EXPECT_EQ(ComboText(controls[bitsListIndex], 0), L"16-bit");
  EXPECT_EQ(ComboText(controls[bitsListIndex], 1), L"24-bit");
  EXPECT_EQ(ComboSelection(controls[bitsListIndex]), 0);

  // Centred on the primary screen by its outer size.
  RECT outer;
  GetWindowRect(frame, &outer);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);

  PostMessageW(frame, WM_CLOSE, 0, 0);
  DWORD exitCode = 99;
  ASSERT_TRUE(sonvire.WaitForExit(INFINITE, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  std::vector<std::string> expectedFile = {"[sonvire]",      "indevice=-1",   "outdevice=-1",
                                           "buffercount=60", "buffersize=512", "bypass=0",
                                           "indevicename=Microsoft Soundmapper",
                                           "outdevicename=Microsoft Soundmapper", "holddelay=1",
                                           "tray=0", "samplerate=44100", "channels=stereo", "bits=16"};
  EXPECT_EQ(SettingsLines(directory.File(L"config.ini")), expectedFile);
}

TEST_F(SonvireProgram, DebugWithoutTheReportToolGoesOnSilently) {
  ChildProcess sonvire(Command(L"-debug"), directory.Path());
  ASSERT_TRUE(sonvire.Started());
  HWND frame = sonvire.WaitForWindow(nullptr, L"Sonvire", INFINITE);
  ASSERT_NE(frame, nullptr);
  MessageBoxWatcher childBoxes(sonvire.Id());
  Sleep(1000);
  EXPECT_TRUE(childBoxes.Seen().empty());
  PostMessageW(frame, WM_CLOSE, 0, 0);
  DWORD exitCode = 99;
  ASSERT_TRUE(sonvire.WaitForExit(INFINITE, &exitCode));
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(SonvireProgram, DebugStartsTheReportToolBesideItAndAReportAppears) {
  ASSERT_TRUE(CopyFileTo(ProgramPath(L"Kestrum.exe"), directory.File(L"Kestrum.exe")));
  std::wstring report = directory.File(L"kestrum.dat");
  ChildProcess sonvire(Command(L"-debug"), directory.Path());
  ASSERT_TRUE(sonvire.Started());
  HWND frame = sonvire.WaitForWindow(nullptr, L"Sonvire", INFINITE);
  ASSERT_NE(frame, nullptr);
  WaitForWholeReport(report);
  PostMessageW(frame, WM_CLOSE, 0, 0);
  DWORD exitCode = 99;
  ASSERT_TRUE(sonvire.WaitForExit(INFINITE, &exitCode));
  EXPECT_EQ(exitCode, 0u);
}

}  // namespace
