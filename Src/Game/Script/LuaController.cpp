/*
 * Runs an actor's program as a Lua coroutine and keeps the tables through which scripts see
 * actors. Run passes a name and arguments to PrepareRun, which cancels the current state, ends the
 * old program and loads a new thread that ResumeScript then starts. Update starts a queued
 * program, falls back to the idle one when no state is current, then updates the current state.
 * Saved programs pass their data through _PRGSAVES. All controllers share one main state, so
 * SetScriptState and InitActorScripts have to come before programs can start.
 */
#include "Src/Game/Script/LuaController.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include <lua.hpp>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Controllers/ControllerRegistry.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapUI.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptState.h"

namespace
{
lua_State* s_pScriptState = nullptr;
// The key of the next saved program data.
int s_iNextSaveKey = 1;

const TFixp kScriptNoPoint = FixpFromBits(0x7F7FFFFFu);

Actor* ActorOfHandle(uint32_t h)
{
    return h ? CastToActor(FindObjectByID(h)) : nullptr;
}

// Handles travel as signed ints and the cast keeps their bits: a stored -1 comes back as
// 4294967295. A missing or non-integer value gives 0, which ActorOfHandle turns into null.
uint32_t VariantHandle(const CQVariant* pValue)
{
    int iValue = 0;
    if (!pValue || !pValue->GetInt(&iValue))
        return 0;
    return static_cast<uint32_t>(iValue);
}

// The actor's script table field on L, or nil.
void PushTableField(lua_State* L, Actor* pActor, const char* pszField)
{
    PushActorTable(L, pActor);
    if (lua_istable(L, -1))
        lua_getfield(L, -1, pszField);
    else
        lua_pushnil(L);
    lua_remove(L, -2);
}

// Takes the value on top of L and pops it whether or not the actor has a table: the final pop
// removes the value and the table, or the value and the nil pushed in its place. Callers can
// therefore count on one value less on the stack.
void SetTableField(lua_State* L, Actor* pActor, const char* pszField)
{
    PushActorTable(L, pActor);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, pszField);
    }
    lua_pop(L, 2);
}
}  // namespace

void CLuaController::SetScriptState(lua_State* pState)
{
    s_pScriptState = pState;
}

lua_State* CLuaController::GetScriptState()
{
    return s_pScriptState;
}

CLuaController::CLuaController()
{
    m_uFlags |= CONTROLLER_ACTIVE | CONTROLLER_PHASE2;
}

void CLuaController::HandOverRemaps(lua_State* T)
{
    // A later thread may come at the same address: the remaps of a thread
    // that is let go belong to the actor from now on, so no later program
    // cancels them by chance.
    Actor* pActor = GetActor();
    auto* c = pActor && T ? static_cast<CAnimationController*>(pActor->GetAnimationController()) : nullptr;
    if (c)
        c->ReassignOverrides(T, pActor);
}

void CLuaController::ReleaseRetiredThreads()
{
    if (s_pScriptState)
        for (int iRef : m_RetiredRefs) {
            // The thread is fetched from the registry before the reference is given up, because
            // after luaL_unref nothing here keeps the collector from freeing it.
            lua_rawgeti(s_pScriptState, LUA_REGISTRYINDEX, iRef);
            HandOverRemaps(lua_tothread(s_pScriptState, -1));
            lua_pop(s_pScriptState, 1);
            luaL_unref(s_pScriptState, LUA_REGISTRYINDEX, iRef);
        }
    m_RetiredRefs.clear();
}

CLuaController::~CLuaController()
{
    ReleaseRetiredThreads();
    CActorState* pCurrent = m_pCurrentState;
    // Cleared before Cancel, so code that the cancel reaches finds no current state. The states
    // are released only afterwards, since m_States holds the reference that keeps this one alive.
    m_pCurrentState = nullptr;
    if (pCurrent)
        pCurrent->Cancel();
    for (CActorState* pState : m_States)
        pState->Release();
    m_States.clear();
    if (m_pPendingArgs)
        m_pPendingArgs->Release();
    if (m_pArgs)
        m_pArgs->Release();
}

// Null both without an owner and for an owner that is not an actor, so callers have to test the
// result.
Actor* CLuaController::GetActor() const
{
    return m_pOwner ? Actor::DynamicCast(m_pOwner) : nullptr;
}

