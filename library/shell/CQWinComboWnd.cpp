/*
 * Gives a combo box window its list. The item calls work on m_Items, which holds the texts, their
 * data and the selection and checks indices, while the edit field's text is the window's own text.
 * GetItemText is where the two meet.
 */
#include "library/shell/CQWinComboWnd.h"

#include "library/shell/CQStringOps.h"

bool CQWinComboWnd::Create(CQWinWnd* pParent, const TRect& rect, uint32_t uExtraStyle)
{
    return CreateControl(pParent, "ComboBox", rect, uExtraStyle);
}

int CQWinComboWnd::AddString(const CQStringW& text, uint64_t uData)
{
    return m_Items.Add(CQStringWOps::CopyText(text.GetText()), uData);
}

bool CQWinComboWnd::GetItemText(int iIndex, CQStringW& text)
{
    if (iIndex == -1)
        iIndex = m_Items.GetSelection();
    // Still -1 means that nothing is selected. The edit field's text then counts as a success even
    // when it is empty, while an empty list item gives false below.
    if (iIndex == -1)
    {
        text = GetText();
        return true;
    }
    const CQStringW* pText = m_Items.GetText(iIndex);
    if (!pText || pText->IsEmpty())
        return false;
    text = *pText;
    return true;
}

void CQWinComboWnd::ResetContent()
{
    m_Items.Clear();
}

int CQWinComboWnd::FindString(const CQStringW& text)
{
    return m_Items.Find([&](const CQStringW& item) { return CQStringWOps::Equals(item.GetText(), text.GetText()); });
}

int CQWinComboWnd::GetCurSel()
{
    return m_Items.GetSelection();
}

int CQWinComboWnd::SetCurSel(int iIndex)
{
    return m_Items.SetSelection(iIndex);
}

void CQWinComboWnd::SelectString(const CQStringW& text)
{
    // An empty text leaves the selection alone, but a text that is not found clears it, since
    // FindString then gives -1.
    if (!text.IsEmpty())
        SetCurSel(FindString(text));
}

bool CQWinComboWnd::SetItemData(int iIndex, uint64_t uData)
{
    return m_Items.SetData(iIndex, uData);
}

int64_t CQWinComboWnd::GetItemData(int iIndex)
{
    return m_Items.GetData(iIndex);
}

int CQWinComboWnd::GetCount()
{
    return m_Items.GetCount();
}

QCLASS_REGISTER(CQWinComboWnd, CQWinWnd)
