#pragma once
// The typed literal tokenizer: the engine's common reader of typed literals
// (quoted ids and texts, class-tagged values, number lists, words) and of
// blanks and comments. Blanks are space, tab, CR and LF; comments are "//"
// or "--" to the end of the line and "/*" to the next "*/".
#include "library/foundation/CQTextCursor.h"

class CQVariant;

// A new variant (owned by the caller), the cursor moved past the literal;
// null only when memory runs out or a class-tagged value fails its Parse.
//   'abc'        a sid when that id exists (no id is created), else a str
//   "a, b"       a text
//   fixp:2.5     a variant of the named class, parsed from the value text
//   1 / 1,2 / 1,2,3 / 1,2,3,4 / 10,20,30x40
//                int, int2, int3, int4, lrect (x, y, x + w, y + h) when every
//                number is integral and fits 32 bits, else the fixp kinds
//   anything else a sid of an existing id ('#' forms numeric), else a str
CQVariant* ParseVariantLiteral(TTextCursor& cursor);

// Skips blanks and any number of comments.
void SkipBlanksAndComments(TTextCursor& cursor);
// Skips one comment at the cursor; true when there was one.
bool SkipComment(TTextCursor& cursor);
// Over letters, digits and '_'.
void SkipIdentifier(TTextCursor& cursor);
// To the next occurrence of the character (or the end), stopping on it.
void TokenSkipToChar(TTextCursor& cursor, char c);
// To the next '=' (or the end); the range from the start to the last
// non-blank character before it (leading blanks kept).
TTextRange ScanUntilEquals(TTextCursor& cursor);
// The same for a zero-terminated text and any delimiter; the pointer is left
// on the delimiter.
TTextRange ScanTrimmedUntil(const char*& pszText, char cDelimiter);
// A word that ends at the first blank outside ( [ { groups (or before a
// closer at the outermost level, or at the end); the cursor ends after it.
TTextRange ScanBracketedWord(TTextCursor& cursor);
