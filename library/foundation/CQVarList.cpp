/*
 * Stores named variants in a sorted table and stacks several property objects into one view.
 * CQVarList answers from the entries FindEntry gives first, then from its table of owned clones.
 * CQVarObjChain asks its members from front to back, so the front one wins, and it sends writes
 * and removals to the front one alone. Both hand out linked iterators; a chain of several members
 * wraps each member's iterators to hide names that an earlier member has. The class defaults are
 * CQVarLists as well, searched from a class up through its bases.
 */
#include "library/foundation/CQVarList.h"

#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"

namespace
{
// Walks a list's owned values in table order.
class CQListValueIterator : public CQVarIterator
{
public:
    explicit CQListValueIterator(const CQVarList::TValueTable& table) : m_Table(table) {}

    bool Next() override
    {
        // The index never passes the table size, so calling Next again at the end is harmless and
        // the getters then give a null name and value.
        if (m_uIndex < m_Table.size())
            ++m_uIndex;
        return m_uIndex < m_Table.size();
    }
    CQSID GetName() const override { return m_uIndex < m_Table.size() ? m_Table[m_uIndex].m_sidName : CQSID(); }
    CQVariant* GetVarPtr() const override { return m_uIndex < m_Table.size() ? m_Table[m_uIndex].m_pValue : nullptr; }

private:
    // This is the live table, not a copy, so the list must outlive the iterator. An insertion
    // before the current index makes Next give the same value again, and a removal at or before it
    // skips one.
    const CQVarList::TValueTable& m_Table;
    size_t m_uIndex = 0;
};

// One member's own chain inside a chain's iteration, hiding names that an
// earlier member has.
class CQChainMemberIterator : public CQVarIterator
{
public:
    CQChainMemberIterator(CQVarObjChain* pChain, int iMember, CQVarIterator* pInner)
        : m_pChain(pChain), m_spMember(pChain->GetMember(iMember)), m_iMember(iMember), m_pInner(pInner)
    {
        // A held chain is counted, so that a merged child chain that only
        // the loop holds lives as long as the loop. A chain that nobody
        // holds (count 0) is not: the last release would destroy it.
        if (pChain->GetRefCount() > 0)
            m_spChain = CQVarObjectPtr(pChain);
    }
    ~CQChainMemberIterator() override { CQVarIterator::FreeChain(m_pInner); }

    // Moves to the first name at or after the current one that no earlier
    // member has; false when the member's chain ends first.
    bool SkipShadowed()
    {
        while (m_pInner)
        {
            if (!m_pChain->IsShadowed(m_pInner->GetName(), m_iMember))
                return true;
            // NextVisible takes the pointer by reference and leaves it null at the end of the
            // chain, which ends this loop.
            CQVarIterator::NextVisible(m_pInner);
        }
        return false;
    }

    bool Next() override
    {
        if (!CQVarIterator::NextVisible(m_pInner))
            return false;
        // The name just reached may be hidden too, so the test is repeated after each move.
        return SkipShadowed();
    }
    CQSID GetType() const override { return m_pInner ? m_pInner->GetType() : CQSID(); }
    CQSID GetName() const override { return m_pInner ? m_pInner->GetName() : CQSID(); }
    bool GetVar(CQVariant& out) const override { return m_pInner && m_pInner->GetVar(out); }
    CQVariant* GetVarPtr() const override { return m_pInner ? m_pInner->GetVarPtr() : nullptr; }
    CQVarObjectPtr GetVarObject() const override
    {
        if (!m_pInner)
            return CQVarObjectPtr();
        // Asks the chain, not the inner iterator, so that children of the same name in several
        // members come back merged.
        return m_pChain->GetChild(m_pInner->GetName(), false);
    }

private:
    // Used for all calls; m_spChain beside it only keeps a counted chain alive and may be null.
    CQVarObjChain* m_pChain;
    CQVarObjectPtr m_spChain;
    // Keeps the member alive while m_pInner walks its values.
    CQVarObjectPtr m_spMember;
    // Fixed when the iterator is made, so putting a member in front of the chain during a loop
    // would make the shadow test look at the wrong members.
    int m_iMember;
    CQVarIterator* m_pInner;
};
}

