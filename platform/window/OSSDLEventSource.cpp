/*
 * Turns SDL2's event queue into OSMessage records and serves window, cursor, clipboard, message
 * box and clock requests through SDL. The constructor starts events and video separately, and the
 * flags it sets steer later calls: without video they do nothing, report failure or fall back to
 * the OSEventSource base. Input enters through FetchMessage, which polls SDL, translates the
 * events it knows with the helpers at the top and queues the results in m_Pending, handing out one
 * message a call. Window handles are SDL_Window pointers, and the base class's main window is the
 * reference for cursor and screen coordinates.
 */
#include "platform/window/OSSDLEventSource.h"

#include <SDL.h>

#include <cstring>

#include "platform/os/OSDebug.h"
#include "platform/window/OSVirtualKey.h"
#include "platform/window/OSWindowSystem.h"

namespace
{
// A native handle is the SDL_Window pointer itself, so this is valid only for handles that FromSDL
// made. OSWindowSystem also hands out handles that are addresses of its own records, and those are
// no SDL windows.
SDL_Window* ToSDL(OSWindowHandle hWindow)
{
    return reinterpret_cast<SDL_Window*>(hWindow);
}

OSWindowHandle FromSDL(SDL_Window* pWindow)
{
    return reinterpret_cast<OSWindowHandle>(pWindow);
}

// Null when there is no video, when the event names no window (id 0) or when SDL no longer knows
// the id, as for an event still queued after its window was destroyed.
OSWindowHandle WindowOfId(bool bVideo, uint32_t uWindowId)
{
    return bVideo && uWindowId ? FromSDL(SDL_GetWindowFromID(uWindowId)) : nullptr;
}

// Letters and digits by the layout's key symbol, the rest by position.
uint32_t VirtualKeyOf(const SDL_Keysym& key)
{
    // The lookup reads key.sym alone. The ranges below rely on SDL numbering those symbols
    // consecutively, so the distance from the first one is the distance from the first virtual
    // key: SDLK_c is 2 past SDLK_a and gives VK_A + 2.
    SDL_Keycode sym = key.sym;
    if (sym >= SDLK_a && sym <= SDLK_z)
        return VK_A + static_cast<uint32_t>(sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9)
        return VK_0 + static_cast<uint32_t>(sym - SDLK_0);
    if (sym >= SDLK_F1 && sym <= SDLK_F12)
        return VK_F1 + static_cast<uint32_t>(sym - SDLK_F1);
    // SDL numbers keypad 1 to 9 in a row and puts 0 after 9, so 0 has its own case in the switch.
    // Keypad 5 is 4 past SDLK_KP_1 and gives VK_NUMPAD0 + 1 + 4.
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9)
        return VK_NUMPAD0 + 1 + static_cast<uint32_t>(sym - SDLK_KP_1);
    switch (sym)
    {
    case SDLK_CANCEL: return VK_CANCEL;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    // Left and right modifiers share one virtual key, so a receiver of the message cannot tell the
    // sides apart.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_SELECT: return VK_SELECT;
    case SDLK_EXECUTE: return VK_EXECUTE;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_HELP: return VK_HELP;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_COMMA: return VK_SEPARATOR;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    // 0 means no virtual key; FetchMessage then drops the event.
    default: return 0;
    }
}

// Alt held without Control (Control with Alt is AltGr) makes a system key.
bool IsSystemKey(const SDL_Keysym& key)
{
    // Alt itself is recognised by its symbol, because on its own release the modifier state may no
    // longer hold Alt and the test below would call it an ordinary key.
    if (key.sym == SDLK_LALT || key.sym == SDLK_RALT)
        return true;
    return (key.mod & KMOD_ALT) && !(key.mod & KMOD_CTRL);
}

// True when nobody can see a window: no driver was started, or it is one of SDL's drivers that
// draw to no display. The constructor uses it to keep real message boxes from waiting for an
// answer there.
bool DriverIsHeadless()
{
    const char* pszDriver = SDL_GetCurrentVideoDriver();
    return !pszDriver || !strcmp(pszDriver, "offscreen") || !strcmp(pszDriver, "dummy");
}

