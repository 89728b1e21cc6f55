// The game module's selection commands on the actor tests' map: the next
// worker and every unit that can move.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Game/Actor.h"
#include "Src/Game/CRecordingSelectionSet.h"
#include "tests/actor/ActionFixture.h"
#include "tests/gameapp/GameModuleCall.h"

namespace
{
class GameModuleSelectionTest : public ActionFixture
{
protected:
    // The yard is movable and has a Move action but is a Building, so it shows whether SelectAll
    // tells units from other things that can move.
    void AddDataFiles(const std::string& strData) override
    {
        ActionFixture::AddDataFiles(strData);
        std::ofstream(strData + "/db/test/selection_yard.dt") << "Building yard {\n\thull = 100\n\tmovable = 1\n\tactions {\n"
                                                                 "\t\tMove;\n\t}\n}\n";
    }
    void SetUp() override
    {
        ActionFixture::SetUp();
        // The set is given the address of a member of this fixture, so TearDown takes it out again
        // before the fixture goes away.
        CRecordingSelectionSet::Set(&m_Selection);
    }
    void TearDown() override
    {
        CRecordingSelectionSet::Set(nullptr);
        ActionFixture::TearDown();
    }
    void Select(std::initializer_list<CMapObject*> kObjects)
    {
        m_Selection.Clear();
        for (CMapObject* p : kObjects)
            m_Selection.Add(p);
    }
    CRecordingSelectionSet m_Selection;
};

TEST_F(GameModuleSelectionTest, TheNextWorkerWrapsAndAnythingElseStartsAtTheFirst)
{
    Actor* w1 = Make("Worker", 500, 500, 1);
    Actor* w2 = Make("Worker", 700, 500, 1);
    Actor* w3 = Make("Worker", 900, 500, 1);
    Actor* pBoss = Make("commander", 1100, 500, 1);
    Actor* pForeign = Make("Worker", 1300, 500, 2);
    ASSERT_TRUE(w1 && w2 && w3 && pBoss && pForeign);
    using TMembers = std::vector<CMapObject*>;
    // Each row gives the selection before the call, the Lua argument and the selection expected
    // after it. From w3 the choice wraps to w1, and two selected workers start again at w1. A nil
    // argument acts like false, while true takes all three own workers. A selected worker of
    // faction 2 leaves the selection empty.
    struct
    {
        std::vector<CMapObject*> kBefore;
        const char* pszAll;
        TMembers kAfter;
    } const akCases[] = {
        {{w3}, "false", {w1}},        {{w1}, "false", {w2}},          {{w2}, "nil", {w3}},
        {{pBoss}, "false", {w1}},     {{w1, w2}, "false", {w1}},      {{}, "false", {w1}},
        {{pForeign}, "false", {}},    {{pBoss}, "true", {w1, w2, w3}},
    };
    for (const auto& c : akCases)
    {
        m_Selection.Clear();
        for (CMapObject* p : c.kBefore)
            m_Selection.Add(p);
        // Read after the row's selection is built, so that only the command's own notification is
        // counted. There must be exactly one, even when three workers are selected.
        const int iNotifications = m_Selection.m_iNotifications;
        EXPECT_TRUE(CallModule("SelectNextWorker", c.pszAll).empty());
        EXPECT_EQ(m_Selection.GetMembers(), c.kAfter) << c.kBefore.size() << " " << c.pszAll;
        EXPECT_EQ(m_Selection.m_iNotifications, iNotifications + 1);
    }
}

TEST_F(GameModuleSelectionTest, SelectAllTakesTheLivingOwnUnitsThatMove)
{
    Actor* pBoss = Make("commander", 500, 500, 1);
    Actor* pPlain = Make("plain", 700, 500, 1);
    Actor* pDead = Make("commander", 900, 500, 1);
    Actor* pYard = Make("yard", 1500, 1500, 1);
    Actor* pMover = Make("mover", 1100, 500, 1);
    Actor* pEnemy = Make("commander", 1300, 500, 2);
    ASSERT_TRUE(pBoss && pPlain && pDead && pYard && pMover && pEnemy);
    ASSERT_NE(pYard->FindAction(K("Move")), nullptr);
    // Only the state bit is added, so the commander stays on the map and its being dead is what
    // rules it out.
    pDead->SetStateBits(pDead->GetStateBits() | CMapObject::STATE_DEAD);
    // Starting with the enemy selected shows that SelectAll replaces the old selection instead of
    // adding to it.
    Select({pEnemy});
    EXPECT_TRUE(CallModule("SelectAll", "").empty());
    // The yard is missing although the check above found its Move action, so having that action is
    // not enough. The two units come in the order they were made.
    EXPECT_EQ(m_Selection.GetMembers(), (std::vector<CMapObject*>{pBoss, pMover}));
}
}  // namespace
