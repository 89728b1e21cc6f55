/*
 * Answers "hidden" from the owner, looked up by handle on each request; any other name, or an
 * owner that is gone, falls to the base class.
 */
#include "Src/Game/Buildings/HiddenEnvChanger.h"

#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQObjectIDTable.h"

bool CHiddenEnvChanger::GetVar(CQSID sidName, CQVariant& out)
{
    static const CQSID s_sidHidden("hidden", true);
    if (sidName == s_sidHidden && m_hOwner)
        if (CQVarObject* pOwner = CQVarObject::DynamicCast(FindObjectByID(m_hOwner)))
            return pOwner->GetVar(sidName, out);
    return CBaseEnvironmentChanger::GetVar(sidName, out);
}

QCLASS_REGISTER(CHiddenEnvChanger, CBaseEnvironmentChanger)
