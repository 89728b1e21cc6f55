#pragma once
// The transform blend: translation, rotation and scale blended part by part,
// each over the entries that have that part.
#include "engine/scene/animation/NiBlendInterpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiTransformInterpolator.h"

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
        void Add(float w, const NiQuatTransform& kValue)
        {
            if (kValue.IsTranslateValid())
            {
                m_kTranslate += kValue.m_kTranslate * w;
                m_bTranslate = true;
            }
            else
                m_fTranslateWeight -= w;
            if (kValue.IsRotateValid())
            {
                // q and -q are one rotation; summing opposite signs would
                // cancel. The sum is zero before the first rotation, whose
                // dot product would never be below 0: it is not waited for.
                // Negating the weight instead of the rotation gives the same
                // bits, without a branch on the data.
                float fSigned = w;
                if (m_bRotate && Quaternion::Dot(m_kRotate, kValue.m_kRotate) < 0.0f)
                    fSigned = -w;
                m_kRotate = m_kRotate + kValue.m_kRotate * fSigned;
                m_bRotate = true;
            }
            if (kValue.IsScaleValid())
            {
                m_fScale += w * kValue.m_fScale;
                m_bScale = true;
            }
            else
                m_fScaleWeight -= w;
        }
        // An entry that gave no value at all.
        void Fail(float w)
        {
            m_fTranslateWeight -= w;
            m_fScaleWeight -= w;
        }
        // The parts found (others invalid); false when none was. The scale
        // is divided by its weight, or multiplied by its inverse. A weight
        // of exactly 1 leaves a sum as it is, so it is not divided by.
        bool Finish(NiQuatTransform& kValue, bool bScaleByInverse) const
        {
            // Each part written once, valid or marked absent.
            if (m_bTranslate)
                kValue.m_kTranslate =
                    m_fTranslateWeight == 1.0f ? m_kTranslate : m_kTranslate * (1.0f / m_fTranslateWeight);
            else
                kValue.SetTranslateInvalid();
            if (m_bRotate)
            {
                Quaternion kRotate = m_kRotate;
                kRotate.Normalize();
                kValue.m_kRotate = kRotate;
            }
            else
                kValue.SetRotateInvalid();
            if (!m_bScale)
                kValue.SetScaleInvalid();
            else if (m_fScaleWeight == 1.0f)
                kValue.m_fScale = m_fScale;
            else
                kValue.m_fScale = bScaleByInverse ? m_fScale * (1.0f / m_fScaleWeight) : m_fScale / m_fScaleWeight;
            return m_bTranslate || m_bRotate || m_bScale;
        }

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

    // Inline, so that a controller of many bones runs the single-entry path
    // without calls.
    bool UpdateTransform(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) override
    {
        switch (BeginUpdate(fTime))
        {
        case PATH_SINGLE:
        {
            const float fEntryTime = GetSingleEntryTime(fTime);
            if (fEntryTime != INVALID_FLOAT &&
                EntryValue(GetSingleInterpolator(), GetSingleClass(), fEntryTime, pkTarget, kValue))
                return true;
            kValue = NiQuatTransform();
            return false;
        }
        case PATH_BLEND:
            return BlendValues(fTime, pkTarget, kValue);
        default:
            return false;
        }
    }
    bool IsTransformValue() const override { return true; }
    bool IsSupportedInterpolator(NiInterpolator* pkInterpolator) const override
    {
        return pkInterpolator && pkInterpolator->IsTransformValue();
    }

    // An entry's update. Key transform interpolators, the usual entries, are
    // called directly; their class was taken when they were added.
    static bool EntryValue(NiInterpolator* pkEntry, const NiTypeRecord* pkClass, float fTime, NiObjectNET* pkTarget,
                           NiQuatTransform& kValue)
    {
        if (pkClass == &NiTransformInterpolator::ms_Type)
            return static_cast<NiTransformInterpolator*>(pkEntry)->NiTransformInterpolator::UpdateTransform(
                fTime, pkTarget, kValue);
        return pkEntry->UpdateTransform(fTime, pkTarget, kValue);
    }

private:
    // Entry values kept apart from the sums, not set up until written.
    static constexpr uint32_t VALUE_BATCH = 8;
    union ValueSlot
    {
        NiQuatTransform m_kValue;
        ValueSlot() {}
    };
    // Each entry's value at its time, fully invalid when it gives none.
    void AskEntries(const BlendEntry* pkEntries, uint32_t uiCount, float fTime, NiObjectNET* pkTarget,
                    ValueSlot* pkValues) const;
    bool BlendValues(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue);
};
