// Composite sites: the description's main part, its parts and decals kept
// relative to it and turned with the site, and the completion that makes
// the parts and decals and hands them to the building.
#include "Src/Game/Buildings/CompositeConstruction.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "Src/Common/Terrain/CDecal.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Buildings/Farm.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Buildings/ConstructionFixture.h"

namespace
{
// Logic transforms change only inside the deterministic section, as in the
// map's tick.
struct CompositeLogicSection
{
    CompositeLogicSection() { CQDeterministic::Enter(); }
    ~CompositeLogicSection() { CQDeterministic::Leave(); }
};

double CompD(TFixp x)
{
    return FixpDetail::ToFloat(x);
}

// The hall: a wing at (300, 0) without scale, a main part at (100, 0) with
// its own yaw 10 and scale 2, and three decals: a field, one of an unknown
// id and one of an unregistered class.
const char* const kHallIni =
    "[objects]\n"
    "  [wing]\n    ID = TestCompositeWing\n    offset = 300, 0, 0\n    yaw = 5\n  [/]\n"
    "  [main]\n    ID = TestCompositeHall\n    offset = 100, 0, 0\n    yaw = 10\n    scale = 2\n"
    "    zoffset = 7\n  [/]\n"
    "  [%note]\n    ID = TestCompositeWing\n  [/]\n"
    "[/]\n"
    "[decals]\n"
    "  [a]\n    ID = field\n    class = str: CDecal\n    offset = 100, 200, 0\n    rotation = 0.5\n"
    "    scale = 3\n    layer = 4\n  [/]\n"
    "  [b]\n    ID = nosuchdecal\n    class = str: CDecal\n  [/]\n"
    "  [c]\n    ID = field\n    class = str: CNoSuchDecalClass\n  [/]\n"
    "  [d]\n    ID = field\n    class = str: CConstruction\n  [/]\n"
    "[/]\n";

// The farm: its main part and three fields around it.
const char* const kFarmIni =
    "[objects]\n  [main]\n    ID = TestCompositeFarm\n  [/]\n[/]\n"
    "[decals]\n"
    "  [f1]\n    ID = field\n    class = str: CDecal\n    offset = 400, 0, 0\n  [/]\n"
    "  [f2]\n    ID = field\n    class = str: CDecal\n    offset = 0, 400, 0\n  [/]\n"
    "  [f3]\n    ID = field\n    class = str: CDecal\n    offset = -400, 0, 0\n  [/]\n"
    "[/]\n";

class CompositeConstructionTest : public ConstructionFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ConstructionFixture::AddDataFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/composite_test.dt",
                                   strData + "/db/test/composite_test.dt");
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/farm_test.dt",
                                   strData + "/db/test/farm_test.dt");
        // The test's own farm settings instead of the default ones.
        std::filesystem::remove(strData + "/db/buildings/farm_consts.dt");
        std::filesystem::create_directories(strData + "/db/Composite");
        std::filesystem::create_directories(strData + "/db/terrain");
        std::ofstream(strData + "/db/Composite/TestCompositeHall.ini") << kHallIni;
        std::ofstream(strData + "/db/Composite/TestCompositeFarm.ini") << kFarmIni;
        std::ofstream(strData + "/db/Composite/Empty.ini") << "[decals]\n  [a]\n    ID = field\n  [/]\n[/]\n";
        std::ofstream(strData + "/db/terrain/decals.tsv") << "id\tfile\tsize\tvars\nfield-1\tfield.dds\t256\t\n";
    }
    CCompositeConstruction* Hall(double x, double y, const char* pszMain = "TestCompositeHall")
    {
        Deposit(x, y);
        return CCompositeConstruction::DynamicCast(
            CompositeBuilding::CreateConstruction(1, Vec3{Fx(x), Fx(y), TFixp{}}, "TestCompositeHall", K(pszMain)));
    }
    // Runs the site's steps until it ends; the step it ended on.
    int RunToCompletion(CConstruction*& rpSite)
    {
        CompositeLogicSection kSection;
        int iStep = 1;
        for (; rpSite && iStep < 400; ++iStep)
            Step(rpSite, iStep);
        return iStep;
    }
};
}  // namespace

