#include "library/foundation/CQCharCase.h"

char16_t UpperCaseChar16(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return char16_t(c - 0x20);
    if (c < 0x80)
        return c;
    // Latin-1: a-grave to thorn, except the division sign; y-diaeresis.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return char16_t(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    if (c == 0xB5)   // micro sign
        return 0x39C;
    // Latin Extended-A: pairs of capital (even) and small (odd) letters, with
    // the stretches 0x139 to 0x148 and 0x179 to 0x17E shifted by one; dotless
    // i becomes I, kra and the n with apostrophe stay.
    if (c == 0x131)
        return u'I';
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c & 1) ? char16_t(c - 1) : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c : char16_t(c - 1);
    if (c == 0x17F)   // long s
        return u'S';
    // Greek: the small letters alpha to omega; final sigma becomes sigma;
    // the accented small vowels take their accented capitals.
    if (c == 0x3C2)
        return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3CB)
        return char16_t(c - 0x20);
    if (c == 0x3AC)
        return 0x386;
    if (c >= 0x3AD && c <= 0x3AF)
        return char16_t(c - 0x25);
    if (c == 0x3CC)
        return 0x38C;
    if (c == 0x3CD || c == 0x3CE)
        return char16_t(c - 0x3F);
    // Cyrillic: a to ya, then ie-grave to dzhe.
    if (c >= 0x430 && c <= 0x44F)
        return char16_t(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return char16_t(c - 0x50);
    return c;
}
