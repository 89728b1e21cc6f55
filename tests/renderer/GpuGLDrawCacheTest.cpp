// Draws on the GL device that change one thing between them: the change must
// reach the picture though the device sends only what changed.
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

const char* const s_pcTextureVS = R"(struct VS_IN { float2 pos : POSITION; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = float4(i.pos, 0.5, 1.0); o.uv = i.uv; return o; })";

const char* const s_pcTexturePS = R"(sampler2D sBase : register(s0);
float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(sBase, uv); })";

const float s_afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Quads of a colour, the left half of the target at vertex 0, the right at 4.
const ColorVertex s_akHalves[8] = {
    {-1, 1, 0.5f, 0xFFFFFFFF}, {0, 1, 0.5f, 0xFFFFFFFF}, {-1, -1, 0.5f, 0xFFFFFFFF}, {0, -1, 0.5f, 0xFFFFFFFF},
    {0, 1, 0.5f, 0xFFFFFFFF},  {1, 1, 0.5f, 0xFFFFFFFF}, {0, -1, 0.5f, 0xFFFFFFFF},  {1, -1, 0.5f, 0xFFFFFFFF}};

struct TextureVertex
{
    float x, y, u, v;
};
const TextureVertex s_akScreen[4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};

class GpuGLDrawCacheTest : public GLDrawFixture
{
protected:
    void UseColorPrograms()
    {
        m_pDevice->SetVertexShader(VertexShader(s_pcColorVS));
        m_pDevice->SetPixelShader(PixelShader(s_pcColorPS));
        m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::DIFFUSE);
        m_pDevice->SetVertexShaderConstantF(0, s_afIdentity, 4);
        m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
        m_pDevice->SetStreamSource(0, VertexBuffer(s_akHalves, sizeof(s_akHalves)), 0, sizeof(ColorVertex));
    }
    void Scale(float r, float g, float b)
    {
        const float afScale[4] = {r, g, b, 1.0f};
        m_pDevice->SetPixelShaderConstantF(0, afScale, 1);
    }
    void UseTexturePrograms()
    {
        m_pDevice->SetVertexShader(VertexShader(s_pcTextureVS));
        m_pDevice->SetPixelShader(PixelShader(s_pcTexturePS));
        m_pDevice->SetVertexDeclaration(Declaration({{0, 0, GpuDeclType::FLOAT2, 0, GpuDeclUsage::POSITION, 0},
                                                     {0, 8, GpuDeclType::FLOAT2, 0, GpuDeclUsage::TEXCOORD, 0}}));
        m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    }
    GpuTexture* Plain(uint32_t uiColor) { return Texture(4, 4, std::vector<uint32_t>(16, uiColor)); }
    void DrawScreen() { ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, s_akScreen, 16), GpuErr::OK); }
    // The left and right halves' middle pixels.
    void ExpectHalves(const std::vector<uint32_t>& kPixels, uint32_t uiLeft, uint32_t uiRight)
    {
        EXPECT_TRUE(Near(kPixels[8 * WIDTH + 8], uiLeft));
        EXPECT_TRUE(Near(kPixels[8 * WIDTH + 24], uiRight));
    }
};

TEST_F(GpuGLDrawCacheTest, ConstantChangedBetweenDrawsOfOneProgramIsSeen)
{
    UseColorPrograms();
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    Scale(1, 0, 0);
    ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2), GpuErr::OK);
    Scale(0, 0, 1);
    ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 4, 2), GpuErr::OK);
    ExpectHalves(BackBufferPixels(), 0xFF0000, 0x0000FF);
}

TEST_F(GpuGLDrawCacheTest, ConstantsSetBackToEarlierValuesAreSeen)
{
    // The same bytes as two draws ago, different from the last draw's.
    UseColorPrograms();
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    Scale(0, 1, 0);
    ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2), GpuErr::OK);
    Scale(1, 0, 0);
    ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 4, 2), GpuErr::OK);
    Scale(0, 1, 0);
    ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 4, 2), GpuErr::OK);
    ExpectHalves(BackBufferPixels(), 0x00FF00, 0x00FF00);
}

TEST_F(GpuGLDrawCacheTest, DrawsBeyondOneUploadRingKeepTheirOwnConstants)
{
    // Far more draws than one ring of uploads holds; each draw's red is its own,
    // so the last draws on each half show their own values after the ring wrapped.
    UseColorPrograms();
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    constexpr uint32_t DRAWS = 10000;
    for (uint32_t i = 0; i < DRAWS; i++)
    {
        Scale(float(i % 256) / 255.0f, 0, float(i % 2));
        ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, (i % 2) * 4, 2), GpuErr::OK);
    }
    ExpectHalves(BackBufferPixels(), Rgb(double((DRAWS - 2) % 256) / 255.0, 0, 0),
                 Rgb(double((DRAWS - 1) % 256) / 255.0, 0, 1));
}

