/*
 * Checks the text rewrite that splits each DX9 style sampler into a texture and a sampler state
 * and turns the tex calls into methods of the texture. A table of source and expected text covers
 * the forms, each pair run as its own test through Rewrite. Separate tests cover the limits:
 * sources that are too long, nested calls whose text would multiply, and text that breaks off in
 * the middle.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/hlsl/HlslSamplingRewrite.h"

namespace
{
// Also expects success, so a test that gets its text back unchanged has seen the rewrite accept
// it, not refuse it.
std::string Rewrite(const std::string& kSource)
{
    std::string kOut;
    EXPECT_TRUE(HlslRewriteSampling(kSource.data(), kSource.size(), kOut));
    return kOut;
}

struct RewriteCase
{
    const char* pcSource;
    const char* pcExpected;
};

class HlslSamplingRewriteTable : public testing::TestWithParam<RewriteCase>
{
};

TEST_P(HlslSamplingRewriteTable, RewritesToSeparateObjects)
{
    // The whole text is compared, so spaces count too. The sources keep their own spacing: in
    // tex2Dlod(s, uv) the argument begins after the comma, which gives "( uv).xy" with the space
    // inside.
    EXPECT_EQ(Rewrite(GetParam().pcSource), GetParam().pcExpected);
}

// The sampler state keeps the old name and the texture gets the suffix _Texture, both with the
// same register number. With a, b : register(s0) and c, b holds 0 first, so a takes 1 and c takes
// 2. An argument is doubled only if it names a known sampler: h(s0, c) stays as it is, m(a)
// becomes m(a_Texture, a). Tests are named by position, so a case inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Forms, HlslSamplingRewriteTable,
    testing::Values(
        RewriteCase{"sampler2D s;", "Texture2D s_Texture : register(t0); SamplerState s : register(s0);"},
        RewriteCase{"sampler2D sBase : register(s3);",
                    "Texture2D sBase_Texture : register(t3); SamplerState sBase : register(s3);"},
        RewriteCase{"samplerCUBE e;", "TextureCube e_Texture : register(t0); SamplerState e : register(s0);"},
        RewriteCase{"sampler2D s; float4 f(float2 t) { return tex2D(s, t); }",
                    "Texture2D s_Texture : register(t0); SamplerState s : register(s0); float4 f(float2 t) { return s_Texture.Sample(s, t); }"},
        RewriteCase{"samplerCUBE e; float4 g = texCUBE(e, d.xyz);",
                    "TextureCube e_Texture : register(t0); SamplerState e : register(s0); float4 g = e_Texture.Sample(e, d.xyz);"},
        RewriteCase{"sampler2D s; float4 l = tex2Dlod(s, uv);",
                    "Texture2D s_Texture : register(t0); SamplerState s : register(s0); float4 l = s_Texture.SampleLevel(s, ( uv).xy, ( uv).w);"},
        RewriteCase{"sampler2D s; float4 p = tex2Dproj(s, q);",
                    "Texture2D s_Texture : register(t0); SamplerState s : register(s0); float4 p = s_Texture.Sample(s, ( q).xy / ( q).w);"},
        // A parameter takes both objects, and so does each caller's argument.
        RewriteCase{"float4 h(sampler2D t, float2 uv) { return tex2D(t, uv); } float4 k = h(s0, c);",
                    "float4 h(Texture2D t_Texture, SamplerState t, float2 uv) { return t_Texture.Sample(t, uv); } "
                    "float4 k = h(s0, c);"},
        RewriteCase{"sampler2D a; float4 m(sampler2D t) { return tex2D(t, 0); } float4 n = m(a);",
                    "Texture2D a_Texture : register(t0); SamplerState a : register(s0); float4 m(Texture2D t_Texture, SamplerState t) { return "
                    "t_Texture.Sample(t, 0); } float4 n = m(a_Texture, a);"},
        // Nested calls are rewritten inside the argument.
        RewriteCase{"sampler2D s; float4 v = tex2D(s, tex2D(s, 0).xy);",
                    "Texture2D s_Texture : register(t0); SamplerState s : register(s0); float4 v = s_Texture.Sample(s, s_Texture.Sample(s, 0).xy);"},
        // Comments, strings, directives and member names stay as they are.
        RewriteCase{"// tex2D(s, x)\n/* sampler2D q; */ #define T tex2D\n",
                    "// tex2D(s, x)\n/* sampler2D q; */ #define T tex2D\n"},
        RewriteCase{"sampler2D s;\n#define X tex2D(s, a)\nfloat y = o.s;",
                    "Texture2D s_Texture : register(t0); SamplerState s : register(s0);\n#define X tex2D(s, a)\nfloat y = o.s;"},
        // Samplers without a register take the lowest ones no sampler names,
        // in the order of the text.
        RewriteCase{"sampler2D a; sampler2D b;",
                    "Texture2D a_Texture : register(t0); SamplerState a : register(s0); "
                    "Texture2D b_Texture : register(t1); SamplerState b : register(s1);"},
        RewriteCase{"sampler2D a; sampler2D b : register(s0); sampler2D c;",
                    "Texture2D a_Texture : register(t1); SamplerState a : register(s1); "
                    "Texture2D b_Texture : register(t0); SamplerState b : register(s0); "
                    "Texture2D c_Texture : register(t2); SamplerState c : register(s2);"},
        // A call whose first argument is not a sampler is left alone.
        RewriteCase{"float4 w = tex2D(notSampler, uv);", "float4 w = tex2D(notSampler, uv);"},
        RewriteCase{"float4 tex2Dx = 1;", "float4 tex2Dx = 1;"}),
    [](const testing::TestParamInfo<RewriteCase>& kInfo) { return "Case" + std::to_string(kInfo.index); });

