// The buff kinds on the actor tests' map: unstable shots, fortification,
// the reveal, ignite and mind control; the chain buff and the feed heal;
// the damage share and the heal-creator buff.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Controllers/FlareController.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/EffectBudgets.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Effects/BuffKinds.h"
#include "Src/Game/Effects/ChainBuffEffect.h"
#include "Src/Game/Effects/DamageShareEffect.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/Shield.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarTree.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Effects/BuffsFixture.h"

// A unit that notes its floating texts and the sounds it plays.
class NoteUnit : public Unit
{
    // Together with QCLASS_REGISTER below this gives the class its own record, which the
    // DynamicCast in Note relies on.
    QCLASS_DECLARE(NoteUnit)

public:
    void ShowFloatingText(const char* psz) override { m_Texts.emplace_back(psz); }
    CQObject* PlaySound(const char* pszFile, uint32_t) override
    {
        // The name is noted and nothing is played; the caller gets null instead of a sound object.
        m_Sounds.emplace_back(pszFile);
        return nullptr;
    }
    std::vector<std::string> m_Texts;
    std::vector<std::string> m_Sounds;
};
QCLASS_REGISTER(NoteUnit, Unit)

namespace
{
class BuffKindsTest : public BuffsFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        // copy_file creates no directories, so db/test and db/units have to exist before the
        // copies below. The base's files therefore come first.
        BuffsFixture::AddDataFiles(strData);
        const std::string strTests = std::string(QUANDOR_TEST_DATA);
        const std::string strRepository = strTests + "/../../data/";
        std::filesystem::copy_file(strTests + "/effects/buffkinds.dt", strData + "/db/test/buffkinds.dt");
        std::filesystem::copy_file(strRepository + "db/units/effects.dt", strData + "/db/units/effects.dt");
        std::filesystem::create_directories(strData + "/models/effects");
        // Without the recursive option the files directly in the folder are copied, not those in
        // folders below it. The parent folder has to exist, which the line before sees to.
        std::filesystem::copy(strRepository + "models/effects/beam", strData + "/models/effects/beam");
        // The class of attachments, for the ignite's creator.
        std::ofstream(strData + "/db/test/attachment.dt") << "CAttachment Attachment {\n}\n";
    }

    NoteUnit* Note(double x, double y, int iFaction)
    {
        // The result can be null when "noter" does not come out as a NoteUnit, so the tests assert
        // it before use.
        return NoteUnit::DynamicCast(Make("noter", x, y, iFaction));
    }

    // Every actor's effects, in the order made, at the time.
    void StepAll(double dTime)
    {
        // The time is set before the updates, so all effects of one pass work at the same time.
        // Actors made earlier go first, which lets a buff created during the pass on a later actor
        // be updated in that same pass.
        m_pMap->SetLogicTime(Fx(dTime));
        for (Actor* p : m_Actors)
            if (CEffectsController* pController = FindEffectsController(p))
                pController->UpdatePhase2(0.0f);
    }

    template <class T>
    T* Find(Actor* p)
    {
        // Gives the first buff of the kind in collection order. With several of one kind on an
        // actor the others are not seen, so it answers whether there is one, not how many.
        std::vector<CBuffEffect*> vec;
        CollectBuffs(p, vec);
        for (CBuffEffect* pBuff : vec)
            if (T* pKind = T::DynamicCast(pBuff))
                return pKind;
        return nullptr;
    }

    bool HasLink(Actor* p) { return Find<CChainBuffEffect>(p) != nullptr; }

    static void Hit(Actor* p, double dAmount)
    {
        // The hit has no attacker. The reference taken here keeps the damage object alive across
        // TakeDamage, and Release gives it up.
        TDamageInfo* pDamage = new TDamageInfo(nullptr, Fx(dAmount), CQSID(), nullptr);
        pDamage->AddRef();
        p->TakeDamage(pDamage);
        pDamage->Release();
    }

    int CountBeams()
    {
        // A search round the origin with an unlimited radius covers the whole map, so beams are
        // counted wherever they stand and whichever effect made them.
        const float afCentre[3] = {0.0f, 0.0f, 0.0f};
        CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, nullptr, false);
        int n = 0;
        while (CMapObject* pObject = kIterator.Next())
            n += CP2PGameObject::DynamicCast(pObject) ? 1 : 0;
        return n;
    }
};
}  // namespace

// ------------------------------------------------------------ small kinds

TEST_F(BuffKindsTest, UnstableShotsLendTheCreatorsShare)
{
    NoteUnit* pCaster = Note(900, 1000, 1);
    NoteUnit* pTarget = Note(1000, 1000, 1);
    ASSERT_TRUE(pCaster && pTarget);
    m_pMap->SetLogicTime(Fx(0));
    // "damage" 40 x "unstableshots_damage_perc" 50 / 100.
    CEffect* pBuff = CreateOn("TestUnstable", pCaster, pTarget);
    ASSERT_NE(pBuff, nullptr);
    // The default -1 tells a missing variable from one that is 0. After the buff's end the value
    // is 0, not -1: the share is taken back but the variable stays.
    EXPECT_EQ(GetVarOrDefault(pTarget, Fx(-1), "unstableshots_damage"), Fx(20));
    FindEffectsController(pTarget)->DestroyEffect(pBuff);
    EXPECT_EQ(GetVarOrDefault(pTarget, Fx(-1), "unstableshots_damage"), Fx(0));
    // The creator must be an actor.
    EXPECT_EQ(CreateOn("TestUnstable", nullptr, pTarget), nullptr);
}

