#pragma once
// CGameObjNode: the scene root a game object puts around its model. A switch
// node whose child 0 (an inner node holding the model's own root and a
// shadowless auxiliary node) is switched off to throttle off-screen objects.
// Per frame it tests its owner's view sphere, keeps the owner in the map's
// visual list, chooses the bone level of detail by camera distance, culls
// against the water plane in reflection passes and carries its audio
// sources along. Only presentation reads it; the logic reads the owner's
// logic nodes.
#include <cstdint>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiSwitchNode.h"
#include "library/foundation/CQAllocator.h"

class CGameObject;
class NiAudioSource;
class NiBoneLODController;
class TModelData;

class CGameObjNode : public NiSwitchNode
{
    NI_DECLARE_CLASS()
public:
    using TAudioList = std::vector<NiAudioSource*, CQSTLAllocator<NiAudioSource*>>;

    // Builds the structure around the model's root and makes this node the
    // model's scene root.
    explicit CGameObjNode(TModelData& kModel);
    ~CGameObjNode() override;

    // Moves the visual-list membership over when the node is visible.
    void Bind(CGameObject* pOwner);
    CGameObject* GetOwner() const { return m_pOwner; }
    void FrameUpdate(float fTime);

    void UpdateDownward(float fTime, bool bRunControllers) override;
    void UpdateSelectedDownward(float fTime, bool bRunControllers) override;
    void UpdateRigidDownward(float fTime, bool bRunControllers) override;
    void UpdateWorldData() override;
    void UpdateWorldBound() override;
    void OnVisible(NiCamera* pkCamera) override;
    void AttachChild(NiAVObject* pkChild, bool bFirstEmpty = false) override;
    RefPtr<NiAVObject> DetachChild(NiAVObject* pkChild) override;
    RefPtr<NiAVObject> DetachChildAt(uint32_t uiIndex) override;

    // The bone level for n levels at camera distance d: the definition's
    // "blod_dist" entries (negative = the default distances).
    static int DistanceBoneLOD(float fDistance, int n, const float* pfBlodDist);
    // Raised to "blod_min", lowered to "blod_max" (negative = unset), then
    // below n.
    static int ClampBoneLOD(int iLevel, int n, int iBlodMin, int iBlodMax);

    bool IsVisible() const { return m_bVisible; }
    bool IsShown() const { return m_bShown; }
    void SetShown(bool bShown) { m_bShown = bShown; }
    bool IsRigid() const { return m_bRigid; }
    void SetRigid(bool bRigid) { m_bRigid = bRigid; }
    void SetLODTag(int iTag) { m_iLODTag = iTag; }
    int GetLODTag() const { return m_iLODTag; }
    float GetLastFrameTime() const { return m_fLastFrameTime; }
    const TAudioList& GetAudioSources() const { return m_lstAudio; }
    NiBoneLODController* GetBoneLOD() const { return m_spBoneLOD; }

    // Whether the reflection of the water plane at that height draws the
    // node, seen from the camera.
    bool DrawsIntoReflection(NiCamera& kCamera, float fLevel) const;

private:
    void ForgetAudio(NiAVObject* pkChild);

    CGameObject* m_pOwner = nullptr;
    TAudioList m_lstAudio;
    float m_fLastFrameTime = -1.0f;
    bool m_bVisible = false;
    bool m_bShown = true;
    bool m_bRigid = true;
    RefPtr<NiBoneLODController> m_spBoneLOD;
    int m_iLODTag = -1;
};
