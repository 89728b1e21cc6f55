#pragma once
// Root of the engine's classes, class records and the class registry, and the
// list of objects destroyed at exit.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

class CQObject;
class CQSID;
class CQVarList;
class CQVariant;

using TClassFactory = CQObject* (*)();

// One static record per class. Field order is fixed.
struct TClassRecord
{
    const char* m_pszName;
    TClassFactory m_pfnFactory;         // null: cannot be created by name
    const TClassRecord* m_pBaseClass;   // null for CQObject
    uint32_t m_uIndex;                  // 1-based position in the sorted registry, 0 before
    uint32_t m_uNameId;                 // id value of the name
    CQObject* m_pDefaults;              // owned, destroyed by DestroyExitObjects
    // The record of the C++ base when it is not the record base (a few
    // variant classes name a record base of another layout); typed casts
    // follow the C++ chain, IsKindOf the record chain.
    const TClassRecord* m_pCppBaseClass = nullptr;

    // Class defaults (a CQVarList kept in m_pDefaults); defined with the
    // property objects.
    CQVarList* GetDefaults();
    bool SetDefaultVar(const CQSID& sidName, const CQVariant& value);
    bool GetDefaultVar(const CQSID& sidName, CQVariant& value) const;
};

// Size of the buffer shared by every ToText call.
enum : size_t { QOBJECT_TEXT_BUFFER_SIZE = 16384 };

class CQObject
{
public:
    // Storage from the engine allocator. Allocation failure makes the new
    // expression yield null (factories report it that way).
    static void* operator new(size_t uSize) noexcept;
    static void* operator new(size_t uSize, std::align_val_t al) noexcept;
    static void* operator new(size_t, void* p) noexcept { return p; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, std::align_val_t) noexcept;
    static void operator delete(void*, void*) noexcept {}

    CQObject() = default;
    CQObject(const CQObject&) = default;
    CQObject& operator=(const CQObject&) = default;

    // The first eight virtual slots, in this order, begin every engine class.
    virtual ~CQObject();                                   // 1: deleting destructor
    virtual const TClassRecord* GetClass() const;          // 2
    virtual uint32_t AddRef();                             // 3: 0 for plain objects
    virtual uint32_t Release();                            // 4: 0 for plain objects
    virtual uint32_t GetRefCount() const;                  // 5: 0 for plain objects
    // 6: the text form, cut to fit and always terminated when uBufferSize > 0;
    // returns pszBuffer. The base writes "%s(%I64d)": class name and address.
    virtual char* ToString(char* pszBuffer, size_t uBufferSize) const;
    // 7: ToString into the one shared 16 KB buffer; each call overwrites the
    // previous text.
    virtual const char* ToText() const;
    virtual const TClassRecord* GetBaseClass() const;      // 8: null for CQObject

    // False for a null object.
    static bool IsKindOf(const CQObject* pObject, const TClassRecord* pRecord);
    // True when the C++ object is of pRecord's class (the C++ chain of
    // records holds it), so a static_cast to that class is sound.
    static bool CanCastTo(const CQObject* pObject, const TClassRecord* pRecord);

    static TClassRecord s_ClassRecord;
};

// Base of reference-counted classes: the count is the first field after the
// table. Objects start at 0; Release destroys the object when it reaches 0.
class CQRefObject : public CQObject
{
public:
    CQRefObject() = default;
    // A copy is a new object with no holders.
    CQRefObject(const CQRefObject&) : CQObject() {}
    CQRefObject& operator=(const CQRefObject&) { return *this; }

    uint32_t AddRef() override;
    uint32_t Release() override;
    uint32_t GetRefCount() const override;

protected:
    uint32_t m_uRefCount = 0;
};

// Registry: up to QCLASS_REGISTRY_MAX records sorted by name (strcmp order).
enum : int { QCLASS_REGISTRY_MAX = 1000 };

// Returns the record's position (that of the first record of that name when
// the name is already registered; -1 when the registry is full).
int RegisterClassRecord(TClassRecord* pRecord);
// Null for the null id, numeric ids, ids that name no class and indices of
// 1,000 or more.
TClassRecord* FindClassById(const CQSID& sid);
// Never creates an id for the name.
TClassRecord* FindClassByName(const char* pszName);
CQObject* CreateObjectById(const CQSID& sid);
CQObject* CreateObjectByName(const char* pszName);
// True when pBase is pRecord or one of its ancestors; false for a null record.
bool IsClassDerivedFrom(const TClassRecord* pRecord, const TClassRecord* pBase);
int GetClassRecordCount();
// Registry order; null outside 0 .. count-1.
TClassRecord* GetClassRecordAt(int iPosition);

