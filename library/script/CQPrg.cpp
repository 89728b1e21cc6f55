/*
 * Interprets programs held as arrays of instructions, each with an optional function, arguments
 * that index a variable table, and branches chosen by the function's result. Step repeats
 * ExecuteInstruction, which calls the function and passes its result to Resume; Resume picks the
 * next position. A function that suspends leaves the counter in place until Resume is called from
 * outside. Copies made by Instantiate share the template's instructions but own their variables,
 * and add to the template's statistics. The flags word carries the state between these methods,
 * and a global ring keeps the latest events with references to their programs.
 */
#include "library/script/CQPrg.h"

#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQVariant.h"
#include "library/script/CQPrgVM.h"
#include "library/script/TPrgFunctionReg.h"

namespace
{
// A ring: m_iNext is the slot written next and, once m_nCount has reached PRG_HISTORY_SIZE, also
// the oldest record.
struct TPrgHistory
{
    TPrgHistoryRecord m_aRecords[PRG_HISTORY_SIZE];
    int m_iNext = 0;
    int m_nCount = 0;
};

TPrgHistory& PrgHistory()
{
    static TPrgHistory s_History;
    return s_History;
}

// Instruction positions start at 0, so the codes -1 to -5 can share the same int. Null tells
// GetStepText to treat the number as a position.
const char* PrgEventText(int iCode)
{
    switch (iCode)
    {
    case PRG_EVENT_FINISHED: return "** FINISH **";
    case PRG_EVENT_STARTED: return "** START **";
    case PRG_EVENT_RESUMED: return "** RESUME **";
    case PRG_EVENT_IMMEDIATE_BEGIN: return "** BEGIN IMMEDIATE CALL **";
    case PRG_EVENT_IMMEDIATE_END: return "** END IMMEDIATE CALL **";
    default: return nullptr;
    }
}
}

const TPrgHistoryRecord* GetPrgHistory(int iBack)
{
    TPrgHistory& history = PrgHistory();
    if (iBack < 0 || iBack >= history.m_nCount)
        return nullptr;
    // PRG_HISTORY_SIZE is added before the modulo because the difference can be negative: with
    // m_iNext 3 and iBack 5 it is -3, which becomes slot 1021. The check above keeps iBack below
    // 1024, so one addition is enough.
    return &history.m_aRecords[(history.m_iNext - 1 - iBack + PRG_HISTORY_SIZE) % PRG_HISTORY_SIZE];
}

int GetPrgHistoryCount()
{
    return PrgHistory().m_nCount;
}

void ClearPrgHistory()
{
    TPrgHistory& history = PrgHistory();
    for (TPrgHistoryRecord& record : history.m_aRecords)
    {
        CQPrg* pProgram = record.m_pProgram;
        record = TPrgHistoryRecord();
        if (pProgram)
            pProgram->Release();
    }
    history.m_iNext = 0;
    history.m_nCount = 0;
}

CQPrg::~CQPrg()
{
    FreeVariables();
    // A copy borrows its parent's instruction array, so only a program without a parent deletes
    // it. The parent is released last because m_pParent decides that ownership.
    if (!m_pParent)
        delete[] m_pInstructions;
    m_pInstructions = nullptr;
    if (m_pParent)
        m_pParent->Release();
}

void CQPrg::FreeVariables()
{
    for (int i = 0; i < m_nVariables; ++i)
        delete m_pVariables[i].m_pValue;
    delete[] m_pVariables;
    m_pVariables = nullptr;
    m_nVariables = 0;
}

void CQPrg::SetInstructions(TPrgInstruction* pInstructions, int nInstructions)
{
    // As in the destructor, the old array is deleted only when it is not borrowed from a parent. A
    // null array forces the count to 0, so the range checks elsewhere refuse every position.
    if (!m_pParent)
        delete[] m_pInstructions;
    m_pInstructions = pInstructions;
    m_nInstructions = pInstructions ? nInstructions : 0;
}

void CQPrg::SetVariables(TPrgVariable* pVariables, int nVariables)
{
    FreeVariables();
    m_pVariables = pVariables;
    m_nVariables = pVariables ? nVariables : 0;
}

void CQPrg::RecordHistory(int iPosition, const CQSID& sidResult)
{
    TPrgHistory& history = PrgHistory();
    TPrgHistoryRecord& record = history.m_aRecords[history.m_iNext];
    CQPrg* pOld = record.m_pProgram;
    // The new reference is taken before the old one is dropped: when the overwritten slot holds
    // this same program, its count could otherwise reach zero.
    AddRef();
    record.m_fTime = GetTime();
    record.m_pProgram = this;
    record.m_pOwner = m_pOwner;
    record.m_iPosition = iPosition;
    record.m_sidResult = sidResult;
    history.m_iNext = (history.m_iNext + 1) % PRG_HISTORY_SIZE;
    if (history.m_nCount < PRG_HISTORY_SIZE)
        ++history.m_nCount;
    if (pOld)
        pOld->Release();
}

