// The game with its default data on an X server of its own, in a skirmish:
// Tilde opens the console, "help" lists the commands and Tilde closes it;
// Return opens the chat line and a typed line sent with Return appears in
// the chat area above the minimap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/Game/App/GameWindowRun.h"

namespace ChatProcess
{
class ChatRun : public GameProcess::WindowRun
{
protected:
    ChatRun() : WindowRun("chat") {}
    void Keys(const GameProcess::XvfbServer& screen, const std::string& strKeys)
    {
        screen.Run("xdotool key --delay 60 " + strKeys);
        Wait(400);
    }
};
}  // namespace ChatProcess

using ChatProcess::ChatRun;

// The 1280 x 960 window shows the interface at one pixel per virtual unit:
// the chat area's 520 x 160 units lie 10 units from the left and 290 above
// the bottom, at 10..530 x 510..670; the part compared covers it.
TEST_F(ChatRun, InASkirmishTheConsoleOpensAndClosesAndAChatLineAppears)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    ASSERT_NO_FATAL_FAILURE(StartSkirmish(screen, game));

    Keys(screen, "grave");
    EXPECT_TRUE(WaitForLog(game, "Console window opened", 60)) << GameProcess::ReadText(m_strLog);
    Keys(screen, "h e l p Return");
    EXPECT_TRUE(WaitForLog(game, "> help", 60)) << GameProcess::ReadText(m_strLog);
    EXPECT_TRUE(WaitForLog(game, "console - opens the console window", 60));
    Keys(screen, "grave");
    EXPECT_TRUE(WaitForLog(game, "Console window closed", 60));

    const int iX = 0, iY = 500, iW = 560, iH = 180;
    const long lPixels = long(iW) * iH;
    const std::string strStill = Shoot(screen, iX, iY, iW, iH);
    Wait(600);
    const long lBaseline = Changed(strStill, Shoot(screen, iX, iY, iW, iH));
    ASSERT_GE(lBaseline, 0);
    ASSERT_LT(lBaseline, lPixels / 200) << "the chat area changes by itself";

    Keys(screen, "Return");
    Keys(screen, "h e l l o space t h e r e space a l l Return");
    Wait(1000);
    const long lChanged = Changed(strStill, Shoot(screen, iX, iY, iW, iH));
    // The line's letters at 16 units: well over a hundred pixels.
    EXPECT_GT(lChanged, std::max(150L, 4 * lBaseline)) << GameProcess::ReadText(m_strLog);
    EXPECT_TRUE(game.Running());
}