TEST_F(CompositeConstructionTest, TheMainPartStandsForTheSiteAndTheOthersAreKeptRelativeToIt)
{
    Faction(1)->GetRes().m_iRes = 1000;
    CCompositeConstruction* pSite = Hall(500, 500);
    ASSERT_NE(pSite, nullptr);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 900);
    EXPECT_EQ(pSite->GetDefinition()->m_kId, K("TestCompositeHall"));
    EXPECT_EQ(pSite->GetMainPart().m_sidId, K("TestCompositeHall"));
    TFixp xZOffset{};
    pSite->GetZOffset(xZOffset);
    EXPECT_EQ(xZOffset, FixpFromInt(7));
    // The '%' entry is skipped; the wing lies 200 beyond the main part and,
    // without "scale", has scale 0.
    ASSERT_EQ(pSite->GetPartEntries().size(), 1u);
    const TCompositeItem& kWing = pSite->GetPartEntries()[0].m_kLocal;
    EXPECT_EQ(kWing.m_sidId, K("TestCompositeWing"));
    EXPECT_EQ(kWing.m_kOffset.x, FixpFromInt(200));
    EXPECT_EQ(kWing.m_xScale, TFixp{});
    // Only the decals of a known id are kept (their class is checked later).
    ASSERT_EQ(pSite->GetDecalEntries().size(), 3u);
    EXPECT_EQ(pSite->GetDecalEntries()[0].m_kLocal.m_kOffset.x, TFixp{});
    EXPECT_EQ(pSite->GetDecalEntries()[0].m_kLocal.m_kOffset.y, FixpFromInt(200));
}

TEST_F(CompositeConstructionTest, AMainIdTheFileDoesNotHoldBuildsTheFirstEntry)
{
    for (const char* pszMain : {"TestNotInTheFile", ""}) {
        CCompositeConstruction* pSite = Hall(500, 500 + 600 * (*pszMain ? 0 : 1), pszMain);
        ASSERT_NE(pSite, nullptr) << pszMain;
        EXPECT_EQ(pSite->GetDefinition()->m_kId, K("TestCompositeWing")) << pszMain;
        // The hall, now a part, lies 200 before the wing.
        ASSERT_EQ(pSite->GetPartEntries().size(), 1u);
        EXPECT_EQ(pSite->GetPartEntries()[0].m_kLocal.m_kOffset.x, FixpFromInt(-200)) << pszMain;
    }
}

TEST_F(CompositeConstructionTest, NoSiteWithoutObjectEntriesOrForANameThatIsNoFileTitle)
{
    Faction(1)->GetRes().m_iRes = 1000;
    Deposit(500, 500);
    for (const char* pszName : {"Empty", "Missing", "../Composite/TestCompositeHall", "sub/TestCompositeHall", ""})
        EXPECT_EQ(CompositeBuilding::CreateConstruction(1, Vec3{Fx(500), Fx(500), TFixp{}}, pszName, CQSID()),
                  nullptr)
            << pszName;
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000);
}

struct TurnCase
{
    const char* m_pszName;
    double m_dRoll, m_dPitch, m_dYaw;
};

const TurnCase s_aTurnCases[] = {
    {"AQuarterTurnAboutTheVerticalAxis", 0, 0, 90},
    {"RollPitchAndYaw", 30, 45, 60},
};

class CompositeTurnTest : public CompositeConstructionTest, public ::testing::WithParamInterface<TurnCase>
{
};

