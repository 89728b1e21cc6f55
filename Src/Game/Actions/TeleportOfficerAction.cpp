/*
 * Puts the action's number and text into the event's variable list as "int" and "str", after the
 * base class has written its own arguments.
 */
#include "Src/Game/Actions/TeleportOfficerAction.h"

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

CTeleportOfficerAction* CastToTeleportOfficerAction(CQObject* pObject)
{
    return CTeleportOfficerAction::DynamicCast(pObject);
}

bool CTeleportOfficerAction::WriteEventArgs(CQVarList* pParams)
{
    const bool bResult = CAction::WriteEventArgs(pParams);
    // pParams must not be null; these writes don't alter the base result.
    pParams->SetVar(CQSID("int", true), int_(m_iArgument));
    pParams->SetVar(CQSID("str", true), str(m_strText));
    return bResult;
}

QCLASS_REGISTER(CTeleportOfficerAction, CAction)
