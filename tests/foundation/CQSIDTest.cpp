/*
 * Exercises the table that turns texts into ids: texts are interned or looked up, and the
 * resulting ids are read back as text, printed, compared and enumerated. Creating an id changes
 * state shared by the process, so within a test a check that a text is absent has to run before
 * the line that creates it. Tests that need a full table, a large random load or fixed statistics
 * run inside EXPECT_EXIT. Several of them fold their checks into one bool and hand it over as the
 * exit code, since expectations that fail in the child are not counted by the parent. The random
 * tests keep a std::set as a model, and enumeration must match it in both content and order.
 */
#include "library/foundation/CQSID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "library/foundation/CQString.h"

namespace
{
// The id table is process-wide: texts carry a prefix no other test uses, and
// tests that fill the table run in a child process.
std::string Text(const CQSID& sid)
{
    return sid.GetText().GetText();
}

// The buffer is filled with a non-zero byte first, so the zero that ends the returned string has
// to come from ToString itself. A small uSize shows how the output is cut: 8 leaves room for seven
// characters and the terminator.
std::string Printed(const CQSID& sid, size_t uSize = 512)
{
    std::vector<char> buffer(uSize, '\x7f');
    sid.ToString(buffer.data(), buffer.size());
    return buffer.data();
}

// Receives what Collect is given. Both vectors grow together, so entry i of each belongs to the
// same visit.
struct TEnumed
{
    std::vector<std::string> texts;
    std::vector<uint16_t> nodes;
};

// Callback for CQSID::EnumNodes; pUser must point to a TEnumed. The text is copied into a
// std::string, so the result does not depend on how long pszText stays valid. Returning true keeps
// the enumeration going, while false would end it.
bool Collect(uint16_t uNode, const char* pszText, void* pUser)
{
    static_cast<TEnumed*>(pUser)->texts.push_back(pszText);
    static_cast<TEnumed*>(pUser)->nodes.push_back(uNode);
    return true;
}
}  // namespace

TEST(CQSIDTest, TextsSharingPrefixesKeepDistinctStableIds)
{
    CQSID abc("sidt_abc");
    CQSID abd("sidt_abd");
    ASSERT_FALSE(abc.IsNull());
    ASSERT_FALSE(abd.IsNull());
    EXPECT_NE(abc, abd);
    EXPECT_EQ(CQSID("sidt_abc"), abc);
    EXPECT_EQ(CQSIDLookup("sidt_abc"), abc);

    // "sidt_ab" is by now the common beginning of two stored texts, yet it was never interned
    // itself. Both ways of looking without creating must say so, and they have to run before the
    // next line creates it.
    EXPECT_TRUE(CQSID("sidt_ab", false).IsNull());
    EXPECT_TRUE(CQSIDLookup("sidt_ab").IsNull());
    CQSID ab("sidt_ab");
    ASSERT_FALSE(ab.IsNull());
    EXPECT_NE(ab, abc);
    EXPECT_NE(ab, abd);
    EXPECT_EQ(CQSID("sidt_abc"), abc);
    EXPECT_EQ(CQSID("sidt_abd"), abd);

    // Splits in the middle of a segment, a prefix ending exactly at a split
    // point, and an extension of a text that ends a segment.
    CQSID longer("sidt_abcdefgh");
    CQSID mid("sidt_abcde");
    CQSID ext("sidt_abcdefghij");
    CQSID a("sidt_a");
    // Looks up every text again without creating, after all the splits. A split that lost or cut a
    // text would show here as a null id, a wrong text or a stored checksum that differs from one
    // computed afresh.
    for (const char* psz : {"sidt_abc", "sidt_abd", "sidt_ab", "sidt_abcdefgh", "sidt_abcde", "sidt_abcdefghij", "sidt_a"})
    {
        CQSID sid(psz, false);
        ASSERT_FALSE(sid.IsNull()) << psz;
        EXPECT_EQ(Text(sid), psz);
        EXPECT_STREQ(sid.GetTextPointer(), psz);
        EXPECT_EQ(sid.GetNode()->m_Text.m_uChecksum, CQSID::TextChecksum(psz, std::strlen(psz))) << psz;
    }
    EXPECT_EQ(CQSID("sidt_abc"), abc);
}

