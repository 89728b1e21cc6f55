// The looks of sites and previews through a recording fake: the projection
// look and its states, the construction look with its progress and pulse,
// a preview's shadow and its visible-bounds colours.
#include "Src/Game/Buildings/ConstructionLooks.h"

#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Game/Presentation/DraggedConstruction.h"
#include "tests/Game/Buildings/ConstructionFixture.h"

namespace
{
// The value passes through float, so shares and pulses are compared with a tolerance, while flags
// and states are whole numbers and compare exactly.
double LookD(TFixp x)
{
    return FixpDetail::ToFloat(x);
}

// Stands in for the real looks: each request to change something is appended to one list in call
// order, and the two questions the interface asks are answered from public switches that a test
// sets.
class CRecordingConstructionLooks : public IConstructionLooks
{
public:
    struct TCall
    {
        std::string m_strWhat;
        // The address is only compared, never followed, so a record may outlive its object.
        const CWorldObject* m_pObject;   // set-up runs before the handle is given
        // Flags are stored as 0 or 1 and states as their number in the first value; only a bounds
        // colour fills all three, as red, green and blue.
        double m_adValue[3];
    };
    void AttachProjection(CWorldObject& kObject, bool bRealSite) override
    {
        Add("projection", kObject, bRealSite ? 1 : 0);
    }
    void SetProjectionState(CWorldObject& kObject, int iState) override { Add("state", kObject, iState); }
    // The request is recorded even when the answer is no, so a test can count refused attempts.
    bool CreateBuildingLook(CWorldObject& kObject, bool bTextures) override
    {
        Add("look", kObject, bTextures ? 1 : 0);
        return m_bMakeLook;
    }
    void SetBuildingProgress(CWorldObject& kObject, TFixp x) override { Add("progress", kObject, LookD(x)); }
    void SetBuildingPulse(CWorldObject& kObject, TFixp x) override { Add("pulse", kObject, LookD(x)); }
    void SetShadow(CWorldObject& kObject, bool bShadow) override { Add("shadow", kObject, bShadow ? 1 : 0); }
    // A plain question, left out of the record so that it does not disturb the counts.
    bool IsBoundsDisplayOn() override { return m_bBounds; }
    void SetBoundsColour(CWorldObject& kObject, float r, float g, float b) override
    {
        Add("bounds", kObject, r, g, b);
    }
    // The calls of that kind, in order.
    std::vector<TCall> Of(const char* pszWhat) const
    {
        // The result holds copies, so it stays valid after a test clears m_vecCalls for its next
        // case.
        std::vector<TCall> vec;
        for (const TCall& k : m_vecCalls)
            if (k.m_strWhat == pszWhat)
                vec.push_back(k);
        return vec;
    }
    bool m_bMakeLook = true;
    bool m_bBounds = false;
    std::vector<TCall> m_vecCalls;

private:
    void Add(const char* pszWhat, CWorldObject& kObject, double a, double b = 0, double c = 0)
    {
        m_vecCalls.push_back(TCall{pszWhat, &kObject, {a, b, c}});
    }
};

class ConstructionLooksTest : public ConstructionFixture
{
protected:
    // The recorder goes in before any site or preview is made, because some looks are already set
    // during creation. The 1000 resources pay for the sites of faction 1.
    void SetUp() override
    {
        ConstructionFixture::SetUp();
        IConstructionLooks::SetCurrent(&m_Looks);
        Faction(1)->GetRes().m_iRes = 1000;
    }
    void TearDown() override
    {
        // The base destroys the remaining sites first, while the recorder can still take calls.
        // Only then is it withdrawn, before m_Looks itself goes away with the fixture.
        ConstructionFixture::TearDown();
        IConstructionLooks::SetCurrent(nullptr);
    }
    void AddDataFiles(const std::string& strData) override
    {
        ConstructionFixture::AddDataFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/construction_looks_test.dt",
                                   strData + "/db/test/construction_looks_test.dt");
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/preview_test.dt",
                                   strData + "/db/test/preview_test.dt");
    }
    // Unlike a site, a preview is made here without a deposit or a faction.
    CDraggedConstruction* LookPreview(const char* pszId, double x, double y)
    {
        return CDraggedConstruction::Create(nullptr, Vec3{Fx(x), Fx(y), TFixp{}}, K(pszId));
    }
    // Gives the pointer the type the recorder stores, so both sides of a comparison are of one
    // type.
    static const CWorldObject* W(CMapObject* p) { return p; }
    CRecordingConstructionLooks m_Looks;
};
}  // namespace

