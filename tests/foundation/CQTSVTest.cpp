/*
 * Checks how tab-separated text becomes rows of typed values. Most tables are read through the
 * mounted folders and dumped as text, so that two encodings of one table can be compared as
 * strings; other cases hand text straight to CQTSV::Parse or to the cell and line readers.
 * DumpFile loads a table and passes it to DumpTable, which looks up each column by name in each
 * row. Broken and absent files have to give a table too, if only an empty one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTSV.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestFilesScope.h"

namespace fs = std::filesystem;

namespace
{
// The table data mounted as "data/" and a scratch folder as "tmp/".
class TableFiles : public TestDiskFiles
{
public:
    TableFiles() : TestDiskFiles("tsv", "tmp/")
    {
        m_Files.AddContainer(new CQWinContainer("data/", QUANDOR_TEST_DATA "/tsv"));
    }
    static std::string ReadData(const char* pszName)
    {
        // Binary mode hands over the stored bytes; newline translation could damage the UTF-16
        // text.
        std::ifstream in(fs::path(QUANDOR_TEST_DATA) / "tsv" / pszName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Every row through iteration, one line per row: each column's literal or
// "-" when the row lacks it.
std::string DumpTable(CQTSV& table)
{
    std::string out;
    CQVarIterator* pChain = nullptr;
    table.CreateIterator(pChain);
    while (pChain)
    {
        EXPECT_TRUE(pChain->GetName().IsNull());
        CQVarObjectPtr row = pChain->GetVarObject();
        EXPECT_TRUE(row);
        if (row)
        {
            for (const CQString& column : table.GetColumnNames())
            {
                const CQVariant* pValue = row->FindVar(CQSID(column.GetText()));
                // A missing cell prints "-" and an empty one prints "str: ", so the dump keeps the
                // two apart.
                out += pValue ? TypedLiteralText(*pValue).GetText() : "-";
                out += " | ";
            }
        }
        out += "\n";
        CQVarIterator::NextVisible(pChain);
    }
    return out;
}

std::string DumpFile(const char* pszPath)
{
    // The pointer keeps the table alive while it is dumped. It is dereferenced without a check, so
    // even an absent file must yield a table object.
    CQVarObjectPtr table(CQTSV::CreateFromFile(pszPath, nullptr, nullptr));
    return DumpTable(*static_cast<CQTSV*>(table.Get()));
}

CQVariant* CostParser(CQSID sidColumn, const CQString& cell, int iZero)
{
    // A null result leaves the cell to the default parsing; a cost of 5 becomes 500 below.
    if (sidColumn != CQSID("cost") || iZero != 0 || cell.IsEmpty())
        return nullptr;
    return new int_(cell.ToInt() * 100);
}
} // namespace

TEST(CQTSV, Utf8AndUtf16FilesGiveTheSameTable)
{
    TableFiles files;
    const std::string utf8 = DumpFile("data/items.tsv");
    files.Write("bom.tsv", "\xEF\xBB\xBF" + TableFiles::ReadData("items.tsv"));
    EXPECT_EQ(DumpFile("tmp/bom.tsv"), utf8);
    EXPECT_EQ(DumpFile("data/items_utf16.tsv"), utf8);

    // A stray last byte of a UTF-16 file is not half a character.
    files.Write("odd.tsv", TableFiles::ReadData("items_utf16.tsv") + "x");
    EXPECT_EQ(DumpFile("tmp/odd.tsv"), utf8);

    CQVarObjectPtr table(CQTSV::CreateFromFile("data/items_utf16.tsv", nullptr, nullptr));
    CQTSV& items = *static_cast<CQTSV*>(table.Get());
    ASSERT_EQ(items.GetRowCount(), 5);
    struct Cell
    {
        int iRow;
        const char* pszColumn;
        const char* pszLiteral;
    };
    const Cell aCells[] = {
        {0, "cost", "int: 10"},
        {0, "size", "int2: 1,2"},
        {0, "note", "str: Iron sword"},
        {1, "cost", "fixp: 4.5"},
        {1, "size", "str: "},                     // two tabs: an empty cell
        {1, "note", "text: "},                    // one double quote is kept
        {2, "note", "str: K\xC3\xB6" "cher und Pfeile"},
        {3, "cost", "int: 3"},
        {4, "size", "lrect: 0,0,2x3"},
        {4, "note", "str: Eisenhut"},
    };
    for (const Cell& c : aCells)
    {
        const CQVariant* pValue = items.GetRow(c.iRow)->FindVar(CQSID(c.pszColumn));
        EXPECT_EQ(pValue ? std::string(TypedLiteralText(*pValue).GetText()) : "-", c.pszLiteral)
            << c.iRow << " " << c.pszColumn;
    }
    EXPECT_STREQ(items.GetRow(4)->FindVar(CQSID("name"))->ToValueText().GetText(), "helm");
    // Row 3 has no size value at all, unlike row 1, whose empty cell is stored as an empty str.
    EXPECT_EQ(items.GetRow(3)->FindVar(CQSID("size")), nullptr);
    EXPECT_EQ(items.GetRow(2)->GetTableSize(), 4);   // cells beyond the columns are ignored

    // Values belong to the rows: asking the table itself for a column fails for reads, writes and
    // children.
    int_ probe;
    EXPECT_FALSE(items.GetVar(CQSID("cost"), probe));
    EXPECT_FALSE(items.SetVar(CQSID("cost"), probe));
    EXPECT_EQ(items.FindVar(CQSID("cost")), nullptr);
    EXPECT_FALSE(items.GetChild(CQSID("cost"), true));
}

TEST(CQTSV, HeaderTextAndCellParser)
{
    CQTSV table;
    // The header text names the columns, so the first line is already data. The empty line and the
    // one starting with ";" give no row, and the size cells, which CostParser declines, become
    // plain ints.
    CQTSV::Parse(table, "5\t2\n\n;x\n7\t3\n", CostParser, "cost\tsize");
    EXPECT_EQ(DumpTable(table), "int: 500 | int: 2 | \nint: 700 | int: 3 | \n");

    // Without columns every data line is an empty row.
    CQTSV bare;
    CQTSV::Parse(bare, "\r\na\tb\r\n", nullptr, nullptr);
    ASSERT_EQ(bare.GetRowCount(), 1);
    EXPECT_EQ(bare.GetRow(0)->GetTableSize(), 0);
}

TEST(CQTSV, CellsAndLines)
{
    struct Case
    {
        const char* pszText;
        const char* pszCell;   // null: no cell
        const char* pszRest;
    };
    // A matching pair of quotes is stripped; a lone or mixed quote stays. A tab after the cell is
    // consumed, but a line end is left in place for TSVNextLine.
    const Case aCases[] = {
        {"\"a b\"\tc", "a b", "c"}, {"''\tc", "", "c"},    {"'a\"\tc", "'a\"", "c"},
        {"\"", "\"", ""},           {" x \r\n", " x ", "\r\n"}, {"\r\nx", nullptr, "\r\nx"},
        {"", nullptr, ""},
    };
    for (const Case& c : aCases)
    {
        TTextCursor cursor(c.pszText);
        CQString cell;
        const bool bCell = TSVReadCell(cursor, cell);
        EXPECT_EQ(bCell, c.pszCell != nullptr) << c.pszText;
        if (bCell)
        {
            EXPECT_STREQ(cell.GetText(), c.pszCell) << c.pszText;
        }
        EXPECT_STREQ(cursor.m_pPos, c.pszRest) << c.pszText;
    }
    TTextCursor lines("a\tb\r\n\r\n\nc");
    EXPECT_TRUE(TSVNextLine(lines));
    // One call leaves the current line and also passes the blank lines after it.
    EXPECT_STREQ(lines.m_pPos, "c");
    EXPECT_FALSE(TSVNextLine(lines));
}

TEST(CQTSV, MalformedFilesReadCleanly)
{
    TableFiles files;
    struct Case
    {
        std::string bytes;
        const char* pszDump;
    };
    // Texts with zero bytes need an explicit length, or the literal would be cut at the first
    // zero. In the UTF-16 case the unit 0xD800 has no partner and turns into U+FFFD. In the last
    // case the zero byte ends the text: the row keeps 1, and neither 2 nor the line with 3 is
    // read.
    const Case aCases[] = {
        {"", ""},
        {"\xFF\xFE", ""},
        {"\xFF", ""},
        {"\xEF\xBB", ""},
        {std::string("\xFF\xFE" "a\0\t\0b\0\n\0" "1\0\t\0\x00\xD8\n\0", 18), "int: 1 | str: \xEF\xBF\xBD | \n"},
        {std::string("a\n1\0" "2\n3\n", 8), "int: 1 | \n"},
    };
    for (const Case& c : aCases)
    {
        files.Write("bad.tsv", c.bytes);
        EXPECT_EQ(DumpFile("tmp/bad.tsv"), c.pszDump);
    }
    EXPECT_EQ(DumpFile("tmp/absent.tsv"), "");
}
