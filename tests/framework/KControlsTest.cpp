// The standard controls under a real frame: what they are made with, what
// their setters do to the native window (read back with Win32 calls), and
// how clicks and selections reach their listeners through the frame.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/KControls.h"
#include "framework/KRuntime.h"
#include "framework/KUtilities.h"
#include "tests/framework/TestFrame.h"
#include "tests/support/TestSupport.h"

namespace {

std::wstring NativeText(HWND window) {
  std::vector<wchar_t> buffer(GetWindowTextLengthW(window) + 1);
  GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
  return buffer.data();
}

// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

DWORD NativeStyle(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)); }

std::vector<std::wstring> ComboItems(HWND combo) {
  std::vector<std::wstring> items;
  int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    std::vector<wchar_t> buffer(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) + 1);
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer.data()));
    items.push_back(buffer.data());
  }
  return items;
}

int ComboSelection(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)); }

HFONT DefaultGuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// What CreateWindowExW was asked for: the first window that this thread
// creates while the recorder lives (a combo box makes its list after itself).
// A made control's own styles show only what its class left of them (a
// combo box hands its scroll bar to its list), so the request is read.
class CreationRequest {
 public:
  CreationRequest() : hook(SetWindowsHookExW(WH_CBT, Record, nullptr, GetCurrentThreadId())) { current = this; }
  ~CreationRequest() {
    UnhookWindowsHookEx(hook);
    current = nullptr;
  }
  CreationRequest(const CreationRequest&) = delete;
  CreationRequest& operator=(const CreationRequest&) = delete;

  bool seen = false;
  std::wstring className;
  std::wstring text;
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0, y = 0, width = 0, height = 0;

