// The script module "map": the end of a mission (outcome, music, points and
// statistics of the profile) and the mission's reward items.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Collisions/FreePlaceSearch.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Script/MapLua.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarObject.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"

namespace
{
// Must stay equal to the length of the array that ComputeOutcomeStats fills, since the team flags
// and the values are walked with the same index.
constexpr int MISSION_PLAYER_SLOTS = 6;

// Reads a key of the "pvp" section. Without loaded game data the default is the result, so each
// caller picks the value that stands for a rule being off.
int PvpValue(const char* pszKey, int iDefault)
{
    int iValue = iDefault;
    if (g_Data)
        g_Data->GetInt(CQSID(pszKey, true), CQSID("pvp", true), iValue);
    return iValue;
}

// Narrows without wrapping: 2147483647 + 1 arrives here as a 64-bit 2147483648 and leaves as
// 2147483647, where a plain cast would turn it negative.
int SaturatedInt(int64_t iValue)
{
    return static_cast<int>(std::clamp<int64_t>(iValue, INT32_MIN, INT32_MAX));
}

// Adds to an integer of the object, in 64 bits and saturated on the way
// back.
void AddToProfileInt(CQVarObject& kObject, const CQSID& sidName, int64_t iDelta)
{
    const int64_t iOld = kObject.GetIntDefault(sidName, 0);
    kObject.SetInt(sidName, SaturatedInt(iOld + iDelta));
}

// The multiplayer points of the outcome.
int64_t MissionPoints(bool bWin, CBaseFaction* pLocal, BaseMap* pMap, int nPlayers)
{
    // A win pays a flat amount. A loss starts from its own amount and can earn one of two bonuses
    // for a high building score in a long enough game.
    if (bWin)
        return PvpValue("winpoints", 0);
    const int64_t iLoss = PvpValue("losspoints", 0);
    if (!pLocal)
        return iLoss;
    // Half the players, rounded up, scales the time limits: 2 players give 1, 3 give 2 and 6 give
    // 3. A count of zero or less gives 1, so the limits do not vanish.
    const int64_t m = nPlayers > 0 ? (static_cast<int64_t>(nPlayers) + 1) / 2 : 1;
    const int64_t t = pMap ? FixpToIntTrunc(pMap->GetLogicTime()) : 0;
    CFaction* pFaction = CFaction::DynamicCast(pLocal);
    const int64_t s = pFaction ? pFaction->m_uBuildingScore : 0;
    // The "give2" step is tested before "give1" and returns at once, so a loss that meets both
    // gets the "give2val" bonus alone. Score and time must both reach their limits; a high score
    // in a game that ended too early falls through to the next test.
    if (s >= PvpValue("give2", 0) && t >= m * PvpValue("give2time", 0))
        return iLoss + PvpValue("give2val", 0);
    if (s >= PvpValue("give1", 0) && t >= m * PvpValue("give1time", 0))
        return iLoss + PvpValue("give1val", 0);
    return iLoss;
}

// Each statistic grows by the local player's value in percent of the
// same-team average.
void AddTeamStatistics(IMapScriptHost& kHost, CBaseFaction* pLocal, CQVarObject& kStats)
{
    // Marks the slots whose named force has a faction on the local player's team. An empty slot, a
    // force without a name or a missing local faction leaves the flag false.
    bool abTeam[MISSION_PLAYER_SLOTS] = {};
    int n = 0;
    for (int i = 0; i < MISSION_PLAYER_SLOTS; ++i) {
        CPlayerForce* pForce = kHost.GetPlayerForce(i);
        CBaseFaction* pFaction = pForce && !pForce->GetName().IsEmpty() ? pForce->GetFaction() : nullptr;
        abTeam[i] = pFaction && pLocal && pFaction->GetTeam() == pLocal->GetTeam();
        n += abTeam[i] ? 1 : 0;
    }
    // With fewer than two team members there is no average to compare with; nothing is added then,
    // not even to "count".
    if (n < 2)
        return;
    // The loop number serves twice: as the statistic kind asked of the host and as the numeric id
    // under which the percentages add up.
    for (int j = 1; j <= 6; ++j) {
        int64_t aiValues[MISSION_PLAYER_SLOTS] = {};
        kHost.ComputeOutcomeStats(j, aiValues);
        int64_t iSum = 0;
        for (int i = 0; i < MISSION_PLAYER_SLOTS; ++i)
            if (abTeam[i])
                iSum += aiValues[i];
        // Slot 0 is the local player's. With team values 30 and 10 the average is 20 and r becomes
        // 30 * 100 / 20 = 150. An average of zero keeps r at 100, which also avoids the division
        // by zero.
        const int64_t iAverage = iSum / n;
        int64_t r = 100;
        if (iAverage != 0)
            r = aiValues[0] * 100 / iAverage;
        AddToProfileInt(kStats, CQSID::FromNumber(j), r);
    }
    // Grows once per game that entered the sums above, so a stored sum divided by this count is
    // the mean percentage.
    AddToProfileInt(kStats, CQSID("count", true), 1);
}

// Ends the mission and books the outcome. The early return while the host reports an ended mission
// keeps a second call from paying the points and counting the game again, so EndMission comes
// before all the bookkeeping.
int ScriptSetPlayerWin(lua_State* L)
{
    IMapScriptHost& kHost = IMapScriptHost::Get();
    if (kHost.IsMissionEnded())
        return 0;
    // The last argument passed decides the outcome, not the first. By Lua's rules nil and false
    // mean defeat and every other value, the number 0 included, means victory.
    const bool bWin = lua_toboolean(L, lua_gettop(L)) != 0;
    kHost.EndMission(bWin);
    kHost.PlayNextMusicTrack(bWin ? "data/sounds/music/victory/" : "data/sounds/music/defeat/");
    if (kHost.HasLobby() && kHost.HasCompetitionRecord())
        kHost.ReportOutcome(bWin);

    BaseMap* pMap = MapLua::CurrentMap();
    const int iSlot = IGameObjectServices::Get().GetLocalPlayerSlot();
    // The slot is checked against 1 to 12 before it is narrowed to a byte; a larger number would
    // otherwise wrap onto another faction. Without a map or a valid slot the local faction is
    // null, and the steps below cope with that.
    CBaseFaction* pLocal = pMap && iSlot >= 1 && iSlot <= 12 ? pMap->GetFaction(static_cast<uint8_t>(iSlot)) : nullptr;
    IPlayerAccount* pAccount = GetLocalPlayerAccount();
    CQVarObject* pProfile = pAccount ? pAccount->GetUserData() : nullptr;
    const int iKind = kHost.GetGameKind();

    // Points are booked for game kinds 1 and 2, and for kind 0 when there is a lobby that is not
    // the online service's. Other kinds skip the points and the item offer but still reach the
    // statistics.
    if (pProfile && (iKind == 1 || iKind == 2 || (iKind == 0 && kHost.HasLobby() && !kHost.HasOnlineLobby()))) {
        const int64_t b = pProfile->GetIntDefault(CQSID("bpoints", true), 0);
        const int64_t g = MissionPoints(bWin, pLocal, pMap, kHost.GetPlayerCount());
        // Clamped both ways: a negative sum is no points, not the most.
        const int64_t iMax = PvpValue("maxpoints", 99);
        // With "maxpoints" 99, a balance of 95 plus 10 is stored as 99, and 3 minus 8 as 0. The
        // inner max keeps the upper bound from falling below zero, because std::clamp is undefined
        // when its bounds are crossed.
        pProfile->SetInt(CQSID("bpoints", true), SaturatedInt(std::clamp<int64_t>(b + g, 0, std::max<int64_t>(iMax, 0))));
        if (bWin)
            kHost.FillPVPItemOffer();
    }

    CQVarObjectPtr spStats = pProfile ? pProfile->GetChild(CQSID("stats", true), true) : CQVarObjectPtr();
    if (spStats) {
        AddTeamStatistics(kHost, pLocal, *spStats);
        if (kHost.IsGameKind12()) {
            AddToProfileInt(*spStats, CQSID("pvp_games_count", true), 1);
            AddToProfileInt(*spStats, CQSID("pvp_games_duration", true), pMap ? FixpToInt(pMap->GetLogicTime()) : 0);
        }
        if (kHost.IsMultiplayerQueue()) {
            const int iRace = pLocal ? pLocal->GetRace() : 0;
            AddToProfileInt(*spStats, CQSID(iRace == 3 ? "aliens" : iRace == 1 ? "humans" : "mutants", true), 1);
        }
    }
    kHost.SaveSettings();
    return 0;
}

// Replaces the contents of the account's "MISSION" slots with items rolled for the current map,
// whose number is taken from the map's file name.
int ScriptGiveMissionRewards(lua_State* /*L*/)
{
    IPlayerAccount* pAccount = GetLocalPlayerAccount();
    if (!pAccount)
        return 0;
    IMapScriptHost& kHost = IMapScriptHost::Get();
    const CQString strTitle = PathGetTitle(kHost.GetMapFileName());
    // atoi reads the leading digits, so the title "12_night" gives mission 12, while a title that
    // starts with a letter gives 0 and ends the function.
    const int iMission = std::atoi(strTitle.GetText());
    if (iMission == 0)
        return 0;
    // Cleared after the mission number has been accepted, so a map without a number leaves the
    // slots as they were, and before the roll, so that earlier rewards do not take up the places.
    pAccount->ClearSlots("MISSION");
    std::vector<CQSID> items;
    kHost.RollRewardItems(iMission, items);
    const CQSID sidMission("MISSION", true);
    for (const CQSID& sidItem : items)
        pAccount->PutItemInFreeSlot(sidMission, sidItem);
    // Sent even when the roll gave no items, because the slots were emptied in any case.
    IUIEvents::Send("ITEM_PICKED", {});
    return 0;
}

// Every alive unit of the faction at full health and power.
void RestoreFactionUnits(CBaseFaction& kFaction)
{
    // The hull value is the measure of full health here. Dead actors are passed over, so this call
    // does not bring anyone back; RefillForces makes replacements for them.
    for (CQObject* pObject : kFaction.GetUnits()) {
        Actor* pActor = Actor::DynamicCast(pObject);
        if (!pActor || pActor->IsDead())
            continue;
        pActor->SetHealth(pActor->GetHull());
        pActor->SetPower(pActor->GetMaxPower());
    }
}

// The actor merely picks the faction: all its living units are restored, not just the one passed
// in. An argument that is no actor, or an actor without a faction, changes nothing.
int ScriptFullRestoreAllUnits(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (CBaseFaction* pFaction = pActor ? pActor->GetFactionObject() : nullptr)
        RestoreFactionUnits(*pFaction);
    return 0;
}

int ScriptDamageUnit(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    TFixp xDamage = g_fixpZero;
    const bool bDamage = MapLua::ReadFixp(L, 2, xDamage);
    // Raises the argument error and does not return when the value is no number. It stands ahead
    // of the actor test, so a bad damage value is reported even if the unit is already gone.
    if (!bDamage)
        luaL_checknumber(L, 2);
    if (!pActor || pActor->IsDead())
        return 0;
    // The reaction is created while the unit is known to be alive, since the damage that follows
    // may kill it. An unknown or absent name gives a null id and no reaction.
    const CQSID sidReact = MapLua::ReadExistingId(L, 3);
    if (!sidReact.IsNull())
        CreateReact(pActor, sidReact, g_fixpZero, false);
    // The reference taken here keeps the damage object valid for the whole of TakeDamage, whatever
    // references are taken and dropped inside it; Release then gives it up.
    TDamageInfo* pDamage = new TDamageInfo(nullptr, xDamage, CQSID(), nullptr);
    pDamage->AddRef();
    pActor->TakeDamage(pDamage);
    pDamage->Release();
    return 0;
}

// The local player's alive units per definition: "Trooper:3|Commander".
int ScriptDumpPlayerForce(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const int iSlot = IGameObjectServices::Get().GetLocalPlayerSlot();
    CBaseFaction* pLocal = pMap && iSlot >= 1 && iSlot <= 12 ? pMap->GetFaction(static_cast<uint8_t>(iSlot)) : nullptr;
    if (!pLocal)
        return 0;
    CQVarList* pCounts = new CQVarList;
    // The smart pointer owns the list and the raw pointer beside it is just a way to reach it, so
    // pCounts must not be used after spCounts has gone.
    CQVarObjectPtr spCounts(pCounts);
    for (CQObject* pObject : pLocal->GetUnits()) {
        Unit* pUnit = Unit::DynamicCast(pObject);
        if (!pUnit || pUnit->IsDead())
            continue;
        const CQSID sidDef = pUnit->GetDefinitionId();
        // A definition met for the first time starts from the default 0, so three units of one
        // kind step its count through 1, 2 and 3.
        pCounts->SetInt(sidDef, pCounts->GetIntDefault(sidDef, 0) + 1);
    }
    CQString strText;
    CQVarIterator* pChain = nullptr;
    pCounts->CreateIterator(pChain);
    while (pChain) {
        int iCount = 0;
        pCounts->GetInt(pChain->GetName(), iCount);
        CQString strEntry = pChain->GetName().GetText();
        if (iCount >= 2)
            strEntry.Format("%s:%d", pChain->GetName().GetText().GetText(), iCount);
        // The separator goes in front of each entry but the first, which leaves no stray "|" at
        // either end.
        if (!strText.IsEmpty())
            strText.Append("|");
        strText.Append(strEntry.GetText());
        CQVarIterator::NextVisible(pChain);
    }
    // A player without living units yields an empty text, while a missing local faction returned
    // no result at all; a script can tell the two apart.
    lua_pushstring(L, strText.GetText());
    return 1;
}

// Null stands for three cases alike: no map, an argument that is no text, and a name without an
// area. The functions that use it answer each of them with no results.
CMissionArea* ReadMissionArea(lua_State* L, int iIndex)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const char* pszName = MapLua::ReadText(L, iIndex);
    return pMap && pszName ? pMap->FindMissionArea(pszName) : nullptr;
}