TEST_F(BuffKindsTest, FortificationShieldsAndHoldsItsTarget)
{
    // Both starting values are tried because the end does not restore the earlier one:
    // "ignore_proximity_range" is 0 afterwards even where it was 1 before.
    for (const int iIgnoreBefore : {0, 1}) {
        SCOPED_TRACE(iIgnoreBefore);
        Actor* pTarget = Make("bulwark", 1000, 1000, 1);
        ASSERT_NE(pTarget, nullptr);
        pTarget->SetInt(K("ignore_proximity_range"), iIgnoreBefore);
        ASSERT_TRUE(pTarget->IsMovable());
        m_pMap->SetLogicTime(Fx(0));
        // Unlike the unstable shots, this buff needs no creator.
        CEffect* pBuff = CreateOn("TestDig", nullptr, pTarget);
        ASSERT_NE(pBuff, nullptr);
        EXPECT_FALSE(pTarget->IsMovable());
        EXPECT_EQ(pTarget->GetIntDefault(K("ignore_proximity_range"), -1), 1);
        // The shield is a controller of the target, found by its id. The same lookup gives null
        // once the buff has ended.
        CShieldController* pShield =
            CShieldController::DynamicCast(pTarget->FindControllerById(K("fortification_shield")));
        ASSERT_NE(pShield, nullptr);
        EXPECT_EQ(pShield->GetOwner(), pTarget);
        // The end, at the first step after it.
        Step(pTarget, 6);
        EXPECT_EQ(Find<CFortificationBuffEffect>(pTarget), nullptr);
        EXPECT_TRUE(pTarget->IsMovable());
        EXPECT_EQ(pTarget->GetIntDefault(K("ignore_proximity_range"), -1), 0);
        EXPECT_EQ(pTarget->FindControllerById(K("fortification_shield")), nullptr);
        End(pTarget);
    }
    // A unit without the shield's block is not fortified, and the refusal
    // leaves it as it was (here immovable, ignoring proximity).
    NoteUnit* pPlain = Note(2000, 1000, 1);
    ASSERT_NE(pPlain, nullptr);
    pPlain->SetMovable(false);
    pPlain->SetInt(K("ignore_proximity_range"), 1);
    EXPECT_EQ(CreateOn("TestDig", nullptr, pPlain), nullptr);
    EXPECT_FALSE(pPlain->IsMovable());
    EXPECT_EQ(pPlain->GetIntDefault(K("ignore_proximity_range"), -1), 1);
    EXPECT_EQ(pPlain->FindControllerById(K("fortification_shield")), nullptr);
}

TEST_F(BuffKindsTest, TheRevealIsLocalToTheCastersPlayer)
{
    // The local player is faction 1 (the fixture's services).
    struct TCase
    {
        int iCasterFaction;
        bool bShown;
    } aCases[] = {{1, true}, {2, false}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.iCasterFaction);
        NoteUnit* pCaster = Note(900, 1000, c.iCasterFaction);
        // The target belongs to faction 3, neither the local player's nor the second caster's, so
        // what is shown depends on the caster alone.
        NoteUnit* pTarget = Note(1000, 1000, 3);
        ASSERT_TRUE(pCaster && pTarget);
        m_pMap->SetLogicTime(Fx(0));
        ASSERT_NE(CreateOn("TestReveal", pCaster, pTarget), nullptr);
        // The buff exists on every machine; only the flare and sound are local.
        EXPECT_NE(Find<CRevealFOWBuffEffect>(pTarget), nullptr);
        EXPECT_EQ(pTarget->FindController(&CFlareController::s_ClassRecord) != nullptr, c.bShown);
        // The sound is played by the target, not by the caster, whose list stays empty in both
        // cases.
        EXPECT_EQ(pTarget->m_Sounds.size(), c.bShown ? 1u : 0u);
        EXPECT_TRUE(pCaster->m_Sounds.empty());
        End(pTarget);
        End(pCaster);
    }
}

