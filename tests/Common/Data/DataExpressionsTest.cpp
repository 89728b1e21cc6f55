/*
 * Tests data values that are small expressions: stat_ and var read a named value and apply a
 * factor and an addend, and if_ picks a branch by the state of a condition. Reads depend on a
 * global variable context and a global stats context, which a test enters for an object and must
 * leave again in reverse order. The fixture builds two objects with overlapping names, so a result
 * shows which source was read. Further tests cover source texts that parse back, copying, raw
 * data, checksum mode and creation by type name, and one records drawn results for comparison
 * between builds.
 */
#include "Src/Common/Data/DataExpressions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Controllers/ObjectConditions.h"
#include "Src/Common/Data/DataChecksumMode.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/DataValueScanner.h"
#include "Src/Common/Vars/VarContext.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQDataText.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/DeterminismRecord.h"

namespace
{
CQSID ExprId(const char* pszText)
{
    return CQSID(pszText, true);
}

// Comparing bit patterns makes the checks exact: a difference in the last bit fails, and so does a
// zero of the other sign.
uint32_t FloatBits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// Counts reports and drops their text, enough for a test that expects none.
class CReportCount : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString&) override { ++m_iReports; }
    int m_iReports = 0;
};

// Conditions by object handle, as the conditions controller would answer.
class CTestConditions : public IObjectConditions
{
public:
    struct TEntry
    {
        uint32_t m_uHandle;
        CQSID m_sidCondition;
        bool m_bState;
    };

    // The first entry matching both handle and condition wins. When none matches, rbState is left
    // untouched and the false result tells an unknown condition from one that is known and off.
    bool FindObjectCondition(const CQSID& sidCondition, uint32_t uHandle, bool& rbState) override
    {
        for (const TEntry& entry : m_Entries)
            if (entry.m_uHandle == uHandle && entry.m_sidCondition == sidCondition)
            {
                rbState = entry.m_bState;
                return true;
            }
        return false;
    }

    std::vector<TEntry> m_Entries;
};

// A unit with handle 7, own variables, a definition and stats; a decoy
// without stats of its own.
class DataExpressionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The contexts are globals, so one left over from an earlier test would change what the
        // reads here return. ASSERT stops the setup at once.
        ASSERT_FALSE(g_spVarContext);
        ASSERT_FALSE(g_spStatContext);
        // The raw pointer gives the tests the CWorldObject methods, while the smart pointer beside
        // it holds the object.
        m_pUnit = new CWorldObject;
        m_spUnit = m_pUnit;
        m_pUnit->SetInt(ExprId("handle"), 7);
        m_pUnit->SetInt(ExprId("hp"), 10);
        m_spDefinition = new CQVarList;
        // The definition's hp of 50 differs from the unit's own 10, so a read that takes the wrong
        // source shows up. Armor exists only in the definition.
        m_spDefinition->SetInt(ExprId("hp"), 50);
        m_spDefinition->SetInt(ExprId("armor"), 3);
        m_pUnit->SetDefinitionVars(m_spDefinition.Get());
        m_spStats = m_pUnit->GetChild(ExprId("stats"), true);
        m_spStats->SetInt(ExprId("hp"), 10);
        m_spStats->SetInt(ExprId("speed"), 4);
        // A nested object gives the dotted path attack.melee something to follow.
        m_spStats->GetChild(ExprId("attack"), true)->SetInt(ExprId("melee"), 6);

        m_pDecoy = new CWorldObject;
        m_spDecoy = m_pDecoy;
        m_pDecoy->SetInt(ExprId("handle"), 8);
        // The decoy's own armor of 9 differs from the 3 in the unit's definition, which shows
        // whose variables a nested context reads.
        m_pDecoy->SetInt(ExprId("armor"), 9);
        ExprId("burning");
    }

    void TearDown() override
    {
        // Each test has to leave the contexts it entered. The two resets below keep a failure here
        // from spreading into the next test.
        EXPECT_FALSE(g_spVarContext);
        EXPECT_FALSE(g_spStatContext);
        g_spVarContext = CQVarObjectPtr();
        g_spStatContext = CQVarObjectPtr();
        // The cached chains hold their objects.
        m_pUnit->DropVarContext();
        m_pDecoy->DropVarContext();
        // The conditions objects that tests register are locals of their bodies, so the global
        // must not keep pointing at one.
        SetObjectConditions(nullptr);
        // Both this flag and the checksum mode are global, and a test that stops at a failed
        // ASSERT may not have restored them.
        g_bCloneExpressions = true;
        SetDataChecksumMode(false);
    }

    CWorldObject* m_pUnit = nullptr;
    CWorldObject* m_pDecoy = nullptr;
    CQVarObjectPtr m_spUnit;
    CQVarObjectPtr m_spDecoy;
    CQVarObjectPtr m_spDefinition;
    CQVarObjectPtr m_spStats;
};

