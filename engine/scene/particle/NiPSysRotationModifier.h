/*
 * The axis settings are read when a particle is initialised and the speed at each update, so a new
 * axis or random flag reaches only particles initialised afterwards, while a new speed also turns
 * those already live.
 */
#pragma once
// Spins each particle's rotation about its own axis at a fixed speed, and
// gives each new particle its axis (random or fixed).
#include "engine/scene/NiPoint3.h"
#include "engine/scene/particle/NiPSysModifier.h"

class NiPSysRotationModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysRotationModifier();
    NiPSysRotationModifier(const char* pcName, float fRotationSpeed, bool bRandomInitialAxis,
                           const Point3& kInitialAxis);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;
    void InitializeNewParticle(NiPSysData* pkData, uint16_t usIndex) override;

    float GetRotationSpeed() const { return m_fRotationSpeed; }
    void SetRotationSpeed(float f) { m_fRotationSpeed = f; }
    bool GetRandomInitialAxis() const { return m_bRandomInitialAxis; }
    void SetRandomInitialAxis(bool b) { m_bRandomInitialAxis = b; }
    const Point3& GetInitialAxis() const { return m_kInitialAxis; }
    void SetInitialAxis(const Point3& k) { m_kInitialAxis = k; }

private:
    // Radians per unit of update time.
    float m_fRotationSpeed = 0.0f;
    // While true, m_kInitialAxis is ignored.
    bool m_bRandomInitialAxis = true;
    // Given to new particles as it stands, without being normalised by this class.
    Point3 m_kInitialAxis = Point3(1.0f, 0.0f, 0.0f);
};
