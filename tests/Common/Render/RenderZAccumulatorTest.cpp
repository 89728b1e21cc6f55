// The depth pass's sorter: the depth technique each geometry is drawn
// with, what it leaves out, the list order and the walls' clip planes.
#include <gtest/gtest.h>

#include "Src/Common/Render/RenderZAccumulator.h"
#include "Src/Common/Render/SorterSupport.h"
#include "engine/scene/NiBinaryExtraData.h"
#include "engine/scene/NiParticles.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Common/World/MapSorterFixture.h"

// Registers the test's wall type under the class name "CWall", with CMapObject as its base, so an
// object of this type counts as a wall for the sorters. ShadowAccumulatorTest.cpp uses the type as
// well and makes no registration of its own.
QCLASS_REGISTER_NAMED(SorterTestWall, CMapObject, "CWall")

namespace
{
// One geometry and the technique it should be drawn with. The render class, the shader name and
// the prepared state are separate inputs because the sorter weighs all three, and the rows below
// pin down which one wins.
struct TDepthCase
{
    const char* pszCase;
    int32_t iClass;
    const char* pszShader;
    bool bPrepared;
    const char* pszTechnique;  // null: not drawn
};

// Several rows fix an order of rules. "_Skin_Alpha" is skinned, not alpha tested. Class 10 is
// drawn plain although "_Part" leaves out the geometry of class 13. The same class 7 leaves with
// the same shader get ZShotLeaves when prepared and ZShotAlphaTest when not.
const TDepthCase s_akDepthCases[] = {
    {"SkinAlphaIsSkinned", 6, "_Skin_Alpha", false, "ZShotSkin"},
    {"BSkinIsSkinned", 6, "_bskin_units", false, "ZShotSkin"},
    {"PartIsLeftOut", 13, "_Part_Fire", false, nullptr},
    {"EmbellishmentBlend", 11, "_Embel_AlphaBlend_Grass", false, "ZShotAlphaBlend"},
    {"GodRaysBlend", 13, "_Detail_GodRays", false, "ZShotAlphaBlend"},
    {"TestAnywhereIsAlphaTested", 5, "_Bld_AlphaTest", false, "ZShotAlphaTest"},
    {"PlainBuilding", 5, "_Bld", false, "ZShot"},
    {"NoShaderIsPlain", 3, nullptr, false, "ZShot"},
    {"CliffClassBeforeShaderRules", 10, "_Part_Cliff", false, "ZShot"},
    {"PreparedLeaves", 7, "_Embel_Tree_AlphaTest", true, "ZShotLeaves"},
    {"PreparedFronds", 8, nullptr, true, "ZShotLeaves"},
    {"PreparedTrunk", 9, "_Embel_Tree", true, "ZShotTrunk"},
    {"UnpreparedLeavesByShader", 7, "_Embel_Tree_AlphaTest", false, "ZShotAlphaTest"},
};

class RenderZAccumulatorTest : public MapSorterFixture, public ::testing::WithParamInterface<TDepthCase>
{
};

// Runs one geometry through a whole pass and reads back what the recording renderer drew. The
// sorter swaps in a depth shader for the draw, so the test also checks that the shape has its
// former shader afterwards.
TEST_P(RenderZAccumulatorTest, DrawsWithTheDepthTechniqueOfItsList)
{
    const TDepthCase& k = GetParam();
    NiTriShape* pkShape = Shape("g", k.iClass, k.pszShader);
    if (k.bPrepared)
        Prepared(pkShape);
    RefPtr<CRenderZAccumulator> spSorter = new CRenderZAccumulator;
    ASSERT_TRUE(spSorter->StartAccumulating(m_spCamera));
    // The answer is true even for a geometry that is left out, so the return value does not tell
    // whether anything will be drawn.
    EXPECT_TRUE(spSorter->RegisterObject(pkShape));
    spSorter->FinishAccumulating();
    // The renderer records a draw as the shape's name, a colon and the technique, for example
    // "g:ZShot". A null technique in the table turns into an empty list.
    const std::vector<std::string> kExpected =
        k.pszTechnique ? std::vector<std::string>{std::string("g:") + k.pszTechnique} : std::vector<std::string>{};
    EXPECT_EQ(m_spRenderer->m_vecDrawn, kExpected);
    // Its own shader is back.
    EXPECT_STREQ(ShaderNameOf(pkShape), k.pszShader ? k.pszShader : "");
}

// The case name becomes part of the test name, so it has to be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, RenderZAccumulatorTest, ::testing::ValuesIn(s_akDepthCases),
                         [](const ::testing::TestParamInfo<TDepthCase>& info) { return info.param.pszCase; });

