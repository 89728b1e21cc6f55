/*
 * Exercises tag expressions from text to answer: Parse compiles words and the operators ",", "&"
 * and "|" into one flat node array, EvalTagExpression tests that array against a set of tags, and
 * printing turns it back into text. The operands of an operator are found by position, the first
 * right behind it and the second at a stored offset, so several checks concern layout and offset
 * limits. A refused text leaves the variant empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTagsVariant.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
// The tags named in a set of letters' words: bit i stands for kWords[i].
const char* const kWords[] = {"air", "ground", "mech", "bio"};

class TagSet : public CQTaggedObject
{
public:
    explicit TagSet(unsigned uBits) : m_uBits(uBits) {}
    // Bit i answers for kWords[i]: with m_uBits 5, binary 0101, the set has air and mech.
    bool HasTag(const CQSID& tag) const override
    {
        for (unsigned i = 0; i < 4; ++i)
            if ((m_uBits >> i & 1) && tag == CQSID(kWords[i], true))
                return true;
        return false;
    }

private:
    unsigned m_uBits;
};

std::string Text(const tags& t)
{
    return t.ToValueText().GetText();
}
}

TEST(CQTagsVariant, CompilesTheExample)
{
    tags t;
    ASSERT_TRUE(t.Parse("air, ground | mech"));
    ASSERT_EQ(t.GetNodeCount(), 5);
    const TTagNode* n = t.GetNodes();
    // The right-hand operand follows its operator directly, and m_iSecond counts nodes from the
    // operator to the left-hand one. Here node 0 has mech at 0 + 1 and the "," at 0 + 2; node 2
    // has ground at 2 + 1 and air at 2 + 2.
    EXPECT_EQ(n[0].m_cOperator, '|');
    EXPECT_EQ(n[0].m_iSecond, 2);
    EXPECT_EQ(n[1].m_cOperator, 0);
    EXPECT_EQ(n[1].m_Tag, CQSID("mech", false));
    EXPECT_EQ(n[2].m_cOperator, ',');
    EXPECT_EQ(n[2].m_iSecond, 2);
    EXPECT_EQ(n[3].m_Tag, CQSID("ground", false));
    EXPECT_EQ(n[4].m_Tag, CQSID("air", false));
    // Printing follows the array, so the last operand comes out first.
    EXPECT_EQ(Text(t), "mech | ground , air");
    EXPECT_EQ(tags::CountNodes(n, 5), 5);

    // Blanks between tokens do not matter.
    tags a, b;
    ASSERT_TRUE(a.Parse("air&ground"));
    ASSERT_TRUE(b.Parse(" air \t& \r\nground "));
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(Text(a), "ground & air");
}

// Printing reverses the operands, so a second print gives the text back; and
// every step keeps what the expression means for every set of tags.
TEST(CQTagsVariant, ParsePrintParse)
{
    struct
    {
        const char* pszInput;
        const char* pszPrinted;
        const char* pszReprinted;
    } const kCases[] = {
        {"air", "air", "air"},
        {"air | ground & mech", "mech & ground | air", "air | ground & mech"},
        {"air & ground & mech", "mech & ground & air", "air & ground & mech"},
        {"air, ground & mech | bio", "bio | mech & ground , air", "air , ground & mech | bio"},
        {"bio|air,ground|mech&air", "air & mech | ground , air | bio", "bio | air , ground | mech & air"},
        {"air , bio , mech", "mech , bio , air", "air , bio , mech"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszInput);
        tags first;
        ASSERT_TRUE(first.Parse(c.pszInput));
        EXPECT_EQ(Text(first), c.pszPrinted);
        tags second;
        ASSERT_TRUE(second.Parse(first.ToValueText()));
        tags third;
        ASSERT_TRUE(third.Parse(second.ToValueText()));
        // The third variant is parsed from the second print, where the operands are back in their
        // first order, so it must equal the first.
        EXPECT_TRUE(third.Equals(first));
        EXPECT_EQ(Text(second), c.pszReprinted);
        // Four words give 16 possible sets, so the comparison is exhaustive for them.
        for (unsigned uBits = 0; uBits < 16; ++uBits)
        {
            const TagSet set(uBits);
            EXPECT_EQ(EvalTagExpression(second.GetNodes(), set), EvalTagExpression(first.GetNodes(), set)) << uBits;
        }
    }
}

TEST(CQTagsVariant, Evaluation)
{
    enum : unsigned { AIR = 1, GROUND = 2, MECH = 4, BIO = 8 };
    struct
    {
        const char* pszExpression;
        unsigned uTags;
        bool bResult;
    } const kCases[] = {
        {"air", AIR, true},
        {"air", GROUND, false},
        {"air & mech", AIR | MECH, true},
        {"air & mech", AIR, false},
        {"air , mech", MECH, false},
        {"air , mech", AIR | MECH | BIO, true},
        {"air | mech", MECH, true},
        {"air | mech", 0, false},
        // "|" binds loosest: air | (ground & mech)
        {"air | ground & mech", AIR, true},
        {"air | ground & mech", GROUND, false},
        {"air | ground & mech", GROUND | MECH, true},
        // (air , ground) | mech
        {"air, ground | mech", MECH, true},
        {"air, ground | mech", AIR, false},
        {"air, ground | mech", AIR | GROUND, true},
        // ((air , bio) & ground) | mech
        {"air , bio & ground | mech", AIR | BIO | GROUND, true},
        {"air , bio & ground | mech", AIR | GROUND, false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.pszExpression) + " / " + std::to_string(c.uTags));
        tags t;
        ASSERT_TRUE(t.Parse(c.pszExpression));
        EXPECT_EQ(EvalTagExpression(t.GetNodes(), TagSet(c.uTags)), c.bResult);
    }
    EXPECT_FALSE(EvalTagExpression(nullptr, TagSet(AIR)));

    // Any other operator character is false.
    TTagNode aNodes[3] = {{'^', 2, CQSID()}, {0, 0, CQSID("air", true)}, {0, 0, CQSID("air", true)}};
    EXPECT_FALSE(EvalTagExpression(aNodes, TagSet(AIR)));
    // With "&" the same operands give true, so the false above came from the operator.
    aNodes[0].m_cOperator = '&';
    EXPECT_TRUE(EvalTagExpression(aNodes, TagSet(AIR)));
}

TEST(CQTagsVariant, MalformedTextsAreRefused)
{
    const std::string sLongWord(300, 'w');
    const char* const kMalformed[] = {
        "&", "air &", "& air", "air & | mech", "air mech", "air (mech)",
        "air & #mech", "air-mech", "|", "air,,mech", "air\x01", "air & \xC3\xA9", sLongWord.c_str(),
    };
    for (const char* pszText : kMalformed)
    {
        SCOPED_TRACE(pszText);
        tags t;
        // A good expression is loaded first, so the checks below show that a refused text clears
        // it and does not leave it behind.
        ASSERT_TRUE(t.Parse("air | mech"));
        EXPECT_FALSE(t.Parse(pszText));
        EXPECT_EQ(t.GetNodes(), nullptr);
        EXPECT_EQ(t.GetNodeCount(), 0);
        EXPECT_EQ(Text(t), "");
        EXPECT_TRUE(t.Equals(tags()));
    }
}

TEST(CQTagsVariant, FirstChildSizeIsBoundedByTheOffset)
{
    // n words joined by "|": the root's first child holds the other
    // 2n - 3 nodes, and its offset must fit in 8 signed bits.
    auto chain = [](int n) {
        std::string s = "t0";
        for (int i = 1; i < n; ++i)
            s += "|t" + std::to_string(i);
        return s;
    };
    tags t;
    ASSERT_TRUE(t.Parse(chain(64).c_str()));
    EXPECT_EQ(t.GetNodeCount(), 127);
    // 64 words and 63 operators make 127 nodes. The root's second child sits behind a first child
    // of 125 nodes, at offset 126.
    EXPECT_EQ(t.GetNodes()[0].m_iSecond, 126);
    // One more word makes the first child 127 nodes long, and the offset 128 is past the signed
    // limit of 127.
    EXPECT_FALSE(t.Parse(chain(65).c_str()));
    EXPECT_EQ(t.GetNodeCount(), 0);
    // Far too long a chain is refused without deep recursion.
    EXPECT_FALSE(t.Parse(chain(20000).c_str()));

    // Offsets that leave the array are not followed.
    TTagNode aNodes[3] = {{'|', 5, CQSID()}, {0, 0, CQSID("air", true)}, {0, 0, CQSID("air", true)}};
    EXPECT_EQ(tags::CountNodes(aNodes, 3), -1);
    aNodes[0].m_iSecond = -1;
    EXPECT_EQ(tags::CountNodes(aNodes, 3), -1);
    aNodes[0].m_iSecond = 2;
    EXPECT_EQ(tags::CountNodes(aNodes, 3), 3);
    // With a count of 2 the second child at index 2 lies outside the array, though the same offset
    // is fine for 3 nodes.
    EXPECT_EQ(tags::CountNodes(aNodes, 2), -1);
    EXPECT_EQ(tags::CountNodes(nullptr, 0), 0);
}

TEST(CQTagsVariant, VariantOperations)
{
    tags empty;
    // An empty text is accepted, unlike the malformed ones, and gives an expression without nodes.
    EXPECT_TRUE(empty.Parse(""));
    EXPECT_EQ(Text(empty), "");
    EXPECT_TRUE(empty.Equals(tags()));

    tags t;
    // A str is parsed as an expression, which is why its text comes back with the operands turned
    // round.
    ASSERT_TRUE(t.AssignFrom(str(CQString("air|mech"))));
    EXPECT_EQ(Text(t), "mech | air");
    tags copy;
    ASSERT_TRUE(copy.AssignFrom(t));
    EXPECT_TRUE(copy.Equals(t));
    // The copy has its own nodes, so changing one variant cannot disturb the other.
    EXPECT_NE(copy.GetNodes(), t.GetNodes());
    // Assigning to itself must not drop the nodes before they are read.
    ASSERT_TRUE(copy.AssignFrom(copy));
    EXPECT_TRUE(copy.Equals(t));
    std::unique_ptr<CQVariant> clone(t.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->Equals(t));
    // Equality needs the same class, even where the texts agree.
    EXPECT_FALSE(t.Equals(str(CQString("mech | air"))));

    ASSERT_TRUE(t.SetSID(CQSID("bio", true)));
    EXPECT_EQ(Text(t), "bio");

    // Raw data is the text with its terminator; SetData never reads past
    // the size it is given.
    ASSERT_TRUE(t.Parse("air & mech"));
    int iSize = 0;
    void* pBuffer = nullptr;
    ASSERT_TRUE(t.GetData(&pBuffer, &iSize));
    EXPECT_EQ(iSize, 11);
    EXPECT_STREQ(static_cast<const char*>(pBuffer), "mech & air");
    tags back;
    ASSERT_TRUE(back.SetData(pBuffer, iSize));
    EXPECT_EQ(Text(back), "air & mech");
    // GetData was given a null pointer and allocated the buffer, so the caller frees it.
    QFree(pBuffer);
    const char acUnterminated[3] = {'a', 'i', 'r'};
    ASSERT_TRUE(back.SetData(acUnterminated, 3));
    EXPECT_EQ(Text(back), "air");

    int i = 5;
    EXPECT_FALSE(t.GetInt(&i));
    // A refused read still writes 0 over the caller's value.
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(t.SetInt(3));
    // A refused number also empties the expression, so it is parsed again before SetDouble is
    // tried.
    EXPECT_EQ(t.GetNodes(), nullptr);
    ASSERT_TRUE(t.Parse("air"));
    EXPECT_FALSE(t.SetDouble(1.0));
    EXPECT_EQ(t.GetNodeCount(), 0);
}
