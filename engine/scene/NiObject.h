#pragma once
// The root of the scene objects: a reference count with deletion at zero, a
// static type record per class, and the fifteen virtual operations that every
// scene class keeps in this order before its own.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"

class NiObject;
class NiSceneStream;
// A group record of a scene stream (declared with NiSceneStream).
struct NiStreamGroup;

// Number of scene objects in existence.
extern uint32_t LiveObjectCount;

// One static record per class; names are the class names as scene files
// write them. All class tests and casts walk these records.
struct NiTypeRecord
{
    const char* m_pcName;
    const NiTypeRecord* m_pBaseRecord;   // null for NiObject
};

class NiRefObject : public CQHeapObject
{
public:
    NiRefObject() { LiveObjectCount++; }
    virtual ~NiRefObject() { LiveObjectCount--; }
    NiRefObject(const NiRefObject&) = delete;
    NiRefObject& operator=(const NiRefObject&) = delete;

    void IncRefCount() { m_uiRefCount++; }
    // Dropping the last reference destroys the object at once.
    void DecRefCount()
    {
        if (--m_uiRefCount == 0)
            delete this;
    }
    uint32_t GetRefCount() const { return m_uiRefCount; }

protected:
    uint32_t m_uiRefCount = 0;
};

// Texts owned by whoever holds the list; each is engine-allocated and freed
// with NiContainerFree (FreeDebugLines does it for a whole list).
using DebugLineList = PtrArray<char>;
void FreeDebugLines(DebugLineList& list);

enum CloneNameMode : int
{
    NAME_COPY_NONE = 0,     // clones are unnamed
    NAME_COPY_EXACT = 1,    // a copy of the source's name
    NAME_COPY_APPEND = 2,   // the source's name and the append character
};
// Callers that need named clones set it for one clone and restore it.
extern CloneNameMode CloneNameCopyMode;

class NiCloneContext
{
public:
    NiCloneContext();

    // Source object -> its copy.
    PtrMap<const NiObject*, NiObject*> m_CloneMap;
    // Objects whose ProcessClone has run (the value is unused).
    PtrMap<const NiObject*, bool> m_ProcessedMap;
    CloneNameMode m_eNameCopyMode;
    char m_cAppendChar;

    // The copy made of a source in this clone, or null.
    NiObject* GetClone(const NiObject* pSource) const;
    // The copy made of a source in this clone, or the source itself.
    template <class T> T* CloneOrSelf(T* pSource) const
    {
        NiObject* pClone = pSource ? GetClone(pSource) : nullptr;
        return pClone ? static_cast<T*>(pClone) : pSource;
    }
    bool IsProcessed(const NiObject* pObject) const;
    // The name a clone of a source named pcName takes, as an engine-allocated
    // text (null for an unnamed clone); free it with NiContainerFree.
    char* MakeCloneName(const char* pcName) const;
};

class NiObject : public NiRefObject
{
public:
    static const NiTypeRecord ms_Type;

    NiObject() = default;
    ~NiObject() override = default;

    virtual const NiTypeRecord* GetClassRecord() const;
    // A new object of the same class carrying copies of the members. Every
    // override first records source -> copy in the context's clone map.
    virtual NiObject* CreateClone(NiCloneContext& context) = 0;
    virtual void LoadFromStream(NiSceneStream& stream);
    virtual void LinkFromStream(NiSceneStream& stream);
    // Registers itself and everything it writes a link to; false when it was
    // registered already.
    virtual bool RegisterForSave(NiSceneStream& stream);
    virtual void SaveToStream(NiSceneStream& stream);
    virtual bool IsEqual(const NiObject* pOther) const;
    virtual void AppendDebugLines(DebugLineList& lines) const;
    virtual void AppendOwnDebugLines(DebugLineList& lines) const;
    virtual void ProcessClone(NiCloneContext& context);
    virtual void PostLinkFromStream(NiSceneStream& stream);
    virtual uint32_t GetStreamGroupSize() const;
    virtual NiStreamGroup* GetStreamGroup() const;
    virtual void SetStreamGroup(NiStreamGroup* pGroup);

    const char* GetClassName() const { return GetClassRecord()->m_pcName; }

    // The copy, without a reference of its own (store it in a RefPtr).
    NiObject* Clone();
    // A copy through a scene stream saved to and loaded from memory; null when
    // the reload fails (for example a class without a loader). The result
    // carries one reference for the caller.
    NiObject* CreateDeepCopy();
};

using NiObjectPtr = RefPtr<NiObject>;

bool IsKindOf(const NiObject* pObject, const NiTypeRecord* pRecord);
bool IsExactClass(const NiObject* pObject, const NiTypeRecord* pRecord);

// Null unless the object is a T (or derives from it).
template <class T>
T* DynamicCast(NiObject* pObject)
{
    return IsKindOf(pObject, &T::ms_Type) ? static_cast<T*>(pObject) : nullptr;
}
template <class T>
const T* DynamicCast(const NiObject* pObject)
{
    return IsKindOf(pObject, &T::ms_Type) ? static_cast<const T*>(pObject) : nullptr;
}

// Debug lines: each a new engine-allocated text.
char* DebugTextBool(const char* pcName, bool bValue);          // "%s = true" / "%s = false"
char* DebugTextUnsigned(const char* pcName, uint32_t uiValue); // "%s = %u"
char* DebugTextFloat(const char* pcName, float fValue);        // "%s = %g"
char* DebugTextPointer(const char* pcName, const void* pValue);// "%s = %p"
char* DebugTextString(const char* pcName, const char* pcValue);// "%s = %s" or "%s = NULL"
// Any other line, formatted with the engine's printf dialect.
char* DebugTextFormat(const char* pcFormat, ...);
// "--- %s ---" with a class name.
char* DebugTextClassHeader(const char* pcClassName);

// In the class body: the type record and its accessor.
#define NI_DECLARE_CLASS()                    \
public:                                       \
    static const NiTypeRecord ms_Type;        \
    const NiTypeRecord* GetClassRecord() const override { return &ms_Type; }

// In the class's source file. Records are constant-initialised, so records of
// other files may point at them before any initializer runs.
#define NI_IMPLEMENT_CLASS(ClassName, BaseName) \
    constinit const NiTypeRecord ClassName::ms_Type = {#ClassName, &BaseName::ms_Type};
