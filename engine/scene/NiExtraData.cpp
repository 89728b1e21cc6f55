#include "engine/scene/NiExtraData.h"

#include <string>

#include "engine/scene/NiBinaryExtraData.h"
#include "engine/scene/NiObjectNET.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
constexpr uint32_t VERSION_NAMED = NiStreamVersion(5, 0, 0, 11);
} // namespace

const char* NiExtraData::GetNameText(const CQSID& name)
{
    if (name.IsNull() || name.IsNumeric())
        return nullptr;
    return name.GetTextPointer();
}

NiObject* NiExtraData::CreateClone(NiCloneContext& context)
{
    context.m_CloneMap.SetAt(this, this);
    return this;
}

void NiExtraData::CopyMembers(NiExtraData* pDest, NiCloneContext& context) const
{
    context.m_CloneMap.SetAt(this, pDest);
    pDest->m_Name = m_Name;
}

bool NiExtraData::IsEqual(const NiObject* pOther) const
{
    return NiObject::IsEqual(pOther) && IsKindOf(pOther, &ms_Type) &&
           static_cast<const NiExtraData*>(pOther)->m_Name == m_Name;
}

void NiExtraData::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiExtraData"));
    lines.Add(DebugTextString("Name", GetNameText(m_Name)));
}

void NiExtraData::AppendTypedHeader(DebugLineList& lines) const
{
    NiExtraData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader(GetClassName()));
}

// ---------------------------------------------------------------------------
void NiExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    if (stream.GetFileVersion() >= VERSION_NAMED)
    {
        char* pcName = NiObjectNET::LoadNameText(stream);
        m_Name = pcName ? CQSID(pcName, true) : CQSID();
        NiContainerFree(pcName);
        return;
    }
    // The next datum of the owner's chain, then the size of a raw payload.
    stream.ReadLinkID();
    uint32_t uiBytes = 0;
    stream.ReadU32(uiBytes);
    if (uiBytes == 0 || !IsExactClass(this, &ms_Type))
        return;
    if (!stream.GetReader().CanRead(uiBytes, 1))
        return;
    uint8_t* pucData = static_cast<uint8_t*>(NiContainerAlloc(uiBytes));
    stream.ReadBytes(pucData, uiBytes);
    // A bare datum with a payload stands for binary data. The stream's entry
    // is the last holder of this object: keep it alive until we return.
    NiExtraDataPtr spSelf(this);
    stream.SetLoadedObject(new NiBinaryExtraData(pucData, uiBytes));
}

void NiExtraData::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    // Older files link the next datum of the chain; their data stay unnamed
    // until the owner names them.
    if (stream.GetFileVersion() < VERSION_NAMED)
        m_pNextInFile = DynamicCast<NiExtraData>(stream.GetNextLinkedObject());
}

void NiExtraData::WriteNameText(NiSceneStream& stream, const CQSID& name)
{
    const char* pcName = GetNameText(name);
    if (pcName && pcName[0] == '#')
    {
        // A leading '#' reads back as a number: write it doubled, as files
        // escape it, so the name comes back as the same text.
        const std::string kEscaped = std::string("#") + pcName;
        stream.WriteString(kEscaped.c_str());
        return;
    }
    stream.WriteString(pcName);
}

void NiExtraData::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    WriteNameText(stream, m_Name);
}

NI_IMPLEMENT_CLASS(NiExtraData, NiObject)
NI_REGISTER_LOADER("NiExtraData", NiExtraData)
