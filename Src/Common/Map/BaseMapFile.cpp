// The map file and its side file: BaseMap::Load, MapLoad and BaseMap::Save.
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Map/MapVarAccess.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
IMapHost* FileHost()
{
    return IMapHost::GetCurrent();
}

CQSID Id(const char* pszName)
{
    return CQSID(pszName, true);
}

// The grid arrays of the file, in reading order, with their element sizes.
struct TGridArray
{
    const char* m_pszName;
    // Bytes per vertex; Load multiplies it by the vertex count to get the exact size it accepts.
    size_t m_uElement;
};
// Load pairs these rows by index with its appLayers table, so a row added or moved here needs the
// same change there.
const TGridArray s_aGridArrays[] = {
    {"terrains", 1}, {"heights", 4},  {"heights2", 4},    {"water", 2},
    {"flags", 4},    {"lighting", 1}, {"orientation", 1}, {"exploration", 1},
};

// Just logs. The caller must still clear the chunks and return false.
void Refuse(const char* pszWhy, const char* pszName)
{
    LogPrintf("ERROR", "BaseMap: map file refused: %s %s\r\n", pszWhy, pszName ? pszName : "");
}

// The tree's "mem" value of the name; null when absent or not a block.
const mem* TreeBlock(CQVarObject& kSource, const char* pszName)
{
    return mem::DynamicCast(kSource.FindVar(Id(pszName)));
}

// Turns the file's grid-step position into game units.
TFixp ConvertStep(TFixp x, TFixp xStep)
{
    // A position of 500 in a file with step 100 lies 5 cells in and becomes 5 * CELL_SIZE. The
    // step must not be 0, which Load ensures by refusing steps of 0 or less.
    return (x * FixpFromUInt(BaseMap::CELL_SIZE)) / xStep;
}

void ReleaseOrDelete(CQObject* pObject)
{
    if (!pObject)
        return;
    // A counted object gives up one reference, as others may still hold it. One with a count of 0
    // was never taken over by anybody and is deleted directly.
    if (pObject->GetRefCount() > 0)
        pObject->Release();
    else
        delete pObject;
}

// Allocates only when the layer is null, otherwise it copies into the existing block. That block
// must hold at least uBytes, which is why Load drops the old arrays before the first call.
void FillLayer(void*& rpLayer, size_t uBytes, const void* pSource)
{
    if (!rpLayer)
        rpLayer = QAlloc(uBytes ? uBytes : 1);
    if (rpLayer && uBytes)
        std::memcpy(rpLayer, pSource, uBytes);
}

// Save uses these names to tell detail objects from those it stores under "objects".
const CQSID s_asidDetailKinds[] = {CQSID("grass", true), CQSID("tree", true), CQSID("bush", true),
                                   CQSID("groundfog", true)};
// Runs parallel to s_apszDetailKinds: MapLoad and Save walk both with one index up to 4.
const char* const s_apszDetailLists[] = {"detail_objects", "tree_objects", "bush_objects", "groundfog_objects"};
const char* const s_apszDetailKinds[] = {"grass", "tree", "bush", "groundfog"};
} // namespace

// A missing and a damaged side file both give false here. Load needs to tell them apart, so it
// calls ReadChunkFile itself.
bool BaseMap::LoadSideFile()
{
    IMapHost* pHost = FileHost();
    const CQString strPath = pHost ? pHost->GetCurrentMapPath() : CQString("");
    return ReadChunkFile(m_kChunks, strPath.GetText()) == EChunkFile::READ;
}

bool BaseMap::WriteSideFile()
{
    IMapHost* pHost = FileHost();
    const CQString strPath = pHost ? pHost->GetCurrentMapPath() : CQString("");
    return WriteChunkFile(m_kChunks, strPath.GetText());
}