void CQPrg::TracePrefix(CQString& strOut, int iPosition)
{
    CQString owner;
    GetOwnerText(owner);
    strOut.Format("[%.2f] %s PRG %s(%d): ", static_cast<double>(GetTime()), owner.GetText(), m_sidName.GetText().GetText(),
                  iPosition);
}

bool CQPrg::Step()
{
    if (m_uFlags & PRG_ENDED)
        return false;
    if (m_uFlags & PRG_SUSPENDED)
        return true;
    // The program may end (and lose its last other holder) during the step.
    AddRef();
    ++Compiled().m_uStepCount;
    // A negative start time means not started yet. An immediate call leaves it alone, so it does
    // not count as the program's start.
    if (m_fStartTime < 0.0f && !(m_uFlags & PRG_IMMEDIATE))
    {
        m_fStartTime = GetTime();
        RecordHistory(PRG_EVENT_STARTED, CQSID());
        if (m_uFlags & PRG_TRACE)
        {
            CQString owner;
            GetOwnerText(owner);
            CQString line;
            line.Format("[%.2f] %s PRG %s: ** STARTED **", static_cast<double>(m_fStartTime), owner.GetText(),
                        m_sidName.GetText().GetText());
            Trace(line.GetText());
        }
    }
    uint32_t nExecuted = 0;
    bool bResult = false;
    // Only a suspension or the end leaves this loop, so a program that jumps back needs a function
    // that suspends on the way, or the step does not return.
    do
    {
        ++nExecuted;
        bResult = ExecuteInstruction();
    } while (bResult && !(m_uFlags & PRG_SUSPENDED));
    Compiled().m_uExecutedCount += nExecuted;
    Release();
    return bResult;
}

bool CQPrg::ExecuteInstruction()
{
    // Cleared for each instruction, so CallImmediate returns a result only when it was set during
    // the last call of this method.
    m_sidResult = CQSID();
    m_uFlags |= PRG_EXECUTING;
    const bool bTrace = (m_uFlags & PRG_TRACE) != 0;
    const bool bImmediate = (m_uFlags & PRG_IMMEDIATE) != 0;
    const int iEndCode = bImmediate ? PRG_EVENT_IMMEDIATE_END : PRG_EVENT_FINISHED;
    const char* pszEndText = bImmediate ? "** END IMMEDIATE CALL **" : "** FINISHED **";
    const int iPosition = m_iCounter;
    CQString prefix;
    if (bTrace)
        TracePrefix(prefix, iPosition);

    const TPrgInstruction* pInstruction = GetCurrentInstruction();
    // An instruction with neither function nor branches marks the end, just like a counter outside
    // the array.
    if (!pInstruction || (!pInstruction->m_pfnFunction && pInstruction->m_Branches.empty()))
    {
        RecordHistory(iEndCode, CQSID());
        if (bTrace)
            Trace(CQString::ConcatText(prefix, pszEndText).GetText());
        m_uFlags &= ~PRG_EXECUTING;
        Stop();
        return false;
    }
    CQString stepText;
    if (bTrace)
        GetStepText(iPosition, stepText, true);
    // The function may end the program, which drops the machine's reference; this one keeps the
    // object until its flags are written below.
    AddRef();
    // After the call this flag tells whether the function moved the counter itself, through Goto
    // or Resume.
    m_uFlags &= ~PRG_COUNTER_SET;
    CQSID sidResult;
    if (pInstruction->m_pfnFunction)
        sidResult = pInstruction->m_pfnFunction(*this);
    const bool bSuspended = (m_uFlags & PRG_SUSPENDED) != 0;
    RecordHistory(iPosition, bSuspended ? PrgResultSuspend() : sidResult);
    if (bTrace && pInstruction->m_pfnFunction && (!stepText.IsEmpty() || !pInstruction->m_Branches.empty()))
    {
        stepText.Append(" > ");
        stepText.Append(bSuspended ? "(SUSPEND)" : sidResult.GetText().GetText());
    }

    bool bContinue = true;
    // The function chose the position itself, so its return value selects no branch. The stop
    // request is set when, for example, that position lay past the last instruction.
    if (m_uFlags & PRG_COUNTER_SET)
    {
        const bool bStopped = (m_uFlags & PRG_STOP_REQUESTED) != 0;
        if (bStopped)
            RecordHistory(iEndCode, CQSID());
        if (bTrace)
        {
            Trace(CQString::Concat(prefix, stepText).GetText());
            if (bStopped)
                Trace(CQString::ConcatText(prefix, pszEndText).GetText());
        }
        bContinue = !bStopped;
    }
    else if (bSuspended)
    {
        // The counter stays on this instruction, because the later Resume looks up its branches
        // with the outcome.
        if (bTrace)
            Trace(CQString::Concat(prefix, stepText).GetText());
    }
    else
    {
        if (bTrace)
            Trace(CQString::Concat(prefix, stepText).GetText());
        // The function finished at once, so its result takes the same route as a late answer:
        // Resume clears the suspension and applies the branches. PRG_EXECUTING keeps it from
        // recording a separate resume event.
        Suspend();
        if (!Resume(sidResult))
        {
            RecordHistory(iEndCode, CQSID());
            if (bTrace)
                Trace(CQString::ConcatText(prefix, pszEndText).GetText());
            bContinue = false;
        }
    }
    m_uFlags &= ~PRG_EXECUTING;
    Release();
    return bContinue;
}