TEST_F(BuffKindsTest, IgniteSwitchesTheCreatorsWeaponForItsLife)
{
    NoteUnit* pCreator = Note(900, 1000, 1);
    NoteUnit* pTarget = Note(1000, 1000, 2);
    ASSERT_TRUE(pCreator && pTarget);
    // Two bare controllers are enough, since the buff finds the weapons by their ids and switches
    // their active flags. The second starts inactive, so that both changes can be seen.
    CWorldObject::CController* pWeapon = pCreator->CreateController(&CWorldObject::CController::s_ClassRecord);
    CWorldObject::CController* pFire = pCreator->CreateController(&CWorldObject::CController::s_ClassRecord);
    ASSERT_TRUE(pWeapon && pFire);
    pWeapon->SetId(K("weapon"));
    pFire->SetId(K("weapon_ignite"));
    pFire->SetActive(false);
    // Set to 0 beforehand, so that the 1 during the buff and the 0 after it are both real changes.
    pCreator->GetChild(K("foot_prints"), true)->SetInt(K("anim_enabled"), 0);
    m_pMap->SetLogicTime(Fx(0));
    CEffect* pBuff = CreateOn("TestIgnite", pCreator, pTarget);
    ASSERT_NE(pBuff, nullptr);
    EXPECT_FALSE(pWeapon->IsActive());
    EXPECT_TRUE(pFire->IsActive());
    CQSID sidActive;
    // The creator's "active_weapon" has to follow the flags: it names the ignite weapon during the
    // buff and the ordinary one again after it.
    ASSERT_TRUE(pCreator->GetSID(K("active_weapon"), sidActive, true));
    EXPECT_EQ(sidActive, K("weapon_ignite"));
    EXPECT_EQ(pCreator->GetChild(K("foot_prints"), false)->GetIntDefault(K("anim_enabled"), -1), 1);
    FindEffectsController(pTarget)->DestroyEffect(pBuff);
    EXPECT_TRUE(pWeapon->IsActive());
    EXPECT_FALSE(pFire->IsActive());
    ASSERT_TRUE(pCreator->GetSID(K("active_weapon"), sidActive, true));
    EXPECT_EQ(sidActive, K("weapon"));
    EXPECT_EQ(pCreator->GetChild(K("foot_prints"), false)->GetIntDefault(K("anim_enabled"), -1), 0);
    EXPECT_EQ(CreateOn("TestIgnite", nullptr, pTarget), nullptr);
}

TEST_F(BuffKindsTest, IgnitesEndRemovesEveryAttachmentOfItsCreator)
{
    // The budgets are shared by the whole process. They are saved here and written back through
    // the returned reference at the end, so later tests find them unchanged.
    const TEffectBudgets kSaved = GetEffectBudgets();
    // With the limits lifted, no attachment can be turned away for lack of budget, and the counts
    // below depend on the ignite alone.
    SetEffectBudgets(EFFECT_BUDGET_UNLIMITED, EFFECT_BUDGET_UNLIMITED);
    Actor* pCreator = Make("Trooper", 900, 1000, 1);
    NoteUnit* pTarget = Note(1000, 1000, 2);
    ASSERT_TRUE(pCreator && pTarget);
    auto* pAttachments = static_cast<CAttachmentsController*>(pCreator->GetAttachments(true));
    ASSERT_NE(pAttachments, nullptr);
    // Two attachments that are not the ignite's own.
    ASSERT_EQ(pAttachments->AttachModel("", "data/models/projectiles/bolt.nif", nullptr, nullptr), 1);
    // The second call answers 1 as well, so the result is not a running count; the size of the
    // list is checked separately.
    ASSERT_EQ(pAttachments->AttachModel("", "data/models/projectiles/bolt.nif", nullptr, nullptr), 1);
    ASSERT_EQ(pAttachments->GetAttachments().size(), 2u);
    m_pMap->SetLogicTime(Fx(0));
    CEffect* pBuff = CreateOn("TestIgnite", pCreator, pTarget);
    ASSERT_NE(pBuff, nullptr);
    // The ignite has added no attachment of its own to this creator, so the two removed at its end
    // are both foreign ones.
    EXPECT_EQ(pAttachments->GetAttachments().size(), 2u);
    FindEffectsController(pTarget)->DestroyEffect(pBuff);
    EXPECT_TRUE(pAttachments->GetAttachments().empty());
    GetEffectBudgets() = kSaved;
}