// One text with the factor and addend it must parse to, the source text it must write back, and
// the results of reading it with hp at 10. Division has no field of its own, because it is stored
// as a factor.
struct TStatCase
{
    const char* m_pszName;
    const char* m_pszText;
    uint32_t m_uMulBits;
    uint32_t m_uAddBits;
    const char* m_pszSource;
    // Bits of the scaled result after rounding to binary32. For "hp * 0.01" the exact product of
    // 10 and the stored factor lies halfway between 0x3DCCCCCC and 0x3DCCCCCD and rounds to the
    // even one, so the result is not the nearest binary32 to 0.1.
    uint32_t m_uFixpBits;   // read with stats hp = 10
    // The scaled value truncated toward zero: -14.5 gives -14 and 2.5 gives 2.
    int m_iInt;
};

void PrintTo(const TStatCase& c, std::ostream* pOut)
{
    *pOut << c.m_pszName;
}

// Expected values worked by hand; the thirds from binary32 rounding of 1/3
// (0x3EAAAAAB) and of ten times it. Factors are written as the shortest
// decimal that reads back as the same binary32 (0.33333334 for the third;
// 0.3333333 would read as 0x3EAAAAAA).
const TStatCase g_aStatCases[] = {
    {"MulAdd", "hp * 2 + 5", 0x40000000u, 0x40A00000u, "hp * 2 + 5", FloatBits(25.0f), 25},
    {"Quarter", "hp / 4", 0x3E800000u, 0u, "hp * 0.25", FloatBits(2.5f), 2},
    {"DivideByZero", "hp / 0", 0u, 0u, "hp * 0", 0u, 0},
    {"Subtract", "hp - 3", 0x3F800000u, 0xC0400000u, "hp - 3", FloatBits(7.0f), 7},
    {"Plain", "hp", 0x3F800000u, 0u, "hp", FloatBits(10.0f), 10},
    {"NegativeFactor", "hp*-1.5+0.5", 0xBFC00000u, 0x3F000000u, "hp * -1.5 + 0.5", FloatBits(-14.5f), -14},
    {"BlanksEverywhere", "hp\t*\t2\r\n-\n1 ", 0x40000000u, 0xBF800000u, "hp * 2 - 1", FloatBits(19.0f), 19},
    {"AddNegative", "hp + -4", 0x3F800000u, 0xC0800000u, "hp - 4", FloatBits(6.0f), 6},
    {"Third", "hp / 3", 0x3EAAAAABu, 0u, "hp * 0.33333334", 0x40555556u, 3},
    {"Hundredth", "hp * 0.01", 0x3C23D70Au, 0u, "hp * 0.01", 0x3DCCCCCCu, 0},
    {"LeadingPoint", "hp * .5", 0x3F000000u, 0u, "hp * 0.5", FloatBits(5.0f), 5},
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface rather than TestWithParam.
class StatParseTest : public DataExpressionsTest, public testing::WithParamInterface<TStatCase>
{
};
}  // namespace

TEST_P(StatParseTest, ScalesTheStatsValue)
{
    const TStatCase& c = GetParam();
    stat_ expression;
    ASSERT_TRUE(expression.Parse(c.m_pszText));
    ASSERT_EQ(expression.m_path.size(), 1u);
    EXPECT_EQ(expression.m_path[0], ExprId("hp"));
    // The parsed factor is checked before any read. "hp / 4" must hold 0.25, and "hp / 0" must
    // hold 0 rather than an infinity.
    EXPECT_EQ(expression.m_fMul.m_uBits, c.m_uMulBits);
    EXPECT_EQ(expression.m_fAdd.m_uBits, c.m_uAddBits);
    EXPECT_STREQ(expression.GetSourceText().GetText(), c.m_pszSource);

    TVarContextSave save;
    EnterVarContext(m_pUnit, save);
    // Each output starts with a value the read should replace, so a call that returns true without
    // writing is noticed.
    TFixp xValue = g_fixpOne;
    EXPECT_TRUE(expression.GetFixp(&xValue));
    EXPECT_EQ(xValue.m_uBits, c.m_uFixpBits);
    int iValue = -1;
    EXPECT_TRUE(expression.GetInt(&iValue));
    EXPECT_EQ(iValue, c.m_iInt);
    double dValue = -1.0;
    EXPECT_TRUE(expression.GetDouble(&dValue));
    // The double read scales in double precision, using the binary32 factor and addend widened. It
    // is therefore not rounded to binary32 like the two reads around it.
    EXPECT_EQ(dValue, 10.0 * static_cast<double>(std::bit_cast<float>(c.m_uMulBits)) +
                          static_cast<double>(std::bit_cast<float>(c.m_uAddBits)));
    float fValue = -1.0f;
    EXPECT_TRUE(expression.GetFloat(&fValue));
    EXPECT_EQ(FloatBits(fValue), c.m_uFixpBits);
    LeaveVarContext(save);

    // The source text reads back as the same expression.
    stat_ again;
    // This needs the written factor to be precise enough. "hp / 3" becomes "hp * 0.33333334",
    // which must parse to 0x3EAAAAAB again for Equals to hold.
    ASSERT_TRUE(again.Parse(expression.GetSourceText()));
    EXPECT_TRUE(again.Equals(expression));
}

