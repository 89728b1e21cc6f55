/*
 * Supplies the default behaviour beneath the scene classes: class tests along a chain of static
 * type records, cloning support, minimal stream hooks and helpers that build debug text. Cloning
 * takes two passes over one context: the first makes the copies and records them in the clone map,
 * the second runs on the source objects once the copies exist. A deep copy instead sends the
 * object through a stream in memory, so it depends on the save and load methods.
 */
#include "engine/scene/NiObject.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQFormat.h"

uint32_t LiveObjectCount = 0;
// Each NiCloneContext copies this when it is constructed, so a change must come before Clone is
// called; a context that already exists keeps its mode.
CloneNameMode CloneNameCopyMode = NAME_COPY_NONE;

constinit const NiTypeRecord NiObject::ms_Type = {"NiObject", nullptr};

// ---------------------------------------------------------------------------
bool IsKindOf(const NiObject* pObject, const NiTypeRecord* pRecord)
{
    if (!pObject)
        return false;
    // Climbs from the object's own record to the root, comparing addresses rather than names, so a
    // class must have a single record. For an NiPalette the walk visits the NiPalette record, then
    // the NiObject record, then stops at null.
    for (const NiTypeRecord* p = pObject->GetClassRecord(); p; p = p->m_pBaseRecord)
    {
        if (p == pRecord)
            return true;
    }
    return false;
}

bool IsExactClass(const NiObject* pObject, const NiTypeRecord* pRecord)
{
    return pObject && pObject->GetClassRecord() == pRecord;
}

// ---------------------------------------------------------------------------
NiCloneContext::NiCloneContext()
    : m_CloneMap(37), m_ProcessedMap(37), m_eNameCopyMode(CloneNameCopyMode), m_cAppendChar('$')
{
}

NiObject* NiCloneContext::GetClone(const NiObject* pSource) const
{
    NiObject* pClone = nullptr;
    m_CloneMap.GetAt(pSource, pClone);
    return pClone;
}

bool NiCloneContext::IsProcessed(const NiObject* pObject) const
{
    return m_ProcessedMap.FindNode(pObject) != nullptr;
}

