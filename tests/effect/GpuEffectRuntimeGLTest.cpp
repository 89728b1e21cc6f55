// A technique drawn on the GL backend, read back from llvmpipe.
#include "platform/gpu/GpuTypes.h"
#include "tests/effect/GpuEffectRuntimeFixture.h"
#include "tests/renderer/GLDrawFixture.h"

using namespace EffectBuild;

namespace
{
// The sampler sits at s3 and not at the first register, so a texture bound by order of appearance
// would not reach it.
const char* s_pcShaders = R"(
float4 cTint;
sampler2D sBase : register(s3);
struct VOut
{
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};
VOut vs(float2 pos : POSITION, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = float4(pos, 0.5, 1.0);
    o.uv = uv;
    return o;
}
float4 ps(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(sBase, uv) * cTint;
}
)";

// Four floats make 16 bytes: the position at byte 0 and the texture coordinates at byte 8. The
// vertex declaration in the test repeats these offsets and must change along with the struct.
struct QuadVertex
{
    float x, y, u, v;
};

class GpuEffectRuntimeGLTest : public GLDrawFixture
{
protected:
    void TearDown() override
    {
        // The effect was created on the fixture's device, so it is released before the base class
        // tears down. It is null if a test stopped before Create succeeded.
        if (m_pEffect)
            m_pEffect->Release();
        GLDrawFixture::TearDown();
    }
    GpuEffectRuntime* m_pEffect = nullptr;
};
} // namespace

