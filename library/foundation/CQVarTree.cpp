/*
 * Holds named items in an ordered list, where an item can carry a value, a subtree and a reference
 * to another item, and offers them through the CQVarObject variable calls. A tree owns its items,
 * and an item owns its value and reference and counts a hold on its subtree; back pointers from
 * subtree to item to tree let searches climb to the root. References stay pending until
 * ResolveReferences replaces them with copied values and children, or with live ref variants. A
 * ref is linked into a list kept by its target, so a dying item can clear the refs that point at
 * it. The rest stores trees in two forms, walks them with visitors, localises their texts and
 * makes a ref answer reads with its target's value.
 */
#include "library/foundation/CQVarTree.h"

#include <cstring>

#include "library/foundation/CQDataText.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"

std::atomic<int> g_nVarTrees{0};
// Counts the live items of all trees on all threads. The resolve budget is measured against it, so
// items made by another thread during a resolution count too.
std::atomic<int> g_nVarTreeItems{0};
// Chooses the form in SaveVars and LoadVars. The two forms are laid out differently, so data must
// be loaded under the same setting it was saved with.
uint8_t g_bVarTreePlainStore = 0;

namespace
{
TVarTreeGetTextHook s_pfnGetText = nullptr;
TVarTreeAddTextHook s_pfnAddText = nullptr;
// Per thread: trees are resolved on the loader thread and the main thread.
thread_local CQDataParseSink* t_pResolveSink = nullptr;

// Inheritance copies subtrees that may themselves have inherited copies, so
// a short text can ask for exponentially many items; and every link of a
// reference chain is one more level of recursion. Both are bounded per
// resolution of a whole tree.
enum : int
{
    // If each level inherits the one before it twice, the count doubles per level, so about 18
    // levels reach this limit (2^18 = 262144).
    RESOLVE_COPY_BUDGET = 250000,    // items added, and 16 for each item already there
    RESOLVE_DEPTH_MAX = 1000,
};
thread_local int t_iResolveDepth = 0;
thread_local int t_iResolveStartItems = 0;
thread_local int t_iResolveBudget = 0;

// Opened by both ResolveReferences and ResolveItem, so a nested subtree costs two levels and a
// reference link one. The outermost instance on a thread fixes the budget for everything below it.
// Each destructor takes back exactly one level, which is why copying is forbidden.
struct TResolveDepth
{
    TResolveDepth()
    {
        if (t_iResolveDepth++ == 0)
        {
            t_iResolveStartItems = g_nVarTreeItems.load(std::memory_order_relaxed);
            // Larger data gets a larger allowance: with 1000 items alive at the start the budget
            // is 266000, and it counts as spent once more than 267000 are alive.
            t_iResolveBudget = RESOLVE_COPY_BUDGET + 16 * t_iResolveStartItems;
        }
    }
    ~TResolveDepth() { --t_iResolveDepth; }
    TResolveDepth(const TResolveDepth&) = delete;
    TResolveDepth& operator=(const TResolveDepth&) = delete;
};

bool ResolveBudgetSpent()
{
    return g_nVarTreeItems.load(std::memory_order_relaxed) - t_iResolveStartItems > t_iResolveBudget;
}

// A ref whose target's value is another ref reads through it; a chain this
// long can only be a loop of live references.
enum : int { QREF_FOLLOW_MAX = 64 };

// The keys are built on first use rather than at program start, so they do not depend on the order
// in which source files initialise their globals.
const CQSID& TreeKey()
{
    static const CQSID s_sid("tree", true);
    return s_sid;
}
const CQSID& TypeKey()
{
    static const CQSID s_sid("type", true);
    return s_sid;
}
const CQSID& ValueKey()
{
    static const CQSID s_sid("value", true);
    return s_sid;
}
const CQSID& PrivateType()
{
    static const CQSID s_sid("private", true);
    return s_sid;
}

// Trees that share ids are searched on several threads at once.
void RaiseUseCount(const CQSID& sidName)
{
    // A null id has no node and nothing to count. Relaxed order is enough, because the count does
    // not guard any other data.
    if (TSIDNode* pNode = sidName.GetNode())
        std::atomic_ref<uint32_t>(pNode->m_Text.m_uUseCount).fetch_add(1, std::memory_order_relaxed);
}

// Walks the items of a tree in list order.
class CQTreeItemIterator : public CQVarIterator
{
public:
    explicit CQTreeItemIterator(CQVarTree& tree) : m_Tree(tree) {}

    bool Next() override { return ++m_iIndex < m_Tree.GetItemCount(); }
    CQSID GetType() const override { return Current() ? Current()->m_sidType : CQSID(); }
    CQSID GetName() const override { return Current() ? Current()->m_sidName : CQSID(); }
    CQVariant* GetVarPtr() const override { return Current() ? Current()->m_pValue : nullptr; }
    CQVarObjectPtr GetVarObject() const override
    {
        // The pointer wraps the item's subtree, so an item with just a value yields an empty
        // pointer; the loaders use that to tell the two apart.
        return CQVarObjectPtr(Current() ? Current()->m_pSubtree : nullptr);
    }

private:
    // Looks the item up by index on each call, so a position past the end gives null instead of a
    // stale item.
    TVarTreeItem* Current() const { return m_Tree.GetItem(m_iIndex); }

