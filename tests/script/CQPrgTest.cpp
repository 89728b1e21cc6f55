/*
 * Builds small compiled programs in memory, instantiates them on a CQPrgVM and checks what its
 * updates do. Each instruction calls a function whose returned id picks a branch, or else control
 * passes to the next instruction. The test functions report through a file-level log, and the
 * engine keeps an event history; both outlive a single test, so the fixture clears them. Compiled
 * programs are held by the fixture, while the running copies belong to the machine and may be gone
 * after an update that ends them.
 */
#include "library/script/CQPrg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/script/CQPrgCompiler.h"
#include "library/script/CQPrgVM.h"
#include "library/script/TPrgFunctionReg.h"

namespace
{
std::vector<std::string> s_PrgLog;
// A bare pointer that PrgTestStopOther follows; the test that sets it holds its own reference for
// as long as it is set.
CQPrg* s_pPrgToStop = nullptr;

// Logs the text of its first argument.
CQSID PrgTestLog(CQPrg& program)
{
    const CQVariant* pValue = program.GetArgumentValue(0);
    // A missing argument still adds an entry, so a Log step without arguments shows up if it runs
    // by mistake.
    s_PrgLog.push_back(pValue ? pValue->ToValueText().GetText() : "");
    // A null id takes the first default branch, or the next instruction when there are no
    // branches.
    return CQSID();
}

// Leaves the program at this instruction. The id that picks the branch comes later, from Resume,
// not from the value returned here.
CQSID PrgTestWait(CQPrg& program)
{
    program.Suspend();
    return CQSID();
}

CQSID PrgTestHalt(CQPrg& program)
{
    program.Stop();
    return CQSID();
}

CQSID PrgTestStopOther(CQPrg&)
{
    s_PrgLog.push_back("stopper");
    if (s_pPrgToStop)
        s_pPrgToStop->Stop();
    return CQSID();
}

// Returns its first argument's text as the result id.
CQSID PrgTestResult(CQPrg& program)
{
    const CQVariant* pValue = program.GetArgumentValue(0);
    return pValue ? CQSID(pValue->ToValueText().GetText()) : CQSID();
}

// Collects trace lines instead of printing them. An instance is passed as the second argument of
// Instantiate, which then fills it rather than making a copy of its own.
class TestTracePrg : public CQPrg
{
public:
    void Trace(const char* pszText) override { m_Lines.push_back(pszText); }
    std::vector<std::string> m_Lines;
};

// Builds a compiled program in memory.
class PrgBuilder
{
public:
    // Returns the index of the new entry, which is what the argument lists of instructions hold.
    // Constants are entries with a null name and share the same numbering.
    int Variable(const char* pszName, CQVariant* pValue)
    {
        m_Variables.push_back({pszName ? CQSID(pszName) : CQSID(), pValue});
        return static_cast<int>(m_Variables.size()) - 1;
    }
    int Constant(CQVariant* pValue) { return Variable(nullptr, pValue); }
    // The returned reference points into a vector, so it is valid only until the next Add or End.
    // Set branches or other fields in the same statement, as the tests do.
    TPrgInstruction& Add(const char* pszName, TPrgFunction pfn, std::vector<uint32_t> arguments = {},
                         const char* pszLabel = nullptr)
    {
        TPrgInstruction instruction;
        instruction.m_strName = pszName;
        instruction.m_pfnFunction = pfn;
        instruction.m_Arguments = std::move(arguments);
        if (pszLabel)
            instruction.m_sidLabel = CQSID(pszLabel);
        m_Instructions.push_back(instruction);
        return m_Instructions.back();
    }
    // Appends the default instruction that marks an end. Build does not add one, and the marker
    // takes up an index, so branches can target it and it can separate two routines.
    void End() { m_Instructions.push_back(TPrgInstruction()); }

