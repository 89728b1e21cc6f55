#pragma once
// A switch node that shows one child chosen by its LOD data for the camera
// that culls it (child 0 the most detailed). A process-wide override camera,
// when set, is measured against instead, so that secondary views (shadow
// maps) choose what the main view chooses.
#include <cstdint>

#include "engine/scene/NiLODData.h"
#include "engine/scene/NiSwitchNode.h"

class NiLODNode : public NiSwitchNode
{
    NI_DECLARE_CLASS()
public:
    NiLODNode();
    ~NiLODNode() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void UpdateWorldData() override;
    void OnVisible(NiCamera* pkCamera) override;

    NiLODData* GetLODData() const { return m_spLODData; }
    void SetLODData(NiLODData* pkData) { m_spLODData = pkData; }
    bool GetLODActive() const { return m_bLODActive; }
    void SetLODActive(bool bActive) { m_bLODActive = bActive; }

    // Not held; null for none.
    static void SetCameraOverride(const NiCamera* pkCamera) { ms_pkCameraOverride = pkCamera; }
    static const NiCamera* GetCameraOverride() { return ms_pkCameraOverride; }

private:
    RefPtr<NiLODData> m_spLODData;
    bool m_bLODActive = true;
    static const NiCamera* ms_pkCameraOverride;
};

using NiLODNodePtr = RefPtr<NiLODNode>;
