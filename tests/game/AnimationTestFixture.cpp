/*
 * Builds a small animated model on disk and runs game objects against it. AddDataFiles writes the
 * node trees, clips and duration files with the engine's own stream classes, and SetUp mounts the
 * data folder so that the animator can read them back. A test then sets the logic time and calls
 * Step to bring one object's animation up to it. The fixture replaces several globals, namely the
 * file system, the file hooks, the effect budgets and the animation registration, and TearDown
 * puts them back.
 */
#include "tests/game/AnimationTestFixture.h"

#include <bit>
#include <filesystem>
#include <fstream>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Animation/CAttachmentsController.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSystem.h"
#include "library/foundation/CQWinFile.h"
#include "library/shell/draw/CQNiFileBridge.h"
#include "library/shell/scene/CQTexturePalette.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"

namespace
{
// Takes over a freshly made object: the RefPtr holds the only counted reference here, so the
// object may be gone on return and callers must not use the pointer again. A failed ASSERT leaves
// only this helper, and the caller carries on with its next file.
void SaveTop(const std::string& strPath, NiObject* pkTop)
{
    RefPtr<NiObject> spHold(pkTop);
    NiSceneStream stream;
    stream.InsertTopObject(pkTop);
    ASSERT_TRUE(stream.SaveFile(strPath.c_str())) << strPath;
}

// With a parent, the tree keeps the new node. Without one, the caller has to pass it on, here to
// SaveTop.
NiNode* Node(const char* pszName, NiNode* pParent)
{
    NiNode* pNode = new NiNode;
    pNode->SetName(pszName);
    if (pParent)
        pParent->AttachChild(pNode);
    return pNode;
}

// A null pszKey writes a clip without text keys, and fKey is then ignored. The key time is in the
// same unit as the length: "walk" lasts 1.0 and has its "step" halfway, at 0.5.
void SaveClip(const std::string& strPath, const char* pszName, float fLength, const char* pszKey, float fKey)
{
    NiControllerSequence* pSequence = new NiControllerSequence(pszName, 0, 1);
    pSequence->SetKeyTimes(0.0f, fLength);
    pSequence->SetCycleType(NiControllerSequence::LOOP);
    if (pszKey) {
        NiTextKeyExtraData* pKeys = new NiTextKeyExtraData;
        pKeys->SetKeyCount(1);
        pKeys->SetKey(0, fKey, pszKey);
        pSequence->SetTextKeys(pKeys);
    }
    SaveTop(strPath, pSequence);
}
}  // namespace

// Narrows to binary32 first, so 0.1 becomes about 0.1000000015. AnimDouble widens exactly, which
// means a round trip returns that value and not the original double.
TFixp AnimSeconds(double d)
{
    return FixpFromBits(std::bit_cast<uint32_t>(static_cast<float>(d)));
}

double AnimDouble(TFixp x)
{
    return static_cast<double>(std::bit_cast<float>(x.m_uBits));
}

