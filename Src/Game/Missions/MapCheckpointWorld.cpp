// The running map as the checkpoint sees it, and the mission script's
// map.CheckpointSave (name, "CHECKPOINT" by default) and map.CheckpointLoad,
// which posts "CHECKPOINT_LOADED" after loading. Both answer whether they
// succeeded.
#include "Src/Game/Missions/MapCheckpointWorld.h"

#include <cfloat>

#include <lua.hpp>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Controllers/ConditionsController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/script/TScriptReg.h"

namespace
{
CQSID WorldKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Handle 0 gives null without a lookup and an object of another class gives null from the cast, so
// callers need test only the result.
CMapObject* ObjectOf(uint32_t hObject)
{
    return hObject ? CMapObject::DynamicCast(FindObjectByID(hObject)) : nullptr;
}

Actor* ActorOf(uint32_t hObject)
{
    return hObject ? Actor::DynamicCast(FindObjectByID(hObject)) : nullptr;
}

// Visitor for the map walk; pUserData must be the THandleList to fill. It stores handles, not
// pointers, so an entry is looked up again when it is used.
bool AppendActor(CMapObject* pObject, void* pUserData)
{
    if (Actor* pActor = Actor::DynamicCast(pObject))
        static_cast<THandleList*>(pUserData)->push_back(pActor->GetHandle());
    // False lets the walk go on to the next object, also after one that is no actor.
    return false;
}

bool AppendObject(CMapObject* pObject, void* pUserData)
{
    static_cast<THandleList*>(pUserData)->push_back(pObject->GetHandle());
    return false;
}
}  // namespace

float CMapCheckpointWorld::GetGameTime()
{
    // Callers work in float, so a long fixed-point logic time can lose its lowest bits here.
    return FixpDetail::ToFloat(m_kMap.GetLogicTime());
}

void CMapCheckpointWorld::EnterDeterministic()
{
    CQDeterministic::Enter();
}

void CMapCheckpointWorld::LeaveDeterministic()
{
    CQDeterministic::Leave();
}

void CMapCheckpointWorld::CollectActors(THandleList& out)
{
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    // A radius of FLT_MAX about the origin leaves no object out by distance; AppendActor then
    // picks the actors.
    m_kMap.ForEachObjectInRange(&AppendActor, &out, afCentre, FLT_MAX, 255);
}

// The same walk without the cast, so actors appear in this list as well as in that of
// CollectActors.
void CMapCheckpointWorld::CollectObjects(THandleList& out)
{
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    m_kMap.ForEachObjectInRange(&AppendObject, &out, afCentre, FLT_MAX, 255);
}

bool CMapCheckpointWorld::SaveActor(uint32_t hActor, const TClassRecord*& pClass, CQVarObject& state)
{
    Actor* pActor = ActorOf(hActor);
    // On this exit pClass and state are left as the caller passed them. Further down pClass is set
    // before the export, so it is filled in even when ExportState fails.
    if (!pActor)
        return false;
    pClass = pActor->GetClass();
    return pActor->ExportState(state);
}

bool CMapCheckpointWorld::Exists(uint32_t hObject)
{
    return ObjectOf(hObject) != nullptr;
}

bool CMapCheckpointWorld::IsActor(uint32_t hObject)
{
    return ActorOf(hObject) != nullptr;
}

bool CMapCheckpointWorld::IsPersistent(uint32_t hObject)
{
    CMapObject* pObject = ObjectOf(hObject);
    // A handle without an object counts as not persistent, so a caller that needs the difference
    // asks Exists.
    return pObject && pObject->IsPersistent();
}

bool CMapCheckpointWorld::IsProjectile(uint32_t hObject)
{
    CMapObject* pObject = ObjectOf(hObject);
    // The presence of the variable decides; its value is not read.
    return pObject && pObject->FindVar(WorldKey("projectile")) != nullptr;
}

void CMapCheckpointWorld::RemoveObject(uint32_t hObject)
{
    DestroyMapObject(ObjectOf(hObject));
}

// pfPosition must point to three floats, which become fixed point. A failed creation returns 0,
// the handle that ObjectOf treats as no object.
uint32_t CMapCheckpointWorld::CreateObject(const CQSID& sidDefinition, const float* pfPosition, int iFaction,
                                           CQVarObject& params)
{
    const Vec3 kPos{FixpOfFloat(pfPosition[0]), FixpOfFloat(pfPosition[1]), FixpOfFloat(pfPosition[2])};
    CMapObject* pObject = CMapObject::Create(sidDefinition, kPos, iFaction, &params, "", nullptr, 0);
    return pObject ? pObject->GetHandle() : 0;
}

