/*
 * Loads and saves a decal's position, order, layer and rotation beside its inherited variables,
 * using the same four keys both ways and answering false at once when the base class fails.
 */
#include "Src/Common/Map/CDecal.h"

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"

bool CDecal::LoadVars(CQVarObject& kSource)
{
    if (!CQVarList::LoadVars(kSource))
        return false;
    kSource.GetFloat3(CQSID("pos", true), m_afPos);
    kSource.GetInt(CQSID("order", true), m_iOrder);
    kSource.GetInt(CQSID("layer", true), m_iLayer);
    FLOAT kRotation;
    // A source without a rotation leaves the angle as it was.
    if (kSource.GetVar(CQSID("rotation", true), kRotation))
        m_fAngle = kRotation.m_fValue;
    return true;
}

bool CDecal::SaveVars(CQVarObject& kTarget)
{
    if (!CQVarList::SaveVars(kTarget))
        return false;
    kTarget.SetFloat3(CQSID("pos", true), m_afPos);
    kTarget.SetInt(CQSID("order", true), m_iOrder);
    kTarget.SetInt(CQSID("layer", true), m_iLayer);
    kTarget.SetVar(CQSID("rotation", true), FLOAT(m_fAngle));
    return true;
}

QCLASS_REGISTER(CDecal, CQVarList)
