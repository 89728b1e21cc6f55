// The water of a generated map: the tile set's example water learned into
// the shore and depth tables, and a mask image stamped onto the map as a new
// basin with carved beds, smoothed shores, painted beds and beaches, and the
// vegetation that now stands in water removed.
#include <cstring>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapVarAccess.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/RandomMap/RandomMapDraws.h"
#include "Src/Common/RandomMap/RandomMapTileFile.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiBmpFileReader.h"
#include "engine/scene/NiPixelData.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQNoise.h"

namespace RandomMap
{
namespace
{
// Row i: i vertex steps from the water (19: 19 or more), or a depth bucket
// of 100 height units (19: 1,900 or deeper). Column j: terrain j + 1; after
// learning each row holds running sums, so column 23 is its total.
constexpr int TABLE_ROWS = 20;
constexpr int TABLE_TERRAINS = 24;
// Filled by LoadWaterSettings and read by ApplyWaterMask, so the settings must be loaded before
// the mask is applied. While a row is all zero, nothing is painted from it.
int32_t s_aiShore[TABLE_ROWS][TABLE_TERRAINS];
int32_t s_aiDepth[TABLE_ROWS][TABLE_TERRAINS];

// Set by ApplyWaterMask on water two or more steps from the shore that the mask does not mark as
// shallow.
constexpr uint32_t VF_DEEP_WATER = 0x10;
// A mask larger than any map's vertex grid serves no map.
constexpr uint32_t MASK_SIDE_MAX = 4096;

int Sign(int v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

int ClampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Turns counts into running totals in place, so it must run only once per learned row. Counts 2,
// 0, 3 become 2, 2, 5.
void RunningSums(int32_t* piRow)
{
    for (int j = 1; j < TABLE_TERRAINS; j++)
        piRow[j] += piRow[j - 1];
}

// The terrain of a summed row for a pick below its total.
int TerrainOfPick(const int32_t* piRow, uint32_t uPick)
{
    // The first total above the pick wins, so a terrain with a count of zero is never chosen. With
    // totals 2, 2, 5 the picks 0 and 1 give terrain 1, and 2 to 4 give terrain 3.
    for (int j = 0; j < TABLE_TERRAINS; j++)
        if (static_cast<uint32_t>(piRow[j]) > uPick)
            return j + 1;
    return TABLE_TERRAINS;
}

// The whole file through the game's file system; empty on any failure.
TFileArray<uint8_t> ReadFileBytes(const char* pszPath)
{
    TFileArray<uint8_t> vecBytes;
    CQFile* pFile = g_Files ? g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_ALL) : nullptr;
    if (!pFile)
        return vecBytes;
    const uint32_t uSize = pFile->GetSize();
    // The size is checked before memory is reserved for it.
    if (uSize > 0 && uSize <= NiImageFileReader::MAX_FILE_SIZE)
    {
        vecBytes.resize(uSize);
        uint32_t uRead = 0;
        // A short read counts as a failure, so a caller never gets half a file.
        if (!pFile->Read(vecBytes.data(), uSize, &uRead) || uRead != uSize)
            vecBytes.clear();
    }
    delete pFile;
    return vecBytes;
}

// The example's basin of the pick, or null when it has fewer than two.
CWaterBasin* PickTemplateBasin(BaseMap& kMap, CQVarObject& kExample)
{
    TMapObjectVector<CWaterBasin> vecBasins;
    // Entry 0 is never a candidate, so at least two basins are needed for there to be a choice.
    if (!ReadWaterBasinVector(kExample, CQSID("water_basins", true), vecBasins) || vecBasins.size() < 2)
        return nullptr;
    const uint32_t n = static_cast<uint32_t>(vecBasins.size() - 1);
    // With three basins n is 2 and the pick 0 or 1 selects basin 1 or 2. The result is not counted
    // for the caller and belongs to the example's tree, so it has to be used before that tree
    // goes.
    CWaterBasin* pChosen = vecBasins[1 + PickOneOf(kMap, n, TAG_RANDOM_MAP, 518)];
    return pChosen;
}

// Puts a copy of the chosen basin at index 0, where ApplyWaterMask finds its template. A copy is
// needed because the original goes with the example file.
void InstallTemplateBasin(BaseMap& kMap, CWaterBasin& kChosen)
{
    CWaterBasin* pCopy = new CWaterBasin(kChosen.GetWaterLevel(), kChosen);
    pCopy->AddRef();
    auto& vecBasins = kMap.GetWaterBasins();
    if (vecBasins.empty())
    {
        vecBasins.push_back(pCopy);
        return;
    }
    // The list holds a counted reference, so the basin being replaced gives its own back first.
    if (vecBasins[0])
        vecBasins[0]->Release();
    vecBasins[0] = pCopy;
}

// The example's vertex arrays, one row of width + 1.
struct TExample
{
    // Sizes are in cells; each line holds one vertex more, which is why Index multiplies by the
    // width plus one.
    int m_iWidth = 0;
    int m_iHeight = 0;
    TFileArray<uint8_t> m_vecTerrains;
    TFileArray<float> m_vecHeights;
    TFileArray<uint32_t> m_vecFlags;
    size_t Index(int x, int y) const { return static_cast<size_t>(x) + static_cast<size_t>(y) * (m_iWidth + 1); }
};

// The depth bucket of a height read from the file, clamped before the
// conversion (a height far out of range or not a number has no int value).
int DepthRow(float fHeight)
{
    // Depth is the height below zero: -250 gives 2.5 and row 2, -1900 gives row 19, and 50 gives a
    // negative value and row 0.
    const float fRow = -fHeight / 100.0f;
    if (!(fRow > 0.0f))
        return 0;
    return fRow >= float(TABLE_ROWS - 1) ? TABLE_ROWS - 1 : static_cast<int>(fRow);
}

// Counts one example vertex in either the depth table or the shore table, never both. Its terrain
// must lie between 1 and TABLE_TERRAINS, which the caller checks, because t - 1 is used as the
// column.
void LearnVertex(const TExample& e, int x, int y, int cx, int cy, int iEndX, int iEndY, int32_t* piDepthRows,
                 int32_t* piShoreRows)
{
    const int t = e.m_vecTerrains[e.Index(x, y)];
    const uint32_t uFlags = e.m_vecFlags.empty() ? 0u : e.m_vecFlags[e.Index(x, y)];
    // A cell needs its far corners inside the example's grid.
    if ((uFlags & BaseMap::VF_WATER_AREA) && x < iEndX && y < iEndY && x < e.m_iWidth && y < e.m_iHeight)
    {
        float fMin = e.m_vecHeights[e.Index(x, y)];
        float fMax = fMin;
        for (const float h : {e.m_vecHeights[e.Index(x + 1, y)], e.m_vecHeights[e.Index(x, y + 1)],
                              e.m_vecHeights[e.Index(x + 1, y + 1)]})
        {
            fMin = h < fMin ? h : fMin;
            fMax = h > fMax ? h : fMax;
        }
        // The lowest corner gives the deepest row, so a is never less than b. Corners from -120 to
        // -350 span rows 1 to 3, and the terrain is counted once in each of them.
        const int a = DepthRow(fMin);
        const int b = DepthRow(fMax);
        for (int d = b; d <= a; d++)
        {
            piDepthRows[d]++;
            s_aiDepth[d][t - 1]++;
        }
        return;
    }
    // Steps toward the basin's centre until under water; the start vertex
    // is tested first.
    int iSteps = 0;
    // Each step moves one vertex toward the centre on both axes, diagonally while both differ:
    // from (7, 9) to (10, 10) it passes (8, 10) and (9, 10). Both ends lie inside the grid, so the
    // walk does too, and reaching the centre ends it.
    int px = x;
    int py = y;
    while (!(e.m_vecHeights[e.Index(px, py)] < -0.01f) && !(px == cx && py == cy))
    {
        px += Sign(cx - px);
        py += Sign(cy - py);
        iSteps++;
    }
    // Longer walks share the last row.
    const int i = iSteps < TABLE_ROWS - 1 ? iSteps : TABLE_ROWS - 1;
    piShoreRows[i]++;
    s_aiShore[i][t - 1]++;
}

// One vertex's distance to the shore along a line (row or column), both
// ways: land 1 or more, water 0 or less; only smaller magnitudes are kept.
void DistanceWalk(const uint16_t* pusWater, int16_t* psDistance, int iFirst, int iStep, int n, bool bFirstPass)
{
    // The forward way measures from the shore behind a vertex, the backward way from the shore
    // ahead. For land, land, water, water, water, land the two together leave 2, 1, 0, -1, 0, 1.
    for (int iWay = 0; iWay < 2; iWay++)
    {
        const int iStart = iWay == 0 ? iFirst : iFirst + (n - 1) * iStep;
        const int iDelta = iWay == 0 ? iStep : -iStep;
        bool bPrevWater = pusWater[iStart] != 0;
        // Stands for "no shore met yet" and loses to any real distance. It grows by one per
        // vertex, so a line must stay below about 22,000 vertices for the value to fit in 16 bits.
        int iValue = bPrevWater ? -10000 : 10000;
        for (int k = 0; k < n; k++)
        {
            const int i = iStart + k * iDelta;
            const bool bWater = pusWater[i] != 0;
            if (bPrevWater && !bWater)
                iValue = 1;
            else if (!bPrevWater && bWater)
                iValue = 0;
            else
                iValue += bWater ? -1 : 1;
            bPrevWater = bWater;
            const int16_t sValue = static_cast<int16_t>(iValue);
            const int iOld = psDistance[i] < 0 ? -psDistance[i] : psDistance[i];
            const int iNew = iValue < 0 ? -iValue : iValue;
            // The very first walk writes without comparing, so the output needs no starting
            // values. On a tie the earlier value stays.
            if ((bFirstPass && iWay == 0) || iNew < iOld)
                psDistance[i] = sValue;
        }
    }
}

// A mask name must pass the same test as a tileset name before it becomes part of a path.
bool IsMaskNameSafe(const char* pszName)
{
    return IsTilesetNameSafe(pszName);
}

// The mask's bytes 0 and 1 as the file stores them (blue first); the reader
// gives red first.
struct TMaskPixel
{
    uint8_t m_ucWater;
    uint8_t m_ucZone;
};
TMaskPixel MaskPixel(const NiPixelData& kMask, uint32_t uRow, uint32_t uColumn)
{
    // Rows are packed at three bytes per pixel: row 2, column 5 of a mask 256 wide starts at byte
    // 1551. ApplyWaterMask checks the pixel size and clamps the coordinates beforehand.
    const uint8_t* p = kMask.GetPixels(0) + (static_cast<size_t>(uRow) * kMask.GetWidth() + uColumn) * 3;
    return TMaskPixel{p[2], p[1]};
}

// Classes tested in this order; -1 for no plant.
int PlantKind(IMapWorld& kWorld, const CMapObject& kObject)
{
    if (kWorld.IsOfClass(kObject, "CGrass"))
        return PLANT_GRASS;
    if (kWorld.IsOfClass(kObject, "CBush"))
        return PLANT_BUSH;
    if (kWorld.IsOfClass(kObject, "CTree"))
        return PLANT_TREE;
    return -1;
}
}  // namespace

// Tells whether a plant must go, from the water's depth over its ground and its shore distance. At
// depth 5 and distance 0 grass stays while bush and tree go; at depth 0 and distance 1 the bush
// stays too, but not the tree. Other objects are never removed.
bool IsDrownedPlant(int iKind, TFixp xDepth, int iDistance)
{
    switch (iKind)
    {
    case PLANT_GRASS: return xDepth > FixpFromInt(10) || iDistance < -1;
    case PLANT_BUSH: return xDepth > FixpFromInt(0) || iDistance < 1;
    case PLANT_TREE: return xDepth > FixpFromInt(0) || iDistance < 2;
    default: return false;
    }
}

// Gives each vertex the smallest distance found along its own row and its own column; diagonal
// distance is not considered. The rows must come first, because only their pass overwrites what
// was in psOut.
void ComputeShoreDistances(const uint16_t* pusWater, int iCellsX, int iCellsY, int iStride, int16_t* psOut)
{
    for (int y = 0; y <= iCellsY; y++)
        DistanceWalk(pusWater, psOut, y * iStride, 1, iCellsX + 1, true);
    for (int x = 0; x <= iCellsX; x++)
        DistanceWalk(pusWater, psOut, x, iStride, iCellsY + 1, false);
}

// Returns the new height for a vertex at shore distance d, or false with rfOut untouched when the
// ground stays as it is.
bool ShoreHeight(int d, float h, float& rfOut)
{
    // The target slope is 25 units per step: -50 at distance 0, -75 at -1, and 200 at 10.
    const float w = 25.0f * static_cast<float>(d - 2);
    if (d <= 0)
    {
        rfOut = w;
        return true;
    }
    if (d <= 10 && w < h && h < 30.0f * static_cast<float>(d) - 50.0f)
    {
        // Nearby land is blended between the slope and its own height, keeping more of its own
        // farther out. For d = 5 and h = 90 the slope is 75 and the result 82.5; at d = 10 the old
        // height is reached.
        rfOut = w + (h - w) * static_cast<float>(d) / 10.0f;
        return true;
    }
    return false;
}

// Grows with the shorter side, in whole numbers rounded toward zero: 128 cells give 3, 256 give 7,
// and 32 give 0.
int ShoreSmoothingRadius(int iCellsX, int iCellsY)
{
    const int iMinSide = iCellsX < iCellsY ? iCellsX : iCellsY;
    return (iMinSide * 4 - 512) / 128 + 3;
}

void ResetWaterTables()
{
    std::memset(s_aiShore, 0, sizeof(s_aiShore));
    std::memset(s_aiDepth, 0, sizeof(s_aiDepth));
}

// Indices outside the table are clamped to its edge. After learning, the entries are running sums,
// not counts.
int32_t GetShoreTableEntry(int iRow, int iColumn)
{
    return s_aiShore[ClampInt(iRow, 0, TABLE_ROWS - 1)][ClampInt(iColumn, 0, TABLE_TERRAINS - 1)];
}

int32_t GetDepthTableEntry(int iRow, int iColumn)
{
    return s_aiDepth[ClampInt(iRow, 0, TABLE_ROWS - 1)][ClampInt(iColumn, 0, TABLE_TERRAINS - 1)];
}

// Learns from the example map: copies one of its basins as the template, then counts which
// terrains lie at which depth and shore distance in the patch around that basin's centre. A file
// that cannot be used leaves tables and basins unchanged.
void LoadWaterSettings(BaseMap& kMap, const char* pszPath)
{
    // 1.
    TTileFile kFile;
    if (!pszPath || !OpenTileFile(pszPath, kFile))
        return;
    TExample e;
    e.m_iWidth = kFile.m_aiGrid[0];
    e.m_iHeight = kFile.m_aiGrid[1];
    if (!ReadTileArray(kFile, "terrains", true, e.m_vecTerrains) ||
        !ReadTileArray(kFile, "heights", true, e.m_vecHeights) || !ReadTileArray(kFile, "flags", false, e.m_vecFlags))
    {
        LogPrintf("ERROR", "LoadWaterSettings: %s lacks its vertex arrays\r\n", pszPath);
        return;
    }
    // 2.
    CWaterBasin* pChosen = PickTemplateBasin(kMap, *kFile.m_spMap);
    if (!pChosen)
        return;
    InstallTemplateBasin(kMap, *pChosen);
    // 3. The centre and the sampled square are kept inside the example's
    // grid: its bounds come from the file.
    const int32_t* piBounds = pChosen->GetBounds();
    // The midpoint of the basin's bounds, as a vertex, so the full width itself is allowed.
    const int cx = ClampInt((piBounds[0] + piBounds[2]) / 2, 0, e.m_iWidth);
    const int cy = ClampInt((piBounds[1] + piBounds[3]) / 2, 0, e.m_iHeight);
    const int P = kMap.GetPatchSize() > 0 ? kMap.GetPatchSize() : BaseMap::NEW_MAP_PATCH_SIZE;
    // Rounds the centre down to the start of its patch: with patches of 16, a centre at 37 gives
    // the square from 32 to 48.
    const int px = P * (cx / P);
    const int py = P * (cy / P);
    const int iEndX = px + P;
    const int iEndY = py + P;
    const int iLastX = iEndX < e.m_iWidth ? iEndX : e.m_iWidth;
    const int iLastY = iEndY < e.m_iHeight ? iEndY : e.m_iHeight;
    // The terrain in row 0 above the sampled square is taken as the ordinary ground; vertices with
    // it are not counted.
    const int iReference = e.m_vecTerrains[e.Index(px, 0)];
    // 4. - 5.
    ResetWaterTables();
    int32_t aiDepthRows[TABLE_ROWS] = {};
    int32_t aiShoreRows[TABLE_ROWS] = {};
    for (int x = px; x <= iLastX; x++)
    {
        for (int y = py; y <= iLastY; y++)
        {
            const int t = e.m_vecTerrains[e.Index(x, y)];
            if (t == iReference || t < 1 || t > TABLE_TERRAINS)
                continue;
            LearnVertex(e, x, y, cx, cy, iEndX, iEndY, aiDepthRows, aiShoreRows);
        }
    }
    // 6.
    for (int d = 0; d < TABLE_ROWS; d++)
    {
        // A depth the example does not show takes over the row above, which is already summed
        // because d rises. If only rows 0 to 3 were learned, rows 4 to 19 equal row 3. Empty shore
        // rows stay zero instead.
        if (aiDepthRows[d] != 0)
            RunningSums(s_aiDepth[d]);
        else if (d > 0)
            std::memcpy(s_aiDepth[d], s_aiDepth[d - 1], sizeof(s_aiDepth[d]));
        RunningSums(s_aiShore[d]);
    }
    // 7. The file's basins go with its tree.
}

// Stamps the mask onto the map in fixed stages: water and flags from the pixels, shore distances,
// heights from the distances, smoothing, terrain from the learned tables, and last the removal of
// plants. Each stage reads what the earlier ones wrote, so they cannot be reordered.
void ApplyWaterMask(BaseMap& kMap, const char* pszName)
{
    uint16_t* pusWater = kMap.GetWaterLayer();
    uint32_t* puFlags = kMap.GetFlags();
    float* pfHeights = kMap.GetHeights();
    if (!pszName || !pusWater || !puFlags || !pfHeights || !kMap.GetTerrains())
        return;
    // 1.
    if (!IsMaskNameSafe(pszName))
    {
        LogPrintf("ERROR", "ApplyWaterMask: mask name \"%s\" refused\r\n", pszName);
        return;
    }
    CQString strPath;
    strPath.Format("DATA/Textures/RandomMap/%s", pszName);
    const TFileArray<uint8_t> vecFile = ReadFileBytes(strPath.GetText());
    NiBmpFileReader kReader;
    RefPtr<NiPixelData> spMask;
    if (!vecFile.empty())
        spMask = kReader.ReadImageFromMemory(vecFile.data(), static_cast<uint32_t>(vecFile.size()), nullptr);
    const uint32_t uSide = spMask ? spMask->GetWidth() : 0;
    // The mask has to be square because a swap of its axes must not lead outside it, and Wt serves
    // for both directions below.
    if (!spMask || spMask->GetBytesPerPixel() != 3 || uSide == 0 || spMask->GetHeight() != uSide ||
        uSide > MASK_SIDE_MAX || !spMask->GetPixels(0))
    {
        LogPrintf("ERROR", "ApplyWaterMask: %s is no square 24-bit mask\r\n", strPath.GetText());
        return;
    }
    kMap.SetWaterMask(spMask);
    const int Wt = static_cast<int>(uSide);
    const int Ht = Wt;
    const int W = kMap.GetCellsX();
    const int H = kMap.GetCellsY();
    // Mask pixels per map cell, in whole numbers: a mask of 1024 on 256 cells gives 4.
    const int cw = Wt / W;
    const int ch = Ht / H;
    // 2.
    const bool bSwap = (kMap.GetRandom(TAG_RANDOM_MAP, 106) & 1u) == 0;
    // Together with bSwap these give the eight ways to lay a square on the map. All three draws
    // are made each time, so later draws do not depend on their outcome.
    const bool bMirrorColumns = (kMap.GetRandom(TAG_RANDOM_MAP, 107) & 1u) == 0;
    const bool bMirrorRows = (kMap.GetRandom(TAG_RANDOM_MAP, 108) & 1u) == 0;
    // 3. Water vertices take basin 1, the new one while only the template
    // basin 0 is listed.
    auto& vecBasins = kMap.GetWaterBasins();
    // Index 0 in the water layer means dry, so basin 0 can serve only as a template. One is made
    // here if none is listed, so that the new basin does not end up at index 0.
    if (vecBasins.empty())
    {
        CWaterBasin* pDefault = new CWaterBasin;
        pDefault->AddRef();
        vecBasins.push_back(pDefault);
    }
    CWaterBasin* pBasin = new CWaterBasin(-50.0f, *vecBasins[0]);
    pBasin->AddRef();
    vecBasins.push_back(pBasin);
    // 4.
    FixpNoise kNoiseA(kMap.BindRandom(TAG_RANDOM_MAP, 116));
    kNoiseA.Init();
    kNoiseA.Init();
    FixpNoise kNoiseB(kMap.BindRandom(TAG_RANDOM_MAP, 117));
    kNoiseB.Init();
    kNoiseB.Init();

    // 5.
    int aiRect[4];
    kMap.GetVertexRect(aiRect);
    const int nVertices = kMap.GetVertexCount();
    TFileArray<uint8_t> vecShallow(static_cast<size_t>(nVertices), 0);
    const TFixp xW = FixpFromInt(W);
    const TFixp xH = FixpFromInt(H);
    const TFixp xTenthW = FixpFromInt(Wt) / FixpFromInt(10);
    const TFixp xTenthH = FixpFromInt(Ht) / FixpFromInt(10);
    const TFixp xOne = FixpFromInt(1);
    bool bZone1 = false;
    bool bZone2 = false;
    for (int x = aiRect[0]; x < aiRect[2]; x++)
    {
        for (int y = aiRect[1]; y < aiRect[3]; y++)
        {
            const TFixp u = FixpFromInt(x) / xW;
            const TFixp v = FixpFromInt(y) / xH;
            const TFixp nA = FixpNoise::Fractal2(1, kNoiseA, u, v, xOne, xOne);
            const TFixp nB = FixpNoise::Fractal2(1, kNoiseB, u, v, xOne, xOne);
            // The noise shifts the sampling point so that coasts do not copy the mask exactly.
            // With Wt = 1024 a noise value of 0.05 gives dx = 5, and x = 100 with cw = 4 samples
            // column 420.
            const int dx = FixpToInt(xTenthW * nA);
            const int dy = FixpToInt(xTenthH * nB);
            // Shifted points beyond the mask take its border pixel.
            int px = ClampInt((x + dx) * cw, 0, Wt - 1);
            int py = ClampInt((y + dy) * ch, 0, Ht - 1);
            if (bSwap)
            {
                const int t = px;
                px = py;
                py = t;
            }
            if (bMirrorColumns)
                px = Wt - 1 - px;
            if (bMirrorRows)
                py = Wt - 1 - py;
            const TMaskPixel kPixel = MaskPixel(*spMask, static_cast<uint32_t>(py), static_cast<uint32_t>(px));
            // 255 is land and everything below it water; 0 is full water and 1 to 254 is shallow.
            if (kPixel.m_ucWater < 255)
                kMap.PaintWaterVertex(x, y, 1);
            const int k = kMap.VertexIndex(x, y);
            if (kPixel.m_ucZone < 5)
            {
                puFlags[k] |= VF_ZONE_TEAM1;
                bZone1 = true;
            }
            else if (kPixel.m_ucZone > 250)
            {
                puFlags[k] |= VF_ZONE_TEAM2;
                bZone2 = true;
            }
            vecShallow[static_cast<size_t>(k)] = kPixel.m_ucWater >= 1 && kPixel.m_ucWater <= 254;
        }
    }
    // Start zones count only when the mask marked both teams.
    kMap.SetStartZones(bZone1 && bZone2);

    // 6.
    const int iStride = kMap.GetRowStride();
    TFileArray<int16_t> vecDistance(static_cast<size_t>(nVertices), 0);
    int16_t* psDistance = vecDistance.data();
    ComputeShoreDistances(pusWater, W, H, iStride, psDistance);
    auto Distance = [&](int x, int y) { return static_cast<int>(psDistance[x + y * iStride]); };

    // 7.
    for (int x = aiRect[0]; x < aiRect[2]; x++)
    {
        for (int y = aiRect[1]; y < aiRect[3]; y++)
        {
            const int k = x + y * iStride;
            if (vecShallow[static_cast<size_t>(k)])
            {
                // Shallow water is held at distance -1, so its bed gets no lower than the -75 that
                // ShoreHeight gives there.
                if (psDistance[k] < 0)
                    psDistance[k] = -1;
            }
            else if (psDistance[k] < -1)
                puFlags[k] |= VF_DEEP_WATER;
        }
    }

    // 8.
    for (int x = aiRect[0]; x < aiRect[2]; x++)
    {
        for (int y = aiRect[1]; y < aiRect[3]; y++)
        {
            const int k = x + y * iStride;
            const int d = Distance(x, y);
            const float h = pfHeights[k];
            // Extends the water layer one vertex onto the land, while the distance stays 1, so the
            // later steps still treat the vertex as shore.
            if (d == 1)
                pusWater[k] = 1;
            float fShore = h;
            if (ShoreHeight(d, h, fShore))
                kMap.SetVertexHeight(x, y, fShore);
            if (d == 0)
            {
                // The neighbours of each shoreline vertex are flagged, eight of them except at the
                // map's border.
                for (int j = -1; j <= 1; j++)
                    for (int i = -1; i <= 1; i++)
                        if ((i || j) && kMap.IsInsideVertexRect(x + i, y + j))
                            puFlags[(x + i) + (y + j) * iStride] |= BaseMap::VF_CLIFF;
            }
        }
    }

    // 9. A radius below 1 (maps under 96 cells) would divide by zero.
    const int r = ShoreSmoothingRadius(W, H);
    if (r >= 1)
    {
        const TFixp xR = FixpFromInt(r);
        // Holds the whole window around one vertex, 7 x 7 for a radius of 3, and is reused for
        // every vertex.
        TFileArray<TFixp> vecCopy(static_cast<size_t>((2 * r + 1) * (2 * r + 1)));
        for (int x = aiRect[0]; x < aiRect[2]; x++)
        {
            for (int y = aiRect[1]; y < aiRect[3]; y++)
            {
                // Only the first land vertices start a smoothing, and high banks above 100 are
                // left steep.
                if (Distance(x, y) != 1 || !(pfHeights[x + y * iStride] <= 100.0f))
                    continue;
                const int la = x - r > aiRect[0] ? x - r : aiRect[0];
                const int lb = x + r + 1 < aiRect[2] ? x + r + 1 : aiRect[2];
                const int ka = y - r > aiRect[1] ? y - r : aiRect[1];
                const int kb = y + r + 1 < aiRect[3] ? y + r + 1 : aiRect[3];
                auto Copy = [&](int l, int k) -> TFixp& {
                    // Offsets count from the unclipped corner of the window, so a window cut by
                    // the map's edge still fits.
                    return vecCopy[static_cast<size_t>((l - x + r) + (k - y + r) * (2 * r + 1))];
                };
                // All averages are collected before any height is written, or the vertices of a
                // window would influence one another. Outside the circle the plain height is
                // stored, which makes the blend below change nothing there.
                for (int l = la; l < lb; l++)
                    for (int k = ka; k < kb; k++)
                        Copy(l, k) = (l - x) * (l - x) + (k - y) * (k - y) <= r * r
                                         ? kMap.GetAverageVertexHeight(l, k)
                                         : FixpOfFloat(pfHeights[l + k * iStride]);
                bool bWet = false;
                for (int l = la; l < lb; l++)
                {
                    for (int k = ka; k < kb; k++)
                    {
                        // The weight is 0 at the centre and 1 on the circle. For r = 3 at distance
                        // 2, a height of 10 with an average of 40 becomes 30.
                        const TFixp f = FixpSqrt(FixpFromInt((l - x) * (l - x) + (k - y) * (k - y))) / xR;
                        const TFixp h = FixpOfFloat(pfHeights[l + k * iStride]);
                        kMap.SetVertexHeight(l, k, FloatOfFixp(h + (Copy(l, k) - h) * f));
                        bWet = bWet || pusWater[l + k * iStride] != 0;
                    }
                }
                // The smoothed area is then painted with water again if the layer has water
                // anywhere in the window.
                if (bWet)
                    kMap.PaintWaterRadius(x, y, r);
            }
        }
    }

    // 10.
    uint8_t* pucTerrains = kMap.GetTerrains();
    uint8_t* pucOrientation = kMap.GetOrientation();
    for (int x = aiRect[0]; x < aiRect[2]; x++)
    {
        for (int y = aiRect[1]; y < aiRect[3]; y++)
        {
            const int k = x + y * iStride;
            const int d = Distance(x, y);
            const float h = pfHeights[k];
            const int32_t* piRow = nullptr;
            int iLine = 0;
            if (d <= 0)
            {
                // The bed's row follows from its height after carving and smoothing: -250 gives
                // row 2.
                piRow = s_aiDepth[ClampInt(-static_cast<int>(h) / 100, 0, TABLE_ROWS - 1)];
                iLine = 327;
            }
            else if (d <= 19 && h < 30.0f * static_cast<float>(d))
            {
                // Beaches reach at most 19 steps inland and only over low ground: at distance 3
                // the height must be below 90.
                piRow = s_aiShore[d];
                iLine = 338;
            }
            const uint32_t n = piRow ? static_cast<uint32_t>(piRow[TABLE_TERRAINS - 1]) : 0u;
            // Without learned terrain the vertex keeps its own, and no random number is drawn for
            // it.
            if (n == 0)
                continue;
            const uint32_t uPick = PickOneOf(kMap, n, TAG_RANDOM_MAP, iLine);
            pucTerrains[k] = static_cast<uint8_t>(TerrainOfPick(piRow, uPick));
            if (pucOrientation)
                pucOrientation[k] = 0;
        }
    }
    kMap.ClearHeightCaches();

    // 11. Gathered first: ending a plant takes it out of the patch list the
    // iterator walks.
    IMapWorld& kWorld = IMapWorld::Get();
    std::vector<CMapObject*, CQSTLAllocator<CMapObject*>> vecDrowned;
    {
        const float afOrigin[3] = {0.0f, 0.0f, 0.0f};
        // The largest float as radius makes the iterator cover the whole map.
        CMap::CObjIterator kIterator(&kMap, afOrigin, 3.4028235e38f, nullptr, false);
        while (CMapObject* pObject = kIterator.Next())
        {
            const TGridCell kCell = kMap.PointToCellExact(pObject->GetPosition());
            const int k = kMap.CellToIndex(kCell);
            const uint16_t usBasin = pusWater[k];
            // Plants where the layer is dry stay. The land limits in IsDrownedPlant thus matter
            // only where the water was spread past the shore in steps 8 and 9.
            if (usBasin == 0 || usBasin >= vecBasins.size() || !vecBasins[usBasin])
                continue;
            // Depth is the water level minus the ground: a level of -50 over ground at -75 gives
            // 25, and ground above the level gives a negative depth.
            const TFixp xDepth = FixpOfFloat(vecBasins[usBasin]->GetWaterLevel()) - FixpOfFloat(pfHeights[k]);
            if (IsDrownedPlant(PlantKind(kWorld, *pObject), xDepth, psDistance[k]) && !pObject->IsKept())
                vecDrowned.push_back(pObject);
        }
    }
    for (CMapObject* pObject : vecDrowned)
    {
        pObject->Done();
        kMap.RemoveObject(pObject);
    }
}
}  // namespace RandomMap
