// A post pass reading its effect: the scale annotations, the constants the
// effect declares and the pixel kernels written in texels, on effects parsed
// without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Render/CPostProcessEffect.h"
#include "library/foundation/CQObject.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// The caller owns the returned compiler and gives it back with Release. A failed creation is only
// an EXPECT, so the function still returns. The pointer starts as null, which is why callers
// ASSERT on it before reading the effect.
GpuEffectCompiler* ParsePostSource(const std::string& strSource)
{
    GpuEffectCompiler* pCompiler = nullptr;
    std::string strErrors;
    EXPECT_EQ(GpuCreateEffectCompiler(strSource.data(), strSource.size(), nullptr, nullptr, 0, &pCompiler, strErrors),
              GpuErr::OK)
        << strErrors;
    return pCompiler;
}

// A file that cannot be opened raises no error here. Its buffer yields no characters and the
// result is an empty string, so the failure shows up later in the caller. Binary mode keeps the
// bytes as they are on disk.
std::string ShippedPostSource(const char* pszFile)
{
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../data/shaders/" + pszFile, std::ios::binary);
    std::stringstream kText;
    kText << kFile.rdbuf();
    return kText.str();
}

// The technique declares fScaleX but no fScaleY, so the missing scale has to fall back to its
// default. The second kernel row has different x and y and ones in the last two components, which
// tells a division by width from one by height and shows what stays unscaled.
const char* const s_pszKernelEffect = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap : BASEMAP;
sampler2D S = sampler_state { Texture = <BaseMap>; };
float4 Kernel[2] = { {2, 0, 0, 0}, {-3, 6, 1, 1} };
float4 VS(float4 Pos : POSITION) : POSITION { return mul(Pos, WorldViewProj); }
float4 PS(float2 UV : TEXCOORD0) : COLOR0 { return tex2D(S, UV + Kernel[0].xy + Kernel[1].xy); }
technique KernelPass
<
    float fScaleX = 0.3;
>
{
    pass P0
    <
        string ConvertPixelsToTexels = "Kernel";
    >
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
)";

// Fetches the element by index and then its four floats. The value comes from the effect itself,
// so it shows what the last ReadEffect wrote there, not the text of the source.
void ReadKernel(GpuEffectBase* pkEffect, int i, float afOut[4])
{
    pkEffect->GetVector(pkEffect->GetParameterElement(pkEffect->GetParameterByName(nullptr, "Kernel"), uint32_t(i)),
                        afOut);
}
} // namespace

TEST(PostEffectPassTest, OutputSizeIsTheRoundedScaledInput)
{
    struct TCase
    {
        uint32_t uiSize;
        float fScale;
        uint32_t uiExpected;
    };
    // The product is rounded to the nearest whole number: 1023 x 0.3 = 306.9 gives 307, 1021 x
    // 0.25 = 255.25 gives 255, and the tie 1022 x 0.25 = 255.5 gives 256. There is no lower limit
    // of one: 3 x 0.1 = 0.3 gives 0.
    const TCase akCases[] = {{1024, 0.25f, 256}, {1023, 0.3f, 307}, {1023, 0.25f, 256}, {1022, 0.25f, 256},
                             {1021, 0.25f, 255}, {640, 1.0f, 640},  {3, 0.1f, 0}};
    for (const TCase& k : akCases)
        EXPECT_EQ(CPostProcessEffect::ScaledSize(k.uiSize, k.fScale), k.uiExpected) << k.uiSize << " x " << k.fScale;
}