TEST(CQSIDTest, SpecialFormsAndNull)
{
    CQSID twelve("#12");
    EXPECT_TRUE(twelve.IsNumeric());
    // A numeric id is the top bit plus the number in the low 31 bits, so 12 gives 0x80000000 +
    // 0xC. It takes no node, which is why GetNode returns null below.
    EXPECT_EQ(twelve.GetValue(), 0x8000000Cu);
    EXPECT_EQ(twelve.GetNumber(), 12);
    EXPECT_EQ(Text(twelve), "#12");
    EXPECT_EQ(Printed(twelve), "#12");
    EXPECT_EQ(twelve.GetNode(), nullptr);
    // -3 keeps its low 31 bits, 0x7FFFFFFD, and becomes 0xFFFFFFFD with the top bit set. GetNumber
    // therefore has to extend bit 30 as the sign to get -3 back.
    EXPECT_EQ(CQSID("#-3").GetNumber(), -3);
    EXPECT_EQ(Text(CQSID("#-3")), "#-3");
    EXPECT_EQ(CQSID::FromNumber(-3), CQSID("#-3"));

    // A second '#' marks a text instead of a number: one '#' is dropped and "#sidt_x" is interned.
    // InternRange gives '#' no special meaning, so passing it "#sidt_x" must find the same id.
    CQSID hashed("##sidt_x");
    ASSERT_FALSE(hashed.IsNumeric());
    EXPECT_EQ(Text(hashed), "#sidt_x");
    EXPECT_EQ(CQSID::FromValue(CQSID::InternRange("#sidt_x", nullptr, false)), hashed);

    CQSID null;
    EXPECT_EQ(Printed(null), "NULL");
    EXPECT_EQ(Text(null), "");
    EXPECT_TRUE(CQSID(nullptr).IsNull());
    EXPECT_TRUE(CQSID("").IsNull());
    const char* psz = "sidt_range";
    EXPECT_EQ(CQSID::InternRange(psz, psz, true), 0);                      // empty

    EXPECT_EQ(CQSID::InternRange(psz + 5, psz, true), 0);                 // reversed
    EXPECT_EQ(CQSID::InternRange(nullptr, nullptr, true), 0);
}

TEST(CQSIDTest, RangesAndNumericParsing)
{
    const char* psz = "sidt_rangeXYZ";
    CQSID whole("sidt_range");
    // The first ten bytes are exactly "sidt_range", so the range has to find that id although the
    // buffer goes on with "XYZ".
    EXPECT_EQ(CQSID::InternRange(psz, psz + 10, false), whole.GetValue());
    // A zero byte inside a range ends the text.
    const char acEmbedded[] = {'s', 'i', 'd', 't', '_', 'r', 'a', 'n', 'g', 'e', 0, 'Q', 'Q'};
    // The array has 13 bytes with the zero at index 10. Creation is allowed here, so taking the
    // bytes after the zero into the text would make a new id instead of returning the existing
    // one.
    EXPECT_EQ(CQSID::InternRange(acEmbedded, acEmbedded + sizeof(acEmbedded), true), whole.GetValue());

    struct TCase
    {
        const char* pszText;
        size_t uLength;  // 0: zero-terminated
        uint32_t uExpected;
    } aCases[] = {
        {"#12xyz", 2, 0x80000001u},             // only the digits inside the range
        {"#12xyz", 0, 0x8000000Cu},
        {"#-7", 0, 0x80000000u | (uint32_t(-7) & 0x7FFFFFFF)},
        {"#+5", 0, 0x80000005u},
        {"#  42", 0, 0x8000002Au},              // atol skips leading blanks
        {"#abc", 0, 0x80000000u},
        {"#99999999999", 0, 0xFFFFFFFFu},       // saturates at 2^31-1, whose low 31 bits read back as -1
    };
    for (const TCase& c : aCases)
    {
        CQSIDLookup out;
        // The arguments are the create flag, the end, the result and then the start; a null end
        // means zero-terminated. With length 2, "#12xyz" is cut to "#1" and gives 0x80000001.
        // Creation is off, yet numeric forms still give an id because they need no table entry.
        CQSIDLookup::FromRange(false, c.uLength ? c.pszText + c.uLength : nullptr, &out, c.pszText);
        EXPECT_EQ(out.GetValue(), c.uExpected) << c.pszText;
    }
    CQSIDLookup out;
    const char* pszHash = "##sidt_rng!!";
    // Ten bytes cover "##sidt_rng" and leave out "!!". Dropping one '#' then leaves the nine-byte
    // text "#sidt_rng".
    CQSIDLookup::FromRange(true, pszHash + 10, &out, pszHash);
    EXPECT_EQ(Text(out), "#sidt_rng");
    CQSIDLookup::FromRange(false, psz + 10, &out, psz);
    EXPECT_EQ(out, whole);
}

