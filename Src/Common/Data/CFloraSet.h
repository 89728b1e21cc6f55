#pragma once
// Flora sets: a named list of categories ("Trees", "Bushes", "Grass"), each
// a list of flora definition names. The database loads them from
// "data/db/terrain/flora/sets/" and keeps one current; the random map
// generator and the map read the current set. Category and flora names are
// compared exactly (letter case matters); set names without regard to case.
#include <list>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

// One category and its flora names, in the order added.
struct TFloraCategory
{
    CQString m_sName;
    CQStringList m_lstFlora;
};

class CFloraSet : public CQVarList
{
public:
    using TCategoryList = std::list<TFloraCategory, CQSTLAllocator<TFloraCategory>>;

    CFloraSet() = default;
    CFloraSet(const CFloraSet&) = delete;
    CFloraSet& operator=(const CFloraSet&) = delete;
    ~CFloraSet() override = default;

    // The plain values, then one category for every entry of the source that
    // holds an object, with a flora name for every entry of that object that
    // holds an object in turn; entries without an object are values only.
    bool LoadVars(CQVarObject& source) override;

    // The new category, or null when one of that name exists.
    virtual TFloraCategory* AddCategory(const char* pszName);
    // The category of that name, or null; with bAdd a missing one is added.
    virtual TFloraCategory* FindCategory(const char* pszName, bool bAdd);
    virtual void RemoveCategoryByName(const char* pszName);
    // A null name does nothing.
    virtual void RemoveCategory(const CQString* pName);
    // A new set with the same name and categories; the caller owns it.
    virtual CFloraSet* Clone();
    // Unless bKeepName the other takes the name; its categories are
    // replaced by copies of these, in order.
    virtual void CopyTo(CFloraSet& other, bool bKeepName);

    // Sets the name and applies the ini file when a path is given. True.
    bool Load(const char* pszName, const char* pszIniPath);

    // The new entry, or null when the name is already in the category.
    static CQString* AddFlora(TFloraCategory& category, const char* pszFlora);
    static CQString* FindFlora(TFloraCategory& category, const char* pszFlora);

    const CQString& GetName() const { return m_sName; }

    CQString m_sName;
    TCategoryList m_lstCategories;
    bool m_bFlag = false;
};

// A set with the empty categories "Trees", "Bushes" and "Grass" and no
// name; the caller owns it.
CFloraSet* CreateDefaultFloraSet();
