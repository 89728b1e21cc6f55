/*
 * Checks the reference-counted strings, narrow and wide, and the helpers that edit plain character
 * buffers. Copies of a string share one block until one of them is modified, so many checks
 * compare GetText pointers or GetRefCount to see whether a block was shared, kept or replaced. A
 * string without a block still returns readable empty text, and IsOwned tells it from an owned
 * empty one. The last test runs the sharing on two threads at once.
 */
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"

namespace
{
// Turns the text into a std::u16string, so that EXPECT_EQ compares characters and not addresses.
std::u16string Wide(const CQStringW& s)
{
    return s.GetText();
}
}

TEST(CQString, CopyShares_ModifyCopies)
{
    CQString a("abc");
    CQString b(a);
    // EXPECT_EQ on two char pointers compares addresses: both strings must use the same block, not
    // merely the same text.
    EXPECT_EQ(a.GetText(), b.GetText());
    EXPECT_EQ(a.GetRefCount(), 2);
    b.Append("d");
    EXPECT_STREQ(a.GetText(), "abc");
    EXPECT_STREQ(b.GetText(), "abcd");
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 1);

    // Every modifying operation leaves the other holder alone.
    CQString c(a);
    // The text is already lower case, yet c must get a block of its own; the count of 1 checked
    // below, with c, d and e still alive, proves it.
    c.MakeLower();
    CQString d(a);
    d.Format("%d", 1);
    CQString e(a);
    // Reserving nothing still separates a shared string from its block, so the caller may write to
    // it.
    e.Reserve(0);
    EXPECT_NE(e.GetText(), a.GetText());
    EXPECT_STREQ(a.GetText(), "abc");
    EXPECT_EQ(a.GetRefCount(), 1);

    CQString f;
    f = a;
    // Assigning new text must give up the share taken one line earlier, or the count of a would
    // stay at 2.
    f = "other";
    EXPECT_EQ(a.GetRefCount(), 1);
    CQString& alias = a;
    a = alias; // self-assignment keeps the block alive
    EXPECT_STREQ(a.GetText(), "abc");
    // After Release there is no block, but GetText must still return a terminated empty text
    // instead of null.
    f.Release();
    EXPECT_FALSE(f.IsOwned());
    EXPECT_EQ(f.GetText()[0], '\0');
}

TEST(CQString, CapacityRule)
{
    struct Case
    {
        int iReserve;
        int iCapacity;
    };
    // The capacity includes the terminator and is n / 32 * 32 + 32: 31 characters fit in 32, while
    // 32 need 64 and 64 need 96. Even a request for 0 allocates a block.
    for (Case c : {Case{0, 32}, Case{1, 32}, Case{31, 32}, Case{32, 64}, Case{63, 64}, Case{64, 96}}) {
        CQString s;
        s.Reserve(c.iReserve);
        EXPECT_EQ(s.GetCapacity(), c.iCapacity) << c.iReserve;
        EXPECT_STREQ(s.GetText(), "");
        EXPECT_TRUE(s.IsOwned());
    }
    // A smaller request keeps the block and the text; a larger one keeps the text.
    CQString s("hello");
    s.Reserve(100);
    const char* pBlock = s.GetText();
    // 100 gave a capacity of 128; asking for less must not shrink it or move the text.
    s.Reserve(10);
    EXPECT_EQ(s.GetText(), pBlock);
    EXPECT_STREQ(s.GetText(), "hello");
    EXPECT_EQ(s.GetCapacity(), 128);

    // Appending one character at a time grows by 32 bytes per step.
    CQString t;
    std::string strExpected;
    for (int i = 0; i < 70; ++i) {
        t.Append("x");
        strExpected += 'x';
        // The length after this step is i + 1. At i = 30 that is 31, capacity 32; at i = 31 it is
        // 32, and the terminator forces 64.
        EXPECT_EQ(t.GetCapacity(), (i + 1) / 32 * 32 + 32) << i;
    }
    EXPECT_EQ(t.GetText(), strExpected);

    CQStringW w;
    w.Reserve(32);
    EXPECT_EQ(w.GetCapacity(), 64);
}

