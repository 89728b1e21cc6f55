#pragma once
// The property window's event ids; the category is taken at start-up.
#include <cstdint>

class CQEvent;
class CQWinWnd;

class CNiPropsWnd
{
public:
    // Queues an event of that kind with the application's event manager.
    static void QueueEvent(const uint32_t* pId);
    // What the edit box and the combo box over a property share: losing
    // the focus to a window outside the edit ends the edit; Return and
    // Escape accept and end it when released. Key and mouse events stop
    // at the edit (false).
    static void OnEditKillFocus(CQWinWnd* pReceiving);
    static bool OnEditInputEvent(CQEvent* pEvent);

    static uint32_t EVENT_CREATEEDIT;
    static uint32_t EVENT_DESTROYEDIT;
    static uint32_t EVENT_ACCEPTEDIT;
    static uint32_t EVENT_ADVANCEDEDIT;
};
