// The real sonvire.exe driven from the keyboard as a user drives it: keys
// typed with SendInput into its window (this thread's input attached to the
// window's, the window in front), through its own message loop. Tab goes to
// the next stop and Shift+Tab to the one before, both wrapping at the ends;
// Ctrl+Tab stays with the control; the focus shows on every stop.
#include <gtest/gtest.h>

#include "tests/window/WindowTestSupport.h"

namespace {

const DWORD keyAnswerMs = 10000;  // Wine answers within milliseconds; far more on a busy machine

// The stops in their order: every control that takes the focus from the keyboard.
const ControlIndex tabStops[] = {inputDeviceListIndex, outputDeviceListIndex, bufferCountBoxIndex,
                                 bufferSizeListIndex,  browseButtonIndex,     configButtonIndex,
                                 startButtonIndex,     aboutButtonIndex,      bypassCheckIndex,
                                 frameRateListIndex,   channelsListIndex,     bitsListIndex};
const int stopCount = static_cast<int>(std::size(tabStops));

// Keys typed while it lives go to `window`'s thread, as if typed there.
class KeyboardOf {
 public:
  explicit KeyboardOf(HWND window)
      : thread(GetWindowThreadProcessId(window, nullptr)),
        attached(AttachThreadInput(GetCurrentThreadId(), thread, TRUE) != FALSE) {
    SetForegroundWindow(window);
  }
  ~KeyboardOf() {
    if (attached) AttachThreadInput(GetCurrentThreadId(), thread, FALSE);
  }
  KeyboardOf(const KeyboardOf&) = delete;
  KeyboardOf& operator=(const KeyboardOf&) = delete;

  // The keys pressed in order, and let go in the reverse order.
  void Type(std::initializer_list<WORD> keys) {
    std::vector<INPUT> strokes;
    for (WORD key : keys) strokes.push_back(Stroke(key, 0));
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) strokes.push_back(Stroke(*key, KEYEVENTF_KEYUP));
    SendInput(static_cast<UINT>(strokes.size()), strokes.data(), sizeof(INPUT));
  }
  HWND Focus() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
  }
  bool FocusComesTo(HWND control) const {
    for (DWORD waited = 0; Focus() != control; waited += 10) {
      if (waited >= keyAnswerMs) return false;
      Sleep(10);
    }
    return true;
  }

  const DWORD thread;
  const bool attached;

 private:
  static INPUT Stroke(WORD key, DWORD flags) {
    INPUT stroke = {};
    stroke.type = INPUT_KEYBOARD;
    stroke.ki.wVk = key;
    stroke.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    stroke.ki.dwFlags = flags;
    return stroke;
  }
};

// The control's pixels on the screen, as drawn now.
std::vector<DWORD> Pixels(HWND control) {
  RECT place;
  GetWindowRect(control, &place);
  const int width = place.right - place.left;
  const int height = place.bottom - place.top;
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
  HDC screen = GetDC(nullptr);
  HDC copy = CreateCompatibleDC(screen);
  HBITMAP image = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(copy, image);
  BitBlt(copy, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
  SelectObject(copy, previous);
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  GetDIBits(copy, image, 0, height, pixels.data(), &format, DIB_RGB_COLORS);
  DeleteObject(image);
  DeleteDC(copy);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The control comes to look other than `unfocused` (its focus is drawn; an
// edit box's caret blinks, so it is watched until it shows).
bool LooksFocused(HWND control, const std::vector<DWORD>& unfocused) {
  for (DWORD waited = 0; Pixels(control) == unfocused; waited += 20) {
    if (waited >= keyAnswerMs) return false;
    Sleep(20);
  }
  return true;
}

class SonvireKeyboard : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CopyFileTo(ProgramPath(L"sonvire.exe"), directory.File(L"sonvire.exe"))); }
  ScratchDirectory directory{L"sonvire keyboard"};
};

TEST_F(SonvireKeyboard, TabGoesForwardShiftTabBackBothWrapCtrlTabStaysAndTheFocusShows) {
  ChildProcess sonvire(L"\"" + directory.File(L"sonvire.exe") + L"\"", directory.Path());
  ASSERT_TRUE(sonvire.Started());
  HWND frame = sonvire.WaitForWindow(nullptr, L"Sonvire", INFINITE);
  ASSERT_NE(frame, nullptr);
  const std::vector<HWND> controls = ChildControls(frame);
  ASSERT_EQ(controls.size(), static_cast<size_t>(controlCount));
  std::vector<HWND> stops;
  for (ControlIndex stop : tabStops) stops.push_back(controls[stop]);
  for (HWND control : controls) {
    const bool stop = std::find(stops.begin(), stops.end(), control) != stops.end();
    EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0, stop) << WindowClass(control).c_str();
  }

  KeyboardOf keyboard(frame);
  ASSERT_TRUE(keyboard.attached);
  for (int i = 0; i < stopCount; ++i) {
    HWND stop = stops[i];
    HWND next = stops[(i + 1) % stopCount];
    HWND before = stops[(i + stopCount - 1) % stopCount];
    SCOPED_TRACE(testing::Message() << "from stop " << i << ", " << WindowClass(stop).c_str());

    SetFocus(stop);
    ASSERT_TRUE(keyboard.FocusComesTo(stop));
    const std::vector<DWORD> nextUnfocused = Pixels(next);
    keyboard.Type({VK_TAB});
    EXPECT_TRUE(keyboard.FocusComesTo(next)) << "Tab";
    EXPECT_TRUE(LooksFocused(next, nextUnfocused)) << "no focus shown on stop " << (i + 1) % stopCount;

    SetFocus(stop);
    ASSERT_TRUE(keyboard.FocusComesTo(stop));
    keyboard.Type({VK_SHIFT, VK_TAB});
    EXPECT_TRUE(keyboard.FocusComesTo(before)) << "Shift+Tab";

    // Had Ctrl+Tab moved on, the Shift+Tab after it would come back here.
    SetFocus(stop);
    ASSERT_TRUE(keyboard.FocusComesTo(stop));
    keyboard.Type({VK_CONTROL, VK_TAB});
    keyboard.Type({VK_SHIFT, VK_TAB});
    EXPECT_TRUE(keyboard.FocusComesTo(before)) << "Ctrl+Tab, then Shift+Tab";
  }

  PostMessageW(frame, WM_CLOSE, 0, 0);
  DWORD exitCode = 99;
  ASSERT_TRUE(sonvire.WaitForExit(INFINITE, &exitCode));
  EXPECT_EQ(exitCode, 0u);
}

}  // namespace
