/*
 * Takes a map through its life: construction, grid allocation, factions, scene set-up, frame
 * update and teardown. A host is put in place before a map is made, because the map makes itself
 * the host's current map and reads settings, seeds and terrain sets from it while it is being
 * built. Bare maps come from new and AddRef, maps with a grid from MakeGridMap, and FreeMap ends
 * both. The fakes write their calls into logs or counters, so the tests can check the order of
 * steps as well as their result. Hooks, class defaults and the current host are process-wide, so
 * tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapIdObject.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CMapGeometryNode.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/BaseFaction.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptState.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// A registered object that counts its Destroy and delete calls.
class FakeRegistered final : public IMapIdObject
{
public:
    // The map pointer and the log are only borrowed: both must live until the object has been
    // deleted.
    FakeRegistered(BaseMap* pMap, int32_t iId, uint32_t uFlags, std::vector<int32_t>* pLog)
        : m_pMap(pMap), m_iId(iId), m_uFlags(uFlags), m_pLog(pLog)
    {
    }
    int32_t GetMapId() const override { return m_iId; }
    uint32_t GetMapIdFlags() const override { return m_uFlags; }
    void Destroy() override
    {
        // Destroy logs the id and deletion logs its negative, so one vector shows both steps and
        // their order: 4, -4 means that object 4 was destroyed, then deleted.
        m_pLog->push_back(m_iId);
        // With the flag off the object stays in the registry after Destroy, which leaves its
        // removal to the map.
        if (m_bUnregisters)
            m_pMap->UnregisterMapId(this);
    }
    void DeleteRegistered() override
    {
        m_pLog->push_back(-m_iId);
        // The object frees itself, so it must come from new, and pointers to it are dead after
        // this call.
        delete this;
    }

    BaseMap* m_pMap;
    int32_t m_iId;
    uint32_t m_uFlags;
    std::vector<int32_t>* m_pLog;
    bool m_bUnregisters = true;
};

// A terrain set with the three plain colours, one unit colour and a further
// variable.
CQVarObjectPtr MakeTerrainSet()
{
    CQVarObjectPtr spSet(new CQVarList);
    spSet->SetVar(CQSID("color_sun", true), color(0.9f, 0.8f, 0.7f));
    spSet->SetVar(CQSID("color_ambient", true), color(0.2f, 0.3f, 0.4f));
    spSet->SetVar(CQSID("color_fog", true), color(0.5f, 0.5f, 0.6f));
    // There is no "color_sun_unit", so a map using this set has to fall back for it. The unit
    // ambient differs from the plain one, so a mix-up between the two would show.
    spSet->SetVar(CQSID("color_ambient_unit", true), color(0.1f, 0.1f, 0.1f));
    spSet->SetInt(CQSID("fog_distance", true), 4000);
    return spSet;
}

// The comparison is exact, without a tolerance, which holds because the colours are stored and
// read back without arithmetic. The text names the colour in a failure message.
void ExpectColor(const color& kColor, float r, float g, float b, const char* pszWhat)
{
    EXPECT_EQ(kColor.m_afValues[0], r) << pszWhat;
    EXPECT_EQ(kColor.m_afValues[1], g) << pszWhat;
    EXPECT_EQ(kColor.m_afValues[2], b) << pszWhat;
}
} // namespace

TEST(BaseMapTest, NewMapOf64By48Cells)
{
    HostScope host;
    // The set has to be with the host before CreateNew, which fails when the host has none to
    // give.
    host.m_Host.m_spTerrainSet = MakeTerrainSet();
    host.m_Host.m_strSetName = "Desert";
    CMap* pMap = new CMap;
    pMap->AddRef();
    ASSERT_TRUE(pMap->CreateNew(64, 48, "Desert"));

    // 64 / 16 = 4 patches across and 48 / 16 = 3 down make 12. Vertices lie on the cell corners,
    // so a row has 64 + 1 = 65 of them and there are 48 + 1 = 49 rows.
    EXPECT_EQ(pMap->GetPatchesX(), 4);
    EXPECT_EQ(pMap->GetPatchesY(), 3);
    EXPECT_EQ(pMap->GetPatchCount(), 12);
    EXPECT_EQ(pMap->GetPatchSize(), 16);
    EXPECT_EQ(pMap->GetVertexCount(), 65 * 49);
    EXPECT_EQ(pMap->GetRowStride(), 65);
    // A cell measures 200 units: 64 * 200 = 12800 wide, 48 * 200 = 9600 high, and a patch of 16
    // cells is 3200.
    EXPECT_EQ(pMap->GetWorldWidth(), 12800.0f);
    EXPECT_EQ(pMap->GetWorldHeight(), 9600.0f);
    EXPECT_EQ(MapF(pMap->GetWorldWidthExact()), 12800.0f);
    EXPECT_EQ(MapF(pMap->GetWorldHeightExact()), 9600.0f);
    EXPECT_EQ(pMap->GetPatchWorldSize(), 3200.0f);
    EXPECT_EQ(pMap->GetPatchWorldSizeInt(), 3200);
    EXPECT_EQ(pMap->GetWorldRect().right, 12800.0f);
    EXPECT_EQ(pMap->GetWorldRect().bottom, 9600.0f);
    int aiPatchRect[4];
    pMap->GetPatchRect(aiPatchRect);
    EXPECT_EQ(aiPatchRect[2], 4);
    EXPECT_EQ(aiPatchRect[3], 3);
    for (int i = 0; i < pMap->GetPatchCount(); i++)
        EXPECT_EQ(pMap->GetPatch(i)->GetIndex(), i);
    // Patches are numbered row by row, so (3, 2) is 3 + 2 * 4 = 11, the last of the twelve.
    EXPECT_EQ(pMap->GetPatchAt(3, 2), pMap->GetPatch(3 + 2 * 4));

    // The layers and their defaults.
    const int nLast = 65 * 49 - 1;
    // The second height layer is not allocated for a new map; code that reads it has to expect
    // null.
    EXPECT_EQ(pMap->GetHeights2(), nullptr);
    EXPECT_EQ(pMap->GetTerrains()[nLast], 3);
    EXPECT_EQ(pMap->GetLighting()[nLast], 255);
    EXPECT_EQ(pMap->GetFogDisplay()[0], 255);
    EXPECT_EQ(pMap->GetLastSeen()[nLast], 0);
    EXPECT_EQ(pMap->GetHeights()[nLast], 0.0f);
    // Normals take three values per vertex. With nLast = 3184 this is element 9554, the last of
    // the layer, so the whole length has been filled.
    EXPECT_EQ(pMap->GetNormals()[3 * nLast + 2], 0);
    EXPECT_EQ(pMap->GetWaterBasins().size(), 1u);

    // The set's colours, the plain sun colour for the missing unit colour,
    // the further variable, and the set's copy as kind 2.
    ExpectColor(pMap->GetColorSun(), 0.9f, 0.8f, 0.7f, "sun");
    ExpectColor(pMap->GetColorSunUnit(), 0.9f, 0.8f, 0.7f, "sun unit");
    ExpectColor(pMap->GetColorAmbientUnit(), 0.1f, 0.1f, 0.1f, "ambient unit");
    ExpectColor(pMap->GetColorFog(), 0.5f, 0.5f, 0.6f, "fog");
    int iFogDistance = 0;
    EXPECT_TRUE(pMap->GetInt(CQSID("fog_distance", true), iFogDistance));
    EXPECT_EQ(iFogDistance, 4000);
    EXPECT_STREQ(pMap->GetTerrainSetName().GetText(), "Desert copy");
    EXPECT_EQ(pMap->GetTerrainSetKind(), 2);
    // The host sees two applications in this order: the named set as kind 1, then the map's own
    // copy as kind 2, which is the one the map ends up with.
    EXPECT_EQ(host.m_Host.m_Applied, (std::vector<std::string>{"1:Desert", "2:Desert copy"}));

    EXPECT_EQ(pMap->GetFactionVector().size(), 12u);
    // No shadow map can be made yet: shadows go off.
    EXPECT_FALSE(host.m_Host.m_bShadows);
    FreeMap(pMap);
}

TEST(BaseMapTest, NewMapWithoutTerrainSetFails)
{
    HostScope host;
    CMap* pMap = new CMap;
    pMap->AddRef();
    EXPECT_FALSE(pMap->CreateNew(64, 48, "Jungle"));
    // The requested name and kind 1 stay on the map after the failure, but no layer or patch is
    // allocated. The map is still a valid object that has to be freed.
    EXPECT_STREQ(pMap->GetTerrainSetName().GetText(), "Jungle");
    EXPECT_EQ(pMap->GetTerrainSetKind(), 1);
    EXPECT_EQ(pMap->GetHeights(), nullptr);
    EXPECT_EQ(pMap->GetPatchCount(), 0);
    FreeMap(pMap);
}

TEST(BaseMapTest, GridSizesOutsideThePatchBuilderRangeAreRefused)
{
    struct Case
    {
        // W and H are the grid size in cells, P is the cells along one side of a patch.
        int W, H, P;
        bool bAccepted;
    };
    // Both sides must be positive multiples of P; 1024 cells pass and 1040 do not, and P passes
    // from 1 to 61. Several refused cases break just one rule: 1040 is 65 * 16 and so a multiple,
    // but too large, and 124 x 62 divides evenly by 62, so only the patch size rules it out.
    const Case aCases[] = {
        {64, 48, 16, true},    {1024, 1024, 16, true}, {122, 61, 61, true},  {1, 1, 1, true},
        {65, 48, 16, false},   {64, 47, 16, false},    {0, 16, 16, false},   {16, -16, 16, false},
        {1040, 16, 16, false}, {64, 64, 0, false},     {124, 62, 62, false}, {128, 128, 64, false},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(BaseMap::CheckGridSize(c.W, c.H, c.P), c.bAccepted) << c.W << "x" << c.H << " P " << c.P;
        HostScope host;
        CMap* pMap = new CMap;
        pMap->AddRef();
        // The patch size comes first here, while CheckGridSize takes it last; all three are plain
        // integers, so the compiler does not notice a swap.
        EXPECT_EQ(pMap->AllocTerrainArrays(c.P, c.W, c.H), c.bAccepted);
        // A refused size must leave the map as it was, without heights and without patches, and
        // not half allocated.
        EXPECT_EQ(pMap->GetHeights() != nullptr, c.bAccepted);
        if (!c.bAccepted)
        {
            EXPECT_EQ(pMap->GetPatchCount(), 0);
        }
        FreeMap(pMap);
    }
}

TEST(BaseMapTest, AllocTerrainArraysOnAMapWithHeightsChangesNothing)
{
    HostScope host;
    CMap* pMap = MakeGridMap(32, 16, 16);
    float* pfHeights = pMap->GetHeights();
    // The marked height shows that the contents survive too, and not just the pointer.
    pfHeights[5] = 7.0f;
    // The call returns true although the requested 64 x 64 grid is not made. A true result
    // therefore means that the map has a grid, not that it has the size asked for.
    EXPECT_TRUE(pMap->AllocTerrainArrays(8, 64, 64));
    EXPECT_EQ(pMap->GetHeights(), pfHeights);
    EXPECT_EQ(pMap->GetHeights()[5], 7.0f);
    EXPECT_EQ(pMap->GetCellsX(), 32);
    EXPECT_EQ(pMap->GetPatchSize(), 16);
    // Still 32 / 16 = 2 patches by 16 / 16 = 1.
    EXPECT_EQ(pMap->GetPatchCount(), 2);
    FreeMap(pMap);
}

TEST(BaseMapTest, ConstructionDefaultsAndSceneRoots)
{
    HostScope host;
    CMap* pMap = new CMap;
    pMap->AddRef();
    // The constructor itself makes the map the host's current one; no grid is needed for that.
    EXPECT_EQ(host.m_Host.GetCurrentMap(), pMap);
    EXPECT_EQ(pMap->GetMapName().GetLength(), 6);
    EXPECT_STREQ(pMap->GetSkySetName().GetText(), "Hell");
    EXPECT_EQ(pMap->GetBrightness(), 1.5f);
    EXPECT_EQ(pMap->GetBrightnessUnit(), 1.5f);
    EXPECT_EQ(pMap->GetWindPower(), 0.3f);
    EXPECT_EQ(pMap->GetTerrainSetKind(), 1);
    EXPECT_EQ(pMap->GetLastMapId(), 0);
    EXPECT_TRUE(pMap->GetReflections());
    // The height range starts inverted, with the minimum above the maximum, as long as there is no
    // grid.
    EXPECT_EQ(pMap->GetMinHeight(), 1000000.0f);
    EXPECT_EQ(pMap->GetMaxHeight(), -1000000.0f);
    // (-1, -1, 1) normalised: each component 1 / sqrt(3) up to a float step.
    const Point3& kSun = pMap->GetSunDirection();
    EXPECT_NEAR(kSun.x, -0.57735027, 1e-6);
    EXPECT_NEAR(kSun.z, 0.57735027, 1e-6);
    EXPECT_EQ(pMap->GetSunDirectionUnit().y, kSun.y);
    EXPECT_EQ(pMap->GetCameraAnchor()[2], -12345679.0f);
    pMap->ResetCameraAnchor();
    EXPECT_EQ(pMap->GetCameraAnchor()[0], -1010.0f);
    EXPECT_EQ(pMap->GetCameraAnchor()[1], -1234.5f);
    EXPECT_EQ(MapF(pMap->GetGameSpeed()), 1.0f);
    EXPECT_EQ(MapF(pMap->GetTickStep()), 0.05f);
    EXPECT_EQ(pMap->ProductionIdCounter(), 1);
    EXPECT_EQ(pMap->GetPauseBudget(15).m_iBudget, 40000);
    EXPECT_EQ(pMap->GetChecksumInterval(), 20);
    EXPECT_NE(pMap->GetCollider(), nullptr);

    struct Root
    {
        BaseMap::ESceneRoot eRoot;
        const char* pszName;
        // True when the root is a CMapGeometryNode, false for a plain NiNode.
        bool bGeometryNode;
        // True when the root is a child of ROOT_MAP, false when it has no parent.
        bool bUnderMap;
    };
    const Root aRoots[] = {
        {BaseMap::ROOT_MAP, "__MapGeometry", true, false},
        {BaseMap::ROOT_TERRAIN, "__TerrainGeometry", true, true},
        {BaseMap::ROOT_MONOLITHIC_TERRAIN, "__MonolithicTerrainGeometry", true, true},
        {BaseMap::ROOT_DECAL, "__DecalGeometry", true, true},
        {BaseMap::ROOT_FLORA, "__FloraGeometry", true, true},
        {BaseMap::ROOT_GROUND_FOG, "__GroundFogGeometry", true, true},
        {BaseMap::ROOT_TREES, "__TreesGeometry", true, true},
        {BaseMap::ROOT_OBJ, "__ObjGeometry", true, true},
        {BaseMap::ROOT_SEL, "__SelGeometry", false, true},
        {BaseMap::ROOT_SCREEN_FX, "__ScreenFXGeometry", false, true},
        {BaseMap::ROOT_PASSABILITY, "__PassabilityGeometry", false, false},
        {BaseMap::ROOT_DEBUG, "__DebugGeometry", false, false},
        {BaseMap::ROOT_WEATHER_PLANES, "__WeatherPlanesGeometry", false, true},
    };
    NiNode* pTop = pMap->GetSceneRoot(BaseMap::ROOT_MAP);
    // Counts only the roots below the map root, so the table must list these in child order. The
    // terrain root is child 0, and the weather planes are child 9 although they stand in row 12 of
    // the table, because the map root itself and the two parentless roots are not counted.
    uint32_t uChild = 0;
    for (const Root& r : aRoots)
    {
        NiNode* pNode = pMap->GetSceneRoot(r.eRoot);
        ASSERT_NE(pNode, nullptr) << r.pszName;
        EXPECT_STREQ(pNode->GetName(), r.pszName);
        EXPECT_EQ(dynamic_cast<CMapGeometryNode*>(pNode) != nullptr, r.bGeometryNode) << r.pszName;
        // The class record is that of NiNode for both kinds of root, so it cannot tell them apart;
        // that is why the line above needs dynamic_cast.
        EXPECT_EQ(pNode->GetClassRecord(), &NiNode::ms_Type) << r.pszName;
        if (r.bUnderMap)
        {
            EXPECT_EQ(pNode->GetParent(), pTop) << r.pszName;
            EXPECT_EQ(pTop->GetAt(uChild++), pNode) << r.pszName;
        }
        else
            EXPECT_EQ(pNode->GetParent(), nullptr) << r.pszName;
    }
    // These two enumerators have no node after construction, so callers must be ready for null.
    EXPECT_EQ(pMap->GetSceneRoot(BaseMap::ROOT_EARTH), nullptr);
    EXPECT_EQ(pMap->GetSceneRoot(BaseMap::ROOT_SPARE), nullptr);
    auto* pZ = static_cast<NiZBufferProperty*>(
        pMap->GetSceneRoot(BaseMap::ROOT_SEL)->GetPropertyByType(NiProperty::ZBUFFER));
    ASSERT_NE(pZ, nullptr);
    // Testing is on but the function accepts every depth, and writing is off: the selection shows
    // over whatever was drawn before and leaves the depth buffer unchanged.
    EXPECT_TRUE(pZ->GetZBufferTest());
    EXPECT_FALSE(pZ->GetZBufferWrite());
    EXPECT_EQ(pZ->GetTestFunction(), NiProperty::TEST_ALWAYS);
    EXPECT_NE(pTop->GetPropertyByType(NiProperty::WIREFRAME), nullptr);
    FreeMap(pMap);
    // Freeing must also clear the host's pointer, or it would point at a dead map.
    EXPECT_EQ(host.m_Host.GetCurrentMap(), nullptr);
}

TEST(BaseMapTest, ReflectionsFollowTheSetting)
{
    const struct
    {
        // Without the setting reflections are on. When it is present only the value 1 keeps them
        // on, so 2 turns them off just as 0 does.
        bool bPresent;
        int iValue;
        bool bOn;
    } aCases[] = {{false, 0, true}, {true, 1, true}, {true, 0, false}, {true, 2, false}};
    for (const auto& c : aCases)
    {
        HostScope host;
        if (c.bPresent)
            host.m_Host.m_Settings["reflections"] = c.iValue;
        CMap* pMap = new CMap;
        pMap->AddRef();
        EXPECT_EQ(pMap->GetReflections(), c.bOn) << c.bPresent << " " << c.iValue;
        FreeMap(pMap);
    }
}

TEST(BaseMapTest, ClassDefaultsOfTheMapClass)
{
    HostScope host;
    CQVarList* pDefaults = CMap::s_ClassRecord.GetDefaults();
    ASSERT_NE(pDefaults, nullptr);
    // The defaults are read while a map is constructed, so they have to be set before the new
    // below.
    pDefaults->SetVar(CQSID("brightness", true), FLOAT(2.25f));
    pDefaults->SetVar(CQSID("color_sun", true), color(1.0f, 0.5f, 0.25f));
    pDefaults->SetVar(CQSID("sky_set", true), str(CQString("Storm")));
    CMap* pMap = new CMap;
    pMap->AddRef();
    // "brightness_unit" takes the brightness just read; the missing unit sun
    // colour the sun colour read before it.
    EXPECT_EQ(pMap->GetBrightness(), 2.25f);
    EXPECT_EQ(pMap->GetBrightnessUnit(), 2.25f);
    ExpectColor(pMap->GetColorSunUnit(), 1.0f, 0.5f, 0.25f, "sun unit");
    // The ambient colour has no default here and takes the sun colour as well, while the fog has
    // no such fallback and stays black.
    ExpectColor(pMap->GetColorAmbient(), 1.0f, 0.5f, 0.25f, "ambient");
    ExpectColor(pMap->GetColorFog(), 0.0f, 0.0f, 0.0f, "fog");
    EXPECT_STREQ(pMap->GetSkySetName().GetText(), "Storm");
    FreeMap(pMap);

    // With a default of its own the unit brightness no longer follows the plain one, which is
    // still 2.25.
    pDefaults->SetVar(CQSID("brightness_unit", true), FLOAT(0.75f));
    pMap = new CMap;
    pMap->AddRef();
    EXPECT_EQ(pMap->GetBrightness(), 2.25f);
    EXPECT_EQ(pMap->GetBrightnessUnit(), 0.75f);
    FreeMap(pMap);
    // The defaults belong to the class and outlast the map. Left in place they would change later
    // maps, such as the one expected to start with brightness 1.5. A default added above has to be
    // added to this list too.
    for (const char* pszName : {"brightness", "brightness_unit", "color_sun", "sky_set"})
        pDefaults->RemoveVar(CQSID(pszName, true));
}

TEST(BaseMapTest, MapIdsSkipZeroAndTheRegistryRefusesIt)
{
    HostScope host;
    CMap* pMap = new CMap;
    pMap->AddRef();
    EXPECT_EQ(pMap->NextMapId(), 1);
    EXPECT_EQ(pMap->NextMapId(), 2);
    // The next id after -1 would be 0, which is passed over, so 1 comes out.
    pMap->SetLastMapId(-1);
    EXPECT_EQ(pMap->NextMapId(), 1);
    // One step past the largest int32_t wraps to the smallest, 0x80000000. Negative ids are
    // therefore handed out, and code must not take them for errors.
    pMap->SetLastMapId(0x7FFFFFFF);
    EXPECT_EQ(pMap->NextMapId(), static_cast<int32_t>(0x80000000u));

    std::vector<int32_t> log;
    auto* pZero = new FakeRegistered(pMap, 0, 1, &log);
    EXPECT_FALSE(pMap->RegisterMapId(pZero));
    // A refused object must be in neither container, though its flag 1 would have put it among the
    // ticked effects. It still belongs to the caller, who deletes it.
    EXPECT_EQ(pMap->GetMapIdCount(), 0);
    EXPECT_TRUE(pMap->GetTickedEffects().empty());
    delete pZero;

    // Effects (flag 1) are also ticked, in id order whatever the order of
    // registration.
    auto* p9 = new FakeRegistered(pMap, 9, 1, &log);
    auto* p4 = new FakeRegistered(pMap, 4, 1, &log);
    // Flag 0 keeps this one out of the ticked effects; it can still be found by its id.
    auto* p6 = new FakeRegistered(pMap, 6, 0, &log);
    EXPECT_TRUE(pMap->RegisterMapId(p9));
    EXPECT_TRUE(pMap->RegisterMapId(p4));
    EXPECT_TRUE(pMap->RegisterMapId(p6));
    EXPECT_EQ(pMap->FindMapId(6), p6);
    std::vector<int32_t> ticked;
    for (const auto& [iId, pObject] : pMap->GetTickedEffects())
        ticked.push_back(iId);
    EXPECT_EQ(ticked, (std::vector<int32_t>{4, 9}));
    pMap->UnregisterMapId(p9);
    EXPECT_EQ(pMap->FindMapId(9), nullptr);
    EXPECT_EQ(pMap->GetTickedEffects().size(), 1u);
    // Unregistering hands the object back without destroying it, so the test deletes it and no 9
    // appears in the log.
    delete p9;

    // Teardown destroys, then deletes, each registered object in id order;
    // one that does not unregister itself is taken out all the same.
    p6->m_bUnregisters = false;
    FreeMap(pMap);
    EXPECT_EQ(log, (std::vector<int32_t>{4, -4, 6, -6}));
}

TEST(BaseMapTest, TeardownEmptiesTheProcessWideStateSoASecondMapRepeats)
{
    HostScope host;
    // The seed has to be set before the maps are made. It gives both rounds the same random
    // numbers.
    host.m_Host.m_bHasStartSeed = true;
    host.m_Host.m_uStartSeed = 4242;
    std::vector<uint32_t> aDraws[2];
    std::vector<int32_t> aIds[2];
    for (int iRound = 0; iRound < 2; iRound++)
    {
        CMap* pMap = MakeGridMap(16, 16, 16);
        ASSERT_NE(CQObjectIDTable::GetTable(0), nullptr);
        ASSERT_NE(CQObjectIDTable::GetTable(1), nullptr);
        CQObject kObject;
        // The table is made anew with each map, so the first id it gives is the same in both
        // rounds.
        const uint32_t uId = pMap->GetObjectIdTable(1)->Add(&kObject);
        EXPECT_EQ(FindObjectByID(uId), &kObject);
        EXPECT_EQ(uId, 0x10000001u);
        for (int i = 0; i < 5; i++)
        {
            aIds[iRound].push_back(pMap->NextMapId());
            aDraws[iRound].push_back(pMap->GetRandom()->Next());
        }
        FreeMap(pMap);
        EXPECT_EQ(CQObjectIDTable::GetTable(0), nullptr);
        EXPECT_EQ(CQObjectIDTable::GetTable(1), nullptr);
        // The object is still alive on the stack here; the id leads nowhere because its table went
        // with the map.
        EXPECT_EQ(FindObjectByID(uId), nullptr);
        EXPECT_EQ(host.m_Host.GetCurrentMap(), nullptr);
    }
    EXPECT_EQ(aIds[0], (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // A counter or generator state that survived the first map would make the second round differ.
    EXPECT_EQ(aIds[1], aIds[0]);
    EXPECT_EQ(aDraws[1], aDraws[0]);
    // The map's generator runs from the start seed.
    CQMTRandom kReference;
    // The first number must match too, so nothing may have been drawn from the map's generator
    // between its seeding and this test's first call.
    kReference.Seed(4242);
    EXPECT_EQ(aDraws[0][0], kReference.Next());
}

TEST(BaseMapTest, GeneratorsWithoutAStartSeed)
{
    HostScope host;
    // Any value other than 0 will do; it lets the two possible seeds be told apart.
    host.m_Host.m_uTickCount = 777;
    CMap* pMap = new CMap;
    pMap->AddRef();
    // The game map starts from 0; the runtime generator keeps the tick count,
    // and the noise tables were drawn from the tick-count seed.
    CQMTRandom kZero;
    kZero.Seed(0);
    EXPECT_EQ(pMap->GetRandom()->Next(), kZero.Next());
    EXPECT_EQ(pMap->GetRuntimeRandom()->GetSeed(), 777u);
    CQMTRandom kTick;
    kTick.Seed(777);
    PerlinNoise kNoise(&kTick);
    kNoise.Init();
    // The whole permutation is compared byte by byte. A single extra draw before the map's noise
    // tables were filled would shift the sequence and change them.
    EXPECT_EQ(0, std::memcmp(kNoise.m_aiPermutation, pMap->GetNoise()->m_aiPermutation, sizeof(kNoise.m_aiPermutation)));
    FreeMap(pMap);
}

namespace
{
// The hooks are plain function pointers and cannot carry state, so the fakes share these
// variables, which each case resets.
TShadowMap* s_pFakeShadowMap = nullptr;
int s_nCreated = 0;
int s_nAttached = 0;
int s_iLevel = -1;
TShadowMap* FakeGet()
{
    return s_pFakeShadowMap;
}
TShadowMap* FakeCreate(int iLevel, BaseMap*)
{
    s_nCreated++;
    s_iLevel = iLevel;
    // A non-null address is enough to stand for a shadow map, since none of these fakes reads
    // through it. From now on FakeGet reports it as existing.
    s_pFakeShadowMap = reinterpret_cast<TShadowMap*>(&s_nCreated);
    return s_pFakeShadowMap;
}
void FakeAttach(TShadowMap*, BaseMap*)
{
    s_nAttached++;
}
} // namespace

TEST(BaseMapTest, ShadowLevelTwoSwitchesShadowsOff)
{
    const struct
    {
        int iLevel;
        bool bCreated;
    } aCases[] = {{0, true}, {1, true}, {2, false}};
    for (const auto& c : aCases)
    {
        HostScope host;
        host.m_Host.m_Settings["shadow_lod"] = c.iLevel;
        BaseMap::ShadowMapHooks() = TShadowMapHooks{&FakeGet, &FakeCreate, &FakeAttach};
        // Null makes FakeGet report that there is no shadow map yet, so that the first attach has
        // to create one.
        s_pFakeShadowMap = nullptr;
        s_nCreated = s_nAttached = 0;
        CMap* pMap = new CMap;
        pMap->AddRef();
        pMap->AttachShadowMap();
        // Levels 0 and 1 create and attach one shadow map each. Level 2 does neither and turns the
        // host's shadows off.
        EXPECT_EQ(s_nCreated, c.bCreated ? 1 : 0) << c.iLevel;
        EXPECT_EQ(s_nAttached, c.bCreated ? 1 : 0) << c.iLevel;
        EXPECT_EQ(host.m_Host.m_bShadows, c.bCreated) << c.iLevel;
        if (c.bCreated)
        {
            EXPECT_EQ(s_iLevel, c.iLevel);
            // An existing shadow map is only pointed at the map again.
            pMap->AttachShadowMap();
            EXPECT_EQ(s_nCreated, 1);
            EXPECT_EQ(s_nAttached, 2);
        }
        FreeMap(pMap);
        // The hooks outlive the map. Left set they would reach later tests, such as the one for a
        // new map, which expects that no shadow map can be made.
        BaseMap::ShadowMapHooks() = TShadowMapHooks{};
    }
    // Shadows already off: nothing is made and they stay off.
    HostScope host;
    host.m_Host.m_bShadows = false;
    CMap* pMap = new CMap;
    pMap->AddRef();
    pMap->AttachShadowMap();
    EXPECT_FALSE(host.m_Host.m_bShadows);
    FreeMap(pMap);
}

TEST(BaseMapTest, CreateFactionsFillsTwelveSlots)
{
    HostScope host;
    CMap* pMap = MakeGridMap(32, 16, 16);
    // The ground at the centre (3200, 1600) is vertex (16, 8).
    pMap->SetVertexHeight(16, 8, 37.5f);
    BaseMap::TFactionVector& slots = pMap->GetFactionVector();
    auto* pKept = new TestFaction;
    pKept->AddRef();
    pKept->SetRace(2);
    // Faction n lives in slot n - 1. The null is faction 1, which has to be filled in, and pKept
    // becomes faction 2, which has to stay.
    slots.push_back(nullptr);
    slots.push_back(pKept);
    pMap->CreateFactions();
    ASSERT_EQ(slots.size(), 12u);
    EXPECT_EQ(pMap->GetFaction(2), pKept);
    // A faction that was already there is left alone; only the ones made by the call get an index,
    // team, name and start position.
    EXPECT_FALSE(pKept->IsInitialised());
    for (int i = 1; i <= 12; i++)
    {
        if (i == 2)
            continue;
        CBaseFaction* pFaction = pMap->GetFaction(static_cast<uint8_t>(i));
        ASSERT_NE(pFaction, nullptr) << i;
        EXPECT_NE(TestFaction::DynamicCast(pFaction), nullptr) << i;
        EXPECT_EQ(pFaction->GetIndex(), i);
        EXPECT_EQ(pFaction->GetTeam(), i);
        EXPECT_EQ(std::string(pFaction->GetName().GetText()), "Faction " + std::to_string(i));
        const Vec3 kStart = pFaction->GetStartPos();
        EXPECT_EQ(MapF(kStart.x), 3200.0f);
        EXPECT_EQ(MapF(kStart.y), 1600.0f);
        EXPECT_EQ(MapF(kStart.z), 37.5f);
    }
    // Numbers count from 1 to 12, and those outside give null instead of reading past the slots.
    EXPECT_EQ(pMap->GetFaction(0), nullptr);
    EXPECT_EQ(pMap->GetFaction(13), nullptr);
    // The slot holds the reference taken above.
    FreeMap(pMap);
}

TEST(BaseMapTest, AMapWithoutAGridStandsOnZeroGround)
{
    HostScope host;
    CMap* pMap = new CMap;
    pMap->AddRef();
    ASSERT_EQ(pMap->GetHeights(), nullptr);
    // Without heights the ground is 0 everywhere, also for a negative position, so callers need no
    // check for a missing grid.
    EXPECT_EQ(MapF(pMap->GetGroundHeightExact(MapX(0.0f), MapX(0.0f))), 0.0f);
    EXPECT_EQ(MapF(pMap->GetGroundHeightExact(MapX(-250.0f), MapX(9000.0f))), 0.0f);
    pMap->CreateFactions();
    ASSERT_EQ(pMap->GetFactionVector().size(), 12u);
    for (int i = 1; i <= 12; i++)
    {
        CBaseFaction* pFaction = pMap->GetFaction(static_cast<uint8_t>(i));
        ASSERT_NE(pFaction, nullptr) << i;
        EXPECT_EQ(pFaction->GetIndex(), i);
        const Vec3 kStart = pFaction->GetStartPos();
        // The start position is the centre of a map that has a grid; here it comes out as the
        // origin.
        EXPECT_EQ(MapF(kStart.x), 0.0f) << i;
        EXPECT_EQ(MapF(kStart.y), 0.0f) << i;
        EXPECT_EQ(MapF(kStart.z), 0.0f) << i;
    }
    FreeMap(pMap);
}

TEST(BaseMapTest, ResetFactionsTrimsAndFillsWithoutInitialising)
{
    HostScope host;
    CMap* pMap = MakeGridMap(16, 16, 16);
    BaseMap::TFactionVector& slots = pMap->GetFactionVector();
    // Fourteen slots with a gap at index 5: two are too many and one is missing, so a single call
    // has to trim and fill.
    for (int i = 0; i < 14; i++)
        slots.push_back(i == 5 ? nullptr : new TestFaction);
    // Each slot stands for one counted reference. A new object needs it added by hand before the
    // map may release it.
    for (CBaseFaction* p : slots)
        if (p)
            p->AddRef();
    CBaseFaction* pFirst = slots[0];
    pMap->ResetFactions();
    ASSERT_EQ(slots.size(), 12u);
    EXPECT_EQ(slots[0], pFirst);
    ASSERT_NE(slots[5], nullptr);
    // Unlike CreateFactions, this call leaves the faction it adds without its initial values.
    EXPECT_FALSE(slots[5]->IsInitialised());
    FreeMap(pMap);
}

TEST(BaseMapTest, CountPlayersStopsAtTheFirstSlotWithoutRace)
{
    HostScope host;
    CMap* pMap = MakeGridMap(16, 16, 16);
    pMap->ResetFactions();
    // Fresh factions have race 0, so the count stops at the first slot.
    EXPECT_EQ(pMap->CountPlayers(), 0);
    // 1 + i % 3 runs through 2, 3, 1 and is never 0, so every slot counts as a player.
    for (int i = 1; i <= 12; i++)
        pMap->GetFaction(static_cast<uint8_t>(i))->SetRace(static_cast<uint8_t>(1 + i % 3));
    EXPECT_EQ(pMap->CountPlayers(), 12);
    pMap->GetFaction(3)->SetRace(0);
    // Factions 4 to 12 still have races, but the count ends at faction 3 and covers only 1 and 2.
    EXPECT_EQ(pMap->CountPlayers(), 2);
    pMap->GetFaction(3)->SetRace(1);
    BaseMap::TFactionVector& slots = pMap->GetFactionVector();
    // The slot owns a reference, so it is released before the pointer is overwritten. Index 6 is
    // faction 7, and a null slot ends the count at 6 just as race 0 would.
    slots[6]->Release();
    slots[6] = nullptr;
    EXPECT_EQ(pMap->CountPlayers(), 6);
    FreeMap(pMap);
}

TEST(BaseMapTest, GameSpeedIsClamped)
{
    HostScope host;
    CMap* pMap = new CMap;
    pMap->AddRef();
    const struct
    {
        // The speed is held between 0.01 and 8, both included; zero or less would stop or reverse
        // the game, so -3 becomes 0.01.
        float fIn, fOut;
    } aCases[] = {{1.0f, 1.0f}, {0.001f, 0.01f}, {-3.0f, 0.01f}, {9.0f, 8.0f}, {8.0f, 8.0f}, {0.5f, 0.5f}};
    for (const auto& c : aCases)
    {
        // The value is passed as the bit pattern of the float, so no conversion can round it on
        // the way in.
        pMap->SetGameSpeed(FixpFromBits(std::bit_cast<uint32_t>(c.fIn)));
        EXPECT_EQ(MapF(pMap->GetGameSpeed()), c.fOut) << c.fIn;
    }
    // These bits are a quiet NaN, which compares false with both limits. It must come out as 8 and
    // not slip through the clamp.
    pMap->SetGameSpeed(FixpFromBits(0x7FC00000u));
    EXPECT_EQ(MapF(pMap->GetGameSpeed()), 8.0f);
    FreeMap(pMap);
}

TEST(BaseMapTest, TickedObjectsAndTeardownGlobals)
{
    HostScope host;
    CMap* pMap = new CMap;
    pMap->AddRef();
    // a and c are still listed when the map is freed and live on the stack, so the list must not
    // own its objects.
    CQObject a, b, c;
    pMap->AddObject(&a);
    pMap->AddObject(&b);
    pMap->AddObject(&c);
    pMap->RemoveObject(&b);
    EXPECT_EQ(pMap->GetTickedObjects(), (CMap::TObjectList{&a, &c}));
    // The map is given the address of the variable, not the object, which lets the teardown set
    // the variable itself to null.
    static CQObject* s_pGlobal = nullptr;
    s_pGlobal = new CQObject;
    pMap->RegisterGlobalForTeardown(&s_pGlobal);
    FreeMap(pMap);
    EXPECT_EQ(s_pGlobal, nullptr);
}

TEST(BaseMapTest, ClassRecords)
{
    const struct
    {
        const char* pszName;
        const char* pszBase;
    } aRecords[] = {{"BaseMap", "CQVarList"},       {"CMap", "BaseMap"},         {"CMap::CObjIterator", "CQObject"},
                    {"CWaterBasin", "CQVarList"},   {"CTerrainPatch", "CQVarObject"}, {"CBaseFaction", "CQVarList"},
                    {"CMissionArea", "CQVarList"},  {"CBehaviorPath", "CQVarList"},   {"CNamedGroup", "CQVarList"}};
    for (const auto& r : aRecords)
    {
        const TClassRecord* pRecord = FindClassByName(r.pszName);
        ASSERT_NE(pRecord, nullptr) << r.pszName;
        // Checked with ASSERT because the next line reads through the base record.
        ASSERT_NE(pRecord->m_pBaseClass, nullptr) << r.pszName;
        EXPECT_STREQ(pRecord->m_pBaseClass->m_pszName, r.pszBase) << r.pszName;
    }
    // Making a CMap by name runs its constructor, so a host is needed from here on; the record
    // lookups above work without one.
    HostScope host;
    // BaseMap's record carries the factory of a plain variable list.
    CQObject* pPlain = CreateObjectByName("BaseMap");
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(pPlain->GetClass(), &CQVarList::s_ClassRecord);
    delete pPlain;
    CQObject* pMap = CreateObjectByName("CMap");
    ASSERT_NE(CMap::DynamicCast(pMap), nullptr);
    EXPECT_EQ(pMap->GetBaseClass(), &BaseMap::s_ClassRecord);
    // The map is counted and ends with the release of its last reference. The other objects here
    // were never referenced and are deleted directly.
    pMap->AddRef();
    pMap->Release();
    CQObject* pIterator = CreateObjectByName("CMap::CObjIterator");
    ASSERT_NE(CMap::CObjIterator::DynamicCast(pIterator), nullptr);
    delete pIterator;
    CQObject* pBasin = CreateObjectByName("CWaterBasin");
    EXPECT_NE(CWaterBasin::DynamicCast(pBasin), nullptr);
    delete pBasin;
}

namespace
{
// A scene node that notes that the visibility pass reached it.
class VisitNode : public NiNode
{
public:
    explicit VisitNode(std::vector<int>* pLog, int iTag) : m_pLog(pLog), m_iTag(iTag) {}
    // The camera is ignored, so the tests can pass null for it.
    void OnVisible(NiCamera*) override { m_pLog->push_back(m_iTag); }
    std::vector<int>* m_pLog;
    int m_iTag;
};
} // namespace

TEST(BaseMapTest, GeometryNodesVisitOnlyTheVisiblePatches)
{
    HostScope host;
    CMap* pMap = MakeGridMap(32, 32, 16);  // 2 x 2 patches
    std::vector<int> log;
    RefPtr<CMapGeometryNode> spRoot = new CMapGeometryNode;
    for (int i = 0; i < 6; i++)
        spRoot->AttachChild(new VisitNode(&log, i));
    // An emptied slot stays in the child array as null, and the pass has to step over it.
    spRoot->SetAt(5, nullptr);
    spRoot->SetWorldBound(SphereBound(Point3(0.0f, 0.0f, 0.0f), 10.0f));
    // Without a list: every child.
    spRoot->OnVisible(nullptr);
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4}));
    log.clear();
    // The list's patches in list order (indices past the children skipped),
    // then every child after the four patch slots.
    const std::vector<int> visible = {3, 1, 9};
    pMap->SetVisiblePatches(&visible);
    spRoot->OnVisible(nullptr);
    // Children 0 and 2 are hidden patches and 9 is past the end. Child 4 lies after the 2 * 2 = 4
    // patch slots and is visited although the list does not name it; 5 is empty.
    EXPECT_EQ(log, (std::vector<int>{3, 1, 4}));
    pMap->SetVisiblePatches(nullptr);
    FreeMap(pMap);
}

namespace
{
// Records the render registration and the picker clears.
class RegistrationHost : public FakeMapHost
{
public:
    uint32_t RegisterRenderClient() override
    {
        m_Log.push_back("register");
        // An unusual handle, so that the release can be matched to this registration.
        return 77;
    }
    void ReleaseRenderClient(uint32_t uHandle) override { m_Log.push_back("release " + std::to_string(uHandle)); }
    void ClearPickerResults() override { m_Log.push_back("clear picks"); }
    std::vector<std::string> m_Log;
};

// The poster is a plain function pointer, so what it receives has to be kept in a static, which a
// test clears before use.
std::vector<std::string> s_Posted;
void PostEvent(const char* pszText, const char* pszKind)
{
    // The kind goes in front, so an error text "bad call" of kind "lua" is stored as "lua:bad
    // call".
    s_Posted.push_back(std::string(pszKind) + ":" + pszText);
}
// It does nothing; the test only needs its address to see whether the map replaces an installed
// hook.
void PostEventHook(const char* /*pszText*/) {}
} // namespace

