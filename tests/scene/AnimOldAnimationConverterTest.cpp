#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiLookAtController.h"
#include "engine/scene/animation/NiLookAtInterpolator.h"
#include "engine/scene/animation/NiOldAnimationConverter.h"
#include "engine/scene/animation/NiPathController.h"
#include "engine/scene/animation/NiPathInterpolator.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"
#include "engine/scene/animation/NiRollController.h"
#include "engine/scene/animation/NiTransformController.h"
#include "engine/scene/animation/NiTransformInterpolator.h"
#include "tests/scene/AnimOldControllerRecords.h"

// Old scenes of aiming, rolling and path-following objects: a root (0) with
// the animated object (1), the looked-at target (2) at (0, 10, 0) and a
// mover (3); controllers and key data follow from record 4 on. With
// QUANDOR_WRITE_SCENE_SEEDS set to a folder the files are also written there
// as seeds of the scene-stream fuzz target.

namespace
{
// Each kind adds one controller record. Keyframe and Roll also add one data record, Path adds two
// and LookAt none.
enum class Old
{
    Keyframe,
    LookAt,
    Roll,
    Path,
};

// One chain of old controllers on the object (or the mover for paths), in
// list order; each controller's data records follow the controllers.
std::vector<uint8_t> OldScene(uint32_t v, const std::vector<Old>& kChain, int32_t iOwner = 1)
{
    // Records 0 to 3 are the nodes. kChain must not be empty, or the owner would link to a record
    // that isn't there, and iOwner must be 1 or 3, as only those nodes get a controller link.
    const int32_t iFirst = 4;
    const int32_t iCount = (int32_t)kChain.size();
    std::vector<TestRecord> kRecords;
    // Children 0, 1 and 2 of the root are records 1, 2 and 3, so an index passed to GetAt is one
    // less than the record number.
    kRecords.push_back(OldNodeRecord(v, "Root", -1, {1, 2, 3}));
    kRecords.push_back(OldNodeRecord(v, "Object", iOwner == 1 ? iFirst : -1));
    kRecords.push_back(OldNodeRecord(v, "Target", -1, {}, Point3(0, 10, 0)));
    kRecords.push_back(OldNodeRecord(v, "Mover", iOwner == 3 ? iFirst : -1));
    std::vector<TestRecord> kData;
    // Index of the next data record. For Keyframe then LookAt the controllers are 4 and 5 and the
    // keyframe data is 6. For Keyframe then Path the data records are 6 for the keyframe and 7 and
    // 8 for the path.
    int32_t iData = iFirst + iCount;
    for (int32_t i = 0; i < iCount; i++)
    {
        // Each controller links to the one after it; -1 ends the list.
        const int32_t iNext = i + 1 < iCount ? iFirst + i + 1 : -1;
        switch (kChain[i])
        {
        case Old::Keyframe:
            // Every step of iData needs one push to kData in the same order, or later controllers
            // would link to the wrong data.
            kRecords.push_back(OldKeyframeControllerRecord(v, iNext, iOwner, iData++));
            kData.push_back(OldKeyframeDataRecord(v, {{0.0f, Point3(0, 0, 0)}, {1.0f, Point3(2, 4, 6)}},
                                                  {{0.0f, 1.0f}, {1.0f, 2.0f}}));
            break;
        case Old::LookAt:
            kRecords.push_back(OldLookAtControllerRecord(v, iNext, iOwner, 2, 0));
            break;
        case Old::Roll:
            kRecords.push_back(OldRollControllerRecord(v, iNext, iOwner, iData++));
            kData.push_back(FloatDataRecord(v, {{0.0f, 0.0f}, {2.0f, 1.5708f}}));
            break;
        case Old::Path:
            kRecords.push_back(OldPathControllerRecord(
                v, iNext, iOwner, NiPathCurve::OPEN_CURVE | NiPathCurve::CONSTANT_VELOCITY, iData, iData + 1));
            // Advanced after the call, because the record takes both iData and iData + 1 and the
            // order in which arguments are evaluated isn't fixed.
            iData += 2;
            // A straight path of length 10 along x, followed by a float key track from 0 to 1 over
            // the same second.
            kData.push_back(PosDataRecord(v, {{0.0f, Point3(0, 0, 0)}, {1.0f, Point3(10, 0, 0)}}));
            kData.push_back(FloatDataRecord(v, {{0.0f, 0.0f}, {1.0f, 1.0f}}));
            break;
        }
    }
    // The data goes in after the last controller, which is the place the indices above were
    // counted for.
    kRecords.insert(kRecords.end(), kData.begin(), kData.end());
    return SceneFile(v, kRecords);
}

// The pointers hold no reference; they are valid as long as the loaded scene is kept.
std::vector<NiTimeController*> Chain(NiObjectNET* pkObject)
{
    std::vector<NiTimeController*> kChain;
    for (NiTimeController* p = pkObject->GetControllers(); p; p = p->GetNext())
        kChain.push_back(p);
    return kChain;
}

class OldAnimationConverter : public AnimLibraryTest
{
protected:
    // Loads the file; m_pkRoot is its root.
    void Load(const std::vector<uint8_t>& kFile)
    {
        m_kBytes = kFile;
        // A failing ASSERT leaves this helper but not the test that called it, so a caller that
        // goes on to use m_pkRoot in a loop checks HasFatalFailure.
        ASSERT_TRUE(m_kStream.LoadFromMemory(m_kBytes.data(), m_kBytes.size())) << m_kStream.GetErrorText();
        m_pkRoot = DynamicCast<NiNode>(m_kStream.GetObjectAt(0));
        ASSERT_NE(m_pkRoot, nullptr);
    }
    NiAVObject* Child(uint32_t i) const { return m_pkRoot->GetAt(i); }
    // The converted scene saves and reloads equal.
    void ExpectReloadEqual()
    {
        NiSceneStream kSave;
        kSave.InsertTopObject(m_pkRoot);
        const std::vector<uint8_t> kSaved = SaveBytes(kSave);
        NiSceneStream kLoad;
        ASSERT_TRUE(kLoad.LoadFromMemory(kSaved.data(), kSaved.size()));
        EXPECT_TRUE(kLoad.GetObjectAt(0)->IsEqual(m_pkRoot));
    }
    void TearDown() override
    {
        // The stream is a member and would otherwise keep its objects until the fixture is
        // destroyed, which is after the base TearDown.
        m_kStream.RemoveAllTopObjects();
        m_kStream.RemoveAllObjects();
        AnimLibraryTest::TearDown();
    }