// ---------------------------------------------------------------- CQVarList

CQVarList::~CQVarList()
{
    Clear();
}

// Binary search over the order of CQSID::Compare. On a miss the result is the index where the name
// has to be inserted: with names ranking 10, 20, 30 and a search for 25, the range shrinks from
// 0..3 to 2..3 to 2..2, giving 2.
size_t CQVarList::Locate(const CQSID& sidName, bool& bFound) const
{
    size_t uLow = 0;
    size_t uHigh = m_Table.size();
    while (uLow < uHigh)
    {
        size_t uMid = uLow + (uHigh - uLow) / 2;
        int iOrder = CQSID::Compare(m_Table[uMid].m_sidName, sidName);
        if (iOrder == 0)
        {
            bFound = true;
            return uMid;
        }
        if (iOrder < 0)
            uLow = uMid + 1;
        else
            uHigh = uMid;
    }
    bFound = false;
    return uLow;
}

CQVariant* CQVarList::LookupTable(const CQSID& sidName)
{
    // Each table lookup counts as a use of the name, found or not; a sid without a node is looked
    // up but not counted.
    if (TSIDNode* pNode = sidName.GetNode())
        ++pNode->m_Text.m_uUseCount;
    bool bFound = false;
    size_t uIndex = Locate(sidName, bFound);
    return bFound ? m_Table[uIndex].m_pValue : nullptr;
}

bool CQVarList::StoreClone(const CQSID& sidName, const CQVariant& value)
{
    // Clone before deleting: the value may be the one it replaces.
    CQVariant* pClone = value.Clone();
    // A failed clone leaves the table as it was, with any earlier value still in place.
    if (!pClone)
        return false;
    bool bFound = false;
    size_t uIndex = Locate(sidName, bFound);
    if (bFound)
    {
        delete m_Table[uIndex].m_pValue;
        m_Table[uIndex].m_pValue = pClone;
    }
    else
    {
        // Inserting at the index from Locate keeps the table sorted, which the binary search
        // depends on.
        m_Table.insert(m_Table.begin() + static_cast<std::ptrdiff_t>(uIndex), TListValue{sidName, pClone});
    }
    return true;
}

bool CQVarList::GetVar(CQSID sidName, CQVariant& out)
{
    // An entry settles the result alone: if its value does not convert to the class of out, the
    // table is not tried.
    if (TVarEntry* pEntry = FindEntry(sidName))
        return out.AssignFrom(*pEntry->GetValue());
    CQVariant* pValue = LookupTable(sidName);
    return pValue && out.AssignFrom(*pValue);
}

bool CQVarList::SetVar(CQSID sidName, const CQVariant& in)
{
    TVarEntry* pEntry = FindEntry(sidName);
    if (pEntry && pEntry->GetValue()->AssignFrom(in))
        return true;
    return StoreClone(sidName, in);
}

bool CQVarList::RemoveVar(CQSID sidName)
{
    // Only table values can be removed; a name that exists just as an entry gives false.
    bool bFound = false;
    size_t uIndex = Locate(sidName, bFound);
    if (!bFound)
        return false;
    // Unlink first: the value's destructor may release an object that
    // reaches back into this list.
    CQVariant* pValue = m_Table[uIndex].m_pValue;
    m_Table.erase(m_Table.begin() + static_cast<std::ptrdiff_t>(uIndex));
    delete pValue;
    return true;
}

CQVariant* CQVarList::FindVar(CQSID sidName)
{
    // The list keeps ownership of the result, and a table value is deleted as soon as its name is
    // set anew through StoreClone, removed or cleared.
    if (TVarEntry* pEntry = FindEntry(sidName))
        return pEntry->GetValue();
    return LookupTable(sidName);
}