TEST(BaseMapTest, TheRenderHandleIsTakenAtConstructionAndGivenBackWithThePicksCleared)
{
    RegistrationHost kHost;
    IMapHost::SetCurrent(&kHost);
    CMap* pMap = MakeGridMap(16, 16, 16);
    EXPECT_EQ(pMap->GetRenderClient(), 77u);
    EXPECT_EQ(kHost.m_Log, (std::vector<std::string>{"register"}));
    FreeMap(pMap);
    // The picks are cleared while the render handle is still held, and the handle is given back
    // last.
    EXPECT_EQ(kHost.m_Log, (std::vector<std::string>{"register", "clear picks", "release 77"}));
    // The host is a local object, so the pointer to it is taken away, but only after FreeMap,
    // which still calls the host.
    IMapHost::SetCurrent(nullptr);
}

TEST(BaseMapTest, LookupRecordsGoAtTheSceneSetUpOrAtTeardown)
{
    HostScope host;
    CMap* pMap = MakeGridMap(16, 16, 16);
    TLookupRecord* pRecord = pMap->CreateLookupRecord();
    int iValue = 5;
    // 1023 is a high bucket index. The bucket holds the address of a local, so removing the record
    // must not free what it points to.
    pRecord->m_avecBuckets[1023].push_back(&iValue);
    pMap->CreateLookupRecord();
    EXPECT_EQ(pMap->GetLookupRecordCount(), 2u);
    pMap->InitScene();
    // Both records are gone, so pRecord must not be used after InitScene.
    EXPECT_EQ(pMap->GetLookupRecordCount(), 0u);
    // Left ones go with the map (the sanitizer build sees a leak otherwise).
    pMap->CreateLookupRecord()->m_avecBuckets[0].push_back(&iValue);
    FreeMap(pMap);
}

