/*
 * Keeps the widgets of one desktop and passes the application's mouse and key events to them. An
 * event enters through the sink, is converted from window pixels to virtual units in
 * DispatchInput, and goes to the capture holder, the hovered widget or the focus holder, which are
 * kept in globals. The top window list is the z-order: its last entry is drawn last and hit first.
 * UpdateAll runs the transitions, and one handed to RetireTransition is deleted once no update is
 * running, so a transition can finish inside its own Update.
 */
#include "library/shell/CQUIDesktop.h"

#include <algorithm>

#include "library/shell/CQApp.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUITransition.h"
#include "library/shell/CQWinWnd.h"
#include "library/shell/draw/CQWndUI.h"

namespace
{
CQEventManager* DesktopEvents()
{
    CQApp* pApp = CQApp::GetGlobal();
    return pApp ? pApp->GetEventManager() : nullptr;
}

bool IsCategory(uint32_t uId, uint32_t uCategoryOf)
{
    // A category of 0 matches nothing, just as the constructor does not subscribe to it; otherwise
    // the category bits of the two ids decide.
    return uCategoryOf != 0 && (uId & EVENT_CATEGORY_MASK) == (uCategoryOf & EVENT_CATEGORY_MASK);
}

// a * b / c in 64 bits, truncated; 0 for a zero divisor.
int32_t Scale(int32_t a, int32_t b, int32_t c)
{
    // A zero divisor means a size that is not set yet; the coordinate then passes through
    // unscaled.
    return c != 0 ? int32_t(int64_t(a) * int64_t(b) / int64_t(c)) : a;
}
}  // namespace

CQUIDesktopSink::CQUIDesktopSink(CQUIDesktop* pDesktop, CQEventManager* pManager) : CQEventSink(pDesktop, pManager)
{
}

bool CQUIDesktopSink::OnEvent(CQEvent* pEvent)
{
    CQUIDesktop* pDesktop = static_cast<CQUIDesktop*>(GetOwner());
    return pDesktop ? pDesktop->DispatchInput(pEvent) : true;
}

CQUIDesktop::CQUIDesktop()
    : m_uMouseCategory(CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK),
      m_uKeyCategory(CQInput::KEY_DOWN & EVENT_CATEGORY_MASK), m_kEvents(this, DesktopEvents())
{
    if (m_uMouseCategory)
        m_kEvents.Subscribe(&m_uMouseCategory, 0);
    if (m_uKeyCategory)
        m_kEvents.Subscribe(&m_uKeyCategory, 0);
}

CQUIDesktop::~CQUIDesktop()
{
    DestroyAll();
    for (CQUITransition* pTransition : m_kUpdatables)
    {
        pTransition->SetWidget(nullptr);
        RetireTransition(pTransition);
    }
    m_kUpdatables.clear();
    m_iUpdating = 0;
    PurgeRetired();
    m_kIdMap.clear();
}

void CQUIDesktop::AddTopWindow(CQWndUI* pWidget)
{
    m_kTopWindows.push_back(pWidget);
}

void CQUIDesktop::RemoveTopWindow(CQWndUI* pWidget)
{
    m_kTopWindows.erase(std::remove(m_kTopWindows.begin(), m_kTopWindows.end(), pWidget), m_kTopWindows.end());
}

void CQUIDesktop::InsertTopWindowFirst(CQWndUI* pWidget)
{
    // The front of the list is the bottom of the z-order: drawn first and hit last.
    m_kTopWindows.insert(m_kTopWindows.begin(), pWidget);
}

void CQUIDesktop::DestroyAll()
{
    while (!m_kTopWindows.empty())
    {
        CQWndUI* pWidget = m_kTopWindows.front();
        delete pWidget;
        // A widget that did not leave the list (it lost its desktop) must not stop the loop.
        RemoveTopWindow(pWidget);
    }
}

void CQUIDesktop::RegisterWindow(CQWndUI* pWidget)
{
    if (!pWidget || pWidget->GetId() == 0)
        return;
    m_kIdMap[pWidget->GetId()] = pWidget;
    if (!pWidget->GetParent())
    {
        // Removing before adding keeps a window registered twice from being listed twice, and
        // brings it to the top.
        RemoveTopWindow(pWidget);
        AddTopWindow(pWidget);
    }
    // A window that appears under a resting mouse gets no real move event, so it becomes the
    // hovered one here and is sent a move at the last known position, already in virtual units. A
    // capture holder suppresses this.
    if (!g_pCaptureWnd && WindowAt(m_iMouseX, m_iMouseY) == pWidget)
    {
        g_pHoverWnd = pWidget;
        CQInput::CEvent kMove(&CQInput::MOUSE_MOVE);
        kMove.m_iX = m_iMouseX;
        kMove.m_iY = m_iMouseY;
        pWidget->OnEvent(&kMove);
    }
}

