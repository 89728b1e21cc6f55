// Runs the scene-engine application for a number of frames (120 unless
// the command line says otherwise) on the real device layer, with the
// cursor drawn where a scripted mouse move puts it, then captures a cube
// map from inside six coloured quads, one across each direction. It reads
// back the grey background, the cursor's texels and each face, and where
// the window system can say (X11) what the screen shows of its window; it
// exits 0 when all of them hold what they should.
//
// With "--hold" it then keeps drawing and reports each size its window
// settles at on a line "frame <x> <y> <width> <height> <back-buffer width>
// <back-buffer height> <cursor x> <cursor y>", until "quit" arrives on its
// input (or the input ends): a screen test drives it from outside.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/renderer/NiDX9RenderedCubeMapData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiStencilProperty.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "library/foundation/CQMemFile.h"
#include "library/shell/CNiApp.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQWinAppWnd.h"
#include "library/shell/CubeMapCapture.h"
#include "library/shell/draw/CQBmpWriter.h"
#include "library/shell/draw/NiCursor.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuResource.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "platform/window/OSWindowSystem.h"

namespace
{
// The colour of the quad across each face's direction (+x, -x, +y, -y, +z, -z).
const uint32_t s_auiFaceColors[CubeMapCapture::FACE_COUNT] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                                              0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};

// The cursor image: its top-left quarter in one colour, the rest in another.
const uint32_t s_uiCursorCorner = 0xFFE02010;
const uint32_t s_uiCursorRest = 0xFF20C0F0;
const uint32_t s_uiCursorSize = NiCursor::QUAD_SIZE;

uint32_t CursorTexel(uint32_t uiX, uint32_t uiY)
{
    const uint32_t uiHalf = s_uiCursorSize / 2;
    return uiX < uiHalf && uiY < uiHalf ? s_uiCursorCorner : s_uiCursorRest;
}

// Writes the cursor image to a bitmap file.
bool WriteCursorImage(const std::string& strPath)
{
    std::vector<uint8_t> kPixels(size_t(s_uiCursorSize) * s_uiCursorSize * 4);
    for (uint32_t uiY = 0; uiY < s_uiCursorSize; ++uiY)
        for (uint32_t uiX = 0; uiX < s_uiCursorSize; ++uiX)
        {
            const uint32_t uiTexel = CursorTexel(uiX, uiY);
            memcpy(&kPixels[(size_t(uiY) * s_uiCursorSize + uiX) * 4], &uiTexel, 4);
        }
    CQMemFile kImage;
    if (!WriteBmp(kImage, s_uiCursorSize, s_uiCursorSize, kPixels.data(), s_uiCursorSize * 4, false))
        return false;
    std::ofstream kOut(strPath, std::ios::binary);
    kOut.write(reinterpret_cast<const char*>(kImage.GetBuffer()), std::streamsize(kImage.GetSize()));
    return bool(kOut.flush());
}

class DemoApp : public CNiApp
{
public:
    explicit DemoApp(const std::string& strCursorImage) : m_strCursorImage(strCursorImage) {}

    bool CreateCursor() override
    {
        NiDX9Renderer* pkRenderer = GetRenderer();
        m_spCursor = NiCursor::Create(pkRenderer, 0, int32_t(pkRenderer->GetTargetWidth()), 0,
                                      int32_t(pkRenderer->GetTargetHeight()));
        if (!m_spCursor || !WriteCursorImage(m_strCursorImage) || !m_spCursor->SetTexture(m_strCursorImage.c_str()))
            return false;
        m_spCursor->Show(true);
        return true;
    }

private:
    std::string m_strCursorImage;
};

template <class T>
T* EngineArray(std::initializer_list<T> kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    std::copy(kValues.begin(), kValues.end(), p);
    return p;
}

ColorA ToColor(uint32_t uiRaw)
{
    return ColorA(float((uiRaw >> 16) & 0xFF) / 255.0f, float((uiRaw >> 8) & 0xFF) / 255.0f,
                  float(uiRaw & 0xFF) / 255.0f, 1.0f);
}

Point3 AlongAxis(uint32_t uiAxis, float fLength)
{
    return Point3(uiAxis == 0 ? fLength : 0.0f, uiAxis == 1 ? fLength : 0.0f, uiAxis == 2 ? fLength : 0.0f);
}

