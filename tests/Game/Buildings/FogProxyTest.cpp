// The fog-of-war proxy: silent, pinned and listed on the minimap while it
// stands; seen again, it shows its actor and ends on the next tick.
#include "Src/Common/World/AsyncGameObjects.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Models/Minimap.h"
#include "Src/Game/Buildings/Xenolite.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Actors/AmbientFixture.h"

namespace
{
class FogProxyTest : public AmbientFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        AmbientFixture::AddDataFiles(strData);
        std::ofstream(strData + "/db/test/fogged.dt")
            << "Actor fogged {\n\tmodel = \"data/models/test/walker.nif\"\n\thull = 100\n"
               "\tcreate_fow_proxy = 1\n}\n";
    }
    // The proxy the actor made, held until the fixture ends.
    CFOWProxyGameObject* ProxyOf(Actor& kActor)
    {
        CFOWProxyGameObject* pProxy =
            CFOWProxyGameObject::DynamicCast(kActor.GetFogProxy() ? FindObjectByID(kActor.GetFogProxy()) : nullptr);
        if (pProxy && std::find(m_Objects.begin(), m_Objects.end(), pProxy) == m_Objects.end()) {
            pProxy->AddRef();
            m_Objects.push_back(pProxy);
        }
        return pProxy;
    }
    CFOWProxyGameObject* Proxy(double x, double y)
    {
        CMapObject* p = CMapObject::Create(CQSID(), Vec3{Fx(x), Fx(y), Fx(0)}, 0, nullptr,
                                           "data/models/test/walker.nif", &CFOWProxyGameObject::s_ClassRecord, 0);
        CFOWProxyGameObject* pProxy = CFOWProxyGameObject::DynamicCast(p);
        EXPECT_NE(pProxy, nullptr);
        if (pProxy) {
            pProxy->AddRef();
            m_Objects.push_back(pProxy);
        }
        return pProxy;
    }
    bool Listed(CMapObject& kObject)
    {
        const CMinimap::TActorList& list = m_pMap->GetMinimap()->GetActors();
        return std::find(list.begin(), list.end(), kObject.GetHandle()) != list.end();
    }
};

// A starter whose fog proxy the test sets.
class ProxiedStarter : public CXenoliteStarter
{
public:
    void SetProxy(uint32_t h) { m_hFogProxy = h; }
};
}  // namespace

TEST_F(FogProxyTest, AProxyStandsSilentPinnedAndOnTheMinimap)
{
    CFOWProxyGameObject* pProxy = Proxy(1000, 1000);
    ASSERT_NE(pProxy, nullptr);
    EXPECT_TRUE(pProxy->IsStarted());
    EXPECT_TRUE(pProxy->IsSilent());
    EXPECT_TRUE(pProxy->IsPinned());
    EXPECT_TRUE(pProxy->IsRegistered());
    EXPECT_TRUE(Listed(*pProxy));
    int iNoMouse = -5;
    EXPECT_TRUE(pProxy->GetNoMouseTarget(iNoMouse));
    EXPECT_EQ(iNoMouse, 0) << "a target for the mouse";
    pProxy->m_afColor[0] = 0.25f;
    pProxy->m_afColor[2] = 1.0f;
    float afColour[3] = {9, 9, 9};
    pProxy->GetSelectionColor(afColour);
    EXPECT_EQ(afColour[0], 0.25f);
    EXPECT_EQ(afColour[1], 0.0f);
    EXPECT_EQ(afColour[2], 1.0f);
    // Placed in sight, the start's visibility pass already revealed it.
    const bool bDead = pProxy->IsDead();
    pProxy->SetFadedOut();
    EXPECT_TRUE(pProxy->IsFadedOut());
    EXPECT_EQ(pProxy->IsDead(), bDead) << "fading out is only the bit";
}

