#pragma once
// One program of the program interpreter: a compiled program (the template,
// owner of the instructions and holder of the statistics) or a running copy
// of one made by Instantiate. Each step runs instructions until one
// suspends or the program ends; the game reports a suspended function's
// outcome with Resume. Programs run on the thread of the map's logic step.
#include <cstdint>

#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/script/TPrgInstruction.h"

class CQPrgVM;

// Event codes used in place of a position.
enum : int
{
    PRG_EVENT_FINISHED = -1,
    PRG_EVENT_STARTED = -2,
    PRG_EVENT_RESUMED = -3,
    PRG_EVENT_IMMEDIATE_BEGIN = -4,
    PRG_EVENT_IMMEDIATE_END = -5,
};

enum : uint32_t
{
    PRG_SUSPENDED = 0x01,
    PRG_STOP_REQUESTED = 0x02,
    PRG_ENDED = 0x04,
    PRG_COUNTER_SET = 0x08,
    PRG_IMMEDIATE = 0x10,
    PRG_TRACE = 0x20,
    PRG_EXECUTING = 0x40,
};

// One event of the global program history.
struct TPrgHistoryRecord
{
    float m_fTime = 0.0f;
    CQPrg* m_pProgram = nullptr;   // a reference held until overwritten
    CQObject* m_pOwner = nullptr;  // compared only, never followed
    int m_iPosition = 0;           // or an event code
    CQSID m_sidResult;
};

enum : int { PRG_HISTORY_SIZE = 1024 };

class CQPrg : public CQRefObject
{
    QCLASS_DECLARE(CQPrg)

public:
    CQPrg() = default;
    ~CQPrg() override;
    CQPrg(const CQPrg&) = delete;
    CQPrg& operator=(const CQPrg&) = delete;

    virtual void End();
    virtual bool Step();
    virtual CQSID CallLabel(const CQSID& sidLabel);
    virtual CQSID CallImmediate(int iPosition);
    virtual void Stop();
    virtual void Suspend();
    virtual bool Goto(int iPosition);
    virtual bool Resume(const CQSID& sidResult);
    virtual void SetOwner(CQObject* pOwner);
    // The application time in seconds.
    virtual float GetTime();
    virtual CQObject* GetOwner();
    // The owner's text, "(NULL)" without owner.
    virtual void GetOwnerText(CQString& strOut);
    // A position or an event code.
    virtual void GetStepText(int iPosition, CQString& strOut, bool bWithValues);
    // Receives every trace line; the base does nothing.
    virtual void Trace(const char* pszText);
    virtual void SetTrace(bool bTrace);
    virtual void FormatHistory(const TPrgHistoryRecord& record, CQString& strOut);
    // A running copy in the machine (pProgram: the object to fill, else a
    // new CQPrg); not started until the machine steps it.
    virtual CQPrg* Instantiate(CQPrgVM* pMachine, CQPrg* pProgram);
    virtual bool ExecuteInstruction();

    // The value of the current instruction's first argument when that
    // argument is a named variable with a value, else null.
    CQVariant* GetFirstArgument();
    // The value of argument i of the current instruction, named or not.
    CQVariant* GetArgumentValue(int i);
    const TPrgInstruction* GetCurrentInstruction() const;

    // The compiled form; the program takes ownership of both arrays.
    void SetInstructions(TPrgInstruction* pInstructions, int nInstructions);
    void SetVariables(TPrgVariable* pVariables, int nVariables);
    void SetName(const CQSID& sidName) { m_sidName = sidName; }
    // A function may set the result an immediate call returns.
    void SetResult(const CQSID& sidResult) { m_sidResult = sidResult; }

    const CQSID& GetName() const { return m_sidName; }
    int GetCounter() const { return m_iCounter; }
    uint32_t GetFlags() const { return m_uFlags; }
    CQPrg* GetParent() const { return m_pParent; }
    CQPrgVM* GetMachine() const { return m_pMachine; }
    int GetInstructionCount() const { return m_nInstructions; }
    int GetVariableCount() const { return m_nVariables; }
    TPrgVariable* GetVariable(int i) { return i >= 0 && i < m_nVariables ? &m_pVariables[i] : nullptr; }
    float GetStartTime() const { return m_fStartTime; }
    // Statistics of the compiled program.
    uint32_t GetStepCount() const { return m_uStepCount; }
    uint32_t GetExecutedCount() const { return m_uExecutedCount; }
    float GetRunTime() const { return m_fRunTime; }

private:
    friend class CQPrgVM;

    CQPrg& Compiled() { return m_pParent ? *m_pParent : *this; }
    void RecordHistory(int iPosition, const CQSID& sidResult);
    void TracePrefix(CQString& strOut, int iPosition);
    int LabelOwner(int iPosition) const;
    void FreeVariables();

    CQSID m_sidName;
    CQObject* m_pOwner = nullptr;
    CQPrgVM* m_pMachine = nullptr;
    CQPrg* m_pMachinePrev = nullptr;  // the machine's list
    CQPrg* m_pMachineNext = nullptr;
    CQPrg* m_pParent = nullptr;       // a reference held
    TPrgInstruction* m_pInstructions = nullptr;
    int m_nInstructions = 0;
    TPrgVariable* m_pVariables = nullptr;
    int m_nVariables = 0;
    int m_iCounter = 0;
    CQSID m_sidResult;
    uint32_t m_uFlags = 0;
    uint32_t m_uStepCount = 0;
    uint32_t m_uExecutedCount = 0;
    float m_fRunTime = 0.0f;
    float m_fStartTime = -1.0f;
};

// The global history ring: the record i events back (0 = the latest), null
// beyond the count; how many records it holds (at most 1,024).
const TPrgHistoryRecord* GetPrgHistory(int iBack);
int GetPrgHistoryCount();
// Empties the ring, releasing its references.
void ClearPrgHistory();
