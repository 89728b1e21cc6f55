/*
 * Tests the loading of effect files by the shader library: compiling from source, writing and
 * reading the compiled cache, and finding shaders by name. Most tests work on a temporary copy of
 * the sources and start each load with NewLibrary, which empties the loader so that nothing is
 * served from memory. Whether a load compiled or used the cache is then read from the library's
 * source compile count and from the bytes of the cache file. Messages go through a hook into a
 * static list, which lets the tests tell a silent failure from a reported one. A last fixture
 * loads the same effect out of a mounted pak.
 */
#include "engine/renderer/NiD3DXEffectShaderLib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/renderer/NiD3DXEffectFile.h"
#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/renderer/NiD3DXEffectParameter.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/ShaderAttributeInfo.h"
#include "engine/scene/ShaderLibraryInfo.h"
#include "platform/effect/GpuEffect.h"
#include "tests/renderer/EffectFilesFixture.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
// A file that cannot be opened gives an empty string and no error of its own.
std::string ReadData(const char* pcName)
{
    std::ifstream kIn(std::string(QUANDOR_TEST_DATA) + "/effectlib/" + pcName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(kIn), std::istreambuf_iterator<char>());
}

// Effect sources in a temporary tree ("data/shaders/..."), a cache folder
// "LOCAL/Cache/Shaders/" beside them, and a renderer on the recording
// system whose device the effects are made for.
class EffectLibraryTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        NiD3DXEffectShaderLib::Startup();
        // From here on messages are collected in s_kMessages; TearDown puts the default hook back.
        MessageHook = &Record;
        // Copies are used so that a test can change or add sources without touching the test data.
        // The header is needed beside water.fx, which takes WaveScale from it.
        for (const char* pcName : {"water.fx", "common.fxh"})
            m_kTree.Write(std::string("data/shaders/") + pcName, ReadData(pcName));
        std::filesystem::create_directories(m_kTree.Root() + "/LOCAL/Cache/Shaders");
        // The closing slash matters, because CacheFile appends the file name directly.
        m_kCache = m_kTree.Root() + "/LOCAL/Cache/Shaders/";
    }
    // The library is let go before the shutdown, and the base class, which holds the renderer, is
    // torn down last. The message list is static and would otherwise carry over into the next
    // test.
    void TearDown() override
    {
        m_spLibrary = nullptr;
        NiD3DXEffectShaderLib::Shutdown();
        MessageHook = &DefaultMessage;
        s_kMessages.clear();
        FileOpenHook = &DefaultFileOpen;
        FileExistsHook = &DefaultFileExists;
        RendererFixture::TearDown();
    }

    // A fresh library (the loader with it), with or without the renderer.
    NiD3DXEffectShaderLib* NewLibrary(bool bRenderer, const GpuEffectMacro* pkMacros = nullptr)
    {
        // The old library goes before the loader is shut down, and with the loader go the files it
        // holds, so the next load has to read the disk. The renderer is made once and reused by
        // later calls. The returned pointer is owned by m_spLibrary and is good until the next
        // call.
        m_spLibrary = nullptr;
        NiD3DXEffectLoader::ShutdownEffectLoader();
        if (bRenderer && !m_spRenderer)
            Make();
        // A null renderer gives a library without a device, whose files hold only a compiler.
        m_spLibrary = NiD3DXEffectShaderLib::CreateEffectShaderLibrary(bRenderer ? m_spRenderer.Get() : nullptr);
        NiD3DXEffectShaderLib::SetCacheFolder(m_spLibrary, m_kCache.c_str());
        m_spLibrary->SetMacros(pkMacros, false);
        return m_spLibrary;
    }
    NiD3DXEffectFile* FileNamed(const char* pcName)
    {
        // Null both when there is no loader yet and when the loader has no file of that name.
        // Names are stored in lower case, so pcName must be given that way.
        NiD3DXEffectLoader* pkLoader = NiD3DXEffectLoader::FindLoader();
        return pkLoader ? pkLoader->Find(pcName) : nullptr;
    }
    std::string Source(const char* pcName) const { return m_kTree.Root() + "/data/shaders/" + pcName; }
    // The cache name is the lower-case source name with "_1.0.cch" added, whatever the spelling of
    // the path that was loaded.
    std::string CacheFile() const { return m_kCache + "water.fx_1.0.cch"; }
    // A missing cache file reads as an empty string, so tests check that it exists or is not empty
    // before comparing bytes.
    std::string CacheBytes() const
    {
        std::ifstream kIn(CacheFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(kIn), std::istreambuf_iterator<char>());
    }
    // Keeps only the text and returns 0; the other arguments play no part in the tests.
    static int Record(const char* pcText, const char*, uint32_t)
    {
        s_kMessages.push_back(pcText);
        return 0;
    }

    TestTempDir m_kTree{"effectlib"};
    std::string m_kCache;
    RefPtr<NiD3DXEffectShaderLib> m_spLibrary;
    // Static because the hook is a plain function and has no fixture object to reach.
    static inline std::vector<std::string> s_kMessages;
};

