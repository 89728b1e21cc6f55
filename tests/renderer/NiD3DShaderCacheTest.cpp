// The compiled-shader cache set-up: profile and detail choices, the profile
// hash, the anisotropy setting, depth-texture support, the cache folder and
// the include check that empties a stale subfolder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/renderer/NiD3DShaderCache.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuRecordingSystem.h"
#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuTypes.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
// Plays the application: a test sets the fields to choose the answers, and m_iApplied records the
// anisotropy the code hands back. Its start value of -1 means that SetAnisotropy was not called.
class TestHost final : public NiD3DShaderCacheHost
{
public:
    bool GetConfigInt(const char* pcName, int32_t& iValue) override
    {
        // A missing setting returns false and leaves iValue untouched, so the caller can tell it
        // from a configured 0.
        if (!m_bHasAnisotropy || strcmp(pcName, "anisotropy") != 0)
            return false;
        iValue = m_iAnisotropy;
        return true;
    }
    void SetAnisotropy(int32_t iAnisotropy) override { m_iApplied = iAnisotropy; }
    bool IsNetworkGame() override { return m_bNetwork; }
    bool IsDebuggerAttached() override { return m_bDebugger; }

    bool m_bHasAnisotropy = false;
    int32_t m_iAnisotropy = 0;
    int32_t m_iApplied = -1;
    bool m_bNetwork = false;
    bool m_bDebugger = false;
};

// The cache state is reached through a global accessor and outlives a test, so it is reset both
// before and after each one.
class ShaderCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetShaderCacheState(); }
    void TearDown() override
    {
        // The hosts are locals of the test bodies and are already destroyed here, so the pointer
        // must not stay registered.
        SetShaderCacheHost(nullptr);
        ResetShaderCacheState();
    }
    static NiD3DShaderCacheState& State() { return GetShaderCacheState(); }
    // Writes the texts straight into the shared state without detecting anything, so a test can
    // pair profiles freely, even unsupported or empty ones. snprintf cuts each text to its field
    // and keeps it terminated.
    static void SetProfiles(const char* pcVertex, const char* pcPixel, const char* pcDetail)
    {
        snprintf(State().m_acVertexProfile, sizeof(State().m_acVertexProfile), "%s", pcVertex);
        snprintf(State().m_acPixelProfile, sizeof(State().m_acPixelProfile), "%s", pcPixel);
        snprintf(State().m_acDetail, sizeof(State().m_acDetail), "%s", pcDetail);
    }
};

// Fills only the two pixel shader 2.0 fields that the cases vary; the others keep the defaults of
// GpuCaps.
GpuCaps PixelCaps(uint32_t uiCaps, int32_t iStaticFlow)
{
    GpuCaps kCaps;
    kCaps.PS20Caps.Caps = uiCaps;
    kCaps.PS20Caps.StaticFlowControlDepth = iStaticFlow;
    return kCaps;
}

// In the cases below, a device with 3.0 or higher profiles gets ps_2_a with all four bits and a
// static flow depth of 1. Without PREDICATION, or at depth 0, it gets ps_2_b.
constexpr uint32_t ALL_PS20 = GpuPS20Caps::ARBITRARYSWIZZLE | GpuPS20Caps::GRADIENTINSTRUCTIONS |
                              GpuPS20Caps::PREDICATION | GpuPS20Caps::NODEPENDENTREADLIMIT;

