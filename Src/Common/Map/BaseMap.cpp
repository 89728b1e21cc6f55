/*
 * Sets up and tears down the base state of a map and answers lookups in it: scene roots, map ids,
 * patches, faction slots, overlay nodes and the shadow map link. The constructor takes its seed
 * and settings from the host, then reads the class defaults and builds the scene roots; the
 * terrain arrays are not allocated there. Registered objects live in an ordered id table, which
 * the destructor empties before it releases the patches, file objects and factions. The host is
 * fetched anew for each use and may be null, in which case fixed fallbacks apply.
 */
#include "Src/Common/Map/BaseMap.h"

#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapIdObject.h"
#include "Src/Common/Map/IMapPickDebug.h"
#include "Src/Common/Map/MapClamp.h"
#include "Src/Common/Map/MapMinimap.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CMapGeometryNode.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiDynamicEffect.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiTexture.h"
#include "engine/scene/NiWireframeProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
// Shared by all maps: each construction looks it up again, and ForEachActor uses it as its class
// filter.
const TClassRecord* s_pActorRecord = nullptr;

IMapHost* Host()
{
    return IMapHost::GetCurrent();
}

// One row per scene root; the row number is the ESceneRoot value, so rows and enum must keep the
// same order.
struct TRootSpec
{
    const char* m_pszName;
    bool m_bGeometryNode;
    // True attaches the root under ROOT_MAP. The map root itself, passability and debug roots stay
    // separate trees.
    bool m_bUnderMap;
};

// In the order the roots are made and attached under "__MapGeometry".
const TRootSpec s_aRootSpecs[] = {
    {"__MapGeometry", true, false},
    {"__TerrainGeometry", true, true},
    {"__MonolithicTerrainGeometry", true, true},
    {"__DecalGeometry", true, true},
    {"__FloraGeometry", true, true},
    {"__GroundFogGeometry", true, true},
    {"__TreesGeometry", true, true},
    {"__ObjGeometry", true, true},
    {"__SelGeometry", false, true},
    {"__ScreenFXGeometry", false, true},
    {"__PassabilityGeometry", false, false},
    {"__DebugGeometry", false, false},
    {"__WeatherPlanesGeometry", false, true},
};
// Checks only the count (13 rows for values 0 to 12), not the order. The enum values after
// ROOT_WEATHER_PLANES have no row, so CreateSceneRoots leaves them null.
static_assert(sizeof(s_aRootSpecs) / sizeof(s_aRootSpecs[0]) == BaseMap::ROOT_WEATHER_PLANES + 1);
} // namespace

const TClassRecord* BaseMap::GetActorRecord()
{
    return s_pActorRecord;
}

TShadowMapHooks& BaseMap::ShadowMapHooks()
{
    static TShadowMapHooks s_Hooks;
    return s_Hooks;
}

BaseMap::BaseMap()
{
    // An x of -1 marks the height cache as empty. The zero the members start with would be a real
    // position, the map's corner.
    m_xExactCacheX = FixpFromInt(-1);
    m_xExactCacheY = FixpFromInt(-1);
    m_xExactCacheHeight = g_fixpZero;

    s_pActorRecord = FindClassByName("Actor");
    m_strMapName = u"NewMap";

    IMapHost* pHost = Host();
    int iReflections = 1;
    // On unless the setting is found with a value other than 1: no host or no setting gives true,
    // 1 gives true, 0 or 2 gives false.
    m_bReflections = !(pHost && pHost->GetIntSetting("reflections", iReflections)) || iReflections == 1;

    // One seed serves both generators; without a host it is 0.
    const uint32_t uSeed = pHost ? pHost->GetTickCount() : 0;
    m_pRandom = new CQMTRandom;
    if (m_pRandom)
        m_pRandom->Seed(uSeed);
    m_pRuntimeRandom = new CQRandom;
    if (m_pRuntimeRandom)
        m_pRuntimeRandom->Seed(uSeed);
    m_pMinimap = CreateMinimap();

    ReadClassDefaults();
    if (pHost)
        m_uRenderClient = pHost->RegisterRenderClient();
    CreateSceneRoots();

    m_kSunDirection = Point3(-1.0f, -1.0f, 1.0f);
    // The vector has length √3, so its components become about -0.577, -0.577 and 0.577; world and
    // unit lighting start with the same direction.
    m_kSunDirection.Unitize();
    m_kSunDirectionUnit = m_kSunDirection;
    m_fWindPower = 0.3f;

    // The noise is handed the map's generator, so this stays after the generator's creation and
    // seeding.
    m_pNoise = new PerlinNoise(m_pRandom);
    if (m_pNoise && m_pRandom)
        m_pNoise->Init();
    m_iLastMapId = 0;
    m_iTerrainSetKind = 1;

    // The array index equals the table number passed to the constructor; the destructor deletes in
    // this same order, 2, 1, 0.
    m_apObjectIds[LOCAL_OBJECT_TABLE] = new CQObjectIDTable(LOCAL_OBJECT_TABLE, 1);
    m_apObjectIds[1] = new CQObjectIDTable(1, 1);
    m_apObjectIds[0] = new CQObjectIDTable(0, 1);
}

