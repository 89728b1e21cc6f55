// The effect shader: the vertex declaration made from what the pass programs
// read, and the order in which it drives the effect through a draw.
#include <gtest/gtest.h>

#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "tests/renderer/EffectTechniqueFixture.h"

namespace
{
// Runs a fake effect with a technique "T" through parsing and shader creation, then examines the
// vertex declaration and the recorded effect calls. Shader() turns lists of input semantics into
// passes, parses them, asks the technique for its shader, binds the renderer and attaches the
// effect. It leaves the shader in m_spShader, which Declaration() needs. Predefined parameters
// have to be added before Shader(), because parsing joins them to the technique.
class EffectShaderTest : public EffectTechniqueFixture
{
protected:
    void SetUp() override
    {
        EffectTechniqueFixture::SetUp();
        ASSERT_NE(Make(), nullptr);
    }
    void TearDown() override
    {
        // The shader was bound to the renderer and the effect, so it is let go before the base
        // fixture takes those down.
        m_spShader = nullptr;
        EffectTechniqueFixture::TearDown();
    }
    // A technique of vertex passes reading these inputs, with the annotations.
    NiD3DXEffectShader* Shader(const std::vector<std::vector<std::string>>& kPasses,
                               std::vector<FakeAnnotation> kAnnotations = {})
    {
        FakeTechnique kTechnique;
        kTechnique.m_kName = "T";
        kTechnique.m_kAnnotations = std::move(kAnnotations);
        // Each inner list is one pass. An empty list gives a pass with no vertex program at all,
        // while every pass gets a pixel program.
        for (const std::vector<std::string>& kInputs : kPasses)
            kTechnique.m_kPasses.push_back(
                {kInputs.empty() ? std::vector<uint8_t>() : FakeProgram(GpuShaderBlob::STAGE_VERTEX, kInputs),
                 FakeProgram(GpuShaderBlob::STAGE_PIXEL)});
        m_pkEffect->m_kTechniques.push_back(kTechnique);
        Parse();
        // No "ShaderName" or "implementation" annotation is added here, so the technique is filed
        // under its own name as implementation 0, unless a test passes such annotations.
        NiD3DXEffectShader* pkShader = Technique("T", 0)->GetShader(m_spRenderer);
        // A fatal assertion returns void and cannot be used in a function with a result. The
        // failure is recorded here, and callers assert on the null they get back.
        EXPECT_NE(pkShader, nullptr);
        if (!pkShader)
            return nullptr;
        m_spShader = pkShader;
        pkShader->BindRenderer(m_spRenderer);
        EXPECT_TRUE(pkShader->AttachEffect(m_pkEffect, Technique("T", 0)->GetHandle()));
        return pkShader;
    }
    NiDX9StreamDeclaration* Declaration()
    {
        // Calling this twice is fine, since a declaration is built once and then kept. The result
        // is null when the build made none.
        m_spShader->BuildStreamDeclaration();
        return static_cast<NiDX9StreamDeclaration*>(m_spShader->GetDeclaration());
    }

