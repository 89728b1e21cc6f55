#pragma once
// CTexts: the game's table of localised texts. A lookup first replaces its
// key through the alias table and, when the localised tables have no text,
// may read the key as a dotted path in the game database's data tree.
#include <map>

#include "library/foundation/CQTexts.h"

class CQVarObject;

// The tree the database fallback reads, or null while there is none.
using TTextDataTreeSource = CQVarObject* (*)();

class CTexts : public CQTexts
{
    QCLASS_DECLARE(CTexts)

public:
    // A new table with no aliases and the database fallback on; it becomes
    // g_GameTexts and the engine's g_Texts.
    static CTexts* Create();
    ~CTexts() override;

    CQStringW& GetText(CQStringW& out, const char* pszName, uint32_t uFlags) override;

    // A later alias of the same name replaces the earlier one.
    void SetAlias(const char* pszAlias, const char* pszKey);
    // The key an alias stands for, or null.
    const char* FindAlias(const char* pszAlias) const;
    // Rows of the tab-separated file with non-empty "alias" and "key" cells;
    // a missing file adds nothing.
    void LoadAliases(const char* pszPath);
    int GetAliasCount() const { return static_cast<int>(m_mapAliases.size()); }

    void SetDatabaseFallback(bool bOn) { m_bDatabaseFallback = bOn; }
    bool IsDatabaseFallback() const { return m_bDatabaseFallback; }

    // Where the fallback finds the database's tree (process-wide).
    static void SetDataTreeSource(TTextDataTreeSource pfnSource);

protected:
    CTexts() = default;

    using TAliasMap = std::map<CQString, CQString, CQTextNameLess,
                               CQSTLAllocator<std::pair<const CQString, CQString>>>;

    TAliasMap m_mapAliases;
    bool m_bDatabaseFallback = true;
};

// Turns the database fallback of the game's texts off for its lifetime (the
// database's own localisation must see only the localised tables).
class CTextsFallbackOff
{
public:
    CTextsFallbackOff();
    ~CTextsFallbackOff();
    CTextsFallbackOff(const CTextsFallbackOff&) = delete;
    CTextsFallbackOff& operator=(const CTextsFallbackOff&) = delete;

private:
    bool m_bWasOn = false;
};

// The game's table; null while none exists.
extern CTexts* g_GameTexts;

// What the interface shows for a text id: its text in the process-wide
// table, else the id itself.
CQStringW GetGameText(const char* pszName);