// Proxies are made on this machine only: the map's logged generator and its
// synchronised id counter are where they were.
TEST_F(FogProxyTest, MakingProxiesDrawsNothingAndTakesNoSynchronisedId)
{
    CQMTRandom* pRandom = m_pMap->GetRandom();
    ASSERT_NE(pRandom, nullptr);
    const CQMTRandom kBefore = *pRandom;
    const int32_t iLastId = m_pMap->GetLastMapId();
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(Proxy(1000 + 200 * i, 1000), nullptr);
    EXPECT_EQ(m_pMap->GetLastMapId(), iLastId);
    EXPECT_EQ(pRandom->GetIndex(), kBefore.GetIndex());
    CQMTRandom kAfter = *pRandom;
    CQMTRandom kExpected = kBefore;
    for (int i = 0; i < 8; ++i) {
        const uint32_t uExpected = kExpected.Next();
        const uint32_t uAfter = kAfter.Next();
        EXPECT_EQ(uAfter, uExpected) << i;
    }
}

TEST_F(FogProxyTest, ARevealedProxyShowsItsActorAndEndsNextTick)
{
    Actor* pWalker = Make("walker", 1000, 1000, 2);
    ASSERT_NE(pWalker, nullptr);
    pWalker->SetFadedOut();
    ASSERT_TRUE(pWalker->IsFadedOut());
    CFOWProxyGameObject* pProxy = Proxy(1000, 1000);
    ASSERT_NE(pProxy, nullptr);
    pProxy->m_hSource = pWalker->GetHandle();
    pProxy->SetFadedOut();

    pProxy->ClearFadedOut();
    EXPECT_FALSE(pWalker->IsFadedOut()) << "the actor is visible again";
    EXPECT_FALSE(pProxy->IsFadedOut());
    EXPECT_TRUE(pProxy->IsDead());
    EXPECT_EQ(pProxy->m_hSource, 0u);
    EXPECT_EQ(pProxy->UpdatePhase2(Fx(1.0)), 4);
    pProxy->Done();
    EXPECT_FALSE(Listed(*pProxy)) << "done, it leaves the minimap";
}

TEST_F(FogProxyTest, AHiddenStarterTellsItsProxyItStandsForADeposit)
{
    CFOWProxyGameObject* pProxy = Proxy(1000, 1000);
    ASSERT_NE(pProxy, nullptr);
    ProxiedStarter kStarter;
    kStarter.SetFogHidden(true);
    EXPECT_FALSE(pProxy->HasVar(CQSID("is_xenolite", true))) << "no proxy yet";
    kStarter.SetProxy(pProxy->GetHandle());
    kStarter.SetFogHidden(true);
    EXPECT_TRUE(kStarter.IsHidden());
    int iIsXenolite = 0;
    ASSERT_TRUE(pProxy->GetInt(CQSID("is_xenolite", true), iIsXenolite));
    EXPECT_EQ(iIsXenolite, 1);
}

