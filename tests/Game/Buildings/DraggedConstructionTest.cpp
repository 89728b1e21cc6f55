// Placement previews: their placement test (placement rules, units in the
// way, safe areas against shapes, the slope limit), the aura highlights of
// the actors around them, and composite previews with their part previews.
#include "Src/Game/Presentation/DraggedConstruction.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "Src/Common/Collisions/CollisionShapes.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Game/Buildings/SafeArea.h"
#include "engine/scene/NiNode.h"


#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "tests/Game/Buildings/ConstructionFixture.h"
#include "tests/scene/TestCollisionMeshes.h"

namespace
{
double DragD(TFixp x)
{
    return FixpDetail::ToFloat(x);
}

class DraggedConstructionTest : public ConstructionFixture
{
protected:
    // Safe areas collide through the collision module, as in the game.
    void SetUp() override
    {
        ConstructionFixture::SetUp();
        m_bStartedCollision = !NiCollisionData::IsStarted();
        if (m_bStartedCollision)
            NiCollisionData::Startup();
    }
    void TearDown() override
    {
        ConstructionFixture::TearDown();
        if (m_bStartedCollision)
            NiCollisionData::Shutdown();
    }
    void AddDataFiles(const std::string& strData) override
    {
        ConstructionFixture::AddDataFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/preview_test.dt",
                                   strData + "/db/test/preview_test.dt");
        std::filesystem::create_directories(strData + "/db/Composite");
        // The wing lies 300 beyond a main part that itself lies at (100, 0).
        std::ofstream(strData + "/db/Composite/TestPreviewComposite.ini")
            << "[objects]\n"
               "  [main]\n    ID = TestPreviewComposite\n    offset = 100, 0, 0\n  [/]\n"
               "  [wing]\n    ID = TestPreviewWing\n    offset = 400, 0, 0\n    yaw = 5\n  [/]\n"
               "[/]\n";
    }
    CDraggedConstruction* Preview(const char* pszId, double x, double y)
    {
        return CDraggedConstruction::Create(nullptr, Vec3{Fx(x), Fx(y), TFixp{}}, K(pszId));
    }
    // The default models carry no collision volume: marked as if they did,
    // the object is one the placement test looks at.
    template <class T>
    static T* Solid(T* pObject)
    {
        if (pObject && pObject->GetModel())
            pObject->GetModel()->m_uFlags |= TModelData::FLAG_COLLISION_BOUND;
        return pObject;
    }
    // The state of a placement pass from the caller's start state.
    static int Place(CDraggedConstruction& kPreview, int iStart)
    {
        kPreview.SetPlacementState(iStart);
        return kPreview.UpdatePlacement();
    }
    // A disc of the radius at the safe area's centre takes the place of
    // its model's collision.
    static void GiveSafeAreaDisc(CWorldObject& kOwner, float fRadius)
    {
        CSafeArea* pArea = FindLoadedSafeArea(kOwner);
        ASSERT_NE(pArea, nullptr);
        NiNode* pRoot = pArea->GetRoot();
        for (uint32_t i = 0; i < pRoot->GetArrayCount(); ++i)
            pRoot->DetachChildAt(i);
        NiTriShape* pDisc = MakeTriShape(MakeCubeMesh(1.0f));
        NiCollisionData* pData = new NiCollisionData(pDisc);
        pData->SetCollisionMode(NiCollisionData::USE_ABV);
        pData->SetModelABV(new SphereBV(Point3::ZERO, fRadius));
        pRoot->AttachChild(pDisc);
    }
    bool m_bStartedCollision = false;

    static int ActiveAuras(CMapObject& kActor, const char* pszAura)
    {
        CQVarObjectPtr spActive = kActor.GetSubObject(K("active_auras"), false);
        int i = 0;
        if (spActive)
            spActive->GetInt(K(pszAura), i);
        return i;
    }
};
}  // namespace

// A placement rule switches the object tests off: an overlapping building
// leaves state 0, and only the caller's 2 (nothing to snap to) makes it
// invalid.
TEST_F(DraggedConstructionTest, APlacementRuleIsNeverBlocked)
{
    Solid(Make("TestBase", 1010, 1000, 2));
    CDraggedConstruction* pPreview = Preview("TestPreviewOnDeposit", 1000, 1000);
    ASSERT_NE(pPreview, nullptr);
    EXPECT_EQ(Place(*pPreview, 0), 0);
    EXPECT_EQ(Place(*pPreview, 2), 2);
    // The same building blocks a preview without a rule.
    CDraggedConstruction* pPlain = Preview("TestPreviewHall", 1000, 1000);
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(Place(*pPlain, 0), 2);
}

