// The gameplay effects on the actor tests' map: the tag sets, the base
// effect's keys, damage, heal and power burn, slow and stun, spawn counts,
// and a record of many units under every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/MapClamp.h"
#include "Src/Common/Physics/PhysicsSyncController.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Effects/MapAnim.h"
#include "Src/Game/Presentation/ReactController.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQTagsVariant.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarTree.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"
#include "tests/Game/Script/ActorScriptState.h"
#include "tests/TestPython.h"

// A unit that notes its floating texts and sounds, and can be a machine.
class TextUnit : public Unit
{
    QCLASS_DECLARE(TextUnit)

public:
    // The text is copied into a string at once, so a test can compare it after Create has
    // returned, whatever the caller does with its buffer. Nothing clears the list, so a size check
    // covers the whole life of the unit.
    void ShowFloatingText(const char* psz) override { m_Texts.emplace_back(psz); }
    bool IsMachine() override { return m_bMachine; }
    // Notes the file name and hands back no sound object, so an effect that plays a sound on this
    // unit gets null. The second argument is dropped and no test can check it.
    CQObject* PlaySound(const char* pszFile, uint32_t) override
    {
        m_Sounds.emplace_back(pszFile);
        return nullptr;
    }
    std::vector<std::string> m_Texts;
    std::vector<std::string> m_Sounds;
    // A plain switch that a test may flip on a living unit; StunRefusedOnMachineAndDuplicate sets
    // it, then clears it again on the same object.
    bool m_bMachine = false;
};
// Several tests cast the result of Make("grunt") to TextUnit and need it non-null, so the grunt
// definition has to keep creating this class.
QCLASS_REGISTER(TextUnit, Unit)

// A unit that notes the impacts it is played.
class ImpactUnit : public Unit
{
    QCLASS_DECLARE(ImpactUnit)

public:
    // Replaces the Unit behaviour instead of adding to it: the impact is written down and goes no
    // further. The material is kept as text, while the node is stored as the bare pointer, to be
    // compared and not followed.
    void PlayImpact(const CQSID& sidMaterial, const Vec3& kDir, NiAVObject* pNode) override
    {
        m_Impacts.push_back({sidMaterial.GetTextPointer(), kDir, pNode});
    }
    struct TImpact
    {
        std::string strMaterial;
        Vec3 kDir;
        NiAVObject* pNode;
    };
    // Grows until a test clears it. EpicenterPushesDeadPhysicsBodies empties it between casts,
    // because its check wants exactly one impact per cast.
    std::vector<TImpact> m_Impacts;
};
QCLASS_REGISTER(ImpactUnit, Unit)

// A lasting effect that notes the events it is sent.
class WatchEffect : public CBaseEffect
{
    QCLASS_DECLARE(WatchEffect)

public:
    // The base Init runs first and gets the same target record, which it is free to change, so the
    // handle is read from it afterwards. Without a target record Init answers false; otherwise the
    // answer is whether the attachment to the resolved object worked.
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override
    {
        CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
        // The flag is or-ed in, so flags the base Init has set are kept.
        m_uFlags |= FLAG_ACTIVE;
        return pTarget && AttachTo(ResolveHandle(pTarget->m_hTarget));
    }
    void OnEvent(const CQSID& sidEvent) override { m_Events.emplace_back(sidEvent.GetTextPointer()); }
    std::vector<std::string> m_Events;
};
QCLASS_REGISTER(WatchEffect, CBaseEffect)

namespace
{
CQVarObjectPtr Tree(const char* pszText)
{
    CQVarTree* pTree = new CQVarTree;
    // The smart pointer takes the new tree before the parse, so the tree has an owner from then
    // on. Callers that pass Get() to an effect keep the returned pointer in a variable for the
    // length of the call.
    CQVarObjectPtr sp(pTree);
    ParseDataTreeText(*pTree, pszText, std::strlen(pszText), "test");
    return sp;
}

// The lines a tool prints.
std::vector<std::string> ToolLines(const std::string& strArgs)
{
    // The script path is built from the test data directory, two levels up and into tools. The
    // arguments are pasted into a shell command as they are, so callers pass plain words and
    // numbers.
    const std::string strCommand =
        TestPython() + " -S " + std::string(QUANDOR_TEST_DATA) + "/../../tools/mt19937_golden.py " + strArgs;
    std::vector<std::string> vecLines;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    // A pipe that cannot be opened gives an empty list. The callers check the number of lines
    // before they index into it, so this shows as a failed size check.
    if (!pPipe)
        return vecLines;
    // fgets reads at most 255 characters here and keeps the newline at the end of each entry. The
    // callers parse with sscanf and stoul, which stop before it; a longer line would be spread
    // over two entries.
    char acLine[256];
    while (std::fgets(acLine, sizeof(acLine), pPipe))
        vecLines.emplace_back(acLine);
    pclose(pPipe);
    return vecLines;
}

// Adds the effect data to the actor fixture and clears away what effects leave on the map. The
// tests make their actors with Make, cast through Create and move effects on with Step.
class EffectsTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        // db/test is not created here, so it has to exist by the time this runs. This file holds
        // the test templates, while the one copied below comes from the game's own data directory.
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/effects/effects.dt",
                                   strData + "/db/test/effects.dt");
        // copy_file does not make missing directories, so db/effects has to be there before the
        // next copy.
        std::filesystem::create_directories(strData + "/db/effects");
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/../../data/db/effects/basic.dt",
                                   strData + "/db/effects/basic.dt");
    }

    // The objects the effects spawned end before the fixture's own.
    void TearDown() override
    {
        TearDownSpawned();
        ActorFixture::TearDown();
    }
    // Tells spawned objects from the fixture's own by looking them up in m_Actors: whatever is on
    // the map and not in that list is ended here. SpawnedActorsGoToTheMapScript also calls it
    // early, before it closes its script state; a second call then finds only what is left.
    void TearDownSpawned()
    {
        // The objects are collected first and ended in a second pass, so that the iterator never
        // walks a map whose contents change under it.
        std::vector<CMapObject*> vecSpawned;
        const float afCentre[3] = {0.0f, 0.0f, 0.0f};
        // A radius of FLT_MAX around the origin takes in the whole map, and the null class record
        // lets objects of any class through.
        CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, nullptr, false);
        while (CMapObject* pObject = kIterator.Next())
            if (std::find(m_Actors.begin(), m_Actors.end(), pObject) == m_Actors.end())
                vecSpawned.push_back(pObject);
        for (CMapObject* pObject : vecSpawned) {
            // Done may drop the last reference held elsewhere. The extra reference keeps the
            // object valid until the Release below.
            pObject->AddRef();
            pObject->Done();
            pObject->Release();
        }
    }

    // Casts a template by name at a target handle, a point, or both; handle 0 means no target
    // object. The return value is null when nothing is left running, which covers both instant
    // effects and refused ones, so tests tell these apart by what happened to the units.
    CEffect* Create(const char* pszTemplate, CQObject* pCreator, uint32_t hTarget, double x = 0, double y = 0,
                    CQVarObject* pParams = nullptr)
    {
        // The record lives on this stack frame, and any change an effect makes to it is lost on
        // return. Tests that look at the changed record, or need a height other than 0, call
        // CEffect::Create themselves.
        TEffectTarget kTarget;
        kTarget.m_hTarget = hTarget;
        kTarget.m_kPos = Vec3{Fx(x), Fx(y), Fx(0)};
        return CEffect::Create(nullptr, K(pszTemplate), pCreator, pParams, &kTarget);
    }

    // Counts the actors on the map, the test's own included, so callers compare against an earlier
    // count or allow for their creator.
    int CountActors()
    {
        const float afCentre[3] = {0.0f, 0.0f, 0.0f};
        CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, &Actor::s_ClassRecord, true);
        int n = 0;
        while (kIterator.Next())
            ++n;
        return n;
    }

    // dTime is an absolute logic time, not a span. The clock belongs to the map, but only this
    // actor's effects are updated, so a test with two slowed units has to step each of them. An
    // actor without an effects controller just gets the clock moved.
    void Step(Actor* pActor, double dTime)
    {
        // The clock has to be set before the update: UpdatePhase2 is passed 0, so the effects can
        // learn how much time went by only from the map.
        m_pMap->SetLogicTime(Fx(dTime));
        if (CEffectsController* pController = FindEffectsController(pActor))
            pController->UpdatePhase2(0.0f);
    }
};

// Answers true for one tag.
class OneTag : public CQTaggedObject
{
public:
    // Stands in for a provider with exactly one tag, which keeps it clear in the cases below
    // whether a tag came from the provider or from the list.
    explicit OneTag(const char* psz) : m_Tag(psz, true) {}
    bool HasTag(const CQSID& tag) const override { return tag == m_Tag; }

private:
    CQSID m_Tag;
};
}  // namespace

