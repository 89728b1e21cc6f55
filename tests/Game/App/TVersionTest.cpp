/*
 * Checks how version numbers are read from text, compared, printed, cleared and loaded from a
 * settings section. A table of texts goes through the parser, while the other tests mostly build
 * their versions field by field. The load test writes to the one version the whole process shares
 * and leaves it zeroed.
 */
#include "Src/Game/Data/TVersion.h"

#include <gtest/gtest.h>

#include <string>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
struct TParseCase
{
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* pszName;
    const char* pszText;
    // Major, minor, patch, build, distribution. The last is 0 in every case, as text does not set
    // it.
    uint32_t auFields[5];
};

// GoogleTest finds this by argument type, so it must stay in the namespace of TParseCase.
void PrintTo(const TParseCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class VersionParse : public ::testing::TestWithParam<TParseCase>
{
};

TVersion Make(uint32_t uMajor, uint32_t uMinor, uint32_t uPatch, uint32_t uBuild, uint32_t uDistro)
{
    TVersion v;
    v.m_uMajor = uMajor;
    v.m_uMinor = uMinor;
    v.m_uPatch = uPatch;
    v.m_uBuild = uBuild;
    v.m_uDistro = uDistro;
    return v;
}
}

TEST_P(VersionParse, ReadsUpToFourParts)
{
    const TParseCase& c = GetParam();
    const TVersion v = ParseVersion(c.pszText);
    EXPECT_EQ(v.m_uMajor, c.auFields[0]);
    EXPECT_EQ(v.m_uMinor, c.auFields[1]);
    EXPECT_EQ(v.m_uPatch, c.auFields[2]);
    EXPECT_EQ(v.m_uBuild, c.auFields[3]);
    EXPECT_EQ(v.m_uDistro, c.auFields[4]);
}

// In " 3x.+7.9z" the blank is skipped, 3 ends at the x, +7 reads as 7 and 9 ends at the z. "-1"
// wraps to 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionParse,
    ::testing::Values(TParseCase {"TwoParts", "1.4", {1, 4, 0, 0, 0}},
                      TParseCase {"FifthPartIgnored", "2.0.3.17.9", {2, 0, 3, 17, 0}},
                      TParseCase {"Empty", "", {0, 0, 0, 0, 0}},
                      TParseCase {"Missing", nullptr, {0, 0, 0, 0, 0}},
                      TParseCase {"NegativeIsLargest", "-1", {0xFFFFFFFFu, 0, 0, 0, 0}},
                      TParseCase {"AtolStopsAtTheFirstNonDigit", " 3x.+7.9z", {3, 7, 9, 0, 0}},
                      TParseCase {"NoDigitsGiveZero", "a..5", {0, 0, 5, 0, 0}}),
    [](const ::testing::TestParamInfo<TParseCase>& info) { return std::string(info.param.pszName); });

// Versions that differ only in distribution are unordered: neither is less, yet they are not
// equal, so less-or-equal fails both ways.
TEST(Version, DistributionCountsForEqualityOnly)
{
    const TVersion a = Make(1, 2, 3, 4, 5);
    const TVersion b = Make(1, 2, 3, 4, 0);
    EXPECT_FALSE(VersionEquals(a, b));
    EXPECT_FALSE(VersionLess(a, b));
    EXPECT_FALSE(VersionLess(b, a));
    EXPECT_FALSE(VersionGreater(a, b));
    EXPECT_FALSE(VersionLessOrEqual(a, b));
    EXPECT_FALSE(VersionLessOrEqual(b, a));
    EXPECT_TRUE(VersionLessOrEqual(a, a));
    EXPECT_TRUE(IsVersionSet(b));
    EXPECT_FALSE(IsVersionSet(Make(0, 0, 0, 0, 5)));
}

TEST(Version, ComparesMajorFirstAndUnsigned)
{
    EXPECT_TRUE(VersionLess(Make(1, 9, 9, 9, 0), Make(2, 0, 0, 0, 0)));
    EXPECT_TRUE(VersionLess(Make(1, 2, 3, 4, 0), Make(1, 2, 3, 5, 0)));
    EXPECT_TRUE(VersionGreater(Make(1, 3, 0, 0, 0), Make(1, 2, 9, 9, 0)));
    // A part parsed from -1 is larger than any positive part.
    EXPECT_TRUE(VersionGreater(ParseVersion("-1"), ParseVersion("4000000000")));
    // The minor parts are 4 and 4294967295; a signed comparison would turn the result round.
    EXPECT_TRUE(VersionLess(ParseVersion("1.4"), ParseVersion("1.-1")));
}

TEST(Version, FormatShowsThreeParts)
{
    EXPECT_STREQ(FormatVersion(Make(1, 2, 3, 4, 5)).GetText(), "1.2.3");
    EXPECT_STREQ(FormatVersion(TVersion()).GetText(), "0.0.0");
    TVersion v = Make(7, 7, 7, 7, 7);
    ClearVersion(v);
    // Equality includes the distribution, so this shows that clearing resets all five fields.
    EXPECT_TRUE(VersionEquals(v, TVersion()));
}

TEST(Version, LoadReadsTheSectionAndZeroesWhatIsMissing)
{
    CQVarList* pSection = new CQVarList;
    pSection->AddRef();
    pSection->SetVar(CQSID("major"), int_(0));
    pSection->SetVar(CQSID("minor"), int_(1));
    pSection->SetVar(CQSID("build"), int_(12));
    // Nines beforehand show that the absent patch and distribution are set to 0, not left alone.
    GetGameVersion() = Make(9, 9, 9, 9, 9);
    LoadVersion(pSection);
    EXPECT_TRUE(VersionEquals(GetGameVersion(), Make(0, 1, 0, 12, 0)));
    LoadVersion(nullptr);
    EXPECT_TRUE(VersionEquals(GetGameVersion(), TVersion()));
    pSection->Release();
}
