/*
 * Implements the root object class, its reference-counted variant, and two process-wide lists: a
 * name-sorted array of class records and a growing array of objects to delete at exit. Registering
 * a record finds its place by binary search, then writes every record's new position into the id
 * node of its name. Lookups by id or name read that position from the node rather than searching,
 * and creation calls the factory of the record found. Teardown deletes the exit objects first and
 * the records' defaults objects after them.
 */
#include "library/foundation/CQObject.h"

#include <cstring>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQSID.h"

namespace
{
// Zero-initialised, so records registering from any file's static
// initializer find a valid (possibly empty) registry.
TClassRecord* s_apRecords[QCLASS_REGISTRY_MAX];
// Entries 0 to s_nRecords - 1 are non-null, in ascending strcmp order without duplicate names.
int s_nRecords;

CQObject** s_apExitObjects;
size_t s_uExitCount;
size_t s_uExitCapacity;

char* s_pszTextBuffer;
}  // namespace

// Allocation failure yields null, which the new expression passes on.
void* CQObject::operator new(size_t uSize) noexcept
{
    try
    {
        return QAllocObject(uSize);
    }
    catch (...)
    {
        // Letting the exception leave a noexcept function would end the program; on null the new
        // expression skips the constructor.
        return nullptr;
    }
}

void* CQObject::operator new(size_t uSize, std::align_val_t al) noexcept
{
    try
    {
        return QAllocObject(uSize, static_cast<size_t>(al));
    }
    catch (...)
    {
        return nullptr;
    }
}

void CQObject::operator delete(void* p) noexcept
{
    QFreeObject(p);
}

void CQObject::operator delete(void* p, std::align_val_t) noexcept
{
    QFreeObject(p);
}

CQObject::~CQObject() = default;

const TClassRecord* CQObject::GetClass() const
{
    return &s_ClassRecord;
}

uint32_t CQObject::AddRef()
{
    return 0;
}

// Plain objects are not counted, so this never destroys anything; whoever owns one has to delete
// it.
uint32_t CQObject::Release()
{
    return 0;
}

uint32_t CQObject::GetRefCount() const
{
    return 0;
}

char* CQObject::ToString(char* pszBuffer, size_t uBufferSize) const
{
    if (!pszBuffer || uBufferSize == 0)
        return pszBuffer;
    // The virtual call picks the most derived class's record, so derived objects print their own
    // name.
    const TClassRecord* pClass = GetClass();
    // The whole 64-bit address, as a signed number.
    FormatText(pszBuffer, uBufferSize, "%s(%I64d)", pClass && pClass->m_pszName ? pClass->m_pszName : "",
               static_cast<long long>(reinterpret_cast<intptr_t>(this)));
    return pszBuffer;
}

const char* CQObject::ToText() const
{
    if (!s_pszTextBuffer)
        s_pszTextBuffer = static_cast<char*>(QAlloc(QOBJECT_TEXT_BUFFER_SIZE));
    if (!s_pszTextBuffer)
        return "";
    // An override that writes nothing must not hand back the previous text.
    s_pszTextBuffer[0] = 0;
    ToString(s_pszTextBuffer, QOBJECT_TEXT_BUFFER_SIZE);
    // Terminates the text even if an override filled the buffer to its end.
    s_pszTextBuffer[QOBJECT_TEXT_BUFFER_SIZE - 1] = 0;
    return s_pszTextBuffer;
}

const TClassRecord* CQObject::GetBaseClass() const
{
    // Reads CQObject's own record, not GetClass(), so each derived class needs its own override;
    // QCLASS_DECLARE supplies one.
    return s_ClassRecord.m_pBaseClass;
}

bool CQObject::IsKindOf(const CQObject* pObject, const TClassRecord* pRecord)
{
    return pObject && IsClassDerivedFrom(pObject->GetClass(), pRecord);
}

bool CQObject::CanCastTo(const CQObject* pObject, const TClassRecord* pRecord)
{
    if (!pObject || !pRecord)
        return false;
    // The C++ base wins where it is set. A record made by QCLASS_REGISTER_RECORD_BASE therefore
    // steps to CppBase and bypasses RecordBase, although IsKindOf still accepts RecordBase.
    for (const TClassRecord* p = pObject->GetClass(); p; p = p->m_pCppBaseClass ? p->m_pCppBaseClass : p->m_pBaseClass)
        if (p == pRecord)
            return true;
    return false;
}

uint32_t CQRefObject::AddRef()
{
    return ++m_uRefCount;
}

uint32_t CQRefObject::Release()
{
    // An object that was never AddRef'd stays at 0 here instead of wrapping, and is destroyed by
    // its first Release.
    if (m_uRefCount != 0)
        --m_uRefCount;
    if (m_uRefCount != 0)
        return m_uRefCount;
    // Members are gone after this, so the result is a constant rather than m_uRefCount.
    delete this;
    return 0;
}

uint32_t CQRefObject::GetRefCount() const
{
    return m_uRefCount;
}

