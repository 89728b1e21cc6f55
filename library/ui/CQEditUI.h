#pragma once
// The edit widget of the toolkit: the only kind of widget that takes the
// keyboard focus. It edits the wide text of its text object (markup is plain
// text here), keeps a caret and a selection, scrolls its text sideways so the
// caret stays visible, and draws the selection and a blinking caret.
#include <cstdint>
#include <string>
#include <vector>

#include "library/shell/draw/CQWndUI.h"

class CQEditUI : public CQWndUI
{
    QCLASS_DECLARE(CQEditUI)
public:
    // Engine key codes the edit acts on.
    enum : int
    {
        KEY_BACKSPACE = 258,
        KEY_SHIFT = 261,
        KEY_END = 270,
        KEY_HOME = 271,
        KEY_LEFT = 272,
        KEY_RIGHT = 274,
        KEY_DELETE = 280,
    };
    // Frames the caret stays visible after it moved.
    enum : int { CARET_HOLD = 30 };

    CQEditUI() = default;
    ~CQEditUI() override = default;

    // Null or an edit widget; any other widget leaves the focus as it is.
    static void SetKeyboardFocus(CQWndUI* pWidget) { CQWndUI::SetKeyboardFocus(pWidget); }

    bool OnEvent(CQEvent* pEvent) override;
    // Gained from another widget: caret to the end, all text selected.
    void OnFocus(bool bGained, CQWndUI* pOther) override;
    void SetText(const CQStringW& strText) override;
    void SetTextObject(CQText* pText) override;
    int GetHorzAlign() override;
    void PrepareText() override;
    void DrawText(float fTime) override;

    // Caret position in pixels (the widget's left and top added); returns
    // the caret index.
    virtual int32_t GetCaretPos(int32_t& iX, int32_t& iY);
    virtual int32_t SetCaretPos(int32_t iIndex);
    virtual int32_t HoldCaret(int32_t iX, int32_t iY);
    // The lines the text is shown in; 0 for an empty text.
    virtual int SplitLines(std::vector<std::u16string>& kLines);
    virtual void SetTextKeyAtEnd(const char* pszName);
    virtual void SetSelection(int32_t iA, int32_t iB);
    virtual void GetSelection(int32_t& iStart, int32_t& iEnd);
    virtual void GetSelectionRects(std::vector<TRect>& kRects);
    virtual std::u16string GetVisibleText();
    // How many leading characters fit the width; the result is a width (or,
    // when wrapping, the count).
    virtual int FitChars(const std::u16string& strText, int iWidth, int& iCount);
    // Replaces the selection by the text and moves the caret after it.
    virtual void InsertText(const std::u16string& strText);

    void SetWrap(bool bWrap) { m_bWrap = bWrap; }
    bool IsWrap() const { return m_bWrap; }
    int32_t GetCaret() const { return m_iCaret; }
    int32_t GetScroll() const { return m_iScroll; }
    int32_t GetVisibleCount() const { return m_iVisibleCount; }
    int32_t GetCaretHold() const { return m_iCaretHold; }
    bool IsSelecting() const { return m_bSelecting; }

private:
    std::u16string Text();
    // Width of iCount characters from p; 0 for none or without a font.
    int Width(const char16_t* p, int iCount);
    int FontSize();
    int FontHeight();
    // Runs SetCaretPos and, while selecting, stretches the selection to it.
    void MoveCaret(int32_t iIndex);

    bool m_bWrap = false;
    int32_t m_iCaretHold = 0;
    int32_t m_iCaret = 0;
    int32_t m_iSelStart = 0;
    int32_t m_iSelEnd = 0;
    int32_t m_iAnchor = -1;
    int32_t m_iScroll = 0;
    int32_t m_iVisibleCount = 0;
    int32_t m_iScrollStep = 5;
    bool m_bSelecting = false;
};
