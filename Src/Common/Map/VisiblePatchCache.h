#pragma once
// The terrain patches a camera sees, kept for the last five cameras: a
// camera whose world position and viewing direction are exactly those of an
// entry gets that entry's list without a new frustum walk, so the passes of
// one frame (shadow, reflections, fog texture, drawing) share one walk.
// Entries are kept newest first; a sixth camera drops the oldest. A list
// stays valid until the next Get.
#include <functional>
#include <vector>

class NiCamera;

class CVisiblePatchCache
{
public:
    enum : int
    {
        ENTRIES = 5
    };
    using TVisibleTest = std::function<bool(int iPatch)>;

    // The camera's list: the matching entry's, else a new first entry of
    // every index in [0, iPatchCount) the test reports visible.
    const std::vector<int>& Get(const NiCamera& kCamera, int iPatchCount, const TVisibleTest& fnVisible);
    void Clear();
    // Frustum walks made so far.
    int GetWalkCount() const { return m_iWalks; }

private:
    struct TEntry
    {
        float afKey[6] = {};
        bool bUsed = false;
        std::vector<int> vecPatches;
    };
    TEntry m_akEntries[ENTRIES];
    int m_iWalks = 0;
};