void CLuaController::SetOwner(CWorldObject* pOwner)
{
    if (pOwner == m_pOwner)
        return;
    // Held: leaving the owner may drop the last reference.
    AddRef();
    // Outside an update the null name ends the running program at once. This has to come before
    // the base class changes the owner, as EndProgram reaches the old actor's table and idle
    // animation through GetActor.
    Run(nullptr, CQSID());
    if (!pOwner) {
        if (Actor* pOld = GetActor())
            pOld->ForgetLuaController(this);
        SetCurrentState(nullptr);
        // Swapped out first, so anything a Release sets off sees an empty list and not the one
        // being walked.
        std::vector<CActorState*> vecStates;
        vecStates.swap(m_States);
        for (CActorState* pState : vecStates)
            pState->Release();
    }
    CController::SetOwner(pOwner);
    Actor* pActor = GetActor();
    m_pAbilities = pActor ? FindStateAbilities(*pActor) : nullptr;
    Release();
}

// The new reference is taken before the old one is dropped, because pArgs may already be the
// pending object. There is one slot: of several requests made during one update, the last replaces
// the others.
void CLuaController::SetPending(CQVarObject* pArgs, const CQSID& sidProgram)
{
    if (pArgs)
        pArgs->AddRef();
    if (m_pPendingArgs)
        m_pPendingArgs->Release();
    m_pPendingArgs = pArgs;
    m_sidPending = sidProgram;
}

// While a state is being updated the request is only queued and the next Update starts it, so that
// state is not cancelled in the middle of its own Update.
void CLuaController::Run(CQVarObject* pArgs, const CQSID& sidProgram)
{
    if (m_bUpdating) {
        SetPending(pArgs, sidProgram);
        return;
    }
    // A true result does not promise a thread: PrepareRun also returns true when it only ended the
    // old program. The 2 counts the values it left above the function, the actor's table and the
    // arguments.
    if (PrepareRun(pArgs, nullptr, sidProgram) && m_pThread)
        ResumeScript(m_pThread, 2);
}

void CLuaController::EndProgram()
{
    lua_State* L = s_pScriptState;
    Actor* pActor = GetActor();
    if (!L || !m_pThread)
        return;
    const int iTop = lua_gettop(L);
    // The idle animation and the onPrgEnd hook are for an actor that is on a map; otherwise the
    // thread is just dropped.
    if (pActor && pActor->GetMap()) {
        pActor->PlayIdle(nullptr);
        PushTableField(L, pActor, "onPrgEnd");
        if (lua_isfunction(L, -1)) {
            // The hook is removed before it is called, so it runs once for each time it was set,
            // and a hook that it sets itself is not wiped afterwards. SetTableField pops the nil,
            // which leaves the function on top for CallScript.
            lua_pushnil(L);
            SetTableField(L, pActor, "onPrgEnd");
            CallScript(L, 0, 0, nullptr);
        }
    }
    lua_settop(L, iTop);
    DropThread(L, pActor);
    lua_settop(L, iTop);
}

void CLuaController::DropThread(lua_State* L, Actor* pActor)
{
    lua_pushnil(L);
    SetTableField(L, pActor, "state");
    // A program that starts another one from its own code is still running
    // below this call: it stays held until the next update.
    lua_Debug kFrame;
    // Status 0 together with a frame at level 0 means the thread is in the middle of a call. A
    // yielded thread has the status LUA_YIELD, and a finished or unstarted one has no frame, so
    // those are released at once.
    if (m_pThread && lua_status(m_pThread) == 0 && lua_getstack(m_pThread, 0, &kFrame)) {
        m_RetiredRefs.push_back(m_iThreadRef);
    } else {
        HandOverRemaps(m_pThread);
        luaL_unref(L, LUA_REGISTRYINDEX, m_iThreadRef);
    }
    m_iThreadRef = LUA_NOREF;
    m_pThread = nullptr;
}

