#pragma once
// Variants that hold no number: texts ("str", "dump", "text", "strw"), string
// ids ("sid"), object pointers ("ptr", "sptr") and shared byte blocks ("mem").
// Texts convert to numbers on demand, so that a property written as text in a
// data file reads as an int, a float or a list of numbers.
#include <cstdint>

#include "library/foundation/CQVariant.h"

// Number lists: numbers separated by ',' with blanks around the separators
// but none before the first number. n elements are always written (missing
// ones zeroed); true when exactly n numbers fill the whole text. A null text
// succeeds only for n = 0.
bool TextToDoubles(const char* pszText, int n, double* pdOut);
bool TextToInts(const char* pszText, int n, int* piOut);
bool TextToFloats(const char* pszText, int n, float* pfOut);
bool TextToFixps(const char* pszText, int n, TFixp* pxOut);
bool WTextToDoubles(const char16_t* pszText, int n, double* pdOut);
bool WTextToInts(const char16_t* pszText, int n, int* piOut);
bool WTextToFloats(const char16_t* pszText, int n, float* pfOut);
bool WTextToFixps(const char16_t* pszText, int n, TFixp* pxOut);
// Optional sign, digits, and after a '.' fraction digits; no exponent. Digits
// are recognised by the low byte of each character. Advances the cursor.
long double WParseReal(const char16_t*& pszCursor);

#define QUANDOR_TEXT_VARIANT_OPERATIONS                                     \
    bool Equals(const CQVariant& other) const override;                     \
    bool SetData(const void* pData, int iSize) override;                    \
    bool Parse(const CQString& source) override;                            \
    bool AssignFrom(const CQVariant& other) override;                       \
    bool SetDouble(double dValue) override;                                 \
    bool SetInt(int iValue) override;                                       \
    bool SetFloat(float fValue) override;                                   \
    bool SetFixp(TFixp xValue) override;                                    \
    bool GetData(void** ppBuffer, int* piSize) const override;              \
    CQString ToValueText() const override;                                  \
    bool GetDouble(double* pdValue) const override;                         \
    bool GetInt(int* piValue) const override;                               \
    bool GetFloat(float* pfValue) const override;                           \
    bool GetFixp(TFixp* pxValue) const override;                            \
    bool GetDoubles(int n, double* pdValues) const override;                \
    bool GetInts(int n, int* piValues) const override;                      \
    bool GetFloats(int n, float* pfValues) const override;                  \
    bool GetFixps(int n, TFixp* pxValues) const override;                   \
    CQVariant* Clone() const override;

// "str": a text sharing its buffer with other strings.
class str : public CQVariant
{
    QCLASS_DECLARE(str)

    str() = default;
    explicit str(const CQString& source) : m_Text(source) {}
    QUANDOR_TEXT_VARIANT_OPERATIONS
    bool SetSID(CQSID value) override;
    CQSID GetSID(bool bCreate) const override;

    CQString m_Text;
};

// "dump": a str whose assignment stores the other object's debug form. Its
// own debug form is nothing, and its Clone is a str.
class dump : public str
{
    QCLASS_DECLARE(dump)

    dump() = default;
    bool AssignFrom(const CQVariant& other) override;
    char* ToString(char* pszBuffer, size_t uBufferSize) const override;
};

// "text": always a private copy of its text (data files write it quoted).
class text : public CQVariant
{
    QCLASS_DECLARE(text)

    text() = default;
    explicit text(const CQString& source) { FromString(source); }
    // Private copy of the string's text.
    void FromString(const CQString& source);
    QUANDOR_TEXT_VARIANT_OPERATIONS

    CQString m_Text;
};

// "strw": 16-bit text; converts to and from 8-bit text as UTF-8.
class strw : public CQVariant
{
    QCLASS_DECLARE(strw)

    strw() = default;
    QUANDOR_TEXT_VARIANT_OPERATIONS

    CQStringW m_Text;
};

// "sid": a string id.
class sid : public CQVariant
{
    QCLASS_DECLARE(sid)

    sid() = default;
    explicit sid(const CQSID& value) : m_Sid(value) {}
    QUANDOR_TEXT_VARIANT_OPERATIONS
    bool SetSID(CQSID value) override;
    CQSID GetSID(bool bCreate) const override;

    CQSID m_Sid;
};

// "ptr": an object pointer, not counted; the holder does not keep the object
// alive.
class ptr : public CQVariant
{
    QCLASS_DECLARE(ptr)

    ptr() = default;
    explicit ptr(CQObject* pObject) : m_pObject(pObject) {}
    QUANDOR_TEXT_VARIANT_OPERATIONS

    CQObject* m_pObject = nullptr;
};

// "sptr": an object pointer holding one reference to the object.
class sptr : public CQVariant
{
    QCLASS_DECLARE(sptr)

    sptr() = default;
    explicit sptr(CQObject* pObject);
    ~sptr() override;
    QUANDOR_TEXT_VARIANT_OPERATIONS
    // "sptr:" followed by the held object's own debug form, or "NULL".
    char* ToString(char* pszBuffer, size_t uBufferSize) const override;
    // Takes a reference to the new object before dropping the old one.
    void SetObject(CQObject* pObject);

    CQObject* m_pObject = nullptr;
};

// A byte block shared by "mem" variants; freed (bytes, then block) when the
// last of them lets go.
struct TMemBlock
{
    uint8_t* m_pData;
    uint32_t m_uSize;
    uint32_t m_uRefs;
};

// "mem": a shared byte block, null when empty. Its text is the bytes in
// decimal joined by ','.
class mem : public CQVariant
{
    QCLASS_DECLARE(mem)

    mem() = default;
    ~mem() override;
    QUANDOR_TEXT_VARIANT_OPERATIONS

    // Drops the current block and attaches a new one of uSize bytes (contents
    // unset) with one reference. False, with the old block kept, when the
    // size does not fit an int or the memory is short.
    bool ResetBlock(uint32_t uSize);
    // Drops the reference to the current block; afterwards there is none.
    void ReleaseBlock();
    uint32_t GetSize() const { return m_pBlock ? m_pBlock->m_uSize : 0; }
    const uint8_t* GetBytes() const { return m_pBlock ? m_pBlock->m_pData : nullptr; }

    TMemBlock* m_pBlock = nullptr;
};

#undef QUANDOR_TEXT_VARIANT_OPERATIONS
