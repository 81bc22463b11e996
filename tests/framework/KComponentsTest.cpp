#include <gtest/gtest.h>

#include <string>

#include "framework/KComponents.h"
#include "framework/KControls.h"
#include "framework/KRuntime.h"
#include "framework/KTicker.h"
#include "tests/framework/RecordingWindow.h"
#include "tests/framework/TestFrame.h"

namespace {

bool ClassExists(const wchar_t* className) {
  WNDCLASSEXW record = {};
  record.cbSize = sizeof(record);
  return GetClassInfoExW(GetModuleHandleW(nullptr), className, &record) != 0;
}

std::wstring TextOf(HWND window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return buffer;
}

// A KWindow's default OnDestroy posts the quit message; the tests take it off again.
bool TakeQuitMessage() {
  MSG message;
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

struct DefaultsCase {
  const char* name;
  KComponent* (*make)();
  const wchar_t* text;
  int width;
  int height;
  DWORD style;
  DWORD exStyle;
  UINT classStyle;
  bool shownByCreate;
};

class ComponentDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(ComponentDefaults, FieldsClassRecordCreationAndTheClassGoingWithTheObject) {
  const DefaultsCase& expected = GetParam();
  KComponent* component = expected.make();
  EXPECT_STREQ(component->GetText().Text(), expected.text);
  EXPECT_EQ(component->GetX(), CW_USEDEFAULT);
  EXPECT_EQ(component->GetY(), CW_USEDEFAULT);
  EXPECT_EQ(component->GetWidth(), expected.width);
  EXPECT_EQ(component->GetHeight(), expected.height);
  EXPECT_EQ(component->GetStyle(), expected.style);
  EXPECT_EQ(component->GetExStyle(), expected.exStyle);
  EXPECT_EQ(component->GetParentHWND(), nullptr);
  EXPECT_EQ(component->GetHWND(), nullptr);
  EXPECT_FALSE(component->IsVisible());
  EXPECT_TRUE(component->IsEnabled());

  ASSERT_TRUE(component->Create());
  HWND window = component->GetHWND();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(TextOf(window), expected.text);
  EXPECT_EQ(IsWindowVisible(window) != 0, expected.shownByCreate);
  EXPECT_EQ(component->IsVisible(), expected.shownByCreate);
  EXPECT_TRUE(IsWindowEnabled(window));

  KString className = component->GetWindowClassName();
  WNDCLASSEXW record = {};
  record.cbSize = sizeof(record);
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), className.Text(), &record));
  EXPECT_EQ(record.style, expected.classStyle);
  EXPECT_EQ(record.lpfnWndProc, FrameworkWindowProc);
  EXPECT_EQ(record.hCursor, LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(record.hbrBackground, GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_EQ(record.hIcon, nullptr);

  DestroyWindow(window);
  TakeQuitMessage();
  EXPECT_TRUE(ClassExists(className.Text()));
  delete component;
  EXPECT_FALSE(ClassExists(className.Text()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ComponentDefaults,
    ::testing::Values(
        DefaultsCase{"KComponent", []() -> KComponent* { return new KComponent; }, L"", CW_USEDEFAULT,
                     CW_USEDEFAULT, 0, 0, 0, true},
        DefaultsCase{"KWindow", []() -> KComponent* { return new KWindow; }, L"KWindow", 400, 200, 0x80000000,
                     0x00050010, 0x23, false},
        DefaultsCase{"KFrame", []() -> KComponent* { return new KFrame; }, L"KFrame", 400, 200, 0x80CA0000,
                     0x00050010, 0x23, false},
        DefaultsCase{"KDialog", []() -> KComponent* { return new KDialog; }, L"KDialog", 400, 200, 0x80C80000,
                     0x00050010, 0x23, false}),
    [](const ::testing::TestParamInfo<DefaultsCase>& info) { return std::string(info.param.name); });

// Names a class that exists already, so its registration must fail.
class WindowOfTakenClass : public KWindow {
 public:
  explicit WindowOfTakenClass(const wchar_t* taken) {
    className = taken;
    classRecord.lpszClassName = className.Text();
  }
};

TEST(ComponentCreate, AFailedRegistrationCreatesNothingAndUnregistersNothing) {
  RegisterRecordingClass();
  {
    WindowOfTakenClass window(recordingClassName);
    EXPECT_FALSE(window.Create());
    EXPECT_EQ(window.GetHWND(), nullptr);
  }
  EXPECT_TRUE(ClassExists(recordingClassName));
}

TEST(ComponentSetters, ApplyToTheWindowOnceItExists) {
  TestFrame frame;
  frame.SetText(L"before");
  ASSERT_TRUE(frame.Create());
  HWND window = frame.GetHWND();
  EXPECT_EQ(TextOf(window), L"before");
  EXPECT_FALSE(IsWindowVisible(window));

  frame.SetText(L"after");
  EXPECT_EQ(TextOf(window), L"after");
  EXPECT_STREQ(frame.GetText().Text(), L"after");
  frame.SetVisible(true);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(frame.IsVisible());
  frame.SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(window));
  EXPECT_FALSE(frame.IsEnabled());
}

TEST(ComponentSetters, SetPositionRaisesTheWindowAboveItsSiblings) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  KStaticText first, second;
  ASSERT_TRUE(frame.PlaceChild(&first));
  ASSERT_TRUE(frame.PlaceChild(&second));
  KStaticText& below = GetWindow(frame.GetHWND(), GW_CHILD) == first.GetHWND() ? second : first;
  below.SetPosition(5, 5);
  EXPECT_EQ(GetWindow(frame.GetHWND(), GW_CHILD), below.GetHWND());
}

TEST(PlaceChild, NeedsAChildAndAWindowOfItsOwn) {
  TestFrame frame;
  KButton button;
  EXPECT_FALSE(frame.PlaceChild(&button));
  EXPECT_EQ(button.GetHWND(), nullptr);
  ASSERT_TRUE(frame.Create());
  EXPECT_FALSE(frame.PlaceChild(nullptr));
  EXPECT_TRUE(frame.PlaceChild(&button));
  EXPECT_EQ(GetParent(button.GetHWND()), frame.GetHWND());
  EXPECT_EQ(button.GetParentHWND(), frame.GetHWND());
}

TEST(InnerSize, GivesTheFrameExactlyTheAskedClientArea) {
  TestFrame frame;
  EXPECT_FALSE(frame.SetInnerSize(349, 296));
  int width = -1, height = -1;
  EXPECT_FALSE(frame.GetInnerSize(&width, &height));
  EXPECT_EQ(width, -1);

  ASSERT_TRUE(frame.Create());
  ASSERT_TRUE(frame.SetInnerSize(349, 296));
  RECT client;
  GetClientRect(frame.GetHWND(), &client);
  EXPECT_EQ(client.right - client.left, 349);
  EXPECT_EQ(client.bottom - client.top, 296);
  EXPECT_TRUE(frame.GetInnerSize(&width, nullptr));
  EXPECT_EQ(width, 349);
  EXPECT_TRUE(frame.GetInnerSize(nullptr, &height));
  EXPECT_EQ(height, 296);
  // The stored size is the outer one, as WM_SIZE reported it.
  RECT outer;
  GetWindowRect(frame.GetHWND(), &outer);
  EXPECT_EQ(frame.GetWidth(), outer.right - outer.left);
  EXPECT_GT(frame.GetHeight(), 296);
}

TEST(InnerSize, CountsAMenuBar) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  HMENU menu = CreateMenu();
  AppendMenuW(menu, MF_STRING, 1, L"File");
  SetMenu(frame.GetHWND(), menu);
  ASSERT_TRUE(frame.SetInnerSize(349, 296));
  int width = 0, height = 0;
  frame.GetInnerSize(&width, &height);
  EXPECT_EQ(width, 349);
  EXPECT_EQ(height, 296);
}

