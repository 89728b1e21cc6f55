/*
 * Keeps an object's name, its chain of controllers and an array of extra data sorted by name id,
 * and carries all three through cloning, comparison, saving and loading. Additions of extra data
 * end in InsertExtraData, which keeps the order that the binary search in FindExtraData needs.
 * Loading takes three steps: LoadFromStream reads the name and link ids, LinkFromStream turns the
 * ids into objects in the same order, and PostLinkFromStream unrolls the chain of older files and
 * removes obsolete data. The array holds one reference per entry, which RemoveExtraDataAt gives
 * back.
 */
#include "engine/scene/NiObjectNET.h"

#include <cstring>

#include "engine/scene/NiExtraData.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/NiVertWeightsExtraData.h"
#include "library/foundation/CQFormat.h"

namespace
{
// From this version on a file stores a counted list of links to extra data; older files store one
// link to the head of a chain. The load and link passes must test the same limit, or they would
// disagree about how many links to take.
constexpr uint32_t VERSION_EXTRA_DATA_ARRAY = NiStreamVersion(5, 0, 0, 11);

// Unnamed data, and numeric names, are replaced by a name made from the class.
bool NeedsAutomaticName(const CQSID& name)
{
    return name.IsNull() || name.IsNumeric() || !*name.GetTextPointer();
}
} // namespace

NiObjectNET::NiObjectNET() = default;

NiObjectNET::~NiObjectNET()
{
    NiContainerFree(m_pcName);
    // Releases the references held by the array entries as well as the array itself, which a plain
    // pointer member would not do by its own destruction.
    RemoveAllExtraData();
    m_spControllers = nullptr;
}

void NiObjectNET::SetName(const char* pcName)
{
    NiContainerFree(m_pcName);
    m_pcName = NiStrDup(pcName);
}

// ---------------------------------------------------------------------------
void NiObjectNET::AddController(NiTimeController* pController)
{
    if (!pController)
        return;
    // The old head is linked behind the new controller before the head changes. In the other order
    // the old chain would be lost and the controller would be linked to itself.
    pController->SetNext(m_spControllers);
    m_spControllers = pController;
}

void NiObjectNET::RemoveController(NiTimeController* pController)
{
    if (!pController)
        return;
    NiTimeController* pPrevious = nullptr;
    for (NiTimeController* p = m_spControllers; p; p = p->GetNext())
    {
        if (p != pController)
        {
            pPrevious = p;
            continue;
        }
        // Held until it is unlinked everywhere: the chain may be its last holder.
        NiTimeControllerPtr spKeep(pController);
        if (pPrevious)
            pPrevious->SetNext(pController->GetNext());
        else
            m_spControllers = pController->GetNext();
        // Cleared so that the removed controller no longer leads into the rest of this object's
        // chain; its successor was already joined to its predecessor or made the head.
        pController->SetNext(nullptr);
        return;
    }
}

NiTimeController* NiObjectNET::GetControllers() const
{
    return m_spControllers;
}

