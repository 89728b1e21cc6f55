// The game's database extension: experience, music, PVP and flock values,
// action templates and their key shortcuts, the game cursors.
#include "Src/Game/Data/CGameData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Data/DataTables.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Data/CGameObjectDef.h"
#include "Src/Game/GameMap/IDecalsManager.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQSIDBinding.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQWinFile.h"
#include "library/shell/CQCursor.h"
#include "platform/os/OSDebug.h"
#include "tests/Game/App/GameAppFixture.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// Answers a message box with 1 at once instead of showing it, so a box raised while data loads
// cannot leave the run waiting for a click.
int IgnoreBox(const char*, const char*, uint32_t)
{
    return 1;
}

// Gives a test its own temporary folder, mounted as LOCAL/ and DATA/ behind the global g_Files, so
// CGameData reads what the test wrote rather than installed data. The previous file system and
// message box hook are kept and put back in TearDown, since both are shared by the whole process.
class CGameDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pOldHook = OSSetMessageBoxHook(&IgnoreBox);
        m_pOldFiles = g_Files;
        g_Files = &m_Files;
        std::filesystem::create_directories(m_Dir.Path("data"));
        std::filesystem::create_directories(m_Dir.Path("local/cache"));
        m_Files.AddContainer(new CQWinContainer("LOCAL/", m_Dir.Folder("local").c_str()));
        m_Files.AddContainer(new CQWinContainer("DATA/", m_Dir.Folder("data").c_str()));
    }
    void TearDown() override
    {
        // The data goes first, while g_Files still points at this fixture's file system; after
        // that the globals can be handed back.
        delete m_pData;
        ClearPointSets();
        g_Files = m_pOldFiles;
        OSSetMessageBoxHook(m_pOldHook);
    }
    // Writes the text where the DATA/ container finds it as db/etc/globals.dt, then runs a real
    // load on it. Meant for one call per test: m_pData remembers a single object for TearDown to
    // delete, and the returned reference is valid until then.
    CGameData& Load(const std::string& strGlobals)
    {
        m_Dir.Write("data/db/etc/globals.dt", strGlobals);
        m_pData = new CGameData;
        m_pData->Load();
        return *m_pData;
    }

    TestTempDir m_Dir {"cgamedata"};
    CQFiles m_Files;
    CGameData* m_pData = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    OSMessageBoxHook m_pOldHook = nullptr;
};

// Reads the stored 32 bits as a float without converting the number, so m_uBits has to hold a
// float's bit pattern for the comparisons to mean anything.
float Float(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// Stores the line as the "bind" variable on the key's name. It tells nobody about the change: a
// binding made after registration needs NotifySIDBindingChanged as well. The names outlive the
// test, so a test blanks its bindings when it is done.
void Bind(const char* pszKey, const char* pszLine)
{
    CQVarList* pList = CQSID(pszKey, true).GetProperties<CQVarList>(true);
    pList->SetVar(CQSID("bind", true), str(CQString(pszLine)));
}
}  // namespace

