/*
 * Keeps a tree of windows, controls and dialogs in memory and passes messages to their procedures
 * by direct calls. All of it lives in one TState, reached through State(), and handles are
 * resolved by Find, so a call on an unknown handle has a harmless result. A class must be
 * registered before a window of it is created. The first top-level window may be backed by a
 * native window of the current event source: text, frame and position changes are passed on to it,
 * and its own resizes and activations come back through DispatchToWindow.
 */
#include "platform/window/OSWindowSystem.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "platform/window/OSVirtualKey.h"

namespace
{
struct TWindowClass
{
    OSWindowProc pProc;
    int iCursor;
};

// Owned by TState::windows. A pointer from Find survives the creation of other windows but not the
// destruction of this one, which a message handler may cause, so look the window up again after
// sending a message if it is still needed.
struct TWindow
{
    std::string strClass;
    std::string strText;
    // Also the live state: visible, minimised, maximised and disabled are bits here, with no
    // separate flags to keep in step.
    uint32_t uStyle = 0;
    uint32_t uExStyle = 0;
    int iControlId = 0;
    OSRect rect;  // in the parent's client area, or the screen
    // A child is destroyed with its parent and is listed in the parent's children.
    OSWindowHandle hParent = nullptr;
    // Set for dialogs only. It is a loose link: the owner's destruction clears it and leaves the
    // dialog alive.
    OSWindowHandle hOwner = nullptr;
    std::vector<OSWindowHandle> children;  // front of the Z order first
    OSWindowProc pProc = nullptr;
    OSDialogProc pDialogProc = nullptr;
    void* pUserData = nullptr;
    int iPaints = 0;
    bool bDirty = false;
    // True when the handle came from the event source; only then are changes passed on to it.
    bool bNative = false;
};

struct TState
{
    std::map<std::string, TWindowClass> classes;
    std::map<OSWindowHandle, std::unique_ptr<TWindow>> windows;
    std::map<uint32_t, OSDialogTemplate> dialogs;
    std::set<uint32_t> menus;
    OSWindowHandle hFocus = nullptr;
    OSWindowHandle hCapture = nullptr;
    OSWindowHandle hForeground = nullptr;
    // Set on failure and not reset by a later success, so it means something only right after a
    // call has failed.
    uint32_t uLastError = OSERROR_NONE;
};

// The window system's own control classes.
TState MakeState()
{
    // Fills a local object instead of calling RegisterClass, which would enter State() while its
    // static is still being built.
    TState state;
    static const char* const s_apszControls[] = {
        "Button", "ComboBox", "Edit", "ListBox", "Static", "SysTreeView32", "SysListView32", "SysTabControl32",
        "msctls_trackbar32", "msctls_statusbar32", "ToolbarWindow32", "ReBarWindow32",
    };
    for (const char* pszName : s_apszControls)
        state.classes[pszName] = {OSWindowSystem::DefWindowProc, OSCURSOR_ARROW};
    return state;
}

TState& State()
{
    // Built on first use, so code that runs during static initialisation can already register
    // classes.
    static TState s_State = MakeState();
    return s_State;
}

TWindow* Find(OSWindowHandle hWindow)
{
    if (!hWindow)
        return nullptr;
    auto it = State().windows.find(hWindow);
    return it == State().windows.end() ? nullptr : it->second.get();
}

// Not in the class table: CreateWindow knows it by name and gives such windows DialogManagerProc.
const char* const DIALOG_CLASS = "#32770";

// The dialog manager: the dialog's own procedure first.
int64_t DialogManagerProc(OSWindowHandle hWindow, uint32_t uMessage, uint64_t wParam, int64_t lParam)
{
    TWindow* pWindow = Find(hWindow);
    // Until CreateDialog has stored the procedure, or if it was given none, messages are answered
    // with 0.
    if (pWindow && pWindow->pDialogProc)
        return pWindow->pDialogProc(hWindow, uMessage, wParam, lParam);
    return 0;
}

// Sends the stored size with the given kind. The window has no separate frame, so the whole
// rectangle counts as client area.
void SendSize(OSWindowHandle hWindow, uint32_t uKind)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return;
    OSWindowSystem::SendMessage(hWindow, OSMSG_SIZE, uKind,
                                OSPackPoint(pWindow->rect.Width(), pWindow->rect.Height()));
}