// Arguments that point into the string's own block stay valid while it grows.
TEST(CQString, OwnTextAsArgument)
{
    CQString s("abcdefghijklmnopqrstuvwxyz0123"); // 30 characters, capacity 32
    // The result needs 61 characters with the terminator, so the block of 32 is replaced while the
    // argument still points into it. The old text must be copied before it is given up.
    s.Append(s.GetText());
    EXPECT_STREQ(s.GetText(), "abcdefghijklmnopqrstuvwxyz0123abcdefghijklmnopqrstuvwxyz0123");
    s.AppendString(s);
    EXPECT_EQ(s.GetLength(), 120);
    // The source is the last ten of 120 characters in the same block, so assigning must cope with
    // a source it is about to overwrite.
    s.Assign(s.GetText() + 110);
    EXPECT_STREQ(s.GetText(), "uvwxyz0123");
    // Both arguments lie in the string being formatted, so the output has to be built before the
    // old text goes.
    s.Format("<%s|%s>", s.GetText(), s.GetText());
    EXPECT_STREQ(s.GetText(), "<uvwxyz0123|uvwxyz0123>");
}

TEST(CQString, Operations)
{
    EXPECT_STREQ(CQString::FromBuffer("abcdef", 3).GetText(), "abc");
    EXPECT_STREQ(CQString::FromBuffer("ab\0cd", 5).GetText(), "ab");
    // FromBuffer may read only the given two characters; it stops at the count or at an earlier
    // terminator, whichever comes first.
    const char acNoTerminator[2] = {'x', 'y'};
    EXPECT_STREQ(CQString::FromBuffer(acNoTerminator, 2).GetText(), "xy");
    EXPECT_FALSE(CQString::FromBuffer(nullptr, 4).IsOwned());
    EXPECT_STREQ(CQString::FromInt(-2147483647 - 1).GetText(), "-2147483648");

    CQString abc("abc");
    EXPECT_STREQ(abc.Left(10).GetText(), "abc");
    EXPECT_STREQ(abc.Left(2).GetText(), "ab");
    EXPECT_STREQ(abc.Left(-1).GetText(), "");
    EXPECT_EQ(abc.Find('c'), 2);
    EXPECT_EQ(abc.Find('z'), -1);
    EXPECT_EQ(CQString().Find('a'), -1);

    // Equals keeps apart no text and empty text: an unowned string equals null but not "", and an
    // owned empty string the reverse. IsEmpty is true for the unowned one as well.
    EXPECT_TRUE(CQString().Equals(nullptr));
    EXPECT_FALSE(CQString().Equals(""));
    EXPECT_FALSE(CQString("").Equals(nullptr));
    EXPECT_TRUE(CQString("").Equals(""));
    EXPECT_FALSE(abc.Equals("abcd"));
    EXPECT_TRUE(CQString().IsEmpty());
    CQString nullText(nullptr);
    EXPECT_FALSE(nullText.IsOwned());
    EXPECT_STREQ(nullText.GetText(), "");

    EXPECT_EQ(CQString("  -42x").ToInt(), -42);
    // Too large a number stops at the int maximum here, whereas Parse on an int variant wraps.
    EXPECT_EQ(CQString("99999999999").ToInt(), 2147483647);
    EXPECT_EQ(CQString().ToInt(), 0);

    // Only A to Z change; the byte 0xC4 must come through untouched, whatever letter a code page
    // gives it.
    CQString mixed("MiXed 1A\xC4");
    mixed.MakeLower();
    EXPECT_STREQ(mixed.GetText(), "mixed 1a\xC4");

    EXPECT_STREQ(CQString::Concat(abc, CQString("de")).GetText(), "abcde");
    EXPECT_STREQ(CQString::ConcatText(abc, "!").GetText(), "abc!");
    EXPECT_STREQ(CQString::ConcatToText(">", abc).GetText(), ">abc");
    CQString shared(abc);
    shared.AppendString(CQString());
    EXPECT_EQ(shared.GetText(), abc.GetText()); // nothing happens for empty text
}

