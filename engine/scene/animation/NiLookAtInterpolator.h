#pragma once
// A transform that turns the animated object so that one of its axes points
// away from (or, flipped, at) another scene object, with optional position,
// roll and scale parts. The target is held by pointer once resolved and by
// name while unresolved, so that sequences can bind it in any scene.
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"

class Matrix3;
class NiAVObject;

class NiLookAtInterpolator : public NiInterpolator
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        FLIP_MASK = 0x0001,
        AXIS_MASK = 0x0006,
        AXIS_POS = 1,
    };
    enum : uint16_t
    {
        TRANSLATE = 0,
        ROLL = 1,
        SCALE = 2,
        PART_COUNT = 3,
    };

    NiLookAtInterpolator() = default;
    ~NiLookAtInterpolator() override;

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void ProcessClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    // The target is not held: one the loaded scene does not keep is dropped.
    void PostLinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    bool UpdateTransform(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override;
    bool IsTransformValue() const override { return true; }
    void CollapseConstantKeys() override;
    void GetKeyTimeRange(float& fBegin, float& fEnd) const override;
    void ExtendToTimeRange(float fStart, float fEnd) override;
    NiInterpolator* CloneForTimeRange(float fStart, float fEnd) override;
    bool ResolveTargets(NiAVObjectPalette* pkPalette) override;
    bool StoreTargetNames() override;
    bool AlwaysUpdate() const override { return true; }

    uint16_t GetFlags() const { return m_usFlags; }
    void SetFlags(uint16_t usFlags) { m_usFlags = usFlags; }
    bool GetFlip() const { return (m_usFlags & FLIP_MASK) != 0; }
    void SetFlip(bool bFlip) { m_usFlags = (uint16_t)((m_usFlags & ~FLIP_MASK) | (bFlip ? FLIP_MASK : 0)); }
    uint16_t GetAxis() const { return (uint16_t)((m_usFlags & AXIS_MASK) >> AXIS_POS); }
    void SetAxis(uint16_t usAxis)
    {
        m_usFlags = (uint16_t)((m_usFlags & ~AXIS_MASK) | ((usAxis << AXIS_POS) & AXIS_MASK));
    }

    NiAVObject* GetLookAt() const { return m_pkLookAt; }
    void SetLookAt(NiAVObject* pkLookAt) { m_pkLookAt = pkLookAt; }
    const char* GetLookAtName() const { return m_pcAimTargetName; }
    // Stores a copy of the name (or none).
    void SetLookAtName(const char* pcName);

    const NiQuatTransform& GetPoseTransform() const { return m_kPoseTransform; }
    NiInterpolator* GetTranslateInterpolator() const { return m_aspParts[TRANSLATE]; }
    NiInterpolator* GetRollInterpolator() const { return m_aspParts[ROLL]; }
    NiInterpolator* GetScaleInterpolator() const { return m_aspParts[SCALE]; }
    void SetTranslateInterpolator(NiInterpolator* pkPart) { m_aspParts[TRANSLATE] = pkPart; }
    void SetRollInterpolator(NiInterpolator* pkPart) { m_aspParts[ROLL] = pkPart; }
    void SetScaleInterpolator(NiInterpolator* pkPart) { m_aspParts[SCALE] = pkPart; }

private:
    // Every part of the value and of the out value marked absent; false.
    bool FailUpdate(NiQuatTransform& kValue);

    uint16_t m_usFlags = 0;
    NiAVObject* m_pkLookAt = nullptr;   // not held
    char* m_pcAimTargetName = nullptr;
    NiQuatTransform m_kPoseTransform;
    // Translate (Point3), roll (float, radians) and scale (float), in file order.
    RefPtr<NiInterpolator> m_aspParts[PART_COUNT];
};

// A local position of an object carried into world space by its parent;
// kParentRotate receives the parent's world rotation (identity without one).
Point3 ParentSpaceToWorld(const NiAVObject* pkObject, const Point3& kLocal, Matrix3& kParentRotate);

// The rotation that turns an axis (0 x, 1 y, 2 z) of an object at kFrom away
// from kTo (towards it with bFlip), its second axis kept nearest the world z
// axis (y when aiming along z); the identity when the points nearly meet.
// bMet tells the caller which case applied.
Matrix3 LookAtRotation(const Point3& kFrom, const Point3& kTo, uint16_t usAxis, bool bFlip, bool& bMet);
