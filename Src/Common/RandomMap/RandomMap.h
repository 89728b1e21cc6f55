#pragma once
// The random map generator's operations on a map being generated: the tuning
// table of the game database, the tiles with their quarter-turns and seams,
// the noise heights and the warp, painting, and the preparation of sites.
// Every draw comes from the map's own generator with a fixed tag, in the
// order written, so that one seed gives one map on every machine.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/FixpVector.h"

class BaseMap;
class CQConsole;
class CQRandom;
class CQVarObject;
class FixpNoise;
struct TDetailEntry;

namespace RandomMap
{
// The tags of the generator's draws (file text, as the logs of two machines
// compare them).
extern const char* const TAG_RANDOM_MAP;
extern const char* const TAG_MAP;

// The size of a tile in cells and the world units it covers.
enum : int { TILE_CELLS = 64, TILE_VERTICES = TILE_CELLS + 1, TILE_WORLD = TILE_CELLS * 200 };

// ---------------------------------------------------------------- tuning
// The 32-bit integer of "random_map_params" / "<players>" / name; false,
// value untouched, when the table, the child or the value is absent.
bool GetParam(int iPlayers, const char* pszName, int32_t& riValue);
// The value directly in "random_map_params"; false when absent.
bool GetCommonParam(const char* pszName, int32_t& riValue);

// ---------------------------------------------------------------- tiles
// Assembles the tiles of the folder (the path up to its last '/' or '\').
// Tile-set folders reached from a template must be relative and must not
// climb: IsTilesetNameSafe.
void FillWithTiles(BaseMap& kMap, const char* pszFolder);
bool IsTilesetNameSafe(const char* pszName);
// The tile set of the name in "DATA/maps/templates/<name>/", through the
// virtual file system, for the driver and the script alike; a name that is
// not safe assembles nothing and logs (false).
bool FillWithTileSet(BaseMap& kMap, const char* pszName, const char* pszCaller);
// Replaces the six heights at offsets -3 .. 2 (times the stride) from
// pfHeight by randomised five-tap averages of the old heights; 30 draws.
void SmoothSeam(BaseMap& kMap, float* pfHeight, int iStride);
// A seam vertex is marked as a cliff for a step of more than 400 to its
// neighbour.
bool IsSeamStep(float fHeight, float fNeighbour);
// A tile-local point turned by r quarter-turns within a tile of side S.
void TurnPoint(int r, TFixp xSide, TFixp& x, TFixp& y);
void TurnVertex(int r, int iSide, int& x, int& y);
// The tile's detail list of the key, turned and moved by the slot's origin,
// appended to the map's detail set of that key.
void MergeDetailObjects(BaseMap& kMap, CQVarObject& kTile, const Vec3& kOrigin, TFixp xTileSize, int r,
                        CQSID sidListKey);

// ---------------------------------------------------------------- heights
// Styles: 0 "simple" n / 2 + 1 / 2, 1 "ridged" 1 - |n|, 2 "billowy" |n|.
// False for any other style.
bool NoiseStyleValue(int iStyle, float fNoise, float& rfValue);
void SetNoiseHeights(BaseMap& kMap, bool bClear, int iStyle, float fScale, float fAmplitude, float fDivisor,
                     float fFrequency, int iOctaves);
void Warp(BaseMap& kMap);

// ---------------------------------------------------------------- painting
// Palettes and sets are zero-terminated terrain-number strings.
void PaintTextures(BaseMap& kMap, const uint8_t* pucPalette);
void PaintHeights(BaseMap& kMap, float fLow, float fHigh, const uint8_t* pucPalette);
void PaintHillsides(BaseMap& kMap, uint8_t ucTerrain);
void PaintTransition(BaseMap& kMap, const uint8_t* pucTarget, const uint8_t* pucFrom, const uint8_t* pucNear);
void ScatterTexture(BaseMap& kMap, uint8_t ucTerrain, int iStyle, float fScale, float fThreshold, float fDivisor,
                    float fFrequency, int iOctaves);
// Bit (t mod 32) for every byte t of the set.
uint32_t TerrainSetMask(const uint8_t* pucSet);
// The slope in degrees (0 flat, 90 vertical) of a unit normal's vertical
// component, through the deterministic arcsine.
TFixp SlopeDegrees(TFixp xNormalZ);
// Hillsides: slopes of 50 degrees and steeper.
bool IsHillside(TFixp xNormalZ);

// ---------------------------------------------------------------- sites
float GetHeightRange(BaseMap& kMap, int cx, int cy, int r);
void FlattenSite(BaseMap& kMap, int cx, int cy, int a, int b, FixpNoise* pNoise);
// Rectangle {x0, y0, x1, y1} and centre in world units.
void ClearStartingLocation(BaseMap& kMap, const TFixp* pxRect, const Vec3& kCentre, TFixp xRadius, CQSID sidListKey);

// ---------------------------------------------------------------- starts
// Vertex flags of the placement: occupied by a placed object, levelled site,
// and the start zones of teams 1 and 2.
constexpr uint32_t VF_OCCUPIED = 0x400;
constexpr uint32_t VF_LEVELLED = 0x200;
constexpr uint32_t VF_ZONE_TEAM1 = 0x40000000u;
constexpr uint32_t VF_ZONE_TEAM2 = 0x80000000u;
void MakeStartingLocations(BaseMap& kMap);
// Rectangles {x0, y0, x1, y1} in vertices, ends excluded, clipped to the
// vertex rectangle. Free: no vertex has a bit of the mask.
bool IsRectFree(BaseMap& kMap, const int* piRect, uint32_t uMask);
void MarkRectOccupied(BaseMap& kMap, const int* piRect);

// ---------------------------------------------------------------- scattering
void ScatterArtifacts(BaseMap& kMap);
void ScatterXenolite(BaseMap& kMap);
// Decorative objects of the class (exactly) by density per 1,000 cells: the
// definitions whose name holds one of the name parts (all when none) and
// none of the left-out parts, whose "subgroup" is among the taken (all
// when none) and not among the left-out ones. Each lands on a free square,
// away from occupied squares and levelled sites.
void ScatterObjects(BaseMap& kMap, const char* pszClass, const std::vector<CQString>& vecTake,
                    const std::vector<CQString>& vecLeave, const std::vector<CQString>& vecNames,
                    const std::vector<CQString>& vecNotNames, float fDensity);
void SnapObjects(BaseMap& kMap, float fRadius);
// Within the radius of the origin the instance sits on the ground plus its
// height offset; true always.
bool SnapDetailInstance(BaseMap& kMap, TDetailEntry& kEntry, TFixp xRadius);

// ---------------------------------------------------------------- vegetation
using TDefinitionList = std::vector<CQSID, CQSTLAllocator<CQSID>>;
// Plants of the subgroups on a jittered grid of the step (cells) where the
// map's noise lies in the band [2 low - 1, 2 high - 1]; a terrain number of
// 24 or less paints a patch under each.
void SeedPlants(BaseMap& kMap, const std::vector<CQString>& vecSubgroups, float fLow, float fHigh, int iStep,
                uint8_t ucTerrain);
// Appends the definitions of the registered class whose "subgroup" is one
// of the names (exactly).
void CollectSubgroupDefs(const std::vector<CQString>& vecSubgroups, const char* pszClass, TDefinitionList& vecOut);
// Rectangle {x0, y0, x1, y1} of vertices, ends excluded, clipped.
void FillTerrainRect(BaseMap& kMap, const int* piRect, uint8_t ucTerrain);

// ---------------------------------------------------------------- water
// The mask "DATA/Textures/RandomMap/<name>", a square 24-bit bitmap (byte 0
// water: 255 land, 0 deep, else shallow; byte 1 the start zones: below 5
// team 1, above 250 team 2), stamped as a new basin 1. A name that climbs
// or is absolute, or a mask that does not load or is not square 24-bit,
// adds nothing (logged).
void ApplyWaterMask(BaseMap& kMap, const char* pszName);
// The tile set's "_WaterSettings.map": one of its basins from the second on
// becomes the map's basin 0, and the terrains around and under it fill the
// shore and depth tables the mask paints from.
void LoadWaterSettings(BaseMap& kMap, const char* pszPath);
// Empties both tables; each generation starts from empty tables, so that
// one seed gives one map whatever ran before in the process.
void ResetWaterTables();
// The mask's steps, one rule each. Distances to the shore along rows and
// columns: land 1 or more, water (a basin number) 0 or less, a line without
// a shore about 10,000.
void ComputeShoreDistances(const uint16_t* pusWater, int iCellsX, int iCellsY, int iStride, int16_t* psOut);
// The bed and beach carved at distance d from height h; false: unchanged.
bool ShoreHeight(int d, float h, float& rfOut);
// 3, 5 and 7 for maps of 128, 192 and 256 cells; below 1 nothing is smoothed.
int ShoreSmoothingRadius(int iCellsX, int iCellsY);
enum : int { PLANT_GRASS = 0, PLANT_BUSH = 1, PLANT_TREE = 2 };
// A plant of the kind on a vertex of water depth and shore distance.
bool IsDrownedPlant(int iKind, TFixp xDepth, int iDistance);
// Row 0 to 19, column 0 to 23 (terrain column + 1), running sums.
int32_t GetShoreTableEntry(int iRow, int iColumn);
int32_t GetDepthTableEntry(int iRow, int iColumn);

// ---------------------------------------------------------------- output
// The game console the driver and the tiles write to; the base
// application's while none is installed (null: none). Tests install theirs.
CQConsole* GetConsole();
void SetConsole(CQConsole* pConsole);
// The application's millisecond clock (the map host's).
uint32_t GetClockMs();
}  // namespace RandomMap

// The angle within [-180, 180), lockstep-safe.
TFixp NormalizeAngleDegExact(TFixp xDegrees);
