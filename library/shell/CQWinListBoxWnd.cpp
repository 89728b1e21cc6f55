/*
 * Gives a list box window its items by passing the calls on to m_Items, which checks indices and
 * keeps the selection in step when items are deleted. The text calls add their own checks for null
 * and empty texts.
 */
#include "library/shell/CQWinListBoxWnd.h"

#include <cstring>

int CQWinListBoxWnd::AddString(const char* pszText, uint64_t uData)
{
    return pszText ? m_Items.Add(CQString(pszText), uData) : -1;
}

bool CQWinListBoxWnd::RemoveItem(int iIndex)
{
    return DeleteString(iIndex);
}

bool CQWinListBoxWnd::DeleteString(int iIndex)
{
    return m_Items.Delete(iIndex);
}

void CQWinListBoxWnd::ResetContent()
{
    m_Items.Clear();
}

bool CQWinListBoxWnd::GetItemText(int iIndex, CQString& text)
{
    // With no selection the index stays -1, for which the list gives null, so the result is false
    // and the caller's text is untouched.
    const CQString* pText = m_Items.GetText(iIndex == -1 ? m_Items.GetSelection() : iIndex);
    if (!pText || pText->IsEmpty())
        return false;
    text = *pText;
    return true;
}

int CQWinListBoxWnd::FindString(const char* pszText)
{
    if (!pszText)
        return -1;
    // Compares bytes, so case matters, and the first match wins.
    return m_Items.Find([&](const CQString& item) { return !strcmp(item.GetText(), pszText); });
}

int CQWinListBoxWnd::GetCurSel()
{
    return m_Items.GetSelection();
}

int CQWinListBoxWnd::SetCurSel(int iIndex)
{
    return m_Items.SetSelection(iIndex);
}

void CQWinListBoxWnd::SelectString(const char* pszText)
{
    // A null or empty text keeps the selection, while an unknown one clears it.
    if (pszText && pszText[0])
        SetCurSel(FindString(pszText));
}

bool CQWinListBoxWnd::SetItemData(int iIndex, uint64_t uData)
{
    return m_Items.SetData(iIndex, uData);
}

int64_t CQWinListBoxWnd::GetItemData(int iIndex)
{
    return m_Items.GetData(iIndex);
}

int CQWinListBoxWnd::GetCount()
{
    return m_Items.GetCount();
}

QCLASS_REGISTER(CQWinListBoxWnd, CQWinWnd)
