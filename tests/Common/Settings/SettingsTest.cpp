/*
 * Checks the settings store through its whole life: the defaults of a new store, loading and
 * saving the ini file, nested sections, and what Apply does to the engine. File tests run on a
 * scratch directory mounted as "LOCAL/", where a store takes its file name from Load and writes
 * itself back on Save or on destruction. Tests therefore put a store in an inner scope when they
 * need its destructor to have run before they look at the disk. The Apply tests change
 * process-wide engine state and set it again afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Src/Common/Settings/Settings.h"
#include "Src/Common/Settings/SettingsList.h"
#include "Src/Common/World/EffectBudgets.h"
#include "engine/renderer/NiD3DShaderCache.h"
#include "engine/scene/animation/NiBoneLODController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
const char* const SETTINGS_PATH = "LOCAL/Cfg/Settings.ini";

CQSID SettingsId(const char* pszName)
{
    return CQSID(pszName, true);
}

// A scratch local directory mounted as "LOCAL/", with its "Cfg" folder.
class SettingsFiles : public ::testing::Test
{
protected:
    SettingsFiles() : m_Disk("settings", "LOCAL/")
    {
        // Made up front because the tests that save into an empty directory need the folder to
        // exist.
        std::filesystem::create_directories(m_Disk.Path("Cfg"));
    }

    std::string ReadSettingsFile() const { return m_Disk.Read("Cfg/Settings.ini"); }
    bool SettingsFileExists() const { return std::filesystem::exists(m_Disk.Path("Cfg/Settings.ini")); }

    TestDiskFiles m_Disk;
};

// The store's own values by name and literal, sections included.
std::string Literals(CQVarObject& object)
{
    std::string text;
    // Null at first, so a store whose iterator is left null gives an empty text.
    CQVarIterator* pChain = nullptr;
    object.CreateIterator(pChain);
    while (pChain)
    {
        text += pChain->GetName().GetText().GetText();
        // A child object is tried before a plain value and written by recursion, so a section
        // reads as video{...}; and a variable as name=literal;. The braces keep a section's values
        // apart from the store's own.
        if (CQVarObjectPtr spChild = pChain->GetVarObject())
        {
            text.append("{");
            text.append(Literals(*spChild));
            text.append("}");
        }
        else if (const CQVariant* pValue = pChain->GetVarPtr())
        {
            text.append("=");
            text.append(TypedLiteralText(*pValue).GetText());
        }
        text += ";";
        CQVarIterator::NextVisible(pChain);
    }
    return text;
}
} // namespace

TEST(Settings, ANewStoreHoldsTheWindowRectangleAndShaderDetailAndNoFileName)
{
    CSettings settings;
    int aiRect[4] = {};
    ASSERT_TRUE(settings.GetLRect(SettingsId("rect_windowed"), aiRect));
    EXPECT_EQ(aiRect[0], 0);
    EXPECT_EQ(aiRect[1], 0);
    EXPECT_EQ(aiRect[2], 1024);
    EXPECT_EQ(aiRect[3], 768);
    // The fallback -1 differs from the expected 0, so a missing key would fail here.
    EXPECT_EQ(settings.GetIntDefault(SettingsId("shader_detail"), -1), 0);
    EXPECT_TRUE(settings.GetFileName().IsEmpty());
    EXPECT_EQ(settings.GetTableSize(), 2);
}

TEST(Settings, SectionsAreSettingsListsThatHoldNoChildrenAndNoStoreKey)
{
    CSettings settings;
    // With false GetChild just looks the section up; with true it creates it. This check has to
    // come before the creating call.
    EXPECT_FALSE(settings.GetChild(SettingsId("video"), false));
    CQVarObjectPtr spVideo = settings.GetChild(SettingsId("video"), true);
    ASSERT_TRUE(spVideo);
    EXPECT_TRUE(CSettingsList::DynamicCast(spVideo.Get()));
    EXPECT_EQ(settings.GetChild(SettingsId("video"), false).Get(), spVideo.Get());
    // A section refuses a child even when asked to create one. A section nested in a file's
    // section is dropped in the same way.
    EXPECT_FALSE(spVideo->GetChild(SettingsId("inner"), true));
    EXPECT_TRUE(settings.GetStoreKey().IsNull());
    EXPECT_TRUE(static_cast<CSettingsList*>(spVideo.Get())->GetStoreKey().IsNull());

    // Files and the map make lists by name.
    CQObject* pMade = CreateObjectByName("CSettingsList");
    EXPECT_TRUE(CSettingsList::DynamicCast(pMade));
    delete pMade;
}

TEST_F(SettingsFiles, AStoreWithoutAFileNameIsNeverWrittenNotEvenOnDestruction)
{
    {
        CSettings settings;
        settings.SetInt(SettingsId("audiovolume"), 40);
        // An empty path leaves the store without a file name, so both Save here and the destructor
        // at the end of the scope have nowhere to write.
        settings.Load("");
        EXPECT_FALSE(settings.Save());
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_Disk.Path("Cfg")));
}

TEST_F(SettingsFiles, AnAbsentFileKeepsTheDefaultsAndTheFirstSaveWritesIt)
{
    CSettings settings;
    settings.Load(SETTINGS_PATH);
    // The count of 2 is the window rectangle and the shader detail: a failed load neither removes
    // the defaults nor adds entries.
    EXPECT_EQ(settings.GetTableSize(), 2);
    EXPECT_FALSE(SettingsFileExists());
    ASSERT_TRUE(settings.Save());
    EXPECT_NE(ReadSettingsFile().find("rect_windowed"), std::string::npos);
    EXPECT_EQ(ReadSettingsFile().find("$vars"), std::string::npos);
}

TEST_F(SettingsFiles, DestructionSavesAStoreWithAFileName)
{
    {
        CSettings settings;
        settings.Load(SETTINGS_PATH);
        // No Save follows: the value reaches the disk through the destructor when the scope ends,
        // before the second store loads.
        settings.SetInt(SettingsId("audiovolume"), 35);
    }
    CSettings reloaded;
    reloaded.Load(SETTINGS_PATH);
    EXPECT_EQ(reloaded.GetIntDefault(SettingsId("audiovolume"), -1), 35);
}

TEST_F(SettingsFiles, AHandWrittenFileLoadsSavesAndLoadsToEqualValues)
{
    m_Disk.Write("Cfg/Settings.ini",
                 "; the player's settings\r\n"
                 "start_fullscreen = 0\r\n"
                 "rect_windowed = 10, 20, 1280 x 960\r\n"
                 "lang = \"en\"\r\n"
                 "audiovolume = 80\r\n"
                 "%hidden = 5\r\n"
                 "[video]\r\n"
                 "  shadow_lod = 1\r\n"
                 "  reflections = 0\r\n"
                 "[/]\r\n");
    CSettings first;
    // The path is in lower case although the mount and the file are not, so the lookup must ignore
    // case.
    first.Load("local/cfg/settings.ini");
    EXPECT_EQ(first.GetIntDefault(SettingsId("audiovolume"), -1), 80);
    EXPECT_EQ(first.GetIntDefault(SettingsId("start_fullscreen"), -1), 0);
    CQString lang;
    ASSERT_TRUE(first.GetStr(lang, SettingsId("lang")));
    EXPECT_STREQ(lang.GetText(), "en");
    int aiRect[4] = {};
    // The file's "10, 20, 1280 x 960" is turned into edges on loading: 10 + 1280 = 1290 and 20 +
    // 960 = 980.
    ASSERT_TRUE(first.GetLRect(SettingsId("rect_windowed"), aiRect));
    EXPECT_EQ(aiRect[0], 10);
    EXPECT_EQ(aiRect[1], 20);
    EXPECT_EQ(aiRect[2], 1290);   // right and bottom: the file gives width and height
    EXPECT_EQ(aiRect[3], 980);
    // The line that starts with a percent sign yields no variable.
    EXPECT_FALSE(first.HasVar(SettingsId("%hidden")));
    CQVarObjectPtr spVideo = first.GetChild(SettingsId("video"), false);
    ASSERT_TRUE(spVideo);
    EXPECT_EQ(spVideo->GetIntDefault(SettingsId("shadow_lod"), -1), 1);
    EXPECT_EQ(spVideo->GetIntDefault(SettingsId("reflections"), -1), 0);

    ASSERT_TRUE(first.Save());
    CSettings second;
    second.Load(SETTINGS_PATH);
    // Comparing the whole text of both stores covers names, values and sections at once. The find
    // below makes sure the section is in that text, since two stores that had both lost it would
    // also compare equal.
    EXPECT_EQ(Literals(second), Literals(first));
    EXPECT_NE(Literals(first).find("video{"), std::string::npos);
    EXPECT_EQ(ReadSettingsFile().find("$vars"), std::string::npos);
}

TEST_F(SettingsFiles, ASectionInsideASectionIsDropped)
{
    m_Disk.Write("Cfg/Settings.ini",
                 "[video]\r\n"
                 "  vsync = 1\r\n"
                 "  [inner]\r\n"
                 "    deep = 2\r\n"
                 "  [/]\r\n"
                 "[/]\r\n");
    {
        // The store is not saved by hand; its destructor rewrites the file at the end of the
        // scope, and the checks below read that new file.
        CSettings settings;
        settings.Load(SETTINGS_PATH);
        CQVarObjectPtr spVideo = settings.GetChild(SettingsId("video"), false);
        ASSERT_TRUE(spVideo);
        EXPECT_EQ(spVideo->GetIntDefault(SettingsId("vsync"), -1), 1);
        EXPECT_FALSE(spVideo->HasVar(SettingsId("inner")));
        EXPECT_FALSE(spVideo->GetChild(SettingsId("inner"), false));
    }
    const std::string written = ReadSettingsFile();
    EXPECT_NE(written.find("vsync"), std::string::npos);
    EXPECT_EQ(written.find("inner"), std::string::npos);
    EXPECT_EQ(written.find("deep"), std::string::npos);
}

namespace
{
// A local directory whose renames fail: a save stops just before the
// temporary file would replace the old one.
class NoRenameContainer : public CQWinContainer
{
public:
    using CQWinContainer::CQWinContainer;
    bool Rename(const char*, const char*) override { return false; }
};
} // namespace

TEST(SettingsSave, ASaveInterruptedBeforeTheRenameLeavesTheOldFileIntact)
{
    TestTempDir dir("settings_rename");
    const std::string old = "audiovolume = 70\r\n";
    dir.Write("Cfg/Settings.ini", old);
    TestFilesScope files;
    files.m_Files.AddContainer(new NoRenameContainer("LOCAL/", dir.Root().c_str()));
    {
        CSettings settings;
        settings.Load(SETTINGS_PATH);
        EXPECT_EQ(settings.GetIntDefault(SettingsId("audiovolume"), -1), 70);
        settings.SetInt(SettingsId("audiovolume"), 10);
        EXPECT_FALSE(settings.Save());
        // Checked twice: here after the failed Save, and again after the scope, because the
        // destructor also tries to save the changed store and must fail just as harmlessly.
        EXPECT_EQ(dir.Read("Cfg/Settings.ini"), old);
    }
    EXPECT_EQ(dir.Read("Cfg/Settings.ini"), old);
}

namespace
{
struct TApplyCase
{
    const char* m_pszName;
    int m_iModelsLod;    // -100: absent
    int m_iEffectsLod;   // -100: absent
    // Expected global LOD level after Apply; 7 means that Apply left it alone.
    int32_t m_iLevelAfter;
    int32_t m_iAttachments;
    int32_t m_iImpacts;
};

void PrintTo(const TApplyCase& c, std::ostream* pOut)
{
    *pOut << c.m_pszName;
}

class SettingsApply : public ::testing::TestWithParam<TApplyCase>
{
protected:
    // The LOD level and the effect budgets are shared by the whole process. The level is saved and
    // restored; the budgets are simply set back to unlimited.
    void SetUp() override { m_iSavedLevel = NiBoneLODController::GetGlobalLOD(); }
    void TearDown() override
    {
        NiBoneLODController::SetGlobalLOD(m_iSavedLevel);
        SetEffectBudgets(EFFECT_BUDGET_UNLIMITED, EFFECT_BUDGET_UNLIMITED);
    }
    int32_t m_iSavedLevel = -1;
};

// The level before Apply is 7, so that "unchanged" cannot pass by chance.
const TApplyCase APPLY_CASES[] = {
    {"BothAbsent", -100, -100, 0, 1073741823, 1073741823},
    {"Models0Effects0", 0, 0, 0, 1073741823, 1073741823},
    {"Models1ChoosesByDistance", 1, 1, -1, 50, 10},
    {"Models2Effects2", 2, 2, 2, 20, 5},
    {"Models3LeavesTheLevelEffects3GiveNothing", 3, 3, 7, 0, 0},
    {"NegativeValues", -1, -1, 7, 0, 0},
};
} // namespace

TEST_P(SettingsApply, SetsTheModelLevelAndTheEffectBudgets)
{
    const TApplyCase& c = GetParam();
    CSettings settings;
    // The sentinel -100 leaves the key out, which the table expects to act like 0: level 0 and
    // unlimited budgets. A real -1 is stored, and like 3 it leaves the level alone and gives
    // budgets of 0.
    if (c.m_iModelsLod != -100)
        settings.SetInt(SettingsId("models_lod"), c.m_iModelsLod);
    if (c.m_iEffectsLod != -100)
        settings.SetInt(SettingsId("effects_lod"), c.m_iEffectsLod);
    NiBoneLODController::SetGlobalLOD(7);
    // These two numbers occur in no row of the table, so budgets that Apply failed to set cannot
    // match.
    SetEffectBudgets(123, 456);
    settings.Apply();
    EXPECT_EQ(NiBoneLODController::GetGlobalLOD(), c.m_iLevelAfter);
    EXPECT_EQ(GetEffectBudgets().m_iAttachmentEffects, c.m_iAttachments);
    EXPECT_EQ(GetEffectBudgets().m_iImpactEffects, c.m_iImpacts);
}

// The row's name becomes the test's name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, SettingsApply, ::testing::ValuesIn(APPLY_CASES),
                         [](const ::testing::TestParamInfo<TApplyCase>& info) { return info.param.m_pszName; });

TEST(SettingsApplyDetail, TheShaderDetailBecomesTheCachesDetailText)
{
    NiD3DShaderCacheState& state = GetShaderCacheState();
    // The cache state is shared, so its text is copied here and put back at the end. The checks
    // between are EXPECTs, which do not leave the test early and skip that.
    const std::string saved = state.m_acDetail;
    CSettings settings;
    // Written as a subtraction because 2147483648 does not fit an int. It is the longest value the
    // text buffer has to hold: 11 characters and the terminator.
    settings.SetInt(SettingsId("shader_detail"), -2147483647 - 1);
    settings.Apply();
    EXPECT_STREQ(state.m_acDetail, "-2147483648");
    settings.SetInt(SettingsId("shader_detail"), 2);
    settings.Apply();
    EXPECT_STREQ(state.m_acDetail, "2");
    // std::string::copy adds no terminator, so the next line writes one after the copied text, or
    // in the last byte if the text was cut.
    saved.copy(state.m_acDetail, sizeof(state.m_acDetail) - 1);
    state.m_acDetail[saved.size() < sizeof(state.m_acDetail) ? saved.size() : sizeof(state.m_acDetail) - 1] = '\0';
    // Apply also set the effect budgets, so they are reset here.
    SetEffectBudgets(EFFECT_BUDGET_UNLIMITED, EFFECT_BUDGET_UNLIMITED);
}
