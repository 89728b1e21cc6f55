#pragma once
// CMapSelection: the map's selection object, made by the map's selection
// factory when a map starts and updated once a frame. The game's selection
// (the user interface's) derives from it; the base one only keeps the time
// of its last update.
class BaseMap;

class CMapSelection
{
public:
    explicit CMapSelection(BaseMap* pMap) : m_pMap(pMap) {}
    virtual ~CMapSelection() = default;
    CMapSelection(const CMapSelection&) = delete;
    CMapSelection& operator=(const CMapSelection&) = delete;

    virtual void Update(float fTime) { m_fLastUpdate = fTime; }

    BaseMap* GetMap() const { return m_pMap; }
    float GetLastUpdate() const { return m_fLastUpdate; }

private:
    BaseMap* m_pMap;
    float m_fLastUpdate = 0.0f;
};
