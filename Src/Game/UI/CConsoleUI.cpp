/*
 * Connects the game console's history and output lines to an edit line and a scroll bar. LoadVars
 * registers the window with the console, then ChildrenReady looks up the widgets and subscribes to
 * keyboard and mouse input. OnInputEvent handles the console's own keys first and dispatches the
 * rest to the desktop, from where the edit line can receive it. Toggling the console deletes this
 * window, so code that may have toggled it must return without touching a member.
 */
#include "Src/Game/UI/CConsoleUI.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Game/Console/CGameConsole.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQClipboard.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/ui/CQEditUI.h"
#include "library/ui/CQScrollUI.h"

namespace
{
// Compares just the category bits, so one known id of each kind stands for all keyboard and all
// mouse events.
bool IsInputCategory(uint32_t uId)
{
    const uint32_t uCategory = uId & EVENT_CATEGORY_MASK;
    return uId != 0 && (uCategory == (CQInput::KEY_DOWN & EVENT_CATEGORY_MASK) ||
                        uCategory == (CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK));
}
}  // namespace

CConsoleUI::~CConsoleUI()
{
    // ChildrenReady may never have run, in which case there is nothing to unsubscribe.
    if (m_bSubscribed)
    {
        m_Events.UnsubscribeCategory(&CQInput::KEY_DOWN);
        m_Events.UnsubscribeCategory(&CQInput::MOUSE_MOVE);
    }
    // The console may already point to another window, which must stay registered.
    if (g_pGameConsole && g_pGameConsole->GetWindow() == this)
        g_pGameConsole->SetWindow(nullptr);
    if (CBaseApp* pApp = CBaseApp::GetBaseApp())
        pApp->ForgetConsoleWindow(this);
}

bool CConsoleUI::LoadVars(CQVarObject& source)
{
    const bool bLoaded = CQWndUI::LoadVars(source);
    if (g_pGameConsole)
    {
        g_pGameConsole->SetWindow(this);
        // A cursor equal to the history's size means that nothing is recalled yet.
        m_uHistoryCursor = g_pGameConsole->GetHistory().size();
    }
    return bLoaded;
}

// Searches depth first and tests a child before its descendants; the root's own id is not tested.
// The first match wins if an id occurs twice.
CQWndUI* CConsoleUI::FindById(CQWndUI* pRoot, int32_t iId)
{
    for (CQWndUI* pChild : pRoot->GetChildren())
    {
        if (pChild->GetId() == iId)
            return pChild;
        if (CQWndUI* pFound = FindById(pChild, iId))
            return pFound;
    }
    return nullptr;
}

bool CConsoleUI::ChildrenReady()
{
    if (!CQWndUI::ChildrenReady())
        return false;
    m_pEdit = CQEditUI::DynamicCast(FindById(this, EDIT_ID));
    m_pScroll = CQScrollUI::DynamicCast(FindById(this, SCROLL_ID));
    ResetScroll();
    if (m_pEdit)
    {
        CQEditUI::SetKeyboardFocus(m_pEdit);
        m_pEdit->SetAlign(0, ALIGN_VCENTER);
    }
    // The flag keeps a repeated call from subscribing twice and tells the destructor what to undo.
    if (!m_bSubscribed)
    {
        m_Events.SubscribeCategory(&CQInput::KEY_DOWN, INPUT_PRIORITY);
        m_Events.SubscribeCategory(&CQInput::MOUSE_MOVE, INPUT_PRIORITY);
        m_bSubscribed = true;
    }
    return true;
}

void CConsoleUI::ResetScroll()
{
    if (!m_pScroll)
        return;
    const size_t uCount = g_pGameConsole ? g_pGameConsole->GetOutputLines().size() : 0;
    // 50 lines give a range and position of 49, and no lines give 0 instead of wrapping below
    // zero.
    const int32_t iMax = uCount > 0 ? int32_t(std::min<size_t>(uCount - 1, INT32_MAX)) : 0;
    m_pScroll->SetRange(iMax);
    m_pScroll->SetPos(iMax);
}