// Works in two halves. First the side file, the variables, the grid values and the array sizes are
// read and checked; then the host, the terrain set, the arrays and the objects are changed in an
// order where later steps use earlier ones. MapLoad finishes the work and clears the chunks.
bool BaseMap::Load(CQVarObject& kSource)
{
    IMapHost* pHost = FileHost();
    // A loaded map or saved game starts its free-place searches afresh, as
    // on every other machine of the game.
    m_kFreePlaceCache = TFreePlaceCache{};

    // 1. The side file; a missing one is no error, a damaged one refuses
    // the map.
    {
        const CQString strPath = pHost ? pHost->GetCurrentMapPath() : CQString("");
        if (ReadChunkFile(m_kChunks, strPath.GetText()) == EChunkFile::DAMAGED)
        {
            Refuse("damaged side file of", strPath.GetText());
            // Each failing exit drops the chunks, so that data of a refused file cannot mix with a
            // later load or save.
            ClearChunks();
            return false;
        }
    }
    // 2. The map's own variables.
    if (!CQVarList::LoadVars(kSource))
    {
        ClearChunks();
        return false;
    }

    // Everything that can refuse the file is checked before anything of the
    // application or of the database changes.
    int iGridStep = 100;
    // A file without this value counts as having step 100, whereas a missing grid_size or
    // patch_size keeps the map's present one.
    kSource.GetInt(Id("grid_step"), iGridStep);
    int aiGrid[2] = {m_iCellsX, m_iCellsY};
    kSource.GetLPoint2(Id("grid_size"), aiGrid);
    int iPatchSize = m_iPatchSize;
    kSource.GetInt(Id("patch_size"), iPatchSize);
    bool bRefused = false;
    if (iGridStep <= 0)
    {
        Refuse("grid step not above 0", "");
        bRefused = true;
    }
    else if (!CheckGridSize(aiGrid[0], aiGrid[1], iPatchSize))
        bRefused = true;
    // There is one more vertex than cells in each direction: 128 by 128 cells have 129 * 129 =
    // 16641 vertices, and "heights" then needs 66564 bytes. The casts come before the product so
    // that it is formed in size_t.
    const size_t uVertices = bRefused ? 0 : static_cast<size_t>(aiGrid[0] + 1) * static_cast<size_t>(aiGrid[1] + 1);
    for (const TGridArray& kArray : s_aGridArrays)
    {
        if (bRefused)
            break;
        const size_t uWanted = uVertices * kArray.m_uElement;
        const mem* pTree = TreeBlock(kSource, kArray.m_pszName);
        const CQVariant* pAny = kSource.FindVar(Id(kArray.m_pszName));
        const TMapChunk* pChunk = m_kChunks.Find(kArray.m_pszName);
        // Both sources must fit although the chunk wins later, because the tree's block is copied
        // first. An entry that is present but is no memory block has a null pTree and is refused
        // too.
        if ((pAny && (!pTree || pTree->GetSize() != uWanted)) || (pChunk && pChunk->m_uSize != uWanted))
        {
            Refuse("grid array of the wrong size:", kArray.m_pszName);
            bRefused = true;
        }
        // These two must come from the tree or the side file. The other arrays get default values
        // further down when both lack them.
        const bool bRequired = !std::strcmp(kArray.m_pszName, "terrains") || !std::strcmp(kArray.m_pszName, "heights");
        if (!bRefused && bRequired && !pTree && !pChunk)
        {
            Refuse("missing grid array", kArray.m_pszName);
            bRefused = true;
        }
    }
    // BindTerrainSet would fail on this as well, but only after the host had been switched to this
    // map.
    if (!bRefused && (!pHost || pHost->GetTerrainSetCount() <= 0))
    {
        Refuse("no terrain set to bind", "");
        bRefused = true;
    }
    if (bRefused)
    {
        ClearChunks();
        return false;
    }

    // 3. - 5.
    if (pHost)
        pHost->SetCurrentMap(this);
    CQVarList::GetSID(Id("type"), m_sidKind, false);
    // Passing false also leaves out SetSkySet, so the host's sky box is not replaced here; step 8
    // reads just the name.
    ReadEnvironment(kSource, false);
    // 6.
    m_iGridStep = iGridStep;
    m_fGridStep = static_cast<float>(iGridStep);
    m_xGridStep = FixpFromInt(iGridStep);
    // When the steps differ, positions of factions, decals and objects are rescaled below. The
    // grid arrays hold one entry per vertex and need no change of index.
    const bool bConvert = iGridStep != CELL_SIZE;
    // 7.
    if (!BindTerrainSet(kSource))
    {
        ClearChunks();
        return false;
    }
    // 8.
    kSource.GetInt(Id("last_effect_id"), m_iLastMapId);
    kSource.GetStr(m_strTreeSet, Id("tree_set"));
    kSource.GetStr(m_strSkySet, Id("sky_set"));
    FLOAT3 kAngles;
    if (kSource.GetVar(Id("shadow_angles"), kAngles))
        m_kShadowAngles = kAngles;
    // 9.
    TMapObjectVector<CBaseFaction> vecFactions;
    ReadFactionVector(kSource, Id("factions"), vecFactions);
    // A file without factions leaves the map's present ones in place.
    if (!vecFactions.empty())
    {
        for (CBaseFaction* pFaction : m_vecFactions)
        {
            if (pFaction)
                pFaction->Release();
        }
        m_vecFactions.clear();
        for (CBaseFaction* pFaction : vecFactions)
        {
            // The map takes its own reference, matching the Release that the old factions got
            // above.
            pFaction->AddRef();
            m_vecFactions.push_back(pFaction);
            if (bConvert)
            {
                Vec3 kStart = pFaction->GetStartPos();
                // x and y are measured in grid steps; z is a height and stays as it is.
                kStart.x = ConvertStep(kStart.x, m_xGridStep);
                kStart.y = ConvertStep(kStart.y, m_xGridStep);
                pFaction->SetStartPos(kStart);
            }
        }
    }
    // 10.
    FreeTerrainArrays(false);
    m_iCellsX = aiGrid[0];
    m_iCellsY = aiGrid[1];
    m_iPatchSize = iPatchSize;
    SetGridGeometry();
    // Taken after the new cell counts are set, since the default layers and the copy of the
    // explored mask are sized by it.
    const int n = GetVertexCount();
    // 11. - 12. The sizes were checked above; a chunk overwrites the tree.
    void** const appLayers[] = {reinterpret_cast<void**>(&m_pucTerrains),   reinterpret_cast<void**>(&m_pfHeights),
                                reinterpret_cast<void**>(&m_pfHeights2),    reinterpret_cast<void**>(&m_pusWater),
                                reinterpret_cast<void**>(&m_puFlags),       reinterpret_cast<void**>(&m_pucLighting),
                                reinterpret_cast<void**>(&m_pucOrientation), reinterpret_cast<void**>(&m_pucExploration)};
    // Tree blocks go in first and chunks second, so where both exist the side file's data remains.
    for (size_t i = 0; i < sizeof(s_aGridArrays) / sizeof(s_aGridArrays[0]); i++)
    {
        if (const mem* pTree = TreeBlock(kSource, s_aGridArrays[i].m_pszName))
            FillLayer(*appLayers[i], pTree->GetSize(), pTree->GetBytes());
    }
    for (size_t i = 0; i < sizeof(s_aGridArrays) / sizeof(s_aGridArrays[0]); i++)
    {
        if (const TMapChunk* pChunk = m_kChunks.Find(s_aGridArrays[i].m_pszName))
            FillLayer(*appLayers[i], pChunk->m_uSize, pChunk->m_vecData.data());
    }
    // 13.
    auto Default = [n](auto*& rp, auto value, int iPer) {
        using T = std::remove_reference_t<decltype(*rp)>;
        // A layer that already has a block was filled from the file and is kept.
        if (rp)
            return;
        // iPer is the number of elements per vertex, 3 for the normals and 1 for the others. A
        // failed allocation leaves the layer null.
        rp = static_cast<T*>(QAlloc(sizeof(T) * static_cast<size_t>(n) * static_cast<size_t>(iPer)));
        if (rp)
        {
            for (int k = 0; k < n * iPer; k++)
                rp[k] = static_cast<T>(value);
        }
    };
    Default(m_puFlags, 0u, 1);
    Default(m_pusCliffCodes, 0, 1);
    Default(m_pcNormals, 0, 3);
    Default(m_pucLighting, 255, 1);
    Default(m_pusWater, 0, 1);
    Default(m_pucOrientation, 0, 1);
    for (float*& rpfCorner : m_apfCorners)
        Default(rpfCorner, 0.0f, 1);
    Default(m_pucExploration, 0, 1);
    Default(m_pusRevealCounts, 0, 1);
    Default(m_pucSimExploration, 0, 1);
    Default(m_pucLastSeen, 0, 1);
    Default(m_pucFogDisplay, 255, 1);
    // The simulation's explored mask starts from the loaded display mask on
    // every machine alike.
    std::memcpy(m_pucSimExploration, m_pucExploration, static_cast<size_t>(n));
    // Values cached from the previous heights no longer fit the arrays just filled.
    ClearHeightCaches();
    BindDefaultTextures();
    // 14.
    BuildFogTexture();
    // 15.
    if (m_puFlags)
    {
        // The flags may come from the file with this bit set, but the normals are not among the
        // file's arrays. Clearing it keeps a normal that was not worked out for this map from
        // counting as cached.
        for (int k = 0; k < n; k++)
            m_puFlags[k] &= ~VF_NORMAL_CACHED;
    }
    // 16.
    AttachShadowMap();
    // 17.
    TMapObjectVector<CWaterBasin> vecBasins;
    if (ReadWaterBasinVector(kSource, Id("water_basins"), vecBasins))
    {
        for (CWaterBasin* pBasin : vecBasins)
        {
            pBasin->AddRef();
            m_vecWaterBasins.push_back(pBasin);
        }
    }
    TMapObjectVector<CTerrainPatch> vecPatches;
    ReadTerrainPatchVector(kSource, Id("patches"), vecPatches);
    for (CTerrainPatch* pPatch : m_vecPatches)
        ReleaseOrDelete(pPatch);
    m_vecPatches.clear();
    const int nPatches = m_iPatchesX * m_iPatchesY;
    // The count must match exactly: a grid of 8 by 8 patches needs 64 entries. The index in the
    // list is also the patch's index on the map, so a partial list could not be placed.
    if (static_cast<int>(vecPatches.size()) == nPatches)
    {
        for (int i = 0; i < nPatches; i++)
        {
            vecPatches[i]->AddRef();
            // Link gives the patch its map and index, and it must happen before objects are added
            // to patches in step 21.
            vecPatches[i]->Link(this, i);
            m_vecPatches.push_back(vecPatches[i]);
        }
    }
    else
    {
        // A file without its patches (or with another count) gets the
        // patches of its grid, as a new map does.
        for (int i = 0; i < nPatches; i++)
        {
            CTerrainPatch* pPatch = new CTerrainPatch;
            pPatch->AddRef();
            pPatch->Link(this, i);
            m_vecPatches.push_back(pPatch);
        }
    }
    // 18.
    kSource.GetInt(Id("decal_count"), m_iDecalCount);
    {
        TMapObjectVector<CDecal> vecDecals;
        ReadDecalList(kSource, Id("decals2"), vecDecals);
        for (CDecal* pDecal : vecDecals)
        {
            pDecal->AddRef();
            m_vecDecals.push_back(pDecal);
        }
    }
    // Starts from the present density, which therefore survives a file without the key.
    FLOAT kDensity(m_fDetailDensity);
    if (kSource.GetVar(Id("detail_density"), kDensity))
        m_fDetailDensity = kDensity.m_fValue;
    GetNamedThings().LoadLists(kSource);
    // 19.
    GetNamedThings().LoadConditions(kSource);
    // 20.
    for (CDecal* pDecal : m_vecDecals)
    {
        // Decals of a file that already uses CELL_SIZE are left as they were read.
        if (bConvert)
        {
            // With step 100, an x of 1500 becomes 1500 * 200 / 100 = 3000.
            pDecal->m_afPos[0] = (pDecal->m_afPos[0] * 200.0f) / m_fGridStep;
            pDecal->m_afPos[1] = (pDecal->m_afPos[1] * 200.0f) / m_fGridStep;
            // When the placement cannot be updated, the decal is attached to this map and its
            // geometry built anew.
            if (pDecal->UpdatePlacement())
                pDecal->UpdateTexCoords();
            else
            {
                pDecal->Attach(this);
                pDecal->BuildGeometry();
            }
        }
    }
    // 21.
    {
        // Two levels, as Save writes them: a child per class name, and in it the objects under
        // their numbers.
        CQVarObjectPtr spObjects = kSource.GetChild(Id("objects"), false);
        if (spObjects)
        {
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
                            Vec3 kPos = pObject->GetPosition();
                            if (bConvert)
                            {
                                kPos.x = ConvertStep(kPos.x, m_xGridStep);
                                kPos.y = ConvertStep(kPos.y, m_xGridStep);
                            }
                            pObject->AddRef();
                            // The list holds the reference just taken, the same arrangement as in
                            // AdoptFileObject.
                            m_vecFileObjects.push_back(pObject);
                            // An object that filed itself into this map
                            // only follows the converted position.
                            if (pObject->GetMap() == this && pObject->GetPatchRecord())
                            {
                                if (bConvert)
                                    pObject->RefileAt(kPos);
                                // The iterator has to move on before the continue, or the loop
                                // would stay on this object forever. Skipping the rest keeps the
                                // object from being added to a patch a second time.
                                CQVarIterator::NextVisible(pChain);
                                continue;
                            }
                            pObject->SetPositionField(kPos);
                            // Avoids a division by zero when the patch size is not positive.
                            const float fSize = m_fPatchWorldSize > 0.0f ? m_fPatchWorldSize : 1.0f;
                            int px = FloatToIntTrunc(FloatOfFixp(kPos.x) / fSize);
                            int py = FloatToIntTrunc(FloatOfFixp(kPos.y) / fSize);
                            // A position outside the map goes to the nearest border patch: with 8
                            // patches across, an index of 9 becomes 7 and -3 becomes 0.
                            px = px < 0 ? 0 : (px >= m_iPatchesX ? m_iPatchesX - 1 : px);
                            py = py < 0 ? 0 : (py >= m_iPatchesY ? m_iPatchesY - 1 : py);
                            if (CTerrainPatch* pPatch = GetPatchAt(px, py))
                                pPatch->AddObject(pObject, CQObject::IsKindOf(pObject, GetActorRecord()));
                        }
                        CQVarIterator::NextVisible(pChain);
                    }
                }
                CQVarIterator::NextVisible(pClasses);
            }
        }
    }
    // 22.
    {
        const mem* pTree = TreeBlock(kSource, "volume_occlusion");
        const TMapChunk* pChunk = m_kChunks.Find("volume_occlusion");
        // The side file's image takes precedence over the tree's, as with the grid arrays.
        const uint8_t* pBytes = pChunk ? pChunk->m_vecData.data() : (pTree ? pTree->GetBytes() : nullptr);
        const uint32_t uSize = pChunk ? pChunk->m_uSize : (pTree ? pTree->GetSize() : 0);
        if (pBytes && uSize && pHost)
            pHost->SetVolumeOcclusionImage(pBytes, uSize);
    }
    // 23.
    if (m_vecWaterBasins.empty())
    {
        CWaterBasin* pBasin = new CWaterBasin;
        pBasin->AddRef();
        m_vecWaterBasins.push_back(pBasin);
    }
    // 24.
    UpdatePatchBounds();
    // 25.
    return MapLoad(kSource, *this);
}

