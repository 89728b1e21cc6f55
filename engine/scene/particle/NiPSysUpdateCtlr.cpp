/*
 * Steps a particle system once per update that is not skipped, using the time the base controller
 * worked out. SetTarget moves the controller to the end of the target's chain, behind the
 * controllers already there.
 */
#include "engine/scene/particle/NiPSysUpdateCtlr.h"

#include <cfloat>

#include "engine/scene/NiObjectNET.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleSystem.h"

NI_IMPLEMENT_CLASS(NiPSysUpdateCtlr, NiTimeController)

NiPSysUpdateCtlr::NiPSysUpdateCtlr()
{
    SetKeyTimes(0.0f, 0.0f);
}

void NiPSysUpdateCtlr::Update(float fTime)
{
    SetCycleType(CLAMP);
    // The range has to be open while the base maps the time, since clamping to [0, 0] would hold
    // it at 0. It is closed again straight afterwards, even if the update is skipped.
    SetKeyTimes(-FLT_MAX, FLT_MAX);
    const bool bSkip = ShouldSkipUpdate(fTime);
    SetKeyTimes(0.0f, 0.0f);
    NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(m_pTarget);
    if (pkSystem && !bSkip)
        pkSystem->Simulate(m_fLastControllerTime);
}

void NiPSysUpdateCtlr::SetTarget(NiObjectNET* pTarget)
{
    NiTimeController::SetTarget(pTarget);
    if (!m_pTarget || !m_spNext)
        return;
    // The base put this controller at the head; move it to the tail.
    NiTimeControllerPtr spSelf(this);
    // Removal may drop the chain's reference, so spSelf keeps this object alive until it is linked
    // again.
    m_pTarget->RemoveController(this);
    NiTimeController* pkLast = m_pTarget->GetControllers();
    // The list is not empty, because a next controller was there before the removal.
    while (pkLast->GetNext())
        pkLast = pkLast->GetNext();
    pkLast->SetNext(this);
}

bool NiPSysUpdateCtlr::AcceptsTarget(NiObjectNET* pTarget) const
{
    return DynamicCast<NiParticleSystem>(pTarget) != nullptr;
}

NiObject* NiPSysUpdateCtlr::CreateClone(NiCloneContext& context)
{
    NiPSysUpdateCtlr* pkClone = new NiPSysUpdateCtlr;
    CopyMembers(pkClone, context);
    pkClone->SetKeyTimes(0.0f, 0.0f);
    return pkClone;
}

void NiPSysUpdateCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiTimeController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysUpdateCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysUpdateCtlr", NiPSysUpdateCtlr)
