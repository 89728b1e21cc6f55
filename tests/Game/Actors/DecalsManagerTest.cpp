/*
 * Drives a CDecalsManager over a real terrain map and checks how decals are limited, faded,
 * scaled, turned and refused. The fixture puts a map and a scripted host in place, then each test
 * builds settings through the helper header, spawns at the current target time and steps the clock
 * with At. Entries are looked up again by key, since an update may remove them. The sign of an
 * entry's m_fStart tells a fast fade (negative) from normal life, and a setting's m_iLive leaves
 * fading decals out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Src/Common/Terrain/CDecal.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/Presentation/DecalsManager.h"
#include "engine/scene/NiMaterialProperty.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/Game/Actors/DecalsTestDef.h"
#include "tests/Game/Actors/ScriptedRandom.h"

namespace
{
// Stands in for the game's map host: random draws come from a script, and a sphere counts as
// visible while its centre's x is below 2000. The last radius asked for is kept so a test can
// check what the manager computed.
class DecalsTestHost : public IGameMapHost
{
public:
    CQRandom* GetAppRandom() override { return &m_Random; }
    bool IsSphereVisible(const float* pfCentre, float fRadius) override
    {
        m_LastRadius = fRadius;
        return pfCentre[0] < 2000.0f;
    }
    ScriptedRandom m_Random;
    float m_LastRadius = 0.0f;
};

class DecalsTestMap : public CMap
{
public:
    void SetTargetTime(float f) { m_xTargetTime = MapX(f); }
};

class DecalsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The map and the host are current before the manager is made, and TearDown undoes this in
        // reverse, so the manager has both for its whole life.
        m_pMap = new DecalsTestMap;
        m_pMap->AddRef();
        ASSERT_TRUE(m_pMap->AllocTerrainArrays(8, 32, 32));
        m_Scope.m_Host.SetCurrentMap(m_pMap);
        IGameMapHost::SetCurrent(&m_Host);
        m_pManager = new CDecalsManager;
        m_pManager->AddRef();
    }
    void TearDown() override
    {
        m_pManager->Reset();
        m_pManager->Release();
        // The decal list is copied first, because RemoveDecal changes the list that the loop would
        // otherwise be walking.
        for (CDecal* p : std::vector<CDecal*>(m_pMap->GetDecals().begin(), m_pMap->GetDecals().end()))
            m_pMap->RemoveDecal(p);
        IGameMapHost::SetCurrent(nullptr);
        m_Scope.m_Host.SetCurrentMap(nullptr);
        m_pMap->Release();
    }
    CDecalsManager::TSetting* Setting(const char* pszId, std::initializer_list<std::pair<const char*, float>> vars)
    {
        return AddTestDecalSetting(*m_pManager, m_Def.m_kDef, pszId, vars);
    }
    // Spawns without the visibility test and without a definition of its own, so the model comes
    // from the setting. The start time is the map's target time, so set that first when it
    // matters.
    CDecalsManager::TEntry* Spawn(CDecalsManager::TSetting* pSetting, float x = 1000.0f, float fAngle = 0.0f)
    {
        const Vec3 kAt{MapX(x), MapX(1000.0f), MapX(0.0f)};
        return m_pManager->SpawnDecal(kAt, pSetting, fAngle, false, nullptr, 1.0f);
    }
    // The target time is set along with the update, so a decal spawned after At(8) starts at 8 and
    // its age agrees with later updates.
    void At(float fTime)
    {
        m_pMap->SetTargetTime(fTime);
        m_pManager->Update(fTime);
    }
    bool Alive(int32_t iKey) { return m_pManager->FindEntry(iKey) != nullptr; }
    // Gives -1 for a key that is gone, which no real opacity can equal, so a removed decal is not
    // mistaken for one faded to 0.
    float AlphaOf(int32_t iKey)
    {
        CDecalsManager::TEntry* pEntry = m_pManager->FindEntry(iKey);
        return pEntry ? pEntry->m_pDecal->m_fAlpha : -1.0f;
    }

    HostScope m_Scope;
    DecalsTestHost m_Host;
    DecalsTestMap* m_pMap = nullptr;
    CDecalsManager* m_pManager = nullptr;
    // Settings keep a pointer to this definition, so it must outlive them; TearDown resets and
    // releases the manager before the members are destroyed.
    DecalsTestDef m_Def;
};
}  // namespace

TEST_F(DecalsManagerTest, SettingsReadTheirDefaultsAndConversions)
{
    CQVarList* pStore = new CQVarList;
    pStore->AddRef();
    // No id and no name: discarded.
    EXPECT_EQ(m_pManager->ParseSetting(*pStore, CQSID()), nullptr);
    CDecalsManager::TSetting* pPlain = m_pManager->ParseSetting(*pStore, CQSID("Plain", true));
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(pPlain->m_sidId, CQSID("Plain", true));
    EXPECT_EQ(pPlain->m_fLifeTime, 20.0f);
    EXPECT_EQ(pPlain->m_fFadeTime, 5.0f);
    EXPECT_EQ(pPlain->m_fFastFade, 1.0f);
    EXPECT_EQ(pPlain->m_fStartSize, -1.0f);
    EXPECT_EQ(pPlain->m_fGrownSize, -1.0f);
    EXPECT_EQ(pPlain->m_iMaxDecals, 0);
    // This setting was not handed to AddSetting, so the test still owns it and deletes it.
    delete pPlain;
    // An id in the store wins over the name passed to ParseSetting: "Named" is kept, not "Plain".
    pStore->SetVar(CQSID("settings_id", true), sid(CQSID("Named", true)));
    pStore->SetVar(CQSID("life_time", true), FLOAT(0.0f));
    pStore->SetVar(CQSID("size_variation", true), FLOAT(20.0f));
    pStore->SetVar(CQSID("angle_delta", true), FLOAT(30.0f));
    pStore->SetVar(CQSID("angle_speed", true), FLOAT(-90.0f));
    pStore->SetVar(CQSID("max_decals", true), int_(7));
    CDecalsManager::TSetting* pNamed = m_pManager->ParseSetting(*pStore, CQSID("Plain", true));
    ASSERT_NE(pNamed, nullptr);
    EXPECT_EQ(pNamed->m_sidId, CQSID("Named", true));
    // A life_time of 0 is stored as the largest float, so the age never reaches it. Percent become
    // fractions (20 gives 0.2) and degrees become radians (-90 gives -pi / 2).
    EXPECT_EQ(pNamed->m_fLifeTime, 3.4028235e38f);
    EXPECT_FLOAT_EQ(pNamed->m_fSizeVariation, 0.2f);
    EXPECT_FLOAT_EQ(pNamed->m_fAngleDelta, static_cast<float>(M_PI / 6.0));
    EXPECT_FLOAT_EQ(pNamed->m_fAngleSpeed, static_cast<float>(-M_PI / 2.0));
    EXPECT_EQ(pNamed->m_iMaxDecals, 7);
    delete pNamed;
    pStore->Release();
    EXPECT_FALSE(m_pManager->AddSetting(nullptr));
    EXPECT_FALSE(m_pManager->AddGroup(nullptr));
}

TEST_F(DecalsManagerTest, ALifeOfZeroLastsUntilALimitFadesItFastFromFullOpacity)
{
    CDecalsManager::TSetting* pForever = Setting("Forever", {{"life_time", 0.0f}, {"max_decals", 3.0f}});
    CDecalsManager::TSetting* pOther = Setting("Other", {});
    const int32_t iFirst = Spawn(pForever)->m_iKey;
    At(1.0e6f);
    EXPECT_TRUE(Alive(iFirst));
    // Outside a fade m_fAlpha reads 1, although the definition's material has 0.8; that 0.8 comes
    // in as the factor once a fade runs.
    EXPECT_EQ(AlphaOf(iFirst), 1.0f);
    // Three live decals of any settings, then a fourth of the limited one.
    m_pMap->SetTargetTime(1.0e6f);
    Spawn(pOther);
    const int32_t iSecond = Spawn(pForever)->m_iKey;
    EXPECT_EQ(pForever->m_iLive, 2);
    const int32_t iFourth = Spawn(pForever)->m_iKey;
    // A fast fade stores its start time negated, here -1.0e6. The decal can still be found by key,
    // but it has left m_iLive: two, plus the new one, less this one, is 2.
    EXPECT_EQ(m_pManager->FindEntry(iFirst)->m_fStart, -1.0e6f);
    EXPECT_EQ(pForever->m_iLive, 2);
    EXPECT_EQ(m_pManager->FindEntry(iSecond)->m_fStart, 1.0e6f);
    EXPECT_TRUE(Alive(iFourth));
    // fast_fade 1: half way at +0.5, gone after +1.
    At(1.0e6f + 0.5f);
    EXPECT_NEAR(AlphaOf(iFirst), 0.4f, 0.01f);
    At(1.0e6f + 1.125f);
    EXPECT_FALSE(Alive(iFirst));
    EXPECT_TRUE(Alive(iSecond));
    // Left are the one of "Other", the second and the fourth.
    EXPECT_EQ(m_pMap->GetDecals().size(), 3u);
}

TEST_F(DecalsManagerTest, ARemovalDuringTheNaturalFadeGoesOnFromTheOpacityReached)
{
    CDecalsManager::TSetting* pSetting = Setting("Fading", {{"life_time", 10.0f}, {"fade_time", 4.0f}});
    const int32_t iKey = Spawn(pSetting)->m_iKey;
    At(5.0f);
    EXPECT_EQ(AlphaOf(iKey), 1.0f);
    // Fade from 6 to 10: half way at 8 (the definition's alpha 0.8 x 0.5).
    At(8.0f);
    EXPECT_FLOAT_EQ(AlphaOf(iKey), 0.4f);
    CDecalsManager::TEntry* pEntry = m_pManager->FindEntry(iKey);
    EXPECT_FLOAT_EQ(pEntry->m_pDecal->OwnMaterial()->GetAlpha(), 0.4f);
    // The definition's material is not faded with it.
    EXPECT_FLOAT_EQ(m_Def.m_spMaterial->GetAlpha(), 0.8f);
    m_pManager->RemoveDecalByKey(iKey, true);
    EXPECT_EQ(pSetting->m_iLive, 0);
    // The remaining half over half of fast_fade (1 s).
    EXPECT_FLOAT_EQ(pEntry->m_fStart, -7.5f);
    // A second fade of a fading decal does not start it again.
    m_pMap->SetTargetTime(8.125f);
    m_pManager->RemoveDecal(pEntry, true);
    EXPECT_FLOAT_EQ(pEntry->m_fStart, -7.5f);
    EXPECT_EQ(pSetting->m_iLive, 0);
    At(8.25f);
    // 0.75 s after 7.5 a quarter remains: 0.8 x 0.25 = 0.2. At 8.5625 the age is 1.0625, past
    // fast_fade.
    EXPECT_FLOAT_EQ(AlphaOf(iKey), 0.2f);
    At(8.5625f);
    EXPECT_FALSE(Alive(iKey));
    // Without fade: gone at once, counted down.
    const int32_t iNext = Spawn(pSetting)->m_iKey;
    EXPECT_EQ(pSetting->m_iLive, 1);
    m_pManager->RemoveDecalByKey(iNext, false);
    EXPECT_FALSE(Alive(iNext));
    EXPECT_EQ(pSetting->m_iLive, 0);
    EXPECT_TRUE(m_pMap->GetDecals().empty());
    // Removing a key that is already gone must do nothing.
    m_pManager->RemoveDecalByKey(iNext, false);
}

TEST_F(DecalsManagerTest, AnglesVariationsAndTurning)
{
    CDecalsManager::TSetting* pDelta = Setting("Delta", {{"angle_delta", 30.0f}});
    CDecalsManager::TSetting* pVaried = Setting("Varied", {{"size_variation", 20.0f}});
    CDecalsManager::TSetting* pTurning = Setting("Turning", {{"angle_speed", 90.0f}});
    m_Host.m_Random.m_Values = {0x40000000u};
    // angle_delta adds pi / 6 without a draw.
    CDecalsManager::TEntry* pTurned = Spawn(pDelta, 1000.0f, 0.5f);
    EXPECT_FLOAT_EQ(pTurned->m_pDecal->m_fAngle, static_cast<float>(0.5 + M_PI / 6.0));
    EXPECT_EQ(m_Host.m_Random.m_iDraws, 0);
    // A negative angle: a quarter of the draws' range is a quarter turn.
    CDecalsManager::TEntry* pRandom = Spawn(pDelta, 1000.0f, -1.0f);
    EXPECT_FLOAT_EQ(pRandom->m_pDecal->m_fAngle, static_cast<float>(6.2831855 * 0x40000000 / 4294967295.0));
    // Variation at both ends of the draws and in the middle.
    const std::vector<std::pair<uint32_t, double>> cases = {
        {0u, 0.8}, {0xFFFFFFFFu, 1.2}, {0x80000000u, 0.8 + 0.4 * 0x80000000 / 4294967295.0}};
    for (const auto& [uDraw, dExpected] : cases) {
        m_Host.m_Random.m_Values = {uDraw};
        m_Host.m_Random.m_iDraws = 0;
        CDecalsManager::TEntry* pEntry = Spawn(pVaried);
        EXPECT_NEAR(pEntry->m_fScale, dExpected, 1e-6);
    }
    // Two updates at one time do not turn; a second turns by 90 degrees.
    CDecalsManager::TEntry* pTurn = Spawn(pTurning);
    const float fAngle = pTurn->m_pDecal->m_fAngle;
    // Turning is counted from the previous update, not from the spawn, so the first update leaves
    // the angle alone although a second has passed.
    At(1.0f);
    At(1.0f);
    EXPECT_EQ(pTurn->m_pDecal->m_fAngle, fAngle);
    At(2.0f);
    EXPECT_FLOAT_EQ(pTurn->m_pDecal->m_fAngle, fAngle + static_cast<float>(M_PI / 2.0));
}

TEST_F(DecalsManagerTest, GrowthWaterVisibilityAndAnEmptyModelList)
{
    CDecalsManager::TSetting* pGrow =
        Setting("Grow", {{"grow_time", 0.2f}, {"start_size", -0.5f}, {"grown_size", 300.0f}});
    CDecalsManager::TEntry* pEntry = Spawn(pGrow);
    // A negative size is a fraction of the definition's own size, so -0.5 means scale 0.5; a
    // positive one is in units and is divided by its 200.
    EXPECT_FLOAT_EQ(pEntry->m_pDecal->m_fScale, 0.5f);
    // From 0.5 to 300 / 200 = 1.5: half way at 0.1.
    At(0.1f);
    EXPECT_FLOAT_EQ(pEntry->m_pDecal->m_fScale, 1.0f);
    // Seen: radius max(300, 0.5 x 200) x variation 1; off screen: refused.
    const Vec3 kSeen{MapX(1000.0f), MapX(1000.0f), MapX(0.0f)};
    const Vec3 kUnseen{MapX(3000.0f), MapX(1000.0f), MapX(0.0f)};
    EXPECT_NE(m_pManager->SpawnDecal(kSeen, pGrow, 0.0f, true, nullptr, 1.0f), nullptr);
    EXPECT_EQ(m_Host.m_LastRadius, 300.0f);
    EXPECT_EQ(m_pManager->SpawnDecal(kUnseen, pGrow, 0.0f, true, nullptr, 1.0f), nullptr);

    // Vertex (5, 5) holds water: 1000 rounds to it, 1100 to vertex 6.
    CDecalsManager::TSetting* pDry = Setting("Dry", {{"skip_in_water", 1.0f}});
    m_pMap->GetWaterLayer()[m_pMap->VertexIndex(5, 5)] = 1;
    // The vertices are 200 apart: 1099 / 200 = 5.495 still rounds to 5, while 1100 / 200 = 5.5
    // rounds up to 6. Refused spawns are not counted in m_iLive.
    EXPECT_EQ(Spawn(pDry, 1000.0f), nullptr);
    EXPECT_EQ(Spawn(pDry, 1099.0f), nullptr);
    EXPECT_NE(Spawn(pDry, 1100.0f), nullptr);
    EXPECT_EQ(pDry->m_iLive, 1);

    CDecalsManager::TSetting* pEmpty = Setting("Empty", {});
    pEmpty->m_Models.clear();
    EXPECT_EQ(Spawn(pEmpty), nullptr);
    const Vec3 kAt{MapX(1000.0f), MapX(1000.0f), MapX(0.0f)};
    // A definition passed to SpawnDecal is used even when the setting has no models.
    EXPECT_NE(m_pManager->SpawnDecal(kAt, pEmpty, 0.0f, false, &m_Def.m_kDef, 1.0f), nullptr);
}

TEST_F(DecalsManagerTest, AGroupLimitFadesTheFullestSettingsOldest)
{
    CDecalsManager::TSetting* pA = Setting("A", {{"max_decals", 10.0f}});
    CDecalsManager::TSetting* pB = Setting("B", {});
    CQVarList* pStore = new CQVarList;
    pStore->AddRef();
    pStore->SetVar(CQSID("max_decals", true), int_(3));
    CQVarObjectPtr spSettings = pStore->GetChild(CQSID("settings", true), true);
    spSettings->SetVar(CQSID("A", true), int_(1));
    spSettings->SetVar(CQSID("B", true), int_(1));
    spSettings->SetVar(CQSID("Missing", true), int_(1));
    // Names are matched to settings here, so A and B must be added before this call; "Missing"
    // matches none and is dropped.
    CDecalsManager::TGroup* pGroup = m_pManager->ParseGroup(*pStore);
    pStore->Release();
    ASSERT_EQ(pGroup->m_Settings.size(), 2u);
    EXPECT_TRUE(m_pManager->AddGroup(pGroup));
    // A: 2 of 10 (0.2); B: 2 of the group's 3 (0.67) is the fullest.
    Spawn(pA);
    const int32_t iOldB = Spawn(pB)->m_iKey;
    Spawn(pA);
    const int32_t iNewB = Spawn(pB)->m_iKey;
    // The fourth spawn saw 3 live, which is not above the limit of 3, so nothing faded and the
    // group may stand at 4.
    EXPECT_EQ(m_pManager->GroupLiveCount(*pGroup), 4);
    // Only the group's count above its limit fades: the spawn of A sees 4 > 3.
    Spawn(pA);
    // Faded at time 0: a start of -0.
    EXPECT_TRUE(std::signbit(m_pManager->FindEntry(iOldB)->m_fStart));
    EXPECT_FALSE(std::signbit(m_pManager->FindEntry(iNewB)->m_fStart));
    EXPECT_EQ(pB->m_iLive, 1);
    EXPECT_EQ(pA->m_iLive, 3);
}

#include "Src/Game/Actors/DestructionControllers.h"
#include "engine/scene/NiPoint3.h"

namespace
{
// Destruction's explosion and blood decals go to the manager by setting name.
TEST_F(DecalsManagerTest, DestructionDecalsGoToTheManagerByName)
{
    // Nothing in the fixture registers the manager, so making it must have made it the one that
    // Get returns.
    ASSERT_EQ(CDecalsManager::Get(), m_pManager);
    Setting("Scorch", {});
    IDestructionDecals& kDecals = IDestructionDecals::Get();
    EXPECT_TRUE(kDecals.SpawnDecal(*m_pMap, CQSID("Scorch", false), Point3(1000.0f, 1000.0f, 0.0f), 0.0f, false, 1.0f));
    EXPECT_FALSE(kDecals.SpawnDecal(*m_pMap, CQSID("NoSuchSetting", false), Point3(1000.0f, 1000.0f, 0.0f), 0.0f,
                                    false, 1.0f));
    // The unknown name returned false and must leave no entry behind.
    ASSERT_EQ(m_pManager->GetEntries().size(), 1u);
    EXPECT_FLOAT_EQ(m_pManager->GetEntries().front()->m_pDecal->m_afPos[0], 1000.0f);
}
}  // namespace
