// The orders of the script module "actors": functions that start an actor
// state and suspend the calling program until it finishes, and those that
// start programs.
#include <cmath>
#include <cstring>
#include <list>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Script/ActorScriptFunctions.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptState.h"

namespace ActorScriptOrders
{
// Stands for a value the script left out: a point, a range limit or a duration. For points only x
// is compared with it, so code that clears a point sets all three coordinates together.
const TFixp kOrderMax = FixpFromBits(0x7F7FFFFFu);

// lua_tonumber gives 0 for an absent or unconvertible argument, so callers that must tell a
// missing value from zero test its type first.
TFixp Number(lua_State* L, int i)
{
    return FixpFromDouble(lua_tonumber(L, i));
}

// The order's Lua state is the one a state yields while it starts.
struct TCallScope
{
    // Keeps the previous call state so that the destructor can put it back, which lets nested
    // orders unwind in the right order. The scope has to be alive while Start runs. In a return
    // statement Start is evaluated before the destructor, so declaring the scope just above is
    // enough.
    TCallScope(CLuaController& c, lua_State* L) : m_c(c), m_pOld(c.m_pCallState) { c.m_pCallState = L; }
    ~TCallScope() { m_c.m_pCallState = m_pOld; }
    CLuaController& m_c;
    lua_State* m_pOld;
};

// Accepts null, so callers can pass the result of LuaToActor straight in and test only the
// controller.
CLuaController* ControllerOf(Actor* pActor)
{
    return pActor ? pActor->GetLuaController(false) : nullptr;
}

// The cast is unchecked: it holds only as long as GetState gives back the object that belongs to
// the class record passed in.
template <class TState>
TState* StateOf(CLuaController& c)
{
    return static_cast<TState*>(c.GetState(&TState::s_ClassRecord));
}

Vec3 PositionOf(CWorldObject& kObject)
{
    Vec3 p{};
    kObject.GetPos(p);
    return p;
}

// Shared ending of the orders that wait. The value from Start is handed back to Lua as the result
// of the C function, so callers must return it unchanged.
int Sleep(lua_State* L, CLuaController& c, TFixp xDuration, bool bIdleAfter)
{
    TCallScope kScope(c, L);
    return StateOf<CSleepAS>(c)->Start(&c, xDuration, bIdleAfter);
}

// Takes three argument shapes: a table with optional named fields, a lone number as a handle, or
// the positional list point, handle, minimum and maximum range. Only the table can set a timeout;
// otherwise it stays zero.
int ScriptMoveTo(lua_State* L)
{
    CLuaController* c = ControllerOf(LuaToActor(L, 1));
    if (!c)
        return 0;
    Vec3 kPoint{kOrderMax, kOrderMax, kOrderMax};
    uint32_t h = 0;
    TFixp xMin = kOrderMax, xMax = kOrderMax, xTimeout = g_fixpZero;
    const int n = lua_gettop(L);
    if (lua_istable(L, 2)) {
        // Slots 1 and 2 may hold the point and the handle in either order: userdata is read as a
        // point and anything else but nil as a handle.
        for (int i = 1; i <= 2; ++i) {
            lua_rawgeti(L, 2, i);
            if (lua_isuserdata(L, -1))
                kPoint = ReadScriptPoint3(L, lua_gettop(L));
            else if (!lua_isnil(L, -1))
                h = ReadScriptHandle(L, lua_gettop(L));
            lua_pop(L, 1);
        }
        // An actor table stands for its handle.
        if (kPoint.x == kOrderMax && h == 0)
            h = ReadScriptHandle(L, 2);
        const std::pair<const char*, TFixp*> aFields[] = {{"timeout", &xTimeout}, {"minRange", &xMin}, {"maxRange", &xMax}};
        for (const auto& [pszField, pValue] : aFields) {
            lua_getfield(L, 2, pszField);
            // Only true numbers are taken. An absent field, or a number written as text, leaves
            // the default in place.
            if (lua_type(L, -1) == LUA_TNUMBER)
                *pValue = Number(L, -1);
            lua_pop(L, 1);
        }
    } else if (lua_type(L, 2) == LUA_TNUMBER && n == 2) {
        const double d = std::trunc(lua_tonumber(L, 2));
        // The range is tested before the cast because converting a double that does not fit into
        // uint32_t is undefined. For example 7.9 was cut to 7 and passes, while 0.5 became 0 and
        // gives no handle; NaN fails both comparisons and also gives 0.
        h = d >= 1.0 && d < 4294967296.0 ? static_cast<uint32_t>(d) : 0u;
    } else {
        if (n >= 2 && !lua_isnil(L, 2))
            kPoint = ReadScriptPoint3(L, 2);
        if (n >= 3)
            h = ReadScriptHandle(L, 3);
        if (n >= 4 && !lua_isnil(L, 4))
            xMin = Number(L, 4);
        if (n >= 5 && !lua_isnil(L, 5))
            xMax = Number(L, 5);
    }
    // With a handle but no point, the object's present position becomes the point. The handle is
    // still passed on, and if the object is not found the point stays unset.
    if (kPoint.x == kOrderMax && h)
        if (CWorldObject* pObject = CWorldObject::DynamicCast(FindObjectByID(h)))
            kPoint = PositionOf(*pObject);
    // Empties the stack before the state starts, so every argument must have been read by now.
    lua_settop(L, 0);
    TCallScope kScope(*c, L);
    return StateOf<CMoveAS>(*c)->Start(c, kPoint, h, xMin, xMax, xTimeout);
}

int ScriptSleep(lua_State* L)
{
    // luaL_checknumber raises a Lua error for a value that is no number. It runs before any
    // TCallScope exists, so an error cannot leave the call state changed. A missing duration
    // becomes kOrderMax.
    const TFixp xDuration = lua_isnoneornil(L, 2) ? kOrderMax : FixpFromDouble(luaL_checknumber(L, 2));
    CLuaController* c = ControllerOf(LuaToActor(L, 1));
    return c ? Sleep(L, *c, xDuration, false) : 0;
}

// Sleep, unless an action waits for the actor to take it.
int ScriptWaitForAction(lua_State* L)
{
    const TFixp xDuration = lua_isnoneornil(L, 2) ? kOrderMax : FixpFromDouble(luaL_checknumber(L, 2));
    Actor* pActor = LuaToActor(L, 1);
    CLuaController* c = ControllerOf(pActor);
    // A null actor yields a null controller, so the first test also guards the call on pActor.
    if (!c || pActor->GetPendingAction())
        return 0;
    return Sleep(L, *c, xDuration, false);
}

int ScriptIdle(lua_State* L)
{
    CLuaController* c = ControllerOf(LuaToActor(L, 1));
    if (!c)
        return 0;
    // Unlike the sleep order, an argument of the wrong type raises no error here; it counts as no
    // duration.
    const TFixp xDuration = lua_type(L, 2) == LUA_TNUMBER ? Number(L, 2) : kOrderMax;
    TCallScope kScope(*c, L);
    return StateOf<CIdleAS>(*c)->Start(c, xDuration);
}

// Plays the named animation (or one whose name begins with the text) and
// gives its length, or the given time; false when nothing plays.
bool PlayNamedAnim(lua_State* L, Actor& kActor, CLuaController* c, TFixp& xResult)
{
    // The same requester goes to PlayIdle and PlayAnim; an actor without a controller acts as its
    // own.
    const void* pRequester = c ? static_cast<const void*>(c) : static_cast<const void*>(&kActor);
    TModelData* pModel = kActor.GetModel();
    if (!pModel)
        return false;
    // Without a name the actor goes to its idle animation. xResult is not written, so the caller's
    // default survives.
    if (lua_type(L, 2) != LUA_TSTRING) {
        kActor.PlayIdle(pRequester);
        return false;
    }
    const char* pszName = lua_tostring(L, 2);
    const CQSID sidName(pszName, false);
    // An exact name wins; the search by beginning runs only when this finds nothing.
    CAnimation* pAnim = sidName.IsNull() ? nullptr : kActor.FindAnim(sidName, true);
    CQSID sidChosen = pAnim ? sidName : CQSID();
    if (!pAnim) {
        // The first 10 in the model's order; later ones are never drawn.
        CQSID aCandidates[10];
        size_t uCount = 0;
        const size_t uLength = std::strlen(pszName);
        for (CGBSequence* pSequence : pModel->m_aAnimData) {
            const CQString strId = pSequence ? pSequence->m_sidId.GetText() : CQString();
            // Compares only the length of the given text, so "att" matches "attack01" and
            // "attack02" but not "bat".
            if (strId.GetText() && std::strncmp(strId.GetText(), pszName, uLength) == 0 && uCount < 10)
                aCandidates[uCount++] = pSequence->m_sidId;
        }
        if (uCount == 0)
            return false;
        size_t uIndex = 0;
        // A random number is drawn only when there is a real choice, so a single match leaves the
        // map's generator untouched. Without a map the first candidate is used. With 3 candidates
        // a draw of 7 gives index 1.
        if (uCount > 1) {
            BaseMap* pMap = kActor.GetMap();
            uIndex = (pMap ? pMap->GetRandom("Src/Game/ActorScriptOrders.cpp", __LINE__) : 0u) % uCount;
        }
        sidChosen = aCandidates[uIndex];
        pAnim = kActor.FindAnim(sidChosen, true);
    }
    xResult = pAnim ? pAnim->GetLength() : g_fixpZero;
    TFixp xDuration = kOrderMax;
    // A given time replaces both the reported length and the playing time. Otherwise the
    // animation's own length is reported while PlayAnim gets kOrderMax.
    if (lua_type(L, 3) == LUA_TNUMBER)
        xResult = xDuration = Number(L, 3);
    kActor.PlayAnim(sidChosen, 0, xDuration, pRequester);
    return true;
}

// Does not suspend the program and works for actors without a controller. It returns the length,
// or no value when nothing was played.
int ScriptSetAnim(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (!pActor)
        return 0;
    TFixp xResult{};
    if (!PlayNamedAnim(L, *pActor, ControllerOf(pActor), xResult))
        return 0;
    lua_pushnumber(L, FloatOfFixp(xResult));
    return 1;
}

int ScriptPlayAnim(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    CLuaController* c = ControllerOf(pActor);
    if (!c)
        return 0;
    // The sleep lasts 1 when PlayNamedAnim returns before writing a length, which is why its
    // result can be ignored here.
    TFixp xLength = FixpFromInt(1);
    PlayNamedAnim(L, *pActor, c, xLength);
    return Sleep(L, *c, xLength, true);
}

int ScriptDestroy(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (!pActor)
        return 0;
    // An actor with a controller is destroyed through a state, so the calling program goes through
    // Start like the other orders. Without one, the actor is finished at once below.
    if (CLuaController* c = ControllerOf(pActor)) {
        TCallScope kScope(*c, L);
        return StateOf<CAutoDestroyAS>(*c)->Start(c, FixpFromInt(-1));
    }
    // The extra reference keeps the object valid while Done runs. After Release the pointer must
    // not be used.
    pActor->AddRef();
    pActor->Done();
    pActor->Release();
    return 0;
}

// The actor's ability controller: running, or started by the trigger.
bool AbilityBusyOrStarted(CLuaController& c, const char* pszTrigger)
{
    IStateAbilities* pAbilities = c.GetAbilities();
    // The order of the tests matters: PerformAbility has an effect, and it is tried only when no
    // ability is running.
    return pAbilities && (pAbilities->HasRunningAbility() || pAbilities->PerformAbility(CQSID(pszTrigger, true)));
}

// The name at the index looked up (never created); null when absent.
CQSID NameArg(lua_State* L, int i)
{
    const int iType = lua_type(L, i);
    return iType == LUA_TSTRING || iType == LUA_TNUMBER ? CQSID(lua_tostring(L, i), false) : CQSID();
}

int CastSpell(lua_State* L, CLuaController& c, const CTarget& kTarget, const CQSID& sidSpell, const CQSID& sidCast,
              const CQSID& sidCooldownAction)
{
    TCallScope kScope(c, L);
    return StateOf<CSpellCastAS>(c)->Start(&c, kTarget, sidSpell, sidCast, sidCooldownAction);
}

int ScriptCastSpell(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    CLuaController* c = ControllerOf(pActor);
    if (!c)
        return 0;
    // Handle 0 with an unset point means no target; it is passed on like this when argument 2 is
    // missing or nil.
    CTarget kTarget(0, Vec3{kOrderMax, kOrderMax, kOrderMax}, g_fixpZero, g_fixpZero);
    if (!lua_isnoneornil(L, 2)) {
        if (Actor* pTarget = LuaToActor(L, 2)) {
            // A dead target ends the order at once with a text result; no state is started and the
            // program is not suspended.
            if (pTarget->IsDead()) {
                lua_pushstring(L, "TARGET_LOST");
                return 1;
            }
            // Handle and position are both stored, the position being the one at the time of the
            // call.
            kTarget.m_uHandle = pTarget->GetHandle();
            kTarget.m_kPoint = PositionOf(*pTarget);
        } else {
            kTarget.m_kPoint = ReadScriptPoint3(L, 2);
        }
    }
    return CastSpell(L, *c, kTarget, NameArg(L, 3), NameArg(L, 4), NameArg(L, 5));
}

int ScriptUpgrade(lua_State* L)
{
    CLuaController* c = ControllerOf(LuaToActor(L, 1));
    if (!c)
        return 0;
    const int iType = lua_type(L, 2);
    // The id is created if it does not exist yet, unlike the names read through NameArg.
    const CQSID sidUpgrade(iType == LUA_TSTRING || iType == LUA_TNUMBER ? lua_tostring(L, 2) : "", true);
    TCallScope kScope(*c, L);
    return StateOf<CUpgradeAS>(*c)->Start(c, sidUpgrade);
}

int ScriptActionSequenceWaitFeedback(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    CLuaController* c = ControllerOf(pActor);
    // Without a state sequence there is nothing to wait for, so the program simply goes on.
    if (!c || !FindStateSequence(*pActor))
        return 0;
    TCallScope kScope(*c, L);
    return StateOf<CSequenceAS>(*c)->StartSequence(c);
}

int ScriptWSAD(lua_State* L)
{
    CLuaController* c = ControllerOf(LuaToActor(L, 1));
    if (!c)
        return 0;
    TCallScope kScope(*c, L);
    return StateOf<CWSADAS>(*c)->StartDirect(c);
}

// Checks target and range first and answers with a text if either fails. Then it chooses a spell,
// gives the ability controller the first chance under the trigger "fight", and only after that
// casts the spell or starts the fight state.
int ScriptFight(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    CLuaController* c = ControllerOf(pActor);
    if (!c)
        return 0;
    const CTarget& kTarget = pActor->GetAttackTarget();
    Actor* pTarget = nullptr;
    bool bValid = false;
    // Handle 0 means the target is a place on the map, which is valid if it has a point. Otherwise
    // the object must be a living, targetable actor.
    if (kTarget.m_uHandle == 0) {
        bValid = kTarget.HasPoint();
    } else {
        pTarget = CastToActor(FindObjectByID(kTarget.m_uHandle));
        bValid = pTarget && !pTarget->IsDead() && pTarget->IsTargetable();
    }
    if (!bValid) {
        lua_pushstring(L, "NOTARGET");
        return 1;
    }
    const TFixp xRange = pActor->GetAttackRange(pTarget);
    // A negative attack range switches the distance check off.
    if (!(xRange < g_fixpZero)) {
        const TFixp xDistance = pTarget ? DistanceBetweenObjects(*pActor, *pTarget)
                                        : DistanceToObjectEdge(kTarget.m_kPoint, *pActor);
        if (xDistance > xRange) {
            lua_pushstring(L, "OUTOFRANGE");
            return 1;
        }
    }
    sid kSpell;
    CQSID sidSpell;
    if (pActor->GetVar(CQSID("attack_spell", true), kSpell))
        sidSpell = kSpell.m_Sid;
    fixp kChance;
    // The alternative spell is a chance in percent; with no positive chance no random number is
    // drawn.
    if (pActor->GetVar(CQSID("alt_attack_chance", true), kChance) && kChance.m_xValue > g_fixpZero) {
        BaseMap* pMap = pActor->GetMap();
        const uint32_t uDraw = pMap ? pMap->GetRandom("Src/Game/ActorScriptOrders.cpp", __LINE__) : 0u;
        // Maps the draw to 0 to 100 inclusive. A draw of 250000 gives 25, so a chance of 30 picks
        // the alternative spell and a chance of 25 does not, as the comparison is strict.
        const TFixp xDraw = FixpFromInt(static_cast<int>(uDraw % 1000001u)) / FixpFromInt(1000000) * FixpFromInt(100);
        sid kAlt;
        // If the alternative spell is not set, the normal one stays chosen.
        if (kChance.m_xValue > xDraw && pActor->GetVar(CQSID("alt_attack_spell", true), kAlt))
            sidSpell = kAlt.m_Sid;
    }
    if (!sidSpell.IsNull()) {
        // While an ability is running or was just started, the order sleeps for 1 instead of
        // casting.
        if (AbilityBusyOrStarted(*c, "fight"))
            return Sleep(L, *c, FixpFromInt(1), false);
        return CastSpell(L, *c, kTarget, sidSpell, CQSID(), CQSID());
    }
    if (AbilityBusyOrStarted(*c, "fight")) {
        bool bPlayed = false;
        if (IStateWeapon* pWeapon = GetStateWeapon(*pActor)) {
            // The weapon's idle animation is preferred; the shooting one is used only when there
            // is no idle one.
            const CQSID sidAnim = !pWeapon->m_spIdleAnim.IsNull() ? pWeapon->m_spIdleAnim : pWeapon->m_spShootAnim;
            if (!sidAnim.IsNull()) {
                pActor->PlayAnim(sidAnim, -180, kOrderMax, c);
                bPlayed = true;
            }
        }
        // The last argument is true only if an animation was started above.
        return Sleep(L, *c, FixpFromInt(1), bPlayed);
    }
    // The actor's handle must still lead back to this same object; otherwise no fight state is
    // started.
    if (CastToActor(FindObjectByID(pActor->GetHandle())) != pActor)
        return 0;
    TCallScope kScope(*c, L);
    return StateOf<CFightAS>(*c)->Start(c, true);
}

int ScriptCheckAbilities(lua_State* L)
{
    CLuaController* c = ControllerOf(LuaToActor(L, 1));
    IStateAbilities* pAbilities = c ? c->GetAbilities() : nullptr;
    // Gives up while another ability is running, so the trigger never reaches PerformAbility in
    // that case.
    if (!pAbilities || pAbilities->HasRunningAbility())
        return 0;
    const char* pszTrigger = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2) : "";
    if (!pAbilities->PerformAbility(CQSID(pszTrigger, false)))
        return 0;
    // Enters the sleep state with zero duration, but only after an ability has started; every
    // earlier return lets the program go on directly.
    return Sleep(L, *c, g_fixpZero, false);
}

