// The script module "map": the shared argument conventions, and the
// functions on mission state, variables, factions, resources, conditions,
// random numbers, logging and interface notices.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Script/MapLua.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQVariant.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"

// ------------------------------------------------------------ the host

namespace MapLuaHost
{
// Two plain pointers that the setters only store and do not own. Whoever sets a host has to clear
// it before the host is destroyed.
IMapScriptHost* s_pHost = nullptr;
IMapScriptHost* s_pDefault = nullptr;
} // namespace MapLuaHost

// Prefers the current host, then the default, then a neutral one built on the first call. As it
// returns a reference in all three cases, callers need no null test.
IMapScriptHost& IMapScriptHost::Get()
{
    static IMapScriptHost s_Neutral;
    if (MapLuaHost::s_pHost)
        return *MapLuaHost::s_pHost;
    return MapLuaHost::s_pDefault ? *MapLuaHost::s_pDefault : s_Neutral;
}

// Passing null brings the default host back, or the neutral one if no default is set.
void IMapScriptHost::SetCurrent(IMapScriptHost* pHost)
{
    MapLuaHost::s_pHost = pHost;
}

void IMapScriptHost::SetDefault(IMapScriptHost* pHost)
{
    MapLuaHost::s_pDefault = pHost;
}

// The base answer is null, so a caller has to test the result before using it.
IWeatherEffect* IMapScriptHost::GetWeather()
{
    return nullptr;
}

// ------------------------------------------------------ the conventions

namespace MapLua
{
// Handed over with __LINE__ on each random request in the module, including the one in
// MapLuaObjects.cpp. Adding lines above a request changes the number that goes with it.
const char* const RANDOM_TAG = "Src/Game/MapLua";

// Null both without a host and without a map. The functions below test for it because a script can
// call them at either time.
BaseMap* CurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

// Gives two answers: the index and, through rpFaction, the faction itself. A valid index can come
// with a null faction, and ScriptIsFactionDefeated relies on telling that from a bad index. A
// non-numeric argument raises a Lua error, while numeric text such as "3" is converted.
int ReadFactionIndex(lua_State* L, int iIndex, CBaseFaction*& rpFaction)
{
    rpFaction = nullptr;
    // The fraction is cut before the range test, so 3.7 means faction 3 and 0.9 becomes 0 and is
    // refused.
    const int iFaction = FixpToIntTrunc(ScriptNumberToFixp(luaL_checknumber(L, iIndex)));
    if (iFaction < 1 || iFaction > 12)
        return 0;
    BaseMap* pMap = CurrentMap();
    rpFaction = pMap ? pMap->GetFaction(static_cast<uint8_t>(iFaction)) : nullptr;
    return iFaction;
}

// The version that raises no error: text, a missing argument and numbers such as 13 all give 0,
// which is no faction.
int ReadFactionNumber(lua_State* L, int iIndex)
{
    const int iFaction = ReadTruncated(L, iIndex);
    return iFaction >= 1 && iFaction <= 12 ? iFaction : 0;
}

// Goes through TFixp before the cut to an integer, so 2.9 gives 2. A caller cannot tell a real 0
// from a value that was no number; ReadFixp makes that distinction.
int ReadTruncated(lua_State* L, int iIndex)
{
    if (lua_type(L, iIndex) != LUA_TNUMBER)
        return 0;
    return FixpToIntTrunc(ScriptNumberToFixp(lua_tonumber(L, iIndex)));
}

// On false the output keeps its old value, so callers have to check the result before using it.
bool ReadFixp(lua_State* L, int iIndex, TFixp& rxOut)
{
    if (lua_type(L, iIndex) != LUA_TNUMBER)
        return false;
    rxOut = ScriptNumberToFixp(lua_tonumber(L, iIndex));
    return true;
}

// lua_tostring turns a number into text in its stack slot, so a later ReadTruncated on the same
// index would give 0. For the same reason this must not be used on a key during lua_next. The
// pointer is good only while the string stays on the stack.
const char* ReadText(lua_State* L, int iIndex)
{
    const int iType = lua_type(L, iIndex);
    if (iType != LUA_TSTRING && iType != LUA_TNUMBER)
        return nullptr;
    return lua_tostring(L, iIndex);
}

// Passes false to the id, where code that stores a name passes true. The result can be null, so
// callers test it with IsNull.
CQSID ReadExistingId(lua_State* L, int iIndex)
{
    const char* pszName = ReadText(L, iIndex);
    return pszName ? CQSID(pszName, false) : CQSID();
}

CMapObject* FindObject(uint32_t uHandle)
{
    return CCondition::FindObject(uHandle);
}

// Works in two steps, name to handle and handle to object, and either can fail: a resolved handle
// may have no object behind it.
CMapObject* FindNamedObject(BaseMap& kMap, const char* pszName)
{
    const int32_t iHandle = kMap.ResolveObjectRef(pszName, 0);
    return iHandle ? FindObject(static_cast<uint32_t>(iHandle)) : nullptr;
}

// Accepts a null name, so the result of ReadText can be passed in unchecked.
CNamedGroup* FindGroup(BaseMap& kMap, const char* pszName)
{
    return pszName ? kMap.FindNamedGroup(pszName) : nullptr;
}

// True past the last argument and for nil. A boolean false counts as given.
bool IsAbsent(lua_State* L, int iIndex)
{
    return lua_isnoneornil(L, iIndex);
}

// With an argument the first text is a format and must contain one "%s". Without one it is printed
// as plain text, so a "%" in it has no effect.
void DebugText(const char* pszFormat, const char* pszArgument)
{
    if (pszArgument)
        DebugPrintf(pszFormat, pszArgument);
    else
        DebugPrintf("%s", pszFormat);
}
} // namespace MapLua