    CQVarTree& m_Tree;
    // The iterator already stands on the first item when built, and Next moves on from there. That
    // is why CreateIterator pushes none for an empty tree.
    int m_iIndex = 0;
};

// Reports one resolution failure under the item's path.
void ReportItem(TVarTreeItem* pItem, const char* pszFormat, const CQSIDVector& path)
{
    TDataParseContext context;
    context.m_pTree = pItem->m_pOwnerTree;
    context.m_ItemName = pItem->m_sidName;
    context.m_pSink = t_pResolveSink;
    DataParseError(context, nullptr, pszFormat, IdPathToText(path).GetText());
}
}  // namespace

// Acts on the calling thread alone, so it must be called on the thread that resolves. The old sink
// is returned for the caller to put back.
CQDataParseSink* SetVarTreeResolveSink(CQDataParseSink* pSink)
{
    CQDataParseSink* pOld = t_pResolveSink;
    t_pResolveSink = pSink;
    return pOld;
}

// Unlike the sink, the hooks are shared by all threads without a lock, so swap them while no
// LocalizeTexts walk is running. Null is allowed for either hook.
TVarTreeTextHooks SetVarTreeTextHooks(TVarTreeGetTextHook pfnGetText, TVarTreeAddTextHook pfnAddText)
{
    TVarTreeTextHooks old{s_pfnGetText, s_pfnAddText};
    s_pfnGetText = pfnGetText;
    s_pfnAddText = pfnAddText;
    return old;
}

bool TVarTreeTextLess::operator()(const CQString& a, const CQString& b) const
{
    // Compares bytes, so case matters: "B" (66) sorts before "a" (97).
    return std::strcmp(a.GetText(), b.GetText()) < 0;
}

// ---------------------------------------------------------------- items

TVarTreeItem::TVarTreeItem()
{
    ++g_nVarTreeItems;
}

TVarTreeItem::TVarTreeItem(const CQSID& sidName, const CQSID& sidType) : m_sidType(sidType), m_sidName(sidName)
{
    ++g_nVarTreeItems;
}

TVarTreeItem::~TVarTreeItem()
{
    // SetTarget takes the ref out of this item's list and moves m_pFirstRef to the next one, which
    // ends the loop. The refs keep their paths, so ResolveIn can find a new target later.
    while (m_pFirstRef)
        m_pFirstRef->SetTarget(nullptr);
    delete m_pReference;
    delete m_pValue;
    SetSubtree(nullptr);
    --g_nVarTreeItems;
}

// Takes ownership of pValue. Handing in the value already held must do nothing, or it would be
// deleted and then kept.
void TVarTreeItem::SetValue(CQVariant* pValue)
{
    if (pValue == m_pValue)
        return;
    delete m_pValue;
    m_pValue = pValue;
}

void TVarTreeItem::SetSubtree(CQVarTree* pSubtree)
{
    if (pSubtree == m_pSubtree)
        return;
    // The new subtree is held before the old one is released, in case the old one was all that
    // kept it alive.
    if (pSubtree)
    {
        pSubtree->AddRef();
        pSubtree->SetOwnerItem(this);
    }
    CQVarTree* pOld = m_pSubtree;
    // The member is switched before the release, so code run by the old subtree's destruction does
    // not find it through this item.
    m_pSubtree = pSubtree;
    if (pOld)
    {
        // Someone else may still hold the subtree; it must not point at an
        // item that is going away.
        if (pOld->GetOwnerItem() == this)
            pOld->SetOwnerItem(nullptr);
        pOld->Release();
    }
}

void TVarTreeItem::SetReference(TVarRef* pReference)
{
    if (pReference == m_pReference)
        return;
    delete m_pReference;
    m_pReference = pReference;
}

// Copies name, type, value and subtree, but not a pending reference. ResolveItem therefore
// resolves a target before anything is cloned from it.
TVarTreeItem* TVarTreeItem::Clone() const
{
    TVarTreeItem* pCopy = new TVarTreeItem(m_sidName, m_sidType);
    if (!pCopy)
        return nullptr;
    if (m_pValue)
        pCopy->m_pValue = m_pValue->Clone();
    if (m_pSubtree)
        pCopy->SetSubtree(m_pSubtree->Clone());
    return pCopy;
}

namespace
{
// The item a path names from the tree, else from its owners' trees up to the
// root; never pExcluded.
TVarTreeItem* FindPathUpwards(CQVarTree* pTree, const CQSIDVector& path, const TVarTreeItem* pExcluded)
{
    while (pTree)
    {
        TVarTreeItem* pFound = pTree->FindChildByPath(path);
        // When the path leads back to the asking item, the search climbs on. An item "a" inside a
        // subtree that refers to "a" skips itself and finds an "a" in an outer tree.
        if (pFound && pFound != pExcluded)
            return pFound;
        TVarTreeItem* pOwner = pTree->GetOwnerItem();
        pTree = pOwner ? pOwner->m_pOwnerTree : nullptr;
    }
    return nullptr;
}
}  // namespace

