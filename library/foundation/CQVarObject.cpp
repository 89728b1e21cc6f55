/*
 * Implements named-value access over a linked list of member entries, plus the counted pointer and
 * iterator chain it relies on. The typed accessors wrap a local variant around the virtual GetVar
 * and SetVar, so a subclass with its own storage serves them by overriding those two. Enumerating
 * methods let CreateIterator push iterators onto a chain and then step it with NextVisible, which
 * deletes spent iterators, so a loop that runs to its end has nothing to free. MergeFrom and Dump
 * recurse through child objects and share one depth bound; the merge depth is kept per thread, the
 * dump depth is read from the indent.
 */
#include "library/foundation/CQVarObject.h"

#include <cstring>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"

// ---------------------------------------------------------------- counted pointer

CQVarObjectPtr::CQVarObjectPtr(CQVarObject* pObject) : m_pObject(pObject)
{
    if (m_pObject)
        m_pObject->AddRef();
}

CQVarObjectPtr::CQVarObjectPtr(const CQVarObjectPtr& other) : m_pObject(other.m_pObject)
{
    if (m_pObject)
        m_pObject->AddRef();
}

CQVarObjectPtr::~CQVarObjectPtr()
{
    if (m_pObject)
        m_pObject->Release();
}

// With self-assignment the count goes up by one and then down by one, so the object survives even
// when this was its only reference.
CQVarObjectPtr& CQVarObjectPtr::operator=(const CQVarObjectPtr& other)
{
    // Reference the new object before letting the old one go: they may be one.
    CQVarObject* pOld = m_pObject;
    m_pObject = other.m_pObject;
    if (m_pObject)
        m_pObject->AddRef();
    // Release comes last, after m_pObject already shows the new object, because it may destroy the
    // old one and run code that looks at this pointer again.
    if (pOld)
        pOld->Release();
    return *this;
}

CQVarObjectPtr& CQVarObjectPtr::operator=(CQVarObjectPtr&& other) noexcept
{
    // Without this test a self-move would null m_pObject through other and then release the
    // object, losing a reference the pointer should still hold.
    if (this != &other)
    {
        CQVarObject* pOld = m_pObject;
        m_pObject = other.m_pObject;
        // The reference changes hands without touching the count; nulling the source keeps its
        // destructor from releasing it a second time.
        other.m_pObject = nullptr;
        if (pOld)
            pOld->Release();
    }
    return *this;
}

// ---------------------------------------------------------------- entries

void TVarEntry::AppendTo(TVarEntry*& rpHead)
{
    // ppLink addresses the link to be filled rather than an entry, so an empty list (the head
    // itself) and a list with a tail need no separate cases.
    TVarEntry** ppLink = &rpHead;
    while (*ppLink)
        ppLink = &(*ppLink)->m_pNext;
    *ppLink = this;
    m_pNext = nullptr;
}

namespace
{
// Walks the member entries from the head.
class CQEntryIterator : public CQVarIterator
{
public:
    explicit CQEntryIterator(TVarEntry* pFirst) : m_pEntry(pFirst) {}

    // Once past the end m_pEntry stays null, so further calls keep returning false and the getters
    // answer with a null id and a null value.
    bool Next() override
    {
        if (m_pEntry)
            m_pEntry = m_pEntry->m_pNext;
        return m_pEntry != nullptr;
    }
    CQSID GetName() const override { return m_pEntry ? m_pEntry->m_sidName : CQSID(); }
    CQVariant* GetVarPtr() const override { return m_pEntry ? m_pEntry->GetValue() : nullptr; }

private:
    TVarEntry* m_pEntry;
};

// Returns a bare pointer without a reference of its own; GetVarObject wraps it in a counted
// pointer at once. Null covers both a value that does not convert to ptr and an object that is not
// a property object.
CQVarObject* HeldVarObject(const CQVariant& value)
{
    ptr holder;
    if (!holder.AssignFrom(value))
        return nullptr;
    return CQVarObject::DynamicCast(holder.m_pObject);
}

// The value text of a dump line, cut to its bound.
CQString BoundedValueText(const CQVariant& value)
{
    CQString valueText = value.ToValueText();
    if (valueText.GetLength() > CQVarObject::QVAR_DUMP_VALUE_MAX)
        return valueText.Left(CQVarObject::QVAR_DUMP_VALUE_MAX);
    return valueText;
}

// Objects that hold pointers to themselves or their owners would recurse
// without end; deeper children are written as their value only.
enum : int { QVAR_DUMP_DEPTH_MAX = 64 };

// Child levels of the MergeFrom running on this thread; beyond the dump's
// bound children are not merged.
thread_local int t_iMergeDepth = 0;
}

