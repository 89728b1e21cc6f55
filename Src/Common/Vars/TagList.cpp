/*
 * Collects tags for one owner. AddFromText and AddFromVarNames both go through Add, so the owner's
 * hook and the duplicate test apply to what they bring in; SaveTo and LoadFrom bypass both and
 * keep the tags as the entry names of a var object.
 */
#include "Src/Common/Vars/TagList.h"

#include <algorithm>
#include <string>

#include "Src/Common/World/WorldObject.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"

void CTagList::Add(const CQSID& sidTag)
{
    // The owner is asked before the duplicate test, so it also hears of tags the list already
    // holds.
    if (CWorldObject* pOwner = CWorldObject::DynamicCast(m_pOwner))
        if (pOwner->InterceptTag(sidTag, true))
            return;
    if (!Has(sidTag))
        m_Tags.push_back(sidTag);
}

bool CTagList::Has(const CQSID& sidTag) const
{
    return std::find(m_Tags.begin(), m_Tags.end(), sidTag) != m_Tags.end();
}

void CTagList::AddFromText(const char* pszText)
{
    if (!pszText)
        return;
    const char* p = pszText;
    for (;;) {
        // For example "a, b,,c" adds a, b and c, and " , " adds nothing.
        const char* pEnd = p;
        while (*pEnd && *pEnd != ',')
            ++pEnd;
        const char* pFirst = p;
        const char* pLast = pEnd;
        auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (pFirst < pLast && isBlank(*pFirst))
            ++pFirst;
        while (pLast > pFirst && isBlank(pLast[-1]))
            --pLast;
        // An empty piece would intern as the null id.
        if (pLast > pFirst) {
            const std::string piece(pFirst, pLast);
            Add(CQSID(piece.c_str(), true));
        }
        // Tested before stepping on: past the terminator there is nothing to read.
        if (!*pEnd)
            break;
        p = pEnd + 1;
    }
}

void CTagList::AddFromVarNames(CQVarObject& vars)
{
    CQVarIterator* pChain = nullptr;
    vars.CreateIterator(pChain);
    while (pChain) {
        Add(pChain->GetName());
        CQVarIterator::NextVisible(pChain);
    }
}

void CTagList::SaveTo(CQVarObject& vars) const
{
    for (const CQSID& sidTag : m_Tags)
        vars.SetVar(sidTag, sid(CQSID()));
}

void CTagList::LoadFrom(CQVarObject& vars)
{
    CQVarIterator* pChain = nullptr;
    vars.CreateIterator(pChain);
    while (pChain) {
        m_Tags.push_back(pChain->GetName());
        CQVarIterator::NextVisible(pChain);
    }
}
