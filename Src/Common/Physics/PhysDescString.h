#pragma once
// The text string of the physics description reader: one zero-terminated byte
// text in an engine-allocator block of its own (none while the text is empty).
#include <cstddef>
#include <cstdint>

class PhysDescString
{
public:
    PhysDescString() = default;
    explicit PhysDescString(const char* pszText);
    PhysDescString(const char* pText, size_t uLength);
    PhysDescString(const PhysDescString& kOther);
    PhysDescString(PhysDescString&& kOther) noexcept;
    ~PhysDescString();
    PhysDescString& operator=(const PhysDescString& kOther);
    PhysDescString& operator=(PhysDescString&& kOther) noexcept;
    PhysDescString& operator=(const char* pszText);

    // "%d" of the value.
    static PhysDescString FromInt(int32_t iValue);
    static PhysDescString Concat(const PhysDescString& kLeft, const PhysDescString& kRight);

    const char* GetText() const { return m_pszText ? m_pszText : ""; }
    size_t GetLength() const;
    bool IsEmpty() const { return !m_pszText || !*m_pszText; }

    void Append(const char* pszText);
    void Append(const PhysDescString& kOther) { Append(kOther.GetText()); }
    // The engine's printf dialect; the text replaces the receiver's.
    void Format(const char* pszFormat, ...);

    // "%d" and "%f" scans in the "C" locale; 0 when they fail.
    int32_t ToInt() const;
    float ToFloat() const;

    // Byte order as unsigned characters: -1, 0 or 1.
    int Compare(const char* pszText) const;
    bool operator==(const char* pszText) const { return Compare(pszText) == 0; }
    bool operator==(const PhysDescString& kOther) const { return Compare(kOther.GetText()) == 0; }
    bool EqualsNoCase(const char* pszText) const;
    bool Contains(const char* pszPart) const;
    bool StartsWith(const char* pszPrefix) const;

    // A to Z become a to z; other bytes stay.
    PhysDescString Lower() const;
    // Without the leading bytes that belong to pszSet.
    PhysDescString StripLeading(const char* pszSet) const;
    // Sum of the bytes modulo uModulus.
    uint32_t Hash(uint32_t uModulus) const;

private:
    void Set(const char* pText, size_t uLength);
    char* m_pszText = nullptr;
};

// ASCII-only case folding, the same in every locale.
inline char PhysDescLowerChar(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool PhysDescEqualNoCase(const char* pszA, const char* pszB);
