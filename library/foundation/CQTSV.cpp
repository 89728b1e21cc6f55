/*
 * Reads a tab-separated text file into rows of named variants. CreateFromFile loads the whole file
 * as UTF-8 through ReadText and hands it to Parse, which takes the column names from the first
 * line or from the caller's header and then walks the lines with one cursor that TSVReadCell and
 * TSVNextLine move forward. Finished rows are owned by the table as sptr values and come out
 * through GetRow or the iterator, while lookups by name find nothing.
 */
#include "library/foundation/CQTSV.h"

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQValueScanner.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVariant.h"

namespace
{
// Walks the rows in file order; entries have no name.
class CQTSVRowIterator : public CQVarIterator
{
public:
    explicit CQTSVRowIterator(const CQTSV::TRowList& rows) : m_Rows(rows) {}

    bool Next() override
    {
        // The first row is current before the first call, so Next steps to the second one. The
        // index stops at the row count, where GetVarPtr gives null.
        if (m_uIndex < m_Rows.size())
            ++m_uIndex;
        return m_uIndex < m_Rows.size();
    }
    CQSID GetName() const override { return CQSID(); }
    CQVariant* GetVarPtr() const override { return m_uIndex < m_Rows.size() ? m_Rows[m_uIndex] : nullptr; }

private:
    // Refers to the table's own list, so the table must outlive the iterator.
    const CQTSV::TRowList& m_Rows;
    size_t m_uIndex = 0;
};

bool IsCellEnd(char c) { return c == '\t' || c == '\r' || c == '\n'; }
bool IsLineBreakChar(char c) { return c == '\r' || c == '\n'; }

// The bytes of a file read whole, zero-terminated, from the engine allocator.
char* ReadText(CQFile& file)
{
    const uint32_t uSize = file.GetSize();
    uint8_t abMark[3] = {};
    uint32_t uMark = 0;
    file.Read(abMark, uSize < 3 ? uSize : 3, &uMark);
    uint32_t uOffset = 0;
    bool bUtf16 = false;
    if (uMark == 3 && abMark[0] == 0xEF && abMark[1] == 0xBB && abMark[2] == 0xBF)
        uOffset = 3;
    else if (uMark >= 2 && abMark[0] == 0xFF && abMark[1] == 0xFE)
    {
        uOffset = 2;
        bUtf16 = true;
    }
    // The mark test has moved the read position, so reading restarts right after the mark, or at 0
    // without one.
    file.Seek(static_cast<int32_t>(uOffset), QFILE_SEEK_SET);
    const uint32_t uLeft = uSize - uOffset;

    if (!bUtf16)
    {
        // With 0xFFFFFFFF bytes left, uLeft + 1 would wrap to 0 and leave no room for the text.
        if (uLeft == 0xFFFFFFFFu)
            return nullptr;
        char* pText = static_cast<char*>(QAlloc(uLeft + 1));
        if (!pText)
            return nullptr;
        uint32_t uRead = 0;
        file.Read(pText, uLeft, &uRead);
        // A short read ends the text at the bytes received; the clamp keeps the terminator inside
        // the block.
        pText[uRead <= uLeft ? uRead : uLeft] = '\0';
        return pText;
    }

    // An odd last byte is dropped: 9 bytes after the mark give 4 units.
    const uint32_t uUnits = uLeft / 2;
    char16_t* pWide = static_cast<char16_t*>(QAlloc(uUnits * sizeof(char16_t) + sizeof(char16_t)));
    if (!pWide)
        return nullptr;
    uint32_t uRead = 0;
    file.Read(pWide, uUnits * 2, &uRead);
    const size_t uGot = (uRead <= uUnits * 2 ? uRead : uUnits * 2) / 2;
    // This call only measures: uNeed leaves out the terminator, hence the extra byte below.
    const size_t uNeed = Utf16ToUtf8(pWide, uGot, nullptr, 0);
    char* pText = static_cast<char*>(QAlloc(uNeed + 1));
    if (pText)
    {
        Utf16ToUtf8(pWide, uGot, pText, uNeed);
        pText[uNeed] = '\0';
    }
    QFree(pWide);
    return pText;
}

bool IsCommentLine(const TTextCursor& line)
{
    // Works on a copy so the caller's cursor stays at the line start. Only spaces are skipped: a
    // line that opens with a tab is a data row with an empty first cell.
    TTextCursor cursor = line;
    while (cursor.Peek() == ' ')
        cursor.Advance();
    const char c = cursor.Peek();
    return c == ';' || (c == '/' && cursor.PeekAt(1) == '/') || IsLineBreakChar(c);
}
} // namespace