// Only a construction model has the projection look; a site's is a real
// site's, a preview's is not.
TEST_F(ConstructionLooksTest, AConstructionModelGetsTheProjectionLookOfItsKind)
{
    CConstruction* pSite = SiteOnDeposit("TestLookModelSite", 200, 200, 1);
    CDraggedConstruction* pPreview = LookPreview("TestLookModelSite", 600, 200);
    CConstruction* pPlain = SiteOnDeposit("TestLookPlainSite", 1000, 200, 1);
    CDraggedConstruction* pPlainPreview = LookPreview("TestLookPlainSite", 1400, 200);
    ASSERT_TRUE(pSite && pPreview && pPlain && pPlainPreview);
    bool bSite = false, bPreview = false;
    // A projection call for either plain object fails the check in the loop. The two flags start
    // false, so a missing call for the site or the preview fails as well.
    for (const auto& k : m_Looks.Of("projection")) {
        EXPECT_TRUE(k.m_pObject == W(pSite) || k.m_pObject == W(pPreview));
        if (k.m_pObject == W(pSite))
            bSite = k.m_adValue[0] == 1;
        if (k.m_pObject == W(pPreview))
            bPreview = k.m_adValue[0] == 0;
    }
    EXPECT_TRUE(bSite);
    EXPECT_TRUE(bPreview);
}

// Sites and previews show "constr_model" when the definition names one.
TEST_F(ConstructionLooksTest, TheConstructionModelIsTheDefinitionsConstrModel)
{
    struct ModelCase
    {
        const char* m_pszId;
        const char* m_pszModel;
    };
    // The first definition has a construction model of its own; the second falls back to the model
    // of the building.
    const ModelCase aCases[] = {{"TestLookModelSite", "data/models/buildings/controltower_constr.nif"},
                                {"TestLookPlainSite", "data/models/buildings/controltower.nif"}};
    for (const ModelCase& c : aCases) {
        CObjectDef* pDef = g_Data->GetObjectDef(K(c.m_pszId), 0);
        ASSERT_NE(pDef, nullptr);
        EXPECT_STREQ(CConstruction::GetConstructionModelName(*pDef).GetText(), c.m_pszModel);
    }
}

// Placement states 0 free, 1 units in the way and 2 blocked show as the
// projection's 0, 2 and 1.
TEST_F(ConstructionLooksTest, ThePlacementStateSetsTheProjectionState)
{
    CDraggedConstruction* pPreview = LookPreview("TestPreviewHall", 1000, 1000);
    ASSERT_NE(pPreview, nullptr);
    // UpdatePlacement works on from the state set beforehand, so each of the three checks sets its
    // own start: 0 stays 0 on free ground, 0 becomes 1 once the walker is there, and 2 stays 2
    // although the walker has not moved.
    pPreview->SetPlacementState(0);
    ASSERT_EQ(pPreview->UpdatePlacement(), 0);
    // The walker stands on the preview's own point, and its model is flagged as having a collision
    // bound so that it counts as in the way.
    Make("walker", 1000, 1000, 2)->GetModel()->m_uFlags |= TModelData::FLAG_COLLISION_BOUND;
    pPreview->SetPlacementState(0);
    ASSERT_EQ(pPreview->UpdatePlacement(), 1);
    pPreview->SetPlacementState(2);
    ASSERT_EQ(pPreview->UpdatePlacement(), 2);
    const auto vec = m_Looks.Of("state");
    // Exactly one call for each update; neither creating the preview nor SetPlacementState adds
    // one.
    ASSERT_EQ(vec.size(), 3u);
    const int aiWanted[3] = {0, 2, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(vec[i].m_pObject, W(pPreview));
        EXPECT_EQ(vec[i].m_adValue[0], aiWanted[i]) << i;
    }
}

