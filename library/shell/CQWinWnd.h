#pragma once
// An engine object wrapping one window of the window system: a parent, an
// owned list of child wrappers, a docking layout of the children and
// handlers of the messages the program reacts to. Every wrapped window's
// messages go through one shared procedure that finds the wrapper in the
// window's user data. Windows made elsewhere (a dialog's controls) are
// subclassed and wrapped by their class name.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/shell/CQWnd.h"

struct OSWindow;
struct OSNotifyHeader;
using OSWindowHandle = OSWindow*;
using OSWindowProcPtr = int64_t (*)(OSWindow*, uint32_t, uint64_t, int64_t);

class CQWinWnd : public CQWnd
{
    QCLASS_DECLARE(CQWinWnd)

public:
    using TChildList = std::vector<CQWinWnd*, CQSTLAllocator<CQWinWnd*>>;

    enum : uint32_t
    {
        FLAG_POST_INPUT = 0x01,  // input events go to the event manager
        FLAG_DIALOG = 0x02,      // a dialog: not subclassed
    };
    enum : uint32_t
    {
        ANCHOR_NONE = 0,
        ANCHOR_LEFT = 1,
        ANCHOR_TOP = 2,
        ANCHOR_RIGHT = 3,
        ANCHOR_BOTTOM = 4,
        ANCHOR_FILL = 5,
        // Follow the parent's size change: both edges, or the far edge only.
        ANCHOR_MOVE_X = 0x10,
        ANCHOR_MOVE_Y = 0x20,
        ANCHOR_STRETCH_X = 0x40,
        ANCHOR_STRETCH_Y = 0x80,
        ANCHOR_DOCK_MASK = 0x0F,
    };

    CQWinWnd();
    // Clears the user data and destroys the window, leaves the parent's
    // list, then deletes the children.
    ~CQWinWnd() override;
    CQWinWnd(const CQWinWnd&) = delete;
    CQWinWnd& operator=(const CQWinWnd&) = delete;

    // Screen coordinates.
    TRect GetWindowRect() override;
    virtual bool Attach(CQWinWnd* pParent, OSWindowHandle hWnd);
    virtual void SetStyle(uint32_t uStyle);
    virtual uint32_t GetStyle();
    virtual void Enable(bool bEnable);
    virtual bool IsEnabled();
    // In the parent's client coordinates; stored as the stored rectangle.
    virtual void Move(const TRect& rect);
    virtual TRect GetClientRect();
    virtual void ArrangeChildren();
    virtual void Relayout();
    virtual void ScreenToClient(int& iX, int& iY);
    virtual void ClientToScreen(int& iX, int& iY);
    virtual void SetCapture(bool bCapture);
    virtual uint32_t GetAnchor() { return m_uAnchor; }
    virtual void SetAnchor(uint32_t uAnchor);
    virtual void SetText(const CQStringW& text);
    virtual CQStringW GetText();
    virtual void* GetFont() { return m_hFont; }
    virtual void SetFont(void* hFont);
    virtual void Show(bool bShow);
    virtual void ShowMaximized();
    virtual void Minimize();
    virtual bool IsVisible();
    virtual bool IsPopup();
    virtual bool IsIconic();
    virtual bool IsZoomed();
    virtual void BringToTop();
    virtual void SendToBottom();
    virtual void SetTopMost(bool bTopMost);
    virtual void Invalidate(const TRect* pRect);
    virtual void Update();
    virtual void SetFocus();
    virtual void SendVScroll(uint64_t wParam, int64_t lParam);
    virtual void SendHScroll(uint64_t wParam, int64_t lParam);
    virtual void OnCommand(int iId, int iCode, OSWindowHandle hControl);
    virtual int64_t OnNotify(int iCode, OSNotifyHeader* pRecord);
    virtual void OnActivate(bool bActive);
    virtual void OnSetFocus(CQWinWnd* pLosing);
    virtual void OnKillFocus(CQWinWnd* pReceiving);
    virtual void OnHScroll(int iCode, int iPosition);
    virtual bool OnPaint(bool bErase);
    virtual int64_t WindowProc(uint32_t uMessage, uint64_t wParam, int64_t lParam);
    virtual int64_t DefaultProc(uint32_t uMessage, uint64_t wParam, int64_t lParam);
    // The wrapper for a window of that class, attached with this window as
    // parent; null when it cannot be made.
    virtual CQWinWnd* WrapChild(const char* pszClassName, OSWindowHandle hWnd);

    // The wrapper in the window's user data, else a new one by its class.
    static CQWinWnd* FromHandle(CQWinWnd* pParent, OSWindowHandle hWnd);
    static int64_t SharedWindowProc(OSWindowHandle hWnd, uint32_t uMessage, uint64_t wParam, int64_t lParam);
    // 0 (not handled) for a dialog without a wrapper.
    static int64_t SharedDialogProc(OSWindowHandle hWnd, uint32_t uMessage, uint64_t wParam, int64_t lParam);

    OSWindowHandle GetHandle() const { return m_hWnd; }
    CQWinWnd* GetParent() const { return m_pParent; }
    const TChildList& GetChildren() const { return m_Children; }
    uint32_t GetFlags() const { return m_uFlags; }
    const TRect& GetStoredRect() const { return m_StoredRect; }

protected:
    OSWindowHandle m_hWnd = nullptr;
    CQWinWnd* m_pParent = nullptr;
    TChildList m_Children;
    uint32_t m_uFlags = 0;
    TRect m_StoredRect = {0, 0, -1, -1};
    uint32_t m_uAnchor = ANCHOR_NONE;
    OSWindowProcPtr m_pPrevProc = nullptr;
    void* m_hFont = nullptr;

    // A visible child control of that class with an empty title, attached
    // to the parent: what the controls' Create operations share.
    bool CreateControl(CQWinWnd* pParent, const char* pszClass, const TRect& rect, uint32_t uExtraStyle);

private:
    // The child's rectangle in this window's client area, moved by the
    // offset bits of its anchor.
    TRect OffsetChildRect(CQWinWnd& child, const TRect& window);
};
