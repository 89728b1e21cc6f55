// Detail lists (texts, buckets, writing back) and composites.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Common/Data/IModelServices.h"
#include "Src/Common/Map/MapDetails.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQTextVariants.h"
#include "library/scenegraph/SceneArray.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
struct TTextCase
{
    const char* m_pszText;
    float m_afExpected[8];  // x, y, z, roll, pitch, yaw, scale, z offset
};

// A field past the end of the text takes its default, which is 1 for the scale, while an empty
// field between commas reads as 0. So "100,200" has scale 1, but "100,200,5,0,0,90,," has scale 0.
// Fields after the eighth are ignored.
const TTextCase s_aTexts[] = {
    {"100,200", {100, 200, 0, 0, 0, 0, 1, 0}},
    {"100,200,5,0,0,90,,", {100, 200, 5, 0, 0, 90, 0, 0}},
    {"", {0, 0, 0, 0, 0, 0, 1, 0}},
    {"1,2,3,4,5,6", {1, 2, 3, 4, 5, 6, 1, 0}},
    {"1,2,3,4,5,6,7,8,9,10", {1, 2, 3, 4, 5, 6, 7, 8}},
    {",,-2.5,,,,0.5,0.25", {0, 0, -2.5f, 0, 0, 0, 0.5f, 0.25f}},
};

// Parses a list from text in memory: the null file name yields an object that ParseText then
// fills.
CQVarObjectPtr Ini(const std::string& strText)
{
    CQIni* pIni = CQIni::CreateFromFile(nullptr, false);
    pIni->ParseText(strText.c_str());
    return CQVarObjectPtr(pIni);
}
} // namespace

TEST(MapDetails, EntryTextsReadWithTheirDefaults)
{
    for (const TTextCase& kCase : s_aTexts)
    {
        const TDetailEntry k = ParseDetailText(kCase.m_pszText);
        // The order must match that of m_afExpected, since the two are compared by index.
        const TFixp axGot[8] = {k.m_xX, k.m_xY, k.m_xZ, k.m_xRoll, k.m_xPitch, k.m_xYaw, k.m_xScale, k.m_xZOffset};
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(MapF(axGot[i]), kCase.m_afExpected[i]) << '"' << kCase.m_pszText << "\" field " << i;
    }
}

TEST(MapDetails, EntriesAreWrittenWithEmptyZeroFields)
{
    TDetailEntry k = ParseDetailText("150,275,12");
    // The scale is written as 1 although that is its default, because an empty scale field would
    // read back as 0.
    EXPECT_STREQ(FormatDetailText(k).GetText(), "150,275,12,,,,1,");
    k = ParseDetailText("0.5,-3,1000000,45,0,-90,2,7.25");
    // The zero pitch becomes an empty field, and a million is written in exponent form, with six
    // significant digits at most.
    EXPECT_STREQ(FormatDetailText(k).GetText(), "0.5,-3,1E+06,45,,-90,2,7.25");
}

