#include "engine/scene/animation/NiBlendTransformInterpolator.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"

NI_IMPLEMENT_CLASS(NiBlendTransformInterpolator, NiBlendInterpolator)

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

bool NiBlendTransformInterpolator::BlendValues(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue)
{
    uint8_t ucCount = 0;
    const BlendEntry* pkEntries = GetBlendEntries(ucCount);
    const bool bManagerControlled = GetManagerControlled();
    PartSum kSum;
    for (uint8_t i = 0; i < ucCount; i++)
    {
        const BlendEntry& kEntry = pkEntries[i];
        const float fEntryTime = bManagerControlled ? GetItem(kEntry.m_ucSlot).m_fEntryTime : fTime;
        NiQuatTransform kEntryValue;
        if (fEntryTime == INVALID_FLOAT ||
            !EntryValue(kEntry.m_pkInterpolator, kEntry.m_pkClass, fEntryTime, pkTarget, kEntryValue))
            kSum.Fail(kEntry.m_fWeight);
        else
            kSum.Add(kEntry.m_fWeight, kEntryValue);
    }
    return kSum.Finish(kValue, false);
}

NI_REGISTER_ANIMATION_LOADER("NiBlendTransformInterpolator", NiBlendTransformInterpolator)
