/*
 * Turns key and mouse events into edits of one line of UTF-16 text, draws it with its selection
 * and cursor, and binds the control to Lua. SetText is the hub: it rebuilds m_aiPositions, which
 * maps each text unit to its display index, or to -1 inside a tag, and resets cursor and
 * selection; typing and deleting reach it through ReplaceSelection. m_iCursor, the anchor and the
 * selection are positions in the full text, while m_iCursorRaw and m_iScroll are display indices,
 * and the two differ as soon as the text has tags. Movement keys call SetCursor first and extend
 * the selection from the anchor afterwards.
 */
#include "library/ui/UIEdit.h"

#include <algorithm>
#include <climits>
#include <string>

#include <lua.hpp>

#include "library/foundation/CQCharCase.h"
#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQFontCache.h"
#include "library/shell/draw/CQFontVariant.h"
#include "library/shell/draw/CQUIDraw.h"
#include "library/shell/draw/CQWndUI.h"
#include "library/ui/UIScriptValues.h"

namespace
{
std::u16string ToU16(const CQStringW& text)
{
    return std::u16string(text.GetText(), size_t(text.GetLength()));
}

CQStringW FromU16(const std::u16string& text)
{
    return CQStringW::FromBuffer(text.data(), int(text.size()));
}
}  // namespace

uiedit::uiedit()
{
    m_bKeyboard = true;
    m_bMouse = true;
    m_bDrawsSelf = true;
    // Without a font cache the font stays null; the measuring functions test for that and return
    // 0.
    m_kFonts.m_pFont = g_pFontCache ? g_pFontCache->GetDefaultFont() : nullptr;
    m_kText.SetFonts(&m_kFonts);
}

float uiedit::Now()
{
    CQApp* pApp = CQApp::GetGlobal();
    return pApp ? pApp->GetTime() : 0.0f;
}

bool uiedit::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    if (!uiwnd::Create(kName, pParent, L))
        return false;
    // TakeTableField leaves one value on the stack even when the field is absent, so the pops
    // stand outside the conditions. Moving one inside would leave the next lookup with something
    // other than the table on top.
    float afColor[4];
    if (TakeTableField(L, "color") && ReadColorFromLua(L, -1, afColor))
        SetColor(afColor);
    lua_pop(L, 1);
    if (TakeTableField(L, "font") && lua_isstring(L, -1))
    {
        font value;
        if (value.Parse(CQString(lua_tostring(L, -1))) && value.m_pFont)
            m_kFonts.m_pFont = value.m_pFont;
    }
    lua_pop(L, 1);
    for (const auto& [pszKey, pbFlag] : {std::pair{"password", &m_bPassword}, std::pair{"readonly", &m_bReadOnly},
                                         std::pair{"parsing", &m_bParsing}, std::pair{"autocaps", &m_bAutoCaps}})
    {
        if (TakeTableField(L, pszKey))
            *pbFlag = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    if (TakeTableField(L, "maxchars") && lua_isnumber(L, -1))
        m_iMaxChars = int32_t(lua_tonumber(L, -1));
    lua_pop(L, 1);
    if (TakeTableField(L, "allowed_chars") && lua_isstring(L, -1))
        m_strAllowedChars = lua_tostring(L, -1);
    lua_pop(L, 1);
    // Comes after the fields because SetText reads the length limit and the parsing flag. Empty
    // text leaves m_aiPositions with the single end entry 0, so the cursor has a valid place from
    // the start.
    SetText(CQStringW());
    return true;
}

bool uiedit::HasFocus() const
{
    return m_pUI && m_pUI->GetFocus() == this;
}

// The lowest bit of the number of half seconds gives the blink: at 3.2 s the number is 6 and the
// cursor is off, at 3.7 s it is 7 and the cursor is on. fTime must run on the clock of Now(), from
// which SetCursor sets m_fCursorShowUntil.
bool uiedit::IsCursorShown(float fTime) const
{
    return (int64_t(2.0f * fTime) & 1) != 0 || fTime <= m_fCursorShowUntil;
}