// "100r10t": the first progress makes the look (textures switched without a
// construction model), each step gives it the elapsed share: step 50 of 200
// is 0.25.
TEST_F(ConstructionLooksTest, TheFirstProgressMakesTheLookAndEachStepGivesItsShare)
{
    struct LookCase
    {
        const char* m_pszId;
        // 1 when the look is to switch textures, which is the case for a site without a
        // construction model.
        double m_dTextures;
    };
    const LookCase aCases[] = {{"TestLookPlainSite", 1}, {"TestLookModelSite", 0}};
    double dX = 200;
    for (const LookCase& c : aCases) {
        // The record and the clock start afresh for each site. The first case leaves the map at
        // step 50, or 2.5 s, and the second must count its elapsed share from 0 again.
        m_Looks.m_vecCalls.clear();
        m_pMap->SetLogicTime(TFixp{});
        CConstruction* pSite = SiteOnDeposit(c.m_pszId, dX, 200, 1);
        dX += 600;
        ASSERT_NE(pSite, nullptr);
        // Creating the site does not ask for the look yet; the first step does.
        EXPECT_TRUE(m_Looks.Of("look").empty());
        for (int i = 1; i <= 50; ++i)
            Step(pSite, i);
        const auto vecLook = m_Looks.Of("look");
        // One request in 50 steps: the look is made once and then only fed.
        ASSERT_EQ(vecLook.size(), 1u) << c.m_pszId;
        EXPECT_EQ(vecLook[0].m_adValue[0], c.m_dTextures) << c.m_pszId;
        EXPECT_TRUE(pSite->HasBuildingLook());
        const auto vecProgress = m_Looks.Of("progress");
        ASSERT_FALSE(vecProgress.empty());
        // The first step already reports its share, 1 / 200 = 0.005, and the last one 50 / 200 =
        // 0.25.
        EXPECT_NEAR(vecProgress.front().m_adValue[0], 1.0 / 200, 1e-4);
        EXPECT_NEAR(vecProgress.back().m_adValue[0], 0.25, 1e-4);
        // At a quarter of its time the site is still standing, so it has to be removed by hand
        // before the next case.
        DestroyMapObject(pSite);
    }
}

// A look that could not be made is never fed.
TEST_F(ConstructionLooksTest, WithoutALookNoProgressOrPulseIsGiven)
{
    // The look is requested at the first progress, so the refusal must be set before the steps
    // run.
    m_Looks.m_bMakeLook = false;
    CConstruction* pSite = SiteOnDeposit("TestLookPlainSite", 200, 200, 1);
    ASSERT_NE(pSite, nullptr);
    for (int i = 1; i <= 5; ++i)
        Step(pSite, i);
    // Step runs only the two update phases; the pulse is given by PostUpdate, which therefore
    // needs a call of its own.
    pSite->PostUpdate(StepTime(5));
    // The refused request is not repeated in the four steps that follow.
    EXPECT_EQ(m_Looks.Of("look").size(), 1u);
    EXPECT_TRUE(m_Looks.Of("progress").empty());
    EXPECT_TRUE(m_Looks.Of("pulse").empty());
}

// The pulse d seconds after the last progress: 1 up to 0.1, then
// 1 - (d - 0.1) / 0.9 down to 0 at 1 s; before any progress there is none.
TEST_F(ConstructionLooksTest, ThePulseFadesAfterTheLastProgress)
{
    CConstruction* pSite = SiteOnDeposit("TestLookPlainSite", 200, 200, 1);
    ASSERT_NE(pSite, nullptr);
    pSite->PostUpdate(StepTime(0));
    EXPECT_TRUE(m_Looks.Of("pulse").empty());
    // UpdateProgress is given no time, so the map's clock is set first: the progress counts as
    // made at 2 s, and PostUpdate at 2 + d then sees an age of d.
    m_pMap->SetLogicTime(Fx(2));
    pSite->UpdateProgress(Fx(1), -1);
    struct PulseCase
    {
        double m_dSince, m_dPulse;
    };
    // For an age of 0.325 s the pulse is 1 - 0.225 / 0.9 = 0.75, and for 0.82 s it is 1 - 0.72 /
    // 0.9 = 0.2. At 3 s the formula would be negative, and the pulse stays at 0.
    const PulseCase aCases[] = {{0, 1},     {0.1, 1}, {0.325, 0.75}, {0.55, 0.5},
                                {0.82, 0.2}, {1, 0},  {3, 0}};
    for (const PulseCase& c : aCases) {
        m_Looks.m_vecCalls.clear();
        pSite->PostUpdate(Fx(2 + c.m_dSince));
        const auto vec = m_Looks.Of("pulse");
        // A pulse of 0 is still sent, so the look is told to go dark rather than left at its last
        // value.
        ASSERT_EQ(vec.size(), 1u) << c.m_dSince;
        EXPECT_EQ(vec[0].m_pObject, W(pSite));
        EXPECT_NEAR(vec[0].m_adValue[0], c.m_dPulse, 1e-4) << c.m_dSince;
    }
}