TEST(PostEffectPassTest, KernelsInPixelsBecomeTexelsOfTheInputOnEveryBuild)
{
    GpuEffectCompiler* pkEffect = ParsePostSource(s_pszKernelEffect);
    ASSERT_NE(pkEffect, nullptr);
    CPostProcessEffect kPass("KernelPass", nullptr, nullptr);
    // The last two arguments are the size of the input. Kernel x is divided by 512 and y by 256,
    // so the first row's 2 becomes 2 / 512 = 0.00390625.
    kPass.ReadEffect(pkEffect, "KernelPass", nullptr, 512, 256);
    EXPECT_FLOAT_EQ(kPass.GetScaleX(), 0.3f);
    EXPECT_FLOAT_EQ(kPass.GetScaleY(), 1.0f);
    float af[4];
    ReadKernel(pkEffect, 0, af);
    EXPECT_FLOAT_EQ(af[0], 0.00390625f);
    EXPECT_FLOAT_EQ(af[1], 0.0f);
    ReadKernel(pkEffect, 1, af);
    EXPECT_FLOAT_EQ(af[0], -3.0f / 512.0f);
    EXPECT_FLOAT_EQ(af[1], 6.0f / 256.0f);
    // Only x and y are offsets in pixels. The third component keeps its 1.
    EXPECT_FLOAT_EQ(af[2], 1.0f);
    // A rebuild on another input starts again from the pixel values.
    kPass.ReadEffect(pkEffect, "KernelPass", nullptr, 1024, 768);
    // Dividing the already converted value again would give 0.00390625 / 1024, about 0.0000038,
    // instead of 2 / 1024.
    ReadKernel(pkEffect, 0, af);
    EXPECT_FLOAT_EQ(af[0], 2.0f / 1024.0f);
    ReadKernel(pkEffect, 1, af);
    EXPECT_FLOAT_EQ(af[1], 6.0f / 768.0f);
    pkEffect->Release();
}

TEST(PostEffectPassTest, ShippedPassesDeclareTheirConstantsAndScales)
{
    struct TCase
    {
        const char* pszShader;
        float fScale;
        // The full set of constants the pass may report. An index that is not listed must answer
        // false, so an empty list means the pass uses none of them.
        std::vector<uint32_t> vecUses;
    };
    using P = CPostProcessEffect;
    const TCase akCases[] = {
        {"PostLightning", 1.0f, {P::USE_LIGHTNING, P::USE_LIGHTNING_PHASE}},
        {"PostLightning2", 1.0f, {P::USE_LIGHTNING, P::USE_LIGHTNING_PHASE}},
        {"PostBrightness", 1.0f, {P::USE_BLOOM_BRIGHTNESS}},
        {"PostBloomDownSample4x", 0.25f, {}},
        {"PostBloomGlowH", 1.0f, {}},
        {"PostBloomGlowV", 1.0f, {}},
        {"PostBloomCombine4x", 4.0f, {P::USE_BLOOM_BRIGHTNESS, P::USE_ORIGINAL}},
        {"PostUpFilter4x", 4.0f, {P::USE_ORIGINAL}},
        {"PostBloomCombine4xDOF20H", 1.0f, {}},
        {"PostBloomCombine4xDOF20V", 1.0f, {}},
        {"PostBloomCombine4xDOF20", 1.0f, {P::USE_ORIGINAL}},
        {"PostBloomCombine4xDOF30", 4.0f, {P::USE_ORIGINAL}},
        {"PostBloomCombineAlphaDOF", 1.0f, {}},
    };
    for (const TCase& k : akCases) {
        SCOPED_TRACE(k.pszShader);
        // One name serves three times in each case: as the file name without its extension, as the
        // name of the pass and as the technique that ReadEffect looks up.
        GpuEffectCompiler* pkEffect = ParsePostSource(ShippedPostSource((std::string(k.pszShader) + ".fx").c_str()));
        ASSERT_NE(pkEffect, nullptr);
        std::vector<uint8_t> vecCompiled;
        std::string strErrors;
        // Parsing alone does not prove that the shaders build, so the effect is compiled as well.
        // This is an EXPECT, so the scales and constants are still checked after a failed compile.
        EXPECT_TRUE(pkEffect->CompileEffect(0, vecCompiled, strErrors)) << strErrors;
        CPostProcessEffect kPass(k.pszShader, nullptr, nullptr);
        kPass.ReadEffect(pkEffect, k.pszShader, nullptr, 64, 32);
        EXPECT_FLOAT_EQ(kPass.GetScaleX(), k.fScale);
        EXPECT_FLOAT_EQ(kPass.GetScaleY(), k.fScale);
        // Walks all the constants and not just the listed ones, so a use reported by mistake fails
        // as surely as one that is not reported.
        for (uint32_t i = 0; i < P::USE_COUNT; i++) {
            const bool bExpected = std::find(k.vecUses.begin(), k.vecUses.end(), i) != k.vecUses.end();
            EXPECT_EQ(kPass.Uses(i), bExpected) << P::UseName(i);
        }
        pkEffect->Release();
    }
    // The glow's kernel is written in pixels: two pixels left is -2 / 64.
    GpuEffectCompiler* pkGlow = ParsePostSource(ShippedPostSource("PostBloomGlowH.fx"));
    ASSERT_NE(pkGlow, nullptr);
    CPostProcessEffect kGlow("PostBloomGlowH", nullptr, nullptr);
    kGlow.ReadEffect(pkGlow, "PostBloomGlowH", nullptr, 64, 32);
    float af[4];
    // Element 0 is the leftmost tap checked here. Its y stays 0 because this glow runs along the
    // width only.
    pkGlow->GetVector(pkGlow->GetParameterElement(pkGlow->GetParameterByName(nullptr, "TexelKernel"), 0), af);
    EXPECT_FLOAT_EQ(af[0], -2.0f / 64.0f);
    EXPECT_FLOAT_EQ(af[1], 0.0f);
    pkGlow->Release();
}

