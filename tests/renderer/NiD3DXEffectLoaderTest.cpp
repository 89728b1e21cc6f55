/*
 * Tests how the effect loader stores effect files by name, what it reports when a file can't be
 * loaded, how a file is registered with the effect shader library, and what happens to device
 * effects on loss, reset and device change. The loader, the registry and the library are reached
 * through static calls, so each fixture shuts the loader down in TearDown to keep one test's files
 * out of the next. The first fixture makes no renderer and collects error reports; the second
 * makes one and hands it to the loader.
 */
#include "engine/renderer/NiD3DXEffectLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectFile.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiD3DXEffectParameter.h"
#include "engine/scene/NiSystem.h"
#include "tests/renderer/EffectModelFixture.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
class EffectLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tests of other suites may leave a loader behind; these start without one.
        NiD3DXEffectLoader::ShutdownEffectLoader();
        NiD3DShaderRegistry::Create();
        NiShaderRegistry::GetRegistry()->SetErrorCallback(&Record);
    }
    void TearDown() override
    {
        NiD3DXEffectLoader::ShutdownEffectLoader();
        NiD3DShaderRegistry::Destroy();
        s_kReports.clear();
    }
    // Joins code and text with a space, so a test compares one string such as "1 Missing D3D
    // Effect file name\n". The last argument is ignored.
    static int Record(const char* pcText, uint32_t uiCode, const void*)
    {
        s_kReports.push_back(std::to_string(uiCode) + " " + pcText);
        return 0;
    }
    // Static because the callback is a plain function with no fixture to write to. TearDown
    // empties it, or the next test would count these reports too.
    static inline std::vector<std::string> s_kReports;
};

// The stored key is lower case and ends after ".fx", so "skin.FX.bak" is found as "skin.fx". Find
// takes its argument as it stands, which is why "Water.fx" misses. A file without a name is not
// stored, so three calls to Add give a count of 2.
TEST_F(EffectLoaderTest, FilesAreKeptByTheirNamesAndWalked)
{
    NiD3DXEffectLoader* pkLoader = NiD3DXEffectLoader::GetLoader();
    ASSERT_EQ(NiD3DXEffectLoader::FindLoader(), pkLoader);
    NiD3DXEffectFile kWater;
    kWater.SetName("Water.fx");
    NiD3DXEffectFile kSkin;
    kSkin.SetName("skin.FX.bak");
    NiD3DXEffectFile kNameless;
    pkLoader->Add(&kWater);
    pkLoader->Add(&kSkin);
    pkLoader->Add(&kNameless);
    EXPECT_EQ(pkLoader->GetCount(), 2u);
    EXPECT_EQ(pkLoader->Find("water.fx"), &kWater);
    EXPECT_EQ(pkLoader->Find("skin.fx"), &kSkin);
    EXPECT_EQ(pkLoader->Find("Water.fx"), nullptr);

    std::vector<NiD3DXEffectFile*> kSeen;
    // GetNext takes no position, so the caller can't hold two walks apart; finish one before
    // starting another.
    for (NiD3DXEffectFile* pkFile = pkLoader->GetFirst(); pkFile; pkFile = pkLoader->GetNext())
        kSeen.push_back(pkFile);
    EXPECT_EQ(kSeen.size(), 2u);

    pkLoader->Remove("water.fx");
    EXPECT_EQ(pkLoader->Find("water.fx"), nullptr);
    EXPECT_EQ(pkLoader->GetCount(), 1u);
    // A file leaves the loader when it goes.
    {
        NiD3DXEffectFile kShort;
        kShort.SetName("short.fx");
        pkLoader->Add(&kShort);
        EXPECT_EQ(pkLoader->Find("short.fx"), &kShort);
    }
    EXPECT_EQ(pkLoader->Find("short.fx"), nullptr);
    pkLoader->Remove("skin.fx");
}

// The empty name and the wrong extension give one report each. The third name passes the extension
// check in spite of its upper case and gives two, so three calls make four reports.
TEST_F(EffectLoaderTest, LoadingByNameReportsWhatIsWrong)
{
    NiD3DXEffectFile* pkFile = nullptr;
    EXPECT_FALSE(NiD3DXEffectLoader::LoadEffectFileByName("", pkFile));
    EXPECT_FALSE(NiD3DXEffectLoader::LoadEffectFileByName("water.txt", pkFile));
    EXPECT_FALSE(NiD3DXEffectLoader::LoadEffectFileByName("absent_effect_file.FX", pkFile));
    EXPECT_EQ(pkFile, nullptr);
    // This has to be an ASSERT, because the lines below index the vector and would read past its
    // end if a report were missing.
    ASSERT_EQ(s_kReports.size(), 4u);
    EXPECT_EQ(s_kReports[0], "1 Missing D3D Effect file name\n");
    EXPECT_EQ(s_kReports[1], "1 Invalid D3D Effect file water.txt\n");
    // No loader yet, then the directory is missing.
    EXPECT_EQ(s_kReports[2], "1 No valid D3D Effect factory\n");
    EXPECT_EQ(s_kReports[3], "1 Failed to find D3D Effect file absent_effect_file.FX\n");

    s_kReports.clear();
    EXPECT_EQ(NiD3DXEffectLoader::GetEffectFile("absent_effect_file.fx"), nullptr);
    ASSERT_EQ(s_kReports.size(), 2u);
    EXPECT_EQ(s_kReports[0], "1 Invalid or no D3D Effect directory\n");
    EXPECT_EQ(NiD3DXEffectLoader::GetEffectFile(""), nullptr);
    EXPECT_EQ(NiD3DXEffectLoader::GetEffectFile(nullptr), nullptr);
}

