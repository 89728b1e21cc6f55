#pragma once
// Vector variants: two to four numbers each, in three families.
//   integer:        "int2" "lpoint2", "int3" "lpoint3", "int4" "lrect"
//   hardware float: "FLOAT2" "FPOINT2", "FLOAT3" "FPOINT3" "color",
//                   "FLOAT4" "FRECT" "colora"
//   deterministic:  "fixed2" "float2" "xpoint2" "fpoint2", "fixed3" "float3"
//                   "xpoint3" "fpoint3", "fixed4" "float4" "xrect" "frect"
// Components are stored in order (x, y, z, w; red, green, blue, alpha;
// left, top, right, bottom) directly behind the virtual-table pointer, so
// every class with n components has the same layout. "xpoint2", "xpoint3"
// and "xrect" behave as "fixed2".."fixed4" but their records name
// "FLOAT2".."FLOAT4" as base: a class test for "FLOAT3" accepts an "xpoint3",
// but in C++ it is a fixed3, so FLOAT3::DynamicCast must not be used to reach
// its values (read them with GetFloats).
//
// Scalar setters and getters act on the first component and report false.
// The deterministic family refuses hardware doubles and floats.
#include <cstdint>

#include "library/foundation/CQVariant.h"

#define QUANDOR_VECTOR_VARIANT_OPERATIONS                                   \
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
    CQVariant* Clone() const override;                                      \
    void RegisterScriptType(lua_State* pState) const override;

// ---------------------------------------------------------------- integer

class int2 : public CQVariant
{
    QCLASS_DECLARE(int2)

    int2() = default;
    int2(int32_t x, int32_t y) : m_aiValues{x, y} {}
    QUANDOR_VECTOR_VARIANT_OPERATIONS

    int32_t m_aiValues[2] = {};
};

class lpoint2 : public int2
{
    QCLASS_DECLARE(lpoint2)

    lpoint2() = default;
    lpoint2(int32_t x, int32_t y) : int2(x, y) {}
    CQVariant* Clone() const override;
};

class int3 : public CQVariant
{
    QCLASS_DECLARE(int3)

    int3() = default;
    int3(int32_t x, int32_t y, int32_t z) : m_aiValues{x, y, z} {}
    QUANDOR_VECTOR_VARIANT_OPERATIONS

    int32_t m_aiValues[3] = {};
};

class lpoint3 : public int3
{
    QCLASS_DECLARE(lpoint3)

    lpoint3() = default;
    lpoint3(int32_t x, int32_t y, int32_t z) : int3(x, y, z) {}
    CQVariant* Clone() const override;
};

// Parse also takes "x,y,width x height" (an 'x' before the fourth number):
// the third and fourth components become x + width and y + height.
class int4 : public CQVariant
{
    QCLASS_DECLARE(int4)

    int4() = default;
    int4(int32_t x, int32_t y, int32_t z, int32_t w) : m_aiValues{x, y, z, w} {}
    QUANDOR_VECTOR_VARIANT_OPERATIONS

    int32_t m_aiValues[4] = {};
};

// Left, top, right, bottom; written "left,top,widthxheight".
class lrect : public int4
{
    QCLASS_DECLARE(lrect)

    lrect() = default;
    lrect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom) : int4(iLeft, iTop, iRight, iBottom) {}
    CQString ToValueText() const override;
    CQVariant* Clone() const override;
};

// ---------------------------------------------------------------- hardware float

class FLOAT2 : public CQVariant
{
    QCLASS_DECLARE(FLOAT2)

    FLOAT2() = default;
    FLOAT2(float x, float y) : m_afValues{x, y} {}
    QUANDOR_VECTOR_VARIANT_OPERATIONS

    float m_afValues[2] = {};
};

class FPOINT2 : public FLOAT2
{
    QCLASS_DECLARE(FPOINT2)

    FPOINT2() = default;
    FPOINT2(float x, float y) : FLOAT2(x, y) {}
    CQVariant* Clone() const override;
};

class FLOAT3 : public CQVariant
{
    QCLASS_DECLARE(FLOAT3)

    FLOAT3() = default;
    FLOAT3(float x, float y, float z) : m_afValues{x, y, z} {}
    QUANDOR_VECTOR_VARIANT_OPERATIONS

    float m_afValues[3] = {};
};

class FPOINT3 : public FLOAT3
{
    QCLASS_DECLARE(FPOINT3)

    FPOINT3() = default;
    FPOINT3(float x, float y, float z) : FLOAT3(x, y, z) {}
    CQVariant* Clone() const override;
};

class FLOAT4 : public CQVariant
{
    QCLASS_DECLARE(FLOAT4)

    FLOAT4() = default;
    FLOAT4(float x, float y, float z, float w) : m_afValues{x, y, z, w} {}
    QUANDOR_VECTOR_VARIANT_OPERATIONS

    float m_afValues[4] = {};
};

class FRECT : public FLOAT4
{
    QCLASS_DECLARE(FRECT)

    FRECT() = default;
    FRECT(float fLeft, float fTop, float fRight, float fBottom) : FLOAT4(fLeft, fTop, fRight, fBottom) {}
    CQVariant* Clone() const override;
};

// Red, green, blue in 0..1 (values outside are kept). Texts and integer
// vectors with a component beyond 1 are read as 0..255.
class color : public FLOAT3
{
    QCLASS_DECLARE(color)

