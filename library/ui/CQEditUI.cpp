/*
 * Edits one wide string, with caret, selection and scroll position kept as indexes into it.
 * OnEvent turns keys into caret moves, selections and InsertText calls; InsertText rebuilds the
 * whole string and stores it through SetText. SetCaretPos clamps the caret, adjusts the scroll
 * position and measures the visible count, so it has to run after each text change, before
 * drawing. FitChars does the measuring for both scrolling and line splitting. DrawText shows the
 * visible part and, with the focus, the selection and the caret.
 */
#include "library/ui/CQEditUI.h"

#include <algorithm>
#include <cmath>

#include "library/foundation/CQText.h"
#include "library/shell/CQInput.h"

namespace
{
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool IsKeyEvent(uint32_t uId)
{
    // Ids of one category share the bits under the mask, so comparing with KEY_DOWN covers the
    // whole key category.
    return uId != 0 && (uId & EVENT_CATEGORY_MASK) == (CQInput::KEY_DOWN & EVENT_CATEGORY_MASK);
}

CQStringW ToWide(const std::u16string& s)
{
    return CQStringW::FromBuffer(s.data(), int(s.size()));
}
}  // namespace

std::u16string CQEditUI::Text()
{
    // Callers get a copy; changes to it reach the widget only through SetText.
    const CQStringW strText = GetText();
    return std::u16string(strText.GetText());
}

int CQEditUI::Width(const char16_t* p, int iCount)
{
    CQFont* pFont = GetFont();
    // The font's count 0 means the whole text.
    if (!pFont || !p || iCount <= 0)
        return 0;
    return pFont->GetTextWidth(p, iCount);
}

int CQEditUI::FontSize()
{
    CQFont* pFont = GetFont();
    return pFont ? pFont->GetSize() : 0;
}

int CQEditUI::FontHeight()
{
    CQFont* pFont = GetFont();
    return pFont ? pFont->GetHeight() : 0;
}

//----------------------------------------------------------------------------
// Input

bool CQEditUI::OnEvent(CQEvent* pEvent)
{
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    if (uId == 0)
        return true;
    const CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    const int iKey = pInput ? pInput->m_iKeyCode : 0;
    if (uId == CQInput::KEY_DOWN && iKey == KEY_SHIFT)
    {
        m_bSelecting = true;
        // Set only when there is no anchor, so a repeated Shift press does not move it. It also
        // outlives the release of Shift, until SetCaretPos runs without Shift held.
        if (m_iAnchor == -1)
            m_iAnchor = m_iCaret;
        return false;
    }
    if (uId == CQInput::KEY_UP && iKey == KEY_SHIFT)
    {
        m_bSelecting = false;
        return false;
    }
    if (uId == CQInput::KEY_CHAR)
    {
        const char16_t c = pInput ? pInput->m_cChar : 0;
        // Control characters are not inserted but passed on; Backspace is handled by its key code
        // below.
        if (c < 32)
            return true;
        InsertText(std::u16string(1, c));
        return false;
    }
    // Other presses are only consumed. The editing and movement keys act on KEY_UP.
    if (uId == CQInput::KEY_DOWN)
        return false;
    if (uId == CQInput::KEY_UP)
    {
        const std::u16string strText = Text();
        const int32_t iLength = int32_t(strText.size());
        const bool bControl = pInput && (pInput->m_uFlags & CQInput::FLAG_CONTROL);
        switch (iKey)
        {
        case KEY_DELETE:
            // Without a selection, the character after the caret is selected and then removed by
            // inserting nothing. At the end of the text InsertText clamps both ends to the length,
            // so nothing is erased.
            if (m_iSelStart == m_iSelEnd)
                SetSelection(m_iCaret, m_iCaret + 1);
            InsertText(std::u16string());
            return false;
        case KEY_BACKSPACE:
            if (m_iSelStart == m_iSelEnd)
            {
                // At the start there is nothing to remove, and the selection would begin at -1.
                if (m_iCaret == 0)
                    return false;
                SetSelection(m_iCaret - 1, m_iCaret);
            }
            InsertText(std::u16string());
            return false;
        case KEY_HOME:
            MoveCaret(0);
            return false;
        case KEY_END:
            MoveCaret(iLength);
            return false;
        case KEY_LEFT:
        {
            int32_t i = std::min(m_iCaret, iLength);
            if (!bControl)
            {
                // May pass -1; SetCaretPos clamps it to 0.
                MoveCaret(i - 1);
                return false;
            }
            // Blanks first, then the word: in "ab cd " the caret goes from 6 over the blank to 5,
            // then to 3, the start of "cd".
            while (i > 0 && IsBlank(strText[size_t(i) - 1]))
                --i;
            while (i > 0 && !IsBlank(strText[size_t(i) - 1]))
                --i;
            MoveCaret(i);
            return false;
        }
        case KEY_RIGHT:
        {
            int32_t i = std::min(m_iCaret, iLength);
            if (!bControl)
            {
                MoveCaret(i + 1);
                return false;
            }
            // The word first, then the blanks, so the caret lands on the start of the next word:
            // in "ab cd" from 0 to 2, then to 3.
            while (i < iLength && !IsBlank(strText[size_t(i)]))
                ++i;
            while (i < iLength && IsBlank(strText[size_t(i)]))
                ++i;
            MoveCaret(i);
            return false;
        }
        default:
            return false;
        }
    }
    // A press only renews the caret's hold time; the caret index stays, and the event is passed on
    // below.
    if (uId == CQInput::MOUSE_LBD)
        HoldCaret(pInput ? pInput->m_iX : 0, pInput ? pInput->m_iY : 0);
    return !IsKeyEvent(uId);
}

