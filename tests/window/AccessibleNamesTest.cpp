// What a screen reader says for each control of the window that takes the
// focus or shows a state: the names the window gives (recorded, as Wine's
// accessibility service refuses every annotation), else the platform's own
// name for the control (get_accName), which for a label, a button or a
// check box is its text.
#include <gtest/gtest.h>

#include "tests/support/RecordingAccessibility.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"

namespace {

class AccessibleNames : public ::testing::Test {
 protected:
  void SetUp() override { settingsPath = directory.File(L"config.ini").c_str(); }

  RecordingAccessibility names;
  ScriptedDeviceList devices{NoWaveDevices, nullptr, NoWaveDevices, nullptr};
  ScratchDirectory directory{L"sonvire names"};
};

TEST_F(AccessibleNames, EveryControlThatTakesTheFocusOrShowsAStateIsNamed) {
  RelayWindow window;
  const std::vector<HWND> controls = ChildControls(window.GetHWND());
  ASSERT_EQ(controls.size(), static_cast<size_t>(controlCount));
  const struct {
    ControlIndex control;
    const wchar_t* spoken;
  } expected[] = {
      {inputDeviceListIndex, L"Input Device"},  // the lists, the box and the bars by their labels
      {outputDeviceListIndex, L"Output Device"},
      {bufferCountBoxIndex, L"Buffer Count"},
      {bufferSizeListIndex, L"Buffer Size"},
      {frameRateListIndex, L"Sample Rate"},
      {channelsListIndex, L"Channels"},
      {bitsListIndex, L"Bit Depth"},
      {inputQueueBarIndex, L"Input Buffer"},
      {outputQueueBarIndex, L"Output Buffer"},
      {browseButtonIndex, L"Choose DSP plug-in"},  // "..." and "C" say nothing
      {configButtonIndex, L"Configure DSP plug-in"},
      {inputLeftMeterIndex, L"Input left level"},  // the meters by what they measure
      {inputRightMeterIndex, L"Input right level"},
      {outputLeftMeterIndex, L"Output left level"},
      {outputRightMeterIndex, L"Output right level"},
      {startButtonIndex, L"Start"},  // these by their own texts
      {aboutButtonIndex, L"About"},
      {bypassCheckIndex, L"Bypass"},
      {overflowLabelIndex, L"Overflows   0"},
      {latencyLabelIndex, L"Latency   0 ms"},
  };
  for (const auto& control : expected)
    EXPECT_EQ(names.SpokenName(controls[control.control]), control.spoken) << "control " << control.control;
  // A list shows its selection, which is no name for it.
  EXPECT_TRUE(names.Named(controls[inputDeviceListIndex]));
  EXPECT_TRUE(names.Named(controls[bufferSizeListIndex]));
  EXPECT_EQ(names.OtherCalls(), 0);
  CloseAndDrain(window.GetHWND());
}

TEST_F(AccessibleNames, EveryTabStopHasOneOfItsOwn) {
  RelayWindow window;
  std::vector<std::wstring> spoken;
  for (HWND control : ChildControls(window.GetHWND())) {
    if (!(GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP)) continue;
    const std::wstring name = names.SpokenName(control);
    EXPECT_FALSE(name.empty()) << WindowClass(control).c_str();
    EXPECT_EQ(std::count(spoken.begin(), spoken.end(), name), 0) << "two stops named alike";
    spoken.push_back(name);
  }
  EXPECT_EQ(spoken.size(), 12u);
  CloseAndDrain(window.GetHWND());
}

}  // namespace