TEST(TagSetTest, ExpressionsOverListsAndProviders)
{
    struct TCase
    {
        const char* pszExpression;
        const char* pszProvider;   // null: none
        std::vector<const char*> vecList;
        bool bExpected;
    };
    // The comma joins like '&' and binds tighter than '|': "red, blue | green" reads as (red and
    // blue) or green, so green alone matches and red alone does not. A tag may come from either
    // side: with red from the provider and blue from the list "red & blue" holds, and with gold
    // from the provider red is missing.
    const TCase aCases[] = {
        {"red, blue | green", nullptr, {"green"}, true},
        {"red, blue | green", nullptr, {"red"}, false},
        {"red & blue", "red", {"blue"}, true},
        {"red & blue", "gold", {"blue"}, false},
        {"red|blue&green,gold", nullptr, {"blue", "green", "gold"}, true},
    };
    for (const TCase& c : aCases)
    {
        tags kTags;
        ASSERT_TRUE(kTags.Parse(CQString(c.pszExpression))) << c.pszExpression;
        std::vector<CQSID> vecIds;
        for (const char* psz : c.vecList)
            vecIds.emplace_back(psz, true);
        // The provider is built in each case, and the placeholder name keeps a null pointer out of
        // its constructor. Whether it takes part is decided in the next line, which passes null
        // when the case has none.
        OneTag kProvider(c.pszProvider ? c.pszProvider : "none_at_all");
        // The set only points at the ids and the provider, so vecIds must stay alive and unchanged
        // until the evaluation is done.
        const TTagSet kSet{vecIds.data(), static_cast<int>(vecIds.size()), c.pszProvider ? &kProvider : nullptr};
        EXPECT_EQ(EvalTagExpression(kTags.GetNodes(), kSet), c.bExpected) << c.pszExpression;
    }
    // A node of a foreign operator makes its subtree false.
    tags kTags;
    ASSERT_TRUE(kTags.Parse(CQString("red & blue")));
    const CQSID aBoth[] = {CQSID("red", true), CQSID("blue", true)};
    const TTagSet kBoth{aBoth, 2, nullptr};
    EXPECT_TRUE(EvalTagExpression(kTags.GetNodes(), kBoth));
    // The same nodes and tags have just given true, so the false that follows can come only from
    // the changed operator.
    kTags.m_pNodes[0].m_cOperator = '^';
    EXPECT_FALSE(EvalTagExpression(kTags.GetNodes(), kBoth));
    // Refused texts leave no expression, which matches nothing.
    std::string strLong = "t0";
    // Builds 200 tags joined by 199 '&' signs, t0 to t199, a text refused for its length and not
    // its form; the second bad text is short and has parentheses.
    for (int i = 1; i < 200; ++i)
        strLong += "&t" + std::to_string(i);
    for (const std::string& strBad : {strLong, std::string("(red | blue)")})
    {
        tags kBad;
        EXPECT_FALSE(kBad.Parse(CQString(strBad.c_str())));
        // kBoth holds red and blue, so "(red | blue)" would match here if the refused parse had
        // left any of its meaning behind.
        EXPECT_FALSE(EvalTagExpression(kBad.GetNodes(), kBoth));
    }
}

TEST_F(EffectsTest, BaseEffectKeysAndTargetSelf)
{
    // A plain map object as creator: the given record stays.
    CMapObject* pRock = CMapObject::Create(K("rock"), Vec3{Fx(100), Fx(100), Fx(0)}, 1, nullptr, "", nullptr, 0);
    ASSERT_NE(pRock, nullptr);
    // The test's own reference keeps pRock readable after Done at the end; it is given back by the
    // last Release.
    pRock->AddRef();
    // Handle 0 and a point the rock does not stand on: if the creator's place were written into
    // the record, x would become 100 and the check for 5 would fail.
    TEffectTarget kTarget{0, Vec3{Fx(5), Fx(6), Fx(0)}, nullptr};
    CEffect* pEffect = CEffect::Create(nullptr, K("Plain"), pRock, nullptr, &kTarget);
    ASSERT_NE(pEffect, nullptr);
    EXPECT_EQ(kTarget.m_hTarget, 0u);
    EXPECT_EQ(kTarget.m_kPos.x, Fx(5));
    CBaseEffect* pBase = CastToBaseEffect(pEffect);
    ASSERT_NE(pBase, nullptr);
    // The "area" block's sound wins over the top level's.
    EXPECT_STREQ(pBase->m_sSound.GetText(), "area.wav");
    EXPECT_EQ(pBase->m_hCreator, pRock->GetHandle());
    // The started effect was attached to nothing, so no controller will end it and the test has
    // to.
    DisposeStartedEffect(pEffect);
    // An actor creator becomes the target.
    Actor* pActor = Make("grunt", 300, 400, 1);
    ASSERT_NE(pActor, nullptr);
    // An empty record, so the handle and the x of 300 checked below can only have been filled in
    // from the creator.
    TEffectTarget kSelf{0, Vec3{}, nullptr};
    DisposeStartedEffect(CEffect::Create(nullptr, K("Plain"), pActor, nullptr, &kSelf));
    EXPECT_EQ(kSelf.m_hTarget, pActor->GetHandle());
    EXPECT_EQ(kSelf.m_kPos.x, Fx(300));
    pRock->Done();
    pRock->Release();
}

TEST_F(EffectsTest, DamageModes)
{
    Actor* pSource = Make("grunt", 1000, 1000, 1);
    Actor* pAlly = Make("grunt", 1100, 1000, 1);
    Actor* pEnemyA = Make("grunt", 1200, 1000, 2);
    Actor* pEnemyB = Make("grunt", 1000, 1200, 2);
    Actor* pEnemyC = Make("grunt", 900, 1000, 3);
    ASSERT_TRUE(pSource && pAlly && pEnemyA && pEnemyB && pEnemyC);
    // Read once from one grunt and used as full health for all of them, which holds as long as all
    // come from the same definition.
    const TFixp xFull = pEnemyA->GetCurHull();
    // Instant: Create answers null.
    EXPECT_EQ(Create("Nothing", pSource, pEnemyA->GetHandle()), nullptr);
    EXPECT_EQ(pEnemyA->GetCurHull(), xFull);
    EXPECT_EQ(Create("Hit", pSource, pAlly->GetHandle()), nullptr);
    EXPECT_EQ(pAlly->GetCurHull(), xFull);
    Create("Hit", pSource, pEnemyA->GetHandle());
    EXPECT_LT(pEnemyA->GetCurHull(), xFull);

    // Casts one template at the point (1000, 1000) without a target handle and counts who lost
    // hull. The source stands on that point but is not in the list, so damage to the source would
    // go unseen here.
    auto countHit = [&](const char* pszTemplate, CQObject* pCreator, CQVarObject* pParams) {
        // Everyone is set back to full first, so each call counts its own cast and nothing from
        // the one before.
        for (Actor* p : {pEnemyA, pEnemyB, pEnemyC, pAlly})
            p->SetHealth(xFull);
        Create(pszTemplate, pCreator, 0, 1000, 1000, pParams);
        int n = 0;
        for (Actor* p : {pEnemyA, pEnemyB, pEnemyC, pAlly})
            n += p->GetCurHull() < xFull ? 1 : 0;
        return n;
    };
    // Three hits are the enemies of factions 2 and 3; the ally, 100 away and nearer than two of
    // them, is spared.
    EXPECT_EQ(countHit("Burst", pSource, nullptr), 3);
    CQVarObjectPtr spOne(new CQVarTree);
    spOne->SetInt(K("max_units"), 1);
    // A max_units of 1 is expected to give two hits, one more than the number itself. A change in
    // how the effect compares its count with the limit shows up here.
    EXPECT_EQ(countHit("Burst", pSource, spOne.Get()), 2);
    // A cone needs an actor as source.
    CQVarObjectPtr spFaction(new CQVarTree);
    spFaction->SetInt(K("faction"), 1);
    // The creator is a bare record with a faction of 1 and no actor behind it. It has no place or
    // facing to aim a cone from, so nobody may be hit.
    EXPECT_EQ(countHit("Cone", spFaction.Get(), nullptr), 0);
    // Shared within 300: the three enemies each lose a third of 30 (less
    // armour), all alike.
    countHit("Shared", pSource, nullptr);
    EXPECT_EQ(pEnemyA->GetCurHull(), pEnemyB->GetCurHull());
    EXPECT_EQ(pEnemyA->GetCurHull(), pEnemyC->GetCurHull());
    // Without this check the two equalities above would also hold if nobody had been hit at all.
    EXPECT_LT(pEnemyA->GetCurHull(), xFull);
}

