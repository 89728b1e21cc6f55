// Mission conditions on the actor tests' map: the composite kinds, caching
// and intervals, the timed operators of "CheckCondition", groups and areas,
// "CheckVar", ranges, saving only the changed ones, references that go
// away, and the editor's operations.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Controllers/ConditionsController.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Game/Missions/MapCheckpointWorld.h"
#include "Src/Game/Missions/condition.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Corners that are no map objects: fixed points by handle.
class FixedCorners : public CMissionArea::ICornerSource
{
public:
    // An unknown handle gives false and leaves the output untouched.
    bool GetCorner(int32_t iHandle, CMissionArea::TCorner& rkOut) override
    {
        auto it = m_Corners.find(iHandle);
        if (it == m_Corners.end())
            return false;
        rkOut = it->second;
        return true;
    }
    std::map<int32_t, CMissionArea::TCorner> m_Corners;
};

CQString Text(const char* psz)
{
    return CQString(psz);
}

// Builds areas, groups and conditions on the actor map and asks the conditions at chosen times.
// Ownership comes in two kinds: MakeCondition gives the test a condition of its own, while one
// passed to AddCondition belongs to the map and must not be deleted here. Area corners come from a
// table in the fixture through a global source. Answers are cached by time, so a test that changes
// the world has to ask at a later time to see the change.
class MissionConditionsTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        // The global source points at a member, so TearDown clears it before the fixture goes.
        CMissionArea::ICornerSource::SetCurrent(&m_Corners);
    }
    void TearDown() override
    {
        CMissionArea::ICornerSource::SetCurrent(nullptr);
        ActorFixture::TearDown();
    }

    // A square area from (x0, y0) to (x1, y1) under the name.
    CMissionArea* AddArea(const char* pszName, float x0, float y0, float x1, float y1)
    {
        auto* pArea = new CMissionArea;
        pArea->SetVar(K("name"), str(Text(pszName)));
        const float afPoints[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        // The corners form a closed ring through m_iNext: the first area has 1001, 1002, 1003,
        // 1004 and back to 1001.
        const int32_t iFirst = m_iNextCorner;
        for (int i = 0; i < 4; i++)
        {
            CMissionArea::TCorner kCorner;
            kCorner.x = afPoints[i][0];
            kCorner.y = afPoints[i][1];
            kCorner.m_pMap = m_pMap;
            kCorner.m_iNext = i < 3 ? iFirst + i + 1 : iFirst;
            m_Corners.m_Corners[iFirst + i] = kCorner;
            pArea->m_vecIds.push_back(iFirst + i);
        }
        // The next area starts four ids on, at 1005 after the first, so two areas never share a
        // corner.
        m_iNextCorner += 4;
        // The map takes over the area; the returned pointer is valid until the area is removed
        // there.
        m_pMap->GetNamedThings().AddMissionArea(pArea);
        return pArea;
    }

    CNamedGroup* AddGroup(const char* pszName, const std::vector<Actor*>& vecMembers)
    {
        auto* pGroup = new CNamedGroup;
        pGroup->SetVar(K("name"), str(Text(pszName)));
        // Members are kept as handles, not pointers, so a group does not keep its actors alive.
        for (Actor* pMember : vecMembers)
            pGroup->m_vecIds.push_back(static_cast<int32_t>(pMember->GetHandle()));
        m_pMap->GetNamedThings().AddNamedGroup(pGroup);
        return pGroup;
    }

    // A condition of the game's class; the test owns it.
    std::unique_ptr<CCondition> MakeCondition(uint32_t uActor, const char* pszKind, CQVarList* pParams = nullptr)
    {
        // No parent is given, so the condition is a root of its own tree. The actor 0 means that
        // it belongs to no object.
        CCondition* pCondition = CCondition::Create(uActor, CQSID(pszKind, true), K("c"), nullptr, pParams);
        if (auto* pGame = condition::DynamicCast(pCondition))
            pGame->SetMuted(true);
        // Not for conditions that also go to AddCondition: they would then have two owners.
        return std::unique_ptr<CCondition>(pCondition);
    }

    // Each value is stored as text. Parameters that need a number, such as "count" and "time", are
    // therefore set separately as typed values.
    static CQVarList* Params(const std::vector<std::pair<const char*, const char*>>& vecTexts)
    {
        auto* pParams = new CQVarList;
        for (const auto& kEntry : vecTexts)
            pParams->SetVar(K(kEntry.first), str(Text(kEntry.second)));
        return pParams;
    }

    // Sets only the state bit, so the actor stays where it is and keeps its handle. Clearing the
    // bit brings it back to life.
    static void Kill(Actor* pActor) { pActor->SetStateBits(pActor->GetStateBits() | CMapObject::STATE_DEAD); }

    FixedCorners m_Corners;
    int32_t m_iNextCorner = 1001;
};

std::vector<std::string> Texts(const std::vector<CQString>& vecList)
{
    // A null text becomes an empty string, since std::string cannot be built from null.
    std::vector<std::string> vecOut;
    for (const CQString& strText : vecList)
        vecOut.emplace_back(strText.GetText() ? strText.GetText() : "");
    return vecOut;
}
} // namespace

