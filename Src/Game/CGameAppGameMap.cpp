/*
 * Connects the application and the game map in both directions. CGameMapFactory creates or loads a
 * map and wraps it in a CGameMapStart, which holds one reference and does the per-frame work.
 * SetEventQueue gives that map its queue, directly when it is a CMapEventQueue and otherwise
 * inside a bridge. The other way round, CGameAppMapHost and CGameAppMapUI pass the map's requests
 * to CGameApp, its interface and g_Data. While a file loads, a temporary host stands in as the
 * current one.
 */
#include "Src/Game/CGameAppGameMap.h"

#include <cstring>
#include <typeinfo>

#include "Src/Common/CData.h"
#include "Src/Common/CTerrainSet.h"
#include "Src/Common/IModelServices.h"
#include "Src/Common/Map/BaseAppMapHost.h"
#include "Src/Game/CGameApp.h"
#include "Src/Game/CGameConsole.h"
#include "Src/Game/CGameUI.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "engine/scene/NiMath.h"
#include "engine/scene/NiShaderRegistry.h"

namespace
{
// A console line that runs inside the step of its time, with the objects
// selected when it was posted; only the simulation's commands run.
class CConsoleLineEvent : public CMapEventQueue::CEvent
{
public:
    explicit CConsoleLineEvent(const CQString& text) : m_Event(text) {}
    void Execute() override
    {
        // Without a console the line is dropped; the event still counts as executed.
        if (g_pGameConsole)
            m_Event.Execute(*g_pGameConsole);
    }

private:
    CGameConsole::CEvent m_Event;
};

// A queue of another layer, seen as the map's queue: it owns that queue.
class CBridgedEventQueue : public CMapEventQueue
{
public:
    explicit CBridgedEventQueue(IGameEventQueue* pQueue) : m_pQueue(pQueue) {}
    ~CBridgedEventQueue() override { delete m_pQueue; }

    // A multiplayer queue holds the map's time back for good; the other kinds let it run on.
    bool CanAdvance() override { return m_pQueue->GetKind() != IGameEventQueue::QUEUE_MULTIPLAYER; }
    bool IsPaused() override { return m_pQueue->IsPaused(); }

private:
    IGameEventQueue* m_pQueue;
};

// The map host while a file loads: the application's, with the file's path
// for its side file and the database's terrain sets to bind to.
class CMapFileLoadHost : public CBaseAppMapHost
{
public:
    explicit CMapFileLoadHost(const char* pszPath) : m_Path(pszPath) {}

    CQString GetCurrentMapPath() override { return m_Path; }
    int GetTerrainSetCount() override { return g_Data ? static_cast<int>(g_Data->GetTerrainSets().size()) : 0; }
    bool GetTerrainSetAt(int iIndex, CQString& strName, int& iKind) override
    {
        // The count is 0 without a database, so this range check also keeps g_Data from being used
        // while null.
        if (iIndex < 0 || iIndex >= GetTerrainSetCount())
            return false;
        const CTerrainSet* pSet = g_Data->GetTerrainSets()[static_cast<size_t>(iIndex)];
        strName = pSet->GetName();
        iKind = pSet->GetKind();
        return true;
    }
    bool FindTerrainSet(const char* pszName, int iKind) override
    {
        return g_Data && g_Data->FindTerrainSet(pszName, iKind);
    }
    // The map binds to the database's set itself.
    bool AppendTerrainSetCopy(const char* pszName) override { return FindTerrainSet(pszName, 1); }
    bool ApplyTerrainSet(int iKind, const char* pszName) override
    {
        return g_Data && g_Data->ApplyTerrainSet(iKind, pszName);
    }

private:
    CQString m_Path;
};
}  // namespace

//----------------------------------------------------------------------------
// The local queue

CLocalEventQueue::~CLocalEventQueue()
{
    // Only events still waiting are deleted here; GetEvent unlinks those it hands out.
    while (CEvent* pEvent = m_pHead) {
        m_pHead = pEvent->m_pNext;
        delete pEvent;
    }
}

