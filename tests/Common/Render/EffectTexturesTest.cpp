// Texture parameters of effects described by their annotations, and the
// cache that shares one generated texture between equal descriptors; the
// effects are parsed without a device and the generator is a counter.
#include "Src/Common/Render/EffectTextures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/GpuResource.h"

namespace
{
// Carries no pixels. Each instance is a separate allocation, so the tests can tell a shared
// texture from a second one by comparing pointers.
class FakeTexture : public GpuBaseTexture
{
public:
    uint32_t GetType() const override { return 3; }
    uint32_t GetLevelCount() override { return 1; }
};

// Replaces the two creation steps of CEffectTextures and leaves its matching and caching to run as
// they are. A request the cache answers never reaches these overrides, so the length of each list
// is the number of cache misses.
class CountingTextures : public CEffectTextures
{
public:
    CountingTextures() : CEffectTextures(nullptr) {}

    // The name is recorded before the failure switch is read, so a failed attempt counts too: one
    // failure followed by one success leaves two entries.
    GpuBaseTexture* GenerateEffectTexture(const TEffectTexture& kDesc) override
    {
        m_Generated.push_back(kDesc.strFunction.GetText());
        return m_bFail ? nullptr : new FakeTexture;
    }
    // Records the path exactly as the cache passes it on, which shows which of several spellings
    // was used. The literal "missing.dds" is the one path that fails.
    GpuBaseTexture* LoadTextureFile(const char* pszPath) override
    {
        m_Loaded.push_back(pszPath);
        return std::string(pszPath) == "missing.dds" ? nullptr : new FakeTexture;
    }

    bool m_bFail = false;
    std::vector<std::string> m_Generated;
    std::vector<std::string> m_Loaded;
};

// Holds a compiled effect for the length of a test and releases it at the end. The destructor
// checks the pointer because it starts null and a compile may not have filled it.
struct EffectText
{
    // A fatal assertion cannot be used in a constructor, so a compile error is recorded here with
    // its text and the test goes on. Tests that rely on the effect can assert pkEffect themselves.
    explicit EffectText(const std::string& strSource)
    {
        std::string strErrors;
        EXPECT_EQ(GpuCreateEffectCompiler(strSource.data(), strSource.size(), nullptr, nullptr, 0, &pkEffect,
                                          strErrors),
                  0)
            << strErrors;
    }
    ~EffectText()
    {
        if (pkEffect)
            pkEffect->Release();
    }
    GpuEffectHandle Parameter(const char* pszName) { return pkEffect->GetParameterByName(nullptr, pszName); }
    // The local starts null, so a parameter that was never given a texture reads back as null.
    GpuBaseTexture* TextureOf(const char* pszName)
    {
        GpuBaseTexture* pkTexture = nullptr;
        pkEffect->GetTexture(Parameter(pszName), &pkTexture);
        return pkTexture;
    }

    GpuEffectCompiler* pkEffect = nullptr;
};
}

// Case is ignored, and a name the lookup does not know, an empty one and a null pointer all fall
// back to 21, the same value as "a8r8g8b8". "DXT1" is here as an unknown name.
TEST(EffectTextures, FormatNames)
{
    const struct
    {
        const char* pszName;
        uint32_t uFormat;
    } aCases[] = {{"R8G8B8", 20}, {"a8r8g8b8", 21}, {"Q8W8V8U8", 63}, {"l8", 50}, {"A8", 28},
                  {"DXT1", 21},   {"", 21},         {nullptr, 21}};
    for (const auto& c : aCases)
        EXPECT_EQ(FormatFromName(c.pszName), c.uFormat) << (c.pszName ? c.pszName : "(null)");
}

