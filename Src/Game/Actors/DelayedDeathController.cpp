/*
 * Both update phases lead to Finish, so whichever comes first ends the owner and takes the
 * controller off.
 */
#include "Src/Game/Actors/DelayedDeathController.h"

#include "Src/Game/Actors/Actor.h"

CDelayedDeathController::CDelayedDeathController()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2 | CONTROLLER_PHASE3;
}

int CDelayedDeathController::Finish()
{
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    // An owner that has died in the meantime is not killed again.
    if (pOwner && !pOwner->IsDead())
        pOwner->Die();
    return RESULT_DETACH_TOO;
}

int CDelayedDeathController::UpdatePhase2(float)
{
    return Finish();
}

int CDelayedDeathController::UpdatePhase3(float)
{
    return Finish();
}

QCLASS_REGISTER(CDelayedDeathController, CWorldObject::CController)