TEST_F(EffectsTest, HealAndPowerBurn)
{
    Actor* pHealer = Make("grunt", 1000, 1000, 1);
    Actor* pFriend = Make("grunt", 1100, 1000, 1);
    Actor* pOther = Make("grunt", 1200, 1000, 2);
    ASSERT_TRUE(pHealer && pFriend && pOther);
    const TFixp xFull = pFriend->GetHull();
    pFriend->SetHealth(Fx(50));
    pOther->SetHealth(Fx(50));
    // amount_min and amount_max in the definition only are ignored.
    Create("Fix", pHealer, pFriend->GetHandle());
    // 50 plus a heal of 30 gives 80, well below the maximum, so the result is not cut off and
    // shows the full amount.
    EXPECT_EQ(pFriend->GetCurHull(), Fx(80));
    pFriend->SetHealth(Fx(50));
    Create("AreaFix", pHealer, 0, 1100, 1000);
    EXPECT_EQ(pFriend->GetCurHull(), Fx(80));
    // The area heal covers the unit of faction 2 as well, 100 from the point, and must leave it at
    // 50.
    EXPECT_EQ(pOther->GetCurHull(), Fx(50));
    EXPECT_LE(pHealer->GetCurHull(), xFull);

    // A burn of 10 on 4 power drains 4 and deals 4.
    Actor* pDrained = Make("grunt", 2000, 2000, 2);
    ASSERT_NE(pDrained, nullptr);
    pDrained->SetPower(Fx(4));
    const TFixp xHull = pDrained->GetCurHull();
    // The table is not passed to the effect: a new CQTexts becomes the one that localised texts
    // are looked up in. It has to live through Create, and deleting it takes its texts away again.
    CQTexts* pTexts = new CQTexts;
    pTexts->Add("burn_psy", CQStringW(u"-%d energy"));
    Create("Burn", pHealer, pDrained->GetHandle());
    delete pTexts;
    EXPECT_EQ(pDrained->GetCurPower(), Fx(0));
    // The hull loss follows the power that was really there, 4, and not the burn of 10 asked for.
    EXPECT_EQ(pDrained->GetCurHull(), xHull - Fx(4));
    if (TextUnit* pShown = TextUnit::DynamicCast(pDrained)) {
        ASSERT_EQ(pShown->m_Texts.size(), 1u);
        // The number in the text is the drained amount too, put in place of "%d".
        EXPECT_EQ(pShown->m_Texts[0], "-4 energy");
    }
}

TEST_F(EffectsTest, SlowsOneEffectPerActorAndRestore)
{
    Actor* pA = Make("grunt", 1000, 1000, 2);
    Actor* pB = Make("grunt", 1100, 1000, 2);
    ASSERT_TRUE(pA && pB);
    CQSID sidSpeed = K("speed");
    fixp speed;
    ASSERT_TRUE(pA->GetVar(sidSpeed, speed));
    const TFixp xSpeed = speed.m_xValue;
    // The slows start at time 1; the steps to 4 and 6 below are to be read against that.
    m_pMap->SetLogicTime(Fx(1));
    EXPECT_NE(Create("Frost", nullptr, 0, 1000, 1000), nullptr);
    CSlowEffect* pSlowA = FindSlowEffect(pA);
    CSlowEffect* pSlowB = FindSlowEffect(pB);
    ASSERT_TRUE(pSlowA && pSlowB);
    // One area cast makes a separate effect for each unit, so each can run out or be removed
    // without touching the other's speed.
    EXPECT_NE(pSlowA, pSlowB);
    ASSERT_TRUE(pA->GetVar(sidSpeed, speed));
    EXPECT_EQ(speed.m_xValue, xSpeed * Fx(0.5));
    // Slowed units are skipped, by the area and by a single target.
    EXPECT_EQ(Create("Frost", nullptr, 0, 1000, 1000), nullptr);
    EXPECT_EQ(Create("FrostOne", nullptr, pA->GetHandle()), nullptr);
    EXPECT_EQ(FindEffectsController(pA)->GetCount(), 1);
    ASSERT_TRUE(pA->GetVar(sidSpeed, speed));
    // Still half and not a quarter: a second slow that got through would have multiplied the speed
    // again.
    EXPECT_EQ(speed.m_xValue, xSpeed * Fx(0.5));
    // At time 4, three seconds in, the slow must still be the same object; at 6, five seconds in,
    // it must be gone. The duration therefore lies between the two steps.
    Step(pA, 4);
    EXPECT_EQ(FindSlowEffect(pA), pSlowA);
    Step(pA, 6);
    Step(pB, 6);
    EXPECT_EQ(FindSlowEffect(pA), nullptr);
    EXPECT_EQ(FindSlowEffect(pB), nullptr);
    ASSERT_TRUE(pB->GetVar(sidSpeed, speed));
    // The full speed has to come back exactly, with no rounding left over from halving it.
    EXPECT_EQ(speed.m_xValue, xSpeed);
    // Range 0 without a handle slows nobody.
    EXPECT_EQ(Create("FrostOne", nullptr, 0, 1000, 1000), nullptr);
}

TEST_F(EffectsTest, StunTicksAndRefusals)
{
    Actor* pAttacker = Make("grunt", 1000, 1000, 1);
    Actor* pTarget = Make("walker", 1200, 1000, 2);
    ASSERT_TRUE(pAttacker && pTarget);
    // The target gets its script controller before any stun is tried, so a null from NoStun or
    // from the second Stun cannot be put down to a missing controller.
    ASSERT_NE(pTarget->GetLuaController(true), nullptr);
    EXPECT_EQ(Create("NoStun", pAttacker, pTarget->GetHandle()), nullptr);
    m_pMap->SetLogicTime(Fx(0));
    CEffect* pStun = Create("Stun", pAttacker, pTarget->GetHandle());
    ASSERT_NE(pStun, nullptr);
    // The first stun is still running, so the second is refused with null, and the search below
    // must still find the first.
    EXPECT_EQ(Create("Stun", pAttacker, pTarget->GetHandle()), nullptr);
    EXPECT_EQ(FindStunEffect(pTarget), pStun);
    const TFixp xHull = pTarget->GetCurHull();
    int nTicks = 0;
    // The steps fall at 1.5, 2.5 and so on, so one tick comes due in each. Twelve passes are two
    // more than the ten ticks expected: a stun that ticks too often or never ends is noticed, and
    // the loop still stops.
    for (int t = 1; t <= 12 && FindStunEffect(pTarget); ++t)
    {
        const TFixp xBefore = pTarget->GetCurHull();
        Step(pTarget, t + 0.5);
        // Counts a step in which hull was lost, not the amount. Two ticks falling into one step
        // would count once and make the total too small.
        if (pTarget->GetCurHull() < xBefore)
            ++nTicks;
    }
    EXPECT_EQ(nTicks, 10);
    EXPECT_EQ(FindStunEffect(pTarget), nullptr);
    EXPECT_LT(pTarget->GetCurHull(), xHull);
}

TEST_F(EffectsTest, SpawnCounts)
{
    Actor* pCreator = Make("grunt", 1000, 1000, 1);
    ASSERT_NE(pCreator, nullptr);
    // A fixed seed makes the counts repeat from run to run; the limits below still allow any
    // number within the template's range.
    m_pMap->GetRandom()->Seed(7);
    struct TCase
    {
        const char* pszTemplate;
        int iMin;
        int iMax;
    };
    // The bounds are inclusive, so equal ones ask for an exact number: none for Spawn31 and five
    // for Spawn5, while Spawn24 may give two, three or four.
    for (const TCase& c : {TCase{"Spawn31", 0, 0}, TCase{"Spawn24", 2, 4}, TCase{"Spawn5", 5, 5}})
    {
        // Spawned actors stay on the map from case to case, so each case is measured as a
        // difference.
        const int nBefore = CountActors();
        EXPECT_EQ(Create(c.pszTemplate, pCreator, 0), nullptr);
        const int nAfter = CountActors();
        EXPECT_GE(nAfter - nBefore, c.iMin) << c.pszTemplate;
        EXPECT_LE(nAfter - nBefore, c.iMax) << c.pszTemplate;
    }
}

TEST_F(EffectsTest, ManyUnitsUnderEveryKindDeterminism)
{
    m_pMap->GetRandom()->Seed(12345);
    // Places, factions and pairs come from a generator of the test's own, so picking them takes no
    // numbers from the map's generator. Both seeds are fixed, which makes the whole record
    // repeatable.
    DeterminismDraw kDraw(99);
    std::vector<Actor*> vecUnits;
    for (int i = 0; i < 200; ++i)
    {
        // Each draw has its own statement because C++ leaves the order of evaluating call
        // arguments open; drawn inside the call, x and y could be swapped by another compiler and
        // change the record.
        const int iX = kDraw.Next() % 6000;
        const int iY = kDraw.Next() % 6000;
        const int iFaction = 1 + kDraw.Next() % 3;
        Actor* pActor = Make("grunt", iX, iY, iFaction);
        ASSERT_NE(pActor, nullptr);
        ASSERT_NE(pActor->GetLuaController(true), nullptr);
        vecUnits.push_back(pActor);
    }
    m_pMap->SetLogicTime(Fx(1));
    const char* const apszKinds[] = {"Blast", "Mend", "Drain", "Chill", "Daze", "Purge", "Shockwave", "Barrage",
                                     "CallTroopers"};
    for (const char* pszKind : apszKinds)
        ASSERT_NE(FindEffectTemplateById(K(pszKind)), nullptr) << pszKind;
    // 45 casts go through the nine kinds five times in order. The 9 in the index below has to
    // follow the length of apszKinds.
    for (int k = 0; k < 45; ++k)
    {
        Actor* pSource = vecUnits[static_cast<size_t>(kDraw.Next() % 200)];
        Actor* pTarget = vecUnits[static_cast<size_t>(kDraw.Next() % 200)];
        const int iX = kDraw.Next() % 6000;
        const int iY = kDraw.Next() % 6000;
        const char* pszKind = apszKinds[k % 9];
        // Each cast gets both a target handle and an unrelated point, so templates that go by
        // either find something to work on. Effects still running without an owner are disposed of
        // at once; null from the instant ones passes through the same call.
        DisposeStartedEffect(Create(pszKind, pSource, pTarget->GetHandle(), iX, iY));
    }
    DeterminismRecord kRecord;
    fixp speed;
    // Six steps, times 2 to 7, each run over all units in the order they were made. That order is
    // part of the result, since effects on different units share the map and its generator.
    for (int t = 2; t < 8; ++t) {
        for (Actor* pActor : vecUnits)
            Step(pActor, t);
        // The slows while they last.
        if (t == 2)
            for (Actor* pActor : vecUnits) {
                pActor->GetVar(K("speed"), speed);
                kRecord.Add("slowed", speed.m_xValue.m_uBits);
            }
    }
    for (Actor* pActor : vecUnits)
    {
        // Raw fixed-point bits are recorded, not converted numbers, so a difference in the last
        // bit shows and no rounding can hide it.
        kRecord.Add("hull", pActor->GetCurHull().m_uBits);
        kRecord.Add("power", pActor->GetCurPower().m_uBits);
        // The speed is read again after the last step, beside the values noted at time 2, so both
        // the slowing and the state afterwards are in the record.
        pActor->GetVar(K("speed"), speed);
        kRecord.Add("speed", speed.m_xValue.m_uBits);
    }
    WriteDeterminism(kRecord);
}