    // Holds the shader of the latest Shader() call. It is cleared before the technique sets
    // whenever a test starts over.
    RefPtr<NiD3DXEffectShader> m_spShader;
};

// One used slot that a declaration must have. The entry number is also the register expected in
// it.
struct EntryWant
{
    uint32_t m_uiStream;
    uint32_t m_uiEntry;
    uint32_t m_uiUsage;
    uint32_t m_uiUsageIndex;
    uint32_t m_uiType;
};

TEST_F(EffectShaderTest, DeclarationsFromTheProgramInputs)
{
    struct Case
    {
        const char* m_pcName;
        std::vector<std::vector<std::string>> m_kPasses;
        // Null means that the effect carries no such annotation.
        const char* m_pcStreams;
        const char* m_pcSizes;
        // The highest stream number in use plus one, so streams left empty in between count too.
        uint32_t m_uiStreams;
        // Slots in each stream: the number of different semantics over all passes, not per stream,
        // because an entry keeps its number whichever stream it lies in. PSIZE adds a slot
        // although it fills none.
        uint32_t m_uiEntries;
        std::vector<EntryWant> m_kEntries;
    };
    namespace U = GpuDeclUsage;
    namespace T = GpuDeclType;
    // In the first case, 2 streams of 3 slots give 6, of which 3 are filled: slot 0 in stream 0,
    // slots 1 and 2 in stream 1. In the third, the search for NORMAL0 first hits the end of
    // BINORMAL0, so stream 1 is expected. In the last, TEXCOORD0 takes 4 from the size without an
    // index, TEXCOORD1 takes its own 3, and the unreadable size leaves POSITION0 at its usual
    // FLOAT3.
    const Case akCases[] = {
        {"two streams of three entries",
         {{"POSITION0", "NORMAL0", "TEXCOORD0"}},
         "POSITION0=0 NORMAL0=1 TEXCOORD0=1",
         nullptr,
         2,
         3,
         {{0, 0, U::POSITION, 0, T::FLOAT3}, {1, 1, U::NORMAL, 0, T::SHORT4N}, {1, 2, U::TEXCOORD, 0, T::FLOAT2}}},
        {"no Streams: all in stream 0",
         {{"POSITION0", "TEXCOORD1"}},
         nullptr,
         nullptr,
         1,
         2,
         {{0, 0, U::POSITION, 0, T::FLOAT3}, {0, 1, U::TEXCOORD, 1, T::FLOAT2}}},
        {"NORMAL0 found inside BINORMAL0",
         {{"POSITION0", "NORMAL0"}},
         "BINORMAL0=1 NORMAL0=0",
         nullptr,
         2,
         2,
         {{0, 0, U::POSITION, 0, T::FLOAT3}, {1, 1, U::NORMAL, 0, T::SHORT4N}}},
        {"a semantic of two passes is entered once",
         {{"POSITION0", "NORMAL0"}, {"POSITION0", "TEXCOORD0"}},
         nullptr,
         nullptr,
         1,
         3,
         {{0, 0, U::POSITION, 0, T::FLOAT3}, {0, 1, U::NORMAL, 0, T::SHORT4N}, {0, 2, U::TEXCOORD, 0, T::FLOAT2}}},
        {"PSIZE takes no entry number",
         {{"POSITION0", "PSIZE0", "TEXCOORD0"}},
         nullptr,
         nullptr,
         1,
         3,
         {{0, 0, U::POSITION, 0, T::FLOAT3}, {0, 1, U::TEXCOORD, 0, T::FLOAT2}}},
        {"Sizes, with and without the index",
         {{"POSITION0", "TEXCOORD0", "TEXCOORD1"}},
         "TEXCOORD1=2",
         "TEXCOORD=4 TEXCOORD1=3 POSITION0=junk",
         3,
         3,
         {{0, 0, U::POSITION, 0, T::FLOAT3}, {0, 1, U::TEXCOORD, 0, T::FLOAT4}, {2, 2, U::TEXCOORD, 1, T::FLOAT3}}},
    };
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.m_pcName);
        // The last case's shader goes first, then the sets, then the effect's techniques. Each
        // case adds another "T", and a leftover would be parsed with it.
        m_spShader = nullptr;
        m_kSets.RemoveAll();
        m_pkEffect->m_kTechniques.clear();
        std::vector<FakeAnnotation> kAnnotations;
        if (kCase.m_pcStreams)
            kAnnotations.push_back(FakeText("Streams", kCase.m_pcStreams));
        if (kCase.m_pcSizes)
            kAnnotations.push_back(FakeText("Sizes", kCase.m_pcSizes));
        ASSERT_NE(Shader(kCase.m_kPasses, kAnnotations), nullptr);
        NiDX9StreamDeclaration* pkDeclaration = Declaration();
        ASSERT_NE(pkDeclaration, nullptr);
        EXPECT_EQ(pkDeclaration->GetStreamCount(), kCase.m_uiStreams);
        EXPECT_EQ(pkDeclaration->GetEntriesPerStream(), kCase.m_uiEntries);
        // Counts the filled slots of the whole table, so an entry that no case asked for fails as
        // surely as a missing one.
        uint32_t uiUsed = 0;
        for (uint32_t s = 0; s < pkDeclaration->GetStreamCount(); s++)
            for (uint32_t e = 0; e < pkDeclaration->GetEntriesPerStream(); e++)
                uiUsed += pkDeclaration->GetEntry(s, e, true) ? 1 : 0;
        EXPECT_EQ(uiUsed, kCase.m_kEntries.size());
        for (const EntryWant& kWant : kCase.m_kEntries)
        {
            const NiD3DStreamDeclaration::Entry* pkEntry =
                pkDeclaration->GetEntry(kWant.m_uiStream, kWant.m_uiEntry, true);
            ASSERT_NE(pkEntry, nullptr) << "stream " << kWant.m_uiStream << " entry " << kWant.m_uiEntry;
            EXPECT_EQ(pkEntry->m_uiRegister, kWant.m_uiEntry);
            EXPECT_EQ(pkEntry->m_uiUsage, kWant.m_uiUsage);
            EXPECT_EQ(pkEntry->m_uiUsageIndex, kWant.m_uiUsageIndex);
            EXPECT_EQ(pkEntry->m_uiType, kWant.m_uiType);
        }
        // Made once: a second build keeps it.
        EXPECT_EQ(Declaration(), pkDeclaration);
    }
}

TEST_F(EffectShaderTest, NoDeclarationWithoutInputsOrBeyondTheStreamLimit)
{
    // One pass with an empty input list, so there is no vertex program to take inputs from.
    ASSERT_NE(Shader({{}}), nullptr);
    EXPECT_EQ(Declaration(), nullptr);

    m_spShader = nullptr;
    m_kSets.RemoveAll();
    m_pkEffect->m_kTechniques.clear();
    // The device has 4 streams; stream 7 would need 8.
    ASSERT_NE(Shader({{"POSITION0", "NORMAL0"}}, {FakeText("Streams", "POSITION0=0 NORMAL0=7")}), nullptr);
    // One stream number past the limit refuses the whole declaration; the entry that would fit in
    // stream 0 is not kept by itself.
    EXPECT_EQ(Declaration(), nullptr);
}