// "shadow" 1 shows the shadow, 0 hides it, none leaves it alone.
TEST_F(ConstructionLooksTest, APreviewAppliesItsShadowFlag)
{
    struct ShadowCase
    {
        const char* m_pszId;
        // How many shadow calls the preview makes; with 0 the wanted value below is not looked at.
        int m_iCalls;
        double m_dShadow;
    };
    const ShadowCase aCases[] = {{"TestLookModelSite", 1, 1}, {"TestLookPlainSite", 1, 0}, {"TestPreviewHall", 0, 0}};
    for (const ShadowCase& c : aCases) {
        m_Looks.m_vecCalls.clear();
        CDraggedConstruction* pPreview = LookPreview(c.m_pszId, 1000, 1000);
        ASSERT_NE(pPreview, nullptr);
        const auto vec = m_Looks.Of("shadow");
        ASSERT_EQ(static_cast<int>(vec.size()), c.m_iCalls) << c.m_pszId;
        // Without a call there is no first element to read.
        if (c.m_iCalls) {
            EXPECT_EQ(vec[0].m_adValue[0], c.m_dShadow) << c.m_pszId;
        }
        // All three previews use the same point, so each is removed before the next is made.
        DestroyMapObject(pPreview);
    }
}

// With the bounds option on, a free spot is green (0, 1, 0) and any other
// state red (1, 0, 0); with it off the bounds are left alone.
TEST_F(ConstructionLooksTest, TheBoundsDisplayIsGreenOnlyForAFreeSpot)
{
    CDraggedConstruction* pPreview = LookPreview("TestPreviewHall", 1000, 1000);
    ASSERT_NE(pPreview, nullptr);
    pPreview->SetPlacementState(0);
    pPreview->UpdatePlacement();
    EXPECT_TRUE(m_Looks.Of("bounds").empty());
    // The option is switched on after the preview was made, and the next update already follows
    // it: it is asked for again rather than remembered from creation.
    m_Looks.m_bBounds = true;
    struct BoundsCase
    {
        int m_iStart;
        double m_adColour[3];
    };
    // State 2 stays 2 through the update, so it serves as the state that is not free.
    const BoundsCase aCases[] = {{0, {0, 1, 0}}, {2, {1, 0, 0}}};
    for (const BoundsCase& c : aCases) {
        m_Looks.m_vecCalls.clear();
        pPreview->SetPlacementState(c.m_iStart);
        pPreview->UpdatePlacement();
        const auto vec = m_Looks.Of("bounds");
        ASSERT_EQ(vec.size(), 1u);
        EXPECT_EQ(vec[0].m_pObject, W(pPreview));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(vec[0].m_adValue[i], c.m_adColour[i]) << c.m_iStart << " " << i;
    }
}

namespace
{
// Keeps the arguments of each request for a selection record as one line of text and creates
// nothing, so the test sees what the site asks for without any real marker.
class SiteMarkerServices : public ActorServices
{
public:
    CQObject* CreateSelectionRecord(uint32_t uHandle, const char* pszPartClass, const char* pszStyle) override
    {
        m_vecAsked.push_back(std::to_string(uHandle) + " " + pszPartClass + " " + pszStyle);
        return nullptr;
    }
    std::vector<std::string> m_vecAsked;
};
}  // namespace

// A site's selection marker is the ground ring "GroundSelection".
TEST_F(ConstructionLooksTest, ASitesSelectionDecalIsTheGroundRing)
{
    CConstruction* pSite = SiteOnDeposit("TestLookPlainSite", 200, 200, 1);
    ASSERT_NE(pSite, nullptr);
    SiteMarkerServices kServices;
    // The services are swapped for this one call and put back before the checks. kServices lives
    // only as long as the test body, and a failed ASSERT returns at once, so the pointer must not
    // still refer to it then.
    IMapObjectServices::SetCurrent(&kServices);
    pSite->CreateSelectionVisual();
    IMapObjectServices::SetCurrent(&m_Services);
    ASSERT_EQ(kServices.m_vecAsked.size(), 1u);
    // The text is the site's handle, the class of the marker part and the style name, in the order
    // they were passed.
    EXPECT_EQ(kServices.m_vecAsked[0], std::to_string(pSite->GetHandle()) + " CGroundSelectionPart GroundSelection");
}
