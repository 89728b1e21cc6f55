#include "platform/sound/SoundDevice.h"

#include <cmath>

namespace
{
SoundDeviceFactory s_pfnFactory = nullptr;
}

float SoundVolumeToGain(int32_t lVolume)
{
    if (lVolume <= SOUND_VOLUME_MIN)
        return 0.0f;
    return static_cast<float>(std::pow(10.0, lVolume / 2000.0));
}

SoundResult SoundCreateDevice(SoundDevice** ppDevice)
{
    if (!ppDevice)
        return SoundErr::INVALIDARG;
    *ppDevice = nullptr;
    return s_pfnFactory ? s_pfnFactory(ppDevice) : SoundCreateOpenALDevice(ppDevice);
}

void SoundSetDeviceFactory(SoundDeviceFactory pfnFactory)
{
    s_pfnFactory = pfnFactory;
}
