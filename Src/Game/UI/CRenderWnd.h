#pragma once
// The game's render window: it hosts the game desktop and the game's
// scripted interface, and takes the input's mouse and keyboard events
// (through the desktop window it is); it keeps the back buffer at its size.
#include "library/shell/CNiRenderWnd.h"

class CRenderWnd : public CNiRenderWnd
{
    QCLASS_DECLARE(CRenderWnd)

public:
    CRenderWnd() = default;
};
