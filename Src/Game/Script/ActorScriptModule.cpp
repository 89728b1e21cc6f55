// The functions of the script module "actors" that start no actor state:
// queries about the actor and what is around it, its variables, movement
// flags, animations, targets, effects, power and health, and a few visual
// objects. Every function checks its actor argument first and answers
// nothing when it names no actor.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Controllers/ObjectConditions.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Game/AI/AIRegistry.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/ActorUtilities.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Buildings/HiddenEnvChanger.h"
#include "Src/Game/Buildings/Switch.h"
#include "Src/Game/Buildings/UnitsQueue.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Script/ActorScriptFunctions.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/MovingProjectile.h"
#include "Src/Game/Weapons/Projectile.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"

namespace ActorScriptModule
{
namespace
{
// Sentinel with two uses: the nearest-object searches start their best distance at it, so a first
// candidate with a smaller distance wins, and the animation functions compare key times with it to
// learn that no such key was found.
const TFixp kUnset = FixpFromBits(0x7F7FFFFFu);

// Relies on lua_tonumber: text that reads as a number is converted, while a missing argument, a
// boolean or a table gives 0. Callers that must tell "missing" from 0 use NumberOr or check the
// type themselves.
TFixp NumberAt(lua_State* L, int i)
{
    return FixpFromDouble(lua_tonumber(L, i));
}

// Stricter than NumberAt: the Lua type itself has to be number, so the text "50" yields the
// default, not 50.
TFixp NumberOr(lua_State* L, int i, TFixp xDefault)
{
    return lua_type(L, i) == LUA_TNUMBER ? NumberAt(L, i) : xDefault;
}

// The fraction is cut off, not rounded: 2.9 becomes 2, and 0.5 becomes 0, which the callers that
// read a flag this way treat as off.
int IntAt(lua_State* L, int i)
{
    return FixpToIntTrunc(NumberAt(L, i));
}

Vec3 PosOf(CWorldObject& kObject)
{
    Vec3 p{};
    kObject.GetPos(p);
    return p;
}

// A point argument (a table {x, y, z} or a point value), quietly: false
// leaves the output alone.
bool PointAt(lua_State* L, int i, Vec3& kOut)
{
    // A point value is a userdata and is tried first; one of another type fails in FromLua and is
    // refused. Many callers fill the output with a default such as the actor's position and ignore
    // the result, so a refusal must not write to it.
    if (lua_isuserdata(L, i)) {
        xpoint3 kPoint;
        if (!kPoint.FromLua(L, i))
            return false;
        kOut = Vec3{kPoint.m_axValues[0], kPoint.m_axValues[1], kPoint.m_axValues[2]};
        return true;
    }
    if (!lua_istable(L, i))
        return false;
    // The coordinates are gathered in a local array and copied out after all three proved to be
    // numbers. {10, 20} fails at the third entry and leaves the caller's default whole. An actor's
    // table passes this test only if its entries 1 to 3 are numbers.
    TFixp ax[3];
    for (int k = 0; k < 3; ++k) {
        lua_rawgeti(L, i, k + 1);
        const bool bNumber = lua_type(L, -1) == LUA_TNUMBER;
        ax[k] = bNumber ? NumberAt(L, -1) : g_fixpZero;
        lua_pop(L, 1);
        if (!bNumber)
            return false;
    }
    kOut = Vec3{ax[0], ax[1], ax[2]};
    return true;
}

void PushPoint(lua_State* L, const Vec3& p)
{
    xpoint3(p.x, p.y, p.z).ToLua(L);
}

void PushFixp(lua_State* L, TFixp x)
{
    lua_pushnumber(L, FloatOfFixp(x));
}

int PushTrue(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}

// Returns the count of pushed results, so a caller can return it directly. Many functions here
// answer true or nothing at all instead, which a script sees as true or nil, not as true or false.
int PushBool(lua_State* L, bool b)
{
    lua_pushboolean(L, b ? 1 : 0);
    return 1;
}

// A text argument (a number converts); null otherwise.
const char* TextAt(lua_State* L, int i)
{
    // The type is tested before lua_tostring so that other types give null. For a number,
    // lua_tostring turns the stack slot itself into text, so a later lua_type on the same index
    // reports a string.
    const int t = lua_type(L, i);
    return t == LUA_TSTRING || t == LUA_TNUMBER ? lua_tostring(L, i) : nullptr;
}

// The name at the index: looked up, or created with bCreate.
CQSID NameAt(lua_State* L, int i, bool bCreate = false)
{
    // Without bCreate, a text not yet known as a name gives a null name, and callers take that as
    // "not found". Lookups of existing things use this form; functions that store or define
    // something pass true.
    const char* psz = TextAt(L, i);
    return psz ? CQSID(psz, bCreate) : CQSID();
}

BaseMap* MapOf(Actor& a)
{
    return a.GetMap();
}

TFixp NowOf(Actor& a)
{
    return a.Now();
}

CMovementBehavior* Behavior(Actor& a, int iKind)
{
    auto* c = static_cast<CMovementController*>(a.GetMovementController());
    return c ? c->GetBehavior(iKind, true) : nullptr;
}

// The kind is compared before the cast because static_cast checks nothing: a behavior of another
// kind would otherwise be used through the wrong type. ArriveBehavior guards its cast in the same
// way.
CGroundUnitBehavior* GroundBehavior(Actor& a)
{
    CMovementBehavior* p = Behavior(a, MOVEBEHAVIOR_GROUND_UNIT);
    return p && p->GetKind() == MOVEBEHAVIOR_GROUND_UNIT ? static_cast<CGroundUnitBehavior*>(p) : nullptr;
}

CArriveBehavior* ArriveBehavior(Actor& a)
{
    CMovementBehavior* p = Behavior(a, MOVEBEHAVIOR_ARRIVE);
    return p && p->GetKind() == MOVEBEHAVIOR_ARRIVE ? static_cast<CArriveBehavior*>(p) : nullptr;
}

// The Actors within the radius of the centre (<= 0: the whole map) in the
// map iterator's order.
std::vector<Actor*> ActorsAround(Actor& a, const Vec3& kCentre, TFixp xRadius)
{
    // The actors are collected first and handled afterwards, so callers may change them, as
    // ScriptActivateAllyController does, without disturbing the walk over the map. The pointers
    // are plain and hold no references, so the list is meant for use at once and not for keeping.
    std::vector<Actor*> vec;
    BaseMap* pMap = MapOf(a);
    if (!pMap)
        return vec;
    const float afCentre[3] = {FloatOfFixp(kCentre.x), FloatOfFixp(kCentre.y), FloatOfFixp(kCentre.z)};
    // A radius of zero or less is replaced by the largest float, which no real distance exceeds.
    // Script functions that pass on a missing range as 0 therefore search the whole map and do not
    // come back empty.
    const float fRadius = xRadius > g_fixpZero ? FloatOfFixp(xRadius) : 3.4028235e38f;
    pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            // Map objects that are not actors are dropped here, so callers can use the list
            // without casting again.
            if (Actor* p = CastToActor(pObject))
                static_cast<std::vector<Actor*>*>(pData)->push_back(p);
            return false;
        },
        &vec, afCentre, fRadius, 255);
    return vec;
}

// Pushes the variant, then frees it; false when it pushes nothing.
bool PushVariant(lua_State* L, CQVariant* pVar)
{
    // The stack height is compared as well as the result of ToLua, so a conversion that reports
    // success but pushes nothing is not counted as a returned value. The variant is freed on both
    // outcomes, and the caller must not touch it afterwards.
    const int iTop = lua_gettop(L);
    const bool b = pVar && pVar->ToLua(L) && lua_gettop(L) > iTop;
    delete pVar;
    return b;
}

// GetVar and GetControllerVar on the holder: a number, or a variant of the
// named class.
int PushVarOf(lua_State* L, CQVarObject& kHolder, const CQSID& sidName, int iClassArg)
{
    if (sidName.IsNull())
        return 0;
    // A class name has to be a real text argument. With one, a variant of that class is made and
    // the holder fills it; an unknown class or a failed read gives nothing, with no fall back to
    // the plain number below.
    if (const char* pszClass = lua_type(L, iClassArg) == LUA_TSTRING ? lua_tostring(L, iClassArg) : nullptr) {
        CQVariant* pVar = CreateVariantByName(pszClass);
        if (!pVar)
            return 0;
        if (!kHolder.GetVar(sidName, *pVar)) {
            // PushVariant frees the variant on the successful path, so this failing path has to
            // free it itself.
            delete pVar;
            return 0;
        }
        return PushVariant(L, pVar) ? 1 : 0;
    }
    TFixp x{};
    if (!kHolder.GetFixp(sidName, x))
        return 0;
    PushFixp(L, x);
    return 1;
}

// A value that may become a variant: numbers, texts and point values. A
// table (an actor's among them) has no variant class and is refused here
// rather than raising an error.
CQVariant* VariantAt(lua_State* L, int i)
{
    const int t = lua_type(L, i);
    if (t != LUA_TNUMBER && t != LUA_TSTRING && t != LUA_TUSERDATA)
        return nullptr;
    if (t == LUA_TUSERDATA) {
        // CreateVariantFromLua is reached just for userdata whose metatable carries a text
        // "__typename". Userdata without a metatable or without that entry is refused here, which
        // keeps the promise that bad values raise no error.
        if (!lua_getmetatable(L, i))
            return nullptr;
        lua_getfield(L, -1, "__typename");
        const bool bTyped = lua_type(L, -1) == LUA_TSTRING;
        // Takes off both the field and the metatable, so the stack is as it was found and the
        // index still names the same value.
        lua_pop(L, 2);
        if (!bTyped)
            return nullptr;
    }
    // The new variant belongs to the caller, which must delete it after handing its value to
    // SetVar.
    return CreateVariantFromLua(L, i);
}