// A reference with a path is looked up from the item's own tree outwards. One with an empty path
// follows the parent: if item p refers to q, then x inside p means x inside q. That works just as
// long as the parent still has its own reference, so ResolveItem drops it last.
TVarTreeItem* TVarTreeItem::FindReferenced()
{
    if (!m_pReference || !m_pOwnerTree)
        return nullptr;
    // The item never names itself.
    if (!m_pReference->m_Path.empty())
        return FindPathUpwards(m_pOwnerTree, m_pReference->m_Path, this);
    // The item of the same name inside the parent item's target.
    TVarTreeItem* pParent = m_pOwnerTree->GetOwnerItem();
    if (!pParent)
        return nullptr;
    TVarTreeItem* pParentTarget = pParent->FindReferenced();
    if (!pParentTarget || !pParentTarget->m_pSubtree)
        return nullptr;
    return pParentTarget->m_pSubtree->FindChild(m_sidName);
}

// ---------------------------------------------------------------- tree

CQVarTree::CQVarTree()
{
    ++g_nVarTrees;
}

CQVarTree::~CQVarTree()
{
    ClearChildren();
    --g_nVarTrees;
}

TVarTreeItem* CQVarTree::GetItem(int i) const
{
    if (i < 0 || i >= GetItemCount())
        return nullptr;
    return m_Items[static_cast<size_t>(i)];
}

CQVarTree* CQVarTree::CreateOfClass(const TClassRecord* pRecord)
{
    if (!pRecord || !pRecord->m_pfnFactory)
        return nullptr;
    // The factory may build some other kind of object, which is deleted here because nobody else
    // owns it.
    CQObject* pObject = pRecord->m_pfnFactory();
    CQVarTree* pTree = CQVarTree::DynamicCast(pObject);
    if (!pTree)
        delete pObject;
    return pTree;
}

// The subtree gets the class of this tree, so derived trees nest their own kind. The item holds
// it; the returned pointer carries no hold of its own.
CQVarTree* CQVarTree::NewSubtreeFor(TVarTreeItem* pItem)
{
    CQVarTree* pSubtree = CreateOfClass(GetClass());
    if (pSubtree)
        pItem->SetSubtree(pSubtree);
    return pSubtree;
}

// The tree takes ownership and will delete the item. Detach it from any former tree first, or both
// lists would delete it. Names may repeat; lookups by name then give the earliest.
void CQVarTree::AddChild(TVarTreeItem* pItem)
{
    if (!pItem)
        return;
    pItem->m_pOwnerTree = this;
    m_Items.push_back(pItem);
}

// Removes the item without deleting it, so ownership passes to the caller. The order of the others
// is kept.
bool CQVarTree::DetachChild(TVarTreeItem* pItem)
{
    for (size_t i = 0; i < m_Items.size(); ++i)
    {
        if (m_Items[i] == pItem)
        {
            m_Items.erase(m_Items.begin() + static_cast<std::ptrdiff_t>(i));
            pItem->m_pOwnerTree = nullptr;
            return true;
        }
    }
    return false;
}

TVarTreeItem* CQVarTree::FindChild(CQSID sidName)
{
    RaiseUseCount(sidName);
    for (TVarTreeItem* pItem : m_Items)
    {
        if (pItem->m_sidName == sidName)
            return pItem;
    }
    return nullptr;
}

TVarTreeItem* CQVarTree::FindChildByPath(const CQSIDVector& path)
{
    if (path.empty())
        return nullptr;
    CQVarTree* pTree = this;
    TVarTreeItem* pItem = nullptr;
    for (size_t i = 0; i < path.size(); ++i)
    {
        if (!pTree)
            return nullptr;
        pItem = pTree->FindChild(path[i]);
        if (!pItem)
            return nullptr;
        // An item without a subtree leaves null here, which fails the next step if the path goes
        // on. For the path a, b the first pass finds a and enters its subtree, and the second
        // finds b there.
        pTree = pItem->m_pSubtree;
    }
    return pItem;
}

CQVarTree* CQVarTree::GetRoot()
{
    CQVarTree* pTree = this;
    // An item that is in no tree ends the climb, so the subtree of a detached item is its own
    // root.
    while (pTree->m_pOwnerItem && pTree->m_pOwnerItem->m_pOwnerTree)
        pTree = pTree->m_pOwnerItem->m_pOwnerTree;
    return pTree;
}

// Makes a deep copy of the items, of the same class and without an owner item. Null comes back
// when the class has no usable factory.
CQVarTree* CQVarTree::Clone()
{
    CQVarTree* pCopy = CreateOfClass(GetClass());
    if (!pCopy)
        return nullptr;
    for (const TVarTreeItem* pItem : m_Items)
        pCopy->AddChild(pItem->Clone());
    return pCopy;
}

