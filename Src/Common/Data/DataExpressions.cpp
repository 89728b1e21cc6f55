/*
 * Implements data values that are worked out at the moment they are read. A stat_ or var holds a
 * path with a multiplier and an addend, and an if_ holds a condition name with up to two branch
 * values. Parse builds these parts from source text and GetSourceText writes them back. The
 * getters look up the target through the global contexts, or evaluate the condition, on each call
 * and pass the request on, so results follow the contexts of that moment. In checksum mode GetData
 * gives out the expression itself instead.
 */
#include "Src/Common/Data/DataExpressions.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include "Src/Common/Controllers/ObjectConditions.h"
#include "Src/Common/Data/DataChecksumMode.h"
#include "Src/Common/Data/DataValueScanner.h"
#include "Src/Common/Vars/VarContext.h"
#include "library/foundation/CQDataText.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"

// When false, stat_::Clone returns a copy of the value read now instead of the expression. An if_
// stays an if_ either way, but its branches are cloned through their own Clone and so follow this
// flag.
bool g_bCloneExpressions = true;

namespace
{
// Parse errors of a path (an unquoted end of line) fail the value instead of
// opening a box: the value has no file or line to report.
class CExpressionParseSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString&) override { m_bFailed = true; }
    bool m_bFailed = false;
};

// A cursor without an end pointer runs to the terminating zero, while from_chars needs an explicit
// end.
const char* ExprTextEnd(const TTextCursor& cursor)
{
    return cursor.m_pEnd ? cursor.m_pEnd : cursor.m_pPos + std::strlen(cursor.m_pPos);
}

// An optional sign and a decimal number without exponent, rounded once to
// binary32. False when no digits follow or the value is beyond binary32.
bool ReadExprNumber(TTextCursor& cursor, TFixp& rxValue)
{
    bool bNegative = false;
    // from_chars takes no plus sign, so the sign is read here and applied at the end.
    if (cursor.Peek() == '-' || cursor.Peek() == '+')
    {
        bNegative = cursor.Peek() == '-';
        cursor.Advance();
    }
    const char c = cursor.Peek();
    // Stops a second sign, as in "+-5", and also the words "inf" and "nan", which from_chars would
    // accept.
    if (!((c >= '0' && c <= '9') || c == '.'))
        return false;
    float fValue = 0.0f;
    // The fixed format stops before an exponent: of "1e3" it reads 1 and leaves the cursor on
    // "e3", which makes stat_::Parse fail at its final end check.
    const std::from_chars_result result = std::from_chars(cursor.m_pPos, ExprTextEnd(cursor), fValue, std::chars_format::fixed);
    if (result.ec != std::errc())
        return false;
    cursor.m_pPos = result.ptr;
    // TFixp carries binary32 bits, so the float is moved over bit for bit and is not rounded a
    // second time.
    rxValue = FixpFromBits(std::bit_cast<uint32_t>(fValue));
    if (bNegative)
        rxValue = -rxValue;
    return true;
}

// The text [pBegin, pEnd) without its trailing blanks.
CQString ExprTrimmedRange(const char* pBegin, const char* pEnd)
{
    while (pEnd > pBegin && IsBlankChar(pEnd[-1]))
        --pEnd;
    return CQString::FromBuffer(pBegin, static_cast<int>(pEnd - pBegin));
}

// The shortest decimal without exponent that reads back as the same bits;
// FixpToText's digits come from binary32 steps and can read back one unit
// off.
CQString FactorText(TFixp x)
{
    // Even the smallest binary32 fraction fits well within 128 characters in fixed notation;
    // FixpToText serves only if the conversion fails.
    char acText[128];
    const std::to_chars_result result =
        std::to_chars(acText, acText + sizeof acText, std::bit_cast<float>(x.m_uBits), std::chars_format::fixed);
    if (result.ec != std::errc())
        return FixpToText(x);
    return CQString::FromBuffer(acText, static_cast<int>(result.ptr - acText));
}