TEST_F(ShaderCacheTest, ProfilesFollowTheDevicesHighestOnes)
{
    struct Case
    {
        const char* m_pcVertexIn;
        const char* m_pcPixelIn;
        uint32_t m_uiCaps;
        int32_t m_iStaticFlow;
        const char* m_pcVertex;
        const char* m_pcPixel;
        bool m_bShader30;
    };
    // Profiles of 3.0 and above are lowered to a 2.x one and remembered in m_bShader30, while 2.x
    // profiles pass through unchanged. Profiles below 2.0, null pointers and unknown prefixes
    // leave the texts empty.
    const Case akCases[] = {
        {"vs_3_0", "ps_3_0", ALL_PS20, 1, "vs_2_a", "ps_2_a", true},
        {"vs_3_0", "ps_3_0", ALL_PS20, 0, "vs_2_a", "ps_2_b", true},
        {"vs_3_0", "ps_3_0", ALL_PS20 & ~GpuPS20Caps::PREDICATION, 4, "vs_2_a", "ps_2_b", true},
        {"vs_4_0", "ps_4_0", ALL_PS20, 1, "vs_2_a", "ps_2_a", true},
        {"vs_2_0", "ps_2_0", 0, 0, "vs_2_0", "ps_2_0", false},
        {"vs_2_a", "ps_2_b", 0, 0, "vs_2_a", "ps_2_b", false},
        // A 2.x pixel profile clears the flag a 3.0 vertex profile set.
        {"vs_3_0", "ps_2_0", 0, 0, "vs_2_a", "ps_2_0", false},
        {"vs_1_1", "ps_1_4", 0, 0, "", "", false},
        {nullptr, nullptr, 0, 0, "", "", false},
        {"xs_2_0", "qs_2_0", 0, 0, "", "", false},
    };
    for (const Case& kCase : akCases)
    {
        // Without this, a case that expects empty texts or a false flag would see what the case
        // before it left behind.
        ResetShaderCacheState();
        DetectShaderProfiles(kCase.m_pcVertexIn, kCase.m_pcPixelIn, PixelCaps(kCase.m_uiCaps, kCase.m_iStaticFlow));
        SCOPED_TRACE(kCase.m_pcVertexIn ? kCase.m_pcVertexIn : "(none)");
        EXPECT_STREQ(State().m_acVertexProfile, kCase.m_pcVertex);
        EXPECT_STREQ(State().m_acPixelProfile, kCase.m_pcPixel);
        EXPECT_EQ(State().m_bShader30, kCase.m_bShader30);
    }
}

TEST_F(ShaderCacheTest, DetailDependsOnTheProfiles)
{
    struct Case
    {
        const char* m_pcVertex;
        const char* m_pcPixel;
        const char* m_pcDetailIn;
        const char* m_pcDetail;
    };
    // Two profiles above 2.0 keep the requested detail. A 2.0 profile in either stage raises 0 and
    // 1 to 2 but leaves 3 alone. An empty or 1.x profile in either stage gives 3, whatever was
    // asked for.
    const Case akCases[] = {
        {"vs_2_0", "ps_2_0", "0", "2"},  {"vs_2_0", "ps_2_0", "1", "2"}, {"vs_2_0", "ps_2_0", "3", "3"},
        {"vs_2_a", "ps_2_a", "0", "0"},  {"vs_2_a", "ps_2_0", "1", "2"}, {"vs_2_0", "ps_2_b", "0", "2"},
        {"vs_2_a", "", "0", "3"},        {"", "ps_2_a", "0", "3"},       {"vs_1_1", "ps_2_a", "0", "3"},
        {"vs_2_a", "ps_1_4", "2", "3"},
    };
    for (const Case& kCase : akCases)
    {
        SetProfiles(kCase.m_pcVertex, kCase.m_pcPixel, kCase.m_pcDetailIn);
        SelectShaderDetail();
        EXPECT_STREQ(State().m_acDetail, kCase.m_pcDetail) << kCase.m_pcVertex << " " << kCase.m_pcPixel;
    }
}

