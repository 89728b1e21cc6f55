/*
 * Checks that the settings object from CreateGameSettings reads and writes a real file on disk.
 * The fixture mounts a scratch directory as "LOCAL/" in a file system of its own and makes that
 * the global g_Files, so LOCAL/Cfg/Settings.ini resolves into the scratch directory while a test
 * runs. One test copies in the run tool's settings and reads them as typed values; the other
 * starts with no file, saves, and reads back through a second object.
 */
#include "Src/Common/Settings/GameSettings.h"

#include <gtest/gtest.h>

#include <memory>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
std::string ReadRunSettings()
{
    std::ifstream in(std::string(QUANDOR_TEST_DATA) + "/../../tools/run/Settings.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class GameSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old global is kept so that TearDown can put it back before it deletes the fixture's
        // own file system.
        m_pOld = g_Files;
        m_pFiles = new CQFiles;
        m_pFiles->AddContainer(new CQWinContainer("LOCAL/", m_Dir.Root().c_str()));
        g_Files = m_pFiles;
    }
    void TearDown() override
    {
        g_Files = m_pOld;
        delete m_pFiles;
    }

    TestTempDir m_Dir {"settings"};
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOld = nullptr;
};
}

TEST_F(GameSettingsTest, RunSettingsAnswerTheirKeys)
{
    m_Dir.Write("Cfg/Settings.ini", ReadRunSettings());
    std::unique_ptr<IGameSettings> pSettings(CreateGameSettings());
    ASSERT_TRUE(pSettings->Load("LOCAL/Cfg/Settings.ini"));
    CQVarObject* pVars = pSettings->GetVars();
    // Starts at 1, so the expected 0 can come only from the file.
    int_ fullscreen(1);
    ASSERT_TRUE(pVars->GetVar(CQSID("start_fullscreen"), fullscreen));
    EXPECT_EQ(CQVariant::ToInt(fullscreen), 0);
    int_ postprocess(1);
    ASSERT_TRUE(pVars->GetVar(CQSID("postprocess"), postprocess));
    EXPECT_EQ(CQVariant::ToInt(postprocess), 0);
    lrect rect;
    ASSERT_TRUE(pVars->GetVar(CQSID("rect_windowed"), rect));
    EXPECT_EQ(rect.m_aiValues[0], 0);
    EXPECT_EQ(rect.m_aiValues[1], 0);
    EXPECT_EQ(rect.m_aiValues[2], 1280);
    EXPECT_EQ(rect.m_aiValues[3], 960);
    str lang;
    ASSERT_TRUE(pVars->GetVar(CQSID("lang"), lang));
    EXPECT_STREQ(lang.GetString().GetText(), "en");
    int_ absent(7);
    EXPECT_FALSE(pVars->GetVar(CQSID("start_maximized"), absent));
}

TEST_F(GameSettingsTest, MissingFileLeavesNoSettingsAndSaveWritesThemBack)
{
    std::unique_ptr<IGameSettings> pSettings(CreateGameSettings());
    EXPECT_FALSE(pSettings->Load("LOCAL/Cfg/Settings.ini"));
    int_ any(0);
    EXPECT_FALSE(pSettings->GetVars()->GetVar(CQSID("postprocess"), any));

    m_Dir.Write("Cfg/.keep", "");
    pSettings->GetVars()->SetVar(CQSID("player"), str(CQString("Anna")));
    pSettings->GetVars()->SetVar(CQSID("postprocess"), int_(1));
    // Save takes no path: it writes to the one given to Load, even though that Load returned
    // false.
    ASSERT_TRUE(pSettings->Save());
    std::unique_ptr<IGameSettings> pReloaded(CreateGameSettings());
    ASSERT_TRUE(pReloaded->Load("LOCAL/Cfg/Settings.ini"));
    str player;
    ASSERT_TRUE(pReloaded->GetVars()->GetVar(CQSID("player"), player));
    EXPECT_STREQ(player.GetString().GetText(), "Anna");
}
