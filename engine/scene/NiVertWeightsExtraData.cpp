/*
 * Reads past an obsolete record without keeping its numbers, so that whatever follows in an old
 * file is still found.
 */
#include "engine/scene/NiVertWeightsExtraData.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
// Later files keep only the class name: not even the base parts.
constexpr uint32_t VERSION_LAST_WITH_RECORD = NiStreamVersion(5, 0, 0, 15);
} // namespace

NiObject* NiVertWeightsExtraData::CreateClone(NiCloneContext& context)
{
    NiVertWeightsExtraData* pClone = new NiVertWeightsExtraData;
    CopyMembers(pClone, context);
    return pClone;
}

void NiVertWeightsExtraData::LoadFromStream(NiSceneStream& stream)
{
    // Must come before the base load: newer files have no bytes here, and reading would consume
    // the next data.
    if (stream.GetFileVersion() > VERSION_LAST_WITH_RECORD)
        return;
    NiExtraData::LoadFromStream(stream);
    uint32_t uiCount = 0;
    if (!stream.ReadCount(uiCount, 4))
        return;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // Read only to move the stream forward, four bytes per value.
        float fDiscarded = 0.0f;
        stream.ReadFloat(fDiscarded);
    }
}

// Not even the base part is written, which matches the early return in loading.
void NiVertWeightsExtraData::SaveToStream(NiSceneStream&)
{
}

bool NiVertWeightsExtraData::IsEqual(const NiObject* pOther) const
{
    return NiExtraData::IsEqual(pOther);
}

void NiVertWeightsExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
}

NI_IMPLEMENT_CLASS(NiVertWeightsExtraData, NiExtraData)
NI_REGISTER_LOADER("NiVertWeightsExtraData", NiVertWeightsExtraData)