INSTANTIATE_TEST_SUITE_P(Texts, StatParseTest, testing::ValuesIn(g_aStatCases),
                         [](const testing::TestParamInfo<TStatCase>& info) { return std::string(info.param.m_pszName); });

TEST_F(DataExpressionsTest, MalformedStatTextsAreRefused)
{
    // The last entry joins two literals into a 1 followed by a long run of zeros, larger than the
    // greatest finite binary32 of about 3.4e38.
    const char* const apszTexts[] = {
        "hp 2",         // text left over
        "",             // no path
        "* 2",          // no path
        "hp *",         // no number
        "hp * x",       // no number
        "hp + 1 2",     // text left over
        "hp ** 2",      // no number
        "hp * 1e5",     // no exponents
        "hp - - 3",     // a sign without digits
        "hp * 2 * 3",   // one factor only
        "hp + 1 * 2",   // the factor comes first
        "\"hp",         // quote left open
        "hp * 1" "0000000000000000000000000000000000000000",  // beyond binary32
    };
    for (const char* pszText : apszTexts)
    {
        stat_ expression;
        EXPECT_FALSE(expression.Parse(pszText)) << '"' << pszText << '"';
    }
}

TEST_F(DataExpressionsTest, PathsFollowChildObjects)
{
    stat_ melee;
    ASSERT_TRUE(melee.Parse("attack.melee * 3"));
    stat_ missing;
    ASSERT_TRUE(missing.Parse("attack.ranged"));
    CVarContextScope scope(m_pUnit);
    // The path goes through the stats child attack to melee, which is 6, and the factor makes it
    // 18.
    EXPECT_EQ(CQVariant::ToInt(melee), 18);
    int iValue = -1;
    // The child attack exists but has no ranged value. The failed read still overwrites the -1
    // with 0.
    EXPECT_FALSE(missing.GetInt(&iValue));
    EXPECT_EQ(iValue, 0);
}

TEST_F(DataExpressionsTest, WithoutAContextReadsFailWithZeros)
{
    stat_ expression;
    ASSERT_TRUE(expression.Parse("hp * 2 + 5"));
    int iValue = -1;
    EXPECT_FALSE(expression.GetInt(&iValue));
    EXPECT_EQ(iValue, 0);
    TFixp xValue = g_fixpOne;
    EXPECT_FALSE(expression.GetFixp(&xValue));
    EXPECT_EQ(xValue.m_uBits, 0u);
    double dValue = 1.0;
    EXPECT_FALSE(expression.GetDouble(&dValue));
    EXPECT_EQ(dValue, 0.0);
    // The array read must clear each element on failure, not just the first; joining the bits with
    // OR below checks all three at once.
    TFixp axValues[3] = {g_fixpOne, g_fixpOne, g_fixpOne};
    EXPECT_FALSE(expression.GetFixps(3, axValues));
    EXPECT_EQ(axValues[0].m_uBits | axValues[1].m_uBits | axValues[2].m_uBits, 0u);
    EXPECT_TRUE(expression.GetSID(false).IsNull());
    // With nothing to read, the value text falls back to the source text.
    EXPECT_STREQ(expression.ToValueText().GetText(), "hp * 2 + 5");
    EXPECT_FALSE(expression.GetData(nullptr, nullptr));
    char szText[64];
    // The form is the type name, the quoted source text and the value text in parentheses. The
    // last two are alike here because no context is open.
    EXPECT_STREQ(expression.ToString(szText, sizeof szText), "stat:\"hp * 2 + 5\" (hp * 2 + 5)");

    // A null object clears the context inside another one.
    TVarContextSave outer;
    EnterVarContext(m_pUnit, outer);
    TVarContextSave inner;
    // This hides the unit's context although it is still entered outside. Leaving restores it, so
    // the next read gives 10 * 2 + 5 = 25.
    EnterVarContext(nullptr, inner);
    EXPECT_FALSE(expression.GetInt(&iValue));
    LeaveVarContext(inner);
    EXPECT_EQ(CQVariant::ToInt(expression), 25);
    LeaveVarContext(outer);
}

TEST_F(DataExpressionsTest, VarReadsOwnValuesBeforeTheDefinitionAndStatsLast)
{
    // The stats start with the same hp as the unit itself. Raising them to 100 lets the test tell
    // a var read from a stat_ read.
    m_spStats->SetInt(ExprId("hp"), 100);
    var hp;
    ASSERT_TRUE(hp.Parse("hp"));
    var armor;
    ASSERT_TRUE(armor.Parse("armor + 1"));
    var speed;
    ASSERT_TRUE(speed.Parse("speed"));
    stat_ statHp;
    ASSERT_TRUE(statHp.Parse("hp"));
    stat_ statArmor;
    ASSERT_TRUE(statArmor.Parse("armor"));

    CVarContextScope scope(m_pUnit);
    EXPECT_EQ(CQVariant::ToInt(hp), 10);        // own value, not the definition's 50
    EXPECT_EQ(CQVariant::ToInt(armor), 4);      // the definition's
    EXPECT_EQ(CQVariant::ToInt(speed), 4);      // only the stats have it
    EXPECT_EQ(CQVariant::ToInt(statHp), 100);   // stats only
    int iValue = -1;
    // stat_ does not fall back to the definition, although armor is 3 there.
    EXPECT_FALSE(statArmor.GetInt(&iValue));
    // Inside a context the value text is the number read, and for armor it includes the addend: 3
    // + 1 gives 4.
    EXPECT_STREQ(hp.ToValueText().GetText(), "10");
    EXPECT_STREQ(armor.ToValueText().GetText(), "4");
}