// Walks the list and compares name ids, returning the first match or null. The parameter stays
// owned by the file.
NiD3DXEffectParameter* FindParameter(NiD3DXEffectFile* pkFile, const char* pcName)
{
    for (auto* pkNode = pkFile->GetParameters().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
    {
        if (pkNode->m_pElement->GetName() == CQSID(pcName))
            return pkNode->m_pElement;
    }
    return nullptr;
}

// The same walk over the attributes, a separate list: a parameter can be in the one and missing
// from the other, as gPair is.
ShaderAttributeInfo* FindAttribute(NiD3DXEffectFile* pkFile, const char* pcName)
{
    for (auto* pkNode = pkFile->GetAttributes().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
    {
        if (pkNode->m_pElement->GetName() == CQSID(pcName))
            return pkNode->m_pElement;
    }
    return nullptr;
}

TEST_F(EffectLibraryTest, WithoutADeviceTheFileHoldsACompilerAndWritesNoCache)
{
    NiD3DXEffectShaderLib* pkLibrary = NewLibrary(false);
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(Source("water.fx").c_str(), pkLibrary)) << s_kMessages.size();
    NiD3DXEffectFile* pkFile = FileNamed("water.fx");
    ASSERT_NE(pkFile, nullptr);
    // Loading succeeds without a device, but the effect object then gives no device effect when
    // queried, and no cache file appears.
    EXPECT_FALSE(pkFile->HasDeviceEffect());
    ASSERT_NE(pkFile->GetEffect(), nullptr);
    EXPECT_EQ(pkFile->GetEffect()->QueryEffect(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(CacheFile()));

    // The parameters of the hand-written file.
    const struct
    {
        const char* m_pcName;
        uint32_t m_uiPredefined;
    } akPredefined[] = {{"mWorldViewProjIT", 24}, {"mWorldInverse", 6}, {"mWorldViewProj", 11},
                        {"mWorldTranspose", 17}, {"mPlainIT", 12}};   // plain matrices are column-major
    for (const auto& k : akPredefined)
    {
        // Asserted before use, as a name the file lacks would give null.
        NiD3DXEffectParameter* pkParameter = FindParameter(pkFile, k.m_pcName);
        ASSERT_NE(pkParameter, nullptr) << k.m_pcName;
        EXPECT_EQ(pkParameter->GetPredefined(), k.m_uiPredefined) << k.m_pcName;
    }
    ASSERT_NE(FindParameter(pkFile, "tFirst"), nullptr);
    // The code joins the MAP_SHADER flag with an index in the low bits; the three textures are
    // expected at 0, 1 and 2, with tFlat first.
    EXPECT_EQ(FindParameter(pkFile, "tFlat")->GetTextureMapCode(), NiD3DXEffectParameter::MAP_SHADER | 0);
    EXPECT_EQ(FindParameter(pkFile, "tFirst")->GetTextureMapCode(), NiD3DXEffectParameter::MAP_SHADER | 1);
    EXPECT_EQ(FindParameter(pkFile, "tSecond")->GetTextureMapCode(), NiD3DXEffectParameter::MAP_SHADER | 2);
    EXPECT_EQ(FindParameter(pkFile, "tFlat")->GetTextureKind(), 0u);
    ASSERT_NE(FindAttribute(pkFile, "fRanged"), nullptr);
    EXPECT_TRUE(FindAttribute(pkFile, "fRanged")->IsRanged());
    ASSERT_NE(FindAttribute(pkFile, "fFlat"), nullptr);
    EXPECT_FALSE(FindAttribute(pkFile, "fFlat")->IsRanged());
    ColorA kTint;
    ASSERT_NE(FindAttribute(pkFile, "vTint"), nullptr);
    ASSERT_TRUE(FindAttribute(pkFile, "vTint")->GetColor(kTint));
    EXPECT_FLOAT_EQ(kTint.g, 0.5f);
    EXPECT_FLOAT_EQ(kTint.a, 1.0f);
    // A global is set for all shaders at once, so it is kept as a parameter but not listed as an
    // attribute.
    EXPECT_TRUE(FindParameter(pkFile, "gPair")->IsGlobal());
    EXPECT_EQ(FindAttribute(pkFile, "gPair"), nullptr);
    // An included parameter is an attribute like the file's own.
    EXPECT_NE(FindAttribute(pkFile, "WaveScale"), nullptr);

    // The technique is known to the library by its own name.
    EXPECT_EQ(pkLibrary->FindFileOfTechnique("Water"), pkFile);
    EXPECT_EQ(pkLibrary->GetEffect("Water"), pkFile->GetEffect());
}

TEST_F(EffectLibraryTest, TheCacheIsWrittenThenServesWithoutCompiling)
{
    const uint32_t uiBefore = NiD3DXEffectShaderLib::GetSourceCompileCount();
    // The path mixes both kinds of slash, and the file must still be found and cached under its
    // bare name.
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile((m_kTree.Root() + "/data\\shaders\\water.fx").c_str(),
                                                      NewLibrary(true)));
    EXPECT_EQ(NiD3DXEffectShaderLib::GetSourceCompileCount(), uiBefore + 1);
    ASSERT_TRUE(std::filesystem::exists(CacheFile()));
    const std::string kFirst = CacheBytes();
    ASSERT_FALSE(kFirst.empty());
    NiD3DXEffectFile* pkFile = FileNamed("water.fx");
    ASSERT_NE(pkFile, nullptr);
    EXPECT_TRUE(pkFile->HasDeviceEffect());

    // NewLibrary has emptied the loader, so this load can only avoid a compile by reading the
    // cache file; the count stays at one above the start.
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(Source("water.fx").c_str(), NewLibrary(true)));
    EXPECT_EQ(NiD3DXEffectShaderLib::GetSourceCompileCount(), uiBefore + 1);
    ASSERT_NE(FileNamed("water.fx"), nullptr);
    EXPECT_TRUE(FileNamed("water.fx")->HasDeviceEffect());
    // Being served from the cache leaves its bytes as they were.
    EXPECT_EQ(CacheBytes(), kFirst);
}

