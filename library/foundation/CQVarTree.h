#pragma once
// CQVarTree: an ordered list of named items, each with an optional type,
// value and subtree. Items may refer to other items by a dotted path and
// inherit their value and children when the tree's references are resolved;
// a reference may also stay live as a `ref` value.
//
// A tree owns its items; an item owns its value and reference record and
// holds one reference to its subtree, which points back at the item without
// one.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVariant.h"

class CQDataParseSink;
class CQVarTree;
class ref;
struct TVarTreeItem;

// Live counts, printed in the game database's statistics line; trees are
// built on more than one thread.
extern std::atomic<int> g_nVarTrees;
extern std::atomic<int> g_nVarTreeItems;
// Selects the plain store form of LoadVars/SaveVars (player profiles set it
// around their own load and save).
extern uint8_t g_bVarTreePlainStore;

enum : uint8_t
{
    VARREF_NO_VALUE = 1,     // do not inherit the target's value
    VARREF_NO_CHILDREN = 2,  // do not inherit the target's children
    VARREF_LIVE = 4,         // the value becomes a `ref` to the target
    VARREF_RESOLVING = 8,    // resolution in progress (cycle guard)
};

// The reference record the data-tree parser attaches to an item.
struct TVarRef : CQHeapObject
{
    // Empty: the item of the same name inside the parent item's target.
    CQSIDVector m_Path;
    uint8_t m_uFlags = 0;
};

struct TVarTreeItem : CQHeapObject
{
    TVarTreeItem();
    TVarTreeItem(const CQSID& sidName, const CQSID& sidType = CQSID());
    TVarTreeItem(const TVarTreeItem&) = delete;
    TVarTreeItem& operator=(const TVarTreeItem&) = delete;
    ~TVarTreeItem();

    // Same type and name, copies of value and subtree; no reference, no owner.
    TVarTreeItem* Clone() const;
    // The item this one's reference names, or null.
    TVarTreeItem* FindReferenced();
    // Takes ownership of the value (the old one is deleted).
    void SetValue(CQVariant* pValue);
    // Holds one reference to the subtree and makes this item its owner; the
    // previous subtree is released and loses its owner link.
    void SetSubtree(CQVarTree* pSubtree);
    void SetReference(TVarRef* pReference);

    CQVarTree* m_pOwnerTree = nullptr;
    CQSID m_sidType;
    CQSID m_sidName;
    CQVariant* m_pValue = nullptr;
    TVarRef* m_pReference = nullptr;
    CQVarTree* m_pSubtree = nullptr;
    // The live refs that point at this item: its destruction clears them.
    ref* m_pFirstRef = nullptr;
};

// One visitor of a chain run by CQVarTree::VisitItems.
class CQVarTreeVisitor
{
public:
    virtual ~CQVarTreeVisitor() = default;
    // False ends the whole walk.
    virtual bool Visit(TVarTreeItem* pItem, void* pArgument) = 0;
    virtual CQVarTreeVisitor* GetNext() { return m_pNextVisitor; }

    CQVarTreeVisitor* m_pNextVisitor = nullptr;
};

struct TVarTreeTextLess
{
    bool operator()(const CQString& a, const CQString& b) const;
};
// Key text to text, filled by LocalizeTexts with the texts it added.
using CQVarTreeTextMap =
    std::map<CQString, CQString, TVarTreeTextLess, CQSTLAllocator<std::pair<const CQString, CQString>>>;

// The localised-text table LocalizeTexts reads and adds to: g_Texts, whose
// hooks CQTexts installs at start-up. Without hooks the table is empty and
// adding does nothing.
using TVarTreeGetTextHook = CQStringW (*)(const CQString& key);
using TVarTreeAddTextHook = void (*)(const CQString& key, const CQStringW& text);
struct TVarTreeTextHooks
{
    TVarTreeGetTextHook m_pfnGetText;
    TVarTreeAddTextHook m_pfnAddText;
};
// The reports of ResolveReferences on the calling thread go to the sink
// (null: a box each). Returns the sink set before.
CQDataParseSink* SetVarTreeResolveSink(CQDataParseSink* pSink);

// Returns the hooks installed before.
TVarTreeTextHooks SetVarTreeTextHooks(TVarTreeGetTextHook pfnGetText, TVarTreeAddTextHook pfnAddText);

class CQVarTree : public CQVarObject
{
    QCLASS_DECLARE(CQVarTree)

public:
    using TItemList = std::vector<TVarTreeItem*, CQSTLAllocator<TVarTreeItem*>>;

    CQVarTree();
    CQVarTree(const CQVarTree&) = delete;
    CQVarTree& operator=(const CQVarTree&) = delete;
    ~CQVarTree() override;

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool RemoveVar(CQSID sidName) override;
    CQVariant* FindVar(CQSID sidName) override;
    CQVariant* CloneVar(CQSID sidName) override;
    CQSID GetVarType(CQSID sidName) override;
    bool GetVarAndType(CQSID sidName, CQSID& sidType, CQVariant& out) override;
    // Over all items, hidden names and items without value included.
    CQVariant* PickRandom(int iSeed) override;
    bool LoadVars(CQVarObject& source) override;
    bool SaveVars(CQVarObject& target) override;
    // Items first, then member entries.
    void CreateIterator(CQVarIterator*& rpChain) override;
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;

