#pragma once
// CLuaController: an actor's unit-program controller. The program is a Lua
// coroutine (a thread of the main script state) running a function of the
// actor's class table in the "actors" environment; the controller keeps the
// actor states (one object per state class), updates the current one each
// logic step and runs the idle program when nothing runs.
//
// Also here: the actor script tables of "_ACTORS", the saved programs of
// "_PRGSAVES" and the readers of handles and points that scripts pass.
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

struct lua_State;
class Actor;
class BaseMap;
class CActorState;
class IGameMapUI;
class IStateAbilities;

// A saved program: its name, its starting arguments and the key of the data
// its "onPrgSave" returned (0: none).
struct TPrgSave
{
    CQSID m_sidProgram;
    CQVarObject* m_pArgs = nullptr;   // one reference
    int m_iKey = 0;
};

class CLuaController : public CWorldObject::CController
{
    QCLASS_DECLARE(CLuaController)

public:
    CLuaController();
    ~CLuaController() override;

    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase2(float fTime) override;
    void Save(CQVarObject& target, bool bFull) override;

    void Run(CQVarObject* pArgs, const CQSID& sidProgram);
    bool PrepareRun(CQVarObject* pArgs, TPrgSave* pSave, CQSID sidProgram);
    void SetPending(CQVarObject* pArgs, const CQSID& sidProgram);
    int Update(TFixp xTime);
    CActorState* GetState(const TClassRecord* pRecord);
    CActorState* FindStateByName(const char* pszName);
    void SetCurrentState(CActorState* pState);
    void SaveState(CQVarObject& target, bool bFull);

    Actor* GetActor() const;
    CActorState* GetCurrentState() const { return m_pCurrentState; }
    lua_State* GetThread() const { return m_pThread; }
    const CQSID& GetProgram() const { return m_sidProgram; }
    IStateAbilities* GetAbilities() const { return m_pAbilities; }
    void SetUpdateResult(int i) { m_iUpdateResult = i; }
    int GetUpdateResult() const { return m_iUpdateResult; }
    bool IsUpdating() const { return m_bUpdating; }
    CQVarObject* GetArgs() const { return m_pArgs; }

    // The Lua state of the order function being run (the thread that a
    // state's Yield suspends); null outside an order function.
    lua_State* m_pCallState = nullptr;

    // The main script state that programs run in (null: no programs).
    static void SetScriptState(lua_State* pState);
    static lua_State* GetScriptState();

private:
    void EndProgram();
    // Clears the actor table's "state" and lets the program's thread go.
    void DropThread(lua_State* L, Actor* pActor);
    void ReleaseRetiredThreads();
    // The thread's animation remaps on the actor pass to the actor.
    void HandOverRemaps(lua_State* T);

    lua_State* m_pThread = nullptr;
    int m_iThreadRef = -2;   // the registry's hold on the thread (LUA_NOREF)
    std::vector<int> m_RetiredRefs;   // replaced programs still running
    CActorState* m_pCurrentState = nullptr;
    CQSID m_sidProgram;
    IStateAbilities* m_pAbilities = nullptr;
    std::vector<CActorState*> m_States;   // one reference each
    CQSID m_sidPending;
    CQVarObject* m_pPendingArgs = nullptr;
    bool m_bUpdating = false;
    bool m_bPreparing = false;
    CQVarObject* m_pArgs = nullptr;
    int m_iUpdateResult = 1;
};

bool SavePrgState(CLuaController* pController, TPrgSave& kSave);
void RestorePrgState(CLuaController* pController, TPrgSave& kSave);
void ReleasePrgSave(TPrgSave& kSave);
// The function of the actor's script table with self and a table of the
// variables (or nil); with iResults > 0 the results stay on the thread.
bool CallActorScriptMethod(CLuaController* pController, const char* pszName, CQVarObject* pVars, int iResults);

// _ACTORS[h] = { h = handle } with __index = actors.<class> or actors.Actor;
// removed with bCreate false.
void RegisterActorScriptTable(lua_State* pState, Actor& kActor, bool bCreate);
void PushActorTable(lua_State* pState, Actor* pActor);
// For an actor of the local player's faction: ui.argActor is its table while
// "UNIT_REGISTER" / "BLD_REGISTER" (or the "_UNREGISTER" ones) is posted,
// under the interface's lock.
void PostActorRegisterEvent(lua_State* pState, Actor& kActor, bool bRegister);
// The interface the actor tables are announced to (null: the game map's).
void SetActorTableUI(IGameMapUI* pUI);
// A table handle -> definition name of the listed actors (or, without a
// list, of every actor of the map) with "active" = the first one's handle
// and "count"; nothing pushed and false when there is no actor.
bool PushActorList(lua_State* pState, const std::vector<Actor*>* pList, BaseMap* pMap);
// The handle of an actor argument (a table's "h"); 0 for any other value.
int ReadActorHandle(lua_State* pState, int iIndex);
// The field "h" of a table at the index, truncated toward zero; 0 for any
// other value.
uint32_t ReadScriptHandle(lua_State* pState, int iIndex);
// A table {x, y, z} or a point value; otherwise the stack goes to the log
// and every coordinate is the largest float.
Vec3 ReadScriptPoint3(lua_State* pState, int iIndex);
// Pushes the variable as a program argument: handles "h", "h2", "h3" (and
// with bPrefixed those named "h_...") as actor tables, others as their
// value converts.
void PushProgramArgs(lua_State* pState, CQVarObject* pVars, bool bMethodArgs, Actor* pOwner);

// The actor programs of the main state: _ACTORS and _PRGSAVES, then
// debug.lua and every script of the actors folder, in byte order of names.
void InitActorScripts(lua_State* pState);
// Every script of the actors folder in byte order of the names, in the
// environment actors.
void RunActorScriptFolder(lua_State* pState);
