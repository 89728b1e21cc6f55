#pragma once
// A list view: columns, groups and items with sub-item texts, a parameter,
// a group id and state bits. Rows are ROW_HEIGHT pixels high, columns as
// wide as given. Bad indices give false, -1 or 0 and change nothing.
#include <vector>

#include "library/shell/CQWinWnd.h"

class CQWinListViewWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinListViewWnd)

public:
    enum : uint32_t
    {
        STATE_FOCUSED = 0x01,
        STATE_SELECTED = 0x02,
        EXSTYLE_GRIDLINES = 0x01,
    };
    enum : int
    {
        ROW_HEIGHT = 17,
        TEXT_BUFFER = 250,  // item texts are read through this many bytes
    };
    // Item indices from before the sort; negative when the first goes first.
    using TCompare = int (*)(int64_t iFirst, int64_t iSecond, int64_t iData);

    // The group's index.
    virtual int InsertGroup(int iIndex, int iGroupId, const CQStringW& header);
    virtual bool RemoveGroup(int iGroupId);
    virtual void RemoveAllGroups();
    virtual int InsertColumn(int iIndex, const char* pszText, int iWidth);
    virtual bool DeleteColumn(int iIndex);
    // -1 for the end; a group id of 0 puts the item in no group.
    virtual int InsertItem(int iIndex, const CQStringW& text, int64_t iParam, int iGroupId);
    virtual bool SetItemText(int iItem, int iSubItem, const CQStringW& text);
    virtual bool DeleteItem(int iItem);
    virtual void DeleteAllItems();
    // The first selected item, -1 when none.
    virtual int GetSelected();
    // 0 for a bad item.
    virtual int64_t GetItemParam(int iItem);
    virtual bool SetItemParam(int iItem, int64_t iParam);
    virtual int GetItemCount() { return static_cast<int>(m_Items.size()); }
    // With a sub-item its column's span, else the whole row; client pixels.
    virtual bool GetItemRect(int iItem, int iSubItem, TRect& rect);
    virtual bool SetItemState(int iItem, uint32_t uBits);
    virtual bool ClearItemState(int iItem, uint32_t uBits);
    // At most TEXT_BUFFER - 1 bytes of UTF-8.
    virtual bool GetItemText(int iItem, int iSubItem, CQStringW& text);
    virtual int GetColumnWidth(int iColumn);
    virtual void EnableGridLines() { m_uExStyle |= EXSTYLE_GRIDLINES; }
    virtual void EnableGroupView(bool bEnable) { m_bGroupView = bEnable; }
    virtual void SetExtendedStyle(uint32_t uStyle) { m_uExStyle = uStyle; }
    // Equal items keep their order.
    virtual bool SortItems(TCompare pCompare, int64_t iData);

    uint32_t GetExtendedStyle() const { return m_uExStyle; }
    bool IsGroupView() const { return m_bGroupView; }
    uint32_t GetItemState(int iItem) const;
    int GetItemGroup(int iItem) const;
    int GetGroupCount() const { return static_cast<int>(m_Groups.size()); }
    int GetColumnCount() const { return static_cast<int>(m_Columns.size()); }

private:
    struct TGroup
    {
        int iId;
        CQStringW header;
    };
    struct TColumn
    {
        CQString text;
        int iWidth;
    };
    struct TItem
    {
        std::vector<CQString> texts;  // by sub-item
        int64_t iParam;
        int iGroupId;
        uint32_t uState;
    };

    bool IsItem(int iItem) const { return iItem >= 0 && iItem < static_cast<int>(m_Items.size()); }

    std::vector<TGroup> m_Groups;
    std::vector<TColumn> m_Columns;
    std::vector<TItem> m_Items;
    uint32_t m_uExStyle = 0;
    bool m_bGroupView = false;
};