// ------------------------------------------------------- the functions

namespace MapLuaState
{
using namespace MapLua;

void PushFixp(lua_State* L, TFixp x)
{
    lua_pushnumber(L, FixpToScriptNumber(x));
}

CFaction* GameFaction(CBaseFaction* pFaction)
{
    return CFaction::DynamicCast(pFaction);
}

// With the name alone the variable is read as a fixed-point number. A second argument names the
// variant class to read it as. Nothing is returned when the map, the variable or the type is
// missing.
int ScriptGetVar(lua_State* L)
{
    const char* pszName = luaL_checkstring(L, 1);
    BaseMap* pMap = CurrentMap();
    const CQSID sidName(pszName, false);
    if (!pMap || sidName.IsNull())
        return 0;
    if (lua_gettop(L) < 2)
    {
        TFixp xValue;
        if (!pMap->GetFixp(sidName, xValue))
            return 0;
        PushFixp(L, xValue);
        return 1;
    }
    const char* pszType = ReadText(L, 2);
    // The type name comes from the script and may create an object that is no variant. Such an
    // object is deleted here, as this function owns whatever was created.
    CQObject* pObject = pszType ? CreateObjectByName(pszType) : nullptr;
    CQVariant* pValue = CQVariant::DynamicCast(pObject);
    if (!pValue)
    {
        delete pObject;
        return 0;
    }
    int nResults = 0;
    // Both steps must succeed before a result is counted: the map fills the variant, then
    // VariantToLua pushes it.
    if (pMap->GetVar(sidName, *pValue) && VariantToLua(*pValue, L))
        nResults = 1;
    delete pValue;
    return nResults;
}

// Answers true or false on every normal return. Fewer than two arguments is a failure, whereas an
// explicit nil as value removes the variable.
int ScriptSetVar(lua_State* L)
{
    if (lua_gettop(L) < 2)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    const char* pszName = luaL_checkstring(L, 1);
    BaseMap* pMap = CurrentMap();
    if (!pMap)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (lua_isnil(L, 2))
    {
        // The lookup is made without creating an id, so removing a name that was never used simply
        // answers false.
        const CQSID sidName(pszName, false);
        lua_pushboolean(L, !sidName.IsNull() && pMap->RemoveVar(sidName));
        return 1;
    }
    // The temporary variant belongs to this function and is deleted right after SetVar, so its
    // address must not be kept. A value that yields no variant gives false.
    CQVariant* pValue = CreateVariantFromLua(L, 2);
    const bool bStored = pValue && pMap->SetVar(CQSID(pszName, true), *pValue);
    delete pValue;
    lua_pushboolean(L, bStored);
    return 1;
}

int ScriptGetType(lua_State* L)
{
    BaseMap* pMap = CurrentMap();
    if (!pMap)
        return 0;
    CQString strType;
    pMap->GetStr(strType, CQSID("type", true));
    // lua_pushstring would push nil for a null pointer. The fallback keeps the result a string
    // whenever there is a map.
    lua_pushstring(L, strType.GetText() ? strType.GetText() : "");
    return 1;
}

// Reduces the path of the map to its bare lower-case title: "Maps/North/Old_Mill.map" becomes
// "old_mill". Without a host the result is an empty string.
int ScriptGetName(lua_State* L)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    const CQString strPath = pHost ? pHost->GetCurrentMapPath() : CQString("");
    std::string strTitle = strPath.GetText() ? strPath.GetText() : "";
    const size_t uSlash = strTitle.find_last_of("/\\");
    if (uSlash != std::string::npos)
        strTitle.erase(0, uSlash + 1);
    // The folder part is gone by now, so a dot in a folder name does no harm: "v1.2/Mill" still
    // gives "mill".
    const size_t uDot = strTitle.find_last_of('.');
    if (uDot != std::string::npos)
        strTitle.erase(uDot);
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative; hence the step through unsigned char.
    for (char& c : strTitle)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lua_pushstring(L, strTitle.c_str());
    return 1;
}