NiTimeController* NiObjectNET::GetControllerOfType(const NiTypeRecord* pRecord) const
{
    for (NiTimeController* p = m_spControllers; p; p = p->GetNext())
    {
        if (IsKindOf(p, pRecord))
            return p;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
bool NiObjectNET::AddExtraData(NiExtraData* pExtra)
{
    if (!pExtra)
        return false;
    if (NeedsAutomaticName(pExtra->GetName()))
    {
        // "NiStringExtraData" on an object with 2 data becomes "NiStringED002".
        const char* pcClass = pExtra->GetClassName();
        // The part of the class name before "ExtraData" becomes the prefix. A class name without
        // that text, or one that starts with it, leaves no prefix, and the data get a null name
        // instead.
        const char* pcSuffix = std::strstr(pcClass, "ExtraData");
        if (pcSuffix && pcSuffix != pcClass)
        {
            char acName[SID_MAX_LENGTH + 1];
            FormatText(acName, sizeof(acName), "%.*sED%03u", (int)(pcSuffix - pcClass), pcClass,
                       m_uiExtraDataCount);
            pExtra->SetName(CQSID(acName, true));
        }
        else
            pExtra->SetName(CQSID());
    }
    return InsertExtraData(pExtra);
}

bool NiObjectNET::AddExtraDataNamed(const CQSID& name, NiExtraData* pExtra)
{
    if (name.IsNull() || !pExtra)
        return false;
    // Data without a name take the given one, and data already carrying it pass. A different name
    // is refused before any reference is taken, so the data stay untouched.
    if (pExtra->GetName().IsNull())
        pExtra->SetName(name);
    else if (pExtra->GetName() != name)
        return false;
    return InsertExtraData(pExtra);
}

bool NiObjectNET::InsertExtraData(NiExtraData* pExtra)
{
    if (!pExtra)
        return false;
    // The array's reference is taken before the place is known. If the name turns out to be a
    // duplicate, RemoveExtraDataAt drops it again, which destroys data that nobody else holds; a
    // caller that uses the pointer after a false result needs its own reference.
    pExtra->IncRefCount();
    if (m_uiExtraDataCapacity == 0)
    {
        m_ppExtraData = static_cast<NiExtraData**>(NiContainerAlloc(sizeof(NiExtraData*)));
        m_ppExtraData[0] = pExtra;
        m_uiExtraDataCount = 1;
        m_uiExtraDataCapacity = 1;
        return true;
    }
    // Growth from a full array runs 1, 3, 7, 15, so repeated additions seldom reallocate.
    if (m_uiExtraDataCount == m_uiExtraDataCapacity)
        SetExtraDataCapacity(2 * m_uiExtraDataCapacity + 1);
    m_ppExtraData[m_uiExtraDataCount++] = pExtra;

    // Sink the new entry to its place; an equal name drops it again.
    for (uint32_t i = m_uiExtraDataCount - 1; i > 0; i--)
    {
        const uint32_t uiBefore = m_ppExtraData[i - 1]->GetName().GetValue();
        const uint32_t uiNew = m_ppExtraData[i]->GetName().GetValue();
        if (uiBefore == uiNew)
        {
            RemoveExtraDataAt(i);
            return false;
        }
        if (uiBefore < uiNew)
            break;
        NiExtraData* pSwap = m_ppExtraData[i - 1];
        m_ppExtraData[i - 1] = m_ppExtraData[i];
        m_ppExtraData[i] = pSwap;
    }
    return true;
}

int32_t NiObjectNET::FindExtraData(uint32_t uiName) const
{
    // Signed 64-bit bounds let an empty array start with iHigh at -1, so the loop is skipped.
    // Among ids 3, 8, 12, 20 a search for 12 tries index 1, finds 8, moves iLow to 2 and returns
    // index 2.
    int64_t iLow = 0;
    int64_t iHigh = (int64_t)m_uiExtraDataCount - 1;
    while (iLow <= iHigh)
    {
        const int64_t iMid = (iLow + iHigh) / 2;
        const uint32_t uiMid = m_ppExtraData[iMid]->GetName().GetValue();
        if (uiMid == uiName)
            return (int32_t)iMid;
        if (uiMid < uiName)
            iLow = iMid + 1;
        else
            iHigh = iMid - 1;
    }
    return -1;
}

NiExtraData* NiObjectNET::GetExtraData(const CQSID& name) const
{
    // The result is borrowed: no reference is added, so it stays valid only while the array or
    // another holder keeps the data.
    const int32_t iIndex = FindExtraData(name.GetValue());
    return iIndex < 0 ? nullptr : m_ppExtraData[iIndex];
}

bool NiObjectNET::RemoveExtraData(const CQSID& name)
{
    const int32_t iIndex = FindExtraData(name.GetValue());
    if (iIndex < 0)
        return false;
    RemoveExtraDataAt((uint32_t)iIndex);
    return true;
}

void NiObjectNET::RemoveExtraDataAt(uint32_t uiIndex)
{
    if (uiIndex >= m_uiExtraDataCount)
        return;
    NiExtraData* pRemoved = m_ppExtraData[uiIndex];
    // Later entries move down one place instead of the last one filling the gap, because the
    // binary search needs the order kept. Indices above uiIndex therefore shift by one.
    for (uint32_t i = uiIndex + 1; i < m_uiExtraDataCount; i++)
        m_ppExtraData[i - 1] = m_ppExtraData[i];
    m_uiExtraDataCount--;
    m_ppExtraData[m_uiExtraDataCount] = nullptr;
    // Released last: its destructor must find the array consistent.
    pRemoved->DecRefCount();
}

void NiObjectNET::RemoveAllExtraData()
{
    // Taking entries from the end avoids moving the others, and the array is freed only after the
    // count has reached zero.
    while (m_uiExtraDataCount)
        RemoveExtraDataAt(m_uiExtraDataCount - 1);
    NiContainerFree(m_ppExtraData);
    m_ppExtraData = nullptr;
    m_uiExtraDataCapacity = 0;
}

void NiObjectNET::SetExtraDataCapacity(uint32_t uiCapacity)
{
    // A capacity below the count would drop entries without releasing them, so it is ignored, as
    // is zero.
    if (uiCapacity == 0 || uiCapacity < m_uiExtraDataCount)
        return;
    NiExtraData** ppNew = static_cast<NiExtraData**>(NiContainerAlloc(sizeof(NiExtraData*) * (size_t)uiCapacity));
    // The pointers move together with their references, so no count changes, and the unused tail
    // is filled with null.
    for (uint32_t i = 0; i < uiCapacity; i++)
        ppNew[i] = i < m_uiExtraDataCount ? m_ppExtraData[i] : nullptr;
    NiContainerFree(m_ppExtraData);
    m_ppExtraData = ppNew;
    m_uiExtraDataCapacity = uiCapacity;
}

// ---------------------------------------------------------------------------
void NiObjectNET::CopyMembers(NiObjectNET* pDest, NiCloneContext& context)
{
    // Recorded before the extra data and controllers are cloned, so that their CreateClone can
    // already find the copy of this object in the context.
    context.m_CloneMap.SetAt(this, pDest);
    char* pcName = context.MakeCloneName(m_pcName);
    NiContainerFree(pDest->m_pcName);
    pDest->m_pcName = pcName;
    for (uint32_t i = 0; i < m_uiExtraDataCount; i++)
    {
        NiExtraData* pExtra = m_ppExtraData[i];
        if (!pExtra->IsCopiedOnClone())
            continue;
        // This pointer holds the copy during insertion; if the destination refuses it as a
        // duplicate, the copy is released when the pointer goes out of scope.
        NiExtraDataPtr spCopy(static_cast<NiExtraData*>(pExtra->CreateClone(context)));
        // A datum that answers itself is shared with the source, whose array
        // is sorted by its present name: it must not be renamed.
        if (spCopy == pExtra)
            pDest->InsertExtraData(spCopy);
        else
            pDest->AddExtraData(spCopy);
    }
    // Only the head is asked for a clone here, so the rest of the chain depends on the
    // controller's own CreateClone.
    if (m_spControllers)
        pDest->m_spControllers = static_cast<NiTimeController*>(m_spControllers->CreateClone(context));
}

void NiObjectNET::ProcessClone(NiCloneContext& context)
{
    NiObject::ProcessClone(context);
    for (uint32_t i = 0; i < m_uiExtraDataCount; i++)
        m_ppExtraData[i]->ProcessClone(context);
    if (m_spControllers)
        m_spControllers->ProcessClone(context);
}

bool NiObjectNET::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiObjectNET* pNET = static_cast<const NiObjectNET*>(pOther);
    if ((m_pcName == nullptr) != (pNET->m_pcName == nullptr))
        return false;
    if (m_pcName && std::strcmp(m_pcName, pNET->m_pcName) != 0)
        return false;
    if (m_uiExtraDataCount != pNET->m_uiExtraDataCount)
        return false;
    // Comparing index by index is enough because both arrays are sorted by name id; the order in
    // which data were added does not matter.
    for (uint32_t i = 0; i < m_uiExtraDataCount; i++)
    {
        if (!m_ppExtraData[i]->IsEqual(pNET->m_ppExtraData[i]))
            return false;
    }
    const NiTimeController* pA = m_spControllers;
    const NiTimeController* pB = pNET->m_spControllers;
    for (; pA && pB; pA = pA->GetNext(), pB = pB->GetNext())
    {
        if (!pA->IsEqual(pB))
            return false;
    }
    // Both chains must end together: if one is longer, its pointer is still set here and the
    // objects differ.
    return pA == nullptr && pB == nullptr;
}

void NiObjectNET::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiObjectNET"));
    lines.Add(DebugTextString("m_pcName", m_pcName));
    for (uint32_t i = 0; i < m_uiExtraDataCount; i++)
        m_ppExtraData[i]->AppendDebugLines(lines);
    for (const NiTimeController* p = m_spControllers; p; p = p->GetNext())
        p->AppendDebugLines(lines);
}

