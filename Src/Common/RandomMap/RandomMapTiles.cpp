// RandomMap::FillWithTiles: the tiles of a set, each at a random quarter-turn
// in the slots of 64 cells that cover the map, then the seams smoothed.
//
// A tile is read as a plain property tree and its side file: only the
// objects it holds are created, never a map (a map's load would make the
// tile the application's current map).
#include <cstring>
#include <vector>

#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapChunks.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Map/MapVarAccess.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/RandomMap/RandomMapDraws.h"
#include "Src/Common/RandomMap/RandomMapTileFile.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/PosObject.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQTextVariants.h"

namespace RandomMap
{
namespace
{
template <class T>
using TArray = std::vector<T, CQSTLAllocator<T>>;

constexpr float s_fQuarterTurn = 1.57079637f;  // pi / 2 as a float

// Keys of a tile's four detail lists. MergeDetailObjects runs once for each of them in every slot
// and uses the same key for the set on the map.
const char* const s_apszDetailLists[] = {"detail_objects", "tree_objects", "bush_objects", "groundfog_objects"};

// An object of a tile with its state across slots. A tile can fill several slots, and the same
// object, not a copy, goes through MergeObjects for each of them, so both flags must outlive one
// call.
struct TTileObject
{
    CMapObject* m_pObject = nullptr;   // counted
    bool m_bEnded = false;
    bool m_bAdopted = false;
};

// One tile as read: the file (whose tree holds the objects it built) and
// the vertex arrays with a row stride of 65.
struct TTile
{
    // Gives back the references GatherObjects took. A destructor's body runs before the members
    // are destroyed, so the tree in m_kFile still exists while the objects are released.
    ~TTile()
    {
        for (TTileObject& kObject : m_vecObjects)
            kObject.m_pObject->Release();
    }

