// Accessible names and values given through the framework: to the system's
// service (a recorder here, as Wine's refuses them) when the control's
// window is made, at once when it exists, never to a control's own helper
// windows, and taken back when the window goes.
#include <gtest/gtest.h>

#include "framework/KControls.h"
#include "tests/framework/TestFrame.h"
#include "tests/support/RecordingAccessibility.h"

namespace {

TEST(AccessibleName, IsGivenWhenTheWindowIsMadeAndAtOnceOnceItExists) {
  RecordingAccessibility names;
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  KButton browse;
  KDropDown devices;
  browse.SetText(L"...");
  browse.SetAccessibleName(L"Choose DSP plug-in");
  ASSERT_TRUE(frame.PlaceChild(&browse));
  ASSERT_TRUE(frame.PlaceChild(&devices));
  EXPECT_EQ(names.Name(browse.GetHWND()), L"Choose DSP plug-in");
  EXPECT_FALSE(names.Named(devices.GetHWND()));

  devices.SetAccessibleName(L"Input Device");
  EXPECT_EQ(names.Name(devices.GetHWND()), L"Input Device");
  EXPECT_EQ(names.OtherCalls(), 0);
}

TEST(AccessibleName, GoesWithItsWindowAndOnlyWithIt) {
  RecordingAccessibility names;
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  KDropDown devices;
  devices.SetAccessibleName(L"Input Device");
  ASSERT_TRUE(frame.PlaceChild(&devices));
  ASSERT_TRUE(names.Named(devices.GetHWND()));
  // The list a drop-down list makes for itself is bound to the same component.
  COMBOBOXINFO parts = {};
  parts.cbSize = sizeof parts;
  ASSERT_TRUE(GetComboBoxInfo(devices.GetHWND(), &parts));
  ASSERT_NE(parts.hwndList, nullptr);
  EXPECT_FALSE(names.Named(parts.hwndList));

  const HWND window = devices.GetHWND();
  DestroyWindow(window);
  EXPECT_FALSE(names.Named(window));
  EXPECT_EQ(names.OtherCalls(), 0);
}

TEST(AccessibleValue, IsGivenAsTheNameIsAndGoesWithItsWindow) {
  RecordingAccessibility values;
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  KStaticText meter;
  meter.SetAccessibleValue(L"no signal");
  ASSERT_TRUE(frame.PlaceChild(&meter));
  const HWND window = meter.GetHWND();
  EXPECT_EQ(values.Value(window), L"no signal");
  meter.SetAccessibleValue(L"-12 dBFS");
  EXPECT_EQ(values.Value(window), L"-12 dBFS");
  EXPECT_FALSE(values.Named(window)) << "a value is no name";
  DestroyWindow(window);
  EXPECT_FALSE(values.Valued(window));
  EXPECT_EQ(values.OtherCalls(), 0);
}

// With no recorder the names go to the system's service: a control whose
// name it refuses (as Wine's does) is made all the same.
TEST(AccessibleName, ThatTheSystemRefusesLeavesTheControlAsItIs) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  KMeter bar;
  bar.SetAccessibleName(L"Input Buffer");
  ASSERT_TRUE(frame.PlaceChild(&bar));
  EXPECT_TRUE(IsWindow(bar.GetHWND()));
}

}  // namespace