// Covers both the defaults filled in for missing annotations and the inputs that are refused: no
// function, a function that is not a string, a width of 100000 or -4, and a parameter that is not
// a texture.
TEST(EffectTextures, DescriptorsFollowTheAnnotations)
{
    EffectText kEffect(R"(
texture tPlain < string function = "Noise"; >;
texture tWide < string function = "Ramp"; int width = 64; int height = 32; string format = "L8"; >;
texture tTarget < string function = "Ramp"; int width = 16; string format = "L8"; string rt_format = "A8R8G8B8"; >;
texture tOdd < string function = "Noise"; string texturetype = "cube"; >;
texture tVolume < string function = "Cloud"; int width = 32; int height = 16; string texturetype = "3D"; >;
texture tDepth < string function = "Cloud"; int depth = 8; >;
texture tFlat < string function = "Line"; string texturetype = "1D"; int height = 8; int depth = 8; >;
texture tNone < string name = "x.dds"; >;
texture tNumber < int function = 3; >;
texture tHuge < string function = "Noise"; int width = 100000; int height = 4; >;
texture tNegative < string function = "Noise"; int width = -4; >;
float fNotTexture < string function = "Noise"; > = 1;
)");
    ASSERT_NE(kEffect.pkEffect, nullptr);
    const struct
    {
        const char* pszParameter;
        bool bRead;
        const char* pszFunction;
        int32_t iWidth, iHeight, iDepth;
        // The target format follows the texture format unless rt_format is given: tWide has "L8"
        // alone and gets 50 for both, tTarget adds "A8R8G8B8" and gets 50 and 21.
        uint32_t uFormat, uTargetFormat;
    } aCases[] = {
        // Without sizes: a 1D texture of 128.
        {"tPlain", true, "Noise", 128, 0, 0, 21, 21},
        {"tWide", true, "Ramp", 64, 32, 0, 50, 50},
        {"tTarget", true, "Ramp", 16, 0, 0, 50, 21},
        // Another texture type counts as 2D, 128 x 128.
        {"tOdd", true, "Noise", 128, 128, 0, 21, 21},
        // 3D without a depth: 128.
        {"tVolume", true, "Cloud", 32, 16, 128, 21, 21},
        // A depth alone makes it 3D, the other sizes 128.
        {"tDepth", true, "Cloud", 128, 128, 8, 21, 21},
        {"tFlat", true, "Line", 128, 0, 0, 21, 21},
        {"tNone", false, "", 0, 0, 0, 0, 0},
        {"tNumber", false, "", 0, 0, 0, 0, 0},
        {"tHuge", false, "", 0, 0, 0, 0, 0},
        {"tNegative", false, "", 0, 0, 0, 0, 0},
        {"fNotTexture", false, "", 0, 0, 0, 0, 0},
    };
    for (const auto& c : aCases) {
        // A fresh descriptor for each case, so no value read for one parameter can pass for the
        // result of the next.
        TEffectTexture kDesc;
        const GpuEffectHandle hParameter = kEffect.Parameter(c.pszParameter);
        // Without this a misspelt parameter name would look like a descriptor that was rightly
        // refused.
        ASSERT_NE(hParameter, nullptr) << c.pszParameter;
        ASSERT_EQ(ReadEffectTextureDesc(kEffect.pkEffect, hParameter, kDesc), c.bRead) << c.pszParameter;
        // Nothing is asserted about the fields after a refusal; callers have the return value to
        // go by.
        if (!c.bRead)
            continue;
        EXPECT_STREQ(kDesc.strFunction.GetText(), c.pszFunction) << c.pszParameter;
        EXPECT_EQ(kDesc.iWidth, c.iWidth) << c.pszParameter;
        EXPECT_EQ(kDesc.iHeight, c.iHeight) << c.pszParameter;
        EXPECT_EQ(kDesc.iDepth, c.iDepth) << c.pszParameter;
        EXPECT_EQ(kDesc.uFormat, c.uFormat) << c.pszParameter;
        EXPECT_EQ(kDesc.uRenderTargetFormat, c.uTargetFormat) << c.pszParameter;
    }
}

