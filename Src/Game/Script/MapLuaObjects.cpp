// The script module "map": finding the map's objects (by name, handle,
// definition, faction, named group or area), making new ones from
// definitions and data-tree text, turning them, and the named groups, the
// selection groups and the groups of mobs.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/Switch.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Effects/MapAnim.h"
#include "Src/Game/Missions/MissionCommand.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Script/MapLua.h"
#include "Src/Game/Script/MapPing.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"

namespace
{
// One entry of a spawned data-tree text makes at most this many objects.
constexpr int MAP_OBJECTS_MAX_SPAWN_COUNT = 256;
// Bounds the search for an open cell: on a map where 50 draws in a row miss, the respawn gives up
// and leaves the mobs where they are.
constexpr int MAP_OBJECTS_RESPAWN_DRAWS = 50;
// The cell-flag bit that makes the respawn search reject a cell and draw again.
constexpr uint32_t MAP_OBJECTS_BLOCKED_CELL = 0x10;

// Leaves exactly one value on the Lua stack, so callers can return 1 straight after it.
void ObjectsPushPoint(lua_State* L, const Vec3& p)
{
    xpoint3(p.x, p.y, p.z).ToLua(L);
}

// A faction index argument that may be absent (0); false above 12 or below 0.
bool ObjectsOptionalFaction(lua_State* L, int iIndex, int& riFaction)
{
    // ReadTruncated answers 0 for anything that is not a Lua number, so the text "3" passes as
    // faction 0, just like an absent argument. A number is cut to an integer first: 3.9 reads as
    // 3, 13 is refused.
    riFaction = MapLua::IsAbsent(L, iIndex) ? 0 : MapLua::ReadTruncated(L, iIndex);
    return riFaction >= 0 && riFaction <= 12;
}

// A faction argument as a number or numeric text.
CFaction* ObjectsFaction(lua_State* L, int iIndex)
{
    CBaseFaction* pFaction = nullptr;
    // ReadFactionIndex uses luaL_checknumber, so a missing or non-numeric argument raises a Lua
    // error here and the function does not return. Its index result is not needed: an index
    // outside 1 to 12 shows as a null faction.
    MapLua::ReadFactionIndex(L, iIndex, pFaction);
    return CFaction::DynamicCast(pFaction);
}

// The quiet counterpart of ObjectsFaction: it reads through ReadFactionNumber, which raises no
// error, so text such as "3" gives 0 and then null. Scripts calling functions built on this one
// see no result where the other group would stop with an error.
CBaseFaction* ObjectsBaseFaction(lua_State* L, int iIndex)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const int iFaction = pMap ? MapLua::ReadFactionNumber(L, iIndex) : 0;
    return iFaction >= 1 && iFaction <= 12 ? pMap->GetFaction(static_cast<uint8_t>(iFaction)) : nullptr;
}

// Null covers three cases at once: no current map, no readable name and no group of that name.
// ReadText also takes numbers, so a group named "7" can be asked for as 7.
CNamedGroup* ObjectsGroup(lua_State* L, int iIndex)
{
    BaseMap* pMap = MapLua::CurrentMap();
    return pMap ? MapLua::FindGroup(*pMap, MapLua::ReadText(L, iIndex)) : nullptr;
}

// A variable that is missing or cannot be read as an integer counts as false, the same as a stored
// 0; any other integer is true.
bool ObjectsBoolVar(CQVarObject& kObject, const char* pszName)
{
    int iValue = 0;
    return kObject.GetInt(CQSID(pszName, true), iValue) && iValue != 0;
}

// Builds a Lua list with keys from 1 in the order of the vector and leaves it on the stack. An
// empty vector gives an empty table, not nil, so scripts can loop over the result without a test.
void ObjectsPushActorArray(lua_State* L, const std::vector<Actor*>& vecActors)
{
    lua_createtable(L, static_cast<int>(vecActors.size()), 0);
    int iKey = 1;
    for (Actor* pActor : vecActors) {
        PushActorTable(L, pActor);
        // lua_rawseti pops the actor table just pushed, which puts the list back on top for the
        // next round. The index -2 is right only while PushActorTable pushes one value.
        lua_rawseti(L, -2, iKey++);
    }
}

// Object b takes a's facing; its scene node follows at the map's time.
void ObjectsFaceAs(CMapObject& kFrom, CMapObject& kTo)
{
    // Only the direction is handed over; ScriptSpawnObject, which has the same steps, also copies
    // the scale.
    Vec3 kForward{};
    GetForwardVector(kFrom, kForward);
    kTo.SetDirection(kForward, Vec3{});
    // Both the model and its root may be null. Such an object still gets its new direction, and
    // only the scene update is left out.
    if (NiNode* pRoot = kTo.GetModel() ? kTo.GetModel()->GetRoot() : nullptr)
        pRoot->Update(SceneFloat(kTo.GetMap() ? kTo.GetMap()->GetLogicTime() : TFixp{}));
}

