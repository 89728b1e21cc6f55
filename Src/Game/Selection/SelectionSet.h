#pragma once
// CSelectionSet: the map's selection as a container. Members keep their
// insertion order (a list with an index, never an order of addresses), so
// the first member, the default action's tie and the command events' actor
// lists agree in every build. Each member owns its selection record; the
// listeners' records are owned elsewhere and updated with the members'.
// Changes are bracketed by BeginUpdate and EndUpdate; the map hears of
// them when the outermost EndUpdate ends.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Src/Common/Map/MapSelection.h"

class CQObject;

class CSelectionSet : public CMapSelection
{
public:
    struct TMember
    {
        CMapObject* m_pObject;   // not owned
        CQObject* m_pRecord;     // owned; null when the object made none
    };

    explicit CSelectionSet(BaseMap* pMap);
    // Deletes every member's record.
    ~CSelectionSet() override;

    bool KeepsMembers() const override { return true; }
    void BeginUpdate() override;
    // An earlier entry of the same record goes first; appended.
    virtual void AddListener(CQObject* pRecord);
    // Refuses (false) an object that is not selectable unless forced; null
    // gives true. The member is the object's owner object.
    bool Add(CMapObject* pObject, bool bForce) override;
    bool Add(CMapObject* pObject) { return Add(pObject, false); }
    // The object becomes the only member; its repeat count rises by one.
    virtual bool Replace(CMapObject* pObject, bool bForce = false);
    virtual void RemoveListener(CQObject* pRecord);
    bool Remove(CMapObject* pObject) override;
    void Clear() override;
    void EndUpdate() override;
    // The time to every member's record, then to every listener.
    void Update(float fTime) override;

    CMapObject* GetFirst() const { return m_lstMembers.empty() ? nullptr : m_lstMembers.front().m_pObject; }
    bool IsMember(const CMapObject* pObject) const override;
    // Its record goes and the map hears of the change; nothing else is asked
    // of the object, which is on its way out.
    void ForgetObject(CMapObject* pObject) override;
    size_t GetCount() const { return m_lstMembers.size(); }
    const std::vector<TMember>& GetMembers() const { return m_lstMembers; }
    // The members' handles in member order.
    std::vector<uint32_t> GetHandles() const;
    CQObject* GetRecord(const CMapObject* pObject) const;
    const std::vector<CQObject*>& GetListeners() const { return m_lstListeners; }
    int GetNesting() const { return m_iNesting; }

    // The object's repeat-selection count: Replace raises it, Remove and
    // Clear reset it.
    int GetRepeatCount(const CMapObject* pObject) const;
    void SetRepeatCount(const CMapObject* pObject, int iCount);

protected:
    // The map learns that the selection was (re)selected.
    virtual void NotifyMap();

private:
    void EraseAt(size_t uIndex);

    std::vector<TMember> m_lstMembers;
    std::unordered_map<const CMapObject*, size_t> m_kIndex;   // lookups only, never iterated
    int m_iNesting = 0;
    std::vector<CQObject*> m_lstListeners;   // not owned
    std::unordered_map<uint32_t, int> m_kRepeatCounts;   // by handle; lookups only
};
