#include "library/foundation/CQDeterministic.h"

#include <atomic>

#include "platform/os/OSDebug.h"
#include "platform/os/OSFpu.h"

namespace
{
// The exception status flags change with ordinary arithmetic; only the control
// bits (masks, rounding, FTZ, DAZ) are compared.
constexpr uint32_t MXCSR_STATUS_FLAGS = 0x003F;

// The units' state belongs to the thread, so the section does too.
thread_local int t_iDepth = 0;
thread_local uint32_t t_uMXCSR = 0;
thread_local uint16_t t_uX87Control = 0;

std::atomic<bool> g_bReported{false};
}

void CQDeterministic::Enter()
{
    ++t_iDepth;
    OSSetDeterministicFpState();
    t_uMXCSR = OSGetMXCSR() & ~MXCSR_STATUS_FLAGS;
    t_uX87Control = OSGetX87ControlWord();
}

void CQDeterministic::Leave()
{
    if (t_iDepth <= 0)
        return;  // unbalanced: there is no remembered state to compare with
    const bool bChanged = (OSGetMXCSR() & ~MXCSR_STATUS_FLAGS) != t_uMXCSR || OSGetX87ControlWord() != t_uX87Control;
    if (bChanged && !g_bReported.exchange(true))
        OSMessageBox("Unexpected FPU state altering!", "Alert", MB_OK);
    --t_iDepth;
}

int CQDeterministic::GetDepth()
{
    return t_iDepth;
}

bool CQDeterministic::IsDeterministicState()
{
    return OSIsDeterministicFpState();
}