// The pixel shader reads the texture through the sampler's register with the
// sampler_state's point filtering, times the tint sent by CommitChanges.
TEST_F(GpuEffectRuntimeGLTest, OnePassTechniqueDrawsTextureTimesTint)
{
    auto pModel = std::make_unique<GpuEffectModel>();
    // Create takes the model over by move, so this reference is used only for filling it
    // beforehand.
    GpuEffectModel& kModel = *pModel;
    kModel.AddParameter(Numeric("cTint", GpuEffectClass::VECTOR, GpuEffectType::FLOAT, 1, 4));
    kModel.AddParameter(Object("tBase", GpuEffectType::TEXTURE2D));
    GpuEffectSamplerBlock kBlock;
    kBlock.kStates.push_back(StateOf(GpuEffectState::KIND_SAMPLER_TEXTURE, 0, 0, "tBase"));
    // With linear filtering the two columns beside the middle would mix both texels and miss the
    // expected colours.
    kBlock.kStates.push_back(State(GpuEffectState::KIND_SAMPLER, 0, GpuSamp::MINFILTER, GpuTexFilter::POINT));
    kBlock.kStates.push_back(State(GpuEffectState::KIND_SAMPLER, 0, GpuSamp::MAGFILTER, GpuTexFilter::POINT));
    // The block has to enter the model first, because the parameter stores the index that
    // AddSamplerBlock returns.
    kModel.AddParameter(Object("sBase", GpuEffectType::SAMPLER2D, {kModel.AddSamplerBlock(kBlock)}));
    const uint32_t uiVertex = AddShader(kModel, s_pcShaders, "vs", "vs_3_0");
    const uint32_t uiPixel = AddShader(kModel, s_pcShaders, "ps", "ps_3_0");
    std::vector<std::unique_ptr<GpuEffectPass>> kPasses;
    kPasses.push_back(Pass("p0", {State(GpuEffectState::KIND_RENDER, 0, GpuRS::ZENABLE, 0),
                                  State(GpuEffectState::KIND_RENDER, 0, GpuRS::CULLMODE, 1),
                                  ShaderState(GpuEffectState::KIND_VERTEX_SHADER, uiVertex),
                                  ShaderState(GpuEffectState::KIND_PIXEL_SHADER, uiPixel)}));
    AddTechnique(kModel, "tDraw", std::move(kPasses));
    std::string kErrors;
    m_pEffect = GpuEffectRuntime::Create(m_pDevice, std::move(pModel), kErrors);
    ASSERT_NE(m_pEffect, nullptr) << kErrors;
    const GpuEffectHandle hTechnique = m_pEffect->GetTechniqueByName("tDraw");
    ASSERT_EQ(m_pEffect->ValidateTechnique(hTechnique), GpuErr::OK);

    // Two texels: the left half of the quad samples the first, the right half the second.
    const uint32_t auiTexels[2] = {0xFFC86432, 0xFF3264C8};
    m_pEffect->SetTexture(m_pEffect->GetParameterByName(nullptr, "tBase"), Texture(2, 1, {auiTexels[0], auiTexels[1]}));
    const GpuEffectHandle hTint = m_pEffect->GetParameterByName(nullptr, "cTint");
    // A black tint is in place when the pass begins, so the colours checked at the end can come
    // only from the CommitChanges inside the pass.
    const float afBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    m_pEffect->SetVector(hTint, afBlack);
    m_pDevice->SetVertexDeclaration(Declaration({{0, 0, GpuDeclType::FLOAT2, 0, GpuDeclUsage::POSITION, 0},
                                                 {0, 8, GpuDeclType::FLOAT2, 0, GpuDeclUsage::TEXCOORD, 0}}));
    // Screen corners (-0.5, -0.5) and (width - 0.5, height - 0.5): the pixel
    // edges, so every pixel centre lies inside the quad.
    const float fLeft = -1.0f - 1.0f / WIDTH, fRight = 1.0f - 1.0f / WIDTH;
    // One pixel spans 2 / HEIGHT in clip space, so 1 / HEIGHT is half a pixel. The sign is
    // opposite to that of x because clip space y runs upwards while screen rows run downwards.
    const float fTop = 1.0f + 1.0f / HEIGHT, fBottom = -1.0f + 1.0f / HEIGHT;
    const QuadVertex akQuad[4] = {{fLeft, fTop, 0, 0}, {fRight, fTop, 1, 0}, {fLeft, fBottom, 0, 1},
                                  {fRight, fBottom, 1, 1}};
    // Grey matches neither expected colour, so a pixel the quad leaves out fails the comparison.
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF808080, 1.0f, 0);

    ASSERT_EQ(m_pEffect->SetTechnique(hTechnique), GpuErr::OK);
    uint32_t uiPasses = 0;
    ASSERT_EQ(m_pEffect->Begin(&uiPasses, 7), GpuErr::OK);
    ASSERT_EQ(uiPasses, 1u);
    ASSERT_EQ(m_pEffect->BeginPass(0), GpuErr::OK);
    const float afTint[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    // Inside a pass a new value has to be followed by CommitChanges before the draw, or the draw
    // would still use the black tint.
    m_pEffect->SetVector(hTint, afTint);
    ASSERT_EQ(m_pEffect->CommitChanges(), GpuErr::OK);
    ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, akQuad, sizeof(QuadVertex)), GpuErr::OK);
    m_pDevice->EndScene();
    m_pEffect->EndPass();
    m_pEffect->End();

    const std::vector<uint32_t> kPixels = BackBufferPixels();
    // Takes the outer columns and the two on either side of the middle, where a shift by half a
    // pixel or a blend of texels would show first.
    for (uint32_t x : {0u, WIDTH / 2 - 1, WIDTH / 2, WIDTH - 1})
        for (uint32_t y : {0u, HEIGHT - 1})
        {
            const uint32_t uiTexel = auiTexels[x < WIDTH / 2 ? 0 : 1];
            // For the left texel, red 0xC8 is 200 and times 0.5 gives 100, green 0x64 stays at
            // 100, and blue 0x32 is 50 and times 0.25 gives 12.5. The tolerance of 2 leaves room
            // for rounding.
            const uint32_t uiExpected = Rgb(((uiTexel >> 16) & 0xFF) / 255.0 * afTint[0],
                                            ((uiTexel >> 8) & 0xFF) / 255.0 * afTint[1],
                                            (uiTexel & 0xFF) / 255.0 * afTint[2]);
            EXPECT_TRUE(Near(kPixels[y * WIDTH + x], uiExpected, 2)) << x << ", " << y;
        }
}

