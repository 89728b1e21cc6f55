/*
 * Checks a printf-style text engine, in narrow and wide form, against the C library where a format
 * is standard and against fixed text where the engine has its own dialect. Formatting is tested as
 * two passes: a bound computed from the format and its arguments, then the formatting itself,
 * whose returned length the bound must cover. The string class runs beside the plain buffer
 * functions, so a bound that is too small would show as differing text. The closing tests send
 * formats through the log, message box and debug output functions.
 */
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "library/foundation/CQFormat.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"
#include "platform/os/OSConsole.h"
#include "platform/os/OSDebug.h"

namespace
{
// Lets tests pass plain arguments to the va_list function. The list is used up by the call, so
// formatting the same arguments afterwards takes a separate call with a list of its own.
int Bound(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int iBound = FormatBoundV(pszFormat, args);
    va_end(args);
    return iBound;
}

int BoundW(const char16_t* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int iBound = FormatBoundVW(pszFormat, args);
    va_end(args);
    return iBound;
}

// Our engine against glibc for a standard format string; the string
// formatter's first pass must cover the output and its result must match.
template <class... A>
void ExpectLikeC(const char* pszFormat, A... args)
{
    // The longest text compared here comes from %.400f with DBL_MAX: 309 digits, the point and 400
    // decimals make 710 characters, so neither buffer cuts its output.
    static char s_acOurs[4096], s_acTheirs[4096];
    int iOurs = FormatText(s_acOurs, sizeof(s_acOurs), pszFormat, args...);
    int iTheirs = snprintf(s_acTheirs, sizeof(s_acTheirs), pszFormat, args...);
    EXPECT_EQ(iOurs, iTheirs) << pszFormat;
    EXPECT_STREQ(s_acOurs, s_acTheirs) << pszFormat;
    // The bound may be larger than the text but not smaller.
    EXPECT_GE(Bound(pszFormat, args...), iOurs) << pszFormat;
    CQString s;
    s.Format(pszFormat, args...);
    EXPECT_STREQ(s.GetText(), s_acOurs) << pszFormat;
}

// The buffer limits the result to 511 characters, and a longer text would be cut without notice
// because the returned length is dropped.
std::string Narrow(const char* pszFormat, ...)
{
    char acBuffer[512];
    va_list args;
    va_start(args, pszFormat);
    FormatTextV(acBuffer, sizeof(acBuffer), pszFormat, args);
    va_end(args);
    return acBuffer;
}

// The bits are read as an IEEE single: 0x3FC00000 has a zero exponent after the bias and a
// fraction of one half, which gives 1.5.
TFixp Fixp(uint32_t uBits)
{
    return FixpFromBits(uBits);
}
}

TEST(CQFormat, IntegersMatchC)
{
    const char* apszFormats[] = {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%+ d", "%.3d", "%.0d",
                                 "%8.3d", "%-+8.3d|", "%08.3d", "%u", "%x", "%#x", "%X", "%#X", "%#08x",
                                 "%o", "%#o", "%#.0o", "%#5o", "%hd", "%hu", "%hx", "[%-#10X]"};
    // INT_MIN is included because its magnitude does not fit an int, and 0 because a precision of
    // zero then prints no digits, except that %#.0o still prints one 0.
    const int aiValues[] = {0, 1, -1, 42, -42, 70000, INT_MIN, INT_MAX};
    for (const char* pszFormat : apszFormats)
        for (int iValue : aiValues)
            ExpectLikeC(pszFormat, iValue);

    // The %ld, %lu and %lX cases receive long long values, so they rely on a platform where long
    // has 64 bits.
    const char* apsz64[] = {"%lld", "%llu", "%llx", "%ld", "%lu", "%lX", "%+20lld", "%.25lld", "%#llo"};
    const long long aiValues64[] = {0, -1, LLONG_MIN, LLONG_MAX, 1234567890123LL};
    for (const char* pszFormat : apsz64)
        for (long long iValue : aiValues64)
            ExpectLikeC(pszFormat, iValue);

    // A negative width argument means left alignment, so -6 pads 12 with four spaces on its right.
    // A negative precision counts as no precision, so -3 prints a plain 7.
    ExpectLikeC("%*d|%-*d|%*d", 6, 12, 6, 12, -6, 12);
    ExpectLikeC("%.*d|%.*d", 4, 7, -3, 7);
    ExpectLikeC("100%% of %d", 3);
}