// Six quads of side 20 at distance 10 from the origin, one across each
// axis direction in its face's colour, lit by their vertex colours alone
// and drawn from both sides.
NiNode* BuildColouredBox()
{
    NiNode* pkRoot = new NiNode;
    NiVertexColorProperty* pkColors = new NiVertexColorProperty;
    pkColors->SetSourceMode(NiVertexColorProperty::SOURCE_EMISSIVE);
    pkColors->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
    NiStencilProperty* pkStencil = new NiStencilProperty;
    pkStencil->m_eDrawMode = NiStencilProperty::DRAW_BOTH;
    pkRoot->AttachProperty(pkColors);
    pkRoot->AttachProperty(pkStencil);
    for (uint32_t uiFace = 0; uiFace < CubeMapCapture::FACE_COUNT; ++uiFace)
    {
        const uint32_t uiAxis = uiFace / 2;
        const Point3 kAxis = AlongAxis(uiAxis, uiFace % 2 ? -10.0f : 10.0f);
        const Point3 kU = AlongAxis((uiAxis + 1) % 3, 10.0f);
        const Point3 kV = AlongAxis((uiAxis + 2) % 3, 10.0f);
        const ColorA kColor = ToColor(s_auiFaceColors[uiFace]);
        const Point3 kNormal = kAxis * -0.1f;
        NiTriShape* pkQuad = new NiTriShape(new NiTriShapeData(
            4, EngineArray({kAxis - kU - kV, kAxis + kU - kV, kAxis + kU + kV, kAxis - kU + kV}),
            EngineArray({kNormal, kNormal, kNormal, kNormal}), EngineArray({kColor, kColor, kColor, kColor}),
            nullptr, 0, 0, 2, EngineArray<uint16_t>({0, 1, 2, 0, 2, 3})));
        pkRoot->AttachChild(pkQuad);
    }
    pkRoot->Update(0.0f);
    pkRoot->UpdateProperties();
    pkRoot->UpdateEffects();
    return pkRoot;
}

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