// Exit objects are destroyed in registration order by DestroyExitObjects,
// which the application's destructor calls once; it then destroys every
// record's defaults object.
void RegisterExitObject(CQObject* pObject);
void DestroyExitObjects();

// Registers a record from a static initializer.
struct CQClassRegistrar
{
    explicit CQClassRegistrar(TClassRecord* pRecord) { RegisterClassRecord(pRecord); }
};

// In the class body (public section follows): the record, the two record
// slots and the typed casts.
#define QCLASS_DECLARE(ClassName)                                                         \
public:                                                                                   \
    static TClassRecord s_ClassRecord;                                                    \
    const TClassRecord* GetClass() const override { return &s_ClassRecord; }              \
    const TClassRecord* GetBaseClass() const override { return s_ClassRecord.m_pBaseClass; } \
    static ClassName* DynamicCast(CQObject* pObject)                                      \
    {                                                                                     \
        return CQObject::CanCastTo(pObject, &s_ClassRecord) ? static_cast<ClassName*>(pObject) : nullptr; \
    }                                                                                     \
    static const ClassName* DynamicCast(const CQObject* pObject)                          \
    {                                                                                     \
        return CQObject::CanCastTo(pObject, &s_ClassRecord) ? static_cast<const ClassName*>(pObject) : nullptr; \
    }

#define QCLASS_CONCAT2(a, b) a##b
#define QCLASS_CONCAT(a, b) QCLASS_CONCAT2(a, b)

// At the bottom of the class's source file. The record is constant-initialised,
// so records of other files can point at it before their initializers run.
#define QCLASS_REGISTER_EX(ClassName, BaseName, pszName, pfnFactory)                     \
    static_assert(std::is_base_of_v<BaseName, ClassName>,                                  \
                  "the record base must be a C++ base (else QCLASS_REGISTER_RECORD_BASE)"); \
    constinit TClassRecord ClassName::s_ClassRecord = {                                   \
        pszName, pfnFactory, &BaseName::s_ClassRecord, 0, 0, nullptr};                    \
    static const CQClassRegistrar QCLASS_CONCAT(s_ClassRegistrar_, __COUNTER__)(&ClassName::s_ClassRecord);

// A class whose record names a base (RecordBase) that is not its C++ base
// (CppBase): it is "kind of" RecordBase, but casts to it are refused.
#define QCLASS_REGISTER_RECORD_BASE(ClassName, CppBase, RecordBase)                          \
    static_assert(std::is_base_of_v<CppBase, ClassName>, "CppBase must be a C++ base");     \
    constinit TClassRecord ClassName::s_ClassRecord = {                                      \
        #ClassName, []() -> CQObject* { return new ClassName; }, &RecordBase::s_ClassRecord, \
        0, 0, nullptr, &CppBase::s_ClassRecord};                                             \
    static const CQClassRegistrar QCLASS_CONCAT(s_ClassRegistrar_, __COUNTER__)(&ClassName::s_ClassRecord);

// Registered under its C++ name, created by name through its default constructor.
#define QCLASS_REGISTER(ClassName, BaseName) \
    QCLASS_REGISTER_EX(ClassName, BaseName, #ClassName, []() -> CQObject* { return new ClassName; })
// Registered under another name (for example the variant class "fixp").
#define QCLASS_REGISTER_NAMED(ClassName, BaseName, pszName) \
    QCLASS_REGISTER_EX(ClassName, BaseName, pszName, []() -> CQObject* { return new ClassName; })
// No factory: cannot be created by name.
#define QCLASS_REGISTER_ABSTRACT(ClassName, BaseName) \
    QCLASS_REGISTER_EX(ClassName, BaseName, #ClassName, nullptr)
#define QCLASS_REGISTER_ABSTRACT_NAMED(ClassName, BaseName, pszName) \
    QCLASS_REGISTER_EX(ClassName, BaseName, pszName, nullptr)
