#pragma once
// A camera for drawing in pixels of the render target over the finished
// scene. It owns its scene root, whose children are placed in pixels (x to
// the right, y downward) with depth test and write off, and it always draws
// through an accumulator so that transparent objects sort back to front.
//
// Axes: right is column 0 of the world rotation, up the negated column 1,
// the view direction column 2.
#include "engine/scene/NiCamera.h"

class NiAccumulator;

class NiScreenSpaceCamera : public NiCamera
{
    NI_DECLARE_CLASS()
public:
    NiScreenSpaceCamera();
    ~NiScreenSpaceCamera() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;
    void UpdateWorldData() override;
    void ReleaseRendererData(NiRenderer* pkRenderer) override;
    void RenderScene() override;

    // The frustum and the root's place for the current target of the
    // camera's renderer (else the current renderer); users then update the
    // root.
    void FitToRenderTarget();

    NiAccumulator* GetOwnAccumulator() const { return m_spOwnAccumulator; }
    // When set it draws in place of the own accumulator; null clears it.
    NiAccumulator* GetUserAccumulator() const { return m_spUserAccumulator; }
    void SetUserAccumulator(NiAccumulator* pkAccumulator);

private:
    RefPtr<NiAccumulator> m_spOwnAccumulator;
    RefPtr<NiAccumulator> m_spUserAccumulator;
};

using NiScreenSpaceCameraPtr = RefPtr<NiScreenSpaceCamera>;