// The cursor's texels at a few points of its quad, and the background
// just outside its top-left corner.
bool CheckCursor(NiPixelData* pkShot, int32_t iX, int32_t iY)
{
    bool bOk = iX >= 1 && iY >= 1 && uint32_t(iX) + s_uiCursorSize <= pkShot->GetWidth() &&
               uint32_t(iY) + s_uiCursorSize <= pkShot->GetHeight();
    if (!bOk)
        return false;
    const uint32_t auiAt[][2] = {{4, 4}, {11, 3}, {24, 8}, {6, 27}, {28, 28}};
    for (const auto& kAt : auiAt)
    {
        const uint32_t uiPixel = Pixel(pkShot, uint32_t(iX) + kAt[0], uint32_t(iY) + kAt[1]);
        const uint32_t uiTexel = CursorTexel(kAt[0], kAt[1]);
        if (!Near(uiPixel, uiTexel, 2))
        {
            printf("  cursor texel (%u, %u): %08X, not %08X\n", kAt[0], kAt[1], uiPixel, uiTexel);
            bOk = false;
        }
    }
    return bOk && Near(Pixel(pkShot, uint32_t(iX) - 1, uint32_t(iY) - 1), 0xFF808080, 1);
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
// The window as the screen shows it: the grey at its corners and the
// cursor's colours where the cursor is. Unreadable (not on X11) counts as
// shown only when the device draws into the native window at all.
int CheckVisibleWindow(CNiApp& app)
{
    OSEventSource* pSource = app.GetEventSource();
    OSWindowHandle hNative = OSWindowSystem::GetNativeWindow(app.GetRenderChildWindow());
    if (!hNative || hNative != pSource->GetMainWindow())
    {
        printf("  visible window: the device has no window of the application's to draw into\n");
        return 0;
    }
    std::vector<uint32_t> auiPixels;
    int iWidth = 0, iHeight = 0;
    if (!pSource->ReadNativeWindowPixels(hNative, auiPixels, iWidth, iHeight))
    {
        printf("  visible window: not readable on this window system\n");
        return -1;
    }
    auto at = [&](int iX, int iY) { return auiPixels[size_t(iY) * size_t(iWidth) + size_t(iX)]; };
    const NiCursor* pkCursor = app.GetCursor();
    const int iX = pkCursor->GetX(), iY = pkCursor->GetY();
    bool bOk = iWidth > 8 && iHeight > 8 && Near(at(2, 2), 0xFF808080, 2) &&
               Near(at(iWidth - 3, iHeight - 3), 0xFF808080, 2) && Near(at(iWidth - 3, 2), 0xFF808080, 2);
    if (bOk && iX >= 0 && iY >= 0 && iX + int(s_uiCursorSize) <= iWidth && iY + int(s_uiCursorSize) <= iHeight)
        bOk = Near(at(iX + 4, iY + 4), s_uiCursorCorner, 2) && Near(at(iX + 28, iY + 28), s_uiCursorRest, 2);
    printf("  visible window %d x %d: %s\n", iWidth, iHeight, bOk ? "shows the frame" : "WRONG");
    if (!bOk)
    {
        for (size_t i = 0; i < auiPixels.size(); ++i)
            if (Near(auiPixels[i], s_uiCursorCorner, 2))
            {
                printf("  the cursor's corner is at (%d, %d), not (%d, %d)\n", int(i % size_t(iWidth)),
                       int(i / size_t(iWidth)), iX, iY);
                break;
            }
    }
    return bOk ? 1 : 0;
}

// One frame drawn and shown; the shot is taken before it is shown.
void DrawFrame(CNiApp& app, RefPtr<NiPixelData>* pspShot)
{
    NiDX9Renderer* pkRenderer = app.GetRenderer();
    CritSectionLock kLock(app.GetRenderLock());
    pkRenderer->BeginFrame();
    pkRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
    pkRenderer->EndFrame();
    app.GetCamera()->RenderScene();
    app.GetCursor()->Draw();
    if (pspShot)
        *pspShot = pkRenderer->TakeScreenShot(nullptr);
    pkRenderer->DisplayFrame();
}

void PumpMessages(CNiApp& app)
{
    OSEventSource* pSource = app.GetEventSource();
    OSMessage msg;
    while (pSource->PeekMessage(msg))
    {
        pSource->TranslateMessage(msg);
        pSource->DispatchMessage(msg);
    }
}

// The line "quit" (or the end of the input) on standard input.
bool QuitAsked()
{
    pollfd kPoll = {0, POLLIN, 0};
    if (poll(&kPoll, 1, 0) <= 0)
        return false;
    char acLine[64];
    const ssize_t iRead = read(0, acLine, sizeof(acLine) - 1);
    return iRead <= 0 || std::string(acLine, size_t(iRead)).find("quit") != std::string::npos;
}

// Draws until told to stop, reporting the window each time it has kept a
// new size for a few frames.
void Hold(CNiApp& app)
{
    NiDX9Renderer* pkRenderer = app.GetRenderer();
    pkRenderer->SetBackgroundColor(Color(0.5f, 0.5f, 0.5f));
    std::string strLast;
    int iSteady = 0;
    std::string strSeen;
    for (int iFrame = 0; iFrame < 60000 && !QuitAsked(); ++iFrame)
    {
        PumpMessages(app);
        app.Step();
        app.UpdateClock();
        DrawFrame(app, nullptr);
        const OSRect kRect = OSWindowSystem::GetWindowRect(app.GetEventSource()->GetMainWindow());
        char acLine[160];
        snprintf(acLine, sizeof(acLine), "frame %d %d %d %d %u %u %d %d\n", kRect.iLeft, kRect.iTop, kRect.Width(),
                 kRect.Height(), pkRenderer->GetTargetWidth(), pkRenderer->GetTargetHeight(), app.GetCursor()->GetX(),
                 app.GetCursor()->GetY());
        iSteady = strSeen == acLine ? iSteady + 1 : 0;
        strSeen = acLine;
        if (iSteady == 10 && strSeen != strLast)
        {
            strLast = strSeen;
            fputs(acLine, stdout);
            fflush(stdout);
        }
        app.Sleep(5);
    }
}
} // namespace

