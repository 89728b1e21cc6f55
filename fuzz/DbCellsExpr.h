#pragma once
// Cells of the database that hold expression values and cost texts: the
// fuzzer's bytes as a `stat`, a `var`, an `if` and a cost text, each read in
// a small variable context, printed and parsed again. A printed form that
// parses back to another value stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Src/Common/Controllers/ObjectConditions.h"
#include "Src/Common/Data/CRes.h"
#include "Src/Common/Data/DataChecksumMode.h"
#include "Src/Common/Data/DataExpressions.h"
#include "Src/Common/Vars/VarContext.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVectorVariants.h"

namespace DbCellsExpr
{
// Every condition of the object with handle 7 holds.
class CAllConditions : public IObjectConditions
{
public:
    bool FindObjectCondition(const CQSID&, uint32_t uHandle, bool& rbState) override
    {
        rbState = true;
        return uHandle == 7u;
    }
};

inline bool IsFinite(TFixp x)
{
    return (x.m_uBits & 0x7F800000u) != 0x7F800000u;
}

// A path whose printed form names the same ids: no empty name, no name with
// a double quote and no text that the id reader takes for a '#' form.
inline bool PrintablePath(const CQSIDVector& path)
{
    for (const CQSID& sid : path)
    {
        if (sid.IsNull())
            return false;
        if (sid.IsNumeric())
            continue;
        const char* pszText = sid.GetTextPointer();
        if (pszText[0] == '#' || std::strchr(pszText, '"'))
            return false;
    }
    return true;
}

inline void ReadAll(const CQVariant& value)
{
    int iValue = 0;
    TFixp xValue = g_fixpZero;
    double dValue = 0.0;
    float fValue = 0.0f;
    value.GetInt(&iValue);
    value.GetFixp(&xValue);
    value.GetDouble(&dValue);
    value.GetFloat(&fValue);
    int aiValues[4];
    TFixp axValues[3];
    double adValues[2];
    float afValues[1];
    value.GetInts(4, aiValues);
    value.GetFixps(3, axValues);
    value.GetDoubles(2, adValues);
    value.GetFloats(1, afValues);
    value.GetSID(false);
    value.ToValueText();
    char szText[128];
    value.ToString(szText, sizeof szText);
    void* pData = nullptr;
    int iSize = 0;
    if (value.GetData(&pData, &iSize))
        QFree(pData);
    for (bool bCloneExpressions : {true, false})
    {
        g_bCloneExpressions = bCloneExpressions;
        delete value.Clone();
    }
    g_bCloneExpressions = true;
}

inline void CheckStat(stat_& expression, const std::string& text)
{
    if (!expression.Parse(CQString(text.c_str())))
        return;
    ReadAll(expression);
    if (!IsFinite(expression.m_fMul) || !IsFinite(expression.m_fAdd) || !PrintablePath(expression.m_path))
        return;
    stat_* pAgain = static_cast<stat_*>(CreateVariantByName(expression.GetClass()->m_pszName));
    if (!pAgain)
        return;
    if (!pAgain->Parse(expression.GetSourceText()) || !pAgain->Equals(expression))
        abort();
    delete pAgain;
}

inline bool IntBranch(const CQVariant* pBranch)
{
    return !pBranch || pBranch->GetClass() == &int_::s_ClassRecord;
}

inline void CheckIf(const std::string& text)
{
    if_ choice;
    if (!choice.Parse(CQString(text.c_str())))
        return;
    ReadAll(choice);
    if (choice.m_kCondition.IsNull() || !IntBranch(choice.m_pThen) || !IntBranch(choice.m_pElse))
        return;
    const char* pszName = choice.m_kCondition.GetTextPointer();
    // Names the id reader takes for its '#' forms, or that hold the separators,
    // print as another text.
    if (std::strpbrk(pszName, "?:") || pszName[0] == '#' || choice.m_kCondition.IsNumeric())
        return;
    if_ again;
    if (!again.Parse(choice.GetSourceText()) || !again.Equals(choice))
        abort();
}

inline void CheckCost(const std::string& text)
{
    CRes res;
    TTextCursor cursor(text.c_str());
    if (!CRes::Parse(cursor, res))
        return;
    char szText[64];
    res.ToString(szText, sizeof szText);
    const CQString printed = res.GetText();
    CRes again;
    TTextCursor printedCursor(printed.GetText());
    if (!CRes::Parse(printedCursor, again) || again.m_iRes != res.m_iRes || again.m_iPoints != res.m_iPoints ||
        again.m_iPower != res.m_iPower || again.m_iTime != res.m_iTime)
        abort();
}
}  // namespace DbCellsExpr

// The bytes up to the first zero as the text of each cell kind.
inline void FuzzExpressionAndCostCells(const uint8_t* pData, size_t uSize)
{
    using namespace DbCellsExpr;
    const std::string text(reinterpret_cast<const char*>(pData), strnlen(reinterpret_cast<const char*>(pData), uSize));

    CWorldObject* pUnit = new CWorldObject;
    CQVarObjectPtr spUnit(pUnit);
    const CQSID sidHp("hp", true);
    pUnit->SetInt(CQSID("handle", true), 7);
    pUnit->SetInt(sidHp, 10);
    CQVarObjectPtr spStats = pUnit->GetChild(CQSID("stats", true), true);
    spStats->SetInt(sidHp, 12);
    spStats->SetVar(CQSID("pos", true), fixed3(g_fixpHalf, g_fixpTwo, -g_fixpOne));
    CAllConditions conditions;
    IObjectConditions* pPrevious = GetObjectConditions();
    SetObjectConditions(&conditions);

    // Parsed and read once outside any context and once inside.
    for (int iPass = 0; iPass < 2; ++iPass)
    {
        TVarContextSave save;
        if (iPass == 1)
            EnterVarContext(pUnit, save);
        stat_ statCell;
        CheckStat(statCell, text);
        var varCell;
        CheckStat(varCell, text);
        CheckIf(text);
        {
            CDataChecksumScope checksum;
            stat_ summed;
            if (summed.Parse(CQString(text.c_str())))
                ReadAll(summed);
        }
        if (iPass == 1)
            LeaveVarContext(save);
    }
    CheckCost(text);

    SetObjectConditions(pPrevious);
    pUnit->DropVarContext();
}