void EndObject(CWorldObject& kObject)
{
    // Objects marked as kept are left alone. For the others, the extra reference holds the object
    // in memory until Done has returned, even if Done drops the last other one.
    if (kObject.IsKept())
        return;
    kObject.AddRef();
    kObject.Done();
    kObject.Release();
}

CQVarObjectPtr DefinitionEntry(CAction& kAction, const CQSID& sidKey)
{
    // Steps from the action to its template, to the definition and to the child, and gives an
    // empty pointer as soon as one of them is missing. The child is not created when absent.
    CAction::CTemplate* pTemplate = kAction.GetTemplate();
    CQVarObject* pDef = pTemplate ? pTemplate->m_pDefinition : nullptr;
    return pDef ? pDef->GetChild(sidKey, false) : CQVarObjectPtr();
}

// Sets the given object as the variable context for the lifetime of the scope and puts the former
// context back in the destructor. Early returns therefore restore it too, which
// ScriptCreateProjectile with its several exits depends on.
struct TVarScope
{
    explicit TVarScope(CWorldObject* p) { EnterVarContext(p, m_kSave); }
    ~TVarScope() { LeaveVarContext(m_kSave); }
    TVarContextSave m_kSave;
};

// The effect by map id, or the first of the template.
CEffect* FindEffect(CEffectsController& c, lua_State* L, int i)
{
    // A number is a map id and 0 finds nothing; a text is a template name, even when it consists
    // of digits. The name is not created, so an unknown one ends the search without asking the
    // controller.
    if (lua_type(L, i) == LUA_TNUMBER) {
        const int iId = IntAt(L, i);
        return iId ? c.FindEffectByMapId(iId) : nullptr;
    }
    const CQSID sidName = NameAt(L, i);
    return sidName.IsNull() ? nullptr : c.FindEffectByTemplate(sidName);
}
}  // namespace

int ScriptFailMoveOnLoseTarget(lua_State* L)
{
    // The flag is read before the actor, so a missing or non-numeric flag raises a Lua error even
    // for an invalid actor. A boolean is refused as well; scripts have to pass 0 or 1.
    const bool bOn = luaL_checknumber(L, 2) != 0;
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    // The two behaviors keep this setting in different fields. The ground unit behavior is tried
    // first, and the arrive behavior is changed just when the actor has no ground one.
    if (CGroundUnitBehavior* p = GroundBehavior(*a))
        p->m_bStopWhenTargetLost = bOn;
    else if (CArriveBehavior* q = ArriveBehavior(*a))
        q->m_bFailWhenTargetLost = bOn;
    return 0;
}

int ScriptEnableMoveCollisionChecks(lua_State* L)
{
    const bool bOn = luaL_checknumber(L, 2) != 0;
    Actor* a = LuaToActor(L, 1);
    // The field has the opposite sense of the argument: 1 enables the checks and clears
    // m_bNoAvoid, 0 sets it.
    if (CGroundUnitBehavior* p = a ? GroundBehavior(*a) : nullptr)
        p->m_bNoAvoid = !bOn;
    return 0;
}

int ScriptDistTo(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    // The second argument is tried as an actor before it is tried as a point, since both can be
    // Lua tables. Two actors are measured with DistanceBetweenObjects, while a point is measured
    // to the actor's edge, so the two answers are not interchangeable.
    if (Actor* b = LuaToActor(L, 2)) {
        PushFixp(L, DistanceBetweenObjects(*a, *b));
        return 1;
    }
    Vec3 p{};
    if (!PointAt(L, 2, p))
        return 0;
    PushFixp(L, DistanceToObjectEdge(p, *a));
    return 1;
}

int ScriptFaceTo(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    // The actor's position is taken once, and Face turns a target point into a direction relative
    // to it. The vector is passed on without being normalized.
    const Vec3 kPos = PosOf(*a);
    const auto Face = [&](const Vec3& p) {
        a->SetDirection(Vec3{p.x - kPos.x, p.y - kPos.y, p.z - kPos.z}, Vec3{});
    };
    Vec3 p{};
    // A point comes first, then the text words, then an actor. An actor's table without numbers in
    // its entries 1 to 3 fails PointAt and falls through to the actor case at the end.
    if (lua_type(L, 2) != LUA_TSTRING && PointAt(L, 2, p)) {
        Face(p);
        return 0;
    }
    if (lua_type(L, 2) == LUA_TSTRING) {
        const char* psz = lua_tostring(L, 2);
        const struct
        {
            const char* m_pszWord;
            // Compass words map to fixed directions in the ground plane: north is (0, 1), east is
            // (1, 0). The comparison is exact, so "North" is not a direction and would be looked
            // up as an object reference.
            int x, y;
        } aWords[] = {{"north", 0, 1}, {"south", 0, -1}, {"east", 1, 0}, {"west", -1, 0}};
        for (const auto& w : aWords)
            if (std::strcmp(psz, w.m_pszWord) == 0) {
                a->SetDirection(Vec3{FixpFromInt(w.x), FixpFromInt(w.y), g_fixpZero}, Vec3{});
                return 0;
            }
        auto* pOrient = static_cast<COrientationController*>(a->GetOrientationController());
        if (std::strcmp(psz, "reset") == 0) {
            if (pOrient)
                pOrient->Stop();
            return 0;
        }
        // Unlike "reset", this moves the end time to the present moment before stopping the
        // controller; the order matters because Stop follows with the new end time already set.
        if (std::strcmp(psz, "stop") == 0) {
            if (pOrient) {
                pOrient->SetEndTime(NowOf(*a));
                pOrient->Stop();
            }
            return 0;
        }
        BaseMap* pMap = MapOf(*a);
        // A text that is none of the words is resolved by the map as an object reference, with the
        // actor's own handle as context. Results of zero or below count as no object, and a dead
        // object is not faced.
        const int32_t h = pMap ? pMap->ResolveObjectRef(psz, static_cast<int32_t>(a->GetHandle())) : 0;
        CWorldObject* pObject = h > 0 ? CWorldObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(h))) : nullptr;
        if (pObject && !(pObject->GetStateWord() & CMapObject::STATE_DEAD))
            Face(PosOf(*pObject));
        return 0;
    }
    if (Actor* b = LuaToActor(L, 2))
        if (!b->IsDead())
            Face(PosOf(*b));
    return 0;
}

int ScriptSetPos(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    Vec3 p{};
    if (a && PointAt(L, 2, p))
        a->SetPos(p);
    return 0;
}

int ScriptStopMoving(lua_State* L)
{
    if (Actor* a = LuaToActor(L, 1))
        a->StopMoving();
    return 0;
}

int ScriptGetCurSpeed(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    // Nothing is returned when the actor has no movement controller, which a script can tell from
    // a speed of 0.
    auto* c = a ? static_cast<CMovementController*>(a->GetMovementController()) : nullptr;
    if (!c)
        return 0;
    PushFixp(L, c->GetSpeed());
    return 1;
}

int ScriptGetArmor(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    PushFixp(L, a->GetArmor());
    return 1;
}

int ScriptGetVar(lua_State* L)
{
    // Raises a Lua error when the name is missing or is neither text nor number, before the actor
    // is looked at. The optional third argument names a variant class; without it the variable is
    // read as a number.
    luaL_checkstring(L, 2);
    Actor* a = LuaToActor(L, 1);
    return a ? PushVarOf(L, *a, NameAt(L, 2, true), 3) : 0;
}

int ScriptSetVar(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    // Too few arguments or nil answer false and leave the variable untouched, so nil cannot be
    // used to clear one. An invalid actor, by contrast, gives no answer at all.
    if (lua_gettop(L) < 3 || lua_isnil(L, 3))
        return PushBool(L, false);
    const CQSID sidName = NameAt(L, 2, true);
    CQVariant* pVar = sidName.IsNull() ? nullptr : VariantAt(L, 3);
    if (!pVar)
        return PushBool(L, false);
    // The variant is handed over by reference and deleted right after, so the temporary made by
    // VariantAt does not outlive the call.
    const bool b = a->SetVar(sidName, *pVar);
    delete pVar;
    return PushBool(L, b);
}

int ScriptGetControllerVar(lua_State* L)
{
    luaL_checkstring(L, 2);
    Actor* a = LuaToActor(L, 1);
    // The controller's name is looked up without creating it, while the variable's name may be
    // created. An unknown controller gives nothing. The variable is the third argument here and
    // the optional class the fourth, one place later than in ScriptGetVar.
    CWorldObject::CController* c = a ? a->FindControllerById(NameAt(L, 2)) : nullptr;
    return c ? PushVarOf(L, *c, NameAt(L, 3, true), 4) : 0;
}

int ScriptSetControllerVar(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    // Fewer than four arguments answer false, but an unknown controller, an empty name or a value
    // VariantAt refuses answer nothing. A script testing for truth sees no difference; one
    // comparing with false does.
    if (lua_gettop(L) <= 3)
        return PushBool(L, false);
    CWorldObject::CController* c = a->FindControllerById(NameAt(L, 2));
    const CQSID sidName = NameAt(L, 3, true);
    if (!c || sidName.IsNull())
        return 0;
    CQVariant* pVar = VariantAt(L, 4);
    if (!pVar)
        return 0;
    const bool b = c->SetVar(sidName, *pVar);
    delete pVar;
    return PushBool(L, b);
}

