#pragma once
// Removes a share of each particle's velocity along an axis of a scene
// object, per thirtieth of a second, weakening between a range and a range
// falloff distance from the object.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/particle/NiPSysModifier.h"

class NiAVObject;

class NiPSysDragModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysDragModifier();

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    void PostLinkFromStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void Update(float fTime, NiPSysData* pkData) override;

    NiAVObject* GetDragObj() const { return m_pkDragObj; }
    void SetDragObj(NiAVObject* pkObject) { m_pkDragObj = pkObject; }
    const Point3& GetDragAxis() const { return m_kDragAxis; }
    void SetDragAxis(const Point3& kAxis) { m_kDragAxis = kAxis; }
    float GetPercentage() const { return m_fPercentage; }
    void SetPercentage(float f) { m_fPercentage = f; }
    float GetRange() const { return m_fRange; }
    void SetRange(float f) { m_fRange = f; }
    float GetRangeFalloff() const { return m_fRangeFalloff; }
    void SetRangeFalloff(float f) { m_fRangeFalloff = f; }

private:
    NiAVObject* m_pkDragObj = nullptr;   // not held
    Point3 m_kDragAxis = Point3(1.0f, 0.0f, 0.0f);
    float m_fPercentage = 0.05f;
    float m_fRange = 3.4028235e38f;
    float m_fRangeFalloff = 3.4028235e38f;
};