// Takes a definition, a point and optionally a faction, a reference handle and a name. The
// definition is tried as a map object first and as an effect if that makes nothing. An actor comes
// back as its table and a map animation as its handle, so an empty result does not prove that
// nothing was made.
int ScriptSpawnObject(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const CQSID sidDef = MapLua::ReadExistingId(L, 1);
    Vec3 kPoint{};
    int iFaction = 0;
    if (!pMap || sidDef.IsNull() || !MapLua::ReadPoint(L, 2, kPoint) || !ObjectsOptionalFaction(L, 3, iFaction))
        return 0;
    CMapObject* pMade = CMapObject::Create(sidDef, kPoint, iFaction, nullptr, "", nullptr, 0);
    if (!pMade) {
        // The AddRef and Release pair holds this function's own reference to the list across
        // CEffect::Create, whatever that call does with its own. A return added between them would
        // have to release it as well.
        CQVarList* pVars = new CQVarList;
        pVars->AddRef();
        // The narrowing loses nothing, because ObjectsOptionalFaction has already limited the
        // value to 0 to 12.
        pVars->SetVar(CQSID("faction", true), char_(static_cast<int8_t>(iFaction)));
        TEffectTarget kTarget;
        kTarget.m_kPos = kPoint;
        DisposeStartedEffect(CEffect::Create(nullptr, sidDef, nullptr, pVars, &kTarget));
        pVars->Release();
        return 0;
    }
    // 0 stands for "no reference". An absent argument and one that is not a number both end there,
    // and the object then keeps the facing and scale it was created with.
    const uint32_t uReference = MapLua::IsAbsent(L, 4) ? 0u : static_cast<uint32_t>(MapLua::ReadTruncated(L, 4));
    if (CMapObject* pReference = uReference ? MapLua::FindObject(uReference) : nullptr) {
        Vec3 kForward{};
        GetForwardVector(*pReference, kForward);
        pMade->SetDirection(kForward, Vec3{});
        TFixp xScale{};
        pReference->GetScale(xScale);
        pMade->SetScale(xScale);
        // The node update follows both the direction and the scale, so one update takes in the two
        // changes.
        if (NiNode* pRoot = pMade->GetModel() ? pMade->GetModel()->GetRoot() : nullptr)
            pRoot->Update(SceneFloat(pMap->GetLogicTime()));
    }
    // The name is stored after creation, so code that runs inside CMapObject::Create cannot read
    // it yet. A number works as a name too: 7 is stored as "7".
    if (const char* pszName = MapLua::IsAbsent(L, 5) ? nullptr : MapLua::ReadText(L, 5))
        SetVarString(CQString(pszName), *pMade, CQSID("obj_name", true));
    if (Actor* pActor = Actor::DynamicCast(pMade)) {
        PushActorTable(L, pActor);
        return 1;
    }
    if (CMapAnim::DynamicCast(pMade)) {
        // The handle leaves as decimal text, for example "1234". Functions here that test for
        // LUA_TNUMBER, such as ScriptFaceAs, take it only after the script has converted it with
        // tonumber.
        lua_pushstring(L, std::to_string(pMade->GetHandle()).c_str());
        return 1;
    }
    return 0;
}

// Parses the text entry by entry into a tree, has the map spawn the whole tree at the point and
// returns the number SpawnList reports. A table as fourth argument also receives the actors that
// were made.
int ScriptSpawnObjects(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const char* pszText = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    Vec3 kPoint{};
    int iFaction = 0;
    if (!pMap || !pszText || !MapLua::ReadPoint(L, 2, kPoint) || !ObjectsOptionalFaction(L, 3, iFaction))
        return 0;
    // The tree is held by reference count from here to the Release near the end. The breaks in the
    // loop leave only the loop, so they still reach that Release; an early return would not.
    CQVarTree* pTree = new CQVarTree;
    pTree->AddRef();
    const char* pszCursor = pszText;
    // A closing brace ends the text just as its end does, so anything after an unmatched "}" is
    // not parsed.
    while (*pszCursor && *pszCursor != '}') {
        const char* pszBefore = pszCursor;
        TVarTreeItem* pItem = ParseDataTreeEntry(*pTree, pszCursor);
        if (!pItem)
            break;
        // An integer value is the entry's count and is cut before the entry joins the tree: 1000
        // becomes 256, while 3 and 256 stay. Values of another type pass unchanged. The limit
        // works per entry, so two entries of 1000 go on as 256 each.
        int iCount = 0;
        if (pItem->m_pValue && int_::DynamicCast(pItem->m_pValue) && pItem->m_pValue->GetInt(&iCount) &&
            iCount > MAP_OBJECTS_MAX_SPAWN_COUNT)
            pItem->SetValue(new int_(MAP_OBJECTS_MAX_SPAWN_COUNT));
        pTree->AddChild(pItem);
        // An entry that did not move the cursor would be parsed again and again, adding a child
        // each time. This test ends the loop after the first one.
        if (pszCursor == pszBefore)
            break;
    }
    // Runs once all parsed entries are children of the tree and before SpawnList reads them.
    pTree->ResolveReferences();
    std::vector<CQObject*> vecMade;
    const int nMade = pMap->SpawnList(*pTree, kPoint, static_cast<uint8_t>(iFaction), &vecMade);
    if (lua_istable(L, 4)) {
        // The entries already in the table are counted so that new actors go behind them: a list
        // of 3 gets its first new actor at key 4, an empty table at key 1. One table can therefore
        // collect the actors of several calls.
        int nEntries = 0;
        lua_pushnil(L);
        while (lua_next(L, 4)) {
            // Only the value is popped. The key has to stay on the stack, as lua_next continues
            // from it.
            lua_pop(L, 1);
            ++nEntries;
        }
        for (CQObject* pObject : vecMade)
            if (Actor* pActor = Actor::DynamicCast(pObject)) {
                PushActorTable(L, pActor);
                // The table is addressed by its absolute index 4, which stays right whatever has
                // been pushed above it.
                lua_rawseti(L, 4, ++nEntries);
            }
    }
    pTree->Release();
    // This number can be larger than the count of actors added to the table, since objects that
    // are not actors are passed over there.
    lua_pushinteger(L, nMade);
    return 1;
}