// With parsing on, a letter, a three-unit tag and another letter give the positions 0, -1, -1, -1,
// 1, 2: one entry per unit and one for the end, which is not -1 even when the text closes with a
// tag.
void uiedit::SetText(const CQStringW& text)
{
    std::u16string s = ToU16(text);
    // A limit of 0 or less means none. Longer text loses its last units, even when the new ones
    // were inserted in the middle.
    if (m_iMaxChars > 0 && s.size() > size_t(m_iMaxChars))
        s.resize(size_t(m_iMaxChars));
    m_kText.SetText(FromU16(s), int(GetWidth() + 0.5f));
    m_aiPositions.clear();
    int32_t k = 0;
    const char16_t* pText = s.data();
    const char16_t* pEnd = pText + s.size();
    for (const char16_t* p = pText; p < pEnd;)
    {
        const int iTag = m_bParsing ? CQText::TagLengthAt(p, pEnd) : 0;
        if (iTag > 0)
        {
            m_aiPositions.insert(m_aiPositions.end(), size_t(iTag), -1);
            p += iTag;
            continue;
        }
        m_aiPositions.push_back(k++);
        ++p;
    }
    m_aiPositions.push_back(k);
    m_iPositionCount = int32_t(m_aiPositions.size());
    // Shift is dropped first so that SetCursor also clears the anchor and the selection, which
    // refer to the old text.
    m_bShift = false;
    SetCursor(INT_MAX);
}

void uiedit::GetText(CQStringW& text) const
{
    text = m_kText.GetText();
}

// Tags have the position -1 and so fall below the scroll position. The real characters come out
// even in password mode; Draw does the masking.
void uiedit::GetDisplayText(CQStringW& text) const
{
    const CQStringW& raw = m_kText.GetText();
    const int iLength = raw.GetLength();
    std::u16string shown;
    for (int i = 0; i < iLength && i < int(m_aiPositions.size()); ++i)
        if (m_aiPositions[size_t(i)] >= m_iScroll && int32_t(shown.size()) < m_iPositionCount)
            shown.push_back(raw.GetText()[i]);
    text = FromU16(shown);
}

// Measures in real pixels and converts to virtual units, rounded to a whole one: 100 pixels at a
// virtual width of 1024 and a real width of 1920 give 53.3, so 53. An empty or reversed range is
// 0.
float uiedit::DisplayWidth(int32_t iFrom, int32_t iTo) const
{
    if (iTo <= iFrom || !m_kFonts.m_pFont)
        return 0.0f;
    std::u16string shown;
    const CQStringW& raw = m_kText.GetText();
    const int iLength = raw.GetLength();
    for (int i = 0; i < iLength && i < int(m_aiPositions.size()); ++i)
    {
        const int32_t iDisplay = m_aiPositions[size_t(i)];
        if (iDisplay >= iFrom && iDisplay < iTo)
            shown.push_back(m_bPassword ? u'*' : raw.GetText()[i]);
    }
    CQFont* pFont = m_pUI ? m_pUI->ScaleFont(m_kFonts.m_pFont) : m_kFonts.m_pFont;
    const float fPixels = pFont->MeasureText(shown.data(), int(shown.size()));
    const float fScale = m_pUI && m_pUI->GetRealWidth() > 0
                             ? float(m_pUI->GetVirtualWidth()) / float(m_pUI->GetRealWidth())
                             : 1.0f;
    return float(int32_t(fPixels * fScale + 0.5f));
}

float uiedit::ScaledFontHeight() const
{
    if (!m_kFonts.m_pFont)
        return 0.0f;
    CQFont* pFont = m_pUI ? m_pUI->ScaleFont(m_kFonts.m_pFont) : m_kFonts.m_pFont;
    const float fScale = m_pUI && m_pUI->GetRealWidth() > 0
                             ? float(m_pUI->GetVirtualWidth()) / float(m_pUI->GetRealWidth())
                             : 1.0f;
    return float(pFont->GetHeight()) * fScale;
}

// The width counts from m_iScroll, not from the start of the text, because the first visible
// character is drawn at the left edge.
void uiedit::GetCursorPos(float& fX, float& fY)
{
    const float fLeft = std::min(m_kRect.fLeft, m_kRect.fRight);
    fX = fLeft + DisplayWidth(m_iScroll, m_iCursorRaw);
    fY = std::min(m_kRect.fTop, m_kRect.fBottom);
}

