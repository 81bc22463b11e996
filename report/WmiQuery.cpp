#include "report/WmiQuery.h"

#include <objbase.h>
#include <wbemidl.h>

#include "framework/KHolders.h"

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

  const KBstr language(L"WQL");
  const KBstr query(L"SELECT * FROM win32_sounddevice");
  KComPointer<IEnumWbemClassObject> enumerator;
  const HRESULT queried = services->ExecQuery(language.Get(), query.Get(),
                                              WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                              enumerator.EmptyAddress());
  if (FAILED(queried)) return WmiFailedStep::ExecQuery;

  for (;;) {
    KComPointer<IWbemClassObject> object;
    ULONG returned = 0;
    enumerator->Next(WBEM_INFINITE, 1, object.EmptyAddress(), &returned);
    if (returned == 0 || !object.Get()) break;
    devices->push_back(ReadSoundDevice(object.Get()));
  }
  return WmiFailedStep::None;
}

WmiFailedStep QueryThroughLocator(IWbemLocator* locator, std::vector<WmiSoundDevice>* devices) {
  const KBstr space(L"ROOT\\CIMV2");
  KComPointer<IWbemServices> services;
  const HRESULT connected = locator->ConnectServer(space.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                   services.EmptyAddress());
  if (FAILED(connected)) return WmiFailedStep::ConnectServer;
  return ReadSoundDevices(services.Get(), devices);
}

WmiFailedStep QueryWithCom(std::vector<WmiSoundDevice>* devices) {
  // -1 authentication services: the system chooses.
  if (FAILED(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr)))
    return WmiFailedStep::InitializeSecurity;
  KComPointer<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator.EmptyAddress()))))
    return WmiFailedStep::CreateLocator;
  return QueryThroughLocator(locator.Get(), devices);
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
