/*
 * Feeds literal text to ParseVariantLiteral and checks the class of the variant that comes back,
 * its value and how far the cursor moved. The table cases share one parameterised body, while the
 * tests after it look at component values, at the small scanners and at an end bound. The last
 * part runs registered program functions on a hand-built program of one instruction and reads both
 * the returned sid and the first variable afterwards. The parsed variants are owned by the caller,
 * so each test that gets one holds it in a unique_ptr.
 */
#include "library/script/CQVariantLiteral.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/CQPrg.h"
#include "library/script/TPrgFunctionReg.h"

namespace
{
struct TLiteralCase
{
    const char* m_pszName;
    const char* m_pszSource;
    const char* m_pszClass;
    // Null where the case checks just the class and the rest; the test body then skips the text
    // comparison.
    const char* m_pszText;  // the value's text
    const char* m_pszRest;  // what the cursor has left
};

// GoogleTest finds this overload by argument lookup and uses it in failure messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const TLiteralCase& c, std::ostream* pOut)
{
    *pOut << c.m_pszName;
}

class VariantLiteralTest : public ::testing::TestWithParam<TLiteralCase>
{
};

// Text that fits no other form comes back whole as a str, as "1,2,3,4,5" does. Limits count too:
// 2147483648 is one above the largest 32-bit int and becomes a word, while -2147483648 still fits.
// In "1, 2" the comma is consumed but the blank after it ends the list, which leaves the int 1 and
// the rest " 2".
const TLiteralCase s_aLiteralCases[] = {
    {"SingleQuotedUnknownIsStr", "'abc_unknown_literal' rest", "str", "abc_unknown_literal", " rest"},
    {"SingleQuotedKnownIsSid", "'known_literal_id'", "sid", "known_literal_id", ""},
    {"SingleQuotedNumericId", "'#12'", "sid", "#12", ""},
    {"DoubleQuotedIsText", "\"a b, c\" x", "text", "a b, c", " x"},
    {"RectangleByPositionAndSize", "10,20,30x40", "lrect", nullptr, ""},
    {"FixpPair", "1.5,2 next", "fixed2", nullptr, " next"},
    {"FiveNumbersAreAWord", "1,2,3,4,5", "str", "1,2,3,4,5", ""},
    {"XAfterTheSecondNumberIsAWord", "1x2", "str", "1x2", ""},
    {"ClassTaggedFixp", "fixp:2.5", "fixp", nullptr, ""},
    {"ClassTaggedQuoted", "str: \"two words\" x", "str", "two words", " x"},
    {"UnknownTagIsPartOfTheWord", "nosuchclass:5 y", "str", "nosuchclass:5", " y"},
    {"DoubleColonIsNoTag", "a::b", "str", "a::b", ""},
    {"DashCommentSkipped", "-- note\n  42", "int", "42", ""},
    {"SlashCommentsSkipped", "/* a */ // b\n7,8", "int2", nullptr, ""},
    {"CommentOnlyIsAnEmptyWord", "--", "str", "", ""},
    {"WholeNumberWithPointIsInt", "2.0", "int", "2", ""},
    {"IntegerBeyond32BitsIsAWord", "2147483648", "str", "2147483648", ""},
    {"NegativeInt32Limit", "-2147483648", "int", "-2147483648", ""},
    {"ThreeInts", "+1,-2,3", "int3", nullptr, ""},
    {"ABlankAfterACommaEndsTheList", "1, 2", "int", "1", " 2"},
    {"BracketedWord", "f(a b) tail", "str", "f(a b)", " tail"},
};

// The case name becomes part of the test name, so each must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Literals, VariantLiteralTest, ::testing::ValuesIn(s_aLiteralCases),
                         [](const ::testing::TestParamInfo<TLiteralCase>& info) { return std::string(info.param.m_pszName); });
}

TEST_P(VariantLiteralTest, ReadsItsKindAndValue)
{
    // Has to exist before the parse: a single-quoted name becomes a sid when it is already known,
    // and otherwise a str, as with abc_unknown_literal.
    static const CQSID s_sidKnown("known_literal_id");
    const TLiteralCase& c = GetParam();
    TTextCursor cursor(c.m_pszSource);
    std::unique_ptr<CQVariant> pValue(ParseVariantLiteral(cursor));
    // Stops here on a null result, since the lines below dereference it.
    ASSERT_TRUE(pValue);
    EXPECT_STREQ(pValue->GetClass()->m_pszName, c.m_pszClass);
    if (c.m_pszText)
    {
        EXPECT_STREQ(pValue->ToValueText().GetText(), c.m_pszText);
    }
    EXPECT_STREQ(cursor.m_pPos, c.m_pszRest);
}

