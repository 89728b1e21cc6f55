// The base application's water textures over the default data, on the real
// device layer (llvmpipe on the offscreen video driver): Init makes the
// process-wide holder, whose slots hold the shipped water textures (the
// animation a 64 x 64 x 16 volume), and Shutdown deletes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Src/Common/Render/WaterTextures.h"
#include "Src/Game/App/CGameApp.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuResource.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

TEST(GameAppWaterGLTest, InitHoldsTheShippedWaterTextures)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    NiDX9Renderer::UnloadD3D9();
    NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
    CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
    OSEventSource::SetCurrent(nullptr);
    TestTempDir dir("gameapp_water");
    dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 320x240\npostprocess = 0\n");
    const std::string strLine = "-local_dir " + dir.Root() + "/";
    auto pApp = std::make_unique<CGameApp>(strLine.c_str());
    ASSERT_TRUE(pApp->Create(nullptr, strLine.c_str()));
    ASSERT_EQ(CWaterTextures::Get(), nullptr);
    ASSERT_TRUE(pApp->Init());
    KeepGLDriverLoaded();
    CWaterTextures* pHolder = CWaterTextures::Get();
    ASSERT_NE(pHolder, nullptr);
    EXPECT_NE(pHolder->GetFresnel(), nullptr);
    EXPECT_NE(pHolder->GetFoam(), nullptr);
    ASSERT_NE(pHolder->GetAnimation(), nullptr);
    GpuVolumeDesc kDesc;
    ASSERT_FALSE(GpuFailed(pHolder->GetAnimation()->GetLevelDesc(0, &kDesc)));
    EXPECT_EQ(kDesc.Width, 64u);
    EXPECT_EQ(kDesc.Height, 64u);
    EXPECT_EQ(kDesc.Depth, 16u);
    // The volume as a scene texture on the renderer.
    EXPECT_NE(pHolder->GetAnimationTexture(), nullptr);
    pApp->Shutdown();
    EXPECT_EQ(CWaterTextures::Get(), nullptr);
    pApp.reset();
    NiDX9Renderer::UnloadD3D9();
}