// The next code point of UTF-8 text before pEnd, U+FFFD for a malformed
// or cut sequence.
uint32_t NextCodePoint(const unsigned char*& p, const unsigned char* pEnd)
{
    // The caller must make sure that p < pEnd, as the first byte is read without a check. At least
    // one byte is consumed a call, so a loop over the text ends even on malformed input.
    uint32_t c = *p++;
    if (c < 0x80)
        return c;
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // sequence (0x80 to 0xBF, or 0xF8 and above).
    int iMore = c >= 0xF8 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (iMore < 0)
        return 0xFFFD;
    // Strips the length bits from the lead byte. For E2 82 AC, iMore is 2 and the mask 0x0F,
    // leaving 2; the two continuation bytes then make it 0x82 and 0x20AC, the euro sign.
    c &= 0x3Fu >> iMore;
    for (int i = 0; i < iMore; ++i)
    {
        // The offending byte is not consumed, so the next call starts at it: E2 41 gives U+FFFD
        // and then the letter A.
        if (p == pEnd || (*p & 0xC0) != 0x80)
            return 0xFFFD;
        c = c << 6 | (*p++ & 0x3F);
    }
    return c;
}
}  // namespace

OSSDLEventSource::OSSDLEventSource()
{
    // Video is started apart from events and timer, so that a machine without a display still has
    // a message queue and a clock.
    m_bEvents = SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) == 0;
    if (!m_bEvents)
    {
        OSDebugOutput("SDL: no event queue\n");
        return;
    }
    m_bVideo = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!m_bVideo)
        OSDebugOutput("SDL: no video; message boxes are logged, the clipboard is in memory\n");
    // Set last because the driver's name is known only once video has started. A headless driver
    // still counts as video for windows and the clipboard, but not for message boxes.
    m_bRealMessageBoxes = m_bVideo && !DriverIsHeadless();
}

OSSDLEventSource::~OSSDLEventSource()
{
    // The cursors must go before SDL_Quit, which shuts down the video system they belong to. Slots
    // never used are still null.
    for (SDL_Cursor* pCursor : m_apCursors)
    {
        if (pCursor)
            SDL_FreeCursor(pCursor);
    }
    if (m_pColorCursor)
        SDL_FreeCursor(m_pColorCursor);
    if (m_bEvents)
        SDL_Quit();
}

// The caller owns the new object. It is returned even when SDL failed to start; HasEvents and
// HasVideo tell what works.
OSEventSource* OSCreateSDLEventSource()
{
    return new OSSDLEventSource;
}

OSWindowHandle OSSDLEventSource::CreateWindow(const char* pszTitle, int iX, int iY, int iWidth, int iHeight)
{
    // On null, OSWindowSystem::CreateWindow carries on with a handle of its own.
    if (!m_bVideo)
        return nullptr;
    // The visual (or EGL configuration) is chosen when the window is made, so
    // the buffers the GL device needs are asked for here.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    // These attributes are global to SDL and apply to windows created afterwards, so they must all
    // be set before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    const char* pszText = pszTitle ? pszTitle : "";
    // If no window can be made with these GL attributes, the second try drops only the OpenGL flag
    // and keeps title, place and size.
    SDL_Window* pWindow = SDL_CreateWindow(pszText, iX, iY, iWidth, iHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL);
    if (!pWindow)
        pWindow = SDL_CreateWindow(pszText, iX, iY, iWidth, iHeight, SDL_WINDOW_RESIZABLE);
    // A later window leaves the first one as the main window, and a failed creation leaves the
    // main window unset.
    if (pWindow && !GetMainWindow())
        SetMainWindow(FromSDL(pWindow));
    return FromSDL(pWindow);
}

void OSSDLEventSource::DestroyWindow(OSWindowHandle hWindow)
{
    if (!hWindow)
        return;
    // Forgotten before the SDL window is freed, so that SetCursorPos, ClientToScreen and the quit
    // event no longer use its pointer.
    if (hWindow == GetMainWindow())
        SetMainWindow(nullptr);
    SDL_DestroyWindow(ToSDL(hWindow));
}