TEST(CQSIDTest, CompareOrdersByChecksumThenBytes)
{
    // Both texts consist of the words "sidt", "abcd" and "efgh", in a different order. The
    // checksum is a sum of words, so it comes out equal and the bytes must decide: 'a' sorts
    // before 'e' at the fifth byte.
    CQSID a("sidtabcdefgh");
    CQSID b("sidtefghabcd");
    ASSERT_EQ(a.GetNode()->m_Text.m_uChecksum, b.GetNode()->m_Text.m_uChecksum);
    uint32_t uCompares = CQSID::GetCompareCount();
    EXPECT_EQ(CQSID::Compare(a, b), -1);
    EXPECT_EQ(CQSID::Compare(b, a), 1);
    EXPECT_EQ(CQSID::Compare(a, a), 0);
    // Three calls raise the counter by two, because comparing an id with itself is answered
    // without being counted.
    EXPECT_EQ(CQSID::GetCompareCount(), uCompares + 2);

    // Checksums of 1 to 7 bytes: words, then a 16-bit word, then a byte.
    EXPECT_EQ(CQSID::TextChecksum("a", 1), 0x61u);
    EXPECT_EQ(CQSID::TextChecksum("ab", 2), 0x6261u);
    EXPECT_EQ(CQSID::TextChecksum("abc", 3), 0x6261u + 0x63u);
    // Little-endian parts: "abcd" is 0x64636261, "ef" is 0x6665 and "g" is 0x67.
    EXPECT_EQ(CQSID::TextChecksum("abcdefg", 7), 0x64636261u + 0x6665u + 0x67u);
    EXPECT_EQ(CQSID::TextChecksum("\xff\xff\xff\xff\x02\x00\x00\x00", 8), 1u);  // wraps

    CQSID small("a");  // checksum 0x61
    CQSID null;
    // The null id sorts below a text id, even one with a checksum as small as 0x61.
    EXPECT_EQ(CQSID::Compare(null, small), -1);
    EXPECT_EQ(CQSID::Compare(small, CQSID("#0")), -1);  // raw 0x80000000 is larger
    EXPECT_EQ(CQSID::Compare(CQSID("#1"), CQSID("#0")), 1);
}

