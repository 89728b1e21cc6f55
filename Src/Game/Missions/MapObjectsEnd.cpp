/*
 * Ends a map's objects in two passes, first gathering handles and then destroying, so the iterator
 * has run out before the first object goes.
 */
#include "Src/Game/Missions/MapObjectsEnd.h"

#include <cstdint>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQObjectIDTable.h"

void EndAllMapObjects(BaseMap& kMap)
{
    std::vector<uint32_t> vecHandles;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    // The largest float as radius leaves no object out by distance.
    CMap::CObjIterator it(&kMap, afCentre, 3.4028235e38f, nullptr, false);
    while (CMapObject* pObject = it.Next())
        vecHandles.push_back(static_cast<uint32_t>(pObject->GetHandle()));
    for (uint32_t h : vecHandles)
        if (CMapObject* pObject = CMapObject::DynamicCast(FindObjectByID(h)))
            DestroyMapObject(pObject);
}