TEST_F(DraggedConstructionTest, AUnitOnTheSpotGivesStateOneAndTheSpotIsAccepted)
{
    Solid(Make("walker", 1000, 1000, 2));
    CDraggedConstruction* pPreview = Preview("TestPreviewHall", 1000, 1000);
    ASSERT_NE(pPreview, nullptr);
    EXPECT_EQ(Place(*pPreview, 0), 1);
    EXPECT_TRUE(pPreview->GetShownBlockers().empty());
}

struct SafeAreaCase
{
    const char* m_pszName;
    float m_fRadius;   // of each disc, the centres 20 apart
    int m_iState;
};

const SafeAreaCase s_aSafeAreaCases[] = {
    {"DiscsApartDoNotBlock", 8.0f, 0},
    {"TouchingDiscsBlock", 12.0f, 2},
};

class DraggedSafeAreaTest : public DraggedConstructionTest, public ::testing::WithParamInterface<SafeAreaCase>
{
};

// The two buildings' shapes overlap either way; their safe areas decide,
// and a blocker's safe area is shown while it blocks.
TEST_P(DraggedSafeAreaTest, SafeAreasDecideWhereBothHaveOne)
{
    const SafeAreaCase& c = GetParam();
    Actor* pBuilding = Solid(Make("TestSafeBuilding", 1020, 1000, 2));
    ASSERT_NE(pBuilding, nullptr);
    CDraggedConstruction* pPreview = Preview("TestPreviewHall", 1000, 1000);
    ASSERT_NE(pPreview, nullptr);
    ASSERT_TRUE(ObjectsOverlap(*pPreview, *pBuilding));
    GiveSafeAreaDisc(*pBuilding, c.m_fRadius);
    GiveSafeAreaDisc(*pPreview, c.m_fRadius);
    EXPECT_EQ(Place(*pPreview, 0), c.m_iState);
    CSafeArea* pShown = FindLoadedSafeArea(*pBuilding);
    ASSERT_NE(pShown, nullptr);
    EXPECT_EQ(pShown->IsShown(), c.m_iState == 2);
    EXPECT_EQ(pPreview->GetShownBlockers().size(), c.m_iState == 2 ? 1u : 0u);
    EXPECT_EQ(FindLoadedSafeArea(*pPreview)->IsShown(), c.m_iState == 2);
    // Moved away, the blocker's safe area is hidden again.
    pPreview->SetPos(Vec3{Fx(3000), Fx(3000), TFixp{}});
    EXPECT_EQ(Place(*pPreview, 0), 0);
    EXPECT_FALSE(pShown->IsShown());
    EXPECT_TRUE(pPreview->GetShownBlockers().empty());
}

INSTANTIATE_TEST_SUITE_P(Discs, DraggedSafeAreaTest, ::testing::ValuesIn(s_aSafeAreaCases),
                         [](const ::testing::TestParamInfo<SafeAreaCase>& info) { return info.param.m_pszName; });

struct SlopeCase
{
    const char* m_pszName;
    const char* m_pszId;
    double m_dRise;
    int m_iState;
};

const SlopeCase s_aSlopeCases[] = {
    {"FourHundredIsAllowed", "TestPreviewHall", 400, 0},
    {"AboveFourHundredIsBlocked", "TestPreviewHall", 401, 2},
    {"TheDefinitionsOwnLimit", "TestPreviewSteep", 60, 2},
};

class DraggedSlopeTest : public DraggedConstructionTest, public ::testing::WithParamInterface<SlopeCase>
{
};

// One grid vertex under the preview raised by the rise above its flat
// neighbours.
TEST_P(DraggedSlopeTest, TheSlopeLimitIsFourHundredUnlessTheDefinitionSaysOtherwise)
{
    const SlopeCase& c = GetParam();
    m_pMap->SetVertexHeight(5, 5, static_cast<float>(c.m_dRise));
    m_pMap->ClearHeightCaches();
    CDraggedConstruction* pPreview = Preview(c.m_pszId, 1000, 1000);
    ASSERT_NE(pPreview, nullptr);
    EXPECT_EQ(Place(*pPreview, 0), c.m_iState);
}

INSTANTIATE_TEST_SUITE_P(Heights, DraggedSlopeTest, ::testing::ValuesIn(s_aSlopeCases),
                         [](const ::testing::TestParamInfo<SlopeCase>& info) { return info.param.m_pszName; });

