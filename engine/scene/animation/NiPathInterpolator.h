#pragma once
// Moves an object along a curve of position keys: percent keys give, for
// each time, how far along the curve it is; optionally it turns to follow
// the curve, banks into turns, flips, follows with another axis and travels
// at constant speed measured along the curve.
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiFloatData.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/animation/NiPathCurve.h"
#include "engine/scene/animation/NiPosData.h"

class NiPathInterpolator : public NiKeyBasedInterpolator
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        PATH = 0,
        PERCENT = 1,
    };

    NiPathInterpolator(NiPosData* pkPathData = nullptr, NiFloatData* pkPercentData = nullptr);
    ~NiPathInterpolator() override;

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void ProcessClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    bool UpdateTransform(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override;
    bool IsTransformValue() const override { return true; }
    void CollapseConstantKeys() override {}
    void GetKeyTimeRange(float& fBegin, float& fEnd) const override;
    void ExtendToTimeRange(float fStart, float fEnd) override;
    NiInterpolator* CloneForTimeRange(float fStart, float fEnd) override;

    uint16_t GetChannelCount() const override { return 2; }
    uint32_t GetKeyCount(uint16_t usChannel) const override;
    uint32_t GetKeyKind(uint16_t usChannel) const override;
    uint32_t GetKeyContent(uint16_t usChannel) const override;
    AnimKey* GetKeys(uint16_t usChannel) const override;
    uint8_t GetKeySize(uint16_t usChannel) const override;
    bool IsConstant(uint16_t) const override { return false; }

    NiPosData* GetPathData() const { return m_spPathKeys; }
    NiFloatData* GetPercentData() const { return m_spProgressKeys; }

    // The option bits (NiPathCurve's), the settings and the lengths.
    NiPathCurve& GetCurve() { return m_kCurve; }
    const NiPathCurve& GetCurve() const { return m_kCurve; }
    bool GetConstantVelocity() const { return m_kCurve.Has(NiPathCurve::CONSTANT_VELOCITY); }
    // Measures the lengths at once when they are stale.
    void SetConstantVelocity(bool bOn);
    float GetPathLength() const { return m_kCurve.m_fPathLength; }

private:
    const NiKeyChannelData* Channel(uint16_t usChannel) const;

    NiPathCurve m_kCurve;
    uint32_t m_uiProgressKeyCursor = 0;
    RefPtr<NiPosData> m_spPathKeys;
    RefPtr<NiFloatData> m_spProgressKeys;
    Quaternion m_kRotation = INVALID_QUATERNION;
    Point3 m_kPosition = INVALID_POINT3;
};
