/*
 * Keeps the groups, columns and items of a list view in three vectors and answers layout, text and
 * state queries from them. Items refer to groups by id, not by index, while sub-items share their
 * numbers with the columns. Item indices are positions in the vector, so inserting, deleting or
 * sorting makes indices held by callers out of date. Texts come in wide, are stored as UTF-8 and
 * are widened again on reading.
 */
#include "library/shell/CQWinListViewWnd.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace
{
// An insertion index: -1 or past the end appends.
template <class TVector>
int InsertAt(TVector& vector, int iIndex, typename TVector::value_type value)
{
    int iCount = static_cast<int>(vector.size());
    // An index equal to the count is valid and appends as well. The index returned is the one
    // really used, not the one asked for.
    if (iIndex < 0 || iIndex > iCount)
        iIndex = iCount;
    vector.insert(vector.begin() + iIndex, std::move(value));
    return iIndex;
}
}  // namespace

int CQWinListViewWnd::InsertGroup(int iIndex, int iGroupId, const CQStringW& header)
{
    for (const TGroup& group : m_Groups)
    {
        // Ids must be unique, since items find their group by id; a second group with the same id
        // is refused.
        if (group.iId == iGroupId)
            return -1;
    }
    return InsertAt(m_Groups, iIndex, TGroup{iGroupId, header});
}

bool CQWinListViewWnd::RemoveGroup(int iGroupId)
{
    size_t uBefore = m_Groups.size();
    // Only the group goes: its items stay and keep the id.
    std::erase_if(m_Groups, [&](const TGroup& group) { return group.iId == iGroupId; });
    return m_Groups.size() != uBefore;
}

void CQWinListViewWnd::RemoveAllGroups()
{
    m_Groups.clear();
}

int CQWinListViewWnd::InsertColumn(int iIndex, const char* pszText, int iWidth)
{
    return InsertAt(m_Columns, iIndex, TColumn{CQString(pszText ? pszText : ""), iWidth});
}

bool CQWinListViewWnd::DeleteColumn(int iIndex)
{
    if (iIndex < 0 || iIndex >= GetColumnCount())
        return false;
    m_Columns.erase(m_Columns.begin() + iIndex);
    return true;
}

int CQWinListViewWnd::InsertItem(int iIndex, const CQStringW& text, int64_t iParam, int iGroupId)
{
    // The item starts with its own text as sub-item 0 and no state bits, so it is not selected.
    TItem item = {{CQString::FromWide(text.GetText())}, iParam, iGroupId, 0};
    return InsertAt(m_Items, iIndex, std::move(item));
}

bool CQWinListViewWnd::SetItemText(int iItem, int iSubItem, const CQStringW& text)
{
    // Sub-item 0 is the item's own text and can be set even before there are columns, hence the
    // minimum of 1.
    if (!IsItem(iItem) || iSubItem < 0 || iSubItem >= std::max(GetColumnCount(), 1))
        return false;
    std::vector<CQString>& texts = m_Items[iItem].texts;
    // The texts grow on demand, and the sub-items skipped over get empty strings.
    if (static_cast<int>(texts.size()) <= iSubItem)
        texts.resize(static_cast<size_t>(iSubItem) + 1);
    texts[iSubItem] = CQString::FromWide(text.GetText());
    return true;
}

bool CQWinListViewWnd::DeleteItem(int iItem)
{
    if (!IsItem(iItem))
        return false;
    m_Items.erase(m_Items.begin() + iItem);
    return true;
}

void CQWinListViewWnd::DeleteAllItems()
{
    m_Items.clear();
}

int CQWinListViewWnd::GetSelected()
{
    for (int i = 0; i < GetItemCount(); ++i)
    {
        // Several items may have the bit at once, as SetItemState does not clear it on the others.
        if (m_Items[i].uState & STATE_SELECTED)
            return i;
    }
    return -1;
}

