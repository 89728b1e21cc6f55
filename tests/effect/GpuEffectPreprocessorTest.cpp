/*
 * Runs the effect preprocessor over small in-memory sources and checks the text, error messages,
 * include traffic and line map that come back. Preprocess gives each run a new preprocessor and
 * returns the success flag and the outputs together, and Lines squeezes the text so that spacing
 * and blank lines do not matter to the tables. The line positions that Lines throws away are
 * checked through the source map instead.
 */
#include <gtest/gtest.h>

#include "platform/effect/GpuEffect.h"
#include "platform/effect/GpuEffectPreprocessor.h"
#include "tests/effect/EffectTestFiles.h"

namespace
{
// Non-empty output lines joined with '|', runs of spaces made one.
std::string Lines(const std::string& kText)
{
    std::string kOut;
    std::string kLine;
    auto Flush = [&]() {
        std::string kClean;
        for (char c : kLine)
        {
            if (c == ' ' || c == '\t')
            {
                // Leading blanks are dropped because kClean is still empty, and later blanks of a
                // run because the first one is already at the back.
                if (!kClean.empty() && kClean.back() != ' ')
                    kClean += ' ';
                continue;
            }
            kClean += c;
        }
        while (!kClean.empty() && kClean.back() == ' ')
            kClean.pop_back();
        if (!kClean.empty())
            kOut += (kOut.empty() ? "" : "|") + kClean;
        kLine.clear();
    };
    for (char c : kText)
    {
        if (c == '\n')
            Flush();
        else
            kLine += c;
    }
    // The last line may lack a newline, so it is flushed by hand; after a final newline kLine is
    // empty and nothing is added.
    Flush();
    return kOut;
}

struct Preprocessed
{
    bool bOk = false;
    std::string kOut;
    std::string kErrors;
    GpuEffectSourceMap kMap;
};

Preprocessed Preprocess(const std::string& kSource, const GpuEffectMacro* pMacros = nullptr,
               GpuEffectInclude* pInclude = nullptr)
{
    Preprocessed k;
    GpuEffectPreprocessor kPreprocessor;
    // The name "memory" stands for the top-level source in the map and in error texts, as in
    // memory(1).
    k.bOk = kPreprocessor.Run(kSource.data(), kSource.size(), "memory", pMacros, pInclude, k.kOut, k.kMap,
                              k.kErrors);
    return k;
}
} // namespace

TEST(GpuEffectPreprocessor, DirectivesAndMacrosGiveTheExpectedText)
{
    // The null pair ends the list, since no count is passed. M is 2, so the case with `M > 1`
    // takes its #elif, and the one with `M == 1` falls through to #else.
    const GpuEffectMacro akMacros[] = {{"M", "2"}, {"VALUE", "42"}, {nullptr, nullptr}};
    struct Case
    {
        const char* pcSource;
        const char* pcExpected;
    };
    // Some rows pin finer rules: TWICE may use SQ before SQ is defined, because bodies expand at
    // the point of use; X does not expand again inside its own body; F without parentheses stays
    // plain text.
    const Case akCases[] = {
        {"#define A 1\nA + A", "1 + 1"},
        {"#define SQ(x) ((x)*(x))\nSQ(a+1)", "((a+1)*(a+1))"},
        {"#define TWICE(x) SQ(x) + SQ(x)\n#define SQ(x) x*x\nTWICE(b)", "b*b + b*b"},
        {"#define X X + 1\nX", "X + 1"},
        {"#define A 1\n#undef A\nA", "A"},
        {"#define F(a) a\nF", "F"},
        {"#if (2 + 3) * 2 == 10 && !0\nyes\n#else\nno\n#endif", "yes"},
        {"#if 0x10 == 16 && 7 % 4 == 3 && (1 << 4) == 16 && -1 < 0\nh\n#endif", "h"},
        {"#if 0\n#if 1\nin\n#endif\n#else\nout\n#endif", "out"},
        {"#ifdef NOPE\na\n#elif defined(M) && M > 1\nb\n#else\nc\n#endif", "b"},
        {"#ifndef M\na\n#elif M == 1\nb\n#else\nc\n#endif", "c"},
        {"#if defined NOPE || UNDEFINED_NAME\nx\n#endif\ny", "y"},
        {"VALUE", "42"},
        {"#define LONG 1 + \\\n 2\nLONG", "1 + 2"},
        {"a /* x \n y */ b // c\nd", "a|b|d"},
        {"#define S(x) #x\n#define C(a, b) a##b\nS(hi) C(fo, o)", "\"hi\" foo"},
        {"#define V(...) f(__VA_ARGS__)\nV(1, 2)", "f(1, 2)"},
        {"#pragma warning(disable: 1)\nok", "ok"},
        {"#define A 1\n\"A // not a comment\" A", "\"A // not a comment\" 1"},
        {"#define P(x) x\nP((1, 2))", "(1, 2)"},
    };
    for (const Case& k : akCases)
    {
        const Preprocessed kRun = Preprocess(k.pcSource, akMacros);
        EXPECT_TRUE(kRun.bOk) << k.pcSource << "\n" << kRun.kErrors;
        EXPECT_EQ(Lines(kRun.kOut), k.pcExpected) << k.pcSource;
    }
}