TEST_F(BuffKindsTest, MindControlGivesTheTargetBackAtMostOnce)
{
    // The four ways a control can end. The first, second and last give the unit back; death does
    // not.
    enum EEnd { CLEANSE, EVENT_THEN_END, DEATH, EXPIRY };
    for (const EEnd eEnd : {CLEANSE, EVENT_THEN_END, DEATH, EXPIRY}) {
        SCOPED_TRACE(static_cast<int>(eEnd));
        NoteUnit* pCaster = Note(900, 1000, 2);
        NoteUnit* pVictim = Note(1000, 1000, 1);
        ASSERT_TRUE(pCaster && pVictim);
        // A value other than the 1 that the control sets, so that giving it back can be told from
        // leaving it alone.
        pVictim->SetInt(K("ai"), 7);
        m_pMap->SetLogicTime(Fx(0));
        CEffect* pBuff = CreateOn("TestDominate", pCaster, pVictim);
        ASSERT_NE(pBuff, nullptr);
        EXPECT_EQ(pVictim->GetFaction(), 2);
        EXPECT_EQ(pVictim->GetIntDefault(K("ai"), -1), 1);
        switch (eEnd) {
        case CLEANSE: {
            // The cleansing effect finds its unit through the handle; the position is left at zero
            // and there is no creator.
            TEffectTarget kCleanse{static_cast<uint32_t>(pVictim->GetHandle()), Vec3{}, nullptr};
            CEffect::Create(nullptr, K("CleanAll"), nullptr, nullptr, &kCleanse);
            EXPECT_EQ(Find<CMindControlEffect>(pVictim), nullptr);
            EXPECT_EQ(pVictim->GetFaction(), 1);
            EXPECT_EQ(pVictim->GetIntDefault(K("ai"), -1), 7);
            break;
        }
        case EVENT_THEN_END:
            // Given back at the event; the end later changes nothing.
            pBuff->OnEvent(K("cleansed"));
            EXPECT_EQ(pVictim->GetFaction(), 1);
            EXPECT_EQ(pVictim->GetIntDefault(K("ai"), -1), 7);
            // Faction 5 and "ai" 3 belong to neither side. Had the end given the unit back a
            // second time, they would have turned into 1 and 7 again.
            pVictim->SetFaction(5);
            pVictim->SetInt(K("ai"), 3);
            FindEffectsController(pVictim)->DestroyEffect(pBuff);
            EXPECT_EQ(pVictim->GetFaction(), 5);
            EXPECT_EQ(pVictim->GetIntDefault(K("ai"), -1), 3);
            break;
        case DEATH:
            pVictim->Die();
            ASSERT_TRUE(pVictim->IsDead());
            // The dead victim stays in the caster's faction 2.
            EXPECT_EQ(pVictim->GetFaction(), 2);
            break;
        case EXPIRY:
            // Time 11 lies past the end of the buff, so this one update both ends the control and
            // gives the unit back.
            Step(pVictim, 11);
            EXPECT_EQ(Find<CMindControlEffect>(pVictim), nullptr);
            EXPECT_EQ(pVictim->GetFaction(), 1);
            EXPECT_EQ(pVictim->GetIntDefault(K("ai"), -1), 7);
            break;
        }
        End(pVictim);
        End(pCaster);
    }
    // A dead caster controls nothing.
    NoteUnit* pCaster = Note(900, 1000, 2);
    NoteUnit* pVictim = Note(1000, 1000, 1);
    ASSERT_TRUE(pCaster && pVictim);
    // The caster dies before the effect is created, so the refusal comes at the creation and the
    // victim's faction is not touched.
    pCaster->Die();
    EXPECT_EQ(CreateOn("TestDominate", pCaster, pVictim), nullptr);
    EXPECT_EQ(pVictim->GetFaction(), 1);
}

// ------------------------------------------------------------------ chain

TEST_F(BuffKindsTest, ADefaultChainSpreadsOnceToOneAllyTwoJumpsDeep)
{
    // A line of allies 600 apart; the first target also has a neighbour
    // across (B), the caster is an enemy beside the first target.
    NoteUnit* pFirst = Note(1000, 1000, 1);
    NoteUnit* pA = Note(1600, 1000, 1);
    NoteUnit* pB = Note(1000, 1600, 1);
    NoteUnit* pSecond = Note(2200, 1000, 1);
    NoteUnit* pThird = Note(2800, 1000, 1);
    NoteUnit* pCaster = Note(1300, 1000, 2);
    ASSERT_TRUE(pFirst && pA && pB && pSecond && pThird && pCaster);
    m_pMap->SetLogicTime(Fx(0));
    CChainBuffEffect* pRoot = CChainBuffEffect::DynamicCast(CreateOn("Chain", pCaster, pFirst));
    ASSERT_NE(pRoot, nullptr);
    // The count includes the first target itself, so it starts at 1 and is 2 after one spread.
    EXPECT_EQ(pRoot->GetAffected(), 1);
    // First tick: one of A and B.
    StepAll(1);
    ASSERT_EQ((HasLink(pA) ? 1 : 0) + (HasLink(pB) ? 1 : 0), 1);
    // The caster is only 300 from the first target and the nearest unit to it, but an enemy.
    EXPECT_FALSE(HasLink(pCaster));
    EXPECT_EQ(pRoot->GetAffected(), 2);
    NoteUnit* pNext = HasLink(pA) ? pA : pB;
    // The hop counts the jumps from the root: the root's direct link has 1, and the link made from
    // that one has 2.
    EXPECT_EQ(Find<CChainBuffEffect>(pNext)->m_iHop, 1);
    // The root never spreads again; the second link spreads on (to the far
    // one of the line from A; from B nothing but the first target, which
    // holds a link, is within reach).
    StepAll(2);
    StepAll(3);
    StepAll(4);
    EXPECT_EQ((HasLink(pA) ? 1 : 0) + (HasLink(pB) ? 1 : 0), 1);
    // Which neighbour was drawn decides the rest. By A the chain reaches the second unit, 600
    // further on; by B it ends, since that unit is about 1342 away.
    EXPECT_EQ(HasLink(pSecond), pNext == pA);
    // Two jumps deep at most.
    EXPECT_FALSE(HasLink(pThird));
    // By A three units are affected: the first target, A and the second unit. By B it is two.
    EXPECT_EQ(pRoot->GetAffected(), pNext == pA ? 3 : 2);
    if (pNext == pA) {
        EXPECT_EQ(Find<CChainBuffEffect>(pSecond)->m_iHop, 2);
    }
    // The root's end takes every link with it.
    FindEffectsController(pFirst)->DestroyEffect(pRoot);
    for (NoteUnit* p : {pFirst, pA, pB, pSecond, pThird})
        EXPECT_FALSE(HasLink(p));
}

