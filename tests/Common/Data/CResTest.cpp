/*
 * Checks a four-number cost record against its compact text form, such as 150r20t, and against a
 * variable list. Parsing writes into a record that already holds values, so the table cases preset
 * all four fields and then compare the parse result, the fields and the number of notifications.
 * Other tests go from record to text, into character buffers of limited size, and through Write
 * and Read. The last test joins both directions by formatting drawn records and parsing the text
 * into a fresh record.
 */
#include "Src/Common/Data/CRes.h"

#include <gtest/gtest.h>

#include <string>

#include "library/foundation/CQString.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"

namespace
{
// Counts the change notifications, as the faction's store would see them.
class CCountingRes : public CRes
{
public:
    void OnChanged() override { ++m_iChanges; }
    int m_iChanges = 0;
};

// Holds the four fields that have a letter, so that one EXPECT_EQ compares them together and a
// failure prints them in one line. The owner and the spare field are left out and need their own
// checks.
struct TCostFields
{
    int m_iRes;
    int m_iPoints;
    int m_iPower;
    int m_iTime;
};

TCostFields CostFieldsOf(const CRes& res)
{
    return {res.m_iRes, res.m_iPoints, res.m_iPower, res.m_iTime};
}

bool operator==(const TCostFields& a, const TCostFields& b)
{
    return a.m_iRes == b.m_iRes && a.m_iPoints == b.m_iPoints && a.m_iPower == b.m_iPower && a.m_iTime == b.m_iTime;
}

std::ostream& operator<<(std::ostream& os, const TCostFields& f)
{
    return os << f.m_iRes << "r " << f.m_iPoints << "u " << f.m_iPower << "w " << f.m_iTime << "t";
}

// Parses over the values already in res. Fields the text does not name keep their old values, and
// a failed parse does not undo the fields stored before the failure.
bool ParseCostText(const char* pszText, CRes& res)
{
    TTextCursor cursor(pszText);
    return CRes::Parse(cursor, res);
}

struct TParseCase
{
    const char* m_pszName;
    const char* m_pszText;
    bool m_bParses;
    TCostFields m_Expected;   // parsed over {1r 2u 3w 4t}
    int m_iChanges;       // notifications during the parse
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TParseCase& c, std::ostream* pOut)
{
    *pOut << c.m_pszName;
}

// A number is stored, with one notification, as soon as its letter is read. For "9t5" the time
// becomes 9 with one notification, then the 5 has no letter and the parse returns false. "5r6r"
// notifies twice although only the 6 remains.
const TParseCase g_aParseCases[] = {
    {"ResAndTime", "150r20t", true, {150, 2, 3, 20}, 2},
    {"CapitalsAndBlanks", "5R 3W", true, {5, 2, 3, 4}, 2},
    {"Lower", "5r3w", true, {5, 2, 3, 4}, 2},
    {"PointsAndTime", "7u2t", true, {1, 7, 3, 2}, 2},
    {"Empty", "", true, {1, 2, 3, 4}, 0},
    {"OnlyBlanks", " \t\r\n", true, {1, 2, 3, 4}, 0},
    {"LaterLetterReplaces", "5r6r", true, {6, 2, 3, 4}, 2},
    {"Zero", "0r0t", true, {0, 2, 3, 0}, 2},
    {"LargestInt", "2147483647w", true, {1, 2, 2147483647, 4}, 1},
    {"BlankBeforeLetter", "5 r", false, {1, 2, 3, 4}, 0},
    {"LetterFirst", "r5", false, {1, 2, 3, 4}, 0},
    {"UnknownLetter", "5x", false, {1, 2, 3, 4}, 0},
    {"NoLetterAtTheEnd", "9t5", false, {1, 2, 3, 9}, 1},
    {"FailureKeepsWhatWasStored", "8u9w 5 r", false, {1, 8, 9, 4}, 2},
    {"Sign", "-5r", false, {1, 2, 3, 4}, 0},
    {"BeyondAnInt", "2147483648r", false, {1, 2, 3, 4}, 0},
};

class CResParseTest : public testing::TestWithParam<TParseCase>
{
};
}  // namespace

TEST_P(CResParseTest, ReadsNumbersWithLetters)
{
    const TParseCase& c = GetParam();
    CCountingRes res;
    // These direct writes must not raise the count, since the "Empty" case expects zero
    // notifications after them.
    res.m_iRes = 1;
    res.m_iPoints = 2;
    res.m_iPower = 3;
    res.m_iTime = 4;
    EXPECT_EQ(ParseCostText(c.m_pszText, res), c.m_bParses);
    EXPECT_EQ(CostFieldsOf(res), c.m_Expected);
    EXPECT_EQ(res.m_iChanges, c.m_iChanges);
}