TEST_F(EffectShaderTest, PassesDriveTheEffectInOrder)
{
    // Gives the technique one parameter, which shows up as the SetVector call ahead of each pass.
    AddPredefined("Taylor", 84, 1, {"T"});
    // The first pass has a vertex program and the second has none, which sets the "all" and "any"
    // answers apart.
    NiD3DXEffectShader* pkShader = Shader({{"POSITION0"}, {}});
    ASSERT_NE(pkShader, nullptr);
    EXPECT_FALSE(pkShader->AllPassesHaveVertexProgram());
    EXPECT_TRUE(pkShader->AnyPassHasVertexProgram());
    EXPECT_TRUE(pkShader->AllPassesHavePixelProgram());

    Transform kWorld;
    SphereBound kBound;
    // Drops what parsing and attaching recorded, so the list below holds the draw alone.
    m_pkEffect->m_kCalls.clear();
    pkShader->PrepareRender(nullptr, nullptr, nullptr, nullptr, nullptr, kWorld, kBound);
    ASSERT_EQ(pkShader->FirstPass(), 2u);
    // FirstPass returns the number of passes and NextPass the number still to do: 2, then 1, then
    // 0. The body therefore runs twice.
    uint32_t uiLeft = 2;
    do
    {
        pkShader->SetupTransforms(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kWorld, kBound);
        pkShader->SetupPrograms(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kWorld, kBound);
        pkShader->FinishPass(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kWorld, kBound);
        uiLeft = pkShader->NextPass();
    } while (uiLeft != 0);
    pkShader->FinishRender(nullptr, nullptr, nullptr, nullptr, nullptr, kWorld, kBound);
    // Begin with 7 = do not save state, shader state, sampler state; the
    // technique's parameters are set before each pass, the one without a
    // vertex program included.
    const std::vector<std::string> kWant = {"SetTechnique", "Begin(7)",      "SetVector", "BeginPass(0)",
                                            "CommitChanges", "EndPass",      "SetVector", "BeginPass(1)",
                                            "CommitChanges", "EndPass",      "End"};
    // The whole list is compared, so an extra call or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(m_pkEffect->m_kCalls, kWant);
}

TEST_F(EffectShaderTest, ZeroPassesEndAtOnce)
{
    FakeTechnique kTechnique;
    kTechnique.m_kName = "T";
    m_pkEffect->m_kTechniques.push_back(kTechnique);
    Parse();
    NiD3DXEffectShader* pkShader = Technique("T", 0)->GetShader(m_spRenderer);
    ASSERT_NE(pkShader, nullptr);
    m_spShader = pkShader;
    ASSERT_TRUE(pkShader->AttachEffect(m_pkEffect, Technique("T", 0)->GetHandle()));
    // PrepareRender is not called in this test, so the technique is selected by hand, and the log
    // is cleared afterwards to keep that call out of the expected list.
    m_pkEffect->SetTechnique(Technique("T", 0)->GetHandle());
    m_pkEffect->m_kCalls.clear();
    // With nothing to draw, FirstPass closes the effect it has just begun. A result of 0 tells the
    // caller that no pass is open.
    EXPECT_EQ(pkShader->FirstPass(), 0u);
    EXPECT_EQ(m_pkEffect->m_kCalls, (std::vector<std::string>{"Begin(7)", "End"}));
    // Over no passes, "all" is true and "any" is false.
    EXPECT_TRUE(pkShader->AllPassesHaveVertexProgram());
    EXPECT_FALSE(pkShader->AnyPassHasVertexProgram());
    EXPECT_TRUE(pkShader->AllPassesHavePixelProgram());
    EXPECT_FALSE(pkShader->AnyPassHasPixelProgram());
}

TEST_F(EffectShaderTest, AShaderWithoutANameDoesNotInitialize)
{
    NiD3DXEffectShader kShader;
    // The shader lives on the stack. Its own reference keeps the count from reaching zero if a
    // reference is taken and dropped while it initializes.
    kShader.IncRefCount();
    EXPECT_FALSE(kShader.Initialize(nullptr));
    // The missing name makes this call return false, yet the shader counts as initialized
    // afterwards, so the repeated call returns true.
    EXPECT_FALSE(kShader.Initialize(m_spRenderer));
    EXPECT_TRUE(kShader.IsInitialized());
    EXPECT_TRUE(kShader.Initialize(m_spRenderer));
    EXPECT_STREQ(kShader.GetClassRecord()->m_pcName, "NiD3DXEffectShader");
    // Without an attached effect even the "all" question is answered false, unlike an attached
    // effect with zero passes.
    EXPECT_FALSE(kShader.AllPassesHaveVertexProgram());
    EXPECT_FALSE(kShader.AnyPassHasPixelProgram());
}
}
