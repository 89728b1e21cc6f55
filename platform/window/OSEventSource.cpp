/*
 * Does the window-system-independent half of the message loop. PeekMessage takes a posted message,
 * or else one from FetchMessage, and has Observe update key states and cursor before the caller
 * sees it. The two Translate methods read those states: one posts a character for a later
 * PeekMessage, the other dispatches a command at once. No lock guards the queue or the states, so
 * these calls belong on one thread.
 */
#include "platform/window/OSEventSource.h"

#include "platform/os/OSDebug.h"
#include "platform/window/OSAcceleratorTable.h"
#include "platform/window/OSVirtualKey.h"
#include "platform/window/OSWindowSystem.h"

namespace
{
OSEventSource* s_pCurrent = nullptr;

bool IsKeyDownMessage(uint32_t uMessage)
{
    return uMessage == OSMSG_KEY_DOWN || uMessage == OSMSG_SYS_KEY_DOWN;
}

bool IsKeyUpMessage(uint32_t uMessage)
{
    return uMessage == OSMSG_KEY_UP || uMessage == OSMSG_SYS_KEY_UP;
}

bool IsButtonMessage(uint32_t uMessage)
{
    // Relies on the mouse numbers running without a gap from 0x0200 to 0x0209. The wheel, 0x020A,
    // falls outside and so leaves the tracked cursor alone.
    return uMessage >= OSMSG_MOUSE_MOVE && uMessage <= OSMSG_MBUTTON_DBLCLK;
}
}  // namespace

OSEventSource::~OSEventSource()
{
    // Destroying a source that is not current must leave the current one in place.
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
}

OSEventSource* OSEventSource::GetCurrent()
{
    return s_pCurrent;
}

void OSEventSource::SetCurrent(OSEventSource* pSource)
{
    s_pCurrent = pSource;
}

bool OSEventSource::PeekMessage(OSMessage& msg)
{
    if (!m_Posted.empty())
    {
        msg = m_Posted.front();
        m_Posted.pop_front();
    }
    else if (!FetchMessage(msg))
        return false;
    Observe(msg);
    return true;
}

void OSEventSource::Observe(const OSMessage& msg)
{
    uint32_t uKey = static_cast<uint32_t>(msg.wParam);
    if (IsKeyDownMessage(msg.uMessage) && uKey < VK_COUNT)
    {
        // Each press flips the toggle, as for Caps or Numlock; auto-repeat does not.
        if (!(m_auKeyState[uKey] & OSKEY_DOWN) && !(msg.lParam & OSMSG_KEY_REPEAT_BIT))
            m_auKeyState[uKey] ^= OSKEY_TOGGLED;
        // Set after the toggle test, which needs the state from before this press.
        m_auKeyState[uKey] |= OSKEY_DOWN;
    }
    else if (IsKeyUpMessage(msg.uMessage) && uKey < VK_COUNT)
        m_auKeyState[uKey] &= static_cast<uint16_t>(~OSKEY_DOWN);
    else if (IsButtonMessage(msg.uMessage))
    {
        // The 16-bit cast restores the sign of each half: 0xFFFB becomes -5, a point left of the
        // client area.
        int iX = static_cast<int16_t>(msg.lParam & 0xFFFF);
        int iY = static_cast<int16_t>((msg.lParam >> 16) & 0xFFFF);
        ClientToScreen(msg.hWindow, iX, iY);
        m_iCursorX = iX;
        m_iCursorY = iY;
    }
}

void OSEventSource::PostMessage(const OSMessage& msg)
{
    m_Posted.push_back(msg);
}

void OSEventSource::PostQuit(int iCode)
{
    OSMessage msg;
    msg.uMessage = OSMSG_QUIT;
    // Widened with its sign, so an exit code of -1 comes back as -1 when wParam is cast to int.
    msg.wParam = static_cast<uint64_t>(static_cast<int64_t>(iCode));
    PostMessage(msg);
}

bool OSEventSource::TranslateMessage(const OSMessage& msg)
{
    if (!IsKeyDownMessage(msg.uMessage))
        return false;
    uint32_t uKey = static_cast<uint32_t>(msg.wParam);
    char16_t cChar = 0;
    switch (uKey)
    {
    case VK_BACK: cChar = 8; break;
    case VK_TAB: cChar = 9; break;
    case VK_RETURN: cChar = 13; break;
    case VK_ESCAPE: cChar = 27; break;
    default:
        // Letters map by their place in the alphabet, so Control with C gives 3. With Alt held as
        // well, no character is made.
        if (uKey >= VK_A && uKey < VK_A + 26 && (GetKeyState(VK_CONTROL) & OSKEY_DOWN) &&
            !(GetKeyState(VK_MENU) & OSKEY_DOWN))
            cChar = static_cast<char16_t>(uKey - VK_A + 1);
        break;
    }
    if (!cChar)
        return false;
    OSMessage charMsg;
    charMsg.hWindow = msg.hWindow;
    charMsg.uMessage = OSMSG_CHAR;
    charMsg.wParam = cChar;
    charMsg.lParam = msg.lParam;
    // Queued behind messages already posted but ahead of whatever FetchMessage would give next.
    // The copied lParam carries the auto-repeat bit along.
    PostMessage(charMsg);
    return true;
}