    // Takes ownership and appends; null is ignored.
    virtual void AddChild(TVarTreeItem* pItem);
    virtual TVarTreeItem* FindChildByPath(const CQSIDVector& path);
    virtual TVarTreeItem* FindChild(CQSID sidName);
    virtual CQVarTree* GetRoot();
    // A new tree of this class (no references held) with copies of all items.
    virtual CQVarTree* Clone();
    virtual void InheritChildren(CQVarTree& other);
    virtual void ClearChildren();
    // A new `str` holding [pBegin, pEnd).
    virtual CQVariant* CreateTextValue(const char* pBegin, const char* pEnd);
    // Resolves every item; true when all succeeded.
    virtual bool ResolveReferences();
    virtual void LocalizeTexts(CQVarTreeTextMap& collector);

    bool ResolveItem(TVarTreeItem* pItem);
    // Pre-order; every visitor of the chain sees an item before its subtree.
    bool VisitItems(CQVarTreeVisitor* pVisitors, void* pArgument);
    static void LocalizeItems(CQVarTree& tree, CQVarTreeTextMap& collector, const CQString& prefix);

    // A new empty tree made by the record's factory; null when it makes none
    // or something that is not a tree.
    static CQVarTree* CreateOfClass(const TClassRecord* pRecord);

    TVarTreeItem* GetOwnerItem() const { return m_pOwnerItem; }
    void SetOwnerItem(TVarTreeItem* pItem) { m_pOwnerItem = pItem; }
    int GetItemCount() const { return static_cast<int>(m_Items.size()); }
    TVarTreeItem* GetItem(int i) const;
    // Removes the item from the list without destroying it; false when it is
    // not an item of this tree.
    bool DetachChild(TVarTreeItem* pItem);
    // Stable sort of this tree's items (their subtrees stay as they are).
    template <class TLess>
    void SortItems(TLess less)
    {
        std::stable_sort(m_Items.begin(), m_Items.end(), less);
    }

private:
    bool SavePlain(CQVarObject& target);
    bool LoadPlain(CQVarObject& source);
    bool SaveStructured(CQVarObject& target);
    bool LoadStructured(CQVarObject& source);
    // Subtree of this tree's class for the item; null when none can be made.
    CQVarTree* NewSubtreeFor(TVarTreeItem* pItem);

    TVarTreeItem* m_pOwnerItem = nullptr;
    TItemList m_Items;
};

// "ref": a path to a tree item and the item it found; every getter answers
// with the target's value. The target is not counted: the item knows the refs
// that point at it and clears them when it is destroyed, after which a ref
// answers with its path until a tree resolves it again.
class ref : public CQVariant
{
    QCLASS_DECLARE(ref)

    ref() = default;
    ref(const CQSIDVector& path, TVarTreeItem* pTarget) : m_Path(path) { SetTarget(pTarget); }
    ref(const ref& other) : CQVariant(other), m_Path(other.m_Path) { SetTarget(other.m_pTarget); }
    ref& operator=(const ref& other);
    ~ref() override;

    bool Equals(const CQVariant& other) const override;
    bool SetData(const void* pData, int iSize) override;
    bool Parse(const CQString& source) override;
    bool AssignFrom(const CQVariant& other) override;
    bool SetDouble(double dValue) override;
    bool SetInt(int iValue) override;
    bool SetFloat(float fValue) override;
    bool SetFixp(TFixp xValue) override;
    bool SetSID(CQSID value) override;
    bool GetData(void** ppBuffer, int* piSize) const override;
    CQString ToValueText() const override;
    bool GetDouble(double* pdValue) const override;
    bool GetInt(int* piValue) const override;
    bool GetFloat(float* pfValue) const override;
    bool GetFixp(TFixp* pxValue) const override;
    bool GetDoubles(int n, double* pdValues) const override;
    bool GetInts(int n, int* piValues) const override;
    bool GetFloats(int n, float* pfValues) const override;
    bool GetFixps(int n, TFixp* pxValues) const override;
    CQSID GetSID(bool bCreate) const override;
    CQVariant* Clone() const override;

    // The value reads are forwarded to: the target's value, followed through
    // further refs; null when the chain ends without a value or loops.
    const CQVariant* GetTargetValue() const;

    TVarTreeItem* GetTarget() const { return m_pTarget; }
    // Moves this ref into the target's list (out of the old target's).
    void SetTarget(TVarTreeItem* pTarget);
    // Without a target: the item the path names from the tree up to its
    // root, if any. True when the ref has a target afterwards.
    bool ResolveIn(CQVarTree& tree);

    CQSIDVector m_Path;

private:
    friend struct TVarTreeItem;

    TVarTreeItem* m_pTarget = nullptr;
    ref* m_pPrevRef = nullptr;  // the target's list of refs
    ref* m_pNextRef = nullptr;
};