TEST_F(BuffKindsTest, AChainPicksBetweenItsMinimumAndMaximumBestScoresFirst)
{
    // min 2 with one candidate: nothing.
    {
        NoteUnit* pFirst = Note(1000, 1000, 1);
        NoteUnit* pOnly = Note(1500, 1000, 1);
        NoteUnit* pCaster = Note(5000, 5000, 2);
        ASSERT_TRUE(pFirst && pOnly && pCaster);
        m_pMap->SetLogicTime(Fx(0));
        // The one ally in reach falls short of the minimum of 2, so the tick spreads to nobody
        // rather than to that one.
        CQVarObjectPtr spParams = Tree("id = Chain\ntick = 1\nduration = 10\nmax_spreads = 2\nmin_spreads_per_tick = 2\n");
        ASSERT_NE(CreateOn("Chain", pCaster, pFirst, spParams.Get()), nullptr);
        StepAll(1);
        EXPECT_FALSE(HasLink(pOnly));
        End(pFirst);
        End(pOnly);
        End(pCaster);
    }
    // max 3, min 1, three candidates at 300, 500 and 700 (nearest first):
    // 1 to 3 of them, always the nearest ones; the caster, an ally nearer
    // still, is never one.
    std::set<int> setCounts;
    for (uint32_t uSeed = 1; uSeed <= 24; ++uSeed) {
        // The map's random source makes the draw. A new seed for each round varies the number of
        // links, yet the run repeats exactly.
        m_pMap->GetRandom()->Seed(uSeed);
        NoteUnit* pFirst = Note(1000, 1000, 1);
        NoteUnit* pFar = Note(1700, 1000, 1);
        NoteUnit* pNear = Note(1000, 1300, 1);
        NoteUnit* pMid = Note(500, 1000, 1);
        // Only 200 from the first target and of the same faction, so under "nearest" the caster
        // would be taken before all others if it were a candidate.
        NoteUnit* pCaster = Note(1000, 800, 1);
        ASSERT_TRUE(pFirst && pFar && pNear && pMid && pCaster);
        m_pMap->SetLogicTime(Fx(0));
        // No minimum is given, and at least one link is expected all the same. With "max_hops" 1
        // the new links do not spread on, so the links counted are the root's own choice.
        CQVarObjectPtr spParams =
            Tree("id = Chain\ntick = 1\nduration = 10\nmax_spreads = 3\nmax_hops = 1\nchooser = nearest\n");
        ASSERT_NE(CreateOn("Chain", pCaster, pFirst, spParams.Get()), nullptr);
        StepAll(1);
        const int n = (HasLink(pNear) ? 1 : 0) + (HasLink(pMid) ? 1 : 0) + (HasLink(pFar) ? 1 : 0);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 3);
        // The nearest unit is linked for any count. The one at 500 needs a count of two or more
        // and the one at 700 a count of three, so a farther unit is never taken before a nearer
        // one.
        EXPECT_TRUE(HasLink(pNear));
        EXPECT_EQ(HasLink(pMid), n >= 2);
        EXPECT_EQ(HasLink(pFar), n == 3);
        EXPECT_FALSE(HasLink(pCaster));
        setCounts.insert(n);
        for (Actor* p : {static_cast<Actor*>(pFirst), static_cast<Actor*>(pFar), static_cast<Actor*>(pNear),
                         static_cast<Actor*>(pMid), static_cast<Actor*>(pCaster)})
            End(p);
    }
    // The count is drawn: more than one of them comes out.
    EXPECT_GT(setCounts.size(), 1u);
}

TEST_F(BuffKindsTest, ChainDamageSplitsOverItsLinksAndCanSpareTheFirst)
{
    struct TCase
    {
        const char* pszChain;
        double dFirstLoss, dOthersLoss;
    } aCases[] = {
        // 90 over three living links: 90 / 3 + 10.
        {"ChainSplit", 40, 40},
        {"ChainSpareFirst", 0, 30},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.pszChain);
        NoteUnit* pFirst = Note(1000, 1000, 1);
        NoteUnit* pA = Note(1400, 1000, 1);
        NoteUnit* pB = Note(1000, 1400, 1);
        NoteUnit* pCaster = Note(5000, 5000, 2);
        ASSERT_TRUE(pFirst && pA && pB && pCaster);
        m_pMap->SetLogicTime(Fx(0));
        ASSERT_NE(CreateOn(c.pszChain, pCaster, pFirst), nullptr);
        // The first tick spreads to both before it deals its damage.
        StepAll(1);
        ASSERT_TRUE(HasLink(pA) && HasLink(pB));
        // A noter has 100 hull. The first target is checked right after the first step.
        EXPECT_EQ(pFirst->GetCurHull(), Fx(100 - c.dFirstLoss));
        StepAll(2);
        // After the second step the two neighbours have lost the amount exactly once: 100 - 40 =
        // 60 in the first case, 100 - 30 = 70 in the second.
        EXPECT_EQ(pA->GetCurHull(), Fx(100 - c.dOthersLoss));
        EXPECT_EQ(pB->GetCurHull(), Fx(100 - c.dOthersLoss));
        for (Actor* p : {static_cast<Actor*>(pFirst), static_cast<Actor*>(pA), static_cast<Actor*>(pB),
                         static_cast<Actor*>(pCaster)})
            End(p);
    }
}

