/*
 * Stores the four float key channels that NiUVController samples by index for texture offset and
 * tiling. Loading and saving both walk m_akKeys in array order, so the channel indices also fix
 * the layout in the stream and cannot be reordered without changing it.
 */
#include "engine/scene/animation/NiUVData.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"

NI_IMPLEMENT_CLASS(NiUVData, NiObject)

NiUVData::NiUVData()
    : m_akKeys{NiKeyChannel(KEYCONTENT_FLOAT), NiKeyChannel(KEYCONTENT_FLOAT), NiKeyChannel(KEYCONTENT_FLOAT),
               NiKeyChannel(KEYCONTENT_FLOAT)}
{
}

void NiUVData::ReplaceKeys(uint32_t uiChannel, AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind)
{
    GetChannel(uiChannel).ReplaceKeys(uiKind, pkKeys, uiCount);
}

void NiUVData::LoadFromStream(NiSceneStream& kStream)
{
    NiObject::LoadFromStream(kStream);
    for (NiKeyChannel& kChannel : m_akKeys)
    {
        // A failed channel ends the loading, as the start of the next one in the stream is then
        // unknown.
        if (!kChannel.Load(kStream))
            return;
    }
}

void NiUVData::SaveToStream(NiSceneStream& kStream)
{
    NiObject::SaveToStream(kStream);
    for (NiKeyChannel& kChannel : m_akKeys)
        kChannel.Save(kStream);
}

bool NiUVData::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiUVData& kOther = *static_cast<const NiUVData*>(pOther);
    for (uint32_t c = 0; c < CHANNELS; c++)
    {
        // KeysEqual runs only for a channel whose headers match, and the first channel that
        // differs ends the comparison.
        if (!m_akKeys[c].HeaderEquals(kOther.m_akKeys[c]) || !m_akKeys[c].KeysEqual(kOther.m_akKeys[c]))
            return false;
    }
    return true;
}

void NiUVData::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiUVData"));
    // Tiling of u is listed before offset of v.
    m_akKeys[U_OFFSET].AppendDebugLine("m_uiNumUOffsetKeys", lines);
    m_akKeys[U_TILING].AppendDebugLine("m_uiNumUTilingKeys", lines);
    m_akKeys[V_OFFSET].AppendDebugLine("m_uiNumVOffsetKeys", lines);
    m_akKeys[V_TILING].AppendDebugLine("m_uiNumVTilingKeys", lines);
}

NI_REGISTER_ANIMATION_LOADER("NiUVData", NiUVData)
