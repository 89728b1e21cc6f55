// The checkpoint: what it saves, what loading removes, re-creates and
// restores, and how the timers move.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Src/Game/Missions/Checkpoint.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Class records the saved actors name; "artifact" and one derived from it.
TClassRecord s_ArtifactRecord = {"artifact", nullptr, &CQObject::s_ClassRecord, 0, 0, nullptr, nullptr};
// The third field links to the parent record, so only a walk up that chain shows that this class
// is an artifact; its own name doesn't tell.
TClassRecord s_RelicRecord = {"TestRelic", nullptr, &s_ArtifactRecord, 0, 0, nullptr, nullptr};
TClassRecord s_SoldierRecord = {"TestSoldier", nullptr, &CQObject::s_ClassRecord, 0, 0, nullptr, nullptr};

// What the fake world knows of an object: the flags its queries answer with, and a hull value that
// stands for the state to be saved and restored.
struct TObject
{
    bool m_bActor = false;
    bool m_bPersistent = false;
    bool m_bProjectile = false;
    bool m_bDestroyed = false;
    const TClassRecord* m_pClass = nullptr;
    std::string m_strDefinition;
    int m_iHull = 0;
};

// A world in memory that answers from its maps and notes the calls in its vectors. The maps are
// ordered by handle, so actors and objects are collected in ascending order, and the expected
// lists in the tests rely on that.
class FakeWorld : public ICheckpointWorld
{
public:
    float GetGameTime() override { return m_fTime; }
    void EnterDeterministic() override { m_Log.push_back("enter"); }
    void LeaveDeterministic() override { m_Log.push_back("leave"); }
    void ResetUIFlags() override { m_Log.push_back("flags"); }
    void ActivateCursor(const char* pszName) override { m_Log.push_back(std::string("cursor ") + pszName); }
    // Picks the entries whose key starts with the owner. Owner 0 works too, though no object has
    // that handle.
    bool SaveConditions(uint32_t hOwner, TSavedConditionList& out) override
    {
        for (const auto& [key, condition] : m_Conditions)
            if (key.first == hOwner)
                out.push_back(condition);
        return true;
    }
    bool ReinitCondition(const TSavedCondition& condition) override
    {
        m_Reinit.push_back(condition);
        return true;
    }
    void CollectActors(THandleList& out) override
    {
        for (const auto& [h, object] : m_Objects)
            if (object.m_bActor)
                out.push_back(h);
    }
    void CollectObjects(THandleList& out) override
    {
        for (const auto& [h, object] : m_Objects)
            out.push_back(h);
    }
    // The state is filled in before the refusal is returned, so a refused actor still hands over a
    // complete state. Faction and model are constants that reappear in the text CreateObject
    // notes.
    bool SaveActor(uint32_t hActor, const TClassRecord*& pClass, CQVarObject& state) override
    {
        const TObject& object = m_Objects.at(hActor);
        pClass = object.m_pClass;
        state.SetVar(CQSID("id", true), sid(CQSID(object.m_strDefinition.c_str(), true)));
        state.SetVar(CQSID("hull", true), int_(object.m_iHull));
        state.SetVar(CQSID("faction", true), int_(2));
        state.SetVar(CQSID("model", true), str(CQString("soldier.nif")));
        return hActor != m_hRefuse;
    }
    bool Exists(uint32_t h) override { return m_Objects.count(h) != 0; }
    // This query and the three below it throw for an unknown handle, so a load has to ask Exists
    // first for any object that may be gone.
    bool IsActor(uint32_t h) override { return m_Objects.at(h).m_bActor; }
    bool IsPersistent(uint32_t h) override { return m_Objects.at(h).m_bPersistent; }
    bool IsProjectile(uint32_t h) override { return m_Objects.at(h).m_bProjectile; }
    bool IsDestroyedDestructible(uint32_t h) override { return m_Objects.at(h).m_bDestroyed; }
    void RemoveObject(uint32_t h) override
    {
        m_Removed.push_back(h);
        m_Objects.erase(h);
    }
    // Hands out handles from 1000 up, apart from the small ones the tests choose, so a re-created
    // actor is easy to tell from the saved one. The noted text takes the old handle from the
    // parameters. The hull stays 0 until RestoreActor sets it.
    uint32_t CreateObject(const CQSID& sidDefinition, const float*, int iFaction, CQVarObject& params) override
    {
        const uint32_t h = m_hNext++;
        TObject object;
        object.m_bActor = true;
        object.m_strDefinition = sidDefinition.GetText().GetText();
        m_Objects[h] = object;
        CQString model;
        params.GetStr(model, CQSID("model", true));
        m_Created.push_back(object.m_strDefinition + " faction " + std::to_string(iFaction) + " handle " +
                            std::to_string(params.GetIntDefault(CQSID("handle", true), 0)) + " " + model.GetText());
        return h;
    }
    void LoadConditionsState(uint32_t h, CQVarObject&) override { m_Log.push_back("conditions " + std::to_string(h)); }
    bool RestoreActor(uint32_t h, CQVarObject& state) override
    {
        // A state without a hull gives -1, a value no test saves, so a lost key can't pass for a
        // restored one.
        m_Objects.at(h).m_iHull = state.GetIntDefault(CQSID("hull", true), -1);
        m_Restored.push_back(h);
        return true;
    }
    // Slots up to 2 exist although the array has room for 13.
    bool HasFaction(int iSlot) override { return iSlot <= 2; }
    CQVarObject* GetFactionVars(int iSlot) override { return m_aspFactionVars[iSlot].Get(); }
    // The smart pointer takes hold of the object passed in; a null pointer leaves the faction
    // without variables.
    void SetFactionVars(int iSlot, CQVarObject* pVars) override { m_aspFactionVars[iSlot] = CQVarObjectPtr(pVars); }

