// The shadow pass's sorter: which casters it draws, with which shadow
// technique, batched how, and a wall's two draws.
#include <gtest/gtest.h>

#include <algorithm>

#include "Src/Common/Render/ShadowAccumulator.h"
#include "Src/Common/Render/SorterSupport.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiParticles.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Common/World/MapSorterFixture.h"

namespace
{
// Tells the test what stands behind the geometry: nothing at all, an ordinary map object, or a
// wall that is also given both clip planes.
enum EOwner
{
    OWNER_NONE,
    OWNER_OBJECT,
    OWNER_WALL
};

// One caster and the exact list of draws expected from it. The name is an input too, since some
// rules go by the name of the geometry and not by its class or shader.
struct TCasterCase
{
    const char* pszCase;
    const char* pszName;
    int32_t iClass;
    const char* pszShader;
    EOwner eOwner;
    bool bPrepared;
    // Zero means that no alpha property is attached, not that one with empty flags is.
    uint16_t usAlphaFlags;
    int iShadowVar;  // -1: none
    // Compared in full, so a geometry drawn twice is listed twice and one that casts nothing has
    // an empty list.
    std::vector<std::string> kDrawn;
};

// Rows that differ in one input show the rules. The name "light_range" stops an object from
// casting but not a wall. Without an owner the cliff, the leaves and the trunk cast, while the
// plain rock does not. The unowned cliff needs no preparation, but the box does. The frond is
// drawn with its own shader instead of a shadow technique.
const TCasterCase s_akCasterCases[] = {
    {"PlainObject", "box", 5, "_Bld", OWNER_OBJECT, true, 0, -1, {"box:AlphaShadows"}},
    {"ShadowVarOne", "box", 5, "_Bld", OWNER_OBJECT, true, 0, 1, {"box:AlphaShadows"}},
    {"ShadowVarZero", "box", 5, "_Bld", OWNER_OBJECT, true, 0, 0, {}},
    {"LightRange", "light_range_a", 5, "_Bld", OWNER_OBJECT, true, 0, -1, {}},
    {"WallLightRange", "light_range", 5, "_Bld", OWNER_WALL, true, 0, -1,
     {"light_range:AlphaShadows", "light_range:AlphaShadows"}},
    {"WallDrawnTwice", "wall", 5, "_Bld", OWNER_WALL, true, 0, -1, {"wall:AlphaShadows", "wall:AlphaShadows"}},
    {"CliffOfAnObject", "cliff", 10, "_Cliff", OWNER_OBJECT, true, 0, -1, {"cliff:AlphaShadowsCliffs"}},
    {"UnownedCliff", "cliff", 10, nullptr, OWNER_NONE, false, 0, -1, {"cliff:AlphaShadowsCliffs"}},
    {"UnownedPlainCastsNothing", "rock", 5, "_Bld", OWNER_NONE, true, 0, -1, {}},
    {"UnownedLeaves", "leaf", 8, nullptr, OWNER_NONE, true, 0, -1, {"leaf:AlphaShadowsLeaves"}},
    {"UnownedTrunk", "trunk", 9, nullptr, OWNER_NONE, true, 0, -1, {"trunk:AlphaShadowsTrunk"}},
    {"Unprepared", "box", 5, "_Bld", OWNER_OBJECT, false, 0, -1, {}},
    {"Frond", "frond01", 5, "_Embel_Tree", OWNER_OBJECT, true, 0, -1, {"frond01:_Embel_Tree"}},
    {"TreeBillboard", "tree_bb", 5, "_Embel_Tree", OWNER_OBJECT, true, 0, -1, {"tree_bb:AlphaShadows1"}},
    {"Skin", "body", 6, "_skin_units", OWNER_OBJECT, true, 0, -1, {"body:AlphaShadowsSkin"}},
    {"Embellishment", "bush", 11, "_Embel_Tree_AlphaBlend", OWNER_OBJECT, true, 0, -1, {"bush:AlphaShadowsTest"}},
    {"AlphaTested", "fence", 5, "_Bld", OWNER_OBJECT, true, 0x200, -1, {"fence:AlphaShadows1"}},
    {"Translucent", "ghost", 5, "_Misc_Trans_Unit", OWNER_OBJECT, true, 0, -1, {}},
};

class ShadowCasterTest : public MapSorterFixture, public ::testing::WithParamInterface<TCasterCase>
{
};

TEST_P(ShadowCasterTest, DrawsWithTheShadowTechniqueOfItsBin)
{
    const TCasterCase& k = GetParam();
    NiTriShape* pkShape = Shape(k.pszName, k.iClass, k.pszShader);
    if (k.bPrepared)
        Prepared(pkShape);
    if (k.usAlphaFlags) {
        auto* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetFlags(k.usAlphaFlags);
        pkShape->AttachProperty(pkAlpha);
        // Attaching the property does not by itself change the state the geometry is drawn with.
        // The update carries the new alpha property into it before the sorter looks.
        pkShape->UpdateProperties();
    }
    CMapObject* pOwner = nullptr;
    if (k.eOwner == OWNER_OBJECT)
        pOwner = Own(pkShape);
    if (k.eOwner == OWNER_WALL) {
        // Both planes are set so that the owner is a complete wall. They are x = 0 and x = 50 with
        // normals facing each other, so the space between them is on the positive side of both.
        pOwner = Own<SorterTestWall>(pkShape);
        ASSERT_TRUE(pOwner->SetVar(CQSID("clip1"), FLOAT4(1.0f, 0.0f, 0.0f, 0.0f)));
        ASSERT_TRUE(pOwner->SetVar(CQSID("clip2"), FLOAT4(-1.0f, 0.0f, 0.0f, 50.0f)));
    }
    // A case that sets the variable needs an owner, because pOwner is null for OWNER_NONE and is
    // used here without a check.
    if (k.iShadowVar >= 0) {
        ASSERT_TRUE(pOwner->SetVar(CQSID("shadow"), int_(k.iShadowVar)));
    }

    RefPtr<CShadowAccumulator> spSorter = new CShadowAccumulator;
    ASSERT_TRUE(spSorter->StartAccumulating(m_spCamera));
    // True is expected from casters and from rejected geometry alike. Only the recorded draws tell
    // them apart.
    EXPECT_TRUE(spSorter->RegisterObject(pkShape));
    spSorter->FinishAccumulating();
    EXPECT_EQ(m_spRenderer->m_vecDrawn, k.kDrawn);
    // Whatever shadow shader was used for the draw, the geometry has its former one again, or none
    // if it came without.
    EXPECT_STREQ(ShaderNameOf(pkShape), k.pszShader ? k.pszShader : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ShadowCasterTest, ::testing::ValuesIn(s_akCasterCases),
                         [](const ::testing::TestParamInfo<TCasterCase>& info) { return info.param.pszCase; });

class ShadowAccumulatorTest : public MapSorterFixture
{
};

TEST_F(ShadowAccumulatorTest, AFoggedObjectCastsFromAlphaFiftyOneHundredths)
{
    for (const float fAlpha : {0.5f, 0.51f}) {
        // The renderer is shared by both rounds, so the first round's draws must not be counted
        // again.
        m_spRenderer->m_vecDrawn.clear();
        NiTriShape* pkShape = Prepared(Shape("unit", 6, "_Units"));
        CMapObject* pUnit = Own(pkShape);
        ASSERT_TRUE(pUnit->SetVar(CQSID("hide_in_fog"), int_(1)));
        pUnit->SetAlpha(fAlpha);
        RefPtr<CShadowAccumulator> spSorter = new CShadowAccumulator;
        spSorter->StartAccumulating(m_spCamera);
        spSorter->RegisterObject(pkShape);
        spSorter->FinishAccumulating();
        EXPECT_EQ(m_spRenderer->m_vecDrawn.size(), fAlpha >= 0.51f ? 1u : 0u) << fAlpha;
    }
}

// Three casters with three texturing properties but only two textures have to end up in two
// batches, which shows that the batch goes by the texture and not by the property object.
TEST_F(ShadowAccumulatorTest, AlphaTestedCastersBatchOncePerBaseTexture)
{
    // These references keep the textures alive for the whole test. The raw texture pointers taken
    // from them below hold nothing themselves.
    RefPtr<NiObject> spLeafTexture = NiSourceTexture::CreateForStream();
    RefPtr<NiObject> spBarkTexture = NiSourceTexture::CreateForStream();
    // Two texturing properties with one texture, one with another.
    auto Textured = [&](const char* pszName, NiTexture* pkTexture) {
        NiTriShape* pkShape = Prepared(Shape(pszName, 5, "_Bld"));
        auto* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetFlags(0x200);
        pkShape->AttachProperty(pkAlpha);
        auto* pkTexturing = new NiTexturingProperty;
        pkTexturing->SetBaseTexture(pkTexture);
        pkShape->AttachProperty(pkTexturing);
        pkShape->UpdateProperties();
        Own(pkShape);
        return pkShape;
    };
    RefPtr<CShadowAccumulator> spSorter = new CShadowAccumulator;
    spSorter->StartAccumulating(m_spCamera);
    auto* pkLeaf = DynamicCast<NiTexture>(spLeafTexture.Get());
    auto* pkBark = DynamicCast<NiTexture>(spBarkTexture.Get());
    // The bark is registered between the two leaves, so the leaves can be drawn next to each other
    // only if the sorter has grouped them.
    for (NiTriShape* p : {Textured("leafA", pkLeaf), Textured("bark", pkBark), Textured("leafB", pkLeaf)})
        spSorter->RegisterObject(p);
    spSorter->FinishAccumulating();
    EXPECT_EQ(spSorter->GetBatchCount(), 2u);
    ASSERT_EQ(m_spRenderer->m_vecDrawn.size(), 3u);
    // The two leaves are neighbours.
    const auto itA = std::find(m_spRenderer->m_vecDrawn.begin(), m_spRenderer->m_vecDrawn.end(), "leafA:AlphaShadows1");
    ASSERT_NE(itA, m_spRenderer->m_vecDrawn.end());
    // The order of the batches, and of the casters within one, is left open, so leafB may come
    // right after leafA or right before it. The end of the list is checked before the neighbour is
    // read.
    const bool bNext = itA + 1 != m_spRenderer->m_vecDrawn.end() && itA[1] == "leafB:AlphaShadows1";
    const bool bPrevious = itA != m_spRenderer->m_vecDrawn.begin() && itA[-1] == "leafB:AlphaShadows1";
    EXPECT_TRUE(bNext || bPrevious);
}

TEST_F(ShadowAccumulatorTest, NothingCastsWhileTheWaterReflectionsRender)
{
    NiTriShape* pkShape = Prepared(Shape("box", 5, "_Bld"));
    Own(pkShape);
    RefPtr<CShadowAccumulator> spSorter = new CShadowAccumulator;
    spSorter->StartAccumulating(m_spCamera);
    // The flag is global and is set only around RegisterObject. This shows that the decision falls
    // at registration, since the flag is already false again when the pass finishes, and it leaves
    // later tests unaffected.
    RenderingWaterReflections() = true;
    spSorter->RegisterObject(pkShape);
    RenderingWaterReflections() = false;
    spSorter->FinishAccumulating();
    EXPECT_TRUE(m_spRenderer->m_vecDrawn.empty());
}

TEST_F(ShadowAccumulatorTest, AParticleSystemCastsNoShadow)
{
    RefPtr<NiParticles> spParticles = new NiParticles;
    // The particles get an owner so that the rule against unowned geometry cannot be the reason
    // they cast nothing.
    Own(spParticles);
    RefPtr<CShadowAccumulator> spSorter = new CShadowAccumulator;
    spSorter->StartAccumulating(m_spCamera);
    spSorter->RegisterObject(spParticles);
    // All bins are checked before the pass finishes, so the zeros mean that the particles were
    // never sorted in, not that the bins were emptied afterwards.
    for (int i = 0; i < CShadowAccumulator::BIN_COUNT; i++)
        EXPECT_EQ(spSorter->GetCount(CShadowAccumulator::TBin(i)), 0u);
    spSorter->FinishAccumulating();
}
}  // namespace
