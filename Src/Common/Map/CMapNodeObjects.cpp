// The game map's node-object grids: their making at the end of a load, the
// hand-over of new map objects' node objects, and the culling by the
// camera's distance. Presentation only: nothing here is read by the tick.
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CNodeObjectGrid.h"

namespace
{
const float CULL_DISTANCE = 12000.0f;
const float CAMERA_STILL = 0.01f;

const int s_aiGrid1Kinds[] = {0, 5};
const int s_aiGrid2Kinds[] = {4};
const int s_aiGrid3Kinds[] = {3, 2, 1};

// A grid that does not exist yet is passed over, so map objects handed over before FinishLoad has
// run are not collected.
void Collect(CNodeObjectGrid* pGrid, const int* piKinds, int iCount, const std::vector<CMapObject*>& vecObjects)
{
    if (pGrid)
        INodeObjectCollector::Get().Collect(*pGrid, piKinds, iCount, vecObjects);
}

float DistanceSquared(const Point3& a, const Point3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void CullGrid(CNodeObjectGrid& kGrid, const Point3& kCamera)
{
    // Squared distances are compared, which saves a square root per point. The limit is 12000 *
    // 12000 = 144000000, and a point exactly on it still counts as near.
    const float fLimit = CULL_DISTANCE * CULL_DISTANCE;
    for (auto& kBucket : kGrid.GetBuckets())
    {
        for (CNodeObjectGrid::TEntry& kEntry : kBucket.second)
        {
            // One near point is enough to show the node. An entry without points stays false and
            // is hidden.
            bool bNear = false;
            for (const Point3& kPoint : kEntry.m_akPoints)
                bNear = bNear || DistanceSquared(kPoint, kCamera) <= fLimit;
            kEntry.m_spNode->SetAppCulled(!bNear);
        }
    }
}
} // namespace

void CMap::FinishLoad()
{
    BaseMap::FinishLoad();
    const TFixp xBucket = FixpFromInt(GetPatchSize() * 200);
    for (CNodeObjectGrid*& rpGrid : m_apNodeGrids)
    {
        // A grid that is already there is kept with its entries, so a second FinishLoad neither
        // leaks nor empties it.
        if (!rpGrid)
            rpGrid = new CNodeObjectGrid(xBucket);
    }
}

void CMap::CollectNodeObjects(int /*iColumn*/, int /*iRow*/, const std::vector<CMapObject*>& vecObjects)
{
    CollectNodeObjectsInGrid1(vecObjects);
    CollectNodeObjectsInGrid2(vecObjects);
    CollectNodeObjectsInGrid3(vecObjects);
}

void CMap::CollectNodeObjectsInGrid1(const std::vector<CMapObject*>& vecObjects)
{
    Collect(m_apNodeGrids[0], s_aiGrid1Kinds, 2, vecObjects);
}

void CMap::CollectNodeObjectsInGrid2(const std::vector<CMapObject*>& vecObjects)
{
    Collect(m_apNodeGrids[1], s_aiGrid2Kinds, 1, vecObjects);
}

void CMap::CollectNodeObjectsInGrid3(const std::vector<CMapObject*>& vecObjects)
{
    Collect(m_apNodeGrids[2], s_aiGrid3Kinds, 3, vecObjects);
}

void CMap::UpdateNodeObjectCulling(const Point3& kCamera, float /*fTime*/)
{
    // Only the first two grids are culled, so the third is not asked for. Leaving before the
    // anchor is written keeps an unculled camera position from being taken for the last culled
    // one.
    if (!m_apNodeGrids[0] || !m_apNodeGrids[1])
        return;
    const Point3 kAnchor(m_afCameraAnchor[0], m_afCameraAnchor[1], m_afCameraAnchor[2]);
    // The anchor moves only when culling runs, so slow drift adds up instead of being lost: with
    // steps of 0.004 the first two calls return at 0.004 and 0.008, and the third culls at 0.012.
    if (DistanceSquared(kCamera, kAnchor) < CAMERA_STILL * CAMERA_STILL)
        return;
    m_afCameraAnchor[0] = kCamera.x;
    m_afCameraAnchor[1] = kCamera.y;
    m_afCameraAnchor[2] = kCamera.z;
    CullGrid(*m_apNodeGrids[0], kCamera);
    CullGrid(*m_apNodeGrids[1], kCamera);
}