void AnimationFixture::AddDataFiles(const std::string& strData)
{
    // The clips are written and read through the animation library.
    m_bRegisteredAnimation = !NiAnimationIsRegistered();
    // The flag remembers whether this fixture did the registering, so TearDown does not undo a
    // registration made elsewhere.
    if (m_bRegisteredAnimation)
        NiAnimationRegister();
    const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
    // Only db/etc is made here. The db/test and models/test folders must exist already, and
    // copy_file throws if a target file is there.
    std::filesystem::create_directories(strData + "/db/etc");
    for (const char* pszFile : {"db/etc/misc_objects.dt", "db/test/animated.dt"})
        std::filesystem::copy_file(strRepository + pszFile, strData + "/" + pszFile);
    const std::string strModels = strData + "/models/test/";
    // The node names are what tests look up, and "Root" is also named in the MODEL line of
    // builder.kfm.
    NiNode* pTop = Node("Scene Root", nullptr);
    NiNode* pRoot = Node("Root", pTop);
    Node("Hammer", pRoot);
    Node("Tool", pRoot);
    Node("Head", pRoot);
    Node("pt_Hand", pRoot);
    for (const char* pszHand : {"Hand01", "Hand02", "Hand03"})
        Node(pszHand, pRoot);
    SaveTop(strModels + "builder.nif", pTop);
    // Clip names and file names must agree with the ANIMATION lines written below, which tie them
    // to event codes 1 to 5.
    SaveClip(strModels + "idle.kf", "idle", 1.0f, nullptr, 0.0f);
    SaveClip(strModels + "idle2.kf", "idle2", 2.0f, nullptr, 0.0f);
    SaveClip(strModels + "walk.kf", "walk", 1.0f, "step", 0.5f);
    SaveClip(strModels + "run.kf", "run", 0.5f, nullptr, 0.0f);
    SaveClip(strModels + "work.kf", "work", 2.0f, "action", 0.5f);
    std::ofstream(strModels + "builder.kfm") << ";Veldrane KFM File Version 1.1\nMODEL#builder.nif#Root\n"
                                                "ANIMATION#EVENTCODE 1#idle#idle.kf#INDEX 0\n"
                                                "ANIMATION#EVENTCODE 2#idle2#idle2.kf#INDEX 0\n"
                                                "ANIMATION#EVENTCODE 3#walk#walk.kf#INDEX 0\n"
                                                "ANIMATION#EVENTCODE 4#run#run.kf#INDEX 0\n"
                                                "ANIMATION#EVENTCODE 5#work#work.kf#INDEX 0\nEND_KFM_FILE\n";
    // Both torches have the same tree; they differ only in the durations, 2 and 3, written to
    // their .dt files below.
    for (const char* pszTorch : {"torch.nif", "torch3.nif"}) {
        NiNode* pTorch = Node("Scene Root", nullptr);
        Node("Flame", pTorch);
        SaveTop(strModels + pszTorch, pTorch);
    }
    // Has no Hand03, unlike the builder.
    NiNode* pTwoHands = Node("Scene Root", nullptr);
    Node("Hand01", pTwoHands);
    Node("Hand02", pTwoHands);
    SaveTop(strModels + "twohands.nif", pTwoHands);
    std::ofstream(strModels + "torch.nif.dt") << "model { animation { duration = 2 } }\n";
    std::ofstream(strModels + "torch3.nif.dt") << "model { animation { duration = 3 } }\n";
}

void AnimationFixture::SetUp()
{
    // Saved before anything changes them, and lifted before the base class sets up, so no effect
    // is held back by a budget.
    m_SavedBudgets = GetEffectBudgets();
    SetEffectBudgets(EFFECT_BUDGET_UNLIMITED, EFFECT_BUDGET_UNLIMITED);
    GameObjectFixture::SetUp();
    // The animator reads its clips through the scene engine's file hooks:
    // the same folder, mounted on the game's file system with the hooks.
    m_pSceneFiles = new CQNiFiles;
    m_pSceneFiles->InitHooks();
    m_pSceneFiles->AddContainer(new CQWinContainer("DATA/", (m_strFolder + "/data").c_str()));
    g_Files = m_pSceneFiles;
    m_Host.m_Host.SetCurrentMap(m_pMap);
}

void AnimationFixture::TearDown()
{
    // The base class gets its own file system back before it tears down. The scene file system is
    // deleted only after both hooks point to the defaults again.
    g_Files = m_pFiles;
    GameObjectFixture::TearDown();
    SetSharedTexturePalette(nullptr);
    FileOpenHook = &DefaultFileOpen;
    FileExistsHook = &DefaultFileExists;
    delete m_pSceneFiles;
    m_pSceneFiles = nullptr;
    m_Host.m_Host.SetCurrentMap(nullptr);
    if (m_bRegisteredAnimation && NiAnimationIsRegistered())
        NiAnimationUnregister();
    // GetEffectBudgets returns a reference, so this assignment restores all the saved budgets at
    // once.
    GetEffectBudgets() = m_SavedBudgets;
}

void AnimationFixture::SetTime(double dSeconds)
{
    m_pMap->SetLogicTime(AnimSeconds(dSeconds));
}

// The cast is unchecked, so the object's controller must be a CAnimationController. A null stays
// null, which Step relies on.
CAnimationController* AnimationFixture::Controller(CGameObject* pObject)
{
    return static_cast<CAnimationController*>(pObject->GetAnimationController());
}

CAttachmentsController* AnimationFixture::Attachments(CGameObject* pObject)
{
    return static_cast<CAttachmentsController*>(pObject->GetAttachments(false));
}

// Does not advance the time itself, so call SetTime first. PostUpdate has to follow UpdatePhase2
// with the same time; an object without a controller is skipped.
void AnimationFixture::Step(CGameObject* pObject)
{
    const float fTime = std::bit_cast<float>(m_pMap->GetLogicTime().m_uBits);
    if (CAnimationController* pController = Controller(pObject)) {
        pController->UpdatePhase2(fTime);
        pController->PostUpdate(fTime);
    }
}
