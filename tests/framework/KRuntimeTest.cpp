#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "framework/KComponents.h"
#include "framework/KControls.h"
#include "framework/KRuntime.h"
#include "framework/KTicker.h"
#include "framework/KUtilities.h"
#include "tests/framework/RecordingWindow.h"
#include "tests/framework/TestFrame.h"

namespace {

int ModuleNumber() { return static_cast<int>(reinterpret_cast<INT_PTR>(GetModuleHandleW(nullptr))); }

// The counter part of a generated "ZEP_<module>_<counter>" name; -1 when the
// name does not carry this module's prefix.
int ClassNameNumber(const KString& name) {
  std::wstring text = name.Text();
  std::wstring prefix = L"ZEP_" + std::to_wstring(ModuleNumber()) + L"_";
  if (text.compare(0, prefix.size(), prefix) != 0) return -1;
  return std::stoi(text.substr(prefix.size()));
}

struct ClassNameCase {
  INT_PTR module;
  const wchar_t* first;
  const wchar_t* second;
};

class ClassNameFormat : public ::testing::TestWithParam<ClassNameCase> {};

TEST_P(ClassNameFormat, PrintsTheModuleAsSignedDecimalAndCountsFromZero) {
  KFrameworkRegistry registry;
  registry.SetModuleInstance(reinterpret_cast<HINSTANCE>(GetParam().module));
  EXPECT_STREQ(registry.NextClassName().Text(), GetParam().first);
  EXPECT_STREQ(registry.NextClassName().Text(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Modules, ClassNameFormat,
                         ::testing::Values(ClassNameCase{4194304, L"ZEP_4194304_0", L"ZEP_4194304_1"},
                                           ClassNameCase{static_cast<INT_PTR>(0x80000000u),
                                                         L"ZEP_-2147483648_0", L"ZEP_-2147483648_1"},
                                           ClassNameCase{0, L"ZEP_0_0", L"ZEP_0_1"}));

TEST(ClassNames, EveryComponentUsesUpANumberAlsoAControlThatTakesASystemClass) {
  KComponent component;
  KButton button;
  KWindow window;
  int first = ClassNameNumber(component.GetWindowClassName());
  ASSERT_GE(first, 0) << component.GetWindowClassName().Text();
  EXPECT_STREQ(button.GetWindowClassName().Text(), L"BUTTON");
  EXPECT_EQ(ClassNameNumber(window.GetWindowClassName()), first + 2);
}

TEST(TimerIds, CountFrom1001AndForgettingEmptiesOnlyThatSlot) {
  KFrameworkRegistry registry;
  KTicker first, second, third;
  EXPECT_EQ(registry.RegisterTimer(&first), 1001u);
  EXPECT_EQ(registry.RegisterTimer(&second), 1002u);
  EXPECT_EQ(registry.RegisterTimer(&third), 1003u);
  EXPECT_EQ(registry.FindTimer(1000), nullptr);
  EXPECT_EQ(registry.FindTimer(1001), &first);
  EXPECT_EQ(registry.FindTimer(1003), &third);
  EXPECT_EQ(registry.FindTimer(1004), nullptr);
  EXPECT_EQ(registry.FindTimer(0), nullptr);

  registry.ForgetTimer(&second);
  EXPECT_EQ(registry.FindTimer(1001), &first);
  EXPECT_EQ(registry.FindTimer(1002), nullptr);
  EXPECT_EQ(registry.FindTimer(1003), &third);
  // Ids are never reused.
  KTicker fourth;
  EXPECT_EQ(registry.RegisterTimer(&fourth), 1004u);
  EXPECT_EQ(registry.FindTimer(1004), &fourth);
}

TEST(FrameworkUseCount, ASecondStartOnlyCountsAndItsShutdownTearsNothingDown) {
  KFrameworkRegistry* registry = GetFrameworkRegistry();
  HINSTANCE module = registry->GetModuleInstance();
  KFont* font = SharedDefaultFont();

  InitializeFramework(reinterpret_cast<HINSTANCE>(0x10000000));
  EXPECT_EQ(GetFrameworkRegistry(), registry);
  EXPECT_EQ(registry->GetModuleInstance(), module);
  ShutdownFramework();

  EXPECT_EQ(GetFrameworkRegistry(), registry);
  EXPECT_EQ(SharedDefaultFont(), font);
  // The creation lock is still there.
  TestFrame frame;
  EXPECT_TRUE(frame.Create());
}

TEST(SharedDefaultFont, IsTheStockGuiFontGivenToEveryNewComponent) {
  KFont* font = SharedDefaultFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Handle(), GetStockObject(DEFAULT_GUI_FONT));
  EXPECT_EQ(SharedDefaultFont(), font);
  KComponent component;
  EXPECT_EQ(component.GetFont(), font);
}

// What the entry handed to Main, kept for the test after the object is gone.
struct EntryRecord {
  std::vector<std::wstring> arguments;
  bool applicationDeleted = false;
};
EntryRecord entryRecord;

class RecordingApplication : public KApplication {
 public:
  int Main(KString** arguments, int argumentCount) override {
    for (int i = 0; i < argumentCount; ++i) entryRecord.arguments.push_back(arguments[i]->Text());
    return 7;
  }
  ~RecordingApplication() override { entryRecord.applicationDeleted = true; }
};

KApplication* MakeRecordingApplication() { return new RecordingApplication; }

TEST(ApplicationEntry, HandsTheCommandLineToMainAndFreesEverything) {
  entryRecord = EntryRecord();
  int expectedCount = 0;
  LPWSTR* expected = CommandLineToArgvW(GetCommandLineW(), &expectedCount);
  ASSERT_NE(expected, nullptr);
  LONG blocksBefore = KString::LiveBlockCount();

  EXPECT_EQ(RunApplication(nullptr, MakeRecordingApplication), 7);

  EXPECT_TRUE(entryRecord.applicationDeleted);
  EXPECT_EQ(KString::LiveBlockCount(), blocksBefore);
  ASSERT_EQ(static_cast<int>(entryRecord.arguments.size()), expectedCount);
  for (int i = 0; i < expectedCount; ++i) EXPECT_EQ(entryRecord.arguments[i], expected[i]) << i;
  LocalFree(expected);
  // The test's own start-up still holds: the entry only counted.
  EXPECT_EQ(GetFrameworkRegistry()->GetModuleInstance(), GetModuleHandleW(nullptr));
  TestFrame frame;
  EXPECT_TRUE(frame.Create());
}

TEST(WindowBinding, AFrameworkWindowCarriesTheThreePropertiesAndTheFrameworkProcedure) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  HWND window = frame.GetHWND();
  EXPECT_EQ(GetPropW(window, L"ZEP"), &frame);
  // The class is the framework's own, so the saved procedure is the framework's as well.
  EXPECT_EQ(GetPropW(window, L"ZEPOldProc"), reinterpret_cast<HANDLE>(FrameworkWindowProc));
  EXPECT_STREQ(static_cast<const wchar_t*>(GetPropW(window, L"ZEPClsName")), frame.GetWindowClassName().Text());
  EXPECT_EQ(GetWindowLongW(window, GWL_WNDPROC), reinterpret_cast<LONG>(FrameworkWindowProc));
}

TEST(WindowBinding, AtNcDestroyThePropertiesGoAndTheOldProcedureIsRestoredAndCalled) {
  RegisterRecordingClass();
  ClearRecording();
  ForeignClassComponent component(recordingClassName);
  HWND window = CreateComponentWindow(&component);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(component.GetHWND(), window);
  EXPECT_EQ(GetPropW(window, L"ZEP"), &component);
  EXPECT_EQ(GetPropW(window, L"ZEPOldProc"), reinterpret_cast<HANDLE>(RecordingProcedure));
  EXPECT_STREQ(static_cast<const wchar_t*>(GetPropW(window, L"ZEPClsName")), recordingClassName);
  // Default processing ends in the window's own procedure.
  SendMessageW(window, WM_USER + 5, 0, 0);
  EXPECT_EQ(CountRecorded(window, WM_USER + 5), 1);

  DestroyWindow(window);
  EXPECT_TRUE(unbindingSeen.received);
  EXPECT_FALSE(unbindingSeen.componentProperty);
  EXPECT_FALSE(unbindingSeen.oldProcedureProperty);
  EXPECT_FALSE(unbindingSeen.classNameProperty);
  EXPECT_TRUE(unbindingSeen.procedureRestored);
  EXPECT_EQ(CountRecorded(window, WM_NCDESTROY), 1);
  // The component keeps the handle of the window it had.
  EXPECT_EQ(component.GetHWND(), window);
}

TEST(WindowBinding, AComboBoxListIsBoundToTheComboBoxComponent) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  KDropDown dropDown;
  dropDown.AppendItem(L"one");
  dropDown.AppendItem(L"two");
  dropDown.AppendItem(L"three");
  ASSERT_TRUE(frame.PlaceChild(&dropDown));
  HWND combo = dropDown.GetHWND();
  COMBOBOXINFO info = {};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  ASSERT_NE(info.hwndList, nullptr);
  ASSERT_NE(info.hwndList, combo);
  EXPECT_EQ(GetPropW(info.hwndList, L"ZEP"), &dropDown);
  EXPECT_EQ(GetWindowLongW(info.hwndList, GWL_WNDPROC), reinterpret_cast<LONG>(FrameworkWindowProc));
  // The list still answers through its own procedure, and the component keeps the combo's handle.
  EXPECT_EQ(SendMessageW(info.hwndList, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(dropDown.GetHWND(), combo);
}

TEST(WindowBinding, TheCreationHookIsGoneOnceTheWindowIsMade) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  HWND plain = CreateWindowExW(0, L"STATIC", L"plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(GetPropW(plain, L"ZEP"), nullptr);
  DestroyWindow(plain);
}

TEST(WindowBinding, AFailedCreationLeavesTheComponentWithoutAWindow) {
  ForeignClassComponent component(L"NoSuchWindowClassAnywhere");
  EXPECT_EQ(CreateComponentWindow(&component), nullptr);
  EXPECT_EQ(component.GetHWND(), nullptr);
}

BOOL CALLBACK CountWindow(HWND, LPARAM counter) {
  *reinterpret_cast<int*>(counter) += 1;
  return TRUE;
}

BOOL CALLBACK CountWindowAndChildren(HWND window, LPARAM counter) {
  CountWindow(window, counter);
  EnumChildWindows(window, CountWindow, counter);
  return TRUE;
}

int CountThreadWindows() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindowAndChildren, reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST(WindowBinding, AFrameWithControlsLeavesNoWindowBehind) {
  {
    // The thread's first windows may bring helper windows of the platform along.
    TestFrame warmUp;
    warmUp.Create();
  }
  int before = CountThreadWindows();
  {
    TestFrame frame;
    ASSERT_TRUE(frame.Create());
    KButton button;
    KDropDown dropDown;
    ASSERT_TRUE(frame.PlaceChild(&button));
    ASSERT_TRUE(frame.PlaceChild(&dropDown));
    EXPECT_GE(CountThreadWindows(), before + 3);
  }
  EXPECT_EQ(CountThreadWindows(), before);
}

}  // namespace
