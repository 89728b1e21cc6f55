/*
 * Compares the scaled controller time with that of the previous update and flags the target system
 * for a reset when it has gone down, as from 1.9 to 0.1. The system carries out the reset itself.
 */
#include "engine/scene/particle/NiPSysResetOnLoopCtlr.h"

#include "engine/scene/NiObjectNET.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleSystem.h"

NI_IMPLEMENT_CLASS(NiPSysResetOnLoopCtlr, NiTimeController)

void NiPSysResetOnLoopCtlr::Update(float fTime)
{
    // Set again on each update, so a cycle type that was loaded or set elsewhere cannot stop the
    // time from wrapping.
    SetCycleType(LOOP);
    NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(m_pTarget);
    if (!pkSystem || ShouldSkipUpdate(fTime))
        return;
    // On the first update both times become equal, so no reset is asked for.
    if (m_fLastScaledTime == -FLT_MAX)
        m_fLastScaledTime = m_fLastControllerTime;
    // A scaled time below the last one: the loop wrapped.
    if (m_fLastControllerTime < m_fLastScaledTime)
        pkSystem->SetResetSystem(true);
    m_fLastScaledTime = m_fLastControllerTime;
}

bool NiPSysResetOnLoopCtlr::AcceptsTarget(NiObjectNET* pTarget) const
{
    return DynamicCast<NiParticleSystem>(pTarget) != nullptr;
}

NiObject* NiPSysResetOnLoopCtlr::CreateClone(NiCloneContext& context)
{
    NiPSysResetOnLoopCtlr* pkClone = new NiPSysResetOnLoopCtlr;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiPSysResetOnLoopCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiTimeController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysResetOnLoopCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysResetOnLoopCtlr", NiPSysResetOnLoopCtlr)
