/*
 * Holds a set's categories and their flora names and fills them from a variable tree, an ini file
 * or another set. Load passes the ini file's variables to LoadVars, while Clone creates a set and
 * lets CopyTo fill it. Additions go through AddCategory and AddFlora, which refuse a name already
 * present, so names stay unique within their list. Categories live in a std::list, so a pointer to
 * one stays valid until that category is removed or the list is cleared.
 */
#include "Src/Common/Data/CFloraSet.h"

#include <cstring>

#include "library/foundation/CQIni.h"

namespace
{
// Exact comparison; an empty text equals a null one.
bool SameFloraName(const CQString& name, const char* pszName)
{
    return std::strcmp(name.GetText(), pszName ? pszName : "") == 0;
}
}  // namespace

bool CFloraSet::LoadVars(CQVarObject& source)
{
    CQVarList::LoadVars(source);
    // Loading replaces the old categories instead of adding to them.
    m_lstCategories.clear();
    CQVarIterator* pChain = nullptr;
    source.CreateIterator(pChain);
    while (pChain)
    {
        CQVarObjectPtr spCategory = pChain->GetVarObject();
        if (spCategory)
        {
            // A repeated category name gives null here, so the entries of the second one are
            // skipped, not merged.
            if (TFloraCategory* pCategory = AddCategory(pChain->GetName().GetText().GetText()))
            {
                CQVarIterator* pFlora = nullptr;
                spCategory->CreateIterator(pFlora);
                while (pFlora)
                {
                    if (pFlora->GetVarObject())
                        AddFlora(*pCategory, pFlora->GetName().GetText().GetText());
                    // Advances the iterator through the reference; the loop ends once it is null.
                    CQVarIterator::NextVisible(pFlora);
                }
            }
        }
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

TFloraCategory* CFloraSet::AddCategory(const char* pszName)
{
    if (FindCategory(pszName, false))
        return nullptr;
    m_lstCategories.push_back(TFloraCategory());
    m_lstCategories.back().m_sName = pszName ? pszName : "";
    return &m_lstCategories.back();
}

TFloraCategory* CFloraSet::FindCategory(const char* pszName, bool bAdd)
{
    // A null name is treated as the empty name, here and in the other methods that take one.
    const CQString name(pszName ? pszName : "");
    for (TFloraCategory& category : m_lstCategories)
    {
        if (SameFloraName(category.m_sName, name.GetText()))
            return &category;
    }
    return bAdd ? AddCategory(name.GetText()) : nullptr;
}

void CFloraSet::RemoveCategoryByName(const char* pszName)
{
    // The copy keeps the name readable during the removal, even if the caller passed the text of
    // the very category that is being removed.
    const CQString name(pszName ? pszName : "");
    m_lstCategories.remove_if([&](const TFloraCategory& category) { return SameFloraName(category.m_sName, name.GetText()); });
}

void CFloraSet::RemoveCategory(const CQString* pName)
{
    if (pName)
        RemoveCategoryByName(pName->GetText());
}

// Copies the name and the categories only; the plain values and m_bFlag are not carried over.
CFloraSet* CFloraSet::Clone()
{
    CFloraSet* pSet = new CFloraSet;
    CopyTo(*pSet, false);
    return pSet;
}

void CFloraSet::CopyTo(CFloraSet& other, bool bKeepName)
{
    // Copying a set onto itself would otherwise clear the list that is about to be read.
    if (&other == this)
        return;
    if (!bKeepName)
        other.m_sName = m_sName;
    other.m_lstCategories.clear();
    for (TFloraCategory& category : m_lstCategories)
    {
        TFloraCategory* pCopy = other.FindCategory(category.m_sName.GetText(), true);
        for (const CQString& flora : category.m_lstFlora)
            AddFlora(*pCopy, flora.GetText());
    }
}

// A missing or unreadable ini file is no error: the set then keeps its name and the categories it
// had.
bool CFloraSet::Load(const char* pszName, const char* pszIniPath)
{
    m_sName = pszName ? pszName : "";
    if (pszIniPath)
    {
        CQVarObjectPtr spIni(CQIni::CreateFromFile(pszIniPath, false));
        if (spIni)
            LoadVars(*spIni);
    }
    return true;
}

CQString* CFloraSet::AddFlora(TFloraCategory& category, const char* pszFlora)
{
    if (FindFlora(category, pszFlora))
        return nullptr;
    category.m_lstFlora.push_back(CQString(pszFlora ? pszFlora : ""));
    return &category.m_lstFlora.back();
}

CQString* CFloraSet::FindFlora(TFloraCategory& category, const char* pszFlora)
{
    const CQString name(pszFlora ? pszFlora : "");
    for (CQString& flora : category.m_lstFlora)
    {
        if (SameFloraName(flora, name.GetText()))
            return &flora;
    }
    return nullptr;
}

CFloraSet* CreateDefaultFloraSet()
{
    CFloraSet* pSet = new CFloraSet;
    for (const char* pszCategory : {"Trees", "Bushes", "Grass"})
        pSet->AddCategory(pszCategory);
    return pSet;
}