float ExprFloatOf(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

TFixp ExprFixpOfFloat(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

// Array reads of a value that has one element: the first element, the rest
// zeroed; whole only for a count of one.
template <class T>
bool FillBranchless(int n, T* pValues, T first)
{
    // With n = 3 and a first value of 1 the caller gets 1, 0, 0 and the result false. A null array
    // or a count below one writes nothing.
    if (n < 1 || !pValues)
        return false;
    pValues[0] = first;
    for (int i = 1; i < n; ++i)
        pValues[i] = T{};
    return n == 1;
}

// The answer for a path that does not resolve: the elements are cleared so that the caller reads
// no stale values, and the result is false for every count. A null array is skipped.
template <class T>
bool ZeroExprArray(int n, T* pValues)
{
    for (int i = 0; pValues && i < n; ++i)
        pValues[i] = T{};
    return false;
}

// Built on first use instead of during static initialisation, then shared by later calls.
const CQSID& HandleName()
{
    static const CQSID s_sidHandle("handle", true);
    return s_sidHandle;
}

// Writes the class name, the value read now and the source text, in the form name:"value"
// (source). Without a usable buffer nothing is written, and the ToString methods still return the
// pointer they were given.
bool FormatExpression(char* pszBuffer, size_t uBufferSize, const CQVariant& value, const CQString& source)
{
    if (!pszBuffer || uBufferSize == 0)
        return false;
    const CQString text = value.ToValueText();
    FormatText(pszBuffer, uBufferSize, "%s:\"%s\" (%s)", value.GetClass()->m_pszName, text.GetText(), source.GetText());
    return true;
}
}  // namespace

// Gives the text from which a branch can be parsed again. ToValueText would write what a nested
// expression resolves to now, and the expression would be lost. A var derives from stat_ and takes
// the first case.
CQString ExpressionSourceText(const CQVariant& value)
{
    if (const stat_* pStat = stat_::DynamicCast(&value))
        return pStat->GetSourceText();
    if (const if_* pIf = if_::DynamicCast(&value))
        return pIf->GetSourceText();
    return value.ToValueText();
}

// ---------------------------------------------------------------- stat

void stat_::Clear()
{
    // One and zero are the neutral multiplier and addend, which GetSourceText leaves out of the
    // text.
    m_path.clear();
    m_fMul = g_fixpOne;
    m_fAdd = g_fixpZero;
}

// Clone builds its copy through this virtual method, so that a copied var stays a var.
stat_* stat_::CreateEmpty() const
{
    return new stat_;
}

// Null means that there is no context or no such path, and each reader handles that case itself.
// The pointer is fetched anew for each read and not kept, because the context can change between
// reads.
CQVariant* stat_::Resolve() const
{
    return g_spStatContext ? g_spStatContext->FindVarByPath(m_path) : nullptr;
}

// Writes the order that Parse expects: path, multiplier, addend. A division comes back as a
// multiplication, so a path with "/ 4" is written with "* 0.25". The sign of the addend becomes
// the operator: -3 is written as " - 3".
CQString stat_::GetSourceText() const
{
    CQString text = IdPathToText(m_path);
    if (m_fMul != g_fixpOne)
    {
        text.Append(" * ");
        text.AppendString(FactorText(m_fMul));
    }
    if (m_fAdd > g_fixpZero)
    {
        text.Append(" + ");
        text.AppendString(FactorText(m_fAdd));
    }
    else if (g_fixpZero > m_fAdd)
    {
        text.Append(" - ");
        text.AppendString(FactorText(-m_fAdd));
    }
    return text;
}

// Accepts a path, then an optional * or / with a number, then an optional + or - with a number, in
// that order only. A path followed by "/ 4 + 10" gives the multiplier 0.25 and the addend 10, so a
// target of 100 reads as 35. The old expression is cleared first and does not come back when
// parsing fails.
bool stat_::Parse(const CQString& text)
{
    Clear();
    CExpressionParseSink sink;
    TDataParseContext context;
    context.m_pSink = &sink;
    TTextCursor cursor(text.GetText());
    // A value with no path could never resolve, nor be written back.
    if (ParseValueList(cursor, m_path, context) == 0 || sink.m_bFailed)
        return false;
    cursor.SkipSpaces();
    if (cursor.Peek() == '*' || cursor.Peek() == '/')
    {
        const bool bDivide = cursor.Peek() == '/';
        cursor.Advance();
        cursor.SkipSpaces();
        TFixp xNumber = g_fixpZero;
        if (!ReadExprNumber(cursor, xNumber))
            return false;
        // Division is stored as the reciprocal, so readers need only multiply. A divisor of zero
        // gives a multiplier of zero instead of an infinite one, and a finite target then reads as
        // the addend alone.
        if (!bDivide)
            m_fMul = xNumber;
        else
            m_fMul = xNumber == g_fixpZero ? g_fixpZero : g_fixpOne / xNumber;
        cursor.SkipSpaces();
    }
    if (cursor.Peek() == '+' || cursor.Peek() == '-')
    {
        const bool bSubtract = cursor.Peek() == '-';
        cursor.Advance();
        cursor.SkipSpaces();
        TFixp xNumber = g_fixpZero;
        if (!ReadExprNumber(cursor, xNumber))
            return false;
        // A sign after the operator belongs to the number, so "- -3" adds 3.
        m_fAdd = bSubtract ? -xNumber : xNumber;
        cursor.SkipSpaces();
    }
    // Leftover text fails the value, for example a multiplication written after the addend.
    return cursor.AtEnd();
}

bool stat_::SetData(const void* pData, int iSize)
{
    if (!pData || iSize < 0)
        return false;
    return Parse(CQString::FromBuffer(static_cast<const char*>(pData), iSize));
}

bool stat_::SetSID(CQSID sid)
{
    return Parse(sid.GetText());
}

// A bare number names no path. The numeric setters therefore return false, but they still clear
// the path, so a refused call is not without effect.
bool stat_::SetDouble(double)
{
    m_path.clear();
    return false;
}

bool stat_::SetInt(int)
{
    m_path.clear();
    return false;
}

bool stat_::SetFloat(float)
{
    m_path.clear();
    return false;
}

bool stat_::SetFixp(TFixp)
{
    m_path.clear();
    return false;
}

bool stat_::AssignFrom(const CQVariant& other)
{
    // A var is accepted here as well. Only its path and scaling are taken over, and the path is
    // then resolved by this object's class, which for a stat_ means the stat context alone. Other
    // types go through their value text.
    if (const stat_* pOther = stat_::DynamicCast(&other))
    {
        if (pOther != this)
        {
            m_path = pOther->m_path;
            m_fMul = pOther->m_fMul;
            m_fAdd = pOther->m_fAdd;
        }
        return true;
    }
    return Parse(other.ToValueText());
}

bool stat_::Equals(const CQVariant& other) const
{
    // Compares the expressions and not what they read: two different paths are unequal even while
    // both give the same number. The class check must come first because the cast below depends on
    // it.
    if (!SameClass(other))
        return false;
    const stat_& o = static_cast<const stat_&>(other);
    return o.m_fMul == m_fMul && o.m_fAdd == m_fAdd && o.m_path == m_path;
}

bool stat_::GetData(void** ppBuffer, int* piSize) const
{
    if (IsDataChecksumMode())
    {
        // Addend, multiplier, then the path text with its zero: the sum sees
        // the expression, never what it resolves to.
        const CQString path = IdPathToText(m_path);
        const size_t uLength = static_cast<size_t>(path.GetLength());
        // Nine extra bytes: four for the addend, four for the multiplier and one for the
        // terminating zero. A path text of 10 characters makes a block of 19 bytes.
        std::vector<char> block(uLength + 9);
        std::memcpy(block.data(), &m_fAdd.m_uBits, 4);
        std::memcpy(block.data() + 4, &m_fMul.m_uBits, 4);
        std::memcpy(block.data() + 8, path.GetText(), uLength + 1);
        return CopyRawData(block.data(), static_cast<int>(block.size()), ppBuffer, piSize);
    }
    // Outside checksum mode the target's raw data is passed on as it is, without multiplier or
    // addend.
    const CQVariant* pTarget = Resolve();
    return pTarget ? pTarget->GetData(ppBuffer, piSize) : false;
}

CQString stat_::ToValueText() const
{
    const CQVariant* pTarget = Resolve();
    // An unresolved path shows its source text, so the reader sees which expression had no target.
    if (!pTarget)
        return GetSourceText();
    TFixp xValue = g_fixpZero;
    // A target that cannot be read as a number keeps its own text, and the scaling is left out.
    if (!IsScaled() || !pTarget->GetFixp(&xValue))
        return pTarget->ToValueText();
    return FixpToText(xValue * m_fMul + m_fAdd);
}

// An unscaled expression hands the target's values through untouched, so no
// precision is lost to the binary32 scaling.
bool stat_::GetDouble(double* pdValue) const
{
    const CQVariant* pTarget = Resolve();
    if (!pTarget)
    {
        *pdValue = 0.0;
        return false;
    }
    const bool bResult = pTarget->GetDouble(pdValue);
    if (IsScaled())
        *pdValue = *pdValue * FixpToDouble(m_fMul) + FixpToDouble(m_fAdd);
    return bResult;
}

bool stat_::GetInt(int* piValue) const
{
    const CQVariant* pTarget = Resolve();
    if (!pTarget)
    {
        *piValue = 0;
        return false;
    }
    const bool bResult = pTarget->GetInt(piValue);
    // The addend is added before the fraction is cut off: 5 * 0.5 + 0.5 gives 3, while cutting
    // first would give 2.
    if (IsScaled())
        *piValue = FixpToIntTrunc(FixpMulInt(*piValue, m_fMul) + m_fAdd);
    return bResult;
}

bool stat_::GetFloat(float* pfValue) const
{
    const CQVariant* pTarget = Resolve();
    if (!pTarget)
    {
        *pfValue = 0.0f;
        return false;
    }
    const bool bResult = pTarget->GetFloat(pfValue);
    // The float passes through TFixp by its bits, so this uses the same arithmetic as GetFixp.
    if (IsScaled())
        *pfValue = ExprFloatOf(ExprFixpOfFloat(*pfValue) * m_fMul + m_fAdd);
    return bResult;
}

bool stat_::GetFixp(TFixp* pxValue) const
{
    const CQVariant* pTarget = Resolve();
    if (!pTarget)
    {
        *pxValue = g_fixpZero;
        return false;
    }
    const bool bResult = pTarget->GetFixp(pxValue);
    if (IsScaled())
        *pxValue = *pxValue * m_fMul + m_fAdd;
    return bResult;
}

bool stat_::GetDoubles(int n, double* pdValues) const
{
    const CQVariant* pTarget = Resolve();
    if (!pTarget)
        return ZeroExprArray(n, pdValues);
    const bool bResult = pTarget->GetDoubles(n, pdValues);
    // All n elements are scaled alike, including zeros with which a shorter target filled up the
    // array. With * 2 + 1 the elements 1, 2, 3 become 3, 5, 7 and a filler 0 becomes 1.
    if (IsScaled() && pdValues)
        for (int i = 0; i < n; ++i)
            pdValues[i] = pdValues[i] * FixpToDouble(m_fMul) + FixpToDouble(m_fAdd);
    return bResult;
}

bool stat_::GetInts(int n, int* piValues) const
{
    const CQVariant* pTarget = Resolve();
    if (!pTarget)
        return ZeroExprArray(n, piValues);
    const bool bResult = pTarget->GetInts(n, piValues);
    if (IsScaled() && piValues)
        for (int i = 0; i < n; ++i)
            piValues[i] = FixpToIntTrunc(FixpMulInt(piValues[i], m_fMul) + m_fAdd);
    return bResult;
}

bool stat_::GetFloats(int n, float* pfValues) const
{
    const CQVariant* pTarget = Resolve();
    if (!pTarget)
        return ZeroExprArray(n, pfValues);
    const bool bResult = pTarget->GetFloats(n, pfValues);
    if (IsScaled() && pfValues)
        for (int i = 0; i < n; ++i)
            pfValues[i] = ExprFloatOf(ExprFixpOfFloat(pfValues[i]) * m_fMul + m_fAdd);
    return bResult;
}

bool stat_::GetFixps(int n, TFixp* pxValues) const
{
    const CQVariant* pTarget = Resolve();
    if (!pTarget)
        return ZeroExprArray(n, pxValues);
    const bool bResult = pTarget->GetFixps(n, pxValues);
    if (IsScaled() && pxValues)
        for (int i = 0; i < n; ++i)
            pxValues[i] = pxValues[i] * m_fMul + m_fAdd;
    return bResult;
}

CQSID stat_::GetSID(bool bCreate) const
{
    const CQVariant* pTarget = Resolve();
    return pTarget ? pTarget->GetSID(bCreate) : CQSID();
}

CQVariant* stat_::Clone() const
{
    if (g_bCloneExpressions)
    {
        stat_* pCopy = CreateEmpty();
        if (pCopy)
        {
            pCopy->m_path = m_path;
            pCopy->m_fMul = m_fMul;
            pCopy->m_fAdd = m_fAdd;
        }
        return pCopy;
    }
    const CQVariant* pTarget = Resolve();
    // An unresolved path gives null here, so callers of Clone must be ready for it.
    CQVariant* pValue = pTarget ? pTarget->Clone() : nullptr;
    // The copy keeps the value this expression reads now, scaling included.
    TFixp xValue = g_fixpZero;
    // SetFixp overwrites the copied target value: a target of 10 with * 2 + 1 leaves 21 in the
    // copy. If the target has no numeric reading, the copy keeps the target's value unscaled.
    if (pValue && IsScaled() && GetFixp(&xValue))
        pValue->SetFixp(xValue);
    return pValue;
}

char* stat_::ToString(char* pszBuffer, size_t uBufferSize) const
{
    FormatExpression(pszBuffer, uBufferSize, *this, GetSourceText());
    return pszBuffer;
}

// ---------------------------------------------------------------- var

stat_* var::CreateEmpty() const
{
    return new var;
}

// The var context hides the stat context: a path found in both is read from the first, and the
// second is asked only when the first is absent or lacks the path.
CQVariant* var::Resolve() const
{
    CQVariant* pTarget = g_spVarContext ? g_spVarContext->FindVarByPath(m_path) : nullptr;
    if (!pTarget && g_spStatContext)
        pTarget = g_spStatContext->FindVarByPath(m_path);
    return pTarget;
}

// ---------------------------------------------------------------- if

if_::~if_()
{
    DeleteBranches();
}

// The branches belong to this object. The pointers are reset because Parse and SetSID go on using
// the object afterwards, and a later deletion must find null.
void if_::DeleteBranches()
{
    delete m_pThen;
    delete m_pElse;
    m_pThen = nullptr;
    m_pElse = nullptr;
}

// False also stands for "cannot tell": no var context, no integer "handle" in it, or a condition
// that is not found. In these cases the else-branch is read.
bool if_::Evaluate() const
{
    if (!g_spVarContext)
        return false;
    int iHandle = 0;
    if (!g_spVarContext->GetInt(HandleName(), iHandle))
        return false;
    bool bState = false;
    if (!FindObjectCondition(m_kCondition, static_cast<uint32_t>(iHandle), bState))
        return false;
    return bState;
}

// Null means that the chosen side has no branch, even if the other side has one. For "A ? 5" with
// A false the result is null and rbState is false, and the getters then answer 0. Callers
// therefore need both results.
const CQVariant* if_::ChosenBranch(bool& rbState) const
{
    rbState = Evaluate();
    return rbState ? m_pThen : m_pElse;
}

CQString if_::GetSourceText() const
{
    CQString text = m_kCondition.GetText();
    if (m_pThen)
    {
        text.Append(" ? ");
        text.AppendString(ExpressionSourceText(*m_pThen));
    }
    if (m_pElse)
    {
        text.Append(" : ");
        text.AppendString(ExpressionSourceText(*m_pElse));
    }
    return text;
}

// The old condition and branches are dropped before anything is read, so a text without a
// condition name leaves the object empty. Both branches are optional, and a condition alone reads
// as 1 or 0.
bool if_::Parse(const CQString& text)
{
    DeleteBranches();
    m_kCondition = CQSID();
    TTextCursor cursor(text.GetText());
    cursor.SkipSpaces();
    // The name ends at ':' as well, so that a value with only an else-branch
    // reads back its own source text.
    const char* pBegin = cursor.m_pPos;
    while (!cursor.AtEnd() && cursor.Peek() != '?' && cursor.Peek() != ':')
        cursor.Advance();
    const char* pEnd = cursor.m_pPos;
    while (pEnd > pBegin && IsBlankChar(pEnd[-1]))
        --pEnd;
    if (pEnd == pBegin)
        return false;
    CQSIDLookup condition;
    // Mind the argument order: the end of the range comes before the output, and its beginning
    // comes last.
    CQSIDLookup::FromRange(false, pEnd, &condition, pBegin);
    m_kCondition = condition;
    if (cursor.Peek() == '?')
    {
        cursor.Advance();
        cursor.SkipSpaces();
        const char* pThen = cursor.m_pPos;
        // The first ':' ends the then-text, and the else-text takes all that remains. From "A ? 1
        // : B ? 2 : 3" the scanner receives "1" and then "B ? 2 : 3", so a nested condition
        // belongs in the else-branch.
        while (!cursor.AtEnd() && cursor.Peek() != ':')
            cursor.Advance();
        m_pThen = ScanDataValue(ExprTrimmedRange(pThen, cursor.m_pPos).GetText());
    }
    if (cursor.Peek() == ':')
    {
        cursor.Advance();
        cursor.SkipSpaces();
        const char* pElse = cursor.m_pPos;
        m_pElse = ScanDataValue(ExprTrimmedRange(pElse, ExprTextEnd(cursor)).GetText());
    }
    return true;
}

bool if_::SetData(const void* pData, int iSize)
{
    if (!pData || iSize < 0)
        return false;
    return Parse(CQString::FromBuffer(static_cast<const char*>(pData), iSize));
}

// Unlike Parse, this takes the whole id as the condition name and looks for no '?' or ':' in it.
// With the branches gone the value reads as 1 or 0.
bool if_::SetSID(CQSID sid)
{
    DeleteBranches();
    m_kCondition = sid;
    return true;
}

// The numeric setters refuse the number and clear the condition name, but keep the branches.
bool if_::SetDouble(double)
{
    m_kCondition = CQSID();
    return false;
}

bool if_::SetInt(int)
{
    m_kCondition = CQSID();
    return false;
}

bool if_::SetFloat(float)
{
    m_kCondition = CQSID();
    return false;
}

bool if_::SetFixp(TFixp)
{
    m_kCondition = CQSID();
    return false;
}

bool if_::AssignFrom(const CQVariant& other)
{
    const if_* pOther = if_::DynamicCast(&other);
    if (!pOther)
        return Parse(other.ToValueText());
    if (pOther == this)
        return true;
    // Clones first: the other's branches may be reached through this one.
    CQVariant* pThen = pOther->m_pThen ? pOther->m_pThen->Clone() : nullptr;
    CQVariant* pElse = pOther->m_pElse ? pOther->m_pElse->Clone() : nullptr;
    DeleteBranches();
    m_kCondition = pOther->m_kCondition;
    m_pThen = pThen;
    m_pElse = pElse;
    return true;
}

bool if_::Equals(const CQVariant& other) const
{
    if (!SameClass(other))
        return false;
    const if_& o = static_cast<const if_&>(other);
    // The negations compare only whether a branch exists. Both sides must have the same branches
    // before the next line may dereference the other's pointers.
    if (o.m_kCondition != m_kCondition || !o.m_pThen != !m_pThen || !o.m_pElse != !m_pElse)
        return false;
    return (!m_pThen || m_pThen->Equals(*o.m_pThen)) && (!m_pElse || m_pElse->Equals(*o.m_pElse));
}

bool if_::GetData(void** ppBuffer, int* piSize) const
{
    // The source text covers the condition and both branches, nested expressions included, so the
    // sum does not change with the condition's state. The added one takes in the terminating zero.
    if (IsDataChecksumMode())
    {
        const CQString source = GetSourceText();
        return CopyRawData(source.GetText(), source.GetLength() + 1, ppBuffer, piSize);
    }
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->GetData(ppBuffer, piSize);
    // Without a branch the raw data is that of an int_ holding 1 or 0.
    const int_ value(bState ? 1 : 0);
    return value.GetData(ppBuffer, piSize);
}

CQString if_::ToValueText() const
{
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->ToValueText();
    return CQString(bState ? "1" : "0");
}

// Without a branch the condition itself is the value, and that counts as a successful read; an
// unresolved stat_ also gives 0 but returns false. The other scalar getters follow the same rule.
bool if_::GetDouble(double* pdValue) const
{
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->GetDouble(pdValue);
    *pdValue = bState ? 1.0 : 0.0;
    return true;
}

bool if_::GetInt(int* piValue) const
{
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->GetInt(piValue);
    *piValue = bState ? 1 : 0;
    return true;
}

bool if_::GetFloat(float* pfValue) const
{
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->GetFloat(pfValue);
    *pfValue = bState ? 1.0f : 0.0f;
    return true;
}

bool if_::GetFixp(TFixp* pxValue) const
{
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->GetFixp(pxValue);
    *pxValue = bState ? g_fixpOne : g_fixpZero;
    return true;
}

bool if_::GetDoubles(int n, double* pdValues) const
{
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->GetDoubles(n, pdValues);
    // The condition fills just the first element, so only a request for a single value succeeds.
    return FillBranchless(n, pdValues, bState ? 1.0 : 0.0);
}

bool if_::GetInts(int n, int* piValues) const
{
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->GetInts(n, piValues);
    return FillBranchless(n, piValues, bState ? 1 : 0);
}

bool if_::GetFloats(int n, float* pfValues) const
{
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->GetFloats(n, pfValues);
    return FillBranchless(n, pfValues, bState ? 1.0f : 0.0f);
}

bool if_::GetFixps(int n, TFixp* pxValues) const
{
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->GetFixps(n, pxValues);
    return FillBranchless(n, pxValues, bState ? g_fixpOne : g_fixpZero);
}

CQSID if_::GetSID(bool bCreate) const
{
    bool bState = false;
    if (const CQVariant* pBranch = ChosenBranch(bState))
        return pBranch->GetSID(bCreate);
    return CQSID(bState ? "1" : "0", bCreate);
}

CQVariant* if_::Clone() const
{
    if_* pCopy = new if_;
    if (!pCopy)
        return nullptr;
    pCopy->m_kCondition = m_kCondition;
    // Each branch decides what its copy is. With g_bCloneExpressions off, a stat_ branch becomes
    // the value it reads now, or null when its path does not resolve, and the copy then has no
    // branch on that side.
    pCopy->m_pThen = m_pThen ? m_pThen->Clone() : nullptr;
    pCopy->m_pElse = m_pElse ? m_pElse->Clone() : nullptr;
    return pCopy;
}

char* if_::ToString(char* pszBuffer, size_t uBufferSize) const
{
    FormatExpression(pszBuffer, uBufferSize, *this, GetSourceText());
    return pszBuffer;
}

// The registered names drop the trailing underscore of the C++ types, which "if" needs as a
// keyword. Naming stat_ as the base of var matches the C++ inheritance.
QCLASS_REGISTER_NAMED(stat_, CQVariant, "stat")
QCLASS_REGISTER_NAMED(var, stat_, "var")
QCLASS_REGISTER_NAMED(if_, CQVariant, "if")