class RenderZAccumulatorListTest : public MapSorterFixture
{
};

// Puts one geometry into each of six lists, plus one culled shape and one particle system, and
// checks the contents before the draw, the draw order and the state left behind.
TEST_F(RenderZAccumulatorListTest, ListsDrawInOrderAndCulledOrParticleGeometryNever)
{
    NiTriShape* pkBlend = Shape("blend", 11, "_Embel_AlphaBlend");
    NiTriShape* pkLeaves = Prepared(Shape("leaves", 8, nullptr));
    NiTriShape* pkTrunk = Prepared(Shape("trunk", 9, nullptr));
    NiTriShape* pkTest = Shape("test", 5, "_Units_AlphaTest");
    NiTriShape* pkSkin = Shape("skin", 6, "_Skin");
    NiTriShape* pkPlain = Shape("plain", 5, "_Bld");
    NiTriShape* pkCulled = Shape("culled", 5, "_Bld");
    pkCulled->SetAppCulled(true);
    RefPtr<NiParticles> spParticles = new NiParticles;
    Own(spParticles);

    RefPtr<CRenderZAccumulator> spSorter = new CRenderZAccumulator;
    ASSERT_TRUE(spSorter->StartAccumulating(m_spCamera));
    // Registered in exactly the reverse of the expected draw order, so the result can only come
    // from the order of the lists.
    for (NiGeometry* p : {static_cast<NiGeometry*>(pkBlend), static_cast<NiGeometry*>(pkLeaves),
                          static_cast<NiGeometry*>(pkTrunk), static_cast<NiGeometry*>(pkTest),
                          static_cast<NiGeometry*>(pkSkin), static_cast<NiGeometry*>(pkPlain),
                          static_cast<NiGeometry*>(pkCulled), static_cast<NiGeometry*>(spParticles.Get())})
        EXPECT_TRUE(spSorter->RegisterObject(p));
    size_t uListed = 0;
    for (int i = 0; i < CRenderZAccumulator::LIST_COUNT; i++)
        uListed += spSorter->GetCount(CRenderZAccumulator::TList(i));
    // Eight geometries were registered. The culled one and the particle system are turned away at
    // registration, which leaves six. The count is taken now because finishing empties the lists.
    EXPECT_EQ(uListed, 6u);
    spSorter->FinishAccumulating();
    const std::vector<std::string> kOrder = {"plain:ZShot",   "skin:ZShotSkin",     "test:ZShotAlphaTest",
                                             "trunk:ZShotTrunk", "leaves:ZShotLeaves", "blend:ZShotAlphaBlend"};
    EXPECT_EQ(m_spRenderer->m_vecDrawn, kOrder);
    // The two geometries without a shader of their own are detached again.
    EXPECT_EQ(m_kRegistry.m_iReleases, 2);
    EXPECT_EQ(pkLeaves->GetShader(), nullptr);
    // Finishing also lets go of the camera, so a further pass has to hand it in again through
    // StartAccumulating.
    EXPECT_EQ(spSorter->GetCamera(), nullptr);
    for (int i = 0; i < CRenderZAccumulator::LIST_COUNT; i++)
        EXPECT_EQ(spSorter->GetCount(CRenderZAccumulator::TList(i)), 0u);
}

// The limit is inclusive: 0.69 is left out and 0.7 is drawn.
TEST_F(RenderZAccumulatorListTest, AFoggedObjectIsDrawnFromAlphaSevenTenths)
{
    for (const float fAlpha : {0.69f, 0.7f}) {
        // Both rounds share one renderer, so the draws of the first would otherwise be counted in
        // the second.
        m_spRenderer->m_vecDrawn.clear();
        NiTriShape* pkUnit = Shape("unit", 6, "_Units");
        CMapObject* pUnit = Own(pkUnit);
        ASSERT_TRUE(pUnit->SetVar(CQSID("hide_in_fog"), int_(1)));
        pUnit->SetAlpha(fAlpha);
        // Makes sure the object really is hidden by fog. Without that the alpha limit would not be
        // what decides.
        ASSERT_TRUE(pUnit->IsFogHidden());
        RefPtr<CRenderZAccumulator> spSorter = new CRenderZAccumulator;
        spSorter->StartAccumulating(m_spCamera);
        spSorter->RegisterObject(pkUnit);
        spSorter->FinishAccumulating();
        EXPECT_EQ(m_spRenderer->m_vecDrawn.size(), fAlpha >= 0.7f ? 1u : 0u) << fAlpha;
    }
}