// ---------------------------------------------------------------------------
char* NiObjectNET::LoadNameText(NiSceneStream& stream)
{
    uint32_t uiLength = 0;
    NiStreamReader& reader = stream.GetReader();
    reader.ReadU32(uiLength);
    // A stored length of 0xFFFFFFFF is -1 as a signed number and gives no name. The check against
    // the readable data comes before the allocation, so a length the stream cannot supply reserves
    // no memory.
    if ((int32_t)uiLength <= 0 || !reader.CanRead(uiLength, 1))
        return nullptr;
    char* pcName = static_cast<char*>(NiContainerAlloc((size_t)uiLength + 1));
    reader.Read(pcName, uiLength);
    pcName[uiLength] = '\0';
    return pcName;
}

void NiObjectNET::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    NiContainerFree(m_pcName);
    m_pcName = LoadNameText(stream);
    // The extra data links come before the controller link, and LinkFromStream has to fetch them
    // in that order.
    if (stream.GetFileVersion() >= VERSION_EXTRA_DATA_ARRAY)
        stream.ReadLinkIDList();
    else
        stream.ReadLinkID();
    stream.ReadLinkID();
}

void NiObjectNET::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    if (stream.GetFileVersion() >= VERSION_EXTRA_DATA_ARRAY)
    {
        const uint32_t uiCount = stream.GetNextLinkCount();
        // Making room for the whole list at once avoids repeated growth during the loop. The count
        // may end up lower, since skipped links and duplicate names add no entry.
        if (uiCount > m_uiExtraDataCapacity)
            SetExtraDataCapacity(uiCount);
        for (uint32_t i = 0; i < uiCount; i++)
        {
            // A link to an object that is not extra data is skipped like a null one.
            if (NiExtraData* pExtra = DynamicCast<NiExtraData>(stream.GetNextLinkedObject()))
                AddExtraData(pExtra);
        }
    }
    else
        m_pLoadedExtraHead = DynamicCast<NiExtraData>(stream.GetNextLinkedObject());
    m_spControllers = DynamicCast<NiTimeController>(stream.GetNextLinkedObject());
}