    void Add(uint32_t h, const TObject& object) { m_Objects[h] = object; }
    // The saved condition names its owner by a text id such as "owner3", not by the handle, and
    // the reinit check in the timer test compares that id.
    void AddCondition(uint32_t hOwner, int32_t iId, float fA, float fB, float fC)
    {
        TSavedCondition condition;
        condition.m_iId = iId;
        condition.m_sidOwner = CQSID(("owner" + std::to_string(hOwner)).c_str(), true);
        condition.m_ucFlag = 1;
        condition.m_afTimes[0] = fA;
        condition.m_afTimes[1] = fB;
        condition.m_afTimes[2] = fC;
        m_Conditions[{hOwner, iId}] = condition;
    }

    float m_fTime = 0.0f;
    uint32_t m_hNext = 1000;
    // No object in these tests has handle 0, so by default no actor is refused.
    uint32_t m_hRefuse = 0;
    std::map<uint32_t, TObject> m_Objects;
    std::map<std::pair<uint32_t, int32_t>, TSavedCondition> m_Conditions;
    CQVarObjectPtr m_aspFactionVars[13];
    std::vector<std::string> m_Log;
    std::vector<std::string> m_Created;
    std::vector<uint32_t> m_Removed;
    std::vector<uint32_t> m_Restored;
    std::vector<TSavedCondition> m_Reinit;
};

TObject Actor(const TClassRecord* pClass, const char* pszDefinition, int iHull)
{
    TObject object;
    object.m_bActor = true;
    object.m_pClass = pClass;
    object.m_strDefinition = pszDefinition;
    object.m_iHull = iHull;
    return object;
}
}  // namespace