TEST_F(EffectsTest, HealCritsPowerAndTexts)
{
    Actor* pHealer = Make("grunt", 1000, 1000, 1);
    TextUnit* pHurt = TextUnit::DynamicCast(Make("grunt", 1100, 1000, 1));
    TextUnit* pWhole = TextUnit::DynamicCast(Make("grunt", 1200, 1000, 1));
    ASSERT_TRUE(pHealer && pHurt && pWhole);
    pHurt->SetHealth(Fx(50));
    CQTexts* pTexts = new CQTexts;
    pTexts->Add("healcrit", CQStringW(u"Critical heal +%d"));
    // Critical: the text shows the doubled base (40), the heal is 10 % of
    // the maximum.
    Create("CritFix", pHealer, pHurt->GetHandle());
    // From 50 to 60: ten percent of a maximum of 100. The 40 in the text is a different number
    // from the 10 really healed, and the test holds both apart.
    EXPECT_EQ(pHurt->GetCurHull(), Fx(60));
    ASSERT_EQ(pHurt->m_Texts.size(), 1u);
    EXPECT_EQ(pHurt->m_Texts[0], "Critical heal +40");
    // At full health nothing is restored, the crit text still shows.
    Create("CritFix", pHealer, pWhole->GetHandle());
    // The heal must not push the hull past its maximum, even though the text announces 40.
    EXPECT_EQ(pWhole->GetCurHull(), pWhole->GetHull());
    ASSERT_EQ(pWhole->m_Texts.size(), 1u);
    EXPECT_EQ(pWhole->m_Texts[0], "Critical heal +40");
    delete pTexts;
    // An area power heal skips units whose own power is full.
    pHurt->SetPower(Fx(20));
    // Put at its own maximum, so the cast below has nothing to give this unit while the other, at
    // 20, still has room.
    pWhole->SetPower(pWhole->GetMaxPower());
    Create("PowerFix", pHealer, 0, 1100, 1000);
    // 20 plus 10 gives 30. Both units are within the area; the healer's own power is not looked
    // at.
    EXPECT_EQ(pHurt->GetCurPower(), Fx(30));
    EXPECT_EQ(pWhole->GetCurPower(), pWhole->GetMaxPower());
}

TEST_F(EffectsTest, CleanseSidesAndProtection)
{
    Actor* pTarget = Make("grunt", 1000, 1000, 2);
    Actor* pAlly = Make("grunt", 1100, 1000, 2);
    Actor* pEnemy = Make("grunt", 1200, 1000, 1);
    ASSERT_TRUE(pTarget && pAlly && pEnemy);
    struct TCase
    {
        Actor* pCleanser;
        bool bBlessingLeft;
        bool bCurseLeft;
    };
    // What goes depends on how the cleanser stands to the target: an ally takes off the curse, an
    // enemy the blessing, and with no cleanser both go. Both effects are made by the enemy in each
    // case, so their creator cannot be what decides.
    for (const TCase& c : {TCase{pAlly, true, false}, TCase{pEnemy, false, true}, TCase{nullptr, false, false}})
    {
        ASSERT_NE(Create("Blessing", pEnemy, pTarget->GetHandle()), nullptr);
        ASSERT_NE(Create("Curse", pEnemy, pTarget->GetHandle()), nullptr);
        Create("CleanAll", c.pCleanser, pTarget->GetHandle());
        CEffectsController* pController = FindEffectsController(pTarget);
        ASSERT_NE(pController, nullptr);
        EXPECT_EQ(pController->FindEffectByTemplate(K("Blessing")) != nullptr, c.bBlessingLeft);
        EXPECT_EQ(pController->FindEffectByTemplate(K("Curse")) != nullptr, c.bCurseLeft);
        // A cleanse without a creator removes whatever the case left, so the next one starts with
        // no effects and its creations are not refused as duplicates.
        Create("CleanAll", nullptr, pTarget->GetHandle());
        EXPECT_EQ(pController->GetCount(), 0);
    }
    // "all" on an actor whose only buff is protected: nothing goes, the
    // immune text shows.
    TextUnit* pGuarded = TextUnit::DynamicCast(pTarget);
    ASSERT_NE(pGuarded, nullptr);
    // The parameter is given with the cast and makes this one blessing protected; the blessings in
    // the loop above had no such key and could be removed.
    CQVarObjectPtr spProtected = Tree("cleansable = 0\n");
    ASSERT_NE(Create("Blessing", pEnemy, pTarget->GetHandle(), 0, 0, spProtected.Get()), nullptr);
    Create("CleanAll", pEnemy, pTarget->GetHandle());
    EXPECT_EQ(FindEffectsController(pTarget)->GetCount(), 1);
    // Exactly one text in the unit's whole life, so the cleanses in the loop above, which did
    // remove something, must not have shown any.
    ASSERT_EQ(pGuarded->m_Texts.size(), 1u);
    EXPECT_EQ(pGuarded->m_Texts[0], "flt.Immune");
}

TEST_F(EffectsTest, StunRefusedOnMachineAndDuplicate)
{
    TextUnit* pMachine = TextUnit::DynamicCast(Make("grunt", 1000, 1000, 2));
    ASSERT_NE(pMachine, nullptr);
    ASSERT_NE(pMachine->GetLuaController(true), nullptr);
    pMachine->m_bMachine = true;
    EXPECT_EQ(Create("Stun", nullptr, pMachine->GetHandle()), nullptr);
    // A refused stun must not leave an empty controller behind on the machine, so the lookup finds
    // none at all.
    EXPECT_EQ(FindEffectsController(pMachine), nullptr);
    pMachine->m_bMachine = false;
    // The same unit now takes the stun, which shows that the machine flag alone caused the first
    // refusal.
    CEffect* pFirst = Create("Stun", nullptr, pMachine->GetHandle());
    ASSERT_NE(pFirst, nullptr);
    // The refused second stun's teardown leaves the first listed.
    EXPECT_EQ(Create("Stun", nullptr, pMachine->GetHandle()), nullptr);
    EXPECT_EQ(FindStunEffect(pMachine), pFirst);
    EXPECT_EQ(FindEffectsController(pMachine)->GetCount(), 1);
    // A killing tick: the controller answers 4 to its owner, whose pass
    // then lets the controller go, and the stun with it.
    pMachine->SetHealth(Fx(1));
    // Past the first tick, due one second after the start. A tick takes 5 hull (see
    // StunDealsItsDamageInEvenTicks) and the unit has 1, so this one kills.
    m_pMap->SetLogicTime(Fx(1.5));
    // The controller is updated directly and not through its unit, because only this way can the
    // test see the answer and the state in between: the unit is dead while the stun is still
    // listed.
    EXPECT_EQ(FindEffectsController(pMachine)->UpdatePhase2(0.0f), CEffect::UPDATE_DESTROY);
    EXPECT_TRUE(pMachine->IsDead());
    EXPECT_EQ(FindStunEffect(pMachine), pFirst);
    pMachine->UpdatePhase2(0.0f);
    EXPECT_EQ(FindStunEffect(pMachine), nullptr);
}