TEST(BaseMapTest, TheFirstScriptErrorOfAGameMapIsPostedOnce)
{
    HostScope host;
    TScriptErrorHook pfnBefore = g_pfnScriptErrorHook;
    // A map installs its own callback only where none is set, so the slot has to be empty before
    // the map is made.
    g_pfnScriptErrorHook = nullptr;
    CMap::ProgressEventPoster() = &PostEvent;
    s_Posted.clear();
    CMap* pMap = MakeGridMap(16, 16, 16);
    ASSERT_EQ(g_pfnScriptErrorHook, &CMap::OnScriptError);
    g_pfnScriptErrorHook("bad call");
    g_pfnScriptErrorHook("second");
    // The second error is dropped: one map posts its first error and stays silent after that.
    EXPECT_EQ(s_Posted, (std::vector<std::string>{"lua:bad call"}));
    FreeMap(pMap);
    // Another installed callback stays.
    g_pfnScriptErrorHook = &PostEventHook;
    pMap = MakeGridMap(16, 16, 16);
    EXPECT_EQ(g_pfnScriptErrorHook, &PostEventHook);
    FreeMap(pMap);
    // Without a game map nothing is posted.
    CMap::OnScriptError("no map");
    EXPECT_EQ(s_Posted.size(), 1u);
    CMap::ProgressEventPoster() = nullptr;
    // The callback found at the start is put back, so this test leaves no trace for the others.
    g_pfnScriptErrorHook = pfnBefore;
}

