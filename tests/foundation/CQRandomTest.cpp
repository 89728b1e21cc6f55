#include "library/foundation/CQRandom.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
// A generator that hands out a fixed list of values and counts its draws.
class ScriptedRandom : public CQRandom
{
public:
    explicit ScriptedRandom(std::vector<uint32_t> values) : m_Values(std::move(values)) {}
    uint32_t Next() override { return m_Values[m_uDraws++ % m_Values.size()]; }
    uint32_t Max() override { return 0xFFFFFFFFu; }

    std::vector<uint32_t> m_Values;
    size_t m_uDraws = 0;
};

// std::mt19937 holding the state that the early seeding gives (each word the
// previous one times 69069), about to regenerate.
std::mt19937 ReferenceWithEarlySeeding(uint32_t uSeed)
{
    std::stringstream state;
    uint32_t uWord = uSeed;
    for (int i = 0; i < 624; ++i)
    {
        state << uWord << ' ';
        uWord *= 69069u;
    }
    state << 624;
    std::mt19937 reference;
    state >> reference;
    return reference;
}

void SetState(CQVarList& list, const uint32_t* puWords, int iIndex)
{
    ASSERT_TRUE(list.SetMem(puWords, CQSID("vector")));
    list.SetInt(CQSID("index"), iIndex);
    list.SetInt(CQSID("mag01a"), 0);
    list.SetInt(CQSID("mag01b"), static_cast<int>(0x9908B0DFu));
}
}

TEST(CQRandomTest, ClassicGeneratorFollowsTheFormula)
{
    // Seed 1: 1 * 214013 + 2531011 = 2745024, bits 16..30 give 41; then
    // 2745024 * 214013 + 2531011 = 0xC823F683 (mod 2^32), bits 16..30 give 18467.
    const uint32_t auExpected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    CQRandom random;
    random.Seed(1);
    EXPECT_EQ(random.GetSeed(), 1u);
    for (uint32_t uExpected : auExpected)
        EXPECT_EQ(random.Next(), uExpected);
    EXPECT_EQ(random.Max(), 32767u);

    // A fresh thread's state starts as if seeded with 1.
    uint32_t uFirst = 0;
    std::thread([&] { uFirst = QRand(); }).join();
    EXPECT_EQ(uFirst, 41u);

    // Seed 0: the state becomes 2531011 = 0x269EC3, bits 16..30 give 38.
    QSRand(0);
    EXPECT_EQ(QRand(), 38u);
    // Bit 31 of the state is dropped: 0x80000000 * 214013 wraps to 0x80000000.
    QSRand(0x80000000u);
    EXPECT_EQ(QRand(), 38u);

    CQVarList list;
    EXPECT_FALSE(random.SaveState(list));
    EXPECT_FALSE(random.LoadState(list));
}

TEST(CQRandomTest, TwisterMatchesReferenceSequence)
{
    for (uint32_t uSeed : {4357u, 1u, 0xDEADBEEFu})
    {
        std::mt19937 reference = ReferenceWithEarlySeeding(uSeed);
        CQMTRandom random;
        random.Seed(uSeed);
        EXPECT_EQ(random.GetSeed(), uSeed);
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ(random.Next(), reference()) << "seed " << uSeed << " draw " << i;
    }
    CQMTRandom random;
    EXPECT_EQ(random.Max(), 0xFFFFFFFFu);
}

TEST(CQRandomTest, TwisterGenerationStepMatchesPublishedCheckValue)
{
    // The standard's check: the 10000th output of mt19937 seeded 5489 is
    // 4123659995. Its state goes in through LoadState.
    std::mt19937 standard(5489u);
    std::stringstream text;
    text << standard;
    std::vector<uint32_t> words(624);
    for (uint32_t& uWord : words)
        text >> uWord;
    CQVarList list;
    SetState(list, words.data(), 624);
    CQMTRandom random;
    ASSERT_TRUE(random.LoadState(list));
    uint32_t uValue = 0;
    for (int i = 0; i < 10000; ++i)
        uValue = random.Next();
    EXPECT_EQ(uValue, 4123659995u);
}

TEST(CQRandomTest, SavedStateContinuesTheSequence)
{
    CQMTRandom original;
    original.Seed(4357);
    for (int i = 0; i < 100; ++i)
        original.Next();
    CQVarList saved;
    ASSERT_TRUE(original.SaveState(saved));
    int iIndex = -1;
    ASSERT_TRUE(saved.GetInt(CQSID("index"), iIndex));
    EXPECT_EQ(iIndex, 100);

    CQMTRandom restored;
    restored.Seed(99);
    ASSERT_TRUE(restored.LoadState(saved));
    // Past a regeneration of the state as well.
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(restored.Next(), original.Next()) << "draw " << i;
}

