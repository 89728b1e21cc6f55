// Until the unit programs exist: no program controller, and a program start
// goes to the actor's program hook (only for an interactive actor).
#include "Src/Game/Actor.h"

CLuaController* Actor::GetLuaController(bool)
{
    return nullptr;
}

void Actor::RunProgram(const CQSID& sidProgram, CQVarObject*)
{
    if (IsInteractive())
        ProgramHook()(*this, sidProgram.GetTextPointer() ? sidProgram.GetTextPointer() : "");
}