bool MapLoad(CQVarObject& kSource, BaseMap& kMap)
{
    // The detail objects come from their own four lists, because Save leaves them out of
    // "objects".
    for (int i = 0; i < 4; i++)
        kMap.LoadObjects(kSource, s_apszDetailLists[i], s_apszDetailKinds[i]);
    if (IMapHost* pHost = FileHost())
    {
        CQVarObjectPtr spCamera = kSource.GetChild(Id("camera_poss"), false);
        if (spCamera)
            pHost->LoadCameraPositions(*spCamera);
    }
    // Load counts on this call to drop the chunks when it succeeds, so it must stay behind the
    // steps that read them.
    kMap.ClearChunks();
    kMap.FinishLoad();
    return true;
}

// Small values and object lists go into kTarget, while the grid arrays and the occlusion image are
// collected as chunks and written to the side file near the end. A failure of SaveVars stops it
// before anything else is written.
bool BaseMap::Save(CQVarObject& kTarget)
{
    IMapHost* pHost = FileHost();
    // 1.
    if (!CQVarList::SaveVars(kTarget))
        return false;
    // 2. - 3.
    WriteEnvironment(kTarget);
    // Positions in memory are already in game units, so the file states CELL_SIZE and a later Load
    // converts nothing.
    kTarget.SetInt(Id("grid_step"), CELL_SIZE);
    kTarget.SetInt(Id("last_effect_id"), m_iLastMapId);
    // 4.
    kTarget.SetVar(Id("base_map"), char_(m_bBaseMap ? 1 : 0));
    CQString strSet;
    int iSetKind = 1;
    // Prefers the set in use and falls back to the host's first one. With neither, the file gets
    // no terrain set entries.
    if (pHost && (pHost->GetCurrentTerrainSetInfo(strSet, iSetKind) || pHost->GetTerrainSetAt(0, strSet, iSetKind)))
    {
        kTarget.SetVar(Id("terrain_set"), str(strSet));
        // Any kind other than 1 is stored as 2 with its data under "terrainset", which is where
        // BindTerrainSet looks for kind 2.
        kTarget.SetInt(Id("terrain_set_type"), iSetKind == 1 ? 1 : 2);
        if (iSetKind != 1)
        {
            CQVarObjectPtr spSet = kTarget.GetChild(Id("terrainset"), true);
            if (spSet)
                pHost->SaveTerrainSet(strSet.GetText(), iSetKind, *spSet);
        }
    }
    // 5.
    kTarget.SetVar(Id("tree_set"), str(m_strTreeSet));
    kTarget.SetVar(Id("sky_set"), str(m_strSkySet));
    kTarget.SetVar(Id("grid_size"), lpoint2(m_iCellsX, m_iCellsY));
    kTarget.SetInt(Id("patch_size"), m_iPatchSize);
    kTarget.SetVar(Id("shadow_angles"), m_kShadowAngles);
    {
        // SaveObjectVector takes an array of CQObject pointers, so the faction pointers are
        // converted one by one into a temporary vector.
        std::vector<CQObject*, CQSTLAllocator<CQObject*>> vecFactions(m_vecFactions.begin(), m_vecFactions.end());
        SaveObjectVector(kTarget, vecFactions.data(), vecFactions.size(), Id("factions"));
    }
    // 6.
    const uint32_t n = static_cast<uint32_t>(GetVertexCount());
    // The byte counts must agree with the element sizes in s_aGridArrays, or Load will refuse the
    // file. A null layer is skipped.
    if (m_pucTerrains)
        AddChunk("terrains", m_pucTerrains, n);
    if (m_pfHeights)
        AddChunk("heights", m_pfHeights, 4 * n);
    if (m_pfHeights2)
        AddChunk("heights2", m_pfHeights2, 4 * n);
    if (m_pusWater)
        AddChunk("water", m_pusWater, 2 * n);
    if (m_puFlags)
        AddChunk("flags", m_puFlags, 4 * n);
    if (m_pucLighting)
        AddChunk("lighting", m_pucLighting, n);
    if (m_pucOrientation)
        AddChunk("orientation", m_pucOrientation, n);
    // 7.
    {
        std::vector<CQObject*, CQSTLAllocator<CQObject*>> vecBasins(m_vecWaterBasins.begin(), m_vecWaterBasins.end());
        SaveObjectVector(kTarget, vecBasins.data(), vecBasins.size(), Id("water_basins"));
        std::vector<CQObject*, CQSTLAllocator<CQObject*>> vecPatches(m_vecPatches.begin(), m_vecPatches.end());
        SaveObjectVector(kTarget, vecPatches.data(), vecPatches.size(), Id("patches"));
    }
    kTarget.SetInt(Id("decal_count"), m_iDecalCount);
    {
        const TDecalVector vecSaveable = CollectSaveableDecals();
        std::vector<CQObject*, CQSTLAllocator<CQObject*>> vecDecals(vecSaveable.begin(), vecSaveable.end());
        SaveObjectVector(kTarget, vecDecals.data(), vecDecals.size(), Id("decals2"));
    }
    kTarget.SetVar(Id("detail_density"), FLOAT(m_fDetailDensity));
    // 8. - 9.
    if (m_spNamedThings)
    {
        m_spNamedThings->SaveLists(kTarget);
        m_spNamedThings->SaveConditions(kTarget);
    }
    // 10.
    {
        CQVarObjectPtr spObjects = kTarget.GetChild(Id("objects"), true);
        int32_t iNumber = 0;
        for (CTerrainPatch* pPatch : m_vecPatches)
        {
            if (!pPatch || !spObjects)
                continue;
            for (CMapObject* pObject : pPatch->GetObjects())
            {
                bool bDetail = false;
                for (const CQSID& sidKind : s_asidDetailKinds)
                {
                    int iValue = 0;
                    // Having the variable is enough; its value is not looked at. Such objects are
                    // passed over here and handled by ImportObjects under the detail lists.
                    bDetail = bDetail || pObject->GetInt(sidKind, iValue);
                }
                if (bDetail)
                    continue;
                CQVarObjectPtr spClass = spObjects->GetChild(Id(pObject->GetClass()->m_pszName), true);
                if (spClass)
                    spClass->SetObject(CQSID::FromNumber(iNumber), pObject);
                // The number runs on across classes and patches, so no two objects share one: two
                // classes may hold 0 and 2 in one child and 1 in the other.
                iNumber++;
            }
        }
    }
    // 11.
    {
        std::vector<uint8_t> vecImage;
        // An empty image adds no chunk, and Load then leaves the host's image alone.
        if (pHost && pHost->GetVolumeOcclusionImage(vecImage) && !vecImage.empty())
            AddChunk("volume_occlusion", vecImage.data(), static_cast<uint32_t>(vecImage.size()));
    }
    // 12. - 13.
    for (int i = 0; i < 4; i++)
        ImportObjects(kTarget, s_apszDetailLists[i], s_apszDetailKinds[i]);
    if (pHost)
        pHost->SaveCameraPositions(kTarget);
    // 14.
    WriteSideFile();
    // Must follow WriteSideFile, which writes out the very chunks cleared here.
    ClearChunks();
    return true;
}

// Takes a reference for the list. There is no test for duplicates, so an object adopted twice has
// two entries.
void BaseMap::AdoptFileObject(CMapObject* pObject)
{
    if (!pObject)
        return;
    pObject->AddRef();
    m_vecFileObjects.push_back(pObject);
}

// Removes the first matching entry and does not call Release, so the reference taken by
// AdoptFileObject is still outstanding afterwards.
void BaseMap::ForgetFileObject(CMapObject* pObject)
{
    for (auto it = m_vecFileObjects.begin(); it != m_vecFileObjects.end(); ++it)
        if (*it == pObject) {
            m_vecFileObjects.erase(it);
            // Erasing invalidates the iterator, so the loop must end here.
            return;
        }
}

void BaseMap::SetKind(CQSID sidKind)
{
    m_sidKind = sidKind;
    // Keeps the "type" variable in step with the member, because Load reads m_sidKind back from
    // that variable.
    CQVarList::SetVar(Id("type"), sid(sidKind));
}
