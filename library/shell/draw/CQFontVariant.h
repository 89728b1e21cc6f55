#pragma once
// "font": a font of the program's font cache, written as the face name, a
// comma and the size, with "b" after the size for a bold font.
#include "library/foundation/CQVariant.h"

class CQFont;

class font : public CQVariant
{
    QCLASS_DECLARE(font)

    font() = default;
    explicit font(CQFont* pFont) : m_pFont(pFont) {}

    bool Equals(const CQVariant& other) const override;
    bool SetData(const void* pData, int iSize) override;
    // "face,size" or "face,sizeb": FindCachedFont of the three; a text
    // without a comma leaves no font and fails.
    bool Parse(const CQString& text) override;
    // Another font's font, or the parse of another value's text.
    bool AssignFrom(const CQVariant& other) override;
    bool SetDouble(double dValue) override;
    bool SetInt(int iValue) override;
    bool SetFloat(float fValue) override;
    bool SetFixp(TFixp xValue) override;
    bool GetData(void** ppBuffer, int* piSize) const override;
    CQString ToValueText() const override;
    bool GetDouble(double* pdValue) const override;
    bool GetInt(int* piValue) const override;
    bool GetFloat(float* pfValue) const override;
    bool GetFixp(TFixp* pxValue) const override;
    bool GetDoubles(int n, double* pdValues) const override;
    bool GetInts(int n, int* piValues) const override;
    bool GetFloats(int n, float* pfValues) const override;
    bool GetFixps(int n, TFixp* pxValues) const override;
    CQVariant* Clone() const override;

    CQFont* m_pFont = nullptr;   // owned by the font cache
};