TEST_F(ShaderCacheTest, ProfileHashMultipliesThenXorsSignedBytes)
{
    // Expected values from tools/profile_hash.py.
    EXPECT_EQ(HashProfileText("abc"), 0x439C2F4Bu);
    EXPECT_EQ(HashProfileText("vs_2_0"), 0x62E80D3Eu);
    // The byte is negative as a signed char, so it widens to 0xFFFFFFE9 and the xor reaches all 32
    // bits: 0x050C5D1F becomes 0xFAF3A2F6. Read as unsigned, it would change only the low byte and
    // give 0x050C5DF6.
    EXPECT_EQ(HashProfileText("\xe9"), 0xFAF3A2F6u);
    // With no bytes to mix in, the hash is its start value.
    EXPECT_EQ(HashProfileText(""), 0x811C9DC5u);
    SetProfiles("vs_2_0", "ps_2_0", "2");
    // The checksum is taken from the texts in the shared state, so these have to be set first.
    EXPECT_EQ(ProfileChecksum(), 0x735E4C52u);
}

TEST_F(ShaderCacheTest, AnisotropyComesFromTheConfiguration)
{
    GpuCaps kCaps;
    kCaps.RasterCaps = 0x20000;
    kCaps.MaxAnisotropy = 16;

    // Without an application nothing changes on a capable device.
    ApplyAnisotropySetting(kCaps);
    EXPECT_EQ(State().m_uiDefaultTextureFilter, 3u);
    EXPECT_EQ(State().m_uiMaxAnisotropy, 1u);

    TestHost kHost;
    SetShaderCacheHost(&kHost);
    ApplyAnisotropySetting(kCaps);   // no value: 4, at least 1
    // The configured number only decides whether anisotropy is used here. The assumed 4 passes the
    // test of at least 1, and what gets applied is the device's maximum of 16.
    EXPECT_EQ(kHost.m_iApplied, 16);
    EXPECT_EQ(State().m_uiMaxAnisotropy, 16u);
    EXPECT_EQ(State().m_uiDefaultTextureFilter, 3u);

    kHost.m_bHasAnisotropy = true;
    // A configured 0 counts as a value and switches anisotropy off: the host is not called, the
    // filter drops to 2 and the maximum returns to 1.
    kHost.m_iAnisotropy = 0;
    // Puts the mark back, because the 16 from the step before would hide whether the host was
    // called again.
    kHost.m_iApplied = -1;
    ApplyAnisotropySetting(kCaps);
    EXPECT_EQ(kHost.m_iApplied, -1);
    EXPECT_EQ(State().m_uiDefaultTextureFilter, 2u);
    EXPECT_EQ(State().m_uiMaxAnisotropy, 1u);

    ResetShaderCacheState();
    kHost.m_iAnisotropy = 8;
    // With the raster capability gone, even a configured 8 has no effect on the host, and the
    // filter becomes 2.
    kCaps.RasterCaps = 0;
    ApplyAnisotropySetting(kCaps);
    EXPECT_EQ(kHost.m_iApplied, -1);
    EXPECT_EQ(State().m_uiDefaultTextureFilter, 2u);
}

TEST_F(ShaderCacheTest, DepthTextureDigitFromTheSupportedFormats)
{
    struct Case
    {
        std::vector<uint32_t> m_kFormats;
        char m_cDigit;
    };
    // DF24 wins with digit 1 even when DF16 is there too, DF16 alone gives 2, and neither gives 0.
    // Each case also offers DF24 as a surface, so the last two fail if the resource type is
    // ignored.
    const Case akCases[] = {
        {{GpuFourCC('D', 'F', '2', '4'), GpuFourCC('D', 'F', '1', '6')}, '1'},
        {{GpuFourCC('D', 'F', '1', '6')}, '2'},
        {{}, '0'},
    };
    for (const Case& kCase : akCases)
    {
        ResetShaderCacheState();
        auto* pkSystem = new GpuRecordingSystem;
        GpuAdapterScript kAdapter;
        for (uint32_t uiFormat : kCase.m_kFormats)
            kAdapter.kFormats.push_back(
                {GpuDevType::HAL, GpuFmt::X8R8G8B8, GpuUsage::DEPTHSTENCIL, GpuRType::TEXTURE, uiFormat});
        // The surface form of a format does not count.
        kAdapter.kFormats.push_back({GpuDevType::HAL, GpuFmt::X8R8G8B8, GpuUsage::DEPTHSTENCIL, GpuRType::SURFACE,
                                     GpuFourCC('D', 'F', '2', '4')});
        pkSystem->AddAdapter(kAdapter);
        DetectAtiDepthFormats(pkSystem);
        EXPECT_EQ(State().m_cAtiDigit, kCase.m_cDigit);
        pkSystem->Release();
    }
    // Tool mode keeps the digit it was given.
    ResetShaderCacheState();
    State().m_bToolMode = true;
    // The adapter below offers DF24 as a texture, which would give 1 outside tool mode, so a
    // surviving 2 shows that detection was skipped.
    State().m_cAtiDigit = '2';
    auto* pkSystem = new GpuRecordingSystem;
    GpuAdapterScript kAdapter;
    kAdapter.kFormats.push_back({GpuDevType::HAL, GpuFmt::X8R8G8B8, GpuUsage::DEPTHSTENCIL, GpuRType::TEXTURE,
                                 GpuFourCC('D', 'F', '2', '4')});
    pkSystem->AddAdapter(kAdapter);
    DetectAtiDepthFormats(pkSystem);
    EXPECT_EQ(State().m_cAtiDigit, '2');
    pkSystem->Release();
}

