// The default construction data: what tools/make_construction_models.py
// writes is committed byte for byte and loads; the production buildings
// grow through four phases on a deposit; the farm's description builds a
// farm with its three fields; the cancel action's template is there.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Game/Actions/ActionKinds.h"
#include "Src/Game/Buildings/CompositeConstruction.h"
#include "Src/Game/Buildings/Farm.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQDeterministic.h"
#include "tests/Game/Buildings/ConstructionFixture.h"
#include "tests/TestPython.h"

namespace
{
// Binary mode keeps line ends as they are, so the comparisons below are byte for byte. A path that
// cannot be opened gives an empty string rather than an error, and so shows up as a mismatch
// against a file with content.
std::string ConstructionDataFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds the repository's default data to the test sites of the base fixture, so these tests check
// the descriptions the game itself loads.
class ConstructionDataTest : public ConstructionFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ConstructionFixture::AddDataFiles(strData);
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        // Without the recursive option this takes the files directly in the folder and leaves out
        // its subfolders.
        std::filesystem::copy(strRepository + "db/Composite", strData + "/db/Composite");
        // copy_file does not create missing parent folders, so both must exist before the copies
        // below.
        std::filesystem::create_directories(strData + "/db/terrain");
        std::filesystem::create_directories(strData + "/db/actions");
        std::filesystem::copy_file(strRepository + "db/terrain/decals.tsv", strData + "/db/terrain/decals.tsv");
        std::filesystem::copy_file(strRepository + "db/actions/construction.dt",
                                   strData + "/db/actions/construction.dt");
    }
    // Steps the site until it ends or iSteps have passed, and returns the step after the last one
    // run. The pointer is taken by reference because Step destroys a finished site and sets it to
    // null; that ends the loop and tells the caller the site is gone.
    int Run(CConstruction*& rpSite, int iSteps)
    {
        CQDeterministic::Enter();
        // On from the map's time: each site starts where the last ended.
        const int iFirst = FixpToIntTrunc(m_pMap->GetLogicTime() * FixpFromInt(20)) + 1;
        // Step n stands for the time n / 20 s, so a map at 3 s goes on with step 61 and a map at 0
        // starts with step 1.
        int iStep = iFirst;
        for (; rpSite && iStep < iFirst + iSteps; ++iStep)
            Step(rpSite, iStep);
        CQDeterministic::Leave();
        return iStep;
    }
};
}  // namespace

TEST(ConstructionModels, TheToolWritesTheCommittedModelsAndTheyLoad)
{
    // True when the engine library was not yet running; only then does the end of the test shut it
    // down, so a start made elsewhere is left in place.
    const bool bStarted = !NiMainIsStarted();
    NiMainStartup();
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    std::random_device rd;
    // The random number keeps test runs on the same machine from writing into one another's
    // folder.
    const std::string strOut =
        (std::filesystem::temp_directory_path() / ("quandor_construction_" + std::to_string(rd()))).string();
    const std::string strCommand = TestPython() + " " + strRoot + "/tools/make_construction_models.py " + strOut +
                                   "/models " + strOut + "/decals";
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    int iModels = 0;
    // The loop covers what the tool wrote, so a model it failed to write would go unnoticed here;
    // the count after the loop catches that.
    for (const auto& kEntry : std::filesystem::directory_iterator(strOut + "/models")) {
        const std::string strName = kEntry.path().filename().string();
        const std::string strData = ConstructionDataFile(kEntry.path().string());
        EXPECT_EQ(strData, ConstructionDataFile(strRoot + "/data/models/buildings/" + strName)) << strName;
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(strData.data(), strData.size())) << strName;
        // Loading alone is not enough: the first object in the stream must be a node, the root of
        // the model.
        EXPECT_NE(DynamicCast<NiNode>(kStream.GetObjectAt(0)), nullptr) << strName;
        ++iModels;
    }
    // Seven buildings with a site and three phase models, four new ones
    // with a safe area.
    EXPECT_EQ(iModels, 7 * 4 + 4 * 2);
    const std::string strField = ConstructionDataFile(strOut + "/decals/farm_field.bmp");
    EXPECT_EQ(strField, ConstructionDataFile(strRoot + "/data/terrain/decals/farm_field.bmp"));
    // A 54-byte header and 64 rows of 64 pixels at 3 bytes: 54 + 12288 = 12342. A row of 192 bytes
    // is a multiple of 4, so BMP adds no padding.
    ASSERT_EQ(strField.size(), 54u + 64u * 64u * 3u);
    EXPECT_EQ(strField.substr(0, 2), "BM");
    // With an error code the removal reports failure without throwing, so a leftover folder does
    // not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(strOut, ec);
    if (bStarted)
        NiMainShutdown();
}

