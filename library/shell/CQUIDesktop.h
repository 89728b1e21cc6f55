#pragma once
// The root of the widget toolkit: the top windows (parentless widgets) in
// z-order, the id map, the per-frame updatable list and the input dispatch by
// mouse capture, keyboard focus and the widget under the mouse. Widget
// rectangles live in the desktop's virtual space; input arrives in screen
// pixels of its render window.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "library/foundation/CQEvent.h"
#include "library/foundation/CQObject.h"

class CQUITransition;
class CQWinWnd;
class CQWndUI;
class CQUIDesktop;

// The desktop's event member: every event goes to DispatchInput.
class CQUIDesktopSink : public CQEventSink
{
    QCLASS_DECLARE(CQUIDesktopSink)
public:
    CQUIDesktopSink(CQUIDesktop* pDesktop = nullptr, CQEventManager* pManager = nullptr);
    bool OnEvent(CQEvent* pEvent) override;
};

class CQUIDesktop : public CQObject
{
    QCLASS_DECLARE(CQUIDesktop)
public:
    using TWindowList = std::vector<CQWndUI*>;
    using TUpdatableList = std::vector<CQUITransition*>;

    // The capture and focus holders' desktop takes input this much earlier.
    enum : int { CAPTURE_PRIORITY = 1010 };

    // Subscribes to the application's mouse and key categories.
    CQUIDesktop();
    // Deletes every top window and every transition it holds.
    ~CQUIDesktop() override;
    CQUIDesktop(const CQUIDesktop&) = delete;
    CQUIDesktop& operator=(const CQUIDesktop&) = delete;

    virtual void AddTopWindow(CQWndUI* pWidget);
    virtual void RemoveTopWindow(CQWndUI* pWidget);
    virtual void DestroyAll();
    // Ignores id 0; a used id is taken over by the new widget.
    virtual void RegisterWindow(CQWndUI* pWidget);
    virtual void UnregisterWindow(CQWndUI* pWidget);
    virtual void AddUpdatable(CQUITransition* pObject);
    virtual void RemoveUpdatable(CQUITransition* pObject);
    // True when other handlers may see the event.
    virtual bool DispatchInput(CQEvent* pEvent);
    virtual CQWndUI* FindWindowByName(const CQSID& sidName, bool bDeep);
    virtual CQWndUI* FindWindowById(int32_t iId);
    virtual CQWndUI* WindowAt(int32_t iX, int32_t iY);
    // 0x10001, 0x10002, ...
    virtual int32_t NewWindowId();
    static bool IsGeneratedId(int32_t iId) { return (iId & 0x10000) != 0; }
    virtual void RenderTopWindows(float fTime);

    // Each edge times screen over virtual size, truncated.
    void VirtualToScreen(int32_t& iLeft, int32_t& iTop, int32_t& iRight, int32_t& iBottom) const;
    void VirtualToScreenPoint(int32_t& iX, int32_t& iY) const;

    // Update of every updatable in list order; afterwards the transitions
    // that finished or were replaced are deleted.
    void UpdateAll(float fTime);
    // Takes a transition that finished or was replaced; deleted after the
    // current update (or with the desktop).
    void RetireTransition(CQUITransition* pTransition);
    // Moves the event member in the mouse (or key) category.
    void ChangeInputPriority(bool bMouse, int iChange);
    void InsertTopWindowFirst(CQWndUI* pWidget);

    void SetHostWindow(CQWinWnd* pWindow) { m_pHostWindow = pWindow; }
    CQWinWnd* GetHostWindow() const { return m_pHostWindow; }
    // Screen size in pixels.
    void SetSize(int32_t iWidth, int32_t iHeight);
    int32_t GetWidth() const { return m_iWidth; }
    int32_t GetHeight() const { return m_iHeight; }
    // The virtual size, taken only while both are still 0.
    void SetReferenceSize(int32_t iWidth, int32_t iHeight);
    int32_t GetReferenceWidth() const { return m_iVirtualWidth; }
    int32_t GetReferenceHeight() const { return m_iVirtualHeight; }
    // The virtual size, set at any time.
    void SetVirtualSize(int32_t iWidth, int32_t iHeight);
    int32_t GetVirtualWidth() const { return m_iVirtualWidth; }
    int32_t GetVirtualHeight() const { return m_iVirtualHeight; }

    const TWindowList& GetTopWindows() const { return m_kTopWindows; }
    const TUpdatableList& GetUpdatables() const { return m_kUpdatables; }
    size_t GetRetiredCount() const { return m_kRetired.size(); }
    int GetMode() const { return m_iMode; }
    int32_t GetLastMouseX() const { return m_iMouseX; }
    int32_t GetLastMouseY() const { return m_iMouseY; }
    CQUIDesktopSink& GetEvents() { return m_kEvents; }

private:
    void PurgeRetired();

    // The whole-category ids the event manager holds pointers to; they
    // outlive the event member, which unregisters them.
    uint32_t m_uMouseCategory = 0;
    uint32_t m_uKeyCategory = 0;
    CQUIDesktopSink m_kEvents;
    TWindowList m_kTopWindows;
    std::unordered_map<int32_t, CQWndUI*> m_kIdMap;
    TUpdatableList m_kUpdatables;
    TUpdatableList m_kRetired;
    CQWinWnd* m_pHostWindow = nullptr;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    int32_t m_iVirtualWidth = 0;
    int32_t m_iVirtualHeight = 0;
    int m_iMode = 2;
    int32_t m_iNextId = 1;
    int32_t m_iMouseX = 0;
    int32_t m_iMouseY = 0;
    float m_fReleaseTime = -1.0f;
    bool m_bReleaseTimeSet = false;
    int m_iUpdating = 0;
};