TEST_F(DataExpressionsTest, AnObjectWithoutStatsUsesTheOuterStatsAndKeepsThem)
{
    stat_ hp;
    ASSERT_TRUE(hp.Parse("hp"));
    var armor;
    ASSERT_TRUE(armor.Parse("armor"));
    TVarContextSave outer;
    EnterVarContext(m_pUnit, outer);
    TVarContextSave inner;
    EnterVarContext(m_pDecoy, inner);
    // Entering the decoy replaces the variables but not the stats: hp still comes from the unit's
    // stats, while armor is the decoy's own 9.
    EXPECT_EQ(CQVariant::ToInt(hp), 10);
    EXPECT_EQ(CQVariant::ToInt(armor), 9);
    LeaveVarContext(inner);
    EXPECT_EQ(CQVariant::ToInt(armor), 3);
    LeaveVarContext(outer);
    EXPECT_FALSE(g_spVarContext);
    // Entering the decoy inside the unit's context stored the unit's stats in the decoy, and
    // leaving does not clear them. What an object reads later can thus depend on where it was
    // first entered.
    EXPECT_EQ(m_pDecoy->GetCachedStats(), m_spStats.Get());

    // Entered alone later, the decoy still reads the stats it cached.
    TVarContextSave alone;
    EnterVarContext(m_pDecoy, alone);
    EXPECT_EQ(g_spVarContext.Get(), m_pDecoy->GetCachedVars());
    EXPECT_EQ(CQVariant::ToInt(hp), 10);
    LeaveVarContext(alone);
    // Nothing was entered before this scope, and after leaving, the save must hold no references
    // to either context.
    EXPECT_FALSE(alone.m_spVars);
    EXPECT_FALSE(alone.m_spStats);
}

TEST_F(DataExpressionsTest, AControllerEntersItsOwnersContext)
{
    stat_ hp;
    ASSERT_TRUE(hp.Parse("hp * 3"));
    CWorldObject::CController* pController = new CWorldObject::CController;
    CQVarObjectPtr spController(pController);
    // One save serves all three entries below because each is left before the next begins. Nested
    // entries need a save each.
    TVarContextSave save;
    EnterControllerVarContext(pController, save);
    int iValue = -1;
    // A controller without an owner gives no context to read from.
    EXPECT_FALSE(hp.GetInt(&iValue));
    LeaveVarContext(save);

    pController->SetOwner(m_pUnit);
    EnterControllerVarContext(pController, save);
    EXPECT_EQ(CQVariant::ToInt(hp), 30);
    LeaveVarContext(save);

    // A null controller is accepted too, and the enter still has to be matched by a leave.
    EnterControllerVarContext(nullptr, save);
    EXPECT_FALSE(g_spVarContext);
    LeaveVarContext(save);
}

