// The default forces' models: what tools/make_unit_models.py writes is
// committed byte for byte, and each loads through the scene stream with the
// nodes the weapon and the impacts look for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTriShape.h"
#include "tests/TestPython.h"

namespace
{
std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int CountNamed(NiAVObject* pNode, const char* pszName)
{
    if (!pNode)
        return 0;
    int n = pNode->GetName() && std::strcmp(pNode->GetName(), pszName) == 0 ? 1 : 0;
    if (NiNode* pAsNode = DynamicCast<NiNode>(pNode))
        for (uint32_t i = 0; i < pAsNode->GetArrayCount(); ++i)
            n += CountNamed(pAsNode->GetAt(i), pszName);
    return n;
}

// Runs the tool into a fresh folder (removed afterwards) with the scene
// engine started.
class UnitModels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bStarted = !NiMainIsStarted();
        NiMainStartup();
        std::random_device rd;
        m_strOut = (std::filesystem::temp_directory_path() / ("quandor_units_" + std::to_string(rd()))).string();
        const std::string strCommand = TestPython() + " " + m_strRoot + "/tools/make_unit_models.py " + m_strOut;
        ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_strOut, ec);
        if (m_bStarted)
            NiMainShutdown();
    }

    // The committed model is what the tool wrote and loads; the check runs
    // on its root.
    template <class TCheck>
    void CheckCommitted(const char* pszName, TCheck&& fnCheck)
    {
        const std::string strCommitted = ReadFile(m_strRoot + "/data/models/units/" + pszName);
        ASSERT_FALSE(strCommitted.empty()) << pszName;
        EXPECT_EQ(ReadFile(m_strOut + "/" + pszName), strCommitted) << pszName;
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(strCommitted.data(), strCommitted.size())) << kStream.GetErrorText();
        NiNode* pRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pRoot, nullptr) << pszName;
        fnCheck(pRoot);
    }

    const std::string m_strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    std::string m_strOut;
    bool m_bStarted = false;
};
}  // namespace

TEST_F(UnitModels, TheToolWritesTheCommittedModelsAndEachLoadsWithItsNodes)
{
    for (const char* pszName : {"trooper.nif", "brute.nif", "dummy.nif", "turret.nif"}) {
        const bool bTurret = std::strcmp(pszName, "turret.nif") == 0;
        const std::string strWritten = ReadFile(m_strOut + "/" + pszName);
        const std::string strCommitted = ReadFile(m_strRoot + "/data/models/units/" + pszName);
        ASSERT_FALSE(strCommitted.empty()) << pszName;
        EXPECT_EQ(strWritten, strCommitted) << pszName;
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(strCommitted.data(), strCommitted.size())) << kStream.GetErrorText();
        ASSERT_EQ(kStream.GetTopObjectCount(), 1u);
        NiNode* pRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pRoot, nullptr) << pszName;
        EXPECT_NE(DynamicCast<NiTriShape>(pRoot->GetObjectByName("Body")), nullptr) << pszName;
        // The turret's three muzzles stand where the others' one does.
        for (const char* pszFire : bTurret ? std::vector<const char*>{"fire1", "fire2", "fire3"}
                                           : std::vector<const char*>{"fire"}) {
            NiNode* pFire = DynamicCast<NiNode>(pRoot->GetObjectByName(pszFire));
            ASSERT_NE(pFire, nullptr) << pszName << " " << pszFire;
            EXPECT_EQ(pFire->GetChildCount(), 1u) << pszName << " " << pszFire;
        }
        EXPECT_EQ(CountNamed(pRoot, "fire"), bTurret ? 0 : 1) << pszName;
        EXPECT_EQ(CountNamed(pRoot, "pt_impact"), 2) << pszName;
        EXPECT_EQ(CountNamed(pRoot, "pt_top"), 1) << pszName;
    }
}

TEST_F(UnitModels, TheLeverIsAPostWithAHandle)
{
    CheckCommitted("lever.nif", [](NiNode* pRoot) {
        EXPECT_NE(DynamicCast<NiTriShape>(pRoot->GetObjectByName("Body")), nullptr);
        EXPECT_EQ(CountNamed(pRoot, "handle"), 1);
        EXPECT_EQ(CountNamed(pRoot, "pt_top"), 1);
        EXPECT_EQ(CountNamed(pRoot, "fire"), 0);
    });
}

// The trooper's and the brute's animation descriptions and clips: what the
// tool writes is committed byte for byte.
TEST_F(UnitModels, TheToolWritesTheCommittedAnimations)
{
    for (const char* pszUnit : {"trooper", "brute"}) {
        std::vector<std::string> lstNames = {std::string(pszUnit) + ".kfm", std::string(pszUnit) + ".nif.dt"};
        for (const char* pszClip : {"idle", "run", "run_left", "run_right", "turn", "shoot"})
            lstNames.push_back(std::string(pszUnit) + "_" + pszClip + ".kf");
        for (const std::string& strName : lstNames) {
            const std::string strCommitted = ReadFile(m_strRoot + "/data/models/units/" + strName);
            ASSERT_FALSE(strCommitted.empty()) << strName;
            EXPECT_EQ(ReadFile(m_strOut + "/" + strName), strCommitted) << strName;
        }
    }
}

