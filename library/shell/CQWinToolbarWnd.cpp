#include "library/shell/CQWinToolbarWnd.h"

#include "platform/window/OSWindowSystem.h"

bool CQWinToolbarWnd::Create(CQWinWnd* pParent)
{
    return CreateControl(pParent, "ToolbarWindow32", {0, 0, 0, 0}, 0);
}

void CQWinToolbarWnd::AddButton(int iCommand, const char16_t* pszText, uint8_t uStyle, int iImage)
{
    TButton button = {iCommand, uStyle, iImage < 0 ? m_iImageCount - 1 : iImage,
                      pszText ? CQString::FromWide(pszText) : CQString(), false, false};
    if (iCommand == COMMAND_SEPARATOR)
    {
        button.iCommand = 0;
        button.uStyle = STYLE_SEPARATOR;
    }
    m_Buttons.push_back(button);
    EnableButton(iCommand, true);
}

CQWinToolbarWnd::TButton* CQWinToolbarWnd::FindButton(int iCommand)
{
    for (TButton& button : m_Buttons)
    {
        if (button.iCommand == iCommand)
            return &button;
    }
    return nullptr;
}

void CQWinToolbarWnd::CheckButton(int iCommand, bool bCheck)
{
    if (TButton* pButton = FindButton(iCommand))
        pButton->bChecked = bCheck;
}

bool CQWinToolbarWnd::IsButtonChecked(int iCommand)
{
    TButton* pButton = FindButton(iCommand);
    return pButton && pButton->bChecked;
}

void CQWinToolbarWnd::EnableButton(int iCommand, bool bEnable)
{
    if (TButton* pButton = FindButton(iCommand))
        pButton->bEnabled = bEnable;
}

bool CQWinToolbarWnd::IsButtonEnabled(int iCommand)
{
    TButton* pButton = FindButton(iCommand);
    return pButton && pButton->bEnabled;
}

QCLASS_REGISTER(CQWinToolbarWnd, CQWinWnd)
