#pragma once
// The pieces of the terrain lighting bake (BaseMap::BakeTerrainLighting):
// the light frame a direction is swept in, the direction and weight of one
// sky sample, and the texel of the volume texture that sums up one cell's
// column of volume levels. Render data in hardware floats.
#include <cstdint>

#include "engine/scene/NiPoint3.h"

// Rows r0 (horizontal, across the light), r1 (the light's "up") and r2 (the
// unit vector toward the light), and the map's centre offset h and scale s
// that bring the map to about +-1000.
struct TLightFrame
{
    Point3 r0, r1, r2;
    float h = 0.0f;
    float s = 1.0f;
};

enum : int
{
    LIGHT_HORIZON_COLUMNS = 4096,
    LIGHT_COLUMN_OFFSET = 2048,
    LIGHT_LEVEL_OFFSET = 200000,
};

// The frame of the unit vector u toward the light over W x H cells.
TLightFrame MakeLightFrame(const Point3& u, int iCellsX, int iCellsY);
// (r0 . q, r1 . q, r2 . q) with q = s (p - (h, h, 0)).
Point3 TransformToLightFrame(const Point3& kPoint, const TLightFrame& kFrame);
// (cos az cos el, sin az cos el, sin el), radians.
Point3 DirectionFromAngles(float fAzimuth, float fElevation);
// max(0, DirectionFromAngles(az, el) . sun)^15.
float GetSunWeight(const Point3& kSun, float fAzimuth, float fElevation);
// The texel of cell (trunc(W tu), trunc(H tv)) from the volume levels of
// its four vertices (uLevels floats per vertex, vertex-major over
// (W + 1) x (H + 1) vertices): red, green, blue, alpha. uLevels below 2
// gives zeros.
void FillVolumeTexel(float afOut[4], float tu, float tv, const float* pfVolume, int iCellsX, int iCellsY,
                     uint32_t uLevels);