// Appends to out without clearing it, so the conditions of several owners can be gathered in one
// list.
bool CMapCheckpointWorld::SaveConditions(uint32_t hOwner, TSavedConditionList& out)
{
    CConditionsController::TConditionList* pList = CConditionsController::Get(hOwner, false);
    // An owner without a condition list has nothing to save, which is a success.
    if (!pList)
        return true;
    for (const CCondition* pCondition : *pList)
    {
        TSavedCondition saved;
        // The handle is stored signed and ReinitCondition casts it back, which keeps its bits:
        // 0x80000001 is stored as -2147483647 and returns as 0x80000001.
        saved.m_iId = static_cast<int32_t>(hOwner);
        // m_sidOwner takes the condition's own name, not its owner; ReinitCondition searches by
        // it.
        saved.m_sidOwner = pCondition->GetName();
        saved.m_ucFlag = pCondition->GetValue() ? 1 : 0;
        saved.m_afTimes[0] = FixpDetail::ToFloat(pCondition->GetLastTrue());
        saved.m_afTimes[1] = FixpDetail::ToFloat(pCondition->GetLastFalse());
        saved.m_afTimes[2] = FixpDetail::ToFloat(pCondition->GetLastChange());
        out.push_back(saved);
    }
    return true;
}

// Restores into a condition the owner already has and creates none: it returns false when the
// owner has no list or no condition of that name. The search runs to the end of the list, so among
// equal names the last one is taken.
bool CMapCheckpointWorld::ReinitCondition(const TSavedCondition& condition)
{
    CCondition* pCondition = nullptr;
    if (CConditionsController::TConditionList* pList =
            CConditionsController::Get(static_cast<uint32_t>(condition.m_iId), false))
        for (CCondition* pListed : *pList)
            if (pListed->GetName() == condition.m_sidOwner)
                pCondition = pListed;
    if (!pCondition)
        return false;
    // The times must be passed in the order SaveConditions stored them: last true, last false,
    // last change.
    pCondition->RestoreState(condition.m_ucFlag != 0, FixpFromInt(-1), FixpDetail::FromFloat(condition.m_afTimes[0]),
                             FixpDetail::FromFloat(condition.m_afTimes[1]),
                             FixpDetail::FromFloat(condition.m_afTimes[2]), false);
    return true;
}

void CMapCheckpointWorld::LoadConditionsState(uint32_t hActor, CQVarObject& state)
{
    CConditionsController::Load(state, hActor);
}

// The counterpart of SaveActor. The actor must already exist, since the state is imported into it;
// a missing actor and a failed import both give false.
bool CMapCheckpointWorld::RestoreActor(uint32_t hActor, CQVarObject& state)
{
    Actor* pActor = ActorOf(hActor);
    return pActor && pActor->ImportState(state);
}

bool CMapCheckpointWorld::HasFaction(int iSlot)
{
    // The slot is narrowed to 8 bits, so 256 would ask for slot 0; callers must stay within 0 to
    // 255.
    return m_kMap.GetFaction(static_cast<uint8_t>(iSlot)) != nullptr;
}

// Null stands both for a slot without a faction and for a faction without usable variables;
// HasFaction tells the two apart.
CQVarObject* CMapCheckpointWorld::GetFactionVars(int iSlot)
{
    CBaseFaction* pFaction = m_kMap.GetFaction(static_cast<uint8_t>(iSlot));
    return pFaction ? CQVarObject::DynamicCast(pFaction->GetObject(WorldKey("vars"))) : nullptr;
}

void CMapCheckpointWorld::SetFactionVars(int iSlot, CQVarObject* pVars)
{
    CBaseFaction* pFaction = m_kMap.GetFaction(static_cast<uint8_t>(iSlot));
    if (!pFaction)
        return;
    // Null removes the entry instead of storing an empty one.
    if (pVars)
        pFaction->SetObject(WorldKey("vars"), pVars);
    else
        pFaction->RemoveVar(WorldKey("vars"));
}

namespace
{
// Asked anew by each script call, so neither script function keeps a map from one call to the
// next.
BaseMap* RunningMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

int ScriptCheckpointSave(lua_State* L)
{
    BaseMap* pMap = RunningMap();
    CGameData* pData = CGameData::Get();
    if (!pMap || !pData) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // lua_isstring also accepts numbers, so the integer 7 names the checkpoint "7"; nil or a table
    // falls back to the default. The text belongs to Lua and stays valid because the argument is
    // still on the stack during the save.
    const char* pszName = lua_isstring(L, 1) ? lua_tostring(L, 1) : "CHECKPOINT";
    CMapCheckpointWorld kWorld(*pMap);
    lua_pushboolean(L, SaveCheckpoint(pData->GetCheckpoint(), kWorld, pszName) ? 1 : 0);
    return 1;
}

int ScriptCheckpointLoad(lua_State* L)
{
    BaseMap* pMap = RunningMap();
    CGameData* pData = CGameData::Get();
    if (!pMap || !pData) {
        lua_pushboolean(L, 0);
        return 1;
    }
    CMapCheckpointWorld kWorld(*pMap);
    const bool bLoaded = LoadCheckpoint(pData->GetCheckpoint(), kWorld);
    // Sent after a failed load too; only the early return above sends nothing. Scripts learn of
    // success from the returned boolean, not from the event.
    IUIEvents::Send("CHECKPOINT_LOADED", {});
    lua_pushboolean(L, bLoaded ? 1 : 0);
    return 1;
}

const TScriptRegistrar s_CheckpointSave({"map", "CheckpointSave", nullptr, &ScriptCheckpointSave, nullptr});
const TScriptRegistrar s_CheckpointLoad({"map", "CheckpointLoad", nullptr, &ScriptCheckpointLoad, nullptr});
}  // namespace
