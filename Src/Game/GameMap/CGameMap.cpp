#include "Src/Game/GameMap/CGameMap.h"

#include "Src/Common/IWeatherEffect.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/TickParts.h"
#include "library/foundation/CQEvent.h"
#include "library/script/CQPrgVM.h"

CGameMap::CGameMap()
{
    m_itCursor = m_lstTicked.end();
    m_pMapEvents = new CQEventManager;
    m_pMapEvents->AddRef();
}

CGameMap::~CGameMap()
{
    m_bTearingDown = true;
    // Pending events go back to the queue before it is deleted.
    while (CMapEventQueue::CEvent* pEvent = m_pPendingHead)
    {
        m_pPendingHead = pEvent->m_pNext;
        if (m_pQueue)
            m_pQueue->DeleteEvent(pEvent);
        else
            delete pEvent;
    }
    m_pPendingTail = nullptr;
    delete m_pQueue;
    m_pQueue = nullptr;
    for (CAnimatedDecal* pDecal : m_lstAnimatedDecals)
        delete pDecal;
    m_lstAnimatedDecals.clear();
    if (m_pMapEvents)
        m_pMapEvents->Release();
    m_pMapEvents = nullptr;
    delete m_pPrgVM;
    m_pPrgVM = nullptr;
    for (IFlock* pFlock : m_lstFlocks)
        delete pFlock;
    m_lstFlocks.clear();
    delete m_pWeather;
    m_pWeather = nullptr;
    m_itCursor = m_lstTicked.end();
}

CQObject* CGameMap::Create()
{
    return new CGameMap;
}

void CGameMap::SetEventQueue(CMapEventQueue* pQueue)
{
    if (pQueue == m_pQueue)
        return;
    delete m_pQueue;
    m_pQueue = pQueue;
}

void CGameMap::SetWeatherEffect(IWeatherEffect* pWeather)
{
    if (pWeather == m_pWeather)
        return;
    delete m_pWeather;
    m_pWeather = pWeather;
}

void CGameMap::SetProgramVM(CQPrgVM* pVM)
{
    if (pVM == m_pPrgVM)
        return;
    delete m_pPrgVM;
    m_pPrgVM = pVM;
}

bool CGameMap::Load(CQVarObject& kSource)
{
    if (!CMap::Load(kSource))
        return false;
    if (!m_pPrgVM)
        m_pPrgVM = new CQPrgVM;
    return true;
}

void CGameMap::InitGameScene()
{
    if (!m_pPrgVM)
        m_pPrgVM = new CQPrgVM;
    BaseMap::InitScene();
    InitScene();
    ReadFootprintSettings();
    IGameMapHost::Get().SetNetworkPause(!m_pQueue || m_pQueue->IsPaused());
}

QCLASS_REGISTER_EX(CGameMap, CMap, "CGameMap", &CGameMap::Create)