TEST_F(EffectsTest, CompositeSidesEntriesAndReach)
{
    Actor* pCaster = Make("grunt", 1000, 1000, 1);
    // The friend and the foe stand 90 from the caster and the immune unit 100, all within melee
    // reach; the far one at 300 is out of it but inside the wave.
    Actor* pFriend = Make("grunt", 1090, 1000, 1);
    Actor* pFoe = Make("grunt", 1000, 1090, 2);
    Actor* pFar = Make("grunt", 1300, 1000, 3);
    // Immunity is passed in as a creation parameter of this one unit and names Wave alone, so
    // other effects must still hurt it.
    CQVarObjectPtr spImmune = Tree("immune_to {\n Wave;\n}\n");
    Actor* pImmune = Make("grunt", 900, 1000, 2, spImmune.Get());
    ASSERT_TRUE(pCaster && pFriend && pFoe && pFar && pImmune);
    const TFixp xFull = pFoe->GetCurHull();
    // Gives one digit per unit in the order caster, friend, foe, far, immune, with 1 for lost
    // hull, and heals each on the way. Reading it therefore also readies the units for the next
    // cast: "00110" means the foe and the far one were hit.
    auto hits = [&]() {
        std::string s;
        for (Actor* p : {pCaster, pFriend, pFoe, pFar, pImmune}) {
            s += p->GetCurHull() < xFull ? '1' : '0';
            p->SetHealth(xFull);
        }
        return s;
    };
    Create("Wave", pCaster, 0, 1000, 1000);
    EXPECT_EQ(hits(), "00110");
    // Allies take the sub-effect's damage only with friendly fire.
    CQVarObjectPtr spAlly = Tree("ally = 1\nfriendly_fire = 1\n");
    Create("Wave", pCaster, 0, 1000, 1000, spAlly.Get());
    // With ally set in the parameters the enemies are no longer hit, and the caster counts among
    // its own allies.
    EXPECT_EQ(hits(), "11000");
    CQVarObjectPtr spBoth = Tree("ally = 1\nenemy = 1\nfriendly_fire = 1\n");
    Create("Wave", pCaster, 0, 1000, 1000, spBoth.Get());
    EXPECT_EQ(hits(), "11110");
    // The set: only effectB is created (effect1 is off, "effec" no entry).
    Create("Pair", pCaster, pFoe->GetHandle());
    // The loss from Pair is compared with that of a single Hit. If another entry of the set had
    // been created too, the foe would have lost more.
    const TFixp xOnce = pFoe->GetCurHull();
    pFoe->SetHealth(xFull);
    Create("Hit", pCaster, pFoe->GetHandle());
    EXPECT_EQ(pFoe->GetCurHull(), xOnce);
    EXPECT_LT(xOnce, xFull);
    pFoe->SetHealth(xFull);
    // Melee reach: within 100 of the caster's edge, allies excepted.
    Create("Sweep", pCaster, 0, 1000, 1000);
    // The unit immune to Wave is hit by Sweep, as its immunity is bound to the effect's name. The
    // far one, 300 away, is out of reach.
    EXPECT_EQ(hits(), "00101");
    // A started plain effect from a set attaches nowhere: the set's creator
    // disposes of it (the sanitizer build checks that nothing leaks).
    Create("Plains", pCaster, pFoe->GetHandle());
}

TEST_F(EffectsTest, TeleportBehindAndElsewhere)
{
    Actor* pCreator = Make("walker", 1000, 1000, 1);
    Actor* pTarget = Make("walker", 1500, 1000, 2);
    ASSERT_TRUE(pCreator && pTarget);
    // Both centres are read before the cast, since the creator's place is gone afterwards.
    Vec3 kBefore{}, kTargetCentre{};
    pCreator->GetCenter(kBefore);
    pTarget->GetCenter(kTargetCentre);
    TFixp xCreatorSize{}, xTargetSize{};
    pCreator->GetSize(xCreatorSize);
    pTarget->GetSize(xTargetSize);
    // With a size of 0 the expected place would move closer to the target's centre, and the check
    // could no longer show that the creator's size is added.
    ASSERT_GT(xCreatorSize, 0);
    Create("Blink", pCreator, pTarget->GetHandle());
    Vec3 kPos{};
    pCreator->GetPos(kPos);
    // To the target's centre, then both sizes beyond it, on the ground.
    const double dWant = FixpToDouble(kTargetCentre.x) + FixpToDouble(xCreatorSize) + FixpToDouble(xTargetSize);
    EXPECT_NEAR(FixpToDouble(kPos.x), dWant, 0.05);
    EXPECT_NEAR(FixpToDouble(kPos.y), FixpToDouble(kBefore.y), 0.05);
    EXPECT_EQ(kPos.z, m_pMap->GetGroundHeightExact(kPos.x, kPos.y));
    // The record carries both a handle and a point. Jump has to go by the point, and the height of
    // 77 must be kept, not replaced by the ground's. That is why Create of the fixture, which sets
    // z to 0, is not used.
    TEffectTarget kPoint{static_cast<uint32_t>(pTarget->GetHandle()), Vec3{Fx(200), Fx(300), Fx(77)}, nullptr};
    EXPECT_EQ(CEffect::Create(nullptr, K("Jump"), pCreator, nullptr, &kPoint), nullptr);
    pCreator->GetPos(kPos);
    EXPECT_EQ(kPos.x, Fx(200));
    EXPECT_EQ(kPos.y, Fx(300));
    EXPECT_EQ(kPos.z, Fx(77));
}

namespace
{
// The rocks on the map, sorted, as "x y" pairs.
std::vector<std::pair<double, double>> RockPositions(BaseMap* pMap, std::vector<CMapObject*>* pOut)
{
    std::vector<std::pair<double, double>> vec;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator kIterator(pMap, afCentre, FLT_MAX, &CGameObject::s_ClassRecord, true);
    while (CMapObject* pObject = kIterator.Next()) {
        // The definition is checked as well as the class, since other game objects may stand on
        // the map; actors are left out whatever their definition.
        if (Actor::DynamicCast(pObject) || pObject->GetDefinitionId() != K("rock"))
            continue;
        Vec3 k{};
        pObject->GetPos(k);
        vec.emplace_back(FixpToDouble(k.x), FixpToDouble(k.y));
        // The objects are handed out in map order while the returned positions are sorted, so the
        // two lists do not match index by index.
        if (pOut)
            pOut->push_back(pObject);
    }
    // The map need not give the rocks back in the order they were made. Sorting this list and the
    // tool's the same way lets them be compared pair by pair.
    std::sort(vec.begin(), vec.end());
    return vec;
}
}  // namespace

TEST_F(EffectsTest, AreaPointsFromTheGenerator)
{
    const double dWidth = m_pMap->GetWorldWidth();
    const double dHeight = m_pMap->GetWorldHeight();
    // The creator is itself a rock, which RockPositions would count; it is destroyed in the first
    // case before anything is spawned.
    CMapObject* pCreator = CMapObject::Create(K("rock"), Vec3{Fx(10), Fx(10), Fx(0)}, 1, nullptr, "", nullptr, 0);
    ASSERT_NE(pCreator, nullptr);
    struct TCase
    {
        const char* pszParams;   // null: the definition's blocks
        double dRange;
        double dX;
        double dY;
    };
    const TCase aCases[] = {
        {nullptr, 400, 3000, 3000},
        {nullptr, 400, 6300, 150},   // clamped at the map's edges
        {"range = 0\narea {\n points = 4\n spawn {\n rock;\n }\n}\n", 0, 2000, 2000},
    };
    bool bCreatorEnded = false;
    for (const TCase& c : aCases) {
        // Seeded anew in each case with the 7 the tool is given below, so both sides start from
        // the same state.
        m_pMap->GetRandom()->Seed(7);
        CQVarObjectPtr spParams = c.pszParams ? Tree(c.pszParams) : CQVarObjectPtr();
        // Init and Start are called by hand, since CEffect::Create does both in one go and would
        // leave no room to destroy the creator in between.
        CAreaEffect* pEffect = new CAreaEffect;
        TEffectTarget kTarget{0, Vec3{Fx(c.dX), Fx(c.dY), Fx(0)}, nullptr};
        ASSERT_TRUE(pEffect->Init(FindEffectTemplateById(K("Rain")), bCreatorEnded ? nullptr : pCreator,
                                  spParams.Get(), &kTarget));
        // The creator goes before the spawns: they get no owner.
        if (!bCreatorEnded) {
            DestroyMapObject(pCreator);
            bCreatorEnded = true;
        }
        // False means nothing is left to run after the start, so the effect is destroyed by hand
        // on the next line.
        EXPECT_FALSE(pEffect->Start());
        pEffect->DestroyAndDelete();
        std::vector<CMapObject*> vecRocks;
        const auto vecGot = RockPositions(m_pMap, &vecRocks);
        char acArgs[128];
        // The arguments are the seed, the number of points, the range, the target point and the
        // map's size. The size has to come from the map itself, because the tool clamps to the
        // same edges.
        std::snprintf(acArgs, sizeof(acArgs), "area 7 4 %g %g %g %g %g", c.dRange, c.dX, c.dY, dWidth,
                      dHeight);
        std::vector<std::pair<double, double>> vecWant;
        for (const std::string& strLine : ToolLines(acArgs)) {
            double x = 0, y = 0;
            ASSERT_EQ(std::sscanf(strLine.c_str(), "%lf %lf", &x, &y), 2);
            vecWant.emplace_back(x, y);
        }
        std::sort(vecWant.begin(), vecWant.end());
        // Both sizes are asserted before the loop, which indexes four entries in each list.
        ASSERT_EQ(vecWant.size(), 4u);
        ASSERT_EQ(vecGot.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(vecGot[i].first, vecWant[i].first, 0.05);
            EXPECT_NEAR(vecGot[i].second, vecWant[i].second, 0.05);
        }
        for (CMapObject* pRock : vecRocks) {
            int iCreator = 0;
            // The parameter must be absent, not merely 0: the creator was gone before the first
            // spawn.
            EXPECT_FALSE(pRock->GetInt(K("creator"), iCreator));
            // The rocks are ended here, so the next case starts from a map without any and again
            // finds exactly four.
            pRock->AddRef();
            pRock->Done();
            pRock->Release();
        }
    }
}