TEST(CQString, Split)
{
    // A text with n separators gives n + 1 pieces, empty ones included, so "a,b," has three.
    struct Case
    {
        const char* pszText;
        int iCount;
        std::vector<std::string> pieces;
    };
    const Case aCases[] = {
        {"a,b,", 3, {"a", "b", ""}},
        {"abc", 1, {"abc"}},
        {",", 2, {"", ""}},
        {"one,,three", 3, {"one", "", "three"}},
    };
    for (const Case& c : aCases) {
        // The stale entry must be gone afterwards: Split replaces the content of the vector
        // instead of adding to it.
        CQStringVector vector{CQString("stale")};
        EXPECT_EQ(CQString(c.pszText).Split(',', &vector), c.iCount) << c.pszText;
        ASSERT_EQ(vector.size(), c.pieces.size()) << c.pszText;
        for (size_t i = 0; i < vector.size(); ++i)
            EXPECT_EQ(vector[i].GetText(), c.pieces[i]) << c.pszText;
        // Without a vector Split only counts, and must reach the same number.
        EXPECT_EQ(CQString(c.pszText).Split(','), c.iCount);
    }
    CQStringVector untouched{CQString("keep")};
    // Empty text returns 0 and, unlike the cases above, leaves the vector's old content in place.
    EXPECT_EQ(CQString("").Split(',', &untouched), 0);
    EXPECT_EQ(CQString().Split(',', &untouched), 0);
    ASSERT_EQ(untouched.size(), 1u);
    EXPECT_STREQ(untouched[0].GetText(), "keep");
}