// The exploration byte holds factions 1 to 8: later ones change nothing.
int ScriptExploreArea(lua_State* L)
{
    CMissionArea* pArea = ReadMissionArea(L, 1);
    if (!pArea)
        return 0;
    const int iFaction = MapLua::ReadTruncated(L, 2);
    if (iFaction >= 1 && iFaction <= 8)
        pArea->ForEachCell(&ExploreCell, iFaction);
    // True means that the area was found, not that a cell changed: faction 9, or an argument that
    // is no number and so reads as 0, also ends here.
    lua_pushboolean(L, 1);
    return 1;
}

// Opening or closing an area counts once, however often it is asked.
int ScriptRevealArea(lua_State* L)
{
    CMissionArea* pArea = ReadMissionArea(L, 1);
    if (!pArea)
        return 0;
    const bool bOpen = lua_toboolean(L, 2) != 0;
    // The stored flag is compared before any cell is touched and updated together with the cells.
    // Asking twice for an open area runs RevealCell once per cell; changing the cells without the
    // flag would break that.
    if (bOpen != pArea->IsRevealed()) {
        pArea->ForEachCell(&RevealCell, bOpen ? 1 : 0);
        pArea->SetRevealed(bOpen);
    }
    lua_pushboolean(L, 1);
    return 1;
}

