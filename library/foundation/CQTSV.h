#pragma once
// Tab-separated tables: a read-only property object whose iteration yields
// one row (a CQVarList named by the columns) per data line. The first line
// names the columns unless the caller gives a header text. Files may be
// UTF-8 (with or without its byte-order mark) or UTF-16 little-endian with
// its mark.
#include <vector>

#include "library/foundation/CQVarObject.h"

class CQVarList;
struct TTextCursor;

// Turns one cell into a new variant, or null to fall back to the value
// scanner: column name, cell text, a zero argument.
using TSVCellParser = CQVariant* (*)(CQSID sidColumn, const CQString& cell, int iZero);

class CQTSV : public CQVarObject
{
    QCLASS_DECLARE(CQTSV)

public:
    using TRowList = std::vector<CQVariant*, CQSTLAllocator<CQVariant*>>;

    CQTSV() = default;
    CQTSV(const CQTSV&) = delete;
    CQTSV& operator=(const CQTSV&) = delete;
    ~CQTSV() override;

    // A file that does not open gives an empty table.
    static CQTSV* CreateFromFile(const char* pszPath, TSVCellParser pfnParser, const char* pszHeader);
    static void Parse(CQTSV& table, const char* pszText, TSVCellParser pfnParser, const char* pszHeader);

    // The table is read through iteration only.
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool RemoveVar(CQSID sidName) override;
    CQVariant* FindVar(CQSID sidName) override;
    CQVariant* CloneVar(CQSID sidName) override;
    void CreateIterator(CQVarIterator*& rpChain) override;
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;

    const CQString& GetPath() const { return m_strPath; }
    int GetRowCount() const { return static_cast<int>(m_Rows.size()); }
    // The row at iRow, null outside the table.
    CQVarList* GetRow(int iRow) const;
    const CQStringVector& GetColumnNames() const { return m_ColumnNames; }

private:
    CQString m_strPath;
    TRowList m_Rows;   // owned sptr values, each holding one row
    CQStringVector m_ColumnNames;
};

// The cell at the cursor: false at a zero byte, CR or LF. A cell quoted with
// matching double or single quotes loses them. A following tab is consumed.
bool TSVReadCell(TTextCursor& cursor, CQString& out);
// Past the line and every CR and LF after it; true when text remains.
bool TSVNextLine(TTextCursor& cursor);