// Mounts two folders of a temporary directory: LOCAL/ for the writable cache and data/ for the
// shipped files. The tests create and check files by their disk paths, while the code under test
// gets the mounted names.
class ShaderCacheFolderTest : public ShaderCacheTest
{
protected:
    ShaderCacheFolderTest() : m_kTemp("shadercache")
    {
        std::filesystem::create_directories(RootPath() / "local");
        std::filesystem::create_directories(RootPath() / "data");
        m_kFiles.m_Files.AddContainer(new CQWinContainer("LOCAL/", (RootPath() / "local").c_str()));
        m_kFiles.m_Files.AddContainer(new CQWinContainer("data/", (RootPath() / "data").c_str()));
    }
    std::filesystem::path RootPath() const { return std::filesystem::path(m_kTemp.Root()); }
    // Stores the shipped flag in m_bShipped as well as returning the folder, so a test must call
    // this before it looks at the flag.
    std::string Folder()
    {
        char acFolder[NiD3DShaderCacheState::PATH_SIZE];
        bool bShipped = false;
        ChooseShaderCacheFolder(acFolder, bShipped);
        m_bShipped = bShipped;
        return acFolder;
    }
    bool Exists(const std::string& kRelative) { return std::filesystem::exists(RootPath() / kRelative); }
    // Creates the file if needed and sets its write time to iSeconds after the moment 30 days
    // before now. Thus 2000 lands at least 1000 seconds later than an earlier call with 1000. The
    // time is relative to the call, so repeating the same number does not reproduce the same time.
    void Touch(const std::string& kRelative, int iSeconds)
    {
        const std::filesystem::path kPath = RootPath() / kRelative;
        if (!std::filesystem::exists(kPath))
            m_kTemp.Write(kRelative, "x");
        std::filesystem::last_write_time(kPath, std::filesystem::file_time_type(std::chrono::seconds(iSeconds)) +
                                                    std::filesystem::file_time_type::clock::now().time_since_epoch() -
                                                    std::chrono::hours(24 * 30));
    }

    // Declared before m_kFiles, so it is destroyed after it: the directory outlives the file
    // system scope that has its folders mounted.
    TestTempDir m_kTemp;
    TestFilesScope m_kFiles;
    bool m_bShipped = false;
};

// The file whose content decides whether the shipped cache is used. MARKER + 5 in the tests skips
// the leading "data/".
const char* const MARKER = "data/shaders/Vvs_2_0Pps_2_0A0D2/alphashadows.fx_1.0.cch";