struct CentreCase {
  int screenWidth, screenHeight, width, height;
  LONG x, y;
};

class CentredPositionArithmetic : public ::testing::TestWithParam<CentreCase> {};

TEST_P(CentredPositionArithmetic, HalvesTruncatedTowardZero) {
  const CentreCase& c = GetParam();
  POINT origin = CentredPosition(c.screenWidth, c.screenHeight, c.width, c.height);
  EXPECT_EQ(origin.x, c.x);
  EXPECT_EQ(origin.y, c.y);
}

INSTANTIATE_TEST_SUITE_P(Screens, CentredPositionArithmetic,
                         ::testing::Values(CentreCase{1920, 1080, 400, 200, 760, 440},
                                           CentreCase{1280, 1024, 401, 201, 439, 411},
                                           // Larger than the screen: -101 / 2 is -50, not -51.
                                           CentreCase{300, 100, 401, 201, -50, -50}));

TEST(CentreOnScreen, UsesTheStoredSizeAndThePrimaryScreen) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  frame.SetSize(400, 200);
  frame.CentreOnScreen();
  RECT outer;
  GetWindowRect(frame.GetHWND(), &outer);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 400) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 200) / 2);
  EXPECT_EQ(frame.GetX(), outer.left);
  EXPECT_EQ(frame.GetY(), outer.top);
}

