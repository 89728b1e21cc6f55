#pragma once
// A particle system with one anchor node for the force, field and collider
// tests: particles are made live at once with a position, a velocity and a
// last update time, and modifiers are added to the system so that they see
// it as their target.
#include <cfloat>

#include "engine/scene/NiNode.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "tests/scene/PSysTestSupport.h"

struct PSysForceScene
{
    explicit PSysForceScene(uint16_t usSlots = 64)
        : m_spSystem(new NiParticleSystem(MakePSysData(usSlots))), m_spAnchor(new NiNode)
    {
        m_spAnchor->SetName("anchor");
        m_spAnchor->Update(0.0f);
    }

    NiPSysData* Data() const { return m_spSystem->GetPSysData(); }
    ParticleInfo& Info(uint16_t i) const { return Data()->GetParticleInfo()[i]; }
    Point3& Position(uint16_t i) const { return Data()->GetVertices()[i]; }
    Point3& Velocity(uint16_t i) const { return Info(i).m_kVelocity; }

    uint16_t Add(const Point3& p, const Point3& v = Point3(0, 0, 0), float fLastUpdate = 0.0f)
    {
        const uint16_t usSlot = Data()->AddParticle();
        Data()->CommitAddedParticles();
        Position(usSlot) = p;
        Info(usSlot).m_kVelocity = v;
        Info(usSlot).m_fLastUpdate = fLastUpdate;
        return usSlot;
    }

    void PlaceAnchor(const Point3& kTranslate, const Matrix3& kRotate = Matrix3::IDENTITY, float fScale = 1.0f)
    {
        m_spAnchor->SetTranslate(kTranslate);
        m_spAnchor->SetRotate(kRotate);
        m_spAnchor->SetScale(fScale);
        m_spAnchor->Update(0.0f);
    }

    template <class T>
    T* Attach(T* pkModifier)
    {
        m_spSystem->AddModifier(pkModifier);
        return pkModifier;
    }

    // Sets the system's last update time: one step without particles.
    void StepTo(float fTime) { m_spSystem->Simulate(fTime); }

    NiParticleSystemPtr m_spSystem;
    RefPtr<NiNode> m_spAnchor;
};

// The rotation that turns x into y, y into -x and keeps z.
inline Matrix3 QuarterTurnZ()
{
    return Matrix3(Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 1));
}