TEST_F(DataExpressionsTest, IfReadsTheBranchOfTheConditionState)
{
    CTestConditions conditions;
    // The same condition has opposite states for handles 7 and 8, so the results prove that the
    // handle of the entered object is used.
    conditions.m_Entries.push_back({7u, ExprId("burning"), true});
    conditions.m_Entries.push_back({8u, ExprId("burning"), false});
    if_ choice;
    ASSERT_TRUE(choice.Parse("burning ? 2 : 1"));
    EXPECT_EQ(choice.m_kCondition, ExprId("burning"));
    EXPECT_STREQ(choice.GetSourceText().GetText(), "burning ? 2 : 1");
    if_ bare;
    ASSERT_TRUE(bare.Parse("  burning  "));
    // Without branches the expression reads as the state itself, 1 when the condition holds and 0
    // when it does not.
    EXPECT_EQ(bare.m_pThen, nullptr);
    EXPECT_EQ(bare.m_pElse, nullptr);

    // No finder and no context: the condition does not hold.
    EXPECT_EQ(CQVariant::ToInt(choice), 1);
    EXPECT_EQ(CQVariant::ToInt(bare), 0);
    {
        CVarContextScope scope(m_pUnit);
        // A context alone is not enough. Until a finder is registered on the next line, the else
        // branch is read.
        EXPECT_EQ(CQVariant::ToInt(choice), 1);
        SetObjectConditions(&conditions);
        EXPECT_EQ(CQVariant::ToInt(choice), 2);
        EXPECT_STREQ(choice.ToValueText().GetText(), "2");
        EXPECT_EQ(CQVariant::ToInt(bare), 1);
        EXPECT_STREQ(bare.ToValueText().GetText(), "1");
        // The id is made from the value's text, so a true condition gives the id of "1".
        EXPECT_EQ(bare.GetSID(true), ExprId("1"));
        TFixp xValue = g_fixpZero;
        EXPECT_TRUE(bare.GetFixp(&xValue));
        EXPECT_EQ(xValue.m_uBits, g_fixpOne.m_uBits);
        int aiValues[3] = {5, 5, 5};
        // The state is a single value: asked for three, the read fills the first element, zeroes
        // the rest and returns false. A count of one succeeds and a count of zero fails.
        EXPECT_FALSE(bare.GetInts(3, aiValues));
        EXPECT_EQ(aiValues[0], 1);
        EXPECT_EQ(aiValues[1], 0);
        EXPECT_EQ(aiValues[2], 0);
        EXPECT_TRUE(bare.GetInts(1, aiValues));
        EXPECT_FALSE(bare.GetInts(0, aiValues));
    }
    {
        CVarContextScope scope(m_pDecoy);
        EXPECT_EQ(CQVariant::ToInt(choice), 1);
        EXPECT_EQ(CQVariant::ToInt(bare), 0);
        EXPECT_STREQ(bare.ToValueText().GetText(), "0");
    }
    // An object with no handle has no conditions.
    m_pUnit->RemoveVar(ExprId("handle"));
    // The object caches its context, so the cache is dropped after the handle is removed to have
    // the next scope build it again.
    m_pUnit->DropVarContext();
    {
        CVarContextScope scope(m_pUnit);
        // The finder still lists handle 7 as burning, but the unit can no longer be matched to it,
        // so the else branch is read.
        EXPECT_EQ(CQVariant::ToInt(choice), 1);
    }
}

TEST_F(DataExpressionsTest, IfTextsAndTheirFailures)
{
    struct TCase
    {
        const char* m_pszText;
        bool m_bParses;
        const char* m_pszSource;
    };
    // Either branch may be missing, and blanks around the signs are optional on input but written
    // in one fixed form. A condition is required.
    const TCase aCases[] = {
        {"burning ? 2 : 1", true, "burning ? 2 : 1"},
        {"burning?2:1", true, "burning ? 2 : 1"},
        {"burning ? 2.5", true, "burning ? 2.5"},
        {"burning : 4", true, "burning : 4"},
        {"burning", true, "burning"},
        {"", false, ""},
        {"   ", false, ""},
        {"? 2 : 1", false, ""},
    };
    for (const TCase& c : aCases)
    {
        if_ choice;
        EXPECT_EQ(choice.Parse(c.m_pszText), c.m_bParses) << c.m_pszText;
        if (!c.m_bParses)
        {
            // A failed parse must leave an empty expression behind, not a partly filled one.
            EXPECT_TRUE(choice.m_kCondition.IsNull());
            continue;
        }
        EXPECT_STREQ(choice.GetSourceText().GetText(), c.m_pszSource);
        if_ again;
        ASSERT_TRUE(again.Parse(choice.GetSourceText())) << c.m_pszText;
        EXPECT_TRUE(again.Equals(choice)) << c.m_pszText;
    }
    if_ left;
    ASSERT_TRUE(left.Parse("burning ? 2 : 1"));
    if_ right;
    ASSERT_TRUE(right.Parse("burning ? 2 : 3"));
    EXPECT_FALSE(left.Equals(right));
    // Parsing again replaces the whole expression: the else branch of 3 from the first text must
    // be gone.
    ASSERT_TRUE(right.Parse("burning ? 2"));
    EXPECT_FALSE(left.Equals(right));
    // Setting an id makes it the condition and drops the branches, as the source text shows.
    EXPECT_TRUE(right.SetSID(ExprId("frozen")));
    EXPECT_STREQ(right.GetSourceText().GetText(), "frozen");
    // A number cannot become a condition. The call fails and also clears the condition that was
    // there.
    EXPECT_FALSE(right.SetInt(3));
    EXPECT_TRUE(right.m_kCondition.IsNull());
}

TEST_F(DataExpressionsTest, ExpressionsInsideIfBranchesAreEvaluatedToo)
{
    CTestConditions conditions;
    conditions.m_Entries.push_back({7u, ExprId("burning"), true});
    SetObjectConditions(&conditions);
    if_ choice;
    choice.m_kCondition = ExprId("burning");
    stat_* pThen = new stat_;
    ASSERT_TRUE(pThen->Parse("hp * 2"));
    // choice takes the new stat_ through its raw branch pointer; the test does not delete it.
    choice.m_pThen = pThen;
    EXPECT_STREQ(choice.GetSourceText().GetText(), "burning ? hp * 2");
    CVarContextScope scope(m_pUnit);
    EXPECT_EQ(CQVariant::ToInt(choice), 20);
    if_ copy;
    ASSERT_TRUE(copy.AssignFrom(choice));
    EXPECT_TRUE(copy.Equals(choice));
    // The copy has a branch object of its own, equal in content, so the two expressions do not
    // share one pointer.
    EXPECT_NE(copy.m_pThen, choice.m_pThen);
}