TEST(CQFormat, FloatsMatchC)
{
    const char* apszFormats[] = {"%f", "%.0f", "%.2f", "%#.0f", "%+f", "% f", "%012.3f", "%-12.3f|", "%.20f",
                                 "%.400f", "%e", "%.0e", "%#.0e", "%E", "%+.3e", "%-14.2e|", "%013.4e", "%.30e",
                                 "%g", "%G", "%#g", "%.0g", "%.1g", "%.10g", "%.17g", "%#.3g", "%012g",
                                 "%-12G|", "%+g", "%.300g", "%#.40g"};
    const double adValues[] = {0.0,    -0.0,         1.0,     0.5,   2.5,     -1.5,     1e-5,
                               0.0001, 0.00001234,   123.456, 1e21,  1e300,   5e-324,   DBL_MAX,
                               -DBL_MIN, 9.9999995, 999999.5, 1e-10, 0.1,    1.0 / 3, 123456789.0,
                               HUGE_VAL, -HUGE_VAL,  std::nan("")};
    // The search for "#g" matches only %#g in this list, since the other '#' forms have a
    // precision before the g. That one pair is checked against fixed text below.
    for (const char* pszFormat : apszFormats)
        for (double dValue : adValues)
            if (!(dValue == 999999.5 && strstr(pszFormat, "#g")))
                ExpectLikeC(pszFormat, dValue);
    // glibc drops the zeros that '#' keeps when rounding raises the exponent.
    EXPECT_EQ(Narrow("%#g|%#.3g", 999999.5, 999.5), "1.00000e+06|1.00e+03");
}

TEST(CQFormat, TextCharsAndPointersMatchC)
{
    const char* apszFormats[] = {"%s", "%10s", "%-10s|", "%.2s", "%10.2s", "%-10.2s|", "%.0s", "%.20s"};
    const char* apszValues[] = {"", "a", "hello world", nullptr};
    for (const char* pszFormat : apszFormats)
        for (const char* pszValue : apszValues)
            if (pszValue || !strchr(pszFormat, '.')) // glibc prints nothing for a cut null
                ExpectLikeC(pszFormat, pszValue);

    // With a precision nothing past it is read: the array has no terminator.
    const char acUnterminated[3] = {'a', 'b', 'c'};
    ExpectLikeC("%.3s|", acUnterminated);

    // 0xE9 lies outside ASCII; a narrow %c has to write it as that one byte and not as a UTF-8
    // sequence.
    for (int c : {int{'a'}, int{' '}, 0xE9})
        for (const char* pszFormat : {"%c", "%3c", "%-3c|"})
            ExpectLikeC(pszFormat, c);

    int iLocal = 0;
    for (const char* pszFormat : {"%p", "%20p", "%-20p|"}) {
        ExpectLikeC(pszFormat, static_cast<void*>(&iLocal));
        ExpectLikeC(pszFormat, static_cast<void*>(nullptr));
    }
}

