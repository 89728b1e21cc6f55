// Texture detail levels: the group table with its keys, the base table by
// stored width, the quality setting and its limits, the screen folders that
// are never lowered, and the renderer loading an image at the width chosen;
// the texture quality applied to a running map's scenes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Models/IMapScenes.h"
#include "Src/Common/Render/DataTextures.h"
#include "Src/Common/Render/TextureQuality.h"
#include "Src/Common/Settings/AppConfig.h"
#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTextureRendererData.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQVarList.h"
#include "platform/os/OSDebug.h"
#include "tests/renderer/TextureHostFixture.h"
#include "tests/shell/DataTreeFixture.h"

namespace
{
// Answers a message box with IDOK at once, so a box raised while the tables load does not hold up
// the test run waiting for a click.
int QuietBox(const char*, const char*, uint32_t)
{
    return IDOK;
}

// A 24-bit BMP of the size, every pixel grey.
std::string GreyBmp(uint32_t uWidth, uint32_t uHeight)
{
    // Rows of a BMP are padded to a multiple of four bytes: a width of 4 gives 12 as it is, a
    // width of 5 would give 15 and be rounded up to 16.
    const uint32_t uRow = (uWidth * 3 + 3) & ~3u;
    const uint32_t uPixels = uRow * uHeight;
    std::string s;
    // BMP fields are little-endian, so the low byte goes first here and the low half first in U32.
    auto U16 = [&s](uint32_t v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
    auto U32 = [&U16](uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); };
    s += "BM";
    // 54 is the 14-byte file header plus the 40-byte info header. It counts towards the file size
    // and is also the offset at which the pixels start.
    U32(54 + uPixels); U32(0); U32(54);
    U32(40); U32(uWidth); U32(uHeight); U16(1); U16(24); U32(0); U32(uPixels); U32(2835); U32(2835); U32(0); U32(0);
    s.append(uPixels, char(0x80));
    return s;
}

// The columns are qualities 0 to 3 from left to right, and the first cell is the stored width.
// 1024 is written twice, the second time without "med" and "low": quality 0 must give the later
// row's 2048, and quality 2 must still give 512.
const char* const BASE_TSV = "base\tvhigh\thigh\tmed\tlow\n"
                             "512\t512\t512\t256\t128\n"
                             "1024\t1024\t1024\t512\t256\n"
                             "1024\t2048\t512\n";
// "units" is written twice: the later row holds for its files.
const char* const TEXLODS_TSV = "tex\tvhigh\thigh\tmed\tlow\n"
                                "units\t64\t64\t64\t64\n"
                                "units\t1024\t512\t256\t128\n"
                                "terrain\t-1\t1024\t\t256\n"
                                "nogroup\t8\t8\t8\t8\n";
// Keys are matched on the file name without regard to case or folder: "Tank.DDS" puts both
// data/models/tank.dds and data/models/units/TANK.dds into "units". The table's "nogroup" row has
// no group here, so no file reaches it.
const char* const KEYS_DT = "texture_keys {\n"
                            "\tunits {\n\t\ta = \"Tank.DDS\"\n\t\tb = \"soldier.bmp\"\n\t}\n"
                            "\tterrain {\n\t\ta = \"sand.bmp\"\n\t}\n"
                            "}\n";

// Gives each test its own data tree and settings store, with the engine running. SetUp loads no
// tables; a test first writes whatever files it wants to replace and then calls Load.
class TextureLodsTest : public ::testing::Test, public TestDataTree
{
protected:
    void SetUp() override
    {
        m_pOldHook = OSSetMessageBoxHook(&QuietBox);
        // Noted before the startup call, so that TearDown shuts the engine down only if this
        // fixture started it.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        Write("data/db/textures/base.tsv", BASE_TSV);
        Write("data/db/textures/texlods.tsv", TEXLODS_TSV);
        Write("data/db/textures/keys.dt", KEYS_DT);
        m_spSettings = CQVarObjectPtr(new CQVarList);
        SetAppConfigStore(m_spSettings.Get());
    }
    void TearDown() override
    {
        // The tables go while the engine is still up. The size hook and the settings store are set
        // through static or free functions and would otherwise carry over into the next test, the
        // store pointing at a list that this fixture is about to release.
        delete m_pData;
        NiDX9SourceTextureData::SetTextureSizeHook(nullptr);
        SetAppConfigStore(nullptr);
        if (m_bStartedHere)
            NiMainShutdown();
        OSSetMessageBoxHook(m_pOldHook);
    }
    // Replaces the tables with freshly loaded ones under the given settings, which are stored
    // before the load. The reference returned, and m_pData, are good until the next Load.
    CData& Load(int iTexLod, int iIgnore = -1)
    {
        // -100 means "leave tex_lod alone", because -1 is itself a value under test. The store
        // lasts for the whole test, so the setting is truly absent only if no earlier Load has
        // written it; the case that needs this must come first.
        if (iTexLod != -100)
            m_spSettings->SetInt(CQSID("tex_lod", true), iTexLod);
        // Any negative value leaves the switch as it is. An earlier Load's switch stays in force
        // too, which is why the ignore case is run last in its test.
        if (iIgnore >= 0)
            m_spSettings->SetInt(CQSID("tex_lod_ignore", true), iIgnore);
        delete m_pData;
        m_pData = new CData;
        m_pData->SetCacheFilesAllowed(false);
        m_pData->Load();
        return *m_pData;
    }

