#pragma once
// The game's render window: it hosts the game desktop and the game's
// scripted interface, and takes the input's mouse and keyboard events
// (through the desktop window it is).
#include "library/shell/CQWinUIDesktopWnd.h"

class CRenderWnd : public CQWinUIDesktopWnd
{
    QCLASS_DECLARE(CRenderWnd)

public:
    CRenderWnd() = default;
};