 private:
  static LRESULT CALLBACK Record(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && current && !current->seen) {
      const CREATESTRUCTW* request = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
      current->seen = true;
      if (HIWORD(reinterpret_cast<UINT_PTR>(request->lpszClass))) current->className = request->lpszClass;
      if (request->lpszName) current->text = request->lpszName;
      current->style = static_cast<DWORD>(request->style);
      current->exStyle = request->dwExStyle;
      current->x = request->x;
      current->y = request->y;
      current->width = request->cx;
      current->height = request->cy;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static CreationRequest* current;
  HHOOK hook;
};

CreationRequest* CreationRequest::current = nullptr;

struct ControlDefaults {
  const char* name;
  std::function<KComponent*()> make;
  const wchar_t* windowClass;
  const wchar_t* text;
  int width;
  int height;  // for a combo box with the dropped-down list
  DWORD style;
  DWORD exStyle;
  bool sendsFont;
};

void PrintTo(const ControlDefaults& row, std::ostream* out) { *out << row.name; }

const ControlDefaults controlDefaults[] = {
    {"KButton", [] { return new KButton; }, L"BUTTON", L"Button", 100, 30, 0x44014000, 0x100, true},
    {"KTickBox", [] { return new KTickBox; }, L"BUTTON", L"CheckBox", 100, 30, 0x44014003, 0x100, true},
    {"KGroupFrame", [] { return new KGroupFrame; }, L"BUTTON", L"GroupBox", 100, 100, 0x44000007, 0x100, true},
    {"KDropDown", [] { return new KDropDown; }, L"COMBOBOX", L"", 100, 100, 0x44210003, 0x300, true},
    {"KStaticText", [] { return new KStaticText; }, L"STATIC", L"Label", 100, 25, 0x44004000, 0x100, true},
    {"KMeter", [] { return new KMeter; }, L"msctls_progress32", L"", 100, 20, 0x44000000, 0x100, false},
    {"KTextBox", [] { return new KTextBox; }, L"EDIT", L"", 100, 20, 0x44010080, 0x300, true},
    {"KNumberBox", [] { return new KNumberBox; }, L"EDIT", L"", 100, 20, 0x44012080, 0x300, true},
};

class ControlDefaultsTest : public ::testing::TestWithParam<ControlDefaults> {};

TEST_P(ControlDefaultsTest, IsMadeWithItsClassStylesAndSizeAtTheParentsCorner) {
  const ControlDefaults& expected = GetParam();
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  std::unique_ptr<KComponent> control(expected.make());

  EXPECT_STREQ(control->GetWindowClassName().Text(), expected.windowClass);
  EXPECT_STREQ(control->GetText().Text(), expected.text);
  EXPECT_EQ(control->GetX(), 0);
  EXPECT_EQ(control->GetY(), 0);
  EXPECT_EQ(control->GetWidth(), expected.width);
  EXPECT_EQ(control->GetHeight(), expected.height);
  EXPECT_EQ(control->GetStyle(), expected.style);
  EXPECT_EQ(control->GetExStyle(), expected.exStyle);
  EXPECT_EQ(control->GetFont(), SharedDefaultFont());
  EXPECT_FALSE(control->Create()) << "a control without a parent makes no window";
  EXPECT_EQ(control->GetHWND(), nullptr);

  CreationRequest request;
  ASSERT_TRUE(frame.PlaceChild(control.get()));
  ASSERT_TRUE(request.seen);
  EXPECT_EQ(request.className, expected.windowClass);
  EXPECT_EQ(request.text, expected.text);
  EXPECT_EQ(request.style, expected.style);
  // The system keeps WS_EX_WINDOWEDGE only on windows with a dialog frame,
  // and takes it off before any hook sees the request.
  EXPECT_EQ(request.exStyle, expected.exStyle & ~WS_EX_WINDOWEDGE);
  EXPECT_EQ(request.x, 0);
  EXPECT_EQ(request.y, 0);
  EXPECT_EQ(request.width, expected.width);
  EXPECT_EQ(request.height, expected.height);

  HWND window = control->GetHWND();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(lstrcmpiW(WindowClass(window).c_str(), expected.windowClass), 0) << WindowClass(window).c_str();
  EXPECT_EQ(GetParent(window), frame.GetHWND());
  EXPECT_EQ(NativeText(window), expected.text);
  EXPECT_TRUE(NativeStyle(window) & WS_VISIBLE);
  EXPECT_TRUE(IsWindowEnabled(window));
  RECT rect = RectInParent(window);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right - rect.left, expected.width);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  EXPECT_EQ(font, expected.sendsFont ? DefaultGuiFont() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryControl, ControlDefaultsTest, ::testing::ValuesIn(controlDefaults),
                         [](const ::testing::TestParamInfo<ControlDefaults>& info) {
                           return std::string(info.param.name);
                         });

TEST(ControlClassName, UsesUpOneGeneratedNumberAnyway) {
  KString next = GetFrameworkRegistry()->NextClassName();
  KStaticText label;
  KString after = GetFrameworkRegistry()->NextClassName();
  // "ZEP_<module>_<n>": the label took the number between the two.
  std::wstring before = next.Text(), later = after.Text();
  int first = std::stoi(before.substr(before.rfind(L'_') + 1));
  int second = std::stoi(later.substr(later.rfind(L'_') + 1));
  EXPECT_EQ(second, first + 2);
}

class ButtonRecorder : public KButtonListener {
 public:
  void ButtonPressed(KButton* button) override {
    pressed.push_back(button);
    if (tickBox && button == tickBox) tickStates.push_back(tickBox->IsChecked());
  }
  KTickBox* tickBox = nullptr;
  std::vector<KButton*> pressed;
  std::vector<bool> tickStates;  // IsChecked as the listener saw it
};

class DropDownRecorder : public KDropDownListener {
 public:
  void SelectionMade(KDropDown* dropDown) override { chosen.push_back(dropDown); }
  std::vector<KDropDown*> chosen;
};

// A frame with one of each control, configured before the frame makes them.
class EveryControlTest : public ::testing::Test {
 protected:
  // The frame stays hidden: showing a top-level window costs Wine seconds.
  void SetUp() override { ASSERT_TRUE(frame.Create()); }

