// The object renderer on the OpenGL backend (llvmpipe on SDL's offscreen
// driver): a portrait scene of one unshaded quad, rendered into the
// renderer's texture and read back, is lit by the portrait's own light from
// the camera and stands on a transparent background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "Src/Game/Presentation/ObjectRender.h"
#include "engine/renderer/NiDX9RenderedTextureData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiStencilProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuGLSystem.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
constexpr int PORTRAIT_GL_SIZE = 32;

template <class T>
T* PortraitGLArray(const std::vector<T>& kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    std::copy(kValues.begin(), kValues.end(), p);
    return p;
}

// A renderer on the test's device, with a map present and no main camera.
class GLHostedPortrait : public CObjectRender
{
public:
    NiDX9Renderer* m_pkRenderer = nullptr;

protected:
    NiRenderer* GetTargetRenderer() override { return m_pkRenderer; }
    bool GetRenderHost(TRenderHost& kHost) override
    {
        kHost = TRenderHost();
        kHost.m_pkRenderer = m_pkRenderer;
        kHost.m_bHasMap = true;
        return true;
    }
};

class ObjectRenderGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        m_spRenderer = NiDX9Renderer::Create(64, 64, NiDX9Renderer::USE_MULTITHREADED, nullptr, nullptr, 0, 3,
                                             GpuFmt::D24S8, 0, 0, 0);
        ASSERT_NE(m_spRenderer, nullptr) << NiDX9Renderer::GetLastErrorString();
        KeepGLDriverLoaded();
    }
    void TearDown() override
    {
        m_spRenderer = nullptr;
        NiDX9Renderer::UnloadD3D9();
    }

    // The texture's texels as 0xAARRGGBB, rows top first.
    static std::vector<uint32_t> Texels(NiRenderedTexture* pkTexture)
    {
        std::vector<uint32_t> kTexels;
        auto* pkData = static_cast<NiDX9RenderedTextureData*>(pkTexture->GetRendererData());
        auto* pkDevice = pkData ? static_cast<GpuTexture*>(pkData->GetD3DTexture()) : nullptr;
        GpuLockedRect kLocked;
        if (!pkDevice || GpuFailed(pkDevice->LockRect(0, &kLocked, nullptr, GpuLock::READONLY)))
            return kTexels;
        kTexels.resize(size_t(PORTRAIT_GL_SIZE) * PORTRAIT_GL_SIZE);
        for (int y = 0; y < PORTRAIT_GL_SIZE; y++)
            std::memcpy(&kTexels[size_t(y) * PORTRAIT_GL_SIZE],
                        static_cast<const uint8_t*>(kLocked.pBits) + size_t(y) * uint32_t(kLocked.Pitch),
                        PORTRAIT_GL_SIZE * 4);
        pkDevice->UnlockRect(0);
        return kTexels;
    }

    NiDX9RendererPtr m_spRenderer;
};

// A white quad of 200 x 140 in the model's plane y = 0, facing -y (the
// camera), with a material that reflects only diffuse light and no vertex
// colours: unlit, it is black.
NiNode* MakePortraitGLModel()
{
    NiNode* pkRoot = new NiNode;
    const std::vector<Point3> kPositions{
        {-100.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 140.0f}, {-100.0f, 0.0f, 140.0f}};
    const std::vector<Point3> kNormals(4, Point3(0.0f, -1.0f, 0.0f));
    const std::vector<uint16_t> kTriangles{0, 1, 2, 0, 2, 3};
    NiTriShape* pkShape =
        new NiTriShape(new NiTriShapeData(4, PortraitGLArray(kPositions), PortraitGLArray(kNormals), nullptr, nullptr,
                                          0, 0, 2, PortraitGLArray(kTriangles)));
    NiStencilProperty* pkStencil = new NiStencilProperty;
    pkStencil->m_eDrawMode = NiStencilProperty::DRAW_BOTH;
    pkShape->AttachProperty(pkStencil);
    NiMaterialProperty* pkMaterial = new NiMaterialProperty;
    pkMaterial->SetAmbientColor(Color(0.0f, 0.0f, 0.0f));
    pkMaterial->SetDiffuseColor(Color(1.0f, 1.0f, 1.0f));
    pkMaterial->SetSpecularColor(Color(0.0f, 0.0f, 0.0f));
    pkMaterial->SetEmittance(Color(0.0f, 0.0f, 0.0f));
    pkMaterial->SetAlpha(1.0f);
    pkShape->AttachProperty(pkMaterial);
    pkRoot->AttachChild(pkShape);
    return pkRoot;
}
}  // namespace

TEST_F(ObjectRenderGLTest, ThePortraitLightsItsModelFromTheCameraOverAClearBackground)
{
    GLHostedPortrait render;
    render.m_pkRenderer = m_spRenderer;
    ASSERT_TRUE(render.Init(PORTRAIT_GL_SIZE, PORTRAIT_GL_SIZE));
    render.SetReady(true);
    ASSERT_NE(render.GetTexture(), nullptr);
    ASSERT_NE(render.GetLight(), nullptr);
    RefPtr<NiNode> spRoot = MakePortraitGLModel();
    render.ShowPortraitScene(spRoot);
    // No camera node: the model at (0, 600, 80), the camera at (0, 0, 150)
    // looking along +y, so the light falls straight on the quad.
    render.PlacePortraitCamera(spRoot, CObjectRender::CAMERA_NODE);
    m_spRenderer->SetBackgroundColorA(ColorA(0.2f, 0.4f, 0.6f, 1.0f));
    render.Render();

    const std::vector<uint32_t> kTexels = Texels(render.GetTexture());
    ASSERT_EQ(kTexels.size(), size_t(PORTRAIT_GL_SIZE) * PORTRAIT_GL_SIZE);
    // The view spans 600 at the quad's distance of 600: the quad's x from
    // -100 to 100 covers pixels 10.7 to 21.3, its z from 80 to 220 (the eye
    // at 150) rows 12.3 to 19.7. The centre: the diffuse white at full
    // strength (N.L = 1), opaque.
    const uint32_t uCentre = kTexels[16 * PORTRAIT_GL_SIZE + 16];
    EXPECT_GE(uCentre >> 24, 253u) << std::hex << uCentre;
    EXPECT_GE((uCentre >> 16) & 0xFF, 253u) << std::hex << uCentre;
    EXPECT_GE((uCentre >> 8) & 0xFF, 253u) << std::hex << uCentre;
    EXPECT_GE(uCentre & 0xFF, 253u) << std::hex << uCentre;
    // Outside the quad: transparent black, whatever the renderer's own
    // background, which comes back afterwards.
    for (const int iAt : {0, 5 * PORTRAIT_GL_SIZE + 16, 16 * PORTRAIT_GL_SIZE + 4, 31 * PORTRAIT_GL_SIZE + 31})
        EXPECT_EQ(kTexels[size_t(iAt)], 0u) << iAt;
    ColorA kBackground;
    m_spRenderer->GetBackgroundColor(kBackground);
    EXPECT_NEAR(kBackground.b, 0.6f, 1.0f / 255.0f);
}