int ScriptGetTime(lua_State* L)
{
    BaseMap* pMap = CurrentMap();
    if (!pMap)
        return 0;
    PushFixp(L, pMap->GetLogicTime());
    return 1;
}

// Formats minutes and two-digit seconds: 125 gives "2:05". There is no hour part, so 3725 gives
// "62:05", and fractions are cut, not rounded.
int ScriptSecondsToStr(lua_State* L)
{
    const int iSeconds = FixpToIntTrunc(ScriptNumberToFixp(luaL_checknumber(L, 1)));
    char acText[32];
    std::snprintf(acText, sizeof(acText), "%d:%02d", iSeconds / 60, iSeconds % 60);
    lua_pushstring(L, acText);
    return 1;
}

int ScriptGetPlayerFaction(lua_State* L)
{
    lua_pushinteger(L, IGameObjectServices::Get().GetLocalPlayerSlot());
    return 1;
}

int ScriptPause(lua_State* /*L*/)
{
    IMapScriptHost::Get().Pause();
    return 0;
}

int ScriptIsFactionAIEnabled(lua_State* L)
{
    CBaseFaction* pFaction = nullptr;
    if (ReadFactionIndex(L, 1, pFaction) == 0)
        return 0;
    // A valid index whose slot holds no faction answers false; an index outside 1 to 12 gives no
    // result.
    lua_pushboolean(L, pFaction && pFaction->IsAIEnabled(true));
    return 1;
}

int ScriptIsFactionDefeated(lua_State* L)
{
    CBaseFaction* pFaction = nullptr;
    if (ReadFactionIndex(L, 1, pFaction) == 0)
        return 0;
    // An empty slot counts as defeated, so this answers true where ScriptIsFactionAIEnabled
    // answers false.
    lua_pushboolean(L, !pFaction || pFaction->IsDefeated());
    return 1;
}