void CQEditUI::MoveCaret(int32_t iIndex)
{
    // Must come first: the selection is stretched to the clamped m_iCaret, not to the index asked
    // for.
    SetCaretPos(iIndex);
    if (m_bSelecting)
        SetSelection(m_iAnchor, m_iCaret);
}

void CQEditUI::OnFocus(bool bGained, CQWndUI* pOther)
{
    if (!bGained || pOther == this)
        return;
    // Must precede SetSelection, because without Shift held it clears the selection.
    SetCaretPos(int32_t(Text().size()));
    SetSelection(0, m_iCaret);
}

//----------------------------------------------------------------------------
// Text

void CQEditUI::SetText(const CQStringW& strText)
{
    CQWndUI::SetText(strText);
    // Ends selecting before SetCaretPos, which then drops the old anchor and selection; they were
    // indexes into the former text.
    m_bSelecting = false;
    SetCaretPos(int32_t(Text().size()));
}

void CQEditUI::SetTextObject(CQText* pText)
{
    CQWndUI::SetTextObject(pText);
    m_bSelecting = false;
    SetCaretPos(int32_t(Text().size()));
}

void CQEditUI::SetTextKeyAtEnd(const char* pszName)
{
    // Must leave m_pText set, since the next line uses it without a test.
    PrepareText();
    m_pText->SetTextById(pszName, m_rcRect.Width());
    m_bSelecting = false;
    SetCaretPos(int32_t(Text().size()));
}

int CQEditUI::GetHorzAlign()
{
    return m_pText ? m_pText->GetFontSelector(0) : ALIGN_LEFT;
}

void CQEditUI::PrepareText()
{
    CQWndUI::PrepareText();
    m_pText->SetAutoLayout(false);
}

void CQEditUI::InsertText(const std::u16string& strInsert)
{
    std::u16string strText = Text();
    const int32_t iLength = int32_t(strText.size());
    // Caret and selection are clamped to the present text, as a selection may reach past its end.
    // Example: "hello" with 1 to 3 selected and "X" inserted becomes "hlo", then "hXlo", with the
    // caret at 2.
    int32_t iCaret = std::clamp(m_iCaret, 0, iLength);
    if (m_iSelStart != m_iSelEnd)
    {
        const int32_t iStart = std::clamp(m_iSelStart, 0, iLength);
        const int32_t iEnd = std::clamp(m_iSelEnd, iStart, iLength);
        strText.erase(size_t(iStart), size_t(iEnd - iStart));
        iCaret = iStart;
        m_iSelStart = m_iSelEnd = 0;
    }
    if (!strInsert.empty())
    {
        strText.insert(size_t(iCaret), strInsert);
        iCaret += int32_t(strInsert.size());
    }
    SetText(ToWide(strText));
    // SetText has put the caret at the end, so the wanted position is set again afterwards.
    SetCaretPos(iCaret);
}

void CQEditUI::SetSelection(int32_t iA, int32_t iB)
{
    // The caret may lie on either side of the anchor; the stored start is never above the end.
    m_iSelStart = std::min(iA, iB);
    m_iSelEnd = std::max(iA, iB);
}

void CQEditUI::GetSelection(int32_t& iStart, int32_t& iEnd)
{
    iStart = m_iSelStart;
    iEnd = m_iSelEnd;
}

