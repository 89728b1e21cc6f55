// Field tables and value formats of the physics description reader.
#include "Src/Common/Physics/DescriptorType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/XmlElement.h"

namespace
{
using ElementPtr = std::unique_ptr<XmlElement>;

// Registers the tables before each lookup, so a test can run alone or in any order.
const DescriptorType& Type(const char* pszName)
{
    RegisterDescriptorTables();
    const DescriptorType* pType = FindDescriptorType(pszName);
    EXPECT_TRUE(pType) << pszName;
    return *pType;
}

// The element's value stored into the record; what the reader printed.
std::string SetField(const char* pszType, const char* pszElement, void* pRecord, bool* pbMatched = nullptr)
{
    ElementPtr p(XmlParseText(pszElement));
    // Capture starts after the parse, so the returned text holds what the field setter printed and
    // nothing from the XML parser. GoogleTest allows one stderr capture at a time, so the matching
    // GetCapturedStderr must run before the next call.
    testing::internal::CaptureStderr();
    const bool bMatched = SetFieldFromElement(Type(pszType), *p, pRecord);
    if (pbMatched)
        *pbMatched = bMatched;
    return testing::internal::GetCapturedStderr();
}
} // namespace

TEST(PhysDescFields, ArraysWithCountsAndSeparators)
{
    // The three texts hold the same six numbers with different separators. A vertex record is
    // three floats, so count 2 uses all six.
    const struct
    {
        const char* pszName;
        const char* pszElement;
    } akCases[] = {
        {"blanks and commas", "<vertices count=\"2\">0 0 0, 1 2 3</vertices>"},
        {"semicolons", "<vertices count=\"2\">0;0;0;1;2;3</vertices>"},
        {"line breaks and tabs", "<vertices count=\"2\">\n0\t0 0\r\n1,2;3\n</vertices>"},
    };
    for (const auto& c : akCases)
    {
        PhysDescGeometry kGeometry;
        EXPECT_EQ(SetField("convex", c.pszElement, &kGeometry), "") << c.pszName;
        ASSERT_EQ(kGeometry.m_kVertices.m_iCount, 2) << c.pszName;
        EXPECT_EQ(kGeometry.m_kVertices.m_iCapacity, 2) << c.pszName;
        const float* pf = kGeometry.m_kVertices.As<float>();
        const float afExpected[6] = {0, 0, 0, 1, 2, 3};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(pf[i], afExpected[i]) << c.pszName << " " << i;
    }
    {
        PhysDescGeometry kGeometry;
        // The count decides how much is taken: one triangle is three integers, so 4, 5 and 6 are
        // stored and the surplus 7 does not make a second record.
        SetField("trimesh", "<triangles count=\"1\">4 5 6 7</triangles>", &kGeometry);
        ASSERT_EQ(kGeometry.m_kTriangles.m_iCount, 1);
        EXPECT_EQ(kGeometry.m_kTriangles.As<int32_t>()[0], 4);
        EXPECT_EQ(kGeometry.m_kTriangles.As<int32_t>()[2], 6);
    }
    {
        // No count: an empty array without storage.
        PhysDescGeometry kGeometry;
        // Matched means the table knows the element's name, not that something was stored.
        bool bMatched = false;
        EXPECT_EQ(SetField("convex", "<indices>1 2 3</indices>", &kGeometry, &bMatched), "");
        EXPECT_TRUE(bMatched);
        EXPECT_EQ(kGeometry.m_kIndices.m_iCount, 0);
        EXPECT_EQ(kGeometry.m_kIndices.m_pData, nullptr);
    }
}

TEST(PhysDescFields, CountsTheTextCannotHoldAreRefused)
{
    // The reader compares the count with the whole records in the text. Six numbers make 6 / 3 = 2
    // vertices; eight also make 2, with two numbers left over, so a count of 3 is refused. A
    // refusal stores nothing at all, not even the records that would fit.
    const struct
    {
        const char* pszElement;
        const char* pszMessage;
    } akCases[] = {
        {"<vertices count=\"-1\">0 0 0 1 2 3</vertices>", "ERROR: <vertices> count -1 refused, its text holds 2 records\n"},
        {"<vertices count=\"1000000000\">0 0 0 1 2 3</vertices>",
         "ERROR: <vertices> count 1000000000 refused, its text holds 2 records\n"},
        {"<vertices count=\"3\">0 0 0 1 2 3 4 5</vertices>", "ERROR: <vertices> count 3 refused, its text holds 2 records\n"},
    };
    for (const auto& c : akCases)
    {
        PhysDescGeometry kGeometry;
        EXPECT_EQ(SetField("convex", c.pszElement, &kGeometry), c.pszMessage);
        EXPECT_EQ(kGeometry.m_kVertices.m_iCount, 0);
        EXPECT_EQ(kGeometry.m_kVertices.m_pData, nullptr);
    }
}

