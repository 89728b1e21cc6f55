/*
 * Files test objects into the terrain patch under their position and registers the test classes,
 * some under names other than their own.
 */
#include "tests/game/MapTestFixture.h"

#include <bit>

#include "Src/Common/Map/CTerrainPatch.h"

void FileIntoPatch(BaseMap& kMap, CMapObject& kObject)
{
    const float x = std::bit_cast<float>(kObject.GetPosition().x.m_uBits);
    const float y = std::bit_cast<float>(kObject.GetPosition().y.m_uBits);
    const float L = kMap.GetPatchWorldSize();
    int px = static_cast<int>(x / L);
    int py = static_cast<int>(y / L);
    // Positions off the map go to the nearest edge patch: with two patches of 400, x = 800 gives 2
    // and becomes 1.
    px = std::clamp(px, 0, kMap.GetPatchesX() - 1);
    py = std::clamp(py, 0, kMap.GetPatchesY() - 1);
    const TClassRecord* pActor = BaseMap::GetActorRecord();
    kMap.GetPatchAt(px, py)->AddObject(&kObject, CQObject::IsKindOf(&kObject, pActor));
}

QCLASS_REGISTER_NAMED(TestActor, CMapObject, "Actor")
QCLASS_REGISTER(TestTank, TestActor)
QCLASS_REGISTER_NAMED(TestFaction, CBaseFaction, "CFaction")
