/*
 * Implements the common part of the variant classes: the base class's default conversions,
 * creation by class name or id, "class: value" literals in both directions, and the empty variant.
 * The base conversions rest on two operations of the concrete class, since GetString and GetSID
 * start from ToValueText and SetSID ends in Parse. ParseTypedLiteral cuts a literal into name and
 * value, has the object made through CreateVariantByName and passes the value to the new object's
 * Parse. Both ways of creating a variant meet in CreateFromRecord, which checks the class record
 * before it runs a factory.
 */
#include "library/foundation/CQVariant.h"

#include <cstring>

#include "library/foundation/CQFormat.h"
#include "library/foundation/CQScriptBridge.h"

// ---------------------------------------------------------------- CQVariant

char* CQVariant::ToString(char* pszBuffer, size_t uBufferSize) const
{
    // Without room for even the terminator nothing is written, and the pointer goes back as it
    // came.
    if (!pszBuffer || uBufferSize == 0)
        return pszBuffer;
    const CQString text = ToValueText();
    // An int2 holding 3 and 4 gives int2:"3,4", without the blank that TypedLiteralText puts after
    // the colon.
    FormatText(pszBuffer, uBufferSize, "%s:\"%s\"", GetClass()->m_pszName, text.GetText());
    return pszBuffer;
}

bool CQVariant::SetSID(CQSID sid)
{
    return Parse(sid.GetText());
}

CQString CQVariant::GetString() const
{
    return ToValueText();
}

CQSID CQVariant::GetSID(bool bCreate) const
{
    const CQString text = ToValueText();
    return CQSID(text.GetText(), bCreate);
}

// Does nothing by default; the vector classes override it to register themselves.
void CQVariant::RegisterScriptType(lua_State*) const
{
}

void CQVariant::AddScriptIndexers(lua_State* pState) const
{
    VariantAddScriptIndexers(*this, pState);
}

bool CQVariant::FromLua(lua_State* pState, int iIndex)
{
    return VariantFromLua(*this, pState, iIndex);
}

bool CQVariant::ToLua(lua_State* pState) const
{
    return VariantToLua(*this, pState);
}

int CQVariant::ToInt(const CQVariant& var)
{
    // Starts at 0 so that a getter that writes nothing still yields a defined result. An int2 of
    // 7,9 gives 7 although its GetInt returns false.
    int iValue = 0;
    var.GetInt(&iValue);
    return iValue;
}

bool CQVariant::CopyRawData(const void* pValue, int iSize, void** ppBuffer, int* piSize)
{
    if (iSize < 0)
        return false;
    // The size is stored before the buffer is looked at, so a caller can pass a null ppBuffer to
    // ask for the size alone. A buffer the caller supplies must hold iSize bytes, because its
    // capacity is not passed in.
    if (piSize)
        *piSize = iSize;
    if (ppBuffer)
    {
        if (!*ppBuffer)
        {
            *ppBuffer = QAlloc(static_cast<size_t>(iSize));
            if (!*ppBuffer)
                return false;
        }
        std::memcpy(*ppBuffer, pValue, static_cast<size_t>(iSize));
    }
    return true;
}

// ---------------------------------------------------------------- creation

CQVariant* CastToVariant(CQObject* pObject)
{
    return CQObject::IsKindOf(pObject, &CQVariant::s_ClassRecord) ? static_cast<CQVariant*>(pObject) : nullptr;
}

const CQVariant* CastToVariant(const CQObject* pObject)
{
    return CQObject::IsKindOf(pObject, &CQVariant::s_ClassRecord) ? static_cast<const CQVariant*>(pObject) : nullptr;
}

