// Accessible names and values as a screen reader would hear them in this process.
// Wine 8's accessibility property service refuses every annotation
// (SetHwndPropStr is E_NOTIMPL there) and its get_accName answers with the
// window's text, so the names the program gives go to this recorder in
// place of the system's service; what the program does not name is asked
// of the platform, as a screen reader asks it.
#pragma once

#include <windows.h>
#include <initguid.h>
#include <oleacc.h>

#include <map>
#include <string>

#include "framework/KAccessibility.h"

class RecordingAccessibility : public IAccPropServices {
 public:
  RecordingAccessibility() { UseAccessibilityService(this); }
  ~RecordingAccessibility() { UseAccessibilityService(nullptr); }
  RecordingAccessibility(const RecordingAccessibility&) = delete;
  RecordingAccessibility& operator=(const RecordingAccessibility&) = delete;

  // The name given to the window's client object, or none.
  bool Named(HWND window) const { return names.count(window) != 0; }
  std::wstring Name(HWND window) const { return Named(window) ? names.at(window) : std::wstring(); }
  // The value given to it (what a control the program draws shows), or none.
  bool Valued(HWND window) const { return values.count(window) != 0; }
  std::wstring Value(HWND window) const { return Valued(window) ? values.at(window) : std::wstring(); }
  int OtherCalls() const { return otherCalls; }  // any annotation but a client's name or value

  // What a screen reader speaks for the window: the name given, else the
  // platform's own (its get_accName).
  std::wstring SpokenName(HWND window) const {
    if (Named(window)) return Name(window);
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&accessible))) || !accessible)
      return L"(no accessible object)";
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT asked = accessible->get_accName(self, &name);
    accessible->Release();
    std::wstring spoken = SUCCEEDED(asked) && name ? name : L"";
    SysFreeString(name);
    return spoken;
  }

  HRESULT WINAPI SetHwndPropStr(HWND window, DWORD idObject, DWORD idChild, MSAAPROPID property,
                                LPCWSTR text) override {
    if (!ClientObject(idObject, idChild)) return ++otherCalls, E_INVALIDARG;
    if (property == PROPID_ACC_NAME)
      names[window] = text;
    else if (property == PROPID_ACC_VALUE)
      values[window] = text;
    else
      return ++otherCalls, E_INVALIDARG;
    return S_OK;
  }
  HRESULT WINAPI ClearHwndProps(HWND window, DWORD idObject, DWORD idChild, const MSAAPROPID* properties,
                                int count) override {
    if (count != 1 || !ClientObject(idObject, idChild)) return ++otherCalls, E_INVALIDARG;
    if (properties[0] == PROPID_ACC_NAME)
      names.erase(window);
    else if (properties[0] == PROPID_ACC_VALUE)
      values.erase(window);
    else
      return ++otherCalls, E_INVALIDARG;
    return S_OK;
  }

  // The object lives on the test's stack: references are not counted.
  HRESULT WINAPI QueryInterface(REFIID id, void** object) override {
    if (id != IID_IUnknown && id != IID_IAccPropServices) return *object = nullptr, E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  ULONG WINAPI AddRef() override { return 1; }
  ULONG WINAPI Release() override { return 1; }

  HRESULT WINAPI SetPropValue(const BYTE*, DWORD, MSAAPROPID, VARIANT) override { return Other(); }
  HRESULT WINAPI SetPropServer(const BYTE*, DWORD, const MSAAPROPID*, int, IAccPropServer*, AnnoScope) override {
    return Other();
  }
  HRESULT WINAPI ClearProps(const BYTE*, DWORD, const MSAAPROPID*, int) override { return Other(); }
  HRESULT WINAPI SetHwndProp(HWND, DWORD, DWORD, MSAAPROPID, VARIANT) override { return Other(); }
  HRESULT WINAPI SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                   AnnoScope) override {
    return Other();
  }
  HRESULT WINAPI ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE**, DWORD*) override { return Other(); }
  HRESULT WINAPI DecomposeHwndIdentityString(const BYTE*, DWORD, HWND*, DWORD*, DWORD*) override { return Other(); }
  HRESULT WINAPI SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override { return Other(); }
  HRESULT WINAPI SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override { return Other(); }
  HRESULT WINAPI SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID*, int, IAccPropServer*, AnnoScope) override {
    return Other();
  }
  HRESULT WINAPI ClearHmenuProps(HMENU, DWORD, const MSAAPROPID*, int) override { return Other(); }
  HRESULT WINAPI ComposeHmenuIdentityString(HMENU, DWORD, BYTE**, DWORD*) override { return Other(); }
  HRESULT WINAPI DecomposeHmenuIdentityString(const BYTE*, DWORD, HMENU*, DWORD*) override { return Other(); }

 private:
  static bool ClientObject(DWORD idObject, DWORD idChild) {
    return idObject == static_cast<DWORD>(OBJID_CLIENT) && idChild == CHILDID_SELF;
  }
  HRESULT Other() { return ++otherCalls, E_NOTIMPL; }

  std::map<HWND, std::wstring> names;
  std::map<HWND, std::wstring> values;
  int otherCalls = 0;
};
