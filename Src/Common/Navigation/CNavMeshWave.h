#pragma once
// A flood over the polygons of the navigation mesh from a moving front of
// edges, one polygon per step; a callback decides which polygons it enters.
// Entered polygons carry flag bit 6 until WaveClear, so no path search may
// run on the mesh meanwhile.
#include <cstdint>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "library/foundation/CQAllocator.h"

// A node of the circular front list.
struct TNavFrontEntry : CQHeapObject
{
    TNavFrontEntry* prev = nullptr;
    TNavFrontEntry* next = nullptr;
    uint32_t fromPoly = 0;   // the flooded side
    uint32_t edge = 0;       // an edge of fromPoly on the front
    uint16_t flags = 0;      // bit 0: done
    uint16_t level = 0;      // steps from the start polygon
};

struct TNavWave;
// 0: enter the polygon behind entry.edge; 1: not through this edge; 2 or
// more: stop the flood with this value.
using TNavWaveCallback = int (*)(TNavWave& wave, TNavFrontEntry& entry);

struct TNavWave
{
    TNavWave() = default;
    ~TNavWave();
    TNavWave(const TNavWave&) = delete;
    TNavWave& operator=(const TNavWave&) = delete;

    CNavMesh* mesh = nullptr;
    TNavPoint point{};
    TNavWaveCallback callback = nullptr;
    uint32_t poly = 0;
    void* userData = nullptr;
    TNavFrontEntry* front = nullptr;
    std::vector<uint32_t> visited;
    uint32_t frontSize = 0, maxFrontSize = 0;
    uint32_t steps = 0;
    uint16_t maxLevel = 0;
};

// What the region callback labels and sums.
struct TNavRegionTally
{
    uint32_t region = 0;   // written into the data of every polygon entered
    uint32_t count = 0;
    float area = 0.0f;
};

// The map's region callback: refuses a missing or closed polygon, else
// labels it, counts it and adds its area (user data: a TNavRegionTally).
int NavRegionWaveCallback(TNavWave& wave, TNavFrontEntry& entry);
// The polygon's area (binary32 over its edges).
float NavPolyArea(const CNavMesh& mesh, uint32_t uPoly);

// The last front entry, null when no polygon holds the point. The callback
// defaults to the region callback.
TNavFrontEntry* WaveStart(const TNavPoint& kPoint, TNavWave& wave, CNavMesh& mesh, uint32_t uPolyHint,
                          TNavWaveCallback pfnCallback = &NavRegionWaveCallback, void* pUserData = nullptr);
// 0 after entering a polygon, 3 when the front is exhausted, else the
// callback's stop value.
int WaveStep(TNavWave& wave);
void WaveClear(TNavWave& wave);