TEST_F(DataExpressionsTest, CloningFollowsTheCloneFlag)
{
    stat_ scaled;
    ASSERT_TRUE(scaled.Parse("hp * 2 + 5"));
    var plain;
    ASSERT_TRUE(plain.Parse("hp"));
    CVarContextScope scope(m_pUnit);

    // With the flag at its default, a clone is another expression of the same class and still
    // reads the context later.
    std::unique_ptr<CQVariant> spCopy(scaled.Clone());
    ASSERT_TRUE(spCopy);
    EXPECT_EQ(spCopy->GetClass(), &stat_::s_ClassRecord);
    EXPECT_TRUE(spCopy->Equals(scaled));
    std::unique_ptr<CQVariant> spVarCopy(plain.Clone());
    ASSERT_TRUE(spVarCopy);
    EXPECT_EQ(spVarCopy->GetClass(), &var::s_ClassRecord);

    // With the flag off, Clone evaluates at once and returns a plain value, so it needs an open
    // context.
    g_bCloneExpressions = false;
    std::unique_ptr<CQVariant> spValue(plain.Clone());
    ASSERT_TRUE(spValue);
    EXPECT_EQ(spValue->GetClass(), &int_::s_ClassRecord);
    EXPECT_EQ(CQVariant::ToInt(*spValue), 10);
    // The copy holds what the expression reads, scaling included.
    std::unique_ptr<CQVariant> spScaledValue(scaled.Clone());
    ASSERT_TRUE(spScaledValue);
    EXPECT_EQ(spScaledValue->GetClass(), &int_::s_ClassRecord);
    EXPECT_EQ(CQVariant::ToInt(*spScaledValue), 25);
    // The clone taken before this change keeps 25, whereas the expression itself would now read 1
    // * 2 + 5 = 7.
    m_spStats->SetInt(ExprId("hp"), 1);
    EXPECT_EQ(CQVariant::ToInt(*spScaledValue), 25);
    stat_ missing;
    ASSERT_TRUE(missing.Parse("mana"));
    // There is no mana to evaluate, so the clone is null and callers have to check for it.
    EXPECT_EQ(missing.Clone(), nullptr);
    g_bCloneExpressions = true;
}

TEST_F(DataExpressionsTest, ArraysPassUnscaledAndScaleEachElement)
{
    // These fractions and their doubles are exact in binary32, so the bit comparisons below
    // involve no rounding.
    m_spStats->SetVar(ExprId("pos"), fixed3(FixpFromDouble(1.5), FixpFromDouble(2.25), FixpFromDouble(-3.0)));
    m_spStats->SetVar(ExprId("cells"), int3(3, 5, -7));
    stat_ pos;
    ASSERT_TRUE(pos.Parse("pos"));
    stat_ twice;
    ASSERT_TRUE(twice.Parse("pos * 2"));
    stat_ halves;
    ASSERT_TRUE(halves.Parse("cells / 2"));
    CVarContextScope scope(m_pUnit);

    TFixp axValues[3] = {};
    EXPECT_TRUE(pos.GetFixps(3, axValues));
    EXPECT_EQ(axValues[0].m_uBits, FloatBits(1.5f));
    EXPECT_EQ(axValues[1].m_uBits, FloatBits(2.25f));
    EXPECT_EQ(axValues[2].m_uBits, FloatBits(-3.0f));
    EXPECT_TRUE(twice.GetFixps(3, axValues));
    EXPECT_EQ(axValues[0].m_uBits, FloatBits(3.0f));
    EXPECT_EQ(axValues[1].m_uBits, FloatBits(4.5f));
    EXPECT_EQ(axValues[2].m_uBits, FloatBits(-6.0f));
    int aiValues[3] = {};
    // Each element is scaled before it is truncated. Truncating the factor of 0.5 first would give
    // zeros.
    EXPECT_TRUE(halves.GetInts(3, aiValues));
    EXPECT_EQ(aiValues[0], 1);    // 1.5 truncated
    EXPECT_EQ(aiValues[1], 2);    // 2.5 truncated
    EXPECT_EQ(aiValues[2], -3);   // -3.5 truncated toward zero
    // A failing read of the target fails the expression the same way.
    TFixp axFour[4] = {};
    // The stored value has three elements, so a request for four fails.
    EXPECT_FALSE(pos.GetFixps(4, axFour));
}

