#pragma once
// Property objects: values reached by name (a CQSID), each held as a
// CQVariant. The base holds no values of its own; it implements the protocol
// over an optional list of member entries that a derived class exposes.
//
// Iteration walks a chain of iterators, one per source; names that begin with
// '%' are hidden from iteration but can still be read, written and found.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

class CQVarObject;
class CQVariant;

using CQSIDVector = std::vector<CQSID, CQSTLAllocator<CQSID>>;

// Holds one reference to a property object (null allowed).
class CQVarObjectPtr
{
public:
    CQVarObjectPtr() = default;
    CQVarObjectPtr(CQVarObject* pObject);
    CQVarObjectPtr(const CQVarObjectPtr& other);
    CQVarObjectPtr(CQVarObjectPtr&& other) noexcept : m_pObject(other.m_pObject) { other.m_pObject = nullptr; }
    ~CQVarObjectPtr();
    CQVarObjectPtr& operator=(const CQVarObjectPtr& other);
    CQVarObjectPtr& operator=(CQVarObjectPtr&& other) noexcept;

    CQVarObject* Get() const { return m_pObject; }
    CQVarObject* operator->() const { return m_pObject; }
    CQVarObject& operator*() const { return *m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }
    bool operator==(const CQVarObject* p) const { return m_pObject == p; }

private:
    CQVarObject* m_pObject = nullptr;
};

// A member field exposed as a named value. A derived class embeds entries in
// its own object and returns the head from GetFirstEntry; the first entry
// with a name wins.
struct TVarEntry
{
    explicit TVarEntry(const CQSID& sidName) : m_sidName(sidName) {}
    TVarEntry(const TVarEntry&) = delete;
    TVarEntry& operator=(const TVarEntry&) = delete;
    virtual ~TVarEntry() = default;
    virtual CQVariant* GetValue() = 0;

    // Links this entry after the last entry of the list at rpHead.
    void AppendTo(TVarEntry*& rpHead);

    CQSID m_sidName;
    TVarEntry* m_pNext = nullptr;
};

// An entry whose value is an embedded variant of class T.
template <class T>
struct TVarMember : TVarEntry
{
    TVarMember(TVarEntry*& rpHead, const char* pszName) : TVarEntry(CQSID(pszName, true)) { AppendTo(rpHead); }
    CQVariant* GetValue() override { return &m_Value; }
    T m_Value;
};

// An iterator over one source of named values, positioned on its first entry
// when made. Iterators form a chain (a stack) that one loop walks:
//
//   CQVarIterator* pChain = nullptr;
//   obj.CreateIterator(pChain);
//   while (pChain) { ...; CQVarIterator::NextVisible(pChain); }
//
// A loop left early calls FreeChain. The source must not change while a
// chain over it is alive.
class CQVarIterator : public CQHeapObject
{
public:
    CQVarIterator() = default;
    CQVarIterator(const CQVarIterator&) = delete;
    CQVarIterator& operator=(const CQVarIterator&) = delete;
    virtual ~CQVarIterator() = default;

    // Advances; true while positioned on an entry.
    virtual bool Next() = 0;
    // Null except for tree items.
    virtual CQSID GetType() const;
    virtual CQSID GetName() const = 0;
    // out.AssignFrom(current value); false without a value or when it does
    // not convert.
    virtual bool GetVar(CQVariant& out) const;
    virtual CQVariant* GetVarPtr() const = 0;
    virtual const CQVariant* GetConstVarPtr() const { return GetVarPtr(); }
    // The current value's object when it is a property object (counted).
    virtual CQVarObjectPtr GetVarObject() const;

    // Skips hidden names; deletes the iterator when none is left, otherwise
    // pushes it in front of the chain.
    static void PushChain(CQVarIterator* pIterator, CQVarIterator*& rpChain);
    // Advances the head past hidden names, dropping exhausted iterators; true
    // while the chain is not empty.
    static bool NextVisible(CQVarIterator*& rpChain);
    static void FreeChain(CQVarIterator*& rpChain);
    // True for names hidden from iteration (text beginning with '%').
    static bool IsHiddenName(const CQSID& sidName);

    CQVarIterator* m_pNextIterator = nullptr;
};

class CQVarObject : public CQRefObject
{
    QCLASS_DECLARE(CQVarObject)

public:
    CQVarObject() = default;
    ~CQVarObject() override = default;

    // The Dump text with an empty indent, cut to the buffer.
    char* ToString(char* pszBuffer, size_t uBufferSize) const override;

