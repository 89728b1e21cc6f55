// The database's flora sets: the set folder, the default set, the lookup and
// the current set.
#include <strings.h>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CFloraSet.h"
#include "Src/Common/Data/CTexts.h"
#include "Src/Common/Data/DataUtilities.h"

// Keeps the loaded flora sets in a list that takes a reference to each, along with a pointer to
// the current set, which is borrowed from that list. Loading empties the list, fills it from the
// data files, adds a default set if none were found, then makes the first set current.
void CData::DeleteFloraSets()
{
    m_pCurFloraSet = nullptr;
    for (CFloraSet* pSet : m_aFloraSets)
        pSet->Release();
    m_aFloraSets.clear();
}

void CData::LoadFloraSets()
{
    DeleteFloraSets();
    ForEachDataFile("data/db/terrain/flora/sets/*.*", [&](CQFileFind& find) {
        CFloraSet* pSet = new CFloraSet;
        pSet->AddRef();
        pSet->Load(DataFileBaseName(find).GetText(), find.GetPath());
        m_aFloraSets.push_back(pSet);
    });
    if (m_aFloraSets.empty())
        AddDefaultFloraSet();
    ApplyFloraSet(m_aFloraSets.front()->m_sName.GetText());
}

void CData::AddDefaultFloraSet()
{
    CFloraSet* pSet = CreateDefaultFloraSet();
    pSet->AddRef();
    pSet->m_sName = CQString::FromUtf16(GetGameText("dev_default_floraset"));
    m_aFloraSets.push_back(pSet);
}

CFloraSet* CData::FindFloraSet(const char* pszName)
{
    for (CFloraSet* pSet : m_aFloraSets)
    {
        if (strcasecmp(pSet->m_sName.GetText(), pszName ? pszName : "") == 0)
            return pSet;
    }
    return nullptr;
}

bool CData::ApplyFloraSet(const char* pszName)
{
    if (!pszName || !*pszName)
    {
        m_pCurFloraSet = nullptr;
        return true;
    }
    m_pCurFloraSet = FindFloraSet(pszName);
    // An unknown name is reported but still leaves a usable state: the first set becomes current,
    // or none when the list is empty, and the call returns true.
    if (!m_pCurFloraSet)
    {
        ReportProblem("Flora set not found: %s", pszName);
        m_pCurFloraSet = m_aFloraSets.empty() ? nullptr : m_aFloraSets.front();
    }
    return true;
}
