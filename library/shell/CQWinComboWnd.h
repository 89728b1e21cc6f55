#pragma once
// A combo box: an edit field over a list of texts with data.
#include "library/shell/CQWinItemList.h"
#include "library/shell/CQWinWnd.h"

class CQWinComboWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinComboWnd)

public:
    virtual bool Create(CQWinWnd* pParent, const TRect& rect, uint32_t uExtraStyle);
    // The new item's index.
    virtual int AddString(const CQStringW& text, uint64_t uData);
    // -1: the selection; with none, the edit field's text.
    virtual bool GetItemText(int iIndex, CQStringW& text);
    virtual void ResetContent();
    virtual int FindString(const CQStringW& text);
    virtual int GetCurSel();
    virtual int SetCurSel(int iIndex);
    virtual void SelectString(const CQStringW& text);
    virtual bool SetItemData(int iIndex, uint64_t uData);
    virtual int64_t GetItemData(int iIndex);
    virtual int GetCount();

private:
    CQWinItemList<CQStringW> m_Items;
};