TEST_F(DataExpressionsTest, ChecksumModeHandsOutTheExpressionText)
{
    stat_ expression;
    ASSERT_TRUE(expression.Parse("hp * 2 + 5"));
    if_ choice;
    ASSERT_TRUE(choice.Parse("burning ? 2 : 1"));
    {
        CVarContextScope scope(m_pUnit);
        int iSize = 0;
        void* pBuffer = nullptr;
        // Outside checksum mode the data is that of the value the path leads to, without factor
        // and addend: the four bytes of 10, not of 25.
        ASSERT_TRUE(expression.GetData(&pBuffer, &iSize));
        ASSERT_EQ(iSize, 4);
        EXPECT_EQ(*static_cast<const int32_t*>(pBuffer), 10);
        // GetData hands over a buffer that the caller frees with QFree.
        QFree(pBuffer);
        pBuffer = nullptr;
        ASSERT_TRUE(choice.GetData(&pBuffer, &iSize));
        ASSERT_EQ(iSize, 4);
        // No finder is registered in this test, so the data is that of the else branch.
        EXPECT_EQ(*static_cast<const int32_t*>(pBuffer), 1);
        QFree(pBuffer);
    }
    // The context scope has already closed. In this mode the data describes the expression itself,
    // so both reads succeed without a context and do not vary with the stats.
    CDataChecksumScope checksum;
    int iSize = 0;
    void* pBuffer = nullptr;
    ASSERT_TRUE(expression.GetData(&pBuffer, &iSize));
    const unsigned char aExpected[] = {0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0x00, 0x40, 'h', 'p', 0};
    // Eight bytes and then the path with its closing zero make 11. Changing this layout would
    // change each checksum taken over it.
    ASSERT_EQ(iSize, static_cast<int>(sizeof aExpected));
    EXPECT_EQ(std::memcmp(pBuffer, aExpected, sizeof aExpected), 0);
    QFree(pBuffer);
    pBuffer = nullptr;
    ASSERT_TRUE(choice.GetData(&pBuffer, &iSize));
    // The 15 characters of the source text and the closing zero.
    ASSERT_EQ(iSize, 16);
    EXPECT_STREQ(static_cast<const char*>(pBuffer), "burning ? 2 : 1");
    QFree(pBuffer);
}

TEST_F(DataExpressionsTest, TheRegistryAndTheDataTreeCreateThemByTypeName)
{
    // The registered names have no trailing underscore, unlike the classes stat_ and if_.
    std::unique_ptr<CQVariant> spStat(CreateVariantByName("stat"));
    ASSERT_TRUE(spStat);
    const stat_* pStat = stat_::DynamicCast(spStat.get());
    ASSERT_NE(pStat, nullptr);
    EXPECT_TRUE(pStat->m_path.empty());
    // A new expression starts with a factor of one and an addend of zero, which leave a value
    // unchanged.
    EXPECT_EQ(pStat->m_fMul.m_uBits, g_fixpOne.m_uBits);
    EXPECT_EQ(pStat->m_fAdd.m_uBits, 0u);
    std::unique_ptr<CQVariant> spVar(CreateVariantByName("var"));
    ASSERT_TRUE(spVar);
    EXPECT_EQ(spVar->GetClass(), &var::s_ClassRecord);
    // var is a stat_ by inheritance, so code that must tell them apart has to compare the exact
    // class.
    EXPECT_TRUE(IsClassDerivedFrom(spVar->GetClass(), &stat_::s_ClassRecord));
    std::unique_ptr<CQVariant> spIf(CreateVariantByName("if"));
    ASSERT_TRUE(spIf);
    EXPECT_TRUE(static_cast<if_*>(spIf.get())->m_kCondition.IsNull());
    EXPECT_EQ(spIf->GetBaseClass(), &CQVariant::s_ClassRecord);

    CQVarObjectPtr spTree(new CQVarTree);
    // The reference gives access to the tree's own methods; spTree must outlive it and the variant
    // pointers found through it.
    CQVarTree& tree = static_cast<CQVarTree&>(*spTree);
    const char* pszText = "damage = stat: attack.melee * 1.5 + 2\n"
                          "range = var: range - 1\n"
                          "heat = if: burning ? 3 : 1\n";
    CReportCount sink;
    ParseDataTreeText(tree, pszText, std::strlen(pszText), "expressions.dt", CQSID(), &sink);
    EXPECT_EQ(sink.m_iReports, 0);
    const CQVariant* pDamage = tree.FindVar(ExprId("damage"));
    ASSERT_NE(pDamage, nullptr);
    stat_ damage;
    ASSERT_TRUE(damage.Parse("attack.melee * 1.5 + 2"));
    EXPECT_TRUE(pDamage->Equals(damage));
    const CQVariant* pRange = tree.FindVar(ExprId("range"));
    ASSERT_NE(pRange, nullptr);
    EXPECT_EQ(pRange->GetClass(), &var::s_ClassRecord);
    EXPECT_STREQ(ExpressionSourceText(*pRange).GetText(), "range - 1");
    const CQVariant* pHeat = tree.FindVar(ExprId("heat"));
    ASSERT_NE(pHeat, nullptr);
    EXPECT_STREQ(ExpressionSourceText(*pHeat).GetText(), "burning ? 3 : 1");
    CVarContextScope scope(m_pUnit);
    // The parsed tree value reads the unit's stats like any other expression: 6 * 1.5 + 2 = 11.
    EXPECT_EQ(CQVariant::ToInt(*pDamage), 11);
}

