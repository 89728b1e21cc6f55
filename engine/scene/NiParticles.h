#pragma once
// Geometry drawn as camera-facing particles from its particle data, plainly
// or scaled (with optional size scaling by camera distance). Particles are
// lit but never take texture effects.
#include <cstdint>

#include "engine/scene/NiGeometry.h"

class NiParticlesData;

class NiParticles : public NiGeometry
{
    NI_DECLARE_CLASS()
public:
    NiParticles();
    ~NiParticles() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void UpdateEffectsDownward(NiEffectSet* pkSet) override;
    void Render(NiRenderer* pkRenderer) override;
    void SetDataConsistency(bool bHardwareSkinning) override;

    virtual void SetScaledDraw(bool bScaled);
    virtual void SetDistanceScaling(bool bEnabled, float fNearScale, float fFarDistance);

    bool GetScaledDraw() const { return m_bScaledDraw != 0; }
    bool GetDistanceScaling() const { return m_bDistanceScaling != 0; }
    float GetFarDistance() const { return m_fFarDistance; }
    float GetNearScale() const { return m_fNearScale; }
    // The factor a particle's size is drawn with at a camera distance: from
    // the near scale at 0 up to 1 at the far distance and beyond.
    float GetDistanceSizeFactor(float fDistance) const;

protected:
    void CopyMembers(NiParticles* pkDest, NiCloneContext& context);

    uint8_t m_bScaledDraw = 0;
    uint8_t m_bDistanceScaling = 0;
    float m_fFarDistance = 0.0f;
    float m_fNearScale = 1.0f;
};

using NiParticlesPtr = RefPtr<NiParticles>;
