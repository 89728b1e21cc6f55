#pragma once
// The bind pose of a skin: the transform from the skeleton root's space into
// the skin's model space, and per bone the transform from skin space into the
// bone's space, the bone's bound in its own space and the vertices it moves
// with their weights. Immutable once loaded; clones share it.
#include <cstdint>

#include "engine/scene/NiBound.h"
#include "engine/scene/NiObject.h"
#include "engine/scene/NiTransform.h"

class NiSkinPartition;

class NiSkinData : public NiObject
{
    NI_DECLARE_CLASS()
public:
    struct WeightEntry
    {
        uint16_t m_usVertex = 0;
        float m_fWeight = 0.0f;
    };
    struct BoneRecord
    {
        Transform m_kBoneTransform;
        SphereBound m_kBoneBound;
        // NiContainerAlloc array of m_usWeightCount entries, or null.
        WeightEntry* m_pkVertexWeights = nullptr;
        uint16_t m_usWeightCount = 0;
    };

    NiSkinData() = default;
    // The bone records (an NiContainerAlloc array of uiBones records with
    // their weight arrays) become the data's.
    NiSkinData(uint32_t uiBones, BoneRecord* pkBones, const Transform& kSkinTransform);
    ~NiSkinData() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;

    const Transform& GetSkinTransform() const { return m_kSkinTransform; }
    uint32_t GetBoneCount() const { return m_uiBoneCount; }
    const BoneRecord* GetBones() const { return m_pkBoneRecords; }
    // The largest vertex index of any weight plus one (0 without weights).
    uint32_t GetWeightVertexBound() const;

    // Files before 10.1.0.101 keep the partition here until the skin
    // instance takes it over after linking.
    NiSkinPartition* GetLoadedPartition() const;
    RefPtr<NiSkinPartition> TakeLoadedPartition();

    // An NiContainerAlloc array of uiBones empty records.
    static BoneRecord* AllocateBones(uint32_t uiBones);

protected:
    void FreeBones();

    RefPtr<NiSkinPartition> m_spLoadedPartition;
    Transform m_kSkinTransform;
    uint32_t m_uiBoneCount = 0;
    BoneRecord* m_pkBoneRecords = nullptr;
};

using NiSkinDataPtr = RefPtr<NiSkinData>;

// A Transform in scene files: rotation row by row, translation, scale.
void LoadTransform(NiSceneStream& stream, Transform& kTransform);
void SaveTransform(NiSceneStream& stream, const Transform& kTransform);
