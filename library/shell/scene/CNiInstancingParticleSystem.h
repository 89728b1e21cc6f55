#pragma once
// A particle system that draws its particles as batches of an instanced
// template mesh (see CNiPSysInstancingData). The simulation is the ordinary
// one; the batches are rebuilt only when the system is visible and its
// simulation moved on since the last rebuild.
#include <cstdint>

#include "engine/scene/particle/NiParticleSystem.h"

class CNiPSysInstancingData;
class NiGeometry;
class NiNode;
class Quaternion;
struct ParticleInfo;

class CNiInstancingParticleSystem : public NiParticleSystem
{
    NI_DECLARE_CLASS()
public:
    CNiInstancingParticleSystem();
    ~CNiInstancingParticleSystem() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void ProcessClone(NiCloneContext& context) override;

    // The system's controllers run before the world data, the particle
    // update controller last; the batch node follows the system.
    void UpdateDownward(float fTime, bool bRunControllers) override;
    void UpdateSelectedDownward(float fTime, bool bRunControllers) override;
    void UpdateRigidDownward(float fTime, bool bRunControllers) override;
    void UpdatePropertiesDownward(NiPropertySet* pkSet) override;
    void UpdateEffectsDownward(NiEffectSet* pkSet) override;
    void UpdateWorldData() override;
    void UpdateWorldBound() override;
    // Rebuilds stale batches, then culls and draws the batch node.
    void OnVisible(NiCamera* pkCamera) override;

    // Takes ownership of instancing data: its owner becomes this system and
    // every batch gets the system's extra data and properties.
    void SetModelData(NiGeometryData* pkData) override;
    // A step that resets the particles also makes the next visible frame
    // rebuild the batches.
    void Simulate(float fTime) override;
    // With a random rotation, a new particle spins about z by a random angle.
    void InitializeNewParticle(uint16_t usIndex) override;

    // New instancing data of the arrays (they become the data's) and its
    // batches, as the system's model data.
    virtual void InitInstancing(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations,
                                ParticleInfo* pkInfo, uint16_t usBatchSize, NiGeometry* pkTemplate,
                                bool bUseRotations, bool bUseNormals, bool bCopyMode, bool bWorldSpace);
    // The next visible frame rebuilds the batches.
    virtual void ResetBatchTime();

    // An instancing system like an existing one: its particles, bound and
    // world-space flag; the template (or the source's mesh) drawn per
    // particle, with the "random_rotation" (degrees) of the source or the
    // template. Into pkTarget when given, else a new system; null without a
    // template or source data.
    static CNiInstancingParticleSystem* CreateInstancedSystem(NiParticleSystem* pkSource, uint16_t usBatchSize,
                                                              NiGeometry* pkTemplate, bool bUseNormals,
                                                              CNiInstancingParticleSystem* pkTarget = nullptr);

    CNiPSysInstancingData* GetInstancingData() const;
    NiNode* GetBatchNode() const;
    float GetRandomRotation() const { return m_fRandomRotation; }
    void SetRandomRotation(float fRadians) { m_fRandomRotation = fRadians; }
    float GetLastUpdateTime() const { return m_fLastUpdateTime; }
    // -FLT_MAX restarts the system: no update has happened yet.
    void SetLastUpdateTime(float fTime) { m_fLastUpdateTime = fTime; }
    // How the batches are meant to be drawn: alpha-blended, and with an
    // effect of several passes.
    bool GetAlphaBlended() const { return m_bAlphaBlended; }
    void SetAlphaBlended(bool bOn) { m_bAlphaBlended = bOn; }
    bool GetSeveralPasses() const { return m_bSeveralPasses; }
    void SetSeveralPasses(bool bOn) { m_bSeveralPasses = bOn; }

protected:
    // Bound of the system onto the batch node and batches, and the data's
    // model bound onto the batches' data.
    void CopyBoundsToBatches();

    float m_fRandomRotation = 0.0f;     // radians; 0 = none
    float m_fLastUpdateTime = 0.0f;
    bool m_bUpdateFlag = true;
    bool m_bAlphaBlended = false;
    bool m_bSeveralPasses = false;
};

using CNiInstancingParticleSystemPtr = RefPtr<CNiInstancingParticleSystem>;
