#pragma once
// Windows as the shell's wrappers see them, kept in memory: class name,
// text, style, rectangle, visibility, Z order (order among the siblings),
// enabled state, focus, capture, user data and a replaceable procedure.
// Messages reach a window through its procedure. A top-level window made
// while the event source has no main window asks the source for a native
// window (SDL's, when there is video) and becomes the main window; every
// other window lives only here. Dialog templates and menus are data tables
// registered by id, as resources would be.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/OSEventSource.h"

// Message numbers the windows exchange (besides those of OSEventSource.h).
enum : uint32_t
{
    OSMSG_DESTROY = 0x0002,
    OSMSG_SIZE = 0x0005,        // wParam: OSSIZE_*; lParam: client width, height (OSPackPoint)
    OSMSG_ACTIVATE = 0x0006,    // wParam low word: 0 inactive, 1 active
    OSMSG_SET_FOCUS = 0x0007,   // wParam: the window losing the focus
    OSMSG_KILL_FOCUS = 0x0008,  // wParam: the window receiving the focus
    OSMSG_PAINT = 0x000F,
    OSMSG_ERASE_BACKGROUND = 0x0014,
    OSMSG_NOTIFY = 0x004E,      // lParam: an OSNotifyHeader*
    OSMSG_SYS_COMMAND = 0x0112, // wParam: OSSC_*
    OSMSG_HSCROLL = 0x0114,
    OSMSG_VSCROLL = 0x0115,
    OSMSG_SIZING = 0x0214,
    OSMSG_CAPTURE_CHANGED = 0x0215,
};

enum : uint32_t
{
    OSSIZE_RESTORED = 0,
    OSSIZE_MINIMIZED = 1,
    OSSIZE_MAXIMIZED = 2,
};

// System commands.
enum : uint32_t
{
    OSSC_SIZE = 0xF000,
    OSSC_MINIMIZE = 0xF020,
    OSSC_MAXIMIZE = 0xF030,
    OSSC_NEXTWINDOW = 0xF040,
    OSSC_PREVWINDOW = 0xF050,
    OSSC_CLOSE = 0xF060,
    OSSC_MOUSEMENU = 0xF090,
    OSSC_KEYMENU = 0xF100,
    OSSC_TASKLIST = 0xF130,
};

// Window styles.
enum : uint32_t
{
    OSWS_OVERLAPPED = 0,
    OSWS_POPUP = 0x80000000u,
    OSWS_CHILD = 0x40000000u,
    OSWS_MINIMIZE = 0x20000000u,
    OSWS_VISIBLE = 0x10000000u,
    OSWS_DISABLED = 0x08000000u,
    OSWS_CLIPSIBLINGS = 0x04000000u,
    OSWS_CLIPCHILDREN = 0x02000000u,
    OSWS_MAXIMIZE = 0x01000000u,
    OSWS_CAPTION = 0x00C00000u,
    OSWS_SYSMENU = 0x00080000u,
    OSWS_THICKFRAME = 0x00040000u,
    OSWS_MINIMIZEBOX = 0x00020000u,
    OSWS_MAXIMIZEBOX = 0x00010000u,
    OSWS_OVERLAPPEDWINDOW = 0x00CF0000u,
    OSWS_EX_TOPMOST = 0x00000008u,
};

// Notification codes in a command's high word.
enum : uint32_t
{
    OSBN_CLICKED = 0,
    OSEN_CHANGE = 0x0300,  // an edit's text changed
};

// Commands of a dialog's default buttons.
enum : int
{
    OSID_OK = 1,
    OSID_CANCEL = 2,
};

// The height a menu bar adds below a window's client area.
enum : int { OSMENU_BAR_HEIGHT = 20 };

struct OSRect
{
    int32_t iLeft = 0;
    int32_t iTop = 0;
    int32_t iRight = 0;
    int32_t iBottom = 0;