// Chooses the next position but runs nothing: the next Step, or the loop of the one in progress,
// carries on from there.
bool CQPrg::Resume(const CQSID& sidResult)
{
    if (m_uFlags & PRG_ENDED)
        return false;
    if (!(m_uFlags & PRG_EXECUTING))
    {
        RecordHistory(PRG_EVENT_RESUMED, sidResult);
        if (m_uFlags & PRG_TRACE)
        {
            CQString line;
            TracePrefix(line, m_iCounter);
            CQString stepText;
            GetStepText(m_iCounter, stepText, true);
            line.Append("(RESUME) ");
            line.AppendString(stepText);
            if (!sidResult.IsNull())
            {
                line.Append(" > ");
                line.Append(sidResult.GetText().GetText());
            }
            Trace(line.GetText());
        }
    }
    const TPrgInstruction* pInstruction = GetCurrentInstruction();
    if (!pInstruction)
    {
        Stop();
        return false;
    }
    // Branches are tried in order. An exact match, or a negated value that differs from the
    // result, wins at once; a plain null value is the fallback, remembered while the search goes
    // on. At position 4 with branches A to 9 and null to 2, result A gives 9 and result B gives 2;
    // without the null branch B gives 5.
    int iNext = m_iCounter + 1;
    for (const TPrgBranch& branch : pInstruction->m_Branches)
    {
        if (branch.m_bNegate)
        {
            if (branch.m_sidValue != sidResult)
            {
                iNext = static_cast<int>(branch.m_uTarget);
                break;
            }
            continue;
        }
        if (branch.m_sidValue == sidResult)
        {
            iNext = static_cast<int>(branch.m_uTarget);
            break;
        }
        if (branch.m_sidValue.IsNull())
            iNext = static_cast<int>(branch.m_uTarget);
    }
    m_uFlags &= ~PRG_SUSPENDED;
    m_uFlags |= PRG_COUNTER_SET;
    m_iCounter = iNext;
    // A target too large for int has turned negative in the cast and ends the run here, like one
    // past the last instruction.
    if (iNext >= 0 && iNext < m_nInstructions)
        return true;
    Stop();
    return false;
}

bool CQPrg::Goto(int iPosition)
{
    if (m_uFlags & PRG_ENDED)
        return false;
    m_uFlags &= ~PRG_SUSPENDED;
    m_uFlags |= PRG_COUNTER_SET;
    m_iCounter = iPosition;
    if (iPosition >= m_nInstructions)
    {
        Stop();
        return false;
    }
    return true;
}

void CQPrg::Suspend()
{
    m_uFlags |= PRG_SUSPENDED;
}

// For an immediate call only the call is over: the counter of -1 ends its loop, and CallImmediate
// puts counter and flags back.
void CQPrg::Stop()
{
    m_uFlags |= PRG_STOP_REQUESTED;
    m_iCounter = -1;
    if (!(m_uFlags & PRG_IMMEDIATE))
        End();
}

