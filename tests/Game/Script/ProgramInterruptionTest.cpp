// Program interruptions on the actor test map: the best interruption's
// program runs, the next one starts from its beginning when it ends, and
// the unit's own program comes back after the last; the units that refuse
// an interruption, and the arguments the program gets.
#include <lua.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "Src/Game/Buildings/WorkSubjects.h"
#include "Src/Game/Effects/StatesController.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// Puts timed interruptions on units that run a Lua program and checks which program each unit
// holds as logic time moves on. Interrupt() creates an effect from these definitions, and Step()
// sets the time and updates the actor, after which the tests look for a switch. The Lua programs
// add a letter to rec.log when they start and then sleep, so the log shows the order and number of
// starts. TestFear outranks TestTaunt by 5 to 3, and TestEqual ties with TestFear.
const char* const kInterruptionDefinitions = R"(
Actor runner {
	hull = 100
}
dstate TestFear {
	id = TestFear
	program = PrgA
	priority = 5
	duration = 3
}
dstate TestTaunt {
	id = TestTaunt
	program = PrgB
	priority = 3
	duration = 5
}
dstate TestEqual {
	id = TestEqual
	program = PrgC
	priority = 5
	duration = 5
}
dstate TestArgs {
	id = TestArgs
	program = PrgArgs
	duration = 5
	dont_interrupt_bosses = 1
}
)";

// One object the building services call a building.
class OneBuilding : public IWorkSubjects, public IBuilding
{
public:
    // Only the object in m_pBuilding is answered, with this same instance in its role as building.
    // While that pointer is null, every object gets null.
    IBuilding* FindBuilding(CMapObject& kObject) override { return &kObject == m_pBuilding ? this : nullptr; }
    bool NeedsRepair() override { return false; }
    bool CalcRepairCost(TFixp) override { return false; }
    CMapObject* m_pBuilding = nullptr;
};

class ProgramInterruptionTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kInterruptionDefinitions; }
    // The default programs and buffs.
    void AddSuiteFiles(const std::string& strData) override
    {
        std::filesystem::create_directories(strData + "/db/scripts/actors");
        std::filesystem::create_directories(strData + "/db/effects");
        std::filesystem::copy_file(Repository() + "db/scripts/actors/actor.lua",
                                   strData + "/db/scripts/actors/actor.lua");
        std::filesystem::copy_file(Repository() + "db/effects/buffs.dt", strData + "/db/effects/buffs.dt");
    }

    void SetUp() override
    {
        // This has to come first: it opens the Lua state and creates the table "rec" that the
        // programs below write to.
        ScriptedActorFixture::SetUp();
        // PrgOwn counts its starts in rec.own and overwrites rec.v on each one, so rec.v tells
        // what the latest start was given. PrgArgs writes 'none' for what is absent.
        Lua("function actors.Actor.PrgOwn(self, args) rec.own = (rec.own or 0) + 1;"
            " rec.v = args and args.v; rec.log = (rec.log or '') .. 'O'; self:Sleep() end"
            " function actors.Actor.PrgA(self) rec.log = (rec.log or '') .. 'A'; self:Sleep() end"
            " function actors.Actor.PrgB(self) rec.log = (rec.log or '') .. 'B'; self:Sleep() end"
            " function actors.Actor.PrgC(self) rec.log = (rec.log or '') .. 'C'; self:Sleep() end"
            " function actors.Actor.PrgArgs(self, args) rec.args = type(args);"
            " rec.h2 = args and args.h2 and args.h2.h or 'none'; rec.x = args and args.x or 'none'; self:Sleep() end");
    }
    void TearDown() override
    {
        // RefusingUnits installs an object local to that test, so the pointer to it is dropped
        // before the base TearDown() deals with the actors.
        IWorkSubjects::SetCurrent(nullptr);
        ScriptedActorFixture::TearDown();
    }

    CEffect* Interrupt(const char* pszTemplate, Actor* pTarget, CQObject* pCreator = nullptr,
                       CQVarObject* pParams = nullptr)
    {
        // The unit is named by its handle alone; the position stays zero. A null result from
        // Create() is how the tests recognise a refused interruption.
        TEffectTarget kTarget{static_cast<uint32_t>(pTarget->GetHandle()), Vec3{}, nullptr};
        return CEffect::Create(nullptr, K(pszTemplate), pCreator, pParams, &kTarget);
    }
    // The actor's controllers' second pass at the time.
    void Step(Actor* p, double dTime)
    {
        // The time is set before the update, and the update gets a frame time of 0, so the
        // durations are measured by the map's logic time.
        m_pMap->SetLogicTime(Fx(dTime));
        p->UpdatePhase2(0.0f);
    }
    // The unit runs its own program with {v = "given"}.
    Actor* Runner(double x)
    {
        Actor* p = Make("runner", x, 500, 1);
        CQVarList* pArgs = new CQVarList;
        // The list is reference counted. The reference taken here covers the call to RunProgram()
        // and is released right after it.
        pArgs->AddRef();
        pArgs->SetVar(K("v"), str(CQString("given")));
        p->RunProgram(K("PrgOwn"), pArgs);
        pArgs->Release();
        return p;
    }
    std::string Program(Actor* p) { return p->GetLuaController(true)->GetProgram().GetTextPointer(); }
};
}  // namespace