TEST_F(EffectsTest, AreaTagChanceDrawsForEveryLivingActor)
{
    // The three stand at x 2000, 2050 and 2100, close to the point the mark is cast at.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(Make("grunt", 2000 + 50 * i, 2000, 1), nullptr);
    m_pMap->GetRandom()->Seed(11);
    EXPECT_EQ(Create("Mark", nullptr, 0, 2000, 2000), nullptr);
    // Three draws for the three unmarked actors, then the generator's
    // fourth value.
    const std::vector<std::string> vecValues = ToolLines("values 11 4");
    ASSERT_EQ(vecValues.size(), 4u);
    // The number of draws is checked through the generator's position: after three draws the next
    // value has to be the fourth, index 3. One draw more or fewer would give another value.
    EXPECT_EQ(m_pMap->GetRandom()->Next(), static_cast<uint32_t>(std::stoul(vecValues[3])));
    EXPECT_TRUE(RockPositions(m_pMap, nullptr).empty());
}

namespace
{
bool HasReact(CWorldObject& kObject, const char* pszReact)
{
    // An entry can be marked as removed and still be in the list, so the flag is checked too;
    // without it a stopped reaction would count as running.
    for (const auto& kEntry : kObject.GetControllers())
        if (CReactController* pReact = CReactController::DynamicCast(kEntry.m_pController))
            if (!kEntry.m_bRemoved && pReact->GetReactId() == K(pszReact))
                return true;
    return false;
}
}  // namespace

TEST_F(EffectsTest, ReactsAndDiscardedReacts)
{
    Actor* pWalker = Make("walker", 1000, 1000, 1);
    ASSERT_NE(pWalker, nullptr);
    // Only "react" set: ApplyReact on the creator starts it there.
    CEffect* pEffect = Create("Flash", pWalker, 0);
    ASSERT_NE(pEffect, nullptr);
    CastToBaseEffect(pEffect)->ApplyReact(pWalker, TFixp{});
    EXPECT_TRUE(HasReact(*pWalker, "flash"));
    // discard_react without a handle: the teardown stops nothing.
    pEffect->DestroyAndDelete();
    // The effect was created with handle 0, so it knows no object whose reaction it should stop.
    EXPECT_TRUE(HasReact(*pWalker, "flash"));
    // With the walker as target it stops the reaction.
    pEffect = Create("Flash", pWalker, pWalker->GetHandle());
    ASSERT_NE(pEffect, nullptr);
    // This time the target handle leads the teardown to the walker.
    pEffect->DestroyAndDelete();
    EXPECT_FALSE(HasReact(*pWalker, "flash"));
}

TEST_F(EffectsTest, HealSoundTeamsAndNoFaction)
{
    Actor* pHealer = Make("grunt", 1000, 1000, 1);
    TextUnit* pWhole = TextUnit::DynamicCast(Make("grunt", 1100, 1000, 1));
    ASSERT_TRUE(pHealer && pWhole);
    // The target is at full health, so the sound is due even when there is nothing to restore.
    Create("CritFix", pHealer, pWhole->GetHandle());
    ASSERT_EQ(pWhole->m_Sounds.size(), 1u);
    EXPECT_EQ(pWhole->m_Sounds[0], "heal.wav");
    // Team 0 is healed, another team and no faction are not.
    m_pMap->GetFaction(3)->SetTeam(0);
    Actor* pTeamless = Make("grunt", 1000, 1100, 3);
    Actor* pOther = Make("grunt", 1100, 1100, 2);
    Actor* pNobody = Make("grunt", 900, 1000, 0);
    ASSERT_TRUE(pTeamless && pOther && pNobody);
    for (Actor* p : {pTeamless, pOther, pNobody})
        p->SetHealth(Fx(50));
    Create("AreaFix", pHealer, 0, 1000, 1000);
    EXPECT_EQ(pTeamless->GetCurHull(), Fx(80));
    EXPECT_EQ(pOther->GetCurHull(), Fx(50));
    // Faction 0 is not the same as team 0: the unit without a faction stays at 50, though it
    // stands 100 from the point like the teamless one.
    EXPECT_EQ(pNobody->GetCurHull(), Fx(50));
}

TEST_F(EffectsTest, StunDealsItsDamageInEvenTicks)
{
    Actor* pTarget = Make("walker", 1200, 1000, 2);
    ASSERT_NE(pTarget, nullptr);
    ASSERT_NE(pTarget->GetLuaController(true), nullptr);
    m_pMap->SetLogicTime(Fx(0));
    ASSERT_NE(Create("Stun", nullptr, pTarget->GetHandle()), nullptr);
    const TFixp xBefore = pTarget->GetCurHull();
    // Half a second in, no tick is due yet, so the stun does no damage when it starts.
    Step(pTarget, 0.5);
    EXPECT_EQ(pTarget->GetCurHull(), xBefore);
    Step(pTarget, 1.0);
    // The time falls exactly on the tick, so the tick is due at 1.0 itself and not only after it.
    EXPECT_EQ(pTarget->GetCurHull(), xBefore - Fx(5));
}

TEST_F(EffectsTest, ScheduledAndOneTimeSpawns)
{
    Actor* pCreator = Make("grunt", 1000, 1000, 1);
    ASSERT_NE(pCreator, nullptr);
    EXPECT_EQ(Create("Spawn5", nullptr, 0, 500, 500), nullptr);
    // The one actor is pCreator: a spawn effect cast without a creator makes nobody.
    EXPECT_EQ(CountActors(), 1);
    // Six over 10 s: the first at once, then at most one per step.
    m_pMap->SetLogicTime(Fx(0));
    m_pMap->GetRandom()->Seed(3);
    CEffect* pStream = Create("Stream", pCreator, 0);
    ASSERT_NE(pStream, nullptr);
    EXPECT_TRUE(pStream->IsRegistered());
    // Create alone spawns nothing; the spawns come out of the UpdateLogic calls below.
    EXPECT_EQ(CountActors(), 1);
    int nLast = CountActors();
    int iResult = CEffect::UPDATE_KEEP;
    // 210 steps of 0.05 reach 10.5, half a second past the ten of the schedule, so the effect has
    // to end by itself within the loop.
    for (int iStep = 1; iStep <= 210 && iResult == CEffect::UPDATE_KEEP; ++iStep) {
        // The effect is updated directly with a time of the test's choosing, so the map's clock
        // does not move.
        iResult = pStream->UpdateLogic(Fx(iStep * 0.05), nullptr);
        const int n = CountActors();
        EXPECT_LE(n - nLast, 1);
        nLast = n;
    }
    EXPECT_EQ(iResult, CEffect::UPDATE_DESTROY);
    // The creator and the six spawned ones.
    EXPECT_EQ(CountActors(), 7);
    pStream->DestroyAndDelete();
    // One time only with params: the definition's spawn leaves the group
    // (and is sent "PrgDespawn") before the params' spawn joins it.
    const int nBefore = CountActors();
    CQVarObjectPtr spParams = Tree("spawn {\n grunt = 1\n}\n");
    EXPECT_EQ(Create("OneTime", pCreator, 0, 0, 0, spParams.Get()), nullptr);
    // Both spawns are on the map; leaving the group does not remove the actor.
    EXPECT_EQ(CountActors(), nBefore + 2);
    CQString sKey;
    // The group's key is the template's name and the creator's handle, so two creators of one
    // template keep separate groups within a faction.
    sKey.Format("OneTime_%u", static_cast<unsigned>(pCreator->GetHandle()));
    CBaseFaction* pFaction = m_pMap->GetFaction(1);
    const std::vector<uint32_t> vecGroup = GetSpawnGroup(pFaction, sKey);
    ASSERT_EQ(vecGroup.size(), 1u);
    // The params' spawn was made last, so the highest actor handle on the map is taken to be its
    // handle and compared with the one member of the group.
    uint32_t hNewest = 0;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, &Actor::s_ClassRecord, true);
    while (CMapObject* pObject = kIterator.Next())
        hNewest = std::max(hNewest, pObject->GetHandle());
    EXPECT_EQ(vecGroup[0], hNewest);
    // The creator's controller forgets the group when it leaves.
    CWorldObject::CController* pClean = pCreator->FindController(&CCleanAutoSpawnsController::s_ClassRecord);
    ASSERT_NE(pClean, nullptr);
    // Clearing the owner may give up the last reference, so the test holds one of its own across
    // the call.
    pClean->AddRef();
    pClean->SetOwner(nullptr);
    pClean->Release();
    EXPECT_FALSE(HasSpawnGroup(pFaction, sKey));
}

// A localised text is data: its one "%d" (or "%i") takes the number, "%%"
// is a '%', every other '%' shows as it stands; a missing text is empty.
TEST(LocalisedNumberTest, OnlyOneNumberGoesIntoTheText)
{
    CQTexts* pTexts = new CQTexts;
    const std::pair<const char16_t*, const char*> aCases[] = {
        {u"+%d", "+7"},
        {u"%i!", "7!"},
        {u"%s %d %d", "%s 7 %d"},
        {u"100%% %d%", "100% 7%"},
        {u"%n%x%p", "%n%x%p"},
        {u"\u00e9 %d", "\xc3\xa9 7"},
    };
    // All cases use one key, so each Add has to replace the text before it. "%s %d %d" becomes "%s
    // 7 %d": the first "%d" takes the number, and the second is left as text.
    for (const auto& [pszText, pszExpected] : aCases) {
        pTexts->Add("key", CQStringW(pszText));
        EXPECT_EQ(std::string(FormatLocalisedNumber("key", 7).GetText()), pszExpected) << pszExpected;
    }
    EXPECT_EQ(std::string(FormatLocalisedNumber("missing", 7).GetText()), "");
    delete pTexts;
    // The text was there a moment ago; with the table gone the same key gives an empty string.
    EXPECT_EQ(std::string(FormatLocalisedNumber("key", 7).GetText()), "");
}