int ScriptDoAbility(lua_State* L)
{
    CLuaController* c = ControllerOf(LuaToActor(L, 1));
    IStateAbilities* pAbilities = c ? c->GetAbilities() : nullptr;
    const char* pszName = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2) : "";
    const CQSID sidAbility(pszName, false);
    if (!pAbilities || !pAbilities->HasAbility(sidAbility))
        return 0;
    // The handle may be in argument 3 or 4; the first that is not zero counts.
    uint32_t h = ReadScriptHandle(L, 3);
    if (!h)
        h = ReadScriptHandle(L, 4);
    xpoint3 kPoint;
    // Comes down to argument 3 being userdata. A table is left to the handle reading above.
    bool bPoint = (lua_istable(L, 3) || lua_isuserdata(L, 3)) && !lua_istable(L, 3) ? kPoint.FromLua(L, 3) : false;
    if (!bPoint && lua_isuserdata(L, 4))
        bPoint = kPoint.FromLua(L, 4);
    CTarget kTarget;
    const CTarget* pTarget = nullptr;
    // A point decides the position even when a handle is also given; the handle is then merely
    // attached. With a handle alone the object's position is used, and with neither the ability
    // gets a null target.
    if (bPoint) {
        kTarget = CTarget(h, Vec3{kPoint.m_axValues[0], kPoint.m_axValues[1], kPoint.m_axValues[2]}, g_fixpZero,
                          g_fixpZero);
        pTarget = &kTarget;
    } else if (h) {
        CWorldObject* pObject = CWorldObject::DynamicCast(FindObjectByID(h));
        if (!pObject || (pObject->GetStateWord() & 0x8u))
            return 0;
        kTarget = CTarget(h, PositionOf(*pObject), g_fixpZero, g_fixpZero);
        pTarget = &kTarget;
    }
    if (!pAbilities->DoAbility(pTarget, sidAbility))
        return 0;
    return Sleep(L, *c, g_fixpZero, false);
}