TEST(GpuEffectPreprocessor, IncludesGoThroughTheHandlerInBothForms)
{
    TestEffectInclude kInclude;
    kInclude.kFiles["a.fxh"] = "#define A 1\n";
    kInclude.kFiles["b.fxh"] = "#include \"a.fxh\"\n#define B A + 1\n";
    const Preprocessed kRun = Preprocess("#include \"b.fxh\"\n#include <a.fxh>\nA B", nullptr, &kInclude);
    ASSERT_TRUE(kRun.bOk) << kRun.kErrors;
    EXPECT_EQ(Lines(kRun.kOut), "1 1 + 1");
    // The first character records the form of the directive, quote or angle bracket. The quoted
    // a.fxh comes before the bracketed one because b.fxh pulls it in first.
    const std::vector<std::string> kExpected = {"\"b.fxh", "\"a.fxh", "<a.fxh"};
    EXPECT_EQ(kInclude.kOpened, kExpected);
    EXPECT_EQ(kInclude.iOpen, 0);
}

TEST(GpuEffectPreprocessor, OutputLinesMapBackToFilesAndLines)
{
    TestEffectInclude kInclude;
    kInclude.kFiles["x.fxh"] = "c\nd\n";
    const Preprocessed kRun = Preprocess("a\n#include \"x.fxh\"\n#define L \\\n  long\nb", nullptr, &kInclude);
    ASSERT_TRUE(kRun.bOk) << kRun.kErrors;
    // The include's lines come before the line of its directive.
    EXPECT_EQ(kRun.kMap.Where(1), "memory(1)");
    EXPECT_EQ(kRun.kMap.Where(2), "x.fxh(1)");
    EXPECT_EQ(kRun.kMap.Where(3), "x.fxh(2)");
    EXPECT_EQ(kRun.kMap.Where(4), "memory(2)");
    // The continued #define keeps two lines.
    EXPECT_EQ(kRun.kMap.Where(5), "memory(3)");
    EXPECT_EQ(kRun.kMap.Where(6), "memory(4)");
    EXPECT_EQ(kRun.kMap.Where(7), "memory(5)");
    size_t uLines = 0;
    for (char c : kRun.kOut)
        uLines += c == '\n';
    // Compares the totals as well, so that an output line without a map entry shows up even past
    // the seven looked up above.
    EXPECT_EQ(uLines, kRun.kMap.kLines.size());
}

TEST(GpuEffectPreprocessor, FaultsGiveErrorTextsWithFileAndLine)
{
    TestEffectInclude kInclude;
    // This file includes itself, so only the depth limit ends it, and the error must name loop.fxh
    // and not the top-level source.
    kInclude.kFiles["loop.fxh"] = "#include \"loop.fxh\"\n";
    kInclude.kFiles["bad.fxh"] = "ok\n#error inner fault\n";
    struct Case
    {
        const char* pcSource;
        const char* pcError;
    };
    const Case akCases[] = {
        {"\n#error stop here", "memory(2): error: #error stop here"},
        {"#if 1\nx", "unterminated #if"},
        {"#endif", "memory(1): error: #endif without #if"},
        {"#if 1\n#else\n#else\n#endif", "#else after #else"},
        {"#include \"none.fxh\"", "memory(1): error: cannot open include file 'none.fxh'"},
        {"#include \"loop.fxh\"", "loop.fxh(1): error: #include nested too deeply"},
        {"a\n#include \"bad.fxh\"", "bad.fxh(2): error: #error inner fault"},
        {"#include nothing", "#include expects"},
        {"x /* open", "unterminated comment"},
        {"#if 1/0\n#endif", "division by zero"},
        {"#if 1 +\n#endif", "missing value"},
        {"#foo", "unknown directive #foo"},
        {"#define F(a) a\nF(1, 2)", "macro 'F' expects 1 arguments"},
        {"#define F(a) a\nF(1", "unterminated argument list"},
        {"#define 1A", "#define needs a macro name"},
    };
    for (const Case& k : akCases)
    {
        const Preprocessed kRun = Preprocess(k.pcSource, nullptr, &kInclude);
        EXPECT_FALSE(kRun.bOk) << k.pcSource;
        EXPECT_NE(kRun.kErrors.find(k.pcError), std::string::npos) << k.pcSource << "\n" << kRun.kErrors;
    }
    EXPECT_EQ(kInclude.iOpen, 0);
    const Preprocessed kNoHandler = Preprocess("#include \"a.fxh\"");
    EXPECT_FALSE(kNoHandler.bOk);
    EXPECT_NE(kNoHandler.kErrors.find("no include handler"), std::string::npos);
}

TEST(GpuEffectPreprocessor, RunawayMacrosAreBounded)
{
    // Each level doubles the text: stopped by the output bound, not memory.
    std::string kSource = "#define A0 x x x x x x x x x x x x x x x x\n";
    // Each of A1 to A11 names the level below four times, so A11 stands for 4^11 = 4,194,304
    // copies of A0's sixteen x's, about 67 million in all. The source itself stays tiny, so the
    // bound has to act during expansion.
    for (int i = 1; i < 12; ++i)
        kSource += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) +
                   " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
    kSource += "A11\n";
    const Preprocessed kRun = Preprocess(kSource);
    EXPECT_FALSE(kRun.bOk);
    EXPECT_NE(kRun.kErrors.find("too large"), std::string::npos) << kRun.kErrors;
}
