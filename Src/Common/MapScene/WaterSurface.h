#pragma once
// Helpers of the water surface geometry: the water depth at a grid vertex,
// the two sine ramps of the foam and crest weights, and the bump map record
// of a texturing property.
#include <cstdint>

#include "engine/scene/NiTexturingProperty.h"

class BaseMap;
class NiTexture;

// 0 outside the grid or without a basin; else the basin's level minus the
// vertex's base height.
float WaterDepthAtVertex(const BaseMap& kMap, int i, int j);
// low before start, high after end, a half sine wave between.
float SineRamp(float t, float fStart, float fLow, float fEnd, float fHigh);
// low before 0, up to high at p, down to the end value at 1.
float SineRampUpDown(float t, float fLow, float fPeak, float fHigh, float fEnd, float fPower);
// Clamp mode 3, texture set 0, the texture held.
void InitBumpMap(NiTexturingProperty::BumpMap& kMap, NiTexture* pTexture, uint32_t uFilter, float fLumaScale,
                 float fLumaOffset, float f00, float f01, float f10, float f11);
// The map goes to index 5 (the previous one released).
void TexturingSetBumpMap(NiTexturingProperty& kProperty, NiTexturingProperty::BumpMap* pMap);

// The normal map file of a basin's shader name (exact, case-sensitive):
// "Sea Normals.dds", "Ice Normals.dds", else "Lake Normals.dds".
const char* WaterNormalMapName(const char* pszShader);
// The coverage of a coverage texel (bytes T0, T1, T2, F) at the water level
// over the map's height range.
float WaterCoverage(const uint8_t* pTexel, float fLevel, float fLowest, float fHighest);

enum : int32_t
{
    RENDER_CLASS_WATER = 19,
};