// Validation links each pass's pair: stage interfaces whose types differ, or a
// shader of one stage beside the fixed function, do not draw here.
TEST_F(GpuEffectRuntimeGLTest, ValidationLinksEachPassOnTheDevice)
{
    // Reads a float4 from TEXCOORD0 where vs writes a float2, so the semantic matches but the type
    // does not.
    const char* pcOther = R"(
float4 ps2(float4 uv : TEXCOORD0) : COLOR0
{
    return uv;
}
)";
    auto pModel = std::make_unique<GpuEffectModel>();
    GpuEffectModel& kModel = *pModel;
    kModel.AddParameter(Numeric("cTint", GpuEffectClass::VECTOR, GpuEffectType::FLOAT, 1, 4));
    // Nothing is drawn in this test, so the sampler's block can stay empty.
    kModel.AddParameter(Object("sBase", GpuEffectType::SAMPLER2D, {kModel.AddSamplerBlock({})}));
    const uint32_t uiVertex = AddShader(kModel, s_pcShaders, "vs", "vs_3_0");
    const uint32_t uiPixel = AddShader(kModel, s_pcShaders, "ps", "ps_3_0");
    const uint32_t uiOther = AddShader(kModel, pcOther, "ps2", "ps_3_0");
    struct Case
    {
        const char* pcName;
        uint32_t uiVertex;
        uint32_t uiPixel;
        bool bValid;
    };
    // In the table this means that the pass gets no state at all for the stage, not a state with a
    // null shader.
    const uint32_t NONE = GpuEffectState::NO_SHADER;
    const Case akCases[] = {{"pair", uiVertex, uiPixel, true},
                            {"unmet", uiVertex, uiOther, false},
                            {"vertexonly", uiVertex, NONE, false},
                            {"fixed", NONE, NONE, true}};
    for (const Case& k : akCases)
    {
        std::vector<GpuEffectState> kStates;
        if (k.uiVertex != NONE)
            kStates.push_back(ShaderState(GpuEffectState::KIND_VERTEX_SHADER, k.uiVertex));
        if (k.uiPixel != NONE)
            kStates.push_back(ShaderState(GpuEffectState::KIND_PIXEL_SHADER, k.uiPixel));
        std::vector<std::unique_ptr<GpuEffectPass>> kPasses;
        kPasses.push_back(Pass("p0", std::move(kStates)));
        AddTechnique(kModel, k.pcName, std::move(kPasses));
    }
    std::string kErrors;
    // Create has to accept the model although two of its techniques cannot link; that verdict is
    // expected from ValidateTechnique for each technique by itself.
    m_pEffect = GpuEffectRuntime::Create(m_pDevice, std::move(pModel), kErrors);
    ASSERT_NE(m_pEffect, nullptr) << kErrors;
    for (const Case& k : akCases)
        EXPECT_EQ(!GpuFailed(m_pEffect->ValidateTechnique(m_pEffect->GetTechniqueByName(k.pcName))), k.bValid)
            << k.pcName;
}