    int32_t Width() const { return iRight - iLeft; }
    int32_t Height() const { return iBottom - iTop; }
    bool operator==(const OSRect&) const = default;
};

// What a notify message carries.
struct OSNotifyHeader
{
    OSWindowHandle hFrom = nullptr;
    uint64_t uIdFrom = 0;
    int32_t iCode = 0;
};

// One control of a dialog template, in the template's order.
struct OSDialogItem
{
    const char* pszClass;
    const char* pszText;
    int iId;
    uint32_t uStyle;
    OSRect rect;  // in the dialog's client area
};

struct OSDialogTemplate
{
    const char* pszText;
    uint32_t uStyle;
    OSRect rect;
    const OSDialogItem* pItems;
    int iItemCount;
};

// A dialog's procedure: non-zero when it handled the message.
using OSDialogProc = int64_t (*)(OSWindowHandle hDialog, uint32_t uMessage, uint64_t wParam, int64_t lParam);

class OSWindowSystem
{
public:
    // False when the name is taken.
    static bool RegisterClass(const char* pszName, OSWindowProc pProc, int iCursor = OSCURSOR_ARROW);
    static bool IsClassRegistered(const char* pszName);
    // The cursor shape of a class, OSCURSOR_ARROW for an unknown one.
    static int GetClassCursor(const char* pszName);

    // A window of a registered class (an unknown class gives null), at (iX,
    // iY) of the parent's client area, or of the screen without a parent.
    // The class procedure handles its messages until it is replaced.
    static OSWindowHandle CreateWindow(uint32_t uExStyle, const char* pszClass, const char* pszText, uint32_t uStyle,
                                       int iX, int iY, int iWidth, int iHeight, OSWindowHandle hParent,
                                       int iControlId = 0);
    // Destroys the children first; each gets the destroy message.
    static bool DestroyWindow(OSWindowHandle hWindow);
    static bool IsWindow(OSWindowHandle hWindow);
    // Every window, for tests and shutdown.
    static int GetWindowCount();

    // Calls the window's procedure; 0 for no window.
    static int64_t SendMessage(OSWindowHandle hWindow, uint32_t uMessage, uint64_t wParam, int64_t lParam);
    // What a window does with a message nobody handled: nothing.
    static int64_t DefWindowProc(OSWindowHandle hWindow, uint32_t uMessage, uint64_t wParam, int64_t lParam);
    // The procedure of every message the event source dispatches.
    static int64_t DispatchToWindow(OSWindowHandle hWindow, uint32_t uMessage, uint64_t wParam, int64_t lParam);

    static OSWindowProc GetWindowProc(OSWindowHandle hWindow);
    // Returns the procedure replaced.
    static OSWindowProc SetWindowProc(OSWindowHandle hWindow, OSWindowProc pProc);
    static void* GetUserData(OSWindowHandle hWindow);
    static void SetUserData(OSWindowHandle hWindow, void* pData);

    // The class name cut to iSize - 1 bytes; its full length, 0 for no window.
    static int GetClassName(OSWindowHandle hWindow, char* pszBuffer, int iSize);
    static std::string GetText(OSWindowHandle hWindow);
    // A new text of an "Edit" window sends its parent the command message
    // with OSEN_CHANGE, as typing would.
    static bool SetText(OSWindowHandle hWindow, const char* pszText);
    static uint32_t GetStyle(OSWindowHandle hWindow);
    // A native window gains or loses the window system's frame with the
    // caption bits.
    static void SetStyle(OSWindowHandle hWindow, uint32_t uStyle);
    static uint32_t GetExStyle(OSWindowHandle hWindow);
    static int GetControlId(OSWindowHandle hWindow);
    static OSWindowHandle GetParent(OSWindowHandle hWindow);
    // The window itself or its nearest ancestor that is a window of the
    // window system (the event source's, an SDL_Window for the SDL source);
    // null when the window lives in memory only.
    static OSWindowHandle GetNativeWindow(OSWindowHandle hWindow);
    // Front of the Z order first.
    static std::vector<OSWindowHandle> GetChildren(OSWindowHandle hWindow);
    // A direct child by its control id.
    static OSWindowHandle GetDialogItem(OSWindowHandle hDialog, int iId);