    // A compiled program holding one reference for the test.
    CQPrg* Build(const char* pszName)
    {
        CQPrg* pProgram = new CQPrg;
        pProgram->AddRef();
        pProgram->SetName(CQSID(pszName));
        // The arrays are allocated for the program and passed on with their sizes; the builder
        // keeps no pointer to them.
        TPrgInstruction* pInstructions = new TPrgInstruction[m_Instructions.size()];
        for (size_t i = 0; i < m_Instructions.size(); ++i)
            pInstructions[i] = m_Instructions[i];
        pProgram->SetInstructions(pInstructions, static_cast<int>(m_Instructions.size()));
        TPrgVariable* pVariables = m_Variables.empty() ? nullptr : new TPrgVariable[m_Variables.size()];
        for (size_t i = 0; i < m_Variables.size(); ++i)
            pVariables[i] = m_Variables[i];
        pProgram->SetVariables(pVariables, static_cast<int>(m_Variables.size()));
        // Emptying both lists lets one builder make several programs, each with indexes from 0.
        // The value pointers now sit in the finished program and must not be added again.
        m_Variables.clear();
        m_Instructions.clear();
        return pProgram;
    }

private:
    std::vector<TPrgInstruction> m_Instructions;
    std::vector<TPrgVariable> m_Variables;
};

// A null value makes a default branch. uTarget is an instruction index, and bNegate takes the
// branch on results other than the value.
TPrgBranch Branch(const char* pszValue, uint32_t uTarget, bool bNegate = false)
{
    return {bNegate, pszValue ? CQSID(pszValue) : CQSID(), uTarget};
}

class PrgTest : public ::testing::Test
{
protected:
    // History indexes count back from the newest event, so events left by an earlier test would
    // disturb the counts.
    void SetUp() override
    {
        s_PrgLog.clear();
        s_pPrgToStop = nullptr;
        ClearPrgHistory();
    }
    void TearDown() override
    {
        // The list itself needs no clearing, since googletest makes a new fixture object for each
        // test.
        for (CQPrg* p : m_Compiled)
            p->Release();
        ClearPrgHistory();
    }
    // Hands the reference from Build to the fixture, so it is released even when a failed ASSERT
    // leaves the test early.
    CQPrg* Keep(CQPrg* pProgram)
    {
        m_Compiled.push_back(pProgram);
        return pProgram;
    }
    std::vector<CQPrg*> m_Compiled;
};
}

TEST_F(PrgTest, AProgramOfInstantFunctionsRunsToItsEndInOneUpdate)
{
    PrgBuilder b;
    const uint32_t n = b.Variable("n", new int_(3));
    const uint32_t done = b.Constant(new str(CQString("done")));
    // With n at 3 the step runs three times: two results of non_zero jump back to index 0, then
    // zero matches no branch and control falls through to Log.
    b.Add("Countdown", FindPrgFunction("Countdown")->m_pfnFunction, {n}, "loop").m_Branches = {Branch("non_zero", 0)};
    b.Add("Log", &PrgTestLog, {done});
    b.End();
    CQPrg* pCompiled = Keep(b.Build("count"));
    CQPrgVM machine;
    CQPrg* pCopy = pCompiled->Instantiate(&machine, nullptr);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(pCopy->GetParent(), pCompiled);
    EXPECT_EQ(machine.GetCount(), 1);
    // Instantiating does not start the copy; its start time stays negative until an update runs
    // it.
    EXPECT_LT(pCopy->GetStartTime(), 0.0f);
    machine.Update();
    EXPECT_EQ(s_PrgLog, std::vector<std::string>{"done"});
    // The finished copy has left the machine, so pCopy is not used from here on. The counts below
    // are read from the compiled program, which gathers them for its copies.
    EXPECT_EQ(machine.GetCount(), 0);
    EXPECT_EQ(pCompiled->GetStepCount(), 1u);
    EXPECT_EQ(pCompiled->GetExecutedCount(), 5u);  // three countdowns, the log, the end marker
    // The compiled program's own variable is untouched: the copy had a clone.
    EXPECT_EQ(CQVariant::ToInt(*pCompiled->GetVariable(static_cast<int>(n))->m_pValue), 3);
}