// ---------------------------------------------------------------- iterators

CQSID CQVarIterator::GetType() const
{
    return CQSID();
}

// False can mean an entry without a value or a failed conversion; the caller cannot tell which.
bool CQVarIterator::GetVar(CQVariant& out) const
{
    const CQVariant* pValue = GetVarPtr();
    return pValue && out.AssignFrom(*pValue);
}

CQVarObjectPtr CQVarIterator::GetVarObject() const
{
    const CQVariant* pValue = GetVarPtr();
    return CQVarObjectPtr(pValue ? HeldVarObject(*pValue) : nullptr);
}

bool CQVarIterator::IsHiddenName(const CQSID& sidName)
{
    return sidName.GetTextPointer()[0] == '%';
}

// Takes ownership of pIterator, which must already stand on an entry, since its name is read
// before any Next. With entries "%a" and "b" it is pushed standing on "b"; with "%a" alone it is
// deleted and rpChain stays as it was. The source pushed last is walked first.
void CQVarIterator::PushChain(CQVarIterator* pIterator, CQVarIterator*& rpChain)
{
    if (!pIterator)
        return;
    while (IsHiddenName(pIterator->GetName()))
    {
        if (!pIterator->Next())
        {
            delete pIterator;
            return;
        }
    }
    pIterator->m_pNextIterator = rpChain;
    rpChain = pIterator;
}

// Must be called with the head standing on an entry that has been dealt with; any value pointer
// still needed from the iterator should be fetched before this call, as the head may be deleted.
bool CQVarIterator::NextVisible(CQVarIterator*& rpChain)
{
    CQVarIterator* pHead = rpChain;
    if (!pHead)
        return false;
    bool bPositioned = pHead->Next();
    while (bPositioned && IsHiddenName(pHead->GetName()))
        bPositioned = pHead->Next();
    // The iterator that becomes the head is not advanced: PushChain left it on its first visible
    // entry, which has not been shown yet. Calling Next here would skip that entry.
    if (!bPositioned)
    {
        rpChain = pHead->m_pNextIterator;
        delete pHead;
    }
    return rpChain != nullptr;
}

void CQVarIterator::FreeChain(CQVarIterator*& rpChain)
{
    while (rpChain)
    {
        // The link has to be read before the delete. The loop leaves the caller's chain pointer
        // null, so a second call does nothing.
        CQVarIterator* pNext = rpChain->m_pNextIterator;
        delete rpChain;
        rpChain = pNext;
    }
}

// ---------------------------------------------------------------- base protocol

TVarEntry* CQVarObject::FindEntry(CQSID sidName)
{
    for (TVarEntry* pEntry = GetFirstEntry(); pEntry; pEntry = pEntry->m_pNext)
    {
        if (pEntry->m_sidName == sidName)
            return pEntry;
    }
    return nullptr;
}

// An absent name and a value that out cannot take both give false.
bool CQVarObject::GetVar(CQSID sidName, CQVariant& out)
{
    TVarEntry* pEntry = FindEntry(sidName);
    return pEntry && out.AssignFrom(*pEntry->GetValue());
}

bool CQVarObject::SetVar(CQSID sidName, const CQVariant& in)
{
    TVarEntry* pEntry = FindEntry(sidName);
    return pEntry && pEntry->GetValue()->AssignFrom(in);
}

bool CQVarObject::RemoveVar(CQSID)
{
    return false;
}