TEST_F(ProgramInterruptionTest, TheBestRunsThenTheNextFromItsStartThenTheOwnProgram)
{
    Actor* p = Runner(500);
    ASSERT_NE(p, nullptr);
    // No Step() has run yet: RunProgram() itself carried the program up to its Sleep().
    EXPECT_EQ(Rec("log"), "O");
    m_pMap->SetLogicTime(Fx(1));
    // Fear (5) ends after 4, Taunt (3) after 6.
    ASSERT_NE(Interrupt("TestTaunt", p), nullptr);
    // Taunt was put on first, so Fear running in the next step is due to its priority and not to
    // the order of creation.
    ASSERT_NE(Interrupt("TestFear", p), nullptr);
    ASSERT_NE(p->FindStatesController(), nullptr);
    Step(p, 1.5);
    EXPECT_EQ(Program(p), "PrgA");
    EXPECT_EQ(Rec("log"), "OA");
    // Not restarted while it stays the best.
    for (double t : {2.0, 3.0, 4.0})
        Step(p, t);
    EXPECT_EQ(Rec("log"), "OA");
    for (double t : {5.0, 5.5})
        Step(p, t);
    EXPECT_EQ(Program(p), "PrgB");
    EXPECT_EQ(Rec("log"), "OAB");
    for (double t : {6.0, 7.0, 7.5, 8.0})
        Step(p, t);
    // The unit's own program again, with what it was started with.
    EXPECT_EQ(p->FindStatesController(), nullptr);
    EXPECT_EQ(Program(p), "PrgOwn");
    EXPECT_EQ(Rec("log"), "OABO");
    // The own program was started a second time from its beginning, not resumed, and that start
    // wrote rec.v anew from the original arguments.
    EXPECT_EQ(Rec("own"), "2");
    EXPECT_EQ(Rec("v"), "given");
}

TEST_F(ProgramInterruptionTest, AnEqualPriorityNeverPreemptsTheEarlier)
{
    Actor* p = Runner(500);
    ASSERT_NE(p, nullptr);
    m_pMap->SetLogicTime(Fx(1));
    ASSERT_NE(Interrupt("TestFear", p), nullptr);
    Step(p, 1.5);
    // Created at 1.5 with a duration of 5, this one lasts until 6.5, so it still has time left
    // when Fear ends at 4 and can take over by 5.5.
    ASSERT_NE(Interrupt("TestEqual", p), nullptr);
    for (double t : {2.0, 3.0, 4.0})
        Step(p, t);
    EXPECT_EQ(Program(p), "PrgA");
    EXPECT_EQ(Rec("log"), "OA");
    // Fear's end: the other one starts.
    for (double t : {5.0, 5.5})
        Step(p, t);
    EXPECT_EQ(Program(p), "PrgC");
    EXPECT_EQ(Rec("log"), "OAC");
}