// A wall needs both clip planes to be treated as one. With only the first it is still drawn, but
// as a plain geometry.
TEST_F(RenderZAccumulatorListTest, AWallWithoutBothPlanesLeavesTheWallsList)
{
    NiTriShape* pkWhole = Shape("whole", 5, "_Bld");
    NiTriShape* pkHalf = Shape("half", 5, "_Bld");
    SorterTestWall* pWhole = Own<SorterTestWall>(pkWhole);
    SorterTestWall* pHalf = Own<SorterTestWall>(pkHalf);
    // A plane is stored as a, b, c, d with ax + by + cz + d = 0. This one is x = 2, and clip2
    // below is y = 3 with its normal pointing down the axis.
    ASSERT_TRUE(pWhole->SetVar(CQSID("clip1"), FLOAT4(1.0f, 0.0f, 0.0f, -2.0f)));
    ASSERT_TRUE(pWhole->SetVar(CQSID("clip2"), FLOAT4(0.0f, -1.0f, 0.0f, 3.0f)));
    ASSERT_TRUE(pHalf->SetVar(CQSID("clip1"), FLOAT4(1.0f, 0.0f, 0.0f, -2.0f)));

    RefPtr<CRenderZAccumulator> spSorter = new CRenderZAccumulator;
    spSorter->StartAccumulating(m_spCamera);
    spSorter->RegisterObject(pkWhole);
    spSorter->RegisterObject(pkHalf);
    // Lists and wall flags are checked between registering and finishing, since the sorting is
    // done by then and finishing clears the lists.
    EXPECT_EQ(spSorter->GetCount(CRenderZAccumulator::LIST_WALLS), 1u);
    EXPECT_EQ(spSorter->GetCount(CRenderZAccumulator::LIST_PLAIN), 1u);
    EXPECT_TRUE(HasWallFlag(pkWhole));
    EXPECT_FALSE(HasWallFlag(pkHalf));
    // Off the Direct3D renderer the planes stay in world space.
    float afPlane[4];
    ASSERT_TRUE(GetClipExtraData(pkWhole, "Clip2", afPlane));
    EXPECT_EQ(std::vector<float>(afPlane, afPlane + 4), (std::vector<float>{0.0f, -1.0f, 0.0f, 3.0f}));
    spSorter->FinishAccumulating();
    // The whole wall was registered first but is drawn last, because the plain list comes before
    // the walls. In this pass a wall is drawn once.
    EXPECT_EQ(m_spRenderer->m_vecDrawn, (std::vector<std::string>{"half:ZShot", "whole:ZShot"}));
}

TEST(SorterSupport, PlanesFollowTheMatrixThatMovesThePoints)
{
    // x' = 2 x, then z + 5: the plane x = 1 becomes x' = 2, z = 0 becomes z' = 5.
    const float afM[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 5, 1};
    // Points are row vectors, with the translation in the last row of the matrix. The point x = 1
    // moves to 2, and 0.5 x 2 - 1 = 0 puts it on the expected plane. The point z = 0 moves to 5,
    // and 0.5 x 5 - 2.5 = 0. The result is not brought back to unit length, so its normal is 0.5
    // long.
    struct
    {
        float afIn[4];
        float afOut[4];
    } akCases[] = {{{1, 0, 0, -1}, {0.5f, 0, 0, -1}}, {{0, 0, 1, 0}, {0, 0, 0.5f, -2.5f}}};
    for (const auto& k : akCases) {
        float afOut[4];
        ASSERT_TRUE(TransformPlane(k.afIn, afM, afOut));
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(afOut[i], k.afOut[i], 1e-6f) << i;
    }
    // An all-zero matrix has no inverse, so no plane can be computed and the call has to report
    // failure.
    const float afSingular[16] = {};
    float afOut[4];
    EXPECT_FALSE(TransformPlane(akCases[0].afIn, afSingular, afOut));
}
}  // namespace
