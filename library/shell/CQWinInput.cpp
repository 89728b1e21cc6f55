/*
 * Connects the input system to the window layer in two ways. Key queries go through KeyStateOf,
 * which maps the code to a virtual key and asks the current event source, and Update polls the
 * cursor. Window messages take the other way: EventFromMessage turns them into new events, with
 * key codes mapped back through the same table and button positions made relative to the main
 * window.
 */
#include "library/shell/CQWinInput.h"

#include "platform/window/OSEventSource.h"
#include "platform/window/OSVirtualKey.h"
#include "platform/window/OSWindowSystem.h"

namespace
{
// The virtual key of each named code, code 256 + position; 0 for NoKey.
const uint8_t s_auVirtualKeys[] = {
    0, VK_CANCEL, VK_BACK, VK_TAB, VK_RETURN, VK_SHIFT, VK_CONTROL, VK_MENU, VK_PAUSE, VK_CAPITAL, VK_ESCAPE,
    VK_SPACE, VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_SELECT, VK_EXECUTE,
    VK_SNAPSHOT, VK_INSERT, VK_DELETE, VK_HELP,
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
    'V', 'W', 'X', 'Y', 'Z',
    VK_NUMPAD0, VK_NUMPAD0 + 1, VK_NUMPAD0 + 2, VK_NUMPAD0 + 3, VK_NUMPAD0 + 4, VK_NUMPAD0 + 5,
    VK_NUMPAD0 + 6, VK_NUMPAD0 + 7, VK_NUMPAD0 + 8, VK_NUMPAD0 + 9,
    VK_MULTIPLY, VK_ADD, VK_SEPARATOR, VK_SUBTRACT, VK_DECIMAL, VK_DIVIDE,
    VK_F1, VK_F1 + 1, VK_F1 + 2, VK_F1 + 3, VK_F1 + 4, VK_F1 + 5, VK_F1 + 6, VK_F1 + 7, VK_F1 + 8, VK_F1 + 9,
    VK_F1 + 10, VK_F1 + 11, VK_NUMLOCK, VK_SCROLL, VK_OEM_3,
};
// The entries are single bytes, so the size is also the count. The assertion stops the build when
// the table and the named key codes differ in length, but it cannot notice entries in the wrong
// order.
constexpr int VIRTUAL_KEY_COUNT = sizeof(s_auVirtualKeys);
static_assert(CQInput::KEY_FIRST_NAMED + VIRTUAL_KEY_COUNT - 1 == CQInput::KEY_TILDE);

uint16_t KeyStateOf(CQInput& input, int iCode)
{
    // Without an event source or with a negative key the state is 0, so a key counts as neither
    // down nor toggled.
    OSEventSource* pSource = OSEventSource::GetCurrent();
    int iVirtualKey = input.ToVirtualKey(iCode);
    return pSource && iVirtualKey >= 0 ? pSource->GetKeyState(static_cast<uint32_t>(iVirtualKey)) : 0;
}
}  // namespace

void CQWinInput::Update()
{
    OSEventSource* pSource = OSEventSource::GetCurrent();
    // Starting from the last position means that a missing event source gives an event with zero
    // movement.
    TPoint cursor = m_Current;
    if (pSource)
        pSource->GetCursorPos(cursor.x, cursor.y);
    PostEvent(this, CEvent::ForMouse(cursor.x, cursor.y, cursor.x - m_Current.x, cursor.y - m_Current.y));
    // Stored after the event is built, because the movement is the difference from the previous
    // position.
    m_Current = cursor;
}

bool CQWinInput::IsKeyDown(int iCode)
{
    return (KeyStateOf(*this, iCode) & OSKEY_DOWN) != 0;
}

bool CQWinInput::IsKeyToggled(int iCode)
{
    return (KeyStateOf(*this, iCode) & OSKEY_TOGGLED) != 0;
}

int CQWinInput::ToVirtualKey(int iCode)
{
    int iPosition = iCode - KEY_FIRST_NAMED;
    // Position 0 is NoKey and has no virtual key. Codes outside the table pass through unchanged:
    // 257 is position 1 and gives VK_CANCEL, while 65 stays 65.
    if (iPosition > 0 && iPosition < VIRTUAL_KEY_COUNT)
        return s_auVirtualKeys[iPosition];
    return iCode;
}

int CQWinInput::FromVirtualKey(int iVirtualKey)
{
    // The search skips entry 0, or virtual key 0 would come back as NoKey's code instead of 0. 'A'
    // (65) stands at position 36 and gives 292.
    for (int i = 1; i < VIRTUAL_KEY_COUNT; ++i)
    {
        if (s_auVirtualKeys[i] == iVirtualKey)
            return KEY_FIRST_NAMED + i;
    }
    return iVirtualKey;
}

