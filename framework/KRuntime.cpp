#include "framework/KRuntime.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cwchar>
#include <vector>

#include "framework/KAccessibility.h"
#include "framework/KComponents.h"
#include "framework/KHolders.h"
#include "framework/KUtilities.h"

namespace {

int useCount = 0;
CRITICAL_SECTION creationLock;
KComponent* componentBeingCreated = nullptr;
HHOOK creationHook = nullptr;
KFont* defaultFont = nullptr;
KFrameworkRegistry* registry = nullptr;

// "ZEP_" + two signed 32-bit decimals + "_" fit with room to spare.
const int classNameBufferLength = 32;
wchar_t classNameBuffer[classNameBufferLength];

// Ids start above 1000 so they never meet the small ids a program might pick itself.
const UINT firstTimerId = 1001;
// Room for more timers than any program makes, so the table never grows.
const int timerTableStep = 1024;

const DWORD allCommonControlClasses = ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES |
                                      ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS |
                                      ICC_HOTKEY_CLASS | ICC_ANIMATE_CLASS;
static_assert(allCommonControlClasses == 0xFF, "the eight classes of the first common controls");

// Binds every window the creating thread makes while the hook is in place to
// the component being created: a control's own helper windows (a combo box's
// list) thus reach the same component.
LRESULT CALLBACK CreationHookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code < 0) return CallNextHookEx(creationHook, code, wParam, lParam);
  if (code == HCBT_CREATEWND) {
    HWND created = reinterpret_cast<HWND>(wParam);
    SetPropW(created, L"ZEP", componentBeingCreated);
    SetPropW(created, L"ZEPOldProc", reinterpret_cast<HANDLE>(GetWindowLongW(created, GWL_WNDPROC)));
    // The copy shares the component's text block, so the characters stay
    // valid while the component keeps its name.
    SetPropW(created, L"ZEPClsName",
             const_cast<wchar_t*>(componentBeingCreated->GetWindowClassName().Text()));
    SetWindowLongW(created, GWL_WNDPROC, reinterpret_cast<LONG>(FrameworkWindowProc));
  }
  return CallNextHookEx(creationHook, code, wParam, lParam);
}

}  // namespace

int KApplication::Main(KString**, int) { return 0; }

KApplication::~KApplication() {}

KFrameworkRegistry::KFrameworkRegistry()
    : moduleInstance(nullptr), classNameCounter(0), timerCounter(0), timerTable(timerTableStep, false) {
  InitializeCriticalSection(&lock);
}

KFrameworkRegistry::~KFrameworkRegistry() { DeleteCriticalSection(&lock); }

HINSTANCE KFrameworkRegistry::GetModuleInstance() { return moduleInstance; }

void KFrameworkRegistry::SetModuleInstance(HINSTANCE module) { moduleInstance = module; }

KString KFrameworkRegistry::NextClassName() {
  KCriticalSectionGuard guard(lock);
  std::swprintf(classNameBuffer, classNameBufferLength, L"ZEP_%d_%d",
                static_cast<int>(reinterpret_cast<INT_PTR>(moduleInstance)), classNameCounter);
  classNameCounter += 1;
  return KString(classNameBuffer);
}

UINT KFrameworkRegistry::RegisterTimer(KTicker* timer) {
  KCriticalSectionGuard guard(lock);
  timerCounter += 1;
  timerTable.Append(timer);
  return firstTimerId - 1 + timerCounter;
}

// Called on the thread that registers the timers, hence no lock.
KTicker* KFrameworkRegistry::FindTimer(UINT id) {
  if (id < firstTimerId) return nullptr;
  return timerTable.GetAt(static_cast<int>(id - firstTimerId));
}

void KFrameworkRegistry::ForgetTimer(KTicker* timer) {
  KCriticalSectionGuard guard(lock);
  int slot = timerTable.IndexOf(timer);
  if (slot < 0) return;
  // The list stores nothing in place: the entries behind the slot come off and
  // go back behind an empty entry, so every later id keeps its position.
  std::vector<KTicker*> later;
  for (int i = slot + 1; i < timerTable.GetCount(); ++i) later.push_back(timerTable.GetAt(i));
  while (timerTable.GetCount() > slot) timerTable.RemoveAt(timerTable.GetCount() - 1);
  timerTable.Append(nullptr);
  for (KTicker* kept : later) timerTable.Append(kept);
}

KFrameworkRegistry* GetFrameworkRegistry() {
  if (!registry) registry = new KFrameworkRegistry;
  return registry;
}

void InitializeFramework(HINSTANCE module) {
  if (useCount == 0) {
    GetFrameworkRegistry()->SetModuleInstance(module ? module : GetModuleHandleW(nullptr));
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = allCommonControlClasses;
    InitCommonControlsEx(&controls);
    CoInitialize(nullptr);
    InitializeCriticalSection(&creationLock);
  }
  useCount += 1;
}