TEST(HlslSamplingRewrite, RefusesOverlongSources)
{
    // One character over the limit and nothing but spaces, so only the length can be the reason to
    // refuse.
    std::string kSource(HLSL_MAX_SOURCE + 1, ' ');
    // Filled beforehand, so that the check for empty shows the refusal clears the output.
    std::string kOut = "stale";
    EXPECT_FALSE(HlslRewriteSampling(kSource.data(), kSource.size(), kOut));
    EXPECT_TRUE(kOut.empty());
}

TEST(HlslSamplingRewrite, NestedLodCallsCannotExplodeTheText)
{
    // Every lod level repeats its argument twice.
    std::string kSource = "sampler2D s; float4 v = ";
    // The text is only 546 characters long, but a full rewrite would double the innermost argument
    // at each of the 40 levels, which makes 2^40 copies of the "0".
    for (int i = 0; i < 40; ++i)
        kSource += "tex2Dlod(s, ";
    kSource += "0";
    for (int i = 0; i < 40; ++i)
        kSource += ")";
    kSource += ";";
    std::string kOut;
    // The return value is left open on purpose: refusing and stopping early both pass, as long as
    // the output stays within the bound.
    HlslRewriteSampling(kSource.data(), kSource.size(), kOut);
    EXPECT_LE(kOut.size(), 4 * HLSL_MAX_SOURCE + 4096);
}

TEST(HlslSamplingRewrite, UnterminatedTextIsKept)
{
    // An unclosed call is no call; its sampler is still handed on whole.
    EXPECT_EQ(Rewrite("sampler2D s; tex2D(s, uv"), "Texture2D s_Texture : register(t0); SamplerState s : register(s0); tex2D(s_Texture, s, uv");
    // An open comment runs to the end of the text and comes back unchanged.
    EXPECT_EQ(Rewrite("/* open"), "/* open");
    // A sampler type with no name behind it is no declaration, so nothing is split.
    EXPECT_EQ(Rewrite("sampler2D"), "sampler2D");
}
} // namespace
