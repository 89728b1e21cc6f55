/*
 * Checks the helpers that choose terrain and shader materials: packing a vertex into a splat key,
 * walking a patch's distinct keys and water values, slope tangent frames, shadow shader names and
 * the cliff material notice. The map tests build a grid through the fixture, write vertices
 * directly into the map's arrays and compare what the helpers return. The name tests feed results
 * back in to show that repeated switching does not pile up suffixes. The cliff test swaps the
 * current host for one that records messages, and resets the notice state before and after, since
 * that state outlives a single call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Terrain/TerrainMaterials.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// Stores each message box as "caption|text" in call order, so a test can compare the whole
// sequence and see repeats as well as missing messages.
class MessageHost : public FakeMapHost
{
public:
    void MessageBox(const char* pszText, const char* pszCaption, uint32_t) override
    {
        m_Messages.push_back(std::string(pszCaption) + "|" + pszText);
    }
    std::vector<std::string> m_Messages;
};

// Gives the test a setter for the inherited set name, so the name can change without loading a
// terrain set.
class NamedSetMap : public CMap
{
public:
    void SetTerrainSetName(const char* pszName) { m_strTerrainSet = pszName; }
};

class TerrainMaterialsTest : public testing::Test
{
protected:
    void Make(int W, int H, int P) { m_pMap = MakeGridMap(W, H, P); }
    void TearDown() override { FreeMap(m_pMap); }
    // Vertex arrays are row-major with the map's row stride, so every array in SetVertex shares
    // this index.
    int K(int i, int j) const { return i + j * m_pMap->GetRowStride(); }
    // A vertex with its normal marked cached, so the slope bits are as set.
    void SetVertex(int i, int j, uint8_t ucMaterial, uint32_t uFlags, uint8_t ucOrientation, uint16_t usWater)
    {
        m_pMap->GetTerrains()[K(i, j)] = ucMaterial;
        m_pMap->GetFlags()[K(i, j)] = uFlags | BaseMap::VF_NORMAL_CACHED;
        m_pMap->GetOrientation()[K(i, j)] = ucOrientation;
        m_pMap->GetWaterLayer()[K(i, j)] = usWater;
    }

    HostScope m_Host;
    CMap* m_pMap = nullptr;
};

TEST_F(TerrainMaterialsTest, VertexKeysPackMaterialSlopeOrientationAndWater)
{
    Make(4, 4, 4);
    struct TCase
    {
        uint8_t ucMaterial;
        uint32_t uFlags;
        uint8_t ucOrientation;
        uint16_t usWater;
        uint32_t uKey;
    };
    // The expected keys hold water in the low 8 bits, orientation from bit 8, the slope bits
    // shifted left by 10 and material from bit 17. For the second row, 3 << 17 is 0x60000, 0x20 <<
    // 10 is 0x8000, 10 << 8 is 0xA00 and water adds 2, giving 0x68A02.
    const TCase aCases[] = {
        {0, 0, 0, 0, 0x0},
        {3, 0x20, 10, 2, 0x68A02},
        {3, 0x40, 10, 2, 0x70A02},
        // A cliff vertex has slope class 0 whatever its bits.
        {3, 0x120, 10, 2, 0x60A02},
        {255, 0, 127, 255, 0x1FE7FFF},
    };
    for (const TCase& c : aCases)
    {
        SetVertex(1, 1, c.ucMaterial, c.uFlags, c.ucOrientation, c.usWater);
        EXPECT_EQ(TerrainVertexKey(*m_pMap, 1, 1), c.uKey) << std::hex << c.uKey;
    }
}

TEST_F(TerrainMaterialsTest, PatchIteratorsVisitEachValueOnceInOrder)
{
    Make(8, 8, 4);
    // This overwrites whole flag words on all 9 x 9 vertices, so it must run before SetVertex;
    // afterwards it would erase the 0x20 slope bit set at (4, 0).
    for (int k = 0; k < 81; k++)
        m_pMap->GetFlags()[k] = BaseMap::VF_NORMAL_CACHED;
    // Patch (1, 0) covers vertices 4..8 for keys, 4..7 for water.
    SetVertex(5, 1, 2, 0, 0, 0);
    SetVertex(6, 2, 1, 0, 0, 3);
    // Gives the same key as vertex (5, 1), 2 << 17 or 0x40000, so the walk must return it only
    // once.
    SetVertex(7, 3, 2, 0, 0, 0);
    SetVertex(8, 4, 4, 0, 0, 9);   // far corner: a key, but not water
    SetVertex(4, 0, 1, 0x20, 0, 1);
    SetVertex(3, 3, 7, 0, 0, 5);   // outside the patch
    std::vector<uint32_t> vecKeys;
    // Zero both starts the walk and ends it, so a key of 0 can never be reported. Each call takes
    // the previous key and returns the next larger one in the patch.
    for (uint32_t u = m_pMap->GetNextSplatKey(1, 0, 0); u; u = m_pMap->GetNextSplatKey(1, 0, u))
        vecKeys.push_back(u);
    // Ascending key order, not vertex order: (4, 0) gives 0x20000 + 0x8000 + 1 = 0x28001 and comes
    // after 0x20003 from (6, 2), although it is the patch's first vertex.
    EXPECT_EQ(vecKeys, (std::vector<uint32_t>{0x20003, 0x28001, 0x40000, 0x80009}));
    std::vector<uint16_t> vecWater;
    for (uint16_t u = m_pMap->GetNextPatchWater(1, 0, 0); u; u = m_pMap->GetNextPatchWater(1, 0, u))
        vecWater.push_back(u);
    EXPECT_EQ(vecWater, (std::vector<uint16_t>{1, 3}));
    // A patch of key-0 vertices has no splat key.
    EXPECT_EQ(m_pMap->GetNextSplatKey(0, 1, 0), 0u);
    EXPECT_EQ(m_pMap->GetNextPatchWater(0, 1, 0), 0u);
}

TEST(SplatTangentFrame, FollowsTheSlopeClassAxis)
{
    struct TCase
    {
        uint32_t uClass;
        Point3 kNormal, kTangent, kBitangent;
    };
    // The handedness is not the same for all classes: the bitangent is tangent x normal for class
    // 0, but normal x tangent for 0x20 and 0x40. Deriving it from one cross product would flip
    // some rows.
    const TCase aCases[] = {
        {0x00, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
        {0x20, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {0x40, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        // Any other class leaves the outputs untouched.
        {0x60, {0, 0, 1}, {7, 7, 7}, {8, 8, 8}},
    };
    for (const TCase& c : aCases)
    {
        // Start values that no handled class produces, so the last row can show that nothing was
        // written.
        Point3 kT(7, 7, 7), kB(8, 8, 8);
        BaseMap::GetSplatTangentFrame(c.uClass, c.kNormal, kT, kB);
        EXPECT_TRUE(kT == c.kTangent) << c.uClass << ": " << kT.x << " " << kT.y << " " << kT.z;
        EXPECT_TRUE(kB == c.kBitangent) << c.uClass << ": " << kB.x << " " << kB.y << " " << kB.z;
    }
}

TEST(ShaderShadowVariants, DetailShadersToggleWithoutStacking)
{
    struct TCase
    {
        const char* pszName;
        bool bShadows;
        const char* pszResult;
    };
    // Suffix and prefix match without regard to case, and the rest of the name keeps its spelling.
    // A name outside the detail family comes back unchanged even when shadows are requested.
    const TCase aCases[] = {
        {"_Detail_Grass", true, "_Detail_Grass_Shadows"},
        {"_Detail_Grass_Shadows", true, "_Detail_Grass_Shadows"},
        {"_DETAIL_Grass_SHADOWS", false, "_DETAIL_Grass"},
        {"_Detail_Grass", false, "_Detail_Grass"},
        {"_Detail", false, "_Detail"},
        {"_Units_Tank", true, "_Units_Tank"},
    };
    for (const TCase& c : aCases)
        EXPECT_STREQ(DetailShadowVariant(c.pszName, c.bShadows).GetText(), c.pszResult) << c.pszName;
    CQString strName("_Detail_Bush");
    for (int i = 0; i < 5; i++)
    {
        // The second call gets a name that already ends in the suffix and must leave it alone.
        strName = DetailShadowVariant(strName.GetText(), true);
        strName = DetailShadowVariant(strName.GetText(), true);
        EXPECT_STREQ(strName.GetText(), "_Detail_Bush_Shadows");
        strName = DetailShadowVariant(strName.GetText(), false);
        EXPECT_STREQ(strName.GetText(), "_Detail_Bush");
    }
}

TEST(ShaderShadowVariants, ObjectShadersKeepTintLast)
{
    struct TCase
    {
        const char* pszName;
        bool bShadows;
        const char* pszResult;
    };
    // The shadow suffix goes before the tint suffix, whichever order the input has them in.
    // "_Units_Tank_tint_SHADOWS" loses both and gets them back in standard order and case, and a
    // doubled shadow suffix is removed completely.
    const TCase aCases[] = {
        {"_Units_Tank_Tint", true, "_Units_Tank_Shadows_Tint"},
        {"_Units_Tank_Tint", false, "_Units_Tank_Tint"},
        {"_Units_Tank_Shadows_Tint", false, "_Units_Tank_Tint"},
        {"_Units_Tank_tint_SHADOWS", true, "_Units_Tank_Shadows_Tint"},
        {"_Bld_House", true, "_Bld_House_Shadows"},
        {"_Bld_House_Shadows_Shadows", false, "_Bld_House"},
    };
    for (const TCase& c : aCases)
        EXPECT_STREQ(ObjectShadowVariant(c.pszName, c.bShadows).GetText(), c.pszResult) << c.pszName;
    CQString strName("_Units_Tank_Tint");
    for (int i = 0; i < 4; i++)
    {
        strName = ObjectShadowVariant(strName.GetText(), true);
        strName = ObjectShadowVariant(strName.GetText(), true);
        EXPECT_STREQ(strName.GetText(), "_Units_Tank_Shadows_Tint");
        strName = ObjectShadowVariant(strName.GetText(), false);
        EXPECT_STREQ(strName.GetText(), "_Units_Tank_Tint");
    }
    // Prefixes match in any case and need nothing after them, as "_Bld" shows.
    // "_Misc_ColorOnly_Glow" qualifies while the shorter "_Misc_Color" does not.
    for (const char* psz : {"_Skin_A", "_units", "_BSKIN", "_Bld", "_embel_x", "_Misc_ColorOnly_Glow"})
        EXPECT_TRUE(HasObjectShadowVariant(psz)) << psz;
    for (const char* psz : {"_Detail_Grass", "_Misc_Color", "Units", ""})
        EXPECT_FALSE(HasObjectShadowVariant(psz)) << psz;
}

TEST(CliffMaterial, MissingCliffLayerIsReportedOncePerSetName)
{
    // The last reported name persists between calls, so an earlier report of "Desert" could
    // otherwise suppress the first message expected here.
    ResetCliffMaterialNotice();
    MessageHost kHost;
    IMapHost::SetCurrent(&kHost);
    NamedSetMap* pMap = new NamedSetMap;
    pMap->AddRef();
    CTerrainSet kSet;
    kSet.m_iCliffsLayer = 5;
    EXPECT_EQ(GetCliffMaterial(*pMap, &kSet), nullptr);   // no set named: silent
    EXPECT_TRUE(kHost.m_Messages.empty());
    pMap->SetTerrainSetName("Desert");
    EXPECT_EQ(GetCliffMaterial(*pMap, &kSet), nullptr);
    // A null set counts as a missing cliff layer too, but "Desert" was just reported, so this adds
    // no message.
    EXPECT_EQ(GetCliffMaterial(*pMap, nullptr), nullptr);
    pMap->SetTerrainSetName("Snow");
    EXPECT_EQ(GetCliffMaterial(*pMap, &kSet), nullptr);
    EXPECT_EQ(GetCliffMaterial(*pMap, &kSet), nullptr);
    pMap->SetTerrainSetName("Desert");
    EXPECT_EQ(GetCliffMaterial(*pMap, &kSet), nullptr);
    // Only the most recently reported name is remembered, so returning to "Desert" after "Snow"
    // reports it again: five calls with a name set give three messages.
    EXPECT_EQ(kHost.m_Messages, (std::vector<std::string>{
                                    "Quandor|No cliff material defined for the set \"Desert\".",
                                    "Quandor|No cliff material defined for the set \"Snow\".",
                                    "Quandor|No cliff material defined for the set \"Desert\".",
                                }));
    pMap->Release();
    // The host is a local object, so it must be detached before it goes out of scope or the global
    // pointer would dangle.
    IMapHost::SetCurrent(nullptr);
    ResetCliffMaterialNotice();
}
}   // namespace
