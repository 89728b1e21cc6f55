// The post-processing of the game with its default data on an X server of
// its own: the same skirmish (the menu's row starts the same seed) once with
// "postprocess" 0 and once with 1, where the bloom chain of the initial
// bloom mode adds the scene's blurred glow. The two pictures differ only by
// that brightening.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/Game/App/GameWindowRun.h"

namespace PostProcessRun
{
class PostProcessRun : public GameProcess::WindowRun
{
protected:
    PostProcessRun() : WindowRun("postprocess_process") {}

    // The window's picture of a skirmish run with the setting.
    std::vector<unsigned char> SkirmishPicture(const GameProcess::XvfbServer& screen, int iPostprocess)
    {
        FILE* pFile = fopen((m_Dir.Root() + "/local/Cfg/Settings.ini").c_str(), "wb");
        if (!pFile)
            return {};
        fprintf(pFile, "start_fullscreen = 0\nrect_windowed = 0, 0, 1280x960\nlang = en\npostprocess = %d\n",
                iPostprocess);
        fclose(pFile);
        GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
        if (!game.Started())
            return {};
        FindWindow(screen, game);
        if (HasFatalFailure())
            return {};
        StartSkirmish(screen, game);
        if (HasFatalFailure())
            return {};
        const std::string strRaw = m_Dir.Root() + "/picture" + std::to_string(iPostprocess) + ".rgb";
        GameProcess::CommandOutput("convert " + Shoot(screen) + " -depth 8 rgb:" + strRaw + " 2>/dev/null");
        const std::string strBytes = GameProcess::ReadText(strRaw);
        EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
        return std::vector<unsigned char>(strBytes.begin(), strBytes.end());
    }
};
}  // namespace PostProcessRun

using PostProcessRun::PostProcessRun;

TEST_F(PostProcessRun, TheBloomOfPostprocessOneOnlyBrightensTheFrameOfPostprocessZero)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    const std::vector<unsigned char> vecPlain = SkirmishPicture(screen, 0);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<unsigned char> vecBloom = SkirmishPicture(screen, 1);
    ASSERT_FALSE(HasFatalFailure());
    const size_t uPixels = size_t(1280) * 960;
    ASSERT_EQ(vecPlain.size(), uPixels * 3);
    ASSERT_EQ(vecBloom.size(), uPixels * 3);
    // Per pixel: brighter in some channel, or darker in some channel, by
    // more than the rounding of the extra passes.
    size_t uBrighter = 0, uDarker = 0;
    for (size_t i = 0; i < vecPlain.size(); i += 3) {
        bool bBrighter = false, bDarker = false;
        for (size_t c = 0; c < 3; ++c) {
            const int iDiff = int(vecBloom[i + c]) - int(vecPlain[i + c]);
            bBrighter = bBrighter || iDiff > 6;
            bDarker = bDarker || iDiff < -6;
        }
        uBrighter += bBrighter ? 1 : 0;
        uDarker += bDarker ? 1 : 0;
    }
    // The interface is drawn after the chain and is the same in both; what
    // animates in the scene may differ a little either way.
    EXPECT_GT(uBrighter, uPixels / 4) << "darker " << uDarker;
    EXPECT_LT(uDarker, uPixels / 200) << "brighter " << uBrighter;
}