TEST(BaseMapTest, WaterRootsAreAffectedByTheMapsLightEffect)
{
    HostScope host;
    CMap* pMap = MakeGridMap(32, 32, 16);
    RefPtr<NiPointLight> spLight(new NiPointLight);
    pMap->SetWaterLightEffect(spLight);
    ASSERT_EQ(pMap->GetPatchCount(), 4);
    std::vector<NiNode*> vecAffected;
    // The nodes are collected first and searched afterwards, since the order within the light's
    // list is not part of what is checked.
    for (auto* pNode = spLight->GetAffectedNodeList().GetHeadNode(); pNode; pNode = pNode->m_pNext)
        vecAffected.push_back(pNode->m_pElement);
    ASSERT_EQ(vecAffected.size(), 4u);
    for (int i = 0; i < 4; i++)
    {
        NiNode* pWater = pMap->GetPatch(i)->GetRoot(CTerrainPatch::ROOT_WATER);
        EXPECT_STREQ(pWater->GetName(), "__WaterRoot");
        EXPECT_NE(std::find(vecAffected.begin(), vecAffected.end(), pWater), vecAffected.end());
    }
    // A patch linked later joins; clearing the effect detaches them all.
    CTerrainPatch* pLate = new CTerrainPatch;
    pLate->AddRef();
    pLate->LinkToMap(pMap);
    EXPECT_TRUE(spLight->GetAffectedNodeList().Find(pLate->GetRoot(CTerrainPatch::ROOT_WATER)));
    // This was the last reference. Destroying the patch must take its water root off the light's
    // list, or the light would keep a dead node; the size goes from 5 back to 4.
    pLate->Release();
    EXPECT_EQ(spLight->GetAffectedNodeList().GetSize(), 4u);
    pMap->SetWaterLightEffect(nullptr);
    EXPECT_EQ(spLight->GetAffectedNodeList().GetSize(), 0u);
    FreeMap(pMap);
}

