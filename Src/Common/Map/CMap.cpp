/*
 * Sets up and tears down the game map and keeps its registers of ticked objects, ticked effects,
 * action names and globals to delete. Construction makes the map the host's current one, which is
 * how the static script error handler finds it later. Map ids and actor walks build on BaseMap:
 * ids pass through it first, and walks it must filter by distance are left to it. The destructor
 * empties what the other methods have registered.
 */
#include "Src/Common/Map/CMap.h"

#include <bit>
#include <cfloat>

#include "Src/Common/Map/CNodeObjectGrid.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapIdObject.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/NodeObject.h"
#include "Src/Common/World/SecondaryExplosionTime.h"
#include "engine/scene/collision/CQBroadphaseCollider.h"
#include "library/foundation/CQRandom.h"
#include "library/script/TScriptState.h"

CMap::CMap()
{
    m_xSpeed = g_fixpOne;
    m_xStep = FixpFromDouble(0.05);
    // The bits of m_xTargetTime are reinterpreted as a float, not converted, just as GetTime does;
    // a numeric conversion here would give a different time.
    m_fNextAutoReveal = std::bit_cast<float>(m_xTargetTime.m_uBits);
    m_xNextFlockTime = FixpFromInt(-1);
    m_pCollider = new CQBroadphaseCollider(2);
    // The hook is global and a handler already installed is kept. OnScriptError is static and
    // looks up the current map itself, so it is not tied to this instance.
    if (!g_pfnScriptErrorHook)
        g_pfnScriptErrorHook = &CMap::OnScriptError;
    // The class defaults of CMap's own record (BaseMap's construction could
    // only see BaseMap's).
    ReadClassDefaults();
    IMapHost* pHost = IMapHost::GetCurrent();
    if (pHost)
    {
        pHost->SetCurrentMap(this);
        m_uLastPingTick = pHost->GetTickCount();
    }
    uint32_t uSeed = 0;
    // The seed is set back to 0 on failure, whatever the host may have written into it.
    if (!(pHost && pHost->GetStartSeed(uSeed)))
        uSeed = 0;
    if (m_pRandom)
        m_pRandom->Seed(uSeed);
    // The old map's secondary explosions would hold back those of this one.
    ResetLastSecondaryExplosionTime();
}

CMap::~CMap()
{
    // Raised before anything is released, so that code reached from the steps below can tell that
    // the map is going.
    m_bTearingDown = true;
    // Node objects still waiting for their particles end with the map.
    EndLeftNodeObjects(*this);
    if (m_bPhysicsStarted)
        IMapWorld::Get().PhysicsMapEnd();
    for (CNodeObjectGrid*& rpGrid : m_apNodeGrids)
    {
        if (rpGrid)
            rpGrid->Clear();
        delete rpGrid;
        rpGrid = nullptr;
    }
    delete m_pCollider;
    m_pCollider = nullptr;
    // Each entry is the address of a global pointer. Nulling the global after the delete leaves
    // nothing dangling, and makes a second entry for the same global harmless.
    for (CQObject** ppGlobal : m_vecTeardownGlobals)
    {
        delete *ppGlobal;
        *ppGlobal = nullptr;
    }
    m_vecTeardownGlobals.clear();
    m_mapTickedEffects.clear();
    m_lstTicked.clear();
}

CMap::TProgressEventPoster& CMap::ProgressEventPoster()
{
    static TProgressEventPoster s_pfnPoster = nullptr;
    return s_pfnPoster;
}

void CMap::OnScriptError(const char* pszMessage)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    CMap* pMap = pHost ? DynamicCast(pHost->GetCurrentMap()) : nullptr;
    // The pending flag lets one message through and is then cleared, so further errors stay quiet
    // until it is raised again. It is cleared even when no poster is set.
    if (!pMap || !pMap->m_bScriptErrorPending)
        return;
    if (TProgressEventPoster pfnPost = ProgressEventPoster())
        pfnPost(pszMessage ? pszMessage : "", "lua");
    pMap->m_bScriptErrorPending = false;
}

CQObject* CMap::Create()
{
    return new CMap;
}

CBaseFaction* CMap::CreateFaction()
{
    // The game's faction class when it is registered.
    if (CBaseFaction* pFaction = CBaseFaction::DynamicCast(CreateObjectByName("CFaction")))
        return pFaction;
    return new CBaseFaction;
}