TEST(MapDetails, BucketsFollowThePatchGridAndGroupsByDefinition)
{
    HostScope kScope;
    // 40 patches of one cell along x: more than 32.
    CMap* pMap = MakeGridMap(40, 2, 1);
    CQVarObjectPtr spIni = Ini("[detail_objects]\n"
                               "  [grass_a]\n"
                               "    #0 = str: 7850,10\n"      // patch 39, 0
                               "    #1 = str: 7900,150\n"     // same patch and definition
                               "    #2 = str: 100,250\n"      // patch 0, 1
                               "    #3 = str: 99999,-500\n"   // beyond the grid: the edge bucket
                               "  [/]\n"
                               "  [grass_b]\n"
                               "    #0 = str: 7850,10\n"
                               "  [/]\n"
                               "[/]\n");
    ASSERT_TRUE(pMap->LoadObjects(*spIni, "detail_objects", "grass"));
    // A missing list key answers false and, as the next check shows, adds no set.
    EXPECT_FALSE(pMap->LoadObjects(*spIni, "tree_objects", "tree"));
    ASSERT_EQ(pMap->GetDetailSets().size(), 1u);
    const TDetailSet& kSet = pMap->GetDetailSets()[0];
    EXPECT_EQ(kSet.m_iColumns, 40);
    EXPECT_EQ(kSet.m_iRows, 2);
    const TDetailSet::TBucket& kFar = kSet.Bucket(39, 0);
    ASSERT_EQ(kFar.size(), 2u);
    EXPECT_EQ(kFar[0].m_sidDefinition, CQSID("grass_a", true));
    // Entries #0 and #1 lie in this patch. #3 joins them because its column is cut to 39 and its
    // row to 0.
    EXPECT_EQ(kFar[0].m_vecEntries.size(), 3u);
    EXPECT_EQ(kFar[1].m_sidDefinition, CQSID("grass_b", true));
    ASSERT_EQ(kSet.Bucket(0, 1).size(), 1u);
    // A second read appends to the same set.
    ASSERT_TRUE(pMap->LoadObjects(*spIni, "detail_objects", "grass"));
    EXPECT_EQ(pMap->GetDetailSets().size(), 1u);
    // Five entries from each of the two reads; equal entries are not merged.
    EXPECT_EQ(pMap->GetDetailSets()[0].CountEntries(), 10u);

    // Written back per definition, numbered from "#0".
    CQVarObjectPtr spOut(new CQVarList);
    // Despite its name, ImportObjects writes here from the map into the list it is given.
    ASSERT_TRUE(pMap->ImportObjects(*spOut, "detail_objects", "grass"));
    CQVarObjectPtr spList = spOut->GetChild(CQSID("detail_objects", true), false);
    ASSERT_TRUE(spList);
    CQVarObjectPtr spB = spList->GetChild(CQSID("grass_b", true), false);
    ASSERT_TRUE(spB);
    CQString strText;
    // Both reads brought a grass_b entry under "#0". Writing renumbers them, so the second one is
    // found under "#1".
    ASSERT_TRUE(spB->GetStr(strText, CQSID::FromNumber(1)));
    // A zero z is written as 0, unlike zero angles and a zero offset, which leave their fields
    // empty.
    EXPECT_STREQ(strText.GetText(), "7850,10,0,,,,1,");
    // Nothing of a kind no set or object has: not even the list child.
    ASSERT_TRUE(pMap->ImportObjects(*spOut, "bush_objects", "bush"));
    EXPECT_FALSE(spOut->GetChild(CQSID("bush_objects", true), false));
    FreeMap(pMap);
}

namespace
{
// A map that records the objects its composites create.
class CompositeMap : public CMap
{
public:
    // Notes the arguments and returns a bare object without applying them, so the tests read the
    // position and faction from m_Made and only later changes from the object itself.
    CMapObject* CreateMapObject(CQSID sidDefinition, const Vec3& kPos, uint8_t ucFaction) override
    {
        m_Made.push_back({sidDefinition, kPos, ucFaction});
        CMapObject* pObject = new CMapObject;
        // This reference belongs to m_vecObjects and is given back in the destructor, which keeps
        // the objects readable for as long as the map lives.
        pObject->AddRef();
        m_vecObjects.push_back(pObject);
        return pObject;
    }
    ~CompositeMap() override
    {
        for (CMapObject* pObject : m_vecObjects)
        {
            // Done comes before Release, since the release may destroy the object.
            pObject->Done();
            pObject->Release();
        }
    }

    struct TMade
    {
        CQSID m_sid;
        Vec3 m_kPos;
        uint8_t m_ucFaction;
    };
    std::vector<TMade> m_Made;
    std::vector<CMapObject*> m_vecObjects;
};
} // namespace

