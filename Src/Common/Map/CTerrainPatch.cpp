/*
 * Keeps a patch's object list in actor-first order and saves or restores its link to the owning
 * map.
 */
#include "Src/Common/Map/CTerrainPatch.h"

#include <algorithm>

#include "Src/Common/Map/BaseMap.h"

void CTerrainPatch::AddObject(CMapObject* pObject, bool bActor)
{
    if (bActor)
        m_lstObjects.push_front(pObject);
    else
        m_lstObjects.push_back(pObject);
}

bool CTerrainPatch::RemoveObject(CMapObject* pObject)
{
    // Linear search by pointer; one match is erased per call, so an object added twice stays
    // listed once.
    auto it = std::find(m_lstObjects.begin(), m_lstObjects.end(), pObject);
    if (it == m_lstObjects.end())
        return false;
    m_lstObjects.erase(it);
    return true;
}

bool CTerrainPatch::LoadVars(CQVarObject& kSource)
{
    if (!CQVarObject::LoadVars(kSource))
        return false;
    // When the cast yields null, the earlier map link stays and the load still succeeds.
    if (BaseMap* pMap = BaseMap::DynamicCast(kSource.GetObject(CQSID("map", true))))
        m_pMap = pMap;
    return true;
}

bool CTerrainPatch::SaveVars(CQVarObject& kTarget)
{
    if (!CQVarObject::SaveVars(kTarget))
        return false;
    if (m_pMap)
        kTarget.SetObject(CQSID("map", true), m_pMap);
    return true;
}

QCLASS_REGISTER(CTerrainPatch, CQVarObject)