// Climbs the parent links, moving hWindow along with pWindow. The window itself counts as within,
// and a null parent ends the loop. Owners are not followed.
bool IsWithin(OSWindowHandle hWindow, OSWindowHandle hAncestor)
{
    for (TWindow* pWindow = Find(hWindow); pWindow; pWindow = Find(hWindow = pWindow->hParent))
    {
        if (hWindow == hAncestor)
            return true;
    }
    return false;
}
}  // namespace

bool OSWindowSystem::RegisterClass(const char* pszName, OSWindowProc pProc, int iCursor)
{
    // A name already taken is refused and its first registration kept, which also protects the
    // built-in control classes.
    if (!pszName || State().classes.count(pszName))
        return false;
    State().classes[pszName] = {pProc, iCursor};
    return true;
}

bool OSWindowSystem::IsClassRegistered(const char* pszName)
{
    return pszName && State().classes.count(pszName) != 0;
}

int OSWindowSystem::GetClassCursor(const char* pszName)
{
    auto it = pszName ? State().classes.find(pszName) : State().classes.end();
    return it == State().classes.end() ? OSCURSOR_ARROW : it->second.iCursor;
}

// Sends no message, so the procedure hears of the window only through later calls such as Show. On
// failure nothing has been added to the state.
OSWindowHandle OSWindowSystem::CreateWindow(uint32_t uExStyle, const char* pszClass, const char* pszText,
                                            uint32_t uStyle, int iX, int iY, int iWidth, int iHeight,
                                            OSWindowHandle hParent, int iControlId)
{
    TState& state = State();
    auto itClass = pszClass ? state.classes.find(pszClass) : state.classes.end();
    bool bDialog = pszClass && !strcmp(pszClass, DIALOG_CLASS);
    // An unknown parent fails with the same error code as an unknown class.
    if ((itClass == state.classes.end() && !bDialog) || (hParent && !Find(hParent)))
    {
        state.uLastError = OSERROR_CANNOT_FIND_CLASS;
        return nullptr;
    }
    auto pWindow = std::make_unique<TWindow>();
    pWindow->strClass = pszClass;
    pWindow->strText = pszText ? pszText : "";
    pWindow->uStyle = uStyle;
    pWindow->uExStyle = uExStyle;
    pWindow->iControlId = iControlId;
    // Stored as edges, not sizes: 300 by 200 at (10, 20) becomes {10, 20, 310, 220}.
    pWindow->rect = {iX, iY, iX + iWidth, iY + iHeight};
    pWindow->hParent = hParent;
    // Copied from the class, so SetWindowProc can later change this window alone.
    pWindow->pProc = bDialog ? DialogManagerProc : itClass->second.pProc;

    OSWindowHandle hWindow = nullptr;
    OSEventSource* pSource = OSEventSource::GetCurrent();
    // Only a window without parent that is no dialog can become the main window, and only while
    // the event source has none.
    bool bMain = !hParent && !bDialog && pSource && !pSource->GetMainWindow();
    if (bMain)
    {
        hWindow = pSource->CreateNativeWindow(pWindow->strText.c_str(), iX, iY, iWidth, iHeight);
        pWindow->bNative = hWindow != nullptr;
    }
    // Without a native window the record's own address serves as handle. It is unique while the
    // window lives and stays the same when the unique_ptr moves into the map.
    if (!hWindow)
        hWindow = reinterpret_cast<OSWindowHandle>(pWindow.get());
    // The source may already have made its new window the main one. If not, or if it gave no
    // native window, the handle is recorded here, so that a second top-level window does not
    // become main as well.
    if (bMain && pSource->GetMainWindow() != hWindow)
        pSource->SetMainWindow(hWindow);
    state.windows[hWindow] = std::move(pWindow);
    // Done after the map owns the record. A new child starts at the front of the Z order.
    if (TWindow* pParent = Find(hParent))
        pParent->children.insert(pParent->children.begin(), hWindow);
    return hWindow;
}