// Takes the oldest event off the list. The answer is true for an empty queue too, so the caller
// must look at rpEvent, which is then null.
bool CLocalEventQueue::GetEvent(CEvent*& rpEvent)
{
    rpEvent = m_pHead;
    if (m_pHead) {
        m_pHead = m_pHead->m_pNext;
        // The tail must go with the last event, or the next PostConsoleLine would link its line
        // behind an event that has already been handed out.
        if (!m_pHead)
            m_pTail = nullptr;
        rpEvent->m_pNext = nullptr;
    }
    return true;
}

// The player and the request flag play no part here: the last call decides.
void CLocalEventQueue::SetPause(bool bPause, uint8_t, bool)
{
    m_bPaused = bPause;
}

// Appends at the tail, so lines run in the order they were posted. Until GetEvent has taken them
// all, CanAdvance answers false.
void CLocalEventQueue::PostConsoleLine(const CQString& text)
{
    CEvent* pEvent = new CConsoleLineEvent(text);
    if (m_pTail)
        m_pTail->m_pNext = pEvent;
    else
        m_pHead = pEvent;
    m_pTail = pEvent;
}

//----------------------------------------------------------------------------
// The map start's view

CGameMapStart::CGameMapStart(CGameMap* pMap) : m_pMap(pMap)
{
}

// Gives back the reference taken over by the constructor, which adds none of its own.
CGameMapStart::~CGameMapStart()
{
    // The map owns the queue (or its bridge, which owns the queue).
    if (m_pMap)
        m_pMap->Release();
}

void CGameMapStart::UpdateFrame()
{
    m_pMap->AdvanceTime();
    m_pMap->UpdateObjects();
    // Read after the steps have run, so that decals, weather and roots all get the same, already
    // advanced time.
    const float fTime = m_pMap->GetTime();
    m_pMap->UpdateAnimatedDecals(fTime);
    m_pMap->UpdateWeather(fTime);
    m_pMap->UpdateSelectionRoot(fTime);
    m_pMap->UpdateSpareRoot(fTime);
    m_pMap->UpdateEarthRoot(fTime);
}

IWeatherEffect* CGameMapStart::GetWeatherEffect()
{
    return m_pMap->GetWeatherEffect();
}

// A size of 0 or less succeeds without allocating any terrain; the tileset name is not used.
bool CGameMapStart::CreateNew(int iSize, const char*)
{
    return iSize <= 0 || m_pMap->AllocTerrainArrays(16, iSize, iSize);
}

void CGameMapStart::GetExtent(float& fX, float& fY)
{
    fX = m_pMap->GetWorldWidth();
    fY = m_pMap->GetWorldHeight();
}

void CGameMapStart::SetEventQueue(IGameEventQueue* pQueue)
{
    // Setting the same queue again must do nothing: a second bridge around it would delete it a
    // second time.
    if (pQueue == m_pQueue)
        return;
    m_pQueue = pQueue;
    CMapEventQueue* pMapQueue = nullptr;
    if (pQueue) {
        // The two queue interfaces are unrelated, so the cast looks at the whole object. A
        // CLocalEventQueue implements both and is used as it is.
        pMapQueue = dynamic_cast<CMapEventQueue*>(pQueue);
        if (!pMapQueue)
            pMapQueue = new CBridgedEventQueue(pQueue);
        // The callback is in place before the map gets the queue. A null queue skips all this and
        // leaves the map without one.
        pMapQueue->SetCallback(&CGameMap::OnQueueCallback, m_pMap);
    }
    m_pMap->SetEventQueue(pMapQueue);
}

//----------------------------------------------------------------------------
// The factory

IGameMapStart* CGameMapFactory::CreateMap()
{
    CGameMap* pMap = new CGameMap;
    // CGameMapStart releases one reference in its destructor, so a new map needs this one first.
    pMap->AddRef();
    return new CGameMapStart(pMap);
}