    CQVarObjectPtr m_spSettings;
    CData* m_pData = nullptr;
    bool m_bStartedHere = false;
    OSMessageBoxHook m_pOldHook = nullptr;
};

// One node with a texturing property over the texture.
NiNode* TexturedNode(NiTexture* pkTexture)
{
    // The node is returned without a reference being held for the caller, who must put it into a
    // RefPtr.
    NiNode* pkNode = new NiNode;
    NiTexturingProperty* pkProperty = new NiTexturingProperty;
    pkProperty->SetBaseTexture(pkTexture);
    pkNode->AttachProperty(pkProperty);
    return pkNode;
}

// Offers one scene and a list of object models for the quality change to walk. The water calls are
// stubs, as the texture tests do not depend on them.
class FakeMapScenes : public IMapScenes
{
public:
    NiAVObject* GetScene() override { return m_spScene; }
    void ForEachObjectModel(TModelCallback pfnCallback, void* pvUserData) override
    {
        for (NiAVObject* pkModel : m_aModels)
            pfnCallback(pkModel, pvUserData);
    }
    bool GetWaterBasinShader(int, CQString&) override { return false; }
    void SetWaterReflections(bool) override {}

    RefPtr<NiAVObject> m_spScene;
    // Plain pointers: the test must hold its own reference to each model for as long as the map is
    // used.
    std::vector<NiAVObject*> m_aModels;
};
}  // namespace

TEST_F(TextureLodsTest, TheCallbackAnswersFromTheGroupsThenTheBaseTable)
{
    // Quality 2 picks the "med" column in both tables.
    Load(2);
    EXPECT_EQ(m_pData->GetTexQuality(), 2);
    // The cases pin the order of the checks. data/UI/tank.dds belongs to "units" and would get
    // 256, so its 0 shows that the folder is looked at before the group. After that the file's
    // group decides, then the base row of the stored width, and -1 is left when neither table has
    // an answer.
    const struct
    {
        const char* m_pszPath;
        uint32_t m_uWidth;
        int m_iWidth;
    } aCases[] = {
        {"data/models/units/tank.dds", 1024, 256},          // the later "units" row
        {"DATA\\Models\\Units\\TANK.dds", 4096, 256},       // the group ignores the stored width
        {"data/models/soldier.bmp", 512, 256},
        {"data/terrain/sand.bmp", 1024, 0},                 // an empty cell counts as 0
        {"data/models/house.dds", 512, 256},                // base row 512, "med"
        {"data/models/house.dds", 1024, 512},               // the last 1024 row has no "med" cell
        {"data/models/house.dds", 2048, -1},                // no group, no row: as stored
        {"data/UI/tank.dds", 1024, 0},                      // screen folders, any case
        {"data/Movies/house.dds", 512, 0},
        {"data/textures/avatars/a.bmp", 512, 0},
        {"data/LOADING/a.bmp", 512, 0},
        {"data/maps/a/minimap.bmp", 512, 0},
        {"data/selection/ring.bmp", 512, 0},
    };
    // The width is printed as well, since house.dds appears with several widths.
    for (const auto& c : aCases)
        EXPECT_EQ(TextureLodCallback(c.m_pszPath, c.m_uWidth), c.m_iWidth) << c.m_pszPath << " " << c.m_uWidth;
}