TEST(CQRandomTest, IncompleteSavedStateIsRefused)
{
    CQMTRandom source;
    source.Seed(4357);
    CQVarList complete;
    ASSERT_TRUE(source.SaveState(complete));

    CQVarList missingIndex;
    mem block;
    ASSERT_TRUE(complete.GetVar(CQSID("vector"), block));
    missingIndex.SetVar(CQSID("vector"), block);
    missingIndex.SetInt(CQSID("mag01a"), 0);
    missingIndex.SetInt(CQSID("mag01b"), static_cast<int>(0x9908B0DFu));

    CQVarList shortBlock;
    SetState(shortBlock, std::vector<uint32_t>(624, 7u).data(), 0);
    uint8_t abBytes[16] = {};
    mem small;
    ASSERT_TRUE(small.SetData(abBytes, sizeof(abBytes)));
    shortBlock.SetVar(CQSID("vector"), small);

    for (CQVarList* pBad : {&missingIndex, &shortBlock})
    {
        CQMTRandom random;
        random.Seed(1);
        CQMTRandom twin;
        twin.Seed(1);
        EXPECT_FALSE(random.LoadState(*pBad));
        // Nothing of the refused state was taken.
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ(random.Next(), twin.Next());
    }
}

TEST(CQRandomTest, RandomRange)
{
    ScriptedRandom same({1234});
    EXPECT_EQ(RandomRange(5, same, 5), 5u);
    EXPECT_EQ(same.m_uDraws, 0u);

    struct Case
    {
        uint32_t uDraw, uLow, uHigh, uExpected;
    };
    const Case aCases[] = {
        {17, 10, 14, 12},                         // 10 + 17 % 5
        {4, 10, 14, 14},                          // top of the range reachable
        {0xFFFFFFFFu, 0, 9, 5},                   // unsigned modulo
        {3, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {123456789u, 0, 0xFFFFFFFFu, 123456789u},  // whole range: span wraps to 0
        {7, 2, 0xFFFFFFFFu, 9},
    };
    for (const Case& c : aCases)
    {
        ScriptedRandom random({c.uDraw});
        EXPECT_EQ(RandomRange(c.uHigh, random, c.uLow), c.uExpected) << c.uDraw << " in " << c.uLow << ".." << c.uHigh;
        EXPECT_EQ(random.m_uDraws, 1u);
    }
}

// Expected values are worked by hand (the double precision cases in Python's
// double, then rounded to binary32).
TEST(CQRandomTest, RandomFloatAndRangeF)
{
    struct Case
    {
        const char* pszName;
        bool bRangeF;
        uint32_t uDraw;
        float fLow, fHigh, fExpected;
    };
    const Case aCases[] = {
        {"float half", false, 0x80000000u, 0.0f, 10.0f, 5.0f},
        {"float zero draw", false, 0u, -3.0f, 5.0f, -3.0f},
        // 0xFFFFFFFF rounds to 2^32, so the largest draw reaches high.
        {"float largest draw", false, 0xFFFFFFFFu, 1.0f, 2.0f, 2.0f},
        {"float quarter, reversed", false, 0x40000000u, 8.0f, 0.0f, 6.0f},
        // Worked in double and rounded once (a binary32 chain of the same
        // steps ends one unit lower: 0x3BBB13A0, 0x406EA8E0).
        {"float double precision, small draw", false, 0x01762741u, 0.0f, 1.0f, std::bit_cast<float>(0x3BBB13A1u)},
        {"float double precision, (-3, 5)", false, 0xD7547080u, -3.0f, 5.0f, std::bit_cast<float>(0x406EA8E1u)},
        {"rangef half", true, 500000u, 2.0f, 4.0f, 3.0f},
        {"rangef wraps at 1000001", true, 1000001u, 2.0f, 4.0f, 2.0f},
        {"rangef top", true, 1000000u + 1000001u, -1.0f, 1.0f, 1.0f},
        // 1 / 1000000 is not exact: 0x358637BD, times a span of 1.
        {"rangef smallest step", true, 1u, 0.0f, 1.0f, std::bit_cast<float>(0x358637BDu)},
        {"rangef (0, 1) with 1000000 is exactly 1", true, 1000000u, 0.0f, 1.0f, 1.0f},
        {"rangef (0, 1) with 1000001 is 0", true, 1000001u, 0.0f, 1.0f, 0.0f},
        {"rangef (-3, 5) with 500000 is 1", true, 500000u, -3.0f, 5.0f, 1.0f},
    };
    for (const Case& c : aCases)
    {
        ScriptedRandom random({c.uDraw});
        const float fGot = c.bRangeF ? RandomRangeF(random, c.fLow, c.fHigh) : RandomFloat(random, c.fLow, c.fHigh);
        EXPECT_EQ(std::bit_cast<uint32_t>(fGot), std::bit_cast<uint32_t>(c.fExpected)) << c.pszName;
        EXPECT_EQ(random.m_uDraws, 1u) << c.pszName;
    }
    ScriptedRandom random({7u});
    EXPECT_EQ(RandomFloat(random, 2.5f, 2.5f), 2.5f);
    EXPECT_EQ(RandomRangeF(random, -1.0f, -1.0f), -1.0f);
    EXPECT_EQ(random.m_uDraws, 0u);
}