// Index 0 produces the result, 1 to 3 log their names and 4 is the end marker. When nothing
// matches, control falls to index 1. For a result that is not null the last default wins, so
// defaults 3 then 2 reach "two"; a null result takes the first, so defaults 2 then 1 also reach
// "two".
TEST_F(PrgTest, BranchesChooseByResultNegationAndTheLastDefault)
{
    struct TCase
    {
        const char* m_pszName;
        const char* m_pszResult;
        std::vector<TPrgBranch> m_Branches;
        const char* m_pszReached;
    };
    const std::vector<TCase> aCases = {
        {"negate wins on another result", "non_zero", {Branch("zero", 3, true)}, "three"},
        {"negate loses on its own value", "zero", {Branch("zero", 3, true)}, "one"},
        {"a default without match", "other", {Branch(nullptr, 2), Branch("zero", 3)}, "two"},
        {"the later default counts", "other", {Branch(nullptr, 3), Branch(nullptr, 2)}, "two"},
        {"a match beats a default", "zero", {Branch(nullptr, 2), Branch("zero", 3)}, "three"},
        {"a null result takes the first default", nullptr, {Branch("zero", 3), Branch(nullptr, 2), Branch(nullptr, 1)}, "two"},
    };
    for (const TCase& c : aCases)
    {
        s_PrgLog.clear();
        PrgBuilder b;
        const uint32_t result = b.Constant(new str(CQString(c.m_pszResult ? c.m_pszResult : "")));
        const uint32_t one = b.Constant(new str(CQString("one")));
        const uint32_t two = b.Constant(new str(CQString("two")));
        const uint32_t three = b.Constant(new str(CQString("three")));
        b.Add("Result", &PrgTestResult, {result}).m_Branches = c.m_Branches;
        // Jumps to the end marker, so exactly one Log runs per case; the last one falls onto the
        // marker by itself.
        b.Add("Log", &PrgTestLog, {one}).m_Branches = {Branch(nullptr, 4)};
        b.Add("Log", &PrgTestLog, {two}).m_Branches = {Branch(nullptr, 4)};
        b.Add("Log", &PrgTestLog, {three});
        b.End();
        CQPrg* pCompiled = Keep(b.Build("branches"));
        CQPrgVM machine;
        pCompiled->Instantiate(&machine, nullptr);
        machine.Update();
        EXPECT_EQ(s_PrgLog, std::vector<std::string>{c.m_pszReached}) << c.m_pszName;
    }
}

TEST_F(PrgTest, ASuspendedProgramWaitsForResumeAndTracesIt)
{
    PrgBuilder b;
    const uint32_t wrong = b.Constant(new str(CQString("wrong")));
    const uint32_t right = b.Constant(new str(CQString("right")));
    b.Add("Wait", &PrgTestWait, {}, "start").m_Branches = {Branch("non_zero", 2)};
    b.Add("Log", &PrgTestLog, {wrong});
    b.Add("Log", &PrgTestLog, {right}, "after");
    b.End();
    CQPrg* pCompiled = Keep(b.Build("waiter"));
    CQPrgVM machine;
    TestTracePrg* pTraced = new TestTracePrg;
    pCompiled->Instantiate(&machine, pTraced);
    // Tracing is switched on before the first update, early enough to catch the STARTED line.
    pTraced->SetTrace(true);
    machine.Update();
    // A second update shows that a suspended program is neither run again nor moved on.
    machine.Update();
    EXPECT_TRUE(s_PrgLog.empty());
    EXPECT_EQ(pTraced->GetCounter(), 0);
    EXPECT_TRUE(pTraced->GetFlags() & PRG_SUSPENDED);
    EXPECT_TRUE(pTraced->Resume(CQSID("non_zero")));
    ASSERT_GE(pTraced->m_Lines.size(), 3u);
    EXPECT_EQ(pTraced->m_Lines[0], "[0.00] (NULL) PRG waiter: ** STARTED **");
    EXPECT_EQ(pTraced->m_Lines[1], "[0.00] (NULL) PRG waiter(0): start: Wait > (SUSPEND)");
    EXPECT_EQ(pTraced->m_Lines[2], "[0.00] (NULL) PRG waiter(0): (RESUME) start: Wait > non_zero");
    // The next update finishes the program and the machine lets go of it, so this reference keeps
    // pTraced valid for the checks that follow.
    pTraced->AddRef();
    machine.Update();
    EXPECT_EQ(s_PrgLog, std::vector<std::string>{"right"});
    // Position 3 is the end marker.
    EXPECT_EQ(pTraced->m_Lines.back(), "[0.00] (NULL) PRG waiter(3): ** FINISHED **");
    EXPECT_TRUE(pTraced->GetFlags() & PRG_ENDED);
    EXPECT_FALSE(pTraced->Resume(CQSID("zero")));
    EXPECT_FALSE(pTraced->Goto(0));
    // Index 0 is the finish, 1 the Log step and 2 the resume. Events that are not steps carry a
    // negative code in place of an instruction index, hence the -3 in the text.
    const TPrgHistoryRecord* pResume = GetPrgHistory(2);
    ASSERT_NE(pResume, nullptr);
    CQString text;
    pTraced->FormatHistory(*pResume, text);
    EXPECT_STREQ(text.GetText(), "[0.00] (NULL) PRG waiter(-3): ** RESUME(non_zero) **");
    pTraced->Release();
}