// Replacement characters follow a fixed count for bad input: the stray byte gives one, the cut
// two-byte start gives one and keeps the y after it, and the encoded surrogate gives one for each
// of its three bytes.
TEST(CQStringW, ConversionAndOperations)
{
    // Covers sequences of one to four bytes; the last lies above U+FFFF and becomes a surrogate
    // pair.
    EXPECT_EQ(Wide(CQStringW::FromUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")), u"a\u00E9\u20AC\xD83D\xDE00");
    // Invalid input: a stray continuation byte, a cut sequence, an encoded surrogate.
    EXPECT_EQ(Wide(CQStringW::FromUtf8("\x80x\xE2\x82y\xED\xA0\x80")), u"\xFFFDx\xFFFDy\xFFFD\xFFFD\xFFFD");
    EXPECT_FALSE(CQStringW::FromUtf8(nullptr).IsOwned());
    // Length counts 16-bit units, not the three input bytes.
    EXPECT_EQ(CQStringW::FromUtf8("\xE2\x82\xAC").GetLength(), 1);

    CQStringW a(u"abc");
    CQStringW b(a);
    b.AppendUnderscore();
    EXPECT_EQ(Wide(a), u"abc");
    EXPECT_EQ(Wide(b), u"abc_");
    EXPECT_EQ(a.GetRefCount(), 1);
    b.AppendString(b);
    EXPECT_EQ(Wide(b), u"abc_abc_");
    EXPECT_EQ(Wide(CQStringW::PrefixProductName(u" 1.0")), u"Quandor 1.0");
    EXPECT_EQ(Wide(CQStringW::FromBuffer(u"abcdef", 4)), u"abcd");
    EXPECT_TRUE(CQStringW().IsEmpty());
    EXPECT_TRUE(CQStringW(u"").IsEmpty());
}

TEST(CQStringW, Hash)
{
    EXPECT_EQ(CQStringW().Hash(), 0xDEADBEEFu);
    EXPECT_EQ(CQStringW(u"").Hash(), 0xDEADBEEFu);
    // A short text adds each of its units to the starting value.
    EXPECT_EQ(CQStringW(u"abcde").Hash(), 0xDEADBEEFu + 'a' + 'b' + 'c' + 'd' + 'e');
    // 32 characters: step 3, the units at 0, 3, ..., 27.
    char16_t ac[33];
    uint32_t uExpected = 0xDEADBEEFu;
    for (int i = 0; i < 32; ++i) {
        // Values above 0xFF, each different, so reading single bytes or the wrong positions
        // changes the sum.
        ac[i] = static_cast<char16_t>(0x100 + i * 7);
        // The limit of 29 matters: index 30 is also a multiple of 3 but is not added, which leaves
        // ten units.
        if (i % 3 == 0 && i <= 29)
            uExpected += ac[i];
    }
    ac[32] = 0;
    EXPECT_EQ(CQStringW(ac).Hash(), uExpected);
    // The sum wraps at 32 bits.
    EXPECT_EQ(CQStringW(u"\xFFFF").Hash(), 0xDEADBEEFu + 0xFFFFu);
}

TEST(CQPlainText, DeleteInsertDupFind)
{
    struct DeleteCase
    {
        // The count comes before the index, as in the call to StrDelete. A count past the end is
        // cut to what is there, and a count below 1 or an index outside the text changes nothing.
        int iCount, iIndex;
        const char* pszExpected;
    };
    for (DeleteCase c : {DeleteCase{2, 1, "adef"}, DeleteCase{10, 3, "abc"}, DeleteCase{0, 1, "abcdef"},
                         DeleteCase{-1, 1, "abcdef"}, DeleteCase{1, 6, "abcdef"}, DeleteCase{1, -1, "abcdef"}}) {
        char ac[8] = "abcdef";
        StrDelete(c.iCount, c.iIndex, ac);
        EXPECT_STREQ(ac, c.pszExpected) << c.iCount << " at " << c.iIndex;
    }
    char16_t acW[8] = u"abcdef";
    WStrDelete(3, 0, acW);
    EXPECT_EQ(std::u16string(acW), u"def");

    // Insertions fit with their terminator or leave the buffer as it was.
    char ac[12];
    // The buffer is larger than the size of 8 passed below; the filler at ac[8] shows whether an
    // insertion wrote past that limit.
    memset(ac, 0x5A, sizeof(ac));
    strcpy(ac, "abcd");
    EXPECT_TRUE(StrInsert(2, "XY", ac, 8));
    EXPECT_STREQ(ac, "abXYcd");
    // Index 6 is the end of the text, so this appends. Seven characters and the terminator fill
    // the 8 exactly, and the next insertion has to fail.
    EXPECT_TRUE(StrInsert(6, "!", ac, 8));
    EXPECT_STREQ(ac, "abXYcd!");
    EXPECT_FALSE(StrInsert(0, "?", ac, 8));
    // Nothing would be added, but index 9 lies beyond the 7 characters, so it is refused.
    EXPECT_FALSE(StrInsert(9, "", ac, 8));
    EXPECT_STREQ(ac, "abXYcd!");
    EXPECT_EQ(ac[8], 0x5A);
    char acFull[4] = {'a', 'b', 'c', 'd'}; // no terminator inside the buffer
    EXPECT_FALSE(StrInsert(0, "", acFull, sizeof(acFull)));
    char16_t acWide[6] = u"ad";
    EXPECT_TRUE(WStrInsert(1, u"bc", acWide, 6));
    EXPECT_EQ(std::u16string(acWide), u"abcd");
    // Two more characters would need 4 + 2 + 1 = 7 units, one more than the buffer has.
    EXPECT_FALSE(WStrInsert(0, u"xy", acWide, 6));

    char* pCopy = StrDup("copy");
    EXPECT_STREQ(pCopy, "copy");
    // The duplicate belongs to the caller and is released with QFree.
    QFree(pCopy);
    EXPECT_EQ(StrDup(nullptr), nullptr);

    const char* pszText = "Data/DB/Units.INI";
    // The result points into the searched text: "Data/DB/" is 8 characters long.
    EXPECT_EQ(StrFindNoCase(pszText, "units.ini"), pszText + 8);
    EXPECT_EQ(StrFindNoCase(pszText, "DB/"), pszText + 5);
    EXPECT_EQ(StrFindNoCase(pszText, "missing"), nullptr);
    EXPECT_EQ(StrFindNoCase(nullptr, "a"), nullptr);
}

// Two threads copy and release one block; the count must come back exactly.
TEST(CQString, SharingAcrossThreads)
{
    CQString source("shared between the loader and the main thread");
    // Holds both threads back until both have been started, so that their loops overlap.
    std::atomic<bool> bGo{false};
    auto Work = [&] {
        while (!bGo.load())
            std::this_thread::yield();
        for (int i = 0; i < 200000; ++i) {
            CQString copy(source);
            CQString second;
            second = copy;
            // Comparing addresses confirms that the copies share the block and that it was not
            // replaced during the run.
            if (second.GetText() != source.GetText())
                std::abort();
        }
    };
    std::thread t1(Work), t2(Work);
    bGo = true;
    t1.join();
    t2.join();
    // Read after both joins. A lost increment or decrement in the 200000 rounds per thread would
    // leave a count other than 1, or free the block too early.
    EXPECT_EQ(source.GetRefCount(), 1);
    EXPECT_STREQ(source.GetText(), "shared between the loader and the main thread");
}