int main(int argc, char** argv)
{
    bool bHold = false;
    int iFrames = 120;
    for (int i = 1; i < argc; ++i)
    {
        if (!strcmp(argv[i], "--hold"))
            bHold = true;
        else
            iFrames = atoi(argv[i]);
    }
    const char* pcTemp = getenv("TMPDIR");
    const std::string strCursorImage = std::string(pcTemp && *pcTemp ? pcTemp : "/tmp") + "/quandor_scene_demo_" +
                                       std::to_string(getpid()) + "_cursor.bmp";
    // The real device layer and window layer: OpenGL and SDL.
    NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
    CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
    int iResult = 0;
    {
        DemoApp app(strCursorImage);
        if (!app.Create(nullptr, ""))
            return 1;
        if (!app.CreateMainWindow(new CQWinAppWnd, {40, 30, 520, 390}, 0))
            return 2;
        app.GetMainWindow()->Show(true);
        if (!app.Init())
            return 3;
        NiDX9Renderer* pkRenderer = app.GetRenderer();
        printf("renderer: %s, %u x %u\n", pkRenderer->GetDriverInfo(), pkRenderer->GetTargetWidth(),
               pkRenderer->GetTargetHeight());

        // The scripted mouse: one move to (100, 60) in the main window.
        // Where the window system has a pointer of its own (X11), it is put
        // there too, so that its own motion agrees.
        OSEventSource* pSource = app.GetEventSource();
        pSource->SetCursorPos(100, 60);
        pSource->PostMessage({pSource->GetMainWindow(), OSMSG_MOUSE_MOVE, 0, OSPackPoint(100, 60)});
        RefPtr<NiPixelData> spShot;
        int iDrawn = 0;
        while (iDrawn < iFrames)
        {
            PumpMessages(app);
            app.Step();
            if (!app.UpdateClock())
            {
                app.Sleep(1);
                continue;
            }
            ++iDrawn;
            DrawFrame(app, iDrawn == iFrames ? &spShot : nullptr);
        }
        // The screen shows what was swapped once the server has drawn it.
        app.Sleep(50);
        const int iVisible = CheckVisibleWindow(app);
        const bool bGrey = spShot && Near(Pixel(spShot, 2, 2), 0xFF808080, 1) &&
                           Near(Pixel(spShot, spShot->GetWidth() - 3, spShot->GetHeight() - 3), 0xFF808080, 1);
        NiCursor* pkCursor = app.GetCursor();
        const bool bCursor = pkCursor->GetX() == 100 && pkCursor->GetY() == 60 &&
                             pkCursor->GetQuad()->GetTranslate() == Point3(100.0f, 60.0f, 0.0f) && spShot &&
                             CheckCursor(spShot, pkCursor->GetX(), pkCursor->GetY());
        printf("%d frames, application time %.3f s, %d frames per second\n", iDrawn, double(app.GetTime()),
               app.GetFramesPerSecond());
        printf("  background: %s\n", bGrey ? "0.5 grey" : "WRONG");
        printf("  cursor at (%d, %d): %s\n", pkCursor->GetX(), pkCursor->GetY(), bCursor ? "ok" : "WRONG");

        RefPtr<NiRenderedCubeMap> spCube = NiRenderedCubeMap::Create(pkRenderer);
        RefPtr<NiNode> spBox = BuildColouredBox();
        bool bCube = false;
        if (CubeMapCapture* pkCapture = CubeMapCapture::Create(spCube, pkRenderer, spBox, spBox))
        {
            {
                CritSectionLock kLock(app.GetRenderLock());
                CubeMapCapture::Render(pkCapture);
            }
            bCube = CheckFaces(pkRenderer, spCube);
            CubeMapCapture::Destroy(pkCapture);
        }
        printf("  cube capture: %s\n", bCube ? "ok" : "WRONG");
        spCube = nullptr;
        spBox = nullptr;
        spShot = nullptr;
        // The window resized from inside: the back buffer follows it and the
        // screen shows the frame, cursor included, over the whole window.
        // Only where the screen can be read: SDL's off-screen windows keep
        // the size of their first surface.
        bool bResized = true;
        if (iVisible == 1)
        {
            pkRenderer->SetBackgroundColor(Color(0.5f, 0.5f, 0.5f));
            app.GetMainWindow()->Move({40, 30, 680, 430});
            for (int i = 0; i < 5; ++i)
            {
                PumpMessages(app);
                DrawFrame(app, nullptr);
            }
            app.Sleep(50);
            bResized = pkRenderer->GetTargetWidth() == 640 && pkRenderer->GetTargetHeight() == 400 &&
                       CheckVisibleWindow(app) == 1;
            printf("  resized to %u x %u: %s\n", pkRenderer->GetTargetWidth(), pkRenderer->GetTargetHeight(),
                   bResized ? "ok" : "WRONG");
        }
        iResult = bGrey && bCursor && bCube && bResized ? 0 : 4;
        if (iResult == 0 && iVisible == 0)
            iResult = 5;
        if (bHold)
            Hold(app);
        app.Shutdown();
    }
    std::remove(strCursorImage.c_str());
    return iResult;
}