TEST_F(PrgTest, StepTextsShowLabelsArgumentsAndValues)
{
    PrgBuilder b;
    const uint32_t n = b.Variable("n", new int_(2));
    const uint32_t five = b.Constant(new int_(5));
    b.Add("Set", FindPrgFunction("Set")->m_pfnFunction, {n, five}, "top");
    b.Add("Jump", nullptr).m_Branches = {Branch(nullptr, 0)};
    b.End();
    CQPrg* pCompiled = Keep(b.Build("texts"));
    CQString text;
    // The last argument adds the current value to a named variable. A constant has no name and
    // shows its value either way.
    pCompiled->GetStepText(0, text, true);
    EXPECT_STREQ(text.GetText(), "top: Set(n = 2, 5)");
    pCompiled->GetStepText(0, text, false);
    EXPECT_STREQ(text.GetText(), "top: Set(n, 5)");
    pCompiled->GetStepText(1, text, true);
    // The jump has no label of its own, so it appears under the nearest earlier label followed by
    // dots; its target is shown by label too.
    EXPECT_STREQ(text.GetText(), "top: ...Jump top");
    pCompiled->GetStepText(PRG_EVENT_IMMEDIATE_BEGIN, text, true);
    EXPECT_STREQ(text.GetText(), "** BEGIN IMMEDIATE CALL **");
}

// The main routine takes indexes 0 to 2 and the handler 3 to 6. The first end marker keeps the
// main routine from running into the handler.
TEST_F(PrgTest, CallLabelRunsAnImmediateCallAndReturnsToItsPosition)
{
    PrgBuilder b;
    const uint32_t main = b.Constant(new str(CQString("main")));
    const uint32_t sub = b.Constant(new str(CQString("sub")));
    b.Add("Wait", &PrgTestWait, {}, "start");
    b.Add("Log", &PrgTestLog, {main});
    b.End();
    b.Add("Log", &PrgTestLog, {sub}, "handler");
    b.Add("Wait", &PrgTestWait);
    b.Add("Log", &PrgTestLog, {sub});
    b.End();
    CQPrg* pCompiled = Keep(b.Build("calls"));
    CQPrgVM machine;
    CQPrg* pCopy = pCompiled->Instantiate(&machine, nullptr);
    // Leaves the copy suspended at index 0, the state that CallLabel has to restore.
    machine.Update();
    const int nHistory = GetPrgHistoryCount();
    // An unknown label and the handler both give a null id, so only the log and the history tell
    // that nothing ran here.
    EXPECT_TRUE(pCopy->CallLabel(CQSID("no_such_label")).IsNull());
    EXPECT_TRUE(s_PrgLog.empty());
    EXPECT_EQ(GetPrgHistoryCount(), nHistory);
    // The handler runs at once, without an update. Its Wait ends the call, so the second Log of
    // "sub" is not reached.
    EXPECT_TRUE(pCopy->CallLabel(CQSID("handler")).IsNull());
    // The wait inside the call is dropped with the call's flags.
    EXPECT_EQ(s_PrgLog, std::vector<std::string>{"sub"});
    EXPECT_EQ(pCopy->GetCounter(), 0);
    EXPECT_TRUE(pCopy->GetFlags() & PRG_SUSPENDED);
    EXPECT_EQ(machine.GetCount(), 1);
    // Wait has no branches, so any id would lead on to index 1.
    pCopy->Resume(CQSID());
    machine.Update();
    EXPECT_EQ(s_PrgLog, (std::vector<std::string>{"sub", "main"}));
    EXPECT_EQ(machine.GetCount(), 0);
}