    // Declared before the stream, so the bytes are destroyed after it.
    std::vector<uint8_t> m_kBytes;
    NiSceneStream m_kStream;
    // Not owned: the stream keeps the root alive, and the pointer is stale once the stream's
    // objects are removed, until the next Load.
    NiNode* m_pkRoot = nullptr;
};
} // namespace

TEST_F(OldAnimationConverter, KeyframeAndLookAtBecomeOneLookAtInterpolatorCarryingThePositionAndScaleKeys)
{
    for (uint32_t v : {V10_0_1_0, V10_1_0_103})
    {
        SCOPED_TRACE(v);
        const std::vector<uint8_t> kFile = OldScene(v, {Old::Keyframe, Old::LookAt});
        WriteSceneSeed("lookat", v, kFile);
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
        NiNode* pkRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pkRoot, nullptr);
        NiAVObject* pkObject = pkRoot->GetAt(0);
        const std::vector<NiTimeController*> kChain = Chain(pkObject);
        // Two controllers went in and one is left, so the keyframe controller has been merged and
        // not just put beside the new one.
        ASSERT_EQ(kChain.size(), 1u);
        NiTransformController* pkController = DynamicCast<NiTransformController>(kChain[0]);
        ASSERT_NE(pkController, nullptr);
        NiLookAtInterpolator* pkInterp = DynamicCast<NiLookAtInterpolator>(pkController->GetInterpolator());
        ASSERT_NE(pkInterp, nullptr);
        // The target was record 2, which is child 1 of the root. It is bound by pointer, so no
        // name is needed.
        EXPECT_EQ(pkInterp->GetLookAt(), pkRoot->GetAt(1));
        EXPECT_EQ(pkInterp->GetLookAtName(), nullptr);
        NiPoint3Interpolator* pkTranslate = DynamicCast<NiPoint3Interpolator>(pkInterp->GetTranslateInterpolator());
        NiFloatInterpolator* pkScale = DynamicCast<NiFloatInterpolator>(pkInterp->GetScaleInterpolator());
        ASSERT_NE(pkTranslate, nullptr);
        ASSERT_NE(pkScale, nullptr);
        EXPECT_EQ(pkTranslate->GetKeyCount(0), 2u);
        EXPECT_EQ(pkScale->GetKeyCount(0), 2u);
        EXPECT_EQ(pkInterp->GetRollInterpolator(), nullptr);

        // Halfway: at (1, 2, 3), scaled 1.5, aiming its x axis away from the
        // target (whose world position the first update places).
        pkRoot->Update(0.0f);
        pkRoot->Update(0.5f);
        // Halfway between the keys (0, 0, 0) and (2, 4, 6) lies (1, 2, 3), and between the scales
        // 1 and 2 lies 1.5.
        EXPECT_EQ(pkObject->GetTranslate(), Point3(1, 2, 3));
        EXPECT_FLOAT_EQ(pkObject->GetScale(), 1.5f);
        Point3 kAway = Point3(1, 2, 3) - Point3(0, 10, 0);
        kAway.Unitize();
        const Point3 kX = pkObject->GetRotate().GetColumn(0);
        // Both vectors have unit length, so a dot product of 1 means that they point the same way.
        EXPECT_NEAR(kX.Dot(kAway), 1.0f, 1e-5f);

        NiSceneStream kSave;
        kSave.InsertTopObject(pkRoot);
        const std::vector<uint8_t> kSaved = SaveBytes(kSave);
        WriteSceneSeed("lookat_converted", NiSceneStream::MAX_VERSION, kSaved);
        NiObjectPtr spReloaded = LoadTop(kSaved);
        ASSERT_TRUE(spReloaded);
        EXPECT_TRUE(spReloaded->IsEqual(pkRoot));
    }
}

