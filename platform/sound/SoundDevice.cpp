/*
 * Recognises PCM formats, turns volumes into gains and makes the sound device through a
 * replaceable factory. A new factory affects later SoundCreateDevice calls, not devices already
 * made.
 */
#include "platform/sound/SoundDevice.h"

#include <cmath>
#include <cstring>

namespace
{
SoundDeviceFactory s_pfnFactory = nullptr;
}

bool SoundIsPcm(const SoundWaveFormat& kFormat)
{
    if (kFormat.m_usFormatTag == SOUND_FORMAT_PCM)
        return true;
    if (kFormat.m_usFormatTag != SOUND_FORMAT_EXTENSIBLE || kFormat.m_usExtraSize < SOUND_EXTENSIBLE_EXTRA_BYTES)
        return false;
    // Valid bits (2 bytes) and channel mask (4) come before the sub-format,
    // the PCM tag in the first two bytes of the base identifier.
    static const uint8_t s_aucPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The extra bytes are read right behind the struct, so an extensible format must be passed in
    // place, not as a copy of the struct alone.
    const uint8_t* pucExtra = reinterpret_cast<const uint8_t*>(&kFormat + 1);
    return memcmp(pucExtra + 6, s_aucPcm, sizeof(s_aucPcm)) == 0;
}

float SoundVolumeToGain(int32_t lVolume)
{
    if (lVolume <= SOUND_VOLUME_MIN)
        return 0.0f;
    // The volume is in hundredths of a decibel: 0 gives 1, -2000 gives 0.1.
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
