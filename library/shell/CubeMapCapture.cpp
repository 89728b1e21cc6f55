/*
 * Draws cube map faces in rotation with a private camera. Create builds the camera and stores the
 * references, Render moves the camera to the capture point and draws the next faces in turn, and
 * Destroy releases it all. The last face drawn is kept between Render calls, so a capture with a
 * smaller face count spreads the cube over several calls.
 */
#include "library/shell/CubeMapCapture.h"

#include "engine/renderer/NiDX9RenderedCubeMapData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiRenderedCubeMap.h"

namespace
{
// Rows of the camera rotation per face; the camera looks along column 0.
const float s_aafFaces[CubeMapCapture::FACE_COUNT][9] = {
    {1, 0, 0, 0, 1, 0, 0, 0, 1},   {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, -1, 1, 0, 0, 0, -1, 0},
    {0, 0, -1, -1, 0, 0, 0, 1, 0}, {0, 0, -1, 0, 1, 0, 1, 0, 0},  {0, 0, 1, 0, 1, 0, -1, 0, 0},
};
} // namespace

Matrix3 CubeMapCapture::FaceRotation(uint32_t uiFace)
{
    // An index past 5 wraps round, so 7 gives face 1. Read as rows, face 2 is (0,0,-1), (1,0,0),
    // (0,-1,0); its column 0 is (0,1,0), so that camera looks along +Y.
    const float* pf = s_aafFaces[uiFace % FACE_COUNT];
    return Matrix3(Point3(pf[0], pf[1], pf[2]), Point3(pf[3], pf[4], pf[5]), Point3(pf[6], pf[7], pf[8]));
}

CubeMapCapture* CubeMapCapture::Create(NiRenderedCubeMap* pkTarget, NiDX9Renderer* pkRenderer, NiAVObject* pkScene,
                                       NiAVObject* pkPositionNode)
{
    if (!pkTarget || !pkRenderer)
        return nullptr;
    CubeMapCapture* pkCapture = new CubeMapCapture;
    pkCapture->m_spCamera = new NiCamera;
    // Edges at 1 with the near plane at distance 1 open 45 degrees to each side, which makes the
    // 90-degree square a cube face needs. Starting from the camera's own frustum keeps any field
    // not set here.
    ViewFrustum kFrustum = pkCapture->m_spCamera->GetViewFrustum();
    kFrustum.m_fLeft = -1.0f;
    kFrustum.m_fRight = 1.0f;
    kFrustum.m_fTop = 1.0f;
    kFrustum.m_fBottom = -1.0f;
    kFrustum.m_fNear = 1.0f;
    kFrustum.m_fFar = 10000.0f;
    SetCameraFrustum(kFrustum, pkCapture->m_spCamera);
    pkCapture->m_spCamera->SetScene(pkScene);
    pkCapture->m_spCamera->SetRenderer(pkRenderer);
    pkCapture->m_spTarget = pkTarget;
    pkCapture->m_spRenderer = pkRenderer;
    pkCapture->m_spPositionNode = pkPositionNode;
    return pkCapture;
}

void CubeMapCapture::Render(CubeMapCapture* pkCapture)
{
    if (!pkCapture)
        return;
    NiCamera* pkCamera = pkCapture->m_spCamera;
    NiDX9Renderer* pkRenderer = pkCapture->m_spRenderer;
    pkCamera->SetTranslate(pkCapture->m_spPositionNode ? pkCapture->m_spPositionNode->GetWorldTranslate()
                                                       : pkCapture->m_kFallbackPosition);
    // Targets change only between frames: a frame in progress is closed
    // for the capture and opened again afterwards.
    const bool bInFrame = pkRenderer->IsInScene();
    if (bInFrame)
        pkRenderer->EndFrame();
    for (uint32_t i = 0; i < pkCapture->m_uiFaceCount; ++i)
    {
        // The index starts at 5, so the first face drawn is 0. With a face count of 2, three calls
        // draw 0 and 1, then 2 and 3, then 4 and 5.
        pkCapture->m_uiLastFace = (pkCapture->m_uiLastFace + 1) % FACE_COUNT;
        pkCamera->SetRotate(FaceRotation(pkCapture->m_uiLastFace));
        pkCamera->Update(0.0f);
        // The face is chosen before the target is set, so the target is bound with the new face
        // already current.
        if (auto* pkData = static_cast<NiDX9RenderedCubeMapData*>(
                static_cast<NiDX9TextureData*>(pkCapture->m_spTarget->GetRendererData())))
            pkData->SetCurrentFace(pkCapture->m_uiLastFace);
        pkRenderer->SetRenderTarget(pkCapture->m_spTarget);
        if (pkCapture->m_pfnCallback)
            pkCapture->m_pfnCallback(pkCamera, pkCapture->m_uUserData);
        else
        {
            pkCamera->ClearViewport(NiRenderer::CLEAR_BACKBUFFER | NiRenderer::CLEAR_ZBUFFER);
            pkCamera->RenderScene();
        }
    }
    pkRenderer->SetRenderTarget(nullptr);
    if (bInFrame)
        pkRenderer->BeginFrame();
}

void CubeMapCapture::Destroy(CubeMapCapture* pkCapture)
{
    if (!pkCapture)
        return;
    // The destructor is private, so outside code must free a capture through here.
    pkCapture->m_spPositionNode = nullptr;
    pkCapture->m_spTarget = nullptr;
    pkCapture->m_spRenderer = nullptr;
    pkCapture->m_spCamera = nullptr;
    delete pkCapture;
}