// Appends clones of other's items behind our own, leaving out private ones and those we override.
// If other has a, a, b and we have a, the second a and b are added; if we have none of them, all
// three are added.
void CQVarTree::InheritChildren(CQVarTree& other)
{
    // Only the items other has now: when other is this tree, its clones must
    // not be inherited again.
    const size_t uCount = other.m_Items.size();
    for (size_t i = 0; i < uCount && i < other.m_Items.size(); ++i)
    {
        TVarTreeItem* pItem = other.m_Items[i];
        if (pItem->m_sidType == PrivateType())
            continue;
        bool bHaveName = false;
        for (const TVarTreeItem* pMine : m_Items)
        {
            if (pMine->m_sidName == pItem->m_sidName)
            {
                bHaveName = true;
                break;
            }
        }
        if (bHaveName)
        {
            // The first of a name in other is overridden by ours; later ones
            // are inherited.
            const TVarTreeItem* pFirst = nullptr;
            for (const TVarTreeItem* pOther : other.m_Items)
            {
                if (pOther->m_sidName == pItem->m_sidName)
                {
                    pFirst = pOther;
                    break;
                }
            }
            if (pFirst == pItem)
                continue;
        }
        // The clone is finished before it joins the list, so the copy stays finite even when the
        // item's subtree contains this tree.
        AddChild(pItem->Clone());
    }
}

void CQVarTree::ClearChildren()
{
    // Destroying an item may release objects that reach back into this tree:
    // empty the list first.
    TItemList items;
    items.swap(m_Items);
    for (TVarTreeItem* pItem : items)
        delete pItem;
}

// Null or reversed bounds count as length zero. The caller owns the returned variant.
CQVariant* CQVarTree::CreateTextValue(const char* pBegin, const char* pEnd)
{
    int iLength = 0;
    if (pBegin && pEnd && pEnd > pBegin)
        iLength = static_cast<int>(pEnd - pBegin);
    return new str(CQString::FromBuffer(pBegin, iLength));
}

// ---------------------------------------------------------------- property protocol

bool CQVarTree::GetVar(CQSID sidName, CQVariant& out)
{
    // Here and in the calls below, an entry known to FindEntry hides an item of the same name.
    if (FindEntry(sidName))
        return CQVarObject::GetVar(sidName, out);
    TVarTreeItem* pItem = FindChild(sidName);
    if (!pItem)
        return GetClass()->GetDefaultVar(sidName, out);
    // A null variant as out asks just whether the item exists, so the answer is true even for an
    // item without a value.
    if (CQNullVariant::DynamicCast(&out))
        return true;
    if (pItem->m_pValue)
        return out.AssignFrom(*pItem->m_pValue);
    return GetClassDefault(sidName, out);
}

bool CQVarTree::SetVar(CQSID sidName, const CQVariant& in)
{
    if (FindEntry(sidName))
        return CQVarObject::SetVar(sidName, in);
    // Cloned before the old value is deleted, because in may be the very value this item holds.
    CQVariant* pClone = in.Clone();
    if (!pClone)
        return false;
    // A ref whose target is gone finds it again by its path in this tree.
    if (ref* pRef = ref::DynamicCast(pClone))
        pRef->ResolveIn(*this);
    // Replaces the value of the first item of that name; its type and subtree stay as they are.
    if (TVarTreeItem* pItem = FindChild(sidName))
    {
        pItem->SetValue(pClone);
        return true;
    }
    TVarTreeItem* pItem = new TVarTreeItem(sidName);
    if (!pItem)
    {
        delete pClone;
        return false;
    }
    pItem->m_pValue = pClone;
    AddChild(pItem);
    return true;
}

