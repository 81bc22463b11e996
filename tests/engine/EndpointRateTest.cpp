// The rate a device's endpoint runs at, read through winmm and the device
// enumerator as on a real machine, from endpoints scripted here: the test
// registers its own enumerator class in this process, which the platform's
// creation call then gives out in place of the system's. Each endpoint's
// property store holds two formats at different rates: the one the sound
// system runs it at, and the manufacturer's default (the OEM format).
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>
#include <mmdeviceapi.h>

#include <cstring>
#include <string>

#include "engine/DeviceRate.h"
#include "engine/WaveApi.h"

namespace {

struct ScriptedEndpoint {
  const wchar_t* id;
  DWORD runsAt;      // PKEY_AudioEngine_DeviceFormat's rate
  DWORD oemDefault;  // PKEY_AudioEngine_OEMFormat's rate
};

// The console role's defaults, and the endpoints winmm names for the devices.
const ScriptedEndpoint defaultRender{L"{render default}", 48000, 44100};
const ScriptedEndpoint defaultCapture{L"{capture default}", 96000, 48000};
const ScriptedEndpoint output0{L"{output 0}", 88200, 44100};
const ScriptedEndpoint input0{L"{input 0}", 32000, 96000};

// COM objects that live as long as the test program: counting references
// would only hide what is read.
template <typename Interface>
class Permanent : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid != __uuidof(IUnknown) && iid != __uuidof(Interface)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// A format blob, in memory the caller's PropVariantClear frees: 16-bit
// stereo PCM (4 bytes a frame) at `rate`; only the rate is read.
HRESULT FormatValue(DWORD rate, PROPVARIANT* value) {
  WAVEFORMATEX* format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (!format) return E_OUTOFMEMORY;
  *format = {WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
  value->vt = VT_BLOB;
  value->blob.cbSize = sizeof(WAVEFORMATEX);
  value->blob.pBlobData = reinterpret_cast<BYTE*>(format);
  return S_OK;
}

bool SameKey(const PROPERTYKEY& a, const PROPERTYKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

class ScriptedProperties : public Permanent<IPropertyStore> {
 public:
  explicit ScriptedProperties(const ScriptedEndpoint& endpoint) : endpoint(endpoint) {}
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    *count = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    PropVariantInit(value);
    if (SameKey(key, PKEY_AudioEngine_DeviceFormat)) return FormatValue(endpoint.runsAt, value);
    if (SameKey(key, PKEY_AudioEngine_OEMFormat)) return FormatValue(endpoint.oemDefault, value);
    return S_OK;  // a key the store lacks: VT_EMPTY
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

 private:
  const ScriptedEndpoint& endpoint;
};

class ScriptedDevice : public Permanent<IMMDevice> {
 public:
  explicit ScriptedDevice(const ScriptedEndpoint& endpoint) : endpoint(endpoint), properties(endpoint) {}
  HRESULT STDMETHODCALLTYPE Activate(REFIID, DWORD, PROPVARIANT*, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** store) override {
    *store = &properties;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
  }
  const ScriptedEndpoint& endpoint;

 private:
  ScriptedProperties properties;
};

ScriptedDevice endpoints[] = {ScriptedDevice(defaultRender), ScriptedDevice(defaultCapture),
                              ScriptedDevice(output0), ScriptedDevice(input0)};

class ScriptedEnumerator : public Permanent<IMMDeviceEnumerator> {
 public:
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override {
    return E_NOTIMPL;
  }
  // The wave mapper plays and records on the console role's default devices.
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override {
    *device = nullptr;
    if (role != eConsole || (flow != eRender && flow != eCapture)) return E_NOTFOUND;
    return GetDevice(flow == eRender ? defaultRender.id : defaultCapture.id, device);
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override {
    for (ScriptedDevice& endpoint : endpoints)
      if (std::wcscmp(endpoint.endpoint.id, id) == 0) {
        *device = &endpoint;
        return S_OK;
      }
    *device = nullptr;
    return E_NOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
    return E_NOTIMPL;
  }
};

ScriptedEnumerator enumerator;

class EnumeratorClass : public Permanent<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    return enumerator.QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

EnumeratorClass enumeratorClass;

// winmm's answer to the endpoint id messages: output 0 and input 0 are on
// endpoints of their own; any other id names none.
MMRESULT EndpointIdAnswer(const ScriptedEndpoint* endpoint, UINT message, DWORD_PTR first, DWORD_PTR second) {
  if (!endpoint) return MMSYSERR_BADDEVICEID;
  const ULONG bytes = static_cast<ULONG>((std::wcslen(endpoint->id) + 1) * sizeof(wchar_t));
  if (message == DRV_QUERYFUNCTIONINSTANCEIDSIZE) {
    *reinterpret_cast<ULONG*>(first) = bytes;
    return MMSYSERR_NOERROR;
  }
  if (message != DRV_QUERYFUNCTIONINSTANCEID || second < bytes) return MMSYSERR_NOTSUPPORTED;
  std::memcpy(reinterpret_cast<void*>(first), endpoint->id, bytes);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI OutputMessage(HWAVEOUT device, UINT message, DWORD_PTR first, DWORD_PTR second) {
  return EndpointIdAnswer(reinterpret_cast<UINT_PTR>(device) == 0 ? &output0 : nullptr, message, first, second);
}
MMRESULT WINAPI InputMessage(HWAVEIN device, UINT message, DWORD_PTR first, DWORD_PTR second) {
  return EndpointIdAnswer(reinterpret_cast<UINT_PTR>(device) == 0 ? &input0 : nullptr, message, first, second);
}

struct RateCase {
  const char* name;
  WaveDirection direction;
  int deviceId;  // -1: the wave mapper
  int rate;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class EndpointRate : public ::testing::TestWithParam<RateCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(CoRegisterClassObject(__uuidof(MMDeviceEnumerator), &enumeratorClass, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &registration),
              S_OK);
    wave = WinmmWaveApi();
    wave.outMessage = OutputMessage;
    wave.inMessage = InputMessage;
  }
  void TearDown() override {
    CoRevokeClassObject(registration);
    CoUninitialize();
  }
  DWORD registration = 0;
  WaveApi wave{};
};

TEST_P(EndpointRate, IsTheFormatTheSoundSystemRunsTheDevicesEndpointAt) {
  const RateCase& c = GetParam();
  EXPECT_EQ(EndpointDeviceRate(wave, c.direction, c.deviceId), c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndpointRate,
    ::testing::Values(RateCase{"MapperOutput", WaveDirection::output, -1, 48000},
                      RateCase{"MapperInput", WaveDirection::input, -1, 96000},
                      RateCase{"Output", WaveDirection::output, 0, 88200},
                      RateCase{"Input", WaveDirection::input, 0, 32000},
                      RateCase{"OutputWithoutAnEndpoint", WaveDirection::output, 1, 0},
                      RateCase{"InputWithoutAnEndpoint", WaveDirection::input, 1, 0}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

}  // namespace
