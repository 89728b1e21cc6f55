/*
 * Holds the rotation, position and scale keys of a transform and passes the work on each to its
 * NiKeyChannel. Loading and saving must visit the channels in the same order, because nothing
 * written here marks where one ends and the next begins. Interpolators can share one object, so
 * ExtendToRange is seen by each of them, while GetKeysInRange leaves the source alone and fills a
 * new object.
 */
#include "engine/scene/animation/NiTransformData.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"

NI_IMPLEMENT_CLASS(NiTransformData, NiObject)

NiTransformData::NiTransformData()
    : m_kRotKeys(KEYCONTENT_ROT), m_kPosKeys(KEYCONTENT_POS), m_kScaleKeys(KEYCONTENT_FLOAT)
{
}

void NiTransformData::LoadFromStream(NiSceneStream& kStream)
{
    NiObject::LoadFromStream(kStream);
    // The && chain stops at the first channel that fails to load, so no later channel is read from
    // a position that no longer fits it.
    m_kRotKeys.Load(kStream) && m_kPosKeys.Load(kStream) && m_kScaleKeys.Load(kStream);
}

void NiTransformData::SaveToStream(NiSceneStream& kStream)
{
    NiObject::SaveToStream(kStream);
    m_kRotKeys.Save(kStream);
    m_kPosKeys.Save(kStream);
    m_kScaleKeys.Save(kStream);
}

bool NiTransformData::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiTransformData& kOther = *static_cast<const NiTransformData*>(pOther);
    // The three headers are compared before any keys, so a differing header ends the test without
    // a walk through the keys.
    return m_kRotKeys.HeaderEquals(kOther.m_kRotKeys) && m_kPosKeys.HeaderEquals(kOther.m_kPosKeys) &&
           m_kScaleKeys.HeaderEquals(kOther.m_kScaleKeys) && m_kRotKeys.KeysEqual(kOther.m_kRotKeys) &&
           m_kPosKeys.KeysEqual(kOther.m_kPosKeys) && m_kScaleKeys.KeysEqual(kOther.m_kScaleKeys);
}

void NiTransformData::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTransformData"));
    m_kRotKeys.AppendDebugLine("m_uiNumRotKeys", lines);
    m_kPosKeys.AppendDebugLine("m_uiNumPosKeys", lines);
    m_kScaleKeys.AppendDebugLine("m_uiNumScaleKeys", lines);
}

NiTransformData* NiTransformData::GetKeysInRange(float fStart, float fEnd) const
{
    NiTransformData* pkCopy = new NiTransformData;
    m_kRotKeys.CopyKeysInRange(fStart, fEnd, pkCopy->m_kRotKeys);
    m_kPosKeys.CopyKeysInRange(fStart, fEnd, pkCopy->m_kPosKeys);
    m_kScaleKeys.CopyKeysInRange(fStart, fEnd, pkCopy->m_kScaleKeys);
    return pkCopy;
}

void NiTransformData::ExtendToRange(float fStart, float fEnd)
{
    m_kRotKeys.ExtendToRange(fStart, fEnd);
    m_kPosKeys.ExtendToRange(fStart, fEnd);
    m_kScaleKeys.ExtendToRange(fStart, fEnd);
}

// Both names create this class, so data stored as NiKeyframeData loads as NiTransformData.
NI_REGISTER_ANIMATION_LOADER("NiTransformData", NiTransformData)
NI_REGISTER_ANIMATION_LOADER("NiKeyframeData", NiTransformData)