CQVariant* CQVarObject::FindVar(CQSID sidName)
{
    TVarEntry* pEntry = FindEntry(sidName);
    return pEntry ? pEntry->GetValue() : nullptr;
}

// Goes through the virtual FindVar, so a subclass that overrides only the lookup gets matching
// clones.
CQVariant* CQVarObject::CloneVar(CQSID sidName)
{
    CQVariant* pValue = FindVar(sidName);
    return pValue ? pValue->Clone() : nullptr;
}

CQSID CQVarObject::GetVarType(CQSID)
{
    return CQSID();
}

// sidType is written even when GetVar fails, so callers should test the result before using it.
bool CQVarObject::GetVarAndType(CQSID sidName, CQSID& sidType, CQVariant& out)
{
    sidType = GetVarType(sidName);
    return GetVar(sidName, out);
}

// The pick depends on iteration order and on the number of visible values, so adding a value can
// change the result for the same seed. The returned pointer is not a copy and must not be deleted
// by the caller.
CQVariant* CQVarObject::PickRandom(int iSeed)
{
    std::vector<CQVariant*, CQSTLAllocator<CQVariant*>> values;
    CQVarIterator* pChain = nullptr;
    CreateIterator(pChain);
    while (pChain)
    {
        if (CQVariant* pValue = pChain->GetVarPtr())
            values.push_back(pValue);
        CQVarIterator::NextVisible(pChain);
    }
    if (values.empty())
        return nullptr;
    if (values.size() == 1)
        return values[0];
    // Unsigned arithmetic makes overflow and negative seeds wrap in a defined way. Seed 1 gives
    // 2745024, whose upper half is 41; with five values 41 % 5 is 1, the second value.
    uint32_t uNext = static_cast<uint32_t>(iSeed) * 214013u + 2531011u;
    uint32_t uRandom = (uNext >> 16) & 0x7FFFu;
    return values[uRandom % values.size()];
}

// Only names this object already has as entries are requested, hidden ones included, since the
// list is walked directly. A name the source lacks is no error.
bool CQVarObject::LoadVars(CQVarObject& source)
{
    for (TVarEntry* pEntry = GetFirstEntry(); pEntry; pEntry = pEntry->m_pNext)
        source.GetVar(pEntry->m_sidName, *pEntry->GetValue());
    return true;
}

bool CQVarObject::SaveVars(CQVarObject& target)
{
    // Only this class's own defaults count, not those of its bases.
    CQVarList* pDefaults = CQVarList::DynamicCast(GetClass()->m_pDefaults);
    // Without a defaults table each entry is written. With one, an entry equal to its default is
    // left out: default 5 and value 5 writes nothing, value 7 is written. A reader therefore has
    // to start from the same defaults to get the full state back.
    for (TVarEntry* pEntry = GetFirstEntry(); pEntry; pEntry = pEntry->m_pNext)
    {
        const CQVariant* pValue = pEntry->GetValue();
        if (pDefaults)
        {
            const CQVariant* pDefault = pDefaults->FindVar(pEntry->m_sidName);
            if (pDefault && pDefault->Equals(*pValue))
                continue;
        }
        target.SetVar(pEntry->m_sidName, *pValue);
    }
    return true;
}