bool OSWindowSystem::DestroyWindow(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return false;
    // Children go first, so their destroy messages come before the parent's. Each call removes the
    // child from this list, which ends the loop; the front is read anew each time because handlers
    // may change the list.
    while (!pWindow->children.empty())
        DestroyWindow(pWindow->children.front());
    // Sent while the window is still registered, so its handler can still read the text, user data
    // and parent.
    SendMessage(hWindow, OSMSG_DESTROY, 0, 0);
    pWindow = Find(hWindow);  // the destroy handler may have destroyed it already
    if (!pWindow)
        return true;
    // From here each reference to the handle is dropped before the record is freed. Focus and
    // capture are cleared silently, without a message to the dying window.
    TState& state = State();
    if (TWindow* pParent = Find(pWindow->hParent))
        std::erase(pParent->children, hWindow);
    if (state.hFocus == hWindow)
        state.hFocus = nullptr;
    if (state.hCapture == hWindow)
        state.hCapture = nullptr;
    if (state.hForeground == hWindow)
        state.hForeground = nullptr;
    // Windows it owned live on without an owner.
    for (auto& entry : state.windows)
    {
        if (entry.second->hOwner == hWindow)
            entry.second->hOwner = nullptr;
    }
    OSEventSource* pSource = OSEventSource::GetCurrent();
    // Clearing the main window lets the next top-level window take its place; only a window that
    // has a native one asks the source to destroy it.
    if (pSource && pSource->GetMainWindow() == hWindow)
    {
        if (pWindow->bNative)
            pSource->DestroyNativeWindow(hWindow);
        pSource->SetMainWindow(nullptr);
    }
    // Frees the record, so pWindow must not be used after this.
    state.windows.erase(hWindow);
    return true;
}

bool OSWindowSystem::IsWindow(OSWindowHandle hWindow)
{
    return Find(hWindow) != nullptr;
}

// Counts children and dialogs as well as top-level windows.
int OSWindowSystem::GetWindowCount()
{
    return static_cast<int>(State().windows.size());
}

// Calls the procedure directly and returns its answer. An unknown window gives 0, which is also
// the default answer, so the result does not show whether anyone was there.
int64_t OSWindowSystem::SendMessage(OSWindowHandle hWindow, uint32_t uMessage, uint64_t wParam, int64_t lParam)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return 0;
    // A class or SetWindowProc may have supplied a null procedure.
    if (!pWindow->pProc)
        return DefWindowProc(hWindow, uMessage, wParam, lParam);
    return pWindow->pProc(hWindow, uMessage, wParam, lParam);
}

// Answers 0 and does nothing else: a close request, for one, leaves the window standing unless its
// procedure acts.
int64_t OSWindowSystem::DefWindowProc(OSWindowHandle, uint32_t, uint64_t, int64_t)
{
    return 0;
}