// Ends the old program, then builds the new one up to the point where it can be resumed, without
// running it. A null name, no actor or no main state gives true with no thread. False means the
// program's function was not found.
bool CLuaController::PrepareRun(CQVarObject* pArgs, TPrgSave* pSave, CQSID sidProgram)
{
    m_bPreparing = true;
    if (Actor* pOwner = GetActor())
        if (IStateSequence* pSequence = FindStateSequence(*pOwner))
            pSequence->OnProgramChange(m_sidProgram, sidProgram);
    m_sidProgram = CQSID();
    // The old state is cancelled before EndProgram, so the onPrgEnd hook already runs without a
    // current state.
    SetCurrentState(nullptr);
    EndProgram();
    // RestorePrgState passes a null name, and the saved one takes its place here. An explicit name
    // would win over it.
    if (pSave && sidProgram.IsNull())
        sidProgram = pSave->m_sidProgram;
    Actor* pActor = GetActor();
    if (pActor)
        pActor->ClearTarget();
    lua_State* L = s_pScriptState;
    if (sidProgram.IsNull() || !pActor || !L) {
        m_bPreparing = false;
        return true;
    }
    const int iTop = lua_gettop(L);
    lua_State* T = lua_newthread(L);
    // luaL_ref pops this copy and SetTableField pops the original. The registry reference keeps
    // the thread alive even if a script overwrites the actor's "state" field.
    lua_pushvalue(L, -1);
    m_iThreadRef = luaL_ref(L, LUA_REGISTRYINDEX);
    SetTableField(L, pActor, "state");
    m_pThread = T;
    const CQString strProgram = sidProgram.GetText();
    // Walks from the actor's own class to its bases and stops at the first one with a table in
    // "actors". If a class has no table but its base does, the base's table is used. A function
    // missing from the table found ends the search, though lua_getfield still follows that table's
    // own __index.
    for (const TClassRecord* pRecord = pActor->GetClass(); pRecord; pRecord = pRecord->m_pBaseClass) {
        GetGlobalTableField(L, "actors", pRecord->m_pszName);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_getfield(L, -1, strProgram.GetText() ? strProgram.GetText() : "");
        if (lua_isnil(L, -1)) {
            lua_settop(L, iTop);
            ScriptPrintf(L, "function not found: Actor.%s", strProgram.GetText());
            m_bPreparing = false;
            return false;
        }
        // The thread's stack now starts with the function. The actor's table and one more value
        // follow, so the resume with 2 arguments calls function(self, args).
        lua_xmove(L, T, 1);
        lua_settop(L, iTop);
        PushActorTable(T, pActor);
        // A nonzero key means the onPrgSave hook returned data, which is passed in place of the
        // starting arguments. If _PRGSAVES is no longer a table, nil is passed so that the count
        // of two still holds.
        if (pSave && pSave->m_iKey) {
            lua_getglobal(T, "_PRGSAVES");
            if (lua_istable(T, -1))
                lua_rawgeti(T, -1, pSave->m_iKey);
            else
                lua_pushnil(T);
            lua_remove(T, -2);
        } else {
            PushProgramArgs(T, pArgs ? pArgs : (pSave ? pSave->m_pArgs : nullptr), false, pActor);
        }
        // A save hook belongs to the program that set it. Left in place, the old hook would be
        // called when the new program is saved and would store the wrong data.
        lua_pushnil(L);
        SetTableField(L, pActor, "onPrgSave");
        m_sidProgram = sidProgram;
        m_bPreparing = false;
        if (!pSave) {
            // SavePrgState falls back on m_pArgs when no data was saved. The reference is taken
            // before the old one is dropped, since both may be the same object.
            if (pArgs)
                pArgs->AddRef();
            if (m_pArgs)
                m_pArgs->Release();
            m_pArgs = pArgs;
        }
        return true;
    }
    // No class in the chain has a table in "actors", so the thread made above is given up again.
    lua_settop(L, iTop);
    DropThread(L, pActor);
    m_bPreparing = false;
    return false;
}

int CLuaController::UpdatePhase2(float fTime)
{
    Actor* pActor = GetActor();
    BaseMap* pMap = pActor ? pActor->GetMap() : nullptr;
    // On a map the states run on the map's logic time and fTime is ignored; it is used only for an
    // actor without a map.
    return Update(pMap ? pMap->GetLogicTime() : FixpFromDouble(fTime));
}