namespace
{
class SceneSetUpHost : public FakeMapHost
{
public:
    void PlaceDetailCell(int, int) override { m_nPlaced++; }
    void SetAmbientLight(float r, float g, float b) override { m_afAmbient = {r, g, b}; }
    int m_nPlaced = 0;
    // No colour set in the test has a component of -1, so an ambient that was never given would
    // stand out.
    std::array<float, 3> m_afAmbient = {-1.0f, -1.0f, -1.0f};
};
}  // namespace

TEST(BaseMapTest, TheSceneSetUpPlacesDetailsAnewGivesTheAmbientAndPutsFactionTwelveOnTeamTwelve)
{
    SceneSetUpHost kHost;
    IMapHost::SetCurrent(&kHost);
    CMap* pMap = MakeGridMap(32, 32, 16);
    // The factions have to exist before InitScene, which is expected to leave number 12 on its
    // team.
    pMap->CreateFactions();
    ASSERT_TRUE(pMap->SetVar(CQSID("detail_objects", true), FLOAT(0.75f)));
    ASSERT_TRUE(pMap->SetVar(CQSID("color_ambient", true), color(0.25f, 0.5f, 0.125f)));
    // Counter and colour are reset after the variables are set, so that only calls made by
    // InitScene are measured.
    kHost.m_nPlaced = 0;
    kHost.m_afAmbient = {-1.0f, -1.0f, -1.0f};
    pMap->InitScene();
    // Every one of the 2 x 2 patches once, at the same density.
    EXPECT_EQ(kHost.m_nPlaced, 4);
    EXPECT_EQ(pMap->GetDetailDensity(), 0.75f);
    EXPECT_EQ(kHost.m_afAmbient, (std::array<float, 3>{0.25f, 0.5f, 0.125f}));
    ASSERT_NE(pMap->GetFaction(12), nullptr);
    EXPECT_EQ(pMap->GetFaction(12)->GetTeam(), 12);
    FreeMap(pMap);
    IMapHost::SetCurrent(nullptr);
}