TEST_F(TextureLodsTest, TheQualitySettingIsLimitedAndTheIgnoreSwitchStopsAllLowering)
{
    // Values outside 0 to 3 are pulled to the nearer end: 9 acts as 3 and gives the tank 128, -1
    // acts as 0 and gives it 1024. The tank is answered from its group row, the house from the
    // base row for 512.
    const struct
    {
        int m_iTexLod;
        int m_iQuality;
        int m_iTank;
        int m_iHouse512;
    } aCases[] = {
        {-100, 1, 512, 512},   // absent: high
        {0, 0, 1024, 512},
        {3, 3, 128, 128},
        {9, 3, 128, 128},
        {-1, 0, 1024, 512},
    };
    for (const auto& c : aCases) {
        Load(c.m_iTexLod);
        EXPECT_EQ(m_pData->GetTexQuality(), c.m_iQuality) << c.m_iTexLod;
        EXPECT_EQ(TextureLodCallback("data/models/tank.dds", 1024), c.m_iTank) << c.m_iTexLod;
        EXPECT_EQ(TextureLodCallback("data/models/house.dds", 512), c.m_iHouse512) << c.m_iTexLod;
    }
    Load(0);
    // The table's answer is passed on even when it is larger than the stored 1024.
    EXPECT_EQ(TextureLodCallback("data/models/house.dds", 1024), 2048);  // the last row of 1024 wins
    // With the switch on, quality 2 no longer yields 256 for the tank or for the house; both the
    // group path and the base path give 0.
    Load(2, 1);
    EXPECT_TRUE(m_pData->GetTexLodIgnore());
    EXPECT_EQ(TextureLodCallback("data/models/tank.dds", 1024), 0);
    EXPECT_EQ(TextureLodCallback("data/models/house.dds", 512), 0);
}

TEST_F(TextureLodsTest, ALoadedTextureFollowsTheStoredQualityAndOnlyUiAsWrittenStaysWhole)
{
    // The two qualities are made to differ, 1 in the tables and 3 in the global, so that each
    // result shows which one was used: 128 comes from the global, 512 from the tables.
    Load(1);
    g_iTextureQuality = 3;
    // The loaded-texture rule reads the stored quality and excludes only "/ui/".
    EXPECT_EQ(m_pData->LodWidthFor("data/models/tank.dds", 1024, g_iTextureQuality, false), 128);
    EXPECT_EQ(m_pData->LodWidthFor("data/movies/tank.dds", 1024, g_iTextureQuality, false), 128);
    // "/UI/" in capitals is not excluded by this rule, unlike in the callback, so the group's 128
    // applies.
    EXPECT_EQ(m_pData->LodWidthFor("data/UI/tank.dds", 1024, g_iTextureQuality, false), 128);
    EXPECT_EQ(m_pData->LodWidthFor("data/ui/tank.dds", 1024, g_iTextureQuality, false), 0);
    EXPECT_EQ(TextureLodCallback("data/models/tank.dds", 1024), 512);
    // The global is shared by the whole test program, so it is put back to 1. The checks above are
    // EXPECTs, which lets this line run even after one fails.
    g_iTextureQuality = 1;
}

TEST_F(TextureLodsTest, TheRendererLoadsAnImageAtTheWidthTheTablesGive)
{
    std::filesystem::create_directories(Disk("data/models/units"));
    std::filesystem::create_directories(Disk("data/ui"));
    Write("data/models/units/tank.bmp", GreyBmp(1024, 8));
    Write("data/ui/tank.bmp", GreyBmp(1024, 8));
    // The fixture's keys list Tank.DDS and not tank.bmp. This file has to be in place before Load,
    // or the image would belong to no group and fall to the base table.
    Write("data/db/textures/keys.dt", "texture_keys {\n\tunits {\n\t\ta = \"tank.bmp\"\n\t}\n}\n");
    Load(2);
    RecordingTextureHost host;
    TextureLoaderScope loader;
    // At "med" the units image goes from 1024 to 256, a quarter, and its height follows from 8 to
    // 2. The same file name under data/ui keeps 1024 by 8.
    for (const auto& c : {std::make_pair("data/models/units/tank.bmp", "CreateTexture(256, 2, "),
                          std::make_pair("data/ui/tank.bmp", "CreateTexture(1024, 8, ")}) {
        NiSourceTexturePtr spTexture = NiSourceTexture::CreateFromFile(c.first, TexturePrefs(), true);
        host.Log().Clear();
        NiDX9SourceTextureData* pkData = NiDX9SourceTextureData::Create(spTexture, host);
        ASSERT_NE(pkData, nullptr);
        EXPECT_FALSE(pkData->IsReplacement());
        EXPECT_EQ(host.Log().LinesStartingWith(c.second).size(), 1u) << c.first;
        // The source width stays that of the file, even where the texture was created at 256.
        EXPECT_EQ(pkData->GetSourceWidth(), 1024u);
    }
}

