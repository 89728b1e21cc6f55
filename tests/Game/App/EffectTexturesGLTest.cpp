// Generated textures of effect shaders on the real device layer (llvmpipe):
// a test "_TexGen_" shader of tests/data/texgen rendered into a 2D texture
// and slice by slice into a volume texture, read back against the function
// it computes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Src/Common/Render/EffectTextures.h"
#include "Src/Game/App/CGameApp.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuResource.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
// The generator's function at texel (x, y) of slice z: B, G, R, A bytes.
void ExpectTexel(const uint8_t* puc, uint32_t x, uint32_t y, uint32_t z, uint32_t uWidth, uint32_t uHeight,
                 uint32_t uDepth)
{
    // Row 0 is the top of the quad (y = 1); the device rasterises as DX9
    // does, pixel centres on the edge's grid (pixel x samples at 2x / w - 1).
    const double dRed = double(x) / uWidth;
    const double dGreen = 1.0 - double(y) / uHeight;
    const double dBlue = uDepth ? (z + 0.5) / uDepth : 0.0;
    EXPECT_NEAR(puc[2], dRed * 255.0, 1.0) << x << "," << y << "," << z;
    EXPECT_NEAR(puc[1], dGreen * 255.0, 1.0) << x << "," << y << "," << z;
    EXPECT_NEAR(puc[0], dBlue * 255.0, 1.0) << x << "," << y << "," << z;
    EXPECT_EQ(puc[3], 255) << x << "," << y << "," << z;
}
}

class EffectTexturesGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
        m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 32x24\n");
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pApp = std::make_unique<CGameApp>(strLine.c_str());
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        ASSERT_TRUE(m_pApp->Init());
        KeepGLDriverLoaded();
        // The game's file system serves its own mounts: the fixture goes to the local folder.
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/texgen/_TexGen_TestRamp.fx",
                                   m_Dir.Root() + "/_TexGen_TestRamp.fx",
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile("LOCAL/_TexGen_TestRamp.fx",
                                                         NiD3DXEffectShaderLib::GetEffectShaderLibrary()));
    }
    void TearDown() override
    {
        if (m_pApp)
            m_pApp->Shutdown();
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
    }

    TestTempDir m_Dir {"effect_textures_gl"};
    std::unique_ptr<CGameApp> m_pApp;
};

TEST_F(EffectTexturesGLTest, PlaneAndVolumeHoldTheFunctionsValues)
{
    CEffectTextures kTextures(m_pApp->GetRenderer());
    TEffectTexture kPlane;
    kPlane.strFunction = "TestRamp";
    kPlane.iWidth = 8;
    kPlane.iHeight = 4;
    kPlane.iDepth = 0;
    GpuBaseTexture* pkPlane = kTextures.GenerateEffectTexture(kPlane);
    ASSERT_NE(pkPlane, nullptr);
    ASSERT_EQ(pkPlane->GetType(), uint32_t(GpuRType::TEXTURE));
    auto* pkTexture = static_cast<GpuTexture*>(pkPlane);
    GpuSurfaceDesc kDesc;
    ASSERT_EQ(GpuErr::OK, pkTexture->GetLevelDesc(0, &kDesc));
    EXPECT_EQ(kDesc.Width, 8u);
    EXPECT_EQ(kDesc.Height, 4u);
    EXPECT_EQ(kDesc.Format, uint32_t(GpuFmt::A8R8G8B8));
    GpuLockedRect kLocked;
    ASSERT_EQ(GpuErr::OK, pkTexture->LockRect(0, &kLocked, nullptr, GpuLock::READONLY));
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 8; x++)
            ExpectTexel(static_cast<const uint8_t*>(kLocked.pBits) + size_t(y) * kLocked.Pitch + x * 4, x, y, 0, 8, 4,
                        0);
    pkTexture->UnlockRect(0);
    pkPlane->Release();

    TEffectTexture kVolume = kPlane;
    kVolume.iDepth = 4;
    GpuBaseTexture* pkVolumeBase = kTextures.GenerateEffectTexture(kVolume);
    ASSERT_NE(pkVolumeBase, nullptr);
    ASSERT_EQ(pkVolumeBase->GetType(), uint32_t(GpuRType::VOLUMETEXTURE));
    auto* pkVolume = static_cast<GpuVolumeTexture*>(pkVolumeBase);
    GpuLockedBox kBox;
    ASSERT_EQ(GpuErr::OK, pkVolume->LockBox(0, &kBox, nullptr, GpuLock::READONLY));
    for (uint32_t z = 0; z < 4; z++)
        for (uint32_t y = 0; y < 4; y++)
            for (uint32_t x = 0; x < 8; x++)
                ExpectTexel(static_cast<const uint8_t*>(kBox.pBits) + size_t(z) * kBox.SlicePitch +
                                size_t(y) * kBox.RowPitch + x * 4,
                            x, y, z, 8, 4, 4);
    pkVolume->UnlockBox(0);
    pkVolumeBase->Release();

    // Without its shader nothing is made.
    TEffectTexture kUnknown = kPlane;
    kUnknown.strFunction = "NoSuchFunction";
    GpuBaseTexture* pkNone = kTextures.GenerateEffectTexture(kUnknown);
    EXPECT_EQ(pkNone, nullptr);
    if (pkNone)
        pkNone->Release();
}