// Of the five objects only 1 and 3 go: the persistent projectile stays, and so does the destroyed
// actor, because only wrecks that aren't actors are cleared.
TEST(CheckpointTest, WithoutACheckpointLoadingOnlyClearsProjectilesAndWrecks)
{
    FakeWorld world;
    TObject projectile;
    projectile.m_bProjectile = true;
    TObject keptProjectile = projectile;
    keptProjectile.m_bPersistent = true;
    TObject wreck;
    wreck.m_bDestroyed = true;
    TObject deadActor = Actor(&s_SoldierRecord, "soldier", 0);
    deadActor.m_bDestroyed = true;
    world.Add(1, projectile);
    world.Add(2, keptProjectile);
    world.Add(3, wreck);
    world.Add(4, deadActor);
    world.Add(5, TObject());

    TCheckpoint record;
    // Objects that start are noted only once a checkpoint exists, so the list stays empty here.
    record.NoteObjectStarted(5);
    EXPECT_TRUE(record.m_lstCreatedSince.empty());
    // The result is false because there is nothing to restore, yet the clean-up still runs between
    // entering and leaving the deterministic section.
    EXPECT_FALSE(record.Load(world));
    EXPECT_EQ(world.m_Removed, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(world.m_Log, (std::vector<std::string>{"enter", "flags", "cursor ingame", "leave"}));
    EXPECT_TRUE(world.m_Created.empty());
    EXPECT_TRUE(world.m_Restored.empty());
}

TEST(CheckpointTest, TimersMoveByTheGameTimeThatPassedUnlessStopped)
{
    FakeWorld world;
    world.m_fTime = 10.0f;
    world.AddCondition(0, 7, -1.0f, 5.0f, 0.0f);
    world.Add(3, Actor(&s_SoldierRecord, "soldier", 40));
    world.AddCondition(3, 2, 12.5f, -1.0f, -3.0f);
    TCheckpoint record;
    ASSERT_TRUE(SaveCheckpoint(record, world, "CHECKPOINT"));
    EXPECT_STREQ(record.m_strName.GetText(), "CHECKPOINT");
    ASSERT_EQ(record.m_lstConditions.size(), 2u);

    // Loading adds the 20 s that passed to each time that isn't negative: 5 becomes 25, 12.5
    // becomes 32.5 and 0 becomes 20. A negative time means a stopped timer and comes back as it
    // was, -1 and -3 alike.
    world.m_fTime = 30.0f;
    ASSERT_TRUE(LoadCheckpoint(record, world));
    ASSERT_EQ(world.m_Reinit.size(), 2u);
    EXPECT_EQ(world.m_Reinit[0].m_iId, 7);
    EXPECT_EQ(world.m_Reinit[0].m_afTimes[0], -1.0f);
    EXPECT_EQ(world.m_Reinit[0].m_afTimes[1], 25.0f);
    EXPECT_EQ(world.m_Reinit[0].m_afTimes[2], 20.0f);
    EXPECT_EQ(world.m_Reinit[1].m_sidOwner, CQSID("owner3", true));
    EXPECT_EQ(world.m_Reinit[1].m_afTimes[0], 32.5f);
    EXPECT_EQ(world.m_Reinit[1].m_afTimes[1], -1.0f);
    EXPECT_EQ(world.m_Reinit[1].m_afTimes[2], -3.0f);
    EXPECT_EQ(world.m_Reinit[1].m_ucFlag, 1);
}

TEST(CheckpointTest, DestroyedActorsComeBackButArtifactsDoNot)
{
    FakeWorld world;
    world.Add(1, Actor(&s_SoldierRecord, "soldier", 40));
    world.Add(2, Actor(&s_RelicRecord, "relic", 5));
    world.Add(3, Actor(&s_SoldierRecord, "guard", 70));
    TCheckpoint record;
    ASSERT_TRUE(record.Save(world, "a"));
    ASSERT_EQ(record.m_lstActors.size(), 3u);

    // After the checkpoint: 1 and 2 destroyed, 3 wounded.
    world.m_Objects.erase(1);
    world.m_Objects.erase(2);
    world.m_Objects[3].m_iHull = 10;
    ASSERT_TRUE(record.Load(world));
    // The relic is missing as well but derives from the artifact class and is left out; the guard
    // still exists and only gets its hull back.
    EXPECT_EQ(world.m_Created, (std::vector<std::string>{"soldier faction 2 handle 1 soldier.nif"}));
    EXPECT_EQ(world.m_Objects.at(1000).m_iHull, 40);
    EXPECT_EQ(world.m_Objects.at(3).m_iHull, 70);
    EXPECT_EQ(world.m_Objects.count(2), 0u);
    // Restoring follows the saved order 1, 2, 3: handle 1 lives on as 1000, 2 is skipped and 3
    // keeps its handle.
    EXPECT_EQ(world.m_Restored, (std::vector<uint32_t>{1000, 3}));
    EXPECT_EQ(world.m_Log.back(), "leave");
}

TEST(CheckpointTest, ObjectsThatAppearedSinceGoUnlessPersistentAndFactionsGetTheirVariablesBack)
{
    FakeWorld world;
    world.m_aspFactionVars[1] = CQVarObjectPtr(new CQVarList);
    world.m_aspFactionVars[1]->SetVar(CQSID("gold", true), int_(5));
    TCheckpoint record;
    ASSERT_TRUE(record.Save(world, "b"));
    // The record counts from 0 where the world's slots start at 1, so entry 0 holds the variables
    // of faction 1.
    EXPECT_TRUE(record.m_aspFactionVars[0]);
    EXPECT_FALSE(record.m_aspFactionVars[1]);

    TObject persistent;
    persistent.m_bPersistent = true;
    world.Add(50, TObject());
    world.Add(51, persistent);
    record.NoteObjectStarted(50);
    record.NoteObjectStarted(51);
    // No object 52 was ever added, as if it had started and gone again; the load has to pass over
    // it without removing anything.
    record.NoteObjectStarted(52);
    world.m_aspFactionVars[1]->SetVar(CQSID("gold", true), int_(9));
    // Faction 2 had no variables when the checkpoint was saved, so the load must take these away
    // again.
    world.m_aspFactionVars[2] = CQVarObjectPtr(new CQVarList);

    ASSERT_TRUE(record.Load(world));
    EXPECT_EQ(world.m_Removed, (std::vector<uint32_t>{50}));
    EXPECT_TRUE(record.m_lstCreatedSince.empty());
    ASSERT_TRUE(world.m_aspFactionVars[1]);
    EXPECT_EQ(world.m_aspFactionVars[1]->GetIntDefault(CQSID("gold", true), 0), 5);
    // The copy is the record's own: the faction's changes do not reach it.
    EXPECT_NE(world.m_aspFactionVars[1].Get(), record.m_aspFactionVars[0].Get());
    EXPECT_FALSE(world.m_aspFactionVars[2]);

    // A refused actor marks the save, which still saves the others.
    world.Add(7, Actor(&s_SoldierRecord, "soldier", 1));
    world.Add(8, Actor(&s_SoldierRecord, "soldier", 2));
    world.m_hRefuse = 7;
    EXPECT_FALSE(record.Save(world, "c"));
    // The refused actor 7 keeps its entry beside actor 8, so only the return value of Save tells
    // that something went wrong.
    EXPECT_EQ(record.m_lstActors.size(), 2u);
    record.Clear();
    EXPECT_FALSE(record.HasCheckpoint());
    EXPECT_TRUE(record.m_lstActors.empty());
}