// Constants the vertex stage reads from the far end of a long array and
// from a float packed right behind another float reach the draw.
TEST_F(GpuEffectRuntimeGLTest, FarAndPackedConstantsReachTheProgram)
{
    // Each input gets a colour channel of its own. vFar[0].y stays zero in the test and only makes
    // the shader read both ends of the array, so blue shows element 299 alone.
    const char* pcSource = R"(
float fFirst;
float fSecond;
float4 vFar[300];
struct VOut
{
    float4 pos : POSITION;
    float4 col : COLOR0;
};
VOut vs(float2 pos : POSITION)
{
    VOut o;
    o.pos = float4(pos, 0.5, 1.0);
    o.col = float4(fFirst, fSecond, vFar[299].x + vFar[0].y, 1.0);
    return o;
}
float4 ps(float4 col : COLOR0) : COLOR0
{
    return col;
}
)";
    auto pModel = std::make_unique<GpuEffectModel>();
    GpuEffectModel& kModel = *pModel;
    kModel.AddParameter(Numeric("fFirst", GpuEffectClass::SCALAR, GpuEffectType::FLOAT, 1, 1));
    kModel.AddParameter(Numeric("fSecond", GpuEffectClass::SCALAR, GpuEffectType::FLOAT, 1, 1));
    auto pFar = Numeric("vFar", GpuEffectClass::VECTOR, GpuEffectType::FLOAT, 1, 4);
    // The element count must be set before the parameter is moved into the model.
    pFar->uiElements = 300;
    kModel.AddParameter(std::move(pFar));
    const uint32_t uiVertex = AddShader(kModel, pcSource, "vs", "vs_3_0");
    const uint32_t uiPixel = AddShader(kModel, pcSource, "ps", "ps_3_0");
    std::vector<std::unique_ptr<GpuEffectPass>> kPasses;
    kPasses.push_back(Pass("p0", {State(GpuEffectState::KIND_RENDER, 0, GpuRS::ZENABLE, 0),
                                  State(GpuEffectState::KIND_RENDER, 0, GpuRS::CULLMODE, 1),
                                  ShaderState(GpuEffectState::KIND_VERTEX_SHADER, uiVertex),
                                  ShaderState(GpuEffectState::KIND_PIXEL_SHADER, uiPixel)}));
    AddTechnique(kModel, "tDraw", std::move(kPasses));
    std::string kErrors;
    m_pEffect = GpuEffectRuntime::Create(m_pDevice, std::move(pModel), kErrors);
    ASSERT_NE(m_pEffect, nullptr) << kErrors;
    const GpuEffectHandle hTechnique = m_pEffect->GetTechniqueByName("tDraw");
    ASSERT_EQ(m_pEffect->ValidateTechnique(hTechnique), GpuErr::OK);
    m_pEffect->SetFloat(m_pEffect->GetParameterByName(nullptr, "fFirst"), 0.25f);
    m_pEffect->SetFloat(m_pEffect->GetParameterByName(nullptr, "fSecond"), 0.5f);
    std::vector<float> kFar(300 * 4, 0.0f);
    // Elements are four floats each, so index 299 * 4 = 1196 is the x of the last one.
    kFar[299 * 4] = 0.75f;
    m_pEffect->SetVectorArray(m_pEffect->GetParameterByName(nullptr, "vFar"), kFar.data(), 300);
    m_pDevice->SetVertexDeclaration(Declaration({{0, 0, GpuDeclType::FLOAT2, 0, GpuDeclUsage::POSITION, 0}}));
    // Only the centre pixel is read back, so plain clip space corners do without the half-pixel
    // shift. Two floats per vertex give the stride passed to the draw.
    const float akQuad[8] = {-1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f};
    // Black leaves 0 in each colour channel, so a draw that does not arrive fails all three
    // checks.
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(m_pEffect->SetTechnique(hTechnique), GpuErr::OK);
    uint32_t uiPasses = 0;
    ASSERT_EQ(m_pEffect->Begin(&uiPasses, 7), GpuErr::OK);
    ASSERT_EQ(m_pEffect->BeginPass(0), GpuErr::OK);
    ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, akQuad, 2 * sizeof(float)), GpuErr::OK);
    m_pDevice->EndScene();
    m_pEffect->EndPass();
    m_pEffect->End();
    const std::vector<uint32_t> kPixels = BackBufferPixels();
    // Red: the first float (register 0); green: the float packed behind it,
    // whose register follows the block's 301; blue: the array's last element
    // (register 300).
    const uint32_t uiCentre = kPixels[(HEIGHT / 2) * WIDTH + WIDTH / 2];
    // The stored values are 0.25 * 255 = 63.75, 0.5 * 255 = 127.5 and 0.75 * 255 = 191.25, which
    // gives 64, 128 and 191 within the tolerance. Three different values also reveal swapped
    // constants.
    EXPECT_NEAR(int((uiCentre >> 16) & 0xFF), 64, 2) << std::hex << uiCentre;
    EXPECT_NEAR(int((uiCentre >> 8) & 0xFF), 128, 2) << std::hex << uiCentre;
    EXPECT_NEAR(int(uiCentre & 0xFF), 191, 2) << std::hex << uiCentre;
}
