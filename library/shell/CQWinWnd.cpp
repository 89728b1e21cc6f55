/*
 * Wraps system windows in objects that form a tree. Attach links a wrapper to its parent and
 * stores it in the window's user data, where SharedWindowProc finds it for each message and calls
 * WindowProc. That turns input into events, passes other messages to the On... handlers and,
 * unless one of them ends the message, finishes in DefaultProc. Size messages start
 * ArrangeChildren, which places children by anchor and measures growth against m_StoredRect. Many
 * methods only forward m_hWnd, so they need Attach first. A parent deletes the children it still
 * has, and a wrapper destroys its window.
 */
#include "library/shell/CQWinWnd.h"

#include <algorithm>
#include <cstring>

#include "library/foundation/CQTexts.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQInput.h"
#include "platform/window/OSWindowSystem.h"

namespace
{
using TRect = CQWnd::TRect;

TRect FromOS(const OSRect& rect)
{
    return {rect.iLeft, rect.iTop, rect.iRight, rect.iBottom};
}

// System messages pack two 16-bit values into one parameter: 0x00030064 has the low word 0x64 and
// the high word 3. The results are unsigned, from 0 to 65535.
uint32_t LowWord(uint64_t uValue)
{
    return static_cast<uint32_t>(uValue & 0xFFFF);
}

uint32_t HighWord(uint64_t uValue)
{
    return static_cast<uint32_t>((uValue >> 16) & 0xFFFF);
}

// The cast checks nothing, so the user data of a window handled here must hold a CQWinWnd or null.
// Null means that no wrapper is attached.
CQWinWnd* WrapperOf(OSWindowHandle hWnd)
{
    return static_cast<CQWinWnd*>(OSWindowSystem::GetUserData(hWnd));
}

// The wrapper class of each control class name, by exact name.
const char* WrapperClassOf(const char* pszClassName)
{
    static const char* const s_aapszNames[][2] = {
        {"SysTreeView32", "CQWinTreeViewWnd"}, {"SysListView32", "CQWinListViewWnd"},
        {"SysTabControl32", "CQWinTabWnd"},    {"Edit", "CQWinEditWnd"},
        {"ComboBox", "CQWinComboWnd"},         {"ListBox", "CQWinListBoxWnd"},
        {"Button", "CQWinButtonWnd"},          {"msctls_trackbar32", "CQWinSliderWnd"},
    };
    for (const auto& names : s_aapszNames)
    {
        if (!strcmp(pszClassName, names[0]))
            return names[1];
    }
    return "CQWinWnd";
}
}  // namespace

CQWinWnd::CQWinWnd() = default;

