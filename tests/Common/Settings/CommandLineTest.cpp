/*
 * Checks the round trip of a command line: arguments are joined into one string, and that string
 * is split and read again for the start map, the local folder and the net game option. A table of
 * cases drives one parameterised test, in which JoinArgs builds the line and a CCommandLine made
 * from it must give back both the options and the original arguments. Two plain tests then pass
 * lines straight to the class, for the exact match of tool modes and for the quoting rules.
 */
#include "Src/Common/Settings/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One command line with what it should join to and what should be read from it. An empty string
// stands for "no map" or "no folder".
struct TLineCase
{
    const char* pszName;
    std::vector<const char*> argv;  // argv[1..]
    const char* pszJoined;
    const char* pszStartMap;
    const char* pszLocalDir;
    bool bNetGame;
};

// Found by the test library through the argument's type, so a failing case is shown by name and
// not as raw bytes.
void PrintTo(const TLineCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class CommandLineCases : public ::testing::TestWithParam<TLineCase>
{
};

std::string JoinArgs(const std::vector<const char*>& args)
{
    // Join expects a program name in front, as main receives it, and leaves it out of the result:
    // {"desert"} joins to "desert".
    std::vector<const char*> argv = {"quandor"};
    argv.insert(argv.end(), args.begin(), args.end());
    return CCommandLine::Join(int(argv.size()), argv.data()).GetText();
}
}

TEST_P(CommandLineCases, JoinsAndReadsTheOptions)
{
    const TLineCase& c = GetParam();
    const std::string strJoined = JoinArgs(c.argv);
    EXPECT_EQ(strJoined, c.pszJoined);
    const CCommandLine line(strJoined.c_str());
    EXPECT_STREQ(line.GetStartMapName().GetText(), c.pszStartMap);
    EXPECT_STREQ(line.GetLocalDirOption().GetText(), c.pszLocalDir);
    EXPECT_EQ(line.IsNetGame(), c.bNetGame);
    // Splitting the joined line gives the arguments back.
    ASSERT_EQ(line.GetArgs().size(), c.argv.size());
    // Compares the text, since blanks and empty arguments survive only if Join quoted them and
    // Split took the quotes off again.
    for (size_t i = 0; i < c.argv.size(); ++i)
        EXPECT_STREQ(line.GetArgs()[i].GetText(), c.argv[i]);
}

// The start map is the first argument that is neither empty nor an option: "-local_dir /srv/q
// netgame -x jungle" passes over the folder with its value, "netgame" and "-x", and takes
// "jungle". A bare name gets DATA/maps/temp/ in front, a full path stays as it is. The net game
// option is found anywhere in the line, even inside "mynetgamemap".
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineCases,
    ::testing::Values(
        TLineCase {"Empty", {}, "", "", "", false},
        TLineCase {"BareNameIsATempMap", {"desert"}, "desert", "DATA/maps/temp/desert", "", false},
        TLineCase {"ToolWordWithBlankIsAMapName", {"precompileshaders "}, "\"precompileshaders \"",
                   "DATA/maps/temp/precompileshaders ", "", false},
        TLineCase {"PathWithBackslashStaysWhole", {"C:\\maps\\my map.map"}, "\"C:\\maps\\my map.map\"",
                   "C:\\maps\\my map.map", "", false},
        TLineCase {"LocalDirGetsASeparator", {"-local_dir", "/srv/q"}, "-local_dir /srv/q", "", "/srv/q/", false},
        TLineCase {"LocalDirKeepsItsSeparator", {"-local_dir", "/srv/q/"}, "-local_dir /srv/q/", "", "/srv/q/",
                   false},
        TLineCase {"LocalDirKeepsABackslash", {"-local_dir", "C:\\q\\"}, "-local_dir C:\\q\\", "", "C:\\q\\", false},
        TLineCase {"LocalDirWithNothingIsNone", {"-local_dir"}, "-local_dir", "", "", false},
        TLineCase {"LocalDirWithBlanks", {"-local_dir", "/home/a b/q"}, "-local_dir \"/home/a b/q\"", "",
                   "/home/a b/q/", false},
        TLineCase {"OptionsBeforeTheMap", {"-local_dir", "/srv/q", "netgame", "-x", "jungle"},
                   "-local_dir /srv/q netgame -x jungle", "DATA/maps/temp/jungle", "/srv/q/", true},
        TLineCase {"NetgameInsideAWord", {"mynetgamemap"}, "mynetgamemap", "DATA/maps/temp/mynetgamemap", "", true},
        TLineCase {"EmptyArgumentIsNoMap", {"", "snow"}, "\"\" snow", "DATA/maps/temp/snow", "", false}),
    [](const ::testing::TestParamInfo<TLineCase>& info) { return std::string(info.param.pszName); });

TEST(CommandLine, ToolModesNeedTheWholeLine)
{
    EXPECT_TRUE(CCommandLine("precompileshaders").IsWholeLine("precompileshaders"));
    EXPECT_TRUE(CCommandLine("fullprecompileshaders").IsWholeLine("fullprecompileshaders"));
    // The comparison is exact: a blank at either end, other capitals or a longer word that
    // contains the mode all fail.
    EXPECT_FALSE(CCommandLine("precompileshaders ").IsWholeLine("precompileshaders"));
    EXPECT_FALSE(CCommandLine(" precompileshaders").IsWholeLine("precompileshaders"));
    EXPECT_FALSE(CCommandLine("PrecompileShaders").IsWholeLine("precompileshaders"));
    EXPECT_FALSE(CCommandLine("fullprecompileshaders").IsWholeLine("precompileshaders"));
}

TEST(CommandLine, QuotesGroupBlanksAndAreDropped)
{
    // A quote inside a word toggles quoting there too.
    EXPECT_STREQ(CCommandLine("a\"b c\"d").GetStartMapName().GetText(), "DATA/maps/temp/ab cd");
    CCommandLine::TArgList args;
    // Tabs separate as blanks do, and runs of them at the start, middle or end add no empty
    // arguments.
    CCommandLine::Split("  one\t\"two three\"   four  ", args);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_STREQ(args[1].GetText(), "two three");
    // The same list is used again and ends up with one entry, so Split replaces its contents. A
    // quote left open runs to the end of the line.
    CCommandLine::Split("\"unclosed and more", args);
    ASSERT_EQ(args.size(), 1u);
    EXPECT_STREQ(args[0].GetText(), "unclosed and more");
}
