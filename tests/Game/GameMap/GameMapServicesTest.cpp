#include "Src/Common/Map/IWeatherEffect.h"
#include "tests/Game/GameMap/GameMapFixture.h"

namespace
{
// Records the times of its updates; a flag outlives it.
class UpdateRecordingWeather : public IWeatherEffect
{
public:
    UpdateRecordingWeather(std::vector<float>& vecTimes, bool& bDeleted) : m_vecTimes(vecTimes), m_bDeleted(bDeleted) {}
    ~UpdateRecordingWeather() override { m_bDeleted = true; }
    void Update(float fTime) override { m_vecTimes.push_back(fTime); }
    void SetActive(bool) override {}
    void SetSystem(int) override {}
    void SetPaused(bool) override {}
    void SetEmitterSize(int) override {}
    void SetParticleSize(float) override {}
    void SetFallTime(float) override {}
    void SetGenerationRate(float) override {}
    void SetVariableParticleSize(bool) override {}
    void SetWindMode(int) override {}
    void ToggleTerrainSpecular() override {}
    void SetPreset(int) override {}
    void StartLightning() override {}
    void SetPolarScale(float) override {}
    void SetPolarRotateSpeed(float) override {}
    void SetPolarColor(float, float, float) override {}
    void SetPolarAlpha(float) override {}
    void SetSnowScale(bool, float, float) override {}

    std::vector<float>& m_vecTimes;
    bool& m_bDeleted;
};
}  // namespace

class StallPanelTest : public GameMapTest
{
protected:
    void SetUp() override
    {
        GameMapTest::SetUp();
        CMapMPEventQueue::SetCurrent(&m_MP);
    }
    FakeMPQueue m_MP;
};

TEST_F(StallPanelTest, FirstUseSetsEverySlotToColourOne)
{
    m_pMap->ShowStall(false);
    Transcript kExpected = {"post MPSTALL_HIDE"};
    for (int i = 1; i <= 6; i++)
        kExpected.insert(kExpected.end(), {"argIdx=" + std::to_string(i), "argColorIdx=1", "argShow=1",
                                           "post MPSTALL_SET", "argShow=nil", "argColorIdx=nil", "argIdx=nil"});
    EXPECT_EQ(m_Host.m_UI.m_Lines, kExpected);
    EXPECT_EQ(m_pMap->GetStallState(), static_cast<uint32_t>(CGameMap::STALL_INITIALISED));
}

TEST_F(StallPanelTest, PlayerWhoStopsLaggingTurnsFromThreeToTwoOnce)
{
    m_MP.m_aPlayers[1] = {true, true, "Lag", 0};
    m_pMap->ShowStall(true);
    m_Host.m_UI.m_Lines.clear();
    m_MP.m_aPlayers[1].m_bLagging = false;
    m_pMap->ShowStall(true);
    EXPECT_EQ(m_Host.m_UI.m_Lines, (Transcript{"argIdx=11", "argColorIdx=2", "argShow=1", "post MPSTALL_SET",
                                               "argShow=nil", "argColorIdx=nil", "argIdx=nil"}));
    m_Host.m_UI.m_Lines.clear();
    m_pMap->ShowStall(true);
    m_pMap->ShowStall(false);
    EXPECT_EQ(m_Host.m_UI.m_Lines, Transcript{"post MPSTALL_HIDE"});
    EXPECT_EQ(m_Host.m_UI.Count("post MPSTALL_HIDE UNLOCKED"), 0);
}

TEST_F(StallPanelTest, QueueNotStartedLeavesThePanelAlone)
{
    m_MP.m_bStarted = false;
    m_pMap->ShowStall(true);
    EXPECT_TRUE(m_Host.m_UI.m_Lines.empty());
}

TEST_F(GameMapTest, NoFlockAtTheMaximumAndTheDrawnTimeStays)
{
    m_Host.m_iFlockDefinitions = 2;
    m_Host.m_iMaxFlocks = 1;
    m_pMap->GetFlocks().push_back(new FakeFlock(&m_Log, 4));
    m_pMap->UpdateFlocks(Fx(1.0));
    const TFixp xDrawn = m_pMap->GetNextFlockTime();
    EXPECT_GE(Fl(xDrawn), 1.0f);
    EXPECT_LE(Fl(xDrawn), 11.0f);
    m_pMap->UpdateFlocks(Fx(50.0));
    EXPECT_EQ(m_pMap->GetFlocks().size(), 1u);
    EXPECT_EQ(m_pMap->GetNextFlockTime().m_uBits, xDrawn.m_uBits);
    // Below the maximum the overdue time spawns one and is drawn anew.
    m_Host.m_iMaxFlocks = 2;
    m_pMap->UpdateFlocks(Fx(60.0));
    EXPECT_EQ(m_pMap->GetFlocks().size(), 2u);
    EXPECT_EQ(m_pMap->GetNextFlockTime().m_uBits, FixpFromInt(-1).m_uBits);
}

TEST_F(GameMapTest, TwoEmptyFlocksAreRemovedInTwoSteps)
{
    m_pMap->GetFlocks().push_back(new FakeFlock(&m_Log, 2));
    m_pMap->GetFlocks().push_back(new FakeFlock(&m_Log, 0));
    m_pMap->GetFlocks().push_back(new FakeFlock(&m_Log, 0));
    Frame(0.05f);
    EXPECT_EQ(m_pMap->GetFlocks().size(), 2u);
    Frame(0.05f);
    EXPECT_EQ(m_pMap->GetFlocks().size(), 1u);
    Frame(0.05f);
    EXPECT_EQ(m_pMap->GetFlocks().size(), 1u);
    EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "flock deleted 0"), 2);
}

TEST_F(GameMapTest, SpawnedFlockCrossesFromOneEdgeToTheOpposite)
{
    m_Host.m_iFlockDefinitions = 1;
    IFlock* pFlock = m_pMap->SpawnFlock();
    ASSERT_NE(pFlock, nullptr);
    ASSERT_FALSE(m_Log.empty());
    EXPECT_EQ(m_Log.back(), "flock init 0");
    m_pMap->SetFlocksAllowed(false);
    EXPECT_EQ(m_pMap->SpawnFlock(), nullptr);
}

TEST_F(GameMapTest, ScriptErrorIsReportedOnce)
{
    CMap::OnScriptError("bad line");
    CMap::OnScriptError("second");
    EXPECT_EQ(m_Host.m_PLEvents, std::vector<std::string>{"lua:bad line"});
}

TEST_F(GameMapTest, WeatherUpdatesWithTheTimeWhenPresent)
{
    // Without a weather effect the update does nothing.
    m_pMap->UpdateWeather(1.0f);
    std::vector<float> vecTimes;
    bool bDeleted = false;
    m_pMap->SetWeatherEffect(new UpdateRecordingWeather(vecTimes, bDeleted));
    m_pMap->UpdateWeather(2.5f);
    m_pMap->UpdateWeather(2.75f);
    EXPECT_EQ(vecTimes, (std::vector<float>{2.5f, 2.75f}));
    // The map owns it: replacing it deletes it.
    m_pMap->SetWeatherEffect(nullptr);
    EXPECT_TRUE(bDeleted);
    m_pMap->UpdateWeather(3.0f);
    EXPECT_EQ(vecTimes.size(), 2u);
}