void CQPrg::End()
{
    if (m_uFlags & PRG_ENDED)
        return;
    // Set before anything else so that a nested End returns at once. The reference taken below
    // outlasts the one that Remove drops.
    m_uFlags |= PRG_ENDED;
    m_iCounter = -1;
    AddRef();
    if (m_fStartTime >= 0.0f)
        Compiled().m_fRunTime += GetTime() - m_fStartTime;
    SetOwner(nullptr);
    if (m_pMachine)
        m_pMachine->Remove(this);
    // The values go even while an instruction executes, so a function must not use its arguments
    // after ending its own program.
    FreeVariables();
    // An instruction that is executing still reads its own record: the
    // destructor frees the array then.
    if (!m_pParent && !(m_uFlags & PRG_EXECUTING))
    {
        delete[] m_pInstructions;
        m_pInstructions = nullptr;
        m_nInstructions = 0;
    }
    Release();
}

CQSID CQPrg::CallImmediate(int iPosition)
{
    RecordHistory(PRG_EVENT_IMMEDIATE_BEGIN, CQSID());
    if (m_uFlags & PRG_TRACE)
    {
        CQString line;
        TracePrefix(line, iPosition);
        line.Append("** BEGIN IMMEDIATE CALL **");
        Trace(line.GetText());
    }
    AddRef();
    // Counter and flags are saved and replaced, so the call can be made while the program waits or
    // is inside another instruction. Step runs once: if the function suspends, the call is over
    // and its wait is dropped with the restored flags.
    const int iSavedCounter = m_iCounter;
    const uint32_t uSavedFlags = m_uFlags;
    m_iCounter = iPosition;
    m_uFlags = PRG_IMMEDIATE | (uSavedFlags & PRG_TRACE);
    Step();
    const CQSID sidResult = m_sidResult;
    m_iCounter = iSavedCounter;
    m_uFlags = uSavedFlags;
    m_sidResult = CQSID();
    Release();
    return sidResult;
}

CQSID CQPrg::CallLabel(const CQSID& sidLabel)
{
    // Unlabelled instructions carry a null label, so a null request would match the first of them.
    if (sidLabel.IsNull())
        return CQSID();
    for (int i = 0; i < m_nInstructions; ++i)
        if (m_pInstructions[i].m_sidLabel == sidLabel)
            return CallImmediate(i);
    return CQSID();
}

void CQPrg::SetOwner(CQObject* pOwner)
{
    m_pOwner = pOwner;
}

float CQPrg::GetTime()
{
    return CQAppServices::CurrentTime();
}

CQObject* CQPrg::GetOwner()
{
    return m_pOwner;
}

void CQPrg::GetOwnerText(CQString& strOut)
{
    strOut = m_pOwner ? m_pOwner->ToText() : "(NULL)";
}

int CQPrg::LabelOwner(int iPosition) const
{
    // With labels at 0 and 5, position 7 belongs to 5 and position 3 to 0.
    for (int i = iPosition; i >= 0; --i)
        if (!m_pInstructions[i].m_sidLabel.IsNull())
            return i;
    return 0;
}

void CQPrg::GetStepText(int iPosition, CQString& strOut, bool bWithValues)
{
    if (const char* pszEvent = PrgEventText(iPosition))
    {
        strOut = pszEvent;
        return;
    }
    strOut = "";
    if (iPosition < 0 || iPosition >= m_nInstructions)
        return;
    const TPrgInstruction& instruction = m_pInstructions[iPosition];
    const int iLabel = LabelOwner(iPosition);
    // An ended copy has freed its variables; the names are its parent's.
    const CQPrg* pNames = !m_pVariables && m_pParent ? m_pParent : this;
    const TPrgVariable* pVariables = pNames->m_pVariables;
    const int nVariables = pNames->m_nVariables;
    CQString text(instruction.m_strName);
    if (instruction.m_pfnFunction && !instruction.m_Arguments.empty())
    {
        text.Append("(");
        for (size_t i = 0; i < instruction.m_Arguments.size(); ++i)
        {
            if (i > 0)
                text.Append(", ");
            const uint32_t uIndex = instruction.m_Arguments[i];
            const TPrgVariable* pVariable = uIndex < static_cast<uint32_t>(nVariables) ? &pVariables[uIndex] : nullptr;
            if (!pVariable)
                continue;
            // A named variable shows its value on request; an unnamed one has nothing else to show
            // and prints its value in either mode.
            if (!pVariable->m_sidName.IsNull())
            {
                text.Append(pVariable->m_sidName.GetText().GetText());
                if (bWithValues && pVariable->m_pValue)
                {
                    text.Append(" = ");
                    text.AppendString(pVariable->m_pValue->ToValueText());
                }
            }
            else if (pVariable->m_pValue)
                text.AppendString(pVariable->m_pValue->ToValueText());
        }
        text.Append(")");
    }
    else if (!instruction.m_pfnFunction && !instruction.m_Branches.empty())
    {
        const uint32_t uTarget = instruction.m_Branches.front().m_uTarget;
        text.Append(" ");
        if (uTarget < static_cast<uint32_t>(m_nInstructions))
            text.Append(m_pInstructions[LabelOwner(static_cast<int>(uTarget))].m_sidLabel.GetText().GetText());
    }
    strOut.Format("%s: %s%s", m_pInstructions[iLabel].m_sidLabel.GetText().GetText(), iLabel != iPosition ? "..." : "",
                  text.GetText());
}