// Every count of bytes past the last whole word, below and above eight bytes;
// the text sits at the very end of its buffer, so a read past it is caught
// by the sanitizer build. Values worked by hand from little-endian words.
TEST(CQSIDTest, ChecksumOfEveryTailLength)
{
    // Entry n is the checksum of the bytes 1, 2, ... n. For n = 7 that is 0x04030201 + 0x0605 +
    // 0x07 = 0x0403080D.
    const uint32_t auExpected[] = {0x0,       0x1,       0x201,     0x204,     0x4030201, 0x4030206,
                                   0x4030806, 0x403080D, 0xC0A0806, 0xC0A080F, 0xC0A120F, 0xC0A121A};
    for (size_t n = 0; n < std::size(auExpected); ++n)
    {
        std::vector<uint8_t> text(n);
        for (size_t k = 0; k < n; ++k)
            text[k] = static_cast<uint8_t>(k + 1);
        EXPECT_EQ(CQSID::TextChecksum(text.data(), n), auExpected[n]) << n;
    }
    // Words, 16-bit word and byte all wrap: 2 * 0xFFFFFFFF + 0xFFFF + 0xFF.
    const std::vector<uint8_t> ones(11, 0xFF);
    // Modulo 2^32 the two words add up to 0xFFFFFFFE; adding 0xFFFF gives 0xFFFD, and adding 0xFF
    // gives 0x100FC.
    EXPECT_EQ(CQSID::TextChecksum(ones.data(), ones.size()), 0x100FCu);
}

TEST(CQSIDTest, LengthLimitAndBoundedText)
{
    std::string max(255, 'm');
    // Replaces five characters with five, so the text keeps its 255 bytes, the longest length
    // accepted.
    max.replace(0, 5, "sidt_");
    CQSID sid(max.c_str());
    ASSERT_FALSE(sid.IsNull());
    EXPECT_EQ(Text(sid), max);
    EXPECT_EQ(sid.GetNode()->m_Text.m_uLength, 255);

    // Taken before the 256-byte attempts: a refused text must use up neither nodes nor text space,
    // whether it arrives zero-terminated or as a range.
    uint32_t uNodes = CQSID::GetNodeCount();
    uint32_t uText = CQSID::GetTextSpaceUsed();
    std::string over = max + "m";
    EXPECT_TRUE(CQSID(over.c_str()).IsNull());
    EXPECT_EQ(CQSID::InternRange(over.data(), over.data() + over.size(), true), 0);
    EXPECT_EQ(CQSID::GetNodeCount(), uNodes);
    EXPECT_EQ(CQSID::GetTextSpaceUsed(), uText);
    EXPECT_EQ(CQSID(max.c_str()), sid);

    EXPECT_EQ(Printed(sid, 8), "sidt_mm");
    EXPECT_EQ(Printed(CQSID(), 3), "NU");
    EXPECT_EQ(std::string(sid.ToText()), max);
}

TEST(CQSIDTest, PropertiesOnlyForTextIds)
{
    // An existing text id without a properties object gives null when creation is off. The null id
    // and a numeric id give null even when creation is asked for.
    CQSID sid("sidt_props");
    EXPECT_EQ(sid.GetPropertiesObject(false), nullptr);
    EXPECT_EQ(CQSID().GetPropertiesObject(true), nullptr);
    EXPECT_EQ(CQSID("#5").GetPropertiesObject(true), nullptr);
}

