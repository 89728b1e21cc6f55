/*
 * Children appear only when the flag is set and a spawn modifier is present; either one alone just
 * lets particles die. The modifier is reached through a raw pointer, so something else must keep
 * it alive for as long as Update may run. Loading sets that pointer in the link pass, not while
 * the fields are read.
 */
#pragma once
// Ages every particle and removes those past their life span, optionally
// spawning children at the moment of death.
#include "engine/scene/particle/NiPSysModifier.h"

class NiPSysSpawnModifier;

class NiPSysAgeDeathModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysAgeDeathModifier();
    NiPSysAgeDeathModifier(const char* pcName, bool bSpawnOnDeath, NiPSysSpawnModifier* pkSpawnModifier);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void Update(float fTime, NiPSysData* pkData) override;

    bool GetSpawnOnDeath() const { return m_bSpawnOnDeath; }
    void SetSpawnOnDeath(bool bSpawn) { m_bSpawnOnDeath = bSpawn; }
    NiPSysSpawnModifier* GetSpawnModifier() const { return m_pkSpawnModifier; }
    void SetSpawnModifier(NiPSysSpawnModifier* pkModifier) { m_pkSpawnModifier = pkModifier; }

private:
    // Has no effect while m_pkSpawnModifier is null, so both can be set in either order.
    bool m_bSpawnOnDeath = false;
    NiPSysSpawnModifier* m_pkSpawnModifier = nullptr;   // not held
};