// Counts the faction's units of one definition in a single pass, with no test for death. No match
// gives 0, while a bad faction or an unknown definition gives no result, so a script can tell the
// two apart.
int ScriptGetNumObjects(lua_State* L)
{
    CBaseFaction* pFaction = ObjectsBaseFaction(L, 1);
    const CQSID sidDef = MapLua::ReadExistingId(L, 2);
    if (!pFaction || sidDef.IsNull())
        return 0;
    int nCount = 0;
    for (CQObject* pObject : pFaction->GetUnits())
        if (CWorldObject* pWorld = CWorldObject::DynamicCast(pObject); pWorld && pWorld->GetDefinitionId() == sidDef)
            ++nCount;
    lua_pushinteger(L, nCount);
    return 1;
}

// "First" means first in the faction's unit list, not nearest to a point. When nothing matches,
// the script gets no value instead of an empty table.
int ScriptGetFirstObject(lua_State* L)
{
    CBaseFaction* pFaction = ObjectsBaseFaction(L, 1);
    const CQSID sidDef = MapLua::ReadExistingId(L, 2);
    if (!pFaction || sidDef.IsNull())
        return 0;
    for (CQObject* pObject : pFaction->GetUnits()) {
        // The cast is to Actor because PushActorTable needs one, whereas ScriptGetNumObjects casts
        // to CWorldObject. An entry that passes only the wider cast is counted there and skipped
        // here.
        Actor* pActor = Actor::DynamicCast(pObject);
        if (pActor && pActor->GetDefinitionId() == sidDef) {
            PushActorTable(L, pActor);
            return 1;
        }
    }
    return 0;
}

// The lookup behind the named-object functions that need the object itself. Null covers no map, no
// readable name and a name that leads to no object.
CMapObject* ObjectsNamed(lua_State* L, int iIndex)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const char* pszName = MapLua::ReadText(L, iIndex);
    return pMap && pszName ? MapLua::FindNamedObject(*pMap, pszName) : nullptr;
}

int ScriptGetNamedObject(lua_State* L)
{
    Actor* pActor = Actor::DynamicCast(ObjectsNamed(L, 1));
    if (!pActor)
        return 0;
    PushActorTable(L, pActor);
    return 1;
}

// Resolves the name to a handle without fetching the object, so it does not ask whether that
// object is an actor or still exists. Handle 0 means unresolved and gives no result.
int ScriptGetNamedObjectHandle(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const char* pszName = MapLua::ReadText(L, 1);
    const int32_t iHandle = pMap && pszName ? pMap->ResolveObjectRef(pszName, 0) : 0;
    if (!iHandle)
        return 0;
    lua_pushinteger(L, iHandle);
    return 1;
}

// Works on a named map object of any kind, since there is no cast to Actor as in
// ScriptGetNamedObject.
int ScriptGetNamedObjectPos(lua_State* L)
{
    CMapObject* pObject = ObjectsNamed(L, 1);
    if (!pObject)
        return 0;
    ObjectsPushPoint(L, pObject->GetPosition());
    return 1;
}

int ScriptSetNamedObjectPos(lua_State* L)
{
    CMapObject* pObject = ObjectsNamed(L, 1);
    Vec3 kPoint{};
    if (!pObject || !MapLua::ReadPoint(L, 2, kPoint))
        return 0;
    pObject->SetPos(kPoint);
    // The script gets back the point it asked for, not the position read from the object after the
    // move. No result at all means that the object or the point was missing.
    ObjectsPushPoint(L, kPoint);
    return 1;
}