TEST_F(OldAnimationConverter, ARollBeforeItsLookAtIsDroppedAndOneAfterItBecomesTheRollPart)
{
    const struct
    {
        std::vector<Old> kChain;
        // Whether the roll survives. The order of the list decides it, as both cases hold the same
        // two controllers.
        bool bRolls;
    } akCases[] = {{{Old::Roll, Old::LookAt}, false}, {{Old::LookAt, Old::Roll}, true}};
    for (const auto& k : akCases)
    {
        SCOPED_TRACE(k.bRolls);
        const std::vector<uint8_t> kFile = OldScene(V10_1_0_103, k.kChain);
        WriteSceneSeed(k.bRolls ? "roll" : "roll_dropped", V10_1_0_103, kFile);
        // The smart pointer keeps the scene alive after LoadTop returns; the raw pointers below
        // depend on it.
        NiObjectPtr spRoot = LoadTop(kFile);
        NiNode* pkRoot = DynamicCast<NiNode>(spRoot.Get());
        ASSERT_NE(pkRoot, nullptr);
        const std::vector<NiTimeController*> kChain = Chain(pkRoot->GetAt(0));
        ASSERT_EQ(kChain.size(), 1u);
        NiTransformController* pkController = DynamicCast<NiTransformController>(kChain[0]);
        ASSERT_NE(pkController, nullptr);
        NiLookAtInterpolator* pkInterp = DynamicCast<NiLookAtInterpolator>(pkController->GetInterpolator());
        ASSERT_NE(pkInterp, nullptr);
        EXPECT_EQ(pkInterp->GetRollInterpolator() != nullptr, k.bRolls);
        if (!k.bRolls)
            continue;
        // The roll's keys set the controller's range.
        EXPECT_EQ(pkController->GetBeginKeyTime(), 0.0f);
        EXPECT_EQ(pkController->GetEndKeyTime(), 2.0f);
        float fRoll = 0.0f;
        // The last key at time 2 has the value 1.5708, which shows that the key data came over and
        // not just an empty interpolator.
        ASSERT_TRUE(pkInterp->GetRollInterpolator()->UpdateFloat(2.0f, nullptr, fRoll));
        EXPECT_FLOAT_EQ(fRoll, 1.5708f);
    }
}

TEST_F(OldAnimationConverter, APathBecomesATransformControllerInThePathControllersPlace)
{
    const struct
    {
        std::vector<Old> kChain;
        // Where the converted path must stand in the list, the same place the path controller had
        // in the file.
        size_t uPathIndex;
    } akCases[] = {{{Old::Keyframe, Old::Path}, 1}, {{Old::Path, Old::Keyframe}, 0}, {{Old::Path}, 0}};
    for (const auto& k : akCases)
    {
        // The trace number joins length and index: 21, 20 and 10 for the three cases.
        SCOPED_TRACE(k.kChain.size() * 10 + k.uPathIndex);
        const std::vector<uint8_t> kFile = OldScene(V10_1_0_103, k.kChain, 3);
        if (k.kChain.size() == 2)
            WriteSceneSeed(k.uPathIndex ? "path_after_keyframe" : "path_before_keyframe", V10_1_0_103, kFile);
        Load(kFile);
        // Load can fail only inside itself; without this check the loop would go on with a root
        // that is null or already removed.
        if (HasFatalFailure())
            return;
        NiAVObject* pkMover = Child(2);
        const std::vector<NiTimeController*> kChain = Chain(pkMover);
        ASSERT_EQ(kChain.size(), k.kChain.size());
        for (size_t i = 0; i < kChain.size(); i++)
        {
            NiTransformController* pkController = DynamicCast<NiTransformController>(kChain[i]);
            ASSERT_NE(pkController, nullptr);
            NiInterpolator* pkInterp = pkController->GetInterpolator();
            if (i != k.uPathIndex)
            {
                // The keyframe controller next to the path keeps an interpolator of its own;
                // unlike with a look-at, the two are not merged.
                EXPECT_NE(DynamicCast<NiTransformInterpolator>(pkInterp), nullptr);
                continue;
            }
            NiPathInterpolator* pkPath = DynamicCast<NiPathInterpolator>(pkInterp);
            ASSERT_NE(pkPath, nullptr);
            EXPECT_TRUE(pkPath->GetConstantVelocity());
            EXPECT_FLOAT_EQ(pkPath->GetPathLength(), 10.0f);
            EXPECT_TRUE(pkController->GetActive());
            // The new controller must be attached to the mover and not merely be linked into its
            // list.
            EXPECT_EQ(pkController->GetTarget(), pkMover);
        }
        ExpectReloadEqual();
        // Empties the stream for the next case. It must come after ExpectReloadEqual, which still
        // reads the scene through m_pkRoot.
        m_kStream.RemoveAllTopObjects();
        m_kStream.RemoveAllObjects();
    }
}

