#include <gtest/gtest.h>

#include "framework/KControls.h"
#include "framework/KRuntime.h"
#include "tests/framework/TestFrame.h"

namespace {

// Repeat count 1 and the Tab key's scan code (15), as the keyboard sends it.
const LPARAM tabKeyData = 1 | (15 << 16);

// Counts the Tab key presses and Tab characters dispatched to its own window,
// and the requests to show the focus from now on that reach it.
template <typename Base>
class TabCounting : public Base {
 public:
  int tabKeys = 0;
  int tabCharacters = 0;
  int focusShown = 0;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (window == this->GetHWND() && wParam == VK_TAB) {
      if (message == WM_KEYDOWN) ++tabKeys;
      if (message == WM_CHAR) ++tabCharacters;
    }
    if (window == this->GetHWND() && message == WM_CHANGEUISTATE && wParam == MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS))
      ++focusShown;
    return Base::WindowProc(window, message, wParam, lParam);
  }
};

// Posts one Tab key press to `target`, then the quit message, and runs the loop until it ends.
void RunLoopOverTab(HWND target) {
  PostMessageW(target, WM_KEYDOWN, VK_TAB, tabKeyData);
  PostQuitMessage(0);
  RunMessageLoop();
}

// Holds Shift and Ctrl as the thread's key state says, for as long as it lives.
class HeldKeys {
 public:
  HeldKeys(bool shift, bool control) {
    GetKeyboardState(saved);
    BYTE state[256];
    GetKeyboardState(state);
    const BYTE down = 0x80;  // the high bit marks a key that is down
    state[VK_SHIFT] = shift ? down : 0;
    state[VK_CONTROL] = control ? down : 0;
    SetKeyboardState(state);
  }
  ~HeldKeys() { SetKeyboardState(saved); }
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

 private:
  BYTE saved[256];
};

enum class Focus { firstButton, secondButton, thirdButton, frame };

struct TabCase {
  const char* name;
  Focus start;
  bool shift;
  bool control;
  Focus focus;
  bool dispatched;
};

class TabKeys : public ::testing::TestWithParam<TabCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.Create());
    first.SetPosition(10, 10);
    second.SetPosition(10, 50);
    third.SetPosition(10, 90);
    ASSERT_TRUE(frame.PlaceChild(&first));
    ASSERT_TRUE(frame.PlaceChild(&second));
    ASSERT_TRUE(frame.PlaceChild(&third));
  }
  HWND Window(Focus which) {
    switch (which) {
      case Focus::firstButton: return first.GetHWND();
      case Focus::secondButton: return second.GetHWND();
      case Focus::thirdButton: return third.GetHWND();
      case Focus::frame: break;
    }
    return frame.GetHWND();
  }

  TabCounting<TestFrame> frame;
  TabCounting<KButton> first, second, third;
};

TEST_P(TabKeys, MoveTheFocusOrReachTheFocusedWindow) {
  const TabCase& c = GetParam();
  HWND start = Window(c.start);
  SetFocus(start);
  ASSERT_EQ(GetFocus(), start);
  {
    HeldKeys keys(c.shift, c.control);
    RunLoopOverTab(start);
  }
  EXPECT_EQ(GetFocus(), Window(c.focus));
  EXPECT_EQ(first.tabKeys + second.tabKeys + third.tabKeys + frame.tabKeys, c.dispatched ? 1 : 0);
  // A Tab that moved the focus has the frame show it from now on.
  EXPECT_EQ(frame.focusShown, c.dispatched ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TabKeys,
    ::testing::Values(TabCase{"TabInAChild", Focus::firstButton, false, false, Focus::secondButton, false},
                      TabCase{"TabOnTheLastWrapsToTheFirst", Focus::thirdButton, false, false, Focus::firstButton,
                              false},
                      TabCase{"ShiftTabGoesBack", Focus::secondButton, true, false, Focus::firstButton, false},
                      TabCase{"ShiftTabOnTheFirstWrapsToTheLast", Focus::firstButton, true, false,
                              Focus::thirdButton, false},
                      TabCase{"CtrlTabInAChild", Focus::firstButton, false, true, Focus::firstButton, true},
                      TabCase{"CtrlShiftTabInAChild", Focus::secondButton, true, true, Focus::secondButton, true},
                      TabCase{"TabOnTheFrame", Focus::frame, false, false, Focus::firstButton, false},
                      TabCase{"ShiftTabOnTheFrame", Focus::frame, true, false, Focus::thirdButton, false},
                      TabCase{"CtrlTabOnTheFrame", Focus::frame, false, true, Focus::firstButton, false}),
    [](const ::testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

TEST(TabWithoutATabStop, IsTranslatedAndDispatchedLikeAnyKey) {
  TabCounting<TestFrame> frame;
  ASSERT_TRUE(frame.Create());
  SetFocus(frame.GetHWND());
  ASSERT_EQ(GetFocus(), frame.GetHWND());
  RunLoopOverTab(frame.GetHWND());
  EXPECT_EQ(GetFocus(), frame.GetHWND());
  EXPECT_EQ(frame.tabKeys, 1);
  EXPECT_EQ(frame.tabCharacters, 1);
}

}  // namespace
