#pragma once
// The console window: the console's output lines from the newest at the
// bottom, an edit line (child id 13) for typing, a scroll bar (child id 15)
// over the output, history recall with Up and Down, and clipboard paste with
// Control+V or Control+Insert. While open it takes the input before every
// other handler and hands what it does not use itself to its desktop.
#include <cstdint>

#include "library/shell/draw/CQWndUI.h"

class CQEditUI;
class CQScrollUI;

class CConsoleUI : public CQWndUI
{
    QCLASS_DECLARE(CConsoleUI)
public:
    enum : int
    {
        EDIT_ID = 13,
        SCROLL_ID = 15,
        SHADOWS_BUTTON_ID = 4,
        // Above the console key (2000) and the interface.
        INPUT_PRIORITY = 2001,
    };
    enum : int { KEY_UP_ARROW = 273, KEY_DOWN_ARROW = 275, KEY_INSERT = 279, KEY_V = 313 };

    CConsoleUI() = default;
    // Lets go of the console, the application and the input.
    ~CConsoleUI() override;

    // Registers the window with the console.
    bool LoadVars(CQVarObject& source) override;
    // Finds the edit line and the scroll bar, gives the edit line the focus
    // and takes the input.
    bool ChildrenReady() override;
    // From the widgets: scroll events of the bar.
    bool OnEvent(CQEvent* pEvent) override;
    // From the event manager: the console's keys; every other input event
    // goes to the desktop and ends there.
    bool OnInputEvent(CQEvent* pEvent) override;
    void DrawText(float fTime) override;

    // Range 0 .. lines - 1, position at the newest line.
    void ResetScroll();

    CQEditUI* GetEdit() const { return m_pEdit; }
    CQScrollUI* GetScroll() const { return m_pScroll; }
    // The recalled entry's index (0 newest); the history's size when none.
    size_t GetHistoryCursor() const { return m_uHistoryCursor; }

private:
    void Recall(bool bOlder);
    // Returns true when the window was closed (and deleted).
    bool RunLine(bool bControl);
    CQWndUI* FindById(CQWndUI* pRoot, int32_t iId);

    CQEditUI* m_pEdit = nullptr;
    CQScrollUI* m_pScroll = nullptr;
    size_t m_uHistoryCursor = 0;
    // The character of the key that opened the window is not typed.
    bool m_bSwallowChar = true;
    bool m_bSubscribed = false;
    bool m_bForwarding = false;
};