void NiObjectNET::PostLinkFromStream(NiSceneStream& stream)
{
    NiObject::PostLinkFromStream(stream);
    // Each link is cleared as it is followed, so a chain that loops ends.
    NiExtraData* pExtra = m_pLoadedExtraHead;
    m_pLoadedExtraHead = nullptr;
    while (pExtra)
    {
        // The next link is taken before AddExtraData, because a duplicate name releases the data
        // and may destroy them.
        NiExtraData* pNext = pExtra->TakeNextInFile();
        AddExtraData(pExtra);
        pExtra = pNext;
    }
    // Vertex-weight data are obsolete: loading drops them.
    for (uint32_t i = 0; i < m_uiExtraDataCount;)
    {
        if (IsExactClass(m_ppExtraData[i], &NiVertWeightsExtraData::ms_Type))
        {
            // Removal moves the following entries down, so the index must not simply advance past
            // them; the scan starts again from the front.
            RemoveExtraDataAt(i);
            i = 0;
        }
        else
            i++;
    }
}

bool NiObjectNET::RegisterForSave(NiSceneStream& stream)
{
    // An object registered before ends here, which also stops the recursion when links lead back
    // to it.
    if (!NiObject::RegisterForSave(stream))
        return false;
    for (uint32_t i = 0; i < m_uiExtraDataCount; i++)
    {
        if (m_ppExtraData[i]->IsSavedToStream())
            m_ppExtraData[i]->RegisterForSave(stream);
    }
    if (m_spControllers)
        m_spControllers->RegisterForSave(stream);
    return true;
}

void NiObjectNET::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    stream.WriteString(m_pcName);
    // The count is written ahead of the links and read back as the list length, so it must apply
    // the same IsSavedToStream test as the loop that writes them.
    uint32_t uiSaved = 0;
    for (uint32_t i = 0; i < m_uiExtraDataCount; i++)
        uiSaved += m_ppExtraData[i]->IsSavedToStream() ? 1 : 0;
    stream.WriteU32(uiSaved);
    for (uint32_t i = 0; i < m_uiExtraDataCount; i++)
    {
        if (m_ppExtraData[i]->IsSavedToStream())
            stream.SaveLinkID(m_ppExtraData[i]);
    }
    // Controllers that are not saved are skipped at the front, so the first one that is saved
    // becomes the head in the file. If there is none, a null link is written.
    NiTimeController* pController = m_spControllers;
    while (pController && !pController->IsSavedToStream())
        pController = pController->GetNext();
    stream.SaveLinkID(pController);
}

NI_IMPLEMENT_CLASS(NiObjectNET, NiObject)
