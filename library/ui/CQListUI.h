#pragma once
// A vertical list of item widgets that scrolls by whole items; clicking an
// item selects it and posts LIST_SELCHANGE through the application's event
// manager. Items are the children of class CQListUI::CItemUI; other children
// are ignored by the list operations.
#include <cstdint>

#include "library/foundation/CQEvent.h"
#include "library/shell/draw/CQWndUI.h"

class CQListUI : public CQWndUI
{
    QCLASS_DECLARE(CQListUI)
public:
    class CItemUI;
    class CSelChangeEvent;

    static uint32_t LIST_SELCHANGE;

    CQListUI() = default;
    ~CQListUI() override = default;

    // A left release over an item selects it (consumed); all else passes.
    bool OnEvent(CQEvent* pEvent) override;

    virtual int GetChildCount();
    // The items that are shown.
    virtual int GetItemCount();
    // Among all items; -1 for a widget that is not an item of this list.
    virtual int IndexOfItem(CQWndUI* pItem);
    virtual CItemUI* ItemAt(int iIndex);
    virtual CItemUI* GetTopItem();
    // Lays the items out from the item at the top.
    virtual void ScrollToItem(CQWndUI* pItem);
    virtual void ScrollBy(int iCount);
    virtual void ScrollToLast(int iCount);
    virtual void Select(CItemUI* pItem, bool bSelected);
    virtual CItemUI* GetSelectedItem();
    virtual void AddItem(CItemUI* pItem);

    void SetMultiSelect(bool bMulti) { m_bMultiSelect = bMulti; }
    bool IsMultiSelect() const { return m_bMultiSelect; }
    int GetTop() const { return m_iTop; }

private:
    int ItemTotal();

    bool m_bMultiSelect = false;
    int m_iTop = 0;
};

class CQListUI::CItemUI : public CQWndUI
{
    QCLASS_DECLARE(CQListUI::CItemUI)
public:
    CItemUI() = default;
    ~CItemUI() override = default;

    using CQWndUI::Create;

    // Mouse events go to the parent list; others pass.
    bool OnEvent(CQEvent* pEvent) override;
    // Under a list, the list adds the item.
    void SetParent(CQWndUI* pParent) override;

    // The rectangle (0, 0, 0, height) until a list lays it out.
    virtual bool Create(CQWndUI* pParent, int32_t iHeight, int32_t iId);
    virtual bool IsSelected() { return m_bSelected; }
    // Selected items show red text, others white.
    virtual void SetSelected(bool bSelected);

private:
    bool m_bSelected = false;
};

// The selection change of one item.
class CQListUI::CSelChangeEvent : public CQEvent
{
    QCLASS_DECLARE(CQListUI::CSelChangeEvent)
public:
    explicit CSelChangeEvent(CItemUI* pItem = nullptr, float fTime = 0.0f)
        : CQEvent(&LIST_SELCHANGE, fTime), m_pItem(pItem)
    {
    }

    CItemUI* m_pItem;
};
