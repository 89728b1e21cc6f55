#include "engine/scene/animation/NiBlendTransformInterpolator.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"

NI_IMPLEMENT_CLASS(NiBlendTransformInterpolator, NiBlendInterpolator)

void NiBlendTransformInterpolator::PartSum::Add(float w, const NiQuatTransform& kValue)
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
        Quaternion kRotate = kValue.m_kRotate;
        // q and -q are one rotation; summing opposite signs would cancel.
        if (m_bRotate && Quaternion::Dot(m_kRotate, kRotate) < 0.0f)
            kRotate = -kRotate;
        m_kRotate = m_kRotate + kRotate * w;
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

bool NiBlendTransformInterpolator::PartSum::Finish(NiQuatTransform& kValue, bool bScaleByInverse) const
{
    kValue = NiQuatTransform();
    if (m_bTranslate)
        kValue.m_kTranslate = m_kTranslate * (1.0f / m_fTranslateWeight);
    if (m_bRotate)
    {
        kValue.m_kRotate = m_kRotate;
        kValue.m_kRotate.Normalize();
    }
    if (m_bScale)
        kValue.m_fScale = bScaleByInverse ? m_fScale * (1.0f / m_fScaleWeight) : m_fScale / m_fScaleWeight;
    return m_bTranslate || m_bRotate || m_bScale;
}

// ---------------------------------------------------------------------------
NiObject* NiBlendTransformInterpolator::CreateClone(NiCloneContext& kContext)
{
    NiBlendTransformInterpolator* pkClone = new NiBlendTransformInterpolator;
    CopyMembersTo(*pkClone, kContext);
    return pkClone;
}

void NiBlendTransformInterpolator::LoadFromStream(NiSceneStream& kStream)
{
    NiBlendInterpolator::LoadFromStream(kStream);
    // Older files carry a value that nothing uses.
    if (kStream.GetFileVersion() < NiStreamVersion(10, 1, 0, 110))
    {
        NiQuatTransform kUnused;
        kUnused.LoadFromStream(kStream);
    }
}

void NiBlendTransformInterpolator::AppendDebugLines(DebugLineList& lines) const
{
    NiBlendInterpolator::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiBlendTransformInterpolator"));
}

bool NiBlendTransformInterpolator::UpdateTransform(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue)
{
    switch (BeginUpdate(fTime))
    {
    case PATH_SINGLE:
    {
        const float fEntryTime = GetSingleEntryTime(fTime);
        if (fEntryTime != INVALID_FLOAT && GetSingleInterpolator()->UpdateTransform(fEntryTime, pkTarget, kValue))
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

bool NiBlendTransformInterpolator::BlendValues(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue)
{
    PartSum kSum;
    for (uint8_t i = 0; i < GetArraySize(); i++)
    {
        const BlendItem& kItem = GetItem(i);
        const float w = kItem.m_fShareOfWeight;
        if (!kItem.m_spInterpolator || !(w > 0.0f))
            continue;
        const float fEntryTime = GetEntryTime(i, fTime);
        NiQuatTransform kEntry;
        if (fEntryTime == INVALID_FLOAT || !kItem.m_spInterpolator->UpdateTransform(fEntryTime, pkTarget, kEntry))
            kSum.Fail(w);
        else
            kSum.Add(w, kEntry);
    }
    return kSum.Finish(kValue, false);
}

NI_REGISTER_ANIMATION_LOADER("NiBlendTransformInterpolator", NiBlendTransformInterpolator)