bool OSSDLEventSource::SetWindowText(OSWindowHandle hWindow, const char* pszText)
{
    if (!hWindow)
        return false;
    // SDL reports no result here, so true only means that a handle was given.
    SDL_SetWindowTitle(ToSDL(hWindow), pszText ? pszText : "");
    return true;
}

bool OSSDLEventSource::MoveNativeWindow(OSWindowHandle hWindow, int iX, int iY, int iWidth, int iHeight)
{
    if (!m_bVideo || !hWindow || iWidth <= 0 || iHeight <= 0)
        return false;
    SDL_Window* pWindow = ToSDL(hWindow);
    // A full-screen window keeps the mode's size; its windowed size is what
    // it returns to.
    SDL_SetWindowSize(pWindow, iWidth, iHeight);
    // In full screen the position is skipped, yet the call still counts as done.
    if (!(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_FULLSCREEN))
        SDL_SetWindowPosition(pWindow, iX, iY);
    return true;
}

void OSSDLEventSource::SetNativeWindowFramed(OSWindowHandle hWindow, bool bFramed)
{
    if (m_bVideo && hWindow)
        SDL_SetWindowBordered(ToSDL(hWindow), bFramed ? SDL_TRUE : SDL_FALSE);
}

bool OSSDLEventSource::RaiseNativeWindow(OSWindowHandle hWindow)
{
    if (!m_bVideo || !hWindow)
        return false;
    SDL_Window* pWindow = ToSDL(hWindow);
    SDL_RaiseWindow(pWindow);
    // SDL reports nothing of the raise; a hidden window cannot come forward.
    return (SDL_GetWindowFlags(pWindow) & SDL_WINDOW_SHOWN) != 0;
}

void OSSDLEventSource::FlashNativeWindow(OSWindowHandle hWindow)
{
    if (m_bVideo && hWindow)
        SDL_FlashWindow(ToSDL(hWindow), SDL_FLASH_BRIEFLY);
}

bool OSSDLEventSource::IsNativeWindowMinimized(OSWindowHandle hWindow)
{
    return m_bVideo && hWindow && (SDL_GetWindowFlags(ToSDL(hWindow)) & SDL_WINDOW_MINIMIZED) != 0;
}

void OSSDLEventSource::RestoreNativeWindow(OSWindowHandle hWindow)
{
    if (m_bVideo && hWindow)
        SDL_RestoreWindow(ToSDL(hWindow));
}