// For messages that come from the window system. Unlike SendMessage it first brings the record
// into line with what already happened to the native window: the size and minimised bit on
// OSMSG_SIZE, the foreground on OSMSG_ACTIVATE.
int64_t OSWindowSystem::DispatchToWindow(OSWindowHandle hWindow, uint32_t uMessage, uint64_t wParam, int64_t lParam)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return 0;
    // The window system resized or minimised the native window itself.
    if (uMessage == OSMSG_SIZE && pWindow->bNative)
    {
        if (wParam == OSSIZE_MINIMIZED)
            pWindow->uStyle |= OSWS_MINIMIZE;
        else
        {
            pWindow->uStyle &= ~OSWS_MINIMIZE;
            // The low 16 bits are the width and the next 16 the height, while the top left corner
            // stays. For 0x02580320 that is 800 by 600, so a left edge of 100 gives a right edge
            // of 900.
            pWindow->rect.iRight = pWindow->rect.iLeft + static_cast<int16_t>(lParam & 0xFFFF);
            pWindow->rect.iBottom = pWindow->rect.iTop + static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        }
    }
    else if (uMessage == OSMSG_ACTIVATE && pWindow->bNative)
        State().hForeground = (wParam & 0xFFFF) ? hWindow : nullptr;
    // Sent after the update, so a handler that asks for the client size or IsIconic sees the new
    // state.
    return SendMessage(hWindow, uMessage, wParam, lParam);
}

OSWindowProc OSWindowSystem::GetWindowProc(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow ? pWindow->pProc : nullptr;
}

OSWindowProc OSWindowSystem::SetWindowProc(OSWindowHandle hWindow, OSWindowProc pProc)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return nullptr;
    // Returned so that a replacement procedure can pass on what it does not handle.
    OSWindowProc pOld = pWindow->pProc;
    pWindow->pProc = pProc;
    return pOld;
}

void* OSWindowSystem::GetUserData(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow ? pWindow->pUserData : nullptr;
}

void OSWindowSystem::SetUserData(OSWindowHandle hWindow, void* pData)
{
    // The pointer is only stored; destroying the window does not free what it points to.
    if (TWindow* pWindow = Find(hWindow))
        pWindow->pUserData = pData;
}

int OSWindowSystem::GetClassName(OSWindowHandle hWindow, char* pszBuffer, int iSize)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow || !pszBuffer || iSize <= 0)
        return 0;
    // One byte is kept for the terminator: an 8-byte buffer receives "SysList" of "SysListView32".
    size_t uCopy = std::min(pWindow->strClass.size(), static_cast<size_t>(iSize - 1));
    memcpy(pszBuffer, pWindow->strClass.data(), uCopy);
    pszBuffer[uCopy] = 0;
    return static_cast<int>(pWindow->strClass.size());
}

std::string OSWindowSystem::GetText(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow ? pWindow->strText : std::string();
}

bool OSWindowSystem::SetText(OSWindowHandle hWindow, const char* pszText)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return false;
    std::string strText = pszText ? pszText : "";
    // Compared before the move below, which empties strText.
    bool bChanged = strText != pWindow->strText;
    pWindow->strText = std::move(strText);
    if (pWindow->bNative)
    {
        if (OSEventSource* pSource = OSEventSource::GetCurrent())
            pSource->SetNativeWindowText(hWindow, pWindow->strText.c_str());
    }
    // Only an edit control with a parent reports a change, and only a real one, so a handler that
    // sets the same text again does not call itself without end.
    if (bChanged && pWindow->hParent && pWindow->strClass == "Edit")
    {
        // The notification goes in the upper half and the control's id in the lower. The cast to
        // 16 bits keeps a negative id, such as -1 (0xFFFF), out of the notification's bits.
        uint64_t wParam = static_cast<uint64_t>(OSEN_CHANGE) << 16 | static_cast<uint16_t>(pWindow->iControlId);
        SendMessage(pWindow->hParent, OSMSG_COMMAND, wParam, reinterpret_cast<int64_t>(hWindow));
    }
    return true;
}

uint32_t OSWindowSystem::GetStyle(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow ? pWindow->uStyle : 0;
}

void OSWindowSystem::SetStyle(OSWindowHandle hWindow, uint32_t uStyle)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return;
    // The frame counts only when all bits of OSWS_CAPTION are set, hence the comparison with the
    // full mask. The old state is read before the style is replaced, so that the native window is
    // touched only when the frame really changes.
    const bool bFramedBefore = (pWindow->uStyle & OSWS_CAPTION) == OSWS_CAPTION;
    pWindow->uStyle = uStyle;
    const bool bFramed = (uStyle & OSWS_CAPTION) == OSWS_CAPTION;
    OSEventSource* pSource = OSEventSource::GetCurrent();
    if (pWindow->bNative && pSource && bFramed != bFramedBefore)
        pSource->SetNativeWindowFramed(hWindow, bFramed);
}

