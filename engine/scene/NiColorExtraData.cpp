/*
 * Carries one ColorA through cloning, streaming, comparison and debug output, with the base class
 * streaming its own data first on both load and save. Older streams hold three floats and newer
 * ones four, so loading branches on the file version.
 */
#include "engine/scene/NiColorExtraData.h"

#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQString.h"

namespace
{
constexpr uint32_t VERSION_ALPHA = NiStreamVersion(5, 0, 0, 14);
} // namespace

NiObject* NiColorExtraData::CreateClone(NiCloneContext& context)
{
    NiColorExtraData* pClone = new NiColorExtraData(m_kColor.r, m_kColor.g, m_kColor.b, m_kColor.a);
    CopyMembers(pClone, context);
    return pClone;
}

void NiColorExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    stream.ReadFloat(m_kColor.r);
    stream.ReadFloat(m_kColor.g);
    stream.ReadFloat(m_kColor.b);
    m_kColor.a = 1.0f;
    if (stream.GetFileVersion() >= VERSION_ALPHA)
        stream.ReadFloat(m_kColor.a);
}

void NiColorExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    stream.WriteFloat(m_kColor.r);
    stream.WriteFloat(m_kColor.g);
    stream.WriteFloat(m_kColor.b);
    stream.WriteFloat(m_kColor.a);
}

bool NiColorExtraData::IsEqual(const NiObject* pOther) const
{
    return IsSameClass(pOther) && static_cast<const NiColorExtraData*>(pOther)->m_kColor == m_kColor;
}

void NiColorExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    CQString kText;
    m_kColor.DebugText("m_kColor", kText);
    // The list gets its own copy because kText is destroyed on return.
    lines.Add(NiStrDup(kText.GetText()));
}

NI_IMPLEMENT_CLASS(NiColorExtraData, NiExtraData)
NI_REGISTER_LOADER("NiColorExtraData", NiColorExtraData)
