// The delay hold's corrections, shown in the overflow label's tooltip: the
// label keeps its text, the tooltip follows the engine's counts.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "tests/engine/EngineStateAccess.h"
#include "tests/window/WindowTestSupport.h"
#include "window/RelayWindow.h"

namespace {

// The status display's refresh of the label and the tooltip comes on the
// first tick after a start and then on every 11th.
const int ticksPerRefresh = 11;

std::wstring TipText(HWND frame) {
  HWND tip = TipOf(frame);
  if (!tip) return L"(no tooltip)";
  wchar_t text[256] = {0};
  TTTOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V1_SIZE;
  tool.hwnd = frame;
  tool.uId = 1;
  tool.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  return text;
}

class CorrectionTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settingsPath = directory.File(L"config.ini").c_str();
    EngineState().bufferCount = 10;  // the bars' percentages need a ring size
  }
  void TearDown() override {
    EngineState().bufferCount = 0;
    EngineState().heldDrops = 0;
    EngineState().heldSilences = 0;
    EngineState().holdDelay = true;
  }

  ScriptedDeviceList devices{NoWaveDevices, nullptr, NoWaveDevices, nullptr};
  ScratchDirectory directory{L"sonvire correction tip"};
};

TEST_F(CorrectionTipTest, TheTipFollowsTheCountsAndTheLabelKeepsItsText) {
  RelayWindow window;
  HWND frame = window.GetHWND();
  EXPECT_EQ(TipText(frame), L"Delay corrections: none");

  EngineState().heldDrops = 2;
  EngineState().heldSilences = 1;
  for (int tick = 0; tick < ticksPerRefresh; ++tick) window.Elapsed();
  EXPECT_EQ(TipText(frame),
            L"Delay corrections: 3 (buffers left out: 2, buffers of silence added: 1)");
  EXPECT_EQ(WindowText(ChildControls(frame)[overflowLabelIndex]), L"Overflows   0");
  CloseAndDrain(frame);
}

TEST_F(CorrectionTipTest, WithTheHoldTurnedOffTheTipSaysSo) {
  ASSERT_TRUE(WriteTextFile(settingsPath.Text(), "[sonvire]\r\nholddelay=0\r\n"));
  RelayWindow window;
  EXPECT_EQ(TipText(window.GetHWND()), L"The delay is not held (holddelay=0)");
  CloseAndDrain(window.GetHWND());
}

}  // namespace