// Nested tables deeper than this are left out: a table that holds itself
// would never end.
constexpr int MISSION_TABLE_DEPTH = 16;

// The table at the index into the object: nested tables become children,
// number keys numeric ids, text keys names, numbers and texts values (whole
// numbers as ints).
void CopyMissionTable(lua_State* L, int iIndex, CQVarObject& kTarget, int iDepth)
{
    // Each level keeps a key and a value on the Lua stack while it descends. Depths 0 to 16 make
    // 17 levels and up to 34 slots, more than the 20 Lua guarantees to a C function, so room is
    // requested at every level.
    if (iDepth > MISSION_TABLE_DEPTH || !lua_checkstack(L, 3))
        return;
    // The nil and the keys pushed below move the top, so a relative index would soon point
    // elsewhere. For a nested table passed as -1 with five values on the stack, the fixed index is
    // 5.
    iIndex = iIndex < 0 ? lua_gettop(L) + iIndex + 1 : iIndex;
    lua_pushnil(L);
    while (lua_next(L, iIndex) != 0) {
        CQSID sidKey;
        // The exact type is tested because lua_tostring changes a number key into a text in place,
        // and lua_next then fails on the altered key. Number keys are therefore read with
        // lua_tonumber alone.
        if (lua_type(L, -2) == LUA_TNUMBER) {
            const double dKey = lua_tonumber(L, -2);
            // The range is tested first since casting a double outside the int range is undefined.
            // Key 3 is taken; 2.5 and -1 leave the id null.
            if (dKey >= 0 && dKey <= 0x7FFFFFFF && dKey == static_cast<double>(static_cast<int32_t>(dKey)))
                sidKey = CQSID::FromNumber(static_cast<int32_t>(dKey));
        } else if (lua_type(L, -2) == LUA_TSTRING) {
            sidKey = CQSID(lua_tostring(L, -2), true);
        }
        // Entries with an unusable key are skipped without an error. The same goes for values of
        // other types, such as booleans and functions, which none of the branches below stores.
        if (!sidKey.IsNull()) {
            if (lua_istable(L, -1)) {
                if (CQVarObjectPtr spChild = kTarget.GetChild(sidKey, true))
                    CopyMissionTable(L, -1, *spChild, iDepth + 1);
            } else if (lua_type(L, -1) == LUA_TNUMBER) {
                const double dValue = lua_tonumber(L, -1);
                // The value 5 is stored as an int and 2.5 as a fixp. A whole number beyond 32 bits
                // takes the fixp way too.
                if (dValue >= INT32_MIN && dValue <= INT32_MAX && dValue == static_cast<double>(static_cast<int32_t>(dValue)))
                    kTarget.SetInt(sidKey, static_cast<int32_t>(dValue));
                else
                    kTarget.SetVar(sidKey, fixp(ScriptNumberToFixp(dValue)));
            } else if (lua_type(L, -1) == LUA_TSTRING) {
                kTarget.SetVar(sidKey, str(CQString(lua_tostring(L, -1))));
            }
        }
        // Removes the value and leaves the key on top, which lua_next needs to find the following
        // entry.
        lua_pop(L, 1);
    }
}