// Keeps the cursor visible for a second, drops the selection unless shift is held, steps out of
// tags and then scrolls. The result can differ from the position asked for, so callers that build
// a selection use the returned value.
int32_t uiedit::SetCursor(int32_t p)
{
    m_fCursorShowUntil = Now() + 1.0f;
    if (!m_bShift)
    {
        m_iAnchor = -1;
        m_iSelStart = m_iSelEnd = 0;
    }
    if (m_aiPositions.empty())
    {
        m_iCursor = m_iCursorRaw = m_iScroll = 0;
        m_iSelStart = m_iSelEnd = 0;
        m_iAnchor = -1;
        return 0;
    }
    const int32_t n = int32_t(m_aiPositions.size());
    p = std::clamp(p, 0, n - 1);
    // A move to the left has to pass a tag on its left side, or the next loop would push the
    // cursor back to where it came from. With positions 0, -1, -1, 1 and the cursor at 3, a
    // request for 2 lands on 0. If a tag opens the text, this stops inside it and the next loop
    // goes forward again.
    if (p < m_iCursor)
        while (p > 0 && m_aiPositions[size_t(p)] == -1)
            --p;
    while (m_aiPositions[size_t(p)] == -1 && p + 1 < n)
        ++p;
    // The end entry is never inside a tag, so this finds a place.
    while (m_aiPositions[size_t(p)] == -1 && p > 0)
        --p;
    m_iCursor = p;
    m_iCursorRaw = m_aiPositions[size_t(p)];
    // Scrolling back leaves m_iScrollMargin characters in view before the cursor: with a margin of
    // 1, display index 5 gives a scroll of 4.
    if (m_iCursorRaw < m_iScroll)
        m_iScroll = std::max(0, m_iCursorRaw - m_iScrollMargin);
    const float fRight = std::max(m_kRect.fLeft, m_kRect.fRight);
    // Scrolls one character at a time until the cursor's left edge fits. It ends at the latest
    // when m_iScroll reaches m_iCursorRaw, which covers a field narrower than one character.
    for (;;)
    {
        float fX, fY;
        GetCursorPos(fX, fY);
        if (!(fX > fRight) || m_iScroll >= m_iCursorRaw)
            break;
        ++m_iScroll;
    }
    return m_iCursor;
}

int32_t uiedit::SetCursorFromPoint(float fX, float fY)
{
    (void)fX, (void)fY;
    m_fCursorShowUntil = Now() + 1.0f;
    return m_iCursor;
}

void uiedit::SetSelection(int32_t a, int32_t b)
{
    const int32_t iLimit = std::max(0, int32_t(m_aiPositions.size()) - 1);
    a = std::clamp(a, 0, iLimit);
    b = std::clamp(b, 0, iLimit);
    m_iSelStart = std::min(a, b);
    m_iSelEnd = std::max(a, b);
}

void uiedit::GetSelection(int32_t& iStart, int32_t& iEnd) const
{
    iStart = m_iSelStart;
    iEnd = m_iSelEnd;
}

int32_t uiedit::DisplayIndexOf(int32_t iPosition) const
{
    if (m_aiPositions.empty())
        return 0;
    size_t i = size_t(std::clamp(iPosition, 0, int32_t(m_aiPositions.size()) - 1));
    while (m_aiPositions[i] == -1 && i + 1 < m_aiPositions.size())
        ++i;
    return std::max(0, m_aiPositions[i]);
}

// Gives at most one box, as there is one line. Both ends are raised to m_iScroll and cut at the
// right edge, so a selection wholly out of view shrinks to no width and adds nothing.
void uiedit::GetSelectionRects(std::vector<uipanel::TRect>& rects)
{
    rects.clear();
    if (!HasSelection())
        return;
    const float fLeft = std::min(m_kRect.fLeft, m_kRect.fRight), fRight = std::max(m_kRect.fLeft, m_kRect.fRight);
    const float fTop = std::min(m_kRect.fTop, m_kRect.fBottom);
    const int32_t iStart = std::max(DisplayIndexOf(m_iSelStart), m_iScroll);
    const int32_t iEnd = std::max(DisplayIndexOf(m_iSelEnd), m_iScroll);
    const float fX0 = std::min(fLeft + DisplayWidth(m_iScroll, iStart), fRight);
    const float fX1 = std::min(fLeft + DisplayWidth(m_iScroll, iEnd), fRight);
    if (fX1 > fX0)
        rects.push_back({fX0, fTop, fX1, fTop + ScaledFontHeight()});
}