TEST_F(GpuGLDrawCacheTest, RenderStateChangedBetweenDrawsIsHonoured)
{
    struct Case
    {
        uint32_t uiState, uiValue;
        uint32_t uiExpected;
    };
    // Blue, then green with only the state changed between the two draws.
    const Case akCases[] = {
        {GpuRS::ALPHABLENDENABLE, 1, 0x00FFFF}, // one plus one adds the colours
        {GpuRS::COLORWRITEENABLE, 0x1, 0x0000FF}, // only red is written, and green has none
        {GpuRS::CULLMODE, GpuCull::CW, 0x0000FF}, // the clockwise strip is culled
    };
    UseColorPrograms();
    m_pDevice->SetRenderState(GpuRS::SRCBLEND, GpuBlend::ONE);
    m_pDevice->SetRenderState(GpuRS::DESTBLEND, GpuBlend::ONE);
    for (const Case& kCase : akCases)
    {
        m_pDevice->SetRenderState(GpuRS::ALPHABLENDENABLE, 0);
        m_pDevice->SetRenderState(GpuRS::COLORWRITEENABLE, 0xF);
        m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
        m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
        Scale(0, 0, 1);
        ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2), GpuErr::OK);
        Scale(0, 1, 0);
        ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 4, 2), GpuErr::OK);
        m_pDevice->SetRenderState(kCase.uiState, kCase.uiValue);
        ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2), GpuErr::OK);
        SCOPED_TRACE(kCase.uiState);
        ExpectHalves(BackBufferPixels(), kCase.uiExpected, 0x00FF00);
    }
}

TEST_F(GpuGLDrawCacheTest, TextureUploadedBetweenDrawsLeavesTheBoundOneDrawn)
{
    // Filling another texture binds it for the upload; the next draw must
    // still sample its own.
    UseTexturePrograms();
    GpuTexture* pRed = Plain(0xFFFF0000);
    m_pDevice->SetTexture(0, pRed);
    DrawScreen();
    Plain(0xFF0000FF);
    DrawScreen();
    EXPECT_TRUE(Near(BackBufferPixels()[8 * WIDTH + 8], 0xFF0000));
}

TEST_F(GpuGLDrawCacheTest, TargetDrawnThenSampledAfterSwitchingBack)
{
    UseTexturePrograms();
    GpuTexture* pTargetTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(WIDTH, HEIGHT, 1, GpuUsage::RENDERTARGET, GpuFmt::A8R8G8B8, GpuPool::DEFAULT,
                                       &pTargetTexture),
              GpuErr::OK);
    Hold(pTargetTexture);
    GpuSurface* pTarget = nullptr;
    ASSERT_EQ(pTargetTexture->GetSurfaceLevel(0, &pTarget), GpuErr::OK);
    Hold(pTarget);
    GpuSurface* pBack = nullptr;
    ASSERT_EQ(m_pDevice->GetRenderTarget(0, &pBack), GpuErr::OK);
    Hold(pBack);

    // Green into the texture target, then that target sampled on the window,
    // then the green texture again on the target: each draw sees its targets.
    GpuTexture* pGreen = Plain(0xFF00FF00);
    m_pDevice->SetTexture(0, pGreen);
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pTarget), GpuErr::OK);
    DrawScreen();
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pBack), GpuErr::OK);
    m_pDevice->SetTexture(0, pTargetTexture);
    DrawScreen();
    EXPECT_TRUE(Near(BackBufferPixels()[8 * WIDTH + 8], 0x00FF00));
    m_pDevice->SetTexture(0, Plain(0xFFFF00FF));
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pTarget), GpuErr::OK);
    DrawScreen();
    EXPECT_TRUE(Near(Pixels(pTarget)[8 * WIDTH + 8], 0xFF00FF));
    EXPECT_TRUE(Near(BackBufferPixels()[8 * WIDTH + 8], 0x00FF00));
}

TEST_F(GpuGLDrawCacheTest, VertexBufferReplacedBetweenDrawsIsRead)
{
    // The old buffer goes away and a new one (which may get its GL name)
    // takes the same stream with new colours.
    m_pDevice->SetVertexShader(VertexShader(s_pcColorVS));
    m_pDevice->SetPixelShader(PixelShader(s_pcColorPS));
    m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::DIFFUSE);
    m_pDevice->SetVertexShaderConstantF(0, s_afIdentity, 4);
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    Scale(1, 1, 1);
    auto fnBuffer = [&](uint32_t uiColor) {
        ColorVertex akQuad[4];
        for (uint32_t i = 0; i < 4; i++)
        {
            akQuad[i] = s_akHalves[i];
            akQuad[i].x = akQuad[i].x * 2.0f + 1.0f;
            akQuad[i].uiColor = uiColor;
        }
        GpuBuffer* pBuffer = nullptr;
        EXPECT_EQ(m_pDevice->CreateVertexBuffer(sizeof(akQuad), 0, 0, GpuPool::DEFAULT, &pBuffer), GpuErr::OK);
        void* pTo = nullptr;
        EXPECT_EQ(pBuffer->Lock(0, 0, &pTo, 0), GpuErr::OK);
        memcpy(pTo, akQuad, sizeof(akQuad));
        pBuffer->Unlock();
        return pBuffer;
    };
    GpuBuffer* pFirst = fnBuffer(0xFFFF0000);
    m_pDevice->SetStreamSource(0, pFirst, 0, sizeof(ColorVertex));
    ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2), GpuErr::OK);
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    pFirst->Release();
    GpuBuffer* pSecond = Hold(fnBuffer(0xFF0000FF));
    m_pDevice->SetStreamSource(0, pSecond, 0, sizeof(ColorVertex));
    ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2), GpuErr::OK);
    EXPECT_TRUE(Near(BackBufferPixels()[8 * WIDTH + 8], 0x0000FF));
}
} // namespace