// Returns false at once when nothing is waiting; it never blocks. Polling stops as soon as one SDL
// event has yielded a message, so later events stay in SDL's queue, and the rest of a
// multi-message event is served from m_Pending first, which keeps the order.
bool OSSDLEventSource::FetchMessage(OSMessage& msg)
{
    SDL_Event event;
    while (m_Pending.empty() && m_bEvents && SDL_PollEvent(&event))
    {
        // A fresh message for each event: fields a case does not set keep their defaults, and the
        // OSMSG_NONE tests below depend on that.
        OSMessage out;
        switch (event.type)
        {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            // A key without a virtual key leaves the switch here with nothing queued, and the loop
            // polls the next event.
            out.wParam = VirtualKeyOf(event.key.keysym);
            if (!out.wParam)
                break;
            bool bSystem = IsSystemKey(event.key.keysym);
            if (event.type == SDL_KEYDOWN)
                out.uMessage = bSystem ? OSMSG_SYS_KEY_DOWN : OSMSG_KEY_DOWN;
            else
                out.uMessage = bSystem ? OSMSG_SYS_KEY_UP : OSMSG_KEY_UP;
            out.hWindow = WindowOfId(m_bVideo, event.key.windowID);
            out.lParam = event.key.repeat ? int64_t{OSMSG_KEY_REPEAT_BIT} : 0;
            m_Pending.push_back(out);
            break;
        }
        case SDL_TEXTINPUT:
        {
            out.uMessage = OSMSG_CHAR;
            out.hWindow = WindowOfId(m_bVideo, event.text.windowID);
            const unsigned char* p = reinterpret_cast<const unsigned char*>(event.text.text);
            // The length is capped at the array's size, so the scan cannot leave the event's
            // buffer.
            const unsigned char* pEnd = p + strnlen(event.text.text, sizeof(event.text.text));
            while (p < pEnd)
            {
                uint32_t c = NextCodePoint(p, pEnd);
                // Beyond 16 bits a character becomes two messages, high surrogate first. U+1F600
                // less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten,
                // 0x200, give 0xDE00, pushed by the shared line below. Values over 0x10FFFF and
                // encoded surrogates become U+FFFD.
                if (c >= 0x10000 && c <= 0x10FFFF)
                {
                    out.wParam = 0xD800 + ((c - 0x10000) >> 10);
                    m_Pending.push_back(out);
                    out.wParam = 0xDC00 + ((c - 0x10000) & 0x3FF);
                }
                else
                    out.wParam = c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? 0xFFFD : c;
                m_Pending.push_back(out);
            }
            break;
        }
        case SDL_MOUSEMOTION:
            out.uMessage = OSMSG_MOUSE_MOVE;
            out.hWindow = WindowOfId(m_bVideo, event.motion.windowID);
            out.lParam = OSPackPoint(event.motion.x, event.motion.y);
            m_Pending.push_back(out);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            // The window class asks for no double clicks: every press is a press.
            bool bDown = event.type == SDL_MOUSEBUTTONDOWN;
            switch (event.button.button)
            {
            case SDL_BUTTON_LEFT: out.uMessage = bDown ? OSMSG_LBUTTON_DOWN : OSMSG_LBUTTON_UP; break;
            case SDL_BUTTON_RIGHT: out.uMessage = bDown ? OSMSG_RBUTTON_DOWN : OSMSG_RBUTTON_UP; break;
            case SDL_BUTTON_MIDDLE: out.uMessage = bDown ? OSMSG_MBUTTON_DOWN : OSMSG_MBUTTON_UP; break;
            default: break;
            }
            // Other buttons, such as the side buttons of a mouse, leave uMessage at OSMSG_NONE and
            // are dropped.
            if (out.uMessage == OSMSG_NONE)
                break;
            out.hWindow = WindowOfId(m_bVideo, event.button.windowID);
            out.lParam = OSPackPoint(event.button.x, event.button.y);
            m_Pending.push_back(out);
            break;
        }
        case SDL_MOUSEWHEEL:
        {
            // A flipped wheel reports its steps with the sign reversed, which is undone here.
            // Purely horizontal scrolling has y at 0 and sends nothing.
            int iSteps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            if (iSteps == 0)
                break;
            // One step counts 120. The result must fit a signed 16-bit half: 273 steps make 32760
            // and pass, while 274 make 32880 and are cut to 32640, still a whole number of steps
            // (272).
            int iDelta = iSteps * 120;
            iDelta = iDelta > 32767 ? 32640 : iDelta < -32768 ? -32640 : iDelta;
            out.uMessage = OSMSG_MOUSE_WHEEL;
            out.hWindow = WindowOfId(m_bVideo, event.wheel.windowID);
            // The delta goes into bits 16 to 31. One step back is -120, or 0xFF88 as 16 bits,
            // giving 0xFF880000; the cast through uint16_t keeps the sign from filling the upper
            // bits.
            out.wParam = static_cast<uint64_t>(static_cast<uint16_t>(iDelta)) << 16;
            // The cursor position kept by the base class is sent, not one from the wheel event.
            out.lParam = OSPackPoint(m_iCursorX, m_iCursorY);
            m_Pending.push_back(out);
            break;
        }
        case SDL_WINDOWEVENT:
            out.hWindow = WindowOfId(m_bVideo, event.window.windowID);
            switch (event.window.event)
            {
            case SDL_WINDOWEVENT_CLOSE: out.uMessage = OSMSG_CLOSE; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST:
                out.uMessage = OSMSG_ACTIVATE;
                // OSWindowSystem::DispatchToWindow reads this value to set or clear the foreground
                // window.
                out.wParam = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1 : 0;
                break;
            // SDL sends this for resizes by the user and by the program alike, so a size set
            // through MoveNativeWindow comes back as a message too.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                out.uMessage = OSMSG_SIZE;
                out.wParam = OSSIZE_RESTORED;
                out.lParam = OSPackPoint(event.window.data1, event.window.data2);
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                out.uMessage = OSMSG_SIZE;
                out.wParam = OSSIZE_MINIMIZED;
                break;
            default: break;
            }
            if (out.uMessage != OSMSG_NONE)
                m_Pending.push_back(out);
            break;
        case SDL_QUIT:
            // A close request for the whole program (the last window, or a signal).
            out.uMessage = OSMSG_CLOSE;
            // The quit event names no window, so the main window gets the request; the handle is
            // null if there is none.
            out.hWindow = GetMainWindow();
            m_Pending.push_back(out);
            break;
        default:
            break;
        }
    }
    if (m_Pending.empty())
        return false;
    msg = m_Pending.front();
    m_Pending.pop_front();
    return true;
}

