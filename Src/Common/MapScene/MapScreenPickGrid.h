#pragma once
// CMapScreenPickGrid: a map's ground and objects as screen picking sees
// them. Rays meet the map's terrain (MapPickRay); objects are tested by the
// bounds of their models, every object of the map in patch order. The
// object views of one pick stay valid until the next pick or count.
#include <cstdint>
#include <vector>

#include "Src/Common/Models/IMapPickGrid.h"
#include "engine/scene/NiPoint3.h"

class BaseMap;
class CMapObject;

// One map object as picking sees it: its model's root, the centre and
// radius of its model bounds, its handle.
class CMapObjectPickView : public IPickObject
{
public:
    explicit CMapObjectPickView(CMapObject& kObject);

    NiAVObject* GetModelRoot() override;
    const Point3& GetPosition() override { return m_kCentre; }
    float GetBoundingRadius() override { return m_fRadius; }
    // A hidden object is out of play.
    int IsOutOfPlay() override;
    const TClassRecord* GetClassRecord() override;
    bool GetIntVar(const char* pszName, int& riValue) override;
    uint32_t GetHandle() override;
    bool IsUnit() override;
    uint32_t GetStateBits() override;

    CMapObject& GetObject() const { return *m_pObject; }

private:
    CMapObject* m_pObject;
    Point3 m_kCentre;
    float m_fRadius = 0.0f;
};

class CMapScreenPickGrid : public IMapPickGrid
{
public:
    // Not owned; null picks nothing.
    explicit CMapScreenPickGrid(BaseMap* pMap) : m_pMap(pMap) {}

    bool PickRay(const Point3& kOrigin, const Point3& kDirection, float fLimit, Point3& kPoint) override;
    bool PickCell(const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell) override;
    bool PickCellRounded(const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell) override;
    IPickObject* PickObjectAlongRay(const Point3& kOrigin, const Point3& kDirection, int iFlag) override;
    // Gathers the views anew.
    uint32_t GetObjectCount() override;
    IPickObject* GetObjectAt(uint32_t i) override;

private:
    void GatherViews();

    BaseMap* m_pMap;
    std::vector<CMapObjectPickView> m_vecViews;
};