IGameMapStart* CGameMapFactory::LoadMapFile(const char* pszPath)
{
    // Remembered because the load host below is a local object and must not stay current after
    // this method.
    IMapHost* pHost = IMapHost::GetCurrent();
    CMapFileLoadHost kLoadHost(pszPath ? pszPath : "");
    IMapHost::SetCurrent(&kLoadHost);
    CGameMap* pMap = CGameMap::LoadFile(pszPath);
    // The application's own adapter answers when no host is installed.
    IMapHost::SetCurrent(pHost && typeid(*pHost) != typeid(CBaseAppMapHost) ? pHost : nullptr);
    // Checked only after the host has been put back, so a failed load leaves the same host as a
    // successful one.
    if (!pMap)
        return nullptr;
    // The map is the application's current map, not the load's.
    if (IMapHost* pAfter = IMapHost::GetCurrent())
        pAfter->SetCurrentMap(pMap);
    // No AddRef here, unlike in CreateMap: the view takes over the reference that came with the
    // loaded map.
    return new CGameMapStart(pMap);
}

//----------------------------------------------------------------------------
// The host

void CGameAppMapUI::Lock()
{
    if (CGameUI* pUI = m_kApp.GetGameUI())
        pUI->Lock();
}

void CGameAppMapUI::Unlock()
{
    if (CGameUI* pUI = m_kApp.GetGameUI())
        pUI->Unlock();
}

void CGameAppMapUI::PostEvent(const char* pszName)
{
    if (CGameUI* pUI = m_kApp.GetGameUI())
        pUI->PostEvent(pszName);
}

void CGameAppMapUI::NotifyPauseChange(const CQStringW& strName, bool bPaused)
{
    m_kApp.NotifyPauseChange(strName, bPaused);
}

void CGameAppMapHost::EnterDeterministic()
{
    m_kApp.EnterDeterministic();
}

void CGameAppMapHost::LeaveDeterministic()
{
    m_kApp.LeaveDeterministic();
}

bool CGameAppMapHost::IsSphereVisible(const float* pfCentre, float fRadius)
{
    // A null centre counts as visible, without asking the application.
    return !pfCentre || m_kApp.IsSphereVisible(Point3(pfCentre[0], pfCentre[1], pfCentre[2]), fRadius);
}

int CGameAppMapHost::GetLocalPlayerSlot()
{
    return m_kApp.GetLocalPlayerSlot();
}

bool CGameAppMapHost::IsGameMap()
{
    return m_kApp.IsMapRunning();
}

IGameMapUI* CGameAppMapHost::GetUI()
{
    // The adapter lives as long as the host, but it is offered only while the application has an
    // interface, so callers must expect null.
    return m_kApp.GetGameUI() ? &m_UI : nullptr;
}

CQRandom* CGameAppMapHost::GetAppRandom()
{
    return m_kApp.GetRandom();
}

// False when the database, the section or the setting is missing.
bool CGameAppMapHost::GetFootprintSettingsId(CQSID& sidId)
{
    if (!g_Data)
        return false;
    CQVarObjectPtr spConsts = g_Data->GetSection(CQSID("footprints_consts", true));
    return spConsts && spConsts->GetSID(CQSID("settings_id", true), sidId, false);
}

NiTexture* CGameAppMapHost::GetShadowTexture()
{
    return GetModelServices().GetShadowDepthTexture();
}

void CGameAppMapHost::SetGeometryShader(NiGeometry* pkGeometry, const char* pszName)
{
    // The registry is tried first. With no geometry, no registry or a failed retrieval, the base
    // host handles the call.
    if (pkGeometry && NiShaderRegistry::GetRegistry() && NiShaderRegistry::RetrieveShader(pkGeometry, pszName, 0))
        return;
    IGameMapHost::SetGeometryShader(pkGeometry, pszName);
}