TEST_F(TextureLodsTest, TheSameQualityTwiceReloadsNothing)
{
    std::filesystem::create_directories(Disk("data/models/units"));
    Write("data/models/units/tank.bmp", GreyBmp(1024, 8));
    Write("data/db/textures/keys.dt", "texture_keys {\n\tunits {\n\t\ta = \"tank.bmp\"\n\t}\n}\n");
    Load(2);
    // Declared ahead of the texture, the map and the model, so those are destroyed first and their
    // device data is gone before the host.
    RecordingTextureHost host;
    TextureLoaderScope loader;
    NiSourceTexturePtr spTexture =
        NiSourceTexture::CreateFromFile("data/models/units/tank.bmp", TexturePrefs(), true);
    ASSERT_NE(NiDX9SourceTextureData::Create(spTexture, host), nullptr);
    FakeMapScenes map;
    // The same texture is reachable from the scene and from an object model, so a walk that
    // reloaded it at each place would create it twice.
    map.m_spScene = TexturedNode(spTexture);
    RefPtr<NiNode> spModel = TexturedNode(spTexture);
    map.m_aModels.push_back(spModel);

    // Very high: the texture reloads once at its stored width.
    host.Log().Clear();
    SetTextureQuality(0, &map, nullptr);
    EXPECT_EQ(g_iTextureQuality, 0);
    // The first count takes in creations of any size. Together with the next line it shows that
    // the one reload was the one at 1024 by 8.
    EXPECT_EQ(host.Log().LinesStartingWith("CreateTexture(").size(), 1u);
    EXPECT_EQ(host.Log().LinesStartingWith("CreateTexture(1024, 8, ").size(), 1u);
    host.Log().Clear();
    // The quality is already 0, so the second call must create no texture.
    SetTextureQuality(0, &map, nullptr);
    EXPECT_TRUE(host.Log().LinesStartingWith("CreateTexture(").empty());
    // Low: down to 128.
    SetTextureQuality(3, &map, nullptr);
    // 1024 to 128 is a division by 8, which brings the height from 8 down to 1.
    EXPECT_EQ(host.Log().LinesStartingWith("CreateTexture(128, 1, ").size(), 1u);
    // Puts the shared global back for the tests that follow.
    g_iTextureQuality = 1;
}

TEST_F(TextureLodsTest, TexturesAreSharedByNameUnlessAskedForAnOwnOne)
{
    std::filesystem::create_directories(Disk("data/models"));
    Write("data/models/a.bmp", GreyBmp(4, 4));
    CQTexturePalette& palette = Palette();
    NiTexture* pkShared = GetTexture("data/models/a.bmp", 0);
    ASSERT_NE(pkShared, nullptr);
    // The lookup ignores case, so this path finds the existing entry and gives the same object.
    EXPECT_EQ(GetTexture("DATA/Models/A.bmp", 0), pkShared);
    const uint32_t uEntries = palette.GetEntryCount();

    // The palette has no entry for this texture, so the RefPtr here is what keeps it alive.
    RefPtr<NiTexture> spOwn = GetTexture("data/models/a.bmp", TEXTURE_UNSHARED);
    ASSERT_NE(spOwn.Get(), nullptr);
    EXPECT_NE(spOwn.Get(), pkShared);
    EXPECT_EQ(palette.GetEntryCount(), uEntries);
    // b.bmp is not on disk. What matters is that asking for an unshared texture leaves no entry
    // under its name.
    RefPtr<NiTexture> spOther = GetTexture("data/models/b.bmp", TEXTURE_UNSHARED | TEXTURE_DEFERRED);
    EXPECT_EQ(palette.FindEntry("b.bmp"), nullptr);

    // A texture whose renderer data stands in for a missing image.
    RecordingTextureHost host;
    TextureLoaderScope loader;
    // A missing file still gives a texture object. That its image is absent shows once the
    // renderer data is created below and is marked as a replacement.
    NiTexture* pkMissing = GetTexture("data/models/missing.bmp", 0);
    ASSERT_NE(pkMissing, nullptr);
    NiDX9SourceTextureData::Create(DynamicCast<NiSourceTexture>(pkMissing), host);
    ASSERT_TRUE(pkMissing->GetRendererData() && pkMissing->GetRendererData()->IsReplacement());
    // With this flag a texture known to be a replacement is refused. Without it the next line
    // still gets the shared object, so the refusal has not removed the entry.
    EXPECT_EQ(GetTexture("data/models/missing.bmp", TEXTURE_NO_SUBSTITUTE), nullptr);
    EXPECT_EQ(GetTexture("data/models/missing.bmp", 0), pkMissing);
    // The counterpart: a.bmp has a real image, so the flag does not hold it back.
    NiDX9SourceTextureData::Create(DynamicCast<NiSourceTexture>(pkShared), host);
    EXPECT_EQ(GetTexture("data/models/a.bmp", TEXTURE_NO_SUBSTITUTE), pkShared);
    // The palette outlives the host: the device data goes first.
    pkMissing->SetRendererData(nullptr);
    pkShared->SetRendererData(nullptr);
}