// Copies the text-keyed pairs of the table at the index into the list.
void CopyTablePairs(lua_State* L, int iIndex, CQVarObject& kList, bool bCreateKeys)
{
    lua_pushnil(L);
    // lua_next replaces the key on top with the next key and value. The stack grows meanwhile, so
    // iIndex must be absolute, as the 3 passed by both callers is.
    while (lua_next(L, iIndex)) {
        // The key's type is tested first because lua_tostring would turn a number key into text in
        // place and confuse lua_next.
        if (lua_type(L, -2) == LUA_TSTRING) {
            // Without bCreateKeys a key whose name is not known gives a null id, and its pair is
            // skipped.
            const CQSID sidKey(lua_tostring(L, -2), bCreateKeys);
            if (!sidKey.IsNull()) {
                const int iValue = lua_gettop(L);
                // A table value is taken as an object and stored as its handle; one without a
                // handle is dropped. Values of other types, such as booleans, are dropped too.
                if (lua_istable(L, iValue)) {
                    if (const uint32_t h = ReadScriptHandle(L, iValue))
                        kList.SetVar(sidKey, int_(static_cast<int>(h)));
                } else if (lua_isuserdata(L, iValue)) {
                    xpoint3 kPoint;
                    if (kPoint.FromLua(L, iValue))
                        kList.SetVar(sidKey, kPoint);
                } else if (lua_type(L, iValue) == LUA_TNUMBER) {
                    kList.SetVar(sidKey, fixp(Number(L, iValue)));
                } else if (lua_type(L, iValue) == LUA_TSTRING) {
                    kList.SetVar(sidKey, str(CQString(lua_tostring(L, iValue))));
                }
            }
        }
        // Removes only the value; the key must stay for the next lua_next call.
        lua_pop(L, 1);
    }
}

