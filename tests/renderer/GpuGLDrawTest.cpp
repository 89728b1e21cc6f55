// Drawing on the GL backend with compiled programs, read back from llvmpipe.
#include <cmath>

#include "platform/gpu/GpuShaderBlob.h"
#include "tests/renderer/GLDrawFixture.h"

namespace
{
struct ColorVertex
{
    float x, y, z;
    uint32_t uiColor;
};

const char* const s_pcColorVS = R"(float4x4 mWVP;
struct VS_IN { float4 pos : POSITION; float4 col : COLOR0; };
struct VS_OUT { float4 pos : POSITION; float4 col : COLOR0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = mul(i.pos, mWVP); o.col = i.col; return o; })";

const char* const s_pcColorPS = R"(float4 vScale;
float4 main(float4 col : COLOR0) : COLOR0 { return col * vScale; })";

class GpuGLDrawTest : public GLDrawFixture
{
protected:
    void UseColorPrograms(const float* pfScale)
    {
        GpuVertexShader* pVS = VertexShader(s_pcColorVS);
        GpuPixelShader* pPS = PixelShader(s_pcColorPS);
        ASSERT_NE(pVS, nullptr);
        ASSERT_NE(pPS, nullptr);
        m_pDevice->SetVertexShader(pVS);
        m_pDevice->SetPixelShader(pPS);
        m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::DIFFUSE);
        static const float s_afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_pDevice->SetVertexShaderConstantF(0, s_afIdentity, 4);
        m_pDevice->SetPixelShaderConstantF(0, pfScale, 1);
    }
};

TEST_F(GpuGLDrawTest, CompiledQuadTakesVertexColoursAndConstants)
{
    // Red on the left edge, blue on the right, across the whole width; the
    // pixel shader halves green and keeps the rest.
    const ColorVertex akQuad[4] = {{-1, 2, 0.5f, 0xFFFF4000}, {1, 2, 0.5f, 0xFF0040FF},
                                   {-1, -2, 0.5f, 0xFFFF4000}, {1, -2, 0.5f, 0xFF0040FF}};
    const float afScale[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    UseColorPrograms(afScale);
    m_pDevice->SetStreamSource(0, VertexBuffer(akQuad, sizeof(akQuad)), 0, sizeof(ColorVertex));
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET | GpuClear::ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
    ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2), GpuErr::OK);
    m_pDevice->EndScene();
    const std::vector<uint32_t> kPixels = BackBufferPixels();
    // Pixel centres sit on whole coordinates: column x is x / width of the way across.
    for (uint32_t y : {0u, 7u, HEIGHT - 1})
        for (uint32_t x : {0u, 5u, 16u, WIDTH - 1})
        {
            const double t = double(x) / WIDTH;
            EXPECT_TRUE(Near(kPixels[y * WIDTH + x], Rgb(1.0 - t, 0x40 / 255.0 * 0.5, t))) << x << ", " << y;
        }
    EXPECT_EQ(m_pDevice->GetProgramCount(), 1u);
}
} // namespace