bool CQVarObject::MergeFrom(CQVarObject& source)
{
    CQVarIterator* pChain = nullptr;
    source.CreateIterator(pChain);
    while (pChain)
    {
        CQSID sidName = pChain->GetName();
        CQNullVariant probe;
        // Probed before GetChild below, which is allowed to create something under this name.
        bool bExists = GetVar(sidName, probe);
        CQVarObjectPtr spChild = pChain->GetVarObject();
        bool bMergedChild = false;
        // The outermost merge runs at depth 0 and each child level adds one, so a merge at depth
        // 64 no longer descends. This ends the recursion when objects refer back to themselves.
        if (spChild && t_iMergeDepth < QVAR_DUMP_DEPTH_MAX)
        {
            CQVarObjectPtr spMine = GetChild(sidName, true);
            if (spMine)
            {
                // The counter must return to its old value after the nested call, because sibling
                // children and later merges on this thread use the same one.
                ++t_iMergeDepth;
                spMine->MergeFrom(*spChild);
                --t_iMergeDepth;
                bMergedChild = true;
            }
        }
        // A child merged into one of our own is not replaced by the source's
        // pointer value: a chain's merged child is not the object that value
        // holds, and storing it would drop the merge and share the source's
        // object.
        if (!bExists && !bMergedChild)
        {
            CQVariant* pValue = pChain->GetVarPtr();
            bool bHoldsChild = false;
            if (spChild && pValue)
            {
                // Detects a value that is merely a pointer to the child. Such a value is not
                // stored even when the child was not merged, as this object would then share the
                // source's child; a value of another kind is still copied.
                if (const ptr* pPtr = ptr::DynamicCast(pValue))
                    bHoldsChild = pPtr->m_pObject == spChild.Get();
                else if (const sptr* pSptr = sptr::DynamicCast(pValue))
                    bHoldsChild = pSptr->m_pObject == spChild.Get();
            }
            // A refused SetVar ends the merge early, so the rest of the chain must be freed here.
            // Values merged before that point stay.
            if (!bHoldsChild && pValue && !SetVar(sidName, *pValue))
            {
                CQVarIterator::FreeChain(pChain);
                return false;
            }
        }
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

CQObject* CQVarObject::GetObject(CQSID sidName, bool)
{
    ptr holder;
    return GetVar(sidName, holder) ? holder.m_pObject : nullptr;
}

// The value is offered through SetVar, so an object can be stored only where SetVar accepts the
// name; in this base that means an existing entry.
bool CQVarObject::SetObject(CQSID sidName, CQObject* pObject)
{
    sptr holder(pObject);
    return SetVar(sidName, holder);
}

TVarEntry* CQVarObject::GetFirstEntry()
{
    return nullptr;
}

// Nothing is pushed for an empty list, because PushChain expects an iterator that stands on an
// entry.
void CQVarObject::CreateIterator(CQVarIterator*& rpChain)
{
    if (TVarEntry* pFirst = GetFirstEntry())
        CQVarIterator::PushChain(new CQEntryIterator(pFirst), rpChain);
}

// The create flag has no effect here: the base can only return an object that an entry already
// holds. The result carries its own reference.
CQVarObjectPtr CQVarObject::GetChild(CQSID sidName, bool)
{
    ptr holder;
    if (!GetVar(sidName, holder))
        return CQVarObjectPtr();
    return CQVarObjectPtr(CQVarObject::DynamicCast(holder.m_pObject));
}

CQString CQVarObject::Dump(const CQString& indent)
{
    CQString out;
    CQString childIndent = CQString::ConcatText(indent, "  ");
    // Each level adds two spaces, so 128 characters of indent mean 64 levels. A caller that starts
    // with a longer indent uses up some of those levels.
    bool bDeepEnough = indent.GetLength() >= 2 * QVAR_DUMP_DEPTH_MAX;
    bool bFirst = true;
    CQVarIterator* pChain = nullptr;
    CreateIterator(pChain);
    while (pChain)
    {
        // The line break goes between entries, not after them, so the text has no trailing break;
        // the enclosing level adds its own before the closing brace.
        if (!bFirst)
            out.Append("\r\n");
        bFirst = false;
        out.AppendString(indent);
        CQSID sidType = pChain->GetType();
        if (!sidType.IsNull())
        {
            out.AppendString(IdToPathText(sidType));
            out.Append(" ");
        }
        CQSID sidName = pChain->GetName();
        if (!sidName.IsNull())
            out.AppendString(IdToPathText(sidName));
        const CQVariant* pValue = pChain->GetVarPtr();
        CQVarObjectPtr spChild = bDeepEnough ? CQVarObjectPtr() : pChain->GetVarObject();
        // A plain value gives name = class:"text"; while a child follows its value as a braced
        // block without a semicolon, and an entry with neither is just the name and a semicolon.
        if (pValue || spChild)
        {
            out.Append(" = ");
            if (pValue)
            {
                out.Append(pValue->GetClass()->m_pszName);
                out.Append(":\"");
                out.AppendString(BoundedValueText(*pValue));
                out.Append("\"");
                if (spChild)
                    out.Append(" ");
            }
            if (spChild)
            {
                out.Append("{\r\n");
                out.AppendString(spChild->Dump(childIndent));
                out.Append("\r\n");
                out.AppendString(indent);
                out.Append("}");
            }
            else
            {
                out.Append(";");
            }
        }
        else
        {
            out.Append(";");
        }
        CQVarIterator::NextVisible(pChain);
    }
    return out;
}

char* CQVarObject::ToString(char* pszBuffer, size_t uBufferSize) const
{
    // With no room even for the terminator the buffer is left untouched.
    if (!pszBuffer || uBufferSize == 0)
        return pszBuffer;
    // Dump walks the values, which the protocol does not promise to do on a
    // const object; the text itself changes nothing.
    CQString dumpText = const_cast<CQVarObject*>(this)->Dump(CQString());
    size_t uLength = static_cast<size_t>(dumpText.GetLength());
    // One byte is kept for the terminator: a 25-byte dump in a 10-byte buffer gives 9 bytes of
    // text and the zero at index 9.
    if (uLength >= uBufferSize)
        uLength = uBufferSize - 1;
    memcpy(pszBuffer, dumpText.GetText(), uLength);
    pszBuffer[uLength] = '\0';
    return pszBuffer;
}

// ---------------------------------------------------------------- typed accessors

bool CQVarObject::GetStr(CQString& out, CQSID sidName)
{
    str value;
    if (!GetVar(sidName, value))
        return false;
    out = value.m_Text;
    return true;
}

bool CQVarObject::GetInt(CQSID sidName, int& out)
{
    int_ value;
    if (!GetVar(sidName, value))
        return false;
    out = value.m_iValue;
    return true;
}

bool VarGetInt(int& out, CQVarObject& object, CQSID sidName)
{
    return object.GetInt(sidName, out);
}

// The default is also returned when the value exists but does not convert to an integer.
int CQVarObject::GetIntDefault(CQSID sidName, int iDefault)
{
    int iValue = iDefault;
    return GetInt(sidName, iValue) ? iValue : iDefault;
}

bool CQVarObject::SetInt(CQSID sidName, int iValue)
{
    int_ value(iValue);
    return SetVar(sidName, value);
}

bool CQVarObject::GetFixp(CQSID sidName, TFixp& out)
{
    fixp value;
    if (!GetVar(sidName, value))
        return false;
    out = value.m_xValue;
    return true;
}

bool CQVarObject::SetFixp(CQSID sidName, TFixp xValue)
{
    fixp value(xValue);
    return SetVar(sidName, value);
}

bool CQVarObject::GetSID(CQSID sidName, CQSID& out, bool bTyped)
{
    if (bTyped)
    {
        sid value;
        if (!GetVar(sidName, value))
            return false;
        out = value.m_Sid;
        return true;
    }
    str value;
    if (!GetVar(sidName, value))
        return false;
    // The lookup does not create an id, so reading arbitrary text cannot add names; text that
    // matches no id makes the call fail.
    CQSID found(value.m_Text.GetText(), false);
    if (found.IsNull())
        return false;
    out = found;
    return true;
}

CQSID CQVarObject::GetSIDOr(CQSID sidName, CQSID sidDefault)
{
    sid value;
    return GetVar(sidName, value) ? value.m_Sid : sidDefault;
}

bool CQVarObject::SetSID(CQSID sidName, CQSID sidValue)
{
    sid value(sidValue);
    return SetVar(sidName, value);
}

// Asks the virtual GetVar, so names a subclass stores elsewhere count too, as do hidden names.
bool CQVarObject::HasVar(CQSID sidName)
{
    CQNullVariant probe;
    return GetVar(sidName, probe);
}

namespace
{
// TVariant selects the class whose AssignFrom does the conversion, while pMember may name an array
// inherited from its base, as with lrect and int4. pOut needs room for N elements and is written
// only after the read succeeds.
template <class TVariant, class TElement, size_t N>
bool GetComponents(CQVarObject& object, CQSID sidName, TElement* pOut, TElement (TVariant::*pMember)[N])
{
    TVariant value;
    if (!object.GetVar(sidName, value))
        return false;
    const TElement* pValues = value.*pMember;
    for (size_t i = 0; i < N; ++i)
        pOut[i] = pValues[i];
    return true;
}
}

bool CQVarObject::GetLRect(CQSID sidName, int* piValues4)
{
    return GetComponents<lrect, int32_t, 4>(*this, sidName, piValues4, &int4::m_aiValues);
}

bool CQVarObject::GetLPoint2(CQSID sidName, int* piValues2)
{
    return GetComponents<lpoint2, int32_t, 2>(*this, sidName, piValues2, &int2::m_aiValues);
}

// Reads the same array member as GetLPoint2 but asks for int2 instead of lpoint2, so the
// conversion is that of another class.
bool CQVarObject::GetInt2(CQSID sidName, int* piValues2)
{
    return GetComponents<int2, int32_t, 2>(*this, sidName, piValues2, &int2::m_aiValues);
}

bool CQVarObject::GetInt4(CQSID sidName, int* piValues4)
{
    return GetComponents<int4, int32_t, 4>(*this, sidName, piValues4, &int4::m_aiValues);
}

bool CQVarObject::GetXPoint3(CQSID sidName, TFixp* pxValues3)
{
    return GetComponents<xpoint3, TFixp, 3>(*this, sidName, pxValues3, &fixed3::m_axValues);
}

// Static: the value goes into the object passed in.
bool CQVarObject::SetXPoint3(TFixp x, TFixp y, TFixp z, CQVarObject& object, CQSID sidName)
{
    xpoint3 value(x, y, z);
    return object.SetVar(sidName, value);
}

bool CQVarObject::GetFixed2(CQSID sidName, TFixp* pxValues2)
{
    return GetComponents<fixed2, TFixp, 2>(*this, sidName, pxValues2, &fixed2::m_axValues);
}

bool CQVarObject::GetFixed3(CQSID sidName, TFixp* pxValues3)
{
    return GetComponents<fixed3, TFixp, 3>(*this, sidName, pxValues3, &fixed3::m_axValues);
}

bool CQVarObject::SetFixed3(CQSID sidName, const TFixp* pxValues3)
{
    fixed3 value(pxValues3[0], pxValues3[1], pxValues3[2]);
    return SetVar(sidName, value);
}

bool CQVarObject::GetColor(CQSID sidName, float* pfValues3)
{
    return GetComponents<color, float, 3>(*this, sidName, pfValues3, &FLOAT3::m_afValues);
}

bool CQVarObject::GetColorA(CQSID sidName, float* pfValues4)
{
    return GetComponents<colora, float, 4>(*this, sidName, pfValues4, &FLOAT4::m_afValues);
}

bool CQVarObject::GetFloat2(CQSID sidName, float* pfValues2)
{
    return GetComponents<FLOAT2, float, 2>(*this, sidName, pfValues2, &FLOAT2::m_afValues);
}

bool CQVarObject::GetFloat3(CQSID sidName, float* pfValues3)
{
    return GetComponents<FLOAT3, float, 3>(*this, sidName, pfValues3, &FLOAT3::m_afValues);
}

bool CQVarObject::GetFloat4(CQSID sidName, float* pfValues4)
{
    return GetComponents<FLOAT4, float, 4>(*this, sidName, pfValues4, &FLOAT4::m_afValues);
}

bool CQVarObject::SetFloat3(CQSID sidName, const float* pfValues3)
{
    FLOAT3 value(pfValues3[0], pfValues3[1], pfValues3[2]);
    return SetVar(sidName, value);
}

bool CQVarObject::GetMem(void** ppBuffer, int* piSize, CQSID sidName)
{
    mem value;
    if (!GetVar(sidName, value))
        return false;
    uint32_t uSize = value.GetSize();
    // Set before any copying, so passing a null ppBuffer asks for the size alone. piSize is output
    // only: a buffer supplied by the caller must already hold the whole block.
    if (piSize)
        *piSize = static_cast<int>(uSize);
    // An empty block succeeds with size 0 and leaves *ppBuffer as it was, possibly null.
    if (ppBuffer && uSize > 0)
    {
        if (!*ppBuffer)
            *ppBuffer = QAlloc(uSize);
        if (!*ppBuffer)
            return false;
        memcpy(*ppBuffer, value.GetBytes(), uSize);
    }
    return true;
}

bool CQVarObject::SetMem(const void* pSource, CQSID sidName)
{
    mem value;
    // pSource must provide all 2496 bytes, as no length is passed in.
    if (!value.SetData(pSource, QVAR_MEM_STATE_SIZE))
        return false;
    return SetVar(sidName, value);
}

// ---------------------------------------------------------------- paths and defaults

bool CQVarObject::GetVarByPath(const char* pszPath, CQVariant& out, char cSeparator)
{
    if (!pszPath)
        return false;
    // For "a.b.c" with '.', this object resolves "a" and hands "b.c" to that child, which hands
    // "c" to its own; the last part is read with GetVar and converts like any other read.
    const char* pSeparator = strchr(pszPath, cSeparator);
    const char* pEnd = pSeparator ? pSeparator : pszPath + strlen(pszPath);
    CQSIDLookup first;
    CQSIDLookup::FromRange(false, pEnd, &first, pszPath);
    if (first.IsNull())
        return false;
    if (!pSeparator)
        return GetVar(first, out);
    CQVarObjectPtr spChild = GetChild(first, false);
    return spChild && spChild->GetVarByPath(pSeparator + 1, out, cSeparator);
}

CQVariant* CQVarObject::FindVarByPath(const CQSIDVector& path)
{
    if (path.empty())
        return nullptr;
    if (path.size() == 1)
        return FindVar(path[0]);
    // Intermediate names are followed without creating children. For {a, b, c} the start takes
    // child a, the loop takes b at i = 1 and stops at i = 2, and FindVar gets c.
    CQVarObjectPtr spStep = GetChild(path[0], false);
    for (size_t i = 1; spStep && i + 1 < path.size(); ++i)
        spStep = spStep->GetChild(path[i], false);
    // The value belongs to the last child, which its parent keeps alive.
    return spStep ? spStep->FindVar(path.back()) : nullptr;
}

// Asks the class record, so the current value in this object plays no part.
bool CQVarObject::GetClassDefault(CQSID sidName, CQVariant& out)
{
    return GetClass()->GetDefaultVar(sidName, out);
}

// ---------------------------------------------------------------- name texts

CQSID SIDOrBlank(const CQSID& sidName)
{
    return sidName.IsNull() ? CQSID("<blank>", true) : sidName;
}

// One character outside the plain set, including any non-ASCII byte, puts the whole name in
// quotes: my-var becomes "my-var". Quotes inside the name are not escaped, and an empty name is
// returned bare.
CQString IdToPathText(const CQSID& sidName)
{
    CQString nameText = sidName.GetText();
    for (const char* p = nameText.GetText(); *p; ++p)
    {
        char c = *p;
        bool bPlain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!bPlain)
        {
            CQString quoted("\"");
            quoted.AppendString(nameText);
            quoted.Append("\"");
            return quoted;
        }
    }
    return nameText;
}

CQString IdPathToText(const CQSIDVector& path)
{
    if (path.empty())
        return CQString("<default>");
    CQString out;
    for (size_t i = 0; i < path.size(); ++i)
    {
        if (i > 0)
            out.Append(".");
        // A null id inside a path is quoted because of its angle brackets: {a, null, b} gives
        // a."<blank>".b, while <default> above is returned without quotes.
        out.AppendString(IdToPathText(SIDOrBlank(path[i])));
    }
    return out;
}

QCLASS_REGISTER(CQVarObject, CQObject)