// Runs one of the actor's actions at once, outside the event queue.
int ScriptExecuteAction(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (!pActor || !lua_istable(L, 3))
        return 0;
    const bool bCheckOnly = lua_toboolean(L, 4) != 0;
    Vec3 kPoint{kOrderMax, kOrderMax, kOrderMax};
    CWorldObject* pTarget = nullptr;
    // A point in "pt" takes precedence, and "h" is then not looked at. An "h" that names no actor
    // ends the call, while having neither leaves the point unset.
    lua_getfield(L, 3, "pt");
    if (!lua_isnil(L, -1)) {
        kPoint = ReadScriptPoint3(L, lua_gettop(L));
        lua_pop(L, 1);
    } else {
        lua_pop(L, 1);
        lua_getfield(L, 3, "h");
        if (!lua_isnil(L, -1)) {
            Actor* pTargetActor = LuaToActor(L, -1);
            if (!pTargetActor) {
                lua_pop(L, 1);
                return 0;
            }
            pTarget = pTargetActor;
            kPoint = PositionOf(*pTargetActor);
        }
        lua_pop(L, 1);
    }
    CAction* pAction = nullptr;
    if (lua_isnil(L, 2)) {
        // The target is given to every action and their enabled states are refreshed before the
        // default one is asked for, so the choice is made with the current target.
        for (CAction* p : pActor->GetActions()) {
            p->SetTarget(pTarget, &kPoint);
            p->UpdateEnabledState();
        }
        pAction = pActor->GetDefaultAction();
    } else {
        const char* pszName = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2) : "";
        pAction = pActor->FindAction(CQSID(pszName, false));
        if (pAction) {
            pAction->SetTarget(pTarget, &kPoint);
            pAction->UpdateEnabledState();
            // A named action must accept the target. This test is not repeated for the default
            // action.
            if (!pAction->IsTargetAvailable())
                pAction = nullptr;
        }
    }
    if (!pAction)
        return 0;
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    pAction->WriteEventArgs(pParams);
    bool bDone = true;
    // In check-only mode, finding an action is enough for a true result; nothing is executed and
    // the script's pairs are not copied.
    if (!bCheckOnly) {
        CopyTablePairs(L, 3, *pParams, false);
        // PreExec can refuse, in which case Execute is skipped. AfterExecute runs only when both
        // succeeded.
        bDone = pAction->PreExec(pParams) && pAction->Execute(pParams);
        if (bDone)
            pAction->AfterExecute(pParams);
    }
    // Balances the AddRef above on the success and failure paths alike, so no return may be placed
    // between the two.
    pParams->Release();
    if (!bDone)
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int ScriptExecute(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (!pActor)
        return 0;
    // Without a program name the actor is sent back to "PrgIdle".
    const char* pszProgram = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "PrgIdle";
    CQVarList* pList = new CQVarList;
    pList->AddRef();
    // The parameter table is optional, and its keys are created as ids so that new names reach the
    // program.
    if (lua_istable(L, 3))
        CopyTablePairs(L, 3, *pList, true);
    pActor->RunProgram(CQSID(pszProgram, true), pList);
    pList->Release();
    lua_pushboolean(L, 1);
    return 1;
}

