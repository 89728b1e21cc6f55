/*
 * Compiles effect source into a model, writes it to its stored byte form, reads that back and
 * compares the two. The fixture gives its tests a ready compiler for water.fx, from which come the
 * pass shaders, the stored bytes and the hash kept in them. Good bytes are then cut or changed and
 * handed to the reader, which must refuse them or, for some raised fields, still return an effect.
 * Last, shader profile names are checked against version numbers, both through a device's caps and
 * from the names alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/effect/GpuEffect.h"
#include "platform/effect/GpuEffectModel.h"
#include "platform/effect/GpuEffectParser.h"
#include "platform/effect/GpuEffectStore.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuRecordingSystem.h"
#include "platform/gpu/GpuShaderBlob.h"
#include "tests/effect/EffectTestFiles.h"

namespace
{
class WaterCompiler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The include text has to be in the handler before the compiler is created, because
        // creating it already resolves the source's includes.
        kInclude.kFiles["common.fxh"] = ReadEffectFile("common.fxh");
        kSource = ReadEffectFile("water.fx");
        ASSERT_EQ(GpuCreateEffectCompiler(kSource.data(), kSource.size(), nullptr, &kInclude, 0, &pCompiler,
                                          kErrors),
                  GpuErr::OK)
            << kErrors;
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT in SetUp, when no compiler may have been made,
        // hence the null test.
        if (pCompiler)
            pCompiler->Release();
    }

    // Handed to the compiler by pointer and used again by the hash test, so it lives as long as
    // the fixture.
    TestEffectInclude kInclude;
    std::string kSource;
    std::string kErrors;
    GpuEffectCompiler* pCompiler = nullptr;
};

// A stored effect read back into a model.
struct ReadBack
{
    // Use a fresh one for each read, so that an error text or a hash from an earlier read can't
    // pass for the new result.
    GpuEffectModel kModel;
    uint64_t uiHash = 0;
    std::string kErrors;
    bool bOk = false;
};

// uSize is separate from the vector's own size, so a test can offer just the first uSize bytes of
// a good form without copying it.
void Read(const std::vector<uint8_t>& kBytes, size_t uSize, ReadBack& k)
{
    k.bOk = GpuEffectStoreRead(kBytes.data(), uSize, k.kModel, k.uiHash, k.kErrors);
}
} // namespace

TEST_F(WaterCompiler, PassShadersCompileToBlobsOfTheirProfiles)
{
    EXPECT_EQ(pCompiler->QueryEffect(), nullptr);
    GpuEffectPassDesc kHigh;
    ASSERT_EQ(pCompiler->GetPassDesc(pCompiler->GetPass(pCompiler->GetTechnique(0), 0), &kHigh), GpuErr::OK);
    ASSERT_NE(kHigh.pVertexShaderFunction, nullptr);
    ASSERT_NE(kHigh.pPixelShaderFunction, nullptr);
    // The high word tells the stage, 0xFFFE for vertex and 0xFFFF for pixel; the low word holds
    // major and minor version, so 0x0200 is 2.0. Null code gives 0.
    EXPECT_EQ(GpuGetShaderVersion(kHigh.pVertexShaderFunction), 0xFFFE0200u);
    EXPECT_EQ(GpuGetShaderVersion(kHigh.pPixelShaderFunction), 0xFFFF0200u);
    EXPECT_EQ(GpuGetShaderVersion(nullptr), 0u);

    std::vector<GpuEffectSemantic> kSemantics;
    ASSERT_TRUE(GpuGetShaderInputSemantics(kHigh.pVertexShaderFunction, kSemantics));
    ASSERT_EQ(kSemantics.size(), 2u);
    EXPECT_EQ(kSemantics[0].Usage, uint32_t(GpuDeclUsage::POSITION));
    EXPECT_EQ(kSemantics[0].UsageIndex, 0u);
    EXPECT_EQ(kSemantics[1].Usage, uint32_t(GpuDeclUsage::TEXCOORD));
    EXPECT_EQ(kSemantics[1].UsageIndex, 0u);
    const char acText[] = "not a shader, not a shader";
    // kSemantics still holds the two entries of the call above, so the empty list afterwards shows
    // that a failed call clears it.
    EXPECT_FALSE(GpuGetShaderInputSemantics(acText, kSemantics));
    EXPECT_TRUE(kSemantics.empty());

    GpuEffectPassDesc kLow;
    ASSERT_EQ(pCompiler->GetPassDesc(pCompiler->GetPass(pCompiler->GetTechnique(1), 0), &kLow), GpuErr::OK);
    ASSERT_NE(kLow.pVertexShaderFunction, nullptr);
    // A pass may set a vertex shader alone; the missing pixel shader is then reported as null and
    // is no error.
    EXPECT_EQ(kLow.pPixelShaderFunction, nullptr);
    EXPECT_NE(kLow.pVertexShaderFunction, kHigh.pVertexShaderFunction);
}

TEST_F(WaterCompiler, StoredFormReadsBackToTheSameEffect)
{
    std::vector<uint8_t> kBytes = {0xAB};   // CompileEffect appends
    ASSERT_TRUE(pCompiler->CompileEffect(0, kBytes, kErrors)) << kErrors;
    ASSERT_EQ(kBytes[0], 0xAB);
    // The stored form begins after the marker byte, so the marker has to go before the bytes are
    // read.
    kBytes.erase(kBytes.begin());
    ASSERT_TRUE(GpuEffectStoreIsStore(kBytes.data(), kBytes.size()));
    ReadBack k;
    Read(kBytes, kBytes.size(), k);
    ASSERT_TRUE(k.bOk) << k.kErrors;

    // Same descriptions and values as the compiler's.
    GpuEffectDesc kDesc;
    ASSERT_EQ(k.kModel.GetDesc(&kDesc), GpuErr::OK);
    EXPECT_EQ(kDesc.Parameters, 13u);
    EXPECT_EQ(kDesc.Techniques, 2u);
    for (uint32_t ui = 0; ui < kDesc.Parameters; ++ui)
    {
        // Parameters are paired by index, so a change in their order fails here as well as a
        // change in their content.
        GpuEffectParameterDesc kA;
        GpuEffectParameterDesc kB;
        ASSERT_EQ(pCompiler->GetParameterDesc(pCompiler->GetParameter(nullptr, ui), &kA), GpuErr::OK);
        ASSERT_EQ(k.kModel.GetParameterDesc(k.kModel.GetParameter(nullptr, ui), &kB), GpuErr::OK);
        EXPECT_STREQ(kA.Name, kB.Name);
        // Compares just whether a semantic is there on both sides; its text is not checked.
        EXPECT_EQ(kA.Semantic == nullptr, kB.Semantic == nullptr);
        EXPECT_EQ(kA.Class, kB.Class);
        EXPECT_EQ(kA.Type, kB.Type);
        EXPECT_EQ(kA.Bytes, kB.Bytes);
        EXPECT_EQ(kA.Annotations, kB.Annotations);
    }
    float f = 0.0f;
    EXPECT_EQ(k.kModel.GetFloat(k.kModel.GetParameterByName(nullptr, "WaveHeight"), &f), GpuErr::OK);
    EXPECT_EQ(f, 0.25f);
    const char* pc = nullptr;
    EXPECT_EQ(k.kModel.GetString(k.kModel.GetAnnotationByName(k.kModel.GetTechnique(1), "shadername"), &pc),
              GpuErr::OK);
    EXPECT_STREQ(pc, "water");
    // Two shader states, three stage states, the sampler's texture and five
    // states, Lighting.
    EXPECT_EQ(k.kModel.Techniques()[1]->kPasses[0]->kStates.size(), 12u);
    // The shader code is the compiler's, byte for byte.
    GpuEffectPassDesc kStored;
    GpuEffectPassDesc kCompiled;
    ASSERT_EQ(k.kModel.GetPassDesc(k.kModel.GetPass(k.kModel.GetTechnique(0), 0), &kStored), GpuErr::OK);
    ASSERT_EQ(pCompiler->GetPassDesc(pCompiler->GetPass(pCompiler->GetTechnique(0), 0), &kCompiled), GpuErr::OK);
    uint32_t uiSize = 0;
    uint32_t uiVersion = 0;
    // A shader pointer carries no length, so the size for the byte comparison comes from the
    // compiled blob's own header.
    ASSERT_TRUE(GpuShaderBlobHeader(kCompiled.pPixelShaderFunction, uiSize, uiVersion));
    ASSERT_NE(kStored.pPixelShaderFunction, nullptr);
    EXPECT_EQ(std::memcmp(kStored.pPixelShaderFunction, kCompiled.pPixelShaderFunction, uiSize), 0);
    // Written again, the read effect gives the same bytes.
    std::vector<uint8_t> kAgain;
    // The hash from the read is passed on because it is part of the stored bytes; another value
    // would break the comparison below.
    ASSERT_TRUE(GpuEffectStoreWrite(k.kModel, k.uiHash, kAgain));
    EXPECT_EQ(kAgain, kBytes);
}

TEST_F(WaterCompiler, HashFollowsPreprocessedSourceAndMacros)
{
    std::vector<uint8_t> kBytes;
    ASSERT_TRUE(pCompiler->CompileEffect(0, kBytes, kErrors)) << kErrors;
    uint64_t uiStored = 0;
    ASSERT_TRUE(GpuEffectStoreHash(kBytes.data(), kBytes.size(), uiStored));

    // Builds the effect anew from text and returns its hash. kInclude is captured by reference, so
    // the change to common.fxh further down is seen by the last call. The checks are EXPECT
    // because ASSERT can't be used in a function that returns a value.
    auto HashOf = [&](const std::string& kText, const GpuEffectMacro* pMacros) {
        GpuEffectModel kModel;
        GpuEffectHlsl kHlsl;
        uint64_t uiHash = 0;
        std::string kErrors;
        EXPECT_TRUE(GpuEffectFromSource(kText.data(), kText.size(), pMacros, &kInclude, kModel, kHlsl, uiHash,
                                        kErrors))
            << kErrors;
        return uiHash;
    };
    EXPECT_EQ(HashOf(kSource, nullptr), uiStored);
    // A changed comment leaves the preprocessed text as it was.
    EXPECT_EQ(HashOf("// another comment\n" + kSource.substr(kSource.find('\n') + 1), nullptr), uiStored);
    // The null pair ends the list. The two lists differ in the value alone, which must be enough
    // to change the hash.
    const GpuEffectMacro akMacros[] = {{"_SHADER_DETAIL_", "1"}, {nullptr, nullptr}};
    const GpuEffectMacro akOther[] = {{"_SHADER_DETAIL_", "2"}, {nullptr, nullptr}};
    EXPECT_NE(HashOf(kSource, akMacros), uiStored);
    EXPECT_NE(HashOf(kSource, akMacros), HashOf(kSource, akOther));
    EXPECT_NE(HashOf(kSource + "\nfloat fExtra;\n", nullptr), uiStored);
    // The included file counts as part of the source.
    kInclude.kFiles["common.fxh"] += "#define EXTRA 1\nstatic float fMore = EXTRA;\n";
    EXPECT_NE(HashOf(kSource, nullptr), uiStored);
}

TEST_F(WaterCompiler, ForeignStaleAndDamagedFormsAreRefused)
{
    std::vector<uint8_t> kGood;
    ASSERT_TRUE(pCompiler->CompileEffect(0, kGood, kErrors)) << kErrors;
    {
        ReadBack k;
        Read(std::vector<uint8_t>(kSource.begin(), kSource.end()), kSource.size(), k);
        EXPECT_FALSE(k.bOk);
        EXPECT_NE(k.kErrors.find("not a compiled effect"), std::string::npos) << k.kErrors;
    }
    {
        std::vector<uint8_t> kBytes = kGood;
        // Byte 4 belongs to the layer version. With the next version number there, both the full
        // read and the quick hash lookup must refuse the form.
        kBytes[4] = uint8_t(GpuEffectStore::VERSION + 1);
        ReadBack k;
        Read(kBytes, kBytes.size(), k);
        EXPECT_FALSE(k.bOk);
        EXPECT_NE(k.kErrors.find("layer version"), std::string::npos) << k.kErrors;
        uint64_t uiHash = 0;
        EXPECT_FALSE(GpuEffectStoreHash(kBytes.data(), kBytes.size(), uiHash));
    }
    {
        // A shader blob inside of another shader layer version.
        std::vector<uint8_t> kBytes = kGood;
        const uint8_t acMagic[4] = {'Q', 'S', 'H', 'B'};
        auto it = std::search(kBytes.begin(), kBytes.end(), acMagic, acMagic + 4);
        // Stops here if no blob was found, since the write to it[4], just behind the four magic
        // bytes, would then go past the end.
        ASSERT_NE(it, kBytes.end());
        it[4] = uint8_t(GpuShaderBlob::VERSION + 1);
        ReadBack k;
        Read(kBytes, kBytes.size(), k);
        EXPECT_FALSE(k.bOk);
        EXPECT_NE(k.kErrors.find("shader code"), std::string::npos) << k.kErrors;
    }
    {
        std::vector<uint8_t> kBytes = kGood;
        // One surplus byte after an otherwise complete form is enough for a refusal.
        kBytes.push_back(0);
        ReadBack k;
        Read(kBytes, kBytes.size(), k);
        EXPECT_FALSE(k.bOk);
    }
    // Cuts through every part of the form (the code in steps).
    for (size_t u = 0; u < kGood.size(); u += u < 4096 ? 1 : 61)
    {
        // Lengths 0 to 4096 are tried one by one, then in steps of 61: 4096, 4157, 4218.
        ReadBack k;
        Read(kGood, u, k);
        ASSERT_FALSE(k.bOk) << u;
        EXPECT_FALSE(k.kErrors.empty()) << u;
    }
}

TEST(GpuEffectStore, EveryTruncationAndCountFaultIsRefused)
{
    // Without shaders: every cut is tried.
    const std::string kSource =
        "float4 c <string ui = \"color\"; float lo[2] = {0, 1};> = {1, 2, 3, 4};\n"
        "string names[2] = {\"a\", \"b\"};\n"
        "texture t; sampler2D s = sampler_state { Texture = <t>; MinFilter = Linear; };\n"
        "struct S { float a; int b[2]; }; S st[2];\n"
        "technique T < int n = 1; > { pass P < bool b = true; > { Sampler[3] = (s); ColorOp[1] = Add;\n"
        "  TextureFactor = (c); LightDirection[2] = {0, 1, 0, 0}; } }\n";
    GpuEffectCompiler* pCompiler = nullptr;
    std::string kErrors;
    ASSERT_EQ(GpuCreateEffectCompiler(kSource.data(), kSource.size(), nullptr, nullptr, 0, &pCompiler, kErrors),
              GpuErr::OK)
        << kErrors;
    std::vector<uint8_t> kGood;
    ASSERT_TRUE(pCompiler->CompileEffect(0, kGood, kErrors)) << kErrors;
    pCompiler->Release();
    {
        ReadBack k;
        Read(kGood, kGood.size(), k);
        ASSERT_TRUE(k.bOk) << k.kErrors;
        const char* pc = nullptr;
        EXPECT_EQ(k.kModel.GetString(k.kModel.GetParameterByName(nullptr, "names[1]"), &pc), GpuErr::OK);
        EXPECT_STREQ(pc, "b");
        GpuEffectParameterDesc kDesc;
        EXPECT_EQ(k.kModel.GetParameterDesc(k.kModel.GetParameterByName(nullptr, "st"), &kDesc), GpuErr::OK);
        EXPECT_EQ(kDesc.Elements, 2u);
        EXPECT_EQ(kDesc.StructMembers, 2u);
        // One S takes 4 bytes for the float and 2 x 4 for the ints, 12 in all; two elements make
        // 24.
        EXPECT_EQ(kDesc.Bytes, 24u);
        EXPECT_NE(k.kModel.GetParameterByName(nullptr, "st[1].b[1]"), nullptr);
        ASSERT_EQ(k.kModel.SamplerBlocks().size(), 1u);
        EXPECT_EQ(k.kModel.SamplerBlocks()[0].kStates.size(), 2u);
    }
    // The full length is left out, as it was just shown to read well.
    for (size_t u = 0; u < kGood.size(); ++u)
    {
        ReadBack k;
        Read(kGood, u, k);
        ASSERT_FALSE(k.bOk) << u;
        EXPECT_FALSE(k.kErrors.empty()) << u;
    }
    // Any 32-bit field raised to a huge value: the reader refuses it or
    // reads something whole, and never crashes or over-allocates.
    for (size_t u = GpuEffectStore::HEADER; u + 4 <= kGood.size(); ++u)
    {
        // Byte u + 3 is the top byte of a little-endian 32-bit field at u, so 0x7F makes that
        // field at least 0x7F000000. Stepping by one byte meets fields at any alignment, and
        // starting at HEADER leaves the header as it was.
        std::vector<uint8_t> kBytes = kGood;
        kBytes[u + 3] = 0x7F;
        ReadBack k;
        Read(kBytes, kBytes.size(), k);
        // A refusal must come with a message; a failed read with an empty error text fails the
        // test.
        EXPECT_TRUE(k.bOk || !k.kErrors.empty()) << u;
    }
}

TEST(GpuEffectProfiles, FollowTheDeviceShaderVersions)
{
    struct Case
    {
        uint32_t uiVertex;
        uint32_t uiPixel;
        const char* pcVertex;
        const char* pcPixel;
    };
    // The low word gives the name's digits: 0x0104 becomes ps_1_4. Version 0.0 stands for no
    // shader support and gives a null name.
    const Case akCases[] = {
        {0xFFFE0300, 0xFFFF0300, "vs_3_0", "ps_3_0"},
        {0xFFFE0200, 0xFFFF0200, "vs_2_0", "ps_2_0"},
        {0xFFFE0101, 0xFFFF0104, "vs_1_1", "ps_1_4"},
        {0xFFFE0000, 0xFFFF0000, nullptr, nullptr},
    };
    for (const Case& k : akCases)
    {
        GpuRecordingSystem* pSystem = new GpuRecordingSystem;
        GpuRecordingSystem& kSystem = *pSystem;
        GpuAdapterScript kAdapter;
        kAdapter.kHalCaps.DeviceType = GpuDevType::HAL;
        kAdapter.kHalCaps.VertexShaderVersion = k.uiVertex;
        kAdapter.kHalCaps.PixelShaderVersion = k.uiPixel;
        // The adapter is added before CreateDevice, which asks for adapter 0 and gets the caps set
        // above.
        kSystem.AddAdapter(kAdapter);
        GpuPresentParams kParams;
        kParams.Windowed = true;
        GpuDevice* pDevice = nullptr;
        ASSERT_EQ(kSystem.CreateDevice(0, GpuDevType::HAL, nullptr, 0, &kParams, &pDevice), GpuErr::OK);
        const char* pcVertex = GpuGetVertexShaderProfile(pDevice);
        const char* pcPixel = GpuGetPixelShaderProfile(pDevice);
        // Null is replaced by a text on both sides, so a null profile matches just an expected
        // null.
        EXPECT_STREQ(pcVertex ? pcVertex : "(null)", k.pcVertex ? k.pcVertex : "(null)");
        EXPECT_STREQ(pcPixel ? pcPixel : "(null)", k.pcPixel ? k.pcPixel : "(null)");
        // The device goes first, then the system that made it.
        pDevice->Release();
        pSystem->Release();
    }
    EXPECT_EQ(GpuGetVertexShaderProfile(nullptr), nullptr);
    EXPECT_EQ(GpuShaderVersionOfProfile("vs_3_0"), 0xFFFE0300u);
    // Case doesn't matter, and the suffix b counts as minor version 1. It exists for pixel shaders
    // alone, so vs_2_b gives 0, as does the effect profile fx_2_0.
    EXPECT_EQ(GpuShaderVersionOfProfile("PS_2_B"), 0xFFFF0201u);
    EXPECT_EQ(GpuShaderVersionOfProfile("vs_2_b"), 0u);
    EXPECT_EQ(GpuShaderVersionOfProfile("fx_2_0"), 0u);
}