// One pass over the group keeps the closest actor so far. A known group with no usable member
// pushes an explicit nil, while an unknown group or a bad point pushes nothing.
int ScriptGetNearestFromGroup(lua_State* L)
{
    CNamedGroup* pGroup = ObjectsGroup(L, 1);
    Vec3 kPoint{};
    if (!pGroup || !MapLua::ReadPoint(L, 2, kPoint))
        return 0;
    Actor* pBest = nullptr;
    TFixp xBest{};
    for (int32_t iHandle : pGroup->m_vecIds) {
        CMapObject* pObject = iHandle ? MapLua::FindObject(static_cast<uint32_t>(iHandle)) : nullptr;
        // Silent objects are left out along with handles that no longer lead to an object.
        Actor* pActor = pObject && !pObject->IsSilent() ? Actor::DynamicCast(pObject) : nullptr;
        if (!pActor)
            continue;
        // Squared lengths order the same way as lengths and need no root: a member 3 and 4 away on
        // two axes gives 25 and beats one 6 away on a single axis with 36.
        const TFixp xDistance = Vec3SqrLength(Vec3Sub(pActor->GetPosition(), kPoint));
        // xBest starts at zero, which no squared distance is below, so the null test has to let
        // the first candidate in. The strict comparison keeps the earlier member on a tie.
        if (!pBest || xDistance < xBest) {
            pBest = pActor;
            xBest = xDistance;
        }
    }
    if (pBest)
        PushActorTable(L, pBest);
    else
        lua_pushnil(L);
    return 1;
}

int ScriptGetCommander(lua_State* L)
{
    CFaction* pFaction = ObjectsFaction(L, 1);
    Unit* pCommander = pFaction ? pFaction->GetCommander() : nullptr;
    if (!pCommander)
        return 0;
    PushActorTable(L, pCommander);
    return 1;
}

// The first command post or construction site in unit-list order ends the search. Two values are
// returned: the actor table and whether it is a finished post with hull left, so a site always
// reports false.
int ScriptGetMissionCommand(lua_State* L)
{
    CBaseFaction* pFaction = ObjectsBaseFaction(L, 1);
    if (!pFaction)
        return 0;
    for (CQObject* pObject : pFaction->GetUnits()) {
        if (MissionCommand* pPost = MissionCommand::DynamicCast(pObject)) {
            PushActorTable(L, pPost);
            lua_pushboolean(L, pPost->GetCurHull() > g_fixpZero);
            return 2;
        }
        if (CMissionCommandConstruction* pSite = CMissionCommandConstruction::DynamicCast(pObject)) {
            PushActorTable(L, pSite);
            lua_pushboolean(L, false);
            return 2;
        }
    }
    return 0;
}

// Stricter than ScriptSpawnObject: the faction must be 1 to 12, nothing is tried as an effect, and
// only an actor is returned.
int ScriptCreateObject(lua_State* L)
{
    const CQSID sidDef = MapLua::ReadExistingId(L, 1);
    Vec3 kPoint{};
    if (sidDef.IsNull() || !MapLua::ReadPoint(L, 2, kPoint))
        return 0;
    const int iFaction = MapLua::ReadFactionNumber(L, 3);
    if (iFaction < 1 || iFaction > 12)
        return 0;
    Actor* pContext = lua_gettop(L) >= 4 ? LuaToActor(L, 4) : nullptr;
    CMapObject* pMade = nullptr;
    {
        // The braces limit the variable context to the Create call, so PushActorTable below
        // already runs outside it. Without a fourth argument the scope is opened with a null
        // actor.
        CVarContextScope kScope(pContext);
        pMade = CMapObject::Create(sidDef, kPoint, iFaction, nullptr, "", nullptr, 0);
    }
    Actor* pActor = Actor::DynamicCast(pMade);
    if (!pActor)
        return 0;
    PushActorTable(L, pActor);
    return 1;
}

// Returns nothing whether or not the name was found, so a script that needs to know has to look
// the name up beforehand.
int ScriptDestroyObjectByName(lua_State* L)
{
    if (CMapObject* pObject = ObjectsNamed(L, 1))
        DestroyMapObject(pObject);
    return 0;
}

int ScriptGetActorByHandle(lua_State* L)
{
    // Text is refused even when it spells a number, and a null handle is not looked up.
    if (lua_type(L, 1) != LUA_TNUMBER)
        return 0;
    const uint32_t uHandle = static_cast<uint32_t>(MapLua::ReadTruncated(L, 1));
    Actor* pActor = uHandle ? Actor::DynamicCast(MapLua::FindObject(uHandle)) : nullptr;
    if (!pActor)
        return 0;
    PushActorTable(L, pActor);
    return 1;
}

