// The environment cube map on the real device layer (llvmpipe on the
// offscreen video driver): a sky drawn around the origin is rendered into
// all six faces, each of which reads back the sky's colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Src/Common/Render/SkyBox.h"
#include "Src/Game/App/CGameApp.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "engine/scene/NiStencilProperty.h"
#include "engine/scene/NiTriShape.h"
#include "library/scenegraph/SceneArray.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuResource.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
// A box of half size 100 about the origin, seen from inside, lit only by
// its own emissive colour.
NiNode* MakeSkyBoxOfColour(const Color& kColour)
{
    Point3* pkVertex = NewSceneArray<Point3>(8);
    // Bits 0, 1 and 2 of the index pick the sign of x, y and z: vertex 5 (binary 101) is (100,
    // -100, 100).
    for (int i = 0; i < 8; i++)
        pkVertex[i] = Point3(i & 1 ? 100.0f : -100.0f, i & 2 ? 100.0f : -100.0f, i & 4 ? 100.0f : -100.0f);
    // Two triangles a side, in the order z = -100, z = 100, y = -100, y = 100, x = -100, x = 100.
    // The indices rest on the vertex numbering above: 0, 1, 2, 3 are the corners with bit 2 clear,
    // so z is -100.
    static const uint16_t s_ausFaces[36] = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                                            2, 3, 6, 3, 7, 6, 0, 2, 4, 2, 6, 4, 1, 5, 3, 3, 5, 7};
    uint16_t* pusFaces = NewSceneArray<uint16_t>(36);
    memcpy(pusFaces, s_ausFaces, sizeof(s_ausFaces));
    NiTriShape* pkBox = new NiTriShape(8, pkVertex, nullptr, nullptr, nullptr, 0, 0, 12, pusFaces);
    auto* pkMaterial = new NiMaterialProperty;
    // With ambient and diffuse black, no light in the scene can add to the colour, and the test
    // can expect fixed bytes.
    pkMaterial->SetAmbientColor(Color(0.0f, 0.0f, 0.0f));
    pkMaterial->SetDiffuseColor(Color(0.0f, 0.0f, 0.0f));
    pkMaterial->SetEmittance(kColour);
    pkBox->AttachProperty(pkMaterial);
    auto* pkBothSides = new NiStencilProperty;
    // The viewer stands inside the box, so drawing both sides makes the result independent of the
    // winding of the triangles.
    pkBothSides->m_eDrawMode = NiStencilProperty::DRAW_BOTH;
    pkBox->AttachProperty(pkBothSides);
    NiNode* pkRoot = new NiNode;
    pkRoot->SetName("skybox");
    pkRoot->AttachChild(pkBox);
    // These run once the box and its properties are attached, so that they reach the whole tree.
    pkRoot->UpdateProperties();
    pkRoot->Update(0.0f);
    return pkRoot;
}
}  // namespace

class SkyCubeMapGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a driver already named in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
    }
    // This also runs after a failed assertion, when the application may not exist yet. The
    // application shuts down and is destroyed before the device layer it draws with is unloaded.
    void TearDown() override
    {
        if (m_pApp)
            m_pApp->Shutdown();
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
    }

    TestTempDir m_Dir{"sky_cube_map_gl"};
    std::unique_ptr<CGameApp> m_pApp;
};

TEST_F(SkyCubeMapGLTest, EverySideOfTheEnvironmentCubeMapReadsBackTheSky)
{
    // The settings must be on disk before the application is made, since its command line names
    // this directory as the local one.
    m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 32x24\npostprocess = 0\n");
    const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
    m_pApp = std::make_unique<CGameApp>(strLine.c_str());
    ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
    ASSERT_TRUE(m_pApp->Init());
    KeepGLDriverLoaded();

    // 0.2, 0.6, 0.8: bytes 51, 153, 204.
    RefPtr<NiNode> spSky = MakeSkyBoxOfColour(Color(0.2f, 0.6f, 0.8f));
    m_pApp->RenderEnvironmentCubeMap(spSky);
    NiRenderedCubeMap* pkCube = m_pApp->GetEnvironmentCubeMap();
    ASSERT_NE(pkCube, nullptr);
    // This cast and the next are unchecked: the assertions catch a missing object, not one of
    // another type.
    auto* pkData = static_cast<NiDX9TextureData*>(pkCube->GetRendererData());
    ASSERT_NE(pkData, nullptr);
    auto* pkDevice = static_cast<GpuCubeTexture*>(pkData->GetD3DTexture());
    ASSERT_NE(pkDevice, nullptr);
    for (uint32_t uiFace = 0; uiFace < 6; uiFace++) {
        // The messages below give only the pixel, so the trace adds the face to a failure.
        SCOPED_TRACE(uiFace);
        GpuSurface* pkSurface = nullptr;
        ASSERT_EQ(pkDevice->GetCubeMapSurface(uiFace, 0, &pkSurface), GpuErr::OK);
        GpuSurfaceDesc kDesc;
        ASSERT_EQ(pkSurface->GetDesc(&kDesc), GpuErr::OK);
        GpuLockedRect kLocked;
        ASSERT_EQ(pkSurface->LockRect(&kLocked, nullptr, GpuLock::READONLY), GpuErr::OK);
        // The centre and the four corners of the face.
        const uint32_t w = kDesc.Width, h = kDesc.Height;
        // Pixels as x, y. The corners show that the sky fills the face to its edges, not just its
        // middle.
        const uint32_t auiAt[5][2] = {{w / 2, h / 2}, {0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
        for (const auto& at : auiAt) {
            // Rows are Pitch bytes apart, which may be more than the width times the 4 bytes of a
            // pixel. The tolerance of 2 below leaves room for rounding.
            const uint8_t* puc = static_cast<const uint8_t*>(kLocked.pBits) + size_t(at[1]) * kLocked.Pitch + at[0] * 4;
            // B, G, R.
            EXPECT_NEAR(puc[2], 51, 2) << at[0] << "," << at[1];
            EXPECT_NEAR(puc[1], 153, 2) << at[0] << "," << at[1];
            EXPECT_NEAR(puc[0], 204, 2) << at[0] << "," << at[1];
        }
        // The lock ends before the reference to the surface is given up, once for each face.
        pkSurface->UnlockRect();
        pkSurface->Release();
    }
}
