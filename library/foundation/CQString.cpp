/*
 * Implements the byte and UTF-16 strings as thin wrappers over shared templates that work on a
 * text pointer and an owned flag. Owned text lies behind a small header with capacity and
 * reference count, so copying shares the block and a change first makes a private one unless the
 * count is 1. A null pointer is the empty string without a block, and text not flagged as owned is
 * never counted or freed. Conversions measure first and then fill, and the plain helpers at the
 * end work on raw buffers.
 */
#include "library/foundation/CQString.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "library/foundation/CQFormat.h"
#include "library/foundation/CQLog.h"
#include "platform/os/OSDebug.h"

namespace
{
// Sits 8 bytes before the text. The count is atomic because strings shared
// with the map loader thread are copied and released there.
struct TextBlock
{
    // Includes the place for the terminator.
    int32_t iCapacity; // in units of the text
    std::atomic<int32_t> iRefs;
};
static_assert(sizeof(TextBlock) == 8, "the text lies 8 bytes into its block");

[[noreturn]] void TextOutOfMemory()
{
    // Does not return, which is why callers use a new block without testing it.
    DebugBreakMessage("Out of memory for a text");
    OSTerminateProcess(-1);
}

template <class Ch>
TextBlock* BlockOf(const Ch* pText)
{
    // Valid only for text made by NewText; for other text the bytes in front are not a header, so
    // callers check the owned flag first.
    return reinterpret_cast<TextBlock*>(reinterpret_cast<char*>(const_cast<Ch*>(pText)) - sizeof(TextBlock));
}

template <class Ch>
int64_t TextLength(const Ch* pText)
{
    if (!pText)
        return 0;
    if constexpr (sizeof(Ch) == 1) {
        return static_cast<int64_t>(strlen(pText));
    } else {
        const Ch* p = pText;
        while (*p)
            ++p;
        return p - pText;
    }
}

// A block for a request of iUnits: (iUnits rounded down to 32) + 32 units,
// reference count 1, holding the empty text.
template <class Ch>
Ch* NewText(int64_t iUnits)
{
    // The result exceeds the request: 0 and 31 give 32, 32 gives 64 and 100 gives 128. There is
    // thus room for a terminator even when the caller did not count one.
    int64_t iCapacity = (iUnits & ~int64_t{31}) + 32;
    // Checked before the capacity is multiplied and narrowed to 32 bits; the 64 held back covers
    // the header.
    if (iUnits < 0 || iCapacity > (INT32_MAX - 64) / static_cast<int64_t>(sizeof(Ch)))
        TextOutOfMemory();
    void* pMemory = QAlloc(static_cast<size_t>(iCapacity) * sizeof(Ch) + sizeof(TextBlock));
    if (!pMemory)
        TextOutOfMemory();
    TextBlock* pBlock = static_cast<TextBlock*>(pMemory);
    pBlock->iCapacity = static_cast<int32_t>(iCapacity);
    // The memory is raw, so the atomic has to be constructed in place; Unref destroys it before
    // freeing.
    new (&pBlock->iRefs) std::atomic<int32_t>(1);
    Ch* pText = reinterpret_cast<Ch*>(pBlock + 1);
    pText[0] = 0;
    return pText;
}

template <class Ch>
void AddRef(const Ch* pText)
{
    // Relaxed order is enough, because the caller already holds a reference and the count cannot
    // reach zero meanwhile.
    BlockOf(pText)->iRefs.fetch_add(1, std::memory_order_relaxed);
}

template <class Ch>
void Unref(const Ch* pText)
{
    TextBlock* pBlock = BlockOf(pText);
    // fetch_sub returns the old value, so 1 means this was the last holder. The acquire-release
    // order makes the other holders' last uses of the block happen before it is freed.
    if (pBlock->iRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        pBlock->iRefs.~atomic();
        QFree(pBlock);
    }
}

template <class Ch>
void ReleaseText(Ch*& pText, bool& bOwned)
{
    // Text that is not owned is merely forgotten. Both fields are reset in either case, so a
    // second release does nothing.
    if (bOwned && pText)
        Unref(pText);
    pText = nullptr;
    bOwned = false;
}

template <class Ch>
bool IsUnique(const Ch* pText, bool bOwned)
{
    // Acquire pairs with the release in Unref: once the count reads 1, the former holders on other
    // threads are done with the text and it may be written in place.
    return bOwned && pText && BlockOf(pText)->iRefs.load(std::memory_order_acquire) == 1;
}

template <class Ch>
void ReserveText(Ch*& pText, bool& bOwned, int64_t iSize)
{
    // On return the text is private, writable and not null, whatever it was before. iSize counts
    // the terminator.
    const bool bUnique = IsUnique(pText, bOwned);
    if (bUnique && BlockOf(pText)->iCapacity >= iSize)
        return;
    const int64_t iLength = TextLength(pText);
    int64_t iNewSize;
    // A small request does not cut the text: length 40 with a request of 10 asks for 41 units and
    // gets 64. Zero or less means only "make it private" and asks for the old capacity, which the
    // rounding raises from 32 to 64.
    if (iSize > 0)
        iNewSize = iSize > iLength + 1 ? iSize : iLength + 1;
    else
        iNewSize = bOwned && pText ? BlockOf(pText)->iCapacity : iLength + 1;
    Ch* pNew = NewText<Ch>(iNewSize);
    if (iLength > 0)
        memcpy(pNew, pText, static_cast<size_t>(iLength) * sizeof(Ch));
    pNew[iLength] = 0;
    // Released only after the copy: another holder may drop the last other
    // reference meanwhile.
    ReleaseText(pText, bOwned);
    pText = pNew;
    bOwned = true;
}

template <class Ch>
void AppendText(Ch*& pText, bool& bOwned, const Ch* pAppend, int64_t iCount)
{
    const int64_t iLength = TextLength(pText);
    // Text taken from this string's own block must survive the reallocation.
    const Ch* pKeep = nullptr;
    // The extra reference also makes the block non-unique, so ReserveText must move to a new one
    // and pAppend keeps pointing at unchanged text. Appending a string to itself relies on this.
    if (bOwned && pText && pAppend >= pText && pAppend <= pText + iLength) {
        pKeep = pText;
        AddRef(pKeep);
    }
    // 30 units plus 5 need 36 with the terminator, which outgrows a block of 32 and gives one of
    // 64. Growth goes in steps of 32 and does not double.
    ReserveText(pText, bOwned, iLength + iCount + 1);
    if (iCount > 0)
        memcpy(pText + iLength, pAppend, static_cast<size_t>(iCount) * sizeof(Ch));
    pText[iLength + iCount] = 0;
    if (pKeep)
        Unref(pKeep);
}

template <class Ch>
void AssignText(Ch*& pText, bool& bOwned, const Ch* pSource, int64_t iLength)
{
    const Ch* pKeep = nullptr;
    // A source inside the own block, such as the tail of the same string, is kept alive here and
    // forces a new block. The memcpy below therefore has no overlap.
    if (bOwned && pText && pSource >= pText && pSource <= pText + TextLength(pText)) {
        pKeep = pText;
        AddRef(pKeep);
    }
    // Strictly greater, as the terminator needs one more unit. Unlike ReserveText, this does not
    // carry the old text over, since all of it is replaced.
    if (!(IsUnique(pText, bOwned) && BlockOf(pText)->iCapacity > iLength)) {
        Ch* pNew = NewText<Ch>(iLength + 1);
        ReleaseText(pText, bOwned);
        pText = pNew;
        bOwned = true;
    }
    if (iLength > 0)
        memcpy(pText, pSource, static_cast<size_t>(iLength) * sizeof(Ch));
    pText[iLength] = 0;
    if (pKeep)
        Unref(pKeep);
}

template <class Ch>
void ShareText(Ch*& pText, bool& bOwned, Ch* pOther, bool bOtherOwned)
{
    // The new reference is taken before the old one is dropped. On self-assignment the count goes
    // from 1 to 2 and back to 1; in the other order the block would be freed while still in use.
    if (bOtherOwned && pOther)
        AddRef(pOther);
    ReleaseText(pText, bOwned);
    pText = pOther;
    bOwned = bOtherOwned;
}

// Takes the other string's text and leaves the other empty.
template <class Ch>
void MoveText(Ch*& pText, bool& bOwned, Ch*& pOther, bool& bOtherOwned)
{
    // Moving a string onto itself would otherwise release the text it is about to take.
    if (&pText == &pOther)
        return;
    ReleaseText(pText, bOwned);
    pText = pOther;
    bOwned = bOtherOwned;
    pOther = nullptr;
    bOtherOwned = false;
}

template <class Ch>
int64_t BoundedLength(const Ch* pBuffer, int iCount)
{
    // Stops at the first zero or at iCount, so the buffer needs no terminator within the count. A
    // negative count gives 0.
    int64_t i = 0;
    while (i < iCount && pBuffer[i])
        ++i;
    return i;
}

template <class Ch>
int CapacityOf(const Ch* pText, bool bOwned)
{
    // 0 tells that there is no counted block, even if there is text.
    return bOwned && pText ? BlockOf(pText)->iCapacity : 0;
}

template <class Ch>
int RefsOf(const Ch* pText, bool bOwned)
{
    // A snapshot: other threads may change the count of a shared block right after it is read.
    return bOwned && pText ? BlockOf(pText)->iRefs.load(std::memory_order_relaxed) : 0;
}

// Both passes: the bound sizes a new block, the bounded render fills it. The
// result goes into a new block because the arguments may point into the old one.
template <class Ch>
Ch* FormatNewText(const Ch* pszFormat, va_list args)
{
    int iBound;
    if constexpr (sizeof(Ch) == 1)
        iBound = FormatBoundV(pszFormat, args);
    else
        iBound = FormatBoundVW(pszFormat, args);
    if (iBound < 0)
        TextOutOfMemory();
    for (;;) {
        // One more than the bound, for the terminator.
        Ch* pNew = NewText<Ch>(static_cast<int64_t>(iBound) + 1);
        size_t uCapacity = static_cast<size_t>(BlockOf(pNew)->iCapacity);
        int iLength;
        if constexpr (sizeof(Ch) == 1)
            iLength = FormatTextV(pNew, uCapacity, pszFormat, args);
        else
            iLength = FormatTextVW(pNew, uCapacity, pszFormat, args);
        if (iLength < 0)
            TextOutOfMemory();
        // A length equal to the capacity means that the terminator did not fit, so only a smaller
        // one is accepted.
        if (static_cast<size_t>(iLength) < uCapacity)
            return pNew;
        // A bound below the output: render again into a block that fits.
        Unref(pNew);
        iBound = iLength;
    }
}

template <class Ch>
void FormatInto(Ch*& pText, bool& bOwned, const Ch* pszFormat, va_list args)
{
    Ch* pNew = FormatNewText(pszFormat, args);
    // Has to follow the rendering: in s.Format("%s", s.GetText()) the argument is the text
    // released here.
    ReleaseText(pText, bOwned);
    pText = pNew;
    bOwned = true;
}

char LowerAscii(char c)
{
    // Changes only A to Z, independent of the locale, so the bytes of multi-byte UTF-8 characters
    // stay as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}

// ---------------------------------------------------------------------------
// CQString

CQString::CQString(const char* pszText)
{
    // Null leaves the string without a block, while "" gets one of 32 units; Equals tells the two
    // apart.
    if (pszText)
        AssignText(m_pszText, m_bOwned, pszText, TextLength(pszText));
}

CQString::CQString(const CQString& other)
{
    ShareText(m_pszText, m_bOwned, other.m_pszText, other.m_bOwned);
}

CQString::CQString(CQString&& other) noexcept
{
    MoveText(m_pszText, m_bOwned, other.m_pszText, other.m_bOwned);
}

CQString& CQString::operator=(CQString&& other) noexcept
{
    MoveText(m_pszText, m_bOwned, other.m_pszText, other.m_bOwned);
    return *this;
}

void CQString::Release()
{
    ReleaseText(m_pszText, m_bOwned);
}

CQString CQString::FromBuffer(const char* pBuffer, int iCount)
{
    CQString s;
    // The copy ends at a zero inside the buffer, so the result can be shorter than iCount.
    if (pBuffer)
        AssignText(s.m_pszText, s.m_bOwned, pBuffer, BoundedLength(pBuffer, iCount));
    return s;
}

CQString CQString::FromInt(int iValue)
{
    CQString s;
    s.Format("%d", iValue);
    return s;
}

CQString CQString::FromWide(const char16_t* pszText)
{
    CQString s;
    if (!pszText)
        return s;
    size_t uUnits = 0;
    while (pszText[uUnits])
        ++uUnits;
    // The terminator is converted with the text.
    size_t uBytes = Utf16ToUtf8(pszText, uUnits + 1, nullptr, 0);
    // The count from the measuring pass already includes the terminator, so the second pass fills
    // the whole text and nothing is added after it.
    s.m_pszText = NewText<char>(static_cast<int64_t>(uBytes));
    s.m_bOwned = true;
    Utf16ToUtf8(pszText, uUnits + 1, s.m_pszText, uBytes);
    return s;
}

char* CQString::FromWideInto(char* pBuffer, size_t uSize, const char16_t* pszText)
{
    if (!pBuffer || uSize == 0)
        return pBuffer;
    size_t uUsed = 0;
    // A null text skips the loop and gives an empty result. Looking one unit ahead reads the
    // terminator at the furthest.
    for (size_t i = 0; pszText && pszText[i];)
    {
        // A surrogate pair converts as one character or not at all.
        size_t uUnits = pszText[i] >= 0xD800 && pszText[i] < 0xDC00 && pszText[i + 1] >= 0xDC00 &&
                                pszText[i + 1] < 0xE000
                            ? 2
                            : 1;
        size_t uBytes = Utf16ToUtf8(pszText + i, uUnits, nullptr, 0);
        // Keeps one byte for the terminator and stops at the first character that does not fit
        // whole. With uSize 4, characters of 1, 2 and 3 bytes leave the first two, 3 bytes in all.
        if (uUsed + uBytes >= uSize)
            break;
        Utf16ToUtf8(pszText + i, uUnits, pBuffer + uUsed, uBytes);
        uUsed += uBytes;
        i += uUnits;
    }
    pBuffer[uUsed] = '\0';
    return pBuffer;
}

void CQString::Reserve(int iSize)
{
    // The size includes the terminator; 0 just makes the text private, as MakeLower needs.
    ReserveText(m_pszText, m_bOwned, iSize);
}

CQString& CQString::Assign(const char* pszText)
{
    // Null gives up the block, whereas "" keeps a private block and stores an empty text in it.
    if (!pszText)
        Release();
    else
        AssignText(m_pszText, m_bOwned, pszText, TextLength(pszText));
    return *this;
}

CQString& CQString::AssignString(const CQString& other)
{
    ShareText(m_pszText, m_bOwned, other.m_pszText, other.m_bOwned);
    return *this;
}

void CQString::AppendChars(const char* pText, int iLength)
{
    // Exactly iLength characters are copied with no look for a terminator, so that many must be
    // readable.
    AppendText(m_pszText, m_bOwned, pText, iLength);
}

CQString& CQString::Append(const char* pszText)
{
    if (pszText)
        AppendText(m_pszText, m_bOwned, pszText, TextLength(pszText));
    return *this;
}

CQString& CQString::AppendString(const CQString& other)
{
    // An empty argument changes nothing, not even a shared block or a null text.
    if (!other.IsEmpty())
        AppendText(m_pszText, m_bOwned, other.m_pszText, TextLength(other.m_pszText));
    return *this;
}

CQString CQString::Concat(const CQString& a, const CQString& b)
{
    // Shares a's block at first; the append then finds it shared and moves to a new one, so a is
    // unchanged. With an empty b the result goes on sharing.
    CQString s(a);
    s.AppendString(b);
    return s;
}

CQString CQString::ConcatText(const CQString& a, const char* pszText)
{
    CQString s(a);
    s.Append(pszText);
    return s;
}

CQString CQString::ConcatToText(const char* pszText, const CQString& b)
{
    CQString s(pszText);
    s.AppendString(b);
    return s;
}

CQString& CQString::Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
    return *this;
}

CQString& CQString::FormatV(const char* pszFormat, va_list args)
{
    FormatInto(m_pszText, m_bOwned, pszFormat, args);
    return *this;
}

int CQString::Find(char c) const
{
    if (!m_pszText)
        return -1;
    // The search ends before the terminator, so looking for '\0' gives -1.
    const void* p = memchr(m_pszText, c, strlen(m_pszText));
    return p ? static_cast<int>(static_cast<const char*>(p) - m_pszText) : -1;
}

int CQString::GetLength() const
{
    return static_cast<int>(TextLength(m_pszText));
}

CQString CQString::Left(int iCount) const
{
    int iLength = GetLength();
    // A negative count gives an empty string, and one beyond the end gives the whole text. The
    // count is in bytes.
    return FromBuffer(m_pszText, iCount < iLength ? iCount : iLength);
}

int CQString::ToInt() const
{
    if (!m_pszText)
        return 0;
    // A 32-bit long saturates at the int range.
    long long iValue = strtoll(m_pszText, nullptr, 10);
    if (iValue > INT_MAX)
        return INT_MAX;
    if (iValue < INT_MIN)
        return INT_MIN;
    return static_cast<int>(iValue);
}

int CQString::Split(char cSeparator, CQStringVector* pVector) const
{
    // Returns before the vector is touched, so its old entries remain in this case.
    if (IsEmpty())
        return 0;
    if (pVector)
        pVector->clear();
    int iCount = 1;
    const char* pStart = m_pszText;
    for (const char* p = m_pszText;; ++p) {
        // The terminator closes the last piece like a separator. "a,,b" gives "a", "" and "b", and
        // "a," gives "a" and "". Without a vector the pieces are only counted.
        if (*p == cSeparator || !*p) {
            if (pVector)
                pVector->push_back(FromBuffer(pStart, static_cast<int>(p - pStart)));
            if (!*p)
                break;
            ++iCount;
            pStart = p + 1;
        }
    }
    return iCount;
}

bool CQString::Equals(const char* pszText) const
{
    // A string without text equals only a null pointer, not "".
    if (!m_pszText || !pszText)
        return !m_pszText && !pszText;
    return strcmp(m_pszText, pszText) == 0;
}

void CQString::MakeLower()
{
    // Other strings may share the block, so it is made private before being changed. A null text
    // becomes an empty one here, which lets the loop read it without a test.
    Reserve(0);
    for (char* p = m_pszText; *p; ++p)
        *p = LowerAscii(*p);
}

int CQString::GetCapacity() const
{
    return CapacityOf(m_pszText, m_bOwned);
}

int CQString::GetRefCount() const
{
    return RefsOf(m_pszText, m_bOwned);
}

// ---------------------------------------------------------------------------
// CQStringW

CQStringW::CQStringW(const char16_t* pszText)
{
    if (pszText)
        AssignText(m_pszText, m_bOwned, pszText, TextLength(pszText));
}

CQStringW::CQStringW(const CQStringW& other)
{
    ShareText(m_pszText, m_bOwned, other.m_pszText, other.m_bOwned);
}

CQStringW::CQStringW(CQStringW&& other) noexcept
{
    MoveText(m_pszText, m_bOwned, other.m_pszText, other.m_bOwned);
}

CQStringW& CQStringW::operator=(CQStringW&& other) noexcept
{
    MoveText(m_pszText, m_bOwned, other.m_pszText, other.m_bOwned);
    return *this;
}

void CQStringW::Release()
{
    ReleaseText(m_pszText, m_bOwned);
}

CQString CQString::FromUtf16(const CQStringW& text)
{
    const size_t uLength = static_cast<size_t>(text.GetLength());
    if (uLength == 0)
        return CQString();
    const size_t uBytes = Utf16ToUtf8(text.GetText(), uLength, nullptr, 0);
    // The count is passed on as an int below, so an oversized result gives an empty string instead
    // of a wrapped length.
    if (uBytes > static_cast<size_t>(INT_MAX / 2))
        return CQString();
    char* pBuffer = static_cast<char*>(QAlloc(uBytes + 1));
    if (!pBuffer)
        return CQString();
    Utf16ToUtf8(text.GetText(), uLength, pBuffer, uBytes);
    pBuffer[uBytes] = 0;
    // Copies into a counted block, since the temporary buffer has no header and cannot be adopted
    // as the string's text.
    CQString result = CQString::FromBuffer(pBuffer, static_cast<int>(uBytes));
    QFree(pBuffer);
    return result;
}

CQStringW CQStringW::FromUtf8(const char* pszText)
{
    CQStringW s;
    if (!pszText)
        return s;
    // The terminator is converted with the text.
    size_t uBytes = strlen(pszText) + 1;
    size_t uUnits = Utf8ToUtf16(pszText, uBytes, nullptr, 0);
    // Sized from the measuring pass, terminator included; the second call writes straight into the
    // new block.
    s.m_pszText = NewText<char16_t>(static_cast<int64_t>(uUnits));
    s.m_bOwned = true;
    Utf8ToUtf16(pszText, uBytes, s.m_pszText, uUnits);
    return s;
}

CQStringW CQStringW::FromBuffer(const char16_t* pBuffer, int iCount)
{
    CQStringW s;
    if (pBuffer)
        AssignText(s.m_pszText, s.m_bOwned, pBuffer, BoundedLength(pBuffer, iCount));
    return s;
}

CQStringW CQStringW::PrefixProductName(const char16_t* pszText)
{
    CQStringW s(u"Quandor");
    // A null text leaves the prefix alone.
    if (pszText)
        s.AppendChars(pszText, static_cast<int>(TextLength(pszText)));
    return s;
}

void CQStringW::Reserve(int iSize)
{
    ReserveText(m_pszText, m_bOwned, iSize);
}

CQStringW& CQStringW::Assign(const char16_t* pszText)
{
    if (!pszText)
        Release();
    else
        AssignText(m_pszText, m_bOwned, pszText, TextLength(pszText));
    return *this;
}

CQStringW& CQStringW::AssignString(const CQStringW& other)
{
    ShareText(m_pszText, m_bOwned, other.m_pszText, other.m_bOwned);
    return *this;
}

void CQStringW::AppendChars(const char16_t* pText, int iLength)
{
    AppendText(m_pszText, m_bOwned, pText, iLength);
}

CQStringW& CQStringW::AppendString(const CQStringW& other)
{
    if (!other.IsEmpty())
        AppendText(m_pszText, m_bOwned, other.m_pszText, TextLength(other.m_pszText));
    return *this;
}

void CQStringW::AppendUnderscore()
{
    AppendChars(u"_", 1);
}

CQStringW& CQStringW::Format(const char16_t* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
    return *this;
}

CQStringW& CQStringW::FormatV(const char16_t* pszFormat, va_list args)
{
    FormatInto(m_pszText, m_bOwned, pszFormat, args);
    return *this;
}

int CQStringW::GetLength() const
{
    return static_cast<int>(TextLength(m_pszText));
}

uint32_t CQStringW::Hash() const
{
    uint32_t uHash = 0xDEADBEEFu;
    if (IsEmpty())
        return uHash;
    const int iLength = GetLength();
    // Texts below 16 units are summed whole, longer ones are sampled at 15 places at most. Length
    // 40 gives a step of 3 and 13 samples, from index 0 to 36.
    const int iStep = iLength / 16 + 1;
    for (int i = 0; i <= iLength - iStep; i += iStep)
        uHash += m_pszText[i];
    return uHash;
}

int CQStringW::GetCapacity() const
{
    return CapacityOf(m_pszText, m_bOwned);
}

int CQStringW::GetRefCount() const
{
    return RefsOf(m_pszText, m_bOwned);
}

// ---------------------------------------------------------------------------
// Plain-text helpers

namespace
{
template <class Ch>
void DeleteChars(int iCount, int iIndex, Ch* pszText)
{
    if (!pszText || iCount <= 0 || iIndex < 0)
        return;
    const int64_t iLength = TextLength(pszText);
    // An index at or past the end deletes nothing.
    if (iIndex >= iLength)
        return;
    // A count past the end is cut to what is left, so the move below does not read beyond the
    // terminator.
    if (iCount > iLength - iIndex)
        iCount = static_cast<int>(iLength - iIndex);
    // The ranges may overlap, hence memmove, and the + 1 carries the terminator along. Deleting 2
    // at index 1 of "abcdef" moves "def" and its terminator, giving "adef".
    memmove(pszText + iIndex, pszText + iIndex + iCount,
            static_cast<size_t>(iLength - iIndex - iCount + 1) * sizeof(Ch));
}

template <class Ch>
bool InsertChars(int iIndex, const Ch* pszInsert, Ch* pszText, size_t uSize)
{
    if (!pszText || !pszInsert || iIndex < 0)
        return false;
    // The text must be terminated inside the buffer.
    size_t uLength = 0;
    while (uLength < uSize && pszText[uLength])
        ++uLength;
    // An index equal to the length is allowed and appends.
    if (uLength == uSize || static_cast<size_t>(iIndex) > uLength)
        return false;
    const size_t uInsert = static_cast<size_t>(TextLength(pszInsert));
    // The length is below uSize here, so the subtraction cannot wrap. "abc" in a buffer of 6 has
    // room for exactly 2 more characters.
    if (uInsert > uSize - 1 - uLength)
        return false;
    // The tail with its terminator moves first to open the gap: "XY" at index 1 of "abc" gives
    // "aXYbc". The inserted text must not lie in the buffer, as this move could change it.
    memmove(pszText + iIndex + uInsert, pszText + iIndex, (uLength - iIndex + 1) * sizeof(Ch));
    memcpy(pszText + iIndex, pszInsert, uInsert * sizeof(Ch));
    return true;
}
}

void StrDelete(int iCount, int iIndex, char* pszText)
{
    DeleteChars(iCount, iIndex, pszText);
}

void WStrDelete(int iCount, int iIndex, char16_t* pszText)
{
    DeleteChars(iCount, iIndex, pszText);
}

bool StrInsert(int iIndex, const char* pszInsert, char* pszText, size_t uSize)
{
    return InsertChars(iIndex, pszInsert, pszText, uSize);
}

bool WStrInsert(int iIndex, const char16_t* pszInsert, char16_t* pszText, size_t uSize)
{
    return InsertChars(iIndex, pszInsert, pszText, uSize);
}

char* StrDup(const char* pszText)
{
    // Null gives null; otherwise the caller owns the copy and releases it with QFree.
    if (!pszText)
        return nullptr;
    size_t uBytes = strlen(pszText) + 1;
    char* pCopy = static_cast<char*>(QAlloc(uBytes));
    if (!pCopy)
        TextOutOfMemory();
    memcpy(pCopy, pszText, uBytes);
    return pCopy;
}

const char* StrFindNoCase(const char* pszText, const char* pszPattern)
{
    if (!pszText || !pszPattern)
        return nullptr;
    // Both texts are lowered in copies, so the caller's stay unchanged.
    char* pText = StrDup(pszText);
    char* pPattern = StrDup(pszPattern);
    for (char* p = pText; *p; ++p)
        *p = LowerAscii(*p);
    for (char* p = pPattern; *p; ++p)
        *p = LowerAscii(*p);
    const char* pHit = strstr(pText, pPattern);
    // Lowering keeps every position, so the offset found in the copy holds in the original:
    // "WORLD" in "Hello World" gives offset 6. The result points into pszText and outlives the
    // copies; an empty pattern matches at the start.
    const char* pResult = pHit ? pszText + (pHit - pText) : nullptr;
    QFree(pText);
    QFree(pPattern);
    return pResult;
}