TEST(PostEffectPassTest, TexRendererIsMadeByNameWithNothingHeld)
{
    const TClassRecord* pRecord = FindClassByName("CTexRenderer");
    ASSERT_NE(pRecord, nullptr);
    // Records are compared by address, so this holds only when CQObject is the direct base in the
    // class table.
    EXPECT_EQ(pRecord->m_pBaseClass, &CQObject::s_ClassRecord);
    ASSERT_TRUE(pRecord->m_pfnFactory);
    CQObject* pMade = pRecord->m_pfnFactory();
    // The cast gives another view of the same object, so the single delete through pMade at the
    // end frees it.
    CTexRenderer* pRenderer = CTexRenderer::DynamicCast(pMade);
    ASSERT_NE(pRenderer, nullptr);
    for (const RefPtr<NiRefObject>& sp : pRenderer->m_aspRefs)
        EXPECT_EQ(sp, nullptr);
    EXPECT_EQ(pRenderer->m_aiValues[0], 0);
    // An untouched limit starts at the largest float, unlike the integer values, which start at
    // zero.
    EXPECT_EQ(pRenderer->m_afLimits[2], FLT_MAX);
    delete pMade;
}

TEST(PostEffectPassTest, APassIsARegisteredVarListThatCannotBeMadeByName)
{
    const TClassRecord* pRecord = FindClassByName("CPostProcessEffect");
    ASSERT_EQ(pRecord, &CPostProcessEffect::s_ClassRecord);
    EXPECT_EQ(pRecord->m_pBaseClass, &CQObject::s_ClassRecord);
    // Without a factory the lookup by name still finds the record, but creation by name returns
    // null. A pass has to be built with new and its constructor arguments.
    EXPECT_EQ(pRecord->m_pfnFactory, nullptr);
    EXPECT_EQ(CreateObjectByName("CPostProcessEffect"), nullptr);

    CPostProcessEffect* pPass = new CPostProcessEffect("PostLightning", "Lightning", nullptr);
    EXPECT_EQ(CPostProcessEffect::DynamicCast(pPass), pPass);
    // The record names CQObject as its base, yet the cast to the var list succeeds too, so the
    // base pointer in the record is not the whole answer to what a pass can be cast to.
    EXPECT_EQ(CQVarList::DynamicCast(pPass), pPass);
    // Its table holds values like any var list.
    ASSERT_TRUE(pPass->SetInt(CQSID("flash", true), 3));
    int iFlash = 0;
    // The id is built afresh from the same text and still finds the entry, so the lookup does not
    // depend on keeping the first CQSID object.
    EXPECT_TRUE(pPass->GetInt(CQSID("flash", true), iFlash));
    EXPECT_EQ(iFlash, 3);
    // One entry after one SetInt shows that the constructor puts nothing into the table.
    EXPECT_EQ(pPass->GetTableSize(), 1);
    CPostProcessEffect::DeleteChain(pPass);
}
