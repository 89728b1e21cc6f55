// The map's detail entries made into map objects when the map starts, and
// its artifacts scattered.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/World/MapObject.h"

namespace
{
// Patches along a side: the world size over the patch world size, rounded
// up (deterministic floats).
int PatchCount(TFixp xWorld, TFixp xPatch)
{
    if (!(xPatch > TFixp{}))
        return 0;
    const TFixp xCount = xWorld / xPatch;
    int iCount = FixpToIntTrunc(xCount);
    if (FixpFromInt(iCount) < xCount)
        iCount++;
    return iCount;
}
} // namespace

void BaseMap::CreateDetailObjects()
{
    IMapWorld& kWorld = IMapWorld::Get();
    const TFixp xPatch = FixpFromInt(GetPatchWorldSizeInt());
    const int iColumns = PatchCount(m_xWorldWidth, xPatch);
    const int iRows = PatchCount(m_xWorldHeight, xPatch);
    std::vector<CMapObject*> vecCollected;
    for (int x = 0; x < iColumns; x++)
    {
        for (int y = 0; y < iRows; y++)
        {
            vecCollected.clear();
            for (TDetailSet& kSet : m_vecDetailSets)
            {
                if (x >= kSet.m_iColumns || y >= kSet.m_iRows)
                    continue;
                for (TDetailGroup& kGroup : kSet.Bucket(x, y))
                {
                    // An entry that became an object leaves the list (the map
                    // saves it from the object); a refused one stays, so that
                    // a save keeps it.
                    auto itKept = kGroup.m_vecEntries.begin();
                    for (const TDetailEntry& kEntry : kGroup.m_vecEntries)
                    {
                        const Vec3 kPos{kEntry.m_xX, kEntry.m_xY, kEntry.m_xZ};
                        CMapObject* pObject = kWorld.CreateObject(*this, kGroup.m_sidDefinition, kPos, 0, 0);
                        if (!pObject)
                        {
                            *itKept++ = kEntry;
                            continue;
                        }
                        pObject->SetAngles(kEntry.m_xRoll, kEntry.m_xPitch, kEntry.m_xYaw);
                        pObject->SetScale(kEntry.m_xScale);
                        pObject->SetZOffset(kEntry.m_xZOffset);
                        vecCollected.push_back(pObject);
                    }
                    kGroup.m_vecEntries.erase(itKept, kGroup.m_vecEntries.end());
                }
            }
            if (!vecCollected.empty())
                CollectNodeObjects(x, y, vecCollected);
        }
    }
}

BaseMap::TArtifactScatter& BaseMap::ArtifactScatterStep()
{
    static TArtifactScatter s_pfnStep = nullptr;
    return s_pfnStep;
}

void BaseMap::ScatterArtifacts()
{
    if (TArtifactScatter pfnStep = ArtifactScatterStep())
        pfnStep(*this);
}