// Removes every item of the name, not just the first. They leave the list before being deleted, as
// in ClearChildren, and sidName is passed by value so it outlives an item it was read from.
bool CQVarTree::RemoveVar(CQSID sidName)
{
    TItemList removed;
    for (size_t i = 0; i < m_Items.size();)
    {
        if (m_Items[i]->m_sidName == sidName)
        {
            removed.push_back(m_Items[i]);
            m_Items.erase(m_Items.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++i;
        }
    }
    for (TVarTreeItem* pItem : removed)
        delete pItem;
    return !removed.empty();
}

CQVariant* CQVarTree::FindVar(CQSID sidName)
{
    if (TVarEntry* pEntry = FindEntry(sidName))
        return pEntry->GetValue();
    TVarTreeItem* pItem = FindChild(sidName);
    return pItem ? pItem->m_pValue : nullptr;
}

CQVariant* CQVarTree::CloneVar(CQSID sidName)
{
    CQVariant* pValue = FindVar(sidName);
    return pValue ? pValue->Clone() : nullptr;
}

CQSID CQVarTree::GetVarType(CQSID sidName)
{
    if (FindEntry(sidName))
        return CQSID();
    TVarTreeItem* pItem = FindChild(sidName);
    return pItem ? pItem->m_sidType : CQSID();
}

bool CQVarTree::GetVarAndType(CQSID sidName, CQSID& sidType, CQVariant& out)
{
    sidType = GetVarType(sidName);
    return GetVar(sidName, out);
}

// The same seed and item count give the same pick, as no state is kept. The result still belongs
// to the item and is null if that item has no value.
CQVariant* CQVarTree::PickRandom(int iSeed)
{
    if (m_Items.empty())
        return nullptr;
    if (m_Items.size() == 1)
        return m_Items[0]->m_pValue;
    uint32_t uNext = static_cast<uint32_t>(iSeed) * 214013u + 2531011u;
    // Takes 15 bits from the upper half of one generator step. Seed 0 gives 2531011, shifted to
    // 38, so among 5 items index 3 is chosen.
    uint32_t uRandom = (uNext >> 16) & 0x7FFFu;
    return m_Items[uRandom % m_Items.size()]->m_pValue;
}

void CQVarTree::CreateIterator(CQVarIterator*& rpChain)
{
    CQVarObject::CreateIterator(rpChain);
    // Pushed last, so walked first.
    if (!m_Items.empty())
        CQVarIterator::PushChain(new CQTreeItemIterator(*this), rpChain);
}

CQVarObjectPtr CQVarTree::GetChild(CQSID sidName, bool bCreate)
{
    if (FindEntry(sidName))
        return CQVarObject::GetChild(sidName, bCreate);
    // An item that has a value but no subtree is reused below and keeps its value, so creating a
    // child does not add a second item of the name.
    TVarTreeItem* pItem = FindChild(sidName);
    if (pItem && pItem->m_pSubtree)
        return CQVarObjectPtr(pItem->m_pSubtree);
    if (!bCreate)
        return CQVarObjectPtr();
    CQVarTree* pSubtree = CreateOfClass(GetClass());
    if (!pSubtree)
        return CQVarObjectPtr();
    if (!pItem)
    {
        pItem = new TVarTreeItem(sidName);
        if (!pItem)
        {
            delete pSubtree;
            return CQVarObjectPtr();
        }
        AddChild(pItem);
    }
    pItem->SetSubtree(pSubtree);
    return CQVarObjectPtr(pSubtree);
}

// ---------------------------------------------------------------- store forms

bool CQVarTree::SaveVars(CQVarObject& target)
{
    CQVarObject::SaveVars(target);
    return g_bVarTreePlainStore ? SavePlain(target) : SaveStructured(target);
}

bool CQVarTree::LoadVars(CQVarObject& source)
{
    CQVarObject::LoadVars(source);
    return g_bVarTreePlainStore ? LoadPlain(source) : LoadStructured(source);
}

// Stores each item directly under its name, as a child object or as a value. Types are not
// written, and for an item with both a subtree and a value the subtree alone is stored.
bool CQVarTree::SavePlain(CQVarObject& target)
{
    bool bOk = true;
    for (TVarTreeItem* pItem : m_Items)
    {
        if (pItem->m_pSubtree)
        {
            CQVarObjectPtr spChild = target.GetChild(pItem->m_sidName, true);
            if (!spChild || !pItem->m_pSubtree->SaveVars(*spChild))
                bOk = false;
        }
        else if (pItem->m_pValue)
        {
            if (!target.SetVar(pItem->m_sidName, *pItem->m_pValue))
                bOk = false;
        }
    }
    return bOk;
}

bool CQVarTree::LoadPlain(CQVarObject& source)
{
    bool bOk = true;
    CQVarIterator* pChain = nullptr;
    source.CreateIterator(pChain);
    while (pChain)
    {
        TVarTreeItem* pItem = new TVarTreeItem(pChain->GetName());
        if (pItem)
        {
            CQVarObjectPtr spChild = pChain->GetVarObject();
            if (spChild)
            {
                CQVarTree* pSubtree = NewSubtreeFor(pItem);
                if (!pSubtree || !pSubtree->LoadVars(*spChild))
                    bOk = false;
            }
            else if (const CQVariant* pValue = pChain->GetVarPtr())
            {
                pItem->m_pValue = pValue->Clone();
            }
            // Loaded items are appended without looking for equal names; neither loader empties
            // the list first.
            AddChild(pItem);
        }
        else
        {
            bOk = false;
        }
        CQVarIterator::NextVisible(pChain);
    }
    return bOk;
}

bool CQVarTree::SaveStructured(CQVarObject& target)
{
    // Each item becomes a node below "tree", holding "type", "value" and its own "tree". Item a
    // with a child b of value 1 is stored as tree, a, tree, b, value = 1.
    CQVarObjectPtr spSub = target.GetChild(TreeKey(), true);
    if (!spSub)
        return false;
    bool bOk = true;
    for (TVarTreeItem* pItem : m_Items)
    {
        // Items of the same name share one node.
        CQVarObjectPtr spNode = spSub->GetChild(pItem->m_sidName, true);
        if (!spNode)
        {
            bOk = false;
            continue;
        }
        if (!pItem->m_sidType.IsNull() && !spNode->SetSID(TypeKey(), pItem->m_sidType))
            bOk = false;
        if (pItem->m_pValue && !spNode->SetVar(ValueKey(), *pItem->m_pValue))
            bOk = false;
        if (pItem->m_pSubtree && !pItem->m_pSubtree->SaveVars(*spNode))
            bOk = false;
    }
    return bOk;
}

bool CQVarTree::LoadStructured(CQVarObject& source)
{
    CQVarObjectPtr spSub = source.GetChild(TreeKey(), false);
    // A source without this node has no items, which is not a failure.
    if (!spSub)
        return true;
    bool bOk = true;
    CQVarIterator* pChain = nullptr;
    spSub->CreateIterator(pChain);
    while (pChain)
    {
        // Entries that are not objects cannot be item nodes and are passed over.
        CQVarObjectPtr spNode = pChain->GetVarObject();
        if (spNode)
        {
            TVarTreeItem* pItem = new TVarTreeItem(pChain->GetName());
            if (pItem)
            {
                CQSID sidType;
                if (spNode->GetSID(TypeKey(), sidType, true))
                    pItem->m_sidType = sidType;
                pItem->m_pValue = spNode->CloneVar(ValueKey());
                // The node is checked first so that items stored without a subtree do not come
                // back with an empty one.
                if (spNode->GetChild(TreeKey(), false))
                {
                    CQVarTree* pSubtree = NewSubtreeFor(pItem);
                    if (!pSubtree || !pSubtree->LoadVars(*spNode))
                        bOk = false;
                }
                AddChild(pItem);
            }
            else
            {
                bOk = false;
            }
        }
        CQVarIterator::NextVisible(pChain);
    }
    return bOk;
}

// ---------------------------------------------------------------- references

bool CQVarTree::ResolveReferences()
{
    TResolveDepth depth;
    bool bOk = true;
    // By index: resolving may append to this list.
    for (size_t i = 0; i < m_Items.size(); ++i)
    {
        if (!ResolveItem(m_Items[i]))
            bOk = false;
    }
    return bOk;
}

// Works in a fixed order: the target first, then the item's own subtree, then value and children
// from the target, and last the reference is deleted. The target must be complete because clones
// carry no references, and the subtree must come before the deletion because its path-less
// references look through this one.
bool CQVarTree::ResolveItem(TVarTreeItem* pItem)
{
    if (!pItem)
        return false;
    TResolveDepth depth;
    TVarRef* pReference = pItem->m_pReference;
    if (pReference)
    {
        // The item is already being resolved further up the call stack. With a to b to a, the
        // second visit to a stops here. The reference is left in place because that outer call
        // still uses it, which is also why this test comes before the depth test that deletes it.
        if (pReference->m_uFlags & VARREF_RESOLVING)
        {
            ReportItem(pItem, "Recursive variable references: %s", pReference->m_Path);
            return false;
        }
        // Called from the root, the first item runs at depth 2, so the 1000th link of a chain
        // reaches depth 1001 and is refused.
        if (t_iResolveDepth > RESOLVE_DEPTH_MAX)
        {
            ReportItem(pItem, "Reference chain too long: %s", pReference->m_Path);
            pItem->SetReference(nullptr);
            return false;
        }
        pReference->m_uFlags |= VARREF_RESOLVING;
    }
    bool bOk = true;
    TVarTreeItem* pTarget = nullptr;
    if (pReference)
    {
        pTarget = pItem->FindReferenced();
        if (!pTarget)
        {
            ReportItem(pItem, "Unresolved reference: %s", pReference->m_Path);
            pItem->SetReference(nullptr);
            return false;
        }
        CQVarTree* pTargetTree = pTarget->m_pOwnerTree ? pTarget->m_pOwnerTree : this;
        // A failure below is passed on in the result, but this item still takes whatever the
        // target has by now.
        if (!pTargetTree->ResolveItem(pTarget))
            bOk = false;
    }
    if (pItem->m_pSubtree && !pItem->m_pSubtree->ResolveReferences())
        bOk = false;
    if (!pReference)
        return bOk;

    const uint8_t uFlags = pReference->m_uFlags;
    // A live reference replaces even a value the item has itself. Otherwise the item's own value
    // wins and the target's is copied only to fill a gap.
    if (uFlags & VARREF_LIVE)
        pItem->SetValue(new ref(pReference->m_Path, pTarget));
    else if (!pItem->m_pValue && !(uFlags & VARREF_NO_VALUE) && pTarget->m_pValue)
        pItem->m_pValue = pTarget->m_pValue->Clone();

    // The budget is tested once per reference, before copying, so a single large copy can still
    // run past it.
    if (pTarget->m_pSubtree && !(uFlags & VARREF_NO_CHILDREN) && ResolveBudgetSpent())
    {
        ReportItem(pItem, "Too many inherited items, children not copied: %s", pReference->m_Path);
        bOk = false;
    }
    else if (pTarget->m_pSubtree && !(uFlags & VARREF_NO_CHILDREN))
    {
        if (!pItem->m_pSubtree)
        {
            // The new subtree takes the class of the target's subtree, which may differ from the
            // class of this tree.
            if (CQVarTree* pSubtree = CreateOfClass(pTarget->m_pSubtree->GetClass()))
                pItem->SetSubtree(pSubtree);
        }
        if (pItem->m_pSubtree)
            pItem->m_pSubtree->InheritChildren(*pTarget->m_pSubtree);
    }
    // Deleting the reference also clears the resolving mark, and a later pass finds nothing left
    // to do for it.
    pItem->SetReference(nullptr);
    return bOk;
}

// ---------------------------------------------------------------- walks

bool CQVarTree::VisitItems(CQVarTreeVisitor* pVisitors, void* pArgument)
{
    for (size_t i = 0; i < m_Items.size(); ++i)
    {
        TVarTreeItem* pItem = m_Items[i];
        for (CQVarTreeVisitor* pVisitor = pVisitors; pVisitor; pVisitor = pVisitor->GetNext())
        {
            if (!pVisitor->Visit(pItem, pArgument))
                return false;
        }
        if (pItem->m_pSubtree && !pItem->m_pSubtree->VisitItems(pVisitors, pArgument))
            return false;
    }
    return true;
}

void CQVarTree::LocalizeTexts(CQVarTreeTextMap& collector)
{
    LocalizeItems(*this, collector, CQString());
}

// Builds dotted keys from the names on the way down: title inside start inside menu becomes
// "menu.start.title". At the top the prefix is empty, so no key begins with a dot.
void CQVarTree::LocalizeItems(CQVarTree& tree, CQVarTreeTextMap& collector, const CQString& prefix)
{
    CQString base = prefix;
    if (!base.IsEmpty())
        base.Append(".");
    for (size_t i = 0; i < tree.m_Items.size(); ++i)
    {
        TVarTreeItem* pItem = tree.m_Items[i];
        CQString key = CQString::Concat(base, pItem->m_sidName.GetText());
        if (text* pText = text::DynamicCast(pItem->m_pValue))
        {
            CQStringW localised = s_pfnGetText ? s_pfnGetText(key) : CQStringW();
            if (!localised.IsEmpty())
            {
                pText->Parse(CQString::FromUtf16(localised));
            }
            else
            {
                // Without a translation the text stays as it is, and is offered to the add hook
                // and noted in the collector. If a key occurs twice, the collector keeps the later
                // text.
                if (s_pfnAddText)
                    s_pfnAddText(key, CQStringW::FromUtf8(pText->m_Text.GetText()));
                collector[key] = pText->m_Text;
            }
        }
        if (pItem->m_pSubtree)
            LocalizeItems(*pItem->m_pSubtree, collector, key);
    }
}

// ---------------------------------------------------------------- ref

ref& ref::operator=(const ref& other)
{
    if (this != &other)
    {
        // Links to neighbouring refs are not copied; SetTarget enters this ref into the target's
        // list in its own right.
        m_Path = other.m_Path;
        SetTarget(other.m_pTarget);
    }
    return *this;
}

ref::~ref()
{
    SetTarget(nullptr);
}

// Keeps the two-way list that starts at the target's m_pFirstRef: leaves the old list, then joins
// the new one at its head. The target is not owned, and m_Path is left alone.
void ref::SetTarget(TVarTreeItem* pTarget)
{
    if (pTarget == m_pTarget)
        return;
    if (m_pTarget)
    {
        // No previous ref means this one is the head, so the target's own pointer has to move on.
        if (m_pPrevRef)
            m_pPrevRef->m_pNextRef = m_pNextRef;
        else
            m_pTarget->m_pFirstRef = m_pNextRef;
        if (m_pNextRef)
            m_pNextRef->m_pPrevRef = m_pPrevRef;
        m_pPrevRef = m_pNextRef = nullptr;
    }
    m_pTarget = pTarget;
    if (m_pTarget)
    {
        m_pNextRef = m_pTarget->m_pFirstRef;
        if (m_pNextRef)
            m_pNextRef->m_pPrevRef = this;
        m_pTarget->m_pFirstRef = this;
    }
}

bool ref::ResolveIn(CQVarTree& tree)
{
    // A target already set is kept, even if the path would now lead to another item.
    if (m_pTarget)
        return true;
    if (!m_Path.empty())
        SetTarget(FindPathUpwards(&tree, m_Path, nullptr));
    return m_pTarget != nullptr;
}

// Follows refs to the first value that is not a ref. Null tells the getters below to answer from
// this ref itself. Up to 64 refs in a row can be read through; a loop gives null, either on coming
// back to this ref or after 64 steps.
const CQVariant* ref::GetTargetValue() const
{
    const ref* pCurrent = this;
    for (int i = 0; i < QREF_FOLLOW_MAX; ++i)
    {
        if (!pCurrent->m_pTarget || !pCurrent->m_pTarget->m_pValue)
            // A chain ending at a ref without a target value answers with
            // that ref's own path; this one answers by itself.
            return pCurrent == this ? nullptr : pCurrent;
        const CQVariant* pValue = pCurrent->m_pTarget->m_pValue;
        const ref* pNext = ref::DynamicCast(pValue);
        if (!pNext)
            return pValue;
        if (pNext == this)
            return nullptr;
        pCurrent = pNext;
    }
    return nullptr;
}

bool ref::Equals(const CQVariant& other) const
{
    const ref* pOther = ref::DynamicCast(&other);
    // Compares paths alone, so two refs with equal paths match even when their targets or values
    // differ.
    return pOther && pOther->m_Path == m_Path;
}

bool ref::SetData(const void* pData, int iSize)
{
    if (!pData || iSize < 0)
        iSize = 0;
    return Parse(CQString::FromBuffer(static_cast<const char*>(pData), iSize));
}

bool ref::Parse(const CQString& source)
{
    // A new path no longer leads to the old target.
    m_Path.clear();
    SetTarget(nullptr);
    // Reports point into this text, not into a data file being read.
    TDataParseContext context;
    context.m_pszText = source.GetText();
    context.m_pszTextEnd = context.m_pszText + source.GetLength();
    TTextCursor cursor(context.m_pszText);
    ParseValueList(cursor, m_Path, context);
    // The ref has no target until ResolveIn or SetTarget gives it one. False means some text was
    // left over after the path.
    return cursor.AtEnd();
}

bool ref::AssignFrom(const CQVariant& other)
{
    if (const ref* pOther = ref::DynamicCast(&other))
    {
        if (pOther != this)
        {
            m_Path = pOther->m_Path;
            SetTarget(pOther->m_pTarget);
        }
        return true;
    }
    // Any other variant is turned into text and read as a path.
    return Parse(other.ToValueText());
}

// A number cannot name an item. The old path and target are gone even though false is returned,
// and the other numeric setters share this through it.
bool ref::SetDouble(double)
{
    m_Path.clear();
    SetTarget(nullptr);
    return false;
}

bool ref::SetInt(int)
{
    return SetDouble(0.0);
}

bool ref::SetFloat(float)
{
    return SetDouble(0.0);
}

bool ref::SetFixp(TFixp)
{
    return SetDouble(0.0);
}

bool ref::SetSID(CQSID value)
{
    return Parse(value.GetText());
}

bool ref::GetData(void** ppBuffer, int* piSize) const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->GetData(ppBuffer, piSize);
    CQString valueText = ToValueText();
    // The extra byte is the terminating zero: a text of 3 characters gives 4 bytes.
    return CopyRawData(valueText.GetText(), valueText.GetLength() + 1, ppBuffer, piSize);
}