// Only the aura active in construction counts, on the local player's actors
// within its range; leaving the range removes the highlight on the next
// pass, and ending the preview removes the rest.
TEST_F(DraggedConstructionTest, AurasHighlightTheActorsInTheirRangeUntilTheyLeaveIt)
{
    m_Services.m_iLocalSlot = 1;
    Actor* pOwn = Make("TestAuraTaker", 1300, 1000, 1);
    Actor* pOther = Make("TestAuraTaker", 1200, 1000, 2);
    ASSERT_NE(pOwn, nullptr);
    ASSERT_NE(pOther, nullptr);
    CDraggedConstruction* pPreview = Preview("TestPreviewAura", 1000, 1000);
    ASSERT_NE(pPreview, nullptr);
    Place(*pPreview, 0);
    EXPECT_EQ(ActiveAuras(*pOwn, "heal_build"), 1);
    EXPECT_EQ(ActiveAuras(*pOwn, "heal_later"), 0);
    EXPECT_EQ(ActiveAuras(*pOther, "heal_build"), 0);
    Place(*pPreview, 0);
    EXPECT_EQ(ActiveAuras(*pOwn, "heal_build"), 1);
    ASSERT_EQ(pPreview->GetHighlights().size(), 1u);
    int iHasAuras = -1;
    EXPECT_TRUE(pPreview->GetInt(K("has_auras"), iHasAuras));
    EXPECT_EQ(iHasAuras, 1);
    pPreview->SetPos(Vec3{Fx(2000), Fx(1000), TFixp{}});
    Place(*pPreview, 0);
    EXPECT_EQ(ActiveAuras(*pOwn, "heal_build"), 0);
    EXPECT_TRUE(pPreview->GetHighlights().empty());
    pPreview->SetPos(Vec3{Fx(1000), Fx(1000), TFixp{}});
    Place(*pPreview, 0);
    EXPECT_EQ(ActiveAuras(*pOwn, "heal_build"), 1);
    DestroyMapObject(pPreview);
    EXPECT_EQ(ActiveAuras(*pOwn, "heal_build"), 0);
}

// Without an aura active in construction the first pass records
// "has_auras" = 0, and later passes skip the walk.
TEST_F(DraggedConstructionTest, ABuildingWithoutConstructionAurasIsScannedOnce)
{
    m_Services.m_iLocalSlot = 1;
    Actor* pOwn = Make("TestAuraTaker", 1300, 1000, 1);
    ASSERT_NE(pOwn, nullptr);
    CDraggedConstruction* pPreview = Preview("TestPreviewHall", 1000, 1000);
    ASSERT_NE(pPreview, nullptr);
    int iHasAuras = -1;
    EXPECT_FALSE(pPreview->GetInt(K("has_auras"), iHasAuras));
    Place(*pPreview, 0);
    EXPECT_TRUE(pPreview->GetInt(K("has_auras"), iHasAuras));
    EXPECT_EQ(iHasAuras, 0);
    Place(*pPreview, 0);
    EXPECT_TRUE(pPreview->GetHighlights().empty());
    EXPECT_EQ(ActiveAuras(*pOwn, "heal_build"), 0);
}

// The wing's preview stands at the position plus its offset from the main
// part from the start, follows every move and turns with the preview.
TEST_F(DraggedConstructionTest, CompositePreviewsPlaceTheirPartsByTheirOffsetFromTheMainPart)
{
    CCompositeDraggedConstruction* pPreview =
        CCompositeDraggedConstruction::Create(Vec3{Fx(1000), Fx(1000), TFixp{}}, "TestPreviewComposite", CQSID());
    ASSERT_NE(pPreview, nullptr);
    EXPECT_EQ(pPreview->GetDefinition()->m_kId, K("TestPreviewComposite"));
    ASSERT_EQ(pPreview->GetPartPreviews().size(), 1u);
    CMapObject* pWing = CMapObject::DynamicCast(FindObjectByID(pPreview->GetPartPreviews()[0]));
    ASSERT_NE(pWing, nullptr);
    EXPECT_NE(CDraggedConstruction::DynamicCast(pWing), nullptr);
    EXPECT_NEAR(DragD(pWing->GetPosition().x), 1300.0, 0.05);
    EXPECT_NEAR(DragD(pWing->GetPosition().y), 1000.0, 0.05);
    pPreview->SetPos(Vec3{Fx(2000), Fx(1500), TFixp{}});
    EXPECT_NEAR(DragD(pWing->GetPosition().x), 2300.0, 0.05);
    EXPECT_NEAR(DragD(pWing->GetPosition().y), 1500.0, 0.05);
    // A quarter turn takes (300, 0, 0) to (0, -300, 0); the wing's own yaw
    // of 5 is added.
    pPreview->SetAngles(TFixp{}, TFixp{}, FixpFromInt(90));
    EXPECT_NEAR(DragD(pWing->GetPosition().x), 2000.0, 0.05);
    EXPECT_NEAR(DragD(pWing->GetPosition().y), 1200.0, 0.05);
    EXPECT_NEAR(DragD(pWing->GetRotation().m[0][0]), std::cos(95 * 3.14159265358979323846 / 180), 1e-4);
    EXPECT_NE(pPreview->UpdatePlacement(), 2);
    const uint32_t hWing = pWing->GetHandle();
    DestroyMapObject(pPreview);
    CMapObject* pLeft = CMapObject::DynamicCast(FindObjectByID(hWing));
    EXPECT_TRUE(!pLeft || (pLeft->GetStateBits() & CMapObject::STATE_DEAD));
}