void BaseMap::ReadClassDefaults()
{
    const TClassRecord* pRecord = GetClass();
    // One scratch value serves the five colours: a key that is missing takes
    // the value found before it (black before the first).
    color kScratch(0.0f, 0.0f, 0.0f);
    // Paired by index with the names below. If "color_sun" is missing, for example, the sun takes
    // the fog colour just read.
    color* const apColors[] = {&m_kColorFog, &m_kColorSun, &m_kColorSunUnit, &m_kColorAmbient,
                               &m_kColorAmbientUnit};
    const char* const apszColors[] = {"color_fog", "color_sun", "color_sun_unit", "color_ambient",
                                      "color_ambient_unit"};
    for (int i = 0; i < 5; i++)
    {
        pRecord->GetDefaultVar(CQSID(apszColors[i], true), kScratch);
        *apColors[i] = kScratch;
    }
    FLOAT kBrightness(1.5f);
    pRecord->GetDefaultVar(CQSID("brightness", true), kBrightness);
    m_fBrightness = kBrightness.m_fValue;
    // Seeded with the brightness just read, so a class that gives only "brightness" 2.0 has 2.0
    // for units too; with neither key both are 1.5.
    FLOAT kBrightnessUnit(m_fBrightness);
    pRecord->GetDefaultVar(CQSID("brightness_unit", true), kBrightnessUnit);
    m_fBrightnessUnit = kBrightnessUnit.m_fValue;
    pRecord->GetDefaultVar(CQSID("shadow_angles", true), m_kShadowAngles);
    str kSkySet(CQString("Hell"));
    pRecord->GetDefaultVar(CQSID("sky_set", true), kSkySet);
    m_strSkySet = kSkySet.m_Text;
}

void BaseMap::CreateSceneRoots()
{
    // ROOT_MAP is row 0, so it exists before a later row is attached to it.
    for (int i = 0; i <= ROOT_WEATHER_PLANES; i++)
    {
        const TRootSpec& kSpec = s_aRootSpecs[i];
        NiNode* pNode = kSpec.m_bGeometryNode ? new CMapGeometryNode : new NiNode;
        pNode->SetName(kSpec.m_pszName);
        // The table takes its reference before the node is attached anywhere; the roots outside
        // ROOT_MAP are held by this reference alone.
        m_aspRoots[i] = pNode;
        if (kSpec.m_bUnderMap)
            m_aspRoots[ROOT_MAP]->AttachChild(pNode);
    }
    NiZBufferProperty* pZBuffer = new NiZBufferProperty;
    // Sets the test bit alone, which leaves depth writing off. With TEST_ALWAYS, selection
    // geometry is drawn whatever depth is already there and leaves no depth of its own.
    pZBuffer->SetFlags(NiZBufferProperty::ZTEST_MASK);
    pZBuffer->SetTestFunction(NiProperty::TEST_ALWAYS);
    m_aspRoots[ROOT_SEL]->AttachProperty(pZBuffer);
    NiWireframeProperty* pWireframe = new NiWireframeProperty;
    pWireframe->SetWireframe(false);
    m_aspRoots[ROOT_MAP]->AttachProperty(pWireframe);
    // Properties reach the geometry below a node only through this update, so it follows the
    // attaching.
    m_aspRoots[ROOT_SEL]->UpdateProperties();
    m_aspRoots[ROOT_MAP]->UpdateProperties();
}