int ScriptKeepFollowingTarget(lua_State* L)
{
    const bool bOn = luaL_checknumber(L, 2) != 0;
    Actor* a = LuaToActor(L, 1);
    // Affects just an actor with an arrive behavior; for others the call has no effect and reports
    // nothing.
    if (CArriveBehavior* p = a ? ArriveBehavior(*a) : nullptr)
        p->m_bKeepAfterArrival = bOn;
    return 0;
}

// Remaps belong to the calling thread: CancelRemap from the same program
// takes back what its RemapAnim added.
int ScriptRemapAnim(lua_State* L)
{
    const CQSID sidFrom(luaL_checkstring(L, 2), true);
    const CQSID sidTo(luaL_checkstring(L, 3), true);
    Actor* a = LuaToActor(L, 1);
    // The Lua thread is passed along as the owner of the override, and ScriptCancelRemap uses the
    // same pointer to find it again. The controller is made here when missing, whereas canceling
    // merely uses an existing one.
    if (CAnimationController* c = a ? MakeSureOfAnimationController(*a) : nullptr)
        c->AddOverride(sidFrom, sidTo, 0, kUnset, L);
    return 0;
}

int ScriptResetAnimations(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (NiCharacterAnimator* p = a && a->GetModel() ? a->GetModel()->m_spAnimator.Get() : nullptr)
        p->Reset();
    return 0;
}

int ScriptCancelRemap(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (auto* c = a ? static_cast<CAnimationController*>(a->GetAnimationController()) : nullptr)
        c->RemoveOverridesOf(L);
    return 0;
}

int ScriptGetAttackRanges(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    TFixp r1 = FixpFromInt(-1), r2 = FixpFromInt(-1);
    a->GetWeapon();
    // Weapons are examined just when a target is given, because the target's distance decides
    // which of them count.
    if (Actor* t = LuaToActor(L, 2)) {
        const TFixp d = DistanceBetweenObjects(*a, *t);
        CQSID sidActive;
        sid kWeapon;
        // A set "active_weapon" variable limits the search to the controller of that id. When it
        // is missing or null, all weapon controllers on the actor compete.
        if (a->GetVar(CQSID("active_weapon", true), kWeapon))
            sidActive = kWeapon.m_Sid;
        for (const CWorldObject::TControllerEntry& e : a->GetControllers()) {
            auto* w = e.m_bRemoved ? nullptr : CWeaponController::DynamicCast(e.m_pController);
            if (!w || (!sidActive.IsNull() && w->GetId() != sidActive))
                continue;
            // A weapon counts when the target is not closer than its minimum range, and the
            // longest range among those wins. With a target at 300, a weapon of 400 to 900 is
            // passed over and one of 0 to 500 gives 500.
            if (w->GetMinRange() <= d && w->GetRange() > r2)
                r2 = w->GetRange();
        }
    }
    // With no target or no fitting weapon, the range comes from the actor's "range" variable. If
    // that is missing too, it stays at -1, the mark for no range.
    if (r2 < g_fixpZero) {
        TFixp x{};
        r2 = a->GetFixp(CQSID("range", true), x) ? x : FixpFromInt(-1);
    }
    if (r1 < g_fixpZero && !(r2 < g_fixpZero))
        r1 = r2;
    PushFixp(L, r1);
    PushFixp(L, r2);
    return 2;
}

int ScriptInRange(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    const TFixp xRange = NumberAt(L, 3);
    // Two actors are compared by DistanceBetweenObjects, a point by its distance to the actor's
    // edge. A missing range reads as 0, which then asks for contact.
    if (Actor* b = LuaToActor(L, 2))
        return PushBool(L, DistanceBetweenObjects(*a, *b) <= xRange);
    Vec3 p{};
    if (!PointAt(L, 2, p))
        return 0;
    // For a point, a negative range asks whether the actor stands on it: the squared distance from
    // its position must be at most 1. An offset of (0.5, 0.5, 0) gives 0.5 and passes, (1, 1, 0)
    // gives 2 and fails.
    if (xRange < g_fixpZero) {
        const Vec3 kPos = PosOf(*a);
        const Vec3 v{p.x - kPos.x, p.y - kPos.y, p.z - kPos.z};
        return PushBool(L, v.x * v.x + v.y * v.y + v.z * v.z <= FixpFromInt(1));
    }
    return PushBool(L, DistanceToObjectEdge(p, *a) <= xRange);
}

int ScriptGetPrimaryTarget(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a || !a->GetAttackTarget().m_uHandle)
        return 0;
    // The target is stored as a handle and resolved on each call, so one that has left the game
    // gives nothing. A dead target that still resolves is treated the same way.
    Actor* t = CastToActor(FindObjectByID(a->GetAttackTarget().m_uHandle));
    if (!t || t->IsDead())
        return 0;
    PushActorTable(L, t);
    return 1;
}

int ScriptIsValid(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    // Answers true or nothing, not false, so a script should test the result for truth and not
    // compare it with false.
    return a && !a->IsDead() ? PushTrue(L) : 0;
}

int ScriptGetTime(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    PushFixp(L, NowOf(*a));
    return 1;
}

int ScriptGetName(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    // The name is that of the actor's definition, so actors made from the same definition share it
    // and it cannot serve to tell them apart. A missing text becomes an empty one. ScriptGetID
    // returns the same.
    const CQString s = a->GetDefinitionId().GetText();
    lua_pushstring(L, s.GetText() ? s.GetText() : "");
    return 1;
}

int ScriptGetID(lua_State* L)
{
    return ScriptGetName(L);
}

int ScriptDie(lua_State* L)
{
    if (Actor* a = LuaToActor(L, 1))
        a->Die();
    return 0;
}

int ScriptGetAnimLength(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidName = a ? NameAt(L, 2) : CQSID();
    CAnimation* pAnim = sidName.IsNull() ? nullptr : a->FindAnim(sidName, true);
    if (!pAnim)
        return 0;
    PushFixp(L, pAnim->GetLength());
    // The search starts at -1 so that an "action" key at time 0 is still found. The second result
    // is left out when the animation has no such key, and a script then sees nil in its place.
    const TFixp xKey = pAnim->GetTextKeyTime("action", FixpFromInt(-1));
    if (xKey != kUnset) {
        PushFixp(L, xKey);
        return 2;
    }
    return 1;
}

int ScriptGetAnimKeyTime(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidName = a ? NameAt(L, 2) : CQSID();
    CAnimation* pAnim = sidName.IsNull() ? nullptr : a->FindAnim(sidName, true);
    const char* pszKey = TextAt(L, 3);
    // A missing or non-numeric start time means the beginning, and a negative one is refused
    // below. Several keys of one name can be walked by passing a time just past the last answer.
    const double dFrom = lua_type(L, 4) == LUA_TNUMBER ? lua_tonumber(L, 4) : 0.0;
    if (!pAnim || !pszKey || dFrom < 0)
        return 0;
    // The first key at or after the time: later than a hair before it.
    const TFixp xKey = pAnim->GetTextKeyTime(pszKey, FixpFromDouble(dFrom) - FixpFromDouble(1e-6));
    if (xKey == kUnset)
        return 0;
    PushFixp(L, xKey);
    return 1;
}

int ScriptFindEnemy(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    Vec3 kCentre = PosOf(*a);
    // The result is ignored on purpose: without a valid point the centre stays at the actor's own
    // position.
    PointAt(L, 2, kCentre);
    int_ kHold;
    // A nonzero "hold_fire" variable suppresses the search, so the script learns of no enemy even
    // when the target list holds some.
    if (a->GetVar(CQSID("hold_fire", true), kHold) && kHold.m_iValue)
        return 0;
    const TFixp xRange = NumberOr(L, 3, g_fixpZero), xCone = NumberOr(L, 4, g_fixpZero);
    const bool bRandom = lua_toboolean(L, 5) != 0;
    // Passing false asks for an existing target list without making one; an actor that has none
    // finds no enemy.
    CTargetList* pList = a->GetTargetList(false);
    if (!pList)
        return 0;
    str kArea;
    BaseMap* pMap = MapOf(*a);
    // With a "sight_area" that names a mission area on this map, targets outside its polygon are
    // removed from the list itself before the choice. The actor's own list is changed, not a copy.
    // An unknown area name applies no limit.
    if (pMap && a->GetVar(CQSID("sight_area", true), kArea) && kArea.m_Text.GetLength() > 0)
        if (CMissionArea* pArea = pMap->FindMissionArea(kArea.m_Text.GetText()))
            pList->RemoveOutsideArea(
                [](const Vec3& p, void* pData) {
                    return static_cast<CMissionArea*>(pData)->PointInPolygon(FloatOfFixp(p.x), FloatOfFixp(p.y), true);
                },
                pArea);
    // The fifth argument picks between two ways of choosing from the same list; centre, range and
    // cone are passed alike. It follows Lua truth, so the number 0 counts as true and nil or false
    // select ChooseEnemyAI.
    Actor* pEnemy = bRandom ? FindListedEnemy(*pList, kCentre, xRange, xCone)
                            : ChooseEnemyAI(*pList, kCentre, xRange, xCone);
    if (!pEnemy)
        return 0;
    PushActorTable(L, pEnemy);
    return 1;
}