TEST_F(BuffKindsTest, AFeedHealHealsMoreForEveryUnitTheChainAffects)
{
    // The caster and two allies of it, hurt; the chain's first target and
    // its two neighbours far away.
    NoteUnit* pCaster = Note(5000, 5000, 2);
    // This friend is 400 from the caster, inside the healing area; the other is 2000 away and
    // outside it.
    NoteUnit* pFriend = Note(5400, 5000, 2);
    NoteUnit* pFarFriend = Note(7000, 5000, 2);
    NoteUnit* pFirst = Note(1000, 1000, 1);
    NoteUnit* pA = Note(1400, 1000, 1);
    NoteUnit* pB = Note(1000, 1400, 1);
    ASSERT_TRUE(pCaster && pFriend && pFarFriend && pFirst && pA && pB);
    // From 10 the two heals stay below the full hull of 100, so no limit hides a wrong amount.
    for (NoteUnit* p : {pCaster, pFriend, pFarFriend})
        p->SetHealth(Fx(10));
    m_pMap->SetLogicTime(Fx(0));
    ASSERT_NE(CreateOn("ChainFeed", pCaster, pFirst), nullptr);
    // The chain sits on its first target, but the feed heal sits on the caster. Each is stepped
    // through its own unit.
    CFeedHealEffect* pFeed = Find<CFeedHealEffect>(pCaster);
    ASSERT_NE(pFeed, nullptr);
    // One unit affected: "hp" 20 on every ally within the area (the caster
    // included), nothing on the first target.
    Step(pCaster, 1);
    EXPECT_EQ(pCaster->GetCurHull(), Fx(30));
    EXPECT_EQ(pFriend->GetCurHull(), Fx(30));
    EXPECT_EQ(pFarFriend->GetCurHull(), Fx(10));
    // The chain spreads to both neighbours: three affected, 20 + 5 x 3.
    Step(pFirst, 1);
    ASSERT_TRUE(HasLink(pA) && HasLink(pB));
    // The chain's step has to come before this one, or the heal would still see one unit. With
    // three affected it gives 35: 30 + 35 = 65.
    Step(pCaster, 2);
    EXPECT_EQ(pCaster->GetCurHull(), Fx(65));
    EXPECT_EQ(pFriend->GetCurHull(), Fx(65));
    // The chain's end ends the feed heal.
    FindEffectsController(pFirst)->DestroyEffect(Find<CChainBuffEffect>(pFirst));
    // The feed heal notices the missing chain at its next update and ends without another heal, so
    // the hull stays at 65.
    Step(pCaster, 3);
    EXPECT_EQ(Find<CFeedHealEffect>(pCaster), nullptr);
    EXPECT_EQ(pCaster->GetCurHull(), Fx(65));
}

TEST_F(BuffKindsTest, ArcPoisonDrawsItsBeamsAndTakesThemAlong)
{
    NoteUnit* pFirst = Note(1000, 1000, 1);
    // An enemy of the first target, though on the caster's side. The chains above spread to allies
    // of their target instead.
    NoteUnit* pNext = Note(1500, 1000, 2);
    NoteUnit* pCaster = Note(5000, 5000, 2);
    ASSERT_TRUE(pFirst && pNext && pCaster);
    m_pMap->SetLogicTime(Fx(0));
    CEffect* pRoot = CreateOn("ArcPoison", pCaster, pFirst);
    ASSERT_NE(pRoot, nullptr);
    // No "p2pray_srcnode": no beam from the caster.
    EXPECT_EQ(CountBeams(), 0);
    StepAll(1);
    // ArcPoison spreads to the enemies of its target.
    ASSERT_TRUE(HasLink(pNext));
    EXPECT_EQ(CountBeams(), 1);
    // From the unit before to the new link's unit.
    CP2PGameObject* pBeam = CP2PGameObject::DynamicCast(ResolveHandle(Find<CChainBuffEffect>(pNext)->m_hBeam));
    ASSERT_NE(pBeam, nullptr);
    EXPECT_EQ(pBeam->GetSourceHandle(), static_cast<uint32_t>(pFirst->GetHandle()));
    EXPECT_EQ(pBeam->GetDestinationHandle(), static_cast<uint32_t>(pNext->GetHandle()));
    // Ending the root takes the link off the other unit, and the link's beam goes with it.
    FindEffectsController(pFirst)->DestroyEffect(pRoot);
    EXPECT_FALSE(HasLink(pNext));
    EXPECT_EQ(CountBeams(), 0);
}

// ----------------------------------------------------------- damage share