// With a value to read this is the value's text, not the path; the path is what shows when there
// is none.
CQString ref::ToValueText() const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->ToValueText();
    return IdPathToText(m_Path);
}

// This and the getters below pass the call to the target's value. Without one they write zero, if
// given somewhere to write, and return false.
bool ref::GetDouble(double* pdValue) const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->GetDouble(pdValue);
    if (pdValue)
        *pdValue = 0.0;
    return false;
}

bool ref::GetInt(int* piValue) const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->GetInt(piValue);
    if (piValue)
        *piValue = 0;
    return false;
}

bool ref::GetFloat(float* pfValue) const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->GetFloat(pfValue);
    if (pfValue)
        *pfValue = 0.0f;
    return false;
}

bool ref::GetFixp(TFixp* pxValue) const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->GetFixp(pxValue);
    if (pxValue)
        *pxValue = TFixp();
    return false;
}

namespace
{
template <class T>
bool ZeroFill(int n, T* pValues)
{
    if (pValues)
    {
        for (int i = 0; i < n; ++i)
            pValues[i] = T();
    }
    return false;
}
}  // namespace

bool ref::GetDoubles(int n, double* pdValues) const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->GetDoubles(n, pdValues);
    return ZeroFill(n, pdValues);
}

bool ref::GetInts(int n, int* piValues) const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->GetInts(n, piValues);
    return ZeroFill(n, piValues);
}

bool ref::GetFloats(int n, float* pfValues) const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->GetFloats(n, pfValues);
    return ZeroFill(n, pfValues);
}

bool ref::GetFixps(int n, TFixp* pxValues) const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->GetFixps(n, pxValues);
    return ZeroFill(n, pxValues);
}

CQSID ref::GetSID(bool bCreate) const
{
    if (const CQVariant* pValue = GetTargetValue())
        return pValue->GetSID(bCreate);
    return CQSID();
}

CQVariant* ref::Clone() const
{
    // The copy is another ref to the same target, not a copy of the value read through it.
    return new ref(m_Path, m_pTarget);
}

QCLASS_REGISTER(CQVarTree, CQVarObject)
QCLASS_REGISTER(ref, CQVariant)
