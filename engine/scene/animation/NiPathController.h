#pragma once
// The old path controller: moves its AV object along position keys by
// percent keys read directly, with the path interpolator's rules. Old files
// are converted into a transform controller with a path interpolator.
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiFloatData.h"
#include "engine/scene/animation/NiPathCurve.h"
#include "engine/scene/animation/NiPosData.h"

class NiPathController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    NiPathController() = default;
    ~NiPathController() override;

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void ProcessClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    bool AffectsTransform() const override { return true; }
    bool AcceptsTarget(NiObjectNET* pkTarget) const override;

    // The option bits (m_usPathOptions), the settings and the lengths.
    NiPathCurve& GetCurve() { return m_kCurve; }
    const NiPathCurve& GetCurve() const { return m_kCurve; }
    NiPosData* GetPathData() const { return m_spPathKeys; }
    NiFloatData* GetPercentData() const { return m_spProgressKeys; }
    void SetPathData(NiPosData* pkData)
    {
        m_spPathKeys = pkData;
        m_kCurve.Link(pkData);
    }
    void SetPercentData(NiFloatData* pkData) { m_spProgressKeys = pkData; }

private:
    NiPathCurve m_kCurve;
    uint32_t m_uiLastPercentIdx = 0;
    RefPtr<NiPosData> m_spPathKeys;
    RefPtr<NiFloatData> m_spProgressKeys;
};