int RegisterClassRecord(TClassRecord* pRecord)
{
    if (!pRecord || !pRecord->m_pszName)
        return -1;
    int iLow = 0;
    int iHigh = s_nRecords;
    // Names before iLow sort lower and names from iHigh on sort higher, so the loop ends at the
    // insertion point. Inserting D into A, C, E: iMid 1 (C) moves iLow to 2, iMid 2 (E) moves
    // iHigh to 2, and D goes to position 2.
    while (iLow < iHigh)
    {
        int iMid = (iLow + iHigh) / 2;
        int iCmp = std::strcmp(s_apRecords[iMid]->m_pszName, pRecord->m_pszName);
        if (iCmp == 0)
            return iMid;
        if (iCmp < 0)
            iLow = iMid + 1;
        else
            iHigh = iMid;
    }
    // Tested after the search, so a name already present still gets its position when the registry
    // is full.
    if (s_nRecords >= QCLASS_REGISTRY_MAX)
    {
        LogPrintf("WARN", "CQObject: class registry full (%d), '%s' not registered\n",
                  static_cast<int>(QCLASS_REGISTRY_MAX), pRecord->m_pszName);
        return -1;
    }
    std::memmove(&s_apRecords[iLow + 1], &s_apRecords[iLow], sizeof(TClassRecord*) * (s_nRecords - iLow));
    s_apRecords[iLow] = pRecord;
    ++s_nRecords;
    // Must precede the loop below, which finds each record's node through m_uNameId.
    pRecord->m_uNameId = CQSID(pRecord->m_pszName, true).GetValue();
    // Positions after the insertion moved: renumber all, records and id nodes.
    for (int i = 0; i < s_nRecords; ++i)
    {
        TClassRecord* pRec = s_apRecords[i];
        pRec->m_uIndex = static_cast<uint32_t>(i + 1);
        if (TSIDNode* pNode = CQSID::FromValue(pRec->m_uNameId).GetNode())
            pNode->m_Text.m_uClassIndex = pRec->m_uIndex;
    }
    return iLow;
}

TClassRecord* FindClassById(const CQSID& sid)
{
    TSIDNode* pNode = sid.GetNode();
    if (!pNode)
        return nullptr;
    uint32_t uIndex = pNode->m_Text.m_uClassIndex;
    // Index 0 marks a name that has an id but no class.
    if (uIndex == 0 || uIndex >= static_cast<uint32_t>(QCLASS_REGISTRY_MAX) ||
        uIndex > static_cast<uint32_t>(s_nRecords))
        return nullptr;
    return s_apRecords[uIndex - 1];
}

TClassRecord* FindClassByName(const char* pszName)
{
    return FindClassById(CQSIDLookup(pszName));
}

CQObject* CreateObjectById(const CQSID& sid)
{
    TClassRecord* pRecord = FindClassById(sid);
    return pRecord && pRecord->m_pfnFactory ? pRecord->m_pfnFactory() : nullptr;
}

CQObject* CreateObjectByName(const char* pszName)
{
    return CreateObjectById(CQSIDLookup(pszName));
}

bool IsClassDerivedFrom(const TClassRecord* pRecord, const TClassRecord* pBase)
{
    // The walk starts at pRecord itself, so a class counts as derived from itself; a null pBase
    // matches nothing.
    for (; pRecord; pRecord = pRecord->m_pBaseClass)
        if (pRecord == pBase)
            return true;
    return false;
}

int GetClassRecordCount()
{
    return s_nRecords;
}

TClassRecord* GetClassRecordAt(int iPosition)
{
    return iPosition >= 0 && iPosition < s_nRecords ? s_apRecords[iPosition] : nullptr;
}

// Hands the object over for deletion at exit. Duplicates are not detected, so an object must be
// registered once and not deleted elsewhere.
void RegisterExitObject(CQObject* pObject)
{
    if (!pObject)
        return;
    if (s_uExitCount == s_uExitCapacity)
    {
        // Capacity runs 64, 128, 256 and so on. The old array is kept until the new one exists, so
        // a failed allocation loses only this registration.
        size_t uCapacity = s_uExitCapacity ? s_uExitCapacity * 2 : 64;
        CQObject** pNew = static_cast<CQObject**>(QAlloc(uCapacity * sizeof(CQObject*)));
        if (!pNew)
        {
            LogPrintf("WARN", "CQObject: out of memory: exit object %s not registered\n", pObject->ToText());
            return;
        }
        if (s_uExitCount)
            std::memcpy(pNew, s_apExitObjects, s_uExitCount * sizeof(CQObject*));
        QFree(s_apExitObjects);
        s_apExitObjects = pNew;
        s_uExitCapacity = uCapacity;
    }
    s_apExitObjects[s_uExitCount++] = pObject;
}

void DestroyExitObjects()
{
    // In registration order; destructors may register further exit objects,
    // which are destroyed in turn.
    for (size_t uNext = 0; uNext < s_uExitCount; ++uNext)
    {
        // The array and count are read afresh on each pass, because a destructor that registers
        // another object may have replaced the array.
        CQObject* pObject = s_apExitObjects[uNext];
        s_apExitObjects[uNext] = nullptr;
        delete pObject;
    }
    QFree(s_apExitObjects);
    s_apExitObjects = nullptr;
    s_uExitCount = 0;
    s_uExitCapacity = 0;
    for (int i = 0; i < s_nRecords; ++i)
    {
        // Defaults go after the exit objects, whose destructors can thus still reach them.
        CQObject* pDefaults = s_apRecords[i]->m_pDefaults;
        s_apRecords[i]->m_pDefaults = nullptr;
        delete pDefaults;
    }
}

// Its null base ends every walk up the chain, and its null factory means "CQObject" cannot be
// created by name.
constinit TClassRecord CQObject::s_ClassRecord = {"CQObject", nullptr, nullptr, 0, 0, nullptr};
static const CQClassRegistrar s_CQObjectRegistrar(&CQObject::s_ClassRecord);