// Returns 0 without an actor and 4 for a dead one. A stored result of 4 or more is final: later
// calls return it at once and update nothing.
int CLuaController::Update(TFixp xTime)
{
    Actor* pActor = GetActor();
    if (!pActor)
        return 0;
    if (pActor->IsDead())
        return 4;
    if (m_iUpdateResult >= 4)
        return m_iUpdateResult;
    ReleaseRetiredThreads();
    // Held to the end, because a program or state may drop the last outside reference to this
    // controller.
    AddRef();
    if (!m_sidPending.IsNull() || m_pPendingArgs) {
        // The request is moved into locals and the slot emptied before Run, so a new request made
        // while this one starts is not wiped. The slot's reference passes to pArgs and is released
        // after the run.
        const CQSID sidProgram = m_sidPending;
        CQVarObject* pArgs = m_pPendingArgs;
        m_sidPending = CQSID();
        m_pPendingArgs = nullptr;
        Run(pArgs, sidProgram);
        if (pArgs)
            pArgs->Release();
    }
    // The current state decides, not the thread: a program that has left no state counts as over
    // and the idle program replaces it. The owner is asked for again because the program just
    // started may have removed it. A non-null "prg_idle" variable on the actor overrides the name
    // "PrgIdle".
    if (!m_pCurrentState && GetActor()) {
        CQSID sidIdle("PrgIdle", true);
        sid kName;
        if (pActor->GetVar(CQSID("prg_idle", true), kName) && !kName.m_Sid.IsNull())
            sidIdle = kName.m_Sid;
        Run(nullptr, sidIdle);
    }
    // Reset for each update, so a state that wants another result has to call SetUpdateResult
    // during its own Update.
    m_iUpdateResult = 1;
    m_bUpdating = true;
    if (CActorState* pState = m_pCurrentState) {
        // The state may be replaced or released by what its Update sets off, so it is held across
        // the call.
        pState->AddRef();
        pState->Update(xTime);
        pState->Release();
    }
    m_bUpdating = false;
    // Read before Release, which may destroy this controller.
    const int iResult = m_iUpdateResult;
    Release();
    return iResult;
}

// Keeps one object for each exact class, made by the class's factory on first use and reused
// afterwards, so a state's members carry over from one use to the next. An object that is not an
// actor state is deleted and null returned.
CActorState* CLuaController::GetState(const TClassRecord* pRecord)
{
    if (!pRecord)
        return nullptr;
    for (CActorState* pState : m_States)
        if (pState->GetClass() == pRecord)
            return pState;
    if (!pRecord->m_pfnFactory)
        return nullptr;
    CQObject* pMade = pRecord->m_pfnFactory();
    CActorState* pState = CActorState::DynamicCast(pMade);
    if (!pState) {
        delete pMade;
        return nullptr;
    }
    pState->AddRef();
    m_States.push_back(pState);
    return pState;
}

// Accepts only classes of the CDefaultAS family, so a name cannot make an object of some other
// registered class.
CActorState* CLuaController::FindStateByName(const char* pszName)
{
    if (!pszName || !*pszName)
        return nullptr;
    const CQSID sidName(pszName, false);
    if (sidName.IsNull())
        return nullptr;
    const TClassRecord* pRecord = FindClassById(sidName);
    const TClassRecord* pDefault = FindClassByName("CDefaultAS");
    if (!pRecord || !pDefault || !IsClassDerivedFrom(pRecord, pDefault))
        return nullptr;
    return GetState(pRecord);
}

// The new state is in place before the old one is cancelled, so code reached by Cancel sees the
// new one. No reference is taken here: the state has to be one that m_States holds, as those from
// GetState are.
void CLuaController::SetCurrentState(CActorState* pState)
{
    CActorState* pOld = m_pCurrentState;
    m_pCurrentState = pState;
    if (pOld)
        pOld->Cancel();
}

void CLuaController::SaveState(CQVarObject& target, bool bFull)
{
    CController::Save(target, bFull);
    // A null name is written when no state is current. The state's own variables go into the same
    // object as the controller's.
    target.SetVar(CQSID("active_state", true), sid(m_pCurrentState ? m_pCurrentState->GetName() : CQSID()));
    if (m_pCurrentState)
        m_pCurrentState->SaveVars(target);
}

void CLuaController::Save(CQVarObject& target, bool bFull)
{
    SaveState(target, bFull);
}

// ------------------------------------------------------- saved programs

