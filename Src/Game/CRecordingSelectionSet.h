#pragma once
// The map's selection as the interface sees it until the game selection
// exists: the members in order, the update nesting, and a log of every
// operation, with the operations of the selection set.
#include <cstdint>
#include <string>
#include <vector>

class CAction;
class CMapObject;
class CQEvent;

class CRecordingSelectionSet
{
public:
    // The set the interface uses (null: none); not owned.
    static CRecordingSelectionSet* Get();
    static void Set(CRecordingSelectionSet* pSelection);

    void BeginUpdate();
    // At the outermost end the change counts as one notification.
    void EndUpdate();
    void Add(CMapObject* pObject);
    // The object alone, or nothing for null.
    void Replace(CMapObject* pObject);
    void Remove(CMapObject* pObject);
    void Clear();
    CMapObject* GetFirst() const { return m_kMembers.empty() ? nullptr : m_kMembers.front(); }
    bool IsMember(const CMapObject* pObject) const;
    size_t GetCount() const { return m_kMembers.size(); }
    const std::vector<CMapObject*>& GetMembers() const { return m_kMembers; }

    // The input the game selection would take first: recorded, passed on
    // (true) unless m_bConsumeInput.
    bool OnInput(CQEvent* pEvent);
    // The action waiting for a target (null: none); not owned.
    CAction* GetPendingAction() const { return m_pPendingAction; }
    void SetPendingAction(CAction* pAction) { m_pPendingAction = pAction; }

    std::vector<std::string> m_kLog;
    std::vector<uint32_t> m_kInputIds;
    int m_iNotifications = 0;
    bool m_bConsumeInput = false;

private:
    std::vector<CMapObject*> m_kMembers;  // not owned
    int m_iNesting = 0;
    CAction* m_pPendingAction = nullptr;
};