// The order matters: registered objects end while the patches, factions, generators and handle
// tables still exist, and the handle tables go last. Counted members not reset here, such as the
// water mask and the overlay node, are released afterwards by their own destructors.
BaseMap::~BaseMap()
{
    DestroyLookupRecords();
    // Set before the first object is destroyed, so that code reached from Destroy can ask
    // IsTearingDown.
    m_bTearingDown = true;
    m_upSelection.reset();
    ReleaseOwnSkyBox();
    // Destroy unregisters each object; one that fails to is taken out here,
    // so the walk always ends.
    while (!m_mapIds.empty())
    {
        // Starts again from the first entry each time, because Destroy changes the table and could
        // invalidate a kept iterator.
        auto it = m_mapIds.begin();
        const int32_t iId = it->first;
        IMapIdObject* pObject = it->second;
        // Must leave the object's memory valid: the pointer is compared and used again below.
        pObject->Destroy();
        auto itLeft = m_mapIds.find(iId);
        // The pointer is compared as well as the id, so another object that has meanwhile taken
        // the id keeps its entry and gets its own turn.
        if (itLeft != m_mapIds.end() && itLeft->second == pObject)
            m_mapIds.erase(itLeft);
        pObject->DeleteRegistered();
    }
    delete m_pPickDebug;
    m_pPickDebug = nullptr;
    FreeTerrainArrays(true);
    // The map's patches and basins are counted; one that another owner put
    // into the lists without a reference is deleted.
    auto ReleaseOrDelete = [](CQObject* pObject) {
        if (pObject && pObject->GetRefCount() > 0)
            pObject->Release();
        else
            delete pObject;
    };
    for (CTerrainPatch* pPatch : m_vecPatches)
        ReleaseOrDelete(pPatch);
    // A map object is finished before it goes: its cached variables hold a
    // reference to it until then.
    for (CMapObject* pObject : m_vecFileObjects)
    {
        // Kept objects are not finished here; they only lose the list's reference.
        if (!pObject->IsKept())
            pObject->Done();
        pObject->Release();
    }
    m_vecFileObjects.clear();
    for (CDecal* pDecal : m_vecDecals)
        pDecal->Release();
    m_vecDecals.clear();
    for (RefPtr<NiNode>& spRoot : m_aspRoots)
        spRoot = nullptr;
    for (RefPtr<NiTexture>& spTexture : m_aspDefaultTextures)
        spTexture = nullptr;
    m_spWaterLightEffect = nullptr;
    for (CWaterBasin* pBasin : m_vecWaterBasins)
        ReleaseOrDelete(pBasin);
    m_vecWaterBasins.clear();
    m_vecPatches.clear();
    if (m_spNamedThings)
        m_spNamedThings->ClearConditions();
    if (IMapHost* pHost = Host())
    {
        pHost->ClearPickerResults();
        pHost->ReleaseRenderClient(m_uRenderClient);
    }
    m_uRenderClient = 0;
    for (CBaseFaction* pFaction : m_vecFactions)
    {
        if (pFaction)
            pFaction->Release();
    }
    m_vecFactions.clear();
    delete m_pRandom;
    m_pRandom = nullptr;
    delete m_pRuntimeRandom;
    m_pRuntimeRandom = nullptr;
    if (m_pMinimap)
        ReleaseMinimap(*m_pMinimap);
    m_pMinimap = nullptr;
    if (IMapHost* pHost = Host())
    {
        // The terrain set is cleared whichever map is current, but the current map only when it is
        // this one, so a map installed in the meantime stays.
        pHost->ClearCurrentTerrainSet();
        if (pHost->GetCurrentMap() == this)
            pHost->SetCurrentMap(nullptr);
    }
    delete m_pNoise;
    m_pNoise = nullptr;
    // Each table clears its slot of the global table array.
    delete m_apObjectIds[LOCAL_OBJECT_TABLE];
    delete m_apObjectIds[1];
    delete m_apObjectIds[0];
    m_apObjectIds[0] = m_apObjectIds[1] = m_apObjectIds[LOCAL_OBJECT_TABLE] = nullptr;
}