// A non-numeric value in either place raises an error. The two sides differ when there is no
// faction: a missing first one gives no result, a missing second one gives false.
int ScriptIsEnemyFaction(lua_State* L)
{
    CBaseFaction* pA = nullptr;
    ReadFactionIndex(L, 1, pA);
    const int iB = FixpToIntTrunc(ScriptNumberToFixp(luaL_checknumber(L, 2)));
    if (!pA || iB < 1 || iB > 12)
        return 0;
    BaseMap* pMap = CurrentMap();
    CBaseFaction* pB = pMap ? pMap->GetFaction(static_cast<uint8_t>(iB)) : nullptr;
    lua_pushboolean(L, pB && IsEnemyFaction(pA, pB));
    return 1;
}

// Lists the indexes of factions that have a player force, in rising order. The separate counter
// keeps the list free of holes: factions 2 and 5 give {2, 5}. Without a map the table is empty.
int ScriptGetActiveFactions(lua_State* L)
{
    BaseMap* pMap = CurrentMap();
    lua_newtable(L);
    int n = 0;
    for (int i = 1; pMap && i <= 12; i++)
    {
        CFaction* pFaction = GameFaction(pMap->GetFaction(static_cast<uint8_t>(i)));
        if (pFaction && pFaction->GetPlayerForce())
        {
            lua_pushinteger(L, i);
            lua_rawseti(L, -2, ++n);
        }
    }
    return 1;
}

int ScriptSRND(lua_State* L)
{
    const TFixp xLow = ScriptNumberToFixp(luaL_checknumber(L, 1));
    const TFixp xHigh = ScriptNumberToFixp(luaL_checknumber(L, 2));
    BaseMap* pMap = CurrentMap();
    if (!pMap)
        return 0;
    // Equal ends return at once and take no number from the map's generator.
    if (xLow == xHigh)
    {
        PushFixp(L, xLow);
        return 1;
    }
    const uint32_t uDraw = pMap->GetRandom(RANDOM_TAG, __LINE__);
    // The remainder runs from 0 to 1000000, so the fraction covers 0 to 1 with both ends included.
    // A remainder of 250000 gives 0.25 and, between 10 and 20, the value 12.5. Swapped ends also
    // work: 20 and 10 give 17.5.
    const TFixp xFraction = FixpFromInt(static_cast<int>(uDraw % 1000001u)) / FixpFromInt(1000000);
    PushFixp(L, xLow + xFraction * (xHigh - xLow));
    return 1;
}

int ScriptSIRND(lua_State* L)
{
    const int iLow = FixpToIntTrunc(ScriptNumberToFixp(luaL_checknumber(L, 1)));
    const int iHigh = FixpToIntTrunc(ScriptNumberToFixp(luaL_checknumber(L, 2)));
    BaseMap* pMap = CurrentMap();
    if (!pMap)
        return 0;
    // An empty or reversed range returns the low end without a draw: 5 and 2 give 5.
    if (iLow >= iHigh)
    {
        lua_pushinteger(L, iLow);
        return 1;
    }
    // The width in 64 bits: the whole 32-bit range is 2^32, not 0.
    const uint64_t uWidth = static_cast<uint64_t>(static_cast<int64_t>(iHigh) - iLow + 1);
    // For 1 to 6 the width is 6, so a draw of 20 leaves 2 and returns 3. Over the full 32-bit
    // range the remainder is the draw itself, and the 64-bit sum cannot overflow.
    const uint64_t uDraw = pMap->GetRandom(RANDOM_TAG, __LINE__);
    const int64_t iValue = static_cast<int64_t>(iLow) + static_cast<int64_t>(uDraw % uWidth);
    lua_pushnumber(L, static_cast<lua_Number>(iValue));
    return 1;
}

// The index returned by ReadFactionIndex is ignored because the null test covers both a bad index
// and an empty slot.
int ScriptGetRes(lua_State* L)
{
    CBaseFaction* pFaction = nullptr;
    ReadFactionIndex(L, 1, pFaction);
    if (!pFaction)
        return 0;
    lua_pushinteger(L, pFaction->GetRes().m_iRes);
    return 1;
}