TEST_F(ShaderCacheFolderTest, FolderFollowsTheApplication)
{
    // No host is registered yet, which selects the tools folder.
    EXPECT_EQ(Folder(), "LOCAL/Cache/Shaders_Tools/");
    TestHost kHost;
    SetShaderCacheHost(&kHost);
    EXPECT_EQ(Folder(), "LOCAL/Cache/Shaders/");
    kHost.m_bDebugger = true;
    EXPECT_EQ(Folder(), "LOCAL/Cache/Shaders_vTune/");
    // The debugger flag is still set, so this also shows that a network game takes precedence over
    // it.
    kHost.m_bNetwork = true;
    EXPECT_EQ(Folder(), "LOCAL/Cache/Shaders_Net/");
    // An override outranks both flags and is returned exactly as written, lower case included.
    snprintf(State().m_acOverrideFolder, sizeof(State().m_acOverrideFolder), "local/cache/shaders/");
    EXPECT_EQ(Folder(), "local/cache/shaders/");
    EXPECT_FALSE(m_bShipped);

    char acFolder[NiD3DShaderCacheState::PATH_SIZE] = "LOCAL/Cache/Shaders/";
    SetProfiles("vs_2_a", "ps_2_b", "1");
    State().m_cAtiDigit = '2';
    // Appends to the buffer in place, joining V, P, A and D with the vertex profile, pixel
    // profile, depth digit and detail: vs_2_a, ps_2_b, 2 and 1 give Vvs_2_aPps_2_bA2D1/.
    AppendShaderCacheSubfolder(acFolder, sizeof(acFolder));
    EXPECT_STREQ(acFolder, "LOCAL/Cache/Shaders/Vvs_2_aPps_2_bA2D1/");
}

TEST_F(ShaderCacheFolderTest, TheShippedCacheCountsOnlyWithAStoredEffectAsItsMarker)
{
    TestHost kHost;
    SetShaderCacheHost(&kHost);
    // The file exists at the right path, but its content is no stored effect, so existence alone
    // must not be enough.
    m_kTemp.Write(std::string("data/") + (MARKER + 5), "not an effect");
    EXPECT_EQ(Folder(), "LOCAL/Cache/Shaders/");
    EXPECT_FALSE(m_bShipped);

    // The four letters and 28 zero bytes, 32 in all, are enough for the marker to count. The
    // explicit length is needed for the zero bytes to be part of the string.
    m_kTemp.Write(std::string("data/") + (MARKER + 5), std::string("QFXE", 4) + std::string(28, '\0'));
    EXPECT_EQ(Folder(), "data/shaders/");
    EXPECT_TRUE(m_bShipped);
    // The marker is still valid, yet a network game passes the shipped cache over and clears the
    // flag.
    kHost.m_bNetwork = true;
    EXPECT_EQ(Folder(), "LOCAL/Cache/Shaders_Net/");
    EXPECT_FALSE(m_bShipped);
}

