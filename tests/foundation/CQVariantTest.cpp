/*
 * Exercises the scalar variant classes from the outside: lookup and creation through class
 * records, record-based casts, text and id conversion, the null variant, typed literals and
 * distance. Variants that come from a factory, from Clone or from the literal parser are owned by
 * a VariantPtr, while the rest live on the stack. Many checks pin the boolean result and the
 * stored value separately, because a false result can still come with a changed value. Where ids
 * are involved, the order of calls matters, since asking for an id with true makes it known to
 * later lookups.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQVariant.h"
#include "tests/foundation/TestVariantPtr.h"

TEST(CQVariant, ClassesAreFoundAndCreatedByName)
{
    // Each row pairs a class name with the direct base its record names. "float" is the row that
    // does not sit directly under the root: its chain runs float, fixp, CQVariant, which is why
    // the loop tests the direct base and the derivation from the root separately.
    struct
    {
        const char* pszName;
        const char* pszBase;
    } const kClasses[] = {
        {"int", "CQVariant"},   {"char", "CQVariant"}, {"int64", "CQVariant"},  {"FLOAT", "CQVariant"},
        {"fixp", "CQVariant"},  {"float", "fixp"},     {"double", "CQVariant"}, {"CQNullVariant", "CQVariant"},
    };
    for (const auto& c : kClasses)
    {
        SCOPED_TRACE(c.pszName);
        const TClassRecord* pRecord = FindClassByName(c.pszName);
        // A failed ASSERT leaves the whole test, not just this row; the lines below dereference
        // both pointers.
        ASSERT_NE(pRecord, nullptr);
        ASSERT_NE(pRecord->m_pBaseClass, nullptr);
        EXPECT_STREQ(pRecord->m_pBaseClass->m_pszName, c.pszBase);
        EXPECT_TRUE(IsClassDerivedFrom(pRecord, &CQVariant::s_ClassRecord));

        VariantPtr byName(CreateVariantByName(c.pszName));
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName->GetClass(), pRecord);
        VariantPtr byId(CreateVariantById(CQSID(c.pszName, false)));
        ASSERT_NE(byId, nullptr);
        EXPECT_EQ(byId->GetClass(), pRecord);
    }

    // "float" and "FLOAT" are different classes, names match with case.
    EXPECT_NE(FindClassByName("float"), FindClassByName("FLOAT"));
    // The abstract root has a record but no factory.
    ASSERT_NE(FindClassByName("CQVariant"), nullptr);
    EXPECT_EQ(CreateVariantByName("CQVariant"), nullptr);
    EXPECT_EQ(CreateVariantByName("no_such_variant_class"), nullptr);
    EXPECT_EQ(CreateVariantByName(nullptr), nullptr);
    EXPECT_EQ(CreateVariantById(CQSID()), nullptr);
}

TEST(CQVariant, CastToVariantFollowsTheRecordChain)
{
    fixp x;
    float_ f;
    CQSID sid("variant_cast_test", true);
    // The expected value is the object's own address, so the cast has to hand back the same
    // object. A CQSID is a CQObject too, so it can be passed in, but it must come back as null.
    EXPECT_EQ(CastToVariant(static_cast<CQObject*>(&x)), &x);
    EXPECT_EQ(CastToVariant(static_cast<CQObject*>(&f)), &f);
    EXPECT_EQ(CastToVariant(static_cast<CQObject*>(&sid)), nullptr);
    EXPECT_EQ(CastToVariant(static_cast<CQObject*>(nullptr)), nullptr);
    EXPECT_TRUE(CQObject::IsKindOf(&f, &fixp::s_ClassRecord));
    EXPECT_FALSE(CQObject::IsKindOf(&x, &float_::s_ClassRecord));
}

TEST(CQVariant, VariantsAreNotReferenceCounted)
{
    int_ i(5);
    // Counting is a no-op that reports 0, so Release on a stack object must not destroy it;
    // reading 5 afterwards shows that it is still alive.
    EXPECT_EQ(i.AddRef(), 0u);
    EXPECT_EQ(i.Release(), 0u);
    EXPECT_EQ(i.GetRefCount(), 0u);
    EXPECT_EQ(CQVariant::ToInt(i), 5);
}

TEST(CQVariant, DebugFormIsClassColonQuotedText)
{
    int_ i(5);
    char szBuffer[64];
    EXPECT_EQ(i.ToDebugString(szBuffer, sizeof szBuffer), szBuffer);
    EXPECT_STREQ(szBuffer, "int:\"5\"");
    EXPECT_STREQ(i.ToText(), "int:\"5\"");

    fixp x(FixpFromDouble(-2.5));
    EXPECT_STREQ(x.ToText(), "fixp:\"-2.5\"");

    // Cut to the caller's buffer, always terminated.
    char szSmall[5];
    // The filler makes a missing terminator visible. The full text int:"5" has 7 characters, so a
    // buffer of 5 keeps the first 4 and the zero.
    std::memset(szSmall, 'x', sizeof szSmall);
    i.ToDebugString(szSmall, sizeof szSmall);
    EXPECT_STREQ(szSmall, "int:");
}

TEST(CQVariant, IdsGoThroughTheValueText)
{
    int_ i;
    EXPECT_TRUE(i.SetSID(CQSID("42", true)));
    EXPECT_EQ(CQVariant::ToInt(i), 42);
    // "#12" is a numeric id whose text does not read as an int.
    EXPECT_FALSE(i.SetSID(CQSID("#12", true)));

    ASSERT_TRUE(i.SetInt(987654));
    // With false the text is looked up but not created, so "987654" must not have been made an id
    // earlier in the same process. The call with true creates it, and after that both lookups find
    // it.
    EXPECT_TRUE(i.GetSID(false).IsNull());
    const CQSID sid = i.GetSID(true);
    EXPECT_FALSE(sid.IsNull());
    EXPECT_EQ(sid, CQSID("987654", false));
    EXPECT_EQ(i.GetSID(false), sid);
}

TEST(CQVariant, NullVariantAcceptsEverythingAndHoldsNothing)
{
    CQNullVariant null;
    int_ i(3);
    EXPECT_TRUE(null.SetDouble(1.5));
    EXPECT_TRUE(null.SetInt(7));
    EXPECT_TRUE(null.SetFloat(2.5f));
    EXPECT_TRUE(null.SetFixp(FixpFromInt(4)));
    EXPECT_TRUE(null.SetSID(CQSID("abc", true)));
    EXPECT_TRUE(null.Parse("anything at all"));
    EXPECT_TRUE(null.AssignFrom(i));
    const unsigned char abByte[1] = {1};
    EXPECT_TRUE(null.SetData(abByte, 1));

    // The outputs start at nonzero values so that the checks prove the getters write 0 even though
    // they return false.
    double d = 1;
    int n = 1;
    float f = 1;
    TFixp x = FixpFromInt(1);
    EXPECT_FALSE(null.GetDouble(&d));
    EXPECT_FALSE(null.GetInt(&n));
    EXPECT_FALSE(null.GetFloat(&f));
    EXPECT_FALSE(null.GetFixp(&x));
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(x.m_uBits, 0u);
    int ai[3] = {5, 5, 5};
    EXPECT_FALSE(null.GetInts(3, ai));
    // The OR is 0 only if all three elements were cleared.
    EXPECT_EQ(ai[0] | ai[1] | ai[2], 0);
    TFixp ax[1] = {FixpFromInt(5)};
    EXPECT_FALSE(null.GetFixps(1, ax));
    EXPECT_EQ(ax[0].m_uBits, 0u);

    int iSize = -1;
    void* pBuffer = nullptr;
    EXPECT_FALSE(null.GetData(&pBuffer, &iSize));
    EXPECT_EQ(pBuffer, nullptr);
    EXPECT_TRUE(null.ToValueText().IsEmpty());
    EXPECT_TRUE(null.GetSID(true).IsNull());

    VariantPtr copy(null.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetClass(), &CQNullVariant::s_ClassRecord);
    EXPECT_TRUE(copy->Equals(null));
    EXPECT_FALSE(null.Equals(i));
    EXPECT_FALSE(i.Equals(null));

    // An int assigned from the null variant reads 0 and reports the loss.
    EXPECT_FALSE(i.AssignFrom(null));
    EXPECT_EQ(CQVariant::ToInt(i), 0);
}

TEST(CQVariant, TypedLiterals)
{
    // Blanks around the parts and quotes around the value are dropped. "char: 300" keeps the low 8
    // bits, 300 - 256 = 44, and still counts as a valid literal, whereas trailing text after a
    // number or a closing quote rejects the whole literal.
    struct
    {
        const char* pszLiteral;
        const char* pszClass;   // null: no variant
        const char* pszText;
    } const kLiterals[] = {
        {"int: 5", "int", "5"},
        {"  fixp:-2.5  ", "fixp", "-2.5"},
        {"FLOAT :0.1", "FLOAT", "0.1"},
        {"double: \"0.5\"", "double", "0.5"},
        {"char: 300", "char", "44"},
        {"int64: -9000000000", "int64", "-9000000000"},
        {"float: 1.5", "float", "1.5"},
        {"int::5", nullptr, nullptr},
        {"int 5", nullptr, nullptr},
        {": 5", nullptr, nullptr},
        {"int: 5x", nullptr, nullptr},
        {"int:", nullptr, nullptr},
        {"double: \"0.5\" tail", nullptr, nullptr},
        {"no_such_class: 5", nullptr, nullptr},
        {"CQVariant: 5", nullptr, nullptr},
        {"CQSID: abc", nullptr, nullptr},
    };
    for (const auto& c : kLiterals)
    {
        SCOPED_TRACE(c.pszLiteral);
        VariantPtr var(ParseTypedLiteral(c.pszLiteral));
        if (!c.pszClass)
        {
            EXPECT_EQ(var, nullptr);
            continue;
        }
        ASSERT_NE(var, nullptr);
        EXPECT_STREQ(var->GetClass()->m_pszName, c.pszClass);
        EXPECT_STREQ(var->ToValueText().GetText(), c.pszText);

        // Written and read back as the same class and value.
        const CQString literal = TypedLiteralText(*var);
        // The written form is normalised to class, colon, one blank and unquoted text, so "FLOAT
        // :0.1" comes back as "FLOAT: 0.1".
        EXPECT_EQ(std::string(literal.GetText()), std::string(c.pszClass) + ": " + c.pszText);
        VariantPtr again(ParseTypedLiteral(literal.GetText()));
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->Equals(*var));
    }
    EXPECT_EQ(ParseTypedLiteral(nullptr), nullptr);
    const std::string longName(300, 'a');
    EXPECT_EQ(ParseTypedLiteral((longName + ": 1").c_str()), nullptr);
}

TEST(CQVariant, DistanceSumsSquaresOfThreeComponents)
{
    fixp a(FixpFromInt(3));
    fixp b(FixpFromInt(0));
    // A scalar counts as a vector with one nonzero component, and the result is the root of the
    // sum: 3 against 0 gives sqrt(9 + 0 + 0) = 3, and 3 against -1 gives 4. The null variant
    // counts as 0, so its distance to -1 is 1.
    EXPECT_EQ(VariantDistance(a, b).m_uBits, FixpFromInt(3).m_uBits);
    int_ c(-1);
    EXPECT_EQ(VariantDistance(a, c).m_uBits, FixpFromInt(4).m_uBits);
    CQNullVariant null;
    EXPECT_EQ(VariantDistance(null, c).m_uBits, FixpFromInt(1).m_uBits);
}