uint32_t OSWindowSystem::GetExStyle(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow ? pWindow->uExStyle : 0;
}

int OSWindowSystem::GetControlId(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow ? pWindow->iControlId : 0;
}

OSWindowHandle OSWindowSystem::GetParent(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow ? pWindow->hParent : nullptr;
}

// The nearest native window, starting with the window itself. A dialog has no parent and its owner
// is not followed, so the search from a dialog or its controls gives null.
OSWindowHandle OSWindowSystem::GetNativeWindow(OSWindowHandle hWindow)
{
    for (TWindow* pWindow = Find(hWindow); pWindow; pWindow = Find(hWindow = pWindow->hParent))
    {
        if (pWindow->bNative)
            return hWindow;
    }
    return nullptr;
}

std::vector<OSWindowHandle> OSWindowSystem::GetChildren(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    // A copy, front of the Z order first, so the caller may destroy or reorder the children while
    // walking it.
    return pWindow ? pWindow->children : std::vector<OSWindowHandle>();
}

OSWindowHandle OSWindowSystem::GetDialogItem(OSWindowHandle hDialog, int iId)
{
    TWindow* pDialog = Find(hDialog);
    if (!pDialog)
        return nullptr;
    for (OSWindowHandle hChild : pDialog->children)
    {
        // The lookup needs no null check because DestroyWindow takes a window out of its parent's
        // list before freeing it. Only direct children are searched, and for a repeated id the
        // frontmost wins.
        if (Find(hChild)->iControlId == iId)
            return hChild;
    }
    return nullptr;
}

OSRect OSWindowSystem::GetWindowRect(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return OSRect();
    OSRect rect = pWindow->rect;
    // The rectangle is relative to the parent, so both corners move by the parent's origin and the
    // size stays. Without a parent it already is in screen coordinates.
    ClientToScreen(pWindow->hParent, rect.iLeft, rect.iTop);
    ClientToScreen(pWindow->hParent, rect.iRight, rect.iBottom);
    return rect;
}

OSRect OSWindowSystem::GetClientRect(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow ? OSRect{0, 0, pWindow->rect.Width(), pWindow->rect.Height()} : OSRect();
}

bool OSWindowSystem::MoveWindow(OSWindowHandle hWindow, int iX, int iY, int iWidth, int iHeight)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return false;
    // Worked out before the rectangle is overwritten. A move without a change of size sends no
    // message.
    bool bResized = pWindow->rect.Width() != iWidth || pWindow->rect.Height() != iHeight;
    if (pWindow->bNative)
    {
        if (OSEventSource* pSource = OSEventSource::GetCurrent())
            pSource->MoveNativeWindow(hWindow, iX, iY, iWidth, iHeight);
    }
    // Stored before SendSize, which reads the new size from here.
    pWindow->rect = {iX, iY, iX + iWidth, iY + iHeight};
    if (bResized)
        SendSize(hWindow, OSSIZE_RESTORED);
    return true;
}

void OSWindowSystem::ClientToScreen(OSWindowHandle hWindow, int& iX, int& iY)
{
    // Adds the offsets of the window and its parents. For a child at (10, 20) in a window at (100,
    // 50), the point (1, 2) becomes (111, 72). An unknown or null window leaves the point as it
    // is.
    for (TWindow* pWindow = Find(hWindow); pWindow; pWindow = Find(pWindow->hParent))
    {
        iX += pWindow->rect.iLeft;
        iY += pWindow->rect.iTop;
    }
}

