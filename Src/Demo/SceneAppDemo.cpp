// Runs the scene-engine application for a number of frames (120 unless
// the command line says otherwise) on the real device layer, with the
// cursor placed by a scripted mouse move, then captures a cube map whose
// faces are cleared in six colours. It reads back the grey background and
// each face and exits 0 when all of them hold what they should.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/renderer/NiDX9RenderedCubeMapData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiSystem.h"
#include "library/shell/CNiApp.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQWinAppWnd.h"
#include "library/shell/CubeMapCapture.h"
#include "library/shell/draw/NiCursor.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"
#include "platform/window/OSEventSource.h"

namespace
{
const uint32_t s_auiFaceColors[CubeMapCapture::FACE_COUNT] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                                              0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};

class DemoApp : public CNiApp
{
public:
    bool CreateCursor() override
    {
        NiDX9Renderer* pkRenderer = GetRenderer();
        m_spCursor = NiCursor::Create(pkRenderer, 0, int32_t(pkRenderer->GetTargetWidth()), 0,
                                      int32_t(pkRenderer->GetTargetHeight()));
        if (!m_spCursor)
            return false;
        m_spCursor->Show(true);
        return true;
    }
};

// The pixel at (x, y) of a 32-bit screen shot, alpha forced on.
uint32_t Pixel(NiPixelData* pkShot, uint32_t uiX, uint32_t uiY)
{
    uint32_t uiValue = 0;
    memcpy(&uiValue, pkShot->GetPixels() + (size_t(uiY) * pkShot->GetWidth() + uiX) * 4, 4);
    return uiValue | 0xFF000000u;
}

bool Near(uint32_t uiA, uint32_t uiB, int iTolerance)
{
    for (uint32_t uiShift : {0u, 8u, 16u})
    {
        const int iDiff = int((uiA >> uiShift) & 0xFF) - int((uiB >> uiShift) & 0xFF);
        if (iDiff > iTolerance || iDiff < -iTolerance)
            return false;
    }
    return true;
}

void ClearFace(NiCamera* pkCamera, uintptr_t uUserData)
{
    const CubeMapCapture* pkCapture = reinterpret_cast<const CubeMapCapture*>(uUserData);
    NiRenderer* pkRenderer = pkCamera->GetRenderer();
    pkRenderer->SetBackgroundColorRaw(s_auiFaceColors[pkCapture->m_uiLastFace]);
    pkRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_BACKBUFFER);
}

// Copies each face into the back buffer and reads its centre.
bool CheckFaces(NiDX9Renderer* pkRenderer, NiRenderedCubeMap* pkCube)
{
    auto* pkData =
        static_cast<NiDX9RenderedCubeMapData*>(static_cast<NiDX9TextureData*>(pkCube->GetRendererData()));
    GpuDevice* pkDevice = pkRenderer->GetD3DDevice();
    auto* pkTexture = static_cast<GpuCubeTexture*>(pkData ? pkData->GetD3DTexture() : nullptr);
    if (!pkTexture)
        return false;
    bool bOk = true;
    for (uint32_t uiFace = 0; uiFace < CubeMapCapture::FACE_COUNT; ++uiFace)
    {
        GpuSurface* pkFace = nullptr;
        GpuSurface* pkBack = nullptr;
        pkTexture->GetCubeMapSurface(uiFace, 0, &pkFace);
        pkDevice->GetBackBuffer(0, 0, &pkBack);
        // White first, so that a copy that does not happen cannot pass.
        pkRenderer->SetBackgroundColorRaw(0xFFFFFFFF);
        pkRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_BACKBUFFER);
        const bool bCopied =
            pkFace && pkBack && !GpuFailed(pkDevice->StretchRect(pkFace, nullptr, pkBack, nullptr, GpuTexFilter::POINT));
        if (pkFace)
            pkFace->Release();
        if (pkBack)
            pkBack->Release();
        RefPtr<NiPixelData> spShot = bCopied ? pkRenderer->TakeScreenShot(nullptr) : nullptr;
        const uint32_t uiPixel = spShot ? Pixel(spShot, spShot->GetWidth() / 2, spShot->GetHeight() / 2) : 0;
        const bool bFace = spShot && Near(uiPixel, s_auiFaceColors[uiFace], 2);
        printf("  cube face %u: %08X (%s)\n", uiFace, uiPixel, bFace ? "ok" : "WRONG");
        bOk = bOk && bFace;
    }
    return bOk;
}
} // namespace