TEST_F(ProgramInterruptionTest, TheProgramGetsItsArgumentsAndTheCauser)
{
    Actor* pCauser = Make("runner", 900, 500, 2);
    ASSERT_NE(pCauser, nullptr);
    CQVarTree* pParamsTree = new CQVarTree;
    CQVarObjectPtr spParams(pParamsTree);
    spParams->GetChild(K("program"), true)->SetInt(K("x"), 4);
    // With neither causer nor "program" block there are no arguments. A causer adds h2 with its
    // handle, and the block adds x = 4 beside it.
    struct TCase
    {
        CQObject* pCreator;
        CQVarObject* pParams;
        bool bArgs;
        std::string strH2;
        const char* pszX;
    } aCases[] = {
        {nullptr, nullptr, false, "none", "none"},
        {pCauser, nullptr, true, std::to_string(pCauser->GetHandle()), "none"},
        {pCauser, spParams.Get(), true, std::to_string(pCauser->GetHandle()), "4"},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.strH2);
        Actor* p = Runner(500);
        ASSERT_NE(p, nullptr);
        m_pMap->SetLogicTime(Fx(1));
        dstate* pInterruption = dstate::DynamicCast(Interrupt("TestArgs", p, c.pCreator, c.pParams));
        ASSERT_NE(pInterruption, nullptr);
        // No creator that is an actor and no "program" block: no arguments.
        EXPECT_EQ(pInterruption->m_spProgramArgs.Get() != nullptr, c.bArgs);
        Step(p, 1.5);
        // Even without stored arguments the program is handed a table, not nil, so this holds in
        // all three cases.
        EXPECT_EQ(Rec("args"), "table");
        EXPECT_EQ(Rec("h2"), c.strH2);
        EXPECT_EQ(Rec("x"), c.pszX);
        End(p);
    }
    // The causer is not written into the caller's parameters.
    EXPECT_FALSE(spParams->GetChild(K("program"), false)->HasVar(K("h2")));
}

TEST_F(ProgramInterruptionTest, RefusingUnits)
{
    OneBuilding kBuildings;
    IWorkSubjects::SetCurrent(&kBuildings);
    Actor* pBuilding = Runner(500);
    Actor* pDead = Runner(700);
    Actor* pSteady = Runner(900);
    Actor* pBoss = Runner(1100);
    ASSERT_TRUE(pBuilding && pDead && pSteady && pBoss);
    // The four units were started as ordinary runners and are marked only now, so what is refused
    // is the interruption and not their own program.
    kBuildings.m_pBuilding = pBuilding;
    pDead->SetStateBits(pDead->GetStateBits() | CMapObject::STATE_DEAD);
    pSteady->SetInt(K("uninterruptible"), 1);
    pBoss->SetInt(K("boss"), 1);
    pBoss->SetInt(K("force_in_ability"), 1);
    m_pMap->SetLogicTime(Fx(1));
    for (Actor* p : {pBuilding, pDead, pSteady, pBoss}) {
        // A refusal leaves nothing behind: no effect is returned and the unit gets no states
        // controller.
        EXPECT_EQ(Interrupt("TestArgs", p), nullptr);
        EXPECT_EQ(p->FindStatesController(), nullptr);
    }
    // Without "dont_interrupt_bosses" the busy boss is interrupted, and at
    // the end it stays with the program it was forced into.
    EXPECT_NE(Interrupt("TestFear", pBoss), nullptr);
    Step(pBoss, 1.5);
    EXPECT_EQ(Program(pBoss), "PrgA");
    // Fear lasts from 1 to 4, so these steps lie past its end. The controller goes away, but
    // PrgOwn is not started again as it is for an ordinary unit.
    for (double t : {5.0, 5.5, 6.0})
        Step(pBoss, t);
    EXPECT_EQ(pBoss->FindStatesController(), nullptr);
    EXPECT_EQ(Program(pBoss), "PrgA");
}