TEST_F(EffectsTest, TerrainAnimationOnWater)
{
    m_pMap->PaintWaterVertex(5, 5, 1);
    auto count = [&](const char* pszDefinition) {
        int n = 0;
        const float afCentre[3] = {0.0f, 0.0f, 0.0f};
        CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, nullptr, false);
        while (CMapObject* pObject = kIterator.Next())
            n += pObject->GetDefinitionId() == K(pszDefinition) ? 1 : 0;
        return n;
    };
    // Cells are 200 wide, so 5 * 200 + 50 = 1050 lies in the cell of vertex 5, the one painted
    // with water.
    EXPECT_EQ(Create("Splash", nullptr, 0, 5 * 200 + 50, 5 * 200 + 50), nullptr);
    EXPECT_EQ(count("rock"), 1);
    EXPECT_EQ(count("critter"), 0);
    EXPECT_EQ(Create("Splash", nullptr, 0, 2000, 2000), nullptr);
    // Still one rock: the cast on dry ground took the other block, and the counts carry on from
    // cast to cast.
    EXPECT_EQ(count("rock"), 1);
    EXPECT_EQ(count("critter"), 1);

    // Elsewhere the cell's terrain texture gives its kind as the tag.
    class TerrainHost : public IMapHost
    {
    public:
        bool GetTerrainTextureType(const char*, int, uint8_t ucMaterial, CQSID& sidType) override
        {
            if (ucMaterial != 3)
                return false;
            sidType = CQSID("sand", true);
            return true;
        }
    } kHost;
    kHost.SetCurrentMap(m_pMap);
    // The host is a local object, so the earlier one is put back at the end. The checks in between
    // are EXPECTs, which do not leave the test and so cannot skip that step.
    IMapHost* pOldHost = IMapHost::GetInstalled();
    IMapHost::SetCurrent(&kHost);
    m_pMap->GetTerrains()[m_pMap->VertexIndex(8, 3)] = 3;
    // The point is (1610, 790). It is 10 short of the next vertex in y, yet it belongs to cell (8,
    // 3): the cell is found by rounding down, not by the nearest vertex.
    EXPECT_EQ(Create("Splash", nullptr, 0, 8 * 200 + 10, 3 * 200 + 190), nullptr);
    EXPECT_EQ(count("deer"), 1);
    EXPECT_EQ(count("critter"), 1);
    // Another material has no kind: the default block.
    EXPECT_EQ(Create("Splash", nullptr, 0, 9 * 200 + 10, 3 * 200 + 10), nullptr);
    EXPECT_EQ(count("deer"), 1);
    EXPECT_EQ(count("critter"), 2);
    IMapHost::SetCurrent(pOldHost);
}

// The spawn effect hands every actor it made to the map script's function
// named by "call_map_lua"; without that function nothing is called.
TEST_F(EffectsTest, SpawnedActorsGoToTheMapScript)
{
    TScriptState kScript;
    lua_State* L = OpenActorScriptState(kScript);
    ASSERT_NE(L, nullptr);
    // Greet counts its calls and keeps the handle of the last actor table it was given, so the
    // test can tell both how often and with whom it was called.
    ASSERT_EQ(luaL_dostring(L, "map = { Greet = function(t) greeted = (greeted or 0) + 1; last = t.h end }"), 0);
    Actor* pCaller = Make("grunt", 1000, 1000, 1);
    ASSERT_NE(pCaller, nullptr);
    const int nBefore = CountActors();
    EXPECT_EQ(Create("Greeted", pCaller, 0, 1500, 1500), nullptr);
    EXPECT_EQ(CountActors(), nBefore + 1);
    uint32_t hNewest = 0;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, &Actor::s_ClassRecord, true);
    while (CMapObject* pObject = kIterator.Next())
        hNewest = std::max(hNewest, pObject->GetHandle());
    lua_getglobal(L, "greeted");
    EXPECT_EQ(lua_tonumber(L, -1), 1.0);
    lua_getglobal(L, "last");
    // The highest handle belongs to the actor just spawned, so the script was given that one and
    // not the caller.
    EXPECT_EQ(static_cast<uint32_t>(lua_tonumber(L, -1)), hNewest);
    lua_pop(L, 2);
    // Taken after the two values are popped, so a later difference can come only from the effect.
    const int iTop = lua_gettop(L);
    ASSERT_EQ(luaL_dostring(L, "map = {}"), 0);
    EXPECT_EQ(Create("Greeted", pCaller, 0, 1500, 1500), nullptr);
    // The search for the missing function has to leave the Lua stack as it was, or each such cast
    // would add to it.
    EXPECT_EQ(lua_gettop(L), iTop);
    lua_getglobal(L, "greeted");
    EXPECT_EQ(lua_tonumber(L, -1), 1.0);
    lua_pop(L, 1);
    // The actors end before the state that holds their tables.
    TearDownSpawned();
    End(pCaller);
    // The controllers are cut off from the state before it is closed, so nothing can reach it
    // afterwards.
    CLuaController::SetScriptState(nullptr);
    lua_close(L);
}

TEST_F(EffectsTest, ShortStunEndsAndDeathIsTold)
{
    Actor* pTarget = Make("walker", 1200, 1000, 2);
    ASSERT_NE(pTarget, nullptr);
    ASSERT_NE(pTarget->GetLuaController(true), nullptr);
    // Shorter than a tick: no ticks, ended at the next update.
    m_pMap->SetLogicTime(Fx(0));
    ASSERT_NE(Create("Blip", nullptr, pTarget->GetHandle()), nullptr);
    Step(pTarget, 0.05);
    EXPECT_EQ(FindStunEffect(pTarget), nullptr);
    // The controller tells its effects of the owner's death.
    WatchEffect* pWatch = WatchEffect::DynamicCast(Create("Watch", nullptr, pTarget->GetHandle()));
    ASSERT_NE(pWatch, nullptr);
    // Die is called on the actor alone; the event can reach the effect only through the controller
    // it was attached to in Init.
    pTarget->Die();
    ASSERT_EQ(pWatch->m_Events.size(), 1u);
    EXPECT_EQ(pWatch->m_Events[0], "target_died");
}

TEST_F(EffectsTest, DefaultEffectData)
{
    // Class records are compared by address, so each name has to be bound to exactly this class; a
    // derived class would fail.
    const std::pair<const char*, const TClassRecord*> aEntries[] = {
        {"Blast", &CDamageEffect::s_ClassRecord},     {"Mend", &CHealEffect::s_ClassRecord},
        {"Drain", &CPowerBurnEffect::s_ClassRecord},  {"Chill", &CSlowEffect::s_ClassRecord},
        {"Daze", &CStunEffect::s_ClassRecord},        {"Purge", &CCleanseEffect::s_ClassRecord},
        {"Shockwave", &CMultiEffect::s_ClassRecord},  {"CallTroopers", &CSpawnEffect::s_ClassRecord},
        {"Barrage", &CAreaEffect::s_ClassRecord},
    };
    for (const auto& [pszName, pClass] : aEntries) {
        CEffectTemplate* pTemplate = FindEffectTemplateById(K(pszName));
        ASSERT_NE(pTemplate, nullptr) << pszName;
        EXPECT_EQ(pTemplate->GetClassRecord(), pClass) << pszName;
    }
    // Blast: 40 in an area of 300 around a point, against two enemies.
    Actor* pSource = Make("grunt", 1000, 1000, 1);
    Actor* pNear = Make("grunt", 1200, 1000, 2);
    Actor* pFar = Make("grunt", 1500, 1000, 2);
    ASSERT_TRUE(pSource && pNear && pFar);
    Create("Blast", pSource, 0, 1000, 1000);
    // 200 from the point is inside the area of 300, and 500 is outside it.
    EXPECT_LT(pNear->GetCurHull(), pNear->GetHull());
    EXPECT_EQ(pFar->GetCurHull(), pFar->GetHull());
}

TEST_F(EffectsTest, ClampToMapKeepsPointsOnTheMap)
{
    // 16 by 8 cells: 3200 wide, 1600 high.
    ActorTestMap* pMap = new ActorTestMap;
    // The map is made apart from the fixture's, for its small size, and is held by this one
    // reference until Release.
    pMap->AddRef();
    ASSERT_TRUE(pMap->AllocTerrainArrays(8, 16, 8));
    struct TCase
    {
        double dX, dY;
        double dWantX, dWantY;
        bool bInside;
    };
    // The upper edge is exclusive: 3199.5 is still on the map and stays as it is, while 3200 is
    // off it and goes to 3199, one whole unit below the width. Each axis is clamped by its own
    // size, and one bad axis is enough for the answer false.
    const TCase aCases[] = {
        {100, 200, 100, 200, true},
        {0, 0, 0, 0, true},
        {3199.5, 1599.5, 3199.5, 1599.5, true},
        {-0.5, 50, 0, 50, false},
        {50, -300, 50, 0, false},
        {3200, 10, 3199, 10, false},
        {10, 1600, 10, 1599, false},
        {2000, 2000, 2000, 1599, false},  // inside the width, beyond the height
        {9000, -9000, 3199, 0, false},
    };
    for (const TCase& c : aCases) {
        // The height of -7 is below anything the clamp would give, so a change to z would be seen.
        Vec3 kPoint{Fx(c.dX), Fx(c.dY), Fx(-7)};
        EXPECT_EQ(ClampToMap(kPoint, *pMap), c.bInside) << c.dX << " " << c.dY;
        EXPECT_EQ(kPoint.x, Fx(c.dWantX)) << c.dX << " " << c.dY;
        EXPECT_EQ(kPoint.y, Fx(c.dWantY)) << c.dX << " " << c.dY;
        EXPECT_EQ(kPoint.z, Fx(-7));
    }
    pMap->Release();
}