bool OfClass(CWorldObject& kObject, const CQSID& sidClass)
{
    // A null id sets no limit and matches every object.
    return sidClass.IsNull() || kObject.GetDefinitionId() == sidClass;
}

// Sends every member of the group away from its centre.
// A program interruption (a "dstate" effect) holds the unit where it is.
bool HoldsProgramInterruption(Actor& kActor)
{
    CEffectsController* pEffects = FindEffectsController(&kActor);
    if (!pEffects)
        return false;
    std::list<CEffect*, CQSTLAllocator<CEffect*>> lstEffects;
    pEffects->Collect(lstEffects);
    for (CEffect* pEffect : lstEffects)
        for (const TClassRecord* pClass = pEffect->GetClass(); pClass; pClass = pClass->m_pBaseClass)
            if (pClass->m_pszName && std::strcmp(pClass->m_pszName, "dstate") == 0)
                return true;
    return false;
}

void ScatterAllies(const std::vector<Actor*>& vecGroup)
{
    // A lone unit would be its own centre and have no direction to go.
    if (vecGroup.size() < 2)
        return;
    Vec3 kCentre{};
    for (Actor* p : vecGroup)
        kCentre = Vec3Add(kCentre, PositionOf(*p));
    const TFixp xCount = FixpFromInt(static_cast<int>(vecGroup.size()));
    kCentre = Vec3{kCentre.x / xCount, kCentre.y / xCount, kCentre.z / xCount};
    static const CQSID s_sidMove("PrgMove", true);
    static const CQSID s_sidPoint("pt", true);
    for (Actor* p : vecGroup) {
        // A held unit gets no order, but its position has already counted towards the centre.
        if (HoldsProgramInterruption(*p))
            continue;
        const Vec3 kPos = PositionOf(*p);
        const Vec3 v{kPos.x - kCentre.x, kPos.y - kCentre.y, kPos.z - kCentre.z};
        const TFixp d = Vec3Length(v);
        Vec3 u{};
        // Avoids dividing by a length near zero. A unit at the centre keeps a zero direction, so
        // its destination is its own position.
        if (d > FixpFromDouble(0.00001))
            u = Vec3{v.x / d, v.y / d, v.z / d};
        // The step is the distance from the centre, capped at 300, plus 100. A unit 50 away moves
        // 150 further out, and one 500 away moves 400.
        const TFixp xMove = (d < FixpFromInt(300) ? d : FixpFromInt(300)) + FixpFromInt(100);
        const Vec3 kDest{kPos.x + u.x * xMove, kPos.y + u.y * xMove, kPos.z + u.z * xMove};
        // Each unit gets its own list, released here once RunProgram has returned.
        CQVarList* pList = new CQVarList;
        pList->AddRef();
        pList->SetVar(s_sidPoint, xpoint3(kDest.x, kDest.y, kDest.z));
        p->RunProgram(s_sidMove, pList);
        pList->Release();
    }
}