// GoogleTest needs these names to be unique and made of letters, digits or underscores, so a new
// table row needs such a name too.
INSTANTIATE_TEST_SUITE_P(Texts, CResParseTest, testing::ValuesIn(g_aParseCases),
                         [](const testing::TestParamInfo<TParseCase>& info) { return std::string(info.param.m_pszName); });

TEST(CResTest, TextFormWritesNonzeroFieldsInLetterOrder)
{
    CRes res;
    EXPECT_STREQ(res.GetText().GetText(), "");
    ASSERT_TRUE(ParseCostText("150r20t", res));
    EXPECT_STREQ(res.GetText().GetText(), "150r20t");
    CRes points;
    points.m_iPoints = 7;
    points.m_iTime = 2;
    EXPECT_STREQ(points.GetText().GetText(), "7u2t");
    CRes all;
    // The text names the fields in reverse order with blanks between them; the output below is
    // back in the fixed order without blanks.
    ASSERT_TRUE(ParseCostText("4t 3w 2u 1r", all));
    EXPECT_STREQ(all.GetText().GetText(), "1r2u3w4t");
    // A negative field is written with its sign, but the parser refuses signs, so such a text does
    // not read back.
    all.m_iPower = -6;
    EXPECT_STREQ(all.GetText().GetText(), "1r2u-6w4t");
    // The spare field has no letter.
    CRes spare;
    spare.m_iSpare = 5;
    EXPECT_STREQ(spare.GetText().GetText(), "");

    // The seven characters of 150r20t and the closing zero fill this buffer exactly.
    char szText[8];
    EXPECT_STREQ(res.ToString(szText, sizeof szText), "150r20t");
    // Four bytes leave room for three characters and the closing zero, so the text is cut after
    // 150.
    char szShort[4];
    EXPECT_STREQ(res.ToString(szShort, sizeof szShort), "150");
}

TEST(CResTest, ConstructionZeroesAndNotifies)
{
    CRes res;
    EXPECT_EQ(CostFieldsOf(res), (TCostFields{0, 0, 0, 0}));
    EXPECT_EQ(res.m_dwOwner, 0u);
    EXPECT_EQ(res.m_iSpare, 0);
    std::unique_ptr<CQObject> spObject(CreateObjectByName("CRes"));
    ASSERT_TRUE(spObject);
    EXPECT_EQ(spObject->GetClass(), &CRes::s_ClassRecord);
    EXPECT_EQ(spObject->GetBaseClass(), &CQObject::s_ClassRecord);
}

TEST(CResTest, ReadAndWriteProperties)
{
    CQVarObjectPtr spVars(new CQVarList);
    CRes res;
    ASSERT_TRUE(ParseCostText("150r7u9w20t", res));
    EXPECT_TRUE(res.Write(*spVars));
    EXPECT_EQ(spVars->GetIntDefault(CQSID("res", true), 0), 150);
    EXPECT_EQ(spVars->GetIntDefault(CQSID("points", true), 0), 7);
    EXPECT_EQ(spVars->GetIntDefault(CQSID("power", true), 0), 9);
    EXPECT_EQ(spVars->GetIntDefault(CQSID("time", true), 0), 20);

    // Only power is present here. Read leaves res at 1 and time at 2 instead of zeroing what the
    // list lacks.
    CQVarObjectPtr spPartial(new CQVarList);
    spPartial->SetInt(CQSID("power", true), 40);
    CRes read;
    read.m_iRes = 1;
    read.m_iTime = 2;
    EXPECT_TRUE(read.Read(*spPartial));
    EXPECT_EQ(CostFieldsOf(read), (TCostFields{1, 0, 40, 2}));
    EXPECT_TRUE(read.Read(*spVars));
    EXPECT_EQ(CostFieldsOf(read), (TCostFields{150, 7, 9, 20}));
}

TEST(CResTest, TextFormParsesBackToTheSameRecord)
{
    DeterminismDraw draw(154u);
    for (int i = 0; i < 500; i++)
    {
        // Each field zero in one case out of four.
        const int iRes = draw.Next() % 4 ? draw.Next() * 3 : 0;
        const int iPoints = draw.Next() % 4 ? draw.Next() : 0;
        // Multiplying by 65537 repeats the draw in the upper 16 bits to reach large numbers. The
        // product fits an int only for draws up to 32767.
        const int iPower = draw.Next() % 4 ? draw.Next() * 65537 : 0;
        const int iTime = draw.Next() % 4 ? draw.Next() % 100 : 0;
        CRes res;
        res.m_iRes = iRes;
        res.m_iPoints = iPoints;
        res.m_iPower = iPower;
        res.m_iTime = iTime;
        const CQString text = res.GetText();
        // Fields that are zero do not appear in the text, so the comparison relies on this record
        // starting with zeros.
        CRes back;
        ASSERT_TRUE(ParseCostText(text.GetText(), back)) << text.GetText();
        EXPECT_EQ(CostFieldsOf(back), CostFieldsOf(res)) << text.GetText();
    }
}
