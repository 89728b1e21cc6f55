// The capture controller: enemies alone near an object take it over after
// the capture time; defenders, neutrals and leaving capturers stop them.
#include "Src/Game/Buildings/CaptureController.h"

#include <string>
#include <vector>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Buildings/WorkSubjects.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Buildings/BuildingFixture.h"

namespace
{
// Records the gauges shown and removed.
class GaugeSubjects : public IWorkSubjects
{
public:
    // The returned pointer is only a token: the address of the shown counter is never null and is
    // unique to this recorder, so RemoveProgressDisplay can recognise it without allocating a
    // gauge.
    void* CreateProgressDisplay(CMapObject&, const char* pszKind, CQVarObject&) override
    {
        m_Kinds.push_back(pszKind);
        ++m_iShown;
        return &m_iShown;
    }
    void RemoveProgressDisplay(void* p) override
    {
        // Only the token handed out by CreateProgressDisplay counts, so a removal with another
        // pointer leaves the count unchanged and the removal expectations fail.
        if (p == &m_iShown)
            ++m_iRemoved;
    }
    std::vector<std::string> m_Kinds;
    int m_iShown = 0;
    int m_iRemoved = 0;
};

// Puts a post of faction 1 at (2000, 2000) with one capture controller, which the tests drive by
// hand through Step. Units stand east of the post, so a unit at x = 2600 is 600 away: inside the
// guard radius of 800 but outside the capture radius of 300.
class CaptureControllerTest : public BuildingFixture
{
protected:
    void SetUp() override
    {
        BuildingFixture::SetUp();
        IWorkSubjects::SetCurrent(&m_Gauges);
        m_pPost = Make("TestPost", 2000, 2000, 1);
        ASSERT_NE(m_pPost, nullptr);
        // The static_cast is unchecked; it holds because the class record passed in is that of
        // CCaptureController itself.
        m_pCapture = static_cast<CCaptureController*>(m_pPost->CreateController(&CCaptureController::s_ClassRecord));
        ASSERT_NE(m_pCapture, nullptr);
        m_pCapture->SetVar(K("capture_time"), fixp(Fx(1)));
        m_pCapture->SetVar(K("guard_radius"), fixp(Fx(800)));
        m_pCapture->SetVar(K("capture_radius"), fixp(Fx(300)));
        // Faction 5 is neutral: team 0.
        m_pMap->GetFaction(5)->SetTeam(0);
    }
    void TearDown() override
    {
        // The recorder is a member of this fixture, so the global pointer is cleared before the
        // member is destroyed.
        IWorkSubjects::SetCurrent(nullptr);
        BuildingFixture::TearDown();
    }
    // Takes an absolute time, not a delta, and gives the map clock and the controller the same
    // value. Step(8) followed by Step(8.25) therefore means 0.25 of progress.
    void Step(double dTime)
    {
        m_pMap->SetLogicTime(Fx(dTime));
        m_pCapture->FindCapturer(Fx(dTime));
    }

    GaugeSubjects m_Gauges;
    Actor* m_pPost = nullptr;
    CCaptureController* m_pCapture = nullptr;
};

struct CaptureCase
{
    // Becomes the test name suffix, so it must be unique and made of letters and digits.
    const char* m_pszName;
    // Units by faction and distance from the post (east of it).
    std::vector<std::pair<int, double>> m_Units;
    // Expected state after one step: 0 idle, 1 capturing. It doubles as the expected number of
    // gauges shown.
    int m_iState;
};

const CaptureCase s_aCaptureCases[] = {
    {"NobodyNearStartsNothing", {}, 0},
    {"AnEnemyAloneStarts", {{2, 100}}, 1},
    {"AnEnemyBesideADefenderStartsNothing", {{2, 100}, {1, 150}}, 0},
    {"ANeutralInTheGuardRadiusBlocksTheStart", {{2, 100}, {5, 600}}, 0},
    {"ADefenderInTheGuardRadiusBlocksTheStart", {{2, 100}, {1, 600}}, 0},
    {"ADefenderBeyondTheGuardRadiusDoesNot", {{2, 100}, {1, 1500}}, 1},
    {"AnEnemyOnlyInTheGuardRadiusStartsNothing", {{2, 600}}, 0},
};

class CaptureStartTest : public CaptureControllerTest, public ::testing::WithParamInterface<CaptureCase>
{
};
}  // namespace