bool CConsoleUI::OnEvent(CQEvent* pEvent)
{
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    if (uId == 0)
        return true;
    // The shadows button (4) waits for the map's shadows.
    if (m_pScroll && (uId == CQScrollUI::EV_LINE || uId == CQScrollUI::EV_PAGE || uId == CQScrollUI::EV_POS))
    {
        const CQScrollUI::CScrollEvent* pScroll = CQScrollUI::CScrollEvent::DynamicCast(pEvent);
        if (pScroll)
        {
            // The bar's direction decides which of the two values counts. For EV_LINE it is a step
            // relative to the current position, for EV_POS the position itself.
            const int32_t iValue = m_pScroll->IsVertical() ? pScroll->m_iVertical : pScroll->m_iHorizontal;
            if (uId == CQScrollUI::EV_LINE)
                m_pScroll->SetPos(m_pScroll->GetPos() + iValue);
            else if (uId == CQScrollUI::EV_POS)
                m_pScroll->SetPos(iValue);
        }
        return false;
    }
    return CQWndUI::OnEvent(pEvent);
}

void CConsoleUI::Recall(bool bOlder)
{
    if (!g_pGameConsole || !m_pEdit)
        return;
    const auto& kHistory = g_pGameConsole->GetHistory();
    const size_t uSize = kHistory.size();
    if (uSize == 0)
        return;
    const size_t uCursor = m_uHistoryCursor;
    // Newest first, so older is a higher index; the end (nothing recalled)
    // lies past the oldest entry.
    const size_t uAt = bOlder ? (uCursor + 1 < uSize ? uCursor + 1 : 0)
                              : (uCursor == 0 || uCursor >= uSize ? uSize - 1 : uCursor - 1);
    m_uHistoryCursor = uAt;
    m_pEdit->SetText(CQStringW::FromUtf8(kHistory[uAt].GetText()));
}

bool CConsoleUI::RunLine(bool bControl)
{
    if (!m_pEdit)
        return false;
    // The text is copied before the edit line is cleared, and the line is cleared even when there
    // is no console to run it.
    const CQString strLine = CQString::FromUtf16(m_pEdit->GetText());
    m_pEdit->SetText(CQStringW());
    if (!g_pGameConsole)
        return false;
    if (strLine.IsEmpty())
    {
        g_pGameConsole->Print("");
        return false;
    }
    g_pGameConsole->AddToHistory(strLine);
    // Set after the entry is added, since the size may have changed; the next recall of an older
    // entry then starts at the newest.
    m_uHistoryCursor = g_pGameConsole->GetHistory().size();
    g_pGameConsole->ExecuteAndReport(strLine.GetText());
    if (!bControl)
        return false;
    // With Control held the command also closes the window. From here on no member may be used,
    // and the result tells the caller so.
    g_pGameConsole->ToggleWindow();
    return true;
}

