/*
 * Counts and logs what reaches a selection while the real CGameSelection still does the work. Each
 * override writes its word to m_kLog before it calls the base, so the log keeps call order.
 * NotifyMap only counts, as the base gets a null map.
 */
#pragma once
// A game selection without a map that logs the operations the interface
// calls and the input it hears, and may take every input event; its
// members as a plain list.
#include <string>
#include <vector>

#include "Src/Game/Selection/GameSelection.h"
#include "library/foundation/CQEvent.h"

class RecordingGameSelection : public CGameSelection
{
public:
    RecordingGameSelection() : CGameSelection(nullptr) {}

    void BeginUpdate() override
    {
        m_kLog.push_back("begin");
        CGameSelection::BeginUpdate();
    }
    void EndUpdate() override
    {
        m_kLog.push_back("end");
        CGameSelection::EndUpdate();
    }
    using CSelectionSet::Add;
    // An override named Add hides the base's overloads; the using declaration above keeps them
    // callable.
    bool Add(CMapObject* pObject, bool bForce) override
    {
        m_kLog.push_back("add");
        return CGameSelection::Add(pObject, bForce);
    }
    bool Replace(CMapObject* pObject, bool bForce = false) override
    {
        m_kLog.push_back("replace");
        return CGameSelection::Replace(pObject, bForce);
    }
    bool Remove(CMapObject* pObject) override
    {
        m_kLog.push_back("remove");
        return CGameSelection::Remove(pObject);
    }
    void Clear() override
    {
        m_kLog.push_back("clear");
        CGameSelection::Clear();
    }
    bool OnInput(CQEvent* pEvent) override
    {
        // A null event leaves no id but still goes on to the line below.
        if (pEvent)
            m_kInputIds.push_back(pEvent->GetId());
        // False marks the event as taken, and the base then never sees it.
        return m_bConsumeInput ? false : CGameSelection::OnInput(pEvent);
    }
    std::vector<CMapObject*> Objects() const
    {
        std::vector<CMapObject*> lstObjects;
        for (const TMember& kMember : GetMembers())
            lstObjects.push_back(kMember.m_pObject);
        return lstObjects;
    }

    std::vector<std::string> m_kLog;
    std::vector<uint32_t> m_kInputIds;
    int m_iNotifications = 0;
    bool m_bConsumeInput = false;

protected:
    void NotifyMap() override { ++m_iNotifications; }
};