int ScriptFindActorByVar(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidName = a ? NameAt(L, 2, true) : CQSID();
    CBaseFaction* pFaction = a ? a->GetFactionObject() : nullptr;
    if (!pFaction || sidName.IsNull())
        return 0;
    const int t = lua_type(L, 3);
    const char* pszValue = t == LUA_TSTRING || t == LUA_TNUMBER ? lua_tostring(L, 3) : nullptr;
    // Must be worked out before the loop from the type as passed in, because lua_tostring above
    // has already turned a number argument into text in its stack slot.
    const bool bNumber = t == LUA_TNUMBER || (t == LUA_TSTRING && lua_isnumber(L, 3));
    for (CQObject* pObject : pFaction->GetUnits()) {
        CWorldObject* w = CWorldObject::DynamicCast(pObject);
        // Looks through the units of the actor's own faction in their stored order, and the first
        // match ends the search. The calling actor is not left out.
        CQVariant* pVar = w ? w->FindVar(sidName) : nullptr;
        if (!pVar)
            continue;
        bool bMatch = true;
        if (pszValue) {
            const CQString strText = pVar->ToValueText();
            // Without a value to compare, having the variable is enough. With one, the texts must
            // be equal, and a numeric value must match as a number as well: 5 matches a variable
            // whose text is "5", but not one written "5.0".
            bMatch = std::strcmp(strText.GetText() ? strText.GetText() : "", pszValue) == 0;
            if (bNumber) {
                TFixp x{};
                bMatch = bMatch && pVar->GetFixp(&x) && x == NumberAt(L, 3);
            }
        }
        if (!bMatch)
            continue;
        if (Actor* pFound = CastToActor(pObject)) {
            PushActorTable(L, pFound);
            return 1;
        }
        return 0;
    }
    return 0;
}

int ScriptFindNearestAlly(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    Vec3 kCentre = PosOf(*a);
    PointAt(L, 2, kCentre);
    const TFixp xRange = NumberOr(L, 3, g_fixpZero);
    Actor* pBest = nullptr;
    TFixp xBest = kUnset;
    for (Actor* b : ActorsAround(*a, kCentre, xRange)) {
        if (b == a || !IsAlly(a, b))
            continue;
        const TFixp d = DistanceToObject3D(kCentre, *b);
        // The range is tested again here against DistanceToObject3D, which may differ from the
        // measure of the map's own search. The strict comparison with the best so far keeps the
        // first of two equally near allies.
        if ((xRange > g_fixpZero && d > xRange) || !(d < xBest))
            continue;
        xBest = d;
        pBest = b;
    }
    if (!pBest)
        return 0;
    PushActorTable(L, pBest);
    return 1;
}

int ScriptBroadcastTarget(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    Actor* t = a ? LuaToActor(L, 2) : nullptr;
    // The three numbers are passed on unchecked, and missing ones become 0.
    if (t)
        a->RememberAttacker(t, NumberAt(L, 3), NumberAt(L, 4), NumberAt(L, 5));
    return 0;
}

int ScriptGetFaction(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    lua_pushnumber(L, a->GetFaction());
    return 1;
}

int ScriptIsAI(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    return a ? PushBool(L, a->IsAIControlled()) : 0;
}

int ScriptAddToVar(lua_State* L)
{
    // Read before the actor is checked, so a missing amount raises a Lua error even for an invalid
    // actor.
    const TFixp xAmount = FixpFromDouble(luaL_checknumber(L, 3));
    Actor* a = LuaToActor(L, 1);
    const CQSID sidName = a && lua_type(L, 2) == LUA_TSTRING ? CQSID(lua_tostring(L, 2), true) : CQSID();
    if (sidName.IsNull())
        return 0;
    TFixp x{};
    // A variable that is missing or has no numeric value counts as 0, so adding 5 to an absent one
    // stores 5. The sum is written back as a fixp, whatever kind of number was there before.
    if (!a->GetFixp(sidName, x))
        x = g_fixpZero;
    a->SetVar(sidName, fixp(x + xAmount));
    return 0;
}

int ScriptIsEnemy(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    Actor* b = LuaToActor(L, 2);
    // Gives a real boolean in all cases: when either argument is no valid actor the answer is
    // false, not nothing. ScriptIsAlly works the same way, so false from both can mean neutral or
    // invalid.
    return PushBool(L, a && b && IsEnemy(a, b));
}

int ScriptIsAlly(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    Actor* b = LuaToActor(L, 2);
    return PushBool(L, a && b && IsAlly(a, b));
}

int ScriptGetCooldownEndTime(lua_State* L)
{
    const char* psz = luaL_checkstring(L, 2);
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    // The name is looked up without being created, while ScriptStartCooldown creates it; the two
    // meet through the value of the name. Asking about a cooldown therefore does not add a name.
    PushFixp(L, a->GetCooldown(CQSID(psz, false).GetValue()));
    return 1;
}

int ScriptStartCooldown(lua_State* L)
{
    const char* psz = luaL_checkstring(L, 2);
    const TFixp xDuration = FixpFromDouble(luaL_checknumber(L, 3));
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    PushFixp(L, a->StartCooldown(CQSID(psz, true).GetValue(), xDuration));
    return 1;
}

int ScriptStartActionCooldown(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (CAction* p = a ? a->FindAction(NameAt(L, 2)) : nullptr)
        p->StartCooldown();
    return 0;
}

// The nearest damaged allied building that has a repair point, within the
// actor's sight; ties keep the first found.
int ScriptFindBuildingToRepair(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    fixp kSight;
    // Without a "sight" variable the search reaches 1000 units. A sight of zero or less would make
    // ActorsAround search the whole map.
    const TFixp xRange = a->GetVar(CQSID("sight", true), kSight) ? kSight.m_xValue : FixpFromInt(1000);
    Vec3 kOwn{};
    a->GetCenter(kOwn);
    Building* pBest = nullptr;
    TFixp xBest = kUnset;
    for (Actor* b : ActorsAround(*a, PosOf(*a), xRange)) {
        Building* pBuilding = Building::DynamicCast(b);
        // The cheap tests come first: it must be a building, its hull must be below the maximum,
        // and it must be allied. A fully repaired building drops out before its model is searched.
        if (!pBuilding || !(pBuilding->GetCurHull() < pBuilding->GetHull()) || !IsAlly(a, pBuilding))
            continue;
        NiNode* pRoot = pBuilding->GetModel() ? pBuilding->GetModel()->GetRoot() : nullptr;
        // The repair point is a node named "repair" in the building's model; a building without a
        // loaded model or without that node is skipped.
        if (!pRoot || !pRoot->GetObjectByName("repair"))
            continue;
        Vec3 kCentre{};
        pBuilding->GetCenter(kCentre);
        // Candidates are found around the actor's position but ranked by the distance between
        // centres, so a large building is judged by its middle and not by its nearest wall.
        const TFixp d = Vec3Length(Vec3Sub(kCentre, kOwn));
        if (d < xBest) {
            xBest = d;
            pBest = pBuilding;
        }
    }
    if (!pBest)
        return 0;
    PushActorTable(L, pBest);
    return 1;
}

// The nearest unfinished allied construction site in range; with exclude
// set, one a technician of the actor's faction already works on is skipped.
int ScriptFindBuildingToBuild(lua_State* L)
{
    // Nil or a missing argument means off. The number is truncated, so 0.5 is off as well, and an
    // argument that cannot be read as a number raises a Lua error before the actor is checked.
    const bool bExclude = !lua_isnoneornil(L, 3) && FixpToIntTrunc(FixpFromDouble(luaL_checknumber(L, 3))) != 0;
    Actor* a = LuaToActor(L, 1);
    CBaseFaction* pFaction = a ? a->GetFactionObject() : nullptr;
    if (!pFaction)
        return 0;
    TFixp xRange{};
    fixp kSight;
    // An explicit number wins over the actor's "sight", and 1000 stands in when neither is there.
    // An explicit 0 does not mean "here" but the whole map, by the rule of ActorsAround.
    if (lua_type(L, 2) == LUA_TNUMBER)
        xRange = NumberAt(L, 2);
    else
        xRange = a->GetVar(CQSID("sight", true), kSight) ? kSight.m_xValue : FixpFromInt(1000);
    // A site counts as taken when a technician of the faction has it as attack target. The whole
    // unit list is walked for each candidate, so this test is placed after the cheaper ones in the
    // loop below.
    const auto Targeted = [&](uint32_t hSite) {
        for (CQObject* pObject : pFaction->GetUnits())
            if (CastToTechnician(pObject))
                if (Actor* t = CastToActor(pObject); t && t->GetAttackTarget().m_uHandle == hSite)
                    return true;
        return false;
    };
    Vec3 kOwn{};
    a->GetCenter(kOwn);
    CConstruction* pBest = nullptr;
    TFixp xBest = kUnset;
    for (Actor* b : ActorsAround(*a, PosOf(*a), xRange)) {
        CConstruction* pSite = CastToConstruction(b);
        // A construction site shows its progress as power: it is unfinished while its current
        // power is below the maximum.
        if (!pSite || !(pSite->GetCurPower() < pSite->GetMaxPower()) || !IsAlly(a, pSite))
            continue;
        if (bExclude && Targeted(pSite->GetHandle()))
            continue;
        Vec3 kCentre{};
        pSite->GetCenter(kCentre);
        const TFixp d = Vec3Length(Vec3Sub(kCentre, kOwn));
        if (d < xBest) {
            xBest = d;
            pBest = pSite;
        }
    }
    if (!pBest)
        return 0;
    PushActorTable(L, pBest);
    return 1;
}

