/*
 * Feeds the output of the HLSL compiler to a real GL device, so the generated GLSL has to pass a
 * driver's compiler and not just a text comparison. The fixture builds a system and a 16x16
 * windowed device for each test, and its Compile turns source into the blob bytes the device
 * takes. The tests then create shaders from those bytes, and also check that a blob of the wrong
 * stage or with a byte missing is refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuShaderBlob.h"
#include "platform/hlsl/HlslCompiler.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
// The GL backend on Mesa's software rasteriser compiles what the HLSL layer makes.
class HlslGLCompileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a driver already set in the environment. It has to be set
        // before the system is created, as SDL reads it when its video part starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        m_pSystem = GpuGLSystem::Create();
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which is
        // why that checks both pointers for null.
        ASSERT_NE(m_pSystem, nullptr) << "no GL 3.3 core context";
        GpuPresentParams kParams;
        kParams.BackBufferWidth = 16;
        kParams.BackBufferHeight = 16;
        kParams.BackBufferFormat = GpuFmt::X8R8G8B8;
        kParams.Windowed = true;
        kParams.PresentationInterval = GpuPresentInterval::IMMEDIATE;
        GpuDevice* pDevice = nullptr;
        ASSERT_FALSE(GpuFailed(m_pSystem->CreateDevice(0, GpuDevType::HAL, nullptr,
                                                       GpuCreate::HARDWARE_VERTEXPROCESSING, &kParams, &pDevice)));
        // The cast holds because the device was created by a GpuGLSystem; CreateDevice hands it
        // out only as the base type.
        m_pDevice = static_cast<GpuGLDevice*>(pDevice);
        KeepGLDriverLoaded();
    }
    void TearDown() override
    {
        // The device goes first, as it was made by the system.
        if (m_pDevice)
            m_pDevice->Release();
        if (m_pSystem)
            m_pSystem->Release();
    }
    // Uses EXPECT because GoogleTest's fatal assertions need a function returning void. After a
    // failed compile the test goes on, and the ASSERT on the device's answer stops it.
    std::vector<uint8_t> Compile(const char* pcSource, const char* pcTarget)
    {
        std::vector<uint8_t> kCode;
        std::string kErrors;
        EXPECT_TRUE(HlslCompile(pcSource, std::strlen(pcSource), "main", pcTarget, kCode, kErrors)) << kErrors;
        return kCode;
    }

    GpuGLSystem* m_pSystem = nullptr;
    GpuGLDevice* m_pDevice = nullptr;
};

// The second program covers what is harder to translate: a constant array indexed by vertex data,
// a branch on a bool and a loop whose bound is an int constant.
const char* const s_apcVertexPrograms[] = {
    R"(float4x4 mWVP;
struct VS_IN { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = mul(i.pos, mWVP); o.col = i.col; o.uv = i.uv; return o; })",
    R"(float4x4 mViewProj : register(c0);
float4x3 Bones[20] : register(c10);
bool bSkin;
int iLights;
float fScale;
float4 main(float4 pos : POSITION, float4 w : BLENDWEIGHT, float4 idx : BLENDINDICES) : POSITION
{
    float3 p = pos.xyz;
    if (bSkin)
        p = mul(pos, Bones[int(idx.x)]) * w.x + mul(pos, Bones[int(idx.y)]) * w.y;
    for (int i = 0; i < iLights; ++i)
        p *= fScale;
    return mul(float4(p, 1), mViewProj);
})",
};

// The first program mixes a 2D and a cube sampler, the second reads bool, int and float constants
// without any sampler.
const char* const s_apcPixelPrograms[] = {
    R"(sampler2D sBase : register(s0);
samplerCUBE sEnv : register(s1);
float4 vTint;
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return col * tex2D(sBase, uv) * vTint + texCUBE(sEnv, float3(uv, 1));
})",
    R"(bool bFog; int iMode; float4 cFog;
float4 main(float4 col : COLOR0) : COLOR0 { return bFog ? cFog : col * iMode; })",
};

TEST_F(HlslGLCompileTest, VertexProgramsCompileOnTheDevice)
{
    for (const char* pcSource : s_apcVertexPrograms)
    {
        const std::vector<uint8_t> kCode = Compile(pcSource, "vs_3_0");
        GpuVertexShader* pShader = nullptr;
        ASSERT_EQ(m_pDevice->CreateVertexShader(kCode.data(), uint32_t(kCode.size()), &pShader), GpuErr::OK)
            << pcSource;
        // GL never uses 0 as the name of a shader object, so anything else shows that one was
        // made.
        EXPECT_NE(GpuGLDevice::GetShaderObject(pShader), 0u);
        pShader->Release();
        // A vertex blob is no pixel shader.
        GpuPixelShader* pPixel = nullptr;
        EXPECT_EQ(m_pDevice->CreatePixelShader(kCode.data(), uint32_t(kCode.size()), &pPixel), GpuErr::INVALIDCALL);
        EXPECT_EQ(pPixel, nullptr);
    }
}

TEST_F(HlslGLCompileTest, PixelProgramsCompileOnTheDevice)
{
    for (const char* pcSource : s_apcPixelPrograms)
    {
        const std::vector<uint8_t> kCode = Compile(pcSource, "ps_3_0");
        GpuPixelShader* pShader = nullptr;
        ASSERT_EQ(m_pDevice->CreatePixelShader(kCode.data(), uint32_t(kCode.size()), &pShader), GpuErr::OK)
            << pcSource;
        // Each pass gives back its shader before the next one, and before TearDown releases the
        // device.
        pShader->Release();
    }
    // A damaged blob is refused rather than read as text.
    std::vector<uint8_t> kCode = Compile(s_apcPixelPrograms[0], "ps_2_0");
    // One byte off the end leaves the start of the blob intact, so the refusal must come from
    // noticing that the data is incomplete.
    kCode.resize(kCode.size() - 1);
    GpuPixelShader* pShader = nullptr;
    EXPECT_EQ(m_pDevice->CreatePixelShader(kCode.data(), uint32_t(kCode.size()), &pShader), GpuErr::INVALIDCALL);
}
} // namespace
