// Constant blocks of scalars and vectors become plain uniforms on the GL
// device; their values must reach the picture draw after draw and across
// program switches, as the block path's do.
#include "platform/gpu/GpuGLProgramCache.h"
#include "platform/gpu/GpuShaderBlob.h"
#include "tests/renderer/GLDrawFixture.h"

namespace
{
// It takes no constants, so the colour in the picture comes from the pixel shader's constants
// alone.
const char* const s_pcScreenVS = R"(struct VS_OUT { float4 pos : POSITION; };
VS_OUT main(float2 pos : POSITION) { VS_OUT o; o.pos = float4(pos, 0.5, 1.0); return o; })";

// r = fRed + vAdd.x, g = vGreenBlue.x + avPick[iSelect.x].y,
// b = bFlip ? 1 - vGreenBlue.y : vGreenBlue.y.
const char* const s_pcMixedPS = R"(float fRed : register(c0);
float2 vGreenBlue : register(c1);
float3 vAdd : register(c2);
float4 avPick[3] : register(c3);
int4 iSelect : register(i0);
bool bFlip : register(b0);
float4 main() : COLOR0
{
    float fBlue = bFlip ? 1.0 - vGreenBlue.y : vGreenBlue.y;
    return float4(fRed + vAdd.x, vGreenBlue.x + avPick[iSelect.x].y, fBlue, 1.0);
})";

const char* const s_pcMatrixPS = R"(float4x4 mColor : register(c0);
float4 main() : COLOR0 { return mul(float4(1.0, 0.0, 0.0, 1.0), mColor); })";

// Four x, y corners in strip order (top left, top right, bottom left, bottom right) in clip space,
// so two triangles cover the whole target. Each vertex is two floats, hence the stride of 8 in
// DrawAndRead.
const float s_afScreen[8] = {-1, 1, 1, 1, -1, -1, 1, -1};

// Compiles HLSL as ps_3_0 and unpacks the blob into its GLSL text and the name of its constant
// block. A failed step is recorded without stopping, so the caller has to check the strings it
// gets.
std::string TranslatedText(const char* pcSource, std::string& kBlockName)
{
    std::vector<uint8_t> kCode;
    std::string kErrors;
    EXPECT_TRUE(HlslCompile(pcSource, strlen(pcSource), "main", "ps_3_0", kCode, kErrors)) << kErrors;
    GpuShaderBlob kBlob;
    EXPECT_TRUE(GpuShaderBlobRead(kCode.data(), kCode.size(), kBlob));
    kBlockName = kBlob.kBlockName;
    return kBlob.kGlsl;
}

class GpuGLPlainConstantsTest : public GLDrawFixture
{
protected:
    // One set of values for the constants of s_pcMixedPS. iSelect indexes afPick both in the
    // shader and in Expected, so it must stay within 0 to 2.
    struct Values
    {
        float fRed;
        float afGreenBlue[2];
        float afAdd[3];
        float afPick[3][4];
        int32_t iSelect;
        int32_t iFlip;
    };
    // Each float register is four components wide, so shorter values are padded with zeros, and
    // the array takes c3 to c5. Integers and bools have register files of their own, which is why
    // i0 and b0 can share the number 0 with c0.
    void Set(const Values& k)
    {
        const float afC0[4] = {k.fRed, 0, 0, 0};
        const float afC1[4] = {k.afGreenBlue[0], k.afGreenBlue[1], 0, 0};
        const float afC2[4] = {k.afAdd[0], k.afAdd[1], k.afAdd[2], 0};
        m_pDevice->SetPixelShaderConstantF(0, afC0, 1);
        m_pDevice->SetPixelShaderConstantF(1, afC1, 1);
        m_pDevice->SetPixelShaderConstantF(2, afC2, 1);
        m_pDevice->SetPixelShaderConstantF(3, &k.afPick[0][0], 3);
        const int32_t aiI0[4] = {k.iSelect, 0, 0, 0};
        m_pDevice->SetPixelShaderConstantI(0, aiI0, 1);
        m_pDevice->SetPixelShaderConstantB(0, &k.iFlip, 1);
    }
    // Repeats the shader's sums on the CPU. The first case of the draw test gives r = 0.25 + 0.125
    // = 0.375, g = 0.25 + 0.5 = 0.75 and b = 1 - 0.125 = 0.875.
    static uint32_t Expected(const Values& k)
    {
        const double dBlue = k.iFlip ? 1.0 - k.afGreenBlue[1] : k.afGreenBlue[1];
        return Rgb(double(k.fRed) + k.afAdd[0], double(k.afGreenBlue[0]) + k.afPick[k.iSelect][1], dBlue);
    }
    // The clear to opaque black keeps an earlier draw's colour from passing for this one's. One
    // pixel, at row 8 and column 16, is enough because the shader gives the same colour
    // everywhere.
    uint32_t DrawAndRead()
    {
        m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, s_afScreen, 8), GpuErr::OK);
        return BackBufferPixels()[8 * WIDTH + 16];
    }
    void UseScreen(GpuPixelShader* pPixel)
    {
        m_pDevice->SetVertexShader(m_pScreen);
        m_pDevice->SetPixelShader(pPixel);
        m_pDevice->SetVertexDeclaration(m_pDecl);
        m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    }
    void SetUp() override
    {
        GLDrawFixture::SetUp();
        if (!m_pDevice)
            return;
        m_pScreen = VertexShader(s_pcScreenVS);
        m_pDecl = Declaration({{0, 0, GpuDeclType::FLOAT2, 0, GpuDeclUsage::POSITION, 0}});
    }

    GpuVertexShader* m_pScreen = nullptr;
    GpuVertexDeclaration* m_pDecl = nullptr;
};