// Faded out by the fog, an actor whose definition asks for a proxy leaves one
// of this machine where it stood and hides its own node; seen again through
// the proxy, it shows itself and the proxy ends on its next tick.
TEST_F(FogProxyTest, AFoggedActorLeavesAProxyOfThisMachineUntilItIsSeenAgain)
{
    Actor* pActor = Make("fogged", 1200, 1000, 2);
    ASSERT_NE(pActor, nullptr);
    ASSERT_NE(pActor->GetNode(), nullptr);
    ASSERT_GE(pActor->GetAlpha(), 0.01f);
    ASSERT_TRUE(pActor->IsShown());
    CQMTRandom* pRandom = m_pMap->GetRandom();
    ASSERT_NE(pRandom, nullptr);
    const CQMTRandom kBefore = *pRandom;
    const int32_t iLastId = m_pMap->GetLastMapId();
    ASSERT_NE(pActor->GetDefinition(), nullptr);
    const int iAlive = pActor->GetDefinition()->m_aiCounters[0];

    pActor->SetFadedOut();
    EXPECT_TRUE(pActor->IsFogHiddenActor());
    EXPECT_TRUE(pActor->GetNode()->GetAppCulled());
    CFOWProxyGameObject* pProxy = ProxyOf(*pActor);
    ASSERT_NE(pProxy, nullptr);
    EXPECT_EQ(pProxy->m_hSource, pActor->GetHandle());
    EXPECT_EQ(pProxy->m_ucSourceFaction, 2);
    EXPECT_EQ(pProxy->m_sidSourceDefinition, CQSID("fogged", true));
    EXPECT_EQ(pProxy->m_bSourceTargetable, pActor->IsTargetable());
    EXPECT_FALSE(pProxy->m_bSourceIsBuilding);
    EXPECT_FALSE(pProxy->m_bSourceIsArtifact);
    float afColour[3] = {};
    pActor->GetSelectionColor(afColour);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pProxy->m_afColor[i], afColour[i]) << i;
    EXPECT_TRUE(pProxy->GetNoHufx());
    EXPECT_TRUE(pProxy->GetNoHufxOccluder());
    // The actor's model, but not its definition: the lockstep game's alive
    // count of the definition is where it was.
    ASSERT_TRUE(pProxy->GetModel() && pActor->GetModel());
    EXPECT_STREQ(pProxy->GetModel()->m_strFileName.GetText(), pActor->GetModel()->m_strFileName.GetText());
    EXPECT_EQ(pActor->GetDefinition()->m_aiCounters[0], iAlive);
    EXPECT_EQ(FixpToDouble(pProxy->GetPosition().x), 1200);
    EXPECT_EQ(FixpToDouble(pProxy->GetPosition().y), 1000);
    ASSERT_NE(pProxy->GetNode(), nullptr);
    EXPECT_FALSE(pProxy->GetNode()->GetAppCulled());
    // Hidden again: still the one proxy.
    const uint32_t hProxy = pActor->GetFogProxy();
    pActor->SetFogHidden(true);
    EXPECT_EQ(pActor->GetFogProxy(), hProxy);

    EXPECT_EQ(m_pMap->GetLastMapId(), iLastId);
    CQMTRandom kAfter = *pRandom;
    CQMTRandom kExpected = kBefore;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kAfter.Next(), kExpected.Next()) << i;

    // The spot is seen: the proxy shows its actor, which lets the proxy go.
    pProxy->SetFadedOut();
    pProxy->ClearFadedOut();
    EXPECT_FALSE(pActor->IsFogHiddenActor());
    EXPECT_FALSE(pActor->GetNode()->GetAppCulled());
    EXPECT_EQ(pActor->GetFogProxy(), 0u);
    EXPECT_EQ(pProxy->m_hSource, 0u);
    EXPECT_TRUE(pProxy->IsDead());
    EXPECT_EQ(pProxy->UpdatePhase2(Fx(1.0)), 4);
}

// Without "create_fow_proxy", or too faint to be remembered, the actor only
// hides; a hidden actor stays culled when the fog clears.
TEST_F(FogProxyTest, WithoutTheFlagOrWhenFaintOnlyTheActorHides)
{
    Actor* pWalker = Make("walker", 1000, 1000, 2);
    Actor* pFaint = Make("fogged", 1400, 1000, 2);
    ASSERT_TRUE(pWalker && pFaint);
    ASSERT_TRUE(pWalker->GetNode() && pFaint->GetNode());
    pWalker->SetFadedOut();
    EXPECT_TRUE(pWalker->IsFogHiddenActor());
    EXPECT_TRUE(pWalker->GetNode()->GetAppCulled());
    EXPECT_EQ(pWalker->GetFogProxy(), 0u);
    pWalker->ClearFadedOut();
    EXPECT_FALSE(pWalker->IsFogHiddenActor());
    EXPECT_FALSE(pWalker->GetNode()->GetAppCulled());

    // Fading to nothing fades it out at once, below the proxy's threshold.
    pFaint->SetAlpha(0.0f);
    ASSERT_LT(pFaint->GetAlpha(), 0.01f);
    EXPECT_TRUE(pFaint->IsFadedOut());
    EXPECT_TRUE(pFaint->IsFogHiddenActor());
    EXPECT_EQ(pFaint->GetFogProxy(), 0u);

    ASSERT_TRUE(pWalker->SetVar(CQSID("hidden", true), int_(1)));
    ASSERT_TRUE(pWalker->IsHidden());
    pWalker->SetFogHidden(true);
    pWalker->ClearFogHidden();
    EXPECT_TRUE(pWalker->GetNode()->GetAppCulled()) << "hidden stays hidden";
}