TEST_F(CGameDataTest, ExperienceMusicAndPvpValuesFromTheirSections)
{
    CGameData& data = Load(
        "experience {\n  levels = \"100, 200, 300\"\n  heal = 50\n  crit_chance = \"5, 10\"\n}\n"
        "music {\n  map_interval = \"2 5\"\n  menu_interval = \"1 3\"\n}\n"
        "pvp {\n  tier1destr = 4\n  killedlord = 12\n}\n"
        "max_flocks = 7\n");
    // The levels in the text are steps that are added up: 100, then 100 + 200 = 300, then 300 +
    // 300 = 600. The critical chances below are taken as they stand.
    EXPECT_EQ(data.GetExperienceLevels(), CGameData::TIntList({100, 300, 600}));
    EXPECT_EQ(data.GetCritChances(), CGameData::TIntList({5, 10}));
    // The text gives hundredths, so 50 becomes 0.5. The next two values are not in the section and
    // show their defaults.
    EXPECT_FLOAT_EQ(Float(data.GetHealXp()), 0.5f);
    EXPECT_FLOAT_EQ(Float(data.GetDamageDoneXp()), 0.01f);
    EXPECT_FLOAT_EQ(Float(data.GetKillingBlowXp()), 100.0f);
    // Intervals are written in minutes and kept in seconds: "2 5" becomes 120 and 300.
    EXPECT_FLOAT_EQ(data.GetMapMusicInterval()[0], 120.0f);
    EXPECT_FLOAT_EQ(data.GetMapMusicInterval()[1], 300.0f);
    EXPECT_FLOAT_EQ(data.GetMenuMusicInterval()[0], 60.0f);
    EXPECT_FLOAT_EQ(data.GetMenuMusicInterval()[1], 180.0f);
    EXPECT_EQ(data.GetPvpPoints(CGameData::PVP_TIER1_DESTROYED), 4);
    EXPECT_EQ(data.GetPvpPoints(CGameData::PVP_KILLED_LORD), 12);
    // A point value the section does not list is 0, even though the section itself exists.
    EXPECT_EQ(data.GetPvpPoints(CGameData::PVP_TIER2_BUILT), 0);
    // This one is read from the top level of the file, outside any section. The flock interval and
    // the icon values after it are not in the text, so they are defaults.
    EXPECT_EQ(data.GetMaxFlocks(), 7);
    EXPECT_FLOAT_EQ(Float(data.GetFlockSpawnInterval()), 60.0f);
    EXPECT_STREQ(data.GetItemIconTextureName().GetText(), "data/textures/ui/items.dds");
    EXPECT_EQ(data.GetItemIconLayout()[0], 5);
    EXPECT_EQ(data.GetItemIconLayout()[3], 64);
}

TEST_F(CGameDataTest, MissingSectionsGiveZerosAndDefaults)
{
    // An unrelated entry keeps the file valid while leaving out the sections under test.
    CGameData& data = Load("other = 1\n");
    for (int i = 0; i < CGameData::PVP_POINTS; ++i)
        EXPECT_EQ(data.GetPvpPoints(CGameData::TPvpPoint(i)), 0) << "point " << i;
    EXPECT_TRUE(data.GetExperienceLevels().empty());
    // The default is not zero here, unlike the points and the music intervals.
    EXPECT_FLOAT_EQ(Float(data.GetHealXp()), 0.05f);
    EXPECT_FLOAT_EQ(data.GetMapMusicInterval()[1], 0.0f);
}

TEST_F(CGameDataTest, ActionShortcutsAndGlobalActionsSortedById)
{
    // The ids are given out of order and "hold" has none. It still counts as a template, giving 3,
    // but is left out of the global actions, giving 2, which come back sorted as 2, 9.
    CGameData& data = Load("action attack { id = 9 }\naction move { id = 2 }\naction hold { }\n");
    ASSERT_EQ(data.GetActionTemplates().size(), 3u);
    ASSERT_EQ(data.GetGlobalActions().size(), 2u);
    EXPECT_EQ(data.GetGlobalActions()[0].m_iId, 2);
    EXPECT_EQ(data.GetGlobalActions()[1].m_iId, 9);
    EXPECT_EQ(data.FindActionById(9)->m_pTemplate->m_sidName, CQSID("attack", true));
    EXPECT_EQ(data.FindShortcutAction(CQSID("move", true))->m_iId, 2);
    // An unknown id gives null, so callers have to check before using the result.
    EXPECT_EQ(data.FindActionById(5), nullptr);

    // One key may serve several actions: the names after "action " are split at commas, and a
    // blank after the comma does no harm.
    Bind("F7", "action attack, move");
    Bind("F8", "actionhold");
    Bind("F9", "action nothing,hold");
    data.RegisterActionShortcuts();
    EXPECT_STREQ(data.FindActionDef(CQSID("attack", true))->m_strShortcut.GetText(), "F7");
    EXPECT_STREQ(data.FindActionDef(CQSID("move", true))->m_strShortcut.GetText(), "F7");
    // No blank after "action": ignored; a missing name ends its binding.
    EXPECT_STREQ(data.FindActionDef(CQSID("hold", true))->m_strShortcut.GetText(), "");
    // A binding made later reaches the templates through the table's hook.
    Bind("F6", "action hold");
    // Still empty, because changing the variable alone does not reach the templates; the
    // notification on the next line does.
    EXPECT_STREQ(data.FindActionDef(CQSID("hold", true))->m_strShortcut.GetText(), "");
    NotifySIDBindingChanged(CQSID("F6", true));
    EXPECT_STREQ(data.FindActionDef(CQSID("hold", true))->m_strShortcut.GetText(), "F6");
    // Blanks the bindings, which hang on process-wide names and would otherwise be seen by later
    // tests that register shortcuts.
    Bind("F6", "");
    Bind("F7", "");
    Bind("F8", "");
    Bind("F9", "");
}

