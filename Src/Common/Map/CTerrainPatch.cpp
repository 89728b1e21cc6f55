#include "Src/Common/Map/CTerrainPatch.h"

#include <algorithm>

void CTerrainPatch::AddObject(CMapObject* pObject, bool bActor)
{
    if (bActor)
        m_lstObjects.push_front(pObject);
    else
        m_lstObjects.push_back(pObject);
}

bool CTerrainPatch::RemoveObject(CMapObject* pObject)
{
    auto it = std::find(m_lstObjects.begin(), m_lstObjects.end(), pObject);
    if (it == m_lstObjects.end())
        return false;
    m_lstObjects.erase(it);
    return true;
}

QCLASS_REGISTER_ABSTRACT(CTerrainPatch, CQObject)