int main(int argc, char** argv)
{
    const int iFrames = argc > 1 ? atoi(argv[1]) : 120;
    int iResult = 0;
    {
        DemoApp app;
        if (!app.Create(nullptr, ""))
            return 1;
        if (!app.CreateMainWindow(new CQWinAppWnd, {0, 0, 320, 240}, 0))
            return 2;
        app.GetMainWindow()->Show(true);
        if (!app.Init())
            return 3;
        NiDX9Renderer* pkRenderer = app.GetRenderer();
        printf("renderer: %s, %u x %u\n", pkRenderer->GetDriverInfo(), pkRenderer->GetTargetWidth(),
               pkRenderer->GetTargetHeight());

        // The scripted mouse: one move to (100, 60) in the main window.
        OSEventSource* pSource = app.GetEventSource();
        pSource->PostMessage({pSource->GetMainWindow(), OSMSG_MOUSE_MOVE, 0, OSPackPoint(100, 60)});
        RefPtr<NiPixelData> spShot;
        int iDrawn = 0;
        while (iDrawn < iFrames)
        {
            OSMessage msg;
            while (pSource->PeekMessage(msg))
            {
                pSource->TranslateMessage(msg);
                pSource->DispatchMessage(msg);
            }
            app.Step();
            if (!app.UpdateClock())
            {
                app.Sleep(1);
                continue;
            }
            CritSectionLock kLock(app.GetRenderLock());
            pkRenderer->BeginFrame();
            pkRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
            pkRenderer->EndFrame();
            app.GetCamera()->RenderScene();
            app.GetCursor()->Draw();
            if (++iDrawn == iFrames)
                spShot = pkRenderer->TakeScreenShot(nullptr);
            pkRenderer->DisplayFrame();
        }
        const bool bGrey = spShot && Near(Pixel(spShot, 2, 2), 0xFF808080, 1) &&
                           Near(Pixel(spShot, spShot->GetWidth() - 3, spShot->GetHeight() - 3), 0xFF808080, 1);
        NiCursor* pkCursor = app.GetCursor();
        const bool bCursor = pkCursor->GetX() == 100 && pkCursor->GetY() == 60 &&
                             pkCursor->GetQuad()->GetTranslate() == Point3(100.0f, 60.0f, 0.0f);
        printf("%d frames, application time %.3f s, %d frames per second\n", iDrawn, double(app.GetTime()),
               app.GetFramesPerSecond());
        printf("  background: %s\n", bGrey ? "0.5 grey" : "WRONG");
        printf("  cursor at (%d, %d): %s\n", pkCursor->GetX(), pkCursor->GetY(), bCursor ? "ok" : "WRONG");

        RefPtr<NiRenderedCubeMap> spCube = NiRenderedCubeMap::Create(pkRenderer);
        bool bCube = false;
        if (CubeMapCapture* pkCapture = CubeMapCapture::Create(spCube, pkRenderer, app.GetSceneRoot(), nullptr))
        {
            pkCapture->m_pfnCallback = &ClearFace;
            pkCapture->m_uUserData = reinterpret_cast<uintptr_t>(pkCapture);
            {
                CritSectionLock kLock(app.GetRenderLock());
                CubeMapCapture::Render(pkCapture);
            }
            bCube = CheckFaces(pkRenderer, spCube);
            CubeMapCapture::Destroy(pkCapture);
        }
        printf("  cube capture: %s\n", bCube ? "ok" : "WRONG");
        spCube = nullptr;
        spShot = nullptr;
        iResult = bGrey && bCursor && bCube ? 0 : 4;
        app.Shutdown();
    }
    return iResult;
}