bool SavePrgState(CLuaController* pController, TPrgSave& kSave)
{
    lua_State* L = CLuaController::GetScriptState();
    if (!pController || !pController->GetThread() || !L)
        return false;
    kSave.m_sidProgram = pController->GetProgram();
    if (kSave.m_pArgs)
        kSave.m_pArgs->Release();
    kSave.m_pArgs = nullptr;
    kSave.m_iKey = 0;
    const int iTop = lua_gettop(L);
    PushTableField(L, pController->GetActor(), "onPrgSave");
    // Protected: an error in the save function is reported and counts as no
    // saved data, so the program restarts with its starting arguments.
    bool bSaved = false;
    // The save function is called on the main state without arguments, and its single result is
    // what gets stored. A nil result still counts as saved, so the restored program then receives
    // nil and not its starting arguments.
    if (lua_isfunction(L, -1) && CallScript(L, 0, 1, nullptr) == 0) {
        lua_getglobal(L, "_PRGSAVES");
        if (lua_istable(L, -1)) {
            // A copy of the result goes in under the next key: the first save is _PRGSAVES[1] and
            // the counter moves on to 2. Counting from 1 leaves 0 free to mean no data.
            lua_pushvalue(L, -2);
            lua_rawseti(L, -2, s_iNextSaveKey);
            kSave.m_iKey = s_iNextSaveKey++;
            bSaved = true;
        }
    }
    if (!bSaved) {
        kSave.m_pArgs = pController->GetArgs();
        if (kSave.m_pArgs)
            kSave.m_pArgs->AddRef();
    }
    lua_settop(L, iTop);
    return true;
}

void RestorePrgState(CLuaController* pController, TPrgSave& kSave)
{
    if (!pController)
        return;
    // The save keeps its key and arguments, so the caller still has to end it with ReleasePrgSave.
    if (pController->PrepareRun(nullptr, &kSave, CQSID()) && pController->GetThread())
        ResumeScript(pController->GetThread(), 2);
}

void ReleasePrgSave(TPrgSave& kSave)
{
    lua_State* L = CLuaController::GetScriptState();
    if (kSave.m_iKey && L) {
        lua_getglobal(L, "_PRGSAVES");
        if (lua_istable(L, -1)) {
            // Storing nil removes the entry, after which the collector can free the data. The key
            // and the arguments are cleared below, so a second call on the same save does nothing.
            lua_pushnil(L);
            lua_rawseti(L, -2, kSave.m_iKey);
        }
        lua_pop(L, 1);
    }
    kSave.m_iKey = 0;
    if (kSave.m_pArgs)
        kSave.m_pArgs->Release();
    kSave.m_pArgs = nullptr;
}

// "CallMapLua" runs a function of the map environment on the main state and needs no program.
// Other names run on the program's thread and fail without one. True means that the function was
// found and called, not that it ended without an error.
bool CallActorScriptMethod(CLuaController* pController, const char* pszName, CQVarObject* pVars, int iResults)
{
    if (pController && pController->GetActor() && pszName && std::strcmp(pszName, "CallMapLua") == 0) {
        // The map script's function named by "func", with the list.
        lua_State* L = CLuaController::GetScriptState();
        str kFunction;
        if (!L || !pVars || !pVars->GetVar(CQSID("func", true), kFunction))
            return false;
        const int iTop = lua_gettop(L);
        const CQString strFunction = kFunction.ToValueText();
        GetGlobalTableField(L, "map", strFunction.GetText() ? strFunction.GetText() : "");
        if (!lua_isfunction(L, -1)) {
            lua_settop(L, iTop);
            return false;
        }
        PushProgramArgs(L, pVars, true, pController->GetActor());
        CallScript(L, 1, 0, nullptr);
        lua_settop(L, iTop);
        return true;
    }
    if (!pController || !pController->GetActor() || !pController->GetThread() || !pszName)
        return false;
    lua_State* T = pController->GetThread();
    Actor* pActor = pController->GetActor();
    const int iTop = lua_gettop(T);
    // The lookup goes through the actor's own table first and then, by its metatable, the class
    // table, so a function that a script set on one actor replaces the class's.
    PushTableField(T, pActor, pszName);
    if (!lua_isfunction(T, -1)) {
        lua_settop(T, iTop);
        return false;
    }
    PushActorTable(T, pActor);
    if (pVars)
        PushProgramArgs(T, pVars, true, pActor);
    else
        lua_pushnil(T);
    CallScript(T, 2, iResults, nullptr);
    if (iResults == 0)
        lua_settop(T, iTop);
    return true;
}