int ScriptGetPoints(lua_State* L)
{
    CBaseFaction* pFaction = nullptr;
    ReadFactionIndex(L, 1, pFaction);
    if (!pFaction)
        return 0;
    lua_pushinteger(L, pFaction->GetRes().m_iPoints);
    return 1;
}

// AddRes and SubRes: the counter's new value, or nothing.
int ChangeRes(lua_State* L, bool bAdd)
{
    const int iFaction = ReadFactionNumber(L, 1);
    const int iAmount = ReadTruncated(L, 2);
    const char* pszKind = ReadText(L, 3);
    // An amount that truncates to 0, such as 0.5, is refused, so the call cannot be used just to
    // read a counter.
    if (iFaction == 0 || iAmount == 0 || !pszKind)
        return 0;
    int iCounter = 0;
    // Only the first letter of the kind matters, in either case. Any other letter leaves before
    // the faction is touched.
    switch (pszKind[0])
    {
    case 'R': case 'r': iCounter = 1; break;
    case 'U': case 'u': iCounter = 2; break;
    case 'W': case 'w': iCounter = 4; break;
    case 'T': case 't': iCounter = 5; break;
    default: return 0;
    }
    BaseMap* pMap = CurrentMap();
    CFaction* pFaction = pMap ? GameFaction(pMap->GetFaction(static_cast<uint8_t>(iFaction))) : nullptr;
    if (!pFaction)
        return 0;
    if (bAdd)
        pFaction->AddRes(iCounter, iAmount);
    else
        pFaction->SubRes(iCounter, iAmount);
    // Read after the change, so the script sees what AddRes or SubRes really left. The choice
    // below has to match the switch above: its last branch takes whatever is not 1, 2 or 4.
    const CRes& kRes = pFaction->GetRes();
    const int iValue = iCounter == 1 ? kRes.m_iRes : iCounter == 2 ? kRes.m_iPoints
                     : iCounter == 4 ? kRes.m_iPower : kRes.m_iTime;
    lua_pushinteger(L, iValue);
    return 1;
}

int ScriptAddRes(lua_State* L)
{
    return ChangeRes(L, true);
}

int ScriptSubRes(lua_State* L)
{
    return ChangeRes(L, false);
}

// Registered below as GetCredits, GetSupplies, GetFood and GetFocus. A script may call these names
// and gets no value, whereas calling an unregistered name would raise an error.
int ScriptNothing(lua_State* /*L*/)
{
    return 0;
}

// An unknown name stops here with null, and FindObjectCondition is asked only for an id that
// exists.
CCondition* GlobalCondition(lua_State* L, int iIndex)
{
    const CQSID sidName = ReadExistingId(L, iIndex);
    return sidName.IsNull() ? nullptr : FindObjectCondition(sidName, 0);
}

int ScriptCheckCondition(lua_State* L)
{
    CCondition* pCondition = GlobalCondition(L, 1);
    if (!pCondition)
        return 0;
    lua_pushboolean(L, pCondition->GetValue());
    return 1;
}

int ScriptGetConditionLastTrueTime(lua_State* L)
{
    CCondition* pCondition = GlobalCondition(L, 1);
    if (!pCondition)
        return 0;
    PushFixp(L, pCondition->GetLastTrue());
    return 1;
}

// The new value is set together with the current logic time. By Lua's truth rule a missing second
// argument sets false, while the number 0 sets true.
int ScriptSetCondition(lua_State* L)
{
    CCondition* pCondition = GlobalCondition(L, 1);
    BaseMap* pMap = CurrentMap();
    if (pCondition && pMap)
        pCondition->SetValue(lua_toboolean(L, 2) != 0, pMap->GetLogicTime());
    return 0;
}

