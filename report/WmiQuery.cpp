#include "report/WmiQuery.h"

#include <objbase.h>
#include <wbemidl.h>

namespace {

// Reads one property through `convert`; a Get that fails counts as an empty value.
template <typename Convert>
auto PropertyValue(IWbemClassObject* object, const wchar_t* name, Convert convert) {
  VARIANT value;
  VariantInit(&value);
  if (FAILED(object->Get(name, 0, &value, nullptr, nullptr))) VariantInit(&value);
  auto result = convert(value);
  VariantClear(&value);
  return result;
}

WmiSoundDevice ReadSoundDevice(IWbemClassObject* object) {
  WmiSoundDevice device;
  device.caption = PropertyValue(object, L"Caption", TextOfProperty);
  device.status = PropertyValue(object, L"Status", TextOfProperty);
  device.statusInfo = PropertyValue(object, L"StatusInfo", IntegerOfProperty);
  return device;
}

WmiFailedStep ReadSoundDevices(IWbemServices* services, std::vector<WmiSoundDevice>* devices) {
  if (FAILED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE)))
    return WmiFailedStep::SetProxyBlanket;

  BSTR language = SysAllocString(L"WQL");
  BSTR query = SysAllocString(L"SELECT * FROM win32_sounddevice");
  IEnumWbemClassObject* enumerator = nullptr;
  const HRESULT queried = services->ExecQuery(
      language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &enumerator);
  SysFreeString(query);
  SysFreeString(language);
  if (FAILED(queried)) return WmiFailedStep::ExecQuery;

  for (;;) {
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
    if (returned == 0 || !object) break;
    devices->push_back(ReadSoundDevice(object));
    object->Release();
  }
  enumerator->Release();
  return WmiFailedStep::None;
}

WmiFailedStep QueryThroughLocator(IWbemLocator* locator, std::vector<WmiSoundDevice>* devices) {
  BSTR space = SysAllocString(L"ROOT\\CIMV2");
  IWbemServices* services = nullptr;
  const HRESULT connected =
      locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  SysFreeString(space);
  if (FAILED(connected)) return WmiFailedStep::ConnectServer;
  const WmiFailedStep failedStep = ReadSoundDevices(services, devices);
  services->Release();
  return failedStep;
}

WmiFailedStep QueryWithCom(std::vector<WmiSoundDevice>* devices) {
  // -1 authentication services: the system chooses.
  if (FAILED(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr)))
    return WmiFailedStep::InitializeSecurity;
  IWbemLocator* locator = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&locator))))
    return WmiFailedStep::CreateLocator;
  const WmiFailedStep failedStep = QueryThroughLocator(locator, devices);
  locator->Release();
  return failedStep;
}

}  // namespace

WmiOutcome QueryWmiSoundDevices() {
  WmiOutcome outcome;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    outcome.failedStep = WmiFailedStep::InitializeCom;
    return outcome;
  }
  outcome.failedStep = QueryWithCom(&outcome.devices);
  CoUninitialize();
  return outcome;
}

KString TextOfProperty(const VARIANT& value) {
  return value.vt == VT_BSTR ? KString(value.bstrVal) : KString();
}

std::optional<int> IntegerOfProperty(const VARIANT& value) {
  // WMI hands unsigned 16-bit properties such as StatusInfo over as VT_I4;
  // the other types are every integer that an int holds whole.
  switch (value.vt) {
    case VT_I1: return value.cVal;
    case VT_UI1: return value.bVal;
    case VT_I2: return value.iVal;
    case VT_UI2: return value.uiVal;
    case VT_I4: return static_cast<int>(value.lVal);
    case VT_INT: return value.intVal;
    default: return std::nullopt;
  }
}