// Calls the script function in argument 2 once for each actor of the faction and returns the
// actors it accepted. It works in three passes: collect the units, ask the filter and remember
// handles, then look the handles up again.
int ScriptEnumActors(lua_State* L)
{
    CBaseFaction* pFaction = ObjectsBaseFaction(L, 1);
    if (!pFaction)
        return 0;
    // The filter may change the unit list: its members are taken first.
    std::vector<Actor*> vecUnits;
    for (CQObject* pObject : pFaction->GetUnits())
        if (Actor* pActor = Actor::DynamicCast(pObject))
            vecUnits.push_back(pActor);
    std::vector<uint32_t> vecTaken;
    for (Actor* pUnit : vecUnits) {
        // The handle is read before the filter runs, because the filter may destroy the unit.
        // After the call only the handle is used, not the pointer.
        const uint32_t uHandle = pUnit->GetHandle();
        // lua_pcall consumes the function along with its argument, so a copy is pushed each time
        // and the original stays at index 2 for the next unit.
        lua_pushvalue(L, 2);
        PushActorTable(L, pUnit);
        // A filter that fails is reported and its unit left out, and the walk goes on. Resetting
        // the stack to the two arguments drops the error value, so failures do not pile up.
        if (lua_pcall(L, 1, 1, 0) != 0) {
            ReportScriptError(L);
            lua_settop(L, 2);
            continue;
        }
        // Lua's own truth rule applies: only nil and false reject a unit, while 0 and an empty
        // string accept it.
        if (lua_toboolean(L, -1))
            vecTaken.push_back(uHandle);
        lua_pop(L, 1);
    }
    std::vector<Actor*> vecActors;
    // Units accepted early may be gone after later filter calls; the fresh lookup drops them from
    // the result.
    for (uint32_t uHandle : vecTaken)
        if (Actor* pActor = Actor::DynamicCast(MapLua::FindObject(uHandle)))
            vecActors.push_back(pActor);
    ObjectsPushActorArray(L, vecActors);
    return 1;
}

int ScriptGetActorsInArea(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    const char* pszDef = MapLua::ReadText(L, 1);
    Vec3 kPoint{};
    TFixp xRadius{};
    if (!pMap || !pszDef || !MapLua::ReadPoint(L, 2, kPoint) || !MapLua::ReadFixp(L, 3, xRadius) ||
        xRadius == g_fixpZero)
        return 0;
    // Unlike the functions using ReadExistingId, this one makes no null test on the id. A name
    // that fits no actor ends in an empty table, not in a missing result.
    const CQSID sidDef(pszDef, true);
    // The iterator takes floats, so the fixed-point centre and radius are converted for it. The
    // definition is compared separately below.
    const float afCentre[3] = {SceneFloat(kPoint.x), SceneFloat(kPoint.y), SceneFloat(kPoint.z)};
    std::vector<Actor*> vecActors;
    CMap::CObjIterator kWalk(pMap, afCentre, SceneFloat(xRadius), &Actor::s_ClassRecord, true);
    while (CMapObject* pObject = kWalk.Next()) {
        Actor* pActor = Actor::DynamicCast(pObject);
        if (pActor && !pActor->IsDead() && pActor->GetDefinitionId() == sidDef)
            vecActors.push_back(pActor);
    }
    ObjectsPushActorArray(L, vecActors);
    return 1;
}

// Death is read from the state bits of CMapObject, so members that are not actors count too.
// Handles without an object do not: of five members with one dead and one gone, the result is 3.
int ScriptGetNumAliveInGroup(lua_State* L)
{
    CNamedGroup* pGroup = ObjectsGroup(L, 1);
    if (!pGroup)
        return 0;
    int nAlive = 0;
    for (int32_t iHandle : pGroup->m_vecIds) {
        CMapObject* pObject = iHandle ? MapLua::FindObject(static_cast<uint32_t>(iHandle)) : nullptr;
        if (pObject && !(pObject->GetStateBits() & CMapObject::STATE_DEAD))
            ++nAlive;
    }
    lua_pushinteger(L, nAlive);
    return 1;
}

// Dead actors that still exist stay in this list, and members that are not actors drop out. Its
// length can therefore differ from what ScriptGetNumAliveInGroup returns for the same group.
int ScriptGetNamedGroup(lua_State* L)
{
    CNamedGroup* pGroup = ObjectsGroup(L, 1);
    if (!pGroup)
        return 0;
    std::vector<Actor*> vecActors;
    for (int32_t iHandle : pGroup->m_vecIds)
        if (Actor* pActor = iHandle ? Actor::DynamicCast(MapLua::FindObject(static_cast<uint32_t>(iHandle))) : nullptr)
            vecActors.push_back(pActor);
    ObjectsPushActorArray(L, vecActors);
    return 1;
}

// Membership is decided by equal handles, and only for members that still resolve to an actor. A
// bad first argument gives false, an unknown group gives no result.
int ScriptUnitInGroup(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    CNamedGroup* pGroup = ObjectsGroup(L, 2);
    if (!pGroup)
        return 0;
    bool bIn = false;
    for (int32_t iHandle : pGroup->m_vecIds) {
        Actor* pMember = iHandle ? Actor::DynamicCast(MapLua::FindObject(static_cast<uint32_t>(iHandle))) : nullptr;
        if (pActor && pMember && pMember->GetHandle() == pActor->GetHandle()) {
            bIn = true;
            break;
        }
    }
    lua_pushboolean(L, bIn);
    return 1;
}