// Moves the water roots of all patches from the old effect to the new one. Null only detaches.
void BaseMap::SetWaterLightEffect(NiDynamicEffect* pEffect)
{
    if (m_spWaterLightEffect == pEffect)
        return;
    for (CTerrainPatch* pPatch : m_vecPatches)
    {
        NiNode* pWater = pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_WATER) : nullptr;
        if (!pWater)
            continue;
        if (m_spWaterLightEffect)
            m_spWaterLightEffect->DetachAffectedNode(pWater);
        // Detaching above is done for any listed patch with a water root, but only patches that
        // belong to this map are attached.
        if (pEffect && pPatch->GetMap() == this)
            pEffect->AttachAffectedNode(pWater);
    }
    // Stored last: the loop needs the old effect for detaching, and this assignment may release
    // its last reference.
    m_spWaterLightEffect = pEffect;
}

TLookupRecord* BaseMap::CreateLookupRecord()
{
    TLookupRecord* pRecord = new TLookupRecord;
    m_vecLookupRecords.push_back(pRecord);
    return pRecord;
}

// Does not take the record out of the map's list, so a listed record is to be freed through
// DestroyLookupRecords, which empties the list afterwards. The buckets hold bare pointers; what
// they point to is not freed.
void BaseMap::DestroyLookupRecord(TLookupRecord* pRecord)
{
    if (!pRecord)
        return;
    for (std::vector<void*>& rvecBucket : pRecord->m_avecBuckets)
        rvecBucket.clear();
    delete pRecord;
}

void BaseMap::DestroyLookupRecords()
{
    for (TLookupRecord* pRecord : m_vecLookupRecords)
        DestroyLookupRecord(pRecord);
    m_vecLookupRecords.clear();
}

void BaseMap::ResetCameraAnchor()
{
    m_afCameraAnchor[0] = -1010.0f;
    m_afCameraAnchor[1] = -1234.5f;
    m_afCameraAnchor[2] = -12345679.0f;
}

float BaseMap::GetTime()
{
    IMapHost* pHost = Host();
    return pHost ? pHost->GetTime() : 0.0f;
}

CMapObject* BaseMap::GetBoss() const
{
    return m_uBoss ? CMapObject::DynamicCast(FindObjectByID(m_uBoss)) : nullptr;
}

void BaseMap::SetBoss(CMapObject* pBoss)
{
    // Handle 0 stands for no boss, and GetBoss then skips the lookup.
    m_uBoss = pBoss ? pBoss->GetHandle() : 0;
}

TFixp BaseMap::GetLogicTime()
{
    // Passes on the float's bit pattern, not a converted number: a time of 1.0f arrives as
    // 0x3F800000.
    return FixpFromBits(std::bit_cast<uint32_t>(GetTime()));
}

TFixp BaseMap::GetGameSpeed()
{
    return g_fixpOne;
}

int32_t BaseMap::NextMapId()
{
    // Unsigned, so that the step past the largest id wraps without overflow.
    m_iLastMapId = static_cast<int32_t>(static_cast<uint32_t>(m_iLastMapId) + 1u);
    // Zero means "no id" and is refused by RegisterMapId. After 2147483647 the ids run on from
    // -2147483648 up to -1; the next step gives 0, which becomes 1.
    if (m_iLastMapId == 0)
        m_iLastMapId = 1;
    return m_iLastMapId;
}

bool BaseMap::RegisterMapId(IMapIdObject* pObject)
{
    if (!pObject || pObject->GetMapId() == 0)
        return false;
    // A second object with the same id replaces the first in the table.
    m_mapIds[pObject->GetMapId()] = pObject;
    return true;
}

void BaseMap::UnregisterMapId(IMapIdObject* pObject)
{
    if (!pObject)
        return;
    // The entry goes only if it still points to this object, so one whose id was taken over cannot
    // remove its successor. The id must be unchanged since registration.
    auto it = m_mapIds.find(pObject->GetMapId());
    if (it != m_mapIds.end() && it->second == pObject)
        m_mapIds.erase(it);
}

IMapIdObject* BaseMap::FindMapId(int32_t iId) const
{
    auto it = m_mapIds.find(iId);
    return it == m_mapIds.end() ? nullptr : it->second;
}

