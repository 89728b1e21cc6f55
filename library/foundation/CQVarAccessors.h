#pragma once
// Typed accessors of one named value of a property object: each goes through
// GetVar or SetVar with a temporary variant of a fixed class, so callers need
// not build variants. Getters leave their output alone when the value is
// absent or does not convert.
#include <cstdint>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"

class CQVarObject;
class CQVariant;
class str;

struct TVarRect
{
    int32_t iLeft = 0;
    int32_t iTop = 0;
    int32_t iRight = 0;
    int32_t iBottom = 0;
};

// "str": the text shares the caller's buffer.
bool SetVarString(const CQString& strText, CQVarObject& object, CQSID sidName);
// "char": one 8-bit value (booleans as 0 or 1).
bool SetVarChar(uint8_t uValue, CQVarObject& object, CQSID sidName);
// "colora": red, green, blue, alpha.
bool SetVarColorA(const float* pfColor4, CQVarObject& object, CQSID sidName);
// "lrect": left, top, right, bottom.
bool SetVarRect(const TVarRect& rect, CQVarObject& object, CQSID sidName);
bool GetVarChar(CQVarObject& object, uint8_t& uOut, CQSID sidName);
// GetVarChar with the first two arguments swapped.
bool GetVarByte(uint8_t& uOut, CQVarObject& object, CQSID sidName);
// Value != 0.
bool GetVarBool(CQVarObject& object, bool& bOut, CQSID sidName);

// A "str" built in place from the text.
str* MakeStrVariant(void* pStorage, const CQString& strText);
