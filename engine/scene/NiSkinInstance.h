#pragma once
// Binds a skin's bind pose to the bone objects of one scene and to the root
// whose world transform anchors the skin. Bones and root are not referenced:
// they live in the scene the skinned geometry belongs to.
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiAVObject;
class NiGeometryData;
class NiSkinData;
class NiSkinPartition;
class Point3;
class Transform;

class NiSkinInstance : public NiObject
{
    NI_DECLARE_CLASS()
public:
    // Bone-matrix storage of the renderer, which also releases it.
    struct RendererScratch
    {
        uint32_t m_uiCount = 0;
        void* m_pvBuffer = nullptr;
        uint32_t m_uiValue = 0;
        void* m_pvSecondBuffer = nullptr;
    };

    NiSkinInstance();
    // One bone object per bone of the data, in bone order (copied).
    NiSkinInstance(NiSkinData* pkData, NiAVObject* pkRoot, NiAVObject* const* ppkBones);
    ~NiSkinInstance() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void PostLinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // The data's model bound from the bones' bounds.
    void RecomputeModelBound(NiGeometryData* pkData) const;
    // Software skinning. Normals only with source and output normals;
    // binormals and tangents (read after the normals of the source array)
    // only with normals and both of their outputs. The stride is in bytes.
    void ComputeSkinnedVertices(const Point3* pkSourceVertex, const Point3* pkSourceNormal, uint16_t usVertices,
                                Point3* pkVertex, Point3* pkNormal, Point3* pkBinormal, Point3* pkTangent,
                                uint32_t uiStride) const;
    // From world space into the geometry's model space.
    Transform GetWorldToSkinTransform() const;
    // Bone b's skinning transform, bind pose to model space: world-to-skin
    // (GetWorldToSkinTransform) after the bone's world transform after the
    // data's transform of the bone.
    Transform GetBoneSkinningTransform(uint32_t uiBone, const Transform& kWorldToSkin) const;

    // False when the skin's weights or partition name vertices beyond a
    // geometry of usVertices vertices, or its palette bones it has not.
    bool FitsGeometry(uint16_t usVertices) const;

    NiSkinData* GetSkinData() const;
    NiSkinPartition* GetSkinPartition() const;
    void SetSkinPartition(NiSkinPartition* pkPartition);
    NiAVObject* GetRootParent() const { return m_pkRoot; }
    NiAVObject* const* GetBones() const { return m_ppkBoneObjects; }
    uint32_t GetBoneCount() const;
    int32_t GetRendererMarker() const { return m_iRendererMarker; }
    void SetRendererMarker(int32_t iMarker) { m_iRendererMarker = iMarker; }
    RendererScratch& GetRendererScratch() { return m_kScratch; }

protected:
    void SetBones(uint32_t uiBones, NiAVObject* const* ppkBones);

    RefPtr<NiSkinData> m_spData;
    RefPtr<NiSkinPartition> m_spPartition;
    NiAVObject* m_pkRoot = nullptr;
    NiAVObject** m_ppkBoneObjects = nullptr;
    int32_t m_iRendererMarker = -1;
    RendererScratch m_kScratch;
};

using NiSkinInstancePtr = RefPtr<NiSkinInstance>;
