/*
 * Keeps the selection as an ordered vector of members plus an index from object to position, and
 * the two must change together. Adding an object creates its record; replacing, removing or
 * clearing deletes it. Those changes run inside BeginUpdate and EndUpdate, which nest, so a
 * compound change reaches the map as one notification. ForgetObject opens no bracket and notifies
 * by itself when none is open. Repeat counts live apart from the members, keyed by handle.
 */
#include "Src/Game/Selection/SelectionSet.h"

#include <algorithm>

#include "Src/Common/World/MapObject.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Presentation/SelectionDraw.h"

CSelectionSet::CSelectionSet(BaseMap* pMap) : CMapSelection(pMap) {}

CSelectionSet::~CSelectionSet()
{
    for (TMember& kMember : m_lstMembers)
        delete kMember.m_pRecord;
}

void CSelectionSet::BeginUpdate()
{
    ++m_iNesting;
}

void CSelectionSet::EndUpdate()
{
    // Only the step to 0 notifies. Replace goes to 1, its Clear and Add each go to 2 and back to
    // 1, and its own EndUpdate reaches 0: one notification for the whole change. An unmatched call
    // goes to -1, notifies nobody and is set back to 0.
    if (--m_iNesting == 0)
        NotifyMap();
    if (m_iNesting < 0)
        m_iNesting = 0;
}

void CSelectionSet::NotifyMap()
{
    if (CGameMap* pMap = CGameMap::DynamicCast(GetMap()))
        pMap->MarkSelectionSecondaryChanged();
}

void CSelectionSet::AddListener(CQObject* pRecord)
{
    RemoveListener(pRecord);
    m_lstListeners.push_back(pRecord);
}

void CSelectionSet::RemoveListener(CQObject* pRecord)
{
    auto it = std::find(m_lstListeners.begin(), m_lstListeners.end(), pRecord);
    if (it != m_lstListeners.end())
        m_lstListeners.erase(it);
}

bool CSelectionSet::Add(CMapObject* pObject, bool bForce)
{
    if (!pObject)
        return true;
    if (!bForce && !pObject->IsSelectable())
        return false;
    BeginUpdate();
    // The owner object becomes the key, though selectability was asked of the object passed in.
    // Remove, IsMember and GetRecord look up the pointer they are given without this step, so they
    // need the owner itself.
    CMapObject* pKey = pObject->GetOwnerObject(false);
    if (!pKey)
        pKey = pObject;
    CQObject* pRecord = pKey->CreateSelectionVisual();
    auto it = m_kIndex.find(pKey);
    // An object already selected keeps its place in the order and only has its record exchanged.
    if (it != m_kIndex.end()) {
        TMember& kMember = m_lstMembers[it->second];
        delete kMember.m_pRecord;
        kMember.m_pRecord = pRecord;
    } else {
        // The index is taken before the push: with three members the new one gets 3, its position
        // once appended.
        m_kIndex[pKey] = m_lstMembers.size();
        m_lstMembers.push_back({pKey, pRecord});
    }
    EndUpdate();
    return true;
}

bool CSelectionSet::Replace(CMapObject* pObject, bool bForce)
{
    // Read before Clear, which resets the count of every member. An object selected once has 1
    // here, loses it in Clear and is then set to 2.
    const int iCount = GetRepeatCount(pObject);
    BeginUpdate();
    Clear();
    SetRepeatCount(pObject, iCount + 1);
    const bool bAdded = Add(pObject, bForce);
    EndUpdate();
    return bAdded;
}

void CSelectionSet::EraseAt(size_t uIndex)
{
    CMapObject* pObject = m_lstMembers[uIndex].m_pObject;
    delete m_lstMembers[uIndex].m_pRecord;
    m_kIndex.erase(pObject);
    m_lstMembers.erase(m_lstMembers.begin() + static_cast<std::ptrdiff_t>(uIndex));
    // Everything behind the gap moved down by one, so its index entries are rewritten. Erasing
    // position 1 of A, B, C, D leaves C at 1 and D at 2.
    for (size_t i = uIndex; i < m_lstMembers.size(); ++i)
        m_kIndex[m_lstMembers[i].m_pObject] = i;
}

bool CSelectionSet::Remove(CMapObject* pObject)
{
    BeginUpdate();
    // The count is reset even when the object is not a member, and the map is notified in that
    // case too.
    SetRepeatCount(pObject, 0);
    auto it = pObject ? m_kIndex.find(pObject) : m_kIndex.end();
    if (it != m_kIndex.end())
        EraseAt(it->second);
    EndUpdate();
    return true;
}

void CSelectionSet::Clear()
{
    BeginUpdate();
    // The records go in member order, as taking the first one each time would.
    std::vector<TMember> lstOld;
    // The swap empties the set before any record is deleted, so a destructor that looks at the
    // selection finds no half-deleted members.
    lstOld.swap(m_lstMembers);
    m_kIndex.clear();
    for (TMember& kMember : lstOld) {
        delete kMember.m_pRecord;
        SetRepeatCount(kMember.m_pObject, 0);
    }
    EndUpdate();
}

void CSelectionSet::Update(float fTime)
{
    CMapSelection::Update(fTime);
    // Both loops run directly over the vectors, so a record's Update must not add or remove
    // members or listeners.
    for (TMember& kMember : m_lstMembers)
        if (CSelectionObject* pRecord = CSelectionObject::DynamicCast(kMember.m_pRecord))
            pRecord->Update(fTime);
    for (CQObject* pListener : m_lstListeners)
        if (CSelectionObject* pRecord = CSelectionObject::DynamicCast(pListener))
            pRecord->Update(fTime);
}

void CSelectionSet::ForgetObject(CMapObject* pObject)
{
    auto it = pObject ? m_kIndex.find(pObject) : m_kIndex.end();
    if (it == m_kIndex.end())
        return;
    m_kRepeatCounts.erase(pObject->GetHandle());
    EraseAt(it->second);
    // Inside an open bracket the outermost EndUpdate will notify, so a call here would be a second
    // one.
    if (m_iNesting == 0)
        NotifyMap();
}

bool CSelectionSet::IsMember(const CMapObject* pObject) const
{
    return pObject && m_kIndex.find(pObject) != m_kIndex.end();
}

std::vector<uint32_t> CSelectionSet::GetHandles() const
{
    std::vector<uint32_t> lstHandles;
    lstHandles.reserve(m_lstMembers.size());
    // Handles are asked of the objects themselves, so an object must leave through ForgetObject or
    // Remove before it is destroyed.
    for (const TMember& kMember : m_lstMembers)
        lstHandles.push_back(kMember.m_pObject->GetHandle());
    return lstHandles;
}

CQObject* CSelectionSet::GetRecord(const CMapObject* pObject) const
{
    auto it = pObject ? m_kIndex.find(pObject) : m_kIndex.end();
    return it != m_kIndex.end() ? m_lstMembers[it->second].m_pRecord : nullptr;
}

int CSelectionSet::GetRepeatCount(const CMapObject* pObject) const
{
    if (!pObject)
        return 0;
    auto it = m_kRepeatCounts.find(pObject->GetHandle());
    return it != m_kRepeatCounts.end() ? it->second : 0;
}

void CSelectionSet::SetRepeatCount(const CMapObject* pObject, int iCount)
{
    if (!pObject)
        return;
    // A missing entry reads as 0, so zero is erased instead of stored and the map holds only
    // objects with a count.
    if (iCount == 0)
        m_kRepeatCounts.erase(pObject->GetHandle());
    else
        m_kRepeatCounts[pObject->GetHandle()] = iCount;
}