TEST_F(EffectLoaderTest, RegisteringAFileTwiceChangesNothing)
{
    // After Startup a library can be created with a null argument; the last check of this test
    // makes the same call after Shutdown and gets null.
    NiD3DXEffectShaderLib::Startup();
    RefPtr<NiD3DXEffectShaderLib> spLibrary = NiD3DXEffectShaderLib::CreateEffectShaderLibrary(nullptr);
    ASSERT_NE(spLibrary, nullptr);
    EXPECT_EQ(NiD3DXEffectShaderLib::GetEffectShaderLibrary(), spLibrary);
    EXPECT_STREQ(spLibrary->GetName(), "NiD3DXEffectShaderLib");
    auto* pkFile = new NiD3DXEffectFile();
    pkFile->SetName("empty.fx");
    EXPECT_FALSE(NiD3DXEffectShaderLib::RegisterEffectFile(spLibrary, nullptr));
    EXPECT_TRUE(NiD3DXEffectShaderLib::RegisterEffectFile(spLibrary, pkFile));
    EXPECT_NE(spLibrary->GetShaderLibraryInfo(), nullptr);
    EXPECT_FALSE(NiD3DXEffectShaderLib::RegisterEffectFile(spLibrary, pkFile));
    EXPECT_EQ(spLibrary->GetEffectFiles().GetSize(), 1u);
    // The static accessor does not keep the library alive: when this reference goes, it answers
    // null.
    spLibrary = nullptr;
    EXPECT_EQ(NiD3DXEffectShaderLib::GetEffectShaderLibrary(), nullptr);
    NiD3DXEffectShaderLib::Shutdown();
    // The library starts after the renderer's.
    const SceneModule* pkModule = FindSceneModule("NiD3DXEffectShader");
    ASSERT_NE(pkModule, nullptr);
    EXPECT_STREQ(pkModule->m_pcDependency, "NiDX9Renderer");
    // Before start-up a library needs a renderer.
    EXPECT_EQ(NiD3DXEffectShaderLib::CreateEffectShaderLibrary(nullptr), nullptr);
}

class EffectDeviceTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        ASSERT_NE(Make(), nullptr);
        NiD3DXEffectLoader::SetEffectRenderer(m_spRenderer);
    }
    void TearDown() override
    {
        // The loader goes before the base fixture's teardown, while the renderer it was given is
        // still there.
        NiD3DXEffectLoader::ShutdownEffectLoader();
        RendererFixture::TearDown();
    }
};

TEST_F(EffectDeviceTest, DeviceEffectsHearOfLossAndResetOncePerStampAndGoWithTheDevice)
{
    ASSERT_EQ(NiD3DXEffectLoader::GetEffectDevice(), m_spRenderer->GetD3DDevice());
    TestEffectBuilder kBuilder;
    kBuilder.Add(EffectFloat("fValue", 1.0f)).AddTechnique("Counted");
    CountingDeviceEffect* pkEffect = kBuilder.BuildDeviceEffect(m_spRenderer->GetD3DDevice());
    NiD3DXEffectFile kFile;
    kFile.SetName("counted.fx");
    ASSERT_TRUE(kFile.SetEffect(pkEffect, m_spRenderer->GetD3DDevice()));
    EXPECT_FALSE(kFile.SetEffect(pkEffect, m_spRenderer->GetD3DDevice()));
    EXPECT_TRUE(kFile.HasDeviceEffect());
    ASSERT_EQ(kFile.GetParameters().GetSize(), 1u);
    EXPECT_EQ(kFile.GetParameters().GetHead()->GetHandle(), pkEffect->GetParameterByName(nullptr, "fValue"));
    NiD3DXEffectLoader::GetLoader()->Add(&kFile);

    // Losses and resets keep separate stamps. Lost(5) counts, the second Lost(5) is skipped,
    // Reset(5) still counts although 5 was used for a loss, and Lost(6) counts again: two losses
    // and one reset.
    NiD3DXEffectLoader::HandleEffectsLost(5);
    NiD3DXEffectLoader::HandleEffectsLost(5);
    NiD3DXEffectLoader::HandleEffectsReset(5);
    NiD3DXEffectLoader::HandleEffectsLost(6);
    EXPECT_EQ(pkEffect->m_uiLost, 2u);
    EXPECT_EQ(pkEffect->m_uiReset, 1u);

    // A new device lets every effect go: state manager cleared first, the
    // handles with it; the parsed parameters stay for the next effect.
    NiD3DXEffectLoader::SetEffectDevice(nullptr);
    EXPECT_FALSE(kFile.HasDeviceEffect());
    EXPECT_EQ(kFile.GetEffect(), nullptr);
    EXPECT_EQ(pkEffect->m_uiStateManagerSets, 1u);
    EXPECT_EQ(kFile.GetParameters().GetHead()->GetHandle(), nullptr);
    // Only the creator's reference is left.
    EXPECT_EQ(pkEffect->Release(), 0u);
    NiD3DXEffectLoader::GetLoader()->Remove("counted.fx");
}
} // namespace
