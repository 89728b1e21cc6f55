#pragma once
// CQVarList: a property object owning a table of named values that any code
// may add to, besides the member entries of its subclasses.
// CQVarObjChain: several property objects seen as one; reads search them in
// order, writes go to the first, iteration shows each name once.
#include <vector>

#include "library/foundation/CQVarObject.h"

class CQVarList : public CQVarObject
{
    QCLASS_DECLARE(CQVarList)

public:
    // One owned value of the table.
    struct TListValue
    {
        CQSID m_sidName;
        CQVariant* m_pValue;
    };
    using TValueTable = std::vector<TListValue, CQSTLAllocator<TListValue>>;

    CQVarList() = default;
    CQVarList(const CQVarList&) = delete;
    CQVarList& operator=(const CQVarList&) = delete;
    ~CQVarList() override;

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool RemoveVar(CQSID sidName) override;
    CQVariant* FindVar(CQSID sidName) override;
    CQVariant* CloneVar(CQSID sidName) override;
    bool LoadVars(CQVarObject& source) override;
    bool SaveVars(CQVarObject& target) override;
    // The table's values first, then the member entries.
    void CreateIterator(CQVarIterator*& rpChain) override;
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;

    // The child under which the table is saved ("$vars"); the null id saves
    // the values directly into the target.
    virtual CQSID GetStoreKey();
    // Deletes every table value (member entries are untouched).
    virtual void Clear();

    int GetTableSize() const { return static_cast<int>(m_Table.size()); }

private:
    // Position of the name in the table, or of its insertion point with
    // bFound false.
    size_t Locate(const CQSID& sidName, bool& bFound) const;
    // Stores a clone of the value, deleting any value it replaces.
    bool StoreClone(const CQSID& sidName, const CQVariant& value);
    CQVariant* LookupTable(const CQSID& sidName);

    // Sorted by CQSID::Compare (checksum and text), so the order depends on
    // the names alone, never on run-time id numbers.
    TValueTable m_Table;
};

class CQVarObjChain : public CQVarObject
{
    QCLASS_DECLARE(CQVarObjChain)

public:
    using TMemberList = std::vector<CQVarObjectPtr, CQSTLAllocator<CQVarObjectPtr>>;

    CQVarObjChain() = default;
    // Members are counted (the chain holds a reference to each), so they
    // must be objects that live on the heap. The overlay (when given) is
    // searched before the base.
    CQVarObjChain(CQVarObject* pBase, CQVarObject* pOverlay);
    CQVarObjChain(const CQVarObjChain&) = delete;
    CQVarObjChain& operator=(const CQVarObjChain&) = delete;
    ~CQVarObjChain() override = default;

    void Append(CQVarObject* pObject);
    void Prepend(CQVarObject* pObject);
    int GetMemberCount() const { return static_cast<int>(m_Members.size()); }
    CQVarObject* GetMember(int i) const;

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool RemoveVar(CQSID sidName) override;
    CQVariant* FindVar(CQSID sidName) override;
    CQVariant* CloneVar(CQSID sidName) override;
    CQSID GetVarType(CQSID sidName) override;
    bool GetVarAndType(CQSID sidName, CQSID& sidType, CQVariant& out) override;
    bool LoadVars(CQVarObject& source) override;
    bool SaveVars(CQVarObject& target) override;
    void CreateIterator(CQVarIterator*& rpChain) override;
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;

    // True when a member before iMember has the name.
    bool IsShadowed(const CQSID& sidName, int iMember);

private:
    TMemberList m_Members;
};
