// The service's identifiers are defined here, from the system's header; no
// library of it is linked, so the programs import nothing more.
#include <initguid.h>

#include "framework/KAccessibility.h"

#include "framework/KHolders.h"

namespace {

IAccPropServices* chosenService = nullptr;

// Runs `call` on the chosen service, or on the system's, made for the call.
template <typename Call>
HRESULT WithService(Call call) {
  if (chosenService) return call(chosenService);
  KComPointer<IAccPropServices> system;
  const HRESULT made = CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                        reinterpret_cast<void**>(system.EmptyAddress()));
  if (FAILED(made)) return made;
  return call(system.Get());
}

}  // namespace

bool AnnotateAccessibleName(HWND window, const wchar_t* name) {
  return SUCCEEDED(WithService([&](IAccPropServices* service) {
    return service->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME, name);
  }));
}

void ClearAccessibleName(HWND window) {
  WithService([&](IAccPropServices* service) {
    MSAAPROPID name = PROPID_ACC_NAME;
    return service->ClearHwndProps(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name, 1);
  });
}

void UseAccessibilityService(IAccPropServices* service) { chosenService = service; }
