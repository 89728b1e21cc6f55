// A vertex shader with the fixed-function pixel stages, and the fixed
// vertex pipeline before a pixel shader, drawn on llvmpipe.
#include "platform/gpu/GpuGLFixedFunction.h"
#include "tests/renderer/GLDrawFixture.h"

namespace
{
// Stage operation and argument numbers beyond those GpuTypes.h names.
constexpr uint32_t OP_ADD = 7, ARG_TFACTOR = 3;

// Clip-space quad corners (two floats) with one texture set.
struct ClipVertex
{
    float x, y, u, v;
};

// Screen pixels (XYZRHW), a colour and two texture sets.
struct ScreenVertex
{
    float x, y, z, rhw;
    uint32_t uiColor;
    float u0, v0, u1, v1;
};

// The whole target: corners half a pixel out, so that every pixel centre is inside.
void ClipQuad(ClipVertex (&akQuad)[4])
{
    akQuad[0] = {-1.0f, 1.0f, 0.0f, 0.0f};
    akQuad[1] = {1.0f, 1.0f, 1.0f, 0.0f};
    akQuad[2] = {-1.0f, -1.0f, 0.0f, 1.0f};
    akQuad[3] = {1.0f, -1.0f, 1.0f, 1.0f};
}

// The diffuse colour of c0, the coordinates passed on; COLOR1 from c1 when asked.
const char* const s_pcColouringVS = R"(float4 vDiffuse : register(c0);
struct VS_IN { float2 pos : POSITION; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = float4(i.pos, 0.5, 1.0); o.col = vDiffuse; o.uv = i.uv; return o; })";

// Only a position and a three-component coordinate: no colours at all.
const char* const s_pcBareVS = R"(struct VS_IN { float2 pos : POSITION; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float3 uv : TEXCOORD0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = float4(i.pos, 0.5, 1.0); o.uv = float3(i.uv, 0.0); return o; })";

// Red and green from the second coordinate set, blue from the diffuse colour.
const char* const s_pcCoordinatePS = R"(float4 main(float4 col : COLOR0, float2 uv1 : TEXCOORD1) : COLOR0
{ return float4(uv1.x, uv1.y, col.b, 1.0); })";

class GpuGLMixedStagesTest : public GLDrawFixture
{
protected:
    void SetUp() override
    {
        GLDrawFixture::SetUp();
        if (!m_pDevice)
            return;
        m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
        m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
        m_pDevice->SetRenderState(GpuRS::LIGHTING, 0);
        m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    }
    // A 2 x 1 texture: white on the left, green on the right, sampled by point.
    void BindHalfGreenTexture()
    {
        m_pDevice->SetTexture(0, Texture(2, 1, {0xFFFFFFFF, 0xFF00FF00}));
        m_pDevice->SetSamplerState(0, GpuSamp::MINFILTER, GpuTexFilter::POINT);
        m_pDevice->SetSamplerState(0, GpuSamp::MAGFILTER, GpuTexFilter::POINT);
    }
    void DrawClipQuad(const char* pcVertexShader)
    {
        GpuVertexShader* pVS = VertexShader(pcVertexShader);
        ASSERT_NE(pVS, nullptr);
        m_pDevice->SetVertexShader(pVS);
        m_pDevice->SetPixelShader(nullptr);
        m_pDevice->SetVertexDeclaration(Declaration({{0, 0, GpuDeclType::FLOAT2, 0, GpuDeclUsage::POSITION, 0},
                                                     {0, 8, GpuDeclType::FLOAT2, 0, GpuDeclUsage::TEXCOORD, 0}}));
        ClipVertex akQuad[4];
        ClipQuad(akQuad);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, akQuad, sizeof(ClipVertex)), GpuErr::OK);
    }
    // The left and right halves' middle pixels.
    void ExpectHalves(uint32_t uiLeft, uint32_t uiRight)
    {
        const std::vector<uint32_t> kPixels = BackBufferPixels();
        EXPECT_TRUE(Near(kPixels[8 * WIDTH + 4], uiLeft));
        EXPECT_TRUE(Near(kPixels[8 * WIDTH + 27], uiRight));
    }
};

