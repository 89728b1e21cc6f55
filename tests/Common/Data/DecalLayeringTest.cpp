/*
 * Checks how ground decals are stacked, placed, timed and given shader names. The stacking test
 * sets grid rectangles directly and needs no map: overlapping decals are collected and sorted
 * first, and the sorted list is then asked which decal covers a grid point and what water mask it
 * gets. The placement and explosion tests need a current map in the host before SetPlacement is
 * called, and release their decals before that map is taken away and freed. The shader name test
 * works on plain strings.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Terrain/CDecal.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// A decal that tints water or not, at a given grid rectangle.
class LayeredTestDecal : public CDecal
{
public:
    // Writes layer, order and rectangle straight into the base class, in the order x0, y0, x1, y1,
    // so no SetPlacement call is needed.
    LayeredTestDecal(bool bTints, int32_t iLayer, int32_t iOrder, TDecalGridRect kRect) : m_bTints(bTints)
    {
        m_iLayer = iLayer;
        m_iOrder = iOrder;
        m_aiCellRect[0] = kRect.x0;
        m_aiCellRect[1] = kRect.y0;
        m_aiCellRect[2] = kRect.x1;
        m_aiCellRect[3] = kRect.y1;
    }
    bool MarksGround() const override { return m_bTints; }
    bool m_bTints;
};
} // namespace

TEST(DecalLayeringTest, HidingAnUpperDecalTintsTheLowerOneAgain)
{
    LayeredTestDecal kLower(true, 0, 1, {2, 2, 8, 8});
    LayeredTestDecal kUpper(true, 0, 2, {4, 4, 7, 7});
    LayeredTestDecal kRing(false, 5, 3, {2, 2, 8, 8});   // a selection ring
    LayeredTestDecal kFar(true, 9, 4, {20, 20, 25, 25});
    // Deliberately not in stacking order, so the sorted result below can't come from the input
    // order.
    const std::vector<CDecal*> vecMap = {&kUpper, &kRing, &kLower, &kFar};

    // Sorted from bottom to top. kFar has the highest layer but is left out, as its rectangle 20
    // to 25 doesn't meet 2 to 8.
    std::vector<CDecal*> vecSorted = CDecal::CollectOverlapping(kLower.GetGridRect(), vecMap);
    ASSERT_EQ(vecSorted, (std::vector<CDecal*>{&kLower, &kUpper, &kRing}));
    // Strictly inside the upper grid: 4 < c < 6.
    EXPECT_EQ(CDecal::FindCoveringDecal(vecSorted, 5, 5, kLower), &kUpper);
    // The upper rectangle runs from 4 to 7 with the end excluded, so its points are 4, 5 and 6.
    // The outer points 4 and 6 don't count as covered, which leaves 5.
    EXPECT_EQ(CDecal::FindCoveringDecal(vecSorted, 4, 5, kLower), nullptr);
    EXPECT_EQ(CDecal::FindCoveringDecal(vecSorted, 6, 5, kLower), nullptr);
    // The ring lies above the upper decal at this point, but it doesn't tint and so covers
    // nothing.
    EXPECT_EQ(CDecal::FindCoveringDecal(vecSorted, 5, 5, kUpper), nullptr);
    // Covered by the upper decal, so the lower one gives no mask here. At 3, 3 it lies free and
    // gives 1, unless the last argument is 0.
    EXPECT_EQ(CDecal::WaterMaskAt(vecSorted, 5, 5, kLower, 3), 0.0f);
    EXPECT_EQ(CDecal::WaterMaskAt(vecSorted, 3, 3, kLower, 3), 1.0f);
    EXPECT_EQ(CDecal::WaterMaskAt(vecSorted, 3, 3, kLower, 0), 0.0f);
    // The ring covers nothing and gets no mask.
    EXPECT_EQ(CDecal::WaterMaskAt(vecSorted, 3, 3, kRing, 3), 0.0f);

    kUpper.SetVisible(false);
    // The list has to be collected again after the change: visibility is looked at while
    // collecting, and the old list would still hold kUpper.
    vecSorted = CDecal::CollectOverlapping(kLower.GetGridRect(), vecMap);
    ASSERT_EQ(vecSorted, (std::vector<CDecal*>{&kLower, &kRing}));
    EXPECT_EQ(CDecal::WaterMaskAt(vecSorted, 5, 5, kLower, 3), 1.0f);

    // A higher layer lies above a later order; rectangles that touch overlap,
    // an empty one overlaps nothing.
    LayeredTestDecal kLow(true, 1, 9, {0, 0, 2, 2});
    LayeredTestDecal kHigh(true, 2, 1, {2, 2, 5, 5});
    EXPECT_EQ(CDecal::CollectOverlapping({0, 0, 2, 2}, {&kHigh, &kLow}), (std::vector<CDecal*>{&kLow, &kHigh}));
    // The point 3, 3 lies inside kHigh, so the result is empty because the rectangle is, not
    // because of its place.
    EXPECT_TRUE(CDecal::CollectOverlapping({3, 3, 3, 3}, {&kHigh, &kLow}).empty());
}

TEST(DecalLayeringTest, PlacementSizeAndAngleVariables)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(16, 16, 8);
    kScope.m_Host.SetCurrentMap(pMap);
    TDecalDef kDef;
    kDef.m_iSize = 200;
    kDef.m_iLayer = 7;
    CDecal* pDecal = new CDecal;
    pDecal->AddRef();
    const float afPos[3] = {1600.0f, 1600.0f, 0.0f};
    // The negative scale is taken without its sign. With the definition's size of 200 that makes
    // 200 x 2 = 400, and the angle pi reads back as 180 degrees.
    EXPECT_TRUE(pDecal->SetPlacement(&kDef, afPos, std::numbers::pi_v<float>, -2.0f));
    EXPECT_FLOAT_EQ(pDecal->m_fScale, 2.0f);
    EXPECT_EQ(pDecal->m_iLayer, 7);
    FLOAT kValue;
    ASSERT_TRUE(pDecal->GetVar(CQSID("angle", true), kValue));
    EXPECT_FLOAT_EQ(kValue.m_fValue, 180.0f);
    ASSERT_TRUE(pDecal->GetVar(CQSID("size", true), kValue));
    EXPECT_FLOAT_EQ(kValue.m_fValue, 400.0f);
    ASSERT_TRUE(pDecal->SetVar(CQSID("size", true), FLOAT(100.0f)));
    // Setting the size works backwards to the scale: 100 / 200 = 0.5. Angles are set in degrees
    // and kept in radians.
    EXPECT_FLOAT_EQ(pDecal->m_fScale, 0.5f);
    ASSERT_TRUE(pDecal->SetVar(CQSID("angle", true), FLOAT(90.0f)));
    EXPECT_FLOAT_EQ(pDecal->m_fAngle, std::numbers::pi_v<float> / 2.0f);
    // Built at scale 2 over cells 6 to 10; at half the size it still fits
    // that grid, but no smaller one.
    EXPECT_EQ(pDecal->GetGridRect(), (TDecalGridRect{6, 6, 11, 11}));
    EXPECT_TRUE(pDecal->FitsBuiltGrid());
    // Moves one edge of the built grid inwards from 6 to 8, which cuts into the decal even at half
    // its size.
    pDecal->m_aiCellRect[0] = 8;
    EXPECT_FALSE(pDecal->FitsBuiltGrid());
    // Other names go to the variables.
    ASSERT_TRUE(pDecal->SetVar(CQSID("tag", true), FLOAT(3.0f)));
    ASSERT_TRUE(pDecal->GetVar(CQSID("tag", true), kValue));
    EXPECT_FLOAT_EQ(kValue.m_fValue, 3.0f);
    // The decal goes before the map it was placed on.
    pDecal->Release();
    kScope.m_Host.SetCurrentMap(nullptr);
    FreeMap(pMap);
}

TEST(DecalLayeringTest, AnExplosionDecalHoldsThenFadesAndExpires)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(16, 16, 8);
    kScope.m_Host.SetCurrentMap(pMap);
    kScope.m_Host.m_fTime = 100.0f;
    TDecalDef kDef;
    kDef.m_iSize = 200;
    kDef.m_spVars = new CQVarList;
    kDef.m_spVars->AddRef();
    ASSERT_TRUE(kDef.m_spVars->SetVar(CQSID("stay_time", true), FLOAT(10.0f)));
    ASSERT_TRUE(kDef.m_spVars->SetVar(CQSID("fade_time", true), FLOAT(2.0f)));
    // The map has two random generators. This remembers the state of the one that placing an
    // explosion decal must not touch.
    const uint32_t uSimIndex = pMap->GetRandom()->GetIndex();
    pMap->GetRuntimeRandom()->Seed(77);
    CExplosionDecal* pDecal = new CExplosionDecal;
    pDecal->AddRef();
    const float afPos[3] = {1600.0f, 1600.0f, 0.0f};
    ASSERT_TRUE(pDecal->SetPlacement(&kDef, afPos, 1.0f, 300.0f));
    // Seeding again with 77 repeats the draw made inside SetPlacement. The decal's angle is that
    // random one, not the 1.0 passed in.
    pMap->GetRuntimeRandom()->Seed(77);
    EXPECT_EQ(pDecal->m_fAngle, RandomFloat(*pMap->GetRuntimeRandom(), 0.0f, 2.0f * std::numbers::pi_v<float>));
    EXPECT_EQ(pMap->GetRandom()->GetIndex(), uSimIndex);

    EXPECT_TRUE(pDecal->IsTimed());
    struct Case
    {
        float fTime, fAlpha;
        bool bExpired;
    };
    // Placed at 100 with stay 10 and fade 2: full until 110, gone at 112. At 111 half the fade is
    // over, so alpha is 1 - 1/2 = 0.5. At exactly 112 it is invisible but not yet expired; that
    // takes a later time.
    const Case aCases[] = {
        {100.0f, 1.0f, false}, {109.9f, 1.0f, false}, {110.0f, 1.0f, false},
        {111.0f, 0.5f, false}, {112.0f, 0.0f, false}, {112.01f, 0.0f, true},
    };
    for (const Case& c : aCases) {
        EXPECT_FLOAT_EQ(pDecal->GetAlphaAt(c.fTime), c.fAlpha) << c.fTime;
        EXPECT_EQ(pDecal->IsExpired(c.fTime), c.bExpired) << c.fTime;
    }

    // The expiry goes with the saved decal.
    CQVarList* pSaved = new CQVarList;
    pSaved->AddRef();
    ASSERT_TRUE(pDecal->SaveVars(*pSaved));
    CExplosionDecal* pLoaded = new CExplosionDecal;
    pLoaded->AddRef();
    // Loaded without definition or placement, so the expiry 100 + 10 + 2 = 112 can come from
    // nowhere but the saved variables.
    ASSERT_TRUE(pLoaded->LoadVars(*pSaved));
    EXPECT_FLOAT_EQ(pLoaded->m_fExpiry, 112.0f);
    pLoaded->Release();
    pSaved->Release();
    pDecal->Release();
    kScope.m_Host.SetCurrentMap(nullptr);
    FreeMap(pMap);
}

TEST(DecalLayeringTest, ShaderNamesFollowShadowsTintAndTheSelectionMaterial)
{
    struct Case
    {
        const char* pszMaterial;
        bool bShadows, bTint;
        const char* pszExpected;
    };
    // The shadow part comes before the tint part. A selection material drops the shadow part but
    // keeps the tint; it is recognised without regard to case and also with more text behind it,
    // and its own spelling stays in the result.
    const Case aCases[] = {
        {"_Decal", false, false, "_Decal"},
        {"_Decal", true, false, "_Decal_Shadow"},
        {"_Decal", false, true, "_Decal_Tint"},
        {"_Decal", true, true, "_Decal_Shadow_Tint"},
        {"_Decal_Selection", true, false, "_Decal_Selection"},
        {"_decal_selectionRing", true, true, "_decal_selectionRing_Tint"},
    };
    for (const Case& c : aCases)
        EXPECT_STREQ(DecalShaderName(c.pszMaterial, c.bShadows, c.bTint).GetText(), c.pszExpected) << c.pszExpected;
    EXPECT_TRUE(IsLitDecalMaterial("_Decal"));
    EXPECT_FALSE(IsLitDecalMaterial("_DECAL_SELECTION"));
    // No material at all counts as not lit.
    EXPECT_FALSE(IsLitDecalMaterial(nullptr));
}
