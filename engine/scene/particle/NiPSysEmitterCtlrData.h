#pragma once
// The birth-rate and emitter-active keys of older scene files; loading
// turns them into the two interpolators of the emitter controller.
#include "engine/scene/NiObject.h"
#include "engine/scene/animation/NiKeyChannel.h"

class NiPSysEmitterCtlrData : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiPSysEmitterCtlrData();

    // A cloned scene shares its key data.
    NiObject* CreateClone(NiCloneContext&) override { return this; }
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    NiKeyChannel& GetBirthRateKeys() { return m_kBirthRateKeys; }
    NiKeyChannel& GetEmitterActiveKeys() { return m_kEmitterActiveKeys; }

private:
    NiKeyChannel m_kBirthRateKeys;
    NiKeyChannel m_kEmitterActiveKeys;
};
