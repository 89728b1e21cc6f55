#pragma once
// The input on the window layer: key states and the cursor position come
// from the current event source, and key codes map to virtual keys.
#include "library/shell/CQInput.h"

class CQWinInput : public CQInput
{
    QCLASS_DECLARE(CQWinInput)

public:
    CQWinInput() = default;

    // Posts one MOUSE_MOVE for the cursor position, also when it did not move.
    void Update() override;
    bool IsKeyDown(int iCode) override;
    bool IsKeyToggled(int iCode) override;
    int ToVirtualKey(int iCode) override;
    int FromVirtualKey(int iVirtualKey) override;
    bool IsMouseButtonDown(int iButton) override;
    // Also moves the system cursor.
    void SetMousePos(TPoint point) override;

    // A point of the window's client area on the "screen", the main
    // window's client area: in-memory windows by their place, native ones
    // through the event source.
    static void ClientToScreen(OSWindow* hWindow, int& iX, int& iY);
};
