/*
 * Checks how the scalar variant classes convert, parse, print, compare, clone and pack their
 * values through the CQVariant interface. Larger sets of expectations sit in constant tables whose
 * rows name a class, an input and the results; a test walks its table, makes a new variant per row
 * with Make, applies the input and compares. Rules common to the class names loop over
 * kScalarClasses instead. A conversion that loses something can return false and still deliver a
 * value, so the returned flag and the value are checked separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "library/foundation/CQScalarVariants.h"
#include "tests/foundation/TestVariantPtr.h"

namespace
{
// Names are case-sensitive: "FLOAT" and "float" are two classes with different rules, so both must
// stay in the list.
const char* const kScalarClasses[] = {"int", "char", "int64", "FLOAT", "fixp", "float", "double"};

// Picks the setter that Apply calls for a table row.
enum class ESetter { Double, Int, Float, Fixp };

// One setter applied to a class holding 9, then every getter. The getter
// flags are in the order GetDouble, GetInt, GetFloat, GetFixp, then the
// array forms with n = 1 in the same order ('1' true, '0' false).
struct ConversionCase
{
    const char* pszClass;
    ESetter eSetter;
    // Inputs for the four setters travel as double and Apply narrows them. The whole numbers in
    // the table, such as 16777217, are exact in a double, so nothing is lost before the setter
    // runs.
    double dInput;
    // False does not mean the value stayed. An int given -2.7 returns false and holds -2, while a
    // fixp given a hardware 0.5 returns false and keeps its 9.
    bool bSetResult;
    double dStored;    // GetDouble after the setter
    int iInt;          // GetInt after the setter
    // Example: an int64 holding 4294967296 gives "1010" for the single getters, because 2^32 is
    // exact as a double and a float but does not fit GetInt, and GetFixp reports false too. The
    // two halves may differ: a fixp holding 2.5 gives "1011" and then "1111", so GetInt reports
    // the lost fraction and GetInts does not.
    const char* pszGetResults;
};

// Out-of-range rows follow from modular or processor arithmetic. A char keeps 300 - 256 = 44 and
// turns 200 into 200 - 256 = -56. An int64 of 1e10 read as int gives 1e10 - 2 * 2^32 = 1410065408.
// An int given 3e9 takes INT32_MIN instead of wrapping. FLOAT rounds 16777217 to 16777216 and its
// setter still returns true.
const ConversionCase kConversions[] = {
    // int: truncation, exact only for whole values
    {"int", ESetter::Double, -2.7, false, -2, -2, "11111111"},
    {"int", ESetter::Double, 3.0, true, 3, 3, "11111111"},
    {"int", ESetter::Double, 3e9, false, -2147483648.0, INT32_MIN, "11111111"},
    {"int", ESetter::Int, 7, true, 7, 7, "11111111"},
    {"int", ESetter::Float, 2.5, false, 2, 2, "11111111"},
    {"int", ESetter::Fixp, 2.5, false, 2, 2, "11111111"},
    {"int", ESetter::Fixp, -4, true, -4, -4, "11111111"},
    // char: the low 8 bits
    {"char", ESetter::Double, 300, false, 44, 44, "11111111"},
    {"char", ESetter::Int, 200, true, -56, -56, "11111111"},
    {"char", ESetter::Float, -1.5, false, -1, -1, "11111111"},
    {"char", ESetter::Fixp, 100, true, 100, 100, "11111111"},
    // int64: 64-bit truncation; 32-bit and single-precision reads report loss
    {"int64", ESetter::Double, 4294967296.0, true, 4294967296.0, 0, "10101010"},
    {"int64", ESetter::Double, 2.5, false, 2, 2, "11111111"},
    {"int64", ESetter::Int, 16777217, true, 16777217, 16777217, "11001100"},
    {"int64", ESetter::Int, -5, true, -5, -5, "11111111"},
    {"int64", ESetter::Float, 1e10, true, 1e10, 1410065408, "10101010"},
    {"int64", ESetter::Fixp, -3, true, -3, -3, "11111111"},
    {"int64", ESetter::Fixp, 0.5, false, 0, 0, "11111111"},
    // FLOAT: the processor's float
    {"FLOAT", ESetter::Double, 0.1, true, double(0.1f), 0, "10111011"},
    {"FLOAT", ESetter::Double, 3e9, true, 3e9, INT32_MIN, "10111011"},
    {"FLOAT", ESetter::Int, 16777217, true, 16777216, 16777216, "11111111"},
    {"FLOAT", ESetter::Float, -2.5, true, -2.5, -2, "10111011"},
    {"FLOAT", ESetter::Fixp, 3, true, 3, 3, "11111111"},
    // fixp and float: hardware doubles and floats are refused
    {"fixp", ESetter::Double, 0.5, false, 9, 9, "11111111"},
    {"fixp", ESetter::Float, 1.5, false, 9, 9, "11111111"},
    {"fixp", ESetter::Int, 3, true, 3, 3, "11111111"},
    {"fixp", ESetter::Fixp, 2.5, true, 2.5, 2, "10111111"},
    {"float", ESetter::Double, 0.5, false, 9, 9, "11111111"},
    {"float", ESetter::Float, 0.5, false, 9, 9, "11111111"},
    {"float", ESetter::Int, -6, true, -6, -6, "11111111"},
    {"float", ESetter::Fixp, 2.5, true, 2.5, 2, "10111111"},
    // double
    {"double", ESetter::Double, 0.1, true, 0.1, 0, "10011000"},
    {"double", ESetter::Int, 5, true, 5, 5, "11111111"},
    {"double", ESetter::Float, 2.5, true, 2.5, 2, "10111011"},
    {"double", ESetter::Fixp, 0.1, true, double(0.1f), 0, "10111011"},
};

const char* SetterName(ESetter e)
{
    switch (e)
    {
    case ESetter::Double: return "SetDouble";
    case ESetter::Int: return "SetInt";
    case ESetter::Float: return "SetFloat";
    case ESetter::Fixp: return "SetFixp";
    }
    // Reached only by a value outside the four enumerators; the text goes into trace messages, so
    // it does not affect a result.
    return "?";
}

bool Apply(CQVariant& var, ESetter e, double d)
{
    switch (e)
    {
    case ESetter::Double: return var.SetDouble(d);
    // The Int rows hold whole numbers within the int range, so this cast is exact. A row outside
    // that range would make the cast itself undefined, before the variant is involved.
    case ESetter::Int: return var.SetInt(static_cast<int>(d));
    case ESetter::Float: return var.SetFloat(static_cast<float>(d));
    // The input is already rounded to the TFixp format here, which is why a double variant given
    // 0.1 this way is expected to hold double(0.1f).
    case ESetter::Fixp: return var.SetFixp(FixpFromDouble(d));
    }
    return false;
}

char Flag(bool b)
{
    return b ? '1' : '0';
}
}

TEST(CQScalarVariant, ConversionMatrix)
{
    for (const ConversionCase& c : kConversions)
    {
        SCOPED_TRACE(testing::Message() << c.pszClass << " " << SetterName(c.eSetter) << "(" << c.dInput << ")");
        VariantPtr var = Make(c.pszClass);
        // The known 9 makes a refused setter visible: the rows for refused inputs expect 9 to be
        // still there.
        ASSERT_TRUE(var->Parse("9"));
        EXPECT_EQ(Apply(*var, c.eSetter, c.dInput), c.bSetResult);

        // Presets of -1 expose a single getter that returns without writing, except in the char
        // row that really stores -1.
        double d = -1;
        int i = -1;
        float f = -1;
        TFixp x = FixpFromInt(-1);
        double ad[1];
        int ai[1];
        float af[1];
        TFixp ax[1];
        // The order of these eight calls is the order of the characters in pszGetResults; move a
        // call and the table strings must change with it.
        std::string flags;
        flags += Flag(var->GetDouble(&d));
        flags += Flag(var->GetInt(&i));
        flags += Flag(var->GetFloat(&f));
        flags += Flag(var->GetFixp(&x));
        flags += Flag(var->GetDoubles(1, ad));
        flags += Flag(var->GetInts(1, ai));
        flags += Flag(var->GetFloats(1, af));
        flags += Flag(var->GetFixps(1, ax));
        EXPECT_EQ(flags, c.pszGetResults);

        // Values are compared whatever the flags said, since a getter that reports loss must still
        // deliver the converted value.
        EXPECT_EQ(d, c.dStored);
        EXPECT_EQ(i, c.iInt);
        // The single-precision expectations are derived from dStored by narrowing, so a row needs
        // no columns of its own for them.
        EXPECT_EQ(f, static_cast<float>(c.dStored));
        EXPECT_TRUE(x == FixpFromDouble(c.dStored)) << std::hex << x.m_uBits;
        // The array forms deliver what the single getters deliver.
        EXPECT_EQ(ad[0], d);
        EXPECT_EQ(ai[0], i);
        EXPECT_EQ(af[0], f);
        // Comparing bits is stricter than comparing values: it tells 0x80000000 from 0, which
        // Equals on fixp variants treats as the same.
        EXPECT_EQ(ax[0].m_uBits, x.m_uBits);
    }
}

// A scalar counts as an array of one. Asked for three elements, the getter writes the value first,
// clears the other two and returns false.
TEST(CQScalarVariant, ArrayGettersZeroTheRestAndFailUnlessOne)
{
    for (const char* pszClass : kScalarClasses)
    {
        SCOPED_TRACE(pszClass);
        VariantPtr var = Make(pszClass);
        ASSERT_TRUE(var->SetInt(7));
        // Nonzero presets, so that the zeros expected behind the first element must have been
        // written by the call.
        int ai[3] = {-1, -1, -1};
        EXPECT_FALSE(var->GetInts(3, ai));
        EXPECT_EQ(ai[0], 7);
        EXPECT_EQ(ai[1], 0);
        EXPECT_EQ(ai[2], 0);
        TFixp ax[2] = {FixpFromInt(-1), FixpFromInt(-1)};
        EXPECT_FALSE(var->GetFixps(2, ax));
        EXPECT_TRUE(ax[0] == 7);
        EXPECT_EQ(ax[1].m_uBits, 0u);
        double ad[1] = {-1};
        // With a count of 0 the call fails and must not write even the first element.
        EXPECT_FALSE(var->GetDoubles(0, ad));
        EXPECT_EQ(ad[0], -1);
    }
}

namespace
{
// dValue is checked for failed parses too: a bad character ends the reading, but what came before
// it is stored, so "42x" returns false and leaves 42.
struct ParseCase
{
    const char* pszClass;
    const char* pszText;
    bool bResult;
    double dValue;
};

// Digits wrap instead of saturating: 4294967297 is 2^32 + 1 and becomes 1 in an int, and -129
// becomes 127 in a char. For double the whole part wraps at 32 bits as well, so "4294967296.5"
// leaves 0.5. A lone sign or point is accepted as 0, while blanks alone fail and store 0.
const ParseCase kParseCases[] = {
    {"int", " 42 ", true, 42},
    {"int", "42x", false, 42},
    {"int", "\t-17\r\n", true, -17},
    {"int", "-", true, 0},
    {"int", "+8", true, 8},
    {"int", "4294967297", true, 1},
    {"int", "abc", false, 0},
    {"int", "   ", false, 0},
    {"char", "300", true, 44},
    {"char", "-129", true, 127},
    {"int64", "-9000000000", true, -9000000000.0},
    {"int64", "18446744073709551617", true, 1},
    {"FLOAT", "0.1", true, double(0.1f)},
    {"FLOAT", "1.23457E+06", false, double(1.23457f)},
    {"fixp", "-12.50", true, -12.5},
    {"fixp", "#+INF", false, 0},
    {"fixp", "1e5", false, 1},
    {"float", "0.25", true, 0.25},
    {"double", ".5", true, 0.5},
    {"double", ".", true, 0},
    {"double", "4294967296.5", true, 0.5},
    {"double", "1 2", false, 1},
};
}

TEST(CQScalarVariant, ParseGrammar)
{
    for (const ParseCase& c : kParseCases)
    {
        SCOPED_TRACE(testing::Message() << c.pszClass << " '" << c.pszText << "'");
        VariantPtr var = Make(c.pszClass);
        // No row expects 99, so a parse that fails to store its value cannot pass unnoticed.
        ASSERT_TRUE(var->SetInt(99));
        EXPECT_EQ(var->Parse(c.pszText), c.bResult);
        double d = -1;
        var->GetDouble(&d);
        EXPECT_EQ(d, c.dValue);
    }
}

// Empty text differs from blank text: an int given only blanks is set to 0, but here the old 5 has
// to survive.
TEST(CQScalarVariant, EmptyTextFailsAndKeepsTheValue)
{
    for (const char* pszClass : kScalarClasses)
    {
        SCOPED_TRACE(pszClass);
        VariantPtr var = Make(pszClass);
        ASSERT_TRUE(var->SetInt(5));
        EXPECT_FALSE(var->Parse(CQString()));
        EXPECT_EQ(CQVariant::ToInt(*var), 5);
    }
}

namespace
{
// bReadsBack stands for two expectations at once: the printed text parses without error, and the
// variant read from it equals the first.
struct TextCase
{
    const char* pszClass;
    const char* pszText;
    const char* pszPrinted;
    bool bReadsBack;
};

// The exponent row prints six significant digits. Reading "1.23457E+06" stops at the E, so Parse
// returns false and the new variant holds 1.23457 rather than 1234567.
const TextCase kTextCases[] = {
    {"int", " -42", "-42", true},
    {"int", "2147483647", "2147483647", true},
    {"char", "-128", "-128", true},
    {"int64", "-9223372036854775808", "-9223372036854775808", true},
    {"int64", "123456789012", "123456789012", true},
    {"FLOAT", "0.1", "0.1", true},
    {"FLOAT", "-2.5", "-2.5", true},
    // "%G" switches to an exponent, which the reader does not take.
    {"FLOAT", "1234567", "1.23457E+06", false},
    {"fixp", "-12.5", "-12.5", true},
    {"fixp", "0.1", "0.1", true},
    {"fixp", "-0.375", "-0.375", true},
    {"float", "1.5", "1.5", true},
    {"double", "0.5", "0.5", true},
    {"double", "-3", "-3", true},
};
}

TEST(CQScalarVariant, PrintAndParseAgain)
{
    for (const TextCase& c : kTextCases)
    {
        SCOPED_TRACE(testing::Message() << c.pszClass << " '" << c.pszText << "'");
        VariantPtr var = Make(c.pszClass);
        // Input texts must parse completely here; texts that are expected to fail belong in
        // kParseCases.
        ASSERT_TRUE(var->Parse(c.pszText));
        const CQString printed = var->ToValueText();
        EXPECT_STREQ(printed.GetText(), c.pszPrinted);
        EXPECT_STREQ(var->GetString().GetText(), c.pszPrinted);

        VariantPtr again = Make(c.pszClass);
        EXPECT_EQ(again->Parse(printed), c.bReadsBack);
        EXPECT_EQ(again->Equals(*var), c.bReadsBack);
    }
}

TEST(CQScalarVariant, AssignFrom)
{
    VariantPtr i = Make("int");
    VariantPtr c = Make("char");
    ASSERT_TRUE(i->SetInt(200));
    // AssignFrom is stricter than SetInt: both store -56 for 200, but SetInt on a char returns
    // true and AssignFrom reports the value that did not fit.
    EXPECT_FALSE(c->AssignFrom(*i));
    EXPECT_EQ(CQVariant::ToInt(*c), -56);
    ASSERT_TRUE(i->SetInt(-100));
    EXPECT_TRUE(c->AssignFrom(*i));
    EXPECT_EQ(CQVariant::ToInt(*c), -100);
    // The range ends: 128 is one past it and wraps to -128.
    const struct { int iIn; bool bResult; int iStored; } aEnds[] = {
        {127, true, 127}, {128, false, -128}, {-128, true, -128}, {-129, false, 127}};
    for (const auto& e : aEnds)
    {
        ASSERT_TRUE(i->SetInt(e.iIn));
        EXPECT_EQ(c->AssignFrom(*i), e.bResult) << e.iIn;
        EXPECT_EQ(CQVariant::ToInt(*c), e.iStored) << e.iIn;
        // SetDouble must agree with AssignFrom at the range ends, unlike SetInt.
        EXPECT_EQ(c->SetDouble(e.iIn), e.bResult) << e.iIn;
    }

    // int64 from int64 copies all 64 bits; from anything else it goes through GetInt.
    VariantPtr big = Make("int64");
    VariantPtr other = Make("int64");
    // The value needs more than 32 bits, so a copy that went through GetInt would fail the Equals
    // check.
    ASSERT_TRUE(big->Parse("-9000000000"));
    EXPECT_TRUE(other->AssignFrom(*big));
    EXPECT_TRUE(other->Equals(*big));
    VariantPtr x = Make("fixp");
    ASSERT_TRUE(x->SetFixp(FixpFromDouble(-2.5)));
    // The fraction of -2.5 is lost on the way through GetInt, which truncates toward zero and so
    // stores -2.
    EXPECT_FALSE(other->AssignFrom(*x));
    EXPECT_EQ(CQVariant::ToInt(*other), -2);

    // fixp takes a double variant through its deterministic conversion.
    VariantPtr d = Make("double");
    ASSERT_TRUE(d->SetDouble(0.1));
    EXPECT_TRUE(x->AssignFrom(*d));
    TFixp xValue;
    x->GetFixp(&xValue);
    EXPECT_EQ(xValue.m_uBits, FixpFromDouble(0.1).m_uBits);

    VariantPtr f = Make("FLOAT");
    ASSERT_TRUE(f->SetFloat(1.5f));
    // False because 1.5 loses its half; the truncated 1 is stored all the same.
    EXPECT_FALSE(i->AssignFrom(*f));
    EXPECT_EQ(CQVariant::ToInt(*i), 1);
}

TEST(CQScalarVariant, EqualityNeedsTheSameClassAndUsesIeeeComparison)
{
    VariantPtr a = Make("FLOAT");
    VariantPtr b = Make("FLOAT");
    ASSERT_TRUE(a->SetFloat(0.0f));
    ASSERT_TRUE(b->SetFloat(-0.0f));
    EXPECT_TRUE(a->Equals(*b));
    ASSERT_TRUE(a->SetFloat(std::numeric_limits<float>::quiet_NaN()));
    // A variant holding NaN is not equal even to itself, so Equals must not take a shortcut when
    // both sides are one object.
    EXPECT_FALSE(a->Equals(*a));

    VariantPtr x = Make("fixp");
    VariantPtr y = Make("fixp");
    // Read as IEEE single-precision bits, 0x80000000 is negative zero and 0x7FC00000 a quiet NaN;
    // fixp has to follow the same two rules as FLOAT.
    ASSERT_TRUE(x->SetFixp(FixpFromBits(0x80000000u)));
    ASSERT_TRUE(y->SetFixp(FixpFromBits(0)));
    EXPECT_TRUE(x->Equals(*y));
    ASSERT_TRUE(x->SetFixp(FixpFromBits(0x7FC00000u)));
    EXPECT_FALSE(x->Equals(*x));

    VariantPtr i = Make("int");
    VariantPtr l = Make("int64");
    ASSERT_TRUE(i->SetInt(3));
    ASSERT_TRUE(l->SetInt(3));
    // Both hold 3, so only the class can make them unequal, and the answer must not depend on
    // which side is asked.
    EXPECT_FALSE(i->Equals(*l));
    EXPECT_FALSE(l->Equals(*i));
}

TEST(CQScalarVariant, CloneKeepsTheValueAndFloatClonesAsFixp)
{
    for (const char* pszClass : kScalarClasses)
    {
        SCOPED_TRACE(pszClass);
        VariantPtr var = Make(pszClass);
        ASSERT_TRUE(var->SetInt(-7));
        VariantPtr copy(var->Clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(CQVariant::ToInt(*copy), -7);
        // strcmp respects case, so "FLOAT" is not taken for the alias and must clone as itself.
        const bool bAlias = std::strcmp(pszClass, "float") == 0;
        EXPECT_STREQ(copy->GetClass()->m_pszName, bAlias ? "fixp" : pszClass);
        // The clone of a "float" has the same value but reports class fixp, and Equals demands the
        // same class.
        EXPECT_EQ(copy->Equals(*var), !bAlias);
    }
}

namespace
{
// iRawSize is the exact number of bytes GetData must report and the smallest size tried that
// SetData accepts.
struct RawCase
{
    const char* pszClass;
    const char* pszText;
    int iRawSize;
};

const RawCase kRawCases[] = {
    {"int", "-123456", 4}, {"char", "-5", 1},    {"int64", "-9000000000", 8}, {"FLOAT", "2.5", 4},
    {"fixp", "-0.75", 4},  {"float", "0.25", 4}, {"double", "0.1", 8},
};
}

TEST(CQScalarVariant, RawDataRoundTripAndShortBuffersRefused)
{
    for (const RawCase& c : kRawCases)
    {
        SCOPED_TRACE(c.pszClass);
        VariantPtr src = Make(c.pszClass);
        ASSERT_TRUE(src->Parse(c.pszText));

        int iSize = 0;
        void* pBuffer = nullptr;
        // A null pointer on entry asks GetData to allocate the buffer; the caller then frees it
        // with QFree.
        ASSERT_TRUE(src->GetData(&pBuffer, &iSize));
        ASSERT_NE(pBuffer, nullptr);
        EXPECT_EQ(iSize, c.iRawSize);

        VariantPtr dst = Make(c.pszClass);
        // No source value is 1, so a refused SetData that had already written something would
        // show.
        ASSERT_TRUE(dst->SetInt(1));
        // A short packet must not be read past its end nor change the value.
        for (int iShort : {c.iRawSize - 1, 0, -1})
        {
            EXPECT_FALSE(dst->SetData(pBuffer, iShort)) << iShort;
            EXPECT_EQ(CQVariant::ToInt(*dst), 1);
        }
        EXPECT_FALSE(dst->SetData(nullptr, c.iRawSize));
        EXPECT_EQ(CQVariant::ToInt(*dst), 1);

        EXPECT_TRUE(dst->SetData(pBuffer, iSize));
        EXPECT_EQ(std::string(dst->ToValueText().GetText()), src->ToValueText().GetText());
        // Freed only here, because the refused and the accepted SetData calls above read from this
        // buffer.
        QFree(pBuffer);

        // Into the caller's own buffer, little-endian value bytes.
        unsigned char abOwn[8] = {};
        void* pOwn = abOwn;
        // A non-null pointer on entry makes GetData fill that buffer and leave the pointer alone;
        // the size output may be null. Eight bytes are enough for the largest entry in kRawCases.
        ASSERT_TRUE(dst->GetData(&pOwn, nullptr));
        EXPECT_EQ(pOwn, static_cast<void*>(abOwn));
        EXPECT_TRUE(src->SetData(abOwn, c.iRawSize));
        EXPECT_TRUE(src->Equals(*dst));
    }

    VariantPtr i = Make("int");
    // Lowest byte first: 78 56 34 12 reads as 0x12345678.
    const unsigned char abBytes[4] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_TRUE(i->SetData(abBytes, 4));
    EXPECT_EQ(CQVariant::ToInt(*i), 0x12345678);
}

TEST(CQScalarVariant, Int64Texts)
{
    VariantPtr l = Make("int64");
    // -2^63 is exact as a double and is the lowest int64, so this conversion succeeds where 1e19
    // fails with the same stored text.
    ASSERT_TRUE(l->SetDouble(-9223372036854775808.0));
    EXPECT_STREQ(l->ToValueText().GetText(), "-9223372036854775808");
    // Beyond the 64-bit range the processor's result is the lowest value.
    EXPECT_FALSE(l->SetDouble(1e19));
    EXPECT_STREQ(l->ToValueText().GetText(), "-9223372036854775808");
    EXPECT_FALSE(l->SetDouble(std::nan("")));
}
