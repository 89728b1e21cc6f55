// What the minimap's object layer reads of real objects on the actor tests'
// map: position, faction colour, the "hidden" and "is_xenolite" variables,
// the fade, and an id no object has.
#include <gtest/gtest.h>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/UI/UIMinimap.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// The using-declaration makes ReadObjectFacts callable from the test without changing the minimap
// class.
class FactsMinimap : public uiminimap
{
public:
    using uiminimap::ReadObjectFacts;
};
}  // namespace

class MinimapObjectsTest : public ActorFixture
{
};

// One walker is read again after each variable change, which shows that the facts come from the
// object's present state. The same struct is filled each time, so a read must also reset what an
// earlier one set.
TEST_F(MinimapObjectsTest, AnActorsFactsComeFromItsPlaceFactionAndVariables)
{
    FactsMinimap kMinimap;
    Actor* pWalker = Make("walker", 1600.0, 3200.0, 2);
    ASSERT_NE(pWalker, nullptr);
    uiminimap::TObjectFacts o;
    ASSERT_TRUE(kMinimap.ReadObjectFacts(pWalker->GetHandle(), o));
    EXPECT_EQ(o.m_fX, 1600.0f);
    EXPECT_EQ(o.m_fY, 3200.0f);
    EXPECT_TRUE(o.m_bActor);
    EXPECT_FALSE(o.m_bProxy || o.m_bBuilding || o.m_bBuildingLike || o.m_bXenolite || o.m_bArtifact);
    EXPECT_FALSE(o.m_bHidden);
    EXPECT_TRUE(o.m_bSeen);
    ASSERT_TRUE(o.m_bHasFaction);
    float afColor[3];
    m_pMap->GetFaction(2)->GetColor(afColor);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(o.m_afFactionColor[i], afColor[i]);

    pWalker->SetInt(CQSID("is_xenolite", true), 1);
    ASSERT_TRUE(kMinimap.ReadObjectFacts(pWalker->GetHandle(), o));
    EXPECT_TRUE(o.m_bXenolite);
    pWalker->SetInt(CQSID("hidden", true), 1);
    ASSERT_TRUE(kMinimap.ReadObjectFacts(pWalker->GetHandle(), o));
    EXPECT_TRUE(o.m_bHidden);

    Actor* pFaded = Make("walker", 100.0, 100.0, 1);
    ASSERT_NE(pFaded, nullptr);
    // The limit is inclusive: a fade of 0.0078125 (1/128) counts as hidden, while 0.01 just above
    // it is visible.
    pFaded->SetFade(0.0078125f);
    ASSERT_TRUE(kMinimap.ReadObjectFacts(pFaded->GetHandle(), o));
    EXPECT_TRUE(o.m_bHidden);
    pFaded->SetFade(0.01f);
    ASSERT_TRUE(kMinimap.ReadObjectFacts(pFaded->GetHandle(), o));
    // Also shows that m_bHidden is cleared again in the reused struct.
    EXPECT_FALSE(o.m_bHidden);

    // A handle without an object gives false, so callers must check the result before using the
    // facts.
    EXPECT_FALSE(kMinimap.ReadObjectFacts(0x7FFFFFF0u, o));
}
