// Filling a generated map: artifacts and xenolite deposits spread over
// sectors, away from the players and from each other; and the final snap of
// every object, detail instance and decal onto the finished terrain. Also the
// lockstep-safe angle normalisation.
#include <cmath>
#include <cstring>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapDetails.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/RandomMap/RandomMapDraws.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiAVObject.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarTree.h"

namespace RandomMap
{
namespace
{
// Places artifacts, xenolite and general objects by repeated random trials, and later settles
// everything onto the terrain. The three scatter functions share one pattern: draw a point, test
// its surroundings, read the ground height, create the object and mark its square occupied so that
// later placements testing that flag stay away. Artifacts and xenolite also keep a list of
// accepted points for spacing and sector tests. A trial limit means that fewer objects than
// requested may appear. SnapObjects belongs after the last height change, because it copies
// current ground heights into objects, details and decals.
constexpr float kScatterLargest = 3.4028235e38f;

// Coordinates are in world units, 200 to a cell.
struct TScatterPoint
{
    TFixp x, y, z;
};

TFixp PointDistance(const TScatterPoint& a, const TScatterPoint& b)
{
    const TFixp dx = a.x - b.x;
    const TFixp dy = a.y - b.y;
    const TFixp dz = a.z - b.z;
    return FixpSqrt(dx * dx + dy * dy + dz * dz);
}

// y first, then x, each a tagged RandomRangeF; z 0.
TScatterPoint DrawPoint(BaseMap& kMap, float fMargin, int iLine)
{
    // The margin is kept free on all four sides, so it has to stay below half the map's size. The
    // height stays 0 until the caller has accepted the point and reads the ground.
    CTaggedDraws kDrawY(kMap, TAG_RANDOM_MAP, iLine);
    const float y = RandomRangeF(kDrawY, fMargin, kMap.GetWorldHeight() - fMargin);
    CTaggedDraws kDrawX(kMap, TAG_RANDOM_MAP, iLine + 1);
    const float x = RandomRangeF(kDrawX, fMargin, kMap.GetWorldWidth() - fMargin);
    return TScatterPoint{FixpOfFloat(x), FixpOfFloat(y), FixpFromInt(0)};
}

void PointVertex(const TScatterPoint& p, int& vx, int& vy)
{
    const TFixp x200 = FixpFromInt(200);
    // Truncation gives the vertex at the lower corner of the cell: 1390 / 200 becomes 6.
    vx = FixpToIntTrunc(p.x / x200);
    vy = FixpToIntTrunc(p.y / x200);
}

// Sectors of n objects over the grid; the size is 0 for no objects.
int SectorSize(BaseMap& kMap, int n)
{
    // Rounds the square root up so that s * s sectors can hold n objects. For n = 10 the root 3
    // becomes 4, and a map 64 cells wide gets sectors of 16 cells.
    int s = ISqrt(n);
    if (s * s < n)
        s++;
    DebugPrintf("Scattering: %d objects into %dx%d sectors\n", n, s, s);
    // With more sectors than cells across, the division also gives 0, which SameSector takes as no
    // sector rule.
    return s > 0 ? kMap.GetCellsX() / s : 0;
}

bool SameSector(const TScatterPoint& a, const TScatterPoint& b, int iSize)
{
    // Guards the divisions below; without sectors, distance alone keeps objects apart.
    if (iSize <= 0)
        return false;
    int ax, ay, bx, by;
    PointVertex(a, ax, ay);
    PointVertex(b, bx, by);
    return ax / iSize == bx / iSize && ay / iSize == by / iSize;
}

bool NearPlaced(const std::vector<TScatterPoint>& vecPlaced, const TScatterPoint& p, TFixp xMin, int iSector)
{
    // A point is refused if it is too close to an accepted one or falls in the same sector, so a
    // sector takes at most one object even where the distance would allow two.
    for (const TScatterPoint& q : vecPlaced)
        if (PointDistance(q, p) < xMin || SameSector(q, p, iSector))
            return true;
    return false;
}

bool NearStart(BaseMap& kMap, const TScatterPoint& p, TFixp xMin)
{
    const int nPlayers = kMap.CountPlayers();
    for (int i = 0; i < nPlayers; i++)
    {
        // Faction numbers start at 1, hence i + 1. A player without a faction puts no limit on the
        // placement.
        CBaseFaction* pFaction = kMap.GetFaction(static_cast<uint8_t>(i + 1));
        if (!pFaction)
            continue;
        const Vec3 kStart = pFaction->GetStartPos();
        if (PointDistance(TScatterPoint{kStart.x, kStart.y, FixpFromInt(0)}, p) < xMin)
            return true;
    }
    return false;
}

bool HasObjectOfClass(BaseMap& kMap, const char* pszClass)
{
    IMapWorld& kWorld = IMapWorld::Get();
    const float afOrigin[3] = {0.0f, 0.0f, 0.0f};
    // The largest float as radius makes the search cover the whole map from the origin.
    CMap::CObjIterator kIterator(&kMap, afOrigin, kScatterLargest, nullptr, false);
    while (CMapObject* pObject = kIterator.Next())
        if (kWorld.IsOfClass(*pObject, pszClass))
            return true;
    return false;
}

CMapObject* CreateScattered(BaseMap& kMap, CQSID sidDefinition, const TScatterPoint& p)
{
    return IMapWorld::Get().CreateObject(kMap, sidDefinition, Vec3{p.x, p.y, p.z}, 0, 0);
}

struct TSnapWalk
{
    TFixp m_xRadius;
};

bool SnapDetailStep(BaseMap& kMap, CQSID, TDetailGroup& kGroup, size_t uIndex, void* pUser)
{
    const TSnapWalk* pWalk = static_cast<const TSnapWalk*>(pUser);
    // The index is checked against the group before use, and returning true lets the walk go on.
    if (!pWalk || uIndex >= kGroup.m_vecEntries.size())
        return true;
    return SnapDetailInstance(kMap, kGroup.m_vecEntries[uIndex], pWalk->m_xRadius);
}

// The map's artifact scattering is this one.
const struct TInstallArtifactScatter
{
    // Runs during static initialisation and puts ScatterArtifacts into the map's hook, so the
    // object matters for its constructor although nothing refers to it by name.
    TInstallArtifactScatter() { BaseMap::ArtifactScatterStep() = &ScatterArtifacts; }
} s_kInstallArtifactScatter;
}  // namespace

void ScatterArtifacts(BaseMap& kMap)
{
    std::vector<CQSID, CQSTLAllocator<CQSID>> vecDefs;
    kMap.CollectArtifactDefinitions(vecDefs);
    // A map that already holds an artifact is left alone, so a second run adds none.
    if (vecDefs.empty() || HasObjectOfClass(kMap, "artifact"))
        return;
    const int nPlayers = kMap.CountPlayers();
    int32_t iMin = 0, iMax = 0;
    // Both counts are required and their absence ends the step. The two distances below are
    // optional and keep their presets of 15 and 30 when the lookup fails.
    if (!GetParam(nPlayers, "min_items", iMin) || !GetParam(nPlayers, "max_items", iMax))
        return;
    int32_t iItemDist = 15, iItemSpacing = 30;
    GetParam(nPlayers, "min_item_dist", iItemDist);
    GetCommonParam("min_item_distance", iItemSpacing);
    // Settings are in cells and distances in world units: 15 cells become 3000.
    const TFixp xDp = FixpFromInt(iItemDist * 200);
    const TFixp xDi = FixpFromInt(iItemSpacing * 200);
    CTaggedDraws kCount(kMap, TAG_RANDOM_MAP, 3902);
    // The upper bound is the first argument and the lower bound the last.
    const int n = static_cast<int>(RandomRange(static_cast<uint32_t>(iMax), kCount, static_cast<uint32_t>(iMin)));
    const int iSector = SectorSize(kMap, n);
    std::vector<TScatterPoint> vecPlaced;
    for (int k = 0; k < n; k++)
    {
        // Picked once per artifact, outside the trials, so a refused point does not change the
        // kind.
        const uint32_t uDef = PickOneOf(kMap, static_cast<uint32_t>(vecDefs.size()), TAG_RANDOM_MAP, 3912);
        const float fMargin = 200.0f * 5.0f;
        // After 1000 refused points this artifact is dropped and the loop goes on to the next.
        for (int iTry = 0; iTry < 1000; iTry++)
        {
            TScatterPoint p = DrawPoint(kMap, fMargin, 3917);
            const TGridCell kCell = kMap.PointToCellExact(p.x, p.y);
            // Seven cells on each side of the point's own cell. The same square is tested here and
            // marked occupied below, which keeps later artifacts off it.
            const int aiSquare[4] = {kCell.x - 7, kCell.y - 7, kCell.x + 8, kCell.y + 8};
            if (!IsRectFree(kMap, aiSquare, VF_OCCUPIED | VF_LEVELLED | BaseMap::VF_WATER_AREA))
                continue;
            int vx, vy;
            PointVertex(p, vx, vy);
            // Ground that varies by more than 400 within five vertices is too uneven.
            if (!(GetHeightRange(kMap, vx, vy, 5) <= 400.0f))
                continue;
            if (NearPlaced(vecPlaced, p, xDi, iSector) || NearStart(kMap, p, xDp))
                continue;
            // Read before the point is stored, so the list holds accepted points with their ground
            // height.
            p.z = kMap.GetGroundHeightExact(p.x, p.y);
            CreateScattered(kMap, vecDefs[uDef], p);
            MarkRectOccupied(kMap, aiSquare);
            vecPlaced.push_back(p);
            break;
        }
    }
}

void ScatterXenolite(BaseMap& kMap)
{
    const int nPlayers = kMap.CountPlayers();
    int32_t iMin = 0, iMax = 0;
    if (!GetParam(nPlayers, "min_mines", iMin) || !GetParam(nPlayers, "max_mines", iMax))
        return;
    int32_t iResDist = 15, iResSpacing = 30;
    GetParam(nPlayers, "min_res_dist", iResDist);
    GetCommonParam("min_resource_distance", iResSpacing);
    const TFixp xDp = FixpFromInt(iResDist * 200);
    const TFixp xDr = FixpFromInt(iResSpacing * 200);
    CTaggedDraws kCount(kMap, TAG_RANDOM_MAP, 3951);
    const int n = static_cast<int>(RandomRange(static_cast<uint32_t>(iMax), kCount, static_cast<uint32_t>(iMin)));
    // The presets stand when the table lacks the values. The inner radius r sets the edge margin
    // and the height test, while ro sets the square that is tested and marked.
    int32_t r = 4, ro = 8;
    GetCommonParam("resource_radius", r);
    GetCommonParam("resource_outer_radius", ro);
    const int iSector = SectorSize(kMap, n);
    FixpNoise kNoise(kMap.BindRandom(TAG_RANDOM_MAP, 3958));
    kNoise.Init();
    kNoise.Init();
    static const CQSID s_sidXenolite("Xenolite", true);
    std::vector<TScatterPoint> vecPlaced;
    for (int k = 0; k < n; k++)
    {
        // An inner radius of 4 keeps the centre 800 world units from the edge.
        const float fMargin = 200.0f * FloatOfFixp(FixpFromInt(r));
        for (int iTry = 0; iTry < 1000; iTry++)
        {
            TScatterPoint p = DrawPoint(kMap, fMargin, 3963);
            int vx, vy;
            PointVertex(p, vx, vy);
            const int aiSquare[4] = {vx - ro, vy - ro, vx + ro + 1, vy + ro + 1};
            // Unlike the artifact test, this mask leaves out VF_OCCUPIED, so occupied squares do
            // not bar a deposit.
            if (!IsRectFree(kMap, aiSquare, VF_LEVELLED | BaseMap::VF_WATER_AREA))
                continue;
            if (!(GetHeightRange(kMap, vx, vy, r) <= 400.0f))
                continue;
            if (NearPlaced(vecPlaced, p, xDr, iSector) || NearStart(kMap, p, xDp))
                continue;
            // Flattening changes the terrain, so it has to come before the ground height is read;
            // otherwise the deposit would stand at the old height.
            FlattenSite(kMap, vx, vy, r, ro, &kNoise);
            p.z = kMap.GetGroundHeightExact(p.x, p.y);
            CreateScattered(kMap, s_sidXenolite, p);
            MarkRectOccupied(kMap, aiSquare);
            vecPlaced.push_back(p);
            break;
        }
    }
    // Can be lower than the number requested, since a deposit without a fitting point is skipped.
    DebugPrintf("Actually placed xenolite deposits: %d\n", static_cast<int>(vecPlaced.size()));
}

namespace
{
bool ContainsAny(const char* pszText, const std::vector<CQString>& vecParts)
{
    // Matches any substring, with \"rock\" found in \"big_rock_1\". An empty list matches nothing.
    for (const CQString& strPart : vecParts)
        if (std::strstr(pszText, strPart.GetText()))
            return true;
    return false;
}

bool HoldsExactly(const std::vector<CQString>& vecList, const CQString& strValue)
{
    for (const CQString& strEntry : vecList)
        if (strEntry.Equals(strValue.GetText()))
            return true;
    return false;
}

// The definitions of the class that the four lists keep, in the database's
// order.
TDefinitionList ScatterCandidates(const char* pszClass, const std::vector<CQString>& vecTake,
                                  const std::vector<CQString>& vecLeave, const std::vector<CQString>& vecNames,
                                  const std::vector<CQString>& vecNotNames)
{
    TDefinitionList vecOut;
    // Looked up by name: a class no one registered adds no id.
    const TClassRecord* pClass = pszClass ? FindClassByName(pszClass) : nullptr;
    if (!g_Data || !pClass)
        return vecOut;
    TDefinitionList vecAll;
    CollectDefsOfClass(*g_Data, vecAll, pClass);
    static const CQSID s_sidSubgroup("subgroup", true);
    for (const CQSID& sidDef : vecAll)
    {
        const CQString strName = sidDef.GetText();
        // An empty list of wanted names lets every name through. Exclusion is tested separately
        // and wins when a name fits both lists.
        if (!vecNames.empty() && !ContainsAny(strName.GetText(), vecNames))
            continue;
        if (ContainsAny(strName.GetText(), vecNotNames))
            continue;
        CQString strSubgroup;
        const CObjectDef* pDef = g_Data->GetObjectDef(sidDef);
        // The result is not tested, so a definition without a subgroup stays a candidate as long
        // as vecTake is empty, unlike in CollectSubgroupDefs.
        if (pDef && pDef->m_spTree)
            pDef->m_spTree->GetStr(strSubgroup, s_sidSubgroup);
        if (!vecTake.empty() && !HoldsExactly(vecTake, strSubgroup))
            continue;
        if (!vecLeave.empty() && HoldsExactly(vecLeave, strSubgroup))
            continue;
        vecOut.push_back(sidDef);
    }
    return vecOut;
}

// The ground below the model's nine bottom samples: the object sinks until
// none hangs above it.
void SinkOntoGround(BaseMap& kMap, CMapObject& kObject, const TModelData& kModel)
{
    // The rotation is read here, so yaw and lean must already be set when this is called.
    const Mat3 kRotation = kObject.GetRotation();
    const Vec3 kCentre{FixpOfFloat(kModel.m_kBoundCenter.x), FixpOfFloat(kModel.m_kBoundCenter.y),
                       FixpOfFloat(kModel.m_kBoundCenter.z)};
    const TFixp xExtentX = FixpOfFloat(kModel.m_afExtents[0]);
    const TFixp xExtentY = FixpOfFloat(kModel.m_afExtents[1]);
    const TFixp xHeight = FixpOfFloat(kModel.m_afExtents[2]);
    TFixp m = FixpFromInt(0);
    for (int i = -1; i <= 1; i++)
    {
        for (int j = -1; j <= 1; j++)
        {
            const Vec3 kLocal{xExtentX * FixpFromInt(i), xExtentY * FixpFromInt(j), -xHeight};
            const Vec3 kSample = Vec3Add(Vec3Add(Mat3MulVec(kRotation, kLocal), kCentre), kObject.GetPosition());
            // Negative where the sample hangs above the ground. Because m starts at 0, the object
            // can be lowered but not raised: gaps of -12, 5 and -30 give m = -30.
            const TFixp xGap = kMap.GetGroundHeightExact(kSample.x, kSample.y) - kSample.z;
            m = xGap < m ? xGap : m;
        }
    }
    TFixp xOffset = FixpFromInt(0);
    kObject.GetZOffset(xOffset);
    // Added to the offset the object already has, so an offset set earlier is preserved.
    kObject.SetZOffset(xOffset + m);
}
}  // namespace

void ScatterObjects(BaseMap& kMap, const char* pszClass, const std::vector<CQString>& vecTake,
                    const std::vector<CQString>& vecLeave, const std::vector<CQString>& vecNames,
                    const std::vector<CQString>& vecNotNames, float fDensity)
{
    // 1.
    const TDefinitionList vecDefs = ScatterCandidates(pszClass, vecTake, vecLeave, vecNames, vecNotNames);
    if (vecDefs.empty())
        return;
    // 2. Bounded before the conversion: a huge density cannot overflow it.
    const float fCount = static_cast<float>(kMap.GetCellsX() * kMap.GetCellsY()) * fDensity / 1000.0f;
    // Written as a negated comparison so that a NaN density also ends here. On 64 x 64 cells a
    // density of 2 gives 8.19, hence 8 objects.
    if (!(fCount >= 1.0f))
        return;
    const int n = fCount > 1.0e7f ? 10000000 : static_cast<int>(fCount);
    for (int iObject = 0; iObject < n; iObject++)
    {
        // 3.1 - 3.2
        const uint32_t uDef = PickOneOf(kMap, static_cast<uint32_t>(vecDefs.size()), TAG_RANDOM_MAP, 4060);
        const CObjectDef* pDef = g_Data ? g_Data->GetObjectDef(vecDefs[uDef]) : nullptr;
        // A definition can be found just when g_Data is set, so the second use of the pointer
        // needs no test. Without a model there are no extents to place by, and the object is
        // skipped.
        TModelData* pModel = pDef && !pDef->m_sModel.IsEmpty() ? g_Data->GetModel(pDef->m_sModel.GetText()) : nullptr;
        if (!pModel)
            continue;
        const float fExtentX = pModel->m_afExtents[0];
        const float fExtentY = pModel->m_afExtents[1];
        const TFixp e = FixpOfFloat(fExtentX > fExtentY ? fExtentX : fExtentY);
        // The larger extent in whole cells: 450 gives 2 and a margin of 400. An extent below 200
        // gives 0, which leaves a single vertex to test.
        const int rv = FixpToIntTrunc(e / FixpFromInt(200));
        const float fMargin = FloatOfFixp(FixpFromInt(200) * FixpFromInt(rv));
        // 3.3
        TScatterPoint p{};
        int aiSquare[4] = {0, 0, 0, 0};
        bool bPlaced = false;
        // The loop ends with p and aiSquare describing the accepted point, which the code below
        // relies on.
        for (int iTry = 0; iTry < 1000 && !bPlaced; iTry++)
        {
            p = DrawPoint(kMap, fMargin, 4067);
            int vx, vy;
            PointVertex(p, vx, vy);
            aiSquare[0] = vx - rv;
            aiSquare[1] = vy - rv;
            aiSquare[2] = vx + rv + 1;
            aiSquare[3] = vy + rv + 1;
            bPlaced = IsRectFree(kMap, aiSquare, VF_OCCUPIED | VF_LEVELLED);
        }
        if (!bPlaced)
            continue;
        // 3.4 - 3.5
        p.z = kMap.GetGroundHeightExact(p.x, p.y);
        CMapObject* pObject = CreateScattered(kMap, vecDefs[uDef], p);
        if (!pObject)
            continue;
        // The flag is cleared for SetPos and set again afterwards, the same sequence SeedPlants
        // uses.
        pObject->SetStateWord(pObject->GetStateWord() & ~static_cast<uint32_t>(CMapObject::STATE_NO_TERRAIN_SNAP));
        pObject->SetPos(Vec3{p.x, p.y, p.z});
        pObject->SetStateWord(pObject->GetStateWord() | CMapObject::STATE_NO_TERRAIN_SNAP);
        // 3.6 Small, low objects lean with the slope.
        CTaggedDraws kDrawYaw(kMap, TAG_RANDOM_MAP, 4079);
        const float fYaw = RandomRangeF(kDrawYaw, 0.0f, 359.0f);
        pObject->SetAngles(FixpFromInt(0), FixpFromInt(0), FixpOfFloat(fYaw));
        // The margin is a multiple of 200, so below 300 means at most one cell, or a larger extent
        // under 400.
        if (fMargin < 300.0f && pModel->m_afExtents[2] < 200.0f)
        {
            Vec3 kForward;
            // The forward vector is taken after the yaw is set, so the lean follows the terrain
            // normal while keeping the drawn heading.
            GetForwardVector(*pObject, kForward);
            pObject->SetDirection(kForward, kMap.GetTerrainNormalExact(p.x, p.y));
        }
        // 3.7 - 3.8
        SinkOntoGround(kMap, *pObject, *pModel);
        // Marked once the object exists, so failed attempts do not block ground for later ones.
        MarkRectOccupied(kMap, aiSquare);
    }
}

bool SnapDetailInstance(BaseMap& kMap, TDetailEntry& kEntry, TFixp xRadius)
{
    // The distance runs from the world origin and includes the present height; an entry exactly at
    // the radius is left alone.
    const TFixp xDistance = FixpSqrt(kEntry.m_xX * kEntry.m_xX + kEntry.m_xY * kEntry.m_xY + kEntry.m_xZ * kEntry.m_xZ);
    // The height is rebuilt from the ground plus the stored offset rather than adjusted, so
    // repeating the snap on unchanged ground does not add up.
    if (xDistance < xRadius)
        kEntry.m_xZ = kMap.GetGroundHeightExact(kEntry.m_xX, kEntry.m_xY) + kEntry.m_xZOffset;
    return true;
}

void SnapObjects(BaseMap& kMap, float fRadius)
{
    // 1. Gathered first: a new position may refile the object.
    std::vector<CMapObject*> vecObjects;
    {
        const float afOrigin[3] = {0.0f, 0.0f, 0.0f};
        CMap::CObjIterator kIterator(&kMap, afOrigin, fRadius, nullptr, false);
        while (CMapObject* pObject = kIterator.Next())
            vecObjects.push_back(pObject);
    }
    static const CQSID s_sidNoSnap("no_terrain_snap", true);
    for (CMapObject* pObject : vecObjects)
    {
        int iNoSnap = 0;
        // Objects whose property is present and non-zero keep their position.
        if (pObject->GetInt(s_sidNoSnap, iNoSnap) && iNoSnap != 0)
            continue;
        const uint32_t uState = pObject->GetStateWord();
        pObject->SetStateWord(uState & ~static_cast<uint32_t>(CMapObject::STATE_NO_TERRAIN_SNAP));
        // Setting the same position again, with the flag cleared, is what brings the object onto
        // the present terrain.
        pObject->SetPos(pObject->GetPosition());
        if (NiAVObject* pNode = pObject->GetNode())
            pNode->Update(kMap.GetTime(), false);
        // Restores just the no-snap bit from the saved word and takes all others from the current
        // one, so changes made by SetPos survive.
        pObject->SetStateWord((pObject->GetStateWord() & ~static_cast<uint32_t>(CMapObject::STATE_NO_TERRAIN_SNAP)) |
                              (uState & CMapObject::STATE_NO_TERRAIN_SNAP));
    }

    // 2.
    // The step is this walk's only.
    BaseMap::TDetailSnapStep& rpfnStep = BaseMap::DetailSnapStep();
    // The hook is shared by all maps, so the previous step is saved and put back after the walk.
    // kWalk lives on the stack and is valid for this call alone.
    const BaseMap::TDetailSnapStep pfnOld = rpfnStep;
    rpfnStep = &SnapDetailStep;
    const TFixp xR = FixpOfFloat(fRadius);
    TSnapWalk kWalk{xR};
    kMap.SnapDetailsInRect(-xR, -xR, xR, xR, CQSID(), &kWalk);
    rpfnStep = pfnOld;

    // 3.
    for (CDecal* pDecal : kMap.GetDecals())
    {
        if (!pDecal)
            continue;
        // Every decal is rebuilt, whatever fRadius is, because its geometry is made again from the
        // map it is attached to.
        pDecal->Attach(&kMap);
        pDecal->BuildGeometry();
    }
}
}  // namespace RandomMap

// Brings an angle into -180 up to but not including 180. An angle already in range is returned
// unchanged, without passing through float.
TFixp NormalizeAngleDegExact(TFixp xDegrees)
{
    static const TFixp s_x180 = FixpFromInt(180);
    static const TFixp s_x360 = FixpFromInt(360);
    if (xDegrees >= -s_x180 && xDegrees < s_x180)
        return xDegrees;
    // binary32 fmod is exact.
    TFixp r = FixpOfFloat(std::fmod(FloatOfFixp(xDegrees + s_x180), FloatOfFixp(s_x360)));
    // fmod keeps the sign of its first argument. For -190 the remainder is -10, which becomes 350
    // and then 170; 190 gives 10 and then -170, and 180 gives -180.
    if (r < FixpFromInt(0))
        r = r + s_x360;
    return r - s_x180;
}