void OSWindowSystem::ScreenToClient(OSWindowHandle hWindow, int& iX, int& iY)
{
    // The client area's origin on the screen is found by converting (0, 0), then taken off: the
    // reverse of ClientToScreen.
    int iOriginX = 0, iOriginY = 0;
    ClientToScreen(hWindow, iOriginX, iOriginY);
    iX -= iOriginX;
    iY -= iOriginY;
}

OSRect OSWindowSystem::AdjustWindowRect(const OSRect& rect, uint32_t, bool bMenu)
{
    OSRect adjusted = rect;
    // No borders or caption are modelled, so the style is ignored and only a menu bar adds height,
    // at the bottom edge.
    if (bMenu)
        adjusted.iBottom += OSMENU_BAR_HEIGHT;
    return adjusted;
}

bool OSWindowSystem::IsVisible(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    // Reads the window's own bit only; a child of a hidden parent can still count as visible.
    return pWindow && (pWindow->uStyle & OSWS_VISIBLE);
}

void OSWindowSystem::Show(OSWindowHandle hWindow, bool bShow)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return;
    // Read before the bit changes: only going from hidden to shown sends a size. Showing a visible
    // window again or hiding it sends nothing.
    bool bWasVisible = (pWindow->uStyle & OSWS_VISIBLE) != 0;
    if (bShow)
        pWindow->uStyle |= OSWS_VISIBLE;
    else
        pWindow->uStyle &= ~OSWS_VISIBLE;
    // A window shown for the first time learns its size.
    if (bShow && !bWasVisible)
        SendSize(hWindow, OSSIZE_RESTORED);
}

void OSWindowSystem::Minimize(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return;
    // Minimised and maximised exclude each other. The rectangle is left alone, so the message
    // carries the stored size and Restore needs no saved copy.
    pWindow->uStyle = (pWindow->uStyle | OSWS_MINIMIZE) & ~OSWS_MAXIMIZE;
    SendSize(hWindow, OSSIZE_MINIMIZED);
}

void OSWindowSystem::Maximize(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return;
    // Also makes the window visible. The size sent is again the stored one.
    pWindow->uStyle = (pWindow->uStyle | OSWS_MAXIMIZE | OSWS_VISIBLE) & ~OSWS_MINIMIZE;
    SendSize(hWindow, OSSIZE_MAXIMIZED);
}

void OSWindowSystem::Restore(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return;
    // Clears both bits, so one call undoes either state.
    pWindow->uStyle &= ~(OSWS_MINIMIZE | OSWS_MAXIMIZE);
    SendSize(hWindow, OSSIZE_RESTORED);
}

bool OSWindowSystem::IsIconic(OSWindowHandle hWindow)
{
    return (GetStyle(hWindow) & OSWS_MINIMIZE) != 0;
}

bool OSWindowSystem::IsZoomed(OSWindowHandle hWindow)
{
    return (GetStyle(hWindow) & OSWS_MAXIMIZE) != 0;
}

bool OSWindowSystem::IsEnabled(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow && !(pWindow->uStyle & OSWS_DISABLED);
}

void OSWindowSystem::Enable(OSWindowHandle hWindow, bool bEnable)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return;
    // Only records the state: SendMessage does not look at it and still reaches a disabled window.
    if (bEnable)
        pWindow->uStyle &= ~OSWS_DISABLED;
    else
        pWindow->uStyle |= OSWS_DISABLED;
}

void OSWindowSystem::BringToTop(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    TWindow* pParent = pWindow ? Find(pWindow->hParent) : nullptr;
    // The Z order exists only among the children of one parent, so a top-level window is left as
    // it is.
    if (!pParent)
        return;
    std::erase(pParent->children, hWindow);
    pParent->children.insert(pParent->children.begin(), hWindow);
}

void OSWindowSystem::SendToBottom(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    TWindow* pParent = pWindow ? Find(pWindow->hParent) : nullptr;
    if (!pParent)
        return;
    std::erase(pParent->children, hWindow);
    pParent->children.push_back(hWindow);
}

