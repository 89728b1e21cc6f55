/*
 * Answers repeated visibility queries by comparing six floats, position then direction, with the
 * stored keys, and runs the test only on a miss. The key holds neither the patch count nor the
 * test, so after a change to either, Clear must come before the next Get.
 */
#include "Src/Common/Map/VisiblePatchCache.h"

#include <cstring>
#include <utility>

#include "engine/scene/NiCamera.h"

const std::vector<int>& CVisiblePatchCache::Get(const NiCamera& kCamera, int iPatchCount,
                                                const TVisibleTest& fnVisible)
{
    const Point3& kPos = kCamera.GetWorldTranslate();
    const Point3 kDir = kCamera.GetWorldDirection();
    const float afKey[6] = {kPos.x, kPos.y, kPos.z, kDir.x, kDir.y, kDir.z};
    for (int i = 0; i < ENTRIES; i++) {
        TEntry& kEntry = m_akEntries[i];
        bool bSame = kEntry.bUsed;
        for (int k = 0; k < 6 && bSame; k++)
            bSame = kEntry.afKey[k] == afKey[k];
        if (bSame)
            return kEntry.vecPatches;
    }
    // Brings the oldest entry to the front and moves the others back by one. A hit does not
    // reorder, so age counts from the walk.
    for (int j = ENTRIES - 1; j > 0; j--)
        std::swap(m_akEntries[j], m_akEntries[j - 1]);
    TEntry& kNew = m_akEntries[0];
    memcpy(kNew.afKey, afKey, sizeof(afKey));
    kNew.bUsed = true;
    kNew.vecPatches.clear();
    m_iWalks++;
    for (int i = 0; i < iPatchCount; i++)
        if (fnVisible(i))
            kNew.vecPatches.push_back(i);
    return kNew.vecPatches;
}

void CVisiblePatchCache::Clear()
{
    for (TEntry& kEntry : m_akEntries) {
        kEntry.bUsed = false;
        kEntry.vecPatches.clear();
    }
}
