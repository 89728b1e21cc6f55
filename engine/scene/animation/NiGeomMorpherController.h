#pragma once
// Deforms the vertices of one geometry by blending the morph targets of an
// NiMorphData with weights from one float interpolator per target. The update
// only marks the work; the vertices are computed just before the geometry is
// drawn, and only when an update asked for it.
#include <cstdint>

#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiInterpController.h"
#include "engine/scene/animation/NiMorphData.h"

class NiGeometry;
class Point3;

class NiGeomMorpherController : public NiInterpController
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        // Recompute the geometry's normals after morphing.
        UPDATE_NORMALS_MASK = 0x0001,
    };
    // Weights nearer to 0 than this add nothing.
    static constexpr float WEIGHT_EPSILON = 0.001f;

    NiGeomMorpherController() = default;
    explicit NiGeomMorpherController(NiMorphData* pkData);
    ~NiGeomMorpherController() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void ProcessClone(NiCloneContext& context) override;

    void Update(float fTime) override;
    // Any object but a geometry detaches the controller.
    void SetTarget(NiObjectNET* pTarget) override;
    bool AffectsGeometryData() const override { return true; }
    void PrepareForRender() override;
    bool AcceptsTarget(NiObjectNET* pTarget) const override;

    uint16_t GetInterpolatorCount() const override;
    const char* GetInterpolatorID(uint16_t usIndex) override;
    // The first target whose name equals the text in any letter case.
    uint16_t GetInterpolatorIndex(const char* pcID) const override;
    NiInterpolator* GetInterpolator(uint16_t usIndex) const override;
    void SetInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex) override;
    void ResetTimeExtrema() override;
    const char* GetControllerKey() override { return nullptr; }
    NiInterpolator* CreatePoseInterpolator(uint16_t usIndex) override;
    void SynchronizePoseInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex) override;
    NiBlendInterpolator* CreateBlendInterpolator(uint16_t usIndex, bool bManagerControlled, bool bAccumulate,
                                                 float fWeightThreshold, uint8_t ucArraySize) override;
    void ExtendToTimeRange(float fStart, float fEnd) override;
    bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, uint16_t usIndex) const override;

    virtual Point3* GetTargetVertices() const;
    // The merged bound of every morph target becomes the geometry data's.
    virtual void UpdateBound();

    // A new array of null weight interpolators for the data's targets.
    void SetMorphData(NiMorphData* pkData, bool bUpdateBound);
    NiMorphData* GetMorphData() const { return m_spMorphTargets; }
    uint16_t GetMorphOptions() const { return m_usMorphOptions; }
    void SetMorphOptions(uint16_t usOptions) { m_usMorphOptions = usOptions; }
    bool GetUpdateEveryFrame() const { return m_bUpdateEveryFrame != 0; }
    void SetUpdateEveryFrame(bool b) { m_bUpdateEveryFrame = b ? 1 : 0; }
    bool GetNeedUpdate() const { return m_bNeedUpdate != 0; }

private:
    NiGeometry* GetGeometry() const;
    // The weight of morph target i now (0 beyond the targets).
    float TargetWeight(uint16_t usIndex) const;
    void FreeWeights();

    uint16_t m_usMorphOptions = 0;
    RefPtr<NiMorphData> m_spMorphTargets;
    RefPtr<NiInterpolator>* m_aspTargetWeights = nullptr;
    uint32_t m_uiNumWeights = 0;
    uint8_t m_bNeedUpdate = 0;
    uint8_t m_bUpdateEveryFrame = 0;
    // A vertex count that differs from the geometry's is reported once.
    bool m_bReportedVertexMismatch = false;
};

// dst[j] = start + w[0] * src[0][j] + w[1] * src[1][j] + ... for j below the
// count, added in source order, where start is 0 (bFromZero) or dst[j].
void AddWeightedPoints(Point3* pkDest, const Point3* const* ppkSources, const float* pfWeights, uint32_t uiSources,
                       uint32_t uiCount, bool bFromZero);
