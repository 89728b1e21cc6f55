/*
 * Prepares data for animation tests and drives the animation by hand. AddDataFiles fills a data
 * folder with copied builder files and small generated models, clips and data texts; SetUp mounts
 * that folder for the scene engine and TearDown puts the global state back. A test then sets the
 * map's logic time with SetTime and calls Step, which passes that time to an object's controller.
 * Times travel as TFixp values that carry float bits.
 */
#include "tests/Common/Data/AnimationTestFixture.h"

#include <bit>
#include <filesystem>
#include <fstream>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Animation/CAttachmentsController.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiStringPalette.h"
#include "engine/scene/animation/NiTransformData.h"
#include "engine/scene/animation/NiTransformInterpolator.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQTexturePalette.h"

namespace
{
// Takes over a freshly made object: the RefPtr drops its reference on return, so callers must not
// use pkTop afterwards. A failed ASSERT leaves only this helper, and the caller carries on.
void SaveTop(const std::string& strPath, NiObject* pkTop)
{
    RefPtr<NiObject> spHold(pkTop);
    NiSceneStream stream;
    stream.InsertTopObject(pkTop);
    ASSERT_TRUE(stream.SaveFile(strPath.c_str())) << strPath;
}

NiNode* Node(const char* pszName, NiNode* pParent)
{
    NiNode* pNode = new NiNode;
    pNode->SetName(pszName);
    if (pParent)
        pParent->AttachChild(pNode);
    return pNode;
}

// "slide": "Root" moves in a straight line from (10, 20, 0) to (10, -280, 0)
// over 1.5 s; the clip loops.
NiControllerSequence* SlideClip()
{
    NiControllerSequence* pkClip = new NiControllerSequence("slide", 1, 1);
    pkClip->SetKeyTimes(0.0f, 1.5f);
    pkClip->SetCycleType(NiControllerSequence::LOOP);
    const uint32_t uKind = KeyTypeTable::Index(KEYCONTENT_POS, KEYKIND_LINEAR);
    // Keys are stepped through by the byte size from the table, so the array must be created and
    // indexed with the same uKind.
    const uint8_t ucSize = g_kKeyTypeTable.m_aucKeySize[uKind];
    AnimKey* pkKeys = g_kKeyTypeTable.m_apfnCreateKeyArray[uKind](2);
    const float afTimes[] = {0.0f, 1.5f};
    // From y = 20 to y = -280 is 300 units; over 1.5 s that gives the speed of 200 that the slide
    // test expects.
    const Point3 akValues[] = {Point3(10.0f, 20.0f, 0.0f), Point3(10.0f, -280.0f, 0.0f)};
    for (uint32_t i = 0; i < 2; ++i) {
        PosKey* pkKey = static_cast<PosKey*>(GetKeyAt(pkKeys, i, ucSize));
        pkKey->m_fTime = afTimes[i];
        pkKey->m_kValue = akValues[i];
    }
    NiTransformData* pkData = new NiTransformData;
    pkData->ReplacePosKeys(pkKeys, 2, KEYKIND_LINEAR);
    NiControllerSequence::IDTag kTag;
    // "Root" has to match the node name saved in slider.nif, since the tag ties the interpolator
    // to its target by name.
    kTag.SetNames(pkClip->GetStringPalette(), "Root", nullptr, "NiTransformController", nullptr, nullptr);
    pkClip->AddInterpolator(new NiTransformInterpolator(pkData), kTag);
    return pkClip;
}
}  // namespace

// Narrows to float and keeps the bit pattern, not a scaled integer: 1.5 becomes 0x3FC00000.
TFixp AnimSeconds(double d)
{
    return FixpFromBits(std::bit_cast<uint32_t>(static_cast<float>(d)));
}

// Values such as 2.5 that a float holds exactly come back unchanged, so tests can compare them
// with EXPECT_EQ; 0.1 would not.
double AnimDouble(TFixp x)
{
    return static_cast<double>(std::bit_cast<float>(x.m_uBits));
}

