/*
 * Keeps texts in a map ordered by name and icon rectangles in a separate list, and lends the map
 * to variable trees through two hook functions. The constructor publishes the table in g_Texts,
 * which the hooks read at each call, so they follow whichever table is current; with none, reads
 * give empty text and additions are dropped.
 */
#include "library/foundation/CQTexts.h"

#include <cstring>

#include "library/foundation/CQVarTree.h"

CQTexts* g_Texts = nullptr;

const char16_t* const CQTexts::s_pszMissingText = u"<color=255,0,255>???" u"</>";

bool CQTextNameLess::operator()(const CQString& a, const CQString& b) const
{
    return strcmp(a.GetText(), b.GetText()) < 0;
}

CQTexts::CQTexts()
{
    g_Texts = this;
}

CQTexts::~CQTexts()
{
    // A table created later stays the process-wide one.
    if (g_Texts == this)
        g_Texts = nullptr;
}

bool CQTexts::Add(const char* pszName, const CQStringW& text)
{
    m_Texts[CQString(pszName ? pszName : "")] = text;
    return true;
}

CQStringW& CQTexts::GetText(CQStringW& out, const char* pszName, uint32_t uFlags)
{
    out = CQStringW();
    if (!pszName)
        return out;
    auto it = m_Texts.find(CQString(pszName));
    if (it != m_Texts.end())
        out = it->second;
    else if (uFlags & QTEXT_MISSING_MARKER)
        out = s_pszMissingText;
    return out;
}

void CQTexts::Clear()
{
    // Only the texts go; the icons stay, so pointers handed out by FindEntry still hold.
    m_Texts.clear();
}

void CQTexts::AddAll(CQStringWVector& list)
{
    for (const auto& entry : m_Texts)
        list.push_back(entry.second);
}

void CQTexts::AddEntry(const TTextIconEntry& entry)
{
    m_Icons.push_back(entry);
}

const TTextIconEntry* CQTexts::FindEntry(const CQSID& sidName)
{
    for (const TTextIconEntry& entry : m_Icons)
        if (entry.m_sidName == sidName)
            return &entry;
    return nullptr;
}

namespace
{
// Tree texts are localised through the process-wide table.
CQStringW GetTableText(const CQString& key)
{
    CQStringW text;
    // Flags of 0 leave out the marker, so a key without a text comes back empty rather than as
    // visible question marks.
    if (g_Texts)
        g_Texts->GetText(text, key.GetText(), 0);
    return text;
}

void AddTableText(const CQString& key, const CQStringW& text)
{
    if (g_Texts)
        g_Texts->Add(key.GetText(), text);
}
}  // namespace

QCLASS_REGISTER(CQTexts, CQObject)
const TVarTreeTextHooks s_VarTreeTextHooks = SetVarTreeTextHooks(&GetTableText, &AddTableText);