TEST_F(ShaderCacheFolderTest, AChangedIncludeEmptiesOnlyTheCurrentSubfolder)
{
    m_kTemp.Write("data/shaders/common.fxh", "// common");
    m_kTemp.Write("data/shaders/water.fx", "// water");
    // One compiled effect and one unrelated file in the current subfolder, and one compiled effect
    // in another profile's subfolder. Only the first may be deleted.
    m_kTemp.Write("local/Cache/Shaders/Vvs_2_0Pps_2_0A0D2/water.fx_1.0.cch", "a");
    m_kTemp.Write("local/Cache/Shaders/Vvs_2_0Pps_2_0A0D2/other.dat", "b");
    m_kTemp.Write("local/Cache/Shaders/Vvs_2_aPps_2_aA0D0/water.fx_1.0.cch", "c");
    const char* pcFolder = "LOCAL/Cache/Shaders/Vvs_2_0Pps_2_0A0D2/";
    SetProfiles("vs_2_0", "ps_2_0", "2");

    Touch("data/shaders/common.fxh", 1000);
    // The profile checksum is the start value into which the include times are mixed, so a change
    // of either changes the result.
    const uint64_t uiFirst = AddIncludeTimes("data/shaders/", ProfileChecksum());
    EXPECT_NE(uiFirst, ProfileChecksum());
    // No stored checksum yet: stale, so the subfolder's compiled effects go.
    EXPECT_FALSE(CheckIncludeChecksum(pcFolder, uiFirst, false));
    EXPECT_FALSE(Exists("local/Cache/Shaders/Vvs_2_0Pps_2_0A0D2/water.fx_1.0.cch"));
    std::string kStored = m_kTemp.Read("local/Cache/Shaders/Vvs_2_0Pps_2_0A0D2/includes.chk");
    ASSERT_EQ(kStored.size(), 8u);
    uint64_t uiStored = 0;
    // The file holds the low byte first, so reading from index 7 down rebuilds the number on any
    // host. The cast to uint8_t keeps bytes above 127 from being sign-extended into the higher
    // ones.
    for (int i = 7; i >= 0; i--)
        uiStored = uiStored << 8 | uint8_t(kStored[size_t(i)]);
    EXPECT_EQ(uiStored, uiFirst);

    // Unchanged includes keep what was compiled since.
    m_kTemp.Write("local/Cache/Shaders/Vvs_2_0Pps_2_0A0D2/water.fx_1.0.cch", "a");
    EXPECT_EQ(AddIncludeTimes("data/shaders/", ProfileChecksum()), uiFirst);
    EXPECT_TRUE(CheckIncludeChecksum(pcFolder, uiFirst, false));
    EXPECT_TRUE(Exists("local/Cache/Shaders/Vvs_2_0Pps_2_0A0D2/water.fx_1.0.cch"));

    // A newer include: this subfolder's .cch files go, nothing else.
    Touch("data/shaders/common.fxh", 2000);
    const uint64_t uiSecond = AddIncludeTimes("data/shaders/", ProfileChecksum());
    EXPECT_NE(uiSecond, uiFirst);
    EXPECT_FALSE(CheckIncludeChecksum(pcFolder, uiSecond, false));
    EXPECT_FALSE(Exists("local/Cache/Shaders/Vvs_2_0Pps_2_0A0D2/water.fx_1.0.cch"));
    EXPECT_TRUE(Exists("local/Cache/Shaders/Vvs_2_0Pps_2_0A0D2/other.dat"));
    EXPECT_TRUE(Exists("local/Cache/Shaders/Vvs_2_aPps_2_aA0D0/water.fx_1.0.cch"));
    // The stale check above stored uiSecond after emptying the folder, so the same checksum now
    // matches.
    EXPECT_TRUE(CheckIncludeChecksum(pcFolder, uiSecond, false));
}

TEST_F(ShaderCacheFolderTest, TheShippedFolderIsNeverWritten)
{
    m_kTemp.Write("data/shaders/Vvs_2_0Pps_2_0A0D2/water.fx_1.0.cch", "a");
    // The last argument marks the folder as shipped. With no stored checksum the check still
    // reports false, but it neither deletes the effect nor writes includes.chk.
    EXPECT_FALSE(CheckIncludeChecksum("data/shaders/Vvs_2_0Pps_2_0A0D2/", 12345, true));
    EXPECT_TRUE(Exists("data/shaders/Vvs_2_0Pps_2_0A0D2/water.fx_1.0.cch"));
    EXPECT_FALSE(Exists("data/shaders/Vvs_2_0Pps_2_0A0D2/includes.chk"));
}