int ScriptSaveUserData(lua_State* L)
{
    IPlayerAccount* pAccount = GetLocalPlayerAccount();
    CQVarObject* pProfile = pAccount ? pAccount->GetUserData() : nullptr;
    // Must be a real text: a number is refused here, although Lua would convert it.
    const char* pszKey = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (!pProfile || !pszKey || !*pszKey || !lua_istable(L, 2))
        return 0;
    const CQSID sidKey(pszKey, true);
    // The old entry goes first, so that keys missing from the new table do not survive from the
    // previous save. Storing {a = 1} over {a = 2, b = 3} leaves just a.
    pProfile->RemoveVar(sidKey);
    if (CQVarObjectPtr spEntry = pProfile->GetChild(sidKey, true))
        CopyMissionTable(L, 2, *spEntry, 0);
    pAccount->Save();
    return 0;
}

// Strikes the alive units inside the area, of one faction or of all.
int ScriptDamageUnitsInArea(lua_State* L)
{
    CMissionArea* pArea = ReadMissionArea(L, 1);
    TFixp xDamage = g_fixpZero;
    // The error is raised before the vector below exists, because Lua may leave the function by
    // longjmp, which runs no destructors.
    if (!MapLua::ReadFixp(L, 2, xDamage))
        luaL_checknumber(L, 2);
    BaseMap* pMap = MapLua::CurrentMap();
    if (!pArea || !pMap)
        return 0;
    int iFirst = 1;
    int iLast = 12;
    // Absent, nil and 0 all keep the range 1 to 12; 3 narrows it to 3 alone, and -1 or 13 ends the
    // call without striking anyone.
    if (!MapLua::IsAbsent(L, 3)) {
        const int iFaction = MapLua::ReadTruncated(L, 3);
        if (iFaction < 0 || iFaction > 12)
            return 0;
        if (iFaction != 0)
            iFirst = iLast = iFaction;
    }
    const CQSID sidReact = MapLua::ReadExistingId(L, 4);
    TFixp xPenetration = g_fixpZero;
    MapLua::ReadFixp(L, 5, xPenetration);

    // Targets are gathered first and struck afterwards, so that a death or a reaction cannot alter
    // a faction's unit list while it is being walked.
    std::vector<Actor*> struck;
    for (int iFaction = iFirst; iFaction <= iLast; ++iFaction) {
        CBaseFaction* pFaction = pMap->GetFaction(static_cast<uint8_t>(iFaction));
        if (!pFaction)
            continue;
        for (CQObject* pObject : pFaction->GetUnits()) {
            Actor* pActor = Actor::DynamicCast(pObject);
            if (!pActor || pActor->IsDead())
                continue;
            const Vec3& kPos = pActor->GetPosition();
            // The coordinates hold the bit pattern of a float, so the bits are reinterpreted and
            // not converted by value; a numeric cast of m_uBits would give a wholly different
            // position.
            if (pArea->PointInPolygon(std::bit_cast<float>(kPos.x.m_uBits), std::bit_cast<float>(kPos.y.m_uBits), true))
                struck.push_back(pActor);
        }
    }
    for (Actor* pActor : struck) {
        if (!sidReact.IsNull())
            CreateReact(pActor, sidReact, g_fixpZero, false);
        // Each target gets its own parameter list and damage object. A penetration of zero or less
        // passes null, and the local reference to a list is dropped as soon as the damage object
        // has been built with it.
        CQVarList* pParams = nullptr;
        if (xPenetration > g_fixpZero) {
            pParams = new CQVarList;
            pParams->AddRef();
            pParams->SetVar(CQSID("penetration", true), fixp(xPenetration));
        }
        TDamageInfo* pDamage = new TDamageInfo(nullptr, xDamage, CQSID(), pParams);
        if (pParams)
            pParams->Release();
        pDamage->AddRef();
        pActor->TakeDamage(pDamage);
        pDamage->Release();
    }
    return 0;
}

