#pragma once
// A tool bar: a row of buttons and separators with command ids.
#include <vector>

#include "library/shell/CQWinWnd.h"

class CQWinToolbarWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinToolbarWnd)

public:
    enum : int { COMMAND_SEPARATOR = 1 };
    enum : uint8_t { STYLE_SEPARATOR = 1 };

    struct TButton
    {
        int iCommand;
        uint8_t uStyle;
        int iImage;
        CQString strText;
        bool bEnabled;
        bool bChecked;
    };

    virtual bool Create(CQWinWnd* pParent);
    // Command id 1 makes a separator (style 1, command 0). An image of -1
    // is the bar's last image.
    virtual void AddButton(int iCommand, const char16_t* pszText, uint8_t uStyle, int iImage);
    virtual void AddSeparator() { AddButton(COMMAND_SEPARATOR, nullptr, 0, -1); }
    virtual int GetButtonCount() { return static_cast<int>(m_Buttons.size()); }
    virtual void CheckButton(int iCommand, bool bCheck);
    virtual bool IsButtonChecked(int iCommand);
    virtual void EnableButton(int iCommand, bool bEnable);
    virtual bool IsButtonEnabled(int iCommand);
    virtual void HideTexts() { m_bTextsHidden = true; }

    const std::vector<TButton>& GetButtons() const { return m_Buttons; }
    void SetImageCount(int iCount) { m_iImageCount = iCount; }

private:
    TButton* FindButton(int iCommand);

    std::vector<TButton> m_Buttons;
    int m_iImageCount = 0;
    bool m_bTextsHidden = false;
};