  void Configure() {
    button.SetText(L"Start");
    button.SetPosition(10, 10);
    button.SetSize(90, 28);
    tickBox.SetText(L"Bypass");
    tickBox.SetPosition(110, 10);
    tickBox.SetChecked(true);
    group.SetText(L"Devices");
    group.SetPosition(10, 50);
    group.SetSize(300, 150);
    dropDown.SetPosition(20, 70);
    dropDown.SetSize(200, 120);
    dropDown.AppendItem(L"Microsoft Soundmapper");
    dropDown.AppendItem(L"Line In");
    dropDown.AppendItem(L"Loopback");
    dropDown.SetSelection(1);
    label.SetText(L"Overflows: 0");
    label.SetPosition(20, 110);
    meter.SetPosition(20, 140);
    meter.SetSize(200, 18);
    meter.SetValue(50);
    textBox.SetText(L"plugin.dll");
    textBox.SetPosition(330, 10);
    textBox.SetSize(200, 22);
    numberBox.SetText(L"1024");
    numberBox.SetPosition(330, 40);
  }

  bool PlaceAll() {
    for (KComponent* control : Controls())
      if (!frame.PlaceChild(control)) return false;
    return true;
  }

  std::vector<KComponent*> Controls() {
    return {&button, &tickBox, &group, &dropDown, &label, &meter, &textBox, &numberBox};
  }