// ---------------------------------------------------------- script tables

namespace
{
IGameMapUI* s_pActorTableUI = nullptr;

IGameMapUI* ActorTableUI()
{
    return s_pActorTableUI ? s_pActorTableUI : IGameMapHost::Get().GetUI();
}

// The interface's re-entrant lock around a scope (none without an interface).
class CActorTableLock
{
public:
    // The interface is remembered for the whole scope, so the one that was locked is also the one
    // unlocked, even if SetActorTableUI changes it in between.
    CActorTableLock() : m_pUI(ActorTableUI())
    {
        if (m_pUI)
            m_pUI->Lock();
    }
    ~CActorTableLock()
    {
        if (m_pUI)
            m_pUI->Unlock();
    }
    CActorTableLock(const CActorTableLock&) = delete;
    CActorTableLock& operator=(const CActorTableLock&) = delete;

private:
    IGameMapUI* m_pUI;
};
}  // namespace

void SetActorTableUI(IGameMapUI* pUI)
{
    s_pActorTableUI = pUI;
}

void RegisterActorScriptTable(lua_State* L, Actor& kActor, bool bCreate)
{
    if (!L)
        return;
    CActorTableLock kLock;
    const int iTop = lua_gettop(L);
    // Handles are used as number keys. A double holds every 32-bit value exactly, so different
    // handles cannot fall on the same key.
    const double dHandle = static_cast<double>(kActor.GetHandle());
    lua_getglobal(L, "_ACTORS");
    if (!lua_istable(L, -1)) {
        lua_settop(L, iTop);
        return;
    }
    if (!bCreate) {
        lua_pushnumber(L, dHandle);
        lua_gettable(L, -2);
        // Without a table there is neither an event nor a change, so removing an actor twice
        // announces it once.
        const bool bHad = lua_istable(L, -1);
        lua_pop(L, 1);
        if (bHad) {
            // Told while the table still exists.
            PostActorRegisterEvent(L, kActor, false);
            lua_pushnumber(L, dHandle);
            lua_pushnil(L);
            lua_settable(L, -3);
        }
        lua_settop(L, iTop);
        return;
    }
    lua_pushnumber(L, dHandle);
    lua_newtable(L);
    lua_pushnumber(L, dHandle);
    lua_setfield(L, -2, "h");
    lua_newtable(L);
    // Only the actor's exact class is tried before "Actor"; the base classes between them are not
    // walked as PrepareRun does.
    GetGlobalTableField(L, "actors", kActor.GetClass()->m_pszName);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        GetGlobalTableField(L, "actors", "Actor");
    }
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_settable(L, -3);
    lua_settop(L, iTop);
    // Posted after the table is stored, because the event looks it up in _ACTORS to fill
    // ui.argActor.
    PostActorRegisterEvent(L, kActor, true);
}