// Makes a group for every name but "broken"; records what it saw.
class FakeDecalGroups : public IDecalsManager
{
public:
    void SetTime(float) override {}
    const void* FindTemplate(CQSID) override { return nullptr; }
    void Spawn(const Vec3&, const void*, float, bool, CQObject*, float) override {}
    CQObject* CreateGroup(CQSID sidName, const CQVariant& kValue) override
    {
        // Recorded before the failure check, so m_Made lists attempts, including the one that
        // returns null.
        m_Made.push_back(std::string(sidName.GetText().GetText()) + "=" + kValue.ToValueText().GetText());
        if (sidName == CQSID("broken", true))
            return nullptr;
        // The fake owns the groups. Each sits in its own allocation, so the raw pointers handed
        // out stay valid when the vector grows.
        m_Groups.push_back(std::make_unique<CQObject>());
        return m_Groups.back().get();
    }
    void RegisterGroup(CQObject* pGroup) override { m_Registered.push_back(pGroup); }

    std::vector<std::string> m_Made;
    std::vector<std::unique_ptr<CQObject>> m_Groups;
    std::vector<CQObject*> m_Registered;
};

TEST_F(CGameDataTest, DecalGroupsAreMadeInOrderAndOnlyMadeOnesRegistered)
{
    CGameData& data = Load("decal_groups {\n  blood = \"red\"\n  broken = 1\n  scorch = \"black\"\n}\n");
    FakeDecalGroups groups;
    // Has to be set before the load below, which makes the groups through it. The fake is a local
    // that dies before TearDown deletes the data, so the pointer is reset to null before the test
    // ends.
    data.SetDecalsManager(&groups);
    data.LoadDecalGroupsAndIcons();
    EXPECT_EQ(groups.m_Made, (std::vector<std::string>{"blood=red", "broken=1", "scorch=black"}));
    // Three were attempted and two registered: the null for "broken" is skipped and does not stop
    // "scorch" after it.
    ASSERT_EQ(groups.m_Registered.size(), 2u);
    EXPECT_EQ(groups.m_Registered[0], groups.m_Groups[0].get());
    EXPECT_EQ(groups.m_Registered[1], groups.m_Groups[1].get());
    // The icons are the texture of their name (here with a stand-in picture).
    const NiSourceTexture* pIcons = dynamic_cast<const NiSourceTexture*>(data.GetItemIconTexture());
    ASSERT_NE(pIcons, nullptr);
    ASSERT_NE(pIcons->GetFileName(), nullptr);
    // Only part of the name is compared, as the stored file name may carry a folder in front.
    EXPECT_NE(std::string(pIcons->GetFileName()).find("textures/ui/items.dds"), std::string::npos)
        << pIcons->GetFileName();
    // Without a manager nothing is made.
    data.SetDecalsManager(nullptr);
    // The count stays at the 3 attempts from the first load.
    data.RegisterDecalGroups();
    EXPECT_EQ(groups.m_Made.size(), 3u);
}

