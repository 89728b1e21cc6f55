// User clip planes on the GL device, read back from llvmpipe: a quad over
// the whole target is cut where an enabled plane lies in D3D's clip space
// (depth 0 to w), with compiled programs and with the fixed function alike.
#include <gtest/gtest.h>

#include "tests/renderer/GLDrawFixture.h"

namespace
{
struct ClipPlaneVertex
{
    float x, y, z;
    uint32_t uiColor;
};

const char* const s_pcClipPlaneVS = R"(float4x4 mWVP;
struct VS_IN { float4 pos : POSITION; float4 col : COLOR0; };
struct VS_OUT { float4 pos : POSITION; float4 col : COLOR0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = mul(i.pos, mWVP); o.col = i.col; return o; })";

const char* const s_pcClipPlanePS = R"(float4 main(float4 col : COLOR0) : COLOR0 { return col; })";

struct TClipPlaneCase
{
    const char* pszName;
    uint32_t uiMask;
    uint32_t uiPlane;
    float afPlane[4];
    // Clip-space x from which the quad stays (-1: all of it, 2: none).
    float fKeptFromX;
};

// The quad's depth runs from 0 at the left edge to 0.8 at the right: z =
// 0.4 (1 + x). z >= 0.6 keeps x >= 0.5; read with GL's depth (2z - w) the
// same plane would keep nothing.
const TClipPlaneCase s_akClipPlaneCases[] = {
    {"off", 0u, 0u, {1.0f, 0.0f, 0.0f, 0.0f}, -1.0f},
    {"x>=0", 1u, 0u, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
    {"z>=0.6", 2u, 1u, {0.0f, 0.0f, 1.0f, -0.6f}, 0.5f},
    {"set but not enabled", 1u, 2u, {-1.0f, 0.0f, 0.0f, -5.0f}, -1.0f},
    {"x>=-0.5 on plane 5", 32u, 5u, {1.0f, 0.0f, 0.0f, 0.5f}, -0.5f},
};

class GpuGLClipPlaneTest : public GLDrawFixture, public testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        GLDrawFixture::SetUp();
        if (HasFatalFailure())
            return;
        GpuMatrix kIdentity;
        for (int i = 0; i < 4; i++)
            kIdentity.m[i][i] = 1.0f;
        if (GetParam())
        {
            GpuVertexShader* pVS = VertexShader(s_pcClipPlaneVS);
            GpuPixelShader* pPS = PixelShader(s_pcClipPlanePS);
            ASSERT_NE(pVS, nullptr);
            ASSERT_NE(pPS, nullptr);
            m_pDevice->SetVertexShader(pVS);
            m_pDevice->SetPixelShader(pPS);
            m_pDevice->SetVertexShaderConstantF(0, &kIdentity.m[0][0], 4);
        }
        else
        {
            UseFixedFunctionDiffuse();
        }
        m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::DIFFUSE);
        m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
        m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
    }

    std::vector<uint32_t> DrawQuad()
    {
        const ClipPlaneVertex akQuad[4] = {{-1, 1, 0.0f, 0xFFFFFFFF}, {1, 1, 0.8f, 0xFFFFFFFF},
                                      {-1, -1, 0.0f, 0xFFFFFFFF}, {1, -1, 0.8f, 0xFFFFFFFF}};
        m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
        EXPECT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, akQuad, sizeof(ClipPlaneVertex)), GpuErr::OK);
        m_pDevice->EndScene();
        return BackBufferPixels();
    }
};

TEST_P(GpuGLClipPlaneTest, AnEnabledPlaneCutsTheQuadWhereItLies)
{
    for (const TClipPlaneCase& kCase : s_akClipPlaneCases)
    {
        SCOPED_TRACE(kCase.pszName);
        ASSERT_EQ(m_pDevice->SetClipPlane(kCase.uiPlane, kCase.afPlane), GpuErr::OK);
        m_pDevice->SetRenderState(GpuRS::CLIPPLANEENABLE, kCase.uiMask);
        const std::vector<uint32_t> kPixels = DrawQuad();
        ASSERT_EQ(kPixels.size(), size_t(WIDTH) * HEIGHT);
        for (uint32_t x = 0; x < WIDTH; x++)
        {
            // Pixel centres, away from the cut by more than one column.
            const float fX = (float(x) + 0.5f) / float(WIDTH) * 2.0f - 1.0f;
            if (std::abs(fX - kCase.fKeptFromX) < 2.5f / float(WIDTH))
                continue;
            const bool bKept = fX > kCase.fKeptFromX;
            for (uint32_t y : {1u, HEIGHT / 2, HEIGHT - 2})
                EXPECT_EQ(kPixels[y * WIDTH + x] & 0xFFFFFF, bKept ? 0xFFFFFFu : 0u) << x << ", " << y;
        }
        // The next case starts from planes that cut nothing.
        const float afNone[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        m_pDevice->SetClipPlane(kCase.uiPlane, afNone);
    }
}

// A plane that cut a draw and is then turned off, its plane left as it
// was, cuts nothing of the next draw of the same program.
TEST_P(GpuGLClipPlaneTest, APlaneTurnedOffCutsNothingOfTheNextDraw)
{
    const float afCutAll[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    ASSERT_EQ(m_pDevice->SetClipPlane(0, afCutAll), GpuErr::OK);
    m_pDevice->SetRenderState(GpuRS::CLIPPLANEENABLE, 1u);
    const std::vector<uint32_t> kCut = DrawQuad();
    ASSERT_EQ(kCut.size(), size_t(WIDTH) * HEIGHT);
    EXPECT_EQ(kCut[(HEIGHT / 2) * WIDTH + WIDTH / 2] & 0xFFFFFF, 0u);
    m_pDevice->SetRenderState(GpuRS::CLIPPLANEENABLE, 0u);
    const std::vector<uint32_t> kPixels = DrawQuad();
    ASSERT_EQ(kPixels.size(), size_t(WIDTH) * HEIGHT);
    for (uint32_t y : {1u, HEIGHT / 2, HEIGHT - 2})
        for (uint32_t x : {1u, WIDTH / 2, WIDTH - 2})
            EXPECT_EQ(kPixels[y * WIDTH + x] & 0xFFFFFF, 0xFFFFFFu) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Programs, GpuGLClipPlaneTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& k) { return k.param ? "Compiled" : "FixedFunction"; });
} // namespace
