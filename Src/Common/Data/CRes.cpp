/*
 * Converts one set of four counters between cost text, named variables and script tables. On the
 * text side, Parse finds its target through CostFieldOfLetter and GetText writes the same letters
 * in lower case, with ToString as the fixed-buffer form. Read and Write share the name functions
 * at the top, so both use identical keys, while the script side handles only res and points. Parse
 * and ReadFromScript call OnChanged after each stored number, so an override can run while later
 * fields still hold their old values.
 */
#include "Src/Common/Data/CRes.h"

#include <lua.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "library/foundation/CQString.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarObject.h"

namespace
{
const CQSID& CostResName()
{
    static const CQSID s_sid("res", true);
    return s_sid;
}

const CQSID& CostPointsName()
{
    static const CQSID s_sid("points", true);
    return s_sid;
}

const CQSID& CostPowerName()
{
    static const CQSID s_sid("power", true);
    return s_sid;
}

const CQSID& CostTimeName()
{
    static const CQSID s_sid("time", true);
    return s_sid;
}

// The field a cost letter selects, or null.
int* CostFieldOfLetter(CRes& rRes, char c)
{
    switch (c)
    {
    case 'R':
    case 'r':
        return &rRes.m_iRes;
    case 'U':
    case 'u':
        return &rRes.m_iPoints;
    case 'W':
    case 'w':
        return &rRes.m_iPower;
    case 'T':
    case 't':
        return &rRes.m_iTime;
    default:
        return nullptr;
    }
}
}  // namespace

CRes::CRes() : m_dwOwner(0), m_iRes(0), m_iPoints(0), m_iSpare(0), m_iPower(0), m_iTime(0)
{
    // During construction the virtual call reaches CRes's own empty version, so an override in a
    // derived class does not run here.
    OnChanged();
}

void CRes::OnChanged()
{
}

bool CRes::Parse(TTextCursor& cursor, CRes& rRes)
{
    for (;;)
    {
        cursor.SkipSpaces();
        if (cursor.AtEnd())
            return true;
        char c = cursor.Peek();
        if (c < '0' || c > '9')
            return false;
        // A number beyond an int is refused rather than wrapped.
        int iValue = 0;
        for (; c >= '0' && c <= '9'; c = cursor.Peek())
        {
            const int iDigit = c - '0';
            // The test comes before the multiplication, so nothing overflows: with 214748364 read
            // so far, a final 7 passes and an 8 is refused.
            if (iValue > (INT_MAX - iDigit) / 10)
                return false;
            iValue = iValue * 10 + iDigit;
            cursor.Advance();
        }
        // For "150r20t" the first round stores 150 in m_iRes and the second 20 in m_iTime; a
        // letter given twice keeps its last number.
        int* piField = CostFieldOfLetter(rRes, c);
        if (!piField)
            return false;
        cursor.Advance();
        *piField = iValue;
        rRes.OnChanged();
    }
}

CQString CRes::GetText() const
{
    // The spare field has no letter and is left out.
    CQString text;
    const struct
    {
        int iValue;
        char cLetter;
    } aFields[] = {{m_iRes, 'r'}, {m_iPoints, 'u'}, {m_iPower, 'w'}, {m_iTime, 't'}};
    for (const auto& field : aFields)
    {
        if (field.iValue == 0)
            continue;
        CQString part;
        part.Format("%d%c", field.iValue, field.cLetter);
        text.AppendString(part);
    }
    return text;
}

char* CRes::ToString(char* pszBuffer, size_t uBufferSize) const
{
    if (!pszBuffer || uBufferSize == 0)
        return pszBuffer;
    const CQString text = GetText();
    // One byte is kept for the terminator, so a 5-byte buffer receives "150r" from "150r20t".
    const size_t uLength = std::min(static_cast<size_t>(text.GetLength()), uBufferSize - 1);
    std::memcpy(pszBuffer, text.GetText(), uLength);
    pszBuffer[uLength] = 0;
    return pszBuffer;
}

bool CRes::Read(CQVarObject& vars)
{
    vars.GetInt(CostResName(), m_iRes);
    vars.GetInt(CostPointsName(), m_iPoints);
    vars.GetInt(CostPowerName(), m_iPower);
    vars.GetInt(CostTimeName(), m_iTime);
    return true;
}

bool CRes::Write(CQVarObject& vars)
{
    vars.SetInt(CostResName(), m_iRes);
    vars.SetInt(CostPointsName(), m_iPoints);
    vars.SetInt(CostPowerName(), m_iPower);
    vars.SetInt(CostTimeName(), m_iTime);
    return true;
}

void CRes::PushToScript(lua_State* pState) const
{
    lua_createtable(pState, 0, 2);
    lua_pushnumber(pState, m_iRes);
    // The number is on top of the stack and the table below it at -2; lua_setfield pops the
    // number, leaving the table for the caller.
    lua_setfield(pState, -2, "res");
    lua_pushnumber(pState, m_iPoints);
    lua_setfield(pState, -2, "points");
}

bool CRes::ReadFromScript(lua_State* pState)
{
    if (!lua_istable(pState, 1))
        return false;
    const struct
    {
        const char* m_pszName;
        int* m_piField;
    } aFields[] = {{"res", &m_iRes}, {"points", &m_iPoints}};
    for (const auto& field : aFields)
    {
        lua_getfield(pState, 1, field.m_pszName);
        // The type test is strict: a numeric string does not count as a number and leaves the
        // field as it was.
        if (lua_type(pState, -1) == LUA_TNUMBER)
        {
            // Truncated toward zero, saturating outside the int range (NaN
            // gives 0).
            const double d = lua_tonumber(pState, -1);
            *field.m_piField = d >= 2147483647.0 ? INT_MAX : d <= -2147483648.0 ? INT_MIN : d == d ? static_cast<int>(d) : 0;
            OnChanged();
        }
        lua_pop(pState, 1);
    }
    return true;
}

QCLASS_REGISTER(CRes, CQObject)