// Programs run in the order they were instantiated. The stopper comes before the victim, which is
// therefore ended within the same update before its first step, and the last program must still
// get its turn.
TEST_F(PrgTest, ProgramsEndedDuringAnUpdateDoNotDisturbTheOthers)
{
    PrgBuilder b;
    b.Add("Halt", &PrgTestHalt);
    // Would add an empty entry to the log if Halt did not end the program at once.
    b.Add("Log", &PrgTestLog);
    b.End();
    CQPrg* pHalting = Keep(b.Build("halting"));
    b.Add("StopOther", &PrgTestStopOther);
    b.End();
    CQPrg* pStopper = Keep(b.Build("stopper"));
    const uint32_t victim = b.Constant(new str(CQString("victim")));
    // The name is only text; the function is PrgTestLog, so the victim would log if it were run.
    b.Add("Wait", &PrgTestLog, {victim});
    b.End();
    CQPrg* pVictim = Keep(b.Build("victim"));
    const uint32_t last = b.Constant(new str(CQString("last")));
    b.Add("Log", &PrgTestLog, {last});
    b.End();
    CQPrg* pLast = Keep(b.Build("last"));

    CQPrgVM machine;
    pHalting->Instantiate(&machine, nullptr);
    pStopper->Instantiate(&machine, nullptr);
    s_pPrgToStop = pVictim->Instantiate(&machine, nullptr);
    // Keeps the victim readable after the machine drops it, since its flags are checked after the
    // update.
    s_pPrgToStop->AddRef();
    pLast->Instantiate(&machine, nullptr);
    EXPECT_EQ(machine.GetCount(), 4);
    machine.Update();
    EXPECT_EQ(s_PrgLog, (std::vector<std::string>{"stopper", "last"}));
    EXPECT_EQ(machine.GetCount(), 0);
    EXPECT_TRUE(s_pPrgToStop->GetFlags() & PRG_ENDED);
    s_pPrgToStop->Release();
    s_pPrgToStop = nullptr;
}

TEST_F(PrgTest, TheHistoryKeepsTheLast1024Events)
{
    PrgBuilder b;
    const uint32_t n = b.Variable("n", new int_(1023));
    b.Add("Countdown", FindPrgFunction("Countdown")->m_pfnFunction, {n}, "loop").m_Branches = {Branch("non_zero", 0)};
    b.End();
    CQPrg* pCompiled = Keep(b.Build("history"));
    CQPrgVM machine;
    pCompiled->Instantiate(&machine, nullptr);
    machine.Update();
    // 1,025 events: the start, 1,023 countdowns, the finish; the start is gone.
    EXPECT_EQ(GetPrgHistoryCount(), PRG_HISTORY_SIZE);
    EXPECT_EQ(GetPrgHistory(0)->m_iPosition, PRG_EVENT_FINISHED);
    // The oldest event kept is the first countdown, at position 0.
    EXPECT_EQ(GetPrgHistory(PRG_HISTORY_SIZE - 1)->m_iPosition, 0);
    EXPECT_EQ(GetPrgHistory(PRG_HISTORY_SIZE - 1)->m_sidResult, CQSID("non_zero"));
    // The newest countdown, just before the finish, took n from 1 to 0.
    EXPECT_EQ(GetPrgHistory(1)->m_sidResult, CQSID("zero"));
    EXPECT_EQ(GetPrgHistory(PRG_HISTORY_SIZE), nullptr);
    CQString text;
    // Formatting goes through the program named in the record. A history text shows n without its
    // value.
    GetPrgHistory(1)->m_pProgram->FormatHistory(*GetPrgHistory(1), text);
    EXPECT_STREQ(text.GetText(), "[0.00] (NULL) PRG history(0): loop: Countdown(n) > zero");
}

TEST_F(PrgTest, TheLibraryOwnsItsProgramsAndReadsTheFolderSettingOnly)
{
    CQPrgCompiler* pLibrary = new CQPrgCompiler;
    CQPrg* pEmpty = pLibrary->CreateProgram();
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(pEmpty->GetInstructionCount(), 0);
    EXPECT_EQ(pLibrary->GetProgramCount(), 0);
    // CreateProgram alone does not register the program. AddProgram hands it to the library, so
    // the test does not release it.
    pLibrary->AddProgram(pEmpty);
    pLibrary->CollectStatistics();
    EXPECT_EQ(pLibrary->GetStatisticsVisits(), 0);
    pLibrary->ReadProgramsFolder(nullptr);
    EXPECT_STREQ(pLibrary->GetProgramsFolder().GetText(), "DATA/DB/Programs/*.prg");
    // Sets the folder text without loading anything: the program count stays 1.
    pLibrary->ReadProgramsFolder("DATA/Elsewhere/*.prg");
    EXPECT_STREQ(pLibrary->GetProgramsFolder().GetText(), "DATA/Elsewhere/*.prg");
    EXPECT_EQ(pLibrary->GetProgramCount(), 1);
    delete pLibrary;
    CQObject* pByName = CreateObjectByName("CQPrg");
    EXPECT_NE(CQPrg::DynamicCast(pByName), nullptr);
    delete pByName;
}
