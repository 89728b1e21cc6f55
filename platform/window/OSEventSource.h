#pragma once
// The window system as the shell's message loop sees it: a queue of window
// messages taken with removal, the quit message, the tick clock and sleep,
// message boxes, the foreground test, the cursor display counter, the
// clipboard, the key states and the mouse position. One source is current
// per process; the SDL source drives the game, a scripted one the tests.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A window of the source; null is "no window". "Screen" coordinates are
// those of the main window's client area.
using OSWindowHandle = struct OSWindow*;

// Message numbers, kept as the shell's input code reads them.
enum : uint32_t
{
    OSMSG_NONE = 0x0000,
    OSMSG_CLOSE = 0x0010,
    OSMSG_QUIT = 0x0012,          // wParam: the exit code
    OSMSG_KEY_DOWN = 0x0100,      // wParam: virtual key; lParam bit 30: auto-repeat
    OSMSG_KEY_UP = 0x0101,
    OSMSG_CHAR = 0x0102,          // wParam: one UTF-16 unit
    OSMSG_DEAD_CHAR = 0x0103,
    OSMSG_SYS_KEY_DOWN = 0x0104,  // a key pressed while Alt is held, or Alt itself
    OSMSG_SYS_KEY_UP = 0x0105,
    OSMSG_COMMAND = 0x0111,       // wParam: (1 << 16) | command id from an accelerator
    OSMSG_MOUSE_MOVE = 0x0200,    // lParam: x in the low 16 bits, y in the high 16, client pixels
    OSMSG_LBUTTON_DOWN = 0x0201,
    OSMSG_LBUTTON_UP = 0x0202,
    OSMSG_LBUTTON_DBLCLK = 0x0203,
    OSMSG_RBUTTON_DOWN = 0x0204,
    OSMSG_RBUTTON_UP = 0x0205,
    OSMSG_RBUTTON_DBLCLK = 0x0206,
    OSMSG_MBUTTON_DOWN = 0x0207,
    OSMSG_MBUTTON_UP = 0x0208,
    OSMSG_MBUTTON_DBLCLK = 0x0209,
    OSMSG_MOUSE_WHEEL = 0x020A,   // wParam: signed delta in the high 16 bits, 120 a step, positive away from the user
    OSMSG_KEY_REPEAT_BIT = 1u << 30,
};

// Key-state bits as GetKeyState reports them.
enum : uint16_t
{
    OSKEY_DOWN = 0x8000,
    OSKEY_TOGGLED = 0x0001,
};

// The window system's own cursor shapes.
enum : int
{
    OSCURSOR_ARROW = 0,
    OSCURSOR_IBEAM,
    OSCURSOR_WAIT,
    OSCURSOR_CROSSHAIR,
    OSCURSOR_HAND,
    OSCURSOR_SIZEALL,
    OSCURSOR_NO,
    OSCURSOR_COUNT,
};

struct OSMessage
{
    OSWindowHandle hWindow = nullptr;
    uint32_t uMessage = OSMSG_NONE;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

constexpr int64_t OSPackPoint(int iX, int iY)
{
    return static_cast<int64_t>((static_cast<uint32_t>(iY) & 0xFFFFu) << 16 | (static_cast<uint32_t>(iX) & 0xFFFFu));
}

// The procedure that every dispatched message goes to.
using OSWindowProc = int64_t (*)(OSWindowHandle hWindow, uint32_t uMessage, uint64_t wParam, int64_t lParam);

class OSAcceleratorTable;

class OSEventSource
{
public:
    OSEventSource() = default;
    virtual ~OSEventSource();
    OSEventSource(const OSEventSource&) = delete;
    OSEventSource& operator=(const OSEventSource&) = delete;

    // Null until one is made current; a source removes itself when destroyed.
    static OSEventSource* GetCurrent();
    static void SetCurrent(OSEventSource* pSource);

    // The next message with removal: posted ones first, then the window
    // system's. Key states and the mouse position follow what passes here.
    bool PeekMessage(OSMessage& msg);
    void PostMessage(const OSMessage& msg);
    void PostQuit(int iCode);
    // A key-down that stands for a control character (Backspace 8, Tab 9,
    // Return 13, Escape 27, Control with a letter 1 to 26) posts that
    // character; printable text arrives as character messages of its own.
    bool TranslateMessage(const OSMessage& msg);
    // A key-down matching an entry of the table dispatches its command to
    // the window and is consumed.
    bool TranslateAccelerator(OSWindowHandle hWindow, const OSAcceleratorTable* pTable, const OSMessage& msg);
    int64_t DispatchMessage(const OSMessage& msg);
    void SetWindowProc(OSWindowProc pProc) { m_pWindowProc = pProc; }

