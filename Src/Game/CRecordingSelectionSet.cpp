/*
 * Keeps the selected objects in order and logs each change request by name, including those that
 * alter nothing. Updates nest between BeginUpdate and EndUpdate, and input is recorded by event
 * id.
 */
#include "Src/Game/CRecordingSelectionSet.h"

#include <algorithm>

#include "library/foundation/CQEvent.h"

namespace
{
CRecordingSelectionSet* g_pRecordingSelection = nullptr;
}

CRecordingSelectionSet* CRecordingSelectionSet::Get()
{
    return g_pRecordingSelection;
}

void CRecordingSelectionSet::Set(CRecordingSelectionSet* pSelection)
{
    g_pRecordingSelection = pSelection;
}

void CRecordingSelectionSet::BeginUpdate()
{
    ++m_iNesting;
    m_kLog.push_back("begin");
}

void CRecordingSelectionSet::EndUpdate()
{
    m_kLog.push_back("end");
    // Begin, begin, end, end takes the nesting through 1, 2, 1, 0 and counts one notification,
    // whether or not a member changed. An end without a begin is logged but counts nothing.
    if (m_iNesting > 0 && --m_iNesting == 0)
        ++m_iNotifications;
}

void CRecordingSelectionSet::Add(CMapObject* pObject)
{
    m_kLog.push_back("add");
    // Null and objects already selected are ignored, so no member appears twice.
    if (pObject && !IsMember(pObject))
        m_kMembers.push_back(pObject);
}

void CRecordingSelectionSet::Replace(CMapObject* pObject)
{
    m_kLog.push_back("replace");
    m_kMembers.clear();
    if (pObject)
        m_kMembers.push_back(pObject);
}

void CRecordingSelectionSet::Remove(CMapObject* pObject)
{
    m_kLog.push_back("remove");
    m_kMembers.erase(std::remove(m_kMembers.begin(), m_kMembers.end(), pObject), m_kMembers.end());
}

void CRecordingSelectionSet::Clear()
{
    m_kLog.push_back("clear");
    m_kMembers.clear();
}

bool CRecordingSelectionSet::IsMember(const CMapObject* pObject) const
{
    return std::find(m_kMembers.begin(), m_kMembers.end(), pObject) != m_kMembers.end();
}

bool CRecordingSelectionSet::OnInput(CQEvent* pEvent)
{
    if (pEvent)
        m_kInputIds.push_back(pEvent->GetId());
    return !m_bConsumeInput;
}
