/*
 * Streams, compares and prints the 16-bit flags that follow the NiProperty part. Saving writes the
 * whole word, but equality looks at bit 0 alone, so flags 1 and 3 compare equal.
 */
#include "engine/scene/NiSingleBitProperty.h"

#include "engine/scene/NiSceneStream.h"

void NiSingleBitProperty::LoadFromStream(NiSceneStream& stream)
{
    NiProperty::LoadFromStream(stream);
    m_usFlags = LoadFlags(stream, 1);
}

void NiSingleBitProperty::SaveToStream(NiSceneStream& stream)
{
    NiProperty::SaveToStream(stream);
    stream.WriteU16(m_usFlags);
}

bool NiSingleBitProperty::IsEqual(const NiObject* pOther) const
{
    return NiProperty::IsEqual(pOther) && static_cast<const NiSingleBitProperty*>(pOther)->GetBit() == GetBit();
}

void NiSingleBitProperty::AppendDebugLines(DebugLineList& lines) const
{
    AppendPropertyHeader(lines, m_bPropertyHeader);
    lines.Add(DebugTextBool(m_pcMember, GetBit()));
}
