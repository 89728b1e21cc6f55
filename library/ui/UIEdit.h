#pragma once
// uiedit: the scripted single-line text entry. It takes the interface's
// keyboard focus on a click (selecting all its text), keeps a cursor and a
// selection over the positions of its text, scrolls to keep the cursor in
// view, and supports read-only, password, maximum length, automatic
// capitals, a set of allowed characters and markup whose tags the cursor
// skips ("parsing"). The text is UTF-16; characters arrive as KEY_CHAR
// events, one UTF-16 unit each.
#include <cstdint>
#include <vector>

#include "library/foundation/CQString.h"
#include "library/foundation/CQText.h"
#include "library/ui/UIElements.h"
#include "library/ui/UIText.h"

class uiedit : public uiwnd
{
    QCLASS_DECLARE(uiedit)

public:
    enum : int
    {
        KEY_BACKSPACE = 258,
        KEY_END = 270,
        KEY_HOME = 271,
        KEY_LEFT = 272,
        KEY_RIGHT = 274,
    };

    uiedit();

    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    bool HandleInput(CQInput::CEvent& kEvent) override;
    void Draw(float fValue) override;
    void FocusChanged(bool bFocus) override;
    void NotifyHide() override;

    // The cursor's point in virtual units (its left edge, the field's top).
    virtual void GetCursorPos(float& fX, float& fY);
    // Moves the cursor (clamped, never inside a tag); its new position.
    virtual int32_t SetCursor(int32_t iPosition);
    // Only restarts the cursor's blink; the cursor stays.
    virtual int32_t SetCursorFromPoint(float fX, float fY);
    virtual void SetText(const CQStringW& text);
    virtual void SetSelection(int32_t a, int32_t b);
    virtual void GetSelection(int32_t& iStart, int32_t& iEnd) const;
    virtual void GetSelectionRects(std::vector<uipanel::TRect>& rects);
    // The text as shown: markup removed, from the scroll position on.
    virtual void GetDisplayText(CQStringW& text) const;
    virtual void GetText(CQStringW& text) const;
    // Characters of the text that fit the width (in count); their width.
    virtual float MeasureFit(const CQStringW& text, float fWidth, int32_t& iCount);
    virtual void ReplaceSelection(const CQStringW& text);

    bool HasFocus() const;
    bool HasSelection() const { return m_iSelEnd > m_iSelStart; }
    int32_t GetCursor() const { return m_iCursor; }
    int32_t GetCursorRaw() const { return m_iCursorRaw; }
    int32_t GetScroll() const { return m_iScroll; }
    const std::vector<int32_t>& GetPositions() const { return m_aiPositions; }
    const CQStringW& GetRawText() const { return m_kText.GetText(); }
    const float* GetColor() const { return m_kText.GetColor(); }
    void SetColor(const float* pfColor) { m_kText.SetColor(pfColor[0], pfColor[1], pfColor[2], pfColor[3]); }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
    void SetMaxChars(int32_t iMaxChars) { m_iMaxChars = iMaxChars; }
    // Whether the cursor is drawn at that time (it blinks once a second and
    // stays on for a second after each move).
    bool IsCursorShown(float fTime) const;

protected:
    // Width in virtual units of display characters [from, to) (asterisks in
    // password mode), measured with the interface's scaled font.
    float DisplayWidth(int32_t iFrom, int32_t iTo) const;
    float ScaledFontHeight() const;
    // The display index of a position (the next visible one inside a tag).
    int32_t DisplayIndexOf(int32_t iPosition) const;
    int32_t PreviousWordStart() const;
    int32_t NextWordStart() const;
    static float Now();

    float m_fCursorShowUntil = 0.0f;
    CQText m_kText;
    CUITextFonts m_kFonts;
    bool m_bParsing = false;
    bool m_bPassword = false;
    bool m_bReadOnly = false;
    int32_t m_iMaxChars = 0;
    std::vector<int32_t> m_aiPositions;
    int32_t m_iCursor = 0;
    int32_t m_iCursorRaw = 0;
    int32_t m_iSelStart = 0;
    int32_t m_iSelEnd = 0;
    int32_t m_iAnchor = -1;
    int32_t m_iScroll = 0;
    int32_t m_iPositionCount = 0;
    int32_t m_iScrollMargin = 1;
    bool m_bShift = false;
    CQString m_strAllowedChars;
    bool m_bAutoCaps = false;
    // Drawing-object handles of the highlight boxes and of the cursor.
    std::vector<int32_t> m_aiSelectionHandles;
    int32_t m_iCursorHandle = 0;
};
