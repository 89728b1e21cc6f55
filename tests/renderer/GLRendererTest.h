#pragma once
// A fixture base for tests that draw with the renderer's OpenGL backend
// (Mesa's software rasteriser through SDL's offscreen video driver).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiImageLoader.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuTypes.h"
#include "tests/renderer/GLDriverKeeper.h"
#include "tests/scene/NiSceneRecords.h"

class GLRendererTest : public NiSceneClassTest
{
protected:
    // Call from SetUp through ASSERT_NO_FATAL_FAILURE.
    void SetUpRenderer(uint32_t uiWidth, uint32_t uiHeight)
    {
        // The full image loader lives from its first use to the end of the
        // process (or until another test puts in its own).
        if (!dynamic_cast<NiImageLoader*>(NiImageLoaderBase::GetLoader()))
            NiImageLoaderBase::SetLoader(new NiImageLoader);
        NiSceneClassTest::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        m_spRenderer = NiDX9Renderer::Create(uiWidth, uiHeight, NiDX9Renderer::USE_MULTITHREADED, nullptr, nullptr, 0,
                                             3, GpuFmt::D24S8, 0, 0, 0);
        ASSERT_NE(m_spRenderer, nullptr) << NiDX9Renderer::GetLastErrorString();
        KeepGLDriverLoaded();
    }
    // Call last from TearDown.
    void TearDownRenderer()
    {
        m_spRenderer = nullptr;
        NiDX9Renderer::UnloadD3D9();
        NiSceneClassTest::TearDown();
    }

    NiDX9RendererPtr m_spRenderer;
};