// A number or a numeric text; the default for anything else.
int ReadMissionInt(lua_State* L, int iIndex, int iDefault)
{
    if (lua_type(L, iIndex) != LUA_TNUMBER && lua_type(L, iIndex) != LUA_TSTRING)
        return iDefault;
    // Keeps a text that does not read as a number from turning into 0: "7" gives 7 and 7.9 also
    // gives 7, while "abc" gives the default.
    if (lua_type(L, iIndex) == LUA_TSTRING && !lua_isnumber(L, iIndex))
        return iDefault;
    return FixpToIntTrunc(ScriptNumberToFixp(lua_tonumber(L, iIndex)));
}

int ScriptGiveItem(lua_State* L)
{
    // Missing arguments are passed on as drop -1 and faction 0; this function does not refuse them
    // itself.
    const int iDrop = ReadMissionInt(L, 1, -1);
    const int iFaction = ReadMissionInt(L, 2, 0);
    // Anything but a boolean counts as true, so the flag is turned off by an explicit false and
    // not by nil or 0.
    const bool bLocalOnly = lua_type(L, 3) == LUA_TBOOLEAN ? lua_toboolean(L, 3) != 0 : true;
    if (CGameData* pData = CGameData::Get())
        pData->PickUpItem(iDrop, iFaction, bLocalOnly, true);
    return 0;
}

// The registrars are objects at namespace scope and are constructed during static initialization,
// so no function in these sources has to call them. The two texts are the module and the name
// under which a script finds the function.
const TScriptRegistrar s_MapDamageUnitsInArea({"map", "DamageUnitsInArea", nullptr, &ScriptDamageUnitsInArea, nullptr});
const TScriptRegistrar s_MapGiveItem({"map", "GiveItem", nullptr, &ScriptGiveItem, nullptr});
const TScriptRegistrar s_MapSaveUserData({"map", "SaveUserData", nullptr, &ScriptSaveUserData, nullptr});
// The current map as a CMap, the type that holds the initial forces. Its callers test the result
// for null before they use it.
CMap* MissionMap()
{
    return CMap::DynamicCast(MapLua::CurrentMap());
}

