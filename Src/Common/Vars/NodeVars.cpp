/*
 * Stores named integers on a scene node, in a variable object held by an extra-data record called
 * "vars". BindNodeVars makes the record when needed, while GetNodeVar only reads and answers false
 * when there is none.
 */
#include "Src/Common/Vars/NodeVars.h"

#include "engine/scene/CNiVarObjectExtraData.h"
#include "engine/scene/NiObjectNET.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarList.h"

namespace
{
const CQSID& NodeVarsId()
{
    static const CQSID s_sid("vars", true);
    return s_sid;
}
}  // namespace

void BindNodeVars(NiObjectNET* pkNode, const CQSID& sidName, int iValue)
{
    if (!pkNode)
        return;
    CNiVarObjectExtraData* pkVars = DynamicCast<CNiVarObjectExtraData>(pkNode->GetExtraData(NodeVarsId()));
    if (!pkVars || !pkVars->GetVarObject()) {
        CQVarList* pList = new CQVarList;
        pkVars = new CNiVarObjectExtraData(pList);
        // Named before it is inserted, since later lookups go by this name.
        pkVars->SetName(NodeVarsId());
        pkNode->InsertExtraData(pkVars);
    }
    // A record found above keeps its other variables.
    pkVars->GetVarObject()->SetInt(sidName, iValue);
}

bool GetNodeVar(const NiObjectNET* pkNode, const CQSID& sidName, int& iValue)
{
    const CNiVarObjectExtraData* pkVars =
        pkNode ? DynamicCast<CNiVarObjectExtraData>(pkNode->GetExtraData(NodeVarsId())) : nullptr;
    return pkVars && pkVars->GetVarObject() && pkVars->GetVarObject()->GetInt(sidName, iValue);
}