int ScriptIsActionEnabled(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    CAction* p = a ? a->FindAction(NameAt(L, 2)) : nullptr;
    if (!p)
        return 0;
    // The enabled state is brought up to date before it is read, as otherwise the answer could
    // rest on an earlier evaluation. The action has to be visible as well to count.
    p->UpdateEnabledState();
    return p->IsEnabled() && p->IsVisible(true) ? PushTrue(L) : 0;
}

int ScriptCanUseSwitch(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    Switch* pSwitch = a ? Switch::DynamicCast(LuaToActor(L, 2)) : nullptr;
    return pSwitch && pSwitch->CanBeUsedBy(a) ? PushTrue(L) : 0;
}

int ScriptEstimateAOE(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    Vec3 p{};
    if (!a || !PointAt(L, 2, p))
        return 0;
    TFixp xAllies{}, xEnemies{};
    // The radius goes straight to ActorsAround, so a missing or zero one adds up the whole map
    // instead of nothing.
    for (Actor* b : ActorsAround(*a, p, NumberAt(L, 3))) {
        if (b->IsDead() || !(b->GetCurHull() > g_fixpZero))
            continue;
        // Sums remaining hull, not heads: two enemies with 120 and 80 hull left give 200 as the
        // second result. Actors that are neither allied nor hostile enter neither sum, and the
        // dead or those with no hull left are skipped.
        if (IsAlly(a, b))
            xAllies = xAllies + b->GetCurHull();
        else if (IsEnemy(a, b))
            xEnemies = xEnemies + b->GetCurHull();
    }
    PushFixp(L, xAllies);
    PushFixp(L, xEnemies);
    return 2;
}

int ScriptGetGIRL(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    lua_pushnumber(L, static_cast<lua_Number>(a->GetAssignedRegion()));
    return 1;
}

int ScriptGetAIIdleDest(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    // Region 0 means none assigned. With no region, or one that is not found on the map, the
    // actor's own position is the answer, so a valid actor gets a point in any case.
    const GIRL* pRegion = a->GetAssignedRegion() ? GAI::FindOnMap(a->GetAssignedRegion()) : nullptr;
    const Vec3 p = pRegion ? pRegion->m_kTarget.m_kPoint : PosOf(*a);
    if (NetLogEnabled())
        LogPrintf("NET", "GetAIIdleDest(): Actor: %d, GIRL: %d(obj %d), pt: (%s,%s,%s)", a->GetHandle(),
                  static_cast<int>(a->GetAssignedRegion()),
                  pRegion ? static_cast<int>(pRegion->m_kTarget.m_uHandle) : 0, FixpToText(p.x).GetText(),
                  FixpToText(p.y).GetText(), FixpToText(p.z).GetText());
    PushPoint(L, p);
    return 1;
}

int ScriptAttachAnim(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const char* psz1 = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    const char* psz2 = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : nullptr;
    if (!a || !psz1 || !psz2)
        return 0;
    CQVarList* pParams = nullptr;
    if (lua_istable(L, 4)) {
        pParams = new CQVarList;
        // This reference belongs to the function and is given back at the end. It keeps the list
        // in existence during AttachModel, whether or not the attachment takes a reference of its
        // own.
        pParams->AddRef();
        lua_pushnil(L);
        while (lua_next(L, 4)) {
            // The key's type is tested before lua_tostring touches it: converting a numeric key in
            // place would confuse lua_next. Pairs other than text to number are skipped, and so
            // are keys not yet known as names.
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER) {
                const CQSID sidKey(lua_tostring(L, -2), false);
                if (!sidKey.IsNull())
                    pParams->SetVar(sidKey, fixp(NumberAt(L, -1)));
            }
            // Removes the value and leaves the key, which the next lua_next call needs in order to
            // continue.
            lua_pop(L, 1);
        }
    }
    if (auto* c = static_cast<CAttachmentsController*>(a->GetAttachments(true)))
        c->AttachModel(psz1, psz2, pParams, nullptr);
    if (pParams)
        pParams->Release();
    return 0;
}

int ScriptRemoveAttachments(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const char* psz1 = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!a || !psz1)
        return 0;
    auto* c = static_cast<CAttachmentsController*>(a->GetAttachments(true));
    if (!c)
        return 0;
    // A third text narrows the removal to attachments of that model on the node; without it the
    // removal goes by node alone.
    if (lua_type(L, 3) == LUA_TSTRING)
        c->RemoveByNodeAndModel(psz1, lua_tostring(L, 3));
    else
        c->RemoveByNode(psz1, true);
    return 0;
}

int ScriptSetWeapon(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    const CQSID sidWeapon = NameAt(L, 2);
    // The weapon is set before the name is checked, so an answer of false does not mean that
    // nothing changed. A missing or unknown name passes a null name on and answers true.
    a->SetActiveWeapon(sidWeapon);
    if (!sidWeapon.IsNull() && !CWeaponController::DynamicCast(a->FindControllerById(sidWeapon)))
        return PushBool(L, false);
    return PushTrue(L);
}

int ScriptHasWeapon(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    return a && a->CanAttack() ? PushTrue(L) : 0;
}

int ScriptSpawnEffect(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidTemplate = a ? NameAt(L, 2, true) : CQSID();
    if (sidTemplate.IsNull())
        return 0;
    TEffectTarget kTarget;
    Actor* t = LuaToActor(L, 3);
    // Without a valid target actor the handle is 0 and the effect is placed at the calling actor's
    // own position.
    kTarget.m_hTarget = t ? t->GetHandle() : 0u;
    kTarget.m_kPos = PosOf(t ? *t : *a);
    // The actor must be the variable context while the effect is created, so the scope is opened
    // just before and ends with the function.
    TVarScope kScope(a);
    DisposeStartedEffect(CEffect::Create(nullptr, sidTemplate, a, nullptr, &kTarget));
    return 0;
}

int ScriptRemoveEffect(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a || (lua_type(L, 2) != LUA_TNUMBER && lua_type(L, 2) != LUA_TSTRING))
        return 0;
    CEffectsController* c = FindEffectsController(a);
    if (!c)
        return 0;
    if (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "all") == 0) {
        // The effects are copied into a separate list first, because destroying them changes the
        // controller's own collection. Contains is asked before each one, since ending an effect
        // may already have removed a later one from the list.
        std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
        c->Collect(lst);
        for (CEffect* p : lst)
            if (c->Contains(p))
                c->DestroyEffect(p);
    }
    if (CEffect* p = FindEffect(*c, L, 2))
        c->DestroyEffect(p);
    return 0;
}

int ScriptSpawnActionEffect(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    CAction* pAction = a ? a->FindAction(NameAt(L, 2)) : nullptr;
    Vec3 p{};
    if (!pAction || !PointAt(L, 3, p))
        return 0;
    static const CQSID s_sidEffect("effect", true);
    // The key "effect" is used twice in the action's definition: its child holds the parameters,
    // and its value names the effect template. Both have to be present, or nothing is spawned.
    CQVarObjectPtr spParams = DefinitionEntry(*pAction, s_sidEffect);
    CAction::CTemplate* pTemplate = pAction->GetTemplate();
    sid kId;
    if (!spParams || !pTemplate || !pTemplate->m_pDefinition ||
        !pTemplate->m_pDefinition->GetVar(s_sidEffect, kId) || kId.m_Sid.IsNull())
        return 0;
    TEffectTarget kTarget;
    // The target is just a point here; no target handle is set, in contrast to ScriptSpawnEffect.
    kTarget.m_kPos = p;
    TVarScope kScope(a);
    DisposeStartedEffect(CEffect::Create(nullptr, kId.m_Sid, a, spParams.Get(), &kTarget));
    return 0;
}

int ScriptGetCharges(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    int_ k;
    // An actor without the variable has 0 charges, so a script need not tell the two apart.
    lua_pushnumber(L, a->GetVar(CQSID("charges", true), k) ? k.m_iValue : 0);
    return 1;
}

int ScriptSetCharges(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    const int n = IntAt(L, 2);
    // Negative amounts are raised to 0: -3 stores 0. There is no upper limit here.
    a->SetVar(CQSID("charges", true), int_(n > 0 ? n : 0));
    return 0;
}

int ScriptActivateController(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    // The flag has to be a number: lua_tonumber reads a boolean as 0, so true would switch the
    // controller off, just as a missing argument does.
    if (CWorldObject::CController* c = a ? a->FindControllerById(NameAt(L, 2)) : nullptr)
        c->SetActive(IntAt(L, 3) != 0);
    return 0;
}

int ScriptIsIdle(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    CLuaController* c = a ? a->GetLuaController(false) : nullptr;
    // Idle means that an existing Lua controller has a current state of type CIdleAS. An actor
    // with no Lua controller or no current state is not reported as idle, and no controller is
    // made to find out.
    return c && c->GetCurrentState() && CIdleAS::DynamicCast(c->GetCurrentState()) ? PushTrue(L) : 0;
}

