// The actor's unit programs: its program controller, program starts and
// calls of its script table's functions.
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Effects/StatesController.h"
#include "Src/Game/Script/LuaController.h"

// With bCreate false this is a plain lookup that may answer null. A failed creation leaves the
// member null, so the next creating call tries again.
CLuaController* Actor::GetLuaController(bool bCreate)
{
    if (m_pLuaController || !bCreate)
        return m_pLuaController;
    CController* pMade = CreateController(&CLuaController::s_ClassRecord);
    m_pLuaController = pMade ? static_cast<CLuaController*>(pMade) : nullptr;
    return m_pLuaController;
}

CStatesController* Actor::GetStatesController()
{
    if (!m_pStatesController)
        m_pStatesController = CreateController(&CStatesController::s_ClassRecord);
    return FindStatesController();
}

CStatesController* Actor::FindStatesController() const
{
    // The inner cast takes the plain controller pointer out of the member; the outer one narrows
    // it to the states controller.
    return static_cast<CStatesController*>(static_cast<CWorldObject::CController*>(m_pStatesController));
}

// Starts nothing on an actor that is not interactive. CallProgram has no such test.
void Actor::RunProgram(const CQSID& sidProgram, CQVarObject* pArg)
{
    if (!m_bInteractive)
        return;
    if (CLuaController* pController = GetLuaController(true))
        pController->Run(pArg, sidProgram);
}

bool Actor::CallProgram(const char* pszFunction, CQVarObject* pArg, int iResults)
{
    return CallActorScriptMethod(GetLuaController(true), pszFunction, pArg, iResults);
}

void Actor::StartDirectControl()
{
    RunProgram(CQSID("PrgWSAD", true), nullptr);
}

void IActorWorld::CallProgram(Actor& kActor, const char* pszFunction, CQVarObject* pArg)
{
    kActor.CallProgram(pszFunction, pArg, 0);
}

// Does not create a controller: an actor without one answers false and the list goes nowhere.
bool IActorWorld::CallMapLua(Actor& kActor, CQVarObject& kList)
{
    CLuaController* pController = kActor.GetLuaController(false);
    return pController && CallActorScriptMethod(pController, "CallMapLua", &kList, 0);
}

bool IActorWorld::IsRunningOwnProgram(Actor& kActor)
{
    CLuaController* pController = kActor.GetLuaController(false);
    // The null test matters: without it, an actor with no controller would match a null running
    // controller and seem to run its own program.
    return pController && CWorldObject::GetRunningController() == pController;
}