TEST_F(MissionConditionsTest, CompositesWithoutSubConditionsAreInvalidButAnswer)
{
    struct TCase
    {
        const char* pszKind;
        // The answers follow from having nothing to combine: "and" finds nothing false, "or" finds
        // nothing true, and "not" turns a missing sub-condition, taken as false, into true.
        bool bValue;
    } const aCases[] = {{"not", true}, {"and", true}, {"or", false}};
    for (const TCase& c : aCases)
    {
        auto spCondition = MakeCondition(0, c.pszKind);
        ASSERT_NE(spCondition, nullptr) << c.pszKind;
        EXPECT_FALSE(spCondition->IsValid()) << c.pszKind;
        ASSERT_EQ(spCondition->GetMissingParameters().size(), 1u);
        // The missing parameter is named by number, counted from 1, for "not" as well.
        EXPECT_EQ(spCondition->GetMissingParameters()[0], CQSID::FromNumber(1));
        EXPECT_EQ(spCondition->Update(Fx(1.0)), c.bValue) << c.pszKind;
    }
}

TEST_F(MissionConditionsTest, AndStopsAtTheFirstFalseSubCondition)
{
    auto* pParams = new CQVarList;
    const char* const apszValues[2] = {"false", "true"};
    for (int i = 0; i < 2; i++)
    {
        // Stored sub-conditions are numbered from 1, while GetSubCondition counts from 0: entry 2
        // is index 1.
        CQVarObjectPtr spEntry = pParams->GetChild(CQSID::FromNumber(i + 1), true);
        spEntry->SetVar(K("type"), sid(K("Flag")));
        spEntry->SetVar(K("name"), sid(CQSID::FromNumber(i + 1)));
        spEntry->SetVar(K("value"), str(Text(apszValues[i])));
    }
    auto spAnd = MakeCondition(0, "and", pParams);
    ASSERT_NE(spAnd, nullptr);
    EXPECT_TRUE(spAnd->IsValid());
    ASSERT_NE(spAnd->GetSubCondition(1), nullptr);
    // The second flag is true from the start, so the false result can come only from the first.
    EXPECT_TRUE(spAnd->GetSubCondition(1)->GetValue());
    EXPECT_FALSE(spAnd->Update(Fx(2.0)));
    EXPECT_EQ(spAnd->GetSubCondition(0)->GetLastEvaluated(), Fx(2.0));
    // -1 is the time of a condition never evaluated. The second one was skipped, not merely
    // outvoted.
    EXPECT_EQ(spAnd->GetSubCondition(1)->GetLastEvaluated(), Fx(-1.0));
}

