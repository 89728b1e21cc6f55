// The game's start-up starts the scene engine's libraries (animation and
// particles after the renderer), so that clips load through the game's
// models, and its end stops them again.
#include <gtest/gtest.h>

#include <string>

#include "Src/Common/CGBSequence.h"
#include "Src/Common/TModelData.h"
#include "Src/Game/CGameData.h"
#include "engine/renderer/NiDX9RendererLibrary.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/particle/NiParticle.h"
#include "tests/gameapp/GameAppFixture.h"

namespace
{
using GameSceneModulesTest = GameAppFixture;

// Writes one object as the only top object of a stream file. The assertion returns from this
// helper alone, so after a failed save the test still goes on to its own load checks.
void SaveTop(const char* pszPath, NiObject* pkTop)
{
    NiSceneStream stream;
    stream.InsertTopObject(pkTop);
    ASSERT_TRUE(stream.SaveFile(pszPath)) << pszPath;
}
}  // namespace

TEST_F(GameSceneModulesTest, TheStartUpStartsTheLibrariesInDependencyOrderAndTheEndStopsThem)
{
    // The registration is state of the whole process. It has to be clear here, or the checks after
    // MakeApp could pass without the start-up having done anything.
    ASSERT_FALSE(NiAnimationIsRegistered());
    m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 800x600\n");
    MakeApp();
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
        // A missing module is noted and skipped, which keeps the null pointer from being read and
        // still lets the remaining levels be checked.
        if (!pkModule) {
            ADD_FAILURE() << level.pcName << " is not entered";
            continue;
        }
        EXPECT_EQ(pkModule->m_iLevel, level.iLevel) << level.pcName;
    }

    // A character model whose clip is a ".kf" file, read through the game's
    // model cache.
    m_Dir.Write("walker/walker.kfm", ";Veldrane KFM File Version 1.1\nMODEL#walker.nif#Root\n"
                                     "ANIMATION#EVENTCODE 1#walk#walk.kf#INDEX 0\nEND_KFM_FILE\n");
    RefPtr<NiNode> spTop = new NiNode;
    spTop->SetName("Scene Root");
    // The MODEL line of the .kfm names walker.nif and the node "Root" in it, so the saved scene
    // needs a node of that name below its top.
    NiNode* pkRoot = new NiNode;
    pkRoot->SetName("Root");
    spTop->AttachChild(pkRoot);
    SaveTop("LOCAL/walker/walker.nif", spTop);
    SaveTop("LOCAL/walker/walk.kf", new NiControllerSequence("walk", 0, 1));
    {
        // The clip is first read back alone. A fault in saving or in the animation classes then
        // shows here, and not later as a sequence absent from the model. The block ends the
        // stream's life before the model cache opens the same file.
        NiSceneStream clip;
        ASSERT_TRUE(clip.LoadFile("LOCAL/walker/walk.kf"));
        ASSERT_EQ(clip.GetTopObjectCount(), 1u);
        const NiControllerSequence* pkClip = DynamicCast<NiControllerSequence>(clip.GetObjectAt(0));
        ASSERT_NE(pkClip, nullptr);
        EXPECT_STREQ(pkClip->GetName(), "walk");
    }
    ASSERT_NE(CGameData::Get(), nullptr);
    TModelData* pEntry = CGameData::Get()->GetModel("LOCAL/walker/walker.kfm");
    ASSERT_NE(pEntry, nullptr);
    ASSERT_EQ(pEntry->m_aAnimData.size(), 1u);
    // The ANIMATION line gives event code 1 the id "walk". The same code must find the entry's
    // animation data and, further down, the loaded sequence in the animator.
    EXPECT_STREQ(pEntry->m_aAnimData[0]->m_sidId.GetTextPointer(), "walk");
    EXPECT_EQ(pEntry->FindSequence(1), pEntry->m_aAnimData[0]);
    ASSERT_NE(pEntry->m_spAnimator, nullptr);
    const NiControllerSequence* pkWalk = pEntry->m_spAnimator->GetSequence(1);
    ASSERT_NE(pkWalk, nullptr);
    EXPECT_STREQ(pkWalk->GetName(), "walk");

    // Ended by hand so that the stopped libraries can be checked within the test. Nothing obtained
    // from the app is used after this.
    DestroyApp();
    EXPECT_FALSE(NiAnimationIsRegistered());
    EXPECT_FALSE(NiParticleIsRegistered());
    EXPECT_FALSE(NiDX9RendererIsStarted());
    EXPECT_FALSE(NiMainIsStarted());
}
