// The first fight: a trooper against the dummy, and three troopers against
// two brutes, ordered only through written action events and fought out by
// the unit programs, the weapon controllers and their instant shots.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Src/Game/ActorStates.h"
#include "Src/Game/WeaponController.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestLogChannel.h"
#include "tests/actor/ForcesFixture.h"

namespace
{
std::string ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ProgramOf(Actor& kActor)
{
    CLuaController* pController = kActor.GetLuaController(false);
    if (!pController)
        return "";
    char acName[64] = "";
    pController->GetProgram().ToString(acName, sizeof(acName));
    return acName;
}
}  // namespace

class TwoForcesTest : public ForcesFixture
{
};

// A trooper ordered to attack the dummy kills it with two shots a second
// apart; the dummy's old handle names nothing; the trooper idles again with
// 100 (the kill) + 5 (an enemy died in sight) + 1 % of the 50 damage dealt.
TEST_F(TwoForcesTest, ATrooperKillsTheDummyWithTwoShotsASecondApart)
{
    const std::string strLog = m_strFolder + "/err.log";
    TestLogChannel kErrors("ERR", strLog.c_str());
    Actor* pTrooper = Make("Trooper", 500, 500, 1);
    Actor* pDummy = Make("Dummy", 900, 500, 2);
    ASSERT_NE(pTrooper, nullptr);
    ASSERT_NE(pDummy, nullptr);
    CWeaponController* pWeapon = pTrooper->GetWeapon();
    ASSERT_NE(pWeapon, nullptr);
    ASSERT_NE(pWeapon->GetFireNode(), nullptr);
    EXPECT_EQ(pDummy->GetCurHull(), FixpFromInt(50));
    const uint32_t hDummy = pDummy->CMapObject::GetHandle();
    ASSERT_TRUE(OrderAttack({pTrooper}, *pDummy));
    EXPECT_EQ(m_Queue.m_lstRecorded.size(), 1u);
    std::vector<std::pair<int, double>> lstChanges;
    TFixp xLast = pDummy->GetCurHull();
    for (int iStep = 1; iStep <= 200 && lstChanges.size() < 2; ++iStep) {
        Step(iStep);
        if (pDummy->GetCurHull() != xLast) {
            xLast = pDummy->GetCurHull();
            lstChanges.emplace_back(iStep, FixpToDouble(xLast));
        }
    }
    ASSERT_EQ(lstChanges.size(), 2u);
    EXPECT_EQ(lstChanges[0].second, 25.0);
    EXPECT_EQ(lstChanges[1].second, 0.0);
    EXPECT_EQ(lstChanges[1].first - lstChanges[0].first, 20);
    EXPECT_TRUE(pDummy->IsDead());
    EXPECT_EQ(FindObjectByID(hDummy), nullptr);
    for (int iStep = 201; iStep <= 240; ++iStep)
        Step(iStep);
    EXPECT_EQ(ProgramOf(*pTrooper), "PrgIdle");
    EXPECT_EQ(pTrooper->GetXP(), FixpFromDouble(105.5));
    // One command of faction 1 went through the queue.
    EXPECT_EQ(m_Queue.m_lstRecorded.size(), 1u);
    kErrors.Close();
    EXPECT_EQ(ReadAll(strLog), "");
}