TEST(CQFormat, EngineDialect)
{
    EXPECT_EQ(Narrow("%I64d %I64u %I64x", INT64_MIN, UINT64_MAX, int64_t{0xABCDEF012345}),
              "-9223372036854775808 18446744073709551615 abcdef012345");
    // Wide text and characters become UTF-8.
    EXPECT_EQ(Narrow("%S|%ls|%hs|%s", u"\u20ACx", u"w", "h", "n"), "\xE2\x82\xAC" "x|w|h|n");
    // One UTF-16 unit can need several bytes: U+00E9 takes two and U+20AC three, while %hc and %c
    // write one.
    EXPECT_EQ(Narrow("%C%lc%hc%c", u'\u00E9', u'\u20AC', 'h', 'c'), "\xC3\xA9\xE2\x82\xAC" "hc");
    // The character takes two bytes, so a width of 5 leaves three spaces and not four.
    EXPECT_EQ(Narrow("[%5S]", u"\u00E9"), "[   \xC3\xA9]"); // width in bytes
    // A precision never splits a character.
    EXPECT_EQ(Narrow("[%.2S][%.3S]", u"\u20AC", u"\u20AC"), "[][\xE2\x82\xAC]");
    // The pair joins into U+1F600, which takes four bytes; converting each half alone would give
    // two invalid sequences.
    EXPECT_EQ(Narrow("%S", u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Narrow("%S", u"\xD800x"), "\xEF\xBF\xBDx"); // lone surrogate
    EXPECT_EQ(Narrow("%S", static_cast<const char16_t*>(nullptr)), "(null)");
    // F, L and N are skipped: %Lf takes a double.
    EXPECT_EQ(Narrow("%Lf %Ns %Fs", 1.5, "n", "f"), "1.500000 n f");
    // An unknown conversion prints nothing and takes no argument.
    EXPECT_EQ(Narrow("a%yb%d", 5), "ab5");
    EXPECT_EQ(Narrow("end%"), "end");

    // %n consumes its pointer and writes nothing through it.
    int iCount = 1234;
    EXPECT_EQ(Narrow("ab%ncd%d", &iCount, 7), "abcd7");
    EXPECT_EQ(iCount, 1234);

    // Absurd widths are capped rather than overflowing a length.
    EXPECT_EQ(FormatText(nullptr, 0, "%99999999999d", 1), 1000000);
}

TEST(CQFormat, WideFormats)
{
    char16_t acBuffer[128];
    // In a wide format %s and %c take wide arguments, the reverse of a narrow format, and the h
    // prefix selects narrow ones.
    int iLength = FormatTextW(acBuffer, 128, u"%s|%S|%hs|%ls|%c|%hc|%5d|%.2f", u"wide", u"two", "\xC3\xA9", u"l",
                              u'x', 'y', -42, 2.345);
    EXPECT_EQ(std::u16string(acBuffer), u"wide|two|\u00E9|l|x|y|  -42|2.35");
    // The length counts UTF-16 units, so the two input bytes of the accented letter add one.
    EXPECT_EQ(iLength, 27);
    EXPECT_GE(BoundW(u"%s|%S|%hs|%ls|%c|%hc|%5d|%.2f", u"wide", u"two", "\xC3\xA9", u"l", u'x', 'y', -42, 2.345),
              iLength);
    // Narrow text becomes UTF-16, supplementary characters as surrogate pairs.
    FormatTextW(acBuffer, 128, u"%hs", "\xF0\x9F\x98\x80\xFF");
    // The stray byte 0xFF is not valid UTF-8 and becomes U+FFFD.
    EXPECT_EQ(std::u16string(acBuffer), u"\xD83D\xDE00\xFFFD");

    CQStringW s;
    s.Format(u"%d-%s", 7, u"x");
    EXPECT_EQ(std::u16string(s.GetText()), u"7-x");
    s.Format(u"abc%.2zdef", Fixp(0x3FC00000)); // 1.5
    EXPECT_EQ(std::u16string(s.GetText()), u"1.50");
}

// The engine never writes past the buffer, always terminates it, and returns
// the length of the whole output.
TEST(CQFormat, BoundedWritesAndTruncation)
{
    struct Case
    {
        size_t uSize;
        const char* pszExpected;
    };
    // The size includes the terminator: 14 leaves room for 13 characters, which cuts 2.500000 down
    // to 2.50.
    const Case aCases[] = {{1, ""}, {2, "-"}, {5, "-123"}, {14, "-12345 x 2.50"}, {15, "-12345 x 2.500"},
                           {64, "-12345 x 2.500000"}};
    for (const Case& c : aCases) {
        char acBuffer[80];
        // A known fill makes a stray write visible; the check starts at uSize because the bytes
        // before it belong to the engine.
        memset(acBuffer, 0x5A, sizeof(acBuffer));
        int iLength = FormatText(acBuffer, c.uSize, "%d %s %f", -12345, "x", 2.5);
        EXPECT_EQ(iLength, 17) << c.uSize;
        EXPECT_STREQ(acBuffer, c.pszExpected) << c.uSize;
        for (size_t i = c.uSize; i < sizeof(acBuffer); ++i)
            ASSERT_EQ(acBuffer[i], 0x5A) << "written past a buffer of " << c.uSize;
    }
    // With a size of 0 not even a terminator may be written, yet the full length is still
    // returned.
    char cCanary = 0x5A;
    EXPECT_EQ(FormatText(&cCanary, 0, "%s", "abc"), 3);
    EXPECT_EQ(cCanary, 0x5A);
    // One digit, the point, 100 decimals and "e+00" add up to 106.
    EXPECT_EQ(FormatText(nullptr, 0, "%.100e", 1.0), 106);

    char16_t acWide[8];
    std::fill(std::begin(acWide), std::end(acWide), u'#');
    // The size counts char16_t units and not bytes: 4 holds three characters and the terminator,
    // so index 4 must keep its '#'.
    EXPECT_EQ(FormatTextW(acWide, 4, u"%hs", "abcdef"), 6);
    EXPECT_EQ(std::u16string(acWide), u"abc");
    EXPECT_EQ(acWide[4], u'#');
}

// Formats whose output a simple count per conversion would miss.
TEST(CQFormat, FirstPassCoversTheOutput)
{
    // A null buffer of size 0 yields the exact length, which the bound must reach and the string
    // must then have.
    auto Check = [](const char* pszFormat, auto... args) {
        int iLength = FormatText(nullptr, 0, pszFormat, args...);
        EXPECT_GE(Bound(pszFormat, args...), iLength) << pszFormat;
        CQString s;
        s.Format(pszFormat, args...);
        EXPECT_EQ(s.GetLength(), iLength) << pszFormat;
    };
    // The precision asks for 40 digits and the sign adds one, far more than an int needs by
    // itself.
    Check("%.40d", -5);
    Check("%-+40.30lld|", LLONG_MIN);
    Check("%10.3s", "abcdef");
    Check("%7c", 'x');
    Check("%C", u'\u20AC');
    Check("%S", u"\u20AC\u20AC\u20AC\u20AC");
    Check("%.200e", -DBL_MAX);
    Check("%.300g", 1e-300);
    Check("%#.150g", 2.0 / 3);
    Check("%50.40p", static_cast<void*>(&Check));
    // The sign, 309 digits, the point and 100 decimals make 411 characters, so the width of 200
    // has no effect.
    Check("%#200.100f", -DBL_MAX);
    Check("%s%s%s", "", "", "");
    Check("%s", static_cast<const char*>(nullptr));
    EXPECT_EQ(Bound("%s", static_cast<const char*>(nullptr)), 6);
}

TEST(CQFormat, DeterministicFloatConversion)
{
    const TFixp fixpOneHalf = Fixp(0x3FC00000); // 1.5
    struct Case
    {
        const char* pszFormat;
        uint32_t uBits;
        const char* pszExpected;
    };
    // Digits past the precision are cut and not rounded, so 2/3 gives 0.666. A precision of 0
    // keeps the point, and infinity still gets its decimals.
    const Case aCases[] = {
        {"%z", 0x3FC00000, "1.5"},          {"%.2z", 0x3FC00000, "1.50"},
        {"%.0z", 0x3FC00000, "1."},         {"%.3Z", 0x3F2AAAAB, "0.666"}, // 2/3
        {"%.2z", 0x40000000, "2.00"},       {"%8z", 0xBF000000, "-0.5"}, // width ignored
        {"%.1z", 0x7F800000, "#+INF.0"},
    };
    for (const Case& c : aCases) {
        char acBuffer[64];
        int iLength = FormatText(acBuffer, sizeof(acBuffer), c.pszFormat, Fixp(c.uBits));
        EXPECT_STREQ(acBuffer, c.pszExpected) << c.pszFormat;
        EXPECT_EQ(iLength, static_cast<int>(strlen(c.pszExpected)));
        CQString s;
        s.Format(c.pszFormat, Fixp(c.uBits));
        EXPECT_STREQ(s.GetText(), c.pszExpected) << c.pszFormat;
    }
    // The number's text replaces the whole result; later arguments are not read.
    CQString s;
    s.Format("speed %d = %.2z, %d %s", 3, fixpOneHalf, 4, "never read");
    EXPECT_STREQ(s.GetText(), "1.50");
    char acSmall[4];
    // The length is that of "1.500" alone, without the "xx" in front, and the buffer keeps its
    // first three characters.
    EXPECT_EQ(FormatText(acSmall, sizeof(acSmall), "xx%.3z", fixpOneHalf), 5);
    EXPECT_STREQ(acSmall, "1.5");
}

// ---------------------------------------------------------------------------
// Logging

namespace
{
std::string g_strBoxText, g_strBoxCaption;
uint32_t g_uBoxStyle = 0;
// Takes the place of the real message box, so the test does not wait for a user. The texts are
// copied because the caller's buffers may be gone when they are compared.
int RecordBox(const char* pszText, const char* pszCaption, uint32_t uStyle)
{
    g_strBoxText = pszText;
    g_strBoxCaption = pszCaption;
    g_uBoxStyle = uStyle;
    return IDOK;
}
}

TEST(CQLog, OutputsFormatThroughTheEngine)
{
    testing::internal::CaptureStderr();
    LogPrintf("INFO", "%s %I64d %.1z\r\n", "units", int64_t{5}, Fixp(0x3FC00000));
    LogPrintf("WARN", "plain %d%%\n", 100);
    std::string strErr = testing::internal::GetCapturedStderr();
    // %z makes the whole text the number's.
    EXPECT_EQ(strErr, "INFO: 1.5WARN: plain 100%\n");

    OSMessageBoxHook pOld = OSSetMessageBoxHook(&RecordBox);
    ShowMessagef("Missing %s (%d)", "file.ini", 2);
    OSSetMessageBoxHook(pOld);
    EXPECT_EQ(g_strBoxText, "Missing file.ini (2)");
    EXPECT_EQ(g_strBoxCaption, "MESSAGE");
    EXPECT_EQ(g_uBoxStyle, 274u);

    // Debug output depends on the environment: without a forced trace or a debugger the function
    // writes nothing and returns 0. Otherwise the 12 counts "trace 12345" and its line feed.
    const bool bTrace = OSIsDebugTraceForced() || OSIsDebuggerPresent();
    testing::internal::CaptureStderr();
    int iLength = DebugPrintf("trace %d\n", 12345);
    std::string strTrace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(iLength, bTrace ? 12 : 0);
    EXPECT_EQ(strTrace, bTrace ? "trace 12345\n" : "");
}

TEST(CQLogDeathTest, BreakWithoutDebuggerEndsTheProcess)
{
    if (OSIsDebuggerPresent())
        GTEST_SKIP() << "a debugger takes the break";
    // The statement runs in a child process, so the exit with code 255 does not end the test run.
    // The pattern is matched against the child's stderr.
    EXPECT_EXIT(DebugBreakMessage("fatal state"), testing::ExitedWithCode(255), "BREAK.*fatal state");
}
