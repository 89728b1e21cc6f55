#pragma once
// Named values attached to scene objects (NiObjectNET keeps them sorted by
// name id). The base carries the name; typed kinds add a value.
#include <cstdint>

#include "engine/scene/NiObject.h"
#include "library/foundation/CQSID.h"

class NiExtraData : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiExtraData() = default;
    ~NiExtraData() override = default;

    // The base makes no copy: its clone is the object itself.
    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    // Same class and the same name id.
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    virtual bool IsSavedToStream() const { return true; }
    virtual bool IsCopiedOnClone() const { return true; }

    void SetName(const CQSID& name) { m_Name = name; }
    const CQSID& GetName() const { return m_Name; }
    // Null for the null id and numeric ids.
    static const char* GetNameText(const CQSID& name);
    // Writes a name as the text that reads back as the same id (null as empty).
    static void WriteNameText(NiSceneStream& stream, const CQSID& name);

    // Files before 5.0.0.11 chain the extra data of one owner: the next
    // datum of the chain, valid from the link pass until the owner's
    // post-link pass takes it (and clears it).
    NiExtraData* TakeNextInFile()
    {
        NiExtraData* pNext = m_pNextInFile;
        m_pNextInFile = nullptr;
        return pNext;
    }

protected:
    // Typed kinds: name copied and source -> copy recorded.
    void CopyMembers(NiExtraData* pDest, NiCloneContext& context) const;
    // Typed comparisons take only another object of the same class.
    bool IsSameClass(const NiObject* pOther) const
    {
        return pOther && pOther->GetClassRecord() == GetClassRecord();
    }
    // The NiExtraData lines and the typed class's header.
    void AppendTypedHeader(DebugLineList& lines) const;

private:
    CQSID m_Name;
    // Not held: the stream holds every object of the file during a load.
    NiExtraData* m_pNextInFile = nullptr;
};

using NiExtraDataPtr = RefPtr<NiExtraData>;
