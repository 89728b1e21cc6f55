/*
 * Creates an OpenGL device for each test and gives it back afterwards. The helpers compile HLSL,
 * create buffers, declarations and textures, and put what they create on a shared list, so a test
 * does not release them itself. After drawing, a test reads the back buffer as 32-bit pixels and
 * compares them with expected colours within a tolerance. The helpers report failures with EXPECT,
 * which marks the test failed but lets it run on.
 */
#pragma once
// A GL device on Mesa's software rasteriser (SDL offscreen video) with
// helpers to compile programs, make vertex data and read pixels back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/hlsl/HlslCompiler.h"
#include "tests/renderer/GLDriverKeeper.h"

class GLDrawFixture : public testing::Test
{
public:
    static constexpr uint32_t WIDTH = 32;
    static constexpr uint32_t HEIGHT = 16;

protected:
    void SetUp() override
    {
        // The final 0 keeps a value already set in the environment, so another video driver can be
        // chosen from outside.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        m_pSystem = GpuGLSystem::Create();
        ASSERT_NE(m_pSystem, nullptr) << "no GL 3.3 core context";
        GpuPresentParams kParams = WindowedParams(WIDTH, HEIGHT);
        GpuDevice* pDevice = nullptr;
        ASSERT_FALSE(GpuFailed(m_pSystem->CreateDevice(0, GpuDevType::HAL, nullptr,
                                                       GpuCreate::HARDWARE_VERTEXPROCESSING, &kParams, &pDevice)));
        // The downcast is unchecked and relies on GpuGLSystem creating GpuGLDevice objects.
        m_pDevice = static_cast<GpuGLDevice*>(pDevice);
        KeepGLDriverLoaded();
    }
    void TearDown() override
    {
        // Resources go before the device that made them, and the device before the system.
        for (GpuResource* pResource : m_kHeld)
            pResource->Release();
        m_kHeld.clear();
        // TearDown runs even when an assertion stopped SetUp, so either pointer can still be null.
        if (m_pDevice)
            m_pDevice->Release();
        if (m_pSystem)
            m_pSystem->Release();
    }

    // A windowed X8R8G8B8 back buffer with D24S8 depth, presented at once.
    static GpuPresentParams WindowedParams(uint32_t uiWidth, uint32_t uiHeight)
    {
        GpuPresentParams kParams;
        kParams.BackBufferWidth = uiWidth;
        kParams.BackBufferHeight = uiHeight;
        kParams.BackBufferFormat = GpuFmt::X8R8G8B8;
        kParams.Windowed = true;
        kParams.EnableAutoDepthStencil = true;
        kParams.AutoDepthStencilFormat = GpuFmt::D24S8;
        kParams.PresentationInterval = GpuPresentInterval::IMMEDIATE;
        return kParams;
    }

    // Takes over the caller's reference and returns the same pointer. TearDown releases it once,
    // so a test must not release a held resource without adding a reference of its own. Null
    // passes through and is not listed.
    template <class T>
    T* Hold(T* pResource)
    {
        if (pResource)
            m_kHeld.push_back(pResource);
        return pResource;
    }
    GpuVertexShader* VertexShader(const char* pcSource)
    {
        std::vector<uint8_t> kCode = Compile(pcSource, "vs_3_0");
        GpuVertexShader* pShader = nullptr;
        EXPECT_EQ(m_pDevice->CreateVertexShader(kCode.data(), uint32_t(kCode.size()), &pShader), GpuErr::OK);
        return Hold(pShader);
    }
    GpuPixelShader* PixelShader(const char* pcSource)
    {
        std::vector<uint8_t> kCode = Compile(pcSource, "ps_3_0");
        GpuPixelShader* pShader = nullptr;
        EXPECT_EQ(m_pDevice->CreatePixelShader(kCode.data(), uint32_t(kCode.size()), &pShader), GpuErr::OK);
        return Hold(pShader);
    }
    static std::vector<uint8_t> Compile(const char* pcSource, const char* pcTarget)
    {
        std::vector<uint8_t> kCode;
        std::string kErrors;
        // The entry point has to be called "main". A failed compile reports the compiler's errors,
        // and the code is returned all the same.
        EXPECT_TRUE(HlslCompile(pcSource, strlen(pcSource), "main", pcTarget, kCode, kErrors)) << kErrors;
        return kCode;
    }
    GpuBuffer* VertexBuffer(const void* pData, uint32_t uiSize)
    {
        GpuBuffer* pBuffer = nullptr;
        // The data is copied during the call, so the caller's array may go out of scope
        // afterwards.
        EXPECT_EQ(m_pDevice->CreateVertexBuffer(uiSize, 0, 0, GpuPool::DEFAULT, &pBuffer), GpuErr::OK);
        void* pTo = nullptr;
        EXPECT_EQ(pBuffer->Lock(0, 0, &pTo, 0), GpuErr::OK);
        memcpy(pTo, pData, uiSize);
        pBuffer->Unlock();
        return Hold(pBuffer);
    }
    GpuVertexDeclaration* Declaration(std::vector<GpuVertexElement> kElements)
    {
        // Adds the end marker itself, so callers list real elements only. The vector is taken by
        // value, which leaves the caller's list unchanged.
        kElements.push_back(GpuDeclEnd());
        GpuVertexDeclaration* pDecl = nullptr;
        EXPECT_EQ(m_pDevice->CreateVertexDeclaration(kElements.data(), &pDecl), GpuErr::OK);
        return Hold(pDecl);
    }
    // A texture of 32-bit ARGB texels, rows top first.
    GpuTexture* Texture(uint32_t uiWidth, uint32_t uiHeight, const std::vector<uint32_t>& kTexels)
    {
        GpuTexture* pTexture = nullptr;
        EXPECT_EQ(m_pDevice->CreateTexture(uiWidth, uiHeight, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pTexture),
                  GpuErr::OK);
        GpuLockedRect kLocked;
        EXPECT_EQ(pTexture->LockRect(0, &kLocked, nullptr, 0), GpuErr::OK);
        // Copied row by row because the locked pitch may be larger than uiWidth * 4 bytes. kTexels
        // must hold uiWidth * uiHeight values, as its size is not checked.
        for (uint32_t y = 0; y < uiHeight; y++)
            memcpy(static_cast<uint8_t*>(kLocked.pBits) + size_t(y) * kLocked.Pitch, &kTexels[size_t(y) * uiWidth],
                   uiWidth * 4);
        pTexture->UnlockRect(0);
        return Hold(pTexture);
    }

