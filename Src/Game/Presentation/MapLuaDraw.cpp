// The script module "map": what a mission shows and plays. One-shot model
// animations with their action time, beams between two objects, minimap
// pings, the boss display, camera shake, weather presets, reactions, height
// and scale animations, and the landing-zone shield and weapon colours.
#include "Src/Game/Presentation/MapLuaDraw.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Controllers/ScaleAnimator.h"
#include "Src/Common/Controllers/ZOffsetAnimator.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IWeatherEffect.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorUtilities.h"
#include "Src/Game/Effects/MapAnim.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/Presentation/ReactController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Script/MapLua.h"
#include "Src/Game/Weapons/Shield.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/script/TScriptReg.h"

// Looks the effect up again on every call and caches nothing, so a change of map or application is
// followed at once.
IWeatherEffect* CMapScriptHostDraw::GetWeather()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    IGameMap* pMap = pApp ? pApp->GetMap() : nullptr;
    return pMap ? pMap->GetWeatherEffect() : nullptr;
}

namespace
{
CMapScriptHostDraw s_MapScriptHost;
// The flag exists only to run SetDefault during static initialisation; the comma expression drops
// the call's result and yields true. The host is defined above it, so it is constructed first.
const bool s_bMapScriptHostInstalled = (IMapScriptHost::SetDefault(&s_MapScriptHost), true);
}  // namespace

