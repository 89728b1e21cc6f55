/*
 * Replaces real sound with sources whose Play returns a preset flag and whose Stop calls are
 * counted, made by a system that hands its own flag to each new source.
 */
#pragma once
// An audio system whose sources start (or refuse to) without a sound file.
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/NiAudioSystem.h"

class FakeStartingSource : public NiAudioSource
{
public:
    FakeStartingSource(uint32_t uiKind, bool bStarts) : NiAudioSource(uiKind), m_bStarts(bStarts) {}
    bool Load(bool) override { return true; }
    bool Play() override { return m_bStarts; }
    bool Stop() override
    {
        ++m_iStops;
        return true;
    }
    bool m_bStarts;
    int m_iStops = 0;
};

class FakeStartingAudio : public NiAudioSystem
{
public:
    using NiAudioSystem::NiAudioSystem;
    NiAudioSource* CreateSource(uint32_t uiKind) override
    {
        ++m_iCreated;
        // The flag is copied here, so a later change to it affects only sources created
        // afterwards.
        return new FakeStartingSource(uiKind, m_bStarts);
    }
    bool m_bStarts = true;
    int m_iCreated = 0;
};
