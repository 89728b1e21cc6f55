// The fog-of-war proxy: silent, pinned and listed on the minimap while it
// stands; seen again, it shows its actor and ends on the next tick.
#include "Src/Common/AsyncGameObjects.h"

#include <algorithm>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Minimap.h"
#include "Src/Game/Xenolite/Xenolite.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/actor/AmbientFixture.h"

namespace
{
class FogProxyTest : public AmbientFixture
{
protected:
    // Creates the proxy through its class record, as map objects are made, and casts it back to
    // check the class. A failed cast is reported and returned as null, so callers assert on the
    // result before using it.
    CFOWProxyGameObject* Proxy(double x, double y)
    {
        CMapObject* p = CMapObject::Create(CQSID(), Vec3{Fx(x), Fx(y), Fx(0)}, 0, nullptr,
                                           "data/models/test/walker.nif", &CFOWProxyGameObject::s_ClassRecord, 0);
        CFOWProxyGameObject* pProxy = CFOWProxyGameObject::DynamicCast(p);
        EXPECT_NE(pProxy, nullptr);
        if (pProxy) {
            // One reference is taken for the entry in m_Objects. The tests go on reading the
            // pointer after the proxy is dead and Done has run.
            pProxy->AddRef();
            m_Objects.push_back(pProxy);
        }
        return pProxy;
    }
    // The minimap's list is searched by handle, not by pointer.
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
    // Starting from -5 shows that the 0 below was written by the call and not left over.
    int iNoMouse = -5;
    EXPECT_TRUE(pProxy->GetNoMouseTarget(iNoMouse));
    EXPECT_EQ(iNoMouse, 0) << "a target for the mouse";
    pProxy->m_afColor[0] = 0.25f;
    pProxy->m_afColor[2] = 1.0f;
    // The nines would show up in a channel that the call failed to write. Green is not set above,
    // so its 0 is the proxy's initial value.
    float afColour[3] = {9, 9, 9};
    pProxy->GetSelectionColor(afColour);
    EXPECT_EQ(afColour[0], 0.25f);
    EXPECT_EQ(afColour[1], 0.0f);
    EXPECT_EQ(afColour[2], 1.0f);
    // Placed in sight, the start's visibility pass already revealed it.
    const bool bDead = pProxy->IsDead();
    // Comparing with the saved value works whether or not the start had already ended the proxy.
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
    // A full copy of the generator, taken before any proxy exists, so its state can be compared
    // and its sequence replayed later.
    const CQMTRandom kBefore = *pRandom;
    const int32_t iLastId = m_pMap->GetLastMapId();
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(Proxy(1000 + 200 * i, 1000), nullptr);
    EXPECT_EQ(m_pMap->GetLastMapId(), iLastId);
    EXPECT_EQ(pRandom->GetIndex(), kBefore.GetIndex());
    // Equal indices alone would not show that the state is equal, so eight draws are compared as
    // well. Both sides draw from copies, which leaves the map's own generator untouched.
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
    // The walker has to be hidden first, or its being visible at the end would prove nothing about
    // the proxy.
    pWalker->SetFadedOut();
    ASSERT_TRUE(pWalker->IsFadedOut());
    CFOWProxyGameObject* pProxy = Proxy(1000, 1000);
    ASSERT_NE(pProxy, nullptr);
    pProxy->m_hSource = pWalker->GetHandle();
    // The start may already have revealed the proxy while it had no source. Setting the bit again
    // gives ClearFadedOut something to clear now that m_hSource names the walker.
    pProxy->SetFadedOut();

    pProxy->ClearFadedOut();
    EXPECT_FALSE(pWalker->IsFadedOut()) << "the actor is visible again";
    EXPECT_FALSE(pProxy->IsFadedOut());
    EXPECT_TRUE(pProxy->IsDead());
    EXPECT_EQ(pProxy->m_hSource, 0u);
    EXPECT_EQ(pProxy->UpdatePhase2(Fx(1.0)), 4);
    // The test drives the ending by hand, with the tick first and then Done, before it looks at
    // the minimap again.
    pProxy->Done();
    EXPECT_FALSE(Listed(*pProxy)) << "done, it leaves the minimap";
}

TEST_F(FogProxyTest, AHiddenStarterTellsItsProxyItStandsForADeposit)
{
    CFOWProxyGameObject* pProxy = Proxy(1000, 1000);
    ASSERT_NE(pProxy, nullptr);
    ProxiedStarter kStarter;
    // The starter has no proxy handle yet, so hiding it must leave the proxy on the map unmarked.
    kStarter.SetFogHidden(true);
    EXPECT_FALSE(pProxy->HasVar(CQSID("is_xenolite", true))) << "no proxy yet";
    kStarter.SetProxy(pProxy->GetHandle());
    // The mark is written while hiding, not when the handle is set, so the call is repeated. It
    // must work even though the starter is already hidden.
    kStarter.SetFogHidden(true);
    EXPECT_TRUE(kStarter.IsHidden());
    int iIsXenolite = 0;
    ASSERT_TRUE(pProxy->GetInt(CQSID("is_xenolite", true), iIsXenolite));
    EXPECT_EQ(iIsXenolite, 1);
}
