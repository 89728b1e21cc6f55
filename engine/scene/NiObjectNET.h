#pragma once
// The base of scene objects that carry a name, a chain of time controllers and
// extra data. The extra data stay sorted by the value of their name id, so a
// lookup by name halves the array.
#include <cstdint>

#include "engine/scene/NiObject.h"

class CQSID;
class NiExtraData;
class NiTimeController;

class NiObjectNET : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiObjectNET();
    ~NiObjectNET() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;
    void PostLinkFromStream(NiSceneStream& stream) override;

    // Null frees the name.
    void SetName(const char* pcName);
    // A name of a scene file: u32 length and the characters; a length of 0
    // or below (as a signed number) means no name (null). Engine-allocated.
    static char* LoadNameText(NiSceneStream& stream);
    const char* GetName() const { return m_pcName; }

    // Controllers: the object holds the head, each controller its next.
    void AddController(NiTimeController* pController);
    void RemoveController(NiTimeController* pController);
    NiTimeController* GetControllers() const;
    // The first controller in chain order that is or derives from the record.
    NiTimeController* GetControllerOfType(const NiTypeRecord* pRecord) const;

    // Names unnamed data after its class, then inserts it.
    bool AddExtraData(NiExtraData* pExtra);
    bool AddExtraDataNamed(const CQSID& name, NiExtraData* pExtra);
    // False for null or when an entry of the same name exists (the new data
    // is released again, the existing entry stays).
    bool InsertExtraData(NiExtraData* pExtra);
    NiExtraData* GetExtraData(const CQSID& name) const;
    bool RemoveExtraData(const CQSID& name);
    void RemoveExtraDataAt(uint32_t uiIndex);
    void RemoveAllExtraData();
    // Room for n entries (n is at least the current count).
    void SetExtraDataCapacity(uint32_t uiCapacity);
    uint32_t GetExtraDataCount() const { return m_uiExtraDataCount; }
    uint32_t GetExtraDataCapacity() const { return m_uiExtraDataCapacity; }
    NiExtraData* GetExtraDataAt(uint32_t uiIndex) const
    {
        return uiIndex < m_uiExtraDataCount ? m_ppExtraData[uiIndex] : nullptr;
    }

protected:
    // Every subclass's CreateClone calls this on its new object.
    void CopyMembers(NiObjectNET* pDest, NiCloneContext& context);

private:
    // Index of the entry with the id value, or -1.
    int32_t FindExtraData(uint32_t uiName) const;

    char* m_pcName = nullptr;
    RefPtr<NiTimeController> m_spControllers;
    // Entries [0, count) are non-null and strictly ascending by name id
    // value; [count, capacity) are null. Each entry holds a reference.
    NiExtraData** m_ppExtraData = nullptr;
    uint32_t m_uiExtraDataCount = 0;
    uint32_t m_uiExtraDataCapacity = 0;
    // Files before 5.0.0.11 chain the extra data; the head waits here from
    // the link pass to the post-link pass (the stream holds it meanwhile).
    NiExtraData* m_pLoadedExtraHead = nullptr;
};

using NiObjectNETPtr = RefPtr<NiObjectNET>;
