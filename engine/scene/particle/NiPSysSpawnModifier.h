#pragma once
// Makes child particles from a parent particle: the service behind spawning
// at death, at collisions and along trails. Children inherit position,
// colour, radius, size and rotation axis, take a speed and direction derived
// from the parent's velocity with random chaos, and carry the parent's
// generation + 1. Its own update does nothing.
#include <cstdint>

#include "engine/scene/particle/NiPSysModifier.h"

class NiPSysSpawnModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysSpawnModifier();
    // A code-built spawner: generations 0, minimum 1, maximum 0, so it never
    // spawns until its generations are raised.
    NiPSysSpawnModifier(float fPercentageSpawned, float fSpawnSpeedChaos, float fSpawnDirChaos, float fLifeSpan,
                        float fLifeSpanVar, float fSpawnSpeedAddition);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;
    // A count of children of the parent by the generation, percentage and
    // count rules.
    virtual void SpawnParticles(float fTime, float fDeathTime, uint16_t usParent, NiParticleSystem* pkParentSystem);
    // One child into this modifier's own system.
    virtual void SpawnParticle(float fTime, float fDeathTime, uint16_t usParent, NiParticleSystem* pkParentSystem);

    uint16_t GetNumSpawnGenerations() const { return m_usNumSpawnGenerations; }
    void SetNumSpawnGenerations(uint16_t us) { m_usNumSpawnGenerations = us; }
    float GetPercentageSpawned() const { return m_fPercentageSpawned; }
    void SetPercentageSpawned(float f) { m_fPercentageSpawned = f; }
    uint16_t GetMinNumToSpawn() const { return m_usMinNumToSpawn; }
    void SetMinNumToSpawn(uint16_t us) { m_usMinNumToSpawn = us; }
    uint16_t GetMaxNumToSpawn() const { return m_usMaxNumToSpawn; }
    void SetMaxNumToSpawn(uint16_t us) { m_usMaxNumToSpawn = us; }
    float GetSpawnSpeedChaos() const { return m_fSpawnSpeedChaos; }
    void SetSpawnSpeedChaos(float f) { m_fSpawnSpeedChaos = f; }
    float GetSpawnDirChaos() const { return m_fSpawnDirChaos; }
    void SetSpawnDirChaos(float f) { m_fSpawnDirChaos = f; }
    float GetSpawnSpeedAddition() const { return m_fSpawnSpeedAddition; }
    void SetSpawnSpeedAddition(float f) { m_fSpawnSpeedAddition = f; }
    float GetLifeSpan() const { return m_fLifeSpan; }
    void SetLifeSpan(float f) { m_fLifeSpan = f; }
    float GetLifeSpanVar() const { return m_fLifeSpanVar; }
    void SetLifeSpanVar(float f) { m_fLifeSpanVar = f; }

private:
    uint16_t m_usNumSpawnGenerations = 1;
    float m_fPercentageSpawned = 1.0f;
    uint16_t m_usMinNumToSpawn = 1;
    uint16_t m_usMaxNumToSpawn = 1;
    float m_fSpawnSpeedChaos = 0.0f;
    float m_fSpawnDirChaos = 0.0f;
    float m_fSpawnSpeedAddition = 0.0f;
    float m_fLifeSpan = 0.0f;
    float m_fLifeSpanVar = 0.0f;
};