// Tries growing prefixes and stops at the first that is too wide: with prefix widths 8, 16 and 24,
// a width of 20 gives 16 and a count of 2. The font is used unscaled here, unlike in DisplayWidth.
float uiedit::MeasureFit(const CQStringW& text, float fWidth, int32_t& iCount)
{
    iCount = 0;
    if (!m_kFonts.m_pFont)
        return 0.0f;
    float fFit = 0.0f;
    for (int i = 1; i <= text.GetLength(); ++i)
    {
        const float f = m_kFonts.m_pFont->MeasureText(text.GetText(), i);
        if (f > fWidth)
            break;
        fFit = f;
        iCount = i;
    }
    return fFit;
}

// Works on a copy of the full text and lets SetText rebuild the positions. Replacing the selection
// 1 to 3 of "abcd" with "x" gives "axd" and the cursor 2. Without a selection the text goes in at
// the cursor; an empty text only deletes.
void uiedit::ReplaceSelection(const CQStringW& text)
{
    std::u16string s = ToU16(m_kText.GetText());
    size_t uCursor = std::min(size_t(std::max(m_iCursor, 0)), s.size());
    if (HasSelection())
    {
        const size_t uStart = std::min(size_t(m_iSelStart), s.size());
        const size_t uEnd = std::min(size_t(m_iSelEnd), s.size());
        s.erase(uStart, uEnd - uStart);
        uCursor = uStart;
    }
    if (!text.IsEmpty())
    {
        const std::u16string insert = ToU16(text);
        s.insert(uCursor, insert);
        uCursor += insert.size();
    }
    SetText(FromU16(s));
    // SetText has left the cursor at the end, so it is put back behind the inserted text. If the
    // length limit cut that part off, SetCursor clamps it to the new end.
    SetCursor(int32_t(std::min<size_t>(uCursor, INT_MAX)));
}

// Skips the spaces left of the cursor and then the word before them: in "ab cd " the cursor goes
// from 6 to 3. Only the space separates words.
int32_t uiedit::PreviousWordStart() const
{
    const CQStringW& raw = m_kText.GetText();
    const char16_t* s = raw.GetText();
    int32_t i = std::min(m_iCursor, int32_t(raw.GetLength())) - 1;
    if (i < 0)
        return 0;
    while (i > 0 && s[i] == u' ')
        --i;
    for (int32_t j = i; j >= 0; --j)
        if (s[j] == u' ')
            return j + 1;
    return 0;
}

// Passes the rest of the current word and the spaces behind it: in "ab  cd", with two spaces, 0
// gives 4. Without a further word it gives the end.
int32_t uiedit::NextWordStart() const
{
    const CQStringW& raw = m_kText.GetText();
    const char16_t* s = raw.GetText();
    const int32_t n = raw.GetLength();
    int32_t i = std::clamp(m_iCursor, 0, n);
    while (i < n && s[i] != u' ')
        ++i;
    if (i >= n)
        return n;
    while (i < n && s[i] == u' ')
        ++i;
    return i;
}

void uiedit::FocusChanged(bool bFocus)
{
    if (!bFocus)
        return;
    // An old-style edit that kept the keyboard would take the keys typed here.
    CQWndUI::SetKeyboardFocus(nullptr);
    // SetCursor must come first because it can clear the selection. With the whole text selected,
    // the first character typed replaces it.
    const int32_t iEnd = SetCursor(INT_MAX);
    SetSelection(0, iEnd);
}

// The focus is given up before the children and the OnHide handler are told.
void uiedit::NotifyHide()
{
    if (HasFocus())
        m_pUI->SetFocus(nullptr);
    uiwnd::NotifyHide();
}