void AnimationFixture::AddDataFiles(const std::string& strData)
{
    // The clips are written and read through the animation library.
    m_bRegisteredAnimation = !NiAnimationIsRegistered();
    // The flag records whether this fixture did the registering, so TearDown undoes only its own.
    if (m_bRegisteredAnimation)
        NiAnimationRegister();
    const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
    std::filesystem::create_directories(strData + "/db/etc");
    // copy_file creates no folders and throws if the target exists, so db/test and models/test
    // must already be there.
    for (const char* pszFile : {"db/etc/misc_objects.dt", "db/test/animated.dt"})
        std::filesystem::copy_file(strRepository + pszFile, strData + "/" + pszFile);
    const std::string strModels = strData + "/models/test/";
    // The default data's builder, as its tool writes it.
    for (const char* pszFile : {"builder.nif", "builder.kfm", "builder_idle.kf", "builder_idle2.kf", "builder_walk.kf",
                                "builder_run.kf", "builder_work.kf", "torch.nif"})
        std::filesystem::copy_file(strRepository + "models/test/" + pszFile, strModels + pszFile);
    // The same torch under a second name, so that each copy can have its own .dt text: duration 2
    // for torch, 3 for torch3.
    std::filesystem::copy_file(strModels + "torch.nif", strModels + "torch3.nif");
    NiNode* pTwoHands = Node("Scene Root", nullptr);
    Node("Hand01", pTwoHands);
    Node("Hand02", pTwoHands);
    SaveTop(strModels + "twohands.nif", pTwoHands);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line runs.
    std::ofstream(strModels + "torch.nif.dt") << "model { animation { duration = 2 } }\n";
    SaveTop(strModels + "builder_slide.kf", SlideClip());
    // The slider's root takes part in selective updates, as exported models do.
    NiNode* pSlider = Node("Scene Root", nullptr);
    NiNode* pSliderRoot = Node("Root", pSlider);
    pSliderRoot->SetSelectiveUpdate(true);
    pSliderRoot->SetSelectiveUpdateTransforms(true);
    SaveTop(strModels + "slider.nif", pSlider);
    std::ofstream(strModels + "slider.kfm") << ";Veldrane KFM File Version 1.1\nMODEL#slider.nif#Root\n"
                                               "ANIMATION#EVENTCODE 1#slide#builder_slide.kf#INDEX 0\n"
                                               "ANIMATION#EVENTCODE 2#idle#builder_idle.kf#INDEX 0\nEND_KFM_FILE\n";
    // Reuses the builder's model but lists only work and run, so this object has no idle or walk
    // clip.
    std::ofstream(strModels + "workman.kfm") << ";Veldrane KFM File Version 1.1\nMODEL#builder.nif#Root\n"
                                                "ANIMATION#EVENTCODE 1#work#builder_work.kf#INDEX 0\n"
                                                "ANIMATION#EVENTCODE 2#run#builder_run.kf#INDEX 0\nEND_KFM_FILE\n";
    std::ofstream(strData + "/db/test/animated_fixture.dt")
        << "CGameObject workman {\n\tmodel = \"data/models/test/workman.kfm\"\n}\n";
    std::ofstream(strModels + "torch3.nif.dt") << "model { animation { duration = 3 } }\n";
}

void AnimationFixture::SetUp()
{
    // Copied before the budgets are lifted; TearDown writes the copy back through the reference.
    m_SavedBudgets = GetEffectBudgets();
    SetEffectBudgets(EFFECT_BUDGET_UNLIMITED, EFFECT_BUDGET_UNLIMITED);
    GameObjectFixture::SetUp();
    // The animator reads its clips through the scene engine's file hooks:
    // the same folder, mounted on the game's file system with the hooks.
    m_pSceneFiles = new CQNiFiles;
    m_pSceneFiles->InitHooks();
    // Needs m_strFolder, just as SetCurrentMap below needs m_pMap, so both come after the base
    // SetUp.
    m_pSceneFiles->AddContainer(new CQWinContainer("DATA/", (m_strFolder + "/data").c_str()));
    g_Files = m_pSceneFiles;
    m_Host.m_Host.SetCurrentMap(m_pMap);
}

void AnimationFixture::TearDown()
{
    // The base fixture's file system goes back in place before its own TearDown runs.
    g_Files = m_pFiles;
    GameObjectFixture::TearDown();
    SetSharedTexturePalette(nullptr);
    // The hooks return to their defaults before the file system that installed them is deleted.
    FileOpenHook = &DefaultFileOpen;
    FileExistsHook = &DefaultFileExists;
    delete m_pSceneFiles;
    m_pSceneFiles = nullptr;
    m_Host.m_Host.SetCurrentMap(nullptr);
    if (m_bRegisteredAnimation && NiAnimationIsRegistered())
        NiAnimationUnregister();
    GetEffectBudgets() = m_SavedBudgets;
}

void AnimationFixture::SetTime(double dSeconds)
{
    m_pMap->SetLogicTime(AnimSeconds(dSeconds));
}

CAnimationController* AnimationFixture::Controller(CGameObject* pObject)
{
    // The cast is unchecked, but a null controller stays null, which Step relies on.
    return static_cast<CAnimationController*>(pObject->GetAnimationController());
}

CAttachmentsController* AnimationFixture::Attachments(CGameObject* pObject)
{
    return static_cast<CAttachmentsController*>(pObject->GetAttachments(false));
}

// Runs both update phases at the map's current time without advancing it, so call SetTime first.
// An object without a controller is left alone.
void AnimationFixture::Step(CGameObject* pObject)
{
    const float fTime = std::bit_cast<float>(m_pMap->GetLogicTime().m_uBits);
    if (CAnimationController* pController = Controller(pObject)) {
        pController->UpdatePhase2(fTime);
        pController->PostUpdate(fTime);
    }
}
