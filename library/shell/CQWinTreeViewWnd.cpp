/*
 * Stores a tree of items in memory: m_Nodes maps each item number to its node, while the order of
 * siblings lives in m_Roots and in each node's children list. Each item stands in exactly one such
 * list, the one ChildrenOf gives for its parent, and InsertItem and DeleteItem keep map and lists
 * in step. GetRoot, GetChild and GetNextSibling walk the tree, with 0 ending the walk. Unknown
 * items are tolerated throughout, because lookups go through Find.
 */
#include "library/shell/CQWinTreeViewWnd.h"

#include <algorithm>
#include <string>

// The pointer stays good while other items are inserted or erased, since a std::map does not move
// its nodes; it ends with the item itself.
CQWinTreeViewWnd::TNode* CQWinTreeViewWnd::Find(TItem item)
{
    auto it = m_Nodes.find(item);
    return it == m_Nodes.end() ? nullptr : &it->second;
}

std::vector<CQWinTreeViewWnd::TItem>* CQWinTreeViewWnd::ChildrenOf(TItem parent)
{
    // Parent 0 has no node of its own; its children are the top-level items.
    if (parent == 0)
        return &m_Roots;
    TNode* pNode = Find(parent);
    return pNode ? &pNode->children : nullptr;
}

bool CQWinTreeViewWnd::Expand(TItem item)
{
    // Item 0 means the selection here, though not in Collapse; with nothing selected, Find(0)
    // fails and the result is false.
    TNode* pNode = Find(item ? item : m_Selection);
    if (!pNode)
        return false;
    pNode->bExpanded = true;
    return true;
}

bool CQWinTreeViewWnd::Collapse(TItem item)
{
    TNode* pNode = Find(item);
    if (!pNode)
        return false;
    pNode->bExpanded = false;
    return true;
}

bool CQWinTreeViewWnd::IsExpanded(TItem item)
{
    TNode* pNode = Find(item);
    return pNode && pNode->bExpanded;
}

CQWinTreeViewWnd::TItem CQWinTreeViewWnd::InsertItem(TItem parent, const CQStringW& text, int64_t iParam)
{
    std::vector<TItem>* pSiblings = ChildrenOf(parent);
    if (!pSiblings)
        return 0;
    // Numbers count upwards and are not given back by DeleteItem, so a stale number does not come
    // to mean a newer item.
    TItem item = m_NextItem++;
    pSiblings->push_back(item);
    // pSiblings may point into another node of the map, which this insertion leaves in place.
    m_Nodes[item] = {parent, text, iParam, 0, 0, false, {}};
    return item;
}

bool CQWinTreeViewWnd::DeleteItem(TItem item)
{
    TNode* pNode = Find(item);
    if (!pNode)
        return false;
    // Each call removes the child from this node's list, which is what ends the loop. Going from
    // the back avoids shifting the remaining children.
    while (!pNode->children.empty())
        DeleteItem(pNode->children.back());
    // The parent still exists at this point, because descendants go before their ancestor, so
    // ChildrenOf does not return null.
    std::erase(*ChildrenOf(pNode->parent), item);
    if (m_Selection == item)
        m_Selection = 0;
    m_Nodes.erase(item);
    return true;
}

// Compares UTF-16 code units, not by language or case, so "B" comes before "a". The sort is
// stable: items with equal texts keep their order. It reorders only the lists; numbers, nodes and
// the selection stay as they are.
void CQWinTreeViewWnd::SortList(std::vector<TItem>& list, bool bRecursive)
{
    std::stable_sort(list.begin(), list.end(), [this](TItem a, TItem b) {
        const char16_t* pA = Find(a)->text.GetText();
        const char16_t* pB = Find(b)->text.GetText();
        return std::lexicographical_compare(pA, pA + std::char_traits<char16_t>::length(pA), pB,
                                            pB + std::char_traits<char16_t>::length(pB));
    });
    if (bRecursive)
    {
        for (TItem child : list)
            SortList(Find(child)->children, true);
    }
}

bool CQWinTreeViewWnd::SortChildren(TItem item, bool bRecursive)
{
    // Item 0 sorts the top-level items, and the whole tree when recursive.
    std::vector<TItem>* pChildren = ChildrenOf(item);
    if (!pChildren)
        return false;
    SortList(*pChildren, bRecursive);
    return true;
}

CQStringW CQWinTreeViewWnd::GetItemText(TItem item)
{
    TNode* pNode = Find(item);
    return pNode ? pNode->text : CQStringW();
}

int64_t CQWinTreeViewWnd::GetItemParam(TItem item)
{
    TNode* pNode = Find(item);
    return pNode ? pNode->iParam : 0;
}

void CQWinTreeViewWnd::SetItemState(TItem item, uint32_t uBits)
{
    if (TNode* pNode = Find(item))
        pNode->uState |= uBits;
}

void CQWinTreeViewWnd::ClearItemState(TItem item, uint32_t uBits)
{
    if (TNode* pNode = Find(item))
        pNode->uState &= ~uBits;
}

uint32_t CQWinTreeViewWnd::GetItemState(TItem item)
{
    TNode* pNode = Find(item);
    return pNode ? pNode->uState : 0;
}

void CQWinTreeViewWnd::Select(TItem item)
{
    // 0 clears the selection; an unknown item leaves it unchanged, so the selection is always 0 or
    // an existing item.
    if (item == 0 || Find(item))
        m_Selection = item;
}

bool CQWinTreeViewWnd::IsChecked(TItem item)
{
    TNode* pNode = Find(item);
    // Only state image 1 means unchecked, so an unknown item also answers true.
    return !pNode || pNode->iStateImage != 1;
}

void CQWinTreeViewWnd::SetChecked(TItem item, bool bChecked)
{
    if (TNode* pNode = Find(item))
        pNode->iStateImage = bChecked ? 2 : 1;
}

CQWinTreeViewWnd::TItem CQWinTreeViewWnd::GetRoot()
{
    return m_Roots.empty() ? 0 : m_Roots.front();
}

CQWinTreeViewWnd::TItem CQWinTreeViewWnd::GetChild(TItem item)
{
    TNode* pNode = Find(item);
    return pNode && !pNode->children.empty() ? pNode->children.front() : 0;
}

CQWinTreeViewWnd::TItem CQWinTreeViewWnd::GetNextSibling(TItem item)
{
    TNode* pNode = Find(item);
    if (!pNode)
        return 0;
    // The item is certain to be in its parent's list, so the iterator is not the end and it + 1 is
    // valid. The search is linear in the number of siblings.
    std::vector<TItem>& siblings = *ChildrenOf(pNode->parent);
    auto it = std::find(siblings.begin(), siblings.end(), item);
    return it + 1 == siblings.end() ? 0 : *(it + 1);
}

QCLASS_REGISTER(CQWinTreeViewWnd, CQWinWnd)
