#pragma once
// The event a source sends when it goes: "CAudioSource::SoundStopped", in a
// category of its own, carrying the source.
#include <cstdint>

#include "library/foundation/CQEvent.h"

class NiAudioSource;

class CAudioSource
{
public:
    static uint32_t SoundStopped;

    class CEvent : public CQEvent
    {
    public:
        explicit CEvent(NiAudioSource* pkSource) : CQEvent(&SoundStopped), m_pkSource(pkSource) {}
        NiAudioSource* m_pkSource;
    };
};