TEST_F(EffectLibraryTest, AChangedSourceOrMacroSetCompilesAgainAndRewritesTheCache)
{
    // The three loads below are expected to raise the count by one each: the first has no cache,
    // the second a changed source and the third a changed macro set.
    const uint32_t uiBefore = NiD3DXEffectShaderLib::GetSourceCompileCount();
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(Source("water.fx").c_str(), NewLibrary(true)));
    const std::string kFirst = CacheBytes();

    std::string kSource = ReadData("water.fx");
    // Changes the default value of one parameter, which is enough to make the cached form out of
    // date. The 6 is the length of the replaced text.
    kSource.replace(kSource.find("= 0.5;"), 6, "= 0.25;");
    m_kTree.Write("data/shaders/water.fx", kSource);
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(Source("water.fx").c_str(), NewLibrary(true)));
    EXPECT_EQ(NiD3DXEffectShaderLib::GetSourceCompileCount(), uiBefore + 2);
    const std::string kSecond = CacheBytes();
    EXPECT_NE(kSecond, kFirst);

    // The list ends with a pair of null pointers.
    const GpuEffectMacro akMacros[] = {{"QUALITY", "2"}, {nullptr, nullptr}};
    // The source is the same as in the load before, so only the macros can be the reason for the
    // new compile.
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(Source("water.fx").c_str(), NewLibrary(true, akMacros)));
    EXPECT_EQ(NiD3DXEffectShaderLib::GetSourceCompileCount(), uiBefore + 3);
    EXPECT_NE(CacheBytes(), kSecond);
    // The macro array is local to this test while the library lives on until TearDown, so the
    // library is parted from it first.
    m_spLibrary->SetMacros(nullptr, false);
}

