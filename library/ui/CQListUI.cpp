/*
 * Shows a run of items from index m_iTop downwards and reports selection changes through the event
 * manager's queue. A mouse event on an item goes up to the list's OnEvent, which looks up the item
 * under the pointer and calls Select. Indexes count only the item children, in child order.
 * ScrollToItem does the layout for AddItem, ScrollBy and ScrollToLast: it hides the old run, sets
 * m_iTop and places items until the height is used up.
 */
#include "library/ui/CQListUI.h"

#include "library/shell/CQApp.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQInput.h"

uint32_t CQListUI::LIST_SELCHANGE = 0;

namespace
{
TEventEntry s_aListEvents[] = {{"CQListUI::LIST_SELCHANGE", &CQListUI::LIST_SELCHANGE}};
TEventCategory s_ListCategory = {0, 1, s_aListEvents};

bool IsMouseEvent(uint32_t uId)
{
    // Compares only the category bits, so it holds for every id in the category of MOUSE_MOVE.
    return uId != 0 && (uId & EVENT_CATEGORY_MASK) == (CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK);
}

// Moves a widget (and its children) to a new top edge, keeping its left and
// right edges and its height.
void PlaceAt(CQWndUI* pWidget, int32_t iTop)
{
    const CQWnd::TRect rc = pWidget->GetRect();
    pWidget->SetRect(rc.iLeft, iTop, rc.iRight, iTop + rc.Height(), true);
}
}  // namespace

bool CQListUI::OnEvent(CQEvent* pEvent)
{
    if (!pEvent || pEvent->GetId() == 0 || pEvent->GetId() != CQInput::MOUSE_LBU)
        return true;
    const CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    if (!pInput)
        return true;
    CItemUI* pItem = CItemUI::DynamicCast(WidgetAt(pInput->m_iX, pInput->m_iY));
    // The parent test keeps out items that belong to another list nested in this one.
    if (!pItem || pItem->GetParent() != this)
        return true;
    Select(pItem, true);
    return false;
}

int CQListUI::GetChildCount()
{
    return int(GetChildren().size());
}

int CQListUI::ItemTotal()
{
    // Counts hidden items too, unlike GetItemCount, so the last item's index is this total minus
    // 1.
    int iCount = 0;
    for (CQWndUI* pChild : GetChildren())
        iCount += CItemUI::DynamicCast(pChild) ? 1 : 0;
    return iCount;
}

int CQListUI::GetItemCount()
{
    int iCount = 0;
    for (CQWndUI* pChild : GetChildren())
        iCount += CItemUI::DynamicCast(pChild) && pChild->IsShown() ? 1 : 0;
    return iCount;
}

int CQListUI::IndexOfItem(CQWndUI* pItem)
{
    int iIndex = 0;
    for (CQWndUI* pChild : GetChildren())
    {
        if (!CItemUI::DynamicCast(pChild))
            continue;
        if (pChild == pItem)
            return iIndex;
        ++iIndex;
    }
    return -1;
}

CQListUI::CItemUI* CQListUI::ItemAt(int iIndex)
{
    if (iIndex < 0)
        return nullptr;
    for (CQWndUI* pChild : GetChildren())
    {
        CItemUI* pItem = CItemUI::DynamicCast(pChild);
        // The count goes down only at items, because the cast is tested first. For index 1 with
        // children item, other, item, the first item lowers it to 0, the other is skipped and the
        // second item matches.
        if (pItem && iIndex-- == 0)
            return pItem;
    }
    return nullptr;
}

CQListUI::CItemUI* CQListUI::GetTopItem()
{
    return ItemAt(m_iTop);
}

void CQListUI::ScrollToItem(CQWndUI* pItem)
{
    const int iIndex = IndexOfItem(pItem);
    // A widget that is not an item here, or null from an empty list, leaves the layout unchanged.
    if (iIndex < 0)
        return;
    // Hides as many items as are shown, starting at the old top. This relies on the shown items
    // being one unbroken run from m_iTop.
    int iShown = GetItemCount();
    for (int i = m_iTop; iShown > 0; ++i)
    {
        CItemUI* pHide = ItemAt(i);
        if (!pHide)
            break;
        pHide->SetShown(false);
        --iShown;
    }
    m_iTop = iIndex;
    const TRect rcList = GetRect();
    int32_t iY = rcList.iTop;
    for (int i = m_iTop;; ++i)
    {
        CItemUI* pShow = ItemAt(i);
        if (!pShow)
            break;
        const int32_t iHeight = pShow->GetRect().Height();
        // An item whose bottom edge would touch the list's is left out as well: in a list 100
        // high, items of 20 end at 20, 40, 60 and 80, and the fifth, ending at 100, stays hidden.
        if (iY + iHeight >= rcList.iBottom)
            break;
        PlaceAt(pShow, iY);
        pShow->SetShown(true);
        iY += iHeight;
    }
}