// The local player's faction index when it is there; 0 otherwise.
int MissionLocalSlot()
{
    BaseMap* pMap = MapLua::CurrentMap();
    const int iSlot = IGameObjectServices::Get().GetLocalPlayerSlot();
    // Zero doubles as "no local player", which lets callers use the result directly as a
    // condition; valid indexes start at 1.
    return pMap && iSlot >= 1 && iSlot <= 12 && pMap->GetFaction(static_cast<uint8_t>(iSlot)) ? iSlot : 0;
}

// "teleport_officer_" and the unit's race when that id exists, else
// "reinforce".
CQSID ReinforceReaction(Actor& kActor)
{
    CQSID sidRace;
    kActor.GetSID(CQSIDLookup("race"), sidRace, false);
    if (!sidRace.IsNull()) {
        CQString strId;
        strId.Format("teleport_officer_%s", sidRace.GetText().GetText());
        // Looks the id up without making it, so a null result tells that no such reaction name is
        // known. A race called "x" is tried as "teleport_officer_x" before the general reaction is
        // used.
        const CQSID sidReact = CQSIDLookup(strId.GetText());
        if (!sidReact.IsNull())
            return sidReact;
    }
    return CQSID("reinforce", true);
}

// The placement test of a reinforcement: the unit does not block itself.
int NotTheNewUnit(int /*iQuery*/, CMapObject* pObject, void* pData)
{
    // The search hands back the pointer given to it as user data, so a caller must pass the very
    // object it is placing; 0 makes the search ignore that object and 1 lets any other count.
    return pObject == pData ? 0 : 1;
}

// Heals the faction's living units, then goes through its initial forces, where the key is a
// unit's handle and the value its definition. Each member that is dead or no longer found is made
// anew near the calling actor, and its entry moves to the new handle.
int ScriptRefillForces(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    CBaseFaction* pFaction = pActor ? pActor->GetFactionObject() : nullptr;
    CMap* pMap = MissionMap();
    if (!pFaction || !pMap)
        return 0;
    RestoreFactionUnits(*pFaction);
    CQVarList* pForces = pMap->GetInitialForces(pActor->GetFaction());
    if (!pForces)
        return 0;
    struct TReplaced
    {
        CQSID m_sidOld;
        uint32_t m_uNew;
        CQSID m_sidDef;
    };
    // Swaps are noted here and applied after the loop, since removing or adding entries would
    // disturb the iterator chain being walked.
    std::vector<TReplaced> replaced;
    CQVarIterator* pChain = nullptr;
    pForces->CreateIterator(pChain);
    while (pChain) {
        const CQSID sidEntry = pChain->GetName();
        CQSID sidDef;
        pForces->GetSID(sidEntry, sidDef, true);
        // Advances before the first continue, so that every path through the body moves on; the
        // name and definition were copied out beforehand.
        CQVarIterator::NextVisible(pChain);
        // A key that is no number carries no handle. It becomes 0, finds no member, and the unit
        // is therefore created.
        const uint32_t uOld = sidEntry.IsNumeric() ? static_cast<uint32_t>(sidEntry.GetNumber()) : 0;
        Actor* pMember = uOld ? Actor::DynamicCast(MapLua::FindObject(uOld)) : nullptr;
        if (pMember && !pMember->IsDead())
            continue;
        CMapObject* pMade = CMapObject::Create(sidDef, pActor->GetPosition(), pActor->GetFaction(), nullptr, "", nullptr, 0);
        // The entry stays in the list when creation fails, so a later call tries it again.
        if (!pMade)
            continue;
        if (Actor* pNew = Actor::DynamicCast(pMade)) {
            pNew->SetHealth(pNew->GetHull());
            pNew->SetPower(pNew->GetMaxPower());
        }
        Vec3 kFree{};
        TFixp xRadius{};
        pMade->GetRadius(xRadius);
        // Without a free place the new unit stays at the calling actor's position, where it was
        // created, and gets no reaction; it still takes over the entry below.
        if (FindFreePlace(*pMap, pActor->GetPosition(), xRadius, kFree, g_fixpZero, FixpFromInt(10000), g_fixpZero, 0,
                          &NotTheNewUnit, pMade)) {
            pMade->SetPos(kFree);
            if (Actor* pNew = Actor::DynamicCast(pMade))
                CreateReact(pNew, ReinforceReaction(*pNew), g_fixpZero, false);
        }
        replaced.push_back({sidEntry, pMade->GetHandle(), sidDef});
    }
    // If handle 120 was lost and 345 made, the entry 120 becomes 345 with the same definition, and
    // the selection groups swap 120 for 345. The next refill then finds the new unit alive and
    // makes no second one.
    for (const TReplaced& kEntry : replaced) {
        pForces->RemoveVar(kEntry.m_sidOld);
        pForces->SetSID(CQSID::FromNumber(static_cast<int32_t>(kEntry.m_uNew)), kEntry.m_sidDef);
        const uint32_t uOld = kEntry.m_sidOld.IsNumeric() ? static_cast<uint32_t>(kEntry.m_sidOld.GetNumber()) : 0;
        IMapScriptHost::Get().ReplaceInSelectionGroups(uOld, kEntry.m_uNew);
    }
    // The number 0 marks a completed run; the refusals above return nothing.
    lua_pushnumber(L, 0);
    return 1;
}