TEST(MapComposites, EntriesAreReadAndObjectsStandOnTheGround)
{
    HostScope kScope;
    TestDiskFiles kDisk("composite", "data/");
    std::filesystem::create_directories(kDisk.Path("db/Composite"));
    // The stream is a temporary, so it is closed at the end of the statement and the file is
    // complete before it is read.
    std::ofstream(kDisk.Path("db/Composite/camp.ini")) << "[objects]\n"
                                                           "  [a]\n    ID = tent\n    offset = 10, 20, 500\n"
                                                           "    scale = 2\n    yaw = 90\n    half_length = 3\n  [/]\n"
                                                           "[/]\n"
                                                           "[decals]\n"
                                                           "  [d]\n    ID = scorch\n    class = str: CDecal\n"
                                                           "    offset = 1, 2, 3\n    layer = 4\n    order = 7\n  [/]\n"
                                                           "  [e]\n    ID = mud\n  [/]\n"
                                                           "[/]\n";
    CompositeMap* pMap = new CompositeMap;
    // The map is reference counted; the Release at the end of the test matches this call.
    pMap->AddRef();
    ASSERT_TRUE(pMap->AllocTerrainArrays(2, 2, 2));
    // 2 x 2 cells have 3 x 3 vertices. All stand at 40, so the ground height does not depend on
    // where the object lands.
    for (int k = 0; k < 9; k++)
        pMap->GetHeights()[k] = 40.0f;

    CQVarObjectPtr spIni(CQIni::CreateFromFile("data/db/Composite/camp.ini", false));
    TComposite kComposite;
    ASSERT_TRUE(pMap->ReadComposite(*spIni, kComposite));
    ASSERT_EQ(kComposite.m_vecObjects.size(), 1u);
    EXPECT_EQ(MapF(kComposite.m_vecObjects[0].m_xYaw), 90.0f);
    // A key the entry does not give reads as zero.
    EXPECT_EQ(MapF(kComposite.m_vecObjects[0].m_xRoll), 0.0f);
    ASSERT_EQ(kComposite.m_vecDecals.size(), 2u);
    EXPECT_STREQ(kComposite.m_vecDecals[0].m_strClass.GetText(), "CDecal");
    EXPECT_EQ(kComposite.m_vecDecals[0].m_iOrder, 7);
    EXPECT_EQ(kComposite.m_vecDecals[0].m_afOffset[2], 3.0f);
    // A decal without a class keeps an empty name here instead of being given a default one.
    EXPECT_TRUE(kComposite.m_vecDecals[1].m_strClass.IsEmpty());

    // The offsets are added to the position in x and y: 100 + 10 = 110 and 50 + 20 = 70.
    ASSERT_TRUE(pMap->PlaceComposite("camp", 3, MapX(100.0f), MapX(50.0f), MapX(9.0f)));
    ASSERT_EQ(pMap->m_Made.size(), 1u);
    EXPECT_EQ(pMap->m_Made[0].m_sid, CQSID("tent", true));
    EXPECT_EQ(MapF(pMap->m_Made[0].m_kPos.x), 110.0f);
    EXPECT_EQ(MapF(pMap->m_Made[0].m_kPos.y), 70.0f);
    // The height comes from the ground. Neither the 9 passed in nor the offset of 500 has a part
    // in it.
    EXPECT_EQ(MapF(pMap->m_Made[0].m_kPos.z), 40.0f);
    EXPECT_EQ(pMap->m_Made[0].m_ucFaction, 3);
    TFixp xHalf{};
    // The entry's half_length was carried over to the created object as a property, although
    // CreateMapObject was never told of it.
    ASSERT_TRUE(pMap->m_vecObjects[0]->GetFixp(CQSID("half_length", true), xHalf));
    EXPECT_EQ(MapF(xHalf), 3.0f);
    pMap->Release();
}

