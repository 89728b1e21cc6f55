/*
 * Lets trees and grass answer a marker query with a bare yes, passing other names to CGameObject,
 * and makes bushes cast shadows.
 */
#include "Src/Common/World/Vegetation.h"

bool CTree::GetVar(CQSID sidName, CQVariant& out)
{
    static const CQSID s_sidTree("tree", true);
    // Only the return value carries the answer; out is left unwritten.
    if (sidName == s_sidTree)
        return true;
    return CGameObject::GetVar(sidName, out);
}

bool CGrass::GetVar(CQSID sidName, CQVariant& out)
{
    static const CQSID s_sidGrass("grass", true);
    if (sidName == s_sidGrass)
        return true;
    return CGameObject::GetVar(sidName, out);
}

bool CBush::Start()
{
    if (!CDetailMapObject::Start())
        return false;
    // Cleared after the base Start, so a flag set there does not last.
    m_uChangeFlags &= ~uint32_t(CHANGE_NO_SHADOW);
    return true;
}

QCLASS_REGISTER(CTree, CGameObject)
QCLASS_REGISTER(CGrass, CDetailMapObject)
QCLASS_REGISTER(CBush, CDetailMapObject)
