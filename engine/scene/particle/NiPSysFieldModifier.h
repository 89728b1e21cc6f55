#pragma once
// The base of the force fields: a force that emanates from a scene object
// (the field object) with a magnitude and an attenuation, acting on the
// particles within an optional maximum distance.
#include "engine/scene/particle/NiPSysModifier.h"

class NiAVObject;
class Transform;

class NiPSysFieldModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysFieldModifier();

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    void PostLinkFromStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    NiAVObject* GetFieldObj() const { return m_pkFieldObj; }
    void SetFieldObj(NiAVObject* pkObject) { m_pkFieldObj = pkObject; }
    float GetMagnitude() const { return m_fMagnitude; }
    void SetMagnitude(float f) { m_fMagnitude = f; }
    float GetAttenuation() const { return m_fAttenuation; }
    void SetAttenuation(float f) { m_fAttenuation = f; }
    bool GetUseMaxDistance() const { return m_bUseMaxDistance; }
    void SetUseMaxDistance(bool b) { m_bUseMaxDistance = b; }
    float GetMaxDistance() const { return m_fMaxDistance; }
    void SetMaxDistance(float f)
    {
        m_fMaxDistance = f;
        m_fMaxDistanceSqr = f * f;
    }

protected:
    void CopyMembers(NiPSysFieldModifier* pkDest, NiCloneContext& context);
    // True when the field acts: a magnitude, live particles and an object.
    bool Acts(const NiPSysData* pkData) const;
    // inverse(system world) x field object world.
    Transform FieldFrame() const;

    NiAVObject* m_pkFieldObj = nullptr;   // not held
    float m_fMagnitude = 0.0f;
    float m_fAttenuation = 0.0f;
    bool m_bUseMaxDistance = false;
    float m_fMaxDistance = 0.0f;
    float m_fMaxDistanceSqr = 0.0f;
};
