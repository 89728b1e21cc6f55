/*
 * Works on CQString and CQStringW values, with small helpers that settle two questions for the
 * rest: how many characters a count means, and whether a string has text at all. Changed or cut
 * text goes through FromBuffer into a new string value instead of being edited in place. No state
 * is kept between calls; the last routine moves the caller's own text cursor.
 */
#include "library/shell/CQStringOps.h"

#include <climits>
#include <cstring>
#include <string>

#include "library/foundation/CQTextCursor.h"

namespace
{
// Counts of -1 (and anything past the text) take the whole text; other
// negative counts take nothing.
int CountOrAll(int iCount)
{
    return iCount == -1 ? INT_MAX : iCount < 0 ? 0 : iCount;
}

// Null for a string without text (which reads as "").
const char* RawText(const CQString& str)
{
    return str.IsOwned() || str.GetLength() ? str.GetText() : nullptr;
}

const char16_t* RawText(const CQStringW& str)
{
    return str.IsOwned() || str.GetLength() ? str.GetText() : nullptr;
}
}  // namespace

namespace CQStringOps
{
bool DiffersFrom(const char* pszText, const CQString& str)
{
    const char* pszOther = RawText(str);
    // With a null on either side the pointers decide: two nulls are the same, while one null
    // differs from a text, even an empty one.
    if (!pszText || !pszOther)
        return pszText != pszOther;
    return strcmp(pszText, pszOther) != 0;
}

int SplitComma(const CQString& str, CQStringList& list)
{
    CQStringVector pieces;
    int iCount = str.Split(',', &pieces);
    for (const CQString& piece : pieces)
        list.push_back(piece);
    return iCount;
}

void PushBack(CQStringList& list, const CQString& str)
{
    list.push_back(str);
}

void ReplaceChar(CQString& str, char cFrom, char cTo)
{
    if (str.IsEmpty() || cFrom == '\0')
        return;
    // A new block of this string's own, so that sharers keep their text.
    std::string text(str.GetText());
    for (char& c : text)
    {
        if (c == cFrom)
            c = cTo;
    }
    str = CQString::FromBuffer(text.data(), static_cast<int>(text.size()));
}

CQString Right(const CQString& str, int iCount)
{
    int iLength = str.GetLength();
    if (iLength == 0 || iCount <= 0)
        return CQString();
    // Without this cap the start pointer below would lie before the text.
    if (iCount > iLength)
        iCount = iLength;
    return CQString::FromBuffer(str.GetText() + (iLength - iCount), iCount);
}

void Free(CQStringVector& vector)
{
    // The swap hands the storage to a temporary that dies with the statement; clear() would keep
    // the capacity.
    CQStringVector().swap(vector);
}

void AssignLeft(CQString& str, const char* pszText, int iCount)
{
    if (!pszText)
    {
        str.Release();
        return;
    }
    str = CQString::FromBuffer(pszText, CountOrAll(iCount));
}

int FindText(const CQString& str, const char* pszText)
{
    // A null search text is taken as empty, which strstr finds at the start, so the result is 0.
    const char* pszHit = strstr(str.GetText(), pszText ? pszText : "");
    return pszHit ? static_cast<int>(pszHit - str.GetText()) : -1;
}

uint32_t Hash(const CQString& str)
{
    uint32_t uHash = 0xDEADBEEFu;
    int iLength = str.GetLength();
    if (iLength == 0)
        return uHash;
    // The step grows with the length: 40 characters give a step of 3 and 13 samples, at 0, 3 and
    // so on to 36. Up to 15 characters, each one is read.
    int iStep = iLength / 16 + 1;
    const char* pszText = str.GetText();
    for (int i = 0; i == 0 || i <= iLength - iStep; i += iStep)
        uHash += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(pszText[i])));
    return uHash;
}
}  // namespace CQStringOps

namespace CQStringWOps
{
CQStringW FromTextN(int iCount, const char16_t* pszText)
{
    return pszText ? CQStringW::FromBuffer(pszText, CountOrAll(iCount)) : CQStringW(u"");
}

CQStringW CopyText(const char16_t* pszText)
{
    return CQStringW(pszText);
}

bool Equals(const char16_t* pszA, const char16_t* pszB)
{
    if (!pszA || !pszB)
        return pszA == pszB;
    // Stops at the first difference or at the end of pszA, so "ab" against "abc" ends on the
    // terminator against 'c' and is unequal.
    while (*pszA && *pszA == *pszB)
    {
        ++pszA;
        ++pszB;
    }
    return *pszA == *pszB;
}

bool DiffersFrom(const char16_t* pszText, const CQStringW& str)
{
    return !Equals(pszText, RawText(str));
}
}  // namespace CQStringWOps

void SkipToChar(TTextCursor& cursor, char c)
{
    while (!cursor.AtEnd() && cursor.Peek() != c)
        cursor.Advance();
}