// Creates a leader at a point in a weakened state and puts it in the place of the old handle in
// the faction's initial forces and in the selection groups.
int ScriptResurrectLeader(lua_State* L)
{
    CBaseFaction* pFaction = nullptr;
    const int iFaction = MapLua::ReadFactionIndex(L, 1, pFaction);
    const CQSID sidDef = MapLua::ReadExistingId(L, 2);
    Vec3 kPoint{};
    CMap* pMap = MissionMap();
    if (!pFaction || sidDef.IsNull() || !pMap || !MapLua::ReadPoint(L, 3, kPoint))
        return 0;
    const uint32_t uOld = MapLua::IsAbsent(L, 4) ? 0u : static_cast<uint32_t>(MapLua::ReadTruncated(L, 4));
    CMapObject* pMade = CMapObject::Create(sidDef, kPoint, iFaction, nullptr, "", nullptr, 0);
    if (!pMade)
        return 0;
    Actor* pLeader = Actor::DynamicCast(pMade);
    // The definition may belong to something other than an actor. Such an object is already on the
    // map, so it has to be destroyed before giving up.
    if (!pLeader) {
        DestroyMapObject(pMade);
        return 0;
    }
    // Starts with a tenth of the hull and no power: a hull of 500 gives 50 health.
    pLeader->SetHealth(pLeader->GetHull() / FixpFromInt(10));
    pLeader->SetPower(g_fixpZero);
    // The new handle is recorded even when no old one was given. Leaving the old entry in place
    // would make RefillForces create another leader for it.
    if (CQVarList* pForces = pMap->GetInitialForces(iFaction)) {
        if (uOld)
            pForces->RemoveVar(CQSID::FromNumber(static_cast<int32_t>(uOld)));
        pForces->SetSID(CQSID::FromNumber(static_cast<int32_t>(pLeader->GetHandle())), sidDef);
    }
    IMapScriptHost::Get().ReplaceInSelectionGroups(uOld, pLeader->GetHandle());
    PushActorTable(L, pLeader);
    return 1;
}

int ScriptAddNamedGroupToInitialForces(lua_State* L)
{
    CMap* pMap = MissionMap();
    const char* pszGroup = MapLua::ReadText(L, 1);
    // Works on the local player's forces alone; the slot test keeps index 0 from reaching the map
    // when there is no such player.
    if (pMap && pszGroup && MissionLocalSlot())
        pMap->AddNamedGroupToInitialForces(MissionLocalSlot(), pszGroup);
    return 0;
}

int ScriptRemoveNamedGroupFromInitialForces(lua_State* L)
{
    CMap* pMap = MissionMap();
    const char* pszGroup = MapLua::ReadText(L, 1);
    if (pMap && pszGroup && MissionLocalSlot())
        pMap->RemoveNamedGroupFromInitialForces(MissionLocalSlot(), pszGroup);
    return 0;
}

// The unit passes TeleportUnits' which-test: "commander", "officers",
// "non_officers", anything else all.
bool TeleportWhichTakes(Actor& kActor, const char* pszWhich)
{
    const bool bCommander = kActor.GetIntDefault(CQSIDLookup("commander"), 0) != 0;
    const bool bOfficer = kActor.GetIntDefault(CQSIDLookup("officer"), 0) != 0;
    if (!pszWhich)
        return true;
    if (std::strcmp(pszWhich, "commander") == 0)
        return bCommander;
    // A commander counts among the officers even if its "officer" value is 0, and for the same
    // reason is left out of "non_officers". The two choices thus split the units without overlap.
    if (std::strcmp(pszWhich, "officers") == 0)
        return bCommander || bOfficer;
    if (std::strcmp(pszWhich, "non_officers") == 0)
        return !bCommander && !bOfficer;
    return true;
}