namespace
{
// Calls pfnFunction for each object of the class (any when null) within
// fRadius of the centre, of the faction unless it is 255, until it answers
// true.
template <typename TFunction>
bool ForEachInRange(BaseMap* pMap, const TClassRecord* pRecord, TFunction pfnFunction, void* pUserData,
                    const float* pfCentre, float fRadius, uint8_t ucFaction)
{
    // The final argument is the skip flag for silent objects.
    CMap::CObjIterator kIterator(pMap, pfCentre, fRadius, pRecord, true);
    while (CMapObject* pObject = kIterator.Next())
    {
        if (ucFaction != 255 && pObject->GetFactionIndex() != ucFaction)
            continue;
        if (pfnFunction(pObject, pUserData))
            return true;
    }
    return false;
}
}  // namespace

bool BaseMap::ForEachActor(TActorFunction pfnFunction, void* pUserData, const float* pfCentre, float fRadius,
                           uint8_t ucFaction)
{
    return ForEachInRange(this, s_pActorRecord, pfnFunction, pUserData, pfCentre, fRadius, ucFaction);
}

bool BaseMap::ForEachObjectInRange(TObjectFunction pfnFunction, void* pUserData, const float* pfCentre,
                                   float fRadius, uint8_t ucFaction)
{
    return ForEachInRange(this, nullptr, pfnFunction, pUserData, pfCentre, fRadius, ucFaction);
}

// The index is not checked. Roots that the constructor did not make are null until SetSceneRoot
// stores one.
NiNode* BaseMap::GetSceneRoot(ESceneRoot eRoot) const
{
    return m_aspRoots[eRoot];
}

// Replaces the table entry only: the old node stays attached to its parent, and the new one is not
// attached to ROOT_MAP.
void BaseMap::SetSceneRoot(ESceneRoot eRoot, NiNode* pNode)
{
    m_aspRoots[eRoot] = pNode;
}

NiNode* BaseMap::GetOverlayNode()
{
    if (!m_spOverlayNode)
        m_spOverlayNode = new NiNode;
    return m_spOverlayNode;
}

void BaseMap::AddOverlayRoot(NiAVObject* pRoot)
{
    // The parent test keeps a root that is already listed from being attached twice.
    if (pRoot && pRoot->GetParent() != GetOverlayNode())
        GetOverlayNode()->AttachChild(pRoot);
}

void BaseMap::RemoveOverlayRoot(NiAVObject* pRoot)
{
    // The overlay node is tested for null first; otherwise a root without a parent would match a
    // missing overlay node. Nothing is created here.
    if (pRoot && m_spOverlayNode && pRoot->GetParent() == m_spOverlayNode)
        m_spOverlayNode->DetachChild(pRoot);
}

CTerrainPatch* BaseMap::GetPatch(int iIndex) const
{
    if (iIndex < 0 || iIndex >= static_cast<int>(m_vecPatches.size()))
        return nullptr;
    return m_vecPatches[iIndex];
}

CTerrainPatch* BaseMap::GetPatchAt(int iPatchX, int iPatchY) const
{
    // The upper bounds are exclusive. Without this test a column past the end would reach the next
    // row: with 4 patches per row, (4, 0) would give index 4, which is patch (0, 1).
    if (iPatchX < m_iPatchX0 || iPatchX >= m_iPatchX1 || iPatchY < m_iPatchY0 || iPatchY >= m_iPatchY1)
        return nullptr;
    return GetPatch(iPatchX + iPatchY * m_iPatchesX);
}

void BaseMap::GetPatchRect(int* piRect) const
{
    piRect[0] = m_iPatchX0;
    piRect[1] = m_iPatchY0;
    piRect[2] = m_iPatchX1;
    piRect[3] = m_iPatchY1;
}

// ---------------------------------------------------------------- factions

CBaseFaction* BaseMap::GetFaction(uint8_t ucIndex) const
{
    // Faction numbers start at 1: 0 gives null, and 12 reads slot 11. A slot inside the range may
    // still be empty.
    if (ucIndex < 1 || ucIndex > m_vecFactions.size())
        return nullptr;
    return m_vecFactions[ucIndex - 1];
}

void BaseMap::ResizeFactionSlots()
{
    // Surplus factions are released one by one, since shrinking the vector of bare pointers would
    // drop their references.
    while (m_vecFactions.size() > FACTION_SLOTS)
    {
        if (CBaseFaction* pFaction = m_vecFactions.back())
            pFaction->Release();
        m_vecFactions.pop_back();
    }
    m_vecFactions.resize(FACTION_SLOTS, nullptr);
}

