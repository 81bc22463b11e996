// The service's identifiers are defined here, from the system's header; no
// library of it is linked, so the programs import nothing more.
#include <initguid.h>

#include "framework/KAccessibility.h"

#include "framework/KHolders.h"

namespace {

IAccPropServices* chosenService = nullptr;
// The system's service, made at the first call and kept for the thread that
// made it (the window's, where controls are made and named): a meter's
// value changes ten times a second, and making the service takes a third
// of a millisecond under Wine. Another thread gets one made for its call.
KComPointer<IAccPropServices> keptService;
DWORD keptServiceThread = 0;

HRESULT MakeService(KComPointer<IAccPropServices>& service) {
  return CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                          reinterpret_cast<void**>(service.EmptyAddress()));
}

// Runs `call` on the chosen service, or on the system's.
template <typename Call>
HRESULT WithService(Call call) {
  if (chosenService) return call(chosenService);
  if (!keptService.Get()) {
    const HRESULT made = MakeService(keptService);
    if (FAILED(made)) return made;
    keptServiceThread = GetCurrentThreadId();
  }
  if (keptServiceThread == GetCurrentThreadId()) return call(keptService.Get());
  KComPointer<IAccPropServices> own;
  const HRESULT made = MakeService(own);
  if (FAILED(made)) return made;
  return call(own.Get());
}

bool Annotate(HWND window, MSAAPROPID property, const wchar_t* text) {
  return SUCCEEDED(WithService([&](IAccPropServices* service) {
    return service->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, property, text);
  }));
}

void Clear(HWND window, MSAAPROPID property) {
  WithService([&](IAccPropServices* service) {
    return service->ClearHwndProps(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &property, 1);
  });
}

}  // namespace

bool AnnotateAccessibleName(HWND window, const wchar_t* name) { return Annotate(window, PROPID_ACC_NAME, name); }

bool AnnotateAccessibleValue(HWND window, const wchar_t* value) {
  const bool given = Annotate(window, PROPID_ACC_VALUE, value);
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
  return given;
}

void ClearAccessibleName(HWND window) { Clear(window, PROPID_ACC_NAME); }

void ClearAccessibleValue(HWND window) { Clear(window, PROPID_ACC_VALUE); }

void UseAccessibilityService(IAccPropServices* service) { chosenService = service; }

void ReleaseAccessibilityService() { keptService.Reset(); }
