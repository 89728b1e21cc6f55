#pragma once
// The light data of one object or terrain patch: up to four point or spot
// lights packed into five arrays of four vectors and a count, and the
// extra-data records that every geometry of its subtree shares. The drawing
// side fills and applies them (Render/MapLightData.h); the empty records are
// made here (CTerrainPatchLights.cpp).
#include "engine/scene/NiExtraData.h"
#include "engine/scene/NiRefPtr.h"

// Five arrays of four float4 vectors; entry i is the i-th light.
struct TLightArrays
{
    enum : int
    {
        MAX_LIGHTS = 4
    };
    float afPositions[16];
    float afDirections[16];
    float afColors[16];
    float afAttenuations[16];
    float afSpotParams[16];

    // Every entry in its empty state.
    void Reset();
};

// The records of one object or terrain patch.
struct TLightSet
{
    // Positions, directions, colours, attenuations, spot parameters, count.
    RefPtr<NiExtraData> aspRecords[6];
};

// The names of the six records, in TLightSet order.
extern const char* const g_apszLightDataNames[6];

// A set of new, empty records.
void CreateLightSet(TLightSet& kSet);
