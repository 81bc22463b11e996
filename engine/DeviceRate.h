// The rate the sound system runs a wave device's endpoint at. Since Vista
// every endpoint mixes at a format of its own in shared mode, and a stream at
// another rate is converted on its way in and out; a relay at the endpoint's
// rate is not. winmm names the endpoint (DRV_QUERYFUNCTIONINSTANCEID), the
// device enumerator finds it, and its property store holds the format
// (PKEY_AudioEngine_DeviceFormat); the mapper uses the default endpoints.
#pragma once

#include "engine/WaveApi.h"

enum class WaveDirection { input, output };

// Frames per second, 0 when the endpoint or its format cannot be read. The
// device id as the engine's opens take it: -1 is the mapper.
using DeviceRateReader = int (*)(const WaveApi& wave, WaveDirection direction, int deviceId);

// The reader of the real endpoints; needs COM on the calling thread.
int EndpointDeviceRate(const WaveApi& wave, WaveDirection direction, int deviceId);
