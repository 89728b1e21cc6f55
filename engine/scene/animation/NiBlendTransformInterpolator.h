#pragma once
// The transform blend: translation, rotation and scale blended part by part,
// each over the entries that have that part.
#include "engine/scene/animation/NiBlendInterpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"

class NiBlendTransformInterpolator : public NiBlendInterpolator
{
    NI_DECLARE_CLASS()
public:
    // The weighted sums of one blend, part by part. A part's weight loses the
    // weight of every entry without that part; rotations are summed in the
    // hemisphere of the first.
    class PartSum
    {
    public:
        void Add(float w, const NiQuatTransform& kValue);
        // An entry that gave no value at all.
        void Fail(float w)
        {
            m_fTranslateWeight -= w;
            m_fScaleWeight -= w;
        }
        // The parts found (others invalid); false when none was. The scale
        // is divided by its weight, or multiplied by its inverse.
        bool Finish(NiQuatTransform& kValue, bool bScaleByInverse) const;

    private:
        Point3 m_kTranslate = Point3(0.0f, 0.0f, 0.0f);
        Quaternion m_kRotate = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
        float m_fScale = 0.0f;
        float m_fTranslateWeight = 1.0f;
        float m_fScaleWeight = 1.0f;
        bool m_bTranslate = false;
        bool m_bRotate = false;
        bool m_bScale = false;
    };

    NiBlendTransformInterpolator() = default;
    NiBlendTransformInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize)
        : NiBlendInterpolator(bManagerControlled, fWeightThreshold, ucArraySize)
    {
    }

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    bool UpdateTransform(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override;
    bool IsTransformValue() const override { return true; }
    bool IsSupportedInterpolator(NiInterpolator* pkInterpolator) const override
    {
        return pkInterpolator && pkInterpolator->IsTransformValue();
    }

private:
    bool BlendValues(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue);
};