TEST(VariantLiteral, NumberListsHoldTheirComponents)
{
    TTextCursor rect("10,20,30x40");
    std::unique_ptr<CQVariant> pRect(ParseVariantLiteral(rect));
    // The text gives position and size but the rectangle holds corners: 10 + 30 = 40 and 20 + 40 =
    // 60.
    EXPECT_TRUE(pRect->Equals(lrect(10, 20, 40, 60)));
    TTextCursor pair("1.5,2");
    std::unique_ptr<CQVariant> pPair(ParseVariantLiteral(pair));
    EXPECT_TRUE(pPair->Equals(fixed2(FixpFromDouble(1.5), FixpFromInt(2))));
    TTextCursor tagged("fixp:2.5");
    std::unique_ptr<CQVariant> pTagged(ParseVariantLiteral(tagged));
    // 2.5 is 1.25 * 2^1, which as a 32-bit float has the bits 0x40200000. The cast is unchecked
    // and relies on the fixp: tag having chosen the class.
    EXPECT_EQ(static_cast<fixp&>(*pTagged).m_xValue.m_uBits, 0x40200000u);
    // In the rectangle above the x follows the third number; here it follows the second, so the
    // text falls back to a str.
    TTextCursor fraction("0.1,2.5x3");
    std::unique_ptr<CQVariant> pWord(ParseVariantLiteral(fraction));
    EXPECT_STREQ(pWord->GetClass()->m_pszName, "str");
}

TEST(VariantLiteral, ScannersStopOnTheirDelimiters)
{
    TTextCursor cursor("  key name  = value");
    // The blanks before the equals sign are trimmed from the range, those in front of the key are
    // kept, and the cursor stops on the sign itself.
    const TTextRange key = ScanUntilEquals(cursor);
    EXPECT_EQ(std::string(key.m_pBegin, key.m_pEnd), "  key name");
    EXPECT_EQ(cursor.Peek(), '=');
    const char* psz = "a b ;c";
    // Moves psz to the delimiter, not past it, so a caller that wants the next piece must step
    // over it.
    const TTextRange piece = ScanTrimmedUntil(psz, ';');
    EXPECT_EQ(std::string(piece.m_pBegin, piece.m_pEnd), "a b");
    EXPECT_STREQ(psz, ";c");
    const char* pszNone = "no end  ";
    // With no delimiter the pointer ends on the terminator, and trailing blanks are still trimmed.
    const TTextRange all = ScanTrimmedUntil(pszNone, ';');
    EXPECT_EQ(std::string(all.m_pBegin, all.m_pEnd), "no end");
    EXPECT_STREQ(pszNone, "");
    TTextCursor comment("/* never closed");
    // An unclosed block comment counts as a comment and uses up all the remaining text.
    EXPECT_TRUE(SkipComment(comment));
    EXPECT_TRUE(comment.AtEnd());
    TTextCursor plain("/ x");
    EXPECT_FALSE(SkipComment(plain));
    TTextCursor ident("ab_9-x");
    SkipIdentifier(ident);
    EXPECT_STREQ(ident.m_pPos, "-x");
    TokenSkipToChar(ident, 'x');
    EXPECT_STREQ(ident.m_pPos, "x");
}

TEST(VariantLiteral, ABadClassTaggedValueGivesNoneAndTheEndBoundHolds)
{
    // A pointer cannot be read from text.
    TTextCursor cursor("ptr: 1234 rest");
    // The tag names a class, so the text does not fall back to a word as it does for an unknown
    // tag; the result is null.
    EXPECT_EQ(ParseVariantLiteral(cursor), nullptr);
    TTextCursor bounded("12,13", nullptr);
    // Cuts the text after "12". Without the bound the comma and 13 would be read too and give an
    // int2.
    bounded.m_pEnd = bounded.m_pPos + 2;
    std::unique_ptr<CQVariant> pCut(ParseVariantLiteral(bounded));
    EXPECT_STREQ(pCut->GetClass()->m_pszName, "int");
    EXPECT_STREQ(pCut->ToValueText().GetText(), "12");
}