TEST_P(CaptureStartTest, TheFirstStepStartsACaptureOnlyForEnemiesAlone)
{
    for (const auto& [iFaction, dDistance] : GetParam().m_Units)
        ASSERT_NE(Make("soldier", 2000 + dDistance, 2000, iFaction), nullptr);
    // A single step can start a capture but not finish it, since progress counts from the step
    // that starts it.
    Step(5);
    EXPECT_EQ(m_pCapture->GetState(), GetParam().m_iState);
    EXPECT_EQ(m_Gauges.m_iShown, GetParam().m_iState);
    if (GetParam().m_iState == 1) {
        EXPECT_EQ(m_pCapture->GetCapturer(), 2);
        EXPECT_EQ(m_Gauges.m_Kinds, std::vector<std::string>{"capture"});
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, CaptureStartTest, ::testing::ValuesIn(s_aCaptureCases),
                         [](const ::testing::TestParamInfo<CaptureCase>& info) { return info.param.m_pszName; });

TEST_F(CaptureControllerTest, ReadsItsParametersWithDefaultsOfOne)
{
    EXPECT_EQ(m_pCapture->GetGuardRadius(), Fx(800));
    EXPECT_EQ(m_pCapture->GetCaptureRadius(), Fx(300));
    EXPECT_EQ(m_pCapture->GetCaptureTime(), Fx(1));
    // SetUp leaves update_time and show_progress unset, so this and the next check see the
    // defaults.
    EXPECT_EQ(m_pCapture->GetUpdateTime(), Fx(1));
    EXPECT_FALSE(m_pCapture->GetShowProgress());
    m_pCapture->SetVar(K("update_time"), fixp(Fx(3)));
    m_pCapture->SetVar(K("show_progress"), int_(1));
    m_pCapture->ReadParams();
    EXPECT_EQ(m_pCapture->GetUpdateTime(), Fx(3));
    EXPECT_TRUE(m_pCapture->GetShowProgress());
}

TEST_F(CaptureControllerTest, TheCaptureCompletesOnTheFirstStepThatReachesTheTime)
{
    ASSERT_NE(Make("soldier", 2100, 2000, 2), nullptr);
    Step(8);
    ASSERT_EQ(m_pCapture->GetState(), 1);
    fixp kMax;
    ASSERT_TRUE(m_pCapture->GetVar(K("max_progress"), kMax));
    EXPECT_EQ(kMax.m_xValue, Fx(1));
    // Quarters are exact in binary, so the progress can be compared for equality without a
    // tolerance.
    for (double dTime : {8.25, 8.5, 8.75}) {
        Step(dTime);
        fixp kCur;
        ASSERT_TRUE(m_pCapture->GetVar(K("cur_progress"), kCur));
        EXPECT_EQ(kCur.m_xValue, Fx(dTime - 8));
        EXPECT_EQ(m_pPost->GetFaction(), 1) << dTime;
        EXPECT_EQ(m_pCapture->GetState(), 1) << dTime;
    }
    // 9 - 8 equals the capture time of 1, so reaching the time is enough; it need not be exceeded.
    Step(9);
    EXPECT_EQ(m_pPost->GetFaction(), 2);
    EXPECT_EQ(m_pCapture->GetState(), 0);
    EXPECT_EQ(m_Gauges.m_iRemoved, 1);
}

TEST_F(CaptureControllerTest, ANeutralArrivingInterruptsTheCapture)
{
    ASSERT_NE(Make("soldier", 2100, 2000, 2), nullptr);
    Step(8);
    ASSERT_EQ(m_pCapture->GetState(), 1);
    // 600 away, so the neutral interrupts from the guard radius without entering the capture
    // radius.
    ASSERT_NE(Make("soldier", 2600, 2000, 5), nullptr);
    Step(8.5);
    EXPECT_EQ(m_pCapture->GetState(), 0);
    EXPECT_EQ(m_Gauges.m_iRemoved, 1);
    // The dropped capture would have been due at 9. The owner staying faction 1 at 9.5 shows that
    // it was not merely paused.
    Step(9.5);
    EXPECT_EQ(m_pPost->GetFaction(), 1);
}

TEST_F(CaptureControllerTest, AllCapturersLeavingResetsTheProgress)
{
    Actor* pEnemy = Make("soldier", 2100, 2000, 2);
    ASSERT_NE(pEnemy, nullptr);
    Step(8);
    ASSERT_EQ(m_pCapture->GetState(), 1);
    // Out of the capture radius but in the guard radius: the capture goes on.
    pEnemy->SetPos(Vec3{Fx(2500), Fx(2000), Fx(0)});
    Step(8.5);
    EXPECT_EQ(m_pCapture->GetState(), 1);
    // 1500 away, beyond both radii.
    pEnemy->SetPos(Vec3{Fx(3500), Fx(2000), Fx(0)});
    Step(8.75);
    EXPECT_EQ(m_pCapture->GetState(), 0);
    EXPECT_EQ(m_Gauges.m_iRemoved, 1);
    // Back again: a new capture from the start.
    pEnemy->SetPos(Vec3{Fx(2100), Fx(2000), Fx(0)});
    // At 9 the first capture would have completed; a start time of 9 proves that none of its
    // progress was kept.
    Step(9);
    EXPECT_EQ(m_pCapture->GetState(), 1);
    EXPECT_EQ(m_pCapture->GetCaptureStart(), Fx(9));
    Step(9.5);
    EXPECT_EQ(m_pPost->GetFaction(), 1);
}

TEST_F(CaptureControllerTest, SettingTheCaptureRadiusPutsARunningCaptureBackToIdle)
{
    ASSERT_NE(Make("soldier", 2100, 2000, 2), nullptr);
    Step(8);
    ASSERT_EQ(m_pCapture->GetState(), 1);
    ASSERT_TRUE(m_pCapture->HasProgressDisplay());
    // The soldier at 100 is still inside the new radius of 200, and no step runs before the
    // checks, so the reset comes from setting the variable and not from losing the capturer.
    m_pCapture->SetVar(K("capture_radius"), fixp(Fx(200)));
    EXPECT_EQ(m_pCapture->GetState(), 0);
    EXPECT_EQ(m_pCapture->GetCaptureRadius(), Fx(200));
    // The gauge of the dropped capture goes with it.
    EXPECT_FALSE(m_pCapture->HasProgressDisplay());
    EXPECT_EQ(m_Gauges.m_iRemoved, 1);
}

TEST_F(CaptureControllerTest, AnOwnerWithoutFactionIsNeverCaptured)
{
    Actor* pLoose = Make("TestPost", 5000, 5000, 0);
    ASSERT_NE(pLoose, nullptr);
    auto* pCapture = static_cast<CCaptureController*>(pLoose->CreateController(&CCaptureController::s_ClassRecord));
    ASSERT_NE(pCapture, nullptr);
    pCapture->SetVar(K("capture_radius"), fixp(Fx(300)));
    ASSERT_NE(Make("soldier", 5100, 5000, 2), nullptr);
    // Called directly because Step drives only the fixture's own controller. The soldier is 100
    // away, within the radius of 300, so the owner's faction 0 is what prevents the start.
    pCapture->FindCapturer(Fx(8));
    EXPECT_EQ(pCapture->GetState(), 0);
}