void CQUIDesktop::UnregisterWindow(CQWndUI* pWidget)
{
    if (!pWidget)
        return;
    // Only this widget's own entry: a newer widget under the same id keeps its.
    auto it = pWidget->GetId() == 0 ? m_kIdMap.end() : m_kIdMap.find(pWidget->GetId());
    if (it != m_kIdMap.end() && it->second == pWidget)
        m_kIdMap.erase(it);
    // A top window without an id leaves the list too.
    if (!pWidget->GetParent())
        RemoveTopWindow(pWidget);
}

void CQUIDesktop::AddUpdatable(CQUITransition* pObject)
{
    m_kUpdatables.push_back(pObject);
}

void CQUIDesktop::RemoveUpdatable(CQUITransition* pObject)
{
    m_kUpdatables.erase(std::remove(m_kUpdatables.begin(), m_kUpdatables.end(), pObject), m_kUpdatables.end());
}

void CQUIDesktop::RetireTransition(CQUITransition* pTransition)
{
    if (!pTransition)
        return;
    RemoveUpdatable(pTransition);
    // A transition can be retired twice, for instance when it finishes and is then replaced; a
    // second entry would delete it twice.
    if (std::find(m_kRetired.begin(), m_kRetired.end(), pTransition) == m_kRetired.end())
        m_kRetired.push_back(pTransition);
    // Outside an update the deletion happens at once, so a caller must not touch the transition
    // afterwards.
    if (m_iUpdating == 0)
        PurgeRetired();
}

void CQUIDesktop::PurgeRetired()
{
    while (!m_kRetired.empty())
    {
        CQUITransition* pTransition = m_kRetired.back();
        m_kRetired.pop_back();
        // The widget may already hold a newer transition, which must stay attached; its pointer is
        // dropped just when it still names the one being deleted.
        if (CQWndUI* pWidget = pTransition->GetWidget())
            if (pWidget->GetTransition() == pTransition)
                pWidget->ForgetTransition();
        delete pTransition;
    }
}

void CQUIDesktop::UpdateAll(float fTime)
{
    ++m_iUpdating;
    // Updates add and remove entries, so the loop walks a copy. Pointers in it stay valid because
    // retired transitions are not deleted while m_iUpdating is above 0. One added during the pass
    // is first updated in the next.
    const TUpdatableList kList = m_kUpdatables;
    for (CQUITransition* pTransition : kList)
    {
        // An earlier update may have finished or retired this one.
        if (std::find(m_kUpdatables.begin(), m_kUpdatables.end(), pTransition) != m_kUpdatables.end())
            pTransition->Update(fTime);
    }
    --m_iUpdating;
    if (m_iUpdating == 0)
        PurgeRetired();
}

void CQUIDesktop::ChangeInputPriority(bool bMouse, int iChange)
{
    if (CQEventManager* pManager = m_kEvents.GetManager())
    {
        const uint32_t* pId = bMouse ? &m_uMouseCategory : &m_uKeyCategory;
        if (*pId)
            pManager->ChangePriority(&m_kEvents, pId, iChange);
    }
}

bool CQUIDesktop::DispatchInput(CQEvent* pEvent)
{
    if (!pEvent)
        return true;
    const uint32_t uId = pEvent->GetId();
    const bool bMouse = IsCategory(uId, m_uMouseCategory);
    const bool bKey = IsCategory(uId, m_uKeyCategory);
    if (!bMouse && !bKey)
        return true;
    CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    CQInput::CEvent kCopy;
    CQEvent* pGiven = pEvent;
    if (pInput)
    {
        // The event itself stays in screen pixels for later handlers; the widgets get a converted
        // copy. With the window's left edge at 100, a width of 1600 and a virtual width of 800, x
        // = 500 becomes 400 and then 400 * 800 / 1600 = 200.
        kCopy = *pInput;
        CQApp* pApp = CQApp::GetGlobal();
        if (pApp && !pApp->IsFullscreen() && m_pHostWindow)
        {
            const CQWnd::TRect rcWindow = m_pHostWindow->GetWindowRect();
            kCopy.m_iX -= rcWindow.iLeft;
            kCopy.m_iY -= rcWindow.iTop;
        }
        kCopy.m_iX = Scale(kCopy.m_iX, m_iVirtualWidth, m_iWidth);
        kCopy.m_iY = Scale(kCopy.m_iY, m_iVirtualHeight, m_iHeight);
        pGiven = &kCopy;
    }
    const int32_t iX = pInput ? kCopy.m_iX : m_iMouseX;
    const int32_t iY = pInput ? kCopy.m_iY : m_iMouseY;

    if (uId == CQInput::MOUSE_MOVE)
    {
        m_iMouseX = iX;
        m_iMouseY = iY;
        // The capture holder sees the move first, wherever the mouse is. If it consumes the move,
        // the hovered widget stays as it was.
        if (g_pCaptureWnd && !g_pCaptureWnd->OnEvent(pGiven))
            return false;
        CQWndUI* pUnder = WindowAt(iX, iY);
        g_pHoverWnd = pUnder;
        // The capture holder has had this move already and must not get it twice.
        if (pUnder && pUnder != g_pCaptureWnd)
            return pUnder->OnEvent(pGiven);
        return true;
    }
    if (uId == CQInput::MOUSE_LBD)
    {
        if (CQWndUI* pUnder = WindowAt(iX, iY))
        {
            // Focus and capture change before the press is delivered; the press itself then goes
            // to the hovered widget through the general mouse case below.
            CQWndUI::SetKeyboardFocus(pUnder);
            CQWndUI::SetMouseCapture(pUnder);
        }
    }
    if (uId == CQInput::MOUSE_LBU && g_pCaptureWnd)
    {
        // Capture ends before the holder handles the release, so its handler may take a new
        // capture. The time is kept so that other mouse events with the same time stamp are not
        // also given to the hovered widget: after a release at 12.5, one stamped 12.5 is passed on
        // and one stamped 12.6 is delivered.
        m_fReleaseTime = pEvent->m_fTime;
        m_bReleaseTimeSet = true;
        CQWndUI* pHolder = g_pCaptureWnd;
        CQWndUI::SetMouseCapture(nullptr);
        return pHolder->OnEvent(pGiven);
    }
    if (bMouse)
    {
        if (g_pHoverWnd && !(m_bReleaseTimeSet && pEvent->m_fTime == m_fReleaseTime))
            return g_pHoverWnd->OnEvent(pGiven);
        return true;
    }
    // What remains is a key event, which goes to the focus holder wherever the mouse is.
    if (g_pFocusWnd)
        return g_pFocusWnd->OnEvent(pGiven);
    return true;
}

