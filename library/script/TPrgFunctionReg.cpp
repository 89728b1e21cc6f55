/*
 * Keeps a linked list of named program functions and supplies three of them: Is0, Set and
 * Countdown. Static TPrgFunctionReg objects link themselves in as they are constructed, and
 * FindPrgFunction later searches the list by name. Is0 and Countdown answer with the shared zero
 * and non_zero ids.
 */
#include "library/script/TPrgFunctionReg.h"

#include <cstring>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/script/CQPrg.h"

namespace
{
// Constant-initialized to null before any constructor runs, so registrations in different source
// files can link in whatever order they start.
TPrgFunctionReg* s_pPrgFunctions = nullptr;

// The first type that matches decides, so the order matters: a str holding "0" is non_zero because
// only emptiness counts there, while the text fallback at the end treats "0" as zero. A missing
// value is zero.
CQSID PrgIs0(CQPrg& program)
{
    const CQVariant* pValue = program.GetArgumentValue(0);
    if (!pValue)
        return PrgResultZero();
    if (const int_* pInt = int_::DynamicCast(pValue))
        return pInt->m_iValue == 0 ? PrgResultZero() : PrgResultNonZero();
    if (const str* pText = str::DynamicCast(pValue))
        return pText->m_Text.IsEmpty() ? PrgResultZero() : PrgResultNonZero();
    if (const sid* pId = sid::DynamicCast(pValue))
        return pId->m_Sid.IsNull() ? PrgResultZero() : PrgResultNonZero();
    double d = 0.0;
    if (pValue->GetDouble(&d))
        return d == 0.0 ? PrgResultZero() : PrgResultNonZero();
    float af[3];
    if (pValue->GetFloats(2, af) || pValue->GetFloats(3, af))
        return PrgResultNonZero();
    const CQString text = pValue->ToValueText();
    return text.IsEmpty() || std::strcmp(text.GetText(), "0") == 0 ? PrgResultZero() : PrgResultNonZero();
}

CQSID PrgSet(CQPrg& program)
{
    CQVariant* pTarget = program.GetFirstArgument();
    const CQVariant* pValue = program.GetArgumentValue(1);
    if (pTarget && pValue)
        pTarget->AssignFrom(*pValue);
    return CQSID();
}

CQSID PrgCountdown(CQPrg& program)
{
    const CQVariant* pValue = program.GetArgumentValue(0);
    int iValue = 0;
    if (pValue)
        pValue->GetInt(&iValue);
    // Subtracting as unsigned makes INT_MIN wrap to INT_MAX instead of overflowing a signed int. A
    // value of 2 stores 1 and gives non_zero; 1 stores 0 and gives zero.
    iValue = static_cast<int>(static_cast<uint32_t>(iValue) - 1u);
    if (CQVariant* pTarget = program.GetFirstArgument())
        pTarget->SetInt(iValue);
    return iValue < 1 ? PrgResultZero() : PrgResultNonZero();
}
}

TPrgFunctionReg::TPrgFunctionReg(const char* pszName, TPrgFunction pfnFunction, uint32_t uSignature)
    : m_pszName(pszName), m_pfnFunction(pfnFunction), m_uSignature(uSignature), m_pNext(s_pPrgFunctions)
{
    // The list keeps a raw pointer and nothing here unlinks it, so a registration must live as
    // long as the list is searched.
    s_pPrgFunctions = this;
}

TPrgFunctionReg* GetPrgFunctionList()
{
    return s_pPrgFunctions;
}

const TPrgFunctionReg* FindPrgFunction(const char* pszName)
{
    // Newer entries sit in front, so the latest of two equal names wins; a null name finds
    // nothing.
    for (const TPrgFunctionReg* p = s_pPrgFunctions; p && pszName; p = p->m_pNext)
        if (std::strcmp(p->m_pszName, pszName) == 0)
            return p;
    return nullptr;
}

const CQSID& PrgResultZero()
{
    // Built on first use, so the id is available even while other statics are still being
    // constructed.
    static const CQSID s_sidZero("zero");
    return s_sidZero;
}

const CQSID& PrgResultNonZero()
{
    static const CQSID s_sidNonZero("non_zero");
    return s_sidNonZero;
}

const CQSID& PrgResultSuspend()
{
    static const CQSID s_sidSuspend("(SUSPEND)");
    return s_sidSuspend;
}

static TPrgFunctionReg s_Is0Reg("Is0", &PrgIs0, 0x101);
static TPrgFunctionReg s_SetReg("Set", &PrgSet, 0x202);
static TPrgFunctionReg s_CountdownReg("Countdown", &PrgCountdown, 0x101);