CQWinWnd::~CQWinWnd()
{
    if (m_hWnd)
    {
        // Cleared first, because destroying a window sends it messages. SharedWindowProc then
        // finds no wrapper and uses the default procedure, instead of calling virtual methods on
        // an object whose derived parts are already gone.
        OSWindowSystem::SetUserData(m_hWnd, nullptr);
        OSWindowSystem::DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    if (m_pParent)
        std::erase(m_pParent->m_Children, this);
    // Each child leaves this list as it goes.
    while (!m_Children.empty())
        delete m_Children.back();
}

TRect CQWinWnd::GetWindowRect()
{
    return FromOS(OSWindowSystem::GetWindowRect(m_hWnd));
}

bool CQWinWnd::Attach(CQWinWnd* pParent, OSWindowHandle hWnd)
{
    m_pParent = pParent;
    m_hWnd = hWnd;
    if (pParent)
        pParent->m_Children.push_back(this);
    std::string strText = OSWindowSystem::GetText(hWnd);
    // A text that starts with "$" is a key: "$OK" is looked up as "OK" and the window shows the
    // result. Without g_Texts the text stays as it is.
    if (!strText.empty() && strText[0] == '$' && g_Texts)
    {
        CQStringW localised;
        g_Texts->GetText(localised, strText.c_str() + 1, 0);
        OSWindowSystem::SetText(hWnd, CQString::FromWide(localised.GetText()).GetText());
    }
    // Set before the procedure is replaced, so that the first message to reach SharedWindowProc
    // already finds its wrapper.
    OSWindowSystem::SetUserData(hWnd, this);
    // The old procedure is kept for DefaultProc. If SharedWindowProc is already installed it must
    // not be saved as the previous one, or DefaultProc would call back into WindowProc without
    // end. A window with FLAG_DIALOG keeps the procedure it has.
    if (!(m_uFlags & FLAG_DIALOG) && OSWindowSystem::GetWindowProc(hWnd) != SharedWindowProc)
        m_pPrevProc = OSWindowSystem::SetWindowProc(hWnd, SharedWindowProc);
    // The starting size from which OffsetChildRect measures the first resize.
    m_StoredRect = GetWindowRect();
    return true;
}

void CQWinWnd::SetStyle(uint32_t uStyle)
{
    OSWindowSystem::SetStyle(m_hWnd, uStyle);
}

uint32_t CQWinWnd::GetStyle()
{
    return OSWindowSystem::GetStyle(m_hWnd);
}

void CQWinWnd::Enable(bool bEnable)
{
    OSWindowSystem::Enable(m_hWnd, bEnable);
}

bool CQWinWnd::IsEnabled()
{
    return OSWindowSystem::IsEnabled(m_hWnd);
}

void CQWinWnd::Move(const TRect& rect)
{
    m_StoredRect = rect;
    OSWindowSystem::MoveWindow(m_hWnd, rect.iLeft, rect.iTop, rect.Width(), rect.Height());
}

TRect CQWinWnd::GetClientRect()
{
    return FromOS(OSWindowSystem::GetClientRect(m_hWnd));
}

// Gives the child's rectangle in this window's client coordinates, shifted by how much this window
// has grown since m_StoredRect. If the width went from 400 to 450, a child from 10 to 60 goes to
// 60 to 110 with ANCHOR_MOVE_X and to 10 to 110 with ANCHOR_STRETCH_X. Each axis is handled alone,
// and moving wins over stretching.
TRect CQWinWnd::OffsetChildRect(CQWinWnd& child, const TRect& window)
{
    TRect rect = child.GetWindowRect();
    ScreenToClient(rect.iLeft, rect.iTop);
    ScreenToClient(rect.iRight, rect.iBottom);
    // The change of this window's right and bottom edges in its own client
    // area (left and top stay 0 there).
    int iDX = window.Width() - m_StoredRect.Width();
    int iDY = window.Height() - m_StoredRect.Height();
    uint32_t uAnchor = child.GetAnchor();
    if (uAnchor & ANCHOR_MOVE_X)
    {
        rect.iLeft += iDX;
        rect.iRight += iDX;
    }
    else if (uAnchor & ANCHOR_STRETCH_X)
        rect.iRight += iDX;
    if (uAnchor & ANCHOR_MOVE_Y)
    {
        rect.iTop += iDY;
        rect.iBottom += iDY;
    }
    else if (uAnchor & ANCHOR_STRETCH_Y)
        rect.iBottom += iDY;
    return rect;
}

// Docks children in list order, each taking a full strip of what the earlier ones left, then gives
// the rest to the fill children. In a client area of 400 by 300, a top child 30 high, a bottom
// child 20 high and a left child 100 wide leave 100, 30, 400, 280 for the fill. Another list order
// gives another layout. Hidden children take no room.
void CQWinWnd::ArrangeChildren()
{
    TRect free = GetClientRect();
    TRect window = GetWindowRect();
    TChildList children = m_Children;  // a move may add or remove children
    for (CQWinWnd* pChild : children)
    {
        if (!pChild->IsVisible())
            continue;
        TRect childWindow = pChild->GetWindowRect();
        int iWidth = childWindow.Width();
        int iHeight = childWindow.Height();
        // Used as it stands for anchors that match no docking case below; the four docking cases
        // overwrite it.
        TRect rect = OffsetChildRect(*pChild, window);
        switch (pChild->GetAnchor())
        {
        // This continues the loop over the children, so the child is not moved at all.
        case ANCHOR_NONE: continue;
        case ANCHOR_LEFT:
            rect = {free.iLeft, free.iTop, free.iLeft + iWidth, free.iBottom};
            free.iLeft += iWidth;
            break;
        case ANCHOR_TOP:
            rect = {free.iLeft, free.iTop, free.iRight, free.iTop + iHeight};
            free.iTop += iHeight;
            break;
        case ANCHOR_RIGHT:
            rect = {free.iRight - iWidth, free.iTop, free.iRight, free.iBottom};
            free.iRight -= iWidth;
            break;
        case ANCHOR_BOTTOM:
            rect = {free.iLeft, free.iBottom - iHeight, free.iRight, free.iBottom};
            free.iBottom -= iHeight;
            break;
        default: break;
        }
        pChild->Move(rect);
    }
    // The offsets are measured from this size from now on.
    m_StoredRect = window;
    // With no room left, fill children get no empty or inverted rectangle.
    if (free.iLeft >= free.iRight || free.iTop >= free.iBottom)
        return;
    for (CQWinWnd* pChild : children)
    {
        // Each fill child gets the same whole rest, so several of them overlap. Popups are left
        // out, as they are not placed inside the client area.
        if (pChild->IsVisible() && pChild->GetAnchor() == ANCHOR_FILL && !pChild->IsPopup())
            pChild->Move(free);
    }
}

// Climbs to the topmost window and lays out from there, since a change in one window can alter the
// room its siblings get. Every window on the way is then invalidated, the topmost first.
void CQWinWnd::Relayout()
{
    if (m_pParent)
        m_pParent->Relayout();
    else
        ArrangeChildren();
    Invalidate(nullptr);
}

void CQWinWnd::ScreenToClient(int& iX, int& iY)
{
    OSWindowSystem::ScreenToClient(m_hWnd, iX, iY);
}

void CQWinWnd::ClientToScreen(int& iX, int& iY)
{
    OSWindowSystem::ClientToScreen(m_hWnd, iX, iY);
}

void CQWinWnd::SetCapture(bool bCapture)
{
    // Releasing names no window, so it is not tied to this one holding the capture.
    if (bCapture)
        OSWindowSystem::SetCapture(m_hWnd);
    else
        OSWindowSystem::ReleaseCapture();
}

void CQWinWnd::SetAnchor(uint32_t uAnchor)
{
    m_StoredRect = GetWindowRect();
    m_uAnchor = uAnchor;
}

void CQWinWnd::SetText(const CQStringW& text)
{
    // Without a window the text is dropped, not kept for a later Attach.
    if (m_hWnd)
        OSWindowSystem::SetText(m_hWnd, CQString::FromWide(text.GetText()).GetText());
}

CQStringW CQWinWnd::GetText()
{
    if (!m_hWnd)
        return CQStringW();
    return CQStringW::FromUtf8(OSWindowSystem::GetText(m_hWnd).c_str());
}

void CQWinWnd::SetFont(void* hFont)
{
    // The handle is only stored here and the window redrawn; no font message is sent to the
    // control.
    m_hFont = hFont;
    Invalidate(nullptr);
}

void CQWinWnd::Show(bool bShow)
{
    OSWindowSystem::Show(m_hWnd, bShow);
}

void CQWinWnd::ShowMaximized()
{
    OSWindowSystem::Maximize(m_hWnd);
}

void CQWinWnd::Minimize()
{
    OSWindowSystem::Minimize(m_hWnd);
}

bool CQWinWnd::IsVisible()
{
    return OSWindowSystem::IsVisible(m_hWnd);
}

bool CQWinWnd::IsPopup()
{
    return (GetStyle() & OSWS_POPUP) != 0;
}

bool CQWinWnd::IsIconic()
{
    return OSWindowSystem::IsIconic(m_hWnd);
}

bool CQWinWnd::IsZoomed()
{
    return OSWindowSystem::IsZoomed(m_hWnd);
}

void CQWinWnd::BringToTop()
{
    OSWindowSystem::BringToTop(m_hWnd);
}

void CQWinWnd::SendToBottom()
{
    OSWindowSystem::SendToBottom(m_hWnd);
}

void CQWinWnd::SetTopMost(bool bTopMost)
{
    OSWindowSystem::SetTopMost(m_hWnd, bTopMost);
}

// The rectangle is ignored: the whole window is marked for redrawing, whatever the caller passes.
void CQWinWnd::Invalidate(const TRect*)
{
    OSWindowSystem::Invalidate(m_hWnd);
}

void CQWinWnd::Update()
{
    OSWindowSystem::Update(m_hWnd);
}

void CQWinWnd::SetFocus()
{
    OSWindowSystem::SetFocus(m_hWnd);
}

void CQWinWnd::SendVScroll(uint64_t wParam, int64_t lParam)
{
    OSWindowSystem::SendMessage(m_hWnd, OSMSG_VSCROLL, wParam, lParam);
}

void CQWinWnd::SendHScroll(uint64_t wParam, int64_t lParam)
{
    OSWindowSystem::SendMessage(m_hWnd, OSMSG_HSCROLL, wParam, lParam);
}

void CQWinWnd::OnCommand(int, int, OSWindowHandle)
{
}

// 0 means not handled and lets WindowProc go on to DefaultProc; any other value becomes the
// message's result.
int64_t CQWinWnd::OnNotify(int, OSNotifyHeader*)
{
    return 0;
}

void CQWinWnd::OnActivate(bool)
{
}

void CQWinWnd::OnSetFocus(CQWinWnd*)
{
}

void CQWinWnd::OnKillFocus(CQWinWnd*)
{
}

void CQWinWnd::OnHScroll(int, int)
{
}

bool CQWinWnd::OnPaint(bool)
{
    return false;
}

// Input is tried first. A message that becomes an input event skips the switch below, while the
// others reach their handler there. In both cases the message normally still goes to DefaultProc,
// so a handler adds to the control's own behaviour; it replaces it only where this method returns
// early.
int64_t CQWinWnd::WindowProc(uint32_t uMessage, uint64_t wParam, int64_t lParam)
{
    CQApp* pApp = CQApp::GetGlobal();
    CQInput* pInput = pApp ? pApp->GetInput() : nullptr;
    // Without an application or its input object no events are made, and mouse and key messages
    // fall through to the switch.
    CQInput::CEvent* pEvent = pInput ? CQInput::EventFromMessage(uMessage, wParam, lParam, m_hWnd, pInput) : nullptr;
    if (pEvent)
    {
        if (m_uFlags & FLAG_POST_INPUT)
        {
            // The pointer's moves are polled once a frame. A button pressed or
            // released away from the last point seen moves it there first, so
            // that the widget under the button gets it, not the one the
            // pointer hovered in the previous frame.
            const uint32_t uId = pEvent->GetId();
            const CQInput::TPoint kLast = pInput->GetMousePos();
            if ((uId == CQInput::MOUSE_LBD || uId == CQInput::MOUSE_LBU || uId == CQInput::MOUSE_RBD ||
                 uId == CQInput::MOUSE_RBU || uId == CQInput::MOUSE_MBD || uId == CQInput::MOUSE_MBU) &&
                (pEvent->m_iX != kLast.x || pEvent->m_iY != kLast.y))
                CQInput::PostEvent(pInput, CQInput::CEvent::ForMouse(pEvent->m_iX, pEvent->m_iY,
                                                                     pEvent->m_iX - kLast.x, pEvent->m_iY - kLast.y));
            // The posted event is not deleted here, unlike in the direct branch below, where it
            // lives only for the call.
            CQInput::PostEvent(pInput, pEvent);
        }
        else
        {
            CQInput::PrepareEvent(pEvent, pInput);
            bool bGoOn = OnInputEvent(pEvent);
            delete pEvent;
            // False from OnInputEvent consumes the message: the control's own procedure does not
            // see it.
            if (!bGoOn)
                return 0;
        }
    }
    else
    {
        switch (uMessage)
        {
        case OSMSG_SIZE:
            // A minimised window has no useful client size, and laying out in it would squeeze the
            // children.
            if (!IsIconic())
                ArrangeChildren();
            break;
        case OSMSG_ACTIVATE: OnActivate(LowWord(wParam) != 0); break;
        // The parameter is the other window in the focus change: the one losing focus here, the
        // one gaining it in the next case. The handler gets null if that window has no wrapper.
        case OSMSG_SET_FOCUS: OnSetFocus(WrapperOf(reinterpret_cast<OSWindowHandle>(wParam))); break;
        case OSMSG_KILL_FOCUS: OnKillFocus(WrapperOf(reinterpret_cast<OSWindowHandle>(wParam))); break;
        case OSMSG_PAINT: OnPaint(false); break;
        case OSMSG_ERASE_BACKGROUND: OnPaint(true); break;
        case OSMSG_NOTIFY:
        {
            OSNotifyHeader* pRecord = reinterpret_cast<OSNotifyHeader*>(lParam);
            // A missing record is passed on as code 0 with a null pointer, so an OnNotify override
            // must allow for null.
            if (int64_t iResult = OnNotify(pRecord ? pRecord->iCode : 0, pRecord))
                return iResult;
            break;
        }
        case OSMSG_COMMAND:
            // The low word is the control or menu id, the high word the notification code, and
            // lParam the control's window, null for a menu.
            OnCommand(static_cast<int>(LowWord(wParam)), static_cast<int>(HighWord(wParam)),
                      reinterpret_cast<OSWindowHandle>(lParam));
            break;
        case OSMSG_SYS_COMMAND:
            switch (wParam)
            {
            // These commands end here with 0, so the default handling, such as opening the window
            // menu from the keyboard, does not take place.
            case OSSC_NEXTWINDOW:
            case OSSC_PREVWINDOW:
            case OSSC_MOUSEMENU:
            case OSSC_KEYMENU:
            case OSSC_TASKLIST: return 0;
            default: break;
            }
            break;
        case OSMSG_HSCROLL:
            OnHScroll(static_cast<int>(LowWord(wParam)), static_cast<int>(HighWord(wParam)));
            break;
        // Sent while the user drags a border; the layout starts again from the topmost window.
        case OSMSG_SIZING: Relayout(); break;
        default: break;
        }
    }
    return DefaultProc(uMessage, wParam, lParam);
}

int64_t CQWinWnd::DefaultProc(uint32_t uMessage, uint64_t wParam, int64_t lParam)
{
    // A subclassed control needs its original procedure to draw and work. There is none if Attach
    // did not replace the procedure, and then the system default is used.
    if (m_pPrevProc)
        return m_pPrevProc(m_hWnd, uMessage, wParam, lParam);
    return OSWindowSystem::DefWindowProc(m_hWnd, uMessage, wParam, lParam);
}

// Makes the wrapper for an existing window, choosing the class by the control's class name, and
// attaches it as a child of this window, which then deletes it in its destructor. A null class
// name gives null.
CQWinWnd* CQWinWnd::WrapChild(const char* pszClassName, OSWindowHandle hWnd)
{
    if (!pszClassName)
        return nullptr;
    // A wrapper class not linked in gives a plain wrapper.
    const char* pszWrapper = WrapperClassOf(pszClassName);
    CQObject* pObject = CreateObjectByName(FindClassByName(pszWrapper) ? pszWrapper : "CQWinWnd");
    CQWinWnd* pWrapper = CQWinWnd::DynamicCast(pObject);
    // The factory returns a plain CQObject, so an object that is not a window wrapper is deleted
    // here and does not leak.
    if (!pWrapper)
    {
        delete pObject;
        return nullptr;
    }
    pWrapper->Attach(this, hWnd);
    return pWrapper;
}

// Shared by the Create methods of several controls. The extra style bits are added to those every
// child control gets. It returns false without a parent or if the system creates no window, and in
// both cases nothing is attached.
bool CQWinWnd::CreateControl(CQWinWnd* pParent, const char* pszClass, const TRect& rect, uint32_t uExtraStyle)
{
    if (!pParent)
        return false;
    uint32_t uStyle = OSWS_CHILD | OSWS_VISIBLE | OSWS_CLIPSIBLINGS | OSWS_CLIPCHILDREN | uExtraStyle;
    OSWindowHandle hWnd = OSWindowSystem::CreateWindow(0, pszClass, "", uStyle, rect.iLeft, rect.iTop, rect.Width(),
                                                       rect.Height(), pParent->GetHandle());
    return hWnd && Attach(pParent, hWnd);
}

// Returns the same wrapper for a window each time: an existing one comes back whatever pParent is,
// and a new one is made under pParent on first use. The result is null if a new one is needed and
// there is no parent or no class name.
CQWinWnd* CQWinWnd::FromHandle(CQWinWnd* pParent, OSWindowHandle hWnd)
{
    if (CQWinWnd* pWrapper = WrapperOf(hWnd))
        return pWrapper;
    char szClass[101];
    if (!pParent || OSWindowSystem::GetClassName(hWnd, szClass, sizeof(szClass)) <= 0)
        return nullptr;
    return pParent->WrapChild(szClass, hWnd);
}

int64_t CQWinWnd::SharedWindowProc(OSWindowHandle hWnd, uint32_t uMessage, uint64_t wParam, int64_t lParam)
{
    // Looked up anew for each message, as windows can get messages before Attach and after the
    // wrapper has gone.
    if (CQWinWnd* pWrapper = WrapperOf(hWnd))
        return pWrapper->WindowProc(uMessage, wParam, lParam);
    return OSWindowSystem::DefWindowProc(hWnd, uMessage, wParam, lParam);
}

int64_t CQWinWnd::SharedDialogProc(OSWindowHandle hWnd, uint32_t uMessage, uint64_t wParam, int64_t lParam)
{
    if (CQWinWnd* pWrapper = WrapperOf(hWnd))
        return pWrapper->WindowProc(uMessage, wParam, lParam);
    // For a dialog procedure 0 means not handled, which leaves the message to the dialog's default
    // processing; DefWindowProc is therefore not called here.
    return 0;
}

QCLASS_REGISTER(CQWinWnd, CQWnd)
