/*
 * Looks up game texts in up to three steps: the key is swapped for its alias target, the engine's
 * tables are asked, and an empty answer may be filled from the data tree behind s_pfnDataTree.
 * Aliases come singly or from a table file, in both cases through SetAlias, which ignores blank
 * names and keys. Create publishes the newest table in g_GameTexts, its destructor withdraws it,
 * and CTextsFallbackOff switches the fallback through that pointer.
 */
#include "Src/Common/Data/CTexts.h"

#include "library/foundation/CQTSV.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

CTexts* g_GameTexts = nullptr;

namespace
{
TTextDataTreeSource s_pfnDataTree = nullptr;

// Cells stay the text they are: no value scanning of ids or keys.
CQVariant* TextCell(CQSID, const CQString& cell, int)
{
    return new str(cell);
}

CQString CellText(CQVarList& row, CQSID sidColumn)
{
    str value;
    if (sidColumn.IsNull() || !row.GetVar(sidColumn, value))
        return CQString();
    return value.GetString();
}
}  // namespace

CTexts* CTexts::Create()
{
    CTexts* pTexts = new CTexts;
    g_GameTexts = pTexts;
    return pTexts;
}

CTexts::~CTexts()
{
    // Create overwrites the global, so an older table that dies later must leave the pointer to
    // the newer one alone.
    if (g_GameTexts == this)
        g_GameTexts = nullptr;
    m_mapAliases.clear();
}

void CTexts::SetDataTreeSource(TTextDataTreeSource pfnSource)
{
    s_pfnDataTree = pfnSource;
}

CQStringW& CTexts::GetText(CQStringW& out, const char* pszName, uint32_t uFlags)
{
    // Aliases are followed once, not in chains: with a for b and b for c, asking for a looks up b.
    // The fallback below uses the replaced key too.
    if (const char* pszKey = FindAlias(pszName))
        pszName = pszKey;
    CQTexts::GetText(out, pszName, uFlags);
    if (!out.IsEmpty() || !m_bDatabaseFallback || !pszName || !*pszName)
        return out;
    CQVarObject* pTree = s_pfnDataTree ? s_pfnDataTree() : nullptr;
    str value;
    if (pTree && pTree->GetVarByPath(pszName, value, '.'))
        out = CQStringW::FromUtf8(value.GetString().GetText());
    return out;
}

void CTexts::SetAlias(const char* pszAlias, const char* pszKey)
{
    if (!pszAlias || !*pszAlias || !pszKey || !*pszKey)
        return;
    m_mapAliases[CQString(pszAlias)] = CQString(pszKey);
}

const char* CTexts::FindAlias(const char* pszAlias) const
{
    if (!pszAlias || m_mapAliases.empty())
        return nullptr;
    auto it = m_mapAliases.find(CQString(pszAlias));
    if (it == m_mapAliases.end() || it->second.IsEmpty())
        return nullptr;
    return it->second.GetText();
}

void CTexts::LoadAliases(const char* pszPath)
{
    CQVarObjectPtr spTable(CQTSV::CreateFromFile(pszPath, &TextCell, nullptr));
    CQTSV* pTable = CQTSV::DynamicCast(spTable.Get());
    if (!pTable)
        return;
    const CQSID sidAlias("alias", false);
    const CQSID sidKey("key", false);
    for (int i = 0; i < pTable->GetRowCount(); ++i) {
        CQVarList* pRow = pTable->GetRow(i);
        if (pRow)
            SetAlias(CellText(*pRow, sidAlias).GetText(), CellText(*pRow, sidKey).GetText());
    }
}

CTextsFallbackOff::CTextsFallbackOff()
{
    if (g_GameTexts) {
        // Remembering the state lets guards nest: an inner one finds the fallback already off and
        // leaves it off.
        m_bWasOn = g_GameTexts->IsDatabaseFallback();
        g_GameTexts->SetDatabaseFallback(false);
    }
}

CTextsFallbackOff::~CTextsFallbackOff()
{
    if (g_GameTexts && m_bWasOn)
        g_GameTexts->SetDatabaseFallback(true);
}

CQStringW GetGameText(const char* pszName)
{
    CQStringW text;
    if (g_Texts && pszName)
        g_Texts->GetText(text, pszName, 0);
    // An empty text counts as missing, so the id is shown.
    return text.IsEmpty() ? CQStringW::FromUtf8(pszName ? pszName : "") : text;
}

QCLASS_REGISTER_EX(CTexts, CQTexts, "CTexts", []() -> CQObject* { return CTexts::Create(); })