void ShutdownFramework() {
  useCount -= 1;
  if (useCount > 0) return;
  ReleaseAccessibilityService();
  CoUninitialize();
  DeleteCriticalSection(&creationLock);
  delete defaultFont;
  defaultFont = nullptr;
  // The timers in the table belong to their owners.
  delete registry;
  registry = nullptr;
}

KFont* SharedDefaultFont() {
  if (!defaultFont) defaultFont = new KFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), false);
  return defaultFont;
}

HWND CreateComponentWindow(KComponent* component) {
  KCriticalSectionGuard guard(creationLock);
  componentBeingCreated = component;
  creationHook = SetWindowsHookExW(WH_CBT, CreationHookProc, nullptr, GetCurrentThreadId());
  KString text = component->GetText();
  KString className = component->GetWindowClassName();
  HWND parent = component->GetParentHWND();
  int height = component->GetHeight();
  int width = component->GetWidth();
  int y = component->GetY();
  int x = component->GetX();
  DWORD style = component->GetStyle();
  DWORD exStyle = component->GetExStyle();
  // No menu: every child gets id 0, the routing tells sources apart by handle.
  HWND created = CreateWindowExW(exStyle, className.Text(), text.Text(), style, x, y, width, height, parent,
                                 nullptr, GetFrameworkRegistry()->GetModuleInstance(), nullptr);
  UnhookWindowsHookEx(creationHook);
  creationHook = nullptr;
  componentBeingCreated = nullptr;
  if (created && !component->GetAccessibleName().IsEmptyText())
    AnnotateAccessibleName(created, component->GetAccessibleName().Text());
  if (created && !component->GetAccessibleValue().IsEmptyText())
    AnnotateAccessibleValue(created, component->GetAccessibleValue().Text());
  return created;
}

LRESULT CALLBACK FrameworkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  KComponent* component = static_cast<KComponent*>(GetPropW(window, L"ZEP"));
  if (!component) return DefWindowProcW(window, message, wParam, lParam);
  if (!component->GetHWND()) component->SetHWND(window);
  if (message == WM_NCDESTROY) {
    // A control's own helper windows share its component, not its name.
    if (window == component->GetHWND() && !component->GetAccessibleName().IsEmptyText())
      ClearAccessibleName(window);
    if (window == component->GetHWND() && !component->GetAccessibleValue().IsEmptyText())
      ClearAccessibleValue(window);
    RemovePropW(window, L"ZEP");
    RemovePropW(window, L"ZEPClsName");
    WNDPROC oldProc = reinterpret_cast<WNDPROC>(GetPropW(window, L"ZEPOldProc"));
    if (oldProc) {
      RemovePropW(window, L"ZEPOldProc");
      SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG>(oldProc));
      return CallWindowProcW(oldProc, window, WM_NCDESTROY, wParam, lParam);
    }
  }
  return component->WindowProc(window, message, wParam, lParam);
}

void RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && message.hwnd) {
      // Shift+Tab goes back, Tab forward; both wrap at the ends.
      const BOOL backwards = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      HWND parent = GetParent(message.hwnd);
      HWND next = nullptr;
      if (!parent) {
        // A top-level window holding the focus itself: Ctrl+Tab moves on as
        // well. Asked for the stop before none, the system finds none (so
        // Windows does, whatever its documents say): backwards goes from the
        // first stop to the one before it, the last.
        next = GetNextDlgTabItem(message.hwnd, nullptr, FALSE);
        if (next && backwards) next = GetNextDlgTabItem(message.hwnd, next, TRUE);
      } else if ((GetKeyState(VK_CONTROL) & 0x8000) == 0) {
        // Ctrl+Tab stays with the control.
        next = GetNextDlgTabItem(parent, message.hwnd, backwards);
      }
      if (next) {
        // The keyboard is in use: the focus is shown from now on, as a
        // dialog shows it once Tab is pressed.
        SendMessageW(GetAncestor(message.hwnd, GA_ROOT), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        SetFocus(next);
        continue;
      }
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int RunApplication(HINSTANCE instance, KApplication* (*makeApplication)()) {
  InitializeFramework(instance);
  int argumentCount = 0;
  LPWSTR* commandLineItems = CommandLineToArgvW(GetCommandLineW(), &argumentCount);
  if (!commandLineItems) argumentCount = 0;
  KString** arguments = new KString*[argumentCount];
  for (int i = 0; i < argumentCount; ++i) arguments[i] = new KString(commandLineItems[i]);

  KApplication* application = makeApplication();
  int result = application->Main(arguments, argumentCount);
  delete application;
  ShutdownFramework();

  // The arguments outlive the framework.
  for (int i = 0; i < argumentCount; ++i) delete arguments[i];
  delete[] arguments;
  LocalFree(commandLineItems);
  return result;
}