// "300r60t" and its kin: four phases with "perc" 0, 30, 0 and a ring of
// four spots, on a deposit; complete after the building time.
TEST_F(ConstructionDataTest, TheProductionBuildingsGrowThroughFourPhases)
{
    const struct
    {
        const char* m_pszId;
        int m_iFaction;
        int m_iRes;
        // Building time in seconds; at 20 steps a second, 60 s are 1200 steps.
        int m_iTime;
    } aCases[] = {{"VehicleControl", 1, 300, 60}, {"Shrine", 2, 280, 55}, {"Breeder", 3, 320, 65}};
    int i = 0;
    for (const auto& c : aCases) {
        Faction(c.m_iFaction)->GetRes().m_iRes = 1000;
        // The sites stand at x 400, 1200 and 2000, each on a deposit of its own.
        CConstruction* pSite = SiteOnDeposit(c.m_pszId, 400 + 800 * i++, 400, c.m_iFaction);
        ASSERT_NE(pSite, nullptr) << c.m_pszId;
        EXPECT_EQ(Faction(c.m_iFaction)->GetRes().m_iRes, 1000 - c.m_iRes) << c.m_pszId;
        EXPECT_EQ(pSite->GetBuildTime(), FixpFromInt(c.m_iTime)) << c.m_pszId;
        ASSERT_EQ(pSite->GetPhaseCount(), 4) << c.m_pszId;
        // Phase 2 asks for 30 %, and the phases with 0 share the rest evenly: (1 - 0.30) / 2 =
        // 0.35.
        EXPECT_NEAR(FixpDetail::ToFloat(pSite->GetPhaseShare(1)), 0.35, 1e-5) << c.m_pszId;
        EXPECT_NEAR(FixpDetail::ToFloat(pSite->GetPhaseShare(2)), 0.30, 1e-5) << c.m_pszId;
        EXPECT_EQ(pSite->GetSpots().size(), 4u) << c.m_pszId;
        EXPECT_NE(pSite->GetModel(), nullptr) << c.m_pszId;
        // Two steps more than the building time, since the site ends only after it is full. Run
        // sets pSite to null when that happens.
        Run(pSite, c.m_iTime * 20 + 2);
        EXPECT_EQ(pSite, nullptr) << c.m_pszId;
        EXPECT_EQ(Buildings(c.m_pszId).size(), 1u) << c.m_pszId;
    }
}

// The barn is the main part; the three fields lie 450 north, east and west
// of it, each with two spots 100 from its centre (angle 0 is +y).
TEST_F(ConstructionDataTest, TheFarmIsBuiltWithItsThreeFields)
{
    Faction(2)->GetRes().m_iRes = 1000;
    Deposit(2000, 2000);
    // The call returns a more general type, so the cast also checks that the main part is a real
    // construction site.
    CConstruction* pSite = CConstruction::DynamicCast(
        CompositeBuilding::CreateConstruction(2, Vec3{Fx(2000), Fx(2000), TFixp{}}, "Farm", K("Farm")));
    ASSERT_NE(pSite, nullptr);
    // The farm costs 150, taken once for the barn and its fields together.
    EXPECT_EQ(Faction(2)->GetRes().m_iRes, 850);
    Run(pSite, 30 * 20 + 2);
    ASSERT_EQ(pSite, nullptr);
    const std::vector<Building*> vec = Buildings("Farm");
    ASSERT_EQ(vec.size(), 1u);
    Farm* pFarm = Farm::DynamicCast(vec[0]);
    ASSERT_NE(pFarm, nullptr);
    ASSERT_EQ(pFarm->GetSpotCount(), 6);
    // Two spots for each field, in the order north, east, west. The north field's centre is (2000,
    // 2450), so its spots lie at y 2550 and 2350; the east one's is (2450, 2000), with spots at y
    // 2100 and 1900.
    const double adX[6] = {2000, 2000, 2450, 2450, 1550, 1550};
    const double adY[6] = {2550, 2350, 2100, 1900, 2100, 1900};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(FixpDetail::ToFloat(pFarm->GetSpot(k).x), adX[k], 0.05) << k;
        EXPECT_NEAR(FixpDetail::ToFloat(pFarm->GetSpot(k).y), adY[k], 0.05) << k;
    }
    EXPECT_EQ(pFarm->GetRoutes().m_iFoodPerTransport, 10);
}

TEST_F(ConstructionDataTest, TheCancelActionHasItsTemplate)
{
    CAction::CTemplate* pCancel = CAction::FindTemplate(K("CancelConstruction"));
    ASSERT_NE(pCancel, nullptr);
    EXPECT_EQ(pCancel->m_pClass, &CCancelConstructionAction::s_ClassRecord);
    // Templates are held by the class, not by this fixture, so they are dropped here to keep them
    // out of later tests.
    CAction::ClearTemplates();
}
