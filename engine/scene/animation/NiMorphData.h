#pragma once
// Vertex sets of the geometry morpher: targets of equally many vertices, each
// with a name and a weight; with the relative flag, target 0 is the base and
// the others are offsets from it. Targets of old files carry their weight
// keys as a float interpolator, which the morpher takes over.
#include <cstdint>

#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiInterpolator.h"

class NiMorphData : public NiObject
{
    NI_DECLARE_CLASS()
public:
    class MorphTarget
    {
    public:
        MorphTarget() = default;
        ~MorphTarget();
        MorphTarget(const MorphTarget&) = delete;
        MorphTarget& operator=(const MorphTarget&) = delete;

        // Frees the old name and stores a copy (or none).
        void SetName(const char* pcName);
        const char* GetName() const { return m_pcName; }
        // Takes over an engine-allocated array of the data's vertex count.
        void ReplaceVertices(Point3* pkVertices);

        Point3* m_pkVertices = nullptr;
        char* m_pcName = nullptr;
        float m_fWeight = 0.0f;
        RefPtr<NiInterpolator> m_spInterp;
    };

    NiMorphData() = default;
    ~NiMorphData() override;

    // A cloned scene shares its key data.
    NiObject* CreateClone(NiCloneContext&) override { return this; }
    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    uint32_t GetNumTargets() const { return m_uiNumTargets; }
    uint32_t GetNumVertsPerTarget() const { return m_uiNumVertsPerTarget; }
    MorphTarget* GetTarget(uint32_t uiIndex) const
    {
        return uiIndex < m_uiNumTargets ? &m_pkTargets[uiIndex] : nullptr;
    }
    bool GetRelativeTargets() const { return m_bRelativeTargets; }
    void SetRelativeTargets(bool bRelative) { m_bRelativeTargets = bRelative; }
    // Frees the targets, then makes uiTargets empty ones of uiVerts zeroed
    // vertices each.
    void SetTargets(uint32_t uiTargets, uint32_t uiVerts);

private:
    void FreeTargets();
    // False (the reader failed) when the target cannot be read.
    bool LoadTarget(NiSceneStream& kStream, uint32_t uiIndex);

    uint32_t m_uiNumTargets = 0;
    uint32_t m_uiNumVertsPerTarget = 0;
    MorphTarget* m_pkTargets = nullptr;
    bool m_bRelativeTargets = false;
};
