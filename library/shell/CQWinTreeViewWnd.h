#pragma once
// A tree view: items with a text, a parameter, state bits and a state
// image (0 none, 1 unchecked, 2 checked). Items are numbered from 1; 0 is
// "no item" (the root's parent).
#include <cstdint>
#include <map>
#include <vector>

#include "library/shell/CQWinWnd.h"

class CQWinTreeViewWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinTreeViewWnd)

public:
    using TItem = uint32_t;

    // True when the item exists (0: the selection).
    virtual bool Expand(TItem item);
    virtual bool Collapse(TItem item);
    // After the parent's last child; 0 for a parent that does not exist.
    virtual TItem InsertItem(TItem parent, const CQStringW& text, int64_t iParam);
    // With its descendants.
    virtual bool DeleteItem(TItem item);
    virtual bool SortChildren(TItem item, bool bRecursive);
    // Empty for an unknown item.
    virtual CQStringW GetItemText(TItem item);
    virtual int64_t GetItemParam(TItem item);
    virtual void SetItemState(TItem item, uint32_t uBits);
    virtual void ClearItemState(TItem item, uint32_t uBits);
    virtual void Select(TItem item);
    virtual TItem GetSelection() { return m_Selection; }
    // An item without a state image counts as checked.
    virtual bool IsChecked(TItem item);
    virtual void SetChecked(TItem item, bool bChecked);
    virtual TItem GetRoot();
    virtual TItem GetChild(TItem item);
    virtual TItem GetNextSibling(TItem item);

    uint32_t GetItemState(TItem item);
    bool IsExpanded(TItem item);

private:
    struct TNode
    {
        TItem parent;
        CQStringW text;
        int64_t iParam;
        uint32_t uState;
        int iStateImage;
        bool bExpanded;
        std::vector<TItem> children;
    };
    TNode* Find(TItem item);
    std::vector<TItem>* ChildrenOf(TItem parent);
    void SortList(std::vector<TItem>& list, bool bRecursive);

    std::map<TItem, TNode> m_Nodes;
    std::vector<TItem> m_Roots;
    TItem m_NextItem = 1;
    TItem m_Selection = 0;
};
