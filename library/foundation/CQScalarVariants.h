#pragma once
// Scalar variants: one number each. The registry names are "int", "char",
// "int64", "FLOAT", "fixp", "float" and "double"; class names that are C++
// keywords carry a trailing underscore.
//
// "fixp" and its alias "float" hold the deterministic float and refuse
// hardware doubles and floats (game logic that must agree between machines
// stores them); "FLOAT" holds a hardware float.
#include <cstdint>

#include "library/foundation/CQVariant.h"

#define QUANDOR_SCALAR_VARIANT_OPERATIONS                                   \
    bool Equals(const CQVariant& other) const override;                     \
    bool SetData(const void* pData, int iSize) override;                    \
    bool Parse(const CQString& text) override;                              \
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

// "int": signed 32-bit integer.
class int_ : public CQVariant
{
    QCLASS_DECLARE(int_)

    int_() = default;
    explicit int_(int32_t iValue) : m_iValue(iValue) {}
    QUANDOR_SCALAR_VARIANT_OPERATIONS

    int32_t m_iValue = 0;
};

// "char": signed 8-bit integer.
class char_ : public CQVariant
{
    QCLASS_DECLARE(char_)

    char_() = default;
    explicit char_(int8_t cValue) : m_cValue(cValue) {}
    QUANDOR_SCALAR_VARIANT_OPERATIONS

    int8_t m_cValue = 0;
};

// "int64": signed 64-bit integer.
class int64 : public CQVariant
{
    QCLASS_DECLARE(int64)

    int64() = default;
    explicit int64(int64_t lValue) : m_lValue(lValue) {}
    QUANDOR_SCALAR_VARIANT_OPERATIONS

    int64_t m_lValue = 0;
};

// "FLOAT": hardware float, converted and formatted by the processor.
class FLOAT : public CQVariant
{
    QCLASS_DECLARE(FLOAT)

    FLOAT() = default;
    explicit FLOAT(float fValue) : m_fValue(fValue) {}
    QUANDOR_SCALAR_VARIANT_OPERATIONS

    float m_fValue = 0.0f;
};

// "fixp": deterministic float; converts only through the TFixp routines.
class fixp : public CQVariant
{
    QCLASS_DECLARE(fixp)

    fixp() = default;
    explicit fixp(TFixp xValue) : m_xValue(xValue) {}
    QUANDOR_SCALAR_VARIANT_OPERATIONS

    TFixp m_xValue{};
};

// "float": an alias of "fixp" with its own record; its Clone is a fixp.
class float_ : public fixp
{
    QCLASS_DECLARE(float_)

    float_() = default;
    explicit float_(TFixp xValue) : fixp(xValue) {}
};

// "double": IEEE double.
class double_ : public CQVariant
{
    QCLASS_DECLARE(double_)

    double_() = default;
    explicit double_(double dValue) : m_dValue(dValue) {}
    QUANDOR_SCALAR_VARIANT_OPERATIONS

    double m_dValue = 0.0;
};

#undef QUANDOR_SCALAR_VARIANT_OPERATIONS