    // Milliseconds since the source started, 32 bits, wrapping.
    virtual uint32_t GetTickCount() = 0;
    virtual void Sleep(uint32_t uMilliseconds) = 0;
    // Styles and answers of platform/os/OSDebug.h. Without a display the
    // text is logged and the answer is IDOK.
    virtual int MessageBox(OSWindowHandle hOwner, const char* pszText, const char* pszCaption, uint32_t uStyle);
    // True while a window of this process has the input focus.
    virtual bool IsForeground() = 0;

    // The display counter: the cursor shows while it is 0 or more. Returns
    // the new count.
    int ShowCursor(bool bShow);
    // One of OSCURSOR_*; other values give the arrow.
    void SetSystemCursor(int iCursor);
    int GetSystemCursor() const { return m_iSystemCursor; }
    // A colour cursor from 32-bit RGBA pixels (rows top first), hot spot at
    // (0, 0); false when the window system cannot make one. The base only
    // counts the calls.
    bool SetColorCursor(const uint8_t* pRGBA, int iWidth, int iHeight);
    int GetColorCursorCount() const { return m_iColorCursors; }
    // The bits of a pixel of the display's format (32 without a display).
    virtual int GetScreenBitsPerPixel() { return 32; }

    // UTF-8 text. The base keeps it in memory (a source without video).
    virtual bool SetClipboardText(const char* pszText);
    virtual bool GetClipboardText(std::string& text);
    virtual bool HasClipboardText();
    virtual bool ClearClipboard();

    // OSKEY_DOWN and OSKEY_TOGGLED of a virtual key; 0 outside 0 to 255.
    uint16_t GetKeyState(uint32_t uVirtualKey) const;
    void GetCursorPos(int& iX, int& iY) const;
    virtual void SetCursorPos(int iX, int iY);
    // From a window's client area to the main window's.
    virtual void ClientToScreen(OSWindowHandle hWindow, int& iX, int& iY);
    OSWindowHandle GetMainWindow() const { return m_hMainWindow; }
    // A window of the window system itself for the main window; null when
    // the source has none (the window then lives in memory only).
    virtual OSWindowHandle CreateNativeWindow(const char*, int, int, int, int) { return nullptr; }
    virtual void DestroyNativeWindow(OSWindowHandle) {}
    virtual void SetNativeWindowText(OSWindowHandle, const char*) {}
    // The native window's client area to (iX, iY) of the screen with that
    // size; false when the source has no such window.
    virtual bool MoveNativeWindow(OSWindowHandle, int, int, int, int) { return false; }
    // With or without the window system's frame (title bar and borders).
    virtual void SetNativeWindowFramed(OSWindowHandle, bool) {}
    // What the screen shows of a native window's client area, as 0xAARRGGBB
    // rows top first (alpha 0xFF); false where the window system cannot say.
    virtual bool ReadNativeWindowPixels(OSWindowHandle, std::vector<uint32_t>&, int&, int&) { return false; }
    // Brings a native window to the front; false when the window system
    // could not.
    virtual bool RaiseNativeWindow(OSWindowHandle) { return false; }
    // Draws the player's attention to a native window once.
    virtual void FlashNativeWindow(OSWindowHandle) {}
    virtual bool IsNativeWindowMinimized(OSWindowHandle) { return false; }
    virtual void RestoreNativeWindow(OSWindowHandle) {}
    void SetMainWindow(OSWindowHandle hWindow) { m_hMainWindow = hWindow; }

protected:
    // The window system's next message, false when there is none.
    virtual bool FetchMessage(OSMessage& msg) = 0;
    virtual void ApplyCursorVisible(bool) {}
    virtual void ApplySystemCursor(int) {}
    virtual bool ApplyColorCursor(const uint8_t*, int, int) { return false; }

    int m_iCursorX = 0;
    int m_iCursorY = 0;

private:
    void Observe(const OSMessage& msg);

    std::deque<OSMessage> m_Posted;
    OSWindowProc m_pWindowProc = nullptr;
    OSWindowHandle m_hMainWindow = nullptr;
    uint16_t m_auKeyState[256] = {};
    int m_iCursorCount = 0;
    int m_iSystemCursor = OSCURSOR_ARROW;
    int m_iColorCursors = 0;
    std::string m_strClipboard;
    bool m_bClipboardFull = false;
};