namespace
{
// The order must match s_asidColours in ScriptSetLZWeapon, which uses one index for both: "yellow"
// is entry 2 there and gives "lzweapon_yellow" here.
const char* const PRESENT_LZ_REACTIONS[] = {"lzweapon_red", "lzweapon_blue", "lzweapon_yellow", "lzweapon_green"};

void PresentPushHandle(lua_State* L, uint32_t uHandle)
{
    // The largest 32-bit handle, 4294967295, needs ten digits and a terminator, so sixteen
    // characters are enough. PresentReadHandle turns the text back into the number.
    char szText[16];
    std::snprintf(szText, sizeof(szText), "%u", uHandle);
    lua_pushstring(L, szText);
}

// The handle of a decimal text (numbers taken as they are); 0 for anything else.
uint32_t PresentReadHandle(lua_State* L, int iIndex)
{
    if (lua_type(L, iIndex) == LUA_TNUMBER)
        return static_cast<uint32_t>(MapLua::ReadTruncated(L, iIndex));
    const char* pszText = lua_type(L, iIndex) == LUA_TSTRING ? lua_tostring(L, iIndex) : nullptr;
    if (!pszText || !*pszText)
        return 0;
    char* pEnd = nullptr;
    const unsigned long ul = std::strtoul(pszText, &pEnd, 10);
    // The whole text has to be a number: "12x" stops at the x and gives 0. The upper bound matters
    // where unsigned long has 64 bits; there 4294967297 gives 0 rather than being cut down to
    // handle 1.
    return pEnd && *pEnd == '\0' && ul <= 0xFFFFFFFFul ? static_cast<uint32_t>(ul) : 0;
}

// A number argument, or the default when it is absent or no number.
TFixp PresentFixpOr(lua_State* L, int iIndex, TFixp xDefault)
{
    TFixp x = xDefault;
    if (!MapLua::ReadFixp(L, iIndex, x))
        return xDefault;
    return x;
}

// A text argument, numbers read as their text; empty when neither.
std::string PresentText(lua_State* L, int iIndex)
{
    const int iType = lua_type(L, iIndex);
    if (iType != LUA_TSTRING && iType != LUA_TNUMBER)
        return std::string();
    // lua_tostring turns a number into a string in place, so it works on a copy. The argument
    // itself stays a number, which PresentBeamEnd relies on when it tests the type after reading
    // the text.
    lua_pushvalue(L, iIndex);
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
}

Actor* PresentAliveActor(lua_State* L, int iIndex)
{
    Actor* pActor = LuaToActor(L, iIndex);
    return pActor && !pActor->IsDead() ? pActor : nullptr;
}

// A beam's end: a name first, then an actor table, then an object handle.
CMapObject* PresentBeamEnd(lua_State* L, BaseMap& kMap, int iIndex)
{
    // A number is tried as a name too: 42 first looks for an object named "42" and only then
    // counts as handle 42.
    const std::string strName = PresentText(L, iIndex);
    if (!strName.empty())
        if (CMapObject* pNamed = MapLua::FindNamedObject(kMap, strName.c_str()))
            return pNamed;
    if (lua_type(L, iIndex) == LUA_TTABLE)
        if (Actor* pActor = LuaToActor(L, iIndex))
            return pActor;
    if (lua_type(L, iIndex) == LUA_TNUMBER) {
        const int iHandle = MapLua::ReadTruncated(L, iIndex);
        // Zero and negative numbers are turned away before the cast, which would make large
        // handles of the negative ones.
        return iHandle > 0 ? MapLua::FindObject(static_cast<uint32_t>(iHandle)) : nullptr;
    }
    return nullptr;
}

// Starts an animator towards a height relative to the present one: with an offset of 200 now and
// xOffset at -800, the target is -600. A second call therefore counts from wherever the object is
// at that moment.
void PresentZOffset(CMapObject& kObject, TFixp xOffset, TFixp xDuration, const std::string& strAnim,
                    const std::string& strText)
{
    TFixp xStart{};
    kObject.GetZOffset(xStart);
    CZOffsetAnimator* pAnimator =
        new CZOffsetAnimator(strAnim.c_str(), xStart + xOffset, FloatOfFixp(xDuration), strText.c_str());
    // The local reference keeps the animator alive throughout Attach; after Release it lives on
    // only through references taken by others.
    pAnimator->AddRef();
    pAnimator->Attach(&kObject, nullptr);
    pAnimator->Release();
}

// Gives the script the animation's length, its key time and the handle of the object made. Without
// a readable point or a model name it returns nothing at all.
int ScriptPlayAnim(lua_State* L)
{
    Vec3 kPoint{};
    const std::string strModel = PresentText(L, 2);
    if (!MapLua::ReadPoint(L, 1, kPoint) || strModel.empty())
        return 0;
    std::string strKey = PresentText(L, 3);
    if (strKey.empty())
        strKey = "action";
    // A definition's name, else a scene file.
    CQSID sidDef(strModel.c_str(), false);
    // An id without an object definition is cleared, and from here on the empty id means that the
    // text is a scene file, both for the timing and for the spawn.
    if (!sidDef.IsNull() && (!g_Data || !g_Data->GetObjectDef(sidDef, 0)))
        sidDef = CQSID();
    float fLength = 0.0f, fKeyTime = 0.0f;
    bool bHasKey = false;
    // A failed lookup still leaves two valid numbers, so the script can do arithmetic on the
    // results without testing for nil.
    if (!GetModelAnimTiming(sidDef, strModel.c_str(), CQSID(), strKey.c_str(), &fLength, &fKeyTime, &bHasKey))
        fLength = fKeyTime = 0.0f;
    if (!bHasKey)
        fKeyTime = 0.0f;
    CMapObject* pMade = sidDef.IsNull() ? nullptr : SpawnMapAnim(sidDef, kPoint);
    // Reached for a scene file, but also when the definition's spawn made nothing; the same text
    // is then tried as a file name.
    if (!pMade)
        pMade = CNifPlayer::Spawn(strModel.c_str(), kPoint);
    lua_pushnumber(L, fLength);
    lua_pushnumber(L, fKeyTime);
    // The timing is returned even when nothing was spawned; the script then sees nil as its third
    // result.
    if (!pMade)
        return 2;
    PresentPushHandle(L, pMade->GetHandle());
    return 3;
}

int ScriptStopAnim(lua_State* L)
{
    // Takes the text handle that PlayAnim returned, or a plain number. Unreadable text becomes 0
    // and skips the search.
    const uint32_t uHandle = PresentReadHandle(L, 1);
    if (CMapObject* pObject = uHandle ? MapLua::FindObject(uHandle) : nullptr)
        DestroyMapObject(pObject);
    return 0;
}

int ScriptCreateP2PBeam(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const CQSID sidDef = MapLua::ReadExistingId(L, 1);
    if (!pMap || sidDef.IsNull())
        return 0;
    CMapObject* pFrom = PresentBeamEnd(L, *pMap, 2);
    // The second end is looked up only once the first is found, so the single test of pTo below
    // covers both.
    CMapObject* pTo = pFrom ? PresentBeamEnd(L, *pMap, 3) : nullptr;
    if (!pTo)
        return 0;
    std::string strFromNode = PresentText(L, 4);
    std::string strToNode = PresentText(L, 5);
    if (strFromNode.empty())
        strFromNode = "pt_top";
    if (strToNode.empty())
        strToNode = "pt_top";
    // The beam is tied to its ends by handle, not by pointer, and both handles are read before
    // Create runs.
    const uint32_t hFrom = pFrom->GetHandle();
    const uint32_t hTo = pTo->GetHandle();
    CMapObject* pMade = CMapObject::Create(sidDef, pFrom->GetPosition(), 0, nullptr, "", nullptr, 0);
    CP2PGameObject* pBeam = CP2PGameObject::DynamicCast(pMade);
    if (!pBeam) {
        // The definition may belong to another class of object. That object is already made, so it
        // has to be destroyed here or it would stay on the map with no handle given to the script.
        if (pMade)
            DestroyMapObject(pMade);
        return 0;
    }
    pBeam->SetEnds(hFrom, hTo, strFromNode.c_str(), strToNode.c_str());
    // The largest float as life time makes the beam last, in practice, until RemoveP2PBeam or
    // something else destroys it.
    pBeam->SetLifeTime(FLT_MAX);
    PresentPushHandle(L, pBeam->GetHandle());
    return 1;
}

int ScriptRemoveP2PBeam(lua_State* L)
{
    const uint32_t uHandle = PresentReadHandle(L, 1);
    // The cast limits the call to beams: the handle of another kind of object leaves that object
    // alone and returns nothing, while a removed beam returns true.
    CP2PGameObject* pBeam = uHandle ? CP2PGameObject::DynamicCast(MapLua::FindObject(uHandle)) : nullptr;
    if (!pBeam)
        return 0;
    DestroyMapObject(pBeam);
    lua_pushboolean(L, 1);
    return 1;
}

int ScriptCreateMapPing(lua_State* L)
{
    Vec3 kPoint{};
    if (!MapLua::CurrentMap() || !MapLua::ReadPoint(L, 1, kPoint))
        return 0;
    std::string strKind = PresentText(L, 2);
    if (strKind.empty())
        strKind = "general";
    const int iFaction = IGameObjectServices::Get().GetLocalPlayerSlot();
    // The marker has no definition, hence the empty id; the class record names the class to make
    // instead.
    CMapObject* pMarker =
        CMapObject::Create(CQSID(), kPoint, iFaction, nullptr, "", &CAsyncGameObject::s_ClassRecord, 0);
    if (!pMarker)
        return 0;
    // The range is tested before the slot is narrowed to eight bits, where -1 would turn into 255.
    // Outside 0 to 12 the marker keeps the faction index it was created with.
    if (iFaction >= 0 && iFaction <= 12)
        pMarker->SetFactionIndex(static_cast<uint8_t>(iFaction));
    // The second argument makes the ping the marker's owner in effect: when its time is up,
    // CMapPingController::UpdatePhase2 returns RESULT_END_OBJECT instead of only detaching.
    CMapPingController* pPing = new CMapPingController(CQSID(strKind.c_str(), true), true);
    pPing->AddRef();
    pPing->Attach(pMarker, nullptr);
    pPing->Release();
    return 0;
}

int ScriptShowBossInfo(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    if (!pMap)
        return 0;
    Actor* pBoss = LuaToActor(L, 1);
    // Any first argument that is not an actor, nil included, ends the display, so one function
    // both opens and closes it.
    if (!pBoss) {
        pMap->SetBoss(nullptr);
        IUIEvents::Send("BOSS_END", {});
        return 0;
    }
    // The map is changed before the event is sent, as in the branch above, so a handler that asks
    // the map for its boss finds the new state. The handle travels as a double, which holds every
    // 32-bit value exactly.
    pMap->SetBoss(pBoss);
    IUIEvents::Send("BOSS_START", {{"argBoss", static_cast<double>(pBoss->CMapObject::GetHandle())}});
    return 0;
}

int ScriptShakeCamera(lua_State* L)
{
    Vec3 kPoint{};
    if (MapLua::ReadPoint(L, 1, kPoint))
        IGameObjectServices::Get().ShakeCamera(kPoint);
    return 0;
}

int ScriptSetWeatherPreset(lua_State* L)
{
    // Goes through the installed host rather than straight to the map, so an application that
    // installs its own host decides which effect is meant.
    IWeatherEffect* pWeather = MapLua::CurrentMap() ? IMapScriptHost::Get().GetWeather() : nullptr;
    if (!pWeather)
        return 0;
    const int iPreset = MapLua::ReadTruncated(L, 1);
    // Scripts count presets from 1 and the effect counts from 0: 3 selects SetPreset(2). 0
    // switches the weather off, and numbers outside 0 to 5 change nothing.
    if (iPreset == 0)
        pWeather->SetActive(false);
    else if (iPreset >= 1 && iPreset <= 5)
        pWeather->SetPreset(iPreset - 1);
    return 0;
}

int ScriptCreateReactOnNamedObject(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const std::string strName = PresentText(L, 1);
    const std::string strReact = PresentText(L, 2);
    if (!pMap || strName.empty() || strReact.empty())
        return 0;
    if (CMapObject* pObject = MapLua::FindNamedObject(*pMap, strName.c_str()))
        CreateReact(pObject, CQSID(strReact.c_str(), true), TFixp{}, false);
    return 0;
}

int ScriptStopReactOnNamedObject(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const std::string strName = PresentText(L, 1);
    // Only an id that already exists is accepted. CreateReactOnNamedObject makes the id when it
    // starts a reaction, so a name without one has nothing to stop.
    const CQSID sidReact = MapLua::ReadExistingId(L, 2);
    if (!pMap || strName.empty() || sidReact.IsNull())
        return 0;
    if (CMapObject* pObject = MapLua::FindNamedObject(*pMap, strName.c_str()))
        StopReact(pObject, sidReact);
    return 0;
}

int ScriptZOffsetNamedGroup(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const std::string strGroup = PresentText(L, 1);
    CNamedGroup* pGroup = pMap && !strGroup.empty() ? MapLua::FindGroup(*pMap, strGroup.c_str()) : nullptr;
    if (!pGroup)
        return 0;
    // The defaults, -800 for the offset and 3 for the duration, are repeated in
    // ScriptZOffsetActor; change both together.
    const TFixp xOffset = PresentFixpOr(L, 2, FixpFromInt(-800));
    const TFixp xDuration = PresentFixpOr(L, 3, FixpFromInt(3));
    const std::string strAnim = PresentText(L, 4);
    const std::string strText = PresentText(L, 5);
    // The members first: an animator may change the group.
    const std::vector<uint32_t> vecIds(pGroup->m_vecIds.begin(), pGroup->m_vecIds.end());
    // Each id is resolved again at its turn, so a member that has gone in the meantime is skipped,
    // as is a zero id.
    for (uint32_t uId : vecIds)
        if (CMapObject* pObject = uId ? MapLua::FindObject(uId) : nullptr)
            PresentZOffset(*pObject, xOffset, xDuration, strAnim, strText);
    return 0;
}

int ScriptZOffsetActor(lua_State* L)
{
    Actor* pActor = PresentAliveActor(L, 1);
    if (!pActor)
        return 0;
    PresentZOffset(*pActor, PresentFixpOr(L, 2, FixpFromInt(-800)), PresentFixpOr(L, 3, FixpFromInt(3)),
                   PresentText(L, 4), PresentText(L, 5));
    return 0;
}

int ScriptSetLZShield(lua_State* L)
{
    Actor* pActor = PresentAliveActor(L, 1);
    if (!pActor)
        return 0;
    const CQSID sidAura = MapLua::ReadExistingId(L, 2);
    // An empty id is passed on, not rejected as in CreateP2PBeam, so a missing or unknown aura
    // name still reaches SetLZShieldAura.
    SetLZShieldAura(pActor, sidAura);
    return 0;
}

// Sets one weapon colour for a whole faction: the actor passed in only picks the faction and has
// to be alive. A colour outside the four, or none, starts no reaction but still clears the earlier
// one from every living unit.
int ScriptSetLZWeapon(lua_State* L)
{
    // The colours' ids exist before the argument is read.
    static const CQSID s_asidColours[] = {CQSID("red", true), CQSID("blue", true), CQSID("yellow", true),
                                          CQSID("green", true)};
    static const CQSID s_sidVar("lzweapon", true);
    static const CQSID s_sidGreen("lzweapon_green", true);
    static const CQSID s_sidDamage("damage", true);
    Actor* pActor = PresentAliveActor(L, 1);
    if (!pActor)
        return 0;
    const CQSID sidColour = MapLua::ReadExistingId(L, 2);
    CBaseFaction* pFaction = pActor->GetFactionObject();
    if (!pFaction)
        return 0;
    CQSID sidReact;
    // Leaves sidReact empty unless the colour is one of the four; "blue" matches index 1 and
    // becomes "lzweapon_blue".
    for (int i = 0; i < 4; ++i)
        if (!sidColour.IsNull() && sidColour == s_asidColours[i])
            sidReact = CQSID(PRESENT_LZ_REACTIONS[i], true);
    // The members first: a reaction may change the list.
    std::vector<uint32_t> vecUnits;
    for (CQObject* pObject : pFaction->GetUnits())
        if (Actor* pUnit = Actor::DynamicCast(pObject))
            vecUnits.push_back(pUnit->CMapObject::GetHandle());
    for (uint32_t uHandle : vecUnits) {
        // Starting or stopping reactions on earlier units may have killed or removed this one, so
        // it is found by handle and tested again.
        Actor* pUnit = Actor::DynamicCast(MapLua::FindObject(uHandle));
        if (!pUnit || pUnit->IsDead())
            continue;
        pUnit->SetSID(s_sidVar, sidColour);
        // The unit's former colour is not looked up; stopping all four guarantees that no older
        // colour runs beside the new one.
        for (const char* pszReact : PRESENT_LZ_REACTIONS)
            StopReact(pUnit, CQSID(pszReact, true));
        // The green reaction's id also serves as the source of the damage modifier added below.
        // Removing by that id first keeps repeated calls with green from stacking the bonus, and
        // takes it away when the colour changes.
        pUnit->RemoveStatModifiers(s_sidGreen, CQSID());
        if (sidReact.IsNull())
            continue;
        CreateReact(pUnit, sidReact, TFixp{}, false);
        // Green alone carries a stat change, 100 on "damage"; the other three colours only run
        // their reaction.
        if (sidReact == s_sidGreen)
            pUnit->AddTempStat(s_sidDamage, TFixp{}, FixpFromInt(100), s_sidGreen, FixpFromBits(0x7F7FFFFFu), true);
    }
    return 0;
}

int ScriptAnimateScale(lua_State* L)
{
    Actor* pActor = PresentAliveActor(L, 1);
    if (!pActor)
        return 0;
    const TFixp xFactor = PresentFixpOr(L, 2, FixpFromDouble(1.5));
    const TFixp xRamp = PresentFixpOr(L, 3, FixpFromDouble(0.5));
    const TFixp xTotal = PresentFixpOr(L, 4, FixpFromInt(15));
    TFixp xScale{};
    pActor->GetScale(xScale);
    // The factor applies to the scale read just now, not to an original size: a scale of 2 with
    // the default 1.5 aims at 3.
    CScaleAnimator* pAnimator = new CScaleAnimator(xScale * xFactor, xRamp, xTotal);
    pAnimator->AddRef();
    pAnimator->Attach(pActor, nullptr);
    pAnimator->Release();
    return 0;
}

// Each registrar enters one function in the "map" module as it is constructed. The second string
// is the name that missions call, so changing it breaks scripts, while the C++ function can be
// renamed freely.
const TScriptRegistrar s_PresentPlayAnim({"map", "PlayAnim", nullptr, &ScriptPlayAnim, nullptr});
const TScriptRegistrar s_PresentStopAnim({"map", "StopAnim", nullptr, &ScriptStopAnim, nullptr});
const TScriptRegistrar s_PresentCreateP2PBeam({"map", "CreateP2PBeam", nullptr, &ScriptCreateP2PBeam, nullptr});
const TScriptRegistrar s_PresentRemoveP2PBeam({"map", "RemoveP2PBeam", nullptr, &ScriptRemoveP2PBeam, nullptr});
const TScriptRegistrar s_PresentCreateMapPing({"map", "CreateMapPing", nullptr, &ScriptCreateMapPing, nullptr});
const TScriptRegistrar s_PresentShowBossInfo({"map", "ShowBossInfo", nullptr, &ScriptShowBossInfo, nullptr});
const TScriptRegistrar s_PresentShakeCamera({"map", "ShakeCamera", nullptr, &ScriptShakeCamera, nullptr});
const TScriptRegistrar s_PresentSetWeatherPreset({"map", "SetWeatherPreset", nullptr, &ScriptSetWeatherPreset,
                                                  nullptr});
const TScriptRegistrar s_PresentCreateReact({"map", "CreateReactOnNamedObject", nullptr,
                                             &ScriptCreateReactOnNamedObject, nullptr});
const TScriptRegistrar s_PresentStopReact({"map", "StopReactOnNamedObject", nullptr, &ScriptStopReactOnNamedObject,
                                           nullptr});
const TScriptRegistrar s_PresentZOffsetGroup({"map", "ZOffsetNamedGroup", nullptr, &ScriptZOffsetNamedGroup,
                                              nullptr});
const TScriptRegistrar s_PresentZOffsetActor({"map", "ZOffsetActor", nullptr, &ScriptZOffsetActor, nullptr});
const TScriptRegistrar s_PresentSetLZShield({"map", "SetLZShield", nullptr, &ScriptSetLZShield, nullptr});
const TScriptRegistrar s_PresentSetLZWeapon({"map", "SetLZWeapon", nullptr, &ScriptSetLZWeapon, nullptr});
const TScriptRegistrar s_PresentAnimateScale({"map", "AnimateScale", nullptr, &ScriptAnimateScale, nullptr});
}  // namespace