// The actor is only a precondition. The host is asked to update the selection as a whole and is
// not told which actor was meant.
int ScriptUpdateActorActions(lua_State* L)
{
    if (LuaToActor(L, 1))
        IMapScriptHost::Get().UpdateSelection();
    return 0;
}

int ScriptSelectedActor(lua_State* L)
{
    Actor* pActor = Actor::DynamicCast(FindObject(IMapScriptHost::Get().GetFirstSelected()));
    if (!pActor)
        return 0;
    PushActorTable(L, pActor);
    return 1;
}

// Missing arguments and bad values are reported in the debug text, but an object that is not found
// is passed over silently. There is no branch for nil as in ScriptSetVar, so this function does
// not remove variables.
int ScriptSetNamedObjectVar(lua_State* L)
{
    const char* pszObject = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (!pszObject)
    {
        DebugText("SetNamedObjectVar(): missing object name\n");
        return 0;
    }
    BaseMap* pMap = CurrentMap();
    CMapObject* pObject = pMap ? FindNamedObject(*pMap, pszObject) : nullptr;
    if (!pObject)
        return 0;
    const char* pszVariable = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!pszVariable)
    {
        DebugText("SetNamedObjectVar(): missing varname\n");
        return 0;
    }
    CQVariant* pValue = CreateVariantFromLua(L, 3);
    if (!pValue)
    {
        DebugText("SetNamedObjectVar(): bad or missing value\n");
        return 0;
    }
    pObject->SetVar(CQSID(pszVariable, true), *pValue);
    delete pValue;
    return 0;
}

int ScriptSetGroupVar(lua_State* L)
{
    const char* pszGroup = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (!pszGroup)
    {
        DebugText("SetGroupVar(): missing group name\n");
        return 0;
    }
    BaseMap* pMap = CurrentMap();
    CNamedGroup* pGroup = pMap ? FindGroup(*pMap, pszGroup) : nullptr;
    if (!pGroup)
    {
        DebugText("SetGroupVar(): named group %s not found\n", pszGroup);
        return 0;
    }
    const char* pszVariable = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!pszVariable)
    {
        DebugText("SetGroupVar(): missing varname\n");
        return 0;
    }
    CQVariant* pValue = CreateVariantFromLua(L, 3);
    if (!pValue)
    {
        DebugText("SetGroupVar(): bad or missing value\n");
        return 0;
    }
    const CQSID sidVariable(pszVariable, true);
    // A copy of the member list is walked, because setting a variable may run code that changes
    // the group. Members without an object are skipped, and the one variant serves all of them
    // before it is deleted.
    const std::vector<int32_t> vecMembers = pGroup->m_vecIds;
    for (int32_t iMember : vecMembers)
        if (CMapObject* pMember = FindObject(static_cast<uint32_t>(iMember)))
            pMember->SetVar(sidVariable, *pValue);
    delete pValue;
    return 0;
}

int ScriptLog(lua_State* L)
{
    const char* pszChannel = ReadText(L, 1);
    const char* pszText = ReadText(L, 2);
    if (!pszChannel || !pszText)
        return 0;
    // The text goes as an argument: a "%" in it is no directive.
    LogPrintf(pszChannel, "%s\r\n", pszText);
    return 0;
}

// The selected flags are refreshed before the event goes out, so its receivers find the new state.
int ScriptBroadcastSelectionChange(lua_State* /*L*/)
{
    IMapScriptHost::Get().UpdateSelectedFlags();
    IUIEvents::Send("ACTION_UPDATEAREA", {});
    return 0;
}

// The argument decides only the flag on the map. The selection is cleared in either case, also
// when the actions are shown again.
int ScriptHidePlayerActions(lua_State* L)
{
    if (CMap* pMap = CMap::DynamicCast(CurrentMap()))
        pMap->SetHidePlayerActions(lua_toboolean(L, 1) != 0);
    IMapScriptHost::Get().ClearSelection();
    return 0;
}