// False stops the event, as in uiwnd::HandleInput. With the focus every path returns false, so
// keys typed here do not go on to other windows. A read-only edit leaves the event to the base
// class and takes no focus on a click.
bool uiedit::HandleInput(CQInput::CEvent& kEvent)
{
    if (m_bReadOnly)
    {
        uiwnd::HandleInput(kEvent);
        return false;
    }
    const uint32_t uId = kEvent.GetId();
    if (uId == CQInput::MOUSE_LBD)
    {
        if (HasFocus())
        {
            SetCursorFromPoint(kEvent.m_fScreenX, kEvent.m_fScreenY);
            FocusChanged(true);
        }
        else if (m_pUI)
        {
            m_pUI->SetFocus(this);
        }
    }
    if (!HasFocus())
        return true;
    if (uId == CQInput::KEY_DOWN && kEvent.m_iKeyCode == CQInput::KEY_SHIFT)
    {
        m_bShift = true;
        // The test for -1 keeps the anchor in place when the shift key repeats; a SetCursor
        // without shift clears it.
        if (m_iAnchor == -1)
            m_iAnchor = m_iCursor;
    }
    else if (uId == CQInput::KEY_UP && kEvent.m_iKeyCode == CQInput::KEY_SHIFT)
    {
        m_bShift = false;
    }
    if (uId == CQInput::KEY_CHAR)
    {
        char16_t c = kEvent.m_cChar;
        // Backspace and return can also arrive as characters below 32; editing keys act through
        // KEY_DOWN, so these are dropped.
        if (c < 32)
            return false;
        // Capitals come before the filter, so with automatic capitals the allowed characters must
        // contain the upper-case letters.
        if (m_bAutoCaps)
            c = UpperCaseChar16(c);
        if (!m_strAllowedChars.IsEmpty())
        {
            const CQStringW allowed = CQStringW::FromUtf8(m_strAllowedChars.GetText());
            if (ToU16(allowed).find(c) == std::u16string::npos)
                return false;
        }
        const char16_t acText[2] = {c, 0};
        ReplaceSelection(CQStringW(acText));
        return false;
    }
    if (uId == CQInput::KEY_UP)
    {
        uiwnd::HandleInput(kEvent);
        return false;
    }
    if (uId != CQInput::KEY_DOWN)
        return false;
    const bool bControl = (kEvent.m_uFlags & CQInput::FLAG_CONTROL) != 0;
    auto selectFromAnchor = [this] {
        if (m_bShift && m_iAnchor >= 0)
            SetSelection(m_iAnchor, m_iCursor);
    };
    switch (kEvent.m_iKeyCode)
    {
    case CQInput::KEY_DELETE:
        // With nothing selected, SetCursor finds the next place outside a tag and everything up to
        // it is selected, so a tag in between goes with the character. At the end of the text both
        // ends are equal and nothing is removed.
        if (!HasSelection())
        {
            const int32_t iFrom = m_iCursor;
            const int32_t iTo = SetCursor(iFrom + 1);
            SetSelection(iFrom, iTo);
        }
        ReplaceSelection(CQStringW());
        break;
    case KEY_BACKSPACE:
        if (!HasSelection())
        {
            // The old position is read before SetCursor changes m_iCursor, and the selection is
            // set after it because SetCursor may clear one.
            const int32_t iTo = m_iCursor;
            const int32_t iFrom = SetCursor(iTo - 1);
            SetSelection(iFrom, iTo);
        }
        ReplaceSelection(CQStringW());
        break;
    case KEY_HOME:
        SetCursor(0);
        selectFromAnchor();
        break;
    case KEY_END:
        SetCursor(INT_MAX);
        selectFromAnchor();
        break;
    case KEY_LEFT:
        SetCursor(bControl ? PreviousWordStart() : m_iCursor - 1);
        selectFromAnchor();
        break;
    case KEY_RIGHT:
        SetCursor(bControl ? NextWordStart() : m_iCursor + 1);
        selectFromAnchor();
        break;
    default:
        uiwnd::HandleInput(kEvent);
        break;
    }
    return false;
}

void uiedit::Draw(float fValue)
{
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    if (!pDraw)
        return;
    const float* pfColor = m_kText.GetColor();
    const float fAlpha = GetEffectiveAlpha();
    const float fL = std::min(m_kRect.fLeft, m_kRect.fRight), fR = std::max(m_kRect.fLeft, m_kRect.fRight);
    const float fT = std::min(m_kRect.fTop, m_kRect.fBottom), fB = std::max(m_kRect.fTop, m_kRect.fBottom);
    CQStringW shown;
    GetDisplayText(shown);
    if (!shown.IsEmpty())
    {
        // One asterisk per visible unit, the same string that DisplayWidth measures for the cursor
        // and the selection.
        if (m_bPassword)
            shown = FromU16(std::u16string(size_t(shown.GetLength()), u'*'));
        pDraw->DrawText(shown, shown.GetLength(), fL, fT, fR, fB, 0, m_kFonts.m_pFont, pfColor[0], pfColor[1],
                        pfColor[2], pfColor[3] * fAlpha, nullptr, nullptr);
    }
    if (!HasFocus())
        return;
    std::vector<uipanel::TRect> rects;
    GetSelectionRects(rects);
    // The list only grows, so a box keeps its handle from one call to the next.
    if (m_aiSelectionHandles.size() < rects.size())
        m_aiSelectionHandles.resize(rects.size(), 0);
    for (size_t i = 0; i < rects.size(); ++i)
        pDraw->DrawBox(m_aiSelectionHandles[i], rects[i].fLeft, rects[i].fTop, rects[i].fRight, rects[i].fBottom,
                       pfColor[0], pfColor[1], pfColor[2], 0.3f * fAlpha, false);
    if (IsCursorShown(fValue))
    {
        float fX, fY;
        GetCursorPos(fX, fY);
        pDraw->DrawBox(m_iCursorHandle, fX, fY, fX + 3.0f, fY + ScaledFontHeight(), pfColor[0], pfColor[1],
                       pfColor[2], pfColor[3] * fAlpha, false);
    }
}

