// The scene's looks of sites, previews and safe areas, the defaults of the
// looks interfaces: the preview, building and safe-area controllers on the
// model roots and the values they hand the shaders.
#include "Src/Game/Presentation/SceneConstructionLooks.h"

#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Game/Presentation/DraggedConstruction.h"
#include "Src/Game/Presentation/TimeControllers.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Buildings/ConstructionFixture.h"

namespace
{
// Adds to the construction fixture 1000 resources for faction 1 and one more data file, which is
// copied into the test's own data folder.
class SceneConstructionLooksTest : public ConstructionFixture
{
protected:
    void SetUp() override
    {
        ConstructionFixture::SetUp();
        Faction(1)->GetRes().m_iRes = 1000;
    }
    void AddDataFiles(const std::string& strData) override
    {
        // copy_file throws if the folder db/test is missing or already holds a file of this name,
        // so the base call has to leave the folder in place and this name free.
        ConstructionFixture::AddDataFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/construction_looks_test.dt",
                                   strData + "/db/test/construction_looks_test.dt");
    }
    static float LookFloat(NiGeometry* pkGeometry, const char* pszName)
    {
        auto* pkData = DynamicCast<NiFloatExtraData>(pkGeometry->GetExtraData(CQSID(pszName, true)));
        // -99 lies outside the 0 to 1 the tests expect, so a geometry without the value fails the
        // comparison instead of passing as 0.
        return pkData ? pkData->GetValue() : -99.0f;
    }
};
}  // namespace

TEST_F(SceneConstructionLooksTest, SitesAndPreviewsOfAConstructionModelGetThePreviewController)
{
    CConstruction* pSite = SiteOnDeposit("TestLookModelSite", 200, 200, 1);
    CDraggedConstruction* pPreview =
        CDraggedConstruction::Create(nullptr, Vec3{Fx(600), Fx(200), TFixp{}}, K("TestLookModelSite"));
    CConstruction* pPlain = SiteOnDeposit("TestLookPlainSite", 1000, 200, 1);
    ASSERT_TRUE(pSite && pPreview && pPlain);
    // The plain model is the counter-example: being a site is not enough to get a projection.
    EXPECT_EQ(CSceneConstructionLooks::FindProjection(*pPlain), nullptr);
    struct TCase
    {
        CWorldObject* pObject;
        float fProgress;   // a real site draws solid
    };
    for (const TCase& k : {TCase{pSite, 1.0f}, TCase{pPreview, 0.0f}}) {
        CProjectController* pkProjection = CSceneConstructionLooks::FindProjection(*k.pObject);
        ASSERT_NE(pkProjection, nullptr);
        EXPECT_TRUE(pkProjection->GetActive());
        // An empty list would let the loop below pass without checking a single geometry.
        ASSERT_FALSE(pkProjection->GetGeometries().empty());
        for (NiGeometry* pkGeometry : pkProjection->GetGeometries())
            EXPECT_EQ(LookFloat(pkGeometry, "fProgress"), k.fProgress);
    }

    // Units in the way (placement 1) show as the projection's mode 2.
    Make("walker", 600, 200, 2)->GetModel()->m_uFlags |= TModelData::FLAG_COLLISION_BOUND;
    // The walker stands at (600, 200), the preview's own position. Starting from state 0 makes the
    // 1 a result of this update, and the colour mode is read only after it.
    pPreview->SetPlacementState(0);
    ASSERT_EQ(pPreview->UpdatePlacement(), 1);
    EXPECT_EQ(CSceneConstructionLooks::FindProjection(*pPreview)->GetColorMode(), CProjectController::MODE_UNITS);
    DestroyMapObject(pPreview);
}

TEST_F(SceneConstructionLooksTest, TheBuildingLookTakesEachStepsShareOfTheProgress)
{
    m_pMap->SetLogicTime(TFixp{});
    CConstruction* pSite = SiteOnDeposit("TestLookPlainSite", 200, 200, 1);
    ASSERT_NE(pSite, nullptr);
    // A fresh site has no building look yet; it is there once the steps below have run.
    EXPECT_EQ(CSceneConstructionLooks::FindBuildingLook(*pSite), nullptr);
    for (int i = 1; i <= 50; ++i)
        Step(pSite, i);
    ASSERT_TRUE(pSite->HasBuildingLook());
    CBuildingController* pkLook = CSceneConstructionLooks::FindBuildingLook(*pSite);
    ASSERT_NE(pkLook, nullptr);
    ASSERT_FALSE(pkLook->GetGeometries().empty());
    // "100r10t": step 50 of 200.
    for (NiGeometry* pkGeometry : pkLook->GetGeometries()) {
        // 50 / 200 = 0.25; the tolerance leaves room for rounding on the way to the shader's
        // float.
        EXPECT_NEAR(LookFloat(pkGeometry, "fProgress"), 0.25f, 1e-4f);
        const float fWeight = LookFloat(pkGeometry, "fCaustWeight");
        EXPECT_TRUE(fWeight >= 0.0f && fWeight <= 1.0f) << fWeight;
    }
    DestroyMapObject(pSite);
}

TEST_F(SceneConstructionLooksTest, AShownSafeAreaRunsItsDisplayController)
{
    Actor* pOwner = Make("TestPost", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    CSafeArea* pArea = new CSafeArea;
    // The test holds a reference of its own from here to the Release at the end, so pArea stays
    // valid while the owner is taken away.
    pArea->AddRef();
    ASSERT_TRUE(pArea->Attach(pOwner, nullptr));
    NiNode* pkRoot = pArea->GetRoot();
    ASSERT_NE(pkRoot, nullptr);
    CSafeAreaController* pkDisplay = nullptr;
    // A node's controllers form a linked list; the walk stops at the first one of the display's
    // type and leaves null if there is none.
    for (NiTimeController* p = pkRoot->GetControllers(); p && !pkDisplay; p = p->GetNext())
        pkDisplay = DynamicCast<CSafeAreaController>(p);
    ASSERT_NE(pkDisplay, nullptr);
    // Attaching creates the controller but leaves it inactive; the variable show switches it on
    // and off, and the same controller object stays in use throughout.
    EXPECT_FALSE(pkDisplay->GetActive());
    pArea->SetVar(K("show"), int_(1));
    EXPECT_TRUE(pkDisplay->GetActive());
    pArea->SetVar(K("show"), int_(0));
    EXPECT_FALSE(pkDisplay->GetActive());
    // The area lets go of its owner before the test gives up its reference; after Release pArea
    // must not be used.
    pArea->SetOwner(nullptr);
    pArea->Release();
}
