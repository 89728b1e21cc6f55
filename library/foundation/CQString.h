#pragma once
// Copy-on-write text strings with a reference-counted block from the engine
// allocator. An owned text lies 8 bytes into a block whose header is
// {capacity in units, reference count}; an unowned text belongs to someone
// else and is copied into a block of its own before the first modification.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQFormat.h"

class CQString;
class CQStringW;
using CQStringVector = std::vector<CQString, CQSTLAllocator<CQString>>;
using CQStringList = std::list<CQString, CQSTLAllocator<CQString>>;

class CQString
{
public:
    CQString() = default;
    CQString(const char* pszText);
    CQString(const CQString& other);
    CQString(CQString&& other) noexcept;
    ~CQString() { Release(); }

    CQString& operator=(const CQString& other) { return AssignString(other); }
    CQString& operator=(CQString&& other) noexcept;
    CQString& operator=(const char* pszText) { return Assign(pszText); }

    // Releases this string's text and shares the other's.
    void CopyConstruct(const CQString& other) { AssignString(other); }
    // Drops this string's reference; afterwards the text is null.
    void Release();

    // Up to iCount characters, stopping at a terminator; null gives null text.
    static CQString FromBuffer(const char* pBuffer, int iCount);
    // UTF-16 text converted to UTF-8; empty (null text) when it is empty or
    // memory runs short.
    static CQString FromUtf16(const CQStringW& text);
    static CQString FromInt(int iValue);
    // The UTF-8 form of UTF-16 text; null gives an empty string.
    static CQString FromWide(const char16_t* pszText);
    // The UTF-8 form into a buffer of uSize bytes, always terminated when
    // uSize > 0 and cut before a character that would not fit; returns the buffer.
    static char* FromWideInto(char* pBuffer, size_t uSize, const char16_t* pszText);

    // Guarantees an owned block referenced only by this string, with room for
    // at least iSize bytes (0 keeps the current size).
    void Reserve(int iSize);

    CQString& Assign(const char* pszText);
    CQString& AssignString(const CQString& other);
    CQString& Append(const char* pszText);
    CQString& AppendString(const CQString& other);

    static CQString Concat(const CQString& a, const CQString& b);
    static CQString ConcatText(const CQString& a, const char* pszText);
    static CQString ConcatToText(const char* pszText, const CQString& b);

    CQString& Format(const char* pszFormat, ...);
    CQString& FormatV(const char* pszFormat, va_list args);

    int Find(char c) const;
    int GetLength() const;
    CQString Left(int iCount) const;
    int ToInt() const;
    // Pieces between separators go to the vector (if given; it is cleared first).
    // Returns separators + 1, or 0 for empty text (the vector is then untouched).
    int Split(char cSeparator, CQStringVector* pVector = nullptr) const;
    bool Equals(const char* pszText) const;
    void MakeLower();

    const char* GetText() const { return m_pszText ? m_pszText : ""; }
    bool IsEmpty() const { return !m_pszText || !m_pszText[0]; }
    bool IsOwned() const { return m_bOwned; }
    // The block's capacity in bytes and reference count; 0 without an owned block.
    int GetCapacity() const;
    int GetRefCount() const;

private:
    void AppendChars(const char* pText, int iLength);

    char* m_pszText = nullptr;
    bool m_bOwned = false;
};

class CQStringW
{
public:
    CQStringW() = default;
    CQStringW(const char16_t* pszText);
    CQStringW(const CQStringW& other);
    CQStringW(CQStringW&& other) noexcept;
    ~CQStringW() { Release(); }

    CQStringW& operator=(const CQStringW& other) { return AssignString(other); }
    CQStringW& operator=(CQStringW&& other) noexcept;
    CQStringW& operator=(const char16_t* pszText) { return Assign(pszText); }

    void Release();

    // UTF-8 text converted to UTF-16; null gives null text.
    static CQStringW FromUtf8(const char* pszText);
    static CQStringW FromBuffer(const char16_t* pBuffer, int iCount);
    // "Quandor" immediately followed by the text.
    static CQStringW PrefixProductName(const char16_t* pszText);

    // As CQString::Reserve, in characters.
    void Reserve(int iSize);
    CQStringW& Assign(const char16_t* pszText);
    CQStringW& AssignString(const CQStringW& other);
    CQStringW& AppendString(const CQStringW& other);
    void AppendUnderscore();

    CQStringW& Format(const char16_t* pszFormat, ...);
    CQStringW& FormatV(const char16_t* pszFormat, va_list args);

    int GetLength() const;
    bool IsEmpty() const { return !m_pszText || !m_pszText[0]; }
    uint32_t Hash() const;
    const char16_t* GetText() const { return m_pszText ? m_pszText : u""; }
    bool IsOwned() const { return m_bOwned; }
    int GetCapacity() const;
    int GetRefCount() const;

private:
    void AppendChars(const char16_t* pText, int iLength);

    char16_t* m_pszText = nullptr;
    bool m_bOwned = false;
};

// Editing of caller-owned zero-terminated buffers.
// Deletes iCount characters at iIndex (cut at the end; nothing when iCount <= 0
// or iIndex is outside the text).
void StrDelete(int iCount, int iIndex, char* pszText);
void WStrDelete(int iCount, int iIndex, char16_t* pszText);
// Inserts at iIndex, moving the tail right. uSize is the buffer's size in
// units: an insertion that would not fit with its terminator, or an index
// outside the text, leaves the buffer untouched and returns false.
bool StrInsert(int iIndex, const char* pszInsert, char* pszText, size_t uSize);
bool WStrInsert(int iIndex, const char16_t* pszInsert, char16_t* pszText, size_t uSize);
// A copy in a block of the engine allocator (give it back with QFree); null stays null.
char* StrDup(const char* pszText);
// Case-insensitive search; returns the hit inside pszText or null.
const char* StrFindNoCase(const char* pszText, const char* pszPattern);