// Puts the actors of the table in argument 2 into each named group that already holds the actor in
// argument 1. If that actor is in no group, nothing happens.
int ScriptAddActorsToActorGroups(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    Actor* pActor = LuaToActor(L, 1);
    if (!pMap || !pActor || !lua_istable(L, 2))
        return 0;
    const std::vector<std::string> vecNames = pMap->GetGroupsOfObject(static_cast<int32_t>(pActor->GetHandle()));
    if (vecNames.empty())
        return 0;
    lua_pushnil(L);
    while (lua_next(L, 2)) {
        Actor* pMember = LuaToActor(L, lua_gettop(L));
        lua_pop(L, 1);
        // The first value that is not an actor ends the walk; actors handled before it stay added.
        // The key has to be popped here because no further lua_next will consume it.
        if (!pMember) {
            lua_pop(L, 1);
            break;
        }
        if (!pMember->GetHandle())
            continue;
        for (const std::string& strName : vecNames)
            if (CNamedGroup* pGroup = pMap->FindNamedGroup(strName.c_str()))
                pGroup->m_vecIds.push_back(static_cast<int32_t>(pMember->GetHandle()));
    }
    return 0;
}

int ScriptRemoveUnitFromSelectionGroups(lua_State* L)
{
    if (Actor* pActor = LuaToActor(L, 1))
        IMapScriptHost::Get().RemoveFromSelectionGroups(pActor->GetHandle());
    return 0;
}

// Takes two handles as numbers and turns the second object to the facing of the first. If either
// is missing, nothing changes.
int ScriptFaceAs(lua_State* L)
{
    const uint32_t uA = lua_type(L, 1) == LUA_TNUMBER ? static_cast<uint32_t>(MapLua::ReadTruncated(L, 1)) : 0u;
    const uint32_t uB = lua_type(L, 2) == LUA_TNUMBER ? static_cast<uint32_t>(MapLua::ReadTruncated(L, 2)) : 0u;
    CMapObject* pA = uA ? MapLua::FindObject(uA) : nullptr;
    CMapObject* pB = uB ? MapLua::FindObject(uB) : nullptr;
    if (pA && pB)
        ObjectsFaceAs(*pA, *pB);
    return 0;
}

// Looks for one open cell at random and respawns the group's mobs at that single point, so they
// stay together.
int ScriptRespawnMobGroupAtRandomPosition(lua_State* L)
{
    BaseMap* pMap = MapLua::CurrentMap();
    CNamedGroup* pGroup = ObjectsGroup(L, 1);
    if (!pMap || !pGroup)
        return 0;
    // A cell is 200 units wide, so a map of 64 cells spans 12800. The draws below cover that whole
    // range.
    const float fWidth = static_cast<float>(pMap->GetCellsX() * 200);
    const float fHeight = static_cast<float>(pMap->GetCellsY() * 200);
    CQRandom* pRandom = pMap->BindRandom(MapLua::RANDOM_TAG, __LINE__);
    if (!pRandom)
        return 0;
    bool bFound = false;
    Vec3 kPoint{};
    for (int iDraw = 0; iDraw < MAP_OBJECTS_RESPAWN_DRAWS && !bFound; ++iDraw) {
        // The two draws are separate statements, which fixes x before y. As arguments of one
        // ordinary function call their order would be left to the compiler, and two builds could
        // pick different points.
        const float fX = RandomRangeF(*pRandom, 0.0f, fWidth);
        const float fY = RandomRangeF(*pRandom, 0.0f, fHeight);
        // The bit pattern of the float is taken over as it is, with no numeric conversion in
        // between. The height stays zero until a cell has been accepted.
        kPoint = Vec3{FixpFromBits(std::bit_cast<uint32_t>(fX)), FixpFromBits(std::bit_cast<uint32_t>(fY)), TFixp{}};
        const TGridCell kCell = pMap->PointToCellExact(kPoint);
        // Validity is tested first, so flags are read only for a cell that IsValidCell has
        // accepted.
        bFound = pMap->IsValidCell(kCell) && !(pMap->GetCellFlags(kCell) & MAP_OBJECTS_BLOCKED_CELL);
    }
    if (!bFound)
        return 0;
    // The exact ground height: the same on every machine.
    kPoint.z = pMap->GetGroundHeightExact(kPoint.x, kPoint.y);
    // The loop runs over a copy, because an insertion or removal in the group during a respawn
    // would invalidate iteration over its own vector.
    const std::vector<int32_t> vecMembers = pGroup->m_vecIds;
    for (int32_t iHandle : vecMembers) {
        Mob* pMob = iHandle ? Mob::DynamicCast(MapLua::FindObject(static_cast<uint32_t>(iHandle))) : nullptr;
        if (!pMob)
            continue;
        // Set before Respawn, so code that runs during the respawn already finds the new point in
        // this variable.
        pMob->SetVar(CQSID("aggro_pos", true), xpoint3(kPoint.x, kPoint.y, kPoint.z));
        pMob->Respawn(kPoint);
        StartMapPing(pMob, CQSID("general", true), false);
    }
    return 0;
}