// R = Rz(yaw) Rx(pitch) Ry(roll) in the scene engine's row form (Rz(a) =
// [[c, s, 0], [-s, c, 0], [0, 0, 1]]), worked in doubles: a quarter turn
// takes the wing's (200, 0, 0) to (0, -200, 0).
TEST_P(CompositeTurnTest, TurningTheSiteTurnsTheOffsetsAndAddsTheAngles)
{
    const TurnCase& c = GetParam();
    Faction(1)->GetRes().m_iRes = 1000;
    CCompositeConstruction* pSite = Hall(500, 500);
    ASSERT_NE(pSite, nullptr);
    const TFixp xRoll = Fx(c.m_dRoll);
    const TFixp xPitch = Fx(c.m_dPitch);
    const TFixp xYaw = Fx(c.m_dYaw);
    {
        CompositeLogicSection kSection;
        pSite->SetAngles(xRoll, xPitch, xYaw);
    }

    const double kPi = 3.14159265358979323846;
    const double r = c.m_dRoll * kPi / 180, p = c.m_dPitch * kPi / 180, y = c.m_dYaw * kPi / 180;
    const double Z[3][3] = {{std::cos(y), std::sin(y), 0}, {-std::sin(y), std::cos(y), 0}, {0, 0, 1}};
    const double X[3][3] = {{1, 0, 0}, {0, std::cos(p), std::sin(p)}, {0, -std::sin(p), std::cos(p)}};
    const double Y[3][3] = {{std::cos(r), 0, -std::sin(r)}, {0, 1, 0}, {std::sin(r), 0, std::cos(r)}};
    double XY[3][3] = {}, R[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                XY[i][j] += X[i][k] * Y[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                R[i][j] += Z[i][k] * XY[k][j];
    const TCompositeItem& kWing = pSite->GetPartEntries()[0].m_kCurrent;
    EXPECT_NEAR(CompD(kWing.m_kOffset.x), R[0][0] * 200, 0.02);
    EXPECT_NEAR(CompD(kWing.m_kOffset.y), R[1][0] * 200, 0.02);
    EXPECT_NEAR(CompD(kWing.m_kOffset.z), R[2][0] * 200, 0.02);
    if (c.m_dYaw == 90 && c.m_dRoll == 0) {
        EXPECT_NEAR(CompD(kWing.m_kOffset.x), 0.0, 0.02);
        EXPECT_NEAR(CompD(kWing.m_kOffset.y), -200.0, 0.02);
    }
    EXPECT_EQ(kWing.m_xYaw, Fx(c.m_dYaw) + FixpFromInt(5));
    EXPECT_EQ(kWing.m_xRoll, xRoll);
    EXPECT_EQ(kWing.m_xPitch, xPitch);
    // The decal's (0, 200, 0) turns alike; its rotation is the yaw in
    // radians plus its own.
    const TCompositeItem& kField = pSite->GetDecalEntries()[0].m_kCurrent;
    EXPECT_NEAR(CompD(kField.m_kOffset.x), R[0][1] * 200, 0.02);
    EXPECT_NEAR(CompD(kField.m_kOffset.y), R[1][1] * 200, 0.02);
    EXPECT_NEAR(CompD(kField.m_xRotation), y + 0.5, 1e-4);
    // The site itself turns by its main part's angles as well (yaw + 10),
    // and takes the main part's scale.
    TFixp xScale{};
    pSite->GetScale(xScale);
    EXPECT_EQ(xScale, FixpFromInt(2));
    if (c.m_dRoll == 0 && c.m_dPitch == 0) {
        const Mat3 kRot = pSite->GetRotation();
        const double dYaw = (c.m_dYaw + 10) * kPi / 180;
        EXPECT_NEAR(CompD(kRot.m[0][0]), std::cos(dYaw), 1e-4);
        EXPECT_NEAR(CompD(kRot.m[0][1]), std::sin(dYaw), 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, CompositeTurnTest, ::testing::ValuesIn(s_aTurnCases),
                         [](const ::testing::TestParamInfo<TurnCase>& info) { return info.param.m_pszName; });

// At completion the wing stands at the site plus its turned offset for the
// site's faction, turned, with its own scale kept (the description gives
// none); only the decal of a registered decal class is made. Ending the
// site leaves them standing.
TEST_F(CompositeConstructionTest, CompletionMakesThePartsAndTheDecalsOfADecalClass)
{
    Faction(1)->GetRes().m_iRes = 1000;
    CCompositeConstruction* pMade = Hall(500, 500);
    ASSERT_NE(pMade, nullptr);
    {
        CompositeLogicSection kSection;
        pMade->SetAngles(TFixp{}, TFixp{}, FixpFromInt(90));
    }
    const size_t nDecalsBefore = m_pMap->GetDecals().size();
    CConstruction* pSite = pMade;
    RunToCompletion(pSite);
    ASSERT_EQ(pSite, nullptr);
    const std::vector<Building*> vecHall = Buildings("TestCompositeHall");
    ASSERT_EQ(vecHall.size(), 1u);
    const std::vector<Building*> vecWing = Buildings("TestCompositeWing");
    ASSERT_EQ(vecWing.size(), 1u);
    EXPECT_EQ(vecWing[0]->GetFaction(), 1);
    EXPECT_NEAR(CompD(vecWing[0]->GetPosition().x), 500.0, 0.05);
    EXPECT_NEAR(CompD(vecWing[0]->GetPosition().y), 300.0, 0.05);
    TFixp xScale{};
    vecWing[0]->GetScale(xScale);
    EXPECT_NE(xScale, TFixp{});
    const Mat3 kRot = vecWing[0]->GetRotation();
    EXPECT_NEAR(CompD(kRot.m[0][0]), std::cos(95 * 3.14159265358979323846 / 180), 1e-4);
    CompositeBuilding* pHall = CompositeBuilding::DynamicCast(vecHall[0]);
    ASSERT_NE(pHall, nullptr);
    ASSERT_EQ(pHall->GetPartHandles().size(), 1u);
    EXPECT_EQ(pHall->GetPartHandles()[0], vecWing[0]->GetHandle());
    ASSERT_EQ(pHall->GetParts().size(), 1u);
    EXPECT_NEAR(CompD(pHall->GetParts()[0].m_x), 700.0, 0.05);   // (0, 200) turned to (200, 0)
    EXPECT_NEAR(CompD(pHall->GetParts()[0].m_y), 500.0, 0.05);
    ASSERT_EQ(m_pMap->GetDecals().size(), nDecalsBefore + 1);
    const CDecal* pDecal = m_pMap->GetDecals().back();
    EXPECT_EQ(pDecal->m_iLayer, 4);
    EXPECT_NEAR(pDecal->m_afPos[0], 700.0f, 0.05f);
    EXPECT_NEAR(pDecal->m_fAngle, 3.14159265f / 2 + 0.5f, 1e-4f);
}

// The farm's fields come from its description: twelve spots around three
// fields once its site is complete.
TEST_F(CompositeConstructionTest, AFarmSiteBecomesAFarmWithSpotsAroundItsFields)
{
    Faction(1)->GetRes().m_iRes = 1000;
    Deposit(1000, 1000);
    CConstruction* pSite = CConstruction::DynamicCast(
        CompositeBuilding::CreateConstruction(1, Vec3{Fx(1000), Fx(1000), TFixp{}}, "TestCompositeFarm", CQSID()));
    ASSERT_NE(pSite, nullptr);
    RunToCompletion(pSite);
    ASSERT_EQ(pSite, nullptr);
    const std::vector<Building*> vec = Buildings("TestCompositeFarm");
    ASSERT_EQ(vec.size(), 1u);
    Farm* pFarm = Farm::DynamicCast(vec[0]);
    ASSERT_NE(pFarm, nullptr);
    ASSERT_EQ(pFarm->GetSpotCount(), 12);
    // Spot 5: the second field (1000, 1400) at 90 degrees, radius 100.
    EXPECT_NEAR(CompD(pFarm->GetSpot(5).x), 1100.0, 0.05);
    EXPECT_NEAR(CompD(pFarm->GetSpot(5).y), 1400.0, 0.05);
}

// A construct order whose "construction" is the composite site's class
// builds through the composite description.
TEST_F(CompositeConstructionTest, AConstructOrderBuildsACompositeSiteThroughItsDescription)
{
    Faction(1)->GetRes().m_iRes = 1000;
    Deposit(1500, 1500);
    Actor* pBuilder = Make("TestHallBuilder", 1200, 1500, 1);
    ASSERT_NE(pBuilder, nullptr);
    CAction* pBuild = pBuilder->FindAction(K("BuildHall"));
    ASSERT_NE(pBuild, nullptr);
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    CQVarObject::SetXPoint3(Fx(1500), Fx(1500), Fx(0), *pParams, K("pt"));
    bool bBuilt = false;
    {
        CompositeLogicSection kSection;
        bBuilt = pBuild->Execute(pParams);
    }
    int_ kHandle;
    const bool bHandle = pParams->GetVar(K("h"), kHandle);
    pParams->Release();
    ASSERT_TRUE(bBuilt);
    ASSERT_TRUE(bHandle);
    CCompositeConstruction* pSite =
        CCompositeConstruction::DynamicCast(FindObjectByID(static_cast<uint32_t>(kHandle.m_iValue)));
    ASSERT_NE(pSite, nullptr);
    EXPECT_EQ(pSite->GetPartEntries().size(), 1u);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 900);
    CAction::ClearTemplates();
}
