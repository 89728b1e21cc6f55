/*
 * Keeps the settings of the pull as plain values that Update reads afresh on each call, so a
 * setter takes effect at the next Update without further steps. NiPSysGravityStrengthCtlr reaches
 * the strength through the accessor pair here. The anchor needs care, being a bare pointer that is
 * filled by linking and exchanged by ProcessClone.
 */
#pragma once
// A constant pull on particle velocities along an axis or towards a point,
// anchored to a scene object, with optional decay over distance and random
// turbulence.
#include <cstdint>

#include "engine/scene/NiPoint3.h"
#include "engine/scene/particle/NiPSysModifier.h"

class NiAVObject;

class NiPSysGravityModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    // The numbers go into streams as they are, so renumbering would change the meaning of saved
    // data.
    enum ForceType : uint32_t { FORCE_PLANAR = 0, FORCE_SPHERICAL = 1 };

    NiPSysGravityModifier();
    // A code-built modifier, "NiPSysGravityModifier:6" at order 4000.
    NiPSysGravityModifier(NiAVObject* pkGravityObj, const Point3& kGravityAxis, float fDecay, float fStrength,
                          ForceType eForceType, float fTurbulence, float fTurbulenceScale);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    void PostLinkFromStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void Update(float fTime, NiPSysData* pkData) override;

    NiAVObject* GetGravityObj() const { return m_pkGravityObj; }
    void SetGravityObj(NiAVObject* pkObject) { m_pkGravityObj = pkObject; }
    const Point3& GetGravityAxis() const { return m_kGravityAxis; }
    // Any non-zero length will do, as Update unitizes the axis after rotating it.
    void SetGravityAxis(const Point3& kAxis) { m_kGravityAxis = kAxis; }
    float GetDecay() const { return m_fDecay; }
    void SetDecay(float f) { m_fDecay = f; }
    float GetStrength() const { return m_fStrength; }
    void SetStrength(float f) { m_fStrength = f; }
    uint32_t GetForceType() const { return m_eForceType; }
    // Accepts any number; one outside ForceType makes Update return without touching a particle.
    void SetForceType(uint32_t e) { m_eForceType = e; }
    float GetTurbulence() const { return m_fTurbulence; }
    void SetTurbulence(float f) { m_fTurbulence = f; }
    float GetTurbulenceScale() const { return m_fTurbulenceScale; }
    void SetTurbulenceScale(float f) { m_fTurbulenceScale = f; }

private:
    // Null turns Update off. Whoever sets the object must keep it alive while this modifier uses
    // it.
    NiAVObject* m_pkGravityObj = nullptr;   // not held
    Point3 m_kGravityAxis = Point3(1.0f, 0.0f, 0.0f);
    float m_fDecay = 0.0f;
    float m_fStrength = 1.0f;
    // A plain uint32_t rather than the enum, so that ReadU32 can fill it directly.
    uint32_t m_eForceType = FORCE_PLANAR;
    // Exactly zero skips the random draws altogether.
    float m_fTurbulence = 0.0f;
    float m_fTurbulenceScale = 1.0f;
};