TEST(ShaderCacheText, TitlesAndOwnedTexts)
{
    char acTitle[8];
    // Both kinds of slash separate folders, and the extension is dropped. The size includes the
    // terminator, so the second title keeps seven letters.
    GetFileTitle("data\\shaders/Water.fx", acTitle, sizeof(acTitle));
    EXPECT_STREQ(acTitle, "Water");
    GetFileTitle("a/very_long_name.fx", acTitle, sizeof(acTitle));
    EXPECT_STREQ(acTitle, "very_lo");
    char acLine[16];
    // "profiles vs_2_0" is 15 characters and fills the 16 bytes with its terminator; the rest is
    // cut off.
    FormatShaderDiagnostic(acLine, sizeof(acLine), "profiles %s %s", "vs_2_0", "ps_2_0");
    EXPECT_STREQ(acLine, "profiles vs_2_0");

    char* pcText = nullptr;
    ReplaceOwnedText(pcText, "abc");
    EXPECT_STREQ(pcText, "abc");
    ReplaceOwnedText(pcText, "longer text");
    EXPECT_STREQ(pcText, "longer text");
    // An empty text leaves a null pointer instead of an empty allocation, so nothing remains for
    // the test to free.
    ReplaceOwnedText(pcText, "");
    EXPECT_EQ(pcText, nullptr);
}
}

// The whole set-up on the OpenGL backend: the effects of the program
// store's folder compiled into the cache folder once; a second start-up
// takes every one from there.
namespace
{
// _SHADER_DETAIL_ is not defined in this text, so it compiles only if the set-up supplies the
// macro.
const char* const CACHED_EFFECT = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 main_vs(float3 pos : POSITION) : POSITION { return mul(float4(pos, 1.0), WorldViewProj); }
float4 main_ps() : COLOR { return float4(_SHADER_DETAIL_ * 0.25, 0.0, 0.0, 1.0); }
technique cached < string shadername = "cached"; >
{
    pass P0
    {
        VertexShader = compile vs_2_0 main_vs();
        PixelShader = compile ps_2_0 main_ps();
    }
}
)";

// Runs the set-up with a real renderer. The effect source and the cache both live in the temporary
// directory, so no earlier run can have filled the cache.
class ShaderCacheSetupTest : public ShaderCacheTest
{
protected:
    ShaderCacheSetupTest() : m_kTemp("cachesetup") {}
    void SetUp() override
    {
        ShaderCacheTest::SetUp();
        // The final 0 keeps a driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The scene engine's file hooks read the disk: folders go by their
        // disk paths, which the file system serves as well.
        m_kRoot = m_kTemp.Root() + "/";
        m_kTemp.Write("shaders/cached.fx", CACHED_EFFECT);
        m_kTemp.Write("shaders/common.fxh", "// shared");
        m_kFiles.m_Files.AddContainer(new CQWinContainer(m_kRoot.c_str(), m_kTemp.Root().c_str()));
        NiD3DShaderProgramStore::Create()->AddDirectory((m_kRoot + "shaders\\").c_str());
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        m_spRenderer = NiDX9Renderer::Create(32, 16, NiDX9Renderer::USE_MULTITHREADED, nullptr, nullptr, 0, 3,
                                             GpuFmt::D24S8, 0, 0, 0);
        ASSERT_NE(m_spRenderer, nullptr) << NiDX9Renderer::GetLastErrorString();
        KeepGLDriverLoaded();
    }
    void TearDown() override
    {
        // The library is dropped while the renderer it was set up with still exists. The renderer
        // goes next, and the program store after it.
        DropLibrary();
        m_spRenderer = nullptr;
        NiDX9Renderer::UnloadD3D9();
        NiD3DShaderProgramStore::Destroy();
        ShaderCacheTest::TearDown();
    }
    static void DropLibrary()
    {
        NiD3DXEffectShaderLib::Shutdown();
        // Deleting null is allowed, so TearDown can call this even when no library was made.
        delete NiD3DXEffectShaderLib::GetEffectShaderLibrary();
    }
    // Points the cache into the temporary directory. ResetShaderCacheState clears the override, so
    // this has to be called again after each reset.
    void Override()
    {
        snprintf(State().m_acOverrideFolder, sizeof(State().m_acOverrideFolder), "%scache/", m_kRoot.c_str());
    }

    TestTempDir m_kTemp;
    TestFilesScope m_kFiles;
    std::string m_kRoot;
    NiDX9RendererPtr m_spRenderer;
};