bool CConsoleUI::OnInputEvent(CQEvent* pEvent)
{
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    // An event that comes back while it is being forwarded passes through, so dispatching cannot
    // recurse.
    if (!IsInputCategory(uId) || m_bForwarding)
        return true;
    const CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    const int iKey = pInput ? pInput->m_iKeyCode : 0;
    const bool bControl = pInput && (pInput->m_uFlags & CQInput::FLAG_CONTROL);
    // The toggle key is the console's own setting, with the tilde key in its place when there is
    // no console.
    const int iToggleKey = g_pGameConsole ? g_pGameConsole->GetConsoleKey() : CQInput::KEY_TILDE;
    if (m_pScroll && (uId == CQInput::MOUSE_WHEEL_UP || uId == CQInput::MOUSE_WHEEL_DOWN))
    {
        m_pScroll->SetPos(m_pScroll->GetPos() + (uId == CQInput::MOUSE_WHEEL_UP ? 1 : -1));
        return false;
    }
    if (uId == CQInput::KEY_UP && (iKey == KEY_UP_ARROW || iKey == KEY_DOWN_ARROW))
    {
        Recall(iKey == KEY_UP_ARROW);
        return true;
    }
    if (uId == CQInput::KEY_UP && (iKey == KEY_V || iKey == KEY_INSERT) && bControl)
    {
        CQApp* pApp = CQApp::GetGlobal();
        CQClipboard* pClipboard = pApp ? pApp->GetClipboard() : nullptr;
        const CQStringW strPaste = pClipboard ? pClipboard->GetText() : CQStringW();
        if (m_pEdit && strPaste.GetLength() > 0)
        {
            // The pasted text is added at the end of the line; both parts are joined in one buffer
            // and set in one go.
            const std::u16string strText =
                std::u16string(m_pEdit->GetText().GetText()) + std::u16string(strPaste.GetText());
            m_pEdit->SetText(CQStringW::FromBuffer(strText.data(), int(strText.size())));
        }
        return true;
    }
    if (uId == CQInput::KEY_DOWN && iKey == iToggleKey)
    {
        // Deletes this window: nothing of it is touched afterwards.
        if (g_pGameConsole)
            g_pGameConsole->ToggleWindow();
        return false;
    }
    if (uId == CQInput::KEY_DOWN && iKey == CQInput::KEY_RETURN)
    {
        // RunLine may have deleted the window, so the handler returns at once.
        RunLine(bControl);
        return false;
    }
    if (uId == CQInput::KEY_CHAR && m_bSwallowChar)
    {
        m_bSwallowChar = false;
        return false;
    }
    // A new key press ends the wait for the opening key's character. If that key produced none,
    // the first character typed is therefore not lost.
    if (uId == CQInput::KEY_DOWN)
        m_bSwallowChar = false;
    // The edit line (focus) and the widget under the mouse get the rest.
    if (CQUIDesktop* pDesktop = GetDesktop())
    {
        m_bForwarding = true;
        pDesktop->DispatchInput(pEvent);
        m_bForwarding = false;
    }
    return false;
}

void CConsoleUI::DrawText(float fTime)
{
    CQWndUI::DrawText(fTime);
    CDraw* pDraw = GetDraw();
    CQFont* pFont = GetFont();
    if (!pDraw || !pFont || !g_pGameConsole)
        return;
    const auto& kLines = g_pGameConsole->GetOutputLines();
    const int32_t iHeight = pFont->GetHeight();
    if (kLines.empty() || iHeight <= 0)
        return;
    const TRect rc = GetRect();
    // The output ends above the edit line when the line lies inside the window.
    int32_t iBottom = rc.iBottom;
    if (m_pEdit && m_pEdit->GetRect().iTop > rc.iTop && m_pEdit->GetRect().iTop < rc.iBottom)
        iBottom = m_pEdit->GetRect().iTop;
    // The lowest line starts 1.2 line heights above the bottom: with a height of 20 that is 24,
    // which leaves a gap of 4 below the text.
    int32_t iY = iBottom - int32_t(std::trunc(1.2 * iHeight));
    size_t uAt = 0;
    if (m_pScroll)
        uAt = size_t(std::max(0, m_pScroll->GetRange() - m_pScroll->GetPos()));
    // The bar may still hold a range from a longer output, so the index is held to the last line.
    uAt = std::min(uAt, kLines.size() - 1);
    for (; uAt < kLines.size() && iY >= rc.iTop; ++uAt, iY -= iHeight)
    {
        const CQString& strLine = kLines[uAt];
        // An empty line is not drawn but still takes up its row, because the loop moves iY on
        // regardless.
        if (strLine.IsEmpty())
            continue;
        const CQStringW strWide = CQStringW::FromUtf8(strLine.GetText());
        pDraw->DrawText(strWide, strWide.GetLength(), rc.iLeft, iY, rc.iRight, iY + iHeight, TEXT_SINGLE, pFont,
                        1.0f, 1.0f, 1.0f, 1.0f);
    }
}

QCLASS_REGISTER(CConsoleUI, CQWndUI)
