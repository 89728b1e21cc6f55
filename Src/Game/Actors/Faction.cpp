/*
 * Keeps what one player of a match owns: its actors sorted by role, the resource and unit point
 * counters, and the payments that fall due over time. Register files an actor under the roles its
 * variables and definition give it and charges its points; Unregister takes it out again and
 * queues those points, which Update hands back once their time has come. The unit list has to
 * change before the officer price is recomputed, because the price depends on how many such units
 * are listed. The map and its clock come from the current IMapHost, and questions about the local
 * player or multiplayer go to the installed IFactionHost. Interface events and the subscribed
 * listeners carry the changes outward.
 */
#include "Src/Game/Actors/Faction.h"

#include <lua.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <set>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/FixpVector.h"

namespace
{
CQSID FacKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Answers for as long as no other host is set, so Get can return a reference without a null case.
IFactionHost Facs_DefaultHost;
IFactionHost* Facs_pHost = nullptr;
// One counter for the listeners of every faction.
int Facs_iNextListenerId = 0;

BaseMap* FacCurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

TFixp FacLogicTime()
{
    BaseMap* pMap = FacCurrentMap();
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// A missing map counts as no mission, so callers then follow the rules of an ordinary match.
bool FacIsMissionKind(const BaseMap* pMap)
{
    return pMap && (pMap->GetKind() == FacKey("mission") || pMap->GetKind() == FacKey("special_location"));
}

int FacIntOf(CQVarObject& kObject, const char* pszName)
{
    int iValue = 0;
    kObject.GetInt(FacKey(pszName), iValue);
    return iValue;
}

CQString FacDefinitionName(const Actor& kActor)
{
    const CObjectDef* pDef = kActor.GetDefinition();
    return pDef ? pDef->GetIdText() : CQString("");
}

// Compares the whole definition name, case included; the explicit std::string makes this a
// comparison of text and not of pointers.
bool FacIsWorker(const Actor& kActor)
{
    const CQString strName = FacDefinitionName(kActor);
    return strName.GetText() && std::string(strName.GetText()) == "Worker";
}

// Building a std::string from a null pointer is undefined, so a string without text becomes the
// empty one here.
std::string FacNameText(const CQString& str)
{
    return str.GetText() ? str.GetText() : "";
}

// The group of the map when the player rules of registration hold: faction
// below 4, a unit, a "mission" map with faction 1 or a "special_location".
bool FacPlayerGroupsApply(const BaseMap* pMap, uint8_t ucIndex, Actor& kActor)
{
    if (!pMap || ucIndex >= 4 || !CastToUnit(&kActor))
        return false;
    // On a "mission" map just faction 1 passes; on a "special_location" factions 0 to 3 do.
    return (pMap->GetKind() == FacKey("mission") && ucIndex == 1) || pMap->GetKind() == FacKey("special_location");
}

// A group the map does not have is skipped, not created.
void FacGroupAdd(BaseMap& kMap, const char* pszGroup, uint32_t uHandle)
{
    if (CNamedGroup* pGroup = kMap.FindNamedGroup(pszGroup))
        pGroup->m_vecIds.push_back(static_cast<int32_t>(uHandle));
}

void FacGroupRemove(BaseMap& kMap, const char* pszGroup, uint32_t uHandle)
{
    if (CNamedGroup* pGroup = kMap.FindNamedGroup(pszGroup))
    {
        std::vector<int32_t>& vecIds = pGroup->m_vecIds;
        // Drops every copy of the handle, so an actor entered twice leaves no entry behind.
        vecIds.erase(std::remove(vecIds.begin(), vecIds.end(), static_cast<int32_t>(uHandle)), vecIds.end());
    }
}

template <class T>
void FacRemoveFrom(std::list<T, CQSTLAllocator<T>>& lst, T pValue)
{
    lst.remove(pValue);
}

const TFixp& FacQuarterSecond()
{
    static const TFixp s_x = FixpFromDouble(0.25);
    return s_x;
}
} // namespace

// ------------------------------------------------------------ the host

int IFactionHost::GetLocalPlayerSlot()
{
    return IGameObjectServices::Get().GetLocalPlayerSlot();
}

void IFactionHost::RebuildFog(BaseMap& kMap)
{
    kMap.ResetFogOfWar();
    kMap.BuildFogTexture();
}

void IFactionHost::RunProgram(Actor& kActor, const char* pszProgram)
{
    kActor.RunProgram(CQSID(pszProgram, true), nullptr);
}

IFactionHost& IFactionHost::Get()
{
    return Facs_pHost ? *Facs_pHost : Facs_DefaultHost;
}

void IFactionHost::SetCurrent(IFactionHost* pHost)
{
    Facs_pHost = pHost;
}

// ------------------------------------------------------------ the faction

CFaction::CFaction() : m_xTeamExpiry(-FixpFromBits(0x7F7FFFFFu)), m_xPointLag(FixpFromInt(10))
{
}

// Gives back the two references held here. The player force, the commander and the officers are
// plain pointers and are not released.
CFaction::~CFaction()
{
    if (m_pInitialForces)
        m_pInitialForces->Release();
    if (m_pAIBuildList)
        m_pAIBuildList->Release();
}

bool CFaction::LoadVars(CQVarObject& kSource)
{
    const bool bLoaded = CBaseFaction::LoadVars(kSource);
    // Restarts the stamp at generation 0 with the index in its low byte, read after the base has
    // loaded.
    m_uTeamStamp = GetIndex();
    return bLoaded;
}

bool CFaction::SaveVars(CQVarObject& kTarget)
{
    return CBaseFaction::SaveVars(kTarget);
}

void CFaction::Init(uint8_t ucIndex, const char* pszName)
{
    CBaseFaction::Init(ucIndex, pszName);
    m_uTeamStamp = ucIndex;
    // Puts the expiry far in the past, so a list gathered before Init no longer counts as fresh in
    // GetTeamTargets.
    m_xTeamExpiry = -FixpFromBits(0x7F7FFFFFu);
}

void CFaction::Post(const char* pszEvent, const std::vector<std::pair<std::string, double>>& args)
{
    IUIEvents::Send(pszEvent, args);
}

bool CFaction::IsLocalPlayers() const
{
    // Slot 0 means there is no local player; without the first test faction 0 would then pass for
    // the local one.
    return GetIndex() != 0 && GetIndex() == IFactionHost::Get().GetLocalPlayerSlot();
}

void CFaction::OnResChanged()
{
    CBaseFaction::OnResChanged();
    if (!IsLocalPlayers() || !IFactionHost::Get().IsLiveGame())
        return;
    CRes& kRes = GetRes();
    Post("RES_CHANGE", {{"argRes.res", kRes.m_iRes}, {"argRes.points", kRes.m_iPoints},
                        {"argRes.pointsMax", m_iMaxPoints}});
}

void CFaction::PostOfficer(const char* pszEvent, int iSlot, const Actor* pActor)
{
    if (!IsLocalPlayers())
        return;
    // Slots reach the interface counted from 1. The commander is passed as slot -1 and so arrives
    // as 0, while officer slot 0 arrives as 1.
    std::vector<std::pair<std::string, double>> args = {{"argSlot", iSlot + 1}};
    if (pActor)
        args.push_back({"argOfficer", static_cast<double>(pActor->CMapObject::GetHandle())});
    Post(pszEvent, args);
}

// Unlike the officer events this is not limited to the local player: a commander of any faction
// but 0 is reported once the lockstep game has started.
void CFaction::PostCommander(bool bDead)
{
    IFactionHost& kHost = IFactionHost::Get();
    if (!kHost.IsMultiplayer() || !kHost.IsLockstepStarted() || GetIndex() == 0)
        return;
    // Faction indices start at 1 and lockstep slots at 0, so faction 1 reads slot 0. A stored
    // value of 0 sends nothing.
    const int32_t iValue = kHost.GetLockstepPlayerValue(GetIndex() - 1);
    if (iValue != 0)
        Post("GL_COMMANDER", {{"argIndex", iValue}, {"argDead", bDead ? 1.0 : 0.0}});
}

void CFaction::PostWorkers()
{
    if (IsLocalPlayers())
        Post("WORKERS_UPDATE", {{"argWorkers", static_cast<double>(m_lstWorkers.size())}});
}

void CFaction::NotifyListeners(Actor* pActor, int iRegistered)
{
    // A copy: a handler may unsubscribe itself or others; an entry that is
    // gone by its turn is not called (its context may be gone too).
    const std::vector<TListener> vecListeners = m_vecListeners;
    // Walks the copy but checks each id against the live list. A listener added by a handler is
    // therefore first called at the next notification.
    for (const TListener& kListener : vecListeners)
    {
        const bool bSubscribed = std::any_of(m_vecListeners.begin(), m_vecListeners.end(),
                                             [&kListener](const TListener& k) { return k.m_iId == kListener.m_iId; });
        if (bSubscribed && kListener.m_pfnHandler)
            kListener.m_pfnHandler(pActor, iRegistered, kListener.m_pContext);
    }
}

// Expects an actor that is not registered yet, since the lists filled here are not searched for it
// first.
void CFaction::Register(Actor* pActor)
{
    if (!pActor)
        return;
    BaseMap* pMap = FacCurrentMap();
    // Comes before the price update at the end, which counts the units in this list and must
    // include the new one.
    GetUnits().push_back(pActor);
    const int iOfficer = FacIntOf(*pActor, "officer");
    const int iCommander = FacIntOf(*pActor, "commander");
    // With assignment switched off an officer takes no slot, and the commander branch refuses it
    // too because its "officer" value is not 0. It is still registered as a unit.
    if (m_bOfficerAssignment && iOfficer != 0)
    {
        // Takes the lowest free slot, so gaps are refilled: with slots 0 and 2 taken the next
        // officer gets 1. When all ten are taken the actor simply gets none.
        for (int i = 0; i < OFFICER_SLOTS; i++)
            if (!m_apOfficers[i])
            {
                m_apOfficers[i] = pActor;
                PostOfficer("UNIT_OFFICERREGISTER", i, pActor);
                break;
            }
    }
    else if (!m_pCommander && iOfficer == 0 && iCommander != 0)
    {
        m_pCommander = CastToUnit(pActor);
        PostOfficer("UNIT_OFFICERREGISTER", -1, pActor);
        PostCommander(false);
    }
    const uint32_t uHandle = pActor->CMapObject::GetHandle();
    if (FacPlayerGroupsApply(pMap, GetIndex(), *pActor))
    {
        FacGroupAdd(*pMap, "PlayerUnits", uHandle);
        if (iCommander != 0)
            FacGroupAdd(*pMap, "PlayerBosses", uHandle);
    }
    if (FacIsWorker(*pActor))
    {
        m_lstWorkers.push_back(pActor);
        PostWorkers();
    }
    CQVarObject* pDefVars = pActor->GetDefinitionVars();
    TFixp xRadar;
    // The presence of the variable decides, not its value.
    if (pDefVars && pDefVars->GetFixp(FacKey("radar_range"), xRadar))
        m_lstRadar.push_back(pActor);
    int iValue = 0;
    if (pDefVars && pDefVars->GetInt(FacKey("give_res"), iValue))
    {
        // An actor with its own period keeps it. Others copy the faction's period now, so a later
        // change of race does not alter the givers already registered.
        if (!pActor->HasVar(FacKey("res_tick_time")))
            pActor->SetFixp(FacKey("res_tick_time"), m_xResTick);
        m_lstGivers.push_back(pActor);
    }
    int iMaintain = 0;
    // Limits how many actors of one definition live at a time: the oldest make room for the
    // newest.
    if (pDefVars && pDefVars->GetInt(FacKey("maintain_count"), iMaintain))
    {
        std::vector<uint32_t>& vecGroup = m_mapMaintained[FacNameText(FacDefinitionName(*pActor))];
        // Dead and vanished members go first; otherwise they would use up places and a living
        // actor would be despawned for nothing. Handles are stored instead of pointers so that a
        // vanished member can be recognised.
        vecGroup.erase(std::remove_if(vecGroup.begin(), vecGroup.end(),
                                      [](uint32_t uMember) {
                                          CMapObject* pObject = CMapObject::DynamicCast(FindObjectByID(uMember));
                                          return !pObject || (pObject->GetStateBits() & CMapObject::STATE_DEAD);
                                      }),
                       vecGroup.end());
        // A count below 1 ends once the list is empty: there is no oldest
        // handle to drop.
        while (!vecGroup.empty() && static_cast<int>(vecGroup.size()) >= iMaintain)
        {
            CMapObject* pOldest = CMapObject::DynamicCast(FindObjectByID(vecGroup.front()));
            if (Actor* pOld = CastToActor(pOldest))
                IFactionHost::Get().RunProgram(*pOld, "PrgDespawn");
            // Erased here whether or not the handle still led to an actor, so each pass shortens
            // the list and the loop ends. With a limit of 3 and three living members, one is
            // despawned, two remain and the new actor makes three again.
            vecGroup.erase(vecGroup.begin());
        }
        vecGroup.push_back(uHandle);
    }
    // Listeners run when the role lists are complete but before the points are charged, so a
    // handler still sees the old point count.
    NotifyListeners(pActor, 1);
    const CObjectDef* pDef = pActor->GetDefinition();
    // Units on mission maps cost no points. Without a map the charge is made.
    if (!FacIsMissionKind(pMap) && pDef && pDef->m_kCost.m_iPoints != 0)
    {
        if (NetLogEnabled())
            LogPrintf("NET", "CFaction::Register (%d), \r\n", pDef->m_kCost.m_iPoints);
        SubRes(POINTS, pDef->m_kCost.m_iPoints);
    }
    if (iOfficer != 0)
        UpdateOfficerCost(pActor);
}

void CFaction::Unregister(Actor* pActor)
{
    BaseMap* pMap = FacCurrentMap();
    // While the map is being torn down nothing is unlisted, refunded or announced.
    if (!pActor || !pActor->GetMap() || !pMap || pMap->IsTearingDown())
        return;
    // Both roles are noted before the slots are cleared below, since afterwards the actor could no
    // longer be recognised as officer or commander.
    const bool bOfficer = std::find(std::begin(m_apOfficers), std::end(m_apOfficers), pActor) !=
                          std::end(m_apOfficers);
    const bool bCommander = m_pCommander && static_cast<Actor*>(m_pCommander) == pActor;
    // Listeners hear of the departure first, while the actor is still in the unit list and in its
    // slot, so IsCommanderOrOfficer still answers for it.
    NotifyListeners(pActor, 0);
    GetUnits().remove(pActor);
    const uint32_t uHandle = pActor->CMapObject::GetHandle();
    if (FacPlayerGroupsApply(pMap, GetIndex(), *pActor))
    {
        FacGroupRemove(*pMap, "PlayerUnits", uHandle);
        if (bCommander)
            FacGroupRemove(*pMap, "PlayerBosses", uHandle);
    }
    if (bCommander)
    {
        m_pCommander = nullptr;
        PostOfficer("UNIT_OFFICERGONE", -1, nullptr);
        PostCommander(true);
    }
    for (int i = 0; i < OFFICER_SLOTS; i++)
        if (m_apOfficers[i] == pActor)
        {
            m_apOfficers[i] = nullptr;
            PostOfficer("UNIT_OFFICERGONE", i, nullptr);
        }
    FacRemoveFrom(m_lstRadar, pActor);
    FacRemoveFrom(m_lstGivers, pActor);
    if (FacIsWorker(*pActor))
    {
        FacRemoveFrom(m_lstWorkers, pActor);
        PostWorkers();
    }
    const CObjectDef* pDef = pActor->GetDefinition();
    if (pDef && pDef->m_kCost.m_iPoints != 0)
    {
        const bool bLog = NetLogEnabled();
        if (bLog)
            LogPrintf("NET", "CFaction::Unregister::Refunding cache (%s), \r\n", FacDefinitionName(*pActor).GetText());
        const TFixp xNow = FacLogicTime();
        // Each point gets its own due time. With an empty queue, time 100 and a lag of 10, three
        // points fall due at 110, 110.25 and 110.5; a fourth point lost at the same moment follows
        // at 110.75.
        for (int i = 0; i < pDef->m_kCost.m_iPoints; i++)
        {
            TFixp xTime = xNow + m_xPointLag;
            // Keeps the queue ascending with at least a quarter second between entries, even if
            // the lag has been shortened meanwhile. Update looks only at the front and relies on
            // this order.
            if (!m_vecRefunds.empty() && m_vecRefunds.back() + FacQuarterSecond() > xTime)
                xTime = m_vecRefunds.back() + FacQuarterSecond();
            m_vecRefunds.push_back(xTime);
            if (bLog)
                LogPrintf("NET", "CFaction::Unregister::Refunding cache (%s), \r\n", FixpToText(xTime).GetText());
        }
    }
    // The actor has left the unit list by now, so the price is computed for one unit fewer.
    if (bOfficer)
        UpdateOfficerCost(pActor);
}

void CFaction::AddRes(int iWhich, int iAmount)
{
    if (iAmount == 0 || (iWhich != RES && iWhich != POINTS))
        return;
    CRes& kRes = GetRes();
    (iWhich == RES ? kRes.m_iRes : kRes.m_iPoints) += iAmount;
    kRes.OnChanged();
    // Only res has a ceiling here, and it is tested after points are added too. Adding 50 to 990
    // gives 1040, reports it, then cuts to 1000 and reports again.
    if (kRes.m_iRes > RES_CAP)
    {
        kRes.m_iRes = RES_CAP;
        kRes.OnChanged();
    }
}

// There is no floor: an amount larger than the counter leaves it negative.
void CFaction::SubRes(int iWhich, int iAmount)
{
    if (iAmount == 0 || (iWhich != RES && iWhich != POINTS))
        return;
    CRes& kRes = GetRes();
    (iWhich == RES ? kRes.m_iRes : kRes.m_iPoints) -= iAmount;
    kRes.OnChanged();
}

void CFaction::PayCost(const CRes& kCost)
{
    SubRes(RES, kCost.m_iRes);
    SubRes(POINTS, kCost.m_iPoints);
}

// Pays back at once, unlike the delayed points of Unregister. Res above the cap of AddRes is lost.
void CFaction::RefundCost(const CRes& kCost)
{
    AddRes(RES, kCost.m_iRes);
    AddRes(POINTS, kCost.m_iPoints);
}

void CFaction::PushResources(lua_State* pState)
{
    GetRes().PushToScript(pState);
    lua_pushnumber(pState, m_iMaxPoints);
    // Index -2 is the table that PushToScript left on the stack, below the number just pushed;
    // setfield pops the number, and the table stays on top for the caller.
    lua_setfield(pState, -2, "pointsMax");
}

bool CFaction::AddRadarUnit(Actor* pActor)
{
    if (!pActor || std::find(m_lstRadar.begin(), m_lstRadar.end(), pActor) != m_lstRadar.end())
        return false;
    m_lstRadar.push_back(pActor);
    return true;
}

int CFaction::CountUnitsOfDef(CQSID sidDefinition) const
{
    int nCount = 0;
    // The const_cast is there to reach the unit list, which is only read.
    for (CQObject* pObject : const_cast<CFaction*>(this)->GetUnits())
    {
        Actor* pActor = CastToActor(pObject);
        if (!pActor || pActor->GetDefinitionId() != sidDefinition)
            continue;
        // Construction sites are not counted.
        if (CQObject::IsKindOf(pActor, FindClassByName("CConstruction")))
            continue;
        nCount++;
    }
    return nCount;
}

bool CFaction::IsCommanderOrOfficer(const Actor* pActor) const
{
    // Needed for a right answer: empty officer slots hold null, so the search below would find a
    // null actor in one of them.
    if (!pActor)
        return false;
    if (m_pCommander && static_cast<const Actor*>(m_pCommander) == pActor)
        return true;
    return std::find(std::begin(m_apOfficers), std::end(m_apOfficers), pActor) != std::end(m_apOfficers);
}

int CFaction::GetOfficerCount() const
{
    return static_cast<int>(std::count_if(std::begin(m_apOfficers), std::end(m_apOfficers),
                                          [](const Actor* p) { return p != nullptr; }));
}

// Sets the res price of the actor's definition to the race's "Officer" price plus a surcharge that
// depends on how many units of that definition the faction has. Register and Unregister call it
// after changing the unit list.
void CFaction::UpdateOfficerCost(Actor* pActor)
{
    CObjectDef* pDef = pActor ? pActor->GetDefinition() : nullptr;
    if (!pDef || GetIndex() == 0 || GetRace() == 0)
        return;
    CQVarObjectPtr spRace = PvpSection(GetRace());
    int aiAdd[4] = {};
    CRes kOfficer;
    if (spRace)
    {
        spRace->GetInt4(FacKey("officer_costs_add"), aiAdd);
        CQString strOfficer;
        if (CQVarObjectPtr spCosts = spRace->GetChild(FacKey("unit_costs"), false);
            spCosts && spCosts->GetStr(strOfficer, FacKey("Officer")))
        {
            TTextCursor kCursor(strOfficer.GetText() ? strOfficer.GetText() : "");
            CRes::Parse(kCursor, kOfficer);
        }
    }
    // The table has four entries, so three or more units share the last one. With surcharges 0,
    // 50, 100, 200 and a base of 300, two units give 400 and five give 500.
    const int n = std::min(CountUnitsOfDef(pDef->m_kId), 3);
    // Written into the definition object and not into the actor, so whoever reads the price from
    // that object sees the new one. Its points stay as they were.
    pDef->m_kCost.m_iRes = aiAdd[n] + kOfficer.m_iRes;
    pDef->m_kCost.OnChanged();
}

// Looks the limit up in the "earth_spots" section by the name of the current map and remembers it.
// A stored 0 means not looked up yet; any other value is returned from then on, even if the map
// changes.
int CFaction::GetMaxOfficerSlots()
{
    if (m_iMaxOfficerSlots != 0)
        return m_iMaxOfficerSlots;
    IMapHost* pHost = IMapHost::GetCurrent();
    const CQString strPath = pHost ? pHost->GetCurrentMapPath() : CQString("");
    std::string strFull = FacNameText(strPath);
    std::string strLower = strFull;
    std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The file name without folder and extension, lower-cased.
    const size_t uSlash = strLower.find_last_of("/\\");
    // The folder is cut off before the extension is sought, so a dot in a folder name does no
    // harm.
    std::string strKey = uSlash == std::string::npos ? strLower : strLower.substr(uSlash + 1);
    const size_t uDot = strKey.find_last_of('.');
    if (uDot != std::string::npos)
        strKey.resize(uDot);
    // The whole path is searched, not just the last folder: "Maps/Missions/Foo.map" gives the key
    // "missions/foo", and "Maps/Foo.map" gives "foo".
    if (strLower.find("missions") != std::string::npos)
        strKey = "missions/" + strKey;
    // Stands when there is no section or no entry matches.
    int iSlots = 4;
    CQVarObjectPtr spSpots = g_Data ? g_Data->GetSection(FacKey("earth_spots")) : CQVarObjectPtr();
    if (spSpots)
    {
        CQVarIterator* pChain = nullptr;
        spSpots->CreateIterator(pChain);
        bool bFound = false;
        while (pChain && !bFound)
        {
            CQVarObjectPtr spEntry = spSpots->GetChild(pChain->GetName(), false);
            CQSID sidMap;
            // The key is lower-cased but the entry's text is not, so an entry with capitals in
            // "map" never matches.
            if (spEntry && spEntry->GetSID(FacKey("map"), sidMap, false) && FacNameText(sidMap.GetText()) == strKey)
            {
                spEntry->GetInt(FacKey("max_officerslots"), iSlots);
                bFound = true;
            }
            // The iterator stays put after a match, as the loop is about to end and the chain is
            // freed below.
            if (!bFound)
                CQVarIterator::NextVisible(pChain);
        }
        CQVarIterator::FreeChain(pChain);
    }
    m_iMaxOfficerSlots = iSlots;
    return m_iMaxOfficerSlots;
}

// Grants experience for a victim close to the commander. It needs a commander, a player force to
// receive it, and an enemy that carries "commander_xp_points".
void CFaction::AddCommanderXP(Actor* pVictim)
{
    if (!pVictim || !m_pCommander || !m_pPlayerForce)
        return;
    int iXP = 0;
    if (!IsEnemy(m_pCommander, pVictim) || !pVictim->GetInt(FacKey("commander_xp_points"), iXP))
        return;
    // Starts at zero, so without game data only a victim at the commander's very centre would
    // count.
    TFixp xRadius{};
    if (g_Data)
        g_Data->GetFixp(FacKey("unit_radius"), FacKey("commander_experience"), xRadius);
    Vec3 kOwn;
    Vec3 kOther;
    m_pCommander->GetCenter(kOwn);
    pVictim->GetCenter(kOther);
    // The distance runs from centre to centre, and a victim exactly on the radius still counts.
    if (Vec3Length(Vec3Sub(kOther, kOwn)) > xRadius)
        return;
    m_pPlayerForce->PostXPChanged(iXP);
}

void CFaction::AddGlobalUpgrade(int32_t iId)
{
    if (!HasGlobalUpgrade(iId))
        m_vecGlobalUpgrades.push_back(iId);
}

bool CFaction::HasGlobalUpgrade(int32_t iId) const
{
    return std::find(m_vecGlobalUpgrades.begin(), m_vecGlobalUpgrades.end(), iId) != m_vecGlobalUpgrades.end();
}

// Answers with the faction's own list while it is fresh, then with a fresh one of an ally, and
// gathers a new one only when neither exists. Allies who ask in turn thus share one rebuild. The
// reference may belong to another faction, and its contents change at the next rebuild, so use it
// at once.
CTargetList& CFaction::GetTeamTargets()
{
    const TFixp xNow = FacLogicTime();
    if (m_xTeamExpiry > xNow)
        return m_kTeamTargets;
    BaseMap* pMap = FacCurrentMap();
    // Team 0 means no team: such a faction neither borrows a list nor gathers from others.
    const uint8_t ucTeam = GetTeam();
    if (pMap && ucTeam != 0)
        for (uint8_t i = 1; i <= 12; i++)
        {
            CFaction* pOther = CFaction::DynamicCast(pMap->GetFaction(i));
            if (pOther && pOther != this && pOther->GetTeam() == ucTeam && pOther->m_xTeamExpiry > xNow)
                return pOther->m_kTeamTargets;
        }
    m_kTeamTargets.Clear();
    // The low byte holds the faction index and the bits above it count rebuilds. Faction 3 goes
    // from 3 to 259, then to 515, so stamps differ between factions as well as between rebuilds.
    m_uTeamStamp = (((m_uTeamStamp >> 8) + 1) << 8) | GetIndex();
    m_xTeamExpiry = xNow + g_fixpTwo;
    // Each enemy once per rebuild.
    std::set<uint32_t> setStamped;
    for (uint8_t i = 1; pMap && i <= 12; i++)
    {
        CFaction* pMember = CFaction::DynamicCast(pMap->GetFaction(i));
        if (!pMember || (pMember != this && (ucTeam == 0 || pMember->GetTeam() != ucTeam)))
            continue;
        for (CQObject* pObject : pMember->GetUnits())
        {
            Actor* pUnit = CastToActor(pObject);
            CTargetList* pList = pUnit ? pUnit->GetTargetList(false) : nullptr;
            if (!pList)
                continue;
            // Outdated sightings are dropped before reading, or they would live on in the shared
            // list for two more seconds.
            pList->RemoveExpired(xNow);
            for (const TTargetEntry& kEntry : pList->GetEnemies())
            {
                const uint32_t uHandle = kEntry.m_kTarget.m_uHandle;
                CMapObject* pEnemy = uHandle ? CMapObject::DynamicCast(FindObjectByID(uHandle)) : nullptr;
                // Insert reports false for a handle already taken, so an enemy seen by five units
                // is added once, from the first unit that lists it. Handles that no longer lead to
                // an actor are skipped.
                if (!CastToActor(pEnemy) || !setStamped.insert(uHandle).second)
                    continue;
                // Entries run out together with the list itself.
                m_kTeamTargets.AddEnemy(kEntry.m_kTarget, m_xTeamExpiry, false);
            }
        }
    }
    return m_kTeamTargets;
}

int CFaction::AddUnitListener(TUnitHandler pfnHandler, void* pContext)
{
    // Incremented before use, so the first id is 1.
    const int iId = ++Facs_iNextListenerId;
    m_vecListeners.push_back({iId, pfnHandler, pContext});
    return iId;
}

void CFaction::RemoveUnitListener(int iId)
{
    m_vecListeners.erase(std::remove_if(m_vecListeners.begin(), m_vecListeners.end(),
                                        [iId](const TListener& k) { return k.m_iId == iId; }),
                         m_vecListeners.end());
}

// Does two independent jobs: it pays the resource givers in passes more than one second apart, and
// hands back due unit points at every call.
void CFaction::Update(TFixp xNow)
{
    CRes& kRes = GetRes();
    if (xNow > m_xLastResTick + g_fixpOne)
    {
        // At the maximum the givers are skipped and their clocks stand still. One whose period has
        // run out meanwhile pays in the first pass after res drops below the maximum.
        if (kRes.m_iRes < m_iMaxRes)
            for (Actor* pGiver : m_lstGivers)
            {
                int iGive = 0;
                TFixp xPeriod{};
                if (!pGiver->GetInt(FacKey("give_res"), iGive) || !pGiver->GetFixp(FacKey("res_tick_time"), xPeriod))
                    continue;
                TFixp xLast{};
                // The first pass only starts the giver's clock; it pays after a full period has
                // gone by.
                if (!pGiver->GetFixp(FacKey("last_res_tick_time"), xLast))
                {
                    pGiver->SetFixp(FacKey("last_res_tick_time"), xNow);
                    continue;
                }
                if (xNow >= xLast + xPeriod)
                {
                    // Cut to the race's maximum, not to the cap of AddRes: 95 plus 10 with a
                    // maximum of 100 gives 100.
                    kRes.m_iRes = std::min(kRes.m_iRes + iGive, m_iMaxRes);
                    kRes.OnChanged();
                    // The next period runs from now and not from the moment the payment was due,
                    // so lateness is not made up.
                    pGiver->SetFixp(FacKey("last_res_tick_time"), xNow);
                }
            }
        m_xLastResTick = xNow;
    }
    // The front is the earliest entry. After a long step the loop returns several points in one
    // call.
    while (!m_vecRefunds.empty() && m_vecRefunds.front() < xNow)
    {
        if (NetLogEnabled())
            LogPrintf("NET", "CFaction::Update (%d), \r\n", 1);
        AddRes(POINTS, 1);
        m_vecRefunds.erase(m_vecRefunds.begin());
    }
}

void CFaction::SetRace(uint8_t ucRace)
{
    SetRaceData(ucRace);
}

void CFaction::SetRaceData(uint8_t ucRace)
{
    // Calls the base by name, because the SetRace of this class leads back here and would recurse
    // without end.
    CBaseFaction::SetRace(ucRace);
    // Race 0 has no section to read; limits and periods set earlier stay in force.
    if (ucRace == 0)
        return;
    CQVarObjectPtr spRace = PvpSection(ucRace);
    if (!spRace)
        return;
    // A race with its own period also restarts the pass timer of Update at the present map time.
    if (spRace->GetFixp(FacKey("res_tick_time"), m_xResTick))
        m_xLastResTick = FacLogicTime();
    spRace->GetInt(FacKey("max_res"), m_iMaxRes);
    spRace->GetInt(FacKey("unit_points"), m_iMaxPoints);
    spRace->GetFixp(FacKey("unit_point_lag_time"), m_xPointLag);
}

void CFaction::SetPlayerForce(CPlayerForce* pForce)
{
    m_pPlayerForce = pForce;
    // Clears the race first, so a null force leaves the faction at race 0.
    StoreRace(0);
    if (pForce)
        SetRaceData(static_cast<uint8_t>(pForce->GetRace()));
}

void CFaction::SetMissionBlob(const void* pData, uint32_t uLength)
{
    // The old copy goes even when nothing replaces it.
    m_vecMissionBlob.clear();
    if (pData && uLength)
    {
        const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
        m_vecMissionBlob.assign(pBytes, pBytes + uLength);
    }
}

void CFaction::SetTeam(uint8_t ucTeam)
{
    // The map's mask of the factions whose sight the local player shares,
    // bit (index - 1); factions 9 to 12 have none.
    BaseMap* pMap = FacCurrentMap();
    // Faction 3 gets the value 4. The mask is one byte wide, so indices above 8 get 0 and skip
    // both mask changes.
    const uint8_t ucBit = GetIndex() >= 1 && GetIndex() <= 8 ? static_cast<uint8_t>(1u << (GetIndex() - 1)) : 0;
    // Sight shared under the old team is withdrawn first and given again below if the new team
    // allows it.
    if (pMap && ucBit && (pMap->GetViewingMask() & ucBit))
    {
        pMap->SetViewingMask(static_cast<uint8_t>(pMap->GetViewingMask() & ~ucBit));
        IFactionHost::Get().RebuildFog(*pMap);
    }
    CBaseFaction::SetTeam(ucTeam);
    const int iLocal = IFactionHost::Get().GetLocalPlayerSlot();
    // Read after the new team is stored. When this faction is the local player's own, the teams
    // therefore match and it regains the bit removed above.
    CBaseFaction* pLocal = pMap && iLocal >= 1 && iLocal <= 12 ? pMap->GetFaction(static_cast<uint8_t>(iLocal)) : nullptr;
    if (ucBit && pLocal && ucTeam == pLocal->GetTeam() && !(pMap->GetViewingMask() & ucBit))
    {
        pMap->SetViewingMask(static_cast<uint8_t>(pMap->GetViewingMask() | ucBit));
        IFactionHost::Get().RebuildFog(*pMap);
    }
}

// The first rule that applies decides: mission maps and defeated factions have no computer player,
// then the map may forbid it, then the faction's own "ai" value counts. Without one, every faction
// except the local player's is driven in single player and none in multiplayer.
bool CFaction::IsAIEnabled(bool bCheckMap)
{
    BaseMap* pMap = FacCurrentMap();
    if (FacIsMissionKind(pMap) || IsDefeated())
        return false;
    int iValue = 0;
    // The map can only switch the computer player off; a value other than 0 leaves the decision to
    // the rules below.
    if (bCheckMap && pMap && pMap->GetInt(FacKey("ai"), iValue) && iValue == 0)
        return false;
    if (GetInt(FacKey("ai"), iValue))
        return iValue != 0;
    if (IFactionHost::Get().IsMultiplayer())
        return false;
    return GetIndex() != IFactionHost::Get().GetLocalPlayerSlot();
}

void CFaction::WriteChecksum(CQVarObject& kTarget, bool bDetailed)
{
    kTarget.SetInt(FacKey("res"), GetRes().m_iRes);
    kTarget.SetInt(FacKey("points"), GetRes().m_iPoints);
    kTarget.SetInt(FacKey("units"), static_cast<int>(GetUnits().size()));
    if (!bDetailed)
        return;
    kTarget.SetInt(FacKey("refunds"), static_cast<int>(m_vecRefunds.size()));
    kTarget.SetInt(FacKey("givers"), static_cast<int>(m_lstGivers.size()));
}

bool CFaction::IsDefeated()
{
    // Faction 12 is never defeated, whatever units it has.
    if (GetIndex() == 12)
        return false;
    // A human player who has left is beaten even with living units.
    if ((GetFlags() & FACTION_HUMAN) && (GetFlags() & FACTION_EXITED))
        return true;
    for (CQObject* pObject : GetUnits())
    {
        CMapObject* pUnit = CMapObject::DynamicCast(pObject);
        // One living unit is enough. Dead ones still listed do not count, and a faction without
        // units is defeated.
        if (pUnit && !(pUnit->GetStateBits() & CMapObject::STATE_DEAD))
            return false;
    }
    return true;
}

void CFaction::SetAIBuildList(CQVarTree* pList)
{
    // The new reference is taken before the old one is released; setting the same list again could
    // otherwise destroy it in between.
    if (pList)
        pList->AddRef();
    if (m_pAIBuildList)
        m_pAIBuildList->Release();
    m_pAIBuildList = pList;
}

QCLASS_REGISTER(CFaction, CBaseFaction)