namespace
{
// Gives null when the first argument is no edit; the functions below test for it and then do
// nothing or return no value.
uiedit* EditArg(lua_State* L)
{
    return uiedit::DynamicCast(CQUI::ElementFromLua(L, 1));
}

int EditSetFocus(lua_State* L)
{
    if (uiedit* e = EditArg(L); e && e->GetUI() && !e->IsHidden())
        e->GetUI()->SetFocus(e);
    return 0;
}

int EditIsFocused(lua_State* L)
{
    uiedit* e = EditArg(L);
    if (!e)
        return 0;
    lua_pushboolean(L, e->HasFocus());
    return 1;
}

int EditRemoveFocus(lua_State* L)
{
    if (uiedit* e = EditArg(L); e && e->GetUI())
        e->GetUI()->SetFocus(nullptr);
    return 0;
}

int EditGetStr(lua_State* L)
{
    uiedit* e = EditArg(L);
    // An empty text returns no value, which a script sees as nil and not as "".
    if (!e || e->GetRawText().GetLength() == 0)
        return 0;
    lua_pushstring(L, CQString::FromUtf16(e->GetRawText()).GetText());
    return 1;
}

int EditSetStr(lua_State* L)
{
    if (uiedit* e = EditArg(L))
        e->SetText(CQStringW::FromUtf8(lua_isstring(L, 2) ? lua_tostring(L, 2) : ""));
    return 0;
}

int EditReplaceSelection(lua_State* L)
{
    if (uiedit* e = EditArg(L))
        e->ReplaceSelection(CQStringW::FromUtf8(lua_isstring(L, 2) ? lua_tostring(L, 2) : ""));
    return 0;
}

int EditSetColor(lua_State* L)
{
    float af[4];
    if (uiedit* e = EditArg(L); e && ReadColorFromLua(L, 2, af))
        e->SetColor(af);
    return 0;
}

int EditSetReadOnly(lua_State* L)
{
    if (uiedit* e = EditArg(L))
        e->SetReadOnly(lua_toboolean(L, 2) != 0);
    return 0;
}

// The new limit applies from the next SetText on; text that is already longer is not cut here.
int EditSetMaxChars(lua_State* L)
{
    if (uiedit* e = EditArg(L); e && lua_isnumber(L, 2))
        e->SetMaxChars(int32_t(lua_tonumber(L, 2)));
    return 0;
}

const TScriptReg s_aEditRecords[] = {
    {"ui", nullptr, "uiedit", nullptr, nullptr},
    {"ui", "SetFocus", "uiedit", &EditSetFocus, nullptr},
    {"ui", "IsFocused", "uiedit", &EditIsFocused, nullptr},
    {"ui", "RemoveFocus", "uiedit", &EditRemoveFocus, nullptr},
    {"ui", "GetStr", "uiedit", &EditGetStr, nullptr},
    {"ui", "SetStr", "uiedit", &EditSetStr, nullptr},
    {"ui", "ReplaceSelection", "uiedit", &EditReplaceSelection, nullptr},
    {"ui", "SetColor", "uiedit", &EditSetColor, nullptr},
    {"ui", "SetReadOnly", "uiedit", &EditSetReadOnly, nullptr},
    {"ui", "SetMaxChars", "uiedit", &EditSetMaxChars, nullptr},
};
// Its constructor runs during static initialisation, so the script functions are recorded without
// an explicit call.
struct TEditRecordsRegistrar
{
    TEditRecordsRegistrar()
    {
        for (const TScriptReg& record : s_aEditRecords)
            RegisterTypeRecord(record);
    }
} s_EditRecordsRegistrar;
}  // namespace

QCLASS_REGISTER(uiedit, uiwnd)
