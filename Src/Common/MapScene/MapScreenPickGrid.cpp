/*
 * Answers screen picks against a map: ray and cell queries go straight to the terrain pick
 * functions, while object queries run over a list of views, one per map object. GatherViews
 * rebuilds that list for PickObjectAlongRay and GetObjectCount, whereas GetObjectAt only reads it,
 * so the count has to be asked for first. Returned object pointers point into the list and end
 * with the next rebuild.
 */
#include "Src/Common/MapScene/MapScreenPickGrid.h"

#include <cfloat>

#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/MapRayPick.h"
#include "Src/Common/Models/ScreenPicking.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQSID.h"

// Centre and radius are converted from fixed point once, here, so a view does not follow an object
// that moves later. The other getters ask the object at each call, so it must outlive the view.
CMapObjectPickView::CMapObjectPickView(CMapObject& kObject) : m_pObject(&kObject)
{
    Vec3 kCentre;
    kObject.GetCenter(kCentre);
    TFixp xRadius;
    kObject.GetRadius(xRadius);
    m_kCentre = Point3(static_cast<float>(FixpToDouble(kCentre.x)), static_cast<float>(FixpToDouble(kCentre.y)),
                       static_cast<float>(FixpToDouble(kCentre.z)));
    m_fRadius = static_cast<float>(FixpToDouble(xRadius));
}

NiAVObject* CMapObjectPickView::GetModelRoot()
{
    return m_pObject->GetNode();
}

int CMapObjectPickView::IsOutOfPlay()
{
    return m_pObject->IsHidden() ? 1 : 0;
}

const TClassRecord* CMapObjectPickView::GetClassRecord()
{
    return m_pObject->GetClass();
}

bool CMapObjectPickView::GetIntVar(const char* pszName, int& riValue)
{
    return m_pObject->GetInt(CQSID(pszName), riValue);
}

uint32_t CMapObjectPickView::GetHandle()
{
    return m_pObject->GetHandle();
}

bool CMapObjectPickView::IsUnit()
{
    const TClassRecord* pUnit = FindClassByName("Unit");
    // If no class of that name is found, the object counts as no unit.
    return pUnit && CQObject::IsKindOf(m_pObject, pUnit);
}

uint32_t CMapObjectPickView::GetStateBits()
{
    return m_pObject->GetStateBits();
}

bool CMapScreenPickGrid::PickRay(const Point3& kOrigin, const Point3& kDirection, float fLimit, Point3& kPoint)
{
    return m_pMap && MapPickRay(*m_pMap, kOrigin, kDirection, fLimit, kPoint);
}

bool CMapScreenPickGrid::PickCell(const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell)
{
    return m_pMap && MapPickCell(*m_pMap, kOrigin, kDirection, kCell);
}

bool CMapScreenPickGrid::PickCellRounded(const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell)
{
    return m_pMap && MapPickCellRounded(*m_pMap, kOrigin, kDirection, kCell);
}

void CMapScreenPickGrid::GatherViews()
{
    // Clearing comes before the map check, so a null map leaves an empty list instead of stale
    // views.
    m_vecViews.clear();
    if (!m_pMap)
        return;
    const float afOrigin[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator kIterator(m_pMap, afOrigin, FLT_MAX, nullptr, true);
    while (CMapObject* pObject = kIterator.Next())
        m_vecViews.emplace_back(*pObject);
}

IPickObject* CMapScreenPickGrid::PickObjectAlongRay(const Point3& kOrigin, const Point3& kDirection, int /*iFlag*/)
{
    // All views are gathered before the first test, because growing the vector later would move
    // the views the query may point to.
    GatherViews();
    TPickQuery kQuery;
    kQuery.kOrigin = kOrigin;
    kQuery.kDirection = kDirection;
    for (CMapObjectPickView& kView : m_vecViews)
        TestObjectPick(&kView, kQuery);
    return kQuery.pBest;
}

uint32_t CMapScreenPickGrid::GetObjectCount()
{
    GatherViews();
    return static_cast<uint32_t>(m_vecViews.size());
}

IPickObject* CMapScreenPickGrid::GetObjectAt(uint32_t i)
{
    return i < m_vecViews.size() ? &m_vecViews[i] : nullptr;
}