TEST_F(BuffKindsTest, DamageSharesSplitEveryHitEvenly)
{
    struct TCase
    {
        int nCasters;
        double dHit, dShare;
    } aCases[] = {{2, 90, 30}, {1, 100, 50}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.nCasters);
        Actor* pTarget = Make("bulwark", 1000, 1000, 1);
        ASSERT_NE(pTarget, nullptr);
        std::vector<NoteUnit*> vecCasters;
        m_pMap->SetLogicTime(Fx(0));
        for (int i = 0; i < c.nCasters; ++i) {
            vecCasters.push_back(Note(900, 1000 + 100 * i, 1));
            ASSERT_NE(CreateOn("TestShare", vecCasters.back(), pTarget), nullptr);
        }
        Hit(pTarget, c.dHit);
        // The bulwark starts with 200 hull and the casters with 100, so the same share leaves
        // different remainders: after 30 they have 170 and 70.
        EXPECT_EQ(pTarget->GetCurHull(), Fx(200 - c.dShare));
        for (NoteUnit* p : vecCasters) {
            EXPECT_EQ(p->GetCurHull(), Fx(100 - c.dShare));
            // Each caster shows the floating text "crit" once for the share it takes.
            EXPECT_EQ(std::count(p->m_Texts.begin(), p->m_Texts.end(), "crit"), 1);
            End(p);
        }
        End(pTarget);
    }
}

TEST_F(BuffKindsTest, AShareAndItsMonitorEndTogether)
{
    Actor* pTarget = Make("bulwark", 1000, 1000, 1);
    NoteUnit* pCaster = Note(900, 1000, 1);
    ASSERT_TRUE(pTarget && pCaster);
    m_pMap->SetLogicTime(Fx(0));
    CDamageShareEffect* pShare = CDamageShareEffect::DynamicCast(CreateOn("TestShare", pCaster, pTarget));
    ASSERT_NE(pShare, nullptr);
    // Creating the share also puts a monitor on the target, a controller separate from the buff
    // that passes the damage on.
    ASSERT_NE(pTarget->FindController(&CDamageShareMonitor::s_ClassRecord), nullptr);
    // The buff's end: the monitor detaches at the target's next third pass.
    FindEffectsController(pTarget)->DestroyEffect(pShare);
    // Still attached, since destroying the buff does not remove the monitor at once.
    ASSERT_NE(pTarget->FindController(&CDamageShareMonitor::s_ClassRecord), nullptr);
    // The qualified name calls the CWorldObject version itself, even where a derived class
    // overrides it.
    pTarget->CWorldObject::UpdatePhase3(0.0f);
    EXPECT_EQ(pTarget->FindController(&CDamageShareMonitor::s_ClassRecord), nullptr);
    // Without a share the target takes the whole hit, 200 - 50 = 150, and the caster loses
    // nothing.
    Hit(pTarget, 50);
    EXPECT_EQ(pTarget->GetCurHull(), Fx(150));
    EXPECT_EQ(pCaster->GetCurHull(), Fx(100));
    // The default Bond joins caster and target by a beam for its life.
    CEffect* pBond = CreateOn("Bond", pCaster, pTarget);
    ASSERT_NE(pBond, nullptr);
    ASSERT_EQ(CountBeams(), 1);
    FindEffectsController(pTarget)->DestroyEffect(pBond);
    EXPECT_EQ(CountBeams(), 0);
    // Lets the Bond's monitor detach before the next share is made, so that the lookup below finds
    // the new share's monitor and not a leftover.
    pTarget->CWorldObject::UpdatePhase3(0.0f);
    // The monitor's removal ends the buff at its next update.
    pShare = CDamageShareEffect::DynamicCast(CreateOn("TestShare", pCaster, pTarget));
    ASSERT_NE(pShare, nullptr);
    pTarget->FindController(&CDamageShareMonitor::s_ClassRecord)->SetOwner(nullptr);
    // The buff's pointer is cleared as soon as the monitor loses its owner. The buff itself stays
    // until the step below.
    EXPECT_EQ(pShare->m_pMonitor, nullptr);
    Step(pTarget, 1);
    EXPECT_EQ(Find<CDamageShareEffect>(pTarget), nullptr);
}

TEST_F(BuffKindsTest, TwoUnitsSharingEachOthersDamageEndTheHit)
{
    // A takes B's damage and B takes A's: the hit of 100 on B halves into
    // A, whose share halves back into B once and stops there. B: 50 + 25,
    // A: 25.
    Actor* pA = Make("bulwark", 1000, 1000, 1);
    Actor* pB = Make("bulwark", 1100, 1000, 1);
    ASSERT_TRUE(pA && pB);
    m_pMap->SetLogicTime(Fx(0));
    ASSERT_NE(CreateOn("TestShare", pA, pB), nullptr);
    ASSERT_NE(CreateOn("TestShare", pB, pA), nullptr);
    // Without a stop the two shares would go on handing each other halves: 100, 50, 25, 12.5 and
    // so on.
    Hit(pB, 100);
    EXPECT_EQ(pB->GetCurHull(), Fx(125));
    EXPECT_EQ(pA->GetCurHull(), Fx(175));
}

