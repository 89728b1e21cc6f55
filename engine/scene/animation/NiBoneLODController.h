#pragma once
// Levels of detail of a skinned character: each level names the bones that
// animate from that level on and the skinned geometries (with the skin
// instance each gets) shown at that level. Choosing a level switches the
// bones' selective-update flags and shows one level's geometries only.
#include <cstdint>
#include <vector>

#include "engine/scene/NiTimeController.h"

class NiAVObject;
class NiGeometry;
class NiSkinInstance;

class NiBoneLODController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    struct SkinPair
    {
        NiGeometry* m_pkGeometry = nullptr;     // not held
        RefPtr<NiSkinInstance> m_spSkinInstance;
    };
    using BoneSet = std::vector<NiAVObject*>;   // not held
    using SkinSet = std::vector<SkinPair>;

    NiBoneLODController();
    ~NiBoneLODController() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void PostLinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    // Applies the global level; the time is not used.
    void Update(float fTime) override;
    bool AffectsTransform() const override { return false; }
    bool AffectsGeometryData() const override { return false; }
    bool AcceptsTarget(NiObjectNET* pTarget) const override;

    // False (and nothing changes) for the current level, for a level that is
    // neither -1 nor below the level count, and for a level the bone or skin
    // level arrays do not hold. -1 hides every skinned geometry.
    bool SetLOD(int32_t iLOD);
    int32_t GetLOD() const { return m_iLOD; }
    uint32_t GetNumberOfBoneLODs() const { return m_uiNumLODs; }

    // Building by hand (tests and tools): the sets are replaced as given.
    void SetLevels(uint32_t uiNumLODs, std::vector<BoneSet> kBones, std::vector<SkinSet> kSkins,
                   std::vector<NiGeometry*> kSkinnedGeometries);
    const std::vector<BoneSet>& GetBoneLevels() const { return m_kBoneLevels; }
    const std::vector<SkinSet>& GetSkinLevels() const { return m_kSkinLevels; }
    const std::vector<NiGeometry*>& GetSkinnedGeometries() const { return m_kSkinnedGeometries; }

    // The class-wide level the graphics settings choose; -1 = none.
    static int32_t GetGlobalLOD() { return ms_iGlobalLOD; }
    static void SetGlobalLOD(int32_t iLOD) { ms_iGlobalLOD = iLOD; }

private:
    int32_t m_iLOD = -1;
    uint32_t m_uiNumLODs = 0;
    std::vector<BoneSet> m_kBoneLevels;
    std::vector<SkinSet> m_kSkinLevels;
    std::vector<NiGeometry*> m_kSkinnedGeometries;   // not held

    static int32_t ms_iGlobalLOD;
};

using NiBoneLODControllerPtr = RefPtr<NiBoneLODController>;