namespace
{
// Records what the scene set-up asks of it.
class LoggingDecal : public CDecal
{
public:
    // The log is held by reference and must outlive the decal, which the map keeps until its
    // teardown.
    LoggingDecal(std::vector<std::string>& rLog, const char* pszName, bool bHasNode)
        : m_rLog(rLog), m_strName(pszName), m_bHasNode(bHasNode)
    {
    }
    void Attach(BaseMap*) override
    {
        m_rLog.push_back("attach " + m_strName);
        // From here on the decal reports a scene node, so it no longer counts as new.
        m_bHasNode = true;
    }
    bool HasSceneNode() const override { return m_bHasNode; }
    void UpdatePatchLinks(BaseMap*) override { m_rLog.push_back("links " + m_strName); }

private:
    std::vector<std::string>& m_rLog;
    std::string m_strName;
    bool m_bHasNode;
};

class VolumeTextureHost : public FakeMapHost
{
public:
    NiTexture* GetTerrainVolumeTexture() override { return m_spVolume; }
    RefPtr<NiTexture> m_spVolume;
};

class CountingSelection : public CMapSelection
{
public:
    using CMapSelection::CMapSelection;
    void Update(float fTime) override
    {
        // The base update runs as well, since it stores the time that GetLastUpdate returns; the
        // count is only added to it.
        CMapSelection::Update(fTime);
        m_nUpdates++;
    }
    int m_nUpdates = 0;
};
}  // namespace