TEST(PhysDescFields, ScalarFieldsByTable)
{
    const struct
    {
        const char* pszText;
        int32_t iExpected;
    } akDynamic[] = {{"true", 1}, {"false", 0}, {"7", 7}, {"True", 1}, {"FALSE", 0}, {"-3", -3}};
    for (const auto& c : akDynamic)
    {
        PhysDescRigidBody kBody;
        // A preset that no case expects, so a field left untouched cannot pass as a stored 0 or 1.
        kBody.m_iDynamic = 99;
        const std::string strElement = std::string("<dynamic>") + c.pszText + "</dynamic>";
        SetField("rigidbody", strElement.c_str(), &kBody);
        // Truth words match in either case, while numbers are stored as written: 7 stays 7 and is
        // not reduced to 1.
        EXPECT_EQ(kBody.m_iDynamic, c.iExpected) << c.pszText;
    }
    {
        // Text that is no number and no truth value leaves the field.
        PhysDescRigidBody kBody;
        SetField("rigidbody", "<dynamic>maybe</dynamic>", &kBody);
        // The body was not preset here, so 1 is the record's own starting value.
        EXPECT_EQ(kBody.m_iDynamic, 1);
    }
    {
        // Element names match without regard to case.
        PhysDescMaterial kMaterial;
        bool bMatched = false;
        SetField("material", "<staticfriction>0.75</staticfriction>", &kMaterial, &bMatched);
        EXPECT_TRUE(bMatched);
        EXPECT_FLOAT_EQ(kMaterial.m_fStaticFriction, 0.75f);
        SetField("material", "<INDEX>3</INDEX>", &kMaterial);
        EXPECT_EQ(kMaterial.m_iIndex, 3);
        // bMatched still holds true from the first call, since the INDEX call passed no pointer;
        // only a real write of false satisfies the check.
        SetField("material", "<unknown>1</unknown>", &kMaterial, &bMatched);
        EXPECT_FALSE(bMatched);
    }
    {
        // Three numbers for an orientation leave its w as it was.
        PhysDescShape kShape;
        // 0.25 differs from the 0.5 in the text, so a value spread into w by mistake would show.
        kShape.m_kOrientation.w = 0.25f;
        SetField("shape", "<orientation>0.5 0.5 0.5</orientation>", &kShape);
        EXPECT_FLOAT_EQ(kShape.m_kOrientation.x, 0.5f);
        EXPECT_FLOAT_EQ(kShape.m_kOrientation.z, 0.5f);
        EXPECT_FLOAT_EQ(kShape.m_kOrientation.w, 0.25f);
    }
    {
        PhysDescRigidBody kBody;
        SetField("rigidbody", "<inertia>1 2 3 4 5 6 7 8 9</inertia>", &kBody);
        EXPECT_FLOAT_EQ(kBody.m_afInertia[0], 1.0f);
        EXPECT_FLOAT_EQ(kBody.m_afInertia[8], 9.0f);
        PhysDescScene kScene;
        SetField("scenedesc", "<gravity>0 -9.8 0</gravity>", &kScene);
        EXPECT_FLOAT_EQ(kScene.m_kGravity.y, -9.8f);
    }
}

TEST(PhysDescFields, FormatLetters)
{
    // Sizes add up letter by letter without padding: h 2 bytes, c 1, b 1, z 4, the blank 0, f 4,
    // which makes 12. The blank takes no token either, hence 5 tokens for six characters.
    EXPECT_EQ(FormatRecordSize("hcbz f"), 2 + 1 + 1 + 4 + 0 + 4);
    EXPECT_EQ(FormatTokenCount("hcbz f"), 5);
    unsigned char ab[12];
    // The fill pattern tells bytes the parser wrote from bytes it skipped; the zeros checked at 4
    // to 7 must therefore come from z.
    memset(ab, 0xAA, sizeof(ab));
    // One token per letter, stored at offsets 0, 2, 3, 4 and 8. The c keeps the first character of
    // xyz, b keeps 258 - 256 = 2, and z uses up its token 99 but writes four zero bytes.
    ParseFormattedValues(ab, "hcbz f", "-5 xyz 258 99 1.5", 1);
    int16_t iShort;
    // Copied out with memcpy because a byte array gives no alignment for wider types.
    memcpy(&iShort, ab, 2);
    EXPECT_EQ(iShort, -5);
    EXPECT_EQ(ab[2], 'x');
    EXPECT_EQ(ab[3], 2);   // 258's low byte
    for (int i = 4; i < 8; i++)
        EXPECT_EQ(ab[i], 0) << i;
    float f;
    memcpy(&f, ab + 8, 4);
    EXPECT_FLOAT_EQ(f, 1.5f);

    // A failed scan, or a text that runs out, leaves the bytes as they were.
    memset(ab, 0xAA, sizeof(ab));
    // Two floats cover bytes 0 to 7 and the call at offset 8 covers the last four, so the loop
    // checks all twelve.
    ParseFormattedValues(ab, "ff", "abc", 1);
    ParseFormattedValues(ab + 8, "f", "", 1);
    for (unsigned char c : ab)
        EXPECT_EQ(c, 0xAA);

    // With no destination and no records, nothing is allocated and there is nothing to free.
    EXPECT_EQ(ParseFormattedValues(nullptr, "f", "1 2", 0), nullptr);
    // New storage is zero-filled where the text has no values.
    float* pf = static_cast<float*>(ParseFormattedValues(nullptr, "ff", "7", 2));
    ASSERT_TRUE(pf);
    // Two records of two floats make four values; the text supplies only the first.
    EXPECT_EQ(pf[0], 7.0f);
    EXPECT_EQ(pf[1], 0.0f);
    EXPECT_EQ(pf[3], 0.0f);
    // The parser allocated this storage, so it is wrapped as an array of count 2 and capacity 2
    // and given back through Free.
    PhysDescValueArray kOwner{pf, 2, 2};
    kOwner.Free();
    // A run of separators counts as one: the doubled comma makes no empty token, and blanks at the
    // ends add none.
    EXPECT_EQ(CountValueTokens(" 1,, 2;\t3 \n"), 3);
}
