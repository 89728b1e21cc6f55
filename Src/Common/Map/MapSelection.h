#pragma once
// CMapSelection: the map's selection object, made by the map's selection
// factory when a map starts and updated once a frame. The game's selection
// (the user interface's) derives from it; the base one only keeps the time
// of its last update and keeps no members, so the map objects' selection
// calls find nothing to change in it.
class BaseMap;
class CMapObject;

class CMapSelection
{
public:
    explicit CMapSelection(BaseMap* pMap) : m_pMap(pMap) {}
    virtual ~CMapSelection() = default;
    CMapSelection(const CMapSelection&) = delete;
    CMapSelection& operator=(const CMapSelection&) = delete;

    virtual void Update(float fTime) { m_fLastUpdate = fTime; }
    // After the frame's logic steps: the actions' targets and the panels.
    virtual void UpdateActions() {}

    // The member side, as the map objects reach it.
    virtual bool KeepsMembers() const { return false; }
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
    virtual bool Add(CMapObject* /*pObject*/, bool /*bForce*/) { return false; }
    virtual bool Remove(CMapObject* /*pObject*/) { return true; }
    virtual void Clear() {}
    virtual bool IsMember(const CMapObject* /*pObject*/) const { return false; }
    // The object leaves the map: it is dropped without touching it again.
    virtual void ForgetObject(CMapObject* /*pObject*/) {}

    BaseMap* GetMap() const { return m_pMap; }
    float GetLastUpdate() const { return m_fLastUpdate; }

private:
    BaseMap* m_pMap;
    float m_fLastUpdate = 0.0f;
};