TEST(MapComposites, NamesThatAreNotFileTitlesAreRefused)
{
    HostScope kScope;
    TestDiskFiles kDisk("composite_names", "data/");
    std::filesystem::create_directories(kDisk.Path("db/Composite/sub"));
    std::filesystem::create_directories(kDisk.Path("db/x"));
    const char* const pszText = "[objects]\n  [a]\n    ID = tent\n  [/]\n[/]\n";
    // Files are put where the refused names would lead, so an empty m_Made shows that the name was
    // turned down and not merely that no file was found.
    std::ofstream(kDisk.Path("db/Composite/sub/camp.ini")) << pszText;
    std::ofstream(kDisk.Path("db/x/camp.ini")) << pszText;
    std::ofstream(kDisk.Path("db/Composite/ok.ini")) << pszText;
    CompositeMap* pMap = new CompositeMap;
    pMap->AddRef();
    ASSERT_TRUE(pMap->AllocTerrainArrays(2, 2, 2));
    for (const char* pszName : {"sub/camp", "sub\\camp", "../x/camp", "..", "", "missing"})
    {
        // The call answers true even when nothing is placed, so only m_Made tells a refusal from a
        // success.
        EXPECT_TRUE(pMap->PlaceComposite(pszName, 1, MapX(0.0f), MapX(0.0f), MapX(0.0f))) << pszName;
        EXPECT_TRUE(pMap->m_Made.empty()) << pszName;
    }
    EXPECT_FALSE(IsCompositeNameSafe(nullptr));
    // A dot inside a name is allowed; only the name ".." is among the refused cases above.
    EXPECT_TRUE(IsCompositeNameSafe("camp.v2"));
    // The same text under a plain title does create its object, which shows that the file contents
    // were not the reason for the refusals.
    ASSERT_TRUE(pMap->PlaceComposite("ok", 1, MapX(0.0f), MapX(0.0f), MapX(0.0f)));
    EXPECT_EQ(pMap->m_Made.size(), 1u);
    pMap->Release();
}

TEST(MapDecals, TopLayerDecalsAreShownFromTheEndUntilALowerLayer)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(2, 2, 2);
    // 255 itself counts as a top layer. The 300 in front would count too, but the walk from the
    // end stops at 10 and never reaches it.
    const int32_t aiLayers[] = {300, 10, 255, 400};
    std::vector<CDecal*> vecDecals;
    for (int32_t iLayer : aiLayers)
    {
        CDecal* pDecal = new CDecal;
        pDecal->m_iLayer = iLayer;
        pMap->RegisterDecal(pDecal);
        vecDecals.push_back(pDecal);
    }
    pMap->ShowTopLayerDecals(false);
    // The last two are hidden; layer 10 stops the walk before the first.
    EXPECT_TRUE(vecDecals[0]->m_bVisible);
    EXPECT_TRUE(vecDecals[1]->m_bVisible);
    EXPECT_FALSE(vecDecals[2]->m_bVisible);
    EXPECT_FALSE(vecDecals[3]->m_bVisible);
    pMap->ShowTopLayerDecals(true);
    EXPECT_TRUE(vecDecals[2]->m_bVisible);
    FreeMap(pMap);
}

namespace
{
// Log and instructions for RecordSnap. The default stop count is far above the number of entries
// in these tests, so it does not end a walk.
struct TSnapLog
{
    std::vector<std::string> m_vecSeen;
    int m_iStopAfter = 1000;
    bool m_bRemove = false;
};

// Answers false once m_iStopAfter entries have been seen, which ends the walk.
bool RecordSnap(BaseMap&, CQSID sidDefinition, TDetailGroup& kGroup, size_t uIndex, void* pUser)
{
    TSnapLog& kLog = *static_cast<TSnapLog*>(pUser);
    const TDetailEntry& kEntry = kGroup.m_vecEntries[uIndex];
    kLog.m_vecSeen.push_back(std::string(sidDefinition.GetText().GetText()) + "@" +
                             std::to_string(static_cast<int>(FloatOfFixp(kEntry.m_xX))) + "," +
                             std::to_string(static_cast<int>(FloatOfFixp(kEntry.m_xY))));
    // The text is made before this point because kEntry refers into the vector. Erasing moves the
    // next entry to uIndex, so the caller must look at the same index again or it would skip one.
    if (kLog.m_bRemove)
        kGroup.m_vecEntries.erase(kGroup.m_vecEntries.begin() + static_cast<std::ptrdiff_t>(uIndex));
    return static_cast<int>(kLog.m_vecSeen.size()) < kLog.m_iStopAfter;
}

// The step is a static hook shared by all maps. Clearing it in the destructor also covers a test
// that leaves early on a failed ASSERT.
class SnapStepScope
{
public:
    SnapStepScope() { BaseMap::DetailSnapStep() = &RecordSnap; }
    ~SnapStepScope() { BaseMap::DetailSnapStep() = nullptr; }
};
} // namespace

