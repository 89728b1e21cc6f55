/*
 * Passes wheel queries to the installed reader; the base answers zero.
 */
#include "Src/Game/Actions/ActionInput.h"

int IActionInput::ControlWheelTurn(const void*)
{
    return 0;
}

int ControlWheelTurn(const void* pEvent)
{
    return IActionInput::Get().ControlWheelTurn(pEvent);
}