  TestFrame frame;
  KButton button;
  KTickBox tickBox;
  KGroupFrame group;
  KDropDown dropDown;
  KStaticText label;
  KMeter meter;
  KTextBox textBox;
  KNumberBox numberBox;
};

TEST_F(EveryControlTest, IsCreatedFromItsStoredState) {
  Configure();
  button.SetEnabled(false);
  label.SetVisible(false);
  ASSERT_TRUE(PlaceAll());

  EXPECT_EQ(NativeText(button.GetHWND()), L"Start");
  EXPECT_FALSE(IsWindowEnabled(button.GetHWND()));
  RECT rect = RectInParent(button.GetHWND());
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 10);
  EXPECT_EQ(rect.right - rect.left, 90);
  EXPECT_EQ(rect.bottom - rect.top, 28);
  EXPECT_EQ(NativeText(tickBox.GetHWND()), L"Bypass");
  EXPECT_EQ(SendMessageW(tickBox.GetHWND(), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(NativeText(group.GetHWND()), L"Devices");
  EXPECT_EQ(ComboItems(dropDown.GetHWND()),
            (std::vector<std::wstring>{L"Microsoft Soundmapper", L"Line In", L"Loopback"}));
  EXPECT_EQ(ComboSelection(dropDown.GetHWND()), 1);
  EXPECT_FALSE(NativeStyle(label.GetHWND()) & WS_VISIBLE);
  EXPECT_TRUE(NativeStyle(meter.GetHWND()) & WS_VISIBLE);
  EXPECT_EQ(SendMessageW(meter.GetHWND(), PBM_GETPOS, 0, 0), 50);
  EXPECT_EQ(SendMessageW(meter.GetHWND(), PBM_GETRANGE, TRUE, 0), 0) << "low end of the range";
  EXPECT_EQ(SendMessageW(meter.GetHWND(), PBM_GETRANGE, FALSE, 0), 100) << "high end of the range";
  EXPECT_EQ(NativeText(textBox.GetHWND()), L"plugin.dll");
  EXPECT_EQ(NativeText(numberBox.GetHWND()), L"1024");
}

TEST_F(EveryControlTest, SettersReachTheCreatedWindows) {
  ASSERT_TRUE(PlaceAll());
  int offset = 0;
  for (KComponent* control : Controls()) {
    SCOPED_TRACE(WindowClass(control->GetHWND()).c_str());
    HWND window = control->GetHWND();
    offset += 7;
    control->SetPosition(offset, offset + 3);
    control->SetSize(150, 40);
    control->SetEnabled(false);
    RECT rect = RectInParent(window);
    EXPECT_EQ(rect.left, offset);
    EXPECT_EQ(rect.top, offset + 3);
    EXPECT_EQ(rect.right - rect.left, 150);
    EXPECT_FALSE(IsWindowEnabled(window));
    control->SetVisible(false);
    EXPECT_FALSE(NativeStyle(window) & WS_VISIBLE);
  }
  // A drop-down list shows only its items, and a meter no text.
  for (KComponent* control : {static_cast<KComponent*>(&button), static_cast<KComponent*>(&tickBox),
                              static_cast<KComponent*>(&group), static_cast<KComponent*>(&label),
                              static_cast<KComponent*>(&textBox), static_cast<KComponent*>(&numberBox)}) {
    control->SetText(L"changed 12ab");
    EXPECT_EQ(NativeText(control->GetHWND()), L"changed 12ab") << WindowClass(control->GetHWND()).c_str();
  }

  tickBox.SetChecked(true);
  EXPECT_EQ(SendMessageW(tickBox.GetHWND(), BM_GETCHECK, 0, 0), BST_CHECKED);
  tickBox.SetChecked(false);
  EXPECT_EQ(SendMessageW(tickBox.GetHWND(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  meter.SetValue(75);
  EXPECT_EQ(SendMessageW(meter.GetHWND(), PBM_GETPOS, 0, 0), 75);
  EXPECT_EQ(meter.GetValue(), 75);
}

// A text set again unchanged, or a meter set to the value it has, sends its
// window nothing. The text compared is the one the window shows, whoever set
// it, and one that may match only the part of a long text that was read back
// is set all the same.
TEST_F(EveryControlTest, UnchangedTextAndValueSendTheirWindowNothing) {
  label.SetTextIfDifferent(L"Overflows   0");  // no window yet: kept for Create
  meter.SetValue(40);
  ASSERT_TRUE(PlaceAll());
  HWND labelWindow = label.GetHWND();
  HWND meterWindow = meter.GetHWND();
  EXPECT_EQ(NativeText(labelWindow), L"Overflows   0");

  SentMessageLog sent;
  label.SetTextIfDifferent(L"Overflows   0");
  meter.SetValue(40);
  EXPECT_EQ(sent.Count(labelWindow, WM_SETTEXT), 0);
  EXPECT_EQ(sent.Count(meterWindow, PBM_SETPOS), 0);
  label.SetTextIfDifferent(L"Overflows   1");
  meter.SetValue(41);
  EXPECT_EQ(sent.Count(labelWindow, WM_SETTEXT), 1);
  EXPECT_EQ(sent.Count(meterWindow, PBM_SETPOS), 1);
  EXPECT_EQ(NativeText(labelWindow), L"Overflows   1");
  EXPECT_EQ(SendMessageW(meterWindow, PBM_GETPOS, 0, 0), 41);

  SetWindowTextW(labelWindow, L"set by another hand");
  label.SetTextIfDifferent(L"Overflows   1");
  EXPECT_EQ(NativeText(labelWindow), L"Overflows   1");

  // A long text, then the part of it that fits the comparison's buffer.
  for (size_t length : {300, 255}) {
    std::wstring text(length, L'x');
    label.SetTextIfDifferent(text.c_str());
    EXPECT_EQ(NativeText(labelWindow), text);
  }
}

TEST_F(EveryControlTest, DropDownKeepsItsListAndTheWindowsListTogether) {
  EXPECT_EQ(dropDown.GetSelection(), -1);
  dropDown.AppendItem(L"One");
  dropDown.AppendItem(L"Two");
  dropDown.SetSelection(1);
  EXPECT_EQ(dropDown.GetSelection(), -1) << "without a window nothing is selected";
  EXPECT_STREQ(dropDown.GetSelectedText().Text(), L"");
  ASSERT_TRUE(frame.PlaceChild(&dropDown));
  HWND combo = dropDown.GetHWND();
  EXPECT_EQ(dropDown.GetSelection(), 1);
  EXPECT_STREQ(dropDown.GetSelectedText().Text(), L"Two");

  dropDown.AppendItem(L"Three");
  dropDown.AppendItem(L"");
  EXPECT_EQ(ComboItems(combo), (std::vector<std::wstring>{L"One", L"Two", L"Three", L""}));
  EXPECT_EQ(dropDown.CountItems(), 4);
  EXPECT_EQ(dropDown.FindItem(L"Three"), 2);
  EXPECT_EQ(dropDown.FindItem(L""), -1) << "an empty text never matches";
  EXPECT_EQ(dropDown.FindItem(L"Four"), -1);

  SendMessageW(combo, CB_SETCURSEL, 2, 0);  // as the user would
  EXPECT_EQ(dropDown.GetSelection(), 2);
  EXPECT_STREQ(dropDown.GetSelectedText().Text(), L"Three");

  dropDown.RemoveItemAt(0);
  EXPECT_EQ(ComboItems(combo), (std::vector<std::wstring>{L"Two", L"Three", L""}));
  dropDown.RemoveItemAt(3);
  dropDown.RemoveItemAt(-1);
  EXPECT_EQ(dropDown.CountItems(), 3);
  EXPECT_EQ(ComboItems(combo).size(), 3u);
  dropDown.RemoveItemByText(L"Three");
  EXPECT_EQ(ComboItems(combo), (std::vector<std::wstring>{L"Two", L""}));
  dropDown.RemoveItemByText(L"Absent");
  EXPECT_EQ(dropDown.CountItems(), 2);

  dropDown.SetSelection(0);
  EXPECT_EQ(ComboSelection(combo), 0);
  dropDown.SetSelection(-1);
  EXPECT_EQ(ComboSelection(combo), CB_ERR);
  EXPECT_STREQ(dropDown.GetSelectedText().Text(), L"");
  dropDown.SetSelection(1);
  dropDown.SetSelection(2);  // past the last item: no selection, not the old one
  EXPECT_EQ(ComboSelection(combo), CB_ERR);

  dropDown.ClearItems();
  EXPECT_EQ(dropDown.CountItems(), 0);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
  dropDown.AppendItem(L"Again");
  EXPECT_EQ(ComboItems(combo), (std::vector<std::wstring>{L"Again"}));
}

TEST_F(EveryControlTest, TextBoxReadsWhatTheWindowHolds) {
  ASSERT_TRUE(PlaceAll());
  std::wstring typed(300, L'x');
  SetWindowTextW(textBox.GetHWND(), typed.c_str());
  EXPECT_EQ(std::wstring(textBox.GetText().Text()), typed);
  SetWindowTextW(textBox.GetHWND(), L"");
  EXPECT_STREQ(textBox.GetText().Text(), L"");
  SetWindowTextW(numberBox.GetHWND(), L"512");
  EXPECT_STREQ(numberBox.GetText().Text(), L"512");
  EXPECT_STREQ(label.GetText().Text(), L"Label") << "other controls answer from the stored text";
}

TEST_F(EveryControlTest, ClicksAndSelectionsReachTheListeners) {
  ButtonRecorder buttons;
  buttons.tickBox = &tickBox;
  DropDownRecorder dropDowns;
  button.SetListener(&buttons);
  tickBox.SetListener(&buttons);
  dropDown.SetListener(&dropDowns);
  EXPECT_EQ(button.GetListener(), &buttons);
  dropDown.AppendItem(L"Line In");
  ASSERT_TRUE(PlaceAll());

  SendMessageW(button.GetHWND(), BM_CLICK, 0, 0);
  ASSERT_EQ(buttons.pressed, (std::vector<KButton*>{&button}));

  SendMessageW(tickBox.GetHWND(), BM_CLICK, 0, 0);
  SendMessageW(tickBox.GetHWND(), BM_CLICK, 0, 0);
  EXPECT_EQ(buttons.pressed, (std::vector<KButton*>{&button, &tickBox, &tickBox}));
  EXPECT_EQ(buttons.tickStates, (std::vector<bool>{true, false}));
  EXPECT_FALSE(tickBox.IsChecked());

  SendMessageW(frame.GetHWND(), WM_COMMAND, MAKEWPARAM(0, CBN_SELENDOK),
               reinterpret_cast<LPARAM>(dropDown.GetHWND()));
  EXPECT_EQ(dropDowns.chosen, (std::vector<KDropDown*>{&dropDown}));

  button.SetListener(nullptr);
  SendMessageW(button.GetHWND(), BM_CLICK, 0, 0);
  EXPECT_EQ(buttons.pressed.size(), 3u) << "a button without a listener tells no one";
}

}  // namespace