TEST_F(DataExpressionsTest, AssignAndSetters)
{
    var source;
    ASSERT_TRUE(source.Parse("armor / 2 - 1"));
    stat_ target;
    ASSERT_TRUE(target.AssignFrom(source));
    // Assigning from a var takes over the path, factor and addend, but the target remains a stat_.
    // That is why Equals fails below even though the contents match.
    EXPECT_EQ(target.GetClass(), &stat_::s_ClassRecord);
    EXPECT_STREQ(target.GetSourceText().GetText(), "armor * 0.5 - 1");
    EXPECT_FALSE(target.Equals(source));   // another class
    str text(CQString("speed * 4"));
    // A text value is parsed as an expression.
    ASSERT_TRUE(target.AssignFrom(text));
    EXPECT_STREQ(target.GetSourceText().GetText(), "speed * 4");
    // Setting an id replaces the path and resets the scaling, so the factor of 4 is gone.
    EXPECT_TRUE(target.SetSID(ExprId("hp")));
    EXPECT_STREQ(target.GetSourceText().GetText(), "hp");
    // A number is refused, and the failed call leaves the path empty.
    EXPECT_FALSE(target.SetInt(4));
    EXPECT_TRUE(target.m_path.empty());
    // The bytes have no closing zero, so SetData has to go by the size it is given.
    const char acBytes[] = {'h', 'p', ' ', '+', ' ', '1'};
    EXPECT_TRUE(target.SetData(acBytes, sizeof acBytes));
    EXPECT_STREQ(target.GetSourceText().GetText(), "hp + 1");
}

// Reads of drawn stats values and drawn texts, recorded for the builds'
// comparison.
TEST_F(DataExpressionsTest, RecordedReadsAgreeAcrossBuilds)
{
    // The fixed seed gives each build the same sequence, and the order of the draws below is part
    // of it: moving one changes the recorded values.
    DeterminismDraw draw(16122026u);
    DeterminismRecord record;
    CVarContextScope scope(m_pUnit);
    for (int i = 0; i < 200; i++)
    {
        const auto [iWhole, iFraction] = draw.WholeAndFraction(1000);
        const int iMul = draw.Next() % 2000 - 1000;
        const int iAdd = draw.Next() % 2000 - 1000;
        const bool bDivide = (draw.Next() & 1) != 0;
        // The fraction is counted in steps of 1/32768, so a whole part of 12 and a fraction of
        // 16384 give 12.5.
        const TFixp xHp = FixpFromInt(iWhole) + FixpFromInt(iFraction) / FixpFromInt(32768);
        m_spStats->SetFixp(ExprId("hp"), xHp);
        // Factors and addends with two and one decimals: -9.99 .. 9.99, -99.9 .. 99.9.
        char szText[64];
        // The minus sign is printed apart from the digits because integer division would lose it:
        // iMul = -50 has a whole part of 0 but must print as -0.50. With iAdd = 37 the multiplying
        // form reads "hp * -0.50 + 3.7".
        std::snprintf(szText, sizeof szText, "hp %c %s%d.%02d %c %d.%d", bDivide ? '/' : '*', iMul < 0 ? "-" : "",
                      std::abs(iMul) / 100, std::abs(iMul) % 100, iAdd < 0 ? '-' : '+', std::abs(iAdd) / 10,
                      std::abs(iAdd) % 10);
        stat_ expression;
        ASSERT_TRUE(expression.Parse(szText)) << szText;
        TFixp xValue = g_fixpZero;
        expression.GetFixp(&xValue);
        double dValue = 0.0;
        expression.GetDouble(&dValue);
        record.Add("mul", expression.m_fMul.m_uBits);
        record.Add("add", expression.m_fAdd.m_uBits);
        record.Add("fixp", xValue.m_uBits);
        record.Add("int", CQVariant::ToInt(expression));
        // The double is recorded by its bits, so even a difference in the last place counts.
        record.Add("double", std::bit_cast<uint64_t>(dValue));
    }
    WriteDeterminism(record);
}

// An `if` reads its branch value even outside a context, so only its source
// text reads back (IfTextsAndTheirFailures).
TEST_F(DataExpressionsTest, TypedLiteralsReadBackAsTheSameExpression)
{
    // These names need not exist in any object, since the test only scans, writes and compares and
    // opens no context.
    const char* const apszLiterals[] = {
        "stat: attack.melee / 8 + 0.5",
        "var: hit_points.max * 3 - 2",
    };
    for (const char* pszLiteral : apszLiterals)
    {
        std::unique_ptr<CQVariant> spValue(ScanDataValue(pszLiteral));
        ASSERT_TRUE(spValue) << pszLiteral;
        // Outside any context the value text is the source text.
        const CQString written = TypedLiteralText(*spValue);
        // The written text has to carry the type prefix as well, or the scan could not give back
        // the same class and Equals would fail.
        std::unique_ptr<CQVariant> spBack(ScanDataValue(written.GetText()));
        ASSERT_TRUE(spBack) << written.GetText();
        EXPECT_TRUE(spBack->Equals(*spValue)) << pszLiteral << " -> " << written.GetText();
    }
}
