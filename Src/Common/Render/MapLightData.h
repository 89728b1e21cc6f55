#pragma once
// The lighting inputs of the map's shaders: the global constants they read
// by name, and the point-light data of one object (up to four point or spot
// lights packed into five arrays of four vectors and a count, LightArrays.h).
#include <cstdint>

#include "Src/Common/Terrain/LightArrays.h"
#include "engine/scene/NiExtraData.h"
#include "engine/scene/NiRefPtr.h"

class NiAVObject;
class NiExtraData;
class NiPointLight;

// The six constants "fFogDepth", "vWorldCamera", "fFarPlane", "fWindPower",
// "vWindDirection" and "mProjectShadows" with their start values; only the
// first call that finds a shader registry registers them. True once they
// are registered.
bool RegisterMapShaderConstants();
// The values the constants point at (they live for the program).
struct TMapShaderGlobals
{
    float fFogDepth = 0.0f;
    float afWorldCamera[3] = {0.0f, 0.0f, 0.0f};
    float fFarPlane = 0.0f;
    float fWindPower = 0.3f;
    float afWindDirection[3] = {0.7f, 0.7f, 0.0f};
    float afProjectShadows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
TMapShaderGlobals& MapShaderGlobals();

// The light's range: |"fMaxDist"| when it has one; else 4 / linear, or
// 4 / sqrt(quadratic), or 10000, cached as "fMaxDist" = -range with the
// constant attenuation set to 0.
float GetLightRange(NiPointLight* pLight);
// 0 at or beyond range + radius; else dimmer x the largest absolute diffuse
// component x (1 - distance / (range + radius)).
float GetLightInfluence(NiPointLight* pLight, float fDistance, float fRadius);
// Resets the arrays, then fills them from the null-terminated list (the
// first four lights). Colours scale by the current map's brightness, 1.0
// without a map. iCount gets the number of lights used.
void BuildLightArrays(TLightArrays& kArrays, NiPointLight* const* ppLights, int& iCount);

// Bit 0x100 of a geometry's flags: it carries light data.
enum : uint16_t
{
    GEOMETRY_LIGHT_DATA = 0x100
};

// A TraverseScene callback over a geometry (others ignored); pvArrays
// points at a TLightWrite. Always continues.
struct TLightWrite
{
    const TLightArrays* pArrays = nullptr;
    int iCount = 0;
};
int WriteGeometryLightData(NiAVObject* pObject, const char* pcArg, void* pvWrite);
// BuildLightArrays, then the arrays copied into the geometry's existing
// records (none created); the flag follows the count.
void UpdateObjectLightData(NiPointLight* const* ppLights, NiAVObject* pObject);
// Copies the arrays and the count into the set's records.
void UpdateLightSet(TLightSet& kSet, const TLightArrays& kArrays, int iCount);
// The set's records become the shared records of every geometry of the
// subtree (a node walked, a single geometry alone).
void ApplyLightSetToTree(const TLightSet& kSet, NiAVObject* pTree);
// New records describing no lights, shared by every geometry of the subtree.
void ApplyDefaultLightsToTree(NiAVObject* pTree);

// The terrain texture models' host: their geometries share records
// describing no lights. Installs itself as the current host.
void InstallTerrainModelHost();