void OSWindowSystem::SetTopMost(OSWindowHandle hWindow, bool bTopMost)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow)
        return;
    // Sets the style bit only; the order in the parent's list does not change.
    if (bTopMost)
        pWindow->uExStyle |= OSWS_EX_TOPMOST;
    else
        pWindow->uExStyle &= ~OSWS_EX_TOPMOST;
}

void OSWindowSystem::Invalidate(OSWindowHandle hWindow)
{
    if (TWindow* pWindow = Find(hWindow))
        pWindow->bDirty = true;
}

void OSWindowSystem::Update(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    if (!pWindow || !pWindow->bDirty)
        return;
    // Cleared before the message goes out, so that an Invalidate from within the paint handler is
    // kept for the next Update.
    pWindow->bDirty = false;
    ++pWindow->iPaints;
    SendMessage(hWindow, OSMSG_PAINT, 0, 0);
}

int OSWindowSystem::GetPaintCount(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow ? pWindow->iPaints : 0;
}

OSWindowHandle OSWindowSystem::SetFocus(OSWindowHandle hWindow)
{
    TState& state = State();
    OSWindowHandle hOld = state.hFocus;
    // An unknown window changes nothing; null is accepted and takes the focus away.
    if (hWindow && !Find(hWindow))
        return hOld;
    if (hOld == hWindow)
        return hOld;
    // Changed before any message, so both handlers already see the new focus through GetFocus.
    state.hFocus = hWindow;
    if (hOld)
        SendMessage(hOld, OSMSG_KILL_FOCUS, reinterpret_cast<uint64_t>(hWindow), 0);
    // The handler above may have moved the focus or destroyed the new window. Then this window no
    // longer holds the focus and must not be told that it gained it.
    if (hWindow && state.hFocus == hWindow)
        SendMessage(hWindow, OSMSG_SET_FOCUS, reinterpret_cast<uint64_t>(hOld), 0);
    return hOld;
}

OSWindowHandle OSWindowSystem::GetFocus()
{
    return State().hFocus;
}

OSWindowHandle OSWindowSystem::SetCapture(OSWindowHandle hWindow)
{
    TState& state = State();
    OSWindowHandle hOld = state.hCapture;
    // Null or an unknown window releases the capture. The old holder is told only if it loses it,
    // after the change, with the new holder in lParam.
    state.hCapture = Find(hWindow) ? hWindow : nullptr;
    if (hOld && hOld != state.hCapture)
        SendMessage(hOld, OSMSG_CAPTURE_CHANGED, 0, reinterpret_cast<int64_t>(state.hCapture));
    return hOld;
}

void OSWindowSystem::ReleaseCapture()
{
    SetCapture(nullptr);
}

OSWindowHandle OSWindowSystem::GetCapture()
{
    return State().hCapture;
}

OSWindowHandle OSWindowSystem::GetForeground()
{
    return State().hForeground;
}

void OSWindowSystem::SetForeground(OSWindowHandle hWindow)
{
    // Records the window without sending an activation message.
    State().hForeground = Find(hWindow) ? hWindow : nullptr;
}

void OSWindowSystem::RegisterDialog(uint32_t uId, const OSDialogTemplate& dialog)
{
    // A template registered again under the same id replaces the former one.
    State().dialogs[uId] = dialog;
}

void OSWindowSystem::RegisterMenu(uint32_t uId)
{
    State().menus.insert(uId);
}

bool OSWindowSystem::HasMenu(uint32_t uId)
{
    return State().menus.count(uId) != 0;
}