// Moves the units of a faction (0: all) that pass the area and which-tests
// to free places around the point; without a point they are sent home
// through their leader-resurrection check.
int ScriptTeleportUnits(lua_State* L)
{
    // ReadTruncated turns a value that is no number into 0, which here means all factions, so such
    // an argument has to be refused beforehand.
    luaL_checknumber(L, 1);
    const int iFaction = MapLua::ReadTruncated(L, 1);
    CMap* pMap = MissionMap();
    if (iFaction < 0 || iFaction > 12 || !pMap)
        return 0;
    Vec3 kPoint{};
    // Whether a point could be read selects the mode: anything that is no point sends the units
    // home.
    const bool bTeleport = MapLua::ReadPoint(L, 2, kPoint);
    const char* pszArea = MapLua::ReadText(L, 3);
    bool bOutside = false;
    CMissionArea* pArea = nullptr;
    if (pszArea) {
        // A leading "!" inverts the area: "!camp" looks up "camp" and takes the units outside it.
        bOutside = pszArea[0] == '!';
        pArea = pMap->FindMissionArea(bOutside ? pszArea + 1 : pszArea);
        // A named area that is not there takes no unit.
        if (!pArea)
            return 0;
    }
    const char* pszWhich = lua_type(L, 4) == LUA_TSTRING ? lua_tostring(L, 4) : nullptr;
    const CQSID sidEffect = MapLua::ReadExistingId(L, 5);
    const CQSID sidReact = MapLua::ReadExistingId(L, 6);
    const int iFirst = iFaction == 0 ? 1 : iFaction;
    const int iLast = iFaction == 0 ? 12 : iFaction;
    for (int iIndex = iFirst; iIndex <= iLast; ++iIndex) {
        CBaseFaction* pFaction = pMap->GetFaction(static_cast<uint8_t>(iIndex));
        if (!pFaction)
            continue;
        // Gathered per faction and handled after the walk, so that the resurrection check does not
        // run while the unit list is being iterated.
        std::vector<Actor*> sent;
        for (CQObject* pObject : pFaction->GetUnits()) {
            Actor* pActor = Actor::DynamicCast(pObject);
            if (!pActor || !TeleportWhichTakes(*pActor, pszWhich))
                continue;
            // Skips when the two flags agree: for "camp" a unit outside gives false == false and
            // is skipped, for "!camp" a unit inside gives true == true.
            if (pArea && pArea->Contains(*pActor) == bOutside)
                continue;
            // Spawned at the place the unit is leaving, hence before SetPos. It also appears for
            // units sent home and for those that then find no free place.
            if (!sidEffect.IsNull())
                pMap->SpawnObject(nullptr, pActor->GetPosition(), sidEffect, nullptr, 0);
            if (!bTeleport) {
                sent.push_back(pActor);
                continue;
            }
            Vec3 kFree{};
            TFixp xRadius{};
            pActor->GetRadius(xRadius);
            // A unit without a free place stays where it is and gets no reaction, while the others
            // go on.
            if (!FindFreePlace(*pMap, kPoint, xRadius, kFree, g_fixpZero, FixpFromInt(10000), g_fixpZero, 0,
                               &NotTheNewUnit, pActor))
                continue;
            pActor->SetPos(kFree);
            pActor->RunProgram(CQSID(), nullptr);
            if (!sidReact.IsNull())
                CreateReact(pActor, sidReact, g_fixpZero, false);
        }
        for (Actor* pActor : sent)
            pActor->CheckLeaderResurrection();
    }
    return 0;
}

// Scripts refer to these functions by the quoted name, so the C++ function can be renamed freely
// but the text cannot without breaking the scripts that use it.
const TScriptRegistrar s_MapRefillForces({"map", "RefillForces", nullptr, &ScriptRefillForces, nullptr});
const TScriptRegistrar s_MapTeleportUnits({"map", "TeleportUnits", nullptr, &ScriptTeleportUnits, nullptr});
const TScriptRegistrar s_MapResurrectLeader({"map", "ResurrectLeader", nullptr, &ScriptResurrectLeader, nullptr});
const TScriptRegistrar s_MapAddGroupToForces({"map", "AddNamedGroupToInitialForces", nullptr,
                                              &ScriptAddNamedGroupToInitialForces, nullptr});
const TScriptRegistrar s_MapRemoveGroupFromForces({"map", "RemoveNamedGroupFromInitialForces", nullptr,
                                                   &ScriptRemoveNamedGroupFromInitialForces, nullptr});
const TScriptRegistrar s_MapExploreArea({"map", "ExploreArea", nullptr, &ScriptExploreArea, nullptr});
const TScriptRegistrar s_MapRevealArea({"map", "RevealArea", nullptr, &ScriptRevealArea, nullptr});
const TScriptRegistrar s_MapFullRestoreAllUnits({"map", "FullRestoreAllUnits", nullptr, &ScriptFullRestoreAllUnits, nullptr});
const TScriptRegistrar s_MapDamageUnit({"map", "DamageUnit", nullptr, &ScriptDamageUnit, nullptr});
const TScriptRegistrar s_MapDumpPlayerForce({"map", "DumpPlayerForce", nullptr, &ScriptDumpPlayerForce, nullptr});
const TScriptRegistrar s_MapSetPlayerWin({"map", "SetPlayerWin", nullptr, &ScriptSetPlayerWin, nullptr});
const TScriptRegistrar s_MapGiveMissionRewards({"map", "GiveMissionRewards", nullptr, &ScriptGiveMissionRewards, nullptr});
}  // namespace