TEST_F(BuffKindsTest, AHealCreatorBuffHealsItsCreatorAndSparesNothing)
{
    Actor* pTarget = Make("bulwark", 1000, 1000, 1);
    // The healer is of another faction than the target, which does not keep it from being healed.
    NoteUnit* pHealer = Note(900, 1000, 2);
    ASSERT_TRUE(pTarget && pHealer);
    pHealer->SetHealth(Fx(20));
    // The creator argument names the one to heal in its "creator".
    CQVarObjectPtr spSource = Tree("");
    // The handle is stored as a plain integer. The list is only a carrier for it and is not itself
    // an actor.
    spSource->SetInt(K("creator"), static_cast<int>(pHealer->GetHandle()));
    CQVarObjectPtr spParams = Tree("mul = 0.5\nadd = 10\n");
    m_pMap->SetLogicTime(Fx(0));
    ASSERT_NE(CreateOn("TestHealCreator", spSource.Get(), pTarget, spParams.Get()), nullptr);
    Hit(pTarget, 100);
    // The heal is 100 x 0.5 + 10 = 60, so 20 becomes 80. The target still loses the full 100 of
    // its 200.
    EXPECT_EQ(pHealer->GetCurHull(), Fx(80));
    EXPECT_EQ(pTarget->GetCurHull(), Fx(100));
    // A "creator" naming the target itself, or none, is refused.
    spSource->SetInt(K("creator"), static_cast<int>(pTarget->GetHandle()));
    EXPECT_EQ(CreateOn("TestHealCreator", spSource.Get(), pTarget, spParams.Get()), nullptr);
    // The temporary list lives until the end of the whole statement, so its pointer is valid
    // during the call.
    EXPECT_EQ(CreateOn("TestHealCreator", Tree("").Get(), pTarget, spParams.Get()), nullptr);
}

// ------------------------------------------------------------ cross-build

TEST_F(BuffKindsTest, ChainsAndSharesOverAHundredUnitsDeterminism)
{
    // Two separate sources with fixed seeds: the map's for what the effects draw, and the test's
    // own for places, targets and hits. Draws inside the effects therefore do not shift the test's
    // choices.
    m_pMap->GetRandom()->Seed(119);
    DeterminismDraw kDraw(119);
    std::vector<Actor*> vecUnits;
    for (int i = 0; i < 100; ++i) {
        // The two draws are separate statements because the order in which a call's arguments are
        // evaluated is not fixed. Drawn inside the call to Make, x and y could change places
        // between compilers.
        const int iX = 300 + kDraw.Next() % 3400;
        const int iY = 300 + kDraw.Next() % 3400;
        // Every fifth unit is a bulwark, 20 of the 100, and the factions go round 1, 2, 3.
        Actor* p = Make(i % 5 == 0 ? "bulwark" : "noter", iX, iY, 1 + i % 3);
        ASSERT_NE(p, nullptr);
        vecUnits.push_back(p);
    }
    const char* const apszBuffs[] = {"Chain", "ChainSplit", "ArcPoison", "ChainFeed", "TestShare", "Siphon"};
    DeterminismRecord kRecord;
    for (int iStep = 0; iStep < 2000; ++iStep) {
        // The time is computed from the step number rather than summed up, so no rounding error
        // builds up. The 2000 steps cover 100 units of time.
        const double t = iStep * 0.05;
        m_pMap->SetLogicTime(Fx(t));
        // A new buff is tried every 0.5 units of time. The three draws come before the check for
        // the dead, so their number does not depend on who is still alive.
        if (iStep % 10 == 0) {
            const int iSource = kDraw.Next() % 100;
            const int iTarget = kDraw.Next() % 100;
            // The 6 is the length of the list of buffs above and has to change with it.
            const int iBuff = kDraw.Next() % 6;
            Actor* pSource = vecUnits[static_cast<size_t>(iSource)];
            Actor* pTarget = vecUnits[static_cast<size_t>(iTarget)];
            if (!pSource->IsDead() && !pTarget->IsDead())
                CreateOn(apszBuffs[iBuff], pSource, pTarget);
        }
        if (iStep % 25 == 0) {
            Actor* pHit = vecUnits[static_cast<size_t>(kDraw.Next() % 100)];
            if (!pHit->IsDead())
                Hit(pHit, 10);
        }
        for (Actor* p : vecUnits) {
            if (p->IsDead())
                continue;
            if (CEffectsController* pEffects = FindEffectsController(p))
                pEffects->UpdatePhase2(0.0f);
            // The third pass comes after the unit's effects, so a monitor whose share ended in
            // this update can detach in the same step.
            p->CWorldObject::UpdatePhase3(0.0f);
        }
        // Taken at steps 99, 199 and so on up to 1999, 20 times in all. Dead units are recorded
        // too, so each sample has the same number of entries.
        if (iStep % 100 == 99)
            for (Actor* p : vecUnits) {
                // The raw bits of the fixed-point value are recorded, so even the smallest
                // difference shows and no conversion to text or floating point can hide it.
                kRecord.Add("hull", p->GetCurHull().m_uBits);
                std::vector<CBuffEffect*> vecBuffs;
                CollectBuffs(p, vecBuffs);
                kRecord.Add("buffs", static_cast<int>(vecBuffs.size()));
            }
    }
    int nLinks = 0, nHurt = 0;
    for (Actor* p : vecUnits) {
        nHurt += p->GetCurHull() < p->GetHull() ? 1 : 0;
        nLinks += HasLink(p) ? 1 : 0;
    }
    // Guards against an empty run: if no unit were hurt or linked at the end, equal records would
    // say little about the chains and shares.
    EXPECT_GT(nHurt, 0);
    EXPECT_GT(nLinks, 0);
    WriteDeterminism(kRecord);
}