    color() = default;
    color(float fRed, float fGreen, float fBlue) : FLOAT3(fRed, fGreen, fBlue) {}
    bool Parse(const CQString& text) override;
    bool AssignFrom(const CQVariant& other) override;
    CQString ToValueText() const override;
    CQVariant* Clone() const override;
    void RegisterScriptType(lua_State* pState) const override;
    bool FromLua(lua_State* pState, int iIndex) override;
    bool ToLua(lua_State* pState) const override;
};

class colora : public FLOAT4
{
    QCLASS_DECLARE(colora)

    colora() = default;
    colora(float fRed, float fGreen, float fBlue, float fAlpha) : FLOAT4(fRed, fGreen, fBlue, fAlpha) {}
    bool Parse(const CQString& text) override;
    bool AssignFrom(const CQVariant& other) override;
    CQString ToValueText() const override;
    CQVariant* Clone() const override;
    void RegisterScriptType(lua_State* pState) const override;
    bool FromLua(lua_State* pState, int iIndex) override;
    bool ToLua(lua_State* pState) const override;
};

// ---------------------------------------------------------------- deterministic

class fixed2 : public CQVariant
{
    QCLASS_DECLARE(fixed2)

    fixed2() = default;
    fixed2(TFixp x, TFixp y) : m_axValues{x, y} {}
    QUANDOR_VECTOR_VARIANT_OPERATIONS

    TFixp m_axValues[2] = {};
};

// Aliases: own record, their Clone is of the class they behave as.
class float2 : public fixed2
{
    QCLASS_DECLARE(float2)

    float2() = default;
    float2(TFixp x, TFixp y) : fixed2(x, y) {}
};

class xpoint2 : public fixed2
{
    QCLASS_DECLARE(xpoint2)

    xpoint2() = default;
    xpoint2(TFixp x, TFixp y) : fixed2(x, y) {}
    CQVariant* Clone() const override;
};

class fpoint2 : public xpoint2
{
    QCLASS_DECLARE(fpoint2)

    fpoint2() = default;
    fpoint2(TFixp x, TFixp y) : xpoint2(x, y) {}
};

class fixed3 : public CQVariant
{
    QCLASS_DECLARE(fixed3)

    fixed3() = default;
    fixed3(TFixp x, TFixp y, TFixp z) : m_axValues{x, y, z} {}
    QUANDOR_VECTOR_VARIANT_OPERATIONS

    TFixp m_axValues[3] = {};
};

class float3 : public fixed3
{
    QCLASS_DECLARE(float3)

    float3() = default;
    float3(TFixp x, TFixp y, TFixp z) : fixed3(x, y, z) {}
};

class xpoint3 : public fixed3
{
    QCLASS_DECLARE(xpoint3)

    xpoint3() = default;
    xpoint3(TFixp x, TFixp y, TFixp z) : fixed3(x, y, z) {}
    CQVariant* Clone() const override;
};

class fpoint3 : public xpoint3
{
    QCLASS_DECLARE(fpoint3)

    fpoint3() = default;
    fpoint3(TFixp x, TFixp y, TFixp z) : xpoint3(x, y, z) {}
};

class fixed4 : public CQVariant
{
    QCLASS_DECLARE(fixed4)

    fixed4() = default;
    fixed4(TFixp x, TFixp y, TFixp z, TFixp w) : m_axValues{x, y, z, w} {}
    QUANDOR_VECTOR_VARIANT_OPERATIONS

    TFixp m_axValues[4] = {};
};

class float4 : public fixed4
{
    QCLASS_DECLARE(float4)

    float4() = default;
    float4(TFixp x, TFixp y, TFixp z, TFixp w) : fixed4(x, y, z, w) {}
};

class xrect : public fixed4
{
    QCLASS_DECLARE(xrect)

    xrect() = default;
    xrect(TFixp x, TFixp y, TFixp z, TFixp w) : fixed4(x, y, z, w) {}
    CQVariant* Clone() const override;
};

class frect : public xrect
{
    QCLASS_DECLARE(frect)

    frect() = default;
    frect(TFixp x, TFixp y, TFixp z, TFixp w) : xrect(x, y, z, w) {}
};

#undef QUANDOR_VECTOR_VARIANT_OPERATIONS

// ---------------------------------------------------------------- colours

// Single precision, every value in 0..1.
void RgbToHsv(float fRed, float fGreen, float fBlue, float& fHue, float& fSaturation, float& fValue);
void HsvToRgb(float fHue, float fSaturation, float fValue, float& fRed, float& fGreen, float& fBlue);
// Red, green, blue into pfOut[0..2].
void HsvToRgbColor(float* pfOut, float fHue, float fSaturation, float fValue);

// ---------------------------------------------------------------- script helpers

// Three floats of the script value at iIndex read through an xpoint3 (a table
// of three numbers or a compatible userdata); pfOut is written on success.
bool GetXPoint3FromScript(int iIndex, float* pfOut, lua_State* pState);
bool PushXPoint3ToScript(const float* pfPoint, lua_State* pState);
// A colour as a script table of 0..255 integers.
bool PushColorToScript(float fRed, float fGreen, float fBlue, lua_State* pState);
// The colour at the top of the script stack into pfOut[0..3].
bool GetColorAFromScript(lua_State* pState, float* pfOut);
