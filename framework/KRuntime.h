// The framework runtime: process entry, start-up and shut-down, the registry
// of class names and timers, window creation through the thread-local
// creation hook, the one window procedure, and the message loop.
#pragma once

#include <windows.h>

#include "framework/KItemList.h"
#include "framework/KString.h"

class KComponent;
class KFont;
class KTicker;

// Base of a program's application object; the entry creates one and runs Main.
class KApplication {
 public:
  virtual int Main(KString** arguments, int argumentCount);
  virtual ~KApplication();
};

// Process-wide: the module handle, generated window-class names and timer ids.
class KFrameworkRegistry {
 public:
  KFrameworkRegistry();
  ~KFrameworkRegistry();
  KFrameworkRegistry(const KFrameworkRegistry&) = delete;
  KFrameworkRegistry& operator=(const KFrameworkRegistry&) = delete;

  HINSTANCE GetModuleInstance();
  void SetModuleInstance(HINSTANCE module);
  KString NextClassName();            // "ZEP_<module>_<counter>"
  UINT RegisterTimer(KTicker* timer);  // 1001 for the first timer, then 1002, ...
  KTicker* FindTimer(UINT id);         // none for an unknown id
  // A destroyed timer leaves its slot: the slot is emptied so that a late
  // WM_TIMER with its id finds nothing. Ids are never reused.
  void ForgetTimer(KTicker* timer);

 private:
  HINSTANCE moduleInstance;
  CRITICAL_SECTION lock;
  int classNameCounter;
  int timerCounter;
  KItemList<KTicker> timerTable;
};

KFrameworkRegistry* GetFrameworkRegistry();
void InitializeFramework(HINSTANCE module);
void ShutdownFramework();
KFont* SharedDefaultFont();
HWND CreateComponentWindow(KComponent* component);
void RunMessageLoop();
LRESULT CALLBACK FrameworkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The body of every program's WinMain: starts the framework, hands the
// command line to Main of the object that makeApplication creates, shuts the
// framework down and frees the argument strings afterwards.
int RunApplication(HINSTANCE instance, KApplication* (*makeApplication)());

// Writes the program's WinMain for an application class.
#define K_APPLICATION_ENTRY(ApplicationClass)                                         \
  static KApplication* MakeApplicationObject() { return new ApplicationClass; }      \
  int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {                    \
    return RunApplication(instance, MakeApplicationObject);                          \
  }
