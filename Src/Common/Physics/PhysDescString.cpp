/*
 * Holds one heap text per object, with a null pointer standing for the empty text, so readers go
 * through GetText to get "" instead of null. Set is the basic way to fill the block and releases
 * the previous one, while assignment and Append build the new text first and then replace the old.
 * Number conversions are passed on to the PhysDescScan functions.
 */
#include "Src/Common/Physics/PhysDescString.h"

#include <cstdarg>
#include <cstring>
#include <utility>

#include "Src/Common/Physics/PhysDescScan.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQFormat.h"

PhysDescString::PhysDescString(const char* pszText)
{
    if (pszText)
        Set(pszText, strlen(pszText));
}

PhysDescString::PhysDescString(const char* pText, size_t uLength)
{
    Set(pText, uLength);
}

PhysDescString::PhysDescString(const PhysDescString& kOther)
{
    if (kOther.m_pszText)
        Set(kOther.m_pszText, strlen(kOther.m_pszText));
}

PhysDescString::PhysDescString(PhysDescString&& kOther) noexcept : m_pszText(kOther.m_pszText)
{
    // Without this both objects would free the same block.
    kOther.m_pszText = nullptr;
}

PhysDescString::~PhysDescString()
{
    QFree(m_pszText);
}

PhysDescString& PhysDescString::operator=(const PhysDescString& kOther)
{
    if (this != &kOther)
        *this = kOther.m_pszText;
    return *this;
}

PhysDescString& PhysDescString::operator=(PhysDescString&& kOther) noexcept
{
    // The receiver's old block passes to kOther, whose destructor frees it.
    std::swap(m_pszText, kOther.m_pszText);
    return *this;
}

PhysDescString& PhysDescString::operator=(const char* pszText)
{
    // The copy is complete before the old block goes, so pszText may point into this string's own
    // text. The old block is freed with kCopy.
    PhysDescString kCopy(pszText);
    std::swap(m_pszText, kCopy.m_pszText);
    return *this;
}

void PhysDescString::Set(const char* pText, size_t uLength)
{
    // The old block goes first, so pText must not point into it. Length 0 ends with the null
    // pointer.
    QFree(m_pszText);
    m_pszText = nullptr;
    if (!uLength)
        return;
    m_pszText = static_cast<char*>(QAlloc(uLength + 1));
    memcpy(m_pszText, pText, uLength);
    m_pszText[uLength] = '\0';
}

PhysDescString PhysDescString::FromInt(int32_t iValue)
{
    PhysDescString kText;
    kText.Format("%d", iValue);
    return kText;
}

PhysDescString PhysDescString::Concat(const PhysDescString& kLeft, const PhysDescString& kRight)
{
    PhysDescString kText(kLeft);
    kText.Append(kRight);
    return kText;
}

size_t PhysDescString::GetLength() const
{
    return m_pszText ? strlen(m_pszText) : 0;
}

void PhysDescString::Append(const char* pszText)
{
    const size_t uAdd = pszText ? strlen(pszText) : 0;
    if (!uAdd)
        return;
    const size_t uOld = GetLength();
    // The old block stays alive until both copies are done, which lets a string be appended to
    // itself. The second copy brings the terminator along.
    char* pszNew = static_cast<char*>(QAlloc(uOld + uAdd + 1));
    memcpy(pszNew, GetText(), uOld);
    memcpy(pszNew + uOld, pszText, uAdd + 1);
    QFree(m_pszText);
    m_pszText = pszNew;
}

void PhysDescString::Format(const char* pszFormat, ...)
{
    // A 128-byte buffer first, doubled while the text does not fit.
    size_t uSize = 128;
    for (;;)
    {
        char* pBuffer = static_cast<char*>(QAlloc(uSize));
        // Formatting uses up the argument list, so each retry starts it again.
        va_list args;
        va_start(args, pszFormat);
        const int iNeeded = FormatTextV(pBuffer, uSize, pszFormat, args);
        va_end(args);
        // A result equal to uSize leaves no room for the terminator: 128 characters need the
        // 256-byte pass.
        if (iNeeded >= 0 && static_cast<size_t>(iNeeded) < uSize)
        {
            Set(pBuffer, static_cast<size_t>(iNeeded));
            QFree(pBuffer);
            return;
        }
        QFree(pBuffer);
        if (iNeeded < 0 || uSize > (size_t(1) << 30))
        {
            Set("", 0);
            return;
        }
        uSize *= 2;
    }
}

int32_t PhysDescString::ToInt() const
{
    int32_t iValue = 0;
    // The result needs no check, because a failed scan leaves the 0 in place.
    PhysDescScanInt(GetText(), &iValue);
    return iValue;
}

float PhysDescString::ToFloat() const
{
    float fValue = 0.0f;
    PhysDescScanFloat(GetText(), &fValue);
    return fValue;
}

int PhysDescString::Compare(const char* pszText) const
{
    const int iResult = strcmp(GetText(), pszText ? pszText : "");
    return iResult < 0 ? -1 : iResult > 0 ? 1 : 0;
}

bool PhysDescEqualNoCase(const char* pszA, const char* pszB)
{
    for (;; ++pszA, ++pszB)
    {
        if (PhysDescLowerChar(*pszA) != PhysDescLowerChar(*pszB))
            return false;
        // Both bytes match here, so one terminator means both texts end. Texts of different length
        // already differ above.
        if (!*pszA)
            return true;
    }
}

bool PhysDescString::EqualsNoCase(const char* pszText) const
{
    return PhysDescEqualNoCase(GetText(), pszText ? pszText : "");
}

bool PhysDescString::Contains(const char* pszPart) const
{
    return strstr(GetText(), pszPart) != nullptr;
}

bool PhysDescString::StartsWith(const char* pszPrefix) const
{
    return strncmp(GetText(), pszPrefix, strlen(pszPrefix)) == 0;
}

PhysDescString PhysDescString::Lower() const
{
    PhysDescString kText(*this);
    for (char* p = kText.m_pszText; p && *p; ++p)
        *p = PhysDescLowerChar(*p);
    return kText;
}

PhysDescString PhysDescString::StripLeading(const char* pszSet) const
{
    const char* p = GetText();
    // The test of *p is needed because strchr also finds the terminator of pszSet and the walk
    // would run past the end.
    while (*p && strchr(pszSet, *p))
        ++p;
    return PhysDescString(p);
}

uint32_t PhysDescString::Hash(uint32_t uModulus) const
{
    uint32_t uSum = 0;
    // For "ab" the sum is 97 + 98 = 195, which modulo 31 gives 9. The unsigned cast keeps bytes
    // above 127 from being subtracted.
    for (const char* p = GetText(); *p; ++p)
        uSum += static_cast<unsigned char>(*p);
    return uModulus ? uSum % uModulus : 0;
}
