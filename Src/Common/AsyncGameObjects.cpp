#include "Src/Common/AsyncGameObjects.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Minimap.h"
#include "library/foundation/CQObjectIDTable.h"

CFOWProxyGameObject::CFOWProxyGameObject()
{
    // Unlike other game objects the proxy is a target for the mouse.
    m_iMouseTarget = 0;
}

bool CFOWProxyGameObject::Start()
{
    if (!CGameObject::Start())
        return false;
    SetPinned(true);
    RegisterInMap();
    if (m_pMap && m_pMap->GetMinimap())
        m_pMap->GetMinimap()->AddActor(this);
    return true;
}

void CFOWProxyGameObject::Done()
{
    if (m_pMap && m_pMap->GetMinimap())
        m_pMap->GetMinimap()->RemoveActor(this);
    CGameObject::Done();
}

int32_t CFOWProxyGameObject::UpdatePhase2(TFixp xTime)
{
    if (m_bDead)
        return 4;
    return CAsyncGameObject::UpdatePhase2(xTime);
}

void CFOWProxyGameObject::ClearFadedOut()
{
    m_uChangeFlags &= ~uint32_t(CHANGE_FADED_OUT);
    m_bDead = true;
    // The source is looked up by handle, and one that is no longer found is skipped.
    if (CMapObject* pSource = CMapObject::DynamicCast(m_hSource ? FindObjectByID(m_hSource) : nullptr))
        pSource->ClearFadedOut();
    // With the handle cleared, a second call cannot reach the source again.
    m_hSource = 0;
}

void CFOWProxyGameObject::GetSelectionColor(float* pfOut)
{
    for (int i = 0; i < 3; ++i)
        pfOut[i] = m_afColor[i];
}

QCLASS_REGISTER(CAsyncGameObject, CGameObject)
QCLASS_REGISTER(CFOWProxyGameObject, CAsyncGameObject)