TEST_F(EffectLibraryTest, ACompiledPathLoadsDirectly)
{
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(Source("water.fx").c_str(), NewLibrary(true)));
    // The odd letter case checks that both the extension and the name are matched without regard
    // to case: the file is found as "water.fx" below.
    const std::string kCompiled = m_kTree.Root() + "/data/shaders/Water.FX_1.0.CCH";
    std::filesystem::copy_file(CacheFile(), kCompiled);
    // With the regular cache file gone, only the copy can supply the compiled form.
    std::filesystem::remove(CacheFile());
    // Taken after the first load, so the expected difference is zero.
    const uint32_t uiBefore = NiD3DXEffectShaderLib::GetSourceCompileCount();
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(kCompiled.c_str(), NewLibrary(true)));
    EXPECT_EQ(NiD3DXEffectShaderLib::GetSourceCompileCount(), uiBefore);
    ASSERT_NE(FileNamed("water.fx"), nullptr);
    EXPECT_TRUE(FileNamed("water.fx")->HasDeviceEffect());
    // Loading a compiled file directly does not write a cache file again.
    EXPECT_FALSE(std::filesystem::exists(CacheFile()));

    // Bytes that are no compiled effect fail with the error shown.
    m_kTree.Write("data/shaders/broken.cch", "not an effect");
    EXPECT_FALSE(NiD3DXEffectShaderLib::LoadEffectFile(Source("broken.cch").c_str(), NewLibrary(true)));
    ASSERT_FALSE(s_kMessages.empty());
    // rfind with position 0 matches only at the start, so this asks whether the message begins
    // with the file's name.
    EXPECT_EQ(s_kMessages.back().rfind("broken.cch ", 0), 0u);
}

TEST_F(EffectLibraryTest, AForeignCacheIsIgnoredAndRewritten)
{
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the load looks for a cache.
    std::ofstream(CacheFile(), std::ios::binary) << "stale bytes of another layer";
    const uint32_t uiBefore = NiD3DXEffectShaderLib::GetSourceCompileCount();
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(Source("water.fx").c_str(), NewLibrary(true)));
    EXPECT_EQ(NiD3DXEffectShaderLib::GetSourceCompileCount(), uiBefore + 1);
    EXPECT_NE(CacheBytes(), "stale bytes of another layer");
    // An unusable cache is no error: the effect is compiled instead and no message is shown.
    EXPECT_TRUE(s_kMessages.empty());
}

TEST_F(EffectLibraryTest, ShadersComeFromTheTechniquesByShaderName)
{
    NiD3DXEffectShaderLib* pkLibrary = NewLibrary(true);
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(Source("water.fx").c_str(), pkLibrary));
    NiShader* pkShader = pkLibrary->GetShader(m_spRenderer, "Water", 0);
    ASSERT_NE(pkShader, nullptr);
    // An implementation the set does not hold lets the set choose.
    EXPECT_EQ(pkLibrary->GetShader(m_spRenderer, "Water", 5), pkShader);
    EXPECT_EQ(pkLibrary->GetShader(m_spRenderer, "Lava", 0), nullptr);
    ASSERT_NE(pkLibrary->GetShaderLibraryInfo(), nullptr);
    // The request for the missing implementation and the one for "Lava" add nothing to the
    // library's list.
    EXPECT_EQ(pkLibrary->GetShaderLibraryInfo()->GetShaderCount(), 1u);

    // After the device goes the effect is made again on the next request.
    NiD3DXEffectFile* pkFile = FileNamed("water.fx");
    auto* pkEffectShader = static_cast<NiD3DXEffectShader*>(pkShader);
    // The shader takes hold of the device effect here, which gives the next steps something to
    // lose.
    ASSERT_TRUE(pkEffectShader->Initialize(m_spRenderer));
    ASSERT_NE(pkEffectShader->GetD3DXEffect(), nullptr);
    // Taking the device away drops the effect from the file and from the shader that uses it,
    // while both objects live on.
    NiD3DXEffectLoader::SetEffectDevice(nullptr);
    EXPECT_FALSE(pkFile->HasDeviceEffect());
    // The technique's shader lets the effect go with the file.
    EXPECT_EQ(pkEffectShader->GetD3DXEffect(), nullptr);
    // With device and renderer cleared, the renderer passed to GetShader is what the effect can be
    // made again from.
    NiD3DXEffectLoader::SetEffectRenderer(nullptr);
    EXPECT_NE(pkLibrary->GetShader(m_spRenderer, "Water", 0), nullptr);
    EXPECT_TRUE(pkFile->HasDeviceEffect());
}