// Fills only the empty slots and, unlike CreateFactions, gives the new factions no name, start
// position or team.
void BaseMap::ResetFactions()
{
    ResizeFactionSlots();
    for (CBaseFaction*& rpFaction : m_vecFactions)
    {
        if (rpFaction)
            continue;
        rpFaction = CreateFaction();
        if (rpFaction)
            rpFaction->AddRef();
    }
}

void BaseMap::CreateFactions()
{
    ResizeFactionSlots();
    for (int i = 0; i < FACTION_SLOTS; i++)
    {
        if (m_vecFactions[i])
            continue;
        CBaseFaction* pFaction = CreateFaction();
        if (!pFaction)
            continue;
        // The slot's own reference, given back by the destructor or by ResizeFactionSlots.
        pFaction->AddRef();
        m_vecFactions[i] = pFaction;
        CQString strName;
        strName.Format("Faction %d", i + 1);
        pFaction->Init(static_cast<uint8_t>(i + 1), strName.GetText());
        // The start position is the map's centre at ground height; a width of 3200 gives x = 1600.
        // The grid's size must therefore be set before this runs.
        const TFixp xCentreX = m_xWorldWidth / g_fixpTwo;
        const TFixp xCentreY = m_xWorldHeight / g_fixpTwo;
        const TFixp xGround = GetGroundHeightExact(xCentreX, xCentreY);
        pFaction->SetStartPos(Vec3{xCentreX, xCentreY, xGround});
        // The team number equals the faction number, so each new faction begins on a team of its
        // own.
        pFaction->SetTeam(static_cast<uint8_t>(i + 1));
    }
}

// Counts the unbroken run from slot 0: with races in slots 0, 1 and 3 the answer is 2.
int BaseMap::CountPlayers() const
{
    int nPlayers = 0;
    for (size_t i = 0; i < m_vecFactions.size() && i < FACTION_SLOTS; i++)
    {
        const CBaseFaction* pFaction = m_vecFactions[i];
        if (!pFaction || pFaction->GetRace() == CBaseFaction::RACE_NONE)
            break;
        nPlayers++;
    }
    return nPlayers;
}

// ---------------------------------------------------------------- shadows

void BaseMap::AttachShadowMap()
{
    TShadowMapHooks& kHooks = ShadowMapHooks();
    IMapHost* pHost = Host();
    // An existing shadow map is attached again without asking whether shadows are on; the host's
    // switch matters only for making a new one.
    TShadowMap* pShadowMap = kHooks.m_pfnGet ? kHooks.m_pfnGet() : nullptr;
    if (!pShadowMap)
    {
        if (!pHost || !pHost->AreShadowsOn())
            return;
        int iLevel = 0;
        pHost->GetIntSetting("shadow_lod", iLevel);
        // A missing setting leaves level 0, which does create a map; level 2 creates none and so
        // ends in the switch-off below.
        if (iLevel != 2 && kHooks.m_pfnCreate)
            pShadowMap = kHooks.m_pfnCreate(iLevel, this);
        if (!pShadowMap)
        {
            pHost->EnableShadows(false);
            return;
        }
    }
    if (kHooks.m_pfnAttach)
        kHooks.m_pfnAttach(pShadowMap, this);
}

// BaseMap is never created from its record: it carries CQVarList's factory.
QCLASS_REGISTER_EX(BaseMap, CQVarList, "BaseMap", []() -> CQObject* { return new CQVarList; })

void BaseMap::SetWaterMask(NiPixelData* pMask)
{
    m_spWaterMask = pMask;
}

bool ClampToMap(Vec3& kPoint, const BaseMap& kMap)
{
    const TFixp xWidth = kMap.GetWorldWidthExact();
    const TFixp xHeight = kMap.GetWorldHeightExact();
    const Vec3 kOld = kPoint;
    if (kPoint.x < TFixp{})
        kPoint.x = TFixp{};
    if (kPoint.y < TFixp{})
        kPoint.y = TFixp{};
    if (kPoint.x >= xWidth)
        kPoint.x = xWidth - FixpFromInt(1);
    if (kPoint.y >= xHeight)
        kPoint.y = xHeight - FixpFromInt(1);
    return kOld.x == kPoint.x && kOld.y == kPoint.y;
}
