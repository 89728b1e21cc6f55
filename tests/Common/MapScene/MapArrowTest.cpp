// The placed marker classes: a waypoint's fallbacks on its path's defaults,
// and a map arrow that shows while its condition holds.
#include <gtest/gtest.h>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Controllers/ConditionsController.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MissionMarkers.h"
#include "Src/Common/MapScene/MapArrow.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Common/World/MapObjectTestFixture.h"

namespace
{
CQSID AK(const char* pszName)
{
    return CQSID(pszName, true);
}

class MapArrowTest : public MapObjectFixture
{
protected:
    // A path of n waypoints linked in order.
    CBehaviorPath* MakePath(int n, std::vector<BehaviorWaypoint*>& rvecOut)
    {
        auto* pPath = new CBehaviorPath;
        pPath->SetVar(AK("name"), str(CQString("patrol")));
        m_pMap->GetNamedThings().AddBehaviorPath(pPath);
        for (int i = 0; i < n; i++)
        {
            auto* pWaypoint = BehaviorWaypoint::DynamicCast(
                Make("post", 100.0f * i, 100, 0.0f, nullptr, &BehaviorWaypoint::s_ClassRecord));
            EXPECT_NE(pWaypoint, nullptr);
            pWaypoint->SetPath(pPath);
            pPath->m_vecIds.push_back(static_cast<int32_t>(pWaypoint->GetHandle()));
            rvecOut.push_back(pWaypoint);
        }
        for (int i = 0; i + 1 < n; i++)
        {
            rvecOut[i]->SetNext(static_cast<int32_t>(rvecOut[i + 1]->GetHandle()));
            rvecOut[i + 1]->SetPrev(static_cast<int32_t>(rvecOut[i]->GetHandle()));
        }
        return pPath;
    }

    // Every controller's second phase, in list order.
    static int Step(CWorldObject& kObject, float fTime)
    {
        int iResult = 0;
        for (const auto& kEntry : kObject.GetControllers())
            if (!kEntry.m_bRemoved && kEntry.m_pController->IsActive())
                iResult |= kEntry.m_pController->UpdatePhase2(fTime);
        return iResult;
    }

    static bool HasArrowController(CMapObject& kArrow)
    {
        return kArrow.FindController(&CMapArrowController::s_ClassRecord) != nullptr;
    }
};
} // namespace

TEST_F(MapArrowTest, WaypointsFallBackOnTheirPath)
{
    std::vector<BehaviorWaypoint*> vecWaypoints;
    CBehaviorPath* pPath = MakePath(3, vecWaypoints);
    BehaviorWaypoint* pMiddle = vecWaypoints[1];
    fixp kRadius;
    // Neither the waypoint nor the path gives a radius.
    EXPECT_FALSE(pMiddle->GetVar(AK("waypoint_radius"), kRadius));
    pMiddle->SetVar(AK("waypoint_radius"), fixp(FixpFromInt(-1)));
    pPath->SetVar(AK("def_waypoint_radius"), fixp(FixpFromInt(300)));
    ASSERT_TRUE(pMiddle->GetVar(AK("waypoint_radius"), kRadius));
    EXPECT_EQ(kRadius.m_xValue, FixpFromInt(300));
    pMiddle->SetVar(AK("waypoint_radius"), fixp(FixpFromInt(120)));
    ASSERT_TRUE(pMiddle->GetVar(AK("waypoint_radius"), kRadius));
    EXPECT_EQ(kRadius.m_xValue, FixpFromInt(120));

    // "time_stay": the last of a clamped path stays 10 whatever its own.
    pPath->SetVar(AK("direction"), str(CQString("clamped")));
    pPath->SetVar(AK("def_time_stay"), fixp(FixpFromInt(4)));
    vecWaypoints[2]->SetVar(AK("time_stay"), fixp(FixpFromInt(3)));
    fixp kStay;
    ASSERT_TRUE(vecWaypoints[2]->GetVar(AK("time_stay"), kStay));
    EXPECT_EQ(kStay.m_xValue, FixpFromInt(10));
    ASSERT_TRUE(pMiddle->GetVar(AK("time_stay"), kStay));
    EXPECT_EQ(kStay.m_xValue, FixpFromInt(4));
    pMiddle->SetVar(AK("time_stay"), fixp(FixpFromInt(2)));
    ASSERT_TRUE(pMiddle->GetVar(AK("time_stay"), kStay));
    EXPECT_EQ(kStay.m_xValue, FixpFromInt(2));

    // "run": a negative own value falls back on the path.
    int_ kRun;
    pMiddle->SetVar(AK("run"), int_(-1));
    EXPECT_FALSE(pMiddle->GetVar(AK("run"), kRun));
    pPath->SetVar(AK("def_run"), int_(1));
    ASSERT_TRUE(pMiddle->GetVar(AK("run"), kRun));
    EXPECT_EQ(kRun.m_iValue, 1);
}

TEST_F(MapArrowTest, AnArrowWithoutItsConditionGetsNoController)
{
    CQVarObjectPtr spVars(new CQVarList);
    spVars->SetVar(AK("visible_condition"), sid(AK("NoSuchArrowCondition")));
    CMapObject* pArrow = Make("post", 300, 300, 0.0f, spVars.Get(), &CMapArrow::s_ClassRecord);
    ASSERT_NE(pArrow, nullptr);
    EXPECT_TRUE(pArrow->GetStateBits() & CMapObject::STATE_SILENT);
    EXPECT_FALSE(HasArrowController(*pArrow));
    EXPECT_FALSE(pArrow->IsHidden());
}

TEST_F(MapArrowTest, AnArrowShowsInTheStepItsConditionTurnsTrue)
{
    CQVarObjectPtr spVars(new CQVarList);
    spVars->SetVar(AK("visible_condition"), sid(AK("Shown")));
    CQVarObjectPtr spEntry = spVars->GetChild(AK("conditions"), true)->GetChild(AK("Shown"), true);
    spEntry->SetVar(AK("type"), sid(AK("Flag")));
    spEntry->SetVar(AK("name"), sid(AK("Shown")));
    CMapObject* pArrow = Make("post", 300, 300, 0.0f, spVars.Get(), &CMapArrow::s_ClassRecord);
    ASSERT_NE(pArrow, nullptr);
    ASSERT_TRUE(HasArrowController(*pArrow));
    CCondition* pShown = FindObjectCondition(AK("Shown"), pArrow->GetHandle());
    ASSERT_NE(pShown, nullptr);

    EXPECT_EQ(Step(*pArrow, 0.05f), 1);
    EXPECT_TRUE(pArrow->IsHidden());
    EXPECT_EQ(Step(*pArrow, 0.10f), 0);
    pShown->SetValue(true, FixpFromInt(1));
    EXPECT_EQ(Step(*pArrow, 0.15f), 1);
    EXPECT_FALSE(pArrow->IsHidden());
    pShown->SetValue(false, FixpFromInt(2));
    Step(*pArrow, 0.20f);
    EXPECT_TRUE(pArrow->IsHidden());
}