uint32_t OSSDLEventSource::GetTickCount()
{
    // Milliseconds in 32 bits, wrapping to 0 after about 49 days. Compare times by unsigned
    // subtraction, which stays right across the wrap.
    return SDL_GetTicks();
}

void OSSDLEventSource::Sleep(uint32_t uMilliseconds)
{
    SDL_Delay(uMilliseconds);
}

int OSSDLEventSource::MessageBox(OSWindowHandle hOwner, const char* pszText, const char* pszCaption, uint32_t uStyle)
{
    if (!m_bRealMessageBoxes)
        return OSEventSource::MessageBox(hOwner, pszText, pszCaption, uStyle);
    SDL_MessageBoxButtonData aButtons[2];
    int iButtons = 0;
    // The low four bits of the style choose the buttons and the next four, read further down, the
    // icon.
    uint32_t uKind = uStyle & 0xF;
    if (uKind == MB_YESNO)
    {
        // The button ids are the answer codes themselves, so what SDL reports needs no
        // translation. Return picks the first button and Escape the second.
        aButtons[iButtons++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        aButtons[iButtons++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
    }
    else
    {
        // A button set other than yes/no and OK/Cancel is shown with OK alone.
        aButtons[iButtons++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
        if (uKind == MB_OKCANCEL)
            aButtons[iButtons++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
    }
    uint32_t uIcon = uStyle & 0xF0;
    SDL_MessageBoxData data = {};
    data.flags = uIcon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                 : uIcon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                           : SDL_MESSAGEBOX_INFORMATION;
    data.window = ToSDL(hOwner);
    data.title = pszCaption ? pszCaption : "";
    data.message = pszText ? pszText : "";
    data.numbuttons = iButtons;
    data.buttons = aButtons;
    int iAnswer = 0;
    // If SDL cannot show the box, the base class answers, as it does without a display.
    if (SDL_ShowMessageBox(&data, &iAnswer) != 0)
        return OSEventSource::MessageBox(hOwner, pszText, pszCaption, uStyle);
    // Closing the box without a button is the escape answer.
    if (iAnswer < 0)
        iAnswer = uKind == MB_YESNO ? IDNO : uKind == MB_OKCANCEL ? IDCANCEL : IDOK;
    return iAnswer;
}

// SDL knows only this program's windows, so a null keyboard focus means that none of them has the
// keyboard.
bool OSSDLEventSource::IsForeground()
{
    // Without video no other program can hold the foreground from us.
    return !m_bVideo || SDL_GetKeyboardFocus() != nullptr;
}

bool OSSDLEventSource::SetClipboardText(const char* pszText)
{
    if (!m_bVideo)
        return OSEventSource::SetClipboardText(pszText);
    return SDL_SetClipboardText(pszText ? pszText : "") == 0;
}

bool OSSDLEventSource::GetClipboardText(std::string& text)
{
    if (!m_bVideo)
        return OSEventSource::GetClipboardText(text);
    // Emptied first, so that on failure the caller does not keep stale text.
    text.clear();
    if (!SDL_HasClipboardText())
        return false;
    char* pszText = SDL_GetClipboardText();
    if (!pszText)
        return false;
    text = pszText;
    // SDL allocated this copy, so it must go back through SDL_free once the string holds the text.
    SDL_free(pszText);
    return true;
}

bool OSSDLEventSource::HasClipboardText()
{
    return m_bVideo ? SDL_HasClipboardText() == SDL_TRUE : OSEventSource::HasClipboardText();
}

bool OSSDLEventSource::ClearClipboard()
{
    // SDL2 has no call to clear the clipboard, so its text is replaced instead.
    return m_bVideo ? SDL_SetClipboardText("") == 0 : OSEventSource::ClearClipboard();
}

void OSSDLEventSource::SetCursorPos(int iX, int iY)
{
    // The base class is told first, so the position is kept even where no pointer can be moved.
    // The coordinates are those of the main window's client area.
    OSEventSource::SetCursorPos(iX, iY);
    if (m_bVideo && GetMainWindow())
        SDL_WarpMouseInWindow(ToSDL(GetMainWindow()), iX, iY);
}

// The main window's client area serves as the screen, so its own points stay as they are. With the
// main window at (100, 50) and another at (400, 250), point (10, 20) of the other becomes (310,
// 220).
void OSSDLEventSource::ClientToScreen(OSWindowHandle hWindow, int& iX, int& iY)
{
    OSWindowHandle hMain = GetMainWindow();
    if (!m_bVideo || !hWindow || !hMain || hWindow == hMain)
        return;
    int iWindowX = 0, iWindowY = 0, iMainX = 0, iMainY = 0;
    SDL_GetWindowPosition(ToSDL(hWindow), &iWindowX, &iWindowY);
    SDL_GetWindowPosition(ToSDL(hMain), &iMainX, &iMainY);
    iX += iWindowX - iMainX;
    iY += iWindowY - iMainY;
}

void OSSDLEventSource::ApplyCursorVisible(bool bVisible)
{
    if (m_bVideo)
        SDL_ShowCursor(bVisible ? SDL_ENABLE : SDL_DISABLE);
}

int OSSDLEventSource::GetScreenBitsPerPixel()
{
    SDL_DisplayMode kMode;
    if (!m_bVideo || SDL_GetCurrentDisplayMode(0, &kMode) != 0)
        return 32;
    // The storage size: an RGB888 display keeps 32 bits a pixel.
    return static_cast<int>(SDL_BYTESPERPIXEL(kMode.format)) * 8;
}

bool OSSDLEventSource::ApplyColorCursor(const uint8_t* pRGBA, int iWidth, int iHeight)
{
    if (!m_bVideo)
        return false;
    // The surface borrows the caller's pixels without copying them: pRGBA must hold iWidth *
    // iHeight * 4 bytes, as R, G, B, A in memory order. The cursor keeps its own image, so the
    // surface can be freed right after.
    SDL_Surface* pSurface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pRGBA), iWidth, iHeight, 32,
                                                               iWidth * 4, SDL_PIXELFORMAT_RGBA32);
    if (!pSurface)
        return false;
    SDL_Cursor* pCursor = SDL_CreateColorCursor(pSurface, 0, 0);
    SDL_FreeSurface(pSurface);
    if (!pCursor)
        return false;
    // The new cursor is set before the old one is freed, as SDL goes back to its default cursor
    // when the one in use is freed. On the failures above the old cursor stays.
    SDL_SetCursor(pCursor);
    if (m_pColorCursor)
        SDL_FreeCursor(m_pColorCursor);
    m_pColorCursor = pCursor;
    return true;
}

void OSSDLEventSource::ApplySystemCursor(int iCursor)
{
    // Indexed by iCursor, so the order must match the OSCURSOR_ values. The index is not checked;
    // callers must pass one below OSCURSOR_COUNT.
    static const SDL_SystemCursor s_aeShapes[OSCURSOR_COUNT] = {
        SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_CROSSHAIR,
        SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_SIZEALL, SDL_SYSTEM_CURSOR_NO,
    };
    if (!m_bVideo)
        return;
    // Made once and kept until the destructor. If SDL cannot make a shape, the slot stays null,
    // the current cursor remains and the next call tries again.
    if (!m_apCursors[iCursor])
        m_apCursors[iCursor] = SDL_CreateSystemCursor(s_aeShapes[iCursor]);
    if (m_apCursors[iCursor])
        SDL_SetCursor(m_apCursors[iCursor]);
}
