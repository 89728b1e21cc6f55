/*
 * Lets an actor's unit queue be changed by two actions, one that cancels a production and one that
 * sets repeating. WriteEventArgs stores the action's number as "int"; Execute takes it from the
 * list it is given, not from the member, and applies it to the owner's queue.
 */
#include "Src/Game/Actions/UnitsQueueActions.h"

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Buildings/UnitsQueue.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
// A missing list or variable gives 0, which cancels nothing or turns repeating off.
int32_t QueueActionInt(CQVarList* pParams)
{
    int_ kValue(0);
    if (pParams)
        pParams->GetVar(CQSID("int", true), kValue);
    return kValue.m_iValue;
}

bool QueueActionWrite(CAction& kAction, CQVarList* pParams, int32_t iArgument)
{
    // The qualified name bypasses virtual dispatch; a plain call would re-enter the override and
    // never end.
    const bool bResult = kAction.CAction::WriteEventArgs(pParams);
    pParams->SetVar(CQSID("int", true), int_(iArgument));
    return bResult;
}
}  // namespace

CCancelUnitProductionAction* CastToCancelUnitProductionAction(CQObject* pObject)
{
    return CCancelUnitProductionAction::DynamicCast(pObject);
}

CSetProdQueueRepeatAction* CastToSetProdQueueRepeatAction(CQObject* pObject)
{
    return CSetProdQueueRepeatAction::DynamicCast(pObject);
}

bool CCancelUnitProductionAction::WriteEventArgs(CQVarList* pParams)
{
    return QueueActionWrite(*this, pParams, m_iArgument);
}

bool CSetProdQueueRepeatAction::WriteEventArgs(CQVarList* pParams)
{
    return QueueActionWrite(*this, pParams, m_iArgument);
}

bool CCancelUnitProductionAction::Execute(CQVarList* pParams)
{
    const int32_t iSerial = QueueActionInt(pParams);
    CUnitsQueue* pQueue = m_pOwnerActor ? CUnitsQueue::Find(*m_pOwnerActor, false) : nullptr;
    if (pQueue && iSerial != 0)
        pQueue->CancelProduction(iSerial);
    // False is returned even after a cancel, so it does not signal failure.
    return false;
}

bool CSetProdQueueRepeatAction::Execute(CQVarList* pParams)
{
    if (CUnitsQueue* pQueue = m_pOwnerActor ? CUnitsQueue::Find(*m_pOwnerActor, false) : nullptr)
        pQueue->SetRepeat(QueueActionInt(pParams) != 0);
    return false;
}

QCLASS_REGISTER(CCancelUnitProductionAction, CAction)
QCLASS_REGISTER(CSetProdQueueRepeatAction, CAction)