    // The pixels of a surface as 0xAARRGGBB, rows top first.
    static std::vector<uint32_t> Pixels(GpuSurface* pSurface)
    {
        GpuSurfaceDesc kDesc;
        pSurface->GetDesc(&kDesc);
        std::vector<uint32_t> kPixels(size_t(kDesc.Width) * kDesc.Height);
        GpuLockedRect kLocked;
        EXPECT_EQ(pSurface->LockRect(&kLocked, nullptr, GpuLock::READONLY), GpuErr::OK);
        // The padding between rows is dropped: pixel (x, y) ends up at index y * Width + x. Four
        // bytes are copied per pixel, so the surface must have a 32-bit format.
        for (uint32_t y = 0; y < kDesc.Height; y++)
            memcpy(&kPixels[size_t(y) * kDesc.Width], static_cast<uint8_t*>(kLocked.pBits) + size_t(y) * kLocked.Pitch,
                   kDesc.Width * 4);
        pSurface->UnlockRect();
        return kPixels;
    }
    // The fixed function with identity transforms, no lighting and no fog,
    // drawing each vertex's diffuse colour.
    void UseFixedFunctionDiffuse()
    {
        GpuMatrix kIdentity;
        // Only the diagonal is written; the other elements keep what GpuMatrix starts with.
        for (int i = 0; i < 4; i++)
            kIdentity.m[i][i] = 1.0f;
        for (uint32_t uiTransform : {uint32_t(GpuTS::WORLD), uint32_t(GpuTS::VIEW), uint32_t(GpuTS::PROJECTION)})
            m_pDevice->SetTransform(uiTransform, &kIdentity);
        // Null shaders select the fixed function, so shaders bound by an earlier draw do not take
        // part.
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetPixelShader(nullptr);
        m_pDevice->SetRenderState(GpuRS::LIGHTING, 0);
        m_pDevice->SetRenderState(GpuRS::FOGENABLE, 0);
        m_pDevice->SetTextureStageState(0, GpuTSS::COLOROP, GpuTexOp::SELECTARG1);
        m_pDevice->SetTextureStageState(0, GpuTSS::COLORARG1, GpuTA::DIFFUSE);
        m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAOP, GpuTexOp::SELECTARG1);
        m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAARG1, GpuTA::DIFFUSE);
        // Disabling stage 1 ends the texture cascade, which leaves the result of stage 0 as the
        // final colour.
        m_pDevice->SetTextureStageState(1, GpuTSS::COLOROP, GpuTexOp::DISABLE);
    }
    std::vector<uint32_t> BackBufferPixels()
    {
        GpuSurface* pBack = nullptr;
        EXPECT_EQ(m_pDevice->GetBackBuffer(0, 0, &pBack), GpuErr::OK);
        std::vector<uint32_t> kPixels = Pixels(pBack);
        // GetBackBuffer added a reference for the caller. The surface is not put on the held list,
        // so it is given back here.
        pBack->Release();
        return kPixels;
    }
    // Red, green and blue of a pixel within +-iTolerance of 0xRRGGBB.
    static testing::AssertionResult Near(uint32_t uiPixel, uint32_t uiExpected, int iTolerance = 1)
    {
        for (int iShift : {16, 8, 0})
        {
            // Each channel is compared on its own and the top byte is ignored. With a tolerance of
            // 1, 0xFF8000 is near 0xFF7F00, since green differs by 128 - 127 = 1; 0xFF8200 is not,
            // with a difference of 3.
            const int iHave = int((uiPixel >> iShift) & 0xFF), iWant = int((uiExpected >> iShift) & 0xFF);
            if (std::abs(iHave - iWant) > iTolerance)
            {
                char acText[64];
                snprintf(acText, sizeof(acText), "pixel 0x%06X, expected 0x%06X", uiPixel & 0xFFFFFF,
                         uiExpected & 0xFFFFFF);
                return testing::AssertionFailure() << acText;
            }
        }
        return testing::AssertionSuccess();
    }
    static uint32_t Rgb(double r, double g, double b)
    {
        // Clamps to 0..1 before scaling, then rounds to the nearest byte. Rgb(1.0, 0.5, 0.0) gives
        // 255, lround(127.5) = 128 and 0, so 0xFF8000 with a zero top byte.
        auto fnByte = [](double d) { return uint32_t(std::lround(std::min(std::max(d, 0.0), 1.0) * 255.0)); };
        return fnByte(r) << 16 | fnByte(g) << 8 | fnByte(b);
    }

    GpuGLSystem* m_pSystem = nullptr;
    GpuGLDevice* m_pDevice = nullptr;
    std::vector<GpuResource*> m_kHeld;
};