TEST_F(OldAnimationConverter, FilesFrom10_1_0_104OnAreLeftAsTheyAre)
{
    Load(OldScene(V10_1_0_104, {Old::LookAt, Old::Roll}));
    const std::vector<NiTimeController*> kChain = Chain(Child(0));
    ASSERT_EQ(kChain.size(), 2u);
    EXPECT_NE(DynamicCast<NiLookAtController>(kChain[0]), nullptr);
    EXPECT_NE(DynamicCast<NiRollController>(kChain[1]), nullptr);
}

TEST(OldAnimationSettings, TheTimingBitsAndRangeAreCopiedAndOtherFlagsStay)
{
    RefPtr<NiRollController> spSource = new NiRollController;
    spSource->SetFlags(0x1F | 0x40);
    spSource->SetFrequency(2.0f);
    spSource->SetPhase(0.5f);
    spSource->SetKeyTimes(1.0f, 3.0f);
    RefPtr<NiTransformController> spDest = new NiTransformController;
    spDest->SetFlags(0x20);
    CopyTimeControllerSettings(spDest, spSource);
    // The source has 0x5F and the destination 0x20. The low five bits 0x1F are copied, 0x40 is not
    // taken over and 0x20 stays, which gives 0x3F.
    EXPECT_EQ(spDest->GetFlags(), 0x1F | 0x20);
    EXPECT_EQ(spDest->GetFrequency(), 2.0f);
    EXPECT_EQ(spDest->GetPhase(), 0.5f);
    EXPECT_EQ(spDest->GetBeginKeyTime(), 1.0f);
    EXPECT_EQ(spDest->GetEndKeyTime(), 3.0f);
}

TEST_F(OldAnimationConverter, TheAimingAndPathSeedsLoadAndSaveStably)
{
    for (const char* pcName :
         {"anim_lookat_v10.0.1.0.nif", "anim_lookat_v10.1.0.103.nif", "anim_roll_v10.1.0.103.nif",
          "anim_roll_dropped_v10.1.0.103.nif", "anim_path_after_keyframe_v10.1.0.103.nif",
          "anim_path_before_keyframe_v10.1.0.103.nif", "anim_lookat_converted_v10.4.0.1.nif",
          "anim_keydata_controllers_v10.4.0.1.nif"})
    {
        SCOPED_TRACE(pcName);
        std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../fuzz/corpus/fuzz_scene_stream/" + pcName,
                            std::ios::binary);
        // Reads raw bytes with no whitespace skipped; the empty braces are the end iterator. A
        // file that can't be opened gives an empty vector, which the next line turns into a
        // failure.
        const std::vector<uint8_t> kSeed((std::istreambuf_iterator<char>(kFile)), {});
        ASSERT_FALSE(kSeed.empty());
        NiSceneStream kFirst;
        ASSERT_TRUE(kFirst.LoadFromMemory(kSeed.data(), kSeed.size()));
        // The seeds include old versions that are converted on loading, so the saved bytes can't
        // be compared with the seed. The first save is the reference instead, and the second must
        // match it byte for byte.
        const std::vector<uint8_t> kSaved = SaveBytes(kFirst);
        NiSceneStream kSecond;
        ASSERT_TRUE(kSecond.LoadFromMemory(kSaved.data(), kSaved.size()));
        EXPECT_TRUE(kSecond.GetObjectAt(0)->IsEqual(kFirst.GetObjectAt(0)));
        EXPECT_EQ(SaveBytes(kSecond), kSaved);
    }
}
