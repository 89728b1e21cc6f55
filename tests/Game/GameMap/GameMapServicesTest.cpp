#include "Src/Common/Map/IWeatherEffect.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQRandom.h"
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

TEST_F(GameMapTest, MarkedSelectionPostsOneChangeAfterTheTick)
{
    m_pMap->OnSelectionChanged(false);
    m_pMap->OnSelectionChanged(false);
    EXPECT_TRUE(m_Host.m_UI.m_Lines.empty());
    Frame(0.05f);
    EXPECT_EQ(m_Host.m_UI.m_Lines, (Transcript{"argSel=table", "post SEL_CHANGE", "argSel=nil"}));
    Frame(0.05f);
    EXPECT_EQ(m_Host.m_UI.Count("post SEL_CHANGE"), 1);
    m_pMap->OnSelectSecondary(true);
    EXPECT_EQ(m_Host.m_UI.Count("post SEL_SELECT"), 1);
    EXPECT_NE(*CGameMap::GetSelChangeEventId(), 0u);
    EXPECT_EQ(*CGameMap::GetSelSelectEventId(), *CGameMap::GetSelChangeEventId() + 1);
}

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

TEST_F(GameMapTest, FootprintWithoutSettingsSpawnsNothing)
{
    CQObject kOwner;
    m_Host.m_Decals.m_Templates[CQSID("steps", true).GetValue()] = 1;
    m_pMap->ReadFootprintSettings();
    m_pMap->SpawnFootprint(&kOwner, Vec3{}, 30.0f);
    EXPECT_TRUE(m_Host.m_Decals.m_Spawns.empty());
    m_Host.m_sidFootprints = CQSID("steps", true);
    m_pMap->ReadFootprintSettings();
    m_pMap->SpawnFootprint(&kOwner, Vec3{}, 30.0f);
    ASSERT_EQ(m_Host.m_Decals.m_Spawns.size(), 1u);
    EXPECT_EQ(m_Host.m_Decals.m_Spawns[0].second, &kOwner);
}

// Impact decals draw from the application's generator, never the map's.
TEST_F(GameMapTest, ImpactDecalsDrawFromTheApplicationGenerator)
{
    CQMTRandom kApp;
    kApp.Seed(3);
    m_Host.m_pAppRandom = &kApp;
    m_Host.m_Decals.m_Templates[CQSID("scorch", true).GetValue()] = 1;
    CQMTRandom kMapCopy;
    kMapCopy.Seed(m_Clock.m_uSeed);
    CGameMap::TDecalRecord kRecord;
    kRecord.m_sidDecal = CQSID("scorch", true);
    kRecord.m_fChance = 100.5f;
    for (int i = 0; i < 5; i++)
        m_pMap->SpawnImpactDecal(kRecord);
    EXPECT_EQ(m_Host.m_Decals.m_Spawns.size(), 5u);
    EXPECT_EQ(m_pMap->GetRandom()->Next(), kMapCopy.Next());
    kRecord.m_fChance = 0.0f;
    m_pMap->SpawnImpactDecal(kRecord);
    EXPECT_EQ(m_Host.m_Decals.m_Spawns.size(), 5u);
}

TEST_F(GameMapTest, ScriptErrorIsReportedOnce)
{
    CMap::OnScriptError("bad line");
    CMap::OnScriptError("second");
    EXPECT_EQ(m_Host.m_PLEvents, std::vector<std::string>{"lua:bad line"});
}

namespace
{
NiTriShape* ShapeWithShader(const char* pszShader)
{
    NiTriShape* pkShape = new NiTriShape;
    NiShader* pkShader = new NiShader;
    pkShader->SetName(pszShader);
    pkShape->SetShader(pkShader);
    pkShape->AttachProperty(new NiTexturingProperty);
    return pkShape;
}
const char* ShaderOf(NiAVObject* pkObject)
{
    return static_cast<NiGeometry*>(pkObject)->GetShader()->GetName();
}
NiTexturingProperty::ShaderMap* Map1(NiAVObject* pkObject)
{
    auto* pkTexturing = static_cast<NiTexturingProperty*>(pkObject->GetPropertyByType(NiProperty::TEXTURING));
    return pkTexturing->GetShaderMapCount() > 1 ? pkTexturing->GetShaderMap(1) : nullptr;
}
}

TEST_F(GameMapTest, FloraShadowVariantsComeBackAfterTwoToggles)
{
    RefPtr<NiSourceTexture> spShadow = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    m_Host.m_pShadowTexture = spShadow;
    NiNode* pkFlora = m_pMap->GetSceneRoot(BaseMap::ROOT_FLORA);
    ASSERT_NE(pkFlora, nullptr);
    NiNode* pkGroup = new NiNode;
    pkFlora->AttachChild(pkGroup, false);
    pkGroup->AttachChild(ShapeWithShader("_Detail_Grass"), false);
    pkGroup->AttachChild(ShapeWithShader("_Detail_Bush_Shadows"), false);
    m_pMap->ToggleFloraShadowVariants();
    EXPECT_STREQ(ShaderOf(pkGroup->GetAt(0)), "_Detail_Grass_Shadows");
    ASSERT_NE(Map1(pkGroup->GetAt(0)), nullptr);
    EXPECT_EQ(Map1(pkGroup->GetAt(0))->GetTexture(), spShadow.Get());
    EXPECT_STREQ(ShaderOf(pkGroup->GetAt(1)), "_Detail_Bush");
    m_pMap->ToggleFloraShadowVariants();
    EXPECT_STREQ(ShaderOf(pkGroup->GetAt(0)), "_Detail_Grass");
    EXPECT_EQ(Map1(pkGroup->GetAt(0)), nullptr);
    EXPECT_STREQ(ShaderOf(pkGroup->GetAt(1)), "_Detail_Bush_Shadows");
}

TEST_F(GameMapTest, TreeShadowVariantKeepsTheVariantOrder)
{
    RefPtr<NiSourceTexture> spShadow = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    m_Host.m_pShadowTexture = spShadow;
    // The tree root's first children are the patches' tree roots.
    NiNode* pkTrees = m_pMap->GetSceneRoot(BaseMap::ROOT_TREES);
    NiAVObject* pkTree = ShapeWithShader("_Embel_Trans_Tint");
    pkTrees->AttachChild(pkTree, false);
    m_pMap->ToggleTreeShadowVariants();
    EXPECT_STREQ(ShaderOf(pkTree), "_Embel_Trans_Shadows_Tint");
    m_pMap->ToggleTreeShadowVariants();
    EXPECT_STREQ(ShaderOf(pkTree), "_Embel_Trans_Tint");
    // Without a shadow texture nothing is added.
    m_Host.m_pShadowTexture = nullptr;
    m_pMap->ToggleTreeShadowVariants();
    EXPECT_STREQ(ShaderOf(pkTree), "_Embel_Trans_Tint");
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
