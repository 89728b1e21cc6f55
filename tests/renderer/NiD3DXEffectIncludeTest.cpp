/*
 * Tests how effect names and shader cache paths are formed, and which include names an effect may
 * open. The name rules are checked on plain strings; the fixture tests then open real files, on
 * disk and in a mounted pak, through Opened, which pairs Open with Close.
 */
#include "engine/renderer/NiD3DXEffectInclude.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/renderer/NiD3DXEffectFile.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiSystem.h"
#include "tests/renderer/EffectFilesFixture.h"

namespace
{
// Returns the text of an include, or "-" when Open refuses it. The text is copied by its reported
// size before Close gives the buffer back.
std::string Opened(NiD3DXEffectInclude& kInclude, const char* pcName)
{
    const void* pvData = nullptr;
    uint32_t uiBytes = 0;
    if (kInclude.Open(GpuEffectInclude::INCLUDE_LOCAL, pcName, nullptr, &pvData, &uiBytes) != GpuErr::OK)
        return "-";
    std::string kText(static_cast<const char*>(pvData), uiBytes);
    EXPECT_EQ(kInclude.Close(pvData), GpuErr::OK);
    return kText;
}

TEST(NiD3DXEffectName, LowerCaseCutAfterTheFirstFx)
{
    const struct
    {
        const char* m_pcFile;
        const char* m_pcName;
    } akCases[] = {{"Skin.FX.bak", "skin.fx"}, {"water.fx", "water.fx"}, {"Water.fx_1.0.cch", "water.fx"},
                   {"NoExtension", "noextension"}, {"a.fxh", "a.fx"}, {"", ""}};
    for (const auto& k : akCases)
    {
        char* pcName = NiD3DXEffectFile::MakeName(k.m_pcFile);
        ASSERT_NE(pcName, nullptr);
        EXPECT_STREQ(pcName, k.m_pcName) << k.m_pcFile;
        // The caller owns the name and must release it with NiContainerFree.
        NiContainerFree(pcName);
    }
    EXPECT_EQ(NiD3DXEffectFile::MakeName(nullptr), nullptr);
}

TEST(NiD3DXEffectName, CachePathIsFolderNameVersionAndFlags)
{
    char acPath[64];
    ASSERT_TRUE(NiD3DXEffectShaderLib::MakeCachePath("LOCAL/Cache/Shaders/", "water.fx", 0, acPath, sizeof(acPath)));
    EXPECT_STREQ(acPath, "LOCAL/Cache/Shaders/water.fx_1.0.cch");
    ASSERT_TRUE(NiD3DXEffectShaderLib::MakeCachePath("c/", "skin.fx", 2048, acPath, sizeof(acPath)));
    EXPECT_STREQ(acPath, "c/skin.fx_1.2048.cch");
    // The folder alone has 20 characters, so 20 bytes cannot hold the path and its terminator. The
    // call must fail and not cut the path short.
    EXPECT_FALSE(NiD3DXEffectShaderLib::MakeCachePath("LOCAL/Cache/Shaders/", "water.fx", 0, acPath, 20));
}

TEST(NiD3DXEffectIncludeFolder, NamesThatClimbOutAreRefused)
{
    const struct
    {
        const char* m_pcName;
        bool m_bInside;
    } akCases[] = {{"common.fxh", true},     {"sub/light.fxh", true},  {"sub\\light.fxh", true},
                   {"..x/ok.fxh", true},     {"../secret.fxh", false}, {"sub/../../x", false},
                   {"sub\\..\\..\\x", false}, {"/etc/passwd", false},   {"\\share\\x", false},
                   {"C:/x.fxh", false},      {"", false},             {"..", false}};
    // Both slashes separate folders. "..x" is an ordinary name, while "sub/../../x" goes down one
    // level and up two.
    for (const auto& k : akCases)
        EXPECT_EQ(NiD3DXEffectInclude::IsNameInsideFolder(k.m_pcName), k.m_bInside) << k.m_pcName;
}

TEST_F(EffectFilesFixture, IncludesOpenBelowTheEffectFolderOnly)
{
    m_kTree.Write("fx/common.fxh", "float4 Common;");
    m_kTree.Write("fx/sub/deep.fxh", "float Deep;");
    // This file exists, so the refusals below come from its name and not from a missing file.
    m_kTree.Write("secret.txt", "outside");
    NiD3DXEffectInclude kInclude(Disk("fx").c_str());
    EXPECT_EQ(std::string(kInclude.GetFolder()), Disk("fx") + "/");
    EXPECT_EQ(Opened(kInclude, "common.fxh"), "float4 Common;");
    EXPECT_EQ(Opened(kInclude, "sub/deep.fxh"), "float Deep;");
    EXPECT_EQ(Opened(kInclude, "../secret.txt"), "-");
    EXPECT_EQ(Opened(kInclude, (Disk("secret.txt")).c_str()), "-");
    EXPECT_EQ(Opened(kInclude, "missing.fxh"), "-");
    // A name that does not fit the path buffer is refused, not cut.
    EXPECT_EQ(Opened(kInclude, std::string(300, 'a').c_str()), "-");
}

TEST_F(EffectFilesFixture, IncludesComeFromAMountedPak)
{
    m_kTree.Write("src/shaders/common.fxh", "float4 FromThePak;");
    MountPak("src", "PAK/");
    InstallFilesHooks();
    NiD3DXEffectInclude kInclude("PAK/data/shaders");
    EXPECT_EQ(Opened(kInclude, "common.fxh"), "float4 FromThePak;");
    // Resolved, this name would lead back to the file just opened; it is refused because it climbs
    // out on the way.
    EXPECT_EQ(Opened(kInclude, "../shaders/common.fxh"), "-");
}
} // namespace