char* NiCloneContext::MakeCloneName(const char* pcName) const
{
    if (!pcName)
        return nullptr;
    switch (m_eNameCopyMode)
    {
    case NAME_COPY_EXACT:
        return NiStrDup(pcName);
    case NAME_COPY_APPEND:
    {
        size_t uLength = std::strlen(pcName);
        // The two extra bytes hold the append character and the terminator: "Door" has length 4,
        // so 6 bytes are allocated and the default character gives "Door$".
        char* pcCopy = static_cast<char*>(NiContainerAlloc(uLength + 2));
        std::memcpy(pcCopy, pcName, uLength);
        pcCopy[uLength] = m_cAppendChar;
        pcCopy[uLength + 1] = 0;
        return pcCopy;
    }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
const NiTypeRecord* NiObject::GetClassRecord() const
{
    return &ms_Type;
}

void NiObject::LoadFromStream(NiSceneStream& stream)
{
    // Only these versions carry a group index.
    uint32_t uiVersion = stream.GetFileVersion();
    if (uiVersion >= NiStreamVersion(5, 0, 0, 6) && uiVersion <= NiStreamVersion(10, 1, 0, 113))
    {
        // The index has to be consumed even though the base SetStreamGroup discards the group;
        // otherwise later reads would start four bytes too early.
        uint32_t uiGroup = 0;
        stream.ReadU32(uiGroup);
        SetStreamGroup(stream.GetGroup(uiGroup));
    }
}

void NiObject::LinkFromStream(NiSceneStream&)
{
}

bool NiObject::RegisterForSave(NiSceneStream& stream)
{
    return stream.RegisterSaveObject(this);
}

void NiObject::SaveToStream(NiSceneStream&)
{
    // Version 10.4.0.1 has no group index.
}

bool NiObject::IsEqual(const NiObject* pOther) const
{
    // Overrides run this test first, because matching class names are what allow them to cast
    // pOther to their own class.
    return pOther && std::strcmp(GetClassName(), pOther->GetClassName()) == 0;
}

void NiObject::AppendDebugLines(DebugLineList& lines) const
{
    lines.Add(DebugTextClassHeader("NiObject"));
    lines.Add(DebugTextPointer("this", this));
    lines.Add(DebugTextUnsigned("m_uiRefCount", m_uiRefCount));
}

void NiObject::AppendOwnDebugLines(DebugLineList&) const
{
}

void NiObject::ProcessClone(NiCloneContext& context)
{
    context.m_ProcessedMap.SetAt(this, true);
}

void NiObject::PostLinkFromStream(NiSceneStream&)
{
}

uint32_t NiObject::GetStreamGroupSize() const
{
    return 0;
}

NiStreamGroup* NiObject::GetStreamGroup() const
{
    return nullptr;
}

void NiObject::SetStreamGroup(NiStreamGroup*)
{
}

NiObject* NiObject::Clone()
{
    NiCloneContext context;
    NiObject* pCopy = CreateClone(context);
    // Called on the source, not on the copy, and only after CreateClone has returned, so overrides
    // can rely on a filled clone map.
    ProcessClone(context);
    return pCopy;
}

NiObject* NiObject::CreateDeepCopy()
{
    NiSceneStream* pStream = new NiSceneStream;
    pStream->InsertTopObject(this);
    char* pcBuffer = nullptr;
    size_t uSize = 0;
    NiObject* pCopy = nullptr;
    if (pStream->SaveToMemory(pcBuffer, uSize))
    {
        if (pStream->LoadFromMemory(pcBuffer, uSize) && pStream->GetTopObjectCount() > 0)
        {
            // The reference is taken before the stream is deleted below, so that the copy outlives
            // whatever hold the stream has on it.
            pCopy = pStream->GetObjectAt(0);
            if (pCopy)
                pCopy->IncRefCount();
        }
    }
    if (pcBuffer)
        QFreeObject(pcBuffer);
    delete pStream;
    return pCopy;
}

// ---------------------------------------------------------------------------
void FreeDebugLines(DebugLineList& list)
{
    for (uint32_t i = 0; i < list.GetSize(); i++)
        NiContainerFree(list.GetAt(i));
    list.RemoveAll();
}

char* DebugTextFormat(const char* pcFormat, ...)
{
    va_list args;
    va_start(args, pcFormat);
    va_list copy;
    va_copy(copy, args);
    // The first pass writes nothing and only measures, using a copy of the argument list because
    // formatting consumes it. "m_uiRefCount = 3" measures 16 characters, so 17 bytes are
    // allocated. A negative result counts as 0 and leaves room for the terminator alone.
    int iLength = FormatTextV(nullptr, 0, pcFormat, copy);
    va_end(copy);
    if (iLength < 0)
        iLength = 0;
    char* pcText = static_cast<char*>(NiContainerAlloc((size_t)iLength + 1));
    FormatTextV(pcText, (size_t)iLength + 1, pcFormat, args);
    va_end(args);
    return pcText;
}

char* DebugTextBool(const char* pcName, bool bValue)
{
    return DebugTextFormat(bValue ? "%s = true" : "%s = false", pcName);
}

char* DebugTextUnsigned(const char* pcName, uint32_t uiValue)
{
    return DebugTextFormat("%s = %u", pcName, uiValue);
}

char* DebugTextFloat(const char* pcName, float fValue)
{
    return DebugTextFormat("%s = %g", pcName, (double)fValue);
}

char* DebugTextPointer(const char* pcName, const void* pValue)
{
    return DebugTextFormat("%s = %p", pcName, pValue);
}

char* DebugTextString(const char* pcName, const char* pcValue)
{
    if (!pcValue)
        return DebugTextFormat("%s = NULL", pcName);
    return DebugTextFormat("%s = %s", pcName, pcValue);
}

char* DebugTextClassHeader(const char* pcClassName)
{
    return DebugTextFormat("--- %s ---", pcClassName);
}
