/*
 * Draws a small scene of its own in render target pixels through an orthographic view. The
 * constructor builds the scene root and an accumulator, FitToRenderTarget matches the frustum and
 * the root to the target's size, and RenderScene draws the root, then the screen polygons, then
 * the screen textures. The axes given to the renderer come from UpdateWorldData, which therefore
 * has to run after the camera is turned.
 */
#include "engine/scene/NiScreenSpaceCamera.h"

#include <initializer_list>

#include "engine/scene/NiBackToFrontAccumulator.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiZBufferProperty.h"

namespace
{
// With the camera unrotated at the origin, the root's z of 1 puts its plane exactly at this near
// distance.
constexpr float FIT_NEAR = 1.0f;
constexpr float FIT_FAR = 10000.0f;
// Texel centres on pixel centres.
constexpr float HALF_PIXEL = 0.5f;
} // namespace

NiScreenSpaceCamera::NiScreenSpaceCamera()
{
    NiNode* pkRoot = new NiNode;
    m_spScene = pkRoot;
    NiZBufferProperty* pkZBuffer = new NiZBufferProperty;
    pkZBuffer->SetFlags(0);
    pkRoot->AttachProperty(pkZBuffer);
    pkRoot->SetTranslate(Point3(0.0f, 0.0f, 1.0f));
    pkRoot->UpdateProperties();
    pkRoot->UpdateEffects();
    m_kViewFrustum.m_bOrtho = true;
    // Comes after the orthographic flag, since the frustum planes are worked out in it, and before
    // the next line, which reads the world translation.
    NiScreenSpaceCamera::UpdateWorldData();
    m_kWorldBound.m_kCenter = m_kWorld.m_Translate;
    m_spOwnAccumulator = new NiBackToFrontAccumulator;
}

NiScreenSpaceCamera::~NiScreenSpaceCamera()
{
    // An accumulator left started by a render with an empty root would keep
    // pointing at this camera.
    for (NiAccumulator* pkAccumulator : {m_spUserAccumulator.Get(), m_spOwnAccumulator.Get()})
    {
        // A user accumulator may be at work for another camera, so it is finished only if it is
        // bound to this one.
        if (pkAccumulator && pkAccumulator->GetCamera() == this)
            pkAccumulator->FinishAccumulating();
    }
    m_spUserAccumulator = nullptr;
    m_spOwnAccumulator = nullptr;
}

void NiScreenSpaceCamera::SetUserAccumulator(NiAccumulator* pkAccumulator)
{
    m_spUserAccumulator = pkAccumulator;
}

// ---------------------------------------------------------------------------
void NiScreenSpaceCamera::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    m_kWorldRight = m_kWorld.m_Rotate.GetColumn(0);
    // With an identity rotation up is (0, -1, 0), so a larger y lies lower on the screen.
    m_kWorldUp = -m_kWorld.m_Rotate.GetColumn(1);
    m_kWorldDir = m_kWorld.m_Rotate.GetColumn(2);
    UpdateFrustumPlanes();
    UpdateWorldToCameraMatrix();
}

void NiScreenSpaceCamera::FitToRenderTarget()
{
    NiRenderer* pkRenderer = m_spRenderer ? m_spRenderer.Get() : NiRenderer::GetRenderer();
    if (!pkRenderer)
        return;
    const float fWidth = (float)pkRenderer->GetTargetWidth();
    const float fHeight = (float)pkRenderer->GetTargetHeight();
    // A 640 by 480 target gives left 0.5, right 640.5, top 479.5 and bottom -0.5. The view is then
    // 640 by 480 units, one unit to a pixel, shifted by half a pixel.
    m_kViewFrustum.m_fLeft = HALF_PIXEL;
    m_kViewFrustum.m_fRight = fWidth + HALF_PIXEL;
    m_kViewFrustum.m_fTop = fHeight - HALF_PIXEL;
    m_kViewFrustum.m_fBottom = -HALF_PIXEL;
    m_kViewFrustum.m_fNear = FIT_NEAR;
    m_kViewFrustum.m_fFar = FIT_FAR;
    m_kViewFrustum.m_bOrtho = true;
    // Moves the origin to the top of the picture: at height 480 a child at y 0 has world y -480,
    // which is 480 along the up axis. Only the local translation is set, so the root must be
    // updated before drawing.
    if (m_spScene)
        m_spScene->SetTranslate(Point3(0.0f, -fHeight, 1.0f));
    UpdateFrustumPlanes();
}

void NiScreenSpaceCamera::RenderScene()
{
    // Only the camera's own renderer will do here; there is no fallback to the current one as in
    // FitToRenderTarget.
    NiRenderer* pkRenderer = m_spRenderer;
    if (!pkRenderer)
        return;
    pkRenderer->SetCameraData(m_kWorld.m_Translate, m_kWorldDir, m_kWorldUp, m_kWorldRight, m_kViewFrustum, m_kPort);
    pkRenderer->BeginFrame();
    NiAccumulator* pkAccumulator = m_spUserAccumulator ? m_spUserAccumulator.Get() : m_spOwnAccumulator.Get();
    // The counted pointer keeps the previous sorter alive while another takes its place.
    NiAccumulatorPtr spHeld = pkRenderer->GetSorter();
    pkRenderer->SetSorter(pkAccumulator);
    // A sorter still bound to this camera from an unfinished render stays so.
    pkAccumulator->StartAccumulating(this);
    // A root bound of zero radius counts as empty. FinishAccumulating is then skipped too and the
    // accumulator stays bound to this camera, which the destructor deals with.
    if (m_spScene && m_spScene->GetWorldBound().m_fRadius != 0.0f)
    {
        pkRenderer->SetCameraData(m_kWorld.m_Translate, m_kWorldDir, m_kWorldUp, m_kWorldRight, m_kViewFrustum,
                                  m_kPort);
        ProcessVisible(m_spScene);
        pkAccumulator->FinishAccumulating();
    }
    // Put back before the polygons and textures, which are drawn after the sorted scene and so
    // over it.
    pkRenderer->SetSorter(spHeld);
    spHeld = nullptr;
    DrawScreenPolygons();
    DrawScreenTextures();
    pkRenderer->EndFrame();
}

void NiScreenSpaceCamera::ReleaseRendererData(NiRenderer* pkRenderer)
{
    NiCamera::ReleaseRendererData(pkRenderer);
    if (m_spScene)
        m_spScene->ReleaseRendererData(pkRenderer);
}

// ---------------------------------------------------------------------------
NiObject* NiScreenSpaceCamera::CreateClone(NiCloneContext& context)
{
    // The constructor already gives the clone a root and an accumulator of its own. The root then
    // makes way for a clone of this camera's scene, made in the same context.
    NiScreenSpaceCamera* pkClone = new NiScreenSpaceCamera;
    CopyMembers(pkClone, context);
    if (m_spScene)
        pkClone->m_spScene = static_cast<NiAVObject*>(m_spScene->CreateClone(context));
    return pkClone;
}

void NiScreenSpaceCamera::ProcessClone(NiCloneContext& context)
{
    NiCamera::ProcessClone(context);
    if (m_spScene)
        m_spScene->ProcessClone(context);
}

void NiScreenSpaceCamera::AppendDebugLines(DebugLineList& lines) const
{
    NiCamera::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiScreenSpaceCamera"));
}

NI_IMPLEMENT_CLASS(NiScreenSpaceCamera, NiCamera)
NI_REGISTER_LOADER("NiScreenSpaceCamera", NiScreenSpaceCamera)
