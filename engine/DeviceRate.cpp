#include "engine/DeviceRate.h"

#include <initguid.h>  // defines PKEY_AudioEngine_DeviceFormat here
#include <mmddk.h>
#include <mmdeviceapi.h>

#include <cwchar>
#include <string>

#include "framework/KHolders.h"

namespace {

const int mapperId = -1;

MMRESULT Message(const WaveApi& wave, WaveDirection direction, UINT id, UINT message, DWORD_PTR first,
                 DWORD_PTR second) {
  // The messages take a device id where the handle goes.
  const UINT_PTR device = id;
  return direction == WaveDirection::output
             ? wave.outMessage(reinterpret_cast<HWAVEOUT>(device), message, first, second)
             : wave.inMessage(reinterpret_cast<HWAVEIN>(device), message, first, second);
}

// The endpoint's id winmm gives for a device; empty when it gives none.
std::wstring EndpointId(const WaveApi& wave, WaveDirection direction, UINT id) {
  ULONG bytes = 0;
  if (!WaveSucceeded(Message(wave, direction, id, DRV_QUERYFUNCTIONINSTANCEIDSIZE,
                             reinterpret_cast<DWORD_PTR>(&bytes), 0)) ||
      bytes < sizeof(wchar_t))
    return std::wstring();
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WaveSucceeded(Message(wave, direction, id, DRV_QUERYFUNCTIONINSTANCEID,
                             reinterpret_cast<DWORD_PTR>(&text[0]), bytes)))
    return std::wstring();
  text.resize(std::wcslen(text.c_str()));
  return text;
}

}  // namespace

int EndpointDeviceRate(const WaveApi& wave, WaveDirection direction, int deviceId) {
  KComPointer<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(enumerator.EmptyAddress()))))
    return 0;
  KComPointer<IMMDevice> endpoint;
  if (deviceId == mapperId) {
    const EDataFlow flow = direction == WaveDirection::output ? eRender : eCapture;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(flow, eConsole, endpoint.EmptyAddress()))) return 0;
  } else {
    const std::wstring id = EndpointId(wave, direction, static_cast<UINT>(deviceId));
    if (id.empty() || FAILED(enumerator->GetDevice(id.c_str(), endpoint.EmptyAddress()))) return 0;
  }
  KComPointer<IPropertyStore> properties;
  if (FAILED(endpoint->OpenPropertyStore(STGM_READ, properties.EmptyAddress()))) return 0;
  KPropVariant format;
  if (FAILED(properties->GetValue(PKEY_AudioEngine_DeviceFormat, format.EmptyAddress()))) return 0;
  const PROPVARIANT& value = format.Get();
  if (value.vt != VT_BLOB || value.blob.cbSize < sizeof(WAVEFORMATEX)) return 0;
  return static_cast<int>(reinterpret_cast<const WAVEFORMATEX*>(value.blob.pBlobData)->nSamplesPerSec);
}