namespace
{
CQVariant* CreateFromRecord(const TClassRecord* pRecord)
{
    // A class that is not a variant is never created: its factory might have
    // effects of its own.
    if (!pRecord || !pRecord->m_pfnFactory || !IsClassDerivedFrom(pRecord, &CQVariant::s_ClassRecord))
        return nullptr;
    CQObject* pObject = pRecord->m_pfnFactory();
    // The record only promises a variant; the object itself is tested too, and one of another kind
    // is deleted here because nobody else owns it yet.
    CQVariant* pVar = CastToVariant(pObject);
    if (!pVar)
        delete pObject;
    return pVar;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsIdentChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
}

CQVariant* CreateVariantByName(const char* pszClass)
{
    return pszClass ? CreateFromRecord(FindClassByName(pszClass)) : nullptr;
}

CQVariant* CreateVariantById(CQSID classId)
{
    return CreateFromRecord(FindClassById(classId));
}

CQVariant* ParseTypedLiteral(const char* pszText)
{
    // Traced for the text int2 : "3,4" with blanks around it: the name is int2, the blank before
    // the colon is skipped, the value is 3,4 without its quotes, and the trailing blanks are
    // passed over before the end is checked.
    if (!pszText)
        return nullptr;
    const char* p = pszText;
    while (IsBlank(*p))
        ++p;
    const char* pName = p;
    while (IsIdentChar(*p))
        ++p;
    const char* pNameEnd = p;
    while (IsBlank(*p))
        ++p;
    // A single colon: "a::b" is not a literal.
    if (pNameEnd == pName || *p != ':' || p[1] == ':')
        return nullptr;
    ++p;
    while (IsBlank(*p))
        ++p;

    const char* pValue = p;
    const char* pValueEnd;
    if (*p == '"')
    {
        // There is no escape for a quote, so the value ends at the next one, or at the end of the
        // text when none follows.
        pValue = ++p;
        while (*p && *p != '"')
            ++p;
        pValueEnd = p;
        if (*p == '"')
            ++p;
        while (IsBlank(*p))
            ++p;
        // After a closing quote only blanks may stand; anything else rejects the whole literal.
        if (*p)
            return nullptr;
    }
    else
    {
        pValueEnd = p + std::strlen(p);
        while (pValueEnd > pValue && IsBlank(pValueEnd[-1]))
            --pValueEnd;
    }

    // Class names are at most a short identifier; longer ones name no class.
    char szName[256];
    // The name needs its own terminated copy for the lookup. With the terminator, 255 characters
    // fit.
    const size_t uNameLength = static_cast<size_t>(pNameEnd - pName);
    if (uNameLength >= sizeof szName)
        return nullptr;
    std::memcpy(szName, pName, uNameLength);
    szName[uNameLength] = 0;

    CQVariant* pVar = CreateVariantByName(szName);
    if (!pVar)
        return nullptr;
    const CQString value = CQString::FromBuffer(pValue, static_cast<int>(pValueEnd - pValue));
    // Stricter than Parse on its own: for "int2: 3" Parse stores 3,0 but returns false, so the
    // variant is deleted and the caller gets null.
    if (!pVar->Parse(value))
    {
        delete pVar;
        return nullptr;
    }
    return pVar;
}

CQString TypedLiteralText(const CQVariant& var)
{
    // The value is written without quotes: an int2 of 3 and 4 gives "int2: 3,4", which
    // ParseTypedLiteral reads through its unquoted branch.
    CQString text(var.GetClass()->m_pszName);
    text.Append(": ");
    text.AppendString(var.ToValueText());
    return text;
}

// ---------------------------------------------------------------- CQNullVariant

bool CQNullVariant::Equals(const CQVariant& other) const
{
    // There is no state to compare, so two empty variants are equal by class alone.
    return SameClass(other);
}

bool CQNullVariant::SetData(const void*, int)
{
    return true;
}

bool CQNullVariant::Parse(const CQString&)
{
    return true;
}

bool CQNullVariant::AssignFrom(const CQVariant&)
{
    return true;
}

bool CQNullVariant::SetDouble(double)
{
    return true;
}

bool CQNullVariant::SetInt(int)
{
    return true;
}

bool CQNullVariant::SetFloat(float)
{
    return true;
}

bool CQNullVariant::SetFixp(TFixp)
{
    return true;
}

bool CQNullVariant::SetSID(CQSID)
{
    return true;
}

bool CQNullVariant::GetData(void**, int*) const
{
    // Neither output is touched and nothing is allocated, so the caller has no buffer to free.
    return false;
}

CQString CQNullVariant::ToValueText() const
{
    return CQString();
}

bool CQNullVariant::GetDouble(double* pdValue) const
{
    *pdValue = 0.0;
    return false;
}

bool CQNullVariant::GetInt(int* piValue) const
{
    *piValue = 0;
    return false;
}

bool CQNullVariant::GetFloat(float* pfValue) const
{
    *pfValue = 0.0f;
    return false;
}

bool CQNullVariant::GetFixp(TFixp* pxValue) const
{
    *pxValue = TFixp{0};
    return false;
}

namespace
{
template <class T>
bool Zeros(int n, T* pValues)
{
    // A null array or a count below 1 writes nothing. The result is false in every case, so the
    // array getters can return it directly.
    for (int i = 0; pValues && i < n; ++i)
        pValues[i] = T{};
    return false;
}
}

bool CQNullVariant::GetDoubles(int n, double* pdValues) const
{
    return Zeros(n, pdValues);
}

bool CQNullVariant::GetInts(int n, int* piValues) const
{
    return Zeros(n, piValues);
}

bool CQNullVariant::GetFloats(int n, float* pfValues) const
{
    return Zeros(n, pfValues);
}

bool CQNullVariant::GetFixps(int n, TFixp* pxValues) const
{
    return Zeros(n, pxValues);
}

CQSID CQNullVariant::GetSID(bool) const
{
    // No id is created for an empty value, whatever the flag says.
    return CQSID();
}

CQVariant* CQNullVariant::Clone() const
{
    return new CQNullVariant;
}

bool CQNullVariant::FromLua(lua_State* pState, int iIndex)
{
    return NullVariantFromLua(pState, iIndex);
}

bool CQNullVariant::ToLua(lua_State* pState) const
{
    return NullVariantToLua(pState);
}

// The base has pure virtual operations and cannot be instantiated; its record is still what the
// kind tests above compare against.
QCLASS_REGISTER_ABSTRACT(CQVariant, CQObject)
QCLASS_REGISTER(CQNullVariant, CQVariant)