OSWindowHandle OSWindowSystem::CreateDialog(uint32_t uTemplateId, OSWindowHandle hOwner, OSDialogProc pProc)
{
    TState& state = State();
    auto it = state.dialogs.find(uTemplateId);
    if (it == state.dialogs.end())
    {
        state.uLastError = OSERROR_RESOURCE_NOT_FOUND;
        return nullptr;
    }
    const OSDialogTemplate& dialog = it->second;
    // All control classes are checked before anything is created, so that a missing one leaves no
    // half-built dialog behind.
    for (int i = 0; i < dialog.iItemCount; ++i)
    {
        if (!IsClassRegistered(dialog.pItems[i].pszClass))
        {
            state.uLastError = OSERROR_CANNOT_FIND_CLASS;
            return nullptr;
        }
    }
    const OSRect& rect = dialog.rect;
    // Created hidden whatever the template says, so the caller must call Show once the dialog is
    // set up. It has no parent, so its rectangle is in screen coordinates.
    OSWindowHandle hDialog = CreateWindow(0, DIALOG_CLASS, dialog.pszText, dialog.uStyle & ~OSWS_VISIBLE,
                                          rect.iLeft, rect.iTop, rect.Width(), rect.Height(), nullptr);
    TWindow* pDialog = Find(hDialog);
    // CreateWindow accepts the dialog class without a parent, so pDialog is not null here. An
    // unknown owner is stored as none.
    pDialog->hOwner = Find(hOwner) ? hOwner : nullptr;
    pDialog->pDialogProc = pProc;
    // Controls are kept in template order (the Z order of a dialog).
    for (int i = 0; i < dialog.iItemCount; ++i)
    {
        const OSDialogItem& item = dialog.pItems[i];
        OSWindowHandle hItem = CreateWindow(0, item.pszClass, item.pszText, item.uStyle | OSWS_CHILD, item.rect.iLeft,
                                            item.rect.iTop, item.rect.Width(), item.rect.Height(), hDialog, item.iId);
        // CreateWindow puts a new child at the front, which would reverse the template. Moving
        // each one to the back leaves items A, B, C in that order.
        std::erase(pDialog->children, hItem);
        pDialog->children.push_back(hItem);
    }
    return hDialog;
}

OSWindowHandle OSWindowSystem::GetOwner(OSWindowHandle hWindow)
{
    TWindow* pWindow = Find(hWindow);
    return pWindow ? pWindow->hOwner : nullptr;
}

OSWindowHandle OSWindowSystem::GetNextGroupItem(OSWindowHandle hDialog, OSWindowHandle hControl)
{
    TWindow* pDialog = Find(hDialog);
    if (!pDialog || pDialog->children.empty())
        return nullptr;
    auto it = std::find(pDialog->children.begin(), pDialog->children.end(), hControl);
    // The last control wraps round to the first, and so does a control that is not in the dialog.
    // The increment runs only when the control was found.
    if (it == pDialog->children.end() || ++it == pDialog->children.end())
        return pDialog->children.front();
    return *it;
}

bool OSWindowSystem::IsDialogMessage(OSWindowHandle hDialog, const OSMessage& msg)
{
    // Only messages for the dialog or something inside it are taken; for others false tells the
    // caller to dispatch them as usual.
    if (!Find(hDialog) || !IsWithin(msg.hWindow, hDialog))
        return false;
    if (msg.uMessage == OSMSG_KEY_DOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE))
    {
        // Enter and Escape go to the dialog as OK and Cancel, whichever control they were meant
        // for, and that control does not see the key.
        SendMessage(hDialog, OSMSG_COMMAND, msg.wParam == VK_RETURN ? OSID_OK : OSID_CANCEL, 0);
        return true;
    }
    // Delivered here, so after true the caller must not dispatch the message again.
    SendMessage(msg.hWindow, msg.uMessage, msg.wParam, msg.lParam);
    return true;
}

uint32_t OSWindowSystem::GetLastError()
{
    return State().uLastError;
}

const char* OSWindowSystem::ErrorText(uint32_t uError)
{
    switch (uError)
    {
    case OSERROR_NONE: return "The operation completed successfully.";
    case OSERROR_RESOURCE_NOT_FOUND: return "The specified resource type cannot be found.";
    case OSERROR_CANNOT_FIND_CLASS: return "Cannot find window class.";
    default: return "Unknown error.";
    }
}
