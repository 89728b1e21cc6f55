// The game process's start-up of the scene engine's libraries: every module
// starts in dependency order (animation and particles after the renderer),
// so that a character model's ".kf" clip loads through the game's model
// cache, and all of them stop once the application is gone. An application
// made without that start-up, as the tests make them, starts none.
#include <gtest/gtest.h>

#include <string>

#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Presentation/GameSceneLibraries.h"
#include "engine/renderer/NiDX9RendererLibrary.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/particle/NiParticle.h"
#include "tests/Game/App/GameAppFixture.h"

namespace
{
class GameSceneLibrariesTest : public GameAppFixture
{
protected:
    void SetUp() override
    {
        GameAppFixture::SetUp();
        WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 800x600\n");
    }
    // The libraries stop after the application even when a check failed.
    void TearDown() override
    {
        DestroyApp();
        if (m_bStarted)
            StopGameSceneLibraries();
        GameAppFixture::TearDown();
    }
    void Start()
    {
        StartGameSceneLibraries();
        m_bStarted = true;
    }
    void Stop()
    {
        DestroyApp();
        StopGameSceneLibraries();
        m_bStarted = false;
    }

    bool m_bStarted = false;
};

void SaveTop(const std::string& strPath, NiObject* pkTop)
{
    NiSceneStream stream;
    stream.InsertTopObject(pkTop);
    ASSERT_TRUE(stream.SaveFile(strPath.c_str())) << strPath;
}
}  // namespace

TEST_F(GameSceneLibrariesTest, AnApplicationAloneStartsNoSceneLibrary)
{
    InitApp();
    EXPECT_FALSE(NiAnimationIsRegistered());
    EXPECT_FALSE(NiParticleIsRegistered());
    EXPECT_FALSE(NiMainIsStarted());
}

TEST_F(GameSceneLibrariesTest, TheLibrariesStartInDependencyOrderAndAClipLoadsThroughTheGamesModels)
{
    Start();
    EXPECT_TRUE(NiMainIsStarted());
    EXPECT_TRUE(NiDX9RendererIsStarted());
    EXPECT_TRUE(NiAnimationIsRegistered());
    EXPECT_TRUE(NiParticleIsRegistered());
    // System, main, renderer, then the libraries that need the renderer.
    const struct
    {
        const char* pcName;
        int32_t iLevel;
    } aLevels[] = {{"NiSystem", 0}, {"NiMain", 1}, {"NiDX9Renderer", 2}, {"NiAnimation", 3}, {"NiParticle", 3}};
    for (const auto& level : aLevels) {
        const SceneModule* pkModule = FindSceneModule(level.pcName);
        ASSERT_NE(pkModule, nullptr) << level.pcName;
        EXPECT_EQ(pkModule->m_iLevel, level.iLevel) << level.pcName;
    }
    InitApp();

    // A character model whose one clip is a ".kf" file.
    m_Dir.Write("walker/walker.kfm", ";Veldrane KFM File Version 1.1\nMODEL#walker.nif#Root\n"
                                     "ANIMATION#EVENTCODE 1#walk#walk.kf#INDEX 0\nEND_KFM_FILE\n");
    RefPtr<NiNode> spTop = new NiNode;
    spTop->SetName("Scene Root");
    NiNode* pkRoot = new NiNode;
    pkRoot->SetName("Root");
    spTop->AttachChild(pkRoot);
    SaveTop("LOCAL/walker/walker.nif", spTop);
    SaveTop("LOCAL/walker/walk.kf", new NiControllerSequence("walk", 0, 1));
    ASSERT_NE(CGameData::Get(), nullptr);
    TModelData* pEntry = CGameData::Get()->GetModel("LOCAL/walker/walker.kfm");
    ASSERT_NE(pEntry, nullptr);
    ASSERT_NE(pEntry->m_spAnimator, nullptr);
    const NiControllerSequence* pkWalk = pEntry->m_spAnimator->GetSequence(1);
    ASSERT_NE(pkWalk, nullptr);
    EXPECT_STREQ(pkWalk->GetName(), "walk");
    ASSERT_EQ(pEntry->m_aAnimData.size(), 1u);
    EXPECT_STREQ(pEntry->m_aAnimData[0]->m_sidId.GetTextPointer(), "walk");
    EXPECT_EQ(pEntry->FindSequence(1), pEntry->m_aAnimData[0]);

    Stop();
    EXPECT_FALSE(NiAnimationIsRegistered());
    EXPECT_FALSE(NiParticleIsRegistered());
    EXPECT_FALSE(NiDX9RendererIsStarted());
    EXPECT_FALSE(NiMainIsStarted());
}