TEST_F(ShaderCacheSetupTest, ASecondStartUpCompilesNothing)
{
    Override();
    // The counter runs on through the process, so the test compares against its value at the
    // start.
    const uint32_t uiCompiles = NiD3DXEffectShaderLib::GetSourceCompileCount();
    ASSERT_TRUE(SetupShaderCache(m_spRenderer));
    // Only cached.fx is compiled; the .fxh include does not count as an effect.
    EXPECT_EQ(NiD3DXEffectShaderLib::GetSourceCompileCount(), uiCompiles + 1);
    NiD3DXEffectShaderLib* pkLibrary = NiD3DXEffectShaderLib::GetEffectShaderLibrary();
    ASSERT_NE(pkLibrary, nullptr);
    // The macros were handed to the compile only.
    EXPECT_EQ(pkLibrary->GetMacros(), nullptr);
    EXPECT_NE(pkLibrary->GetShader(m_spRenderer, "cached", 0), nullptr);
    // The name is rebuilt from the state because the profiles, digit and detail depend on the
    // driver that runs the test.
    const std::string kSubfolder = std::string("cache/") + "V" + State().m_acVertexProfile + "P" +
                                   State().m_acPixelProfile + "A" + State().m_cAtiDigit + "D" + State().m_acDetail +
                                   "/";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(m_kTemp.Root()) / kSubfolder / "cached.fx_1.0.cch"));
    EXPECT_EQ(m_kTemp.Read(kSubfolder + "includes.chk").size(), 8u);

    // Imitates a new process: library and state are gone, and only the files in the cache folder
    // remain. The count must therefore stay at one compile more than at the start.
    DropLibrary();
    ResetShaderCacheState();
    Override();
    ASSERT_TRUE(SetupShaderCache(m_spRenderer));
    EXPECT_EQ(NiD3DXEffectShaderLib::GetSourceCompileCount(), uiCompiles + 1);
    EXPECT_NE(NiD3DXEffectShaderLib::GetEffectShaderLibrary()->GetShader(m_spRenderer, "cached", 0), nullptr);
}
}

namespace
{
using ShaderCachePrecompileTest = ShaderCacheFolderTest;

TEST_F(ShaderCachePrecompileTest, PrecompilationFillsEveryDetailAndEndsWithMinusEleven)
{
    // Forked, so that the child writes into this fixture's folders.
    GTEST_FLAG_SET(death_test_style, "fast");
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Mounts the same directory again in lower case, since precompilation writes below
    // local/cache/shaders, as the paths checked further down show.
    m_kFiles.m_Files.AddContainer(new CQWinContainer("local/", (RootPath() / "local").c_str()));
    NiDX9Renderer::UnloadD3D9();
    // The forked child inherits this factory, so it must be set before the exit test.
    NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
    // -11 as a process exit code is 245.
    EXPECT_EXIT(PrecompileShaderCaches(nullptr, false), testing::ExitedWithCode(245), "");
    // Details 0 to 3 (or those the profiles raise it to), one subfolder each.
    std::vector<std::string> kFolders;
    // The child's memory is gone, but the files it wrote are still on disk for the parent to
    // inspect.
    for (const auto& kEntry : std::filesystem::directory_iterator(RootPath() / "local/cache/shaders"))
        kFolders.push_back(kEntry.path().filename().string());
    ASSERT_FALSE(kFolders.empty());
    for (const std::string& kFolder : kFolders)
    {
        EXPECT_EQ(kFolder[0], 'V') << kFolder;
        EXPECT_TRUE(std::filesystem::exists(RootPath() / "local/cache/shaders" / kFolder / "includes.chk")) << kFolder;
    }
    std::sort(kFolders.begin(), kFolders.end());
    // A subfolder name ends in the detail digit. Profiles and depth digit come from the same
    // device, so the name that sorts last belongs to the highest detail.
    EXPECT_EQ(kFolders.back().back(), '3');
}
}
