#pragma once
// The value scanner: turns one value text (an ini value, a table cell, a data
// value) into a new typed variant, and the character functions its readers
// share.
#include "library/foundation/CQTextCursor.h"

class CQString;
class CQVariant;

// A new variant owned by the caller, or null; the cursor ends after the value.
//   'word'          a sid when the text is an existing id, else a str
//   "text"          a text
//   class: value    a variant of that registered class, Parsed from the value
//   1 / 1.5         int / fixp; two to four numbers give int2..int4 or
//                   fixed2..fixed4; "x, y, w x h" an lrect or xrect
//   #12             the numeric id as a sid
//   anything else   a sid when it is an existing id, else a str
CQVariant* ParseVariant(TTextCursor& cursor);

// ASCII digit or letter.
inline bool IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsIdentStart(char c) { return IsAsciiLetter(c) || c == '_'; }
// Over space, tab, CR and LF.
inline void SkipSpaces(TTextCursor& cursor) { cursor.SkipSpaces(); }

// A copy of [pBegin, pEnd), empty when pBegin is null or not before pEnd.
CQString TextFromRange(const char* pBegin, const char* pEnd);
// Without leading and trailing spaces, tabs, CR and LF.
CQString TrimBlanks(const CQString& text);