TEST(MapDetails, SnappingVisitsTheRectanglesEntriesBucketByBucketAndMayRemoveThem)
{
    HostScope kScope;
    SnapStepScope kStep;
    CMap* pMap = MakeGridMap(8, 8, 2);   // 4 x 4 patches of 400 units
    CQVarObjectPtr spIni = Ini("[detail_objects]\n"
                               "  [a]\n"
                               "    #0 = str: 100,100\n"
                               "    #1 = str: 400,100\n"   // on the rectangle's edge, in the next bucket
                               "    #2 = str: 350,390\n"
                               "    #3 = str: 900,900\n"   // outside
                               "    #4 = str: 200,450\n"   // outside, in a bucket of the range
                               "  [/]\n"
                               "[/]\n"
                               "[tree_objects]\n"
                               "  [t]\n"
                               "    #0 = str: 10,10\n"
                               "  [/]\n"
                               "[/]\n");
    ASSERT_TRUE(pMap->LoadObjects(*spIni, "detail_objects", "grass"));
    ASSERT_TRUE(pMap->LoadObjects(*spIni, "tree_objects", "tree"));
    // Both axes use the same bounds, so the rectangle is the square from 0 to 400, with its edges
    // included.
    const TFixp x0 = FixpOfFloat(0.0f), x1 = FixpOfFloat(400.0f);

    TSnapLog kLog;
    EXPECT_TRUE(pMap->SnapDetailsInRect(x0, x0, x1, x1, CQSID("detail_objects", true), &kLog));
    // Bucket (0,0) gives #0 and #2 before bucket (1,0) gives #1, so the order follows the buckets
    // and not the numbers. #4 sits in a bucket that is visited, but its y of 450 is past the edge.
    EXPECT_EQ(kLog.m_vecSeen, (std::vector<std::string>{"a@100,100", "a@350,390", "a@400,100"}));

    // Without a list key every set, in order; a step that removes each
    // entry still meets every one once.
    TSnapLog kRemove;
    kRemove.m_bRemove = true;
    EXPECT_TRUE(pMap->SnapDetailsInRect(x0, x0, x1, x1, CQSID(), &kRemove));
    EXPECT_EQ(kRemove.m_vecSeen, (std::vector<std::string>{"a@100,100", "a@350,390", "a@400,100", "t@10,10"}));
    // Five were read and three removed, leaving the two outside the rectangle.
    EXPECT_EQ(pMap->GetDetailSets()[0].CountEntries(), 2u);

    // A step that answers false ends the walk.
    ASSERT_TRUE(pMap->LoadObjects(*spIni, "detail_objects", "grass"));
    TSnapLog kStop;
    kStop.m_iStopAfter = 2;
    EXPECT_FALSE(pMap->SnapDetailsInRect(x0, x0, x1, x1, CQSID(), &kStop));
    EXPECT_EQ(kStop.m_vecSeen.size(), 2u);
    FreeMap(pMap);
}