    TTileFile m_kFile;
    TArray<uint8_t> m_vecTerrains;
    TArray<float> m_vecHeights;
    // Optional, like m_vecFlags and m_vecOrientation: it may be empty, and MergeVertices tests for
    // that before indexing. Terrains and heights are required by ReadTile and indexed without a
    // test.
    TArray<float> m_vecHeights2;
    TArray<uint32_t> m_vecFlags;
    TArray<uint8_t> m_vecOrientation;
    TArray<TTileObject> m_vecObjects;
};

// The draw for one slot: an index into the list of found tile files, and a count of quarter-turns
// from 0 to 3.
struct TSlot
{
    uint32_t m_uTile = 0;
    int m_iTurn = 0;
};

// Walks two levels of the tile's tree, the classes under "objects" and the entries under each
// class, and takes a counted reference to every map object found. A tile without "objects" simply
// contributes none.
void GatherObjects(CQVarObject& kMap, TTile& rkTile)
{
    CQVarObjectPtr spObjects = kMap.GetChild(CQSID("objects", true), false);
    if (!spObjects)
        return;
    CQVarIterator* pClasses = nullptr;
    spObjects->CreateIterator(pClasses);
    while (pClasses)
    {
        CQVarObjectPtr spClass = spObjects->GetChild(pClasses->GetName(), false);
        if (spClass)
        {
            CQVarIterator* pChain = nullptr;
            spClass->CreateIterator(pChain);
            while (pChain)
            {
                CMapObject* pObject = nullptr;
                if (GetVarMapObject(*spClass, pObject, pChain->GetName()))
                {
                    // The entry owns this reference; the destructor of TTile releases it, whether
                    // or not the object was ended or adopted in between.
                    pObject->AddRef();
                    TTileObject kEntry;
                    kEntry.m_pObject = pObject;
                    rkTile.m_vecObjects.push_back(kEntry);
                }
                CQVarIterator::NextVisible(pChain);
            }
        }
        CQVarIterator::NextVisible(pClasses);
    }
}

// The tile's tree and side file; false (with a log line for a tile that is
// there but unusable) when it cannot be merged.
bool ReadTile(const char* pszPath, TTile& rkTile)
{
    TTileFile& kFile = rkTile.m_kFile;
    if (!OpenTileFile(pszPath, kFile))
        return false;
    // The merge code walks a fixed 65 x 65 vertices and turns about a side of 64, so a tile of
    // another size would be indexed wrongly. It is refused before its arrays are read.
    if (kFile.m_aiGrid[0] != TILE_CELLS || kFile.m_aiGrid[1] != TILE_CELLS)
    {
        LogPrintf("ERROR", "FillWithTiles: %s is %d x %d cells, not a tile of 64 x 64\r\n", pszPath,
                  kFile.m_aiGrid[0], kFile.m_aiGrid[1]);
        return false;
    }
    if (!ReadTileArray(kFile, "terrains", true, rkTile.m_vecTerrains) ||
        !ReadTileArray(kFile, "heights", true, rkTile.m_vecHeights) ||
        !ReadTileArray(kFile, "flags", false, rkTile.m_vecFlags) ||
        !ReadTileArray(kFile, "orientation", false, rkTile.m_vecOrientation) ||
        !ReadTileArray(kFile, "heights2", false, rkTile.m_vecHeights2))
    {
        LogPrintf("ERROR", "FillWithTiles: %s lacks 65 x 65 vertex arrays\r\n", pszPath);
        return false;
    }
    return true;
}

// Copies the tile's vertices into slot row a, column b, turned by r quarter-turns. The loops run
// over the tile, and the target vertex is worked out from the source, so the arrays themselves are
// never rotated.
void MergeVertices(BaseMap& kMap, const TTile& kTile, int a, int b, int r)
{
    float* pfHeights2 = nullptr;
    // The map's second height layer is created only once a tile brings one. A tile without it
    // leaves that layer as it is in its slots.
    if (!kTile.m_vecHeights2.empty())
        pfHeights2 = kMap.GetHeights2() ? kMap.GetHeights2() : kMap.CreateHeights2Layer();
    // Both ends are included, since 64 cells have 65 vertices. Neighbouring slots therefore share
    // a line: unturned x = 64 of column 0 and x = 0 of column 1 both land on map column 64, and
    // the slot merged later wins.
    for (int y = 0; y <= TILE_CELLS; y++)
    {
        for (int x = 0; x <= TILE_CELLS; x++)
        {
            int mx = x;
            int my = y;
            // The turn is made in tile coordinates, before the slot's offset is added. With r = 1
            // in slot a = 0, b = 1, the tile vertex (10, 0) turns to (0, 54) and lands on map
            // vertex (64, 54).
            TurnVertex(r, TILE_CELLS, mx, my);
            mx += TILE_CELLS * b;
            my += TILE_CELLS * a;
            // The last row or column of slots may reach past the map; those vertices are dropped.
            if (!kMap.IsInsideVertexRect(mx, my))
                continue;
            const size_t k = static_cast<size_t>(y) * TILE_VERTICES + static_cast<size_t>(x);
            const int iMap = kMap.VertexIndex(mx, my);
            kMap.GetHeights()[iMap] = kTile.m_vecHeights[k];
            kMap.GetTerrains()[iMap] = kTile.m_vecTerrains[k];
            kMap.GetFlags()[iMap] = kTile.m_vecFlags.empty() ? 0u : kTile.m_vecFlags[k];
            const int iOrientation = kTile.m_vecOrientation.empty() ? 0 : kTile.m_vecOrientation[k];
            // A full circle is 72 steps, so a quarter-turn adds 18 and the sum wraps: 60 with
            // three turns gives 114, stored as 42.
            kMap.GetOrientation()[iMap] = static_cast<uint8_t>((iOrientation + 18 * r) % 72);
            if (pfHeights2)
                pfHeights2[iMap] = kTile.m_vecHeights2[k];
        }
    }
    // The heights were written straight through the layer pointer, so anything cached from the old
    // ones has to be dropped here.
    kMap.ClearHeightCaches();
}

// Moves the tile's own objects into the slot: the position is turned within the tile square and
// shifted by the slot's origin, then the pose is turned by the same r.
void MergeObjects(BaseMap& kMap, TTile& rkTile, const Vec3& kOrigin, int r)
{
    const TFixp xWidth = kMap.GetWorldWidthExact();
    const TFixp xHeight = kMap.GetWorldHeightExact();
    const Mat3 kTurn = Mat3RotationZ(DegToRadExact(FixpFromInt(90 * r)));
    for (TTileObject& kEntry : rkTile.m_vecObjects)
    {
        if (kEntry.m_bEnded)
            continue;
        CMapObject* pObject = kEntry.m_pObject;
        Vec3 kPos = pObject->GetPosition();
        TurnPoint(r, FixpFromInt(TILE_WORLD), kPos.x, kPos.y);
        kPos.x = kPos.x + kOrigin.x;
        kPos.y = kPos.y + kOrigin.y;
        // Points exactly on the map's border count as inside, on the far sides too.
        const bool bInside = kPos.x >= 0 && kPos.x <= xWidth && kPos.y >= 0 && kPos.y <= xHeight;
        if (!bInside)
        {
            // An object that falls outside is ended unless it is marked as kept. The flag makes
            // later slots of the same tile pass over it, so Done is not called twice and an ended
            // object is not attached.
            if (!pObject->IsKept())
            {
                pObject->Done();
                kEntry.m_bEnded = true;
            }
            continue;
        }
        pObject->AttachToMap(&kMap, kPos);
        // An object posed by angles keeps its roll and pitch; its yaw turns.
        CPosObject* pPosed = CPosObject::DynamicCast(pObject);
        if (pPosed && !pPosed->IsVectorForm())
            pPosed->SetAngles(pPosed->GetRoll(), pPosed->GetPitch(),
                              NormalizeAngleDegExact(pPosed->GetYaw() + FixpFromInt(90 * r)));
        else
            pObject->SetOrientation(Mat3Mul(kTurn, pObject->GetRotation()));
        // Attaching is repeated for each slot the tile fills, but the map may adopt the object
        // only once.
        if (!kEntry.m_bAdopted)
        {
            kMap.AdoptFileObject(pObject);
            kEntry.m_bAdopted = true;
        }
    }
}

// Places the tile's decals in one slot. A decal needs no flags like those of TTileObject, because
// it is read anew from the tree for every slot.
void MergeDecals(BaseMap& kMap, CQVarObject& kTileMap, const Vec3& kOrigin, int r)
{
    int iDecalCount = 0;
    // A tile without the key leaves the map's count untouched.
    if (kTileMap.GetInt(CQSID("decal_count", true), iDecalCount))
        kMap.SetDecalCount(iDecalCount);
    CQVarObjectPtr spDecals = kTileMap.GetChild(CQSID("decals2", true), false);
    if (!spDecals)
        return;
    const float fOriginX = FloatOfFixp(kOrigin.x);
    const float fOriginY = FloatOfFixp(kOrigin.y);
    CQVarIterator* pChain = nullptr;
    spDecals->CreateIterator(pChain);
    while (pChain)
    {
        // Read fresh for each slot: every slot gets decals of its own.
        if (CDecal* pDecal = CDecal::DynamicCast(spDecals->GetObject(pChain->GetName(), true)))
        {
            // Decals store floats; the detour through fixed point lets them use the same TurnPoint
            // as the objects, so both turn alike.
            TFixp x = FixpOfFloat(pDecal->m_afPos[0]);
            TFixp y = FixpOfFloat(pDecal->m_afPos[1]);
            TurnPoint(r, FixpFromInt(TILE_WORLD), x, y);
            const float fX = FloatOfFixp(x) + fOriginX;
            const float fY = FloatOfFixp(y) + fOriginY;
            // Only the far edges need a test for a decal lying within its tile: turning keeps it
            // between 0 and the tile's side, and no slot origin is negative.
            if (fX < kMap.GetWorldWidth() && fY < kMap.GetWorldHeight())
            {
                pDecal->m_afPos[0] = fX;
                pDecal->m_afPos[1] = fY;
                pDecal->m_afPos[2] = 0.0f;
                kMap.RegisterDecal(pDecal);
                // When the placement update reports failure, the decal is attached and its
                // geometry built explicitly.
                if (!pDecal->UpdatePlacement())
                {
                    pDecal->Attach(&kMap);
                    pDecal->BuildGeometry();
                }
                // The angle is in radians here, unlike the degrees of objects and detail entries.
                // The texture coordinates are updated after it changes.
                pDecal->m_fAngle = pDecal->m_fAngle + static_cast<float>(r) * s_fQuarterTurn;
                pDecal->UpdateTexCoords();
            }
        }
        CQVarIterator::NextVisible(pChain);
    }
}
}  // namespace

// Opens a map file as a property tree plus side file and checks its grid. On false, rkFile may be
// partly filled and must not be used. A file that cannot be opened or has no map entry fails
// without a log line; a damaged side file or a bad grid is logged.
bool OpenTileFile(const char* pszPath, TTileFile& rkFile)
{
    CQIni* pIni = CQIni::CreateFromFile(pszPath, false);
    if (!pIni)
        return false;
    // Ownership passes to rkFile at once, so each early return below leaves the tree to be freed
    // with it.
    rkFile.m_spIni = CQVarObjectPtr(pIni);
    int_ kIndex;
    if (!pIni->GetRoot()->GetVar(CQSID("map", true), kIndex))
        return false;
    // The root's "map" variable holds the number of the section with the map's data: 7 leads to
    // the child "#7". The buffer has room for the longest 32-bit number.
    char szSection[24];
    std::snprintf(szSection, sizeof(szSection), "#%u", static_cast<uint32_t>(kIndex.m_iValue));
    rkFile.m_spMap = pIni->GetRoot()->GetChild(CQSID(szSection, true), false);
    if (!rkFile.m_spMap)
        return false;
    // Only a damaged side file is refused here; any other result lets the tile go on.
    if (ReadChunkFile(rkFile.m_kChunks, pszPath) == EChunkFile::DAMAGED)
    {
        LogPrintf("ERROR", "RandomMap: damaged side file of %s\r\n", pszPath);
        return false;
    }
    // Starts at zero so that a missing "grid_size" is caught by the range test below.
    int aiGrid[2] = {0, 0};
    rkFile.m_spMap->GetLPoint2(CQSID("grid_size", true), aiGrid);
    if (aiGrid[0] < 1 || aiGrid[1] < 1 || aiGrid[0] > BaseMap::GRID_SIZE_MAX || aiGrid[1] > BaseMap::GRID_SIZE_MAX)
    {
        LogPrintf("ERROR", "RandomMap: %s has a grid of %d x %d cells\r\n", pszPath, aiGrid[0], aiGrid[1]);
        return false;
    }
    rkFile.m_aiGrid[0] = aiGrid[0];
    rkFile.m_aiGrid[1] = aiGrid[1];
    return true;
}

// The step must be more than 400 in either direction: 400 is still a slope, 401 is a step.
bool IsSeamStep(float fHeight, float fNeighbour)
{
    const float fDiff = fHeight - fNeighbour;
    return (fDiff < 0.0f ? -fDiff : fDiff) > 400.0f;
}

// Turns a vertex in place within a square of iSide cells; results stay within 0 to iSide. For side
// 64, the vertex (10, 0) becomes (0, 54), (54, 64) or (64, 10) for r = 1, 2 or 3.
void TurnVertex(int r, int iSide, int& x, int& y)
{
    // Both inputs are saved first, because x is overwritten before y is computed from it.
    const int x0 = x;
    const int y0 = y;
    switch (r & 3)
    {
    case 1: x = y0; y = iSide - x0; break;
    case 2: x = iSide - x0; y = iSide - y0; break;
    case 3: x = iSide - y0; y = x0; break;
    default: break;
    }
}

// The fixed-point twin of TurnVertex. The two must keep the same formulas, or objects and decals
// would no longer stand on the ground they came with.
void TurnPoint(int r, TFixp xSide, TFixp& x, TFixp& y)
{
    const TFixp x0 = x;
    const TFixp y0 = y;
    switch (r & 3)
    {
    case 1: x = y0; y = xSide - x0; break;
    case 2: x = xSide - x0; y = xSide - y0; break;
    case 3: x = xSide - y0; y = x0; break;
    default: break;
    }
}

// Smooths six heights across a seam, at offsets -3 to 2 from pfHeight, along a row (stride 1) or a
// column (row stride). Each is a weighted mean of five values centred on itself, so offsets -5 to
// 4 are read and must exist.
void SmoothSeam(BaseMap& kMap, float* pfHeight, int iStride)
{
    static const float s_afWeights[5] = {2.0f, 2.0f, 4.0f, 2.0f, 2.0f};
    CTaggedDraws kDraws(kMap, TAG_RANDOM_MAP, 641);
    // Results are held back until all six are done; writing them at once would feed smoothed
    // values into the next mean.
    float afOut[6];
    for (int j = 0; j < 6; j++)
    {
        float fSum = 0.0f;
        float fWeights = 0.0f;
        for (int i = 0; i < 5; i++)
        {
            // Each call takes 30 jitters in a fixed order, so changing the loops changes the
            // result for the same random state.
            const float fJitter = RandomRangeF(kDraws, 0.9f, 1.1f);
            const float fWeight = s_afWeights[i] * fJitter;
            fSum = fSum + fWeight * pfHeight[(j - 5 + i) * iStride];
            fWeights = fWeights + fWeight;
        }
        // Dividing by the jittered weights, not by their nominal sum of 12, keeps level ground
        // level.
        afOut[j] = fSum / fWeights;
    }
    for (int j = 0; j < 6; j++)
        pfHeight[(j - 3) * iStride] = afOut[j];
}

// Turns and shifts the text entries of one detail list into the map's set of the same key. The
// text is parsed again for each slot, so the tile's list stays unchanged.
void MergeDetailObjects(BaseMap& kMap, CQVarObject& kTile, const Vec3& kOrigin, TFixp xTileSize, int r,
                        CQSID sidListKey)
{
    CQVarObjectPtr spList = kTile.GetChild(sidListKey, false);
    if (!spList)
        return;
    const TFixp xWidth = kMap.GetWorldWidthExact();
    const TFixp xHeight = kMap.GetWorldHeightExact();
    const TFixp xTurn = FixpFromInt(90 * r);
    // Obtained only when the first entry falls inside the map, so a list that adds nothing does
    // not ask the map for a set.
    TDetailSet* pSet = nullptr;
    CQVarIterator* pDefinitions = nullptr;
    spList->CreateIterator(pDefinitions);
    while (pDefinitions)
    {
        const CQSID sidDefinition = pDefinitions->GetName();
        CQVarObjectPtr spDefinition = spList->GetChild(sidDefinition, false);
        if (spDefinition)
        {
            CQVarIterator* pEntries = nullptr;
            spDefinition->CreateIterator(pEntries);
            while (pEntries)
            {
                str kText;
                if (pEntries->GetVar(kText))
                {
                    TDetailEntry kEntry = ParseDetailText(kText.m_Text.GetText());
                    TurnPoint(r, xTileSize, kEntry.m_xX, kEntry.m_xY);
                    kEntry.m_xX = kEntry.m_xX + kOrigin.x;
                    kEntry.m_xY = kEntry.m_xY + kOrigin.y;
                    kEntry.m_xZ = kEntry.m_xZ + kOrigin.z;
                    kEntry.m_xYaw = NormalizeAngleDegExact(kEntry.m_xYaw + xTurn);
                    if (kEntry.m_xX >= 0 && kEntry.m_xX <= xWidth && kEntry.m_xY >= 0 && kEntry.m_xY <= xHeight)
                    {
                        if (!pSet)
                            pSet = &kMap.ObtainDetailSet(sidListKey);
                        pSet->Add(sidDefinition, kEntry, kMap.GetPatchWorldSize());
                    }
                }
                CQVarIterator::NextVisible(pEntries);
            }
        }
        CQVarIterator::NextVisible(pDefinitions);
    }
}

// Assembles the map: find files, draw the layout, load and merge each tile, then smooth. The
// layout is drawn in full before any tile is opened, so a tile that fails to load does not shift
// the draws of the others.
void FillWithTiles(BaseMap& kMap, const char* pszFolder)
{
    if (!pszFolder || !kMap.GetHeights())
        return;
    // 1. The folder: the path up to its last separator.
    CQString strFolder(pszFolder);
    {
        const char* pszText = strFolder.GetText();
        const char* pSlash = std::strrchr(pszText, '/');
        const char* pBack = std::strrchr(pszText, '\\');
        const char* pLast = pSlash > pBack ? pSlash : pBack;
        // Keeps the separator: "maps/set1/a.map" has its last one at index 9, so ten characters
        // remain, "maps/set1/". Without a separator the folder is empty.
        strFolder = pLast ? CQString(pszText).Left(static_cast<int>(pLast - pszText + 1)) : CQString("");
    }
    // Cleared before anything can return, so a set without water settings does not inherit the
    // tables of an earlier map.
    ResetWaterTables();
    TArray<CQString> vecTiles;
    bool bFound = false;
    const CQString strPattern = CQString::ConcatText(strFolder, "*.map");
    ForEachDataFile(strPattern.GetText(), [&](CQFileFind& kFind) {
        bFound = true;
        if (std::strcmp(kFind.GetName(), "_WaterSettings.map") == 0)
            LoadWaterSettings(kMap, kFind.GetPath());
        else
            vecTiles.push_back(CQString(kFind.GetPath()));
    });
    // No tile: nothing to assemble, and nothing is drawn.
    if (!bFound || vecTiles.empty())
        return;
    // 2. - 5.
    kMap.SetKind(CQSID("random", true));
    // A drawn tile number is a position in vecTiles, so the order in which the files are found
    // decides which tile it means.
    const uint32_t n = static_cast<uint32_t>(vecTiles.size());
    const int iVertsX = kMap.GetCellsX() + 1;
    const int iVertsY = kMap.GetCellsY() + 1;
    // A remainder adds one partly used column: 128 cells give 129 / 64 = 2 columns, 160 cells give
    // 161 / 64 = 2 plus 1.
    const int iColumns = iVertsX / TILE_CELLS + ((iVertsX - 1) % TILE_CELLS > 0 ? 1 : 0);
    const int iRows = iVertsY / TILE_CELLS + ((iVertsY - 1) % TILE_CELLS > 0 ? 1 : 0);
    TArray<TSlot> vecSlots(static_cast<size_t>(iColumns * iRows));
    auto Slot = [&](int a, int b) -> TSlot& { return vecSlots[static_cast<size_t>(a + b * iRows)]; };
    for (int b = 0; b < iColumns; b++)
    {
        for (int a = 0; a < iRows; a++)
        {
            Slot(a, b).m_uTile = PickOneOf(kMap, n, TAG_RANDOM_MAP, 799);
            Slot(a, b).m_iTurn = static_cast<int>(kMap.GetRandom(TAG_RANDOM_MAP, 800) & 3u);
        }
    }
    // One tile supplies the environment. It need not occur in any slot, but if it cannot be read,
    // no environment is taken.
    const uint32_t uEnvironmentTile = PickOneOf(kMap, n, TAG_RANDOM_MAP, 803);

    // 6. - 8.
    CQConsole* pConsole = GetConsole();
    const uint32_t uTotalStart = GetClockMs();
    if (pConsole)
        pConsole->Print("Loading and merging tiles... ");
    bool bTerrainSetBound = false;
    // The outer loop runs over tiles, not slots, so each file is read once and only one tile is in
    // memory at a time.
    for (uint32_t k = 0; k < n; k++)
    {
        uint32_t uStart = GetClockMs();
        TTile kTile;
        // The slots of an unreadable tile keep what the map already had there.
        if (!ReadTile(vecTiles[k].GetText(), kTile))
            continue;
        CQVarObject& kTileMap = *kTile.m_kFile.m_spMap;
        GatherObjects(kTileMap, kTile);
        // Tried with each tile in turn until one binding succeeds.
        if (!bTerrainSetBound)
            bTerrainSetBound = kMap.BindTerrainSet(kTileMap);
        if (k == uEnvironmentTile)
            kMap.ReadEnvironment(kTileMap, true);
        if (pConsole)
            pConsole->Printf("Loaded tile %d/%d: %d ms", k + 1, n, static_cast<int>(GetClockMs() - uStart));
        uStart = GetClockMs();
        for (int b = 0; b < iColumns; b++)
        {
            for (int a = 0; a < iRows; a++)
            {
                if (Slot(a, b).m_uTile != k)
                    continue;
                const int r = Slot(a, b).m_iTurn;
                // Columns run along x and rows along y: slot a = 1, b = 2 starts at two tile
                // widths in x and one in y.
                const Vec3 kOrigin{FixpFromInt(TILE_WORLD * b), FixpFromInt(TILE_WORLD * a), FixpFromInt(0)};
                MergeVertices(kMap, kTile, a, b, r);
                MergeObjects(kMap, kTile, kOrigin, r);
                MergeDecals(kMap, kTileMap, kOrigin, r);
                for (const char* pszList : s_apszDetailLists)
                    MergeDetailObjects(kMap, kTileMap, kOrigin, FixpFromInt(TILE_WORLD), r, CQSID(pszList, true));
            }
        }
        if (pConsole)
            pConsole->Printf("Applied tile %d/%d: %d ms", k + 1, n, static_cast<int>(GetClockMs() - uStart));
    }
    if (pConsole)
        pConsole->Printf("Total for tile loading and assembling: %d ms\n", static_cast<int>(GetClockMs() - uTotalStart));

    // 9. The seams between slots; the map's border is no seam.
    float* pfHeights = kMap.GetHeights();
    // Seams wait until all tiles are merged, since the two sides of a seam usually come from
    // different passes of the tile loop.
    uint32_t* puFlags = kMap.GetFlags();
    const int iStride = kMap.GetRowStride();
    auto Step = [&](int x0, int y0, int x1, int y1) {
        return IsSeamStep(pfHeights[x0 + y0 * iStride], pfHeights[x1 + y1 * iStride]);
    };
    for (int b = 0; b < iColumns; b++)
    {
        for (int a = 0; a < iRows; a++)
        {
            const int A = TILE_CELLS * a;
            const int B = TILE_CELLS * b;
            // The last slot may be cut off by the map's edge: with 161 vertices and B = 128, w is
            // 33.
            const int w = iVertsX - B < TILE_CELLS ? iVertsX - B : TILE_CELLS;
            const int h = iVertsY - A < TILE_CELLS ? iVertsY - A : TILE_CELLS;
            if (B > 0)
            {
                for (int y = A; y < A + h; y++)
                {
                    SmoothSeam(kMap, &pfHeights[B + y * iStride], 1);
                    // Checks the six smoothed vertices against their left neighbours, after the
                    // smoothing, so that only steps that survived it are flagged as cliffs.
                    for (int k = -3; k <= 2; k++)
                        if (Step(B + k, y, B + k - 1, y))
                            puFlags[B + k + y * iStride] |= BaseMap::VF_CLIFF;
                }
            }
            if (A > 0)
            {
                for (int x = B; x < B + w; x++)
                {
                    // The same across a horizontal seam, stepping by whole rows. Where seams
                    // cross, heights already smoothed are smoothed again, so the order of these
                    // loops affects the result.
                    SmoothSeam(kMap, &pfHeights[x + A * iStride], iStride);
                    for (int k = -3; k <= 2; k++)
                        if (Step(x, A + k, x, A + k - 1))
                            puFlags[x + (A + k) * iStride] |= BaseMap::VF_CLIFF;
                }
            }
        }
    }
    kMap.ClearHeightCaches();
}
}  // namespace RandomMap