bool CQWinInput::IsMouseButtonDown(int iButton)
{
    // Buttons are 1 left, 2 right and 3 middle. Their state comes from the flags in m_uFlags, not
    // from the event source as for keys.
    switch (iButton)
    {
    case 1: return (m_uFlags & FLAG_LBUTTON) != 0;
    case 2: return (m_uFlags & FLAG_RBUTTON) != 0;
    case 3: return (m_uFlags & FLAG_MBUTTON) != 0;
    default: return false;
    }
}

void CQWinInput::SetMousePos(TPoint point)
{
    CQInput::SetMousePos(point);
    if (OSEventSource* pSource = OSEventSource::GetCurrent())
        pSource->SetCursorPos(point.x, point.y);
}

void CQWinInput::ClientToScreen(OSWindow* hWindow, int& iX, int& iY)
{
    OSEventSource* pSource = OSEventSource::GetCurrent();
    OSWindowHandle hMain = pSource ? pSource->GetMainWindow() : nullptr;
    // The event source knows its native windows only.
    if (OSWindowSystem::IsWindow(hWindow) && hWindow != hMain)
    {
        OSWindowSystem::ClientToScreen(hWindow, iX, iY);
        if (OSWindowSystem::IsWindow(hMain))
        {
            // Taking off the main window's origin makes the point relative to its client area:
            // with origins at (300, 200) and (100, 50), the point (5, 5) becomes (305, 205) and
            // then (205, 155).
            int iMainX = 0, iMainY = 0;
            OSWindowSystem::ClientToScreen(hMain, iMainX, iMainY);
            iX -= iMainX;
            iY -= iMainY;
        }
    }
    else if (pSource)
        pSource->ClientToScreen(hWindow, iX, iY);
}

CQInput::CEvent* CQInput::EventFromMessage(uint32_t uMessage, uint64_t wParam, int64_t lParam, OSWindow* hWindow,
                                           CQInput* pInput)
{
    const uint32_t* pButtonId = nullptr;
    switch (uMessage)
    {
    case OSMSG_KEY_DOWN:
    case OSMSG_SYS_KEY_DOWN:
    case OSMSG_KEY_UP:
    case OSMSG_SYS_KEY_UP:
    {
        bool bDown = uMessage == OSMSG_KEY_DOWN || uMessage == OSMSG_SYS_KEY_DOWN;
        int iVirtualKey = static_cast<int>(wParam & 0xFFFFFFFFu);
        // Without an input object there is no mapping, and the event carries the raw virtual key.
        return new CEvent(bDown ? &KEY_DOWN : &KEY_UP, pInput ? pInput->FromVirtualKey(iVirtualKey) : iVirtualKey);
    }
    case OSMSG_CHAR:
        return CEvent::ForKey(static_cast<char16_t>(wParam));
    case OSMSG_LBUTTON_DOWN: pButtonId = &MOUSE_LBD; break;
    case OSMSG_LBUTTON_UP: pButtonId = &MOUSE_LBU; break;
    case OSMSG_RBUTTON_DOWN: pButtonId = &MOUSE_RBD; break;
    case OSMSG_RBUTTON_UP: pButtonId = &MOUSE_RBU; break;
    case OSMSG_MBUTTON_DOWN: pButtonId = &MOUSE_MBD; break;
    case OSMSG_MBUTTON_UP: pButtonId = &MOUSE_MBU; break;
    case OSMSG_MOUSE_WHEEL:
    {
        // The wheel movement is the signed high word of wParam, so the cast to 16 bits keeps the
        // sign: 0xFF88 gives -120.
        int iDelta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
        CEvent* pEvent = new CEvent(iDelta < 0 ? &MOUSE_WHEEL_UP : &MOUSE_WHEEL_DOWN, 0);
        if (pEvent)
            pEvent->m_iDY = iDelta;
        return pEvent;
    }
    default:
        return nullptr;
    }
    // Only the button messages get here, the other cases having returned, so pButtonId is set.
    // lParam holds x in its low word and y in the next, relative to hWindow.
    int iX = static_cast<int>(lParam & 0xFFFF);
    int iY = static_cast<int>((lParam >> 16) & 0xFFFF);
    CQWinInput::ClientToScreen(hWindow, iX, iY);
    CEvent* pEvent = new CEvent(pButtonId, 0);
    if (pEvent)
    {
        pEvent->m_iX = iX;
        pEvent->m_iY = iY;
        pEvent->m_fScreenX = static_cast<float>(iX);
        pEvent->m_fScreenY = static_cast<float>(iY);
    }
    return pEvent;
}

QCLASS_REGISTER(CQWinInput, CQInput)