void CQListUI::ScrollBy(int iCount)
{
    CItemUI* pTarget = GetTopItem();
    if (iCount > 0)
    {
        const int iLast = ItemTotal() - 1;
        const int iIndex = m_iTop + iCount;
        // Stops at the last item: with five items, top 3 and a count of 4, index 7 becomes 4.
        pTarget = ItemAt(iIndex <= iLast ? iIndex : iLast);
    }
    if (pTarget)
        ScrollToItem(pTarget);
}

void CQListUI::ScrollToLast(int iCount)
{
    if (iCount >= 1 && GetItemCount() >= 1)
        ScrollToItem(ItemAt(ItemTotal() - 1));
    else
        ScrollToItem(GetTopItem());
}

void CQListUI::Select(CItemUI* pItem, bool bSelected)
{
    if (!pItem)
        return;
    // In single selection all selected items are cleared first, pItem included if it was selected;
    // it is set again below.
    if (!m_bMultiSelect && bSelected)
        for (CQWndUI* pChild : GetChildren())
            if (CItemUI* pOther = CItemUI::DynamicCast(pChild); pOther && pOther->IsSelected())
                pOther->SetSelected(false);
    pItem->SetSelected(bSelected);
    CQEventManager* pManager = GetEvents().GetManager();
    // Without a manager the selection has still changed; only the notice is dropped.
    if (!pManager)
        return;
    CQApp* pApp = CQApp::GetGlobal();
    // On the heap because it is queued, not handled at once. If the queue refuses it, it is
    // deleted here. It carries a plain pointer and does not keep the item alive.
    CSelChangeEvent* pEvent = new CSelChangeEvent(pItem, pApp ? pApp->GetTime() : 0.0f);
    if (!pManager->Queue(pEvent))
        delete pEvent;
}

CQListUI::CItemUI* CQListUI::GetSelectedItem()
{
    // With multiple selection this is the first selected item in child order.
    for (CQWndUI* pChild : GetChildren())
        if (CItemUI* pItem = CItemUI::DynamicCast(pChild); pItem && pItem->IsSelected())
            return pItem;
    return nullptr;
}

void CQListUI::AddItem(CItemUI* pItem)
{
    if (!pItem)
        return;
    const TRect rcList = GetRect();
    const int32_t iHeight = pItem->GetRect().Height();
    const TRect rcItem = pItem->GetRect();
    // Moved as a whole first so its children follow, then stretched across the list.
    pItem->SetRect(rcList.iLeft, rcList.iTop, rcList.iLeft + rcItem.Width(), rcList.iTop + iHeight, true);
    pItem->SetRect(rcList.iLeft, rcList.iTop, rcList.iRight, rcList.iTop + iHeight, false);
    // A new item starts hidden to keep the shown run unbroken; the layout that follows shows it if
    // it fits.
    pItem->SetShown(false);
    ScrollToItem(GetTopItem());
}

//----------------------------------------------------------------------------
// Items

bool CQListUI::CItemUI::OnEvent(CQEvent* pEvent)
{
    if (!pEvent || !IsMouseEvent(pEvent->GetId()))
        return true;
    return GetParent() ? GetParent()->OnEvent(pEvent) : true;
}

void CQListUI::CItemUI::SetParent(CQWndUI* pParent)
{
    // The base call must come first: AddItem lays out through the child list, so the item has to
    // be in it.
    CQWndUI::SetParent(pParent);
    if (CQListUI* pList = CQListUI::DynamicCast(pParent))
        pList->AddItem(this);
}

bool CQListUI::CItemUI::Create(CQWndUI* pParent, int32_t iHeight, int32_t iId)
{
    // Only the height matters here, as AddItem stretches the item to the list's width.
    return CQWndUI::Create(pParent, 0, 0, 0, iHeight, iId);
}

void CQListUI::CItemUI::SetSelected(bool bSelected)
{
    m_bSelected = bSelected;
    SetTextColor(bSelected ? ColorA(1.0f, 0.0f, 0.0f, 1.0f) : ColorA(1.0f, 1.0f, 1.0f, 1.0f));
}

static const CQEventCategoryRegistrar s_ListEventRegistrar(s_ListCategory);

QCLASS_REGISTER(CQListUI, CQWndUI)
QCLASS_REGISTER(CQListUI::CItemUI, CQWndUI)
QCLASS_REGISTER_ABSTRACT(CQListUI::CSelChangeEvent, CQEvent)