int ScriptIncreasePower(lua_State* L)
{
    // The amount is cut to a whole number first: 2.9 adds 2, and 0.9 adds 0. ScriptDrainPower and
    // ScriptHeal treat their amounts the same way.
    if (Actor* a = LuaToActor(L, 1))
        a->AddPower(FixpFromInt(IntAt(L, 2)));
    return 0;
}

int ScriptDrainPower(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    return a ? PushBool(L, a->UsePower(FixpFromInt(IntAt(L, 2)))) : 0;
}

namespace
{
// Shared body of the four power and hull queries, which differ just in the getter passed in. The
// fraction is dropped, so 99.7 reads as 99, and a living actor with 0.4 hull reads as 0; use
// ScriptIsValid to ask whether it lives.
int PushTruncated(lua_State* L, TFixp (Actor::*pfnGet)() const)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    lua_pushnumber(L, FixpToIntTrunc((a->*pfnGet)()));
    return 1;
}
}  // namespace

int ScriptGetPower(lua_State* L)
{
    return PushTruncated(L, &Actor::GetCurPower);
}

int ScriptGetMaxPower(lua_State* L)
{
    return PushTruncated(L, &Actor::GetMaxPower);
}

int ScriptGetHP(lua_State* L)
{
    return PushTruncated(L, &Actor::GetCurHull);
}

int ScriptGetMaxHP(lua_State* L)
{
    return PushTruncated(L, &Actor::GetHull);
}

int ScriptHeal(lua_State* L)
{
    if (Actor* a = LuaToActor(L, 1))
        a->Heal(FixpFromInt(IntAt(L, 2)), nullptr);
    return 0;
}

int ScriptAimAt(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    Actor* t = a ? LuaToActor(L, 2) : nullptr;
    if (t)
        AimEveryEntryAt(*a, t->GetHandle());
    return 0;
}

int ScriptSetInteractive(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    // Uses Lua truth, so the number 0 switches interaction on; nil and false switch it off.
    const bool bOn = lua_toboolean(L, 2) != 0;
    a->SetInteractive(bOn);
    // The pending action is run after the actor has become interactive again, so the order of
    // these two calls must stay.
    if (bOn)
        a->RunPendingAction();
    return 0;
}

int ScriptGetCommander(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    // The faction is held as a base type and just a CFaction has a commander, so the cast is a
    // checked one and other factions give nothing.
    auto* f = a ? dynamic_cast<CFaction*>(a->GetFactionObject()) : nullptr;
    Unit* c = f ? f->GetCommander() : nullptr;
    if (!c)
        return 0;
    PushActorTable(L, c);
    return 1;
}

// The actor's production queue, made when missing (an empty one leaves
// again on its next step).
CUnitsQueue* ScriptQueueOf(Actor* a)
{
    // Even the pure queries below go through this, so asking an actor whether it produces can
    // attach an empty queue to it.
    return a ? CUnitsQueue::Find(*a, true) : nullptr;
}

int ScriptIsProducing(lua_State* L)
{
    CUnitsQueue* pQueue = ScriptQueueOf(LuaToActor(L, 1));
    // An empty queue gives nothing. With entries, a call without a unit name answers true; with
    // one, an unknown name gives nothing and a known name that is not queued gives false.
    if (!pQueue || pQueue->GetEntries().empty())
        return 0;
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushboolean(L, 1);
        return 1;
    }
    const CQSID sidUnit(lua_tostring(L, 2), false);
    if (sidUnit.IsNull())
        return 0;
    lua_pushboolean(L, pQueue->Contains(sidUnit) ? 1 : 0);
    return 1;
}

int ScriptNumProducing(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    CUnitsQueue* pQueue = ScriptQueueOf(a);
    int iCount = 0;
    // Without a text the result is the length of the whole queue, with one the entries of that
    // definition. An unknown name counts 0, so a valid actor gets a number in any case.
    if (pQueue && lua_type(L, 2) != LUA_TSTRING) {
        iCount = static_cast<int>(pQueue->GetEntries().size());
    } else if (pQueue) {
        const CQSID sidUnit(lua_tostring(L, 2), false);
        iCount = sidUnit.IsNull() ? 0 : pQueue->CountOfDef(sidUnit);
    }
    lua_pushnumber(L, iCount);
    return 1;
}

int ScriptProduce(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const char* pszUnit = a && lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    CUnitsQueue* pQueue = pszUnit ? ScriptQueueOf(a) : nullptr;
    if (!pQueue)
        return 0;
    const CQSID sidUnit(pszUnit, true);
    // StartProduction is called twice, with just the first flag changed, and the second call is
    // made just when the first succeeded. Both have to succeed for the answer true.
    if (!pQueue->StartProduction(true, false, sidUnit) || !pQueue->StartProduction(false, false, sidUnit))
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int ScriptGetRallyPoint(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    xpoint3 kRally;
    BaseMap* pMap = MapOf(*a);
    if (pMap && a->GetVar(CQSID("rally_point", true), kRally)) {
        // Just x and y of the stored rally point are used; the height is taken from the ground at
        // that place. Without a map or the variable, the actor's own position is returned.
        const TFixp x = kRally.m_axValues[0], y = kRally.m_axValues[1];
        PushPoint(L, Vec3{x, y, pMap->GetGroundHeightExact(x, y)});
        return 1;
    }
    PushPoint(L, PosOf(*a));
    return 1;
}

int ScriptCheckCondition(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidName = a ? NameAt(L, 2) : CQSID();
    bool bValue = false;
    // Nothing is returned when no condition of that name is found, which keeps an unknown
    // condition apart from one that is false.
    if (sidName.IsNull() || !FindObjectCondition(sidName, a->GetHandle(), bValue))
        return 0;
    return PushBool(L, bValue);
}

int ScriptIsOrganic(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    return a && ObjectHasTag(a, CQSID("organic", true)) ? PushTrue(L) : 0;
}

int ScriptCreateReact(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidName = a ? NameAt(L, 2, true) : CQSID();
    if (!sidName.IsNull())
        CreateReact(a, sidName, g_fixpZero, false);
    return 0;
}

int ScriptStopReact(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidName = a ? NameAt(L, 2, true) : CQSID();
    if (!sidName.IsNull())
        StopReact(a, sidName);
    return 0;
}

int ScriptFloatText(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (a && lua_type(L, 2) == LUA_TSTRING)
        a->ShowFloatingText(lua_tostring(L, 2));
    return 0;
}

int ScriptDbgFloatText(lua_State*)
{
    return 0;
}

int ScriptActionSequenceNextAction(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    // Works just while the actor has a state sequence; the actor's current time is handed over as
    // the moment of the change.
    if (IStateSequence* p = a ? FindStateSequence(*a) : nullptr)
        p->NextAction(NowOf(*a));
    return 0;
}

int ScriptGetRanged(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    BaseMap* pMap = a ? MapOf(*a) : nullptr;
    if (!pMap)
        return 0;
    const TFixp xLow = NumberAt(L, 2), xHigh = NumberAt(L, 3);
    // The draw is made with the map, so scripts use the map's source of chance and not Lua's own.
    // Missing bounds read as 0.
    PushFixp(L, TDamageInfo::RandomRange(pMap, xLow, xHigh, "Src/Game/ActorScriptModule.cpp", __LINE__));
    return 1;
}

// A beam between two objects; its two end points (kept while an end has no
// object) start at the offsets.
int ScriptP2PCreate(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidDef = a ? NameAt(L, 2, true) : CQSID();
    if (sidDef.IsNull())
        return 0;
    Vec3 kPos = PosOf(*a);
    // The optional third argument places the beam; without a valid point it is created at the
    // actor's position.
    PointAt(L, 3, kPos);
    CMapObject* pMade = CMapObject::Create(sidDef, kPos, a->GetFaction(), nullptr, "", nullptr, 0);
    auto* pBeam = pMade ? CP2PGameObject::DynamicCast(pMade) : nullptr;
    // The definition may name an object of another class. Such an object already exists on the map
    // by now, so it is destroyed before giving up and is not left behind.
    if (!pBeam) {
        if (pMade)
            DestroyMapObject(pMade);
        return 0;
    }
    Actor* pSource = LuaToActor(L, 4);
    Actor* pTarget = LuaToActor(L, 5);
    const char* pszNode1 = lua_type(L, 6) == LUA_TSTRING ? lua_tostring(L, 6) : "";
    const char* pszNode2 = lua_type(L, 7) == LUA_TSTRING ? lua_tostring(L, 7) : "";
    // An end without a valid actor gets handle 0. The offsets set below are zero unless the script
    // passes points for them.
    pBeam->SetEnds(pSource ? pSource->GetHandle() : 0u, pTarget ? pTarget->GetHandle() : 0u, pszNode1, pszNode2);
    Vec3 kOffset1{}, kOffset2{};
    PointAt(L, 8, kOffset1);
    PointAt(L, 9, kOffset2);
    pBeam->SetEndPoints(ScenePoint(kOffset1), ScenePoint(kOffset2));
    // Just a positive number sets a life time; 0, a negative or a missing value leaves the beam's
    // own setting untouched.
    if (lua_type(L, 10) == LUA_TNUMBER && lua_tonumber(L, 10) > 0)
        pBeam->SetLifeTime(static_cast<float>(lua_tonumber(L, 10)));
    // The handle is returned as decimal text, the form that ScriptP2PDestroy parses back.
    lua_pushstring(L, std::to_string(pBeam->GetHandle()).c_str());
    return 1;
}

int ScriptP2PDestroy(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const char* psz = a && lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!psz)
        return 0;
    char* pEnd = nullptr;
    const unsigned long u = std::strtoul(psz, &pEnd, 10);
    // Accepts just a complete decimal number from 1 to 0xFFFFFFFF: "12a" stops at the letter and
    // is ignored. The upper bound matters where unsigned long has 64 bits, since the cast would
    // otherwise cut the value down to some other handle.
    if (pEnd != psz && *pEnd == '\0' && u != 0 && u <= 0xFFFFFFFFul)
        if (CWorldObject* p = CWorldObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(u))))
            if (!CastToActor(p) || p != a)
                EndObject(*p);
    lua_pushstring(L, psz);
    return 1;
}