// Returns the death spot of the first member, in group order, that reports itself as last dead. If
// no member does, the script gets no value.
int ScriptGetLastDeadPosition(lua_State* L)
{
    CNamedGroup* pGroup = ObjectsGroup(L, 1);
    if (!pGroup)
        return 0;
    for (int32_t iHandle : pGroup->m_vecIds) {
        Mob* pMob = iHandle ? Mob::DynamicCast(MapLua::FindObject(static_cast<uint32_t>(iHandle))) : nullptr;
        if (pMob && pMob->IsLastDead()) {
            ObjectsPushPoint(L, pMob->GetDeathSpot());
            return 1;
        }
    }
    return 0;
}

// Decides whether a group of spawning mobs is finished: no spawns left and nobody alive in the
// herds. The result starts as true, so an empty group, or one with no mob that has
// "spawn_max_times", counts as dead.
int ScriptIsGroupOfMobsDead(lua_State* L)
{
    CNamedGroup* pGroup = ObjectsGroup(L, 1);
    if (!pGroup)
        return 0;
    // Only an explicit false turns the spawn-count test off; an absent argument, nil or the number
    // 0 leaves it on.
    const bool bCheckCount = !(lua_type(L, 2) == LUA_TBOOLEAN && !lua_toboolean(L, 2));
    bool bDead = true;
    for (int32_t iHandle : pGroup->m_vecIds) {
        Mob* pMob = iHandle ? Mob::DynamicCast(MapLua::FindObject(static_cast<uint32_t>(iHandle))) : nullptr;
        int iMaxTimes = 0;
        if (!pMob || !pMob->GetInt(CQSID("spawn_max_times", true), iMaxTimes))
            continue;
        // With a maximum of 3 and a spawn count of 2 there is a spawn still to come, so the group
        // is not dead even if no member is alive now.
        if (bCheckCount && iMaxTimes != pMob->GetSpawnCount()) {
            bDead = false;
            break;
        }
        for (uint32_t uCoSpawn : pMob->GetHerd()) {
            Mob* pOther = uCoSpawn ? Mob::DynamicCast(MapLua::FindObject(uCoSpawn)) : nullptr;
            if (pOther && !pOther->IsDead()) {
                bDead = false;
                break;
            }
        }
        // The break inside the herd loop leaves only that loop; this one ends the walk over the
        // members.
        if (!bDead)
            break;
    }
    lua_pushboolean(L, bDead);
    return 1;
}

// Something that is no switch, is dead or is not ready gives no result, which a script reads as
// nil and so as false. With the switch alone the answer is true; with a user as well, CanBeUsedBy
// decides.
int ScriptSwitchUsable(lua_State* L)
{
    Switch* pSwitch = Switch::DynamicCast(LuaToActor(L, 1));
    if (!pSwitch || pSwitch->IsDead() || pSwitch->GetState() != Switch::STATE_READY)
        return 0;
    // The number of arguments is what counts, so an explicit nil in second place still leads to
    // the test of the user.
    if (lua_gettop(L) == 1) {
        lua_pushboolean(L, true);
        return 1;
    }
    Actor* pUser = LuaToActor(L, 2);
    if (!pUser)
        return 0;
    lua_pushboolean(L, pSwitch->CanBeUsedBy(pUser));
    return 1;
}

// Looks for a living unit that is neither commander nor officer and stops at the first one. A
// faction without living units gives true, as nothing contradicts it.
int ScriptIsPlayerForceOnlyWithOfficers(lua_State* L)
{
    CFaction* pFaction = ObjectsFaction(L, 1);
    if (!pFaction)
        return 0;
    bool bOnly = true;
    for (CQObject* pObject : pFaction->GetUnits()) {
        Unit* pUnit = Unit::DynamicCast(pObject);
        if (!pUnit || pUnit->IsDead())
            continue;
        if (!ObjectsBoolVar(*pUnit, "commander") && !ObjectsBoolVar(*pUnit, "officer")) {
            bOnly = false;
            break;
        }
    }
    lua_pushboolean(L, bOnly);
    return 1;
}

int ScriptGetPlayerUnits(lua_State* L)
{
    // The three kinds are ids before any text is read.
    static const CQSID sidCommander("commander", true);
    static const CQSID sidOfficer("officer", true);
    static const CQSID sidTrash("trash", true);
    CFaction* pFaction = ObjectsFaction(L, 1);
    // An unknown name gives a null id and no result. The type test comes first because
    // ReadExistingId would also accept a number.
    const CQSID sidWhich = lua_type(L, 2) == LUA_TSTRING ? MapLua::ReadExistingId(L, 2) : CQSID();
    if (!pFaction || sidWhich.IsNull())
        return 0;
    std::vector<Actor*> vecTaken;
    for (CQObject* pObject : pFaction->GetUnits()) {
        Actor* pActor = Actor::DynamicCast(pObject);
        if (!pActor)
            continue;
        const bool bCommander = ObjectsBoolVar(*pActor, "commander");
        const bool bOfficer = ObjectsBoolVar(*pActor, "officer");
        // The default of true serves ids other than the three kinds: a name that exists as an id
        // but is none of them selects all the faction's actors. An actor with both flags appears
        // under "commander" and under "officer", but not under "trash".
        bool bTake = true;
        if (sidWhich == sidCommander)
            bTake = bCommander;
        else if (sidWhich == sidOfficer)
            bTake = bOfficer;
        else if (sidWhich == sidTrash)
            bTake = !bCommander && !bOfficer;
        if (bTake)
            vecTaken.push_back(pActor);
    }
    ObjectsPushActorArray(L, vecTaken);
    return 1;
}

