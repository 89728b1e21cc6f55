#pragma once
// A node whose world rotation turns toward each camera that finds it
// visible, so its children (sprites, flares, labels) face that camera. Only
// the world transform turns; the local transform stays as authored.
#include <cstdint>

#include "engine/scene/NiNode.h"

class NiBillboardNode : public NiNode
{
    NI_DECLARE_CLASS()
public:
    enum FaceMode : uint16_t
    {
        ALWAYS_FACE_CAMERA = 0,
        ROTATE_ABOUT_UP = 1,
        RIGID_FACE_CAMERA = 2,
        ALWAYS_FACE_CENTER = 3,
        RIGID_FACE_CENTER = 4,
    };
    enum : uint16_t { FACE_MODE_MASK = 0x0007 };

    NiBillboardNode();
    ~NiBillboardNode() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void UpdateDownward(float fTime, bool bRunControllers) override;
    void UpdateSelectedDownward(float fTime, bool bRunControllers) override;
    void UpdateRigidDownward(float fTime, bool bRunControllers) override;
    // The children's bound, centred on the node so that it holds them
    // however the node turns later.
    void UpdateWorldBound() override;
    void OnVisible(NiCamera* pkCamera) override;

    void RotateToCamera(const NiCamera* pkCamera);

    // Values 5 to 7 turn nothing.
    uint16_t GetMode() const { return m_usBillboardFlags & FACE_MODE_MASK; }
    void SetMode(uint16_t usMode)
    {
        m_usBillboardFlags = (uint16_t)((m_usBillboardFlags & ~FACE_MODE_MASK) | (usMode & FACE_MODE_MASK));
    }

private:
    uint16_t m_usBillboardFlags = ROTATE_ABOUT_UP;
    float m_fLastUpdateTime = 0.0f;
    bool m_bUpdateControllers = true;
};

using NiBillboardNodePtr = RefPtr<NiBillboardNode>;
