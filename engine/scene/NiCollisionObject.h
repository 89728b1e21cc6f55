#pragma once
// The base of the collision data an AV object may carry. The collision
// library derives its data from it; the scene graph only keeps the pair bound
// both ways and tells the object when its owner's world transform changed.
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiAVObject;

// What an AV object of a file before 5.0.0.19 hands to the collision object
// made for it: the collision mode from its flags, and whether the old
// bounding volume follows in the stream (the collision object reads it).
struct NiOldCollisionRecord
{
    NiAVObject* m_pkObject;
    uint16_t m_usMode;
    bool m_bHasBoundingVolume;
    NiSceneStream* m_pkStream;
};

class NiCollisionObject : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiCollisionObject() = default;
    ~NiCollisionObject() override = default;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void AppendOwnDebugLines(DebugLineList& lines) const override;
    // Drops a linked owner that does not hold this object.
    void PostLinkFromStream(NiSceneStream& stream) override;

    // Stores the owner (not held) and binds the owner back to this object.
    virtual void SetSceneObject(NiAVObject* pkObject);
    // After the owner's world transform changed.
    virtual void UpdateWorldData() = 0;
    // Before geometry replaces its model data.
    virtual void ModelDataChanged() = 0;
    virtual void ConvertOldCollisionData(const NiOldCollisionRecord& kRecord);
    virtual void FinishLinking(uint32_t uiFileVersion, uint32_t uiReserved);

    NiAVObject* GetSceneObject() const { return m_pkSceneObject; }

protected:
    NiAVObject* m_pkSceneObject = nullptr;
};

using NiCollisionObjectPtr = RefPtr<NiCollisionObject>;