TEST_F(ProgramInterruptionTest, TheDefaultFearFleesFromItsCauser)
{
    // The move is noted instead of made.
    Lua("actors.Actor.MoveTo = function(self, pt) rec.mx = pt[1]; rec.my = pt[2]; self:Sleep() end");
    Actor* p = Runner(1000);
    Actor* pCauser = Make("runner", 900, 400, 2);
    ASSERT_TRUE(p && pCauser);
    m_pMap->SetLogicTime(Fx(1));
    // This is "Fear" from the copied buffs, not TestFear above. The causer at (900, 400) is 100
    // away on both axes from the unit at (1000, 500), which gives (1100, 600).
    ASSERT_NE(Interrupt("Fear", p, pCauser), nullptr);
    Step(p, 1.5);
    EXPECT_EQ(Program(p), "PrgFlee");
    // As far again away from the causer as the unit stands.
    EXPECT_EQ(Rec("mx"), "1100");
    EXPECT_EQ(Rec("my"), "600");
}

TEST_F(ProgramInterruptionTest, InterruptionsOverAHundredUnitsDeterminism)
{
    m_pMap->GetRandom()->Seed(1192);
    DeterminismDraw kDraw(1192);
    std::vector<Actor*> vecUnits;
    for (int i = 0; i < 100; ++i) {
        Actor* p = Runner(200 + 30 * i);
        ASSERT_NE(p, nullptr);
        vecUnits.push_back(p);
    }
    const char* const apszKinds[] = {"TestFear", "TestTaunt", "TestEqual"};
    const char* const apszPrograms[] = {"PrgOwn", "PrgA", "PrgB", "PrgC"};
    DeterminismRecord kRecord;
    int nSwitches = 0;
    // 2000 steps of 0.05 cover 100 seconds of logic time. Every fifth step tries one interruption,
    // 400 in all, at an average of four a unit.
    for (int iStep = 0; iStep < 2000; ++iStep) {
        const double t = iStep * 0.05;
        m_pMap->SetLogicTime(Fx(t));
        if (iStep % 5 == 0) {
            // The unit is drawn before the kind. Swapping the two draws would change the whole
            // sequence and with it the record.
            const int iUnit = kDraw.Next() % 100;
            const int iKind = kDraw.Next() % 3;
            Interrupt(apszKinds[iKind], vecUnits[static_cast<size_t>(iUnit)]);
        }
        for (Actor* p : vecUnits) {
            const CQSID sidBefore = p->GetLuaController(true)->GetProgram();
            p->UpdatePhase2(0.0f);
            // Comparing around the update counts only the switches made inside it. The check for
            // more than 100 at the end keeps the record from passing with hardly anything
            // happening.
            nSwitches += sidBefore != p->GetLuaController(true)->GetProgram() ? 1 : 0;
        }
        // Steps 99, 199 and so on are sampled: 20 samples of 100 units with two values each. A
        // program outside the table would be recorded as -1.
        if (iStep % 100 == 99)
            for (Actor* p : vecUnits) {
                int iProgram = -1;
                for (int i = 0; i < 4; ++i)
                    if (p->GetLuaController(true)->GetProgram() == K(apszPrograms[i]))
                        iProgram = i;
                kRecord.Add("program", iProgram);
                kRecord.Add("interrupted", p->FindStatesController() ? 1 : 0);
            }
    }
    EXPECT_GT(nSwitches, 100);
    WriteDeterminism(kRecord);
}
