#pragma once
// Particle geometry that owns its particles and the ordered chain of
// modifiers that emit, move, age and kill them. Simulate runs one particle
// step; a world-space system keeps world positions in its data, so its own
// world transform is reduced to a scale.
#include <cstdint>

#include "engine/scene/NiParticles.h"
#include "engine/scene/particle/NiPSysModifier.h"

class NiPSysData;

class NiParticleSystem : public NiParticles
{
    NI_DECLARE_CLASS()
public:
    NiParticleSystem();
    explicit NiParticleSystem(NiPSysData* pkData);
    ~NiParticleSystem() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;
    void PostLinkFromStream(NiSceneStream& stream) override;

    void SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bTransformsFromParent, bool& bRigid) override;
    void UpdateDownward(float fTime, bool bRunControllers) override;
    void UpdateSelectedDownward(float fTime, bool bRunControllers) override;
    void UpdateRigidDownward(float fTime, bool bRunControllers) override;
    void UpdateWorldData() override;
    void UpdateWorldBound() override;

    // One particle step at a time.
    virtual void Simulate(float fTime);
    // Every modifier, active or not, initialises the particle.
    virtual void InitializeNewParticle(uint16_t usIndex);

    // Inserted after every modifier of lower or equal order; the name map
    // then names it (a later modifier of the same name wins).
    void AddModifier(NiPSysModifier* pkModifier);
    // The first modifier in list order of the class or one derived from it.
    NiPSysModifier* FindModifier(const NiTypeRecord* pkRecord) const;
    // The modifier of a name, or null.
    NiPSysModifier* GetModifierByName(const char* pcName) const;
    // Empties the data and resets every modifier.
    void ResetParticles();
    // Takes over every modifier of another system, in its list order; that
    // system is left without modifiers.
    void TakeModifiers(NiParticleSystem* pkFrom);

    const RefList<NiPSysModifier>& GetModifiers() const { return m_kModifierList; }
    uint32_t GetModifierCount() const { return m_kModifierList.GetSize(); }
    // Null when the geometry's data is not particle-system data.
    NiPSysData* GetPSysData() const;
    bool GetWorldSpace() const { return m_bWorldSpace; }
    void SetWorldSpace(bool bWorldSpace) { m_bWorldSpace = bWorldSpace; }
    float GetLastTime() const { return m_fLastTime; }
    bool GetResetSystem() const { return m_bResetSystem; }
    void SetResetSystem(bool bReset) { m_bResetSystem = bReset; }

protected:
    void CopyMembers(NiParticleSystem* pkDest, NiCloneContext& context);
    // With bRunControllers the properties' controllers and the system's own
    // at fTime, then the world data, then the particle update controller
    // (the last one in the chain) so that the step sees the values and
    // transforms of this update; without, only the world data.
    void RunControllersThenStep(float fTime, bool bRunControllers);
    // The transform that carries the data's bound of a world-space system:
    // the parent's world transform composed with the local one.
    Transform WorldSpaceBoundTransform() const;

    RefList<NiPSysModifier> m_kModifierList;
    bool m_bWorldSpace = true;
    StringMap<NiPSysModifier*> m_kModifierMap{37, true};
    float m_fLastTime;
    bool m_bResetSystem = false;
};

using NiParticleSystemPtr = RefPtr<NiParticleSystem>;