TEST_F(CGameDataTest, GameDefinitionsReadPlacementAndSounds)
{
    CGameData& data = Load(
        "CMapObject tower {\n  place {\n    place_on_id = \"rock\"\n    sticky_radius = 2.5\n"
        "    neutral_only = 1\n  }\n  sounds {\n    hit = \"hit.wav\"\n    die = \"die.wav\"\n  }\n}\n"
        "CMapObject plain {\n  model = \"x.nif\"\n}\n");
    const CGameObjectDef* pTower = CGameObjectDef::DynamicCast(data.GetObjectDef(CQSID("tower", true)));
    ASSERT_NE(pTower, nullptr);
    ASSERT_NE(pTower->GetPlaceInfo(), nullptr);
    EXPECT_EQ(pTower->GetPlaceInfo()->m_sidPlaceOnId, CQSID("rock", true));
    EXPECT_FLOAT_EQ(Float(pTower->GetPlaceInfo()->m_kStickyRadius), 2.5f);
    EXPECT_TRUE(pTower->GetPlaceInfo()->m_bNeutralOnly);
    // Sounds keep the order of the text, with the entry's key as the name and its value as the
    // file.
    ASSERT_EQ(pTower->GetSounds().size(), 2u);
    EXPECT_EQ(pTower->GetSounds()[0].m_sidName, CQSID("hit", true));
    EXPECT_STREQ(pTower->GetSounds()[0].m_strSound.GetText(), "hit.wav");
    EXPECT_STREQ(pTower->GetSounds()[1].m_strSound.GetText(), "die.wav");
    // The copy must carry the placement and sounds of the derived class too, though it comes back
    // as a base pointer. It belongs to the caller, hence the delete below.
    CObjectDef* pCopy = const_cast<CGameObjectDef*>(pTower)->Clone(true);
    const CGameObjectDef* pGameCopy = CGameObjectDef::DynamicCast(pCopy);
    ASSERT_NE(pGameCopy, nullptr);
    ASSERT_NE(pGameCopy->GetPlaceInfo(), nullptr);
    EXPECT_EQ(pGameCopy->GetSounds().size(), 2u);
    delete pCopy;
    const CGameObjectDef* pPlain = CGameObjectDef::DynamicCast(data.GetObjectDef(CQSID("plain", true)));
    ASSERT_NE(pPlain, nullptr);
    // No place section means a null pointer rather than an object full of defaults, so users of a
    // definition must test for it.
    EXPECT_EQ(pPlain->GetPlaceInfo(), nullptr);
    EXPECT_TRUE(pPlain->GetSounds().empty());
}

using GameDataAppTest = GameAppFixture;

TEST_F(GameDataAppTest, TheSevenGameCursorsAreAddedWithoutPictures)
{
    TestGameApp& app = MakeApp();
    for (const CGameData::TCursorFile& file : CGameData::s_aCursorFiles) {
        const CQCursor* pFound = nullptr;
        // Searches by name, so the order in which the app holds its cursors does not matter.
        for (CQCursor* pCursor : app.GetCursors())
            if (pCursor->GetNameId() == CQSID(file.m_pszName, true))
                pFound = pCursor;
        ASSERT_NE(pFound, nullptr) << file.m_pszName;
        const CQWinCursor* pWin = CQWinCursor::DynamicCast(pFound);
        ASSERT_NE(pWin, nullptr) << file.m_pszName;
        // A cursor is still registered when it has no image, so finding one by name does not mean
        // it has a picture.
        EXPECT_FALSE(pWin->HasImage()) << file.m_pszName;
    }
    // Pins the last of the seven entries by index, so reordering the table makes this fail.
    EXPECT_STREQ(CGameData::s_aCursorFiles[6].m_pszName, "attack_move");
    EXPECT_STREQ(CGameData::s_aCursorFiles[6].m_pszFile, "data/textures/cursors/cursor_attack_move.bmp");
}
