// The under-attack advisor: one alert per fight within 2500 units and 12 s,
// only for the local player's interactive units, entries of gone units
// dropped at the next report; a damaged actor reports through the actor
// world's default.
#include <string>
#include <vector>

#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/Presentation/UnderAttackNotifier.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// "message strunderattack", "sound <file> 4".
class RecordingAlertHost : public CUnderAttackNotifier::IHost
{
public:
    void ShowMessage(const char* pszTextId) override { m_Lines.push_back(std::string("message ") + pszTextId); }
    void PlaySound(const char* pszFile, int iOption) override
    {
        m_Lines.push_back(std::string("sound ") + pszFile + " " + std::to_string(iOption));
    }
    std::vector<std::string> m_Lines;
};

class SilentAlertPings : public CMapPingController::IHost
{
public:
    uiminimap* GetMinimap() override { return nullptr; }
    void PlaySound(const char*, int) override {}
};

class UnderAttackNotifierTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        CUnderAttackNotifier::IHost::SetCurrent(&m_Host);
        CMapPingController::IHost::SetCurrent(&m_Pings);
    }
    void TearDown() override
    {
        CMapPingController::IHost::SetCurrent(nullptr);
        CUnderAttackNotifier::IHost::SetCurrent(nullptr);
        ActorFixture::TearDown();
    }
    // Reported at the time; the alerts raised by it.
    int Hit(Actor& kUnit, double dTime)
    {
        m_pMap->SetLogicTime(Fx(dTime));
        const size_t uBefore = m_Host.m_Lines.size();
        IActorWorld::Get().OnUnitDamaged(kUnit, nullptr);
        return static_cast<int>((m_Host.m_Lines.size() - uBefore) / 2);
    }
    static int Pings(Actor& kUnit)
    {
        int n = 0;
        for (const CWorldObject::TControllerEntry& e : kUnit.GetControllers())
            if (auto* p = e.m_bRemoved ? nullptr : CMapPingController::DynamicCast(e.m_pController)) {
                EXPECT_EQ(p->GetKind(), K("general"));
                EXPECT_FALSE(p->GetRemoveOwner());
                ++n;
            }
        return n;
    }
    size_t Entries() { return CUnderAttackNotifier::OfMap(*m_pMap).GetEntries().size(); }

    RecordingAlertHost m_Host;
    SilentAlertPings m_Pings;
};
}  // namespace

// Two units hit 1000 apart within 12 s raise one alert, 3000 apart two;
// after 12 s the same fight alerts again.
TEST_F(UnderAttackNotifierTest, OneAlertPerFightAndPlace)
{
    Actor* pFirst = Make("walker", 1000, 1000, 1);
    Actor* pNear = Make("walker", 2000, 1000, 1);
    Actor* pFar = Make("walker", 1000, 4000, 1);
    ASSERT_TRUE(pFirst && pNear && pFar);
    EXPECT_EQ(Hit(*pFirst, 1), 1);
    EXPECT_EQ(m_Host.m_Lines,
              (std::vector<std::string>{"message strunderattack", "sound data/speech/advisor/under attack.wav 4"}));
    EXPECT_EQ(Pings(*pFirst), 1);
    EXPECT_EQ(Hit(*pNear, 5), 0);
    EXPECT_EQ(Hit(*pFirst, 6), 0);
    EXPECT_EQ(Pings(*pNear), 0);
    EXPECT_EQ(Hit(*pFar, 7), 1);
    EXPECT_EQ(Entries(), 2u);
    // The first entry ran out at 13; the far one holds until 19.
    EXPECT_EQ(Hit(*pNear, 12.5), 0);
    EXPECT_EQ(Hit(*pNear, 13.5), 1);
    EXPECT_EQ(Hit(*pFar, 18.5), 0);
    EXPECT_EQ(Hit(*pFar, 19.5), 1);
}

// An enemy's unit, a non-interactive one or one with state bit 0 raises
// nothing and leaves no entry behind to suppress a later alert.
TEST_F(UnderAttackNotifierTest, OnlyTheLocalPlayersInteractiveUnitsAlert)
{
    Actor* pEnemy = Make("walker", 1000, 1000, 2);
    Actor* pPassive = Make("walker", 1100, 1000, 1);
    Actor* pSilent = Make("walker", 1200, 1000, 1);
    Actor* pOwn = Make("walker", 1300, 1000, 1);
    ASSERT_TRUE(pEnemy && pPassive && pSilent && pOwn);
    pPassive->SetInteractive(false);
    pSilent->SetStateBits(pSilent->GetStateBits() | CMapObject::STATE_SILENT);
    EXPECT_EQ(Hit(*pEnemy, 1), 0);
    EXPECT_EQ(Hit(*pPassive, 1), 0);
    EXPECT_EQ(Hit(*pSilent, 1), 0);
    EXPECT_EQ(Entries(), 0u);
    EXPECT_EQ(Pings(*pEnemy) + Pings(*pPassive) + Pings(*pSilent), 0);
    EXPECT_EQ(Hit(*pOwn, 2), 1);
    pSilent->SetStateBits(pSilent->GetStateBits() & ~uint32_t(CMapObject::STATE_SILENT));
}

// A unit that died leaves its entry until the next report, which drops it,
// so a new alert can start at the same place.
TEST_F(UnderAttackNotifierTest, AGoneUnitsEntryIsDroppedAtTheNextReport)
{
    Actor* pFirst = Make("walker", 1000, 1000, 1);
    Actor* pSecond = Make("walker", 1100, 1000, 1);
    ASSERT_TRUE(pFirst && pSecond);
    EXPECT_EQ(Hit(*pFirst, 1), 1);
    End(pFirst);
    EXPECT_EQ(Entries(), 1u);
    EXPECT_EQ(Hit(*pSecond, 2), 1);
    ASSERT_EQ(Entries(), 1u);
    EXPECT_EQ(CUnderAttackNotifier::OfMap(*m_pMap).GetEntries().front().m_hObject, pSecond->GetHandle());
}