bool TSVReadCell(TTextCursor& cursor, CQString& out)
{
    const char cFirst = cursor.Peek();
    if (cFirst == '\0' || IsLineBreakChar(cFirst))
        return false;
    const char* pBegin = cursor.m_pPos;
    while (!cursor.AtEnd() && !IsCellEnd(cursor.Peek()))
        cursor.Advance();
    const char* pEnd = cursor.m_pPos;
    // The length test stops a lone quote from serving as both the opening and the closing one.
    if (pEnd - pBegin >= 2 && (cFirst == '"' || cFirst == '\'') && pEnd[-1] == cFirst)
        out = TextFromRange(pBegin + 1, pEnd - 1);
    else
        out = TextFromRange(pBegin, pEnd);
    // Two tabs in a row thus give an empty cell between them, while a tab right before the line
    // end adds no further cell.
    if (cursor.Peek() == '\t')
        cursor.Advance();
    return true;
}

bool TSVNextLine(TTextCursor& cursor)
{
    while (!cursor.AtEnd() && !IsLineBreakChar(cursor.Peek()))
        cursor.Advance();
    while (IsLineBreakChar(cursor.Peek()))
        cursor.Advance();
    return !cursor.AtEnd();
}

CQTSV::~CQTSV()
{
    for (CQVariant* pRow : m_Rows)
        delete pRow;
}

CQTSV* CQTSV::CreateFromFile(const char* pszPath, TSVCellParser pfnParser, const char* pszHeader)
{
    CQTSV* pTable = new CQTSV;
    // Set before the early returns, so a table whose file did not open still tells its path.
    pTable->m_strPath = pszPath;
    if (!g_Files || !pszPath)
        return pTable;
    CQFile* pFile = g_Files->Open(pszPath, 0, QFILE_SHARE_ALL);
    if (!pFile)
        pFile = g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_ALL);
    if (!pFile)
        return pTable;
    char* pText = ReadText(*pFile);
    delete pFile;
    if (pText)
    {
        Parse(*pTable, pText, pfnParser, pszHeader);
        QFree(pText);
    }
    return pTable;
}

void CQTSV::Parse(CQTSV& table, const char* pszText, TSVCellParser pfnParser, const char* pszHeader)
{
    TTextCursor cursor(pszText);
    {
        // The header has a cursor of its own. Without header text it reads the first data line,
        // which the main cursor then skips.
        TTextCursor header(pszHeader ? pszHeader : pszText);
        CQString cell;
        while (TSVReadCell(header, cell))
            table.m_ColumnNames.push_back(cell);
        if (!pszHeader && !TSVNextLine(cursor))
            return;
    }

    CQSIDVector columnIds;
    for (const CQString& name : table.m_ColumnNames)
        columnIds.push_back(CQSID(name.GetText(), true));

    while (!cursor.AtEnd())
    {
        if (!IsCommentLine(cursor))
        {
            CQVarObjectPtr row(new CQVarList);
            CQString cell;
            for (size_t iColumn = 0; TSVReadCell(cursor, cell); ++iColumn)
            {
                if (iColumn >= columnIds.size())
                    continue;
                CQVariant* pValue = pfnParser ? pfnParser(columnIds[iColumn], cell, 0) : nullptr;
                if (!pValue)
                {
                    TTextCursor cellCursor(cell.GetText());
                    pValue = ParseVariant(cellCursor);
                }
                if (pValue)
                {
                    row->SetVar(columnIds[iColumn], *pValue);
                    delete pValue;
                }
            }
            // A line that yields no values still adds a row, so row numbers count data lines, not
            // filled ones.
            table.m_Rows.push_back(new sptr(row.Get()));
        }
        if (!TSVNextLine(cursor))
            break;
    }
}

CQVarList* CQTSV::GetRow(int iRow) const
{
    if (iRow < 0 || iRow >= GetRowCount())
        return nullptr;
    // The cast is valid because Parse puts only sptr values into the list.
    return CQVarList::DynamicCast(static_cast<sptr*>(m_Rows[iRow])->m_pObject);
}

bool CQTSV::GetVar(CQSID, CQVariant&) { return false; }
bool CQTSV::SetVar(CQSID, const CQVariant&) { return false; }
bool CQTSV::RemoveVar(CQSID) { return false; }
CQVariant* CQTSV::FindVar(CQSID) { return nullptr; }
CQVariant* CQTSV::CloneVar(CQSID) { return nullptr; }
CQVarObjectPtr CQTSV::GetChild(CQSID, bool) { return CQVarObjectPtr(); }

void CQTSV::CreateIterator(CQVarIterator*& rpChain)
{
    CQVarObject::CreateIterator(rpChain);
    // An iterator over no rows would start on a null entry, so an empty table adds none.
    if (!m_Rows.empty())
        CQVarIterator::PushChain(new CQTSVRowIterator(m_Rows), rpChain);
}

QCLASS_REGISTER(CQTSV, CQVarObject)
