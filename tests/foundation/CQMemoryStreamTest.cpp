/*
 * Checks the stream that packs variant values into a fixed buffer and unpacks them again. The
 * position moves on by a value's size when a call succeeds and stays put when it is refused, so
 * GetPosition after writing is the length to hand to a reader. Nothing in the bytes tells one
 * value from the next, so the reader must ask for the same types in the same order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

TEST(MemoryStream, ValuesGoBackToBackAndReadBackInOrder)
{
    uint8_t ab[64];
    memset(ab, 0xCC, sizeof(ab));
    CQMemoryStream out(ab, sizeof(ab));
    ASSERT_TRUE(out.SetVar(CQSID(), int_(-7)));
    ASSERT_TRUE(out.SetVar(CQSID(), str("move")));
    ASSERT_TRUE(out.SetVar(CQSID(), int64(0x0102030405060708LL)));
    // Raw values without names or tags: 4 + 5 + 8 bytes.
    EXPECT_EQ(out.GetPosition(), 17u);
    int32_t iFirst;
    // Copying avoids reading an int32_t through a uint8_t pointer, which could break alignment and
    // aliasing rules.
    memcpy(&iFirst, ab, 4);
    EXPECT_EQ(iFirst, -7);
    EXPECT_EQ(0, memcmp(ab + 4, "move", 5));

    // The reader is limited to the 17 bytes written, so the last read meets the end and not the
    // 0xCC filler.
    CQMemoryStream in(ab, out.GetPosition());
    int_ i;
    str s;
    int64 l;
    ASSERT_TRUE(in.GetVar(CQSID(), i));
    ASSERT_TRUE(in.GetVar(CQSID(), s));
    ASSERT_TRUE(in.GetVar(CQSID(), l));
    EXPECT_EQ(i.m_iValue, -7);
    EXPECT_STREQ(s.ToValueText().GetText(), "move");
    EXPECT_EQ(l.m_lValue, 0x0102030405060708LL);
    EXPECT_EQ(in.GetPosition(), 17u);
    // Nothing is left to read.
    EXPECT_FALSE(in.GetVar(CQSID(), i));
}

TEST(MemoryStream, BothDirectionsStopAtTheEnd)
{
    uint8_t ab[8];
    // The filler makes it visible which bytes a refused write touched.
    memset(ab, 0xCC, sizeof(ab));
    {
        // Writing: a value that does not fit writes nothing.
        CQMemoryStream out(ab, 6);
        // This takes four of the six bytes. The two left cannot hold another int, nor "abc", which
        // needs four bytes with its terminator.
        ASSERT_TRUE(out.SetVar(CQSID(), int_(1)));
        EXPECT_FALSE(out.SetVar(CQSID(), int_(2)));
        EXPECT_FALSE(out.SetVar(CQSID(), str("abc")));
        EXPECT_EQ(out.GetPosition(), 4u);
        EXPECT_EQ(ab[4], 0xCC);
        EXPECT_EQ(ab[6], 0xCC);
        // A null buffer refuses writes even though the stated size would have room.
        CQMemoryStream none(nullptr, 100);
        EXPECT_FALSE(none.SetVar(CQSID(), int_(3)));
    }
    {
        // Reading a short record: three bytes cannot be an int.
        CQMemoryStream in(ab, 7);
        int_ i;
        ASSERT_TRUE(in.GetVar(CQSID(), i));
        EXPECT_FALSE(in.GetVar(CQSID(), i));
        EXPECT_EQ(in.GetPosition(), 4u);
        EXPECT_EQ(i.m_iValue, 1);
    }
    {
        // Reading an oversized record: a text whose terminator lies past the end.
        const char sz[] = "abcdef";
        uint8_t abText[4];
        // Only "abcd" is copied, without a terminator, so a reader that did not check the limit
        // would run off the array.
        memcpy(abText, sz, 4);
        CQMemoryStream in(abText, sizeof(abText));
        str s;
        EXPECT_FALSE(in.GetVar(CQSID(), s));
        EXPECT_EQ(in.GetPosition(), 0u);
    }
}

// The scalars the event queues stream most: their little-endian bytes, and
// one byte short refused in both directions with nothing written or read.
TEST(MemoryStream, ScalarsWriteTheirBytesAndRefuseAShortBuffer)
{
    // Base class pointers let one loop run the same checks on each type.
    struct TCase
    {
        const char* pszName;
        CQVariant* pValue;
        CQVariant* pRead;
        uint8_t abBytes[4];
        uint32_t uSize;
    };
    // The four bytes of the wider values all differ, so any wrong byte order shows. For char the
    // value -2 is stored as 0xFE.
    int_ kInt(static_cast<int32_t>(0x11223344)), kIntRead;
    fixp kFixp(FixpFromBits(0xA1B2C3D4u)), kFixpRead;
    char_ kChar(static_cast<int8_t>(-2)), kCharRead;
    TCase aCases[] = {
        {"int", &kInt, &kIntRead, {0x44, 0x33, 0x22, 0x11}, 4},
        {"fixp", &kFixp, &kFixpRead, {0xD4, 0xC3, 0xB2, 0xA1}, 4},
        {"char", &kChar, &kCharRead, {0xFE}, 1},
    };
    for (const TCase& c : aCases)
    {
        uint8_t ab[8];
        memset(ab, 0xCC, sizeof(ab));
        // For char this is a stream of size zero.
        CQMemoryStream kShort(ab, c.uSize - 1);
        EXPECT_FALSE(kShort.SetVar(CQSID(), *c.pValue)) << c.pszName;
        EXPECT_EQ(kShort.GetPosition(), 0u) << c.pszName;
        EXPECT_EQ(ab[0], 0xCC) << c.pszName;
        CQMemoryStream kOut(ab, c.uSize);
        ASSERT_TRUE(kOut.SetVar(CQSID(), *c.pValue)) << c.pszName;
        EXPECT_EQ(kOut.GetPosition(), c.uSize) << c.pszName;
        EXPECT_EQ(0, memcmp(ab, c.abBytes, c.uSize)) << c.pszName;
        EXPECT_EQ(ab[c.uSize], 0xCC) << c.pszName;

        // The buffer now holds the complete value, so only the limit can cause the refusal.
        CQMemoryStream kShortIn(ab, c.uSize - 1);
        EXPECT_FALSE(kShortIn.GetVar(CQSID(), *c.pRead)) << c.pszName;
        EXPECT_EQ(kShortIn.GetPosition(), 0u) << c.pszName;
        EXPECT_FALSE(c.pRead->Equals(*c.pValue)) << c.pszName;
        CQMemoryStream kIn(ab, c.uSize);
        ASSERT_TRUE(kIn.GetVar(CQSID(), *c.pRead)) << c.pszName;
        EXPECT_EQ(kIn.GetPosition(), c.uSize) << c.pszName;
        EXPECT_TRUE(c.pRead->Equals(*c.pValue)) << c.pszName;
    }
}