// Looks through the registered widgets first and, if deep, through their descendants, so a
// registered widget wins over a nested one. The map is unordered: among equal names, which one is
// found is not defined.
CQWndUI* CQUIDesktop::FindWindowByName(const CQSID& sidName, bool bDeep)
{
    for (const auto& kEntry : m_kIdMap)
        if (kEntry.second->GetName() == sidName)
            return kEntry.second;
    if (!bDeep)
        return nullptr;
    for (const auto& kEntry : m_kIdMap)
        if (CQWndUI* pFound = kEntry.second->FindChild(sidName, true))
            return pFound;
    return nullptr;
}

CQWndUI* CQUIDesktop::FindWindowById(int32_t iId)
{
    auto it = m_kIdMap.find(iId);
    return it == m_kIdMap.end() ? nullptr : it->second;
}

CQWndUI* CQUIDesktop::WindowAt(int32_t iX, int32_t iY)
{
    for (auto it = m_kTopWindows.rbegin(); it != m_kTopWindows.rend(); ++it)
        if (CQWndUI* pFound = (*it)->WidgetAt(iX, iY))
            return pFound;
    return nullptr;
}

int32_t CQUIDesktop::NewWindowId()
{
    return (m_iNextId++) | 0x10000;
}

void CQUIDesktop::RenderTopWindows(float fTime)
{
    // Drawn from a copy, so a widget that changes the list while rendering does not upset the
    // loop.
    const TWindowList kWindows = m_kTopWindows;
    for (CQWndUI* pWidget : kWindows)
        pWidget->Render(fTime);
}

void CQUIDesktop::VirtualToScreen(int32_t& iLeft, int32_t& iTop, int32_t& iRight, int32_t& iBottom) const
{
    VirtualToScreenPoint(iLeft, iTop);
    VirtualToScreenPoint(iRight, iBottom);
}

void CQUIDesktop::VirtualToScreenPoint(int32_t& iX, int32_t& iY) const
{
    // The inverse of the conversion in DispatchInput, but both truncate. With 1280 pixels for 1024
    // units, 101 becomes 126, and 126 converts back to 100.
    iX = Scale(iX, m_iWidth, m_iVirtualWidth);
    iY = Scale(iY, m_iHeight, m_iVirtualHeight);
}

void CQUIDesktop::SetSize(int32_t iWidth, int32_t iHeight)
{
    m_iWidth = iWidth;
    m_iHeight = iHeight;
}

void CQUIDesktop::SetReferenceSize(int32_t iWidth, int32_t iHeight)
{
    // One nonzero side is enough to count as set.
    if (m_iVirtualWidth != 0 || m_iVirtualHeight != 0)
        return;
    m_iVirtualWidth = iWidth;
    m_iVirtualHeight = iHeight;
}

void CQUIDesktop::SetVirtualSize(int32_t iWidth, int32_t iHeight)
{
    m_iVirtualWidth = iWidth;
    m_iVirtualHeight = iHeight;
}

QCLASS_REGISTER_ABSTRACT(CQUIDesktopSink, CQEventSink)
QCLASS_REGISTER(CQUIDesktop, CQObject)