// Argument 2 is the search radius, 3 an optional class, 4 the radius of a cluster and 5 the least
// number of units in it. A missing or zero radius does nothing.
int ScriptScatterAlliesInRange(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (!pActor || !pActor->GetMap())
        return 0;
    const TFixp r = Number(L, 2);
    if (r == g_fixpZero)
        return 0;
    const CQSID sidClass(lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : "", false);
    const TFixp c = Number(L, 4);
    const uint32_t n = static_cast<uint32_t>(FixpToIntTrunc(Number(L, 5)));
    BaseMap* pMap = pActor->GetMap();
    // Collects the living allied units of the class around a point. The callback captures nothing,
    // so that it can be passed as a plain function, and gets its data through the void pointer;
    // kCollect lives until the search returns.
    const auto Allies = [&](const Vec3& kAt, TFixp xRange) {
        struct TCollect
        {
            Actor* m_pActor;
            const CQSID* m_pClass;
            std::vector<Actor*> m_Out;
        } kCollect{pActor, &sidClass, {}};
        const float afCentre[3] = {FloatOfFixp(kAt.x), FloatOfFixp(kAt.y), FloatOfFixp(kAt.z)};
        pMap->ForEachObjectInRange(
            [](CMapObject* pObject, void* pData) {
                auto* k = static_cast<TCollect*>(pData);
                Actor* pOther = Unit::DynamicCast(pObject);
                if (pOther && !pOther->IsDead() && IsAlly(k->m_pActor, pOther) && OfClass(*pOther, *k->m_pClass))
                    k->m_Out.push_back(pOther);
                return false;
            },
            &kCollect, afCentre, FloatOfFixp(xRange), 255);
        return kCollect.m_Out;
    };
    const std::vector<Actor*> vecCandidates = Allies(PositionOf(*pActor), r);
    // With a cluster radius, each candidate's surroundings are searched separately and scattered
    // if at least n units are found. Groups can overlap, so one unit may be given several move
    // programs in a single call.
    if (c != g_fixpZero) {
        for (Actor* pCandidate : vecCandidates) {
            const std::vector<Actor*> vecGroup = Allies(PositionOf(*pCandidate), c);
            if (static_cast<uint32_t>(vecGroup.size()) >= n)
                ScatterAllies(vecGroup);
        }
        return 0;
    }
    // Without a cluster radius all candidates form one group. The calling actor is left out, so it
    // neither moves nor shifts the centre.
    std::vector<Actor*> vecGroup;
    for (Actor* p : vecCandidates)
        if (p != pActor)
            vecGroup.push_back(p);
    ScatterAllies(vecGroup);
    return 0;
}

}  // namespace ActorScriptOrders