// The registrars are namespace-scope objects, so their constructors run during static
// initialisation and nothing here calls them. Scripts find a function by the text given here, not
// by the C++ name, so changing that text breaks the scripts that use it.
const TScriptRegistrar s_MapSpawnObject({"map", "SpawnObject", nullptr, &ScriptSpawnObject, nullptr});
const TScriptRegistrar s_MapSpawnObjects({"map", "SpawnObjects", nullptr, &ScriptSpawnObjects, nullptr});
const TScriptRegistrar s_MapGetNumObjects({"map", "GetNumObjects", nullptr, &ScriptGetNumObjects, nullptr});
const TScriptRegistrar s_MapGetFirstObject({"map", "GetFirstObject", nullptr, &ScriptGetFirstObject, nullptr});
const TScriptRegistrar s_MapGetNamedObject({"map", "GetNamedObject", nullptr, &ScriptGetNamedObject, nullptr});
const TScriptRegistrar s_MapGetNamedObjectHandle({"map", "GetNamedObjectHandle", nullptr, &ScriptGetNamedObjectHandle,
                                                  nullptr});
const TScriptRegistrar s_MapGetNamedObjectPos({"map", "GetNamedObjectPos", nullptr, &ScriptGetNamedObjectPos, nullptr});
const TScriptRegistrar s_MapSetNamedObjectPos({"map", "SetNamedObjectPos", nullptr, &ScriptSetNamedObjectPos, nullptr});
const TScriptRegistrar s_MapGetNearestFromGroup({"map", "GetNearestFromGroup", nullptr, &ScriptGetNearestFromGroup,
                                                 nullptr});
const TScriptRegistrar s_MapGetCommander({"map", "GetCommander", nullptr, &ScriptGetCommander, nullptr});
const TScriptRegistrar s_MapGetMissionCommand({"map", "GetMissionCommand", nullptr, &ScriptGetMissionCommand, nullptr});
const TScriptRegistrar s_MapCreateObject({"map", "CreateObject", nullptr, &ScriptCreateObject, nullptr});
const TScriptRegistrar s_MapDestroyObjectByName({"map", "DestroyObjectByName", nullptr, &ScriptDestroyObjectByName,
                                                 nullptr});
const TScriptRegistrar s_MapGetActorByHandle({"map", "GetActorByHandle", nullptr, &ScriptGetActorByHandle, nullptr});
const TScriptRegistrar s_MapEnumActors({"map", "EnumActors", nullptr, &ScriptEnumActors, nullptr});
const TScriptRegistrar s_MapGetActorsInArea({"map", "GetActorsInArea", nullptr, &ScriptGetActorsInArea, nullptr});
const TScriptRegistrar s_MapGetNumAliveInGroup({"map", "GetNumAliveInGroup", nullptr, &ScriptGetNumAliveInGroup,
                                                nullptr});
const TScriptRegistrar s_MapGetNamedGroup({"map", "GetNamedGroup", nullptr, &ScriptGetNamedGroup, nullptr});
const TScriptRegistrar s_MapUnitInGroup({"map", "UnitInGroup", nullptr, &ScriptUnitInGroup, nullptr});
const TScriptRegistrar s_MapAddActorsToActorGroups({"map", "AddActorsToActorGroups", nullptr,
                                                    &ScriptAddActorsToActorGroups, nullptr});
const TScriptRegistrar s_MapRemoveUnitFromSelectionGroups({"map", "RemoveUnitFromSelectionGroups", nullptr,
                                                           &ScriptRemoveUnitFromSelectionGroups, nullptr});
const TScriptRegistrar s_MapFaceAs({"map", "FaceAs", nullptr, &ScriptFaceAs, nullptr});
const TScriptRegistrar s_MapRespawnMobGroup({"map", "RespawnMobGroupAtRandomPosition", nullptr,
                                             &ScriptRespawnMobGroupAtRandomPosition, nullptr});
const TScriptRegistrar s_MapGetLastDeadPosition({"map", "GetLastDeadPosition", nullptr, &ScriptGetLastDeadPosition,
                                                 nullptr});
const TScriptRegistrar s_MapIsGroupOfMobsDead({"map", "IsGroupOfMobsDead", nullptr, &ScriptIsGroupOfMobsDead, nullptr});
const TScriptRegistrar s_MapSwitchUsable({"map", "SwitchUsable", nullptr, &ScriptSwitchUsable, nullptr});
const TScriptRegistrar s_MapIsForceOnlyOfficers({"map", "IsPlayerForceOnlyWithOfficers", nullptr,
                                                 &ScriptIsPlayerForceOnlyWithOfficers, nullptr});
const TScriptRegistrar s_MapGetPlayerUnits({"map", "GetPlayerUnits", nullptr, &ScriptGetPlayerUnits, nullptr});
}  // namespace
