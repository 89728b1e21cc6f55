/*
 * Models a tool bar as lists of buttons, owned bitmaps and standard image ids. Bitmaps and
 * standard images share one running count, m_iImageCount, from which AddButton derives the index
 * of the last image. The check and enable methods all look a button up by its command through
 * FindButton and do nothing, or answer false, when there is none.
 */
#include "library/shell/CQWinToolbarWnd.h"

#include "platform/window/OSBitmap.h"
#include "platform/window/OSWindowSystem.h"

CQWinToolbarWnd::~CQWinToolbarWnd()
{
    for (OSBitmap* pBitmap : m_Bitmaps)
        delete pBitmap;
}

bool CQWinToolbarWnd::Create(CQWinWnd* pParent)
{
    return CreateControl(pParent, "ToolbarWindow32", {0, 0, 0, 0}, 0);
}

// Images are square, so a bitmap of 64 by 16 holds 4. A height of 0 is caught before it can
// divide.
int CQWinToolbarWnd::ImageCountOf(const OSBitmap& bitmap)
{
    return bitmap.GetHeight() == 0 ? 32 : bitmap.GetWidth() / bitmap.GetHeight();
}

void CQWinToolbarWnd::AddBitmap(OSBitmap* pBitmap)
{
    if (!pBitmap)
        return;
    m_iImageCount += ImageCountOf(*pBitmap);
    m_iImageWidth = m_iImageHeight = pBitmap->GetHeight();
    m_Bitmaps.push_back(pBitmap);
}

bool CQWinToolbarWnd::ReplaceBitmap(OSBitmap* pBitmap)
{
    if (!pBitmap || m_Bitmaps.size() != 1)
        return false;
    // Adds only the difference, so images from AddStandardImage stay counted: 4 old images
    // replaced by 6 turn a count of 5 into 7. It must run before the old bitmap is deleted, as it
    // reads its size.
    m_iImageCount += ImageCountOf(*pBitmap) - ImageCountOf(*m_Bitmaps[0]);
    delete m_Bitmaps[0];
    m_Bitmaps[0] = pBitmap;
    Invalidate(nullptr);
    Update();
    return true;
}

void CQWinToolbarWnd::AddStandardImage(int iId)
{
    m_StandardImages.push_back(iId);
    ++m_iImageCount;
}

void CQWinToolbarWnd::AddButton(int iCommand, const char16_t* pszText, uint8_t uStyle, int iImage)
{
    // Images count from 0, so with 5 images a negative index becomes 4; with no image at all it
    // stays -1.
    TButton button = {iCommand, uStyle, iImage < 0 ? m_iImageCount - 1 : iImage,
                      pszText ? CQString::FromWide(pszText) : CQString(), false, false};
    // A separator is stored with command 0, so the EnableButton call below, which still looks for
    // COMMAND_SEPARATOR, does not find it and it stays disabled.
    if (iCommand == COMMAND_SEPARATOR)
    {
        button.iCommand = 0;
        button.uStyle = STYLE_SEPARATOR;
    }
    m_Buttons.push_back(button);
    EnableButton(iCommand, true);
}

// A linear search; if several buttons share a command, the first one added is returned. The
// pointer goes into m_Buttons and holds only until the next AddButton, which may move the buttons.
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