TEST_F(MissionConditionsTest, RequestsWithinTheIntervalAnswerTheCachedValue)
{
    Actor* pGuard = Make("soldier", 500, 500, 1);
    ASSERT_NE(pGuard, nullptr);
    m_pMap->GetNamedThings().SetObjectName("guard", static_cast<int32_t>(pGuard->GetHandle()));

    // Interval 0: a second request at the same time does not evaluate.
    auto spAlive = MakeCondition(0, "IsAlive", Params({{"obj_name", "guard"}}));
    ASSERT_TRUE(spAlive->IsValid());
    EXPECT_TRUE(spAlive->Update(Fx(5.0)));
    // The world changes, but the next request carries the same time and still gets the old answer.
    Kill(pGuard);
    EXPECT_TRUE(spAlive->Update(Fx(5.0)));
    // With interval 0 any later time is enough to evaluate again.
    EXPECT_FALSE(spAlive->Update(Fx(5.05)));

    // 0.5 s: 10.2 is cached after 10.0, 10.6 evaluates.
    pGuard->SetStateBits(pGuard->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
    AddGroup("guards", {pGuard});
    auto spGroup = MakeCondition(0, "AtLeastOneAlive", Params({{"group_name", "guards"}}));
    ASSERT_TRUE(spGroup->IsValid());
    EXPECT_TRUE(spGroup->Update(Fx(10.0)));
    Kill(pGuard);
    // Only 0.2 s have passed, less than the interval, so the death is not noticed yet.
    EXPECT_TRUE(spGroup->Update(Fx(10.2)));
    EXPECT_EQ(spGroup->GetLastEvaluated(), Fx(10.0));
    EXPECT_FALSE(spGroup->Update(Fx(10.6)));
    // The change is dated to the evaluation that found it, not to the moment of the death. The
    // timed operators count from this time.
    EXPECT_EQ(spGroup->GetLastChange(), Fx(10.6));
}

TEST_F(MissionConditionsTest, HasBeenTrueForCountsFromTheLastChange)
{
    // This flag goes to the map, which owns it, and is found from there by its name "Gate".
    CCondition* pFlag = CCondition::Create(0, K("Flag"), K("Gate"), nullptr, nullptr);
    ASSERT_NE(pFlag, nullptr);
    condition::DynamicCast(pFlag)->SetMuted(true);
    m_pMap->GetNamedThings().AddCondition(pFlag);
    auto spCheck = MakeCondition(0, "CheckCondition",
                        Params({{"obj_name", "Global"}, {"condition", "Gate"}, {"operator", "HasBeenTrueFor"}}));
    // The condition was already parsed without "time" when it was made, so it has to be parsed
    // again once the parameter is there.
    spCheck->GetParameters()->SetVar(K("time"), fixp(Fx(3.0)));
    spCheck->Parse(0, spCheck->GetKind(), spCheck->GetName(), nullptr, spCheck->GetParameters());
    ASSERT_TRUE(spCheck->IsValid());

    pFlag->SetValue(true, Fx(5.0));
    // The flag turned true at 5.0, so three seconds are full at 8.0. That bound is inclusive, and
    // 7.9 is too early.
    EXPECT_FALSE(spCheck->Update(Fx(7.9)));
    EXPECT_TRUE(spCheck->Update(Fx(8.0)));

    // Without "time" the timed operator is invalid.
    auto spNoTime = MakeCondition(0, "CheckCondition", Params({{"condition", "Gate"}, {"operator", "HasBeenTrueFor"}}));
    EXPECT_FALSE(spNoTime->IsValid());
}

TEST_F(MissionConditionsTest, GroupKindsCountAliveMembers)
{
    // The soldiers stand at x = 200, 300, 400 and 500 with y = 300, all inside this area, so only
    // life and death changes the results.
    AddArea("camp", 0, 0, 1000, 1000);
    Actor* apMembers[4];
    for (int i = 0; i < 4; i++)
    {
        apMembers[i] = Make("soldier", 200 + 100 * i, 300, 1);
        ASSERT_NE(apMembers[i], nullptr);
    }
    AddGroup("dead", {apMembers[0], apMembers[1]});
    AddGroup("squad", {apMembers[0], apMembers[1], apMembers[2], apMembers[3]});
    AddGroup("empty", {});

    auto spAllIn = MakeCondition(0, "AllInArea", Params({{"group_name", "dead"}, {"area_name", "camp"}}));
    ASSERT_TRUE(spAllIn->IsValid());
    EXPECT_TRUE(spAllIn->Update(Fx(1.0)));
    // The first two actors are in both "dead" and "squad", so these deaths count for the squad as
    // well.
    Kill(apMembers[0]);
    Kill(apMembers[1]);
    // The bodies still lie in the area, but a group without living members is not "all in". Asking
    // two seconds later gets past the cached answer.
    EXPECT_FALSE(spAllIn->Update(Fx(3.0)));

    auto spAllAlive = MakeCondition(0, "AllAlive", Params({{"group_name", "empty"}}));
    // An empty group counts as all alive, unlike a group whose members have all died.
    EXPECT_TRUE(spAllAlive->Update(Fx(1.0)));

    auto* pParams = Params({{"group_name", "squad"}});
    // "count" is a number and so cannot go through Params.
    pParams->SetVar(K("count"), int_(3));
    auto spNum = MakeCondition(0, "NumAlive", pParams);
    ASSERT_TRUE(spNum->IsValid());
    EXPECT_FALSE(spNum->Update(Fx(1.0))); // two alive
    apMembers[1]->SetStateBits(apMembers[1]->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
    // One member is back, which makes three of four: the count is a minimum that is met exactly.
    EXPECT_TRUE(spNum->Update(Fx(2.0)));

    // A required group that the map lacks is named as missing.
    auto spNone = MakeCondition(0, "AtLeastOneAlive", Params({{"group_name", "nobody"}}));
    EXPECT_FALSE(spNone->IsValid());
    ASSERT_EQ(spNone->GetMissingParameters().size(), 1u);
    EXPECT_EQ(spNone->GetMissingParameters()[0], K("group_name"));
    // An invalid condition can still be asked, and this kind then answers false.
    EXPECT_FALSE(spNone->Update(Fx(1.0)));
}

TEST_F(MissionConditionsTest, CheckVarComparesTextsWhenTheVariableIsNoNumber)
{
    Actor* pActor = Make("soldier", 300, 300, 1);
    ASSERT_NE(pActor, nullptr);
    pActor->SetVar(K("mood"), str(Text("calm")));
    pActor->SetVar(K("level"), int_(4));
    struct TCase
    {
        const char* pszVariable;
        const char* pszOperator;
        const char* pszValue;
        bool bValid;
        bool bResult;
    } const aCases[] = {
        {"mood", "=", "calm", true, true},   {"mood", "=", "angry", true, false}, {"mood", "<>", "angry", true, true},
        {"mood", "<", "calm", false, false}, {"level", ">=", "4", true, true},    {"level", "<", "4", true, false},
    };
    // Texts can be tested for equal and not equal only: "<" on "mood" is invalid and answers
    // false. The number "level" takes the ordering operators too, so 4 >= 4 is true and 4 < 4 is
    // false.
    for (const TCase& c : aCases)
    {
        auto* pParams = Params({{"variable", c.pszVariable}, {"operator", c.pszOperator}});
        // The value "4" is stored as a number and the others as text.
        if (std::string(c.pszValue) == "4")
            pParams->SetVar(K("value"), int_(4));
        else
            pParams->SetVar(K("value"), str(Text(c.pszValue)));
        // The variable is read from the condition's own actor, so its handle has to be given.
        auto spCheck = MakeCondition(pActor->GetHandle(), "CheckVar", pParams);
        ASSERT_NE(spCheck, nullptr);
        EXPECT_EQ(spCheck->IsValid(), c.bValid) << c.pszVariable << c.pszOperator << c.pszValue;
        EXPECT_EQ(spCheck->Update(Fx(1.0)), c.bResult) << c.pszVariable << c.pszOperator << c.pszValue;
    }
    // Without its own actor the kind is invalid and false.
    auto spOrphan = MakeCondition(0, "CheckVar", Params({{"variable", "mood"}, {"operator", "="}, {"value", "calm"}}));
    EXPECT_FALSE(spOrphan->IsValid());
    EXPECT_FALSE(spOrphan->Update(Fx(1.0)));
}

TEST_F(MissionConditionsTest, MeleeRangeIsAlways200)
{
    Actor* pSelf = Make("soldier", 1000, 1000, 1);
    ASSERT_NE(pSelf, nullptr);
    // Both variables are far above 200. "sight" uses its variable, while "melee" must not be
    // widened by "range".
    pSelf->SetVar(K("range"), fixp(Fx(3000.0)));
    pSelf->SetVar(K("sight"), fixp(Fx(3000.0)));
    // 600 units away: beyond melee, within sight.
    Actor* pEnemy = Make("soldier", 1000, 1600, 2);
    ASSERT_NE(pEnemy, nullptr);

    auto spMelee = MakeCondition(pSelf->GetHandle(), "EnemyInRange", Params({{"range", "melee"}}));
    ASSERT_TRUE(spMelee->IsValid());
    EXPECT_FALSE(spMelee->Update(Fx(1.0)));
    auto spSight = MakeCondition(pSelf->GetHandle(), "EnemyInRange", Params({{"range", "sight"}}));
    EXPECT_TRUE(spSight->Update(Fx(1.0)));

    // Now 50 units away. The position is set and the object is then filed at its new place, the
    // two steps that together move an actor on the map.
    pEnemy->SetPositionField(Vec3{Fx(1000), Fx(1050), Fx(0)});
    pEnemy->RefileAt(Vec3{Fx(1000), Fx(1050), Fx(0)});
    // A later time than the first request, so the answer is worked out anew.
    EXPECT_TRUE(spMelee->Update(Fx(2.0)));
    auto spAlly = MakeCondition(pSelf->GetHandle(), "AllyInRange", Params({{"range", "melee"}}));
    // The actor itself is within 200 units of its own place and does not count as its ally.
    EXPECT_FALSE(spAlly->Update(Fx(2.0)));
}

TEST_F(MissionConditionsTest, SavingOnlyChangedWritesTheirPositions)
{
    Actor* pActor = Make("soldier", 300, 300, 1);
    ASSERT_NE(pActor, nullptr);
    // The second argument creates the list for an actor that has none yet.
    CConditionsController::TConditionList* pList = CConditionsController::Get(pActor->GetHandle(), true);
    ASSERT_NE(pList, nullptr);
    const char* const apszNames[4] = {"one", "two", "three", "four"};
    for (const char* pszName : apszNames)
    {
        CCondition* pCondition = CCondition::Create(pActor->GetHandle(), K("Flag"), K(pszName), nullptr, nullptr);
        ASSERT_NE(pCondition, nullptr);
        // Any mark left from creation is cleared, so that only the two set below count.
        pCondition->ClearChanged();
        // The actor's list takes the condition over, so the test does not delete it.
        pList->push_back(pCondition);
    }
    (*pList)[1]->MarkChanged();
    (*pList)[3]->MarkChanged();
    CQVarList kSaved;
    // The last argument limits the saving to changed conditions.
    ASSERT_TRUE(CConditionsController::Save(kSaved, pActor->GetHandle(), true));
    CQVarObjectPtr spConditions = kSaved.GetChild(K("conditions"), false);
    ASSERT_TRUE(spConditions);
    std::vector<int32_t> vecWritten;
    CQVarIterator* pChain = nullptr;
    spConditions->CreateIterator(pChain);
    while (pChain)
    {
        // Entries are named by their position in the full list, counted from 1: the indices 1 and
        // 3 become 2 and 4. The gaps stay, so the numbers do not close up to 1 and 2.
        vecWritten.push_back(pChain->GetName().GetNumber());
        // Moves the pointer on and leaves it null after the last entry, which ends the loop.
        CQVarIterator::NextVisible(pChain);
    }
    EXPECT_EQ(vecWritten, (std::vector<int32_t>{2, 4}));

    // Loading replaces the condition of the same name.
    CQVarObjectPtr spTwo = spConditions->GetChild(CQSID::FromNumber(2), false);
    // The saved value is changed by hand, so the loaded condition can be told from the one in the
    // list.
    spTwo->SetVar(K("value"), str(Text("true")));
    ASSERT_TRUE(CConditionsController::Load(kSaved, pActor->GetHandle()));
    // Still four: loading neither adds an entry nor drops the two that were not saved.
    ASSERT_EQ(pList->size(), 4u);
    // The element is read from the list again because loading may have put another object in its
    // place.
    EXPECT_TRUE((*pList)[1]->GetValue());
    EXPECT_EQ(FindObjectCondition(K("two"), pActor->GetHandle()), (*pList)[1]);
}

TEST_F(MissionConditionsTest, AnAreaThatGoesMakesItsConditionsFalse)
{
    Actor* pUnit = Make("soldier", 200, 200, 1);
    ASSERT_NE(pUnit, nullptr);
    m_pMap->GetNamedThings().SetObjectName("scout", static_cast<int32_t>(pUnit->GetHandle()));
    CMissionArea* pArea = AddArea("north", 0, 0, 400, 400);
    auto spIn = MakeCondition(0, "ObjectInArea", Params({{"obj_name", "scout"}, {"area_name", "north"}}));
    ASSERT_TRUE(spIn->IsValid());
    EXPECT_TRUE(spIn->Update(Fx(1.0)));
    // From here on the condition works with the area it has found instead of looking up the name,
    // so the removal below has to reach it.
    EXPECT_TRUE(spIn->AreReferencesCached());
    // The map's list held the only reference: the area is destroyed.
    ASSERT_TRUE(m_pMap->GetNamedThings().RemoveMissionArea(pArea));
    // The scout has not moved; the answer is false because the area is gone, and the old pointer
    // must not be read.
    EXPECT_FALSE(spIn->Update(Fx(2.0)));
    // A new area of that name is found again.
    AddArea("north", 0, 0, 400, 400);
    EXPECT_TRUE(spIn->Update(Fx(3.0)));
}

TEST_F(MissionConditionsTest, AReplacedConditionIsResolvedAgain)
{
    CCondition* pFlag = CCondition::Create(0, K("Flag"), K("Gate"), nullptr, nullptr);
    m_pMap->GetNamedThings().AddCondition(pFlag);
    auto spCheck = MakeCondition(0, "CheckCondition", Params({{"obj_name", "Global"}, {"condition", "Gate"}}));
    ASSERT_TRUE(spCheck->IsValid());
    // This answer also makes the check remember the flag it found, the one about to be destroyed.
    EXPECT_FALSE(spCheck->Update(Fx(1.0)));
    CCondition* pNew = CCondition::Create(0, K("Flag"), K("Gate"), nullptr, Params({{"value", "true"}}));
    m_pMap->GetNamedThings().AddCondition(pNew); // the old one is destroyed
    // The new flag is true and the old one was false, so true proves that the name was looked up
    // again.
    EXPECT_TRUE(spCheck->Update(Fx(2.0)));
}

TEST_F(MissionConditionsTest, TheEditedMarkBelongsToTheMap)
{
    auto spFlag = MakeCondition(0, "Flag");
    // The flag has to be evaluated first: the mark is about conditions edited after they were
    // evaluated.
    spFlag->Update(Fx(1.0));
    EXPECT_TRUE(spFlag->AreReferencesCached());
    EXPECT_FALSE(condition::WasEvaluatedConditionEdited(m_pMap));
    spFlag->MarkChanged();
    EXPECT_TRUE(condition::WasEvaluatedConditionEdited(m_pMap));
    // Editing also drops the cached references, so the next request looks its names up again.
    EXPECT_FALSE(spFlag->AreReferencesCached());

    // Another map starts unmarked.
    auto* pOther = new ActorTestMap;
    // A reference of its own, so that Release below destroys the map.
    pOther->AddRef();
    EXPECT_FALSE(condition::WasEvaluatedConditionEdited(pOther));
    pOther->Release();
}

TEST_F(MissionConditionsTest, EditorListsTheKindsOfATopLevelAnd)
{
    Actor* pActor = Make("soldier", 300, 300, 1);
    ASSERT_NE(pActor, nullptr);
    // The order counts, since the lists are compared as they are. "and" is absent because it is
    // the kind the condition already has.
    const std::vector<std::string> vecCommon = {"or",
                                                "not",
                                                "ObjectInArea",
                                                "AtLeastOneInArea",
                                                "AllInArea",
                                                "IsAlive",
                                                "AtLeastOneAlive",
                                                "AllAlive",
                                                "NumAlive",
                                                "Flag",
                                                "CheckCondition",
                                                "InCombat",
                                                "AtLeastOneInCombat",
                                                "AllInCombat",
                                                "ActorOnWaypoint"};
    auto spAnd = MakeCondition(0, "and");
    std::vector<CQString> vecList;
    ASSERT_TRUE(spAnd->ListChoices("condition", "", vecList));
    EXPECT_EQ(Texts(vecList), vecCommon);

    std::vector<std::string> vecWithActor = vecCommon;
    // These four need an actor of their own, so they are offered only to a condition that has one,
    // after the common kinds.
    for (const char* psz : {"CheckVar", "EnemyInRange", "AllyInRange", "AtLeastOneInRange"})
        vecWithActor.emplace_back(psz);
    auto spOwned = MakeCondition(pActor->GetHandle(), "and");
    // Emptied so that the first answer cannot mix with the second.
    vecList.clear();
    ASSERT_TRUE(spOwned->ListChoices("condition", "", vecList));
    EXPECT_EQ(Texts(vecList), vecWithActor);

    // A root is not removable; the typed texts follow.
    EXPECT_FALSE(spAnd->ValidateText("condition", "", "<delete>"));
    EXPECT_FALSE(spAnd->ValidateText("condition", "", "and"));
    EXPECT_TRUE(spAnd->ValidateText("condition", "", "Flag"));
    // The same text is refused without an actor and accepted with one, in line with the lists
    // above.
    EXPECT_FALSE(spAnd->ValidateText("condition", "", "CheckVar"));
    EXPECT_TRUE(spOwned->ValidateText("condition", "", "CheckVar"));
    // A range has to be a number that is not negative, and "==" is not among the operators.
    EXPECT_TRUE(spAnd->ValidateText("range", "", "12.5"));
    EXPECT_FALSE(spAnd->ValidateText("range", "", "-3"));
    EXPECT_FALSE(spAnd->ValidateText("operator", "", "=="));
    // The refused deletion returns the same condition, so spAnd still owns a live object.
    EXPECT_EQ(spAnd->SetParameter("", "<delete>"), spAnd.get());
}

// Edits one condition step by step and watches the map's list. SetParameter returns whatever
// condition now stands in the edited place: the same object, a new wrapper, or null after a
// deletion. A caller has to go on with that result, since the list entry changes along with it.
TEST_F(MissionConditionsTest, EditorWrapsUnwrapsAndChangesKindsInPlace)
{
    AddGroup("squad", {});
    // A reference, so it shows the map's list as it is after each edit.
    CConditionsController::TConditionList& rvecGlobal = m_pMap->GetNamedThings().m_vecConditions;
    CCondition* pAlive = CCondition::Create(0, K("AtLeastOneAlive"), K("Hold"), nullptr, Params({{"group_name", "squad"}}));
    ASSERT_NE(pAlive, nullptr);
    m_pMap->GetNamedThings().AddCondition(pAlive);

    // A kind pair changes in place: the same object, the parameters kept.
    EXPECT_EQ(pAlive->SetParameter("", "AllAlive"), pAlive);
    EXPECT_EQ(pAlive->GetKind(), K("AllAlive"));
    CQString strGroup;
    EXPECT_TRUE(pAlive->GetParameters()->GetStr(strGroup, K("group_name")));

    // "not" wraps it: the list holds the "not" under the old name.
    CCondition* pNot = pAlive->SetParameter("", "not");
    ASSERT_NE(pNot, nullptr);
    EXPECT_EQ(pNot->GetKind(), K("not"));
    EXPECT_EQ(pNot->GetName(), K("Hold"));
    EXPECT_EQ(pNot->GetSubCondition(0), pAlive);
    // The wrapped condition gives its name to the wrapper and takes the name of the slot it now
    // fills.
    EXPECT_EQ(pAlive->GetName(), K("condition"));
    ASSERT_EQ(rvecGlobal.size(), 1u);
    EXPECT_EQ(rvecGlobal[0], pNot);
    // The stored parameters are rewritten along with the tree, which is what lets the result be
    // saved and loaded.
    EXPECT_TRUE(pNot->GetParameters()->GetChild(K("condition"), false));
    // Now that it has a parent it can be deleted, unlike a root.
    EXPECT_TRUE(pAlive->ValidateText("condition", "", "<delete>"));
    EXPECT_TRUE(pNot->ValidateText("condition", "", "not"));

    // "not" on the sub-condition unwraps it again.
    EXPECT_EQ(pAlive->SetParameter("", "not"), pAlive);
    ASSERT_EQ(rvecGlobal.size(), 1u);
    EXPECT_EQ(rvecGlobal[0], pAlive);
    EXPECT_EQ(pAlive->GetName(), K("Hold"));
    // It is a root again, with its old name and its old place in the list.
    EXPECT_EQ(pAlive->GetParent(), nullptr);

    // "and" over a plain kind takes it as its first sub-condition; a second
    // one is added by slot, and "<delete>" takes it away.
    CCondition* pAnd = pAlive->SetParameter("", "and");
    ASSERT_NE(pAnd, nullptr);
    EXPECT_EQ(pAnd->GetSubCondition(0), pAlive);
    // Slots are counted from 1, so "#2" is the sub-condition at index 1. The call returns the
    // parent, not the new sub-condition.
    EXPECT_EQ(pAnd->SetParameter("#2", "IsAlive"), pAnd);
    ASSERT_NE(pAnd->GetSubCondition(1), nullptr);
    EXPECT_EQ(pAnd->GetSubCondition(1)->GetKind(), K("IsAlive"));
    // Nothing takes the place of a deleted sub-condition, so the result is null.
    EXPECT_EQ(pAnd->GetSubCondition(1)->SetParameter("", "<delete>"), nullptr);
    EXPECT_EQ(pAnd->GetSubCondition(1), nullptr);
    // "and" and "or" swap in place like the pair above, so the list entry stays the same object.
    EXPECT_EQ(pAnd->SetParameter("", "or"), pAnd);
    EXPECT_EQ(pAnd->GetKind(), K("or"));
    EXPECT_EQ(rvecGlobal[0], pAnd);

    // The rewritten parameters load back into the same tree.
    CQVarList kSaved;
    ASSERT_TRUE(pAnd->Save(kSaved));
    // Made by its class name and without parameters, so everything checked below comes from the
    // saved data.
    auto spLoaded = std::unique_ptr<CCondition>(CCondition::DynamicCast(CreateObjectByName("condition")));
    spLoaded->Load(kSaved);
    ASSERT_NE(spLoaded->GetSubCondition(0), nullptr);
    EXPECT_EQ(spLoaded->GetSubCondition(0)->GetKind(), K("AllAlive"));
    // The deleted slot left nothing behind in the parameters.
    EXPECT_EQ(spLoaded->GetSubCondition(1), nullptr);
}

TEST_F(MissionConditionsTest, ConditionHistoriesAreTheSameInEveryBuild)
{
    // 3,000 steps of 0.05 s: the squad walks about, members die and come
    // back, a scripted flag changes; the histories go into the record.
    AddArea("camp", 400, 400, 1600, 1600);
    // The squad starts at x = 200, 500, 800 and 1100 with y = 1000. The first stands outside the
    // camp and the others inside, so "Entered" is true at once and "Gathered" is not.
    std::vector<Actor*> vecSquad;
    for (int i = 0; i < 4; i++)
    {
        vecSquad.push_back(Make("soldier", 200 + 300 * i, 1000, 1));
        ASSERT_NE(vecSquad.back(), nullptr);
    }
    Actor* pEnemy = Make("soldier", 1000, 1500, 2);
    ASSERT_NE(pEnemy, nullptr);
    AddGroup("PlayerUnits", vecSquad);
    CConditionsController::TConditionList& rvecGlobal = m_pMap->GetNamedThings().m_vecConditions;
    // The lambda returns nothing, as the assertion inside it requires. The map owns what it adds.
    auto add = [&](const char* pszKind, const char* pszName, CQVarList* pParams, uint32_t uActor = 0) {
        CCondition* pCondition = CCondition::Create(uActor, K(pszKind), K(pszName), nullptr, pParams);
        ASSERT_NE(pCondition, nullptr);
        condition::DynamicCast(pCondition)->SetMuted(true);
        m_pMap->GetNamedThings().AddCondition(pCondition);
    };
    add("AtLeastOneInArea", "Entered", Params({{"group_name", "PlayerUnits"}, {"area_name", "camp"}}));
    add("AllInArea", "Gathered", Params({{"group_name", "PlayerUnits"}, {"area_name", "camp"}}));
    // "Held" watches "Entered" by name and needs a typed "time", so its parameters are put
    // together separately.
    auto* pHeld = Params({{"condition", "Entered"}, {"operator", "HasBeenTrueFor"}});
    pHeld->SetVar(K("time"), fixp(Fx(3.0)));
    add("CheckCondition", "Held", pHeld);
    auto* pCount = Params({{"group_name", "PlayerUnits"}});
    pCount->SetVar(K("count"), int_(3));
    add("NumAlive", "Strong", pCount);
    add("Flag", "Signal", nullptr);
    add("EnemyInRange", "Contact", Params({{"range", "sight"}}), vecSquad[0]->GetHandle());
    // The positions are used below: 2 is "Held" and 4 is "Signal". Adding a condition in between
    // would shift them.
    ASSERT_EQ(rvecGlobal.size(), 6u);

    // A constant seed makes each run draw the same numbers.
    DeterminismDraw kDraw(126);
    DeterminismRecord kRecord;
    uint32_t uHistory = 0;
    for (int iStep = 1; iStep <= 3000; iStep++)
    {
        const TFixp xTime = FixpMulInt(iStep, Fx(0.05));
        m_pMap->SetLogicTime(xTime);
        // Four draws are made at each step, one statement each, whatever they lead to. This keeps
        // the order of the numbers the same; drawing only when needed would change all later
        // steps.
        const int iMover = kDraw.Next() % 4;
        // A remainder of 0 to 40 less 20 gives a move of -20 to 20 units.
        const int iDx = kDraw.Next() % 41 - 20;
        const int iDy = kDraw.Next() % 41 - 20;
        const int iFate = kDraw.Next() % 200;
        Actor* pMover = vecSquad[iMover];
        const Vec3 kPos = pMover->GetPosition();
        const Vec3 kNew{kPos.x + FixpFromInt(iDx), kPos.y + FixpFromInt(iDy), kPos.z};
        pMover->SetPositionField(kNew);
        pMover->RefileAt(kNew);
        // A chance of one in 200 each to die and to come back, and either may hit a member already
        // in that state.
        if (iFate == 0)
            Kill(pMover);
        else if (iFate == 1)
            pMover->SetStateBits(pMover->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
        // "Signal" flips every 12.5 s of logic time, twelve times in the whole run.
        if (iStep % 250 == 0)
            rvecGlobal[4]->SetValue(!rvecGlobal[4]->GetValue(), xTime);
        // The list order matters: "Entered" is updated before "Held" reads it in the same step.
        for (CCondition* pCondition : rvecGlobal)
        {
            pCondition->Update(xTime);
            uHistory = uHistory * 31u + (pCondition->GetValue() ? 1u : 0u);
            // The raw bits go in, so a difference in the last place of a time shows. The unsigned
            // sum wraps around by definition and gives the same value everywhere.
            uHistory = uHistory * 31u + pCondition->GetLastChange().m_uBits;
        }
        // Six records over the run narrow a difference down to a stretch of 500 steps.
        if (iStep % 500 == 0)
        {
            kRecord.Add(("history" + std::to_string(iStep)).c_str(), uHistory);
            for (CCondition* pCondition : rvecGlobal)
                kRecord.Add((pCondition->GetName().GetText().GetText() + std::string(".last_true")).c_str(),
                            pCondition->GetLastTrue().m_uBits);
        }
    }
    // The squad stood in the camp long enough for "Held" to become true.
    EXPECT_GE(rvecGlobal[2]->GetLastTrue(), Fx(3.05));
    WriteDeterminism(kRecord);
}

TEST_F(MissionConditionsTest, ACheckpointRestoresTheValuesAndTimes)
{
    CCondition* pFlag = CCondition::Create(0, K("Flag"), K("Gate"), nullptr, nullptr);
    condition::DynamicCast(pFlag)->SetMuted(true);
    m_pMap->GetNamedThings().AddCondition(pFlag);
    pFlag->SetValue(true, Fx(5.0));
    CMapCheckpointWorld kWorld(*m_pMap);
    TSavedConditionList lstSaved;
    // The 0 asks for the map's own conditions, not those of an actor.
    ASSERT_TRUE(kWorld.SaveConditions(0, lstSaved));
    ASSERT_EQ(lstSaved.size(), 1u);

    // Value and times now differ from the saved ones, so the checks below can pass only through
    // the restore.
    pFlag->SetValue(false, Fx(9.0));
    ASSERT_TRUE(kWorld.ReinitCondition(lstSaved[0]));
    EXPECT_TRUE(pFlag->GetValue());
    EXPECT_EQ(pFlag->GetLastTrue(), Fx(5.0));
    EXPECT_EQ(pFlag->GetLastChange(), Fx(5.0));
    // Evaluated again at the next request.
    EXPECT_EQ(pFlag->GetLastEvaluated(), Fx(-1.0));
    TSavedCondition kUnknown = lstSaved[0];
    // The saved entry is matched by name, so an unknown one gives false and changes nothing.
    kUnknown.m_sidOwner = K("NoGateOfThisName");
    EXPECT_FALSE(kWorld.ReinitCondition(kUnknown));
}

TEST_F(MissionConditionsTest, NestingDeeperThanTheLimitGivesNoSubCondition)
{
    // Forty "not"s in their stored form, each holding the next.
    CQVarList* pParams = new CQVarList;
    // Keeps the parameters alive while the chain is built and after the condition has taken them.
    CQVarObjectPtr spHold(pParams);
    CQVarObject* pLevel = pParams;
    for (int i = 0; i < 40; i++)
    {
        // The child is created on demand inside the level above, which holds it; pLevel then moves
        // one level in.
        CQVarObjectPtr spNext = pLevel->GetChild(K("condition"), true);
        spNext->SetVar(K("type"), sid(K("not")));
        spNext->SetVar(K("name"), sid(K("condition")));
        pLevel = spNext.Get();
    }
    auto spRoot = MakeCondition(0, "not", pParams);
    ASSERT_NE(spRoot, nullptr);
    int nDepth = 0;
    // Counts the root too, which is why the expected depth is one more than the limit.
    for (CCondition* p = spRoot.get(); p; p = p->GetSubCondition(0))
        nDepth++;
    // The forty stored levels are cut at the limit, and the levels above it are kept rather than
    // the whole condition refused.
    EXPECT_EQ(nDepth, 1 + CCondition::MAX_NESTING);
    // The innermost kept "not" lost its sub-condition: true; the chain of
    // 32 "not"s above it gives true again.
    EXPECT_TRUE(spRoot->Update(Fx(1.0)));
}
