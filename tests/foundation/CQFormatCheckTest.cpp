// A format text from data is checked against the kinds of the arguments the
// caller passes before it is used.
#include <gtest/gtest.h>

#include "library/foundation/CQFormatCheck.h"

TEST(FormatCheckTest, EachConversionMustReadItsArgumentsKind)
{
    struct TCase
    {
        const char16_t* pszFormat;
        const char* pszKinds;
        bool bFits;
    };
    const TCase aCases[] = {
        {u"plain text", "", true},
        {u"100%% sure", "", true},
        {u"%d %i %u %x %X %o %c %C", "iiiiiiii", true},
        {u"%-05d|%+3.2i|% #x|%hd", "iiii", true},
        {u"%s and %S and %ls and %-10.3s", "ssss", true},
        {u"%f %e %E %g %G %.3f %Lf", "fffffff", true},
        // Fewer conversions than arguments: the rest are not read.
        {u"%d", "iiis", true},
        {u"", "iiis", true},
        {nullptr, "i", true},
        // More conversions than arguments.
        {u"%d %d", "i", false},
        {u"%s", "", false},
        // A kind the conversion does not read.
        {u"%s", "i", false},
        {u"%d", "s", false},
        {u"%d", "f", false},
        {u"%f", "i", false},
        {u"%hs", "s", false},
        {u"%ld", "i", false},
        {u"%lld", "i", false},
        {u"%I64d", "i", false},
        {u"%hf", "f", false},
        // Conversions that read or write what the caller did not pass.
        {u"%n", "i", false},
        {u"%p", "i", false},
        {u"%z", "f", false},
        {u"%Z", "f", false},
        {u"%*d", "ii", false},
        {u"%.*d", "ii", false},
        {u"%q", "i", false},
        {u"ends in %", "i", false},
        {u"%-", "i", false},
        // Fields of at most three digits.
        {u"%999d", "i", true},
        {u"%.999f", "f", true},
        {u"%1000d", "i", false},
        {u"%.1000s", "s", false},
        {u"%99999999999999999999d", "i", false},
    };
    for (const TCase& c : aCases)
    {
        EXPECT_EQ(FormatFitsArguments(c.pszFormat, c.pszKinds), c.bFits)
            << (c.pszFormat ? std::u16string(c.pszFormat).size() : 0) << " " << c.pszKinds << " case "
            << (&c - aCases);
    }
}