namespace
{
// The scene-file players on the map.
std::vector<CNifPlayer*> Players(BaseMap* pMap)
{
    std::vector<CNifPlayer*> vec;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator kIterator(pMap, afCentre, FLT_MAX, nullptr, false);
    while (CMapObject* pObject = kIterator.Next())
        if (CNifPlayer* pPlayer = CNifPlayer::DynamicCast(pObject))
            vec.push_back(pPlayer);
    return vec;
}
}  // namespace

TEST_F(EffectsTest, AnimScaleAndZOffsetOnlyWhenSet)
{
    // What a player of that file has of itself.
    CNifPlayer* pPlain = CNifPlayer::Spawn("models/test/walker.nif", Vec3{Fx(500), Fx(500), Fx(0)});
    ASSERT_NE(pPlain, nullptr);
    TFixp xPlainScale{}, xPlainZ{};
    pPlain->GetScale(xPlainScale);
    pPlain->GetZOffset(xPlainZ);
    // A scale of 0 or below set on it would show.
    ASSERT_GT(xPlainScale, TFixp{});
    // The plain player has served its purpose and must go, as the loop below takes the one player
    // on the map to be the effect's.
    DestroyMapObject(pPlain);
    ASSERT_TRUE(Players(m_pMap).empty());
    struct TCase
    {
        const char* pszTemplate;
        TFixp xScale, xZ;
    };
    // The first two cases expect the file's own values, so a scale or offset of zero or below
    // counts as not set; the third shows that real values do arrive.
    const TCase aCases[] = {
        {"GlowZero", xPlainScale, xPlainZ},
        {"GlowNegative", xPlainScale, xPlainZ},
        {"GlowSet", Fx(2.5), Fx(30)},
    };
    // A slow without range or target only plays its visuals.
    for (const TCase& c : aCases) {
        EXPECT_EQ(Create(c.pszTemplate, nullptr, 0, 700, 800), nullptr);
        const std::vector<CNifPlayer*> vecPlayers = Players(m_pMap);
        ASSERT_EQ(vecPlayers.size(), 1u) << c.pszTemplate;
        TFixp xScale{}, xZ{};
        vecPlayers[0]->GetScale(xScale);
        vecPlayers[0]->GetZOffset(xZ);
        EXPECT_EQ(xScale, c.xScale) << c.pszTemplate;
        EXPECT_EQ(xZ, c.xZ) << c.pszTemplate;
        // Removed so that the next case again finds exactly one player.
        DestroyMapObject(vecPlayers[0]);
    }
}

TEST_F(EffectsTest, EpicenterPushesDeadPhysicsBodies)
{
    Actor* pCaster = Make("grunt", 1000, 1000, 1);
    // Dead with physics: pushed. 300 by 400 from the caster, and 30 by -40.
    ImpactUnit* pFar = ImpactUnit::DynamicCast(Make("corpse", 1300, 1400, 2));
    ImpactUnit* pNear = ImpactUnit::DynamicCast(Make("corpse", 1030, 960, 2));
    // Alive with physics, dead without, dead beyond the radius: left alone.
    ImpactUnit* pAlive = ImpactUnit::DynamicCast(Make("corpse", 1100, 1000, 2));
    ImpactUnit* pBare = ImpactUnit::DynamicCast(Make("corpse", 900, 1000, 2));
    ImpactUnit* pOut = ImpactUnit::DynamicCast(Make("corpse", 1000, 1700, 2));
    ASSERT_TRUE(pCaster && pFar && pNear && pAlive && pBare && pOut);
    // The controllers are attached while the units are still alive, before the Die calls below.
    // pBare is left out and serves as the dead body without physics.
    for (ImpactUnit* p : {pFar, pNear, pAlive, pOut})
        (new CPhysicsSyncController)->SetOwner(p);
    for (ImpactUnit* p : {pFar, pNear, pAlive, pBare, pOut})
        ASSERT_EQ(HasPhysicsSync(*p), p != pBare);
    for (ImpactUnit* p : {pFar, pNear, pBare, pOut})
        p->Die();
    auto clear = [&]() {
        for (ImpactUnit* p : {pFar, pNear, pAlive, pBare, pOut})
            p->m_Impacts.clear();
    };
    // A failed ASSERT leaves only this lambda, so the test goes on with the next body; the size is
    // asserted because the lines after it read the first entry.
    auto expectPush = [](ImpactUnit* p, double dX, double dY, double dZ) {
        ASSERT_EQ(p->m_Impacts.size(), 1u);
        EXPECT_EQ(p->m_Impacts[0].strMaterial, "melee");
        EXPECT_EQ(p->m_Impacts[0].pNode, nullptr);
        EXPECT_NEAR(FixpToDouble(p->m_Impacts[0].kDir.x), dX, 0.01);
        EXPECT_NEAR(FixpToDouble(p->m_Impacts[0].kDir.y), dY, 0.01);
        EXPECT_NEAR(FixpToDouble(p->m_Impacts[0].kDir.z), dZ, 0.01);
    };
    // The definition's block: radius 600 around the target point, the
    // power missing (500), elevation 50. (300, 400) has length 500 already;
    // (30, -40) of length 50 is scaled ten times.
    Create("Quake", pCaster, 0, 1000, 1000);
    expectPush(pFar, 300, 400, 50);
    expectPush(pNear, 300, -400, 50);
    for (ImpactUnit* p : {pAlive, pBare, pOut})
        EXPECT_TRUE(p->m_Impacts.empty());
    clear();
    // Params' block replaces the definition's: power 100, radius the
    // multi area's (1000), no elevation.
    CQVarObjectPtr spOwn = Tree("epicenter {\n physics_power = 100\n}\n");
    Create("Quake", pCaster, 0, 1000, 1000, spOwn.Get());
    // Length 500 scaled to 100 turns (300, 400) into (60, 80), and length 50 turns (30, -40) into
    // (60, -80). The strength therefore does not fall off with distance.
    expectPush(pFar, 60, 80, 0);
    expectPush(pNear, 60, -80, 0);
    // 700 from the caster: outside the definition's 600 but inside the 1000 used here, so this
    // body is pushed now, straight along y.
    expectPush(pOut, 0, 100, 0);
    clear();
    // Params without an epicenter, or a creator that is no actor: no push.
    CQVarObjectPtr spNone = Tree("amount = 0\n");
    Create("Quake", pCaster, 0, 1000, 1000, spNone.Get());
    Create("Quake", nullptr, 0, 1000, 1000);
    for (ImpactUnit* p : {pFar, pNear, pAlive, pBare, pOut})
        EXPECT_TRUE(p->m_Impacts.empty());

    // "camera_shake" (a byte) shakes the camera at the target point, for any
    // creator.
    class ShakeServices : public ActorServices
    {
    public:
        void ShakeCamera(const Vec3& kAt) override { m_Shakes.push_back(kAt); }
        std::vector<Vec3> m_Shakes;
    } kShakes;
    // The services are swapped for ones that note the shakes, while the casts below run.
    IGameObjectServices::SetCurrent(&kShakes);
    CQVarObjectPtr spShake = Tree("epicenter {\n camera_shake = 1\n}\n");
    // 256 does not fit into a byte and leaves 0 in it, so this block must not shake the camera.
    CQVarObjectPtr spWrapped = Tree("epicenter {\n camera_shake = 256\n}\n");
    Create("Quake", pCaster, 0, 1200, 900, spShake.Get());
    // A creator that is no actor: a faction's record.
    CQVarObjectPtr spRecord = Tree("faction = 1\n");
    Create("Quake", spRecord.Get(), 0, 700, 600, spShake.Get());
    Create("Quake", pCaster, 0, 1000, 1000, spWrapped.Get());
    Create("Quake", pCaster, 0, 1000, 1000);
    // The fixture's services go back before the ASSERT below, which may leave the test; otherwise
    // the installed pointer would outlive the local object.
    IGameObjectServices::SetCurrent(&m_Services);
    // Of the four casts the first two shake. The wrapped value does not, nor does the definition's
    // own block in the last cast. The points are the targets of the casts, not the caster's place.
    ASSERT_EQ(kShakes.m_Shakes.size(), 2u);
    EXPECT_EQ(kShakes.m_Shakes[0].x, Fx(1200));
    EXPECT_EQ(kShakes.m_Shakes[0].y, Fx(900));
    EXPECT_EQ(kShakes.m_Shakes[1].x, Fx(700));
    EXPECT_EQ(kShakes.m_Shakes[1].y, Fx(600));
}