CQVariant* CQVarList::CloneVar(CQSID sidName)
{
    CQVariant* pValue = FindVar(sidName);
    // The clone belongs to the caller, unlike the pointer from FindVar.
    return pValue ? pValue->Clone() : nullptr;
}

bool CQVarList::LoadVars(CQVarObject& source)
{
    CQVarObject::LoadVars(source);
    // The source is not counted here: it may be an object nobody holds.
    CQVarObjectPtr spChild;
    CQVarObject* pSub = &source;
    CQSID sidKey = GetStoreKey();
    if (!sidKey.IsNull())
    {
        spChild = source.GetChild(sidKey, false);
        // A source without the child simply has no table values stored, which counts as success.
        if (!spChild)
            return true;
        pSub = spChild.Get();
    }
    CQVarIterator* pChain = nullptr;
    pSub->CreateIterator(pChain);
    while (pChain)
    {
        // Names without a value pointer are passed over. The others go to the matching entry if
        // there is one, and a value that an entry refuses is dropped without failing the load.
        if (const CQVariant* pValue = pChain->GetVarPtr())
        {
            CQSID sidName = pChain->GetName();
            if (TVarEntry* pEntry = FindEntry(sidName))
                pEntry->GetValue()->AssignFrom(*pValue);
            else
                StoreClone(sidName, *pValue);
        }
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

bool CQVarList::SaveVars(CQVarObject& target)
{
    CQVarObject::SaveVars(target);
    // Returning before GetChild keeps an empty table from creating an empty child in the target.
    if (m_Table.empty())
        return true;
    CQVarObjectPtr spChild;
    CQVarObject* pSub = &target;
    CQSID sidKey = GetStoreKey();
    if (!sidKey.IsNull())
    {
        // A target that cannot hold children cannot take the table.
        spChild = target.GetChild(sidKey, true);
        if (!spChild)
            return false;
        pSub = spChild.Get();
    }
    for (const TListValue& value : m_Table)
    {
        // The first refused value ends the save, so the target may be left with only part of the
        // table.
        if (!pSub->SetVar(value.m_sidName, *value.m_pValue))
            return false;
    }
    return true;
}

void CQVarList::CreateIterator(CQVarIterator*& rpChain)
{
    // An iterator stands on its first value as soon as it is made, without a call to Next, so an
    // empty table must not add one.
    CQVarObject::CreateIterator(rpChain);
    // Pushed last, so walked first.
    if (!m_Table.empty())
        CQVarIterator::PushChain(new CQListValueIterator(m_Table), rpChain);
}

CQVarObjectPtr CQVarList::GetChild(CQSID sidName, bool bCreate)
{
    ptr holder;
    // Once a value converts to a ptr it decides the result: an object that is no CQVarObject gives
    // null, even with bCreate.
    if (GetVar(sidName, holder))
        return CQVarObjectPtr(CQVarObject::DynamicCast(holder.m_pObject));
    if (!bCreate)
        return CQVarObjectPtr();
    CQVarObjectPtr spChild(new CQVarList);
    if (!spChild)
        return spChild;
    sptr childHolder(spChild.Get());
    // A table value of this name that did not convert to a ptr is replaced by the new child here.
    if (!StoreClone(sidName, childHolder))
        return CQVarObjectPtr();
    return spChild;
}

CQSID CQVarList::GetStoreKey()
{
    static const CQSID s_sidStoreKey("$vars", true);
    return s_sidStoreKey;
}

void CQVarList::Clear()
{
    // Values may release objects that reach back into this list: empty the
    // table before deleting them.
    TValueTable values;
    values.swap(m_Table);
    for (TListValue& value : values)
        delete value.m_pValue;
}

// ---------------------------------------------------------------- class defaults

CQVarList* TClassRecord::GetDefaults()
{
    // Made on first use, so a class that never had a default set or asked for through here keeps a
    // null pointer, which GetDefaultVar skips.
    if (!m_pDefaults)
        m_pDefaults = new CQVarList;
    return CQVarList::DynamicCast(m_pDefaults);
}

bool TClassRecord::SetDefaultVar(const CQSID& sidName, const CQVariant& value)
{
    CQVarList* pDefaults = GetDefaults();
    return pDefaults && pDefaults->SetVar(sidName, value);
}

bool TClassRecord::GetDefaultVar(const CQSID& sidName, CQVariant& value) const
{
    // Starting at the class itself lets its default win over those of its bases. A default that
    // does not convert to the class of value does not end the search, and the next base is tried.
    for (const TClassRecord* pRecord = this; pRecord; pRecord = pRecord->m_pBaseClass)
    {
        CQVarList* pDefaults = CQVarList::DynamicCast(pRecord->m_pDefaults);
        if (pDefaults && pDefaults->GetVar(sidName, value))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- CQVarObjChain

CQVarObjChain::CQVarObjChain(CQVarObject* pBase, CQVarObject* pOverlay)
{
    // With both given, the order becomes overlay, base: the overlay wins lookups and takes the
    // writes. Without an overlay the base is in front and is written to itself.
    if (pBase)
        Append(pBase);
    if (pOverlay)
        Prepend(pOverlay);
}

void CQVarObjChain::Append(CQVarObject* pObject)
{
    // The last member is the weakest in lookups. A null object is stored as a null member, which
    // is why the loops over m_Members test each one.
    m_Members.push_back(CQVarObjectPtr(pObject));
}

void CQVarObjChain::Prepend(CQVarObject* pObject)
{
    // The new front member hides the others' values and receives all later writes.
    m_Members.insert(m_Members.begin(), CQVarObjectPtr(pObject));
}

CQVarObject* CQVarObjChain::GetMember(int i) const
{
    return i >= 0 && i < GetMemberCount() ? m_Members[static_cast<size_t>(i)].Get() : nullptr;
}

bool CQVarObjChain::GetVar(CQSID sidName, CQVariant& out)
{
    for (const CQVarObjectPtr& spMember : m_Members)
    {
        // A member whose GetVar fails, be it for a missing name or a failed conversion, just
        // passes the question to the next one.
        if (spMember && spMember->GetVar(sidName, out))
            return true;
    }
    return false;
}

bool CQVarObjChain::SetVar(CQSID sidName, const CQVariant& in)
{
    // A front member that refuses the value ends the attempt; later members are never written to.
    // A null front member or an empty chain gives false.
    return !m_Members.empty() && m_Members.front() && m_Members.front()->SetVar(sidName, in);
}

bool CQVarObjChain::RemoveVar(CQSID sidName)
{
    // If a later member has the name too, its value shows through again after the removal.
    return !m_Members.empty() && m_Members.front() && m_Members.front()->RemoveVar(sidName);
}

CQVariant* CQVarObjChain::FindVar(CQSID sidName)
{
    for (const CQVarObjectPtr& spMember : m_Members)
    {
        if (!spMember)
            continue;
        if (CQVariant* pValue = spMember->FindVar(sidName))
            return pValue;
    }
    return nullptr;
}

CQVariant* CQVarObjChain::CloneVar(CQSID sidName)
{
    for (const CQVarObjectPtr& spMember : m_Members)
    {
        if (!spMember)
            continue;
        if (CQVariant* pValue = spMember->CloneVar(sidName))
            return pValue;
    }
    return nullptr;
}

CQSID CQVarObjChain::GetVarType(CQSID sidName)
{
    for (const CQVarObjectPtr& spMember : m_Members)
    {
        // The probe only satisfies the call; its content is thrown away and just the type is kept.
        CQNullVariant probe;
        CQSID sidType;
        if (spMember && spMember->GetVarAndType(sidName, sidType, probe))
            return sidType;
    }
    return CQSID();
}

bool CQVarObjChain::GetVarAndType(CQSID sidName, CQSID& sidType, CQVariant& out)
{
    for (const CQVarObjectPtr& spMember : m_Members)
    {
        if (spMember && spMember->GetVarAndType(sidName, sidType, out))
            return true;
    }
    // Resets whatever type a failing member may have left in the caller's variable.
    sidType = CQSID();
    return false;
}

bool CQVarObjChain::LoadVars(CQVarObject&)
{
    return false;
}

bool CQVarObjChain::SaveVars(CQVarObject&)
{
    return false;
}

bool CQVarObjChain::IsShadowed(const CQSID& sidName, int iMember)
{
    // Only members in front of iMember count: for member 2 these are 0 and 1, and member 0 is
    // never shadowed.
    for (int i = 0; i < iMember && i < GetMemberCount(); ++i)
    {
        CQNullVariant probe;
        CQVarObject* pMember = GetMember(i);
        if (pMember && pMember->GetVar(sidName, probe))
            return true;
    }
    return false;
}

void CQVarObjChain::CreateIterator(CQVarIterator*& rpChain)
{
    if (m_Members.empty())
        return;
    // With one member nothing can be shadowed, so its own iterators are handed out without a
    // wrapper.
    if (m_Members.size() == 1)
    {
        if (m_Members.front())
            m_Members.front()->CreateIterator(rpChain);
        return;
    }
    // Last to first, so that the first member's names come first.
    for (int i = GetMemberCount() - 1; i >= 0; --i)
    {
        CQVarObject* pMember = GetMember(i);
        if (!pMember)
            continue;
        CQVarIterator* pInner = nullptr;
        pMember->CreateIterator(pInner);
        if (!pInner)
            continue;
        CQChainMemberIterator* pIterator = new CQChainMemberIterator(this, i, pInner);
        // The wrapper must stand on a visible name before it is pushed. If every name of the
        // member is hidden, it is deleted, and its destructor frees what is left of the inner
        // chain.
        if (pIterator->SkipShadowed())
            CQVarIterator::PushChain(pIterator, rpChain);
        else
            delete pIterator;
    }
}

CQVarObjectPtr CQVarObjChain::GetChild(CQSID sidName, bool bCreate)
{
    if (m_Members.empty())
        return CQVarObjectPtr();
    if (m_Members.size() == 1)
        return m_Members.front() ? m_Members.front()->GetChild(sidName, bCreate) : CQVarObjectPtr();
    TMemberList found;
    for (const CQVarObjectPtr& spMember : m_Members)
    {
        if (!spMember)
            continue;
        // Asked without creating, so that a lookup does not leave empty children in members that
        // lack the name.
        CQVarObjectPtr spChild = spMember->GetChild(sidName, false);
        if (spChild)
            found.push_back(spChild);
    }
    // A new child is made only when no member has one, and then in the front member, where SetVar
    // writes as well.
    if (found.empty())
        return bCreate && m_Members.front() ? m_Members.front()->GetChild(sidName, true) : CQVarObjectPtr();
    // A lone child is returned itself, so writes through it reach its own member, even one that is
    // not in front.
    if (found.size() == 1)
        return found.front();
    CQVarObjChain* pMerged = new CQVarObjChain;
    CQVarObjectPtr spMerged(pMerged);
    if (!pMerged)
        return spMerged;
    // Appending in member order keeps the precedence. If only members 1 and 2 have the child, the
    // merged chain holds two objects, and writes to it go to the child of member 1. Each call
    // builds a new chain, but the children in it are the members' own objects.
    for (const CQVarObjectPtr& spChild : found)
        pMerged->Append(spChild.Get());
    return spMerged;
}

QCLASS_REGISTER(CQVarList, CQVarObject)
QCLASS_REGISTER(CQVarObjChain, CQVarObject)