void CQPrg::Trace(const char*)
{
}

void CQPrg::SetTrace(bool bTrace)
{
    if (bTrace)
        m_uFlags |= PRG_TRACE;
    else
        m_uFlags &= ~PRG_TRACE;
}

void CQPrg::FormatHistory(const TPrgHistoryRecord& record, CQString& strOut)
{
    CQPrg* pProgram = record.m_pProgram;
    if (!pProgram)
    {
        strOut = "";
        return;
    }
    // The owner's text only while the program still runs for it.
    CQString owner;
    // The stored owner may no longer exist, so the text comes from the program, and only while
    // that still has the same owner; End clears it.
    if (record.m_pOwner && pProgram->m_pOwner == record.m_pOwner)
        pProgram->GetOwnerText(owner);
    else
        owner = "(NULL)";
    CQString text;
    if (record.m_iPosition == PRG_EVENT_RESUMED)
        text.Format("** RESUME(%s) **", record.m_sidResult.GetText().GetText());
    else
    {
        pProgram->GetStepText(record.m_iPosition, text, false);
        if (record.m_iPosition >= 0 && !record.m_sidResult.IsNull())
        {
            text.Append(" > ");
            text.Append(record.m_sidResult.GetText().GetText());
        }
    }
    strOut.Format("[%.2f] %s PRG %s(%d): %s", static_cast<double>(record.m_fTime), owner.GetText(),
                  pProgram->m_sidName.GetText().GetText(), record.m_iPosition, text.GetText());
}

CQPrg* CQPrg::Instantiate(CQPrgVM* pMachine, CQPrg* pProgram)
{
    if (!pProgram)
        pProgram = new CQPrg;
    if (!pProgram)
        return nullptr;
    pProgram->m_sidName = m_sidName;
    if (pMachine)
        pMachine->Add(pProgram);
    // A copy of a copy still gets the template as parent, but the values below come from this
    // object, so it starts with the current ones.
    CQPrg& compiled = Compiled();
    // Counted before the old parent is released, as both may be the same program.
    compiled.AddRef();
    if (pProgram->m_pParent)
        pProgram->m_pParent->Release();
    pProgram->m_pParent = &compiled;
    pProgram->m_pInstructions = m_pInstructions;
    pProgram->m_nInstructions = m_nInstructions;
    TPrgVariable* pVariables = m_nVariables > 0 ? new TPrgVariable[m_nVariables] : nullptr;
    for (int i = 0; i < m_nVariables; ++i)
    {
        pVariables[i].m_sidName = m_pVariables[i].m_sidName;
        pVariables[i].m_pValue = m_pVariables[i].m_pValue ? m_pVariables[i].m_pValue->Clone() : nullptr;
    }
    pProgram->SetVariables(pVariables, m_nVariables);
    return pProgram;
}

const TPrgInstruction* CQPrg::GetCurrentInstruction() const
{
    return m_iCounter >= 0 && m_iCounter < m_nInstructions ? &m_pInstructions[m_iCounter] : nullptr;
}

CQVariant* CQPrg::GetArgumentValue(int i)
{
    const TPrgInstruction* pInstruction = GetCurrentInstruction();
    if (!pInstruction || i < 0 || static_cast<size_t>(i) >= pInstruction->m_Arguments.size())
        return nullptr;
    const uint32_t uIndex = pInstruction->m_Arguments[static_cast<size_t>(i)];
    return uIndex < static_cast<uint32_t>(m_nVariables) ? m_pVariables[uIndex].m_pValue : nullptr;
}

CQVariant* CQPrg::GetFirstArgument()
{
    const TPrgInstruction* pInstruction = GetCurrentInstruction();
    if (!pInstruction || pInstruction->m_Arguments.empty())
        return nullptr;
    const uint32_t uIndex = pInstruction->m_Arguments[0];
    if (uIndex >= static_cast<uint32_t>(m_nVariables) || m_pVariables[uIndex].m_sidName.IsNull())
        return nullptr;
    return m_pVariables[uIndex].m_pValue;
}

QCLASS_REGISTER(CQPrg, CQObject)