namespace
{
// The object named by a decimal handle text, or null.
CMapObject* ObjectOfHandleText(const char* psz)
{
    if (!psz)
        return nullptr;
    char* pEnd = nullptr;
    const unsigned long u = std::strtoul(psz, &pEnd, 10);
    // Same rules as in ScriptP2PDestroy: an empty text, trailing characters, zero and values
    // beyond 32 bits name no object.
    if (pEnd == psz || *pEnd != '\0' || u == 0 || u > 0xFFFFFFFFul)
        return nullptr;
    return CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(u)));
}

CHiddenEnvChanger* ChangerAt(lua_State* L, int i)
{
    // The cast refuses a handle that belongs to another kind of object, so the functions below
    // change nothing but environment changers.
    return CHiddenEnvChanger::DynamicCast(ObjectOfHandleText(lua_type(L, i) == LUA_TSTRING ? lua_tostring(L, i) : nullptr));
}
}  // namespace

int ScriptEnvironmentChangerCreate(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    CMapObject* pMade =
        CMapObject::Create(CQSID("HiddenEnvChanger", true), PosOf(*a), a->GetFaction(), nullptr, "", nullptr, 0);
    if (!pMade)
        return 0;
    // The script has to keep this text: the functions that darken and remove the changer find it
    // by this handle.
    lua_pushstring(L, std::to_string(pMade->GetHandle()).c_str());
    return 1;
}

// Half the map's present lighting, appearing over 2 s. Display values only,
// so plain floats.
int ScriptEnvironmentChangerSetDark(lua_State* L)
{
    CHiddenEnvChanger* p = LuaToActor(L, 1) ? ChangerAt(L, 2) : nullptr;
    BaseMap* pMap = p ? p->GetMap() : nullptr;
    if (!pMap)
        return 0;
    // Each color is read from the map and written, halved, to the changer; the map's own variables
    // stay as they are. A color of 0.8 becomes 0.4, and one that the map does not define is not
    // set.
    for (const char* pszName : {"color_sun", "color_ambient"}) {
        color kColor;
        if (pMap->GetVar(CQSID(pszName, true), kColor)) {
            for (float& f : kColor.m_afValues)
                f *= 0.5f;
            p->SetVar(CQSID(pszName, true), kColor);
        }
    }
    FLOAT kBrightness(0.0f);
    if (pMap->GetVar(CQSID("brightness", true), kBrightness))
        p->SetVar(CQSID("brightness", true), FLOAT(kBrightness.m_fValue * 0.5f));
    p->SetVar(CQSID("range", true), FLOAT(2000.0f));
    // Started after the colors, brightness and range have been set, so that the fade begins with
    // all its values in place.
    CBaseEnvironmentChanger::Appear(*p, 2.0f);
    return 0;
}

int ScriptEnvironmentChangerDestroy(lua_State* L)
{
    if (CHiddenEnvChanger* p = LuaToActor(L, 1) ? ChangerAt(L, 2) : nullptr)
        CBaseEnvironmentChanger::Disappear(*p, 2.0f);
    return 0;
}

int ScriptCreateProjectile(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const char* pszName = a && lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    Actor* t = LuaToActor(L, 3);
    if (!pszName || !*pszName || !t || !g_Data)
        return 0;
    // An empty or missing node name selects "pt_top". If the model has no such node, no launch
    // node is used and the origin is not set from one.
    const char* pszNode = lua_type(L, 4) == LUA_TSTRING && *lua_tostring(L, 4) ? lua_tostring(L, 4) : "pt_top";
    CGLNode* pLaunchNode = nullptr;
    NiNode* pRoot = a->GetModel() ? a->GetModel()->GetRoot() : nullptr;
    if (NiAVObject* pScene = pRoot ? pRoot->GetObjectByName(pszNode) : nullptr)
        pLaunchNode = a->GetGLNode(pScene);
    // Opened before the definition is fetched and kept until the function ends, so fetching,
    // creating and launching all run with the actor as variable context.
    TVarScope kScope(a);
    CQVarObjectPtr spDef = g_Data->GetSection(CQSID(pszName, true));
    CProjectile* p =
        spDef ? CProjectile::Create(spDef.Get(), a, CTarget(t->GetHandle(), PosOf(*t), TFixp{}, TFixp{}), false)
                           : nullptr;
    if (!p)
        return 0;
    if (pLaunchNode)
        p->SetOriginFromNode(pLaunchNode);
    // Origin and source have to be in place before Launch, which starts the shot with them.
    p->SetSource(a);
    const TFixp xNow = NowOf(*a);
    if (!p->Launch(xNow)) {
        // A shot that failed to launch still belongs to this function and must be deleted here.
        // After a successful launch it must not be.
        delete p;
        return 0;
    }
    // A flying shot takes its first step now, through its map object's
    // controller, which owns it.
    if (CMovingProjectile::DynamicCast(p))
        if (CMapObject* pObject = p->GetMapObject())
            if (auto* c = CMapProjectileController::DynamicCast(
                    pObject->FindController(&CMapProjectileController::s_ClassRecord)))
                c->UpdatePhase2(FloatOfFixp(xNow));
    return 0;
}

int ScriptGetActorsInArea(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    Vec3 kCentre = PosOf(*a);
    PointAt(L, 2, kCentre);
    const TFixp xRadius = NumberOr(L, 3, g_fixpZero);
    const bool bEnemies = lua_toboolean(L, 4) != 0;
    const int iMax = lua_type(L, 5) == LUA_TNUMBER ? IntAt(L, 5) : 0;
    const char* pszTag = lua_type(L, 6) == LUA_TSTRING ? lua_tostring(L, 6) : nullptr;
    const CQSID sidTag = pszTag && *pszTag ? CQSID(pszTag, false) : CQSID();
    // A tag that is not known as a name can be on no actor, so the answer is an empty table at
    // once. Without this exit the null tag would read as "no filter" below and return actors of
    // all tags.
    if (pszTag && *pszTag && sidTag.IsNull()) {
        lua_newtable(L);
        return 1;
    }
    std::vector<Actor*> vec;
    for (Actor* b : ActorsAround(*a, kCentre, xRadius)) {
        // The fourth argument chooses one side: enemies when true, allies otherwise. Actors that
        // are neither are in neither answer, and the calling actor is left out.
        if (b == a || !(bEnemies ? IsEnemy(a, b) : IsAlly(a, b)))
            continue;
        if (!sidTag.IsNull() && !b->HasTag(sidTag))
            continue;
        vec.push_back(b);
    }
    BaseMap* pMap = MapOf(*a);
    // A maximum of zero or below means no limit. Above it, random entries are struck until the
    // number fits: 5 finds and a maximum of 3 take two draws. The remaining actors keep their
    // order.
    if (pMap && iMax > 0)
        while (static_cast<int>(vec.size()) > iMax) {
            const uint32_t n = pMap->GetRandom("Src/Game/ActorScriptModule.cpp", __LINE__);
            vec.erase(vec.begin() + static_cast<std::ptrdiff_t>(n % vec.size()));
        }
    lua_newtable(L);
    int k = 0;
    for (Actor* b : vec) {
        PushActorTable(L, b);
        // PushActorTable leaves the actor on top of the result table, hence index -2; the
        // assignment removes it again. Counting from 1 gives a normal Lua list.
        lua_rawseti(L, -2, ++k);
    }
    return 1;
}

namespace
{
bool NodeWorldPos(Actor& a, const char* pszName, Vec3& kOut)
{
    NiNode* pRoot = a.GetModel() ? a.GetModel()->GetRoot() : nullptr;
    NiAVObject* pNode = pRoot ? pRoot->GetObjectByName(pszName) : nullptr;
    if (!pNode)
        return false;
    // Reads the world position stored in the node as the scene last computed it, so a turn or move
    // made just before shows up after the model's next Update.
    const Point3& p = pNode->GetWorldTranslate();
    kOut = Vec3{FixpFromDouble(p.x), FixpFromDouble(p.y), FixpFromDouble(p.z)};
    return true;
}
}  // namespace

int ScriptGetNearestNode(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a || !lua_istable(L, 3))
        return 0;
    Vec3 p = PosOf(*a);
    PointAt(L, 2, p);
    // The length follows Lua's rule for lists, so a table with gaps may be searched in part.
    // Entries that are not text, are empty or name no node of the model are skipped.
    const int n = static_cast<int>(lua_objlen(L, 3));
    TFixp xBest = kUnset;
    int iBest = 0;
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 3, i);
        const char* psz = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        Vec3 q{};
        if (psz && *psz && NodeWorldPos(*a, psz, q)) {
            const Vec3 v{q.x - p.x, q.y - p.y, q.z - p.z};
            // Squared distances are enough to find the nearest, and they spare the square root. Of
            // equal ones the first in the list wins.
            const TFixp d = v.x * v.x + v.y * v.y + v.z * v.z;
            if (d < xBest) {
                xBest = d;
                iBest = i;
            }
        }
        lua_pop(L, 1);
    }
    if (!iBest)
        return 0;
    // Returns the script's own list entry, the node's name, and not its position;
    // ScriptGetGLNodePos gives that.
    lua_rawgeti(L, 3, iBest);
    return 1;
}