TEST(BaseMapTest, TheSceneSetUpMakesTheSelectionAttachesNewDecalsRelinksAllAndBindsTheVolumeTexture)
{
    VolumeTextureHost kHost;
    IMapHost::SetCurrent(&kHost);
    CMap* pMap = MakeGridMap(32, 32, 16);
    std::vector<std::string> vecLog;
    // The map takes a reference of each.
    pMap->RegisterDecal(new LoggingDecal(vecLog, "placed", true));
    pMap->RegisterDecal(new LoggingDecal(vecLog, "new", false));

    // Six shader maps are left alone; the seventh takes the volume texture.
    RefPtr<NiTexture> spOld(NiSourceTexture::Create(TexturePrefs(), NiPixelData::Create(2, 2, NiPixelLayout::RGBA32)));
    // Both textures have the same size and layout and are told apart by their address, so this
    // must be a second object.
    kHost.m_spVolume = NiSourceTexture::Create(TexturePrefs(), NiPixelData::Create(2, 2, NiPixelLayout::RGBA32));
    NiTriShape* apShapes[2];
    for (int s = 0; s < 2; s++)
    {
        apShapes[s] = new NiTriShape;
        NiTexturingProperty* pTexturing = new NiTexturingProperty;
        // The first shape gets the maps 0 to 5 and the second 0 to 6, so only the second has the
        // seventh map, at index 6, that the volume texture is bound to.
        for (uint32_t i = 0; i < (s == 0 ? 6u : 7u); i++)
            pTexturing->SetShaderMap(i, new NiTexturingProperty::ShaderMap(spOld, 0, 0, 0, i));
        apShapes[s]->AttachProperty(pTexturing);
        // The shapes have to hang below the map root before InitScene, so that the set-up finds
        // them there.
        pMap->GetSceneRoot(BaseMap::ROOT_MAP)->AttachChild(apShapes[s]);
    }
    // Works only for a shape that has a texturing property and a shader map at index i; neither is
    // checked.
    auto MapTexture = [](NiTriShape* pShape, uint32_t i) {
        auto* pTexturing = static_cast<NiTexturingProperty*>(pShape->GetPropertyByType(NiProperty::TEXTURING));
        return pTexturing->GetShaderMap(i)->GetTexture();
    };

    EXPECT_EQ(pMap->GetSelection(), nullptr);
    pMap->InitScene();
    ASSERT_NE(pMap->GetSelection(), nullptr);
    EXPECT_EQ(pMap->GetSelection()->GetMap(), pMap);
    // New decals are attached first. Then all are relinked in the order of registration, including
    // the one just attached and the one that already had its node.
    EXPECT_EQ(vecLog, (std::vector<std::string>{"attach new", "links placed", "links new"}));
    EXPECT_EQ(MapTexture(apShapes[0], 5), spOld.Get());
    EXPECT_EQ(MapTexture(apShapes[1], 6), kHost.m_spVolume.Get());
    EXPECT_EQ(MapTexture(apShapes[1], 5), spOld.Get());

    // The frame updates the selection in place.
    pMap->SetSelection(std::make_unique<CountingSelection>(pMap));
    // The cast holds because the selection was replaced by a CountingSelection just above; the one
    // made by InitScene would not fit.
    auto* pSelection = static_cast<CountingSelection*>(pMap->GetSelection());
    pMap->UpdateFrame(2.5f);
    EXPECT_EQ(pSelection->m_nUpdates, 1);
    // The time given to UpdateFrame reaches the selection unchanged.
    EXPECT_EQ(pSelection->GetLastUpdate(), 2.5f);

    // Without a texture the bound one stays.
    const NiTexture* pBound = kHost.m_spVolume.Get();
    kHost.m_spVolume = nullptr;
    pMap->SetTerrainVolumeTexture();
    EXPECT_EQ(MapTexture(apShapes[1], 6), pBound);
    FreeMap(pMap);
    IMapHost::SetCurrent(nullptr);
}
