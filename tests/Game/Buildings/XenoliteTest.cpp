// Xenolite: a deposit never frees its outline and is not selectable on
// mission maps; a starter waits its drawn time, appears and is replaced by
// a deposit, and without "wait_time" does not start.
#include "Src/Game/Buildings/Xenolite.h"

#include <algorithm>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/AmbientFixture.h"

namespace
{
// Drives deposits and starters on the fixture's map and judges them by two records: the lines that
// m_Ambient collects and the objects an iteration of the map returns. Lines() and Deposits() read
// these back. The outline test clears the lines first so its counts start from zero, and the
// starter test calls UpdatePhase2 itself with times taken from GetPhaseEnd, so no real waiting is
// involved.
class XenoliteTest : public AmbientFixture
{
protected:
    // The deposits of the map, ended by the caller.
    std::vector<CXenolite*> Deposits()
    {
        std::vector<CXenolite*> vec;
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, &CXenolite::s_ClassRecord, false);
        while (CMapObject* p = it.Next())
            if (CXenolite* pDeposit = CXenolite::DynamicCast(p))
                vec.push_back(pDeposit);
        return vec;
    }
    int Lines(const char* pszLine)
    {
        // Counts by equality of the whole line, so an "unblock" does not add to the count of
        // "block".
        return static_cast<int>(std::count(m_Ambient.m_Lines.begin(), m_Ambient.m_Lines.end(), pszLine));
    }
};
}  // namespace

TEST_F(XenoliteTest, ADepositOnlyEverBlocksItsOutline)
{
    CXenolite* pDeposit = CXenolite::DynamicCast(MakeObject("Xenolite", 1000, 1000));
    ASSERT_NE(pDeposit, nullptr);
    // Drops what was recorded up to here; the counts below are running totals from this point, not
    // per call.
    m_Ambient.m_Lines.clear();
    pDeposit->SetPassable(false, true);
    EXPECT_EQ(Lines("unblock"), 0);
    pDeposit->SetPassable(true, true);
    EXPECT_EQ(Lines("block"), 1);
    pDeposit->Done();
    EXPECT_EQ(Lines("unblock"), 0) << "the outline stays cut after Done";

    // A plain actor frees its outline when done.
    Actor* pShell = Make("shell", 2000, 2000, 2);
    ASSERT_NE(pShell, nullptr);
    End(pShell);
    // The total since the clear: this one line is the shell's, and the deposit still has none.
    EXPECT_EQ(Lines("unblock"), 1);
}

TEST_F(XenoliteTest, ADepositIsNotSelectableOnMissionMaps)
{
    CXenolite* pDeposit = CXenolite::DynamicCast(MakeObject("Xenolite", 1000, 1000));
    Actor* pShell = Make("shell", 2000, 2000, 2);
    ASSERT_NE(pDeposit, nullptr);
    ASSERT_NE(pShell, nullptr);
    m_pMap->SetKind(CQSID("skirmish", true));
    // Compared with a plain actor on the same map, so the deposit has no rule of its own here.
    EXPECT_EQ(pDeposit->IsSelectable(), pShell->IsSelectable());
    m_pMap->SetKind(CQSID("mission", true));
    EXPECT_FALSE(pDeposit->IsSelectable());
}

TEST_F(XenoliteTest, AStarterWithoutWaitTimeDoesNotStart)
{
    CXenoliteStarter* pStarter = CXenoliteStarter::DynamicCast(MakeObject("TestXenoliteStarterBare", 1000, 1000));
    ASSERT_NE(pStarter, nullptr);
    EXPECT_FALSE(pStarter->IsStarted());
    EXPECT_EQ(pStarter->GetStateBits() & CMapObject::STATE_STARTED, 0u);
}

TEST_F(XenoliteTest, AStarterAppearsAfterItsWaitAndTurnsIntoADeposit)
{
    // Set before the starter is made, because its phase starts at the clock's time: 5, plus a wait
    // of 10 to 20, ends between 15 and 25.
    SetTime(5);
    CXenoliteStarter* pStarter = CXenoliteStarter::DynamicCast(MakeObject("TestXenoliteStarter", 1200, 1400));
    ASSERT_NE(pStarter, nullptr);
    EXPECT_TRUE(pStarter->IsStarted());
    EXPECT_FLOAT_EQ(pStarter->GetPhaseStart(), 5.0f);
    const float fEnd = pStarter->GetPhaseEnd();
    EXPECT_GE(fEnd, 15.0f);
    EXPECT_LE(fEnd, 25.0f);
    DeterminismRecord kRecord;
    // The end is drawn within a range, so it is recorded rather than compared with a constant.
    kRecord.Add("wait_end", fEnd);
    WriteDeterminism(kRecord);

    // A result below 4 means the starter goes on; 4 comes from the update that leaves the deposit
    // in its place.
    EXPECT_LT(pStarter->UpdatePhase2(Fx(fEnd - 0.05)), 4);
    EXPECT_FALSE(pStarter->IsAppearing());
    const int32_t iAppear = pStarter->UpdatePhase2(Fx(fEnd + 0.05));
    EXPECT_LT(iAppear, 4);
    EXPECT_TRUE(pStarter->IsAppearing());
    EXPECT_TRUE(Deposits().empty()) << "the deposit waits for the appear animation";
    const float fAppearEnd = pStarter->GetPhaseEnd();
    // The bound takes the same trip through fixed point as the time passed in, so rounding cannot
    // fail it.
    EXPECT_GE(fAppearEnd, float(FixpToDouble(Fx(fEnd + 0.05))));

    EXPECT_EQ(pStarter->UpdatePhase2(Fx(fAppearEnd + 0.1)), 4);
    const std::vector<CXenolite*> vecDeposits = Deposits();
    ASSERT_EQ(vecDeposits.size(), 1u);
    EXPECT_EQ(vecDeposits[0]->GetPosition().x, Fx(1200));
    EXPECT_EQ(vecDeposits[0]->GetPosition().y, Fx(1400));
    DestroyMapObject(vecDeposits[0]);
}
