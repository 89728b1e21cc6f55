#pragma once
// The string routines the shell and the game share, over the foundation's
// CQString and CQStringW: comparisons, splitting, searching, cutting and
// hashing. A null text behaves as the empty text unless a routine says
// otherwise.
#include <cstdint>

#include "library/foundation/CQString.h"

struct TTextCursor;

namespace CQStringOps
{
// True when the C text and the string's text differ byte by byte; a null
// text differs from everything but a string without text.
bool DiffersFrom(const char* pszText, const CQString& str);
// Appends the pieces between commas (empty ones included) to the list;
// returns their number, 0 for an empty text.
int SplitComma(const CQString& str, CQStringList& list);
// Copy of the string at the end of the list.
void PushBack(CQStringList& list, const CQString& str);
void ReplaceChar(CQString& str, char cFrom, char cTo);
// The last iCount characters; all of them when iCount exceeds the length.
CQString Right(const CQString& str, int iCount);
// Releases every string and the vector's storage.
void Free(CQStringVector& vector);
// The first iCount characters of the text (-1 or more than its length: all
// of it); a null text leaves the string without text.
void AssignLeft(CQString& str, const char* pszText, int iCount);
// Index of the first occurrence, case-sensitive; -1 when absent.
int FindText(const CQString& str, const char* pszText);
// Sums at most about 16 sampled characters onto 0xDEADBEEF: a hash-table
// spread, not a checksum.
uint32_t Hash(const CQString& str);
}  // namespace CQStringOps

namespace CQStringWOps
{
// A private copy of at most iCount characters (-1 or more than the length:
// all); null gives an empty string.
CQStringW FromTextN(int iCount, const char16_t* pszText);
// A private copy of the whole text; null gives a string without text.
CQStringW CopyText(const char16_t* pszText);
// Character by character; two nulls are equal, a null equals only null.
bool Equals(const char16_t* pszA, const char16_t* pszB);
// Not Equals of the text and the string's text (a string without text is null).
bool DiffersFrom(const char16_t* pszText, const CQStringW& str);
}  // namespace CQStringWOps

// To the next occurrence of c, or to the end of the text.
void SkipToChar(TTextCursor& cursor, char c);
