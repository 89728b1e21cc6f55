// The interface's input events as the actions read them.
#include "Src/Game/Actions/ActionInput.h"

#include "library/shell/CQInput.h"

namespace
{
class CShellActionInput : public IActionInput
{
public:
    // Gives 1 for wheel up, -1 for wheel down and 0 for the rest, including a null event or a turn
    // without Control.
    int ControlWheelTurn(const void* pEvent) override
    {
        const auto* pInput = static_cast<const CQInput::CEvent*>(pEvent);
        if (!pInput || (pInput->m_uFlags & CQInput::FLAG_CONTROL) == 0)
            return 0;
        const uint32_t uId = pInput->GetId();
        // An id of 0 never counts as a wheel turn, even against a constant of 0.
        if (uId != 0 && uId == CQInput::MOUSE_WHEEL_UP)
            return 1;
        if (uId != 0 && uId == CQInput::MOUSE_WHEEL_DOWN)
            return -1;
        return 0;
    }
};

CShellActionInput s_Input;
const bool s_bInputInstalled = (IActionInput::SetCurrent(&s_Input), true);
}  // namespace