namespace
{
// Runs one engine function on a one-instruction program with the values.
CQSID RunPrgFunction(const char* pszFunction, CQVariant* pFirst, bool bNamed, CQVariant* pSecond, CQString* pOut)
{
    CQPrg* pProgram = new CQPrg;
    pProgram->AddRef();
    TPrgVariable* pVariables = new TPrgVariable[2];
    // The name decides whether a function may write to the variable: a null sid marks it as
    // unnamed.
    pVariables[0] = {bNamed ? CQSID("var") : CQSID(), pFirst};
    pVariables[1] = {CQSID(), pSecond};
    pProgram->SetVariables(pVariables, 2);
    TPrgInstruction* pInstructions = new TPrgInstruction[1];
    pInstructions[0].m_pfnFunction = FindPrgFunction(pszFunction)->m_pfnFunction;
    // Arguments are indices into the variable array, so a missing second value means a shorter
    // list, not an index to a null value.
    pInstructions[0].m_Arguments = pSecond ? std::vector<uint32_t>{0, 1} : std::vector<uint32_t>{0};
    if (!pFirst)
        pInstructions[0].m_Arguments.clear();
    pProgram->SetInstructions(pInstructions, 1);
    const CQSID result = pInstructions[0].m_pfnFunction(*pProgram);
    // Read before Release, because the program holds the variable and pFirst may not outlive it.
    if (pOut && pFirst)
        *pOut = pFirst->ToValueText();
    pProgram->Release();
    return result;
}
}

TEST(PrgFunctions, RegisteredLastFirstWithTheirSignatures)
{
    const TPrgFunctionReg* p = GetPrgFunctionList();
    std::vector<std::string> names;
    for (; p; p = p->m_pNext)
        names.push_back(p->m_pszName);
    // Guards the iterator arithmetic below, which would reach before the beginning with fewer than
    // three names.
    ASSERT_GE(names.size(), 3u);
    // The newest registration heads the list, so the earliest ones are compared from its end and
    // others may stand in front.
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()), (std::vector<std::string>{"Countdown", "Set", "Is0"}));
    EXPECT_EQ(FindPrgFunction("Set")->m_uSignature, 0x202u);
    EXPECT_EQ(FindPrgFunction("Is0")->m_uSignature, 0x101u);
    EXPECT_EQ(FindPrgFunction("is0"), nullptr);
}

TEST(PrgFunctions, Is0AndCountdownAndSet)
{
    const CQSID zero("zero");
    const CQSID nonZero("non_zero");
    EXPECT_EQ(RunPrgFunction("Is0", nullptr, false, nullptr, nullptr), zero);
    EXPECT_EQ(RunPrgFunction("Is0", new int_(0), false, nullptr, nullptr), zero);
    EXPECT_EQ(RunPrgFunction("Is0", new int_(-4), false, nullptr, nullptr), nonZero);
    // An empty str is zero but a str holding "0" is not, whereas a text holding "0" is zero. The
    // all-zero int2 and FLOAT3 further down also count as non_zero.
    EXPECT_EQ(RunPrgFunction("Is0", new str(CQString("")), false, nullptr, nullptr), zero);
    EXPECT_EQ(RunPrgFunction("Is0", new str(CQString("0")), false, nullptr, nullptr), nonZero);
    EXPECT_EQ(RunPrgFunction("Is0", new sid(), false, nullptr, nullptr), zero);
    EXPECT_EQ(RunPrgFunction("Is0", new text(CQString("0")), false, nullptr, nullptr), zero);
    EXPECT_EQ(RunPrgFunction("Is0", new fixp(FixpFromDouble(0.5)), false, nullptr, nullptr), nonZero);
    EXPECT_EQ(RunPrgFunction("Is0", new int2(0, 0), false, nullptr, nullptr), nonZero);
    EXPECT_EQ(RunPrgFunction("Is0", new FLOAT3(0, 0, 0), false, nullptr, nullptr), nonZero);

    CQString after;
    // The sid describes the value after the step: 1 goes to 0 and gives zero, 5 goes to 4 and
    // gives non_zero.
    EXPECT_EQ(RunPrgFunction("Countdown", new int_(1), true, nullptr, &after), zero);
    EXPECT_STREQ(after.GetText(), "0");
    EXPECT_EQ(RunPrgFunction("Countdown", new int_(5), true, nullptr, &after), nonZero);
    EXPECT_STREQ(after.GetText(), "4");
    // An unnamed argument is read but not written.
    EXPECT_EQ(RunPrgFunction("Countdown", new int_(5), false, nullptr, &after), nonZero);
    EXPECT_STREQ(after.GetText(), "5");
    EXPECT_TRUE(RunPrgFunction("Set", new int_(1), true, new int_(9), &after).IsNull());
    EXPECT_STREQ(after.GetText(), "9");
    // Set returns a null sid in each of these calls, so a target left unchanged, here for want of
    // a name and below for want of a second value, shows only in the variable's text.
    EXPECT_TRUE(RunPrgFunction("Set", new int_(1), false, new int_(9), &after).IsNull());
    EXPECT_STREQ(after.GetText(), "1");
    EXPECT_TRUE(RunPrgFunction("Set", new int_(1), true, nullptr, &after).IsNull());
    EXPECT_STREQ(after.GetText(), "1");
}
