/*
 * Compiles small HLSL programs and checks what comes out: the GLSL text and the tables of
 * attributes, constants and samplers the blob carries. Most tests go through the local Compile,
 * which chains HlslCompile and GpuShaderBlobRead, so they look at the blob as a reader of the
 * stored bytes sees it. The failure and default entry point tests call HlslCompile directly,
 * because there the message or the raw bytes are the result. No graphics device is needed, and the
 * tests share no state beyond constant source text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/GpuShaderBlob.h"
#include "platform/hlsl/HlslCompiler.h"

namespace
{
// Answers false both when the compiler refuses the source and when its bytes cannot be read back
// as a blob. In the second case kErrors holds only what the compiler left there, so a failed
// ASSERT may print nothing useful.
bool Compile(const char* pcSource, const char* pcTarget, GpuShaderBlob& kBlob, std::string& kErrors)
{
    std::vector<uint8_t> kCode;
    if (!HlslCompile(pcSource, std::strlen(pcSource), "main", pcTarget, kCode, kErrors))
        return false;
    return GpuShaderBlobRead(kCode.data(), kCode.size(), kBlob);
}

// An exact substring search, so the expected GLSL fragments depend on the generator's spacing and
// punctuation. Changing how it prints a declaration breaks these tests even if the meaning stays.
bool Contains(const std::string& kText, const char* pcPart)
{
    return kText.find(pcPart) != std::string::npos;
}

// The vector stands on the left of mul, so each output component is a dot product with one matrix
// column. That is why a column per register is the layout this program needs.
const char* const s_pcTransform = R"(
float4x4 mWVP;
struct VS_IN { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VS_OUT main(VS_IN i)
{
    VS_OUT o;
    o.pos = mul(i.pos, mWVP);
    o.col = i.col;
    o.uv = i.uv;
    return o;
}
)";

TEST(HlslCompiler, VertexProgramKeepsSemanticsAndMatrixRegisters)
{
    GpuShaderBlob kBlob;
    std::string kErrors;
    ASSERT_TRUE(Compile(s_pcTransform, "vs_2_0", kBlob, kErrors)) << kErrors;
    EXPECT_EQ(kBlob.uiStage, GpuShaderBlob::STAGE_VERTEX);
    EXPECT_TRUE(Contains(kBlob.kGlsl, "#version 330")) << kBlob.kGlsl;
    EXPECT_TRUE(Contains(kBlob.kGlsl, "gl_Position = q_Position;")) << kBlob.kGlsl;
    // Varyings are named after semantic and index. The pixel program test expects "in vec4
    // v_COLOR0;" and "in vec2 v_TEXCOORD0;" with the same names and types, since GLSL 330 matches
    // the outputs and inputs of two stages by name.
    EXPECT_TRUE(Contains(kBlob.kGlsl, "out vec4 v_COLOR0;")) << kBlob.kGlsl;
    EXPECT_TRUE(Contains(kBlob.kGlsl, "out vec2 v_TEXCOORD0;")) << kBlob.kGlsl;
    EXPECT_TRUE(Contains(kBlob.kGlsl, "uniform QVertexConstants")) << kBlob.kGlsl;

    ASSERT_EQ(kBlob.kAttributes.size(), 3u);
    const char* apcSemantics[] = {"POSITION", "COLOR", "TEXCOORD"};
    // Attributes come in the order of the input struct, and the location is that position:
    // POSITION 0, COLOR 1, TEXCOORD 2. The digit in COLOR0 is split off into uiIndex, so the
    // semantic itself is stored without it.
    for (size_t u = 0; u < 3; ++u)
    {
        EXPECT_EQ(kBlob.kAttributes[u].kSemantic, apcSemantics[u]);
        EXPECT_EQ(kBlob.kAttributes[u].uiIndex, 0u);
        EXPECT_EQ(kBlob.kAttributes[u].uiLocation, u);
    }

    // A 4x4 matrix takes four whole registers from c0, one column of the
    // HLSL matrix in each (the DX9 default packing).
    const GpuShaderConstant* pMatrix = kBlob.FindConstant("mWVP");
    // Fatal, because the checks below dereference the pointer.
    ASSERT_TRUE(pMatrix);
    EXPECT_EQ(pMatrix->uiSet, GpuShaderConstant::SET_FLOAT4);
    EXPECT_EQ(pMatrix->uiRegister, 0u);
    EXPECT_EQ(pMatrix->uiRegisterCount, 4u);
    EXPECT_EQ(pMatrix->uiBytesPerRegister, 16u);
    EXPECT_EQ(pMatrix->uiOffset, 0u);
    EXPECT_EQ(pMatrix->uiClass, GpuShaderConstant::CLASS_MATRIX_COLUMNS);
    // The matrix is the only constant, so the block ends with it: 4 registers of 16 bytes make 64.
    EXPECT_EQ(kBlob.uiBlockSize, 64u);
    // Column-major registers reach GL as rows of the block.
    EXPECT_TRUE(Contains(kBlob.kGlsl, "row_major")) << kBlob.kGlsl;
}

TEST(HlslCompiler, PixelProgramSamplesTwoDimensionalAndCubeTextures)
{
    const char* pcSource = R"(
sampler2D sBase : register(s1);
samplerCUBE sEnv : register(s2);
float4 vTint;
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
    return col * tex2D(sBase, uv) * vTint + texCUBE(sEnv, float3(uv, 1));
}
)";
    GpuShaderBlob kBlob;
    std::string kErrors;
    ASSERT_TRUE(Compile(pcSource, "ps_2_0", kBlob, kErrors)) << kErrors;
    EXPECT_EQ(kBlob.uiStage, GpuShaderBlob::STAGE_PIXEL);
    // Attributes describe vertex input only. The colour and texture coordinate of a pixel program
    // show up as varyings in the GLSL instead.
    EXPECT_TRUE(kBlob.kAttributes.empty());
    EXPECT_TRUE(Contains(kBlob.kGlsl, "uniform sampler2D sBase;")) << kBlob.kGlsl;
    EXPECT_TRUE(Contains(kBlob.kGlsl, "uniform samplerCube sEnv;")) << kBlob.kGlsl;
    EXPECT_TRUE(Contains(kBlob.kGlsl, "in vec4 v_COLOR0;")) << kBlob.kGlsl;
    EXPECT_TRUE(Contains(kBlob.kGlsl, "in vec2 v_TEXCOORD0;")) << kBlob.kGlsl;
    EXPECT_TRUE(Contains(kBlob.kGlsl, "uniform QPixelConstants")) << kBlob.kGlsl;
    ASSERT_EQ(kBlob.kSamplers.size(), 2u);
    const GpuShaderSampler* pBase = nullptr;
    const GpuShaderSampler* pEnv = nullptr;
    // Sorts the two samplers by name without relying on their order. Whatever is not sBase lands
    // in pEnv, so the name of pEnv is checked afterwards; two entries called sBase would leave
    // pEnv null and stop at the ASSERT.
    for (const GpuShaderSampler& k : kBlob.kSamplers)
        (k.kName == "sBase" ? pBase : pEnv) = &k;
    ASSERT_TRUE(pBase && pEnv);
    EXPECT_EQ(pEnv->kName, "sEnv");
    EXPECT_EQ(pBase->uiRegister, 1u);
    EXPECT_EQ(pBase->uiKind, GpuShaderSampler::KIND_2D);
    EXPECT_EQ(pEnv->uiRegister, 2u);
    EXPECT_EQ(pEnv->uiKind, GpuShaderSampler::KIND_CUBE);
    const GpuShaderConstant* pTint = kBlob.FindConstant("vTint");
    ASSERT_TRUE(pTint);
    // The samplers sit at s1 and s2, but they have a register set of their own, so the first float
    // constant still starts at c0.
    EXPECT_EQ(pTint->uiRegister, 0u);
    EXPECT_EQ(pTint->uiRegisterCount, 1u);
}

// Samplers declared without a register: each takes a unit of its own, the
// first one in the text unit 0, also when one is read only behind a branch.
TEST(HlslCompiler, SamplersWithoutRegistersTakeUnitsOfTheirOwn)
{
    const char* pcSource = R"(
sampler2D sBase;
sampler2D sShadow;
bool bShadows;
float4 main(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(sBase, uv);
    if (bShadows)
        c *= tex2D(sShadow, uv).r;
    return c;
}
)";
    GpuShaderBlob kBlob;
    // Only the text decides the units here, as neither sampler names a register. Should the second
    // one be dropped because its read depends on bShadows, the count of two below fails first.
    std::string kErrors;
    ASSERT_TRUE(Compile(pcSource, "ps_3_0", kBlob, kErrors)) << kErrors;
    ASSERT_EQ(kBlob.kSamplers.size(), 2u);
    const GpuShaderSampler* pBase = nullptr;
    const GpuShaderSampler* pShadow = nullptr;
    for (const GpuShaderSampler& k : kBlob.kSamplers)
        (k.kName == "sBase" ? pBase : pShadow) = &k;
    ASSERT_TRUE(pBase && pShadow);
    EXPECT_EQ(pShadow->kName, "sShadow");
    EXPECT_EQ(pBase->uiRegister, 0u);
    EXPECT_EQ(pShadow->uiRegister, 1u);
}

TEST(HlslCompiler, BoolIntAndBoneConstantsTakeTheirRegisterSets)
{
    // The program uses each constant at least once, so none can be left out of the table as
    // unused. Registers c4 to c9 stay empty between the matrix and the bones, which makes a gap
    // from byte 64 to byte 159 of the block.
    const char* pcSource = R"(
float4x4 mViewProj : register(c0);
float4x3 Bones[20] : register(c10);
bool bSkin;
bool bFog;
int iLights;
float fScale;
float4 main(float4 pos : POSITION, float4 w : BLENDWEIGHT) : POSITION
{
    float3 p = pos.xyz;
    if (bSkin)
        p = mul(pos, Bones[1]) * w.x;
    if (bFog)
        p *= fScale;
    return mul(float4(p, iLights), mViewProj);
}
)";
    GpuShaderBlob kBlob;
    std::string kErrors;
    ASSERT_TRUE(Compile(pcSource, "vs_3_0", kBlob, kErrors)) << kErrors;
    // One row of the expected table. uiBytes is the used part of each register: 16 for a full row
    // of a matrix, 4 for a scalar that shares its row with others.
    struct Expected
    {
        const char* pcName;
        uint8_t uiSet;
        uint16_t uiRegister;
        uint16_t uiCount;
        uint8_t uiBytes;
    };
    // Bones: 20 elements of three registers (the HLSL columns), from c10,
    // 960 bytes from offset 160. The bools share one block row at 1120, the
    // int and float pack behind them; fScale, packed, takes the first
    // register after the block (1136 / 16 = 71).
    const Expected akExpected[] = {
        {"mViewProj", GpuShaderConstant::SET_FLOAT4, 0, 4, 16},
        {"Bones", GpuShaderConstant::SET_FLOAT4, 10, 60, 16},
        {"bSkin", GpuShaderConstant::SET_BOOL, 0, 1, 4},
        {"bFog", GpuShaderConstant::SET_BOOL, 1, 1, 4},
        {"iLights", GpuShaderConstant::SET_INT4, 0, 1, 4},
        {"fScale", GpuShaderConstant::SET_FLOAT4, 71, 1, 4},
    };
    // The name goes into each message, since the loop would otherwise not tell which constant
    // failed. A missing constant ends the test here.
    for (const Expected& k : akExpected)
    {
        const GpuShaderConstant* p = kBlob.FindConstant(k.pcName);
        ASSERT_TRUE(p) << k.pcName;
        EXPECT_EQ(p->uiSet, k.uiSet) << k.pcName;
        EXPECT_EQ(p->uiRegister, k.uiRegister) << k.pcName;
        EXPECT_EQ(p->uiRegisterCount, k.uiCount) << k.pcName;
        EXPECT_EQ(p->uiBytesPerRegister, k.uiBytes) << k.pcName;
    }
    // The loop above has already ended the test if a listed constant was missing, so the lookups
    // from here on are used without a null check.
    const GpuShaderConstant* pBones = kBlob.FindConstant("Bones");
    EXPECT_EQ(pBones->uiOffset, 160u);
    EXPECT_EQ(kBlob.FindConstant("bSkin")->uiOffset, 1120u);
    EXPECT_EQ(kBlob.FindConstant("bFog")->uiOffset, 1124u);
    EXPECT_EQ(kBlob.FindConstant("iLights")->uiOffset, 1128u);
    EXPECT_EQ(kBlob.FindConstant("fScale")->uiOffset, 1132u);
    EXPECT_EQ(kBlob.uiBlockSize, 1136u);
    EXPECT_EQ(pBones->uiElements, 20u);
    // Rows and columns keep the HLSL shape, float4x3, while the register count follows the
    // columns: 3 per element, 20 elements, 60 registers.
    EXPECT_EQ(pBones->uiRows, 4u);
    EXPECT_EQ(pBones->uiColumns, 3u);
    // No two constants of one set may share bytes of the block.
    for (const GpuShaderConstant& a : kBlob.kConstants)
        for (const GpuShaderConstant& b : kBlob.kConstants)
            if (&a != &b)
            {
                // The last register counts only with its used bytes. Bones ends at 160 + 16 * 59 +
                // 16 = 1120, just where bSkin starts, and bSkin ends at 1120 + 4 = 1124, where
                // bFog starts. Touching ranges pass because the comparison allows equality. The
                // loops compare every pair, whatever sets the two belong to.
                const uint32_t aEnd = a.uiOffset + 16u * (a.uiRegisterCount - 1u) + a.uiBytesPerRegister;
                const uint32_t bEnd = b.uiOffset + 16u * (b.uiRegisterCount - 1u) + b.uiBytesPerRegister;
                EXPECT_TRUE(aEnd <= b.uiOffset || bEnd <= a.uiOffset) << a.kName << " " << b.kName;
            }
}

TEST(HlslCompiler, FailuresAnswerAMessage)
{
    struct Case
    {
        const char* pcSource;
        const char* pcTarget;
    };
    // Besides the commented cases: an unknown name in the body, a profile that is neither vertex
    // nor pixel, a null profile, and a source without the requested entry point main.
    const Case akCases[] = {
        {"float4 main() : COLOR0 { return undefinedName; }", "ps_2_0"},
        {"float4 main() : COLOR0 { return 1; }", "fx_2_0"},
        {"float4 main() : COLOR0 { return 1; }", nullptr},
        {"float4 other() : COLOR0 { return 1; }", "ps_2_0"},
        // An entry point's parameter with a type and no name (the parser
        // beneath would crash on it).
        {"float4 main(float2 uv : TEXCOORD0, float3  : NORMAL) : COLOR0 { return 1; }", "ps_2_0"},
        {"float4 main(in float2) : COLOR0 { return 1; }", "ps_2_0"},
        // The array fills the device's registers; the float packed behind
        // the first would lie past them.
        {"float a; float b; float4 v[4095]; float4 main() : COLOR0 { return v[4094] + a + b; }", "ps_3_0"},
    };
    for (const Case& k : akCases)
    {
        // Fresh for each case, so a message left by one case cannot satisfy the check of the next.
        std::vector<uint8_t> kCode;
        std::string kErrors;
        EXPECT_FALSE(HlslCompile(k.pcSource, std::strlen(k.pcSource), "main", k.pcTarget, kCode, kErrors))
            << k.pcSource;
        EXPECT_FALSE(kErrors.empty());
        // A refusal must leave no bytes behind, so a caller that looks only at the code does not
        // take a partial result for a blob.
        EXPECT_TRUE(kCode.empty());
    }
}

// A null entry point name is accepted and stands for "main". Only the blob's form is checked, not
// its contents.
TEST(HlslCompiler, MissingEntryPointMeansMain)
{
    const char* pcSource = "float4 main() : COLOR0 { return float4(1, 0, 0, 1); }";
    std::vector<uint8_t> kCode;
    std::string kErrors;
    EXPECT_TRUE(HlslCompile(pcSource, std::strlen(pcSource), nullptr, "ps_3_0", kCode, kErrors)) << kErrors;
    EXPECT_TRUE(GpuShaderBlobIsBlob(kCode.data(), kCode.size()));
}

// The profile's letters may be in either case and its version may end in a letter, as in ps_2_b.
// Zero is the answer for a foreign profile, for a bare "vs" without a version, and for null.
TEST(HlslCompiler, ProfileStages)
{
    EXPECT_EQ(HlslProfileStage("vs_1_1"), GpuShaderBlob::STAGE_VERTEX);
    EXPECT_EQ(HlslProfileStage("VS_3_0"), GpuShaderBlob::STAGE_VERTEX);
    EXPECT_EQ(HlslProfileStage("ps_2_b"), GpuShaderBlob::STAGE_PIXEL);
    EXPECT_EQ(HlslProfileStage("fx_2_0"), 0u);
    EXPECT_EQ(HlslProfileStage("vs"), 0u);
    EXPECT_EQ(HlslProfileStage(nullptr), 0u);
}
} // namespace