class GeometryFrame : public TestFrame {
 public:
  int positionChanges = 0;
  int sizeChanges = 0;
  void PositionChanged() override { ++positionChanges; }
  void SizeChanged() override { ++sizeChanges; }
};

TEST(GeometryRouting, StoresTheOuterRectangleThenTellsTheWindow) {
  GeometryFrame frame;
  ASSERT_TRUE(frame.Create());
  frame.positionChanges = frame.sizeChanges = 0;
  // Moved behind the component's back: only the routing can bring the fields up to date.
  MoveWindow(frame.GetHWND(), 70, 80, 300, 250, TRUE);
  EXPECT_EQ(frame.GetX(), 70);
  EXPECT_EQ(frame.GetY(), 80);
  EXPECT_EQ(frame.GetWidth(), 300);
  EXPECT_EQ(frame.GetHeight(), 250);
  EXPECT_EQ(frame.positionChanges, 1);
  EXPECT_EQ(frame.sizeChanges, 1);
}

class StubbornFrame : public TestFrame {
 public:
  int closeRequests = 0;
  void OnClose() override { ++closeRequests; }
};

TEST(CloseHandling, AnOnCloseThatDoesNotDestroyKeepsTheWindowOpen) {
  StubbornFrame frame;
  ASSERT_TRUE(frame.Create());
  EXPECT_EQ(SendMessageW(frame.GetHWND(), WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(frame.closeRequests, 1);
  EXPECT_TRUE(IsWindow(frame.GetHWND()));
}

TEST(CloseHandling, TheDefaultsDestroyTheWindowAndPostTheQuitMessage) {
  ASSERT_FALSE(TakeQuitMessage());
  KFrame frame;
  ASSERT_TRUE(frame.Create());
  HWND window = frame.GetHWND();
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(TakeQuitMessage());
  EXPECT_EQ(frame.GetHWND(), window);
}

// Exposes the class record that AttachToWindow fills from the existing class.
class AttachedComponent : public KComponent {
 public:
  const WNDCLASSEXW& ClassRecord() const { return classRecord; }
};

TEST(AttachToWindow, BindsAnExistingWindowAndReadsItsStateBack) {
  std::wstring longText(300, L'x');
  longText[254] = L'a';
  longText[255] = L'b';
  HWND window = CreateRecordingWindow(longText.c_str());
  ASSERT_NE(window, nullptr);
  {
    AttachedComponent component;
    component.AttachToWindow(window);
    EXPECT_EQ(component.GetHWND(), window);
    EXPECT_EQ(GetPropW(window, L"ZEP"), &component);
    EXPECT_EQ(GetPropW(window, L"ZEPOldProc"), reinterpret_cast<HANDLE>(RecordingProcedure));
    EXPECT_STREQ(static_cast<const wchar_t*>(GetPropW(window, L"ZEPClsName")), recordingClassName);
    EXPECT_EQ(GetWindowLongW(window, GWL_WNDPROC), reinterpret_cast<LONG>(FrameworkWindowProc));
    EXPECT_STREQ(component.GetWindowClassName().Text(), recordingClassName);
    EXPECT_EQ(component.ClassRecord().lpfnWndProc, RecordingProcedure);

    EXPECT_EQ(component.GetX(), 10);
    EXPECT_EQ(component.GetY(), 20);
    EXPECT_EQ(component.GetWidth(), 300);
    EXPECT_EQ(component.GetHeight(), 200);
    EXPECT_EQ(component.GetStyle(), static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)));
    EXPECT_EQ(component.GetExStyle(), static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
    EXPECT_FALSE(component.IsVisible());
    EXPECT_TRUE(component.IsEnabled());
    EXPECT_EQ(component.GetText().Length(), 255);
    EXPECT_EQ(component.GetText().CharAt(254), L'a');
    DestroyWindow(window);
  }
  // An attached component never registered the class, so it leaves it alone.
  EXPECT_TRUE(ClassExists(recordingClassName));
}

class RecordingButtonListener : public KButtonListener {
 public:
  KButton* pressed = nullptr;
  int presses = 0;
  void ButtonPressed(KButton* button) override {
    pressed = button;
    ++presses;
  }
};

class RecordingDropDownListener : public KDropDownListener {
 public:
  KDropDown* chosen = nullptr;
  int selections = 0;
  void SelectionMade(KDropDown* dropDown) override {
    chosen = dropDown;
    ++selections;
  }
};

class CountingTicker : public KTicker {
 public:
  int ticks = 0;
  void Elapsed() override { ++ticks; }
};

class RoutedWindow : public KWindow {
 public:
  int closeRequests = 0;
  int destroyCalls = 0;
  int positionChanges = 0;
  int sizeChanges = 0;
  void OnClose() override { ++closeRequests; }
  void OnDestroy() override { ++destroyCalls; }
  void PositionChanged() override { ++positionChanges; }
  void SizeChanged() override { ++sizeChanges; }
};

// A KWindow attached to a recording window: what its routing passes on as
// default processing arrives in the recorder's log.
class WindowRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder = CreateRecordingWindow();
    ASSERT_NE(recorder, nullptr);
    routed.AttachToWindow(recorder);
    button.SetListener(&buttonListener);
    tickBox.SetListener(&buttonListener);
    dropDown.SetListener(&dropDownListener);
    ASSERT_TRUE(routed.PlaceChild(&button));
    ASSERT_TRUE(routed.PlaceChild(&tickBox));
    ASSERT_TRUE(routed.PlaceChild(&dropDown));
    ClearRecording();
  }
  void TearDown() override {
    if (IsWindow(recorder)) DestroyWindow(recorder);
  }
  bool PassedOn(UINT message) { return CountRecorded(recorder, message) > 0; }

  HWND recorder = nullptr;
  RoutedWindow routed;
  KButton button;
  KTickBox tickBox;
  KDropDown dropDown;
  RecordingButtonListener buttonListener;
  RecordingDropDownListener dropDownListener;
};

