#pragma once
// What the actions read of the interface's input events, which
// CAction::HandleInput gets untyped: the turns of the mouse wheel made while
// Control is held. The interface installs its IActionInput; without one no
// event is read.
#include "library/foundation/TInstalled.h"

class IActionInput : public TInstalled<IActionInput>
{
public:
    virtual ~IActionInput() = default;

    virtual int ControlWheelTurn(const void* pEvent);
};

// +1 for the wheel turned up, -1 down; 0 for a null event, any other event
// or one without Control held.
int ControlWheelTurn(const void* pEvent);
