#pragma once
// The transform blend of an accumulation root: its output is the motion made
// since the accumulation started. Each update adds the entries' blended change
// since the previous one, and each restart of a cycle the motion of a whole
// cycle, so that the root walks on instead of snapping back.
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/animation/NiBlendInterpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"

class NiBlendAccumTransformInterpolator : public NiBlendInterpolator
{
    NI_DECLARE_CLASS()
public:
    // One per slot.
    struct AccumRecord
    {
        float m_fLastTime = INVALID_FLOAT;
        NiQuatTransform m_kLastValue;
        // The change since the previous update, its translation in the
        // accumulated frame.
        NiQuatTransform m_kDelta;
        // From the entry's frame into the accumulated one.
        Matrix3 m_kFrame;

        void Reset() { *this = AccumRecord(); }
    };

    NiBlendAccumTransformInterpolator() = default;
    NiBlendAccumTransformInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize);
    ~NiBlendAccumTransformInterpolator() override;

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    bool UpdateTransform(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override;
    bool IsTransformValue() const override { return true; }
    bool IsSupportedInterpolator(NiInterpolator* pkInterpolator) const override
    {
        return pkInterpolator && pkInterpolator->IsTransformValue();
    }
    // Changes in the number of entries fold the output into the accumulated
    // transform and restart the records, so that the output does not jump.
    uint8_t AddInterpolator(NiInterpolator* pkInterpolator, float fWeight, int8_t cPriority,
                            float fEaseFactor) override;
    RefPtr<NiInterpolator> RemoveInterpolator(uint8_t ucIndex) override;
    bool ReallocateArrays() override;

    // The current output without an update; false before any accumulation.
    virtual bool GetAccumulatedTransform(NiQuatTransform& kValue) const;

    const NiQuatTransform& GetAccumulated() const { return m_kAccumulated; }
    const AccumRecord& GetRecord(uint8_t ucIndex) const { return m_pkRecords[ucIndex]; }
    bool GetResetAccumulation() const { return m_bResetAccumulation; }

private:
    bool UpdateSingle(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue);
    void AdvanceSingle(AccumRecord& kRecord, NiInterpolator* pkInterp, float fTime, NiObjectNET* pkTarget);
    void UpdateEntry(uint8_t ucIndex, float fTime, NiObjectNET* pkTarget);
    bool BlendDeltas(NiQuatTransform& kValue);
    // The rotation from a value's frame into the accumulated one.
    Matrix3 FrameFor(const NiQuatTransform& kValue) const;

    NiQuatTransform m_kAccumulated;
    AccumRecord* m_pkRecords = nullptr;
    bool m_bResetAccumulation = false;
};