    // Screen coordinates.
    static OSRect GetWindowRect(OSWindowHandle hWindow);
    // (0, 0, width, height): windows have no frame of their own.
    static OSRect GetClientRect(OSWindowHandle hWindow);
    // In the parent's client area (the screen without a parent). A new size
    // sends the size message. A native window is moved and sized on the
    // screen first.
    static bool MoveWindow(OSWindowHandle hWindow, int iX, int iY, int iWidth, int iHeight);
    static void ClientToScreen(OSWindowHandle hWindow, int& iX, int& iY);
    static void ScreenToClient(OSWindowHandle hWindow, int& iX, int& iY);
    // The rectangle of a window whose client area is rect: a menu bar
    // adds its height below.
    static OSRect AdjustWindowRect(const OSRect& rect, uint32_t uStyle, bool bMenu);

    static bool IsVisible(OSWindowHandle hWindow);
    static void Show(OSWindowHandle hWindow, bool bShow);
    // Minimising sends the size message with OSSIZE_MINIMIZED.
    static void Minimize(OSWindowHandle hWindow);
    static void Maximize(OSWindowHandle hWindow);
    static void Restore(OSWindowHandle hWindow);
    static bool IsIconic(OSWindowHandle hWindow);
    static bool IsZoomed(OSWindowHandle hWindow);
    static bool IsEnabled(OSWindowHandle hWindow);
    static void Enable(OSWindowHandle hWindow, bool bEnable);
    static void BringToTop(OSWindowHandle hWindow);
    static void SendToBottom(OSWindowHandle hWindow);
    static void SetTopMost(OSWindowHandle hWindow, bool bTopMost);
    // Painted windows, counted: a paint message goes out on Update.
    static void Invalidate(OSWindowHandle hWindow);
    static void Update(OSWindowHandle hWindow);
    static int GetPaintCount(OSWindowHandle hWindow);

    // Sends the kill-focus message to the old window, then the set-focus
    // message to the new one. Returns the old one.
    static OSWindowHandle SetFocus(OSWindowHandle hWindow);
    static OSWindowHandle GetFocus();
    static OSWindowHandle SetCapture(OSWindowHandle hWindow);
    static void ReleaseCapture();
    static OSWindowHandle GetCapture();
    static OSWindowHandle GetForeground();
    static void SetForeground(OSWindowHandle hWindow);

    // Dialog templates and menus, registered by resource id.
    static void RegisterDialog(uint32_t uId, const OSDialogTemplate& dialog);
    static void RegisterMenu(uint32_t uId);
    static bool HasMenu(uint32_t uId);
    // A hidden dialog window (class "#32770") with its controls in template
    // order; the dialog procedure sees the dialog's messages first. Null
    // for an unknown template or an unknown control class; the error is
    // then OSERROR_*.
    static OSWindowHandle CreateDialog(uint32_t uTemplateId, OSWindowHandle hOwner, OSDialogProc pProc);
    static OSWindowHandle GetOwner(OSWindowHandle hWindow);
    // The control after hControl in template order (the first for null),
    // wrapping round; null without controls.
    static OSWindowHandle GetNextGroupItem(OSWindowHandle hDialog, OSWindowHandle hControl);
    // Messages for the dialog or its controls go to them; a key-down of
    // Return becomes command 1, of Escape command 2. False for others.
    static bool IsDialogMessage(OSWindowHandle hDialog, const OSMessage& msg);
    static uint32_t GetLastError();
    static const char* ErrorText(uint32_t uError);
};

enum : uint32_t
{
    OSERROR_NONE = 0,
    OSERROR_RESOURCE_NOT_FOUND = 1813,
    OSERROR_CANNOT_FIND_CLASS = 1407,
};