bool OSEventSource::TranslateAccelerator(OSWindowHandle hWindow, const OSAcceleratorTable* pTable,
                                         const OSMessage& msg)
{
    if (!pTable || !IsKeyDownMessage(msg.uMessage))
        return false;
    // The modifiers come from the observed key states, not from the message, so msg should be the
    // one PeekMessage has just returned.
    uint8_t uHeld = 0;
    if (GetKeyState(VK_SHIFT) & OSKEY_DOWN)
        uHeld |= OSACCEL_SHIFT;
    if (GetKeyState(VK_CONTROL) & OSKEY_DOWN)
        uHeld |= OSACCEL_CONTROL;
    if (GetKeyState(VK_MENU) & OSKEY_DOWN)
        uHeld |= OSACCEL_ALT;
    int iCommand = pTable->Find(static_cast<uint32_t>(msg.wParam), uHeld);
    // Command ids are unsigned 16-bit values, so a negative result can mean only that no entry
    // matched.
    if (iCommand < 0)
        return false;
    OSMessage command;
    command.hWindow = hWindow;
    command.uMessage = OSMSG_COMMAND;
    // Command 100 gives 0x00010064.
    command.wParam = (1u << 16) | static_cast<uint32_t>(iCommand);
    DispatchMessage(command);
    return true;
}

int64_t OSEventSource::DispatchMessage(const OSMessage& msg)
{
    // An installed procedure takes over completely; the window's own dispatch is then not called.
    if (m_pWindowProc)
        return m_pWindowProc(msg.hWindow, msg.uMessage, msg.wParam, msg.lParam);
    return OSWindowSystem::DispatchToWindow(msg.hWindow, msg.uMessage, msg.wParam, msg.lParam);
}

int OSEventSource::MessageBox(OSWindowHandle, const char* pszText, const char* pszCaption, uint32_t uStyle)
{
    return OSMessageBox(pszText, pszCaption, uStyle);
}

int OSEventSource::ShowCursor(bool bShow)
{
    // The hook runs only when the count crosses between -1 and 0. Two hides from 0 reach -2 and
    // call it once; the cursor then needs two shows to return.
    bool bWasVisible = m_iCursorCount >= 0;
    m_iCursorCount += bShow ? 1 : -1;
    bool bVisible = m_iCursorCount >= 0;
    if (bVisible != bWasVisible)
        ApplyCursorVisible(bVisible);
    return m_iCursorCount;
}

void OSEventSource::SetSystemCursor(int iCursor)
{
    m_iSystemCursor = iCursor >= 0 && iCursor < OSCURSOR_COUNT ? iCursor : OSCURSOR_ARROW;
    ApplySystemCursor(m_iSystemCursor);
}

bool OSEventSource::SetColorCursor(const uint8_t* pRGBA, int iWidth, int iHeight)
{
    if (!pRGBA || iWidth <= 0 || iHeight <= 0 || iWidth > 256 || iHeight > 256)
        return false;
    // Counted before the hook runs, so a cursor the window system refuses still counts, while
    // rejected arguments do not.
    ++m_iColorCursors;
    return ApplyColorCursor(pRGBA, iWidth, iHeight);
}

bool OSEventSource::SetClipboardText(const char* pszText)
{
    // Null is stored as empty text and still fills the clipboard; the flag, not the length, tells
    // empty text from none.
    m_strClipboard = pszText ? pszText : "";
    m_bClipboardFull = true;
    return true;
}

bool OSEventSource::GetClipboardText(std::string& text)
{
    text = m_bClipboardFull ? m_strClipboard : std::string();
    return m_bClipboardFull;
}

bool OSEventSource::HasClipboardText()
{
    return m_bClipboardFull;
}

bool OSEventSource::ClearClipboard()
{
    m_strClipboard.clear();
    m_bClipboardFull = false;
    return true;
}

uint16_t OSEventSource::GetKeyState(uint32_t uVirtualKey) const
{
    return uVirtualKey < VK_COUNT ? m_auKeyState[uVirtualKey] : 0;
}

void OSEventSource::GetCursorPos(int& iX, int& iY) const
{
    iX = m_iCursorX;
    iY = m_iCursorY;
}

void OSEventSource::SetCursorPos(int iX, int iY)
{
    // Moves just the tracked position, which the next observed mouse message overwrites.
    m_iCursorX = iX;
    m_iCursorY = iY;
}

// The base leaves the point as it is, so Observe then stores client coordinates unchanged.
void OSEventSource::ClientToScreen(OSWindowHandle, int&, int&)
{
}