void CMap::AddObject(CQObject* pObject)
{
    m_lstTicked.push_back(pObject);
}

void CMap::RemoveObject(CQObject* pObject)
{
    OnObjectUnlinked(pObject);
    m_lstTicked.remove(pObject);
}

float CMap::GetTime()
{
    return std::bit_cast<float>(m_xTargetTime.m_uBits);
}

// Indices start at 1 and follow the order of first use: the first name gets 1, the next 2, and
// asking for the first again gives 1. Removing or reordering names would change indices already
// handed out.
uint32_t CMap::GetActionIndex(const CQSID& sidName)
{
    for (size_t i = 0; i < m_vecActionNames.size(); ++i)
        if (m_vecActionNames[i] == sidName)
            return static_cast<uint32_t>(i + 1);
    m_vecActionNames.push_back(sidName);
    return static_cast<uint32_t>(m_vecActionNames.size());
}

TFixp CMap::GetLogicTime()
{
    return m_xLogicTime;
}

TFixp CMap::GetGameSpeed()
{
    return m_xSpeed;
}

// Keeps the speed between 0.01 and 8: 0 becomes 0.01 and 20 becomes 8. A value that is not equal
// to itself takes the upper limit.
void CMap::SetGameSpeed(TFixp xSpeed)
{
    const TFixp xLow = FixpFromDouble(0.01);
    const TFixp xHigh = FixpFromUInt(8);
    if (xLow > xSpeed)
        m_xSpeed = xLow;
    else if (xSpeed > xHigh || xSpeed != xSpeed)
        m_xSpeed = xHigh;
    else
        m_xSpeed = xSpeed;
}

bool CMap::RegisterMapId(IMapIdObject* pObject)
{
    if (!BaseMap::RegisterMapId(pObject))
        return false;
    if (pObject->GetMapIdFlags() & IMapIdObject::MAPID_TICKED_EFFECT)
        m_mapTickedEffects[pObject->GetMapId()] = pObject;
    return true;
}

void CMap::UnregisterMapId(IMapIdObject* pObject)
{
    BaseMap::UnregisterMapId(pObject);
    if (!pObject)
        return;
    auto it = m_mapTickedEffects.find(pObject->GetMapId());
    // The entry goes only if it still points to this object; another one registered since under
    // the same id stays.
    if (it != m_mapTickedEffects.end() && it->second == pObject)
        m_mapTickedEffects.erase(it);
}

bool CMap::ForEachActor(TActorFunction pfnFunction, void* pUserData, const float* pfCentre, float fRadius,
                        uint8_t ucFaction)
{
    // FLT_MAX means no distance limit. Only then, and with a faction given, can the units be taken
    // straight from the faction lists.
    if (fRadius != FLT_MAX || ucFaction == 0)
        return BaseMap::ForEachActor(pfnFunction, pUserData, pfCentre, fRadius, ucFaction);
    static const TClassRecord* const s_pFactionRecord = FindClassByName("CFaction");
    // Faction 255 stands for all slots from 1 to FACTION_SLOTS; any other number, such as 3, gives
    // a loop over that one alone.
    const int iFirst = ucFaction == 255 ? 1 : ucFaction;
    const int iLast = ucFaction == 255 ? static_cast<int>(FACTION_SLOTS) : ucFaction;
    for (int i = iFirst; i <= iLast; i++)
    {
        CBaseFaction* pFaction = GetFaction(static_cast<uint8_t>(i));
        if (!pFaction || !s_pFactionRecord || !CQObject::IsKindOf(pFaction, s_pFactionRecord))
            continue;
        for (CQObject* pUnit : pFaction->GetUnits())
        {
            // A callback that answers true ends the whole walk, across the remaining factions too.
            if (pfnFunction(pUnit, pUserData))
                return true;
        }
    }
    return false;
}

// The map deletes the object in its destructor, so the pointer variable itself must outlive the
// map.
void CMap::RegisterGlobalForTeardown(CQObject** ppGlobal)
{
    m_vecTeardownGlobals.push_back(ppGlobal);
}

QCLASS_REGISTER_EX(CMap, BaseMap, "CMap", &CMap::Create)