// Fills the table in a child process so the other tests keep theirs.
TEST(CQSIDDeathTest, TableFullGivesNullIdAndKeepsExistingIds)
{
    EXPECT_EXIT(
        {
            CQSID before("sidt_before_full");
            char acName[32];
            int i = 0;
            uint32_t uLast = 0;
            for (;; ++i)
            {
                std::snprintf(acName, sizeof(acName), "sidt_fill_%07d", i);
                CQSID sid(acName);
                // On leaving the loop, acName holds the refused name, i its number, and uLast the
                // id of name i - 1. The checks after the loop rely on all three.
                if (sid.IsNull())
                    break;
                uLast = sid.GetValue();
            }
            uint32_t uNodes = CQSID::GetNodeCount();
            uint32_t uText = CQSID::GetTextSpaceUsed();
            bool bOk = uNodes <= SID_MAX_NODES && uText <= SID_TEXT_SPACE;
            // The failed addition changed nothing; earlier ids still resolve.
            bOk = bOk && CQSID(acName, false).IsNull() && CQSID::GetNodeCount() == uNodes;
            bOk = bOk && CQSID("sidt_before_full") == before && CQSID::FromValue(uLast).GetNode() != nullptr;
            std::snprintf(acName, sizeof(acName), "sidt_fill_%07d", i - 1);
            bOk = bOk && CQSID(acName, false).GetValue() == uLast && Text(CQSID::FromValue(uLast)) == acName;
            std::exit(bOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "id table full");
}

// A range that does not fit is named in the report by its own bytes only.
TEST(CQSIDDeathTest, TableFullReportsTheRangeAlone)
{
    EXPECT_EXIT(
        {
            char acText[48];
            for (int i = 0;; ++i)
            {
                // "sidt_rng_" and seven digits make 16 bytes, so the range passed below ends just
                // before "XXXX". The expected message has the closing quote right after the
                // digits, so a report that ran on past the range would not match.
                std::snprintf(acText, sizeof(acText), "sidt_rng_%07dXXXX", i);
                if (CQSID::InternRange(acText, acText + 16, true) == 0)
                    break;
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "no id made for 'sidt_rng_[0-9]+'\n");
}

namespace
{
// Builds uCount distinct names that share many beginnings. The index is split into prefix, middle
// and number: i = 100 gives prefix 1, middle 0 and number 1, hence "unit_orc_soldier_1". The
// number goes up after each 99 combinations, and the set drops repeats.
std::vector<std::string> GameNames(size_t uCount)
{
    static const char* const apPrefix[] = {"unit_human_", "unit_orc_", "fx/explosion_", "fx/smoke_", "building_",
                                           "sound/ui/", "ui_button_", "map/tile_", "anim_walk_", "u", "b"};
    static const char* const apMiddle[] = {"soldier_", "archer_", "big", "small_", "", "tower_", "a", "ab", "abc"};
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (size_t i = 0; names.size() < uCount; ++i)
    {
        std::string s = apPrefix[i % 11];
        s += apMiddle[(i / 11) % 9];
        s += std::to_string(i / 99);
        if (seen.insert(s).second)
            names.push_back(s);
    }
    return names;
}
}  // namespace

TEST(CQSIDDeathTest, StressGameNamesInRandomOrder)
{
    // The table may already hold texts when the child starts, so these are enumerated first and
    // added to the expected result. That result comes from a std::set, so enumeration must deliver
    // the texts in ascending byte order and without duplicates.
    EXPECT_EXIT(
        {
            TEnumed before;
            CQSID::EnumNodes(Collect, &before);
            std::vector<std::string> names = GameNames(20000);
            std::mt19937 rng(20240611);
            std::shuffle(names.begin(), names.end(), rng);
            std::vector<uint32_t> ids;
            for (const std::string& s : names)
                ids.push_back(CQSID(s.c_str()).GetValue());
            bool bOk = true;
            std::set<std::string> stored;
            std::set<uint32_t> distinct;
            for (size_t i = 0; i < names.size(); ++i)
            {
                CQSID again(names[i].c_str());
                // Names refused for lack of room have ids[i] == 0 and must be refused again, while
                // accepted names must return the id they got at first.
                bOk = bOk && again.GetValue() == ids[i] && CQSIDLookup(names[i].c_str()).GetValue() == ids[i];
                if (ids[i])
                {
                    stored.insert(names[i]);
                    distinct.insert(ids[i]);
                    bOk = bOk && Text(again) == names[i];
                }
            }
            // The limits cannot hold all 20,000; most must fit before the table fills.
            bOk = bOk && distinct.size() == stored.size() && stored.size() > 2000;
            TEnumed e;
            CQSID::EnumNodes(Collect, &e);
            std::set<std::string> all(stored);
            all.insert(before.texts.begin(), before.texts.end());  // the root's empty text and earlier ids
            std::vector<std::string> expected(all.begin(), all.end());
            bOk = bOk && e.texts == expected;
            std::fprintf(stderr, "stored %zu of %zu\n", stored.size(), names.size());
            std::exit(bOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "stored");
}

namespace
{
// A text with the id it was given. The same text can occur repeatedly, and each occurrence must
// still resolve to its recorded id at the end.
struct TGiven
{
    std::string first;
    uint32_t second;
};
}  // namespace

// Short texts over a three-letter alphabet split segments at every position.
TEST(CQSIDDeathTest, RandomSplitsMatchASortedSet)
{
    EXPECT_EXIT(
        {
            std::mt19937 rng(7);
            std::set<std::string> model;
            std::vector<TGiven> given;
            bool bOk = true;
            for (int i = 0; i < 3000; ++i)
            {
                // The leading '~' lets the enumeration result be filtered down to this test's own
                // texts. Up to nine letters follow, so "~" alone occurs too.
                std::string s = "~";
                int n = static_cast<int>(rng() % 10);
                for (int k = 0; k < n; ++k)
                    s += static_cast<char>('a' + rng() % 3);
                bool bCreate = rng() % 4 != 0;
                CQSID sid(s.c_str(), bCreate);
                bool bKnown = model.count(s) != 0;
                // Null is right only for an unknown text with creation off, so this also fails if
                // the table runs out of room. About a quarter of the draws merely look up, which
                // shows that a lookup adds nothing.
                bOk = bOk && (sid.IsNull() == (!bKnown && !bCreate));
                if (bCreate)
                    model.insert(s);
                if (!sid.IsNull())
                    given.push_back({s, sid.GetValue()});
            }
            for (const auto& g : given)
                bOk = bOk && CQSIDLookup(g.first.c_str()).GetValue() == g.second && Text(CQSID::FromValue(g.second)) == g.first;
            TEnumed e;
            CQSID::EnumNodes(Collect, &e);
            std::vector<std::string> rs;
            for (const std::string& s : e.texts)
                if (!s.empty() && s[0] == '~')
                    rs.push_back(s);
            bOk = bOk && rs == std::vector<std::string>(model.begin(), model.end());
            bOk = bOk && std::is_sorted(e.texts.begin(), e.texts.end());
            std::exit(bOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CQSIDTest, EnumerationStopsWhenTheCallbackSaysSo)
{
    CQSID("sidt_enum1");
    CQSID("sidt_enum2");
    int nCalls = 0;
    // The counter is raised before the comparison: the first call sees 1 and goes on, the second
    // sees 2 and returns false. A third call would make nCalls 3.
    CQSID::EnumNodes([](uint16_t, const char*, void* p) { return ++*static_cast<int*>(p) < 2; }, &nCalls);
    EXPECT_EQ(nCalls, 2);
}

TEST(CQSIDDeathTest, StatisticsReportCountsRootNodesAndTopUses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the trace switch
    // Set before EXPECT_EXIT so that the child process inherits it, and removed afterwards so that
    // later tests run without it. The use counts are assigned directly in the child, which makes
    // the expected list exact: 9 comes first although it was created second, and the two entries
    // with 3 follow as low, then tie.
    setenv("QUANDOR_DEBUG_TRACE", "1", 1);
    EXPECT_EXIT(
        {
            CQSID low("sidt_use_low");
            CQSID high("sidt_use_high");
            CQSID tie("sidt_use_tie");
            CQSID("sidt_use_none");
            low.GetNode()->m_Text.m_uUseCount = 3;
            high.GetNode()->m_Text.m_uUseCount = 9;
            tie.GetNode()->m_Text.m_uUseCount = 3;
            CQSID::PrintStatistics();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "tree nodes: [0-9]+/32768.*Top 10 CQSIDs:\n  'sidt_use_high': 9\n  'sidt_use_low': 3\n  'sidt_use_tie': 3\n");
    unsetenv("QUANDOR_DEBUG_TRACE");
}
