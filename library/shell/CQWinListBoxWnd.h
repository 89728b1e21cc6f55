#pragma once
// A list box of UTF-8 texts with data.
#include "library/shell/CQWinItemList.h"
#include "library/shell/CQWinWnd.h"

class CQWinListBoxWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinListBoxWnd)

public:
    // -1 for a null text, else the new item's index.
    virtual int AddString(const char* pszText, uint64_t uData);
    // Deletes the item at that index.
    virtual bool RemoveItem(int iIndex);
    virtual bool DeleteString(int iIndex);
    virtual void ResetContent();
    // -1: the selection.
    virtual bool GetItemText(int iIndex, CQString& text);
    virtual int FindString(const char* pszText);
    virtual int GetCurSel();
    virtual int SetCurSel(int iIndex);
    virtual void SelectString(const char* pszText);
    virtual bool SetItemData(int iIndex, uint64_t uData);
    virtual int64_t GetItemData(int iIndex);
    virtual int GetCount();

private:
    CQWinItemList<CQString> m_Items;
};
