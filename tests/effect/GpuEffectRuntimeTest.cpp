/*
 * Drives the effect runtime on a recording device and checks which calls a pass makes, with which
 * values and when. The fixture's Create builds a model with two techniques, hands it to the
 * runtime and reads the compiled shaders back, so that expected register numbers come from the
 * shader tables. With a RecordingStateManager in place the tests read its lines; without one they
 * ask the device for its state. Calls run in the order Begin, BeginPass, CommitChanges after a
 * change, EndPass, End.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuTypes.h"
#include "tests/effect/GpuEffectRuntimeFixture.h"

using namespace EffectBuild;

namespace
{
// mCol and mRow differ only in their packing, which the matrix test relies on. The vertex entry
// does not read cTint, and neither entry reads fUnused; the tests for changed constants and for
// parameter use depend on both facts.
const char* s_pcShaders = R"(
float4x4 mCol;
row_major float4x4 mRow;
float4 cTint;
float fUnused;
sampler2D sBase : register(s2);
struct VOut
{
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};
VOut vs(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = mul(mul(pos, mCol), mRow);
    o.uv = uv;
    return o;
}
float4 ps(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(sBase, uv) * cTint;
}
)";

class GpuEffectRuntimeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GpuCaps kCaps;
        kCaps.DeviceType = GpuDevType::HAL;
        // Four stages and four textures make 0 to 3 the valid indices. The table of the validation
        // test is built around this limit.
        kCaps.MaxTextureBlendStages = 4;
        kCaps.MaxSimultaneousTextures = 4;
        kCaps.VertexShaderVersion = GpuVertexShaderVersion(3, 0);
        kCaps.PixelShaderVersion = GpuPixelShaderVersion(3, 0);
        GpuPresentParams kParams;
        kParams.BackBufferWidth = 16;
        kParams.BackBufferHeight = 16;
        kParams.BackBufferFormat = GpuFmt::X8R8G8B8;
        kParams.Windowed = true;
        m_pDevice = new GpuRecordingDevice(nullptr, kCaps, kParams, GpuCreate::HARDWARE_VERTEXPROCESSING);
        ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &m_pTexture), GpuErr::OK);
    }
    void TearDown() override
    {
        // The device goes last, since the effect and the texture were created on it. The checks
        // cover a test that stopped before either of them existed.
        if (m_pEffect)
            m_pEffect->Release();
        if (m_pTexture)
            m_pTexture->Release();
        m_pDevice->Release();
    }

    // Technique "tDraw": one pass with literal and parameter states and both
    // shaders; "tFixed": a fixed-function pass naming texture stage uiStage
    // and sampler uiSampler.
    void Create(uint32_t uiStage = 0, uint32_t uiSampler = 0)
    {
        auto pModel = std::make_unique<GpuEffectModel>();
        GpuEffectModel& kModel = *pModel;
        kModel.AddParameter(Numeric("mCol", GpuEffectClass::MATRIX_COLUMNS, GpuEffectType::FLOAT, 4, 4));
        kModel.AddParameter(Numeric("mRow", GpuEffectClass::MATRIX_ROWS, GpuEffectType::FLOAT, 4, 4));
        kModel.AddParameter(Numeric("cTint", GpuEffectClass::VECTOR, GpuEffectType::FLOAT, 1, 4));
        // The initial word 77 is what the ALPHAREF state sends until a test sets iRef.
        kModel.AddParameter(Numeric("iRef", GpuEffectClass::SCALAR, GpuEffectType::INT, 1, 1, {77}));
        kModel.AddParameter(Numeric("fUnused", GpuEffectClass::SCALAR, GpuEffectType::FLOAT, 1, 1));
        kModel.AddParameter(Object("tBase", GpuEffectType::TEXTURE2D));
        GpuEffectSamplerBlock kBlock;
        // Ties sBase to tBase by name. This link is how a texture set on tBase reaches the
        // register of sBase, and why tBase counts as used by tDraw.
        kBlock.kStates.push_back(StateOf(GpuEffectState::KIND_SAMPLER_TEXTURE, 0, 0, "tBase"));
        kBlock.kStates.push_back(State(GpuEffectState::KIND_SAMPLER, 0, GpuSamp::MINFILTER, 2));
        kBlock.kStates.push_back(State(GpuEffectState::KIND_SAMPLER, 0, GpuSamp::ADDRESSU, 3));
        kModel.AddParameter(Object("sBase", GpuEffectType::SAMPLER2D, {kModel.AddSamplerBlock(kBlock)}));
        const uint32_t uiVertex = AddShader(kModel, s_pcShaders, "vs", "vs_3_0");
        const uint32_t uiPixel = AddShader(kModel, s_pcShaders, "ps", "ps_3_0");

        std::vector<std::unique_ptr<GpuEffectPass>> kDraw;
        // Mixes the ways a state gets its value: literal words, a parameter by name and a shader
        // index.
        kDraw.push_back(Pass("p0", {State(GpuEffectState::KIND_RENDER, 0, GpuRS::ZENABLE, 0),
                                    StateOf(GpuEffectState::KIND_RENDER, 0, GpuRS::ALPHAREF, "iRef"),
                                    State(GpuEffectState::KIND_TEXTURE_STAGE, 1, GpuTSS::COLOROP, 4),
                                    ShaderState(GpuEffectState::KIND_VERTEX_SHADER, uiVertex),
                                    ShaderState(GpuEffectState::KIND_PIXEL_SHADER, uiPixel)}));
        AddTechnique(kModel, "tDraw", std::move(kDraw));
        std::vector<std::unique_ptr<GpuEffectPass>> kFixed;
        // The caller's two numbers reach this technique only, so tDraw stays valid whatever is
        // passed in.
        kFixed.push_back(Pass("p0", {State(GpuEffectState::KIND_TEXTURE_STAGE, uiStage, GpuTSS::COLOROP, 4),
                                     StateOf(GpuEffectState::KIND_TEXTURE, uiSampler, 0, "tBase")}));
        AddTechnique(kModel, "tFixed", std::move(kFixed));

        std::string kErrors;
        m_pEffect = GpuEffectRuntime::Create(m_pDevice, std::move(pModel), kErrors);
        ASSERT_NE(m_pEffect, nullptr) << kErrors;
        m_pEffect->SetTexture(m_pEffect->GetParameterByName(nullptr, "tBase"), m_pTexture);
        // The indices from AddShader are still good after the model has moved into the runtime,
        // because BlobOf looks them up in the runtime's own model.
        m_pVertex = BlobOf(uiVertex);
        m_pPixel = BlobOf(uiPixel);
    }
    // The blobs live in a deque because adding at its end leaves pointers to earlier elements
    // valid. m_pVertex has to survive the call that makes m_pPixel, which a growing vector would
    // not guarantee.
    const GpuShaderBlob* BlobOf(uint32_t uiShader)
    {
        m_kBlobs.emplace_back();
        const std::vector<uint8_t>& kCode = m_pEffect->Model().Shaders()[uiShader].kCode;
        EXPECT_TRUE(GpuShaderBlobRead(kCode.data(), kCode.size(), m_kBlobs.back()));
        return &m_kBlobs.back();
    }
    GpuEffectHandle Param(const char* pcName) { return m_pEffect->GetParameterByName(nullptr, pcName); }
    // The device's state-setting lines (creations and getters aside).
    std::vector<std::string> DeviceSets()
    {
        std::vector<std::string> kSets;
        for (const std::string& k : m_pDevice->GetLog().GetLines())
            if (k.compare(0, 3, "Set") == 0)
                kSets.push_back(k);
        return kSets;
    }
    // Builds the same text as RecordingStateManager::Floats, so the separators and the %g format
    // must stay alike in both. kValues lists whole registers, four floats each.
    static std::string Registers(const char* pcSet, uint32_t uiStart, const std::vector<float>& kValues)
    {
        std::string k = std::string(pcSet) + "(" + std::to_string(uiStart) + ":";
        for (float f : kValues)
        {
            char ac[32];
            snprintf(ac, sizeof(ac), " %g", f);
            k += ac;
        }
        return k + ")";
    }

    GpuRecordingDevice* m_pDevice = nullptr;
    GpuTexture* m_pTexture = nullptr;
    GpuEffectRuntime* m_pEffect = nullptr;
    std::deque<GpuShaderBlob> m_kBlobs;
    const GpuShaderBlob* m_pVertex = nullptr;
    const GpuShaderBlob* m_pPixel = nullptr;
};
} // namespace

TEST_F(GpuEffectRuntimeTest, PassSendsEveryStateOnceThroughTheManager)
{
    Create();
    RecordingStateManager kManager;
    ASSERT_EQ(m_pEffect->SetStateManager(&kManager), GpuErr::OK);
    EXPECT_EQ(kManager.m_uiRefs, 2u);
    const float afTint[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    m_pEffect->SetVector(Param("cTint"), afTint);
    // Empties the log so that calls made while the effect was set up do not count against the
    // pass.
    m_pDevice->GetLog().Clear();

    uint32_t uiPasses = 0;
    // No technique has been set, and the expected lines are those of tDraw, so Begin has to start
    // with the first technique of the model.
    ASSERT_EQ(m_pEffect->Begin(&uiPasses, 7), GpuErr::OK);
    EXPECT_EQ(uiPasses, 1u);
    ASSERT_EQ(m_pEffect->BeginPass(0), GpuErr::OK);
    const GpuShaderSampler& kSampler = m_pPixel->kSamplers.at(0);
    // Guards the register taken from the first sampler entry: if the shader had others, the
    // expected texture lines could describe the wrong one.
    ASSERT_EQ(kSampler.kName, "sBase");
    const GpuShaderConstant* pTint = m_pPixel->FindConstant("cTint");
    ASSERT_NE(pTint, nullptr);
    const std::string kSamplerText = std::to_string(kSampler.uiRegister);
    // Render state 7 is ZENABLE with its literal 0, and 24 is ALPHAREF with the 77 from iRef.
    // Sampler states 6 and 1 are MINFILTER and ADDRESSU from the block of sBase, sent to the
    // register the compiled shader gives that sampler.
    const std::vector<std::string> kExpected = {
        "SetRenderState(7, 0)",
        "SetRenderState(24, 77)",
        "SetTextureStageState(1, 1, 4)",
        "SetVertexShader(vs)",
        "SetPixelShader(ps)",
        "SetTexture(" + kSamplerText + ", texture)",
        "SetSamplerState(" + kSamplerText + ", 6, 2)",
        "SetSamplerState(" + kSamplerText + ", 1, 3)",
        Registers("PSF", pTint->uiRegister, {0.5f, 0.25f, 1.0f, 0.75f}),
    };
    // Counts each line and does not compare the whole list, so the order is free and other lines,
    // such as the matrices, may appear, while a state sent twice fails.
    for (const std::string& kLine : kExpected)
        EXPECT_EQ(std::count(kManager.m_kLines.begin(), kManager.m_kLines.end(), kLine), 1) << kLine;
    EXPECT_EQ(kManager.m_kTextures.at(0), m_pTexture);
    // Nothing but the manager hears of the pass.
    EXPECT_TRUE(DeviceSets().empty()) << DeviceSets().front();

    // Only what changed goes out again.
    kManager.m_kLines.clear();
    // Nothing has changed since BeginPass, so this commit has to stay silent.
    ASSERT_EQ(m_pEffect->CommitChanges(), GpuErr::OK);
    EXPECT_TRUE(kManager.m_kLines.empty());
    const float afOther[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    m_pEffect->SetVector(Param("cTint"), afOther);
    m_pEffect->SetInt(Param("iRef"), 9);
    ASSERT_EQ(m_pEffect->CommitChanges(), GpuErr::OK);
    // The vertex program does not read the tint, so only the pixel program's
    // registers and the state that names the integer go out.
    const std::vector<std::string> kChanged = {"SetRenderState(24, 9)",
                                               Registers("PSF", pTint->uiRegister, {1.0f, 0.0f, 0.0f, 1.0f})};
    // Here the whole list must match, order included: the render state goes out before the
    // constants although the vector was set before the integer.
    EXPECT_EQ(kManager.m_kLines, kChanged);

    kManager.m_kLines.clear();
    EXPECT_EQ(m_pEffect->EndPass(), GpuErr::OK);
    EXPECT_EQ(m_pEffect->End(), GpuErr::OK);
    EXPECT_TRUE(kManager.m_kLines.empty());
    EXPECT_TRUE(DeviceSets().empty());
    // The manager is a local while the effect lives until TearDown, so it has to be taken off
    // here. The count falling back to 1 shows that the effect gave up its reference.
    EXPECT_EQ(m_pEffect->SetStateManager(nullptr), GpuErr::OK);
    EXPECT_EQ(kManager.m_uiRefs, 1u);
}

TEST_F(GpuEffectRuntimeTest, MatricesFillTheirRegistersByColumnOrByRow)
{
    Create();
    RecordingStateManager kManager;
    m_pEffect->SetStateManager(&kManager);
    // Element (r, c) is 10 r + c.
    float afMatrix[16];
    // k / 4 is the row and k % 4 the column, so index 6 lies in row 1, column 2 and holds 12. As
    // no two elements are equal, a transposed matrix cannot pass.
    for (int k = 0; k < 16; ++k)
        afMatrix[k] = float(10 * (k / 4) + k % 4);
    // Both parameters get the same array, so a difference in the registers can come only from the
    // packing.
    m_pEffect->SetMatrix(Param("mCol"), afMatrix);
    m_pEffect->SetMatrix(Param("mRow"), afMatrix);
    uint32_t uiPasses = 0;
    m_pEffect->Begin(&uiPasses, 7);
    m_pEffect->BeginPass(0);

    const GpuShaderConstant* pCol = m_pVertex->FindConstant("mCol");
    const GpuShaderConstant* pRow = m_pVertex->FindConstant("mRow");
    ASSERT_TRUE(pCol && pRow);
    // Checks the packing the compiler chose first, because the register contents expected below
    // follow from it.
    ASSERT_EQ(pCol->uiClass, GpuShaderConstant::CLASS_MATRIX_COLUMNS);
    ASSERT_EQ(pRow->uiClass, GpuShaderConstant::CLASS_MATRIX_ROWS);
    // One HLSL column per register, and one row per register.
    const std::string kColumns =
        Registers("VSF", pCol->uiRegister, {0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32, 3, 13, 23, 33});
    const std::string kRows =
        Registers("VSF", pRow->uiRegister, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33});
    // All sixteen values stand in one line, so each matrix is expected as a single call over four
    // registers.
    EXPECT_EQ(std::count(kManager.m_kLines.begin(), kManager.m_kLines.end(), kColumns), 1);
    EXPECT_EQ(std::count(kManager.m_kLines.begin(), kManager.m_kLines.end(), kRows), 1);
    m_pEffect->EndPass();
    m_pEffect->End();
    m_pEffect->SetStateManager(nullptr);
}

TEST_F(GpuEffectRuntimeTest, ParametersAreUsedWhenAPassReadsOrNamesThem)
{
    Create();
    const GpuEffectHandle hDraw = m_pEffect->GetTechniqueByName("tDraw");
    const GpuEffectHandle hFixed = m_pEffect->GetTechniqueByName("tFixed");
    struct Case
    {
        const char* pcName;
        GpuEffectHandle hTechnique;
        bool bUsed;
    };
    // tBase counts for tDraw although no state of the pass names it: the pixel shader reads sBase,
    // whose block names tBase. In tFixed a texture state names it directly. fUnused is declared in
    // the HLSL, but a declaration alone is not a use.
    const Case akCases[] = {
        {"mCol", hDraw, true},       {"cTint", hDraw, true},   {"iRef", hDraw, true},
        {"sBase", hDraw, true},      {"tBase", hDraw, true},   {"fUnused", hDraw, false},
        {"mCol", hFixed, false},     {"sBase", hFixed, false}, {"tBase", hFixed, true},
        {"fUnused", hFixed, false},
    };
    for (const Case& k : akCases)
        EXPECT_EQ(m_pEffect->IsParameterUsed(Param(k.pcName), k.hTechnique), k.bUsed) << k.pcName;
}

TEST_F(GpuEffectRuntimeTest, ValidationKeepsStagesAndSamplersWithinTheCaps)
{
    struct Case
    {
        uint32_t uiStage;
        uint32_t uiSampler;
        bool bValid;
    };
    // {3, 3} is the highest pair the caps allow. The other rows put one index at or past the limit
    // of 4 and leave the other at 0, so each limit is tested by itself.
    const Case akCases[] = {{3, 3, true}, {4, 0, false}, {0, 4, false}, {0, 7, false}};
    for (const Case& k : akCases)
    {
        // m_pVertex and m_pPixel point into this deque, so they must not be used again until
        // Create has set them anew.
        m_kBlobs.clear();
            if (m_pEffect)
            m_pEffect->Release();
        // Cleared at once, so that the member does not hold a released effect while the next one
        // is built.
        m_pEffect = nullptr;
        Create(k.uiStage, k.uiSampler);
        EXPECT_EQ(!GpuFailed(m_pEffect->ValidateTechnique(m_pEffect->GetTechniqueByName("tFixed"))), k.bValid)
            << k.uiStage << " " << k.uiSampler;
        // Has to hold in each round, which shows that a technique out of range does not spoil its
        // neighbour in the same effect.
        EXPECT_EQ(m_pEffect->ValidateTechnique(m_pEffect->GetTechniqueByName("tDraw")), GpuErr::OK);
    }
    EXPECT_EQ(m_pEffect->ValidateTechnique(nullptr), GpuErr::INVALIDCALL);
}

TEST_F(GpuEffectRuntimeTest, BeginWithoutFlagsPutsTheTouchedStatesBack)
{
    Create();
    // These values differ from the 0 and 77 the pass sends, so both the change and the return can
    // be seen.
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 1);
    m_pDevice->SetRenderState(GpuRS::ALPHAREF, 5);
    ASSERT_EQ(m_pEffect->SetTechnique(m_pEffect->GetTechniqueByName("tDraw")), GpuErr::OK);
    uint32_t uiPasses = 0;
    ASSERT_EQ(m_pEffect->Begin(&uiPasses, 0), GpuErr::OK);
    ASSERT_EQ(m_pEffect->BeginPass(0), GpuErr::OK);
    // Without a manager the states reach the device.
    EXPECT_EQ(m_pDevice->GetRenderStateValue(GpuRS::ZENABLE), 0u);
    EXPECT_EQ(m_pDevice->GetRenderStateValue(GpuRS::ALPHAREF), 77u);
    const uint32_t uiRegister = m_pPixel->kSamplers.at(0).uiRegister;
    EXPECT_EQ(m_pDevice->GetBoundTexture(uiRegister), m_pTexture);
    m_pEffect->EndPass();
    ASSERT_EQ(m_pEffect->End(), GpuErr::OK);
    EXPECT_EQ(m_pDevice->GetRenderStateValue(GpuRS::ZENABLE), 1u);
    EXPECT_EQ(m_pDevice->GetRenderStateValue(GpuRS::ALPHAREF), 5u);
    // Nothing was bound to this register before Begin, so putting the state back means unbinding
    // the texture.
    EXPECT_EQ(m_pDevice->GetBoundTexture(uiRegister), nullptr);

    // With the do-not-save flag the pass's states stay.
    m_pEffect->Begin(&uiPasses, GpuEffectBegin::DONOTSAVESTATE);
    m_pEffect->BeginPass(0);
    m_pEffect->EndPass();
    m_pEffect->End();
    // End of the first run had put ZENABLE back to 1, so a 0 here can come only from the second
    // run.
    EXPECT_EQ(m_pDevice->GetRenderStateValue(GpuRS::ZENABLE), 0u);
    EXPECT_EQ(m_pDevice->GetBoundTexture(uiRegister), m_pTexture);
}

TEST_F(GpuEffectRuntimeTest, PassesRunOnlyInsideBeginAndEnd)
{
    Create();
    // Begin has not been called yet, so each of these three calls must be refused.
    EXPECT_EQ(m_pEffect->BeginPass(0), GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pEffect->CommitChanges(), GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pEffect->End(), GpuErr::INVALIDCALL);
    uint32_t uiPasses = 0;
    ASSERT_EQ(m_pEffect->Begin(&uiPasses, 7), GpuErr::OK);
    // tDraw has one pass, so index 1 lies just past the end. The refusal must not close the Begin,
    // as the End below still has to succeed.
    EXPECT_EQ(m_pEffect->BeginPass(1), GpuErr::INVALIDCALL);
    // The handle itself is good; the call is refused because it comes between Begin and End.
    EXPECT_EQ(m_pEffect->SetTechnique(m_pEffect->GetTechniqueByName("tFixed")), GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pEffect->End(), GpuErr::OK);
    // The effect is outside Begin and End again, so the reason is now the handle: the address of a
    // local is no technique of this effect.
    EXPECT_EQ(m_pEffect->SetTechnique(&uiPasses), GpuErr::INVALIDCALL);
}

// A light or material is set whole: a changed part sends it again with the
// pass's other parts.
TEST_F(GpuEffectRuntimeTest, LightsAndMaterialsGoOutWhole)
{
    auto pModel = std::make_unique<GpuEffectModel>();
    GpuEffectModel& kModel = *pModel;
    kModel.AddParameter(Numeric("cLight", GpuEffectClass::VECTOR, GpuEffectType::FLOAT, 1, 4,
                                {FloatWord(0.5f), 0, 0, FloatWord(1.0f)}));
    kModel.AddParameter(Numeric("fPower", GpuEffectClass::SCALAR, GpuEffectType::FLOAT, 1, 1, {FloatWord(8.0f)}));
    GpuEffectState kRange = State(GpuEffectState::KIND_LIGHT, 2, GpuEffectState::LIGHT_RANGE, FloatWord(40.0f));
    // Marks the words as float bits. LIGHT_TYPE below holds a plain integer and goes without the
    // mark.
    kRange.bFloat = true;
    GpuEffectState kDiffuse = State(GpuEffectState::KIND_MATERIAL, 0, GpuEffectState::MATERIAL_DIFFUSE, 0);
    kDiffuse.kWords = {FloatWord(0.25f), 0, 0, FloatWord(1.0f)};
    kDiffuse.bFloat = true;
    std::vector<std::unique_ptr<GpuEffectPass>> kPasses;
    // The light's type, diffuse colour and range come from separate states, two of them literal
    // and one a parameter. They share the index 2 and so have to end up in one SetLight call.
    kPasses.push_back(Pass("p0", {State(GpuEffectState::KIND_LIGHT, 2, GpuEffectState::LIGHT_TYPE, 3),
                                  StateOf(GpuEffectState::KIND_LIGHT, 2, GpuEffectState::LIGHT_DIFFUSE, "cLight"),
                                  kRange, State(GpuEffectState::KIND_LIGHT_ENABLE, 2, 0, 1), kDiffuse,
                                  StateOf(GpuEffectState::KIND_MATERIAL, 0, GpuEffectState::MATERIAL_POWER, "fPower")}));
    AddTechnique(kModel, "tLit", std::move(kPasses));
    std::string kErrors;
    // The model is built here and not by the fixture's Create, so m_pVertex and m_pPixel stay null
    // in this test.
    m_pEffect = GpuEffectRuntime::Create(m_pDevice, std::move(pModel), kErrors);
    ASSERT_NE(m_pEffect, nullptr) << kErrors;
    RecordingStateManager kManager;
    m_pEffect->SetStateManager(&kManager);
    uint32_t uiPasses = 0;
    m_pEffect->Begin(&uiPasses, 7);
    m_pEffect->BeginPass(0);
    // The enable goes out ahead of the light although the pass lists it after the light's states.
    // SetLight(2, 3, 0.5, 40) reads as index, type, the red of cLight and the range.
    const std::vector<std::string> kFirst = {"LightEnable(2, 1)", "SetLight(2, 3, 0.5, 40)", "SetMaterial(0.25, 8)"};
    EXPECT_EQ(kManager.m_kLines, kFirst);

    kManager.m_kLines.clear();
    const float afLight[4] = {0.75f, 0.0f, 0.0f, 1.0f};
    m_pEffect->SetVector(Param("cLight"), afLight);
    m_pEffect->CommitChanges();
    // Type 3 and range 40 did not change but travel with the new colour. The material does not use
    // cLight, so it sends nothing.
    EXPECT_EQ(kManager.m_kLines, std::vector<std::string>{"SetLight(2, 3, 0.75, 40)"});
    kManager.m_kLines.clear();
    m_pEffect->SetFloat(Param("fPower"), 2.0f);
    m_pEffect->CommitChanges();
    EXPECT_EQ(kManager.m_kLines, std::vector<std::string>{"SetMaterial(0.25, 2)"});
    m_pEffect->EndPass();
    m_pEffect->End();
    m_pEffect->SetStateManager(nullptr);
}

// Source text and the stored form of the same effect make device effects
// whose passes send the same states and constants; a cut stored form is
// refused with a reason.
TEST_F(GpuEffectRuntimeTest, EffectsComeFromSourceOrStoredForm)
{
    // tBase is never given a texture, and cTint keeps its initial values, so the lines checked
    // further down depend on this text alone.
    const char* pcSource = R"(
float4 cTint = { 0.5, 0.25, 1.0, 0.75 };
texture tBase;
sampler2D sBase = sampler_state
{
    Texture = <tBase>;
    MinFilter = Linear;
};
float4 vs(float4 p : POSITION) : POSITION { return p; }
float4 ps() : COLOR0 { return tex2D(sBase, float2(0.5, 0.5)) * cTint; }
technique tOne
{
    pass p0
    {
        ZEnable = false;
        VertexShader = compile vs_3_0 vs();
        PixelShader = compile ps_3_0 ps();
    }
}
)";
    std::string kErrors;
    GpuEffectCompiler* pCompiler = nullptr;
    ASSERT_EQ(GpuCreateEffectCompiler(pcSource, strlen(pcSource), nullptr, nullptr, 0, &pCompiler, kErrors),
              GpuErr::OK)
        << kErrors;
    std::vector<uint8_t> kStored;
    ASSERT_TRUE(pCompiler->CompileEffect(0, kStored, kErrors)) << kErrors;
    // The stored bytes are in a vector of the test's own, so the compiler can go before they are
    // used.
    pCompiler->Release();

    // Makes an effect from the bytes, runs its one pass and returns the recorded lines.
    // GpuCreateEffect gets no hint whether the bytes are source or stored form and has to tell
    // them apart itself.
    auto Transcript = [&](const void* pvData, size_t uBytes) {
        GpuEffect* pEffect = nullptr;
        std::string kReasons;
        EXPECT_EQ(GpuCreateEffect(m_pDevice, pvData, uBytes, nullptr, nullptr, 0, &pEffect, kReasons), GpuErr::OK)
            << kReasons;
        RecordingStateManager kManager;
        if (!pEffect)
            return kManager.m_kLines;
        pEffect->SetStateManager(&kManager);
        uint32_t uiPasses = 0;
        pEffect->Begin(&uiPasses, 7);
        pEffect->BeginPass(0);
        pEffect->EndPass();
        pEffect->End();
        // The effect goes before kManager leaves scope, which is why the manager is not taken off
        // by hand here.
        pEffect->Release();
        return kManager.m_kLines;
    };
    const std::vector<std::string> kFromSource = Transcript(pcSource, strlen(pcSource));
    const std::vector<std::string> kFromStored = Transcript(kStored.data(), kStored.size());
    // Two empty transcripts would be equal as well, so the checks that follow look for certain
    // lines in the stored form's list.
    EXPECT_EQ(kFromSource, kFromStored);
    for (const char* pcLine : {"SetRenderState(7, 0)", "SetVertexShader(vs)", "SetPixelShader(ps)"})
        EXPECT_EQ(std::count(kFromStored.begin(), kFromStored.end(), pcLine), 1) << pcLine;
    // Leaves the register number open by comparing only the start and the end of a line. The size
    // check must come before the second compare: for a line shorter than the suffix the
    // subtraction would wrap round to a huge position.
    const auto Starts = [&](const char* pcPrefix, const char* pcSuffix) {
        return std::count_if(kFromStored.begin(), kFromStored.end(), [&](const std::string& k) {
            return k.compare(0, strlen(pcPrefix), pcPrefix) == 0 && k.size() >= strlen(pcSuffix) &&
                   k.compare(k.size() - strlen(pcSuffix), std::string::npos, pcSuffix) == 0;
        });
    };
    EXPECT_EQ(Starts("PSF(", ": 0.5 0.25 1 0.75)"), 1);
    EXPECT_EQ(Starts("SetSamplerState(", ", 6, 2)"), 1);
    // A texture parameter without a texture still has to send its sampler's register, with null,
    // and is not skipped.
    EXPECT_EQ(Starts("SetTexture(", ", null)"), 1);

    GpuEffect* pEffect = nullptr;
    // Cleared so that the last check can be met only by text from the failing call.
    kErrors.clear();
    // Half the bytes keep the beginning of the stored form but lose its end, so the loader has to
    // notice the cut, leave pEffect null and give a reason.
    EXPECT_EQ(GpuCreateEffect(m_pDevice, kStored.data(), kStored.size() / 2, nullptr, nullptr, 0, &pEffect, kErrors),
              GpuErr::INVALIDCALL);
    EXPECT_EQ(pEffect, nullptr);
    EXPECT_FALSE(kErrors.empty());
}