void PostActorRegisterEvent(lua_State* L, Actor& kActor, bool bRegister)
{
    if (!L || kActor.GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
        return;
    const TClassRecord* pRecord = kActor.GetClass();
    // Stays null for an actor that is neither a unit nor a building; argActor is then set and
    // cleared again without an event.
    const char* pszEvent = nullptr;
    if (IsClassDerivedFrom(pRecord, &Unit::s_ClassRecord))
        pszEvent = bRegister ? "UNIT_REGISTER" : "UNIT_UNREGISTER";
    else if (const TClassRecord* pBuilding = FindClassByName("Building"))
        if (IsClassDerivedFrom(pRecord, pBuilding))
            pszEvent = bRegister ? "BLD_REGISTER" : "BLD_UNREGISTER";
    CActorTableLock kLock;
    IGameMapUI* pUI = ActorTableUI();
    const int iTop = lua_gettop(L);
    PushActorTable(L, &kActor);
    SetGlobalTableField(L, "ui", "argActor");
    if (pszEvent && pUI)
        pUI->PostEvent(pszEvent);
    // Cleared under the same lock, so no later handler takes this actor for its own argument.
    lua_pushnil(L);
    SetGlobalTableField(L, "ui", "argActor");
    lua_settop(L, iTop);
}

bool PushActorList(lua_State* L, const std::vector<Actor*>* pList, BaseMap* pMap)
{
    if (!L)
        return false;
    std::vector<Actor*> vecMapActors;
    if (!pList) {
        if (pMap) {
            const float afCentre[3] = {};
            CMap::CObjIterator kWalk(pMap, afCentre, std::numeric_limits<float>::max(), &Actor::s_ClassRecord,
                                     false);
            while (CMapObject* pObject = kWalk.Next())
                if (Actor* pActor = CastToActor(pObject))
                    vecMapActors.push_back(pActor);
        }
        pList = &vecMapActors;
    }
    uint32_t hFirst = 0;
    int nCount = 0;
    for (Actor* pActor : *pList) {
        if (!pActor)
            continue;
        // The table is made at the first actor that is not null, so a list with none leaves the
        // stack as it was. Actors 7 and 9 give entries [7] and [9], active = 7 and count = 2. An
        // actor listed twice has one entry but is counted twice.
        if (nCount == 0) {
            lua_newtable(L);
            hFirst = pActor->GetHandle();
        }
        const CQString strDef = pActor->GetDefinitionId().GetText();
        lua_pushnumber(L, static_cast<double>(pActor->GetHandle()));
        lua_pushstring(L, strDef.GetText() ? strDef.GetText() : "");
        lua_settable(L, -3);
        ++nCount;
    }
    if (nCount == 0)
        return false;
    lua_pushnumber(L, static_cast<double>(hFirst));
    lua_setfield(L, -2, "active");
    lua_pushnumber(L, static_cast<double>(nCount));
    lua_setfield(L, -2, "count");
    return true;
}

// Pushes exactly one value in every case, nil for a null or unregistered actor, so callers can pop
// or remove it without a check.
void PushActorTable(lua_State* L, Actor* pActor)
{
    if (!pActor) {
        lua_pushnil(L);
        return;
    }
    lua_getglobal(L, "_ACTORS");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushnumber(L, static_cast<double>(pActor->GetHandle()));
    lua_gettable(L, -2);
    lua_remove(L, -2);
}

int ReadActorHandle(lua_State* L, int iIndex)
{
    // A handle of 2147483648 or more comes back negative; a cast to uint32_t restores it.
    return static_cast<int>(ReadScriptHandle(L, iIndex));
}

uint32_t ReadScriptHandle(lua_State* L, int iIndex)
{
    if (!lua_istable(L, iIndex))
        return 0;
    lua_getfield(L, iIndex, "h");
    // The number is the script's double: read exactly, truncated toward 0.
    const double d = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    // Written as a negated range so that NaN fails as well. 7.9 gives 7, while 0.5, -3 and
    // 4294967296 give 0.
    if (!(d >= 1.0 && d < 4294967296.0))
        return 0;
    return static_cast<uint32_t>(d);
}

Vec3 ReadScriptPoint3(lua_State* L, int iIndex)
{
    xpoint3 kPoint;
    if ((lua_istable(L, iIndex) || lua_isuserdata(L, iIndex)) && kPoint.FromLua(L, iIndex))
        return Vec3{kPoint.m_axValues[0], kPoint.m_axValues[1], kPoint.m_axValues[2]};
    DumpScriptStack(L);
    return Vec3{kScriptNoPoint, kScriptNoPoint, kScriptNoPoint};
}

void PushProgramArgs(lua_State* L, CQVarObject* pVars, bool bMethodArgs, Actor* pOwner)
{
    lua_newtable(L);
    if (!pVars)
        return;
    CQVarIterator* pChain = nullptr;
    pVars->CreateIterator(pChain);
    while (pChain) {
        const CQString strName = pChain->GetName().GetText();
        const std::string name = strName.GetText() ? strName.GetText() : "";
        const CQVariant* pValue = pChain->GetConstVarPtr();
        std::string key = name;
        bool bHandle = false;
        if (bMethodArgs) {
            // For method arguments "h_enemy" becomes the key "enemy" holding an actor table, while
            // a bare "h_" is too short and stays a plain value. For program arguments "h_enemy"
            // keeps its full name and its plain value.
            if (name.size() > 2 && name.compare(0, 2, "h_") == 0) {
                key = name.substr(2);
                bHandle = true;
            }
            bHandle = bHandle || name == "h";
        } else {
            bHandle = name == "h" || name == "h2" || name == "h3";
        }
        if (pValue && !name.empty()) {
            const int iTop = lua_gettop(L);
            bool bPushed = false;
            if (bHandle) {
                const uint32_t h = VariantHandle(pValue);
                // A handle whose actor is gone pushes nil, and setting a field to nil leaves it
                // absent, so the script finds no such argument.
                PushActorTable(L, ActorOfHandle(h));
                bPushed = true;
                // The program argument "h" also becomes the actor's target. PrepareRun cleared the
                // old target beforehand, so a program started without "h" begins with none.
                if (!bMethodArgs && name == "h" && pOwner)
                    pOwner->SetTarget(h, nullptr);
            } else {
                // The value counts only if the conversion pushed exactly one; the settop below
                // discards anything else, which keeps the argument table on top for the next
                // variable.
                bPushed = VariantToLua(*pValue, L) && lua_gettop(L) == iTop + 1;
            }
            if (bPushed) {
                if (LogFindChannel("GAME") && !bMethodArgs)
                    LogPrintf("GAME", "CLuaController::PrepareRun -> %s = %s\r\n", name.c_str(),
                              pValue->ToValueText().GetText());
                lua_setfield(L, -2, key.c_str());
            }
            lua_settop(L, iTop);
        }
        CQVarIterator::NextVisible(pChain);
    }
}

void InitActorScripts(lua_State* L)
{
    if (!L)
        return;
    for (const char* pszGlobal : {"_ACTORS", "_PRGSAVES"}) {
        lua_getglobal(L, pszGlobal);
        // A table that already exists is kept, so calling this again does not lose registered
        // actors or saved programs.
        const bool bTable = lua_istable(L, -1);
        lua_pop(L, 1);
        if (!bTable) {
            lua_newtable(L);
            lua_setglobal(L, pszGlobal);
        }
    }
    RunScriptFile("data/db/scripts/system/debug.lua", L, nullptr);
    // Empties the whole stack, so the caller must not keep values of its own on L across this
    // call.
    lua_settop(L, 0);
    if (!g_Files)
        return;
    // The actor scripts' bytes count in the data checksum peers compare.
    g_uScriptChecksum = 0;
    RunActorScriptFolder(L);
    // Added and not assigned, so what the data checksum already holds stays in it. The reset above
    // comes after debug.lua has run, which keeps that script out of the sum.
    g_uDataChecksum += g_uScriptChecksum;
}

void RunActorScriptFolder(lua_State* L)
{
    if (!L)
        return;
    // The shipped actor scripts set their class tables' metatables while
    // they load; the environment keeps no such function afterwards, so map
    // scripts (which reach actors) cannot.
    static const char* const s_apszLent[] = {"setmetatable", "getmetatable"};
    for (const char* pszName : s_apszLent)
        CopyGlobalFields(pszName, L, nullptr, "actors");
    RunScriptFolderInOrder("data/db/scripts/actors/", L, "actors");
    for (const char* pszName : s_apszLent) {
        lua_pushnil(L);
        SetGlobalTableField(L, "actors", pszName);
    }
}

namespace
{
// Every actor whose own class has a table in "actors" gets a controller.
bool CreateLuaControllerByRule(CWorldObject* pObject)
{
    Actor* pActor = pObject ? Actor::DynamicCast(pObject) : nullptr;
    if (!pActor)
        return false;
    lua_State* L = s_pScriptState;
    // The result tells whether the object is an actor, not whether it was given a controller: it
    // is also true without a main state or a class table.
    if (!L)
        return true;
    const int iTop = lua_gettop(L);
    GetGlobalTableField(L, "actors", pActor->GetClass()->m_pszName);
    const bool bScripted = !lua_isnil(L, -1);
    lua_settop(L, iTop);
    if (bScripted)
        pActor->GetLuaController(true);
    return true;
}
}  // namespace

QCLASS_REGISTER(CLuaController, CWorldObject::CController)
QCONTROLLER_REGISTER_RULE(CLuaController, &CreateLuaControllerByRule)
