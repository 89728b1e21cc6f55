#pragma once
// CTagList: the tags of a world object, string ids in insertion order
// without duplicates. An owner (not counted) may intercept tags being added.
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"

class CQVarObject;

class CTagList : public CQRefObject
{
public:
    using TTags = std::vector<CQSID, CQSTLAllocator<CQSID>>;

    explicit CTagList(CQObject* pOwner = nullptr) : m_pOwner(pOwner) {}

    // Nothing when the owner intercepts the tag or the list has it already.
    void Add(const CQSID& sidTag);
    bool Has(const CQSID& sidTag) const;
    // Pieces between commas, blanks trimmed, each interned and added.
    void AddFromText(const char* pszText);
    // Adds the name of each visible entry.
    void AddFromVarNames(CQVarObject& vars);
    // One entry per tag, named by it, holding the null string id.
    void SaveTo(CQVarObject& vars) const;
    // Appends the name of each visible entry, without the duplicate test or
    // the owner's hook.
    void LoadFrom(CQVarObject& vars);

    const TTags& GetTags() const { return m_Tags; }
    CQObject* GetOwner() const { return m_pOwner; }

private:
    TTags m_Tags;
    CQObject* m_pOwner;   // not counted
};