std::u16string CQEditUI::GetVisibleText()
{
    const std::u16string strText = Text();
    // Guards substr, which throws for a start beyond the size.
    if (size_t(m_iScroll) >= strText.size())
        return std::u16string();
    return strText.substr(size_t(m_iScroll), size_t(std::max(m_iVisibleCount, 0)));
}

//----------------------------------------------------------------------------
// Caret, lines and measuring

int CQEditUI::FitChars(const std::u16string& strText, int iWidth, int& iCount)
{
    const int iLength = int(strText.size());
    int iBreak = 0, iMeasured = 0;
    int iLastWidth = 0;
    for (int i = 1; i <= iLength; ++i)
    {
        iMeasured = i;
        iLastWidth = Width(strText.data(), i);
        if (iLastWidth > iWidth)
        {
            // When wrapping, the line ends before the last blank found, and the blank opens the
            // next line. At 10 pixels a character and width 45, "ab cdef" overflows at five
            // characters and breaks after "ab".
            if (m_bWrap)
            {
                iCount = iBreak > 0 ? iBreak : i;
                return iCount;
            }
            // Without wrapping the count excludes the character that overflowed, but the returned
            // width includes it: "abcdef" at 10 pixels each and width 45 gives count 4 and width
            // 50.
            iCount = i - 1;
            return iLastWidth;
        }
        // A blank at index 0 is never a break, since i starts at 1; a break thus takes at least
        // one character.
        if (i < iLength && IsBlank(strText[size_t(i)]))
            iBreak = i;
    }
    iCount = iMeasured;
    return iLastWidth;
}

int CQEditUI::SplitLines(std::vector<std::u16string>& kLines)
{
    kLines.clear();
    const std::u16string strText = Text();
    if (strText.empty())
        return 0;
    if (!m_bWrap)
    {
        kLines.push_back(strText);
        return 1;
    }
    size_t uAt = 0;
    while (uAt < strText.size())
    {
        int iCount = 0;
        FitChars(strText.substr(uAt), m_rcRect.Width(), iCount);
        // A character wider than the widget still takes a line of its own.
        const size_t uTake = size_t(std::max(iCount, 1));
        // Lines keep their blanks, so together they give back the whole text. GetCaretPos and
        // GetSelectionRects rely on this when they add up line sizes to get text indexes.
        kLines.push_back(strText.substr(uAt, uTake));
        uAt += uTake;
    }
    return int(kLines.size());
}

int32_t CQEditUI::GetCaretPos(int32_t& iX, int32_t& iY)
{
    std::vector<std::u16string> kLines;
    SplitLines(kLines);
    const std::u16string strText = Text();
    int32_t iLineStart = 0, iLine = 0;
    for (size_t i = 0; i < kLines.size(); ++i)
    {
        const int32_t iLineEnd = iLineStart + int32_t(kLines[i].size());
        iLine = int32_t(i);
        // A caret on a line boundary belongs to the end of the earlier line. The last line takes
        // any remaining caret position.
        if (iLineEnd >= m_iCaret || i + 1 == kLines.size())
            break;
        iLineStart = iLineEnd;
    }
    // Characters scrolled out on the left are not measured: with scroll 3 and caret 5 on the first
    // line, x is the width of two characters.
    const int32_t iFrom = std::clamp(std::max(iLineStart, m_iScroll), 0, int32_t(strText.size()));
    const int32_t iTo = std::clamp(m_iCaret, iFrom, int32_t(strText.size()));
    iX = m_rcRect.iLeft + Width(strText.data() + iFrom, iTo - iFrom);
    iY = m_rcRect.iTop + iLine * FontSize();
    return m_iCaret;
}

int32_t CQEditUI::SetCaretPos(int32_t iIndex)
{
    m_iCaretHold = CARET_HOLD;
    // A move without Shift drops the selection and the anchor.
    if (!m_bSelecting)
    {
        m_iAnchor = -1;
        m_iSelStart = m_iSelEnd = 0;
    }
    const std::u16string strText = Text();
    const int32_t iLength = int32_t(strText.size());
    m_iCaret = std::min(std::max(iIndex, 0), iLength);
    m_iVisibleCount = iLength;
    if (iLength == 0)
    {
        m_iScroll = 0;
        return m_iCaret;
    }
    // A caret at or before the scroll position pulls the scroll back to five characters before it,
    // so some text shows on its left. Caret 8 with scroll 8 gives 3; caret 2 gives 0.
    if (m_iScroll != 0 && m_iScroll >= m_iCaret)
        m_iScroll = std::max(0, m_iCaret - m_iScrollStep);
    m_iScroll = std::min(m_iScroll, iLength);
    FitChars(strText.substr(size_t(m_iScroll)), m_rcRect.Width(), m_iVisibleCount);
    int32_t iX = 0, iY = 0;
    // Each step brings the caret one character nearer; at the scroll position it is at the left edge.
    while (m_iScroll < m_iCaret && GetCaretPos(iX, iY) > -1 && iX > m_rcRect.iRight)
    {
        ++m_iScroll;
        FitChars(strText.substr(size_t(m_iScroll)), m_rcRect.Width(), m_iVisibleCount);
    }
    return m_iCaret;
}