TEST_F(WindowRouting, CloseGoesToOnCloseOnlyAndDestroyToOnDestroyOnly) {
  EXPECT_EQ(SendMessageW(recorder, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(routed.closeRequests, 1);
  EXPECT_FALSE(PassedOn(WM_CLOSE));
  EXPECT_TRUE(IsWindow(recorder));

  DestroyWindow(recorder);
  EXPECT_EQ(routed.destroyCalls, 1);
  EXPECT_FALSE(PassedOn(WM_DESTROY));
  EXPECT_TRUE(PassedOn(WM_NCDESTROY));
}

TEST_F(WindowRouting, MoveAndSizeTellTheWindowAndArePassedOn) {
  SendMessageW(recorder, WM_MOVE, 0, MAKELPARAM(1, 2));
  SendMessageW(recorder, WM_SIZE, SIZE_RESTORED, MAKELPARAM(3, 4));
  EXPECT_EQ(routed.positionChanges, 1);
  EXPECT_EQ(routed.sizeChanges, 1);
  EXPECT_EQ(routed.GetX(), 10);
  EXPECT_EQ(routed.GetWidth(), 300);
  EXPECT_TRUE(PassedOn(WM_MOVE));
  EXPECT_TRUE(PassedOn(WM_SIZE));
}

TEST_F(WindowRouting, TimerTicksReachOnlyARegisteredLiveTimer) {
  UINT forgottenId;
  {
    KTicker gone;
    forgottenId = gone.GetId();
  }
  CountingTicker ticker;
  const UINT unknownIds[] = {1000, ticker.GetId() + 1, forgottenId};
  for (UINT id : unknownIds) {
    SendMessageW(recorder, WM_TIMER, id, 0);
    EXPECT_EQ(CountRecorded(recorder, WM_TIMER, id), 1) << id;
  }
  EXPECT_EQ(ticker.ticks, 0);

  EXPECT_EQ(SendMessageW(recorder, WM_TIMER, ticker.GetId(), 0), 0);
  EXPECT_EQ(ticker.ticks, 1);
  EXPECT_EQ(CountRecorded(recorder, WM_TIMER, ticker.GetId()), 0);
}

TEST_F(WindowRouting, AClickOnAChildButtonReachesItsListener) {
  SendMessageW(button.GetHWND(), BM_CLICK, 0, 0);
  EXPECT_EQ(buttonListener.presses, 1);
  EXPECT_EQ(buttonListener.pressed, &button);
  // The button's focus notifications (BS_NOTIFY) go on; the click does not.
  EXPECT_EQ(CountRecorded(recorder, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED)), 0);
}

enum class Source { button, tickBox, dropDown, unboundChild, none };

struct CommandCase {
  const char* name;
  WORD code;
  Source source;
  int presses;
  int selections;
};

class CommandRouting : public WindowRouting, public ::testing::WithParamInterface<CommandCase> {
 protected:
  LPARAM SourceWindow(Source source, HWND unboundChild) {
    switch (source) {
      case Source::button: return reinterpret_cast<LPARAM>(button.GetHWND());
      case Source::tickBox: return reinterpret_cast<LPARAM>(tickBox.GetHWND());
      case Source::dropDown: return reinterpret_cast<LPARAM>(dropDown.GetHWND());
      case Source::unboundChild: return reinterpret_cast<LPARAM>(unboundChild);
      case Source::none: break;
    }
    return 0;
  }
};

TEST_P(CommandRouting, ReachesTheSourcesHandlerOrIsPassedOn) {
  const CommandCase& c = GetParam();
  HWND unboundChild = CreateWindowExW(0, L"BUTTON", L"plain", WS_CHILD, 0, 0, 10, 10, recorder, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(unboundChild, nullptr);
  SendMessageW(recorder, WM_COMMAND, MAKEWPARAM(0, c.code), SourceWindow(c.source, unboundChild));
  EXPECT_EQ(buttonListener.presses, c.presses);
  EXPECT_EQ(dropDownListener.selections, c.selections);
  bool routed = c.presses + c.selections > 0;
  EXPECT_EQ(PassedOn(WM_COMMAND), !routed);
  if (c.source == Source::dropDown && routed) {
    EXPECT_EQ(dropDownListener.chosen, &dropDown);
  }
  if (c.source == Source::tickBox && routed) {
    EXPECT_EQ(buttonListener.pressed, &tickBox);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Notifications, CommandRouting,
    ::testing::Values(CommandCase{"ClickedButton", BN_CLICKED, Source::button, 1, 0},
                      CommandCase{"ClickedTickBox", BN_CLICKED, Source::tickBox, 1, 0},
                      CommandCase{"SelectionEndedOk", CBN_SELENDOK, Source::dropDown, 0, 1},
                      // A selection is reported once, on CBN_SELENDOK.
                      CommandCase{"SelectionChanged", CBN_SELCHANGE, Source::dropDown, 0, 0},
                      CommandCase{"ClickedUnboundChild", BN_CLICKED, Source::unboundChild, 0, 0},
                      CommandCase{"ClickedWithoutWindow", BN_CLICKED, Source::none, 0, 0},
                      CommandCase{"SelectionFromAButton", CBN_SELENDOK, Source::button, 0, 0}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

}  // namespace
