/*
 * Checks the variants that hold text, string ids, pointers and byte blocks, mostly by setting a
 * value, reading it back and comparing both the returned flag and what was written. Values cross
 * between classes by way of text, raw data or AssignFrom, with differing rules for format, sharing
 * and failure. Blocks and counted objects are followed through their reference counts, so the
 * order of statements matters in those tests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/foundation/TestVariantPtr.h"

namespace
{
// The std::string copies the characters before the temporary text goes away.
std::string Text(const CQVariant& var)
{
    return var.ToValueText().GetText();
}

// A counted object that records its own destruction.
class Counted : public CQRefObject
{
public:
    // The flag is written through the pointer during destruction, so it must outlive the object.
    explicit Counted(bool* pbDestroyed) : m_pbDestroyed(pbDestroyed) {}
    ~Counted() override { *m_pbDestroyed = true; }

private:
    bool* m_pbDestroyed;
};
}

// Parse, print, then parse the printed text into a second variant: the two
// must be equal.
TEST(CQTextVariants, ParsePrintParse)
{
    // A mem element is built digit by digit without checking the characters and kept modulo 256,
    // so 256 gives 0. In "1 ,x" the blank counts as 32 - 48 = -16, so 1 * 10 - 16 = -6 is stored
    // as 250, and x gives 120 - 48 = 72. An empty element beside a comma is 0.
    struct
    {
        const char* pszClass;
        const char* pszInput;
        bool bResult;
        const char* pszText;
    } const kCases[] = {
        {"str", "hello world", true, "hello world"},
        {"str", "  12 ", true, "  12 "},
        {"dump", "abc", true, "abc"},
        {"text", "a \"quoted\" text", true, "a \"quoted\" text"},
        {"strw", "caf\xC3\xA9 \xE2\x82\xAC", true, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"strw", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"sid", "some_new_word_h8", true, "some_new_word_h8"},
        {"sid", "#12", true, "#12"},
        {"sid", "", true, ""},
        {"mem", "1,2,255", true, "1,2,255"},
        {"mem", "256", true, "0"},
        {"mem", "0,,9", true, "0,0,9"},
        {"mem", "1 ,x", true, "250,72"},
        {"mem", ",", true, "0,0"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.pszClass) + ": " + c.pszInput);
        VariantPtr var = Make(c.pszClass);
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->Parse(c.pszInput), c.bResult);
        EXPECT_EQ(Text(*var), c.pszText);
        VariantPtr again = Make(c.pszClass);
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->Parse(var->ToValueText()));
        EXPECT_TRUE(again->Equals(*var));
        EXPECT_EQ(Text(*again), c.pszText);
    }
}

TEST(CQTextVariants, TextsShareOrCopy)
{
    CQString source("shared");
    str s(source);
    // A str refers to the caller's string, so the count rises to 2. A text makes its own copy: the
    // source stays at 2 and the copy has a count of 1.
    EXPECT_EQ(source.GetRefCount(), 2);
    text t(source);
    EXPECT_EQ(source.GetRefCount(), 2);
    EXPECT_EQ(t.m_Text.GetRefCount(), 1);
    EXPECT_STREQ(t.ToValueText().GetText(), "shared");

    // An absent text equals only an absent text.
    str empty;
    str blank(CQString(""));
    EXPECT_FALSE(empty.Equals(blank));
    EXPECT_TRUE(empty.Equals(str()));
    EXPECT_TRUE(blank.Equals(str(CQString(""))));
    // Other classes never compare equal, even with the same text.
    EXPECT_FALSE(s.Equals(t));
    EXPECT_FALSE(s.Equals(dump()));

    VariantPtr copy(t.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetClass(), &text::s_ClassRecord);
    EXPECT_TRUE(copy->Equals(t));

    char szBuffer[64];
    EXPECT_STREQ(s.ToDebugString(szBuffer, sizeof szBuffer), "str:\"shared\"");
}

TEST(CQTextVariants, SettersWriteTheirFormats)
{
    str s;
    text t;
    strw w;
    sid id;
    // A str writes an int with all its digits. text and strw write it like a real with six
    // significant digits, so 1234567 becomes 1.23457E+06 and the last digit is lost.
    ASSERT_TRUE(s.SetInt(1234567));
    EXPECT_EQ(Text(s), "1234567");
    ASSERT_TRUE(t.SetInt(1234567));
    EXPECT_EQ(Text(t), "1.23457E+06");
    ASSERT_TRUE(w.SetInt(1234567));
    EXPECT_EQ(Text(w), "1.23457E+06");
    ASSERT_TRUE(s.SetDouble(0.5));
    EXPECT_EQ(Text(s), "0.5");
    // The float is printed short; widened to double and given more digits it would show as
    // 0.100000001.
    ASSERT_TRUE(s.SetFloat(0.1f));
    EXPECT_EQ(Text(s), "0.1");
    ASSERT_TRUE(s.SetFixp(FixpFromDouble(-2.5)));
    EXPECT_EQ(Text(s), "-2.5");
    ASSERT_TRUE(t.SetFixp(FixpFromDouble(-2.5)));
    EXPECT_EQ(Text(t), "-2.5");
    ASSERT_TRUE(id.SetInt(5));
    EXPECT_EQ(id.m_Sid, CQSID("5", false));
    ASSERT_TRUE(s.SetSID(CQSID("#7", true)));
    EXPECT_EQ(Text(s), "#7");
}

TEST(CQTextVariants, NumbersFromTexts)
{
    // The flag is true when a number uses up the text, but what was read so far is stored either
    // way. "12 " therefore fails with 12, and "-3.25" read as an int stops at the point with -3. A
    // leading blank stops the read at once and gives 0, while a lone sign passes as 0. 4294967297
    // is 2^32 + 1 and wraps to 1, for the double as well.
    struct
    {
        const char* pszText;
        bool bInt;
        int iValue;
        bool bDouble;
        double dValue;
    } const kCases[] = {
        {"12", true, 12, true, 12},
        {"12 ", false, 12, false, 12},
        {" 12", false, 0, false, 0},
        {"-3.25", false, -3, true, -3.25},
        {"+7", true, 7, true, 7},
        {"-", true, 0, true, 0},
        {"4294967297", true, 1, true, 1},
        {"1e5", false, 1, false, 1},
        {"", false, 0, false, 0},
        {"abc", false, 0, false, 0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszText);
        const str s{CQString(c.pszText)};
        const text t{CQString(c.pszText)};
        strw w;
        w.Parse(c.pszText);
        const CQVariant* const apVars[] = {&s, &t, &w};
        for (const CQVariant* pVar : apVars)
        {
            int i = 99;
            double d = 99;
            EXPECT_EQ(pVar->GetInt(&i), c.bInt) << pVar->GetClass()->m_pszName;
            EXPECT_EQ(i, c.iValue);
            EXPECT_EQ(pVar->GetDouble(&d), c.bDouble);
            EXPECT_EQ(d, c.dValue);
        }
    }
    // An absent text reads 0 and fails.
    str empty;
    float f = 1;
    EXPECT_FALSE(empty.GetFloat(&f));
    EXPECT_EQ(f, 0.0f);
    // Single precision, rounded once.
    TFixp x{};
    EXPECT_TRUE(str(CQString("0.1")).GetFixp(&x));
    EXPECT_EQ(x.m_uBits, std::bit_cast<uint32_t>(0.1f));
}

TEST(CQTextVariants, NumberLists)
{
    // Blanks may stand around a comma but not before the first number or after the last. Reading
    // stops at the first fault and the remaining elements become 0: "1,x,3" gives 1, 0, 0 without
    // reaching the 3. Surplus text such as ",4" fails the call but keeps the three values.
    struct
    {
        const char* pszText;
        bool bResult;
        float af[3];
    } const kCases[] = {
        {"1,2,3", true, {1, 2, 3}},
        {"1 , 2 ,\t3", true, {1, 2, 3}},
        {"1, 2", false, {1, 2, 0}},
        {"1,2,3,4", false, {1, 2, 3}},
        {"1,2,3 ", false, {1, 2, 3}},
        {" 1,2,3", false, {0, 0, 0}},
        {"1;2;3", false, {1, 0, 0}},
        {"1,x,3", false, {1, 0, 0}},
        {"1,2,", false, {1, 2, 0}},
        {"-1,+5,2", true, {-1, 5, 2}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszText);
        // The 9s would show through if a failed read left an element unwritten.
        float af[3] = {9, 9, 9};
        EXPECT_EQ(str(CQString(c.pszText)).GetFloats(3, af), c.bResult);
        int ai[3] = {9, 9, 9};
        strw w;
        w.Parse(c.pszText);
        EXPECT_EQ(w.GetInts(3, ai), c.bResult);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(af[i], c.af[i]) << i;
            EXPECT_EQ(ai[i], static_cast<int>(c.af[i])) << i;
        }
    }

    float af[3] = {};
    EXPECT_TRUE(TextToFloats("-1.5,.5,2.", 3, af));
    EXPECT_EQ(af[0], -1.5f);
    EXPECT_EQ(af[1], 0.5f);
    EXPECT_EQ(af[2], 2.0f);

    // Missing elements are zeroed, nothing beyond n is written.
    double ad[5] = {9, 9, 9, 9, 9};
    EXPECT_FALSE(TextToDoubles("1,2", 4, ad));
    EXPECT_EQ(ad[0], 1);
    EXPECT_EQ(ad[1], 2);
    EXPECT_EQ(ad[2], 0);
    EXPECT_EQ(ad[3], 0);
    EXPECT_EQ(ad[4], 9);
    // Asking for no elements succeeds when there is no text, and fails when text is left over, as
    // with "1" below.
    EXPECT_TRUE(TextToDoubles(nullptr, 0, ad));
    EXPECT_FALSE(TextToDoubles(nullptr, 2, ad));
    EXPECT_EQ(ad[0], 0);
    EXPECT_TRUE(TextToInts("", 0, nullptr));
    EXPECT_FALSE(TextToInts("1", 0, nullptr));

    // 16-bit digits are recognised by their low byte.
    const char16_t szWide[] = {u'1', 0x0132, u'.', 0x0135, 0};
    const char16_t* p = szWide;
    // 0x0132 has the low byte 0x32, the digit 2, and 0x0135 likewise gives 5, so the text reads as
    // 12.5.
    EXPECT_EQ(static_cast<double>(WParseReal(p)), 12.5);
    EXPECT_EQ(*p, 0);
}

TEST(CQTextVariants, WideTextConversions)
{
    struct
    {
        const char* pszUtf8;
        std::u16string utf16;
        // Null marks the case whose number of replacement characters the test leaves open.
        const char* pszBack;
    } const kCases[] = {
        {"abc", u"abc", "abc"},
        {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
        // Invalid sequences become U+FFFD.
        {"a\xFFz", u"a\uFFFDz", "a\xEF\xBF\xBDz"},
        {"\xC3", u"\uFFFD", "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", u"", nullptr},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszUtf8);
        strw w;
        ASSERT_TRUE(w.Parse(c.pszUtf8));
        const std::u16string got(w.m_Text.GetText());
        if (!c.pszBack)
        {
            // An encoded surrogate is invalid: every unit is a replacement.
            ASSERT_FALSE(got.empty());
            for (char16_t u : got)
                EXPECT_EQ(u, 0xFFFD);
            continue;
        }
        EXPECT_EQ(got, c.utf16);
        EXPECT_EQ(Text(w), c.pszBack);
        VariantPtr copy(w.Clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->Equals(w));
    }

    // A lone surrogate in the 16-bit text prints as U+FFFD.
    const char16_t aLone[] = {u'x', 0xD800, 0};
    strw lone;
    ASSERT_TRUE(lone.SetData(aLone, sizeof aLone));
    EXPECT_EQ(Text(lone), "x\xEF\xBF\xBD");
}

TEST(CQTextVariants, WideRawData)
{
    strw w;
    w.Parse("hi");
    int iSize = 0;
    void* pBuffer = nullptr;
    ASSERT_TRUE(w.GetData(&pBuffer, &iSize));
    // Two units and the terminator, at two bytes each.
    ASSERT_EQ(iSize, 6);
    const char16_t* pUnits = static_cast<const char16_t*>(pBuffer);
    EXPECT_EQ(pUnits[0], u'h');
    EXPECT_EQ(pUnits[1], u'i');
    EXPECT_EQ(pUnits[2], 0);
    strw back;
    EXPECT_TRUE(back.SetData(pBuffer, iSize));
    EXPECT_TRUE(back.Equals(w));
    QFree(pBuffer);

    // The size bounds the read: an unterminated buffer at an odd address, an
    // odd byte count.
    alignas(2) unsigned char abBytes[9] = {0, 'a', 0, 'b', 0, 'c', 0, 'd', 0};
    strw bounded;
    // The aligned array puts abBytes + 1 at an odd address. Five bytes hold a and b as whole
    // units; the fifth is half a unit and is dropped.
    ASSERT_TRUE(bounded.SetData(abBytes + 1, 5));
    EXPECT_EQ(std::u16string(bounded.m_Text.GetText()), u"ab");
}

TEST(CQTextVariants, RawDataOfTexts)
{
    str s;
    // At most the count, stopping at a terminator.
    ASSERT_TRUE(s.SetData("abcdef", 3));
    EXPECT_EQ(Text(s), "abc");
    ASSERT_TRUE(s.SetData("ab\0cd", 5));
    EXPECT_EQ(Text(s), "ab");
    int iSize = 0;
    char szBuffer[8] = "xxxxxxx";
    void* pBuffer = szBuffer;
    // A non-null pointer makes GetData fill the caller's buffer instead of allocating one, so
    // nothing is freed here.
    ASSERT_TRUE(s.GetData(&pBuffer, &iSize));
    EXPECT_EQ(iSize, 3);
    EXPECT_STREQ(szBuffer, "ab");
    str empty;
    // A null address asks for the size alone; an absent text still counts its terminator.
    ASSERT_TRUE(empty.GetData(nullptr, &iSize));
    EXPECT_EQ(iSize, 1);

    sid id;
    ASSERT_TRUE(id.SetData("word_h8xyz", 7));
    EXPECT_EQ(Text(id), "word_h8");
}

TEST(CQTextVariants, StringIds)
{
    sid id;
    // Passing false looks the word up without registering it. This must come before Parse, which
    // does register it, and the word must not be used earlier in the same process.
    EXPECT_TRUE(CQSID("fresh_word_h8_a", false).IsNull());
    ASSERT_TRUE(id.Parse("fresh_word_h8_a"));
    EXPECT_EQ(id.m_Sid, CQSID("fresh_word_h8_a", false));
    EXPECT_TRUE(str(CQString("fresh_word_h8_b")).GetSID(false).IsNull());

    // Numbers through the id's text.
    int i = 0;
    ASSERT_TRUE(id.SetInt(42));
    EXPECT_TRUE(id.GetInt(&i));
    EXPECT_EQ(i, 42);

    sid other;
    ASSERT_TRUE(other.AssignFrom(id));
    EXPECT_TRUE(other.Equals(id));
    ASSERT_TRUE(other.AssignFrom(int_(17)));
    EXPECT_EQ(other.m_Sid, CQSID("17", false));

    // A text too long for an id is refused rather than stored as the null id.
    const std::string sLong(300, 'x');
    EXPECT_FALSE(id.Parse(sLong.c_str()));
    EXPECT_TRUE(id.m_Sid.IsNull());
}

TEST(CQTextVariants, Pointers)
{
    int_ target(3);
    ptr p(&target);
    // A ptr takes no value from an int variant, a text or a number, and a refused call keeps the
    // old target.
    EXPECT_FALSE(p.AssignFrom(int_(5)));
    EXPECT_EQ(p.m_pObject, &target);
    EXPECT_FALSE(p.Parse("12"));
    EXPECT_FALSE(p.SetInt(12));
    EXPECT_EQ(p.m_pObject, &target);
    int i = 9;
    EXPECT_FALSE(p.GetInt(&i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(p.GetData(nullptr, &i));
    EXPECT_EQ(Text(ptr()), "0");
    // The address prints as a decimal integer, and a null pointer as 0.
    EXPECT_EQ(Text(p), std::to_string(reinterpret_cast<intptr_t>(&target)));

    bool bDestroyed = false;
    Counted* pCounted = new Counted(&bDestroyed);
    {
        // The sptr brings the count to 1 and the plain ptr leaves it there. The clone makes it 2
        // and second makes it 3; assigning second to itself must not change it.
        sptr holder(pCounted);
        EXPECT_EQ(pCounted->GetRefCount(), 1u);
        ptr plain;
        ASSERT_TRUE(plain.AssignFrom(holder));
        EXPECT_EQ(plain.m_pObject, pCounted);
        EXPECT_EQ(pCounted->GetRefCount(), 1u);
        VariantPtr copy(holder.Clone());
        EXPECT_EQ(pCounted->GetRefCount(), 2u);
        sptr second;
        ASSERT_TRUE(second.AssignFrom(plain));
        EXPECT_EQ(pCounted->GetRefCount(), 3u);
        ASSERT_TRUE(second.AssignFrom(second));
        EXPECT_EQ(pCounted->GetRefCount(), 3u);
    }
    // The object dies with the last sptr at the end of the block; plain does not hold it.
    EXPECT_TRUE(bDestroyed);

    char szBuffer[64];
    sptr none;
    EXPECT_STREQ(none.ToDebugString(szBuffer, sizeof szBuffer), "sptr:NULL");
    sptr held(&target);
    EXPECT_STREQ(held.ToDebugString(szBuffer, sizeof szBuffer), "sptr:int:\"3\"");
    // An sptr that leads back to itself stops when the buffer is full.
    sptr self;
    self.SetObject(&self);
    self.ToDebugString(szBuffer, sizeof szBuffer);
    // 63 characters and the terminator fill the 64 bytes.
    EXPECT_EQ(std::strlen(szBuffer), sizeof szBuffer - 1);
    self.SetObject(nullptr);
}

TEST(CQTextVariants, DumpStoresTheDebugForm)
{
    dump d;
    ASSERT_TRUE(d.AssignFrom(int_(5)));
    EXPECT_EQ(Text(d), "int:\"5\"");
    char szBuffer[16] = "untouched";
    // For a dump the call returns null and writes nothing to the buffer.
    EXPECT_EQ(d.ToDebugString(szBuffer, sizeof szBuffer), nullptr);
    EXPECT_STREQ(szBuffer, "untouched");
    VariantPtr copy(d.Clone());
    ASSERT_NE(copy, nullptr);
    // Cloning a dump yields a plain str with the same text, so the class is not kept as it is for
    // text.
    EXPECT_EQ(copy->GetClass(), &str::s_ClassRecord);
    EXPECT_EQ(Text(*copy), "int:\"5\"");
}

TEST(CQTextVariants, ByteBlocks)
{
    mem m;
    EXPECT_TRUE(m.Parse(""));
    EXPECT_EQ(m.m_pBlock, nullptr);
    ASSERT_TRUE(m.Parse("1,2,255"));
    ASSERT_EQ(m.GetSize(), 3u);
    // An empty text changes nothing.
    EXPECT_TRUE(m.Parse(""));
    EXPECT_EQ(Text(m), "1,2,255");

    int i = 9;
    double d = 1;
    // SetDouble leaves a block of the size of a double, which GetInt refuses and GetDouble
    // accepts.
    ASSERT_TRUE(m.SetDouble(2.5));
    EXPECT_FALSE(m.GetInt(&i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(m.GetDouble(&d));
    EXPECT_EQ(d, 2.5);
    ASSERT_TRUE(m.SetInt(7));
    EXPECT_TRUE(m.GetInt(&i));
    EXPECT_EQ(i, 7);
    // The block holds the raw bytes of the int, lowest first on a little-endian machine.
    EXPECT_EQ(Text(m), "7,0,0,0");

    // Refused raw data leaves the block as it was.
    EXPECT_FALSE(m.SetData(nullptr, 4));
    EXPECT_FALSE(m.SetData("abc", -1));
    EXPECT_EQ(Text(m), "7,0,0,0");

    // Shared blocks: the last holder frees it (checked under the sanitizer).
    mem shared;
    ASSERT_TRUE(shared.AssignFrom(m));
    EXPECT_EQ(shared.m_pBlock, m.m_pBlock);
    EXPECT_EQ(m.m_pBlock->m_uRefs, 2u);
    VariantPtr copy(m.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Equals(m));
    EXPECT_EQ(m.m_pBlock->m_uRefs, 3u);
    // New data goes into another block, so m lets go of the shared one: its count falls from 3 to
    // 2 and the other holders keep their bytes.
    ASSERT_TRUE(m.SetData("xy", 2));
    EXPECT_EQ(shared.m_pBlock->m_uRefs, 2u);
    EXPECT_FALSE(m.Equals(shared));
    EXPECT_FALSE(m.Equals(mem()));
    EXPECT_TRUE(mem().Equals(mem()));

    // Raw data: a new buffer of the block's size; an empty block copies nothing.
    void* pBuffer = nullptr;
    int iSize = 0;
    ASSERT_TRUE(m.GetData(&pBuffer, &iSize));
    ASSERT_EQ(iSize, 2);
    EXPECT_EQ(std::memcmp(pBuffer, "xy", 2), 0);
    QFree(pBuffer);
    pBuffer = nullptr;
    mem none;
    ASSERT_TRUE(none.GetData(&pBuffer, &iSize));
    EXPECT_EQ(iSize, 0);
    EXPECT_EQ(pBuffer, nullptr);

    // From texts and ids; other classes are refused.
    ASSERT_TRUE(m.AssignFrom(str(CQString("3,4"))));
    EXPECT_EQ(Text(m), "3,4");
    ASSERT_TRUE(m.AssignFrom(sid(CQSID("9", true))));
    EXPECT_EQ(Text(m), "9");
    EXPECT_FALSE(m.AssignFrom(int_(1)));
    EXPECT_EQ(Text(m), "9");
    // A text is refused although a str is accepted: the source's class decides, not whether it
    // holds characters.
    EXPECT_FALSE(m.AssignFrom(text(CQString("1"))));
}

TEST(CQTextVariants, CreatedEmptyByName)
{
    for (const char* pszClass : {"str", "dump", "text", "strw", "sid", "mem"})
    {
        SCOPED_TRACE(pszClass);
        VariantPtr var = Make(pszClass);
        ASSERT_NE(var, nullptr);
        EXPECT_TRUE(var->ToValueText().IsEmpty());
        EXPECT_TRUE(var->GetSID(true).IsNull());
    }
    // ptr is tested apart because a null one prints 0 and not an empty text.
    VariantPtr p = Make("ptr");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Text(*p), "0");
    EXPECT_TRUE(IsClassDerivedFrom(&dump::s_ClassRecord, &str::s_ClassRecord));
}