int32_t CQEditUI::HoldCaret(int32_t, int32_t)
{
    m_iCaretHold = CARET_HOLD;
    return m_iCaret;
}

void CQEditUI::GetSelectionRects(std::vector<TRect>& kRects)
{
    kRects.clear();
    if (m_iSelStart == m_iSelEnd)
        return;
    std::vector<std::u16string> kLines;
    SplitLines(kLines);
    const std::u16string strText = Text();
    const int iHeight = FontHeight();
    const int iSize = FontSize();
    int32_t iLineStart = 0;
    for (size_t i = 0; i < kLines.size(); ++i)
    {
        const int32_t iLineEnd = iLineStart + int32_t(kLines[i].size());
        // Only the part on screen is marked: on a single line with scroll 2 and four characters
        // visible, a selection from 0 to 3 covers just the character at index 2.
        const int32_t iFrom = std::max(iLineStart, m_iScroll);
        const int32_t iTo = std::min(iLineEnd, iFrom + std::max(m_iVisibleCount, 0));
        // Skips lines that end before the selection and those scrolled out. std::clamp below needs
        // iFrom not above iTo. A line after the selection still gives a rectangle, of width 0.
        if (iTo >= m_iSelStart && iFrom <= iTo)
        {
            const int32_t iA = std::clamp(m_iSelStart, iFrom, iTo);
            const int32_t iB = std::clamp(m_iSelEnd, iFrom, iTo);
            const int32_t iY = m_rcRect.iTop + int32_t(i) * iHeight;
            const char16_t* p = strText.data() + iFrom;
            kRects.push_back({m_rcRect.iLeft + Width(p, iA - iFrom), iY, m_rcRect.iLeft + Width(p, iB - iFrom),
                              iY + iSize});
        }
        iLineStart = iLineEnd;
    }
}

//----------------------------------------------------------------------------
// Drawing

void CQEditUI::DrawText(float fTime)
{
    if (!m_pDraw)
        return;
    // The base draws the image or back colour only.
    CQText* pText = m_pText;
    m_pText = nullptr;
    CQWndUI::DrawText(fTime);
    // Put back at once; left null, the widget would lose its text object.
    m_pText = pText;

    const ColorA kColor = GetTextColor();
    const std::u16string strVisible = GetVisibleText();
    if (!strVisible.empty())
        m_pDraw->DrawText(ToWide(strVisible), int32_t(strVisible.size()), m_rcRect.iLeft, m_rcRect.iTop,
                          m_rcRect.iRight, m_rcRect.iBottom, TEXT_SINGLE | TEXT_VCENTER, GetFont(), kColor.r,
                          kColor.g, kColor.b, kColor.a);
    if (g_pFocusWnd != this)
        return;
    // Centres the font height in the widget: height 30 and font height 20 give 5.
    const int32_t iInset = (m_rcRect.Height() - FontHeight()) / 2;
    std::vector<TRect> kRects;
    GetSelectionRects(kRects);
    for (const TRect& rc : kRects)
        m_pDraw->FillRect(rc.iLeft, rc.iTop + iInset, rc.iRight, rc.iBottom + iInset, kColor.r, kColor.g, kColor.b,
                          0.3f);
    // The phase changes twice per unit of time: 0.7 gives 1 (odd), 1.2 gives 2 (even). The caret
    // is drawn in odd phases, and in even ones only while the hold count lasts.
    const double dPhase = std::floor(double(fTime) * 2.0);
    const bool bEven = std::fmod(dPhase, 2.0) == 0.0;
    if (bEven)
    {
        if (m_iCaretHold <= 0)
            return;
        // Counted down only in even phases, one for each draw with the focus.
        --m_iCaretHold;
    }
    int32_t iX = 0, iY = 0;
    GetCaretPos(iX, iY);
    m_pDraw->FillRect(iX, iY + iInset, iX + 3, iY + m_rcRect.Height() - iInset, kColor.r, kColor.g, kColor.b,
                      kColor.a);
}

QCLASS_REGISTER(CQEditUI, CQWndUI)