// Techniques named otherwise than their shader: the request by shader name
// finds the file, and each implementation its own technique.
TEST_F(EffectLibraryTest, ShadersAreFoundByShaderNameUnderOtherTechniqueNames)
{
    // Both techniques carry the shader name "water" and differ in the implementation number.
    // Neither the file name "sea" nor a technique name matches it, so a lookup by either of those
    // would fail.
    const char* const pcSource = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 VS(float3 pos : POSITION) : POSITION { return mul(float4(pos, 1.0), WorldViewProj); }
float4 Low() : COLOR { return float4(1.0, 0.0, 0.0, 1.0); }
float4 High() : COLOR { return float4(0.0, 1.0, 0.0, 1.0); }
technique WaterCheap < string shadername = "water"; int implementation = 0; >
{ pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 Low(); } }
technique WaterFine < string shadername = "water"; int implementation = 1; >
{ pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 High(); } }
)";
    m_kTree.Write("data/shaders/sea.fx", pcSource);
    NiD3DXEffectShaderLib* pkLibrary = NewLibrary(true);
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(Source("sea.fx").c_str(), pkLibrary));
    NiShader* pkCheap = pkLibrary->GetShader(m_spRenderer, "water", 0);
    NiShader* pkFine = pkLibrary->GetShader(m_spRenderer, "water", 1);
    ASSERT_NE(pkCheap, nullptr);
    ASSERT_NE(pkFine, nullptr);
    // Two separate shaders under one name, told apart by their implementation number.
    EXPECT_NE(pkCheap, pkFine);
    EXPECT_STREQ(pkCheap->GetName(), "water");
    EXPECT_EQ(pkCheap->GetImplementation(), 0u);
    EXPECT_EQ(pkFine->GetImplementation(), 1u);
    // A name that is no shader's finds nothing.
    EXPECT_EQ(pkLibrary->GetShader(m_spRenderer, "sea", 0), nullptr);
}

TEST_F(EffectLibraryTest, FileNamesAreLowerCaseAndCutAfterFx)
{
    // The name has capitals and an ending after ".FX"; it is expected to become "skin.fx", and the
    // full spelling finds nothing.
    m_kTree.Write("data/shaders/Skin.FX.bak", ReadData("water.fx"));
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(Source("Skin.FX.bak").c_str(), NewLibrary(false)));
    EXPECT_NE(FileNamed("skin.fx"), nullptr);
    EXPECT_EQ(FileNamed("Skin.FX.bak"), nullptr);
}

TEST_F(EffectLibraryTest, CompileErrorsAndMissingFilesFail)
{
    // A null path and a file that does not exist both make the load return false without any
    // message, unlike the compile error further down.
    EXPECT_FALSE(NiD3DXEffectShaderLib::LoadEffectFile(nullptr, NewLibrary(false)));
    EXPECT_FALSE(NiD3DXEffectShaderLib::LoadEffectFile(Source("absent.fx").c_str(), m_spLibrary));
    EXPECT_TRUE(s_kMessages.empty());

    // An include that climbs out of the effect's folder is not opened.
    m_kTree.Write("data/outside.fxh", "float Outside;");
    m_kTree.Write("data/shaders/climb.fx", "#include \"../outside.fxh\"\nfloat Inside;\n");
    EXPECT_FALSE(NiD3DXEffectShaderLib::LoadEffectFile(Source("climb.fx").c_str(), m_spLibrary));
    // Exactly one message, which starts with the name of the file that failed, and the loader
    // keeps no entry for that file.
    ASSERT_EQ(s_kMessages.size(), 1u);
    EXPECT_EQ(s_kMessages[0].rfind("climb.fx ", 0), 0u);
    EXPECT_EQ(FileNamed("climb.fx"), nullptr);
}

// Fixture for effects read from a pak through the file hooks instead of the disk. The library is
// released before the shutdown, and the base fixture's clean-up follows last.
class EffectPakTest : public EffectFilesFixture
{
protected:
    void TearDown() override
    {
        m_spLibrary = nullptr;
        NiD3DXEffectShaderLib::Shutdown();
        EffectFilesFixture::TearDown();
    }
    RefPtr<NiD3DXEffectShaderLib> m_spLibrary;
};

TEST_F(EffectPakTest, AnEffectAndItsIncludeLoadFromAMountedPak)
{
    m_kTree.Write("src/shaders/water.fx", ReadData("water.fx"));
    m_kTree.Write("src/shaders/common.fxh", ReadData("common.fxh"));
    // The sources are written under "src/shaders" and are asked for below as "PAK/data/shaders".
    MountPak("src", "PAK/");
    // The hooks are installed before the library starts, so that the source and its include are
    // both opened through the mounted files.
    InstallFilesHooks();
    NiD3DXEffectShaderLib::Startup();
    m_spLibrary = NiD3DXEffectShaderLib::CreateEffectShaderLibrary(nullptr);
    ASSERT_NE(m_spLibrary, nullptr);
    ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile("PAK/data/shaders/water.fx", m_spLibrary));
    NiD3DXEffectFile* pkFile = NiD3DXEffectLoader::FindLoader()->Find("water.fx");
    ASSERT_NE(pkFile, nullptr);
    // WaveScale is declared in the included header, so finding it shows that the include was read
    // as well.
    EXPECT_NE(FindAttribute(pkFile, "WaveScale"), nullptr);
}
} // namespace