int ScriptEnableAbility(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a)
        return 0;
    IStateAbilities* p = FindStateAbilities(*a);
    const CQSID sidName = NameAt(L, 2);
    // A valid actor gets a boolean in any case: false when it has no abilities state, when the
    // name is unknown or when the ability refuses. The flag is read as a number, so a boolean true
    // counts as 0.
    return PushBool(L, p && !sidName.IsNull() && p->EnableAbility(sidName, IntAt(L, 3) != 0));
}

int ScriptActivateAllyController(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidName = a ? NameAt(L, 2) : CQSID();
    if (sidName.IsNull())
        return 0;
    Vec3 kCentre = PosOf(*a);
    PointAt(L, 4, kCentre);
    int iCount = lua_type(L, 5) == LUA_TNUMBER ? IntAt(L, 5) : 0;
    // A missing count or 0 means one ally. The count is then run down as controllers are switched
    // on.
    if (iCount == 0)
        iCount = 1;
    for (Actor* b : ActorsAround(*a, kCentre, NumberAt(L, 3))) {
        if (b == a || !IsAlly(a, b))
            continue;
        CWorldObject::CController* c = b->FindControllerById(sidName);
        // Allies whose controller is already active are passed over and do not use up the count.
        if (!c || c->IsActive())
            continue;
        c->SetActive(true);
        if (--iCount == 0)
            break;
    }
    // True just when the full count was reached. If 3 are asked for and 2 are found, the answer is
    // false although those 2 stay switched on.
    return iCount == 0 ? PushTrue(L) : PushBool(L, false);
}

int ScriptGetGLNodePos(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const char* psz = a ? TextAt(L, 2) : nullptr;
    Vec3 p{};
    if (!psz || !NodeWorldPos(*a, psz, p))
        return 0;
    PushPoint(L, p);
    return 1;
}

int ScriptGetNodePos(lua_State* L)
{
    return ScriptGetGLNodePos(L);
}


int ScriptGetRandomPointInRange(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    Vec3 c{};
    if (!a || !PointAt(L, 2, c))
        return 0;
    const TFixp xRange = NumberAt(L, 3);
    BaseMap* pMap = MapOf(*a);
    if (!(xRange > g_fixpZero) || !pMap)
        return 0;
    IMapNavMesh* pNav = pMap->GetNavMesh();
    CNavMesh* pMesh = pNav ? pNav->GetMesh() : nullptr;
    const TFixp xCell = FixpFromInt(200);
    // The navigation mesh works in units of 200 map units, so positions are divided before they
    // are passed to it: 1000 becomes 5.
    const TNavPoint kFrom{FloatOfFixp(c.x / xCell), FloatOfFixp(c.y / xCell), FloatOfFixp(c.z / xCell)};
    // Without a mesh, or with a centre that lies on no polygon, the start is 0; the loop is then
    // skipped, no random numbers are drawn, and the centre itself is returned.
    const uint32_t uStart = pMesh ? pMesh->FindPoly(kFrom, 0, kFrom) : 0u;
    const TFixp x4Pi = FixpFromDouble(4.0 * 3.14159265358979323846);
    // At most 100 tries, each taking two draws. A try fails when the straight line from the centre
    // leaves the mesh, so a point behind a gap is not chosen even if it is on the mesh itself.
    for (int i = 0; i < 100 && uStart; ++i) {
        const uint32_t n1 = pMap->GetRandom("Src/Game/ActorScriptModule.cpp", __LINE__);
        // The distance lies between half the range and the full range, so the point keeps away
        // from the centre. With a range of 600 and a draw of 500000 it is 300 + 0.5 * 300 = 450.
        const TFixp xDist = xRange / FixpFromInt(2) +
                            FixpFromInt(static_cast<int>(n1 % 1000001u)) / FixpFromInt(1000000) * (xRange / FixpFromInt(2));
        const uint32_t n2 = pMap->GetRandom("Src/Game/ActorScriptModule.cpp", __LINE__);
        // The angle runs over two full turns, which covers the circle twice and favors no
        // direction. The height is not sampled; the point keeps that of the centre.
        const TFixp xAngle = FixpFromInt(static_cast<int>(n2 % 1000001u)) / FixpFromInt(1000000) * x4Pi;
        const Vec3 q{c.x + xDist * FixpSin(xAngle), c.y + xDist * FixpCos(xAngle), c.z};
        const TNavPoint kTo{FloatOfFixp(q.x / xCell), FloatOfFixp(q.y / xCell), FloatOfFixp(q.z / xCell)};
        // The walk fails where the line leaves the mesh.
        if (pMesh->WalkLine(kFrom, kTo, nullptr, nullptr, uStart)) {
            PushPoint(L, q);
            return 1;
        }
    }
    // All tries failed or there was no start polygon: the centre is the fallback, so a script
    // cannot tell this case from a find except by comparing the points.
    PushPoint(L, c);
    return 1;
}

int ScriptFindActionByPrg(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidProgram = a ? NameAt(L, 2, true) : CQSID();
    if (sidProgram.IsNull())
        return 0;
    static const CQSID s_sidProgram("program", true);
    for (CAction* p : a->GetActions()) {
        CAction::CTemplate* t = p->GetTemplate();
        CQVarObject* pDef = t ? t->m_pDefinition : nullptr;
        sid k;
        // Compares the "program" value in each action's definition with the wanted name; the first
        // matching action in the actor's order is returned by its own name.
        if (pDef && pDef->GetVar(s_sidProgram, k) && k.m_Sid == sidProgram) {
            const CQString s = p->GetName().GetText();
            lua_pushstring(L, s.GetText() ? s.GetText() : "");
            return 1;
        }
    }
    return 0;
}

int ScriptEnableAbilities(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (IStateAbilities* p = a ? FindStateAbilities(*a) : nullptr)
        p->SetAbilitiesActive(lua_type(L, 2) == LUA_TBOOLEAN ? lua_toboolean(L, 2) != 0 : true);
    return 0;
}

int ScriptPlaySnd(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (a && lua_type(L, 2) == LUA_TSTRING)
        a->PlaySound(lua_tostring(L, 2), 8);
    return 0;
}

int ScriptGetEffectIdByName(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    const CQSID sidName = a ? NameAt(L, 2, true) : CQSID();
    CEffectsController* c = sidName.IsNull() ? nullptr : FindEffectsController(a);
    CEffect* p = c ? c->FindEffectByTemplate(sidName) : nullptr;
    // A map id of 0 means the effect has none, so nothing is returned. Other ids can be passed to
    // ScriptRemoveEffect, which takes numbers as map ids and thus hits this one effect and not the
    // first of its template.
    if (!p || p->GetMapId() == 0)
        return 0;
    lua_pushnumber(L, p->GetMapId());
    return 1;
}

int ScriptIsSelected(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    return a ? PushBool(L, a->IsSelected()) : 0;
}

int ScriptSelect(lua_State* L)
{
    if (Actor* a = LuaToActor(L, 1))
        a->SelectObject(true, false);
    return 0;
}

int ScriptResetAnims(lua_State* L)
{
    return ScriptResetAnimations(L);
}

int ScriptDamage(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    if (!a || a->IsDead())
        return 0;
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    const TFixp xPenetration = NumberAt(L, 3);
    // The entry is left out unless it is positive, so a missing argument leaves no "penetration"
    // in the parameters at all.
    if (xPenetration > g_fixpZero)
        pParams->SetVar(CQSID("penetration", true), fixp(xPenetration));
    TDamageInfo* pDamage = new TDamageInfo(nullptr, NumberAt(L, 2), CQSID(), pParams);
    // Gives back this function's reference right after the damage was built; from here on the list
    // lives through the reference of the damage object.
    pParams->Release();
    // This reference holds the damage object during TakeDamage, and the Release afterwards frees
    // it unless someone has kept it.
    pDamage->AddRef();
    a->TakeDamage(pDamage);
    pDamage->Release();
    return 0;
}

int ScriptFaceAs(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    Actor* b = LuaToActor(L, 2);
    if (!a || !b || a->IsDead() || b->IsDead())
        return 0;
    Vec3 f{};
    GetForwardVector(*b, f);
    // Takes over the other actor's facing, in contrast to ScriptFaceTo, which turns towards it.
    a->SetDirection(f, Vec3{});
    if (NiNode* pRoot = a->GetModel() ? a->GetModel()->GetRoot() : nullptr)
        pRoot->Update(SceneFloat(NowOf(*a)));
    return 0;
}

int ScriptGetActivePrg(lua_State* L)
{
    Actor* a = LuaToActor(L, 1);
    // Asks for an existing controller without creating one. A dead actor, one without a controller
    // and one without a program all give nothing.
    CLuaController* c = a && !a->IsDead() ? a->GetLuaController(false) : nullptr;
    if (!c || c->GetProgram().IsNull())
        return 0;
    const CQString s = c->GetProgram().GetText();
    lua_pushstring(L, s.GetText() ? s.GetText() : "");
    return 1;
}
}  // namespace ActorScriptModule