TEST_F(GpuGLMixedStagesTest, AVertexShaderFeedsTheFixedStagesByColourAndCoordinate)
{
    BindHalfGreenTexture();
    const float afDiffuse[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    m_pDevice->SetVertexShaderConstantF(0, afDiffuse, 1);
    // Stage 0 multiplies the texture by the diffuse colour; stage 1 adds the texture factor.
    m_pDevice->SetTextureStageState(0, GpuTSS::COLOROP, GpuTexOp::MODULATE);
    m_pDevice->SetTextureStageState(1, GpuTSS::COLOROP, OP_ADD);
    m_pDevice->SetTextureStageState(1, GpuTSS::COLORARG1, ARG_TFACTOR);
    m_pDevice->SetTextureStageState(1, GpuTSS::COLORARG2, GpuTA::CURRENT);
    m_pDevice->SetRenderState(GpuRS::TEXTUREFACTOR, 0xFF000040);
    DrawClipQuad(s_pcColouringVS);
    ExpectHalves(Rgb(1.0, 0.5, 0.25 + 0x40 / 255.0), Rgb(0.0, 0.5, 0x40 / 255.0));
}

TEST_F(GpuGLMixedStagesTest, AColourTheVertexShaderDoesNotWriteIsWhite)
{
    BindHalfGreenTexture();
    // The texture times the (white) diffuse colour, then the diffuse colour alone.
    m_pDevice->SetTextureStageState(0, GpuTSS::COLOROP, GpuTexOp::MODULATE);
    DrawClipQuad(s_pcBareVS);
    ExpectHalves(0xFFFFFF, 0x00FF00);
    m_pDevice->SetTextureStageState(0, GpuTSS::COLOROP, GpuTexOp::SELECTARG2);
    DrawClipQuad(s_pcBareVS);
    ExpectHalves(0xFFFFFF, 0xFFFFFF);
}

TEST_F(GpuGLMixedStagesTest, TheFixedVertexPipelineWritesWhatThePixelShaderReads)
{
    GpuPixelShader* pPS = PixelShader(s_pcCoordinatePS);
    ASSERT_NE(pPS, nullptr);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(pPS);
    m_pDevice->SetFVF(GpuFVF::XYZRHW | GpuFVF::DIFFUSE | GpuFVF::TEX2);
    const float f0 = -0.5f, fX = float(WIDTH) - 0.5f, fY = float(HEIGHT) - 0.5f;
    const uint32_t uiBlue = 0xFF000080;
    const ScreenVertex akQuad[4] = {{f0, f0, 0.5f, 1.0f, uiBlue, 0.25f, 0.75f, 0.5f, 1.0f},
                                    {fX, f0, 0.5f, 1.0f, uiBlue, 0.25f, 0.75f, 0.5f, 1.0f},
                                    {f0, fY, 0.5f, 1.0f, uiBlue, 0.25f, 0.75f, 0.5f, 1.0f},
                                    {fX, fY, 0.5f, 1.0f, uiBlue, 0.25f, 0.75f, 0.5f, 1.0f}};
    struct Case
    {
        uint32_t uiCoordIndex;
        uint32_t uiExpected;
    };
    // Stage 1 draws nothing (its operation is off), yet its coordinates
    // reach TEXCOORD1: set 1 by default, set 0 when its index says so.
    const Case akCases[] = {{1, Rgb(0.5, 1.0, 128 / 255.0)}, {0, Rgb(0.25, 0.75, 128 / 255.0)}};
    for (const Case& kCase : akCases)
    {
        m_pDevice->SetTextureStageState(1, GpuTSS::TEXCOORDINDEX, kCase.uiCoordIndex);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, akQuad, sizeof(ScreenVertex)), GpuErr::OK);
        const std::vector<uint32_t> kPixels = BackBufferPixels();
        EXPECT_TRUE(Near(kPixels[0], kCase.uiExpected)) << kCase.uiCoordIndex;
        EXPECT_TRUE(Near(kPixels[8 * WIDTH + 16], kCase.uiExpected)) << kCase.uiCoordIndex;
    }
}

TEST_F(GpuGLMixedStagesTest, GeneratedHalvesDeclareTheShadersVaryingsByType)
{
    uint32_t auiStates[GpuRS::COUNT] = {};
    uint32_t aauiStages[GpuGLFixedState::STAGES][GpuTSS::COUNT] = {};
    aauiStages[0][GpuTSS::COLOROP] = GpuTexOp::SELECTARG1;
    aauiStages[0][GpuTSS::COLORARG1] = GpuTA::DIFFUSE;
    for (uint32_t u = 1; u < GpuGLFixedState::STAGES; u++)
    {
        aauiStages[u][GpuTSS::COLOROP] = GpuTexOp::DISABLE;
        aauiStages[u][GpuTSS::TEXCOORDINDEX] = u;
    }
    GpuGLFixedState kState;
    kState.puiRenderStates = auiStates;
    kState.paauiStageStates = aauiStages;
    kState.akInputs[0] = GpuGLFixedInput{GpuDeclUsage::POSITION, 0, 3};
    kState.uiInputCount = 1;
    std::string kHalf;
    GpuGLFixedFunction::GenerateHalf(kState, true, "in vec2 v_TEXCOORD2;\nflat in vec4 v_COLOR1;\nin vec4 v_kOwn;\n",
                                     kHalf);
    EXPECT_NE(kHalf.find("out vec2 v_TEXCOORD2;"), std::string::npos) << kHalf;
    EXPECT_NE(kHalf.find("flat out vec4 v_COLOR1;"), std::string::npos) << kHalf;
    EXPECT_NE(kHalf.find("v_TEXCOORD2 = v_kTexCoord2.xy;"), std::string::npos) << kHalf;
    EXPECT_EQ(kHalf.find("v_kOwn"), std::string::npos) << kHalf;
    GpuGLFixedFunction::GenerateHalf(kState, false, "out float v_FOG0;\nout vec3 v_COLOR0;\n", kHalf);
    EXPECT_NE(kHalf.find("in float v_FOG0;"), std::string::npos) << kHalf;
    EXPECT_NE(kHalf.find("v_kDiffuse = vec4(v_COLOR0, 1.0);"), std::string::npos) << kHalf;
    EXPECT_NE(kHalf.find("v_kSpecular = vec4(0.0);"), std::string::npos) << kHalf;
}
}
