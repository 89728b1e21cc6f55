/*
 * Clones, streams, compares and prints a single 32-bit value; load and save both handle the base
 * part first and then m_iValue, so their byte order agrees.
 */
#include "engine/scene/NiIntegerExtraData.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiIntegerExtraData::CreateClone(NiCloneContext& context)
{
    NiIntegerExtraData* pClone = new NiIntegerExtraData;
    CopyMembers(pClone, context);
    pClone->m_iValue = m_iValue;
    return pClone;
}

void NiIntegerExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    stream.ReadI32(m_iValue);
}

void NiIntegerExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    stream.WriteI32(m_iValue);
}

bool NiIntegerExtraData::IsEqual(const NiObject* pOther) const
{
    // The class test comes first because the cast is valid only after it; names are not compared,
    // so two differently named objects holding 5 are equal.
    return IsSameClass(pOther) && static_cast<const NiIntegerExtraData*>(pOther)->m_iValue == m_iValue;
}

void NiIntegerExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    lines.Add(DebugTextFormat("%s = %d", "m_iValue", m_iValue));
}

NI_IMPLEMENT_CLASS(NiIntegerExtraData, NiExtraData)
NI_REGISTER_LOADER("NiIntegerExtraData", NiIntegerExtraData)
