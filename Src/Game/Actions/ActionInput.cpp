#include "Src/Game/Actions/ActionInput.h"

namespace
{
IActionInput* g_pCurrentInput = nullptr;
}  // namespace

IActionInput& IActionInput::Get()
{
    static IActionInput s_Neutral;
    return g_pCurrentInput ? *g_pCurrentInput : s_Neutral;
}

void IActionInput::SetCurrent(IActionInput* pInput)
{
    g_pCurrentInput = pInput;
}

int IActionInput::ControlWheelTurn(const void*)
{
    return 0;
}

int ControlWheelTurn(const void* pEvent)
{
    return IActionInput::Get().ControlWheelTurn(pEvent);
}