// The debug line is printed before any test, so it appears even when nothing is reported. A report
// needs a map, a lobby and either one of the two map types or the host's IsGameKind12.
int ScriptPLEvent(lua_State* L)
{
    // Arguments that are not strings become empty text, so neither pointer is null in the calls
    // below.
    const char* pszKind = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "";
    const char* pszName = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    DebugPrintf("PLEvent: %s(%s)\n", pszKind, pszName);
    BaseMap* pMap = CurrentMap();
    IMapScriptHost& kHost = IMapScriptHost::Get();
    if (!pMap || !kHost.HasLobby())
        return 0;
    CQString strType;
    pMap->GetStr(strType, CQSID("type", true));
    const std::string strMapType = strType.GetText() ? strType.GetText() : "";
    if (strMapType != "mission" && strMapType != "special_location" && !kHost.IsGameKind12())
        return 0;
    kHost.ReportPlayerEvent(FixpToIntTrunc(pMap->GetLogicTime()), pszKind, pszName);
    return 0;
}

// One name serves twice: as the text that scripts use and as part of the registrar's variable
// name. Registering a name twice in this namespace therefore fails to compile.
#define MAP_FUNCTION(name, function) \
    const TScriptRegistrar s_MapState_##name({"map", #name, nullptr, &function, nullptr});

// The script name and the C++ function need not match: "sa" leads to ScriptSelectedActor, and four
// names share ScriptNothing.
MAP_FUNCTION(GetVar, ScriptGetVar)
MAP_FUNCTION(SetVar, ScriptSetVar)
MAP_FUNCTION(GetType, ScriptGetType)
MAP_FUNCTION(GetName, ScriptGetName)
MAP_FUNCTION(GetTime, ScriptGetTime)
MAP_FUNCTION(SecondsToStr, ScriptSecondsToStr)
MAP_FUNCTION(GetPlayerFaction, ScriptGetPlayerFaction)
MAP_FUNCTION(Pause, ScriptPause)
MAP_FUNCTION(IsFactionAIEnabled, ScriptIsFactionAIEnabled)
MAP_FUNCTION(IsFactionDefeated, ScriptIsFactionDefeated)
MAP_FUNCTION(IsEnemyFaction, ScriptIsEnemyFaction)
MAP_FUNCTION(SRND, ScriptSRND)
MAP_FUNCTION(SIRND, ScriptSIRND)
MAP_FUNCTION(HidePlayerActions, ScriptHidePlayerActions)
MAP_FUNCTION(GetRes, ScriptGetRes)
MAP_FUNCTION(GetPoints, ScriptGetPoints)
MAP_FUNCTION(GetCredits, ScriptNothing)
MAP_FUNCTION(GetSupplies, ScriptNothing)
MAP_FUNCTION(GetFood, ScriptNothing)
MAP_FUNCTION(GetFocus, ScriptNothing)
MAP_FUNCTION(AddRes, ScriptAddRes)
MAP_FUNCTION(SubRes, ScriptSubRes)
MAP_FUNCTION(CheckCondition, ScriptCheckCondition)
MAP_FUNCTION(UpdateActorActions, ScriptUpdateActorActions)
MAP_FUNCTION(sa, ScriptSelectedActor)
MAP_FUNCTION(SetNamedObjectVar, ScriptSetNamedObjectVar)
MAP_FUNCTION(SetGroupVar, ScriptSetGroupVar)
MAP_FUNCTION(GetConditionLastTrueTime, ScriptGetConditionLastTrueTime)
MAP_FUNCTION(SetCondition, ScriptSetCondition)
MAP_FUNCTION(GetActiveFactions, ScriptGetActiveFactions)
MAP_FUNCTION(Log, ScriptLog)
MAP_FUNCTION(BroadcastSelectionChange, ScriptBroadcastSelectionChange)
MAP_FUNCTION(PLEvent, ScriptPLEvent)
#undef MAP_FUNCTION
} // namespace MapLuaState