    virtual bool GetVar(CQSID sidName, CQVariant& out);
    virtual bool SetVar(CQSID sidName, const CQVariant& in);
    virtual bool RemoveVar(CQSID sidName);
    virtual CQVariant* FindVar(CQSID sidName);
    // New variant owned by the caller; null when absent.
    virtual CQVariant* CloneVar(CQSID sidName);
    virtual CQSID GetVarType(CQSID sidName);
    virtual bool GetVarAndType(CQSID sidName, CQSID& sidType, CQVariant& out);
    // One of the visible values picked by the classic 15-bit generator's next
    // number after iSeed (the seed is not advanced); null without values.
    virtual CQVariant* PickRandom(int iSeed);
    virtual bool LoadVars(CQVarObject& source);
    // Member values that differ from this class's own defaults.
    virtual bool SaveVars(CQVarObject& target);
    // Adds the source's values that this object lacks; merges child objects.
    virtual bool MergeFrom(CQVarObject& source);
    // The object held by a pointer value; no reference added. The flag is
    // for stores that reload on request.
    virtual CQObject* GetObject(CQSID sidName, bool bFlag = false);
    virtual bool SetObject(CQSID sidName, CQObject* pObject);
    virtual TVarEntry* GetFirstEntry();
    virtual void CreateIterator(CQVarIterator*& rpChain);
    virtual CQVarObjectPtr GetChild(CQSID sidName, bool bCreate);
    virtual CQString Dump(const CQString& indent);

    // The member entry of that name, null when absent.
    TVarEntry* FindEntry(CQSID sidName);

    // Typed accessors: a local variant of a fixed class around GetVar/SetVar.
    // Getters write their output only when GetVar succeeds.
    bool GetStr(CQString& out, CQSID sidName);
    bool GetInt(CQSID sidName, int& out);
    int GetIntDefault(CQSID sidName, int iDefault);
    bool SetInt(CQSID sidName, int iValue);
    bool GetFixp(CQSID sidName, TFixp& out);
    bool SetFixp(CQSID sidName, TFixp xValue);
    // bTyped: a sid value; otherwise the value's text looked up as an
    // existing id (never created), succeeding when that id is not null.
    bool GetSID(CQSID sidName, CQSID& out, bool bTyped);
    CQSID GetSIDOr(CQSID sidName, CQSID sidDefault);
    bool SetSID(CQSID sidName, CQSID sidValue);
    bool HasVar(CQSID sidName);
    bool GetLRect(CQSID sidName, int* piValues4);
    bool GetLPoint2(CQSID sidName, int* piValues2);
    bool GetInt2(CQSID sidName, int* piValues2);
    bool GetInt4(CQSID sidName, int* piValues4);
    bool GetXPoint3(CQSID sidName, TFixp* pxValues3);
    static bool SetXPoint3(TFixp x, TFixp y, TFixp z, CQVarObject& object, CQSID sidName);
    bool GetFixed2(CQSID sidName, TFixp* pxValues2);
    bool GetFixed3(CQSID sidName, TFixp* pxValues3);
    bool SetFixed3(CQSID sidName, const TFixp* pxValues3);
    bool GetColor(CQSID sidName, float* pfValues3);
    bool GetColorA(CQSID sidName, float* pfValues4);
    bool GetFloat2(CQSID sidName, float* pfValues2);
    bool GetFloat3(CQSID sidName, float* pfValues3);
    bool GetFloat4(CQSID sidName, float* pfValues4);
    bool SetFloat3(CQSID sidName, const float* pfValues3);
    // Copies the block into *ppBuffer (allocated with QAlloc at the block's
    // size when *ppBuffer is null) and stores its size; false when absent.
    bool GetMem(void** ppBuffer, int* piSize, CQSID sidName);
    // Stores QVAR_MEM_STATE_SIZE bytes of pSource (a generator's state).
    bool SetMem(const void* pSource, CQSID sidName);

    // The first part names an existing id; the rest is read from the child
    // of that name.
    bool GetVarByPath(const char* pszPath, CQVariant& out, char cSeparator);
    CQVariant* FindVarByPath(const CQSIDVector& path);
    // This object's class defaults (the record's own, then its bases').
    bool GetClassDefault(CQSID sidName, CQVariant& out);

    enum : int { QVAR_MEM_STATE_SIZE = 2496 };
    // A value text in a Dump line is cut to this many bytes.
    enum : int { QVAR_DUMP_VALUE_MAX = 1024 };
};

// GetInt with the object second.
bool VarGetInt(int& out, CQVarObject& object, CQSID sidName);

// The id, or that of "<blank>" for the null id.
CQSID SIDOrBlank(const CQSID& sid);
// The id's text, in double quotes when it holds characters other than
// letters, digits and underscores.
CQString IdToPathText(const CQSID& sid);
// "<default>" for an empty path, else the names joined with '.'.
CQString IdPathToText(const CQSIDVector& path);
