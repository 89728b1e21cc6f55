/*
 * Walks the map objects in a rectangle of terrain patches and hands them out one at a time.
 * Construction turns the circle into patch bounds clipped to the map and puts the cursor on the
 * first patch. Next then fetches a patch's object list when it has none, steps through it, and
 * lets Accept decide on each object it reaches. A null list pointer is the sign that the next
 * patch has to be opened, and a null result ends the walk. The walk runs once from start to end
 * and has no reset.
 */
#include "Src/Common/Map/CMapObjIterator.h"

#include <bit>
#include <cfloat>

#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/MapObject.h"

namespace
{
// The largest object size a query allows for.
constexpr float OBJECT_MARGIN = 1000.0f;
} // namespace

CMap::CObjIterator::CObjIterator(BaseMap* pMap, const float* pfCentre, float fRadius, const TClassRecord* pFilter,
                                 bool bSkip)
{
    Init(pMap, pfCentre, fRadius, pFilter, bSkip);
}

CMap::CObjIterator::CObjIterator(const float* pfCentre, float fRadius, const TClassRecord* pFilter, bool bSkip)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    // Without a host the map is null, and the first Next returns null instead of failing.
    Init(pHost ? pHost->GetCurrentMap() : nullptr, pfCentre, fRadius, pFilter, bSkip);
}

CQObject* CMap::CObjIterator::Create()
{
    const float afOrigin[3] = {0.0f, 0.0f, 0.0f};
    return new CObjIterator(afOrigin, FLT_MAX, nullptr, true);
}

void CMap::CObjIterator::Init(BaseMap* pMap, const float* pfCentre, float fRadius, const TClassRecord* pFilter,
                              bool bSkip)
{
    m_pMap = pMap;
    for (int i = 0; i < 3; i++)
        m_afCentre[i] = pfCentre ? pfCentre[i] : 0.0f;
    m_fRadius = fRadius;
    m_pFilter = pFilter;
    m_bSkip = bSkip;
    const TClassRecord* pActor = BaseMap::GetActorRecord();
    m_bActorsOnly = pFilter && pActor && IsClassDerivedFrom(pFilter, pActor);
    // The actors-only walk already tests for exactly this class.
    if (pFilter && pFilter == pActor)
        m_pFilter = nullptr;
    ComputePatchRange();
}

void CMap::CObjIterator::ComputePatchRange()
{
    int aiMap[4] = {0, 0, 0, 0};
    if (m_pMap)
        m_pMap->GetPatchRect(aiMap);
    // FLT_MAX is a marker for "no limit" and is kept out of the arithmetic below. Without a map
    // the rectangle stays all zero, which Next treats as finished.
    if (m_fRadius == FLT_MAX || !m_pMap)
    {
        for (int i = 0; i < 4; i++)
            m_aiRect[i] = aiMap[i];
    }
    else
    {
        // Accept measures to an object's edge, so a large object may reach into the circle from a
        // patch outside it; the margin widens the patch search for that. With centre x 5000,
        // radius 500 and a patch size of 6400, e is 1500 and the columns run from 3500 / 6400 = 0
        // to 6500 / 6400 + 1 = 2, exclusive.
        const float e = m_fRadius + OBJECT_MARGIN;
        const float L = m_pMap->GetPatchWorldSize();
        m_aiRect[0] = FloatToIntTrunc((m_afCentre[0] - e) / L);
        m_aiRect[1] = FloatToIntTrunc((m_afCentre[1] - e) / L);
        m_aiRect[2] = FloatToIntTrunc((m_afCentre[0] + e) / L) + 1;
        m_aiRect[3] = FloatToIntTrunc((m_afCentre[1] + e) / L) + 1;
        // Clipping to the map also takes care of negative indices from a circle over the edge. A
        // circle wholly outside leaves a lower bound at or above its upper one, and Next then ends
        // at once.
        m_aiRect[0] = m_aiRect[0] > aiMap[0] ? m_aiRect[0] : aiMap[0];
        m_aiRect[1] = m_aiRect[1] > aiMap[1] ? m_aiRect[1] : aiMap[1];
        m_aiRect[2] = m_aiRect[2] < aiMap[2] ? m_aiRect[2] : aiMap[2];
        m_aiRect[3] = m_aiRect[3] < aiMap[3] ? m_aiRect[3] : aiMap[3];
    }
    for (int i = 0; i < 4; i++)
        m_aiRectCopy[i] = m_aiRect[i];
    m_iPatchX = m_aiRect[0];
    m_iPatchY = m_aiRect[1];
    m_pList = nullptr;
}

void CMap::CObjIterator::AdvancePatch()
{
    m_pList = nullptr;
    if (++m_iPatchX >= m_aiRect[2])
    {
        m_iPatchX = m_aiRect[0];
        m_iPatchY++;
    }
}

CMapObject* CMap::CObjIterator::Next()
{
    const TClassRecord* pActor = BaseMap::GetActorRecord();
    for (;;)
    {
        if (!m_pList)
        {
            if (!m_pMap || m_iPatchX >= m_aiRect[2] || m_iPatchY >= m_aiRect[3])
                return nullptr;
            CTerrainPatch* pPatch = m_pMap->GetPatchAt(m_iPatchX, m_iPatchY);
            // A missing patch ends the whole walk, not just this position.
            if (!pPatch)
                return nullptr;
            m_pList = &pPatch->GetObjects();
            m_itNode = m_pList->begin();
        }
        if (m_itNode == m_pList->end())
        {
            AdvancePatch();
            continue;
        }
        CMapObject* pObject = *m_itNode;
        // Actors stand ahead of the other objects: the first non-actor ends
        // the patch.
        if (m_bActorsOnly && !CQObject::IsKindOf(pObject, pActor))
        {
            AdvancePatch();
            continue;
        }
        ++m_itNode;
        if (Accept(pObject))
            return pObject;
    }
}

// The distance comes last and is skipped for an unbounded walk, so objects of the wrong class
// never cost a distance computation. An edge exactly at the radius is accepted.
bool CMap::CObjIterator::Accept(CMapObject* pObject)
{
    if (m_bSkip && (pObject->GetStateBits() & CMapObject::STATE_AUXILIARY))
        return false;
    if (m_pFilter && !CQObject::IsKindOf(pObject, m_pFilter))
        return false;
    if (m_fRadius != FLT_MAX && DistanceToObjectEdge(m_afCentre, *pObject) > m_fRadius)
        return false;
    return true;
}

QCLASS_REGISTER_EX(CMap::CObjIterator, CQObject, "CMap::CObjIterator", &CMap::CObjIterator::Create)