TEST(EffectTextures, EqualDescriptorsShareOneGeneratedTexture)
{
    // tB differs from tA in the case of the function name and in spelling out the default format,
    // so the two are equal. tC differs in format and tD in width, which makes three textures for
    // four parameters.
    EffectText kFirst(R"(
texture tA < string function = "Noise"; int width = 64; int height = 64; >;
texture tB < string function = "noise"; int width = 64; int height = 64; string format = "A8R8G8B8"; >;
texture tC < string function = "Noise"; int width = 64; int height = 64; string format = "L8"; >;
texture tD < string function = "Noise"; int width = 32; int height = 64; >;
)");
    // A second effect, so that a match with tA shows the cache spans effects and not just the
    // parameters of one.
    EffectText kSecond(R"(
texture tE < string function = "Noise"; int width = 64; int height = 64; string rt_format = "L8"; >;
)");
    CountingTextures kTextures;
    kTextures.CreateEffectTextures(kFirst.pkEffect, nullptr);
    kTextures.CreateEffectTextures(kSecond.pkEffect, nullptr);
    // The render-target format does not take part in the match.
    EXPECT_EQ(kTextures.m_Generated, (std::vector<std::string>{"Noise", "Noise", "Noise"}));
    // Counts the textures held by the cache, while m_Generated counts calls to the generator. They
    // agree here because no generation failed.
    ASSERT_EQ(kTextures.GetGeneratedCount(), 3u);
    ASSERT_NE(kFirst.TextureOf("tA"), nullptr);
    EXPECT_EQ(kFirst.TextureOf("tA"), kFirst.TextureOf("tB"));
    EXPECT_EQ(kSecond.TextureOf("tE"), kFirst.TextureOf("tA"));
    EXPECT_NE(kFirst.TextureOf("tC"), kFirst.TextureOf("tA"));
    EXPECT_NE(kFirst.TextureOf("tD"), kFirst.TextureOf("tA"));
    EXPECT_NE(kFirst.TextureOf("tD"), nullptr);

    // Again, as after a device restore: all reused.
    kTextures.CreateEffectTextures(kFirst.pkEffect, nullptr);
    // The second pass over the same effect finds all its descriptors in the cache, so the
    // generator's count stays at 3.
    EXPECT_EQ(kTextures.m_Generated.size(), 3u);
}

// A failure must not be cached. If the null result were stored as an entry, the second pass would
// reuse it and tA would stay unset for good.
TEST(EffectTextures, AFailedGenerationLeavesTheParameterUnset)
{
    EffectText kEffect(R"(texture tA < string function = "Noise"; >;)");
    CountingTextures kTextures;
    kTextures.m_bFail = true;
    kTextures.CreateEffectTextures(kEffect.pkEffect, nullptr);
    EXPECT_EQ(kEffect.TextureOf("tA"), nullptr);
    EXPECT_EQ(kTextures.GetGeneratedCount(), 0u);
    // Tried again on the next pass.
    kTextures.m_bFail = false;
    kTextures.CreateEffectTextures(kEffect.pkEffect, nullptr);
    EXPECT_NE(kEffect.TextureOf("tA"), nullptr);
    EXPECT_EQ(kTextures.m_Generated.size(), 2u);
}

// Paths match without regard to case: tB reuses the texture of tA, and the loader sees just the
// first spelling.
TEST(EffectTextures, FileTexturesAreLoadedOncePerPath)
{
    EffectText kEffect(R"(
texture tA < string txq_file = "data/textures/a.dds"; >;
texture tB < string txq_file = "DATA/Textures/A.dds"; >;
texture tC < string txq_file = "missing.dds"; >;
texture tD < string function = "Noise"; >;
)");
    CountingTextures kTextures;
    kTextures.LoadEffectFileTextures(kEffect.pkEffect, nullptr);
    EXPECT_EQ(kTextures.m_Loaded, (std::vector<std::string>{"data/textures/a.dds", "missing.dds"}));
    // The failed load was attempted but is not counted as a held file, so two load calls leave one
    // entry.
    EXPECT_EQ(kTextures.GetFileCount(), 1u);
    ASSERT_NE(kEffect.TextureOf("tA"), nullptr);
    EXPECT_EQ(kEffect.TextureOf("tA"), kEffect.TextureOf("tB"));
    EXPECT_EQ(kEffect.TextureOf("tC"), nullptr);
    EXPECT_EQ(kEffect.TextureOf("tD"), nullptr);
    // tD names a function and no file, so the file pass leaves it alone; generating is the job of
    // CreateEffectTextures.
    EXPECT_TRUE(kTextures.m_Generated.empty());
}