// The commanders and the builders: the tool's output is committed, each
// loads with its body, one muzzle, two impact points and a top.
TEST_F(UnitModels, TheLeadersAndBuildersAreCommittedWithTheTroopsNodes)
{
    for (const char* pszName : {"commander.nif", "highpriest.nif", "master.nif", "technician.nif", "worker.nif"}) {
        CheckCommitted(pszName, [pszName](NiNode* pRoot) {
            EXPECT_NE(DynamicCast<NiTriShape>(pRoot->GetObjectByName("Body")), nullptr) << pszName;
            EXPECT_EQ(CountNamed(pRoot, "fire"), 1) << pszName;
            EXPECT_EQ(CountNamed(pRoot, "pt_impact"), 2) << pszName;
            EXPECT_EQ(CountNamed(pRoot, "pt_top"), 1) << pszName;
        });
    }
}

// The mutants' and the battle yamu's models: committed as the tool writes
// them; the guardian carries its three charge nodes, the yamu's description
// names its five attack clips.
TEST_F(UnitModels, TheMutantsAndTheYamuAreCommittedWithTheirNodesAndAttacks)
{
    for (const char* pszName : {"stoneghost.nif", "guardian.nif", "guardian_charge.nif", "battleyamu.nif"}) {
        const std::string strCommitted = ReadFile(m_strRoot + "/data/models/units/" + pszName);
        ASSERT_FALSE(strCommitted.empty()) << pszName;
        EXPECT_EQ(ReadFile(m_strOut + "/" + pszName), strCommitted) << pszName;
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(strCommitted.data(), strCommitted.size())) << kStream.GetErrorText();
        NiNode* pRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pRoot, nullptr) << pszName;
        EXPECT_EQ(CountNamed(pRoot, "fire"), 1) << pszName;
        const bool bGuardian = std::strcmp(pszName, "guardian.nif") == 0;
        for (const char* pszCharge : {"charge_01", "charge_02", "charge_03"})
            EXPECT_EQ(CountNamed(pRoot, pszCharge), bGuardian ? 1 : 0) << pszName << " " << pszCharge;
    }
    const std::string strKfm = ReadFile(m_strRoot + "/data/models/units/battleyamu.kfm");
    EXPECT_EQ(ReadFile(m_strOut + "/battleyamu.kfm"), strKfm);
    for (const char* pszClip : {"HEAD_ATTACK", "trample_front_left", "trample_front_right", "trample_rear_left",
                                "trample_rear_right", "idle", "run", "shoot"}) {
        const std::string strFile = std::string("battleyamu_") + pszClip + ".kf";
        EXPECT_NE(strKfm.find(std::string("#") + pszClip + "#" + strFile), std::string::npos) << pszClip;
        const std::string strCommitted = ReadFile(m_strRoot + "/data/models/units/" + strFile);
        ASSERT_FALSE(strCommitted.empty()) << strFile;
        EXPECT_EQ(ReadFile(m_strOut + "/" + strFile), strCommitted) << strFile;
    }
}

// The missions' creatures and the drop's box: committed as the tool writes
// them, each with a body and the nodes where shots leave and hits show.
TEST_F(UnitModels, TheCreaturesAreCommittedWithTheTroopsNodes)
{
    for (const char* pszName : {"scavenger.nif", "scavengerqueen.nif", "artifact.nif"}) {
        CheckCommitted(pszName, [pszName](NiNode* pRoot) {
            EXPECT_NE(DynamicCast<NiTriShape>(pRoot->GetObjectByName("Body")), nullptr) << pszName;
            EXPECT_EQ(CountNamed(pRoot, "fire"), 1) << pszName;
            EXPECT_EQ(CountNamed(pRoot, "pt_impact"), 2) << pszName;
            EXPECT_EQ(CountNamed(pRoot, "pt_top"), 1) << pszName;
        });
    }
}

// The humans' radar tower: committed as the tool writes it, a body with two
// impact points and a top, and no muzzle.
TEST_F(UnitModels, TheRadarTowerIsCommittedWithItsBodyAndNoMuzzle)
{
    CheckCommitted("radar_tower.nif", [](NiNode* pRoot) {
        EXPECT_NE(DynamicCast<NiTriShape>(pRoot->GetObjectByName("Body")), nullptr);
        EXPECT_EQ(CountNamed(pRoot, "pt_impact"), 2);
        EXPECT_EQ(CountNamed(pRoot, "pt_top"), 1);
        EXPECT_EQ(CountNamed(pRoot, "fire"), 0);
    });
}
