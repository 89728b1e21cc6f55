/*
 * Wraps plain values in a variant on the stack and hands it to the object's SetVar or GetVar,
 * whose success is returned. Getters copy to the caller only after that success. MakeStrVariant
 * uses no property object and builds its variant in storage supplied by the caller.
 */
#include "library/foundation/CQVarAccessors.h"

#include <new>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVectorVariants.h"

bool SetVarString(const CQString& strText, CQVarObject& object, CQSID sidName)
{
    const str value(strText);
    return object.SetVar(sidName, value);
}

bool SetVarChar(uint8_t uValue, CQVarObject& object, CQSID sidName)
{
    // Values above 127 are stored as negative numbers, 200 as -56, and the cast in GetVarChar
    // turns them back into 200.
    const char_ value(static_cast<int8_t>(uValue));
    return object.SetVar(sidName, value);
}

bool SetVarColorA(const float* pfColor4, CQVarObject& object, CQSID sidName)
{
    // Reads four consecutive floats, so the pointer must not be null.
    const colora value(pfColor4[0], pfColor4[1], pfColor4[2], pfColor4[3]);
    return object.SetVar(sidName, value);
}

bool SetVarRect(const TVarRect& rect, CQVarObject& object, CQSID sidName)
{
    const lrect value(rect.iLeft, rect.iTop, rect.iRight, rect.iBottom);
    return object.SetVar(sidName, value);
}

bool GetVarChar(CQVarObject& object, uint8_t& uOut, CQSID sidName)
{
    char_ value;
    if (!object.GetVar(sidName, value))
        return false;
    uOut = static_cast<uint8_t>(value.m_cValue);
    return true;
}

bool GetVarByte(uint8_t& uOut, CQVarObject& object, CQSID sidName)
{
    return GetVarChar(object, uOut, sidName);
}

bool GetVarBool(CQVarObject& object, bool& bOut, CQSID sidName)
{
    char_ value;
    if (!object.GetVar(sidName, value))
        return false;
    bOut = value.m_cValue != 0;
    return true;
}

str* MakeStrVariant(void* pStorage, const CQString& strText)
{
    return new (pStorage) str(strText);
}
