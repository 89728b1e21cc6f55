// The post-processing of the game with its default data on an X server of
// its own: the same skirmish (the menu's row starts the same seed) once with
// "postprocess" 0 and once with 1, where the bloom chain of the initial
// bloom mode adds the scene's blurred glow. The two pictures differ only by
// that brightening. Each run is shot a few times, seconds apart: a passing
// change of the scene or the interface (a hint, a walking worker) shows in
// one shot, a darkening chain in all of them.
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

    // The window's pictures of a skirmish run with the setting.
    std::vector<std::vector<unsigned char>> SkirmishPictures(const GameProcess::XvfbServer& screen,
                                                             int iPostprocess)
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
        std::vector<std::vector<unsigned char>> vecPictures;
        for (int iShot = 0; iShot < 3; ++iShot) {
            if (iShot > 0)
                Wait(2000);
            const std::string strRaw = m_Dir.Root() + "/picture" + std::to_string(iPostprocess) + "_" +
                                       std::to_string(iShot) + ".rgb";
            GameProcess::CommandOutput("convert " + Shoot(screen) + " -depth 8 rgb:" + strRaw + " 2>/dev/null");
            const std::string strBytes = GameProcess::ReadText(strRaw);
            vecPictures.emplace_back(strBytes.begin(), strBytes.end());
        }
        EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
        return vecPictures;
    }
};

// Pixels of the second picture brighter, and darker, than the first in some
// channel by more than the rounding of the extra passes.
struct PictureChange
{
    size_t uBrighter = 0;
    size_t uDarker = 0;
};

PictureChange Compare(const std::vector<unsigned char>& vecPlain, const std::vector<unsigned char>& vecBloom)
{
    PictureChange change;
    for (size_t i = 0; i + 2 < vecPlain.size() && i + 2 < vecBloom.size(); i += 3) {
        bool bBrighter = false, bDarker = false;
        for (size_t c = 0; c < 3; ++c) {
            const int iDiff = int(vecBloom[i + c]) - int(vecPlain[i + c]);
            bBrighter = bBrighter || iDiff > 6;
            bDarker = bDarker || iDiff < -6;
        }
        change.uBrighter += bBrighter ? 1 : 0;
        change.uDarker += bDarker ? 1 : 0;
    }
    return change;
}
}  // namespace PostProcessRun

using PostProcessRun::PostProcessRun;
using PostProcessRun::PictureChange;
using PostProcessRun::Compare;

TEST_F(PostProcessRun, TheBloomOfPostprocessOneOnlyBrightensTheFrameOfPostprocessZero)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    const auto vecPlain = SkirmishPictures(screen, 0);
    ASSERT_FALSE(HasFatalFailure());
    const auto vecBloom = SkirmishPictures(screen, 1);
    ASSERT_FALSE(HasFatalFailure());
    const size_t uPixels = size_t(1280) * 960;
    ASSERT_EQ(vecPlain.size(), 3u);
    ASSERT_EQ(vecBloom.size(), 3u);
    PictureChange best;
    best.uDarker = uPixels + 1;
    for (const auto& plain : vecPlain) {
        ASSERT_EQ(plain.size(), uPixels * 3);
        for (const auto& bloom : vecBloom) {
            ASSERT_EQ(bloom.size(), uPixels * 3);
            const PictureChange change = Compare(plain, bloom);
            if (change.uDarker < best.uDarker)
                best = change;
        }
    }
    // The interface is drawn after the chain and is the same in both; what
    // animates in the scene may differ a little either way.
    EXPECT_GT(best.uBrighter, uPixels / 4) << "darker " << best.uDarker;
    EXPECT_LT(best.uDarker, uPixels / 200) << "brighter " << best.uBrighter;
}
