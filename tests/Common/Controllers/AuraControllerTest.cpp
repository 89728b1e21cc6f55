/*
 * Builds totems and units on a map, steps the totem's controller at chosen times and checks which
 * units come under which aura. Unit places an object and sets its faction, Step runs the totem at
 * a given time, and the outcome is read from two sides: Under asks the target, GetTargets shows
 * the controller's own table. The steps inside a test depend on each other, because whether an
 * aura refreshes follows from when it last did so. Their times therefore have to stay in ascending
 * order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "Src/Common/Controllers/AuraController.h"
#include "Src/Common/World/BaseFaction.h"
#include "tests/Common/World/PlacedObjectsFixture.h"

namespace
{
// Accepts null, so an object that could not be made ends in the caller's ASSERT_NE instead of a
// crash here.
CAuraController* AurasOf(CWorldObject* pObject)
{
    return pObject ? CAuraController::DynamicCast(pObject->FindController(&CAuraController::s_ClassRecord))
                   : nullptr;
}

// Reads the state from the target, not from the controller's table, so a target left behind after
// the table was emptied would still show. The object must not be null.
bool Under(CMapObject* pObject, const char* pszAura)
{
    return pObject->IsAuraActive(CQSID(pszAura, true));
}

class AuraFixture : public PlacedObjectsFixture
{
protected:
    // A failed Make is reported with its id and returned as null. EXPECT does not end the test, so
    // the pointer still needs a check before use.
    CGameObject* Unit(const char* pszId, float x, float y, uint8_t ucFaction)
    {
        CGameObject* pObject = Make(pszId, x, y);
        EXPECT_NE(pObject, nullptr) << pszId;
        if (pObject)
            pObject->SetFactionIndex(ucFaction);
        return pObject;
    }
};
}  // namespace

TEST_F(AuraFixture, TheTotemReadsBothAurasOfItsBlock)
{
    CGameObject* pTotem = Unit("healing_totem", 1000, 1000, 1);
    CAuraController* pAuras = AurasOf(pTotem);
    ASSERT_NE(pAuras, nullptr);
    ASSERT_EQ(pAuras->GetAuras().size(), 2u);
    const CAuraController::TAura& kOwn = pAuras->GetAuras()[0];
    const CAuraController::TAura& kAllies = pAuras->GetAuras()[1];
    EXPECT_EQ(kOwn.m_sidName, CQSID("heal_own", true));
    EXPECT_EQ(kOwn.m_xRefresh, FixpFromInt(0));
    EXPECT_EQ(kOwn.m_xRange, FixpFromInt(600));
    // Lies far enough back for an aura to be due on a first step at time 0: 0 - (-100) = 100, well
    // over the 2 of the ally aura.
    EXPECT_EQ(kOwn.m_xLastRefresh, FixpFromInt(-100));
    EXPECT_EQ(kAllies.m_sidFaction, CQSID("ally", true));
    EXPECT_EQ(kAllies.m_xRefresh, FixpFromInt(2));
    ASSERT_EQ(kAllies.m_vecTags.size(), 2u);
    EXPECT_EQ(kAllies.m_vecTags[1], CQSID("infantry", true));
    EXPECT_TRUE(pAuras->IsAnyAuraEnabled());
}

// The own aura (refresh 0) reaches the owner's faction number only; the ally
// aura (refresh 2) allied organic infantry: not the machine, not the
// neutral unit, not the enemy. A pass of the own aura alone drops the ally
// aura's targets, which it did not confirm.
TEST_F(AuraFixture, OwnAndAllyAurasRefreshAtTheirIntervals)
{
    m_pMap->GetFaction(2)->SetTeam(1);   // allied with faction 1
    CGameObject* pTotem = Unit("healing_totem", 1000, 1000, 1);
    CGameObject* pOwn = Unit("aura_grunt", 1200, 1000, 1);
    CGameObject* pAllyNear = Unit("aura_grunt", 1000, 1200, 2);
    // At distance 800 this ally is outside the own aura's 600. The machine and the enemy at 700
    // and the neutral unit at 800 are no farther away, so distance cannot be what keeps them out.
    CGameObject* pAllyFar = Unit("aura_grunt", 1800, 1000, 2);
    CGameObject* pMachine = Unit("aura_drone", 1700, 1000, 2);
    CGameObject* pNeutral = Unit("aura_grunt", 1000, 1800, 0);
    CGameObject* pEnemy = Unit("aura_grunt", 1000, 1700, 3);
    // Has the owner's faction and stands about 141 away, well within 600, so neither faction nor
    // range explains why it stays out of heal_own.
    CGameObject* pCrate = Unit("tower", 1100, 1100, 1);
    ASSERT_NE(AurasOf(pTotem), nullptr);

    struct TCase
    {
        float m_fTime;
        bool m_bOwn, m_bAllyNearOwn, m_bAllyFar;
    };
    // Both auras refresh at 0. At 1.0 and 1.5 only the own aura does, which drops the allies; at
    // 2.0 the ally aura has waited 2.0 - 0.0 = 2 and takes them in again.
    for (const TCase& c : {TCase{0.0f, true, false, true}, TCase{1.0f, true, false, false},
                           TCase{1.5f, true, false, false}, TCase{2.0f, true, false, true}}) {
        EXPECT_EQ(Step(pTotem, c.m_fTime), 0);
        EXPECT_EQ(Under(pOwn, "heal_own"), c.m_bOwn) << c.m_fTime;
        EXPECT_EQ(Under(pAllyNear, "heal_own"), c.m_bAllyNearOwn) << c.m_fTime;
        EXPECT_EQ(Under(pAllyFar, "heal_allies"), c.m_bAllyFar) << c.m_fTime;
        // The near ally shares the far one's column, since the same pass of the same aura confirms
        // or drops both.
        EXPECT_TRUE(Under(pAllyNear, "heal_allies") == c.m_bAllyFar) << c.m_fTime;
        EXPECT_FALSE(Under(pMachine, "heal_allies")) << c.m_fTime;
        EXPECT_FALSE(Under(pNeutral, "heal_allies")) << c.m_fTime;
        EXPECT_FALSE(Under(pEnemy, "heal_allies")) << c.m_fTime;
        EXPECT_FALSE(Under(pEnemy, "heal_own")) << c.m_fTime;
        EXPECT_FALSE(Under(pCrate, "heal_own")) << c.m_fTime;
    }
    // The table walks targets by handle, then by aura name. The owner's own
    // faction is its ally too.
    const CAuraController::TTargetMap& kTargets = AurasOf(pTotem)->GetTargets();
    // The own unit counts twice, once for each aura, and the two allies once each. The totem has
    // no entry. The expected order needs the units to be made in this sequence, so that their
    // handles ascend.
    ASSERT_EQ(kTargets.size(), 4u);
    const uint32_t auExpected[4] = {pOwn->CMapObject::GetHandle(), pOwn->CMapObject::GetHandle(),
                                    pAllyNear->CMapObject::GetHandle(), pAllyFar->CMapObject::GetHandle()};
    const char* apszAuras[4] = {"heal_allies", "heal_own", "heal_allies", "heal_allies"};
    int i = 0;
    for (const auto& kEntry : kTargets) {
        EXPECT_EQ(kEntry.first.m_uHandle, auExpected[i]) << i;
        EXPECT_EQ(kEntry.first.m_sidAura, CQSID(apszAuras[i], true)) << i;
        ++i;
    }
}

// Any other faction id reaches every faction, 0 included; range -1 the
// whole map. Between refreshes the targets stay; a disabled aura's targets
// stay until another aura refreshes.
TEST_F(AuraFixture, SlowAurasKeepTheirTargetsUntilAnotherRefresh)
{
    CGameObject* pTotem = Unit("slow_totem", 1000, 1000, 1);
    CGameObject* pNeutral = Unit("aura_crate", 1300, 1000, 0);
    // Roughly 7071 away from the totem, so only the aura with range -1 gets here.
    CGameObject* pFar = Unit("aura_crate", 6000, 6000, 5);
    CAuraController* pAuras = AurasOf(pTotem);
    ASSERT_NE(pAuras, nullptr);

    Step(pTotem, 0.0f);
    EXPECT_TRUE(Under(pNeutral, "first"));
    EXPECT_TRUE(Under(pNeutral, "second"));
    EXPECT_FALSE(Under(pFar, "first"));
    EXPECT_TRUE(Under(pFar, "second"));
    const uint8_t ucStamp = pAuras->GetRefreshStamp();
    Step(pTotem, 1.0f);
    // An unchanged stamp proves that no refresh ran at 1.0. Without this check, targets that
    // stayed could not be told from targets that were found again.
    EXPECT_EQ(pAuras->GetRefreshStamp(), ucStamp);
    EXPECT_TRUE(Under(pFar, "second"));

    // Disabling alone removes nothing: at 1.5 no aura is due and the target stays. At 2.0 "first"
    // refreshes, and the targets of "second", which that pass does not confirm, go.
    pAuras->SetAuraEnabled(CQSID("second", true), false);
    Step(pTotem, 1.5f);
    EXPECT_TRUE(Under(pFar, "second"));
    Step(pTotem, 2.0f);
    EXPECT_TRUE(Under(pNeutral, "first"));
    EXPECT_FALSE(Under(pNeutral, "second"));
    EXPECT_FALSE(Under(pFar, "second"));
    // The count went back to 0: the object is no longer under it.
    int iCount = -1;
    // iCount starts at -1, so the 0 expected below has to come from the object and not from the
    // initial value.
    pFar->GetSubObject(CQSID("active_auras", true), false)->GetInt(CQSID("second", true), iCount);
    EXPECT_EQ(iCount, 0);
}

// Both auras act in the same step on the same totem, so the exclusion has to be kept per aura and
// not per controller.
TEST_F(AuraFixture, ExcludeSelfKeepsTheOwnerOutOfThatAuraOnly)
{
    CGameObject* pTotem = Unit("self_totem", 1000, 1000, 1);
    ASSERT_NE(AurasOf(pTotem), nullptr);
    Step(pTotem, 0.0f);
    EXPECT_FALSE(Under(pTotem, "keep_out"));
    EXPECT_TRUE(Under(pTotem, "take_in"));
}

TEST_F(AuraFixture, SwitchingOffOrChangingOwnerClearsEveryTarget)
{
    // Round 0 switches the controller off, round 1 hands it to another owner; both must have the
    // same effect on the targets.
    for (int iWay = 0; iWay < 2; ++iWay) {
        CGameObject* pTotem = Unit("healing_totem", 1000, 1000, 1);
        CGameObject* pOwn = Unit("aura_grunt", 1200, 1000, 1);
        CAuraController* pAuras = AurasOf(pTotem);
        ASSERT_NE(pAuras, nullptr);
        Step(pTotem, 0.0f);
        ASSERT_TRUE(Under(pOwn, "heal_own"));
        // The test's own reference keeps the controller readable after the owner change, whatever
        // the totem does with its reference.
        pAuras->AddRef();
        if (iWay == 0)
            pAuras->SetActive(false);
        else
            pAuras->SetOwner(pOwn);
        // No step runs between the switch and this check, so the targets must be cleared by the
        // call itself and not by a later refresh.
        EXPECT_FALSE(Under(pOwn, "heal_own")) << iWay;
        EXPECT_TRUE(pAuras->GetTargets().empty()) << iWay;
        // In round 1 the owner is pOwn, which is ended just below, so the link is cut first.
        pAuras->SetOwner(nullptr);
        pAuras->Release();
        // The next round puts new units on the same spots and must not find these.
        End(pOwn);
        End(pTotem);
    }
}

TEST_F(AuraFixture, ADeadOwnerDetachesTheController)
{
    CGameObject* pTotem = Unit("healing_totem", 1000, 1000, 1);
    CAuraController* pAuras = AurasOf(pTotem);
    ASSERT_NE(pAuras, nullptr);
    EXPECT_EQ(pAuras->UpdatePhase2(0.0f), 0);
    pTotem->SetStateBits(pTotem->GetStateBits() | CMapObject::STATE_DEAD);
    // The controller is updated directly and not through the totem, so the test sees the result
    // code itself.
    EXPECT_EQ(pAuras->UpdatePhase2(0.5f), CWorldObject::CController::RESULT_DETACH_TOO);
    pTotem->SetStateBits(pTotem->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
}