int64_t CQWinListViewWnd::GetItemParam(int iItem)
{
    return IsItem(iItem) ? m_Items[iItem].iParam : 0;
}

bool CQWinListViewWnd::SetItemParam(int iItem, int64_t iParam)
{
    if (!IsItem(iItem))
        return false;
    m_Items[iItem].iParam = iParam;
    return true;
}

bool CQWinListViewWnd::GetItemRect(int iItem, int iSubItem, TRect& rect)
{
    if (!IsItem(iItem) || iSubItem < 0 || (iSubItem > 0 && iSubItem >= GetColumnCount()))
        return false;
    int iLeft = 0;
    for (int i = 0; i < iSubItem; ++i)
        iLeft += m_Columns[i].iWidth;
    int iRight = iLeft;
    if (iSubItem > 0)
        iRight += m_Columns[iSubItem].iWidth;
    else
    {
        // Sub-item 0 spans all columns. With widths 100 and 50, item 2 gives {0, 34, 150, 51}, and
        // its sub-item 1 gives {100, 34, 150, 51}. Without columns the row has no width.
        for (const TColumn& column : m_Columns)
            iRight += column.iWidth;
    }
    rect = {iLeft, iItem * ROW_HEIGHT, iRight, (iItem + 1) * ROW_HEIGHT};
    return true;
}

bool CQWinListViewWnd::SetItemState(int iItem, uint32_t uBits)
{
    if (!IsItem(iItem))
        return false;
    // Adds bits to those already set; taking bits away needs ClearItemState.
    m_Items[iItem].uState |= uBits;
    return true;
}

bool CQWinListViewWnd::ClearItemState(int iItem, uint32_t uBits)
{
    if (!IsItem(iItem))
        return false;
    m_Items[iItem].uState &= ~uBits;
    return true;
}

uint32_t CQWinListViewWnd::GetItemState(int iItem) const
{
    return IsItem(iItem) ? m_Items[iItem].uState : 0;
}

int CQWinListViewWnd::GetItemGroup(int iItem) const
{
    return IsItem(iItem) ? m_Items[iItem].iGroupId : 0;
}

bool CQWinListViewWnd::GetItemText(int iItem, int iSubItem, CQStringW& text)
{
    if (!IsItem(iItem) || iSubItem < 0)
        return false;
    const std::vector<CQString>& texts = m_Items[iItem].texts;
    // A sub-item that was never given a text reads as empty and still succeeds, even past the last
    // column.
    const char* pszText = iSubItem < static_cast<int>(texts.size()) && texts[iSubItem].GetText()
                              ? texts[iSubItem].GetText()
                              : "";
    char szBuffer[TEXT_BUFFER];
    // One byte is kept for the closing zero, so a longer text is cut to 249 bytes.
    size_t uLength = std::min(strlen(pszText), sizeof(szBuffer) - 1);
    memcpy(szBuffer, pszText, uLength);
    szBuffer[uLength] = 0;
    text = CQStringW::FromUtf8(szBuffer);
    return true;
}

int CQWinListViewWnd::GetColumnWidth(int iColumn)
{
    return iColumn >= 0 && iColumn < GetColumnCount() ? m_Columns[iColumn].iWidth : 0;
}

bool CQWinListViewWnd::SortItems(TCompare pCompare, int64_t iData)
{
    if (!pCompare)
        return false;
    // The items stay in place while the comparison reads them.
    std::vector<int> order(m_Items.size());
    // Indices are sorted instead of items, so the callback can look items up by the numbers it
    // gets. For the texts C, A, B in ascending order the result is 1, 2, 0. The callback must not
    // insert or delete items meanwhile.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return pCompare(a, b, iData) < 0; });
    std::vector<TItem> sorted;
    sorted.reserve(m_Items.size());
    for (int iIndex : order)
        sorted.push_back(std::move(m_Items[iIndex]));
    m_Items = std::move(sorted);
    return true;
}

QCLASS_REGISTER(CQWinListViewWnd, CQWinWnd)