TEST(GpuGLPlainConstants, ABlockOfScalarsAndVectorsBecomesPlainUniformsAndOthersStay)
{
    std::string kBlockName;
    std::string kText = TranslatedText(s_pcMixedPS, kBlockName);
    ASSERT_EQ(kBlockName, "QPixelConstants");
    // Checked before the rewrite, so the checks after it can't pass just because the block was
    // never there.
    ASSERT_NE(kText.find("uniform QPixelConstants\n"), std::string::npos);
    GpuGLPlainConstants(kText, kBlockName);
    EXPECT_NE(kText.find("struct QPixelConstants\n{"), std::string::npos);
    EXPECT_NE(kText.find("uniform QPixelConstants qpc;"), std::string::npos);
    EXPECT_EQ(kText.find("std140"), std::string::npos);

    // A matrix keeps its block and layout.
    std::string kMatrixText = TranslatedText(s_pcMatrixPS, kBlockName);
    const std::string kBefore = kMatrixText;
    GpuGLPlainConstants(kMatrixText, kBlockName);
    EXPECT_EQ(kMatrixText, kBefore);
}

TEST_F(GpuGLPlainConstantsTest, EveryKindOfPlainConstantReachesThePictureDrawAfterDraw)
{
    UseScreen(PixelShader(s_pcMixedPS));
    const Values akCases[] = {
        {0.25f, {0.25f, 0.125f}, {0.125f, 0, 0}, {{0, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0.5f, 0, 0}}, 2, 1},
        // Only an array element, the index and the bool change.
        {0.25f, {0.25f, 0.125f}, {0.125f, 0, 0}, {{0, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0.0f, 0, 0}}, 1, 0},
        {0.5f, {0.0f, 0.75f}, {0.25f, 0, 0}, {{0, 0.625f, 0, 0}, {0, 0.25f, 0, 0}, {0, 0.0f, 0, 0}}, 0, 1},
    };
    for (const Values& k : akCases)
    {
        SCOPED_TRACE(testing::Message() << "select " << k.iSelect << ", flip " << k.iFlip);
        Set(k);
        EXPECT_TRUE(Near(DrawAndRead(), Expected(k)));
    }
}

TEST_F(GpuGLPlainConstantsTest, ProgramsKeepTheirOwnUniformsAcrossSwitches)
{
    // Two programs of the same code: the second gets other values; the first,
    // drawn again with its own values set back, must show them.
    GpuPixelShader* pFirst = PixelShader(s_pcMixedPS);
    GpuPixelShader* pSecond = PixelShader(s_pcMixedPS);
    const Values kA = {0.25f, {0.5f, 0.25f}, {0, 0, 0}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 0};
    // kA draws (0.25, 0.5, 0.25) and kB draws (0.75, 0.25, 0.5), so each channel tells the two
    // apart.
    const Values kB = {0.75f, {0.0f, 0.5f}, {0, 0, 0}, {{0, 0.25f, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 1};
    UseScreen(pFirst);
    Set(kA);
    EXPECT_TRUE(Near(DrawAndRead(), Expected(kA)));
    UseScreen(pSecond);
    Set(kB);
    EXPECT_TRUE(Near(DrawAndRead(), Expected(kB)));
    // No Set here: the registers changed while the other program was in use, and the first
    // program's own uniforms still hold kA. They must be brought up to date after the switch, or
    // the picture shows kA's colour.
    UseScreen(pFirst);
    EXPECT_TRUE(Near(DrawAndRead(), Expected(kB))) << "the first program with the second's values";
    Set(kA);
    EXPECT_TRUE(Near(DrawAndRead(), Expected(kA)));
}
}