namespace
{
// A decal with a triangle of its own.
class ShapedDecal : public CDecal
{
public:
    // The arrays are not freed here, since the shape takes them over. The extra data named
    // cWaterTint is what marks the decal as tinted when its shader is chosen.
    ShapedDecal(const char* pszShader, bool bTint)
    {
        Point3* pkVertex = NewSceneArray<Point3>(3);
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        for (int i = 0; i < 3; i++)
        {
            pkVertex[i] = Point3(float(i), 0.0f, 0.0f);
            pusList[i] = static_cast<uint16_t>(i);
        }
        m_spShape = new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
        if (bTint)
            m_spShape->AddExtraDataNamed(CQSID("cWaterTint", true), new NiFloatsExtraData(1, &s_fOne));
        m_strDefinitionShader = pszShader;
    }
    NiGeometry* GetGeometry() override { return m_spShape; }
    // Gives a printable name even without a shader, so a string comparison never gets a null
    // pointer.
    const char* ShaderName() const { return m_spShape->GetShader() ? m_spShape->GetShader()->GetName() : "<none>"; }
    NiTexturingProperty::ShaderMap* ShadowMap() const
    {
        auto* p = static_cast<NiTexturingProperty*>(m_spShape->GetPropertyByType(NiProperty::TEXTURING));
        // The count is checked before map 1 is asked for, so a decal without a shadow map answers
        // null.
        return p && p->GetShaderMapCount() > 1 ? p->GetShaderMap(1) : nullptr;
    }
    RefPtr<NiTriShape> m_spShape;
    static constexpr float s_fOne = 1.0f;
};

class DepthServices : public IModelServices
{
public:
    NiTexture* GetShadowDepthTexture() override { return m_spDepth; }
    RefPtr<NiTexture> m_spDepth;
};
} // namespace

TEST(MapDecals, ShadersFollowTheShadowSwitchAndWaterTint)
{
    HostScope kScope;
    DepthServices kServices;
    kServices.m_spDepth = NiSourceTexture::Create(TexturePrefs(), new NiPixelData(4, 4, NiPixelLayout::RGBA32));
    // The previous services are kept and put back at the end, because kServices lives only as long
    // as this test.
    IModelServices* pOld = SetModelServices(&kServices);
    CMap* pMap = MakeGridMap(2, 2, 2);
    ShapedDecal* pPlain = new ShapedDecal("_Decal_Scorch", false);
    ShapedDecal* pTinted = new ShapedDecal("_Decal_Ripple", true);
    ShapedDecal* pNone = new ShapedDecal("", false);
    // The casts give the list one common type, which the loop needs to deduce it.
    for (CDecal* p : {static_cast<CDecal*>(pPlain), static_cast<CDecal*>(pTinted), static_cast<CDecal*>(pNone)})
        pMap->RegisterDecal(p);

    kScope.m_Host.m_bShadows = true;
    pMap->RefreshDecalShaders();
    EXPECT_STREQ(pPlain->ShaderName(), "_Decal_Scorch_Shadow");
    // The shadow suffix comes before the tint suffix, and each is added on its own condition.
    EXPECT_STREQ(pTinted->ShaderName(), "_Decal_Ripple_Shadow_Tint");
    // An empty definition shader gets no suffix and leaves the shape without a shader.
    EXPECT_STREQ(pNone->ShaderName(), "<none>");
    NiTexturingProperty::ShaderMap* pMap1 = pPlain->ShadowMap();
    ASSERT_NE(pMap1, nullptr);
    EXPECT_EQ(pMap1->GetTexture(), kServices.m_spDepth.Get());
    EXPECT_EQ(pMap1->m_uiTexCoord, 1u);
    EXPECT_EQ(pMap1->m_eClamp, 3u);
    EXPECT_EQ(pMap1->m_eFilter, 1u);

    kScope.m_Host.m_bShadows = false;
    pMap->RefreshDecalShaders();
    EXPECT_STREQ(pPlain->ShaderName(), "_Decal_Scorch");
    EXPECT_STREQ(pTinted->ShaderName(), "_Decal_Ripple_Tint");
    // Refreshing with shadows off must also take back the map that the first refresh added, not
    // just change the name.
    EXPECT_EQ(pPlain->ShadowMap(), nullptr);
    FreeMap(pMap);
    SetModelServices(pOld);
}
