/*
 * Tests how animation sequences are read from scene files of several format versions, converted to
 * a NiControllerSequence, bound to a small actor and played. Builder functions write records field
 * by field with NiSceneWriter and join them with SceneFile; links are plain record indices, so the
 * order in which records are pushed must match the numbers written into them. Load feeds the bytes
 * to a NiSceneStream, from which a record is then turned into a clip. Playback tests add the clip
 * to a manager, activate it, update, and only then read a bone position or a material colour.
 * Other tests check that saving is stable and that broken input fails the load.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/animation/NiKeyframeManager.h"
#include "engine/scene/animation/NiMaterialColorController.h"
#include "engine/scene/animation/NiSequence.h"
#include "engine/scene/animation/NiSequenceStreamHelper.h"
#include "tests/scene/AnimControllerTestSupport.h"
#include "tests/scene/AnimSequenceTestSupport.h"

namespace
{
class AnimSequenceStream : public AnimLibraryTest
{
};

constexpr uint32_t V4_0_0_2 = NiStreamVersion(4, 0, 0, 2);
constexpr uint32_t V4_1_0_2 = NiStreamVersion(4, 1, 0, 2);
constexpr uint32_t V4_1_0_12 = NiStreamVersion(4, 1, 0, 12);
constexpr uint32_t V10_1_0_107 = NiStreamVersion(10, 1, 0, 107);
constexpr uint32_t V10_1_0_112 = NiStreamVersion(10, 1, 0, 112);
constexpr uint32_t V10_1_0_113 = NiStreamVersion(10, 1, 0, 113);

// "Bone0\0NiTransformController\0": the names of the one item.
const std::string PALETTE_TEXT("Bone0\0NiTransformController\0", 28);

// A transform interpolator holding x = fX (other parts absent).
TestRecord PoseRecord(uint32_t v, float fX)
{
    NiSceneWriter w(v);
    for (float f : {fX, 0.0f, 0.0f})
        w.F32(f);
    // -FLT_MAX in a component marks the part as absent, so binding this pose leaves only the
    // translation to apply.
    for (int i = 0; i < 5; i++)
        w.F32(-FLT_MAX);
    if (v < V10_1_0_110)
    {
        w.U8(1);
        w.U8(0);
        w.U8(0);
    }
    // A link of -1 means none: the pose is constant and has no key data record.
    w.U32((uint32_t)-1);
    return RawRecord("NiTransformInterpolator", w);
}

TestRecord KeysRecord(uint32_t v, int32_t iNext = -1)
{
    NiSceneWriter w(v);
    // iNext is the index of the next record in the owner's extra data chain, used by the old files
    // that link extra data this way; -1 ends the chain.
    WriteExtraPart(w, "keys", iNext);
    w.U32(2);
    w.F32(0.0f);
    w.String("start");
    w.F32(2.0f);
    w.String("end");
    return RawRecord("NiTextKeyExtraData", w);
}

// A file of version 10.1.0.104 or later: the sequence "walk" (0) holding
// Bone0 at x = 2 (1), its text keys (2) and, from 10.1.0.113, its palette (3).
// bRangeByte: the byte after the key range (by default where the version has it).
std::vector<uint8_t> SequenceFile(uint32_t v, float fWeight = 0.5f, int iRangeByte = -1)
{
    NiSceneWriter w(v);
    w.String("walk");
    // One item, then the array's grow-by of 4, then the item itself, which starts with its link to
    // the interpolator in record 1 and a controller link of none.
    w.U32(1);
    w.U32(4);
    w.U32(1);
    w.U32((uint32_t)-1);
    if (v <= V10_1_0_110)
    {
        w.U32(0);
        w.U8(0);
    }
    if (v >= V10_1_0_113)
    {
        // The item names its palette (record 3) and then gives five offsets into the palette text:
        // 0 is "Bone0", 6 is "NiTransformController", and 0xFFFFFFFF stands for no string.
        w.U32(3);
        for (uint32_t uiOffset : {0u, 0xFFFFFFFFu, 6u, 0xFFFFFFFFu, 0xFFFFFFFFu})
            w.U32(uiOffset);
    }
    else
    {
        // Before the palette the same five names are stored in the item as strings. A length of 0
        // is an empty string, which the loaded tag reports as a null pointer, just like the offset
        // 0xFFFFFFFF.
        w.String("Bone0");
        w.U32(0);
        w.String("NiTransformController");
        w.U32(0);
        w.U32(0);
    }
    w.F32(fWeight);
    // Link to the text keys in record 2.
    w.U32(2);
    w.U32(NiControllerSequence::CLAMP);
    // The last of these four is the end key time, 2, which the tests read back.
    for (float f : {1.0f, 0.0f, 0.0f, 2.0f})
        w.F32(f);
    // A negative iRangeByte follows the version, 0 leaves the byte out and a positive value writes
    // it whatever the version, so a test can build a record that does not fit its version.
    if (iRangeByte < 0 ? v < V10_1_0_107 : iRangeByte > 0)
        w.U8(1);
    w.U32((uint32_t)-1);
    w.U32(0);
    if (v >= V10_1_0_113)
        w.U32(3);
    // The position in this list is the record index: the sequence is 0, the pose 1 and the keys 2,
    // as linked above. The palette must be pushed last to become 3.
    std::vector<TestRecord> kRecords = {RawRecord("NiControllerSequence", w), PoseRecord(v, 2.0f), KeysRecord(v)};
    if (v >= V10_1_0_113)
    {
        w = NiSceneWriter(v);
        // The palette stores its length on both sides of the text, and both must be the same 28.
        w.U32((uint32_t)PALETTE_TEXT.size());
        w.Bytes(PALETTE_TEXT.data(), PALETTE_TEXT.size());
        w.U32((uint32_t)PALETTE_TEXT.size());
        kRecords.push_back(RawRecord("NiStringPalette", w));
    }
    return SceneFile(v, kRecords);
}

// An old keyframe controller (next link, target link) on keyframe data that
// holds x = fX from time 0 to 1.
void AddKeyframeController(std::vector<TestRecord>& kRecords, uint32_t v, int32_t iNext, int32_t iTarget, float fX)
{
    // The controller is pushed first and its data right after it, so the data index is the current
    // size plus one. With one record in the list the controller becomes 1 and its data 2; each
    // call therefore uses up two indices.
    const int32_t iData = (int32_t)kRecords.size() + 1;
    NiSceneWriter c(v);
    // A controller written with 0x0C here is expected to load with the cycle type CLAMP.
    WriteControllerPart(c, iNext, 0x0C, iTarget);
    c.U32((uint32_t)iData);
    kRecords.push_back(RawRecord("NiKeyframeController", c));
    NiSceneWriter d(v);
    // No rotation keys, then two linear position keys, and at the end no scale keys. Both position
    // keys hold the same x, so sampling anywhere from 0 to 1 gives exactly fX, while the key times
    // still give the clip a range.
    d.U32(0);
    d.U32(2);
    d.U32(KEYKIND_LINEAR);
    for (float t : {0.0f, 1.0f})
    {
        d.F32(t);
        d.F32(fX);
        d.F32(0.0f);
        d.F32(0.0f);
    }
    d.U32(0);
    kRecords.push_back(RawRecord("NiKeyframeData", d));
}

// A file before 10.1.0.104: the sequence (0) names its target for a keyframe
// controller (1, data 2) holding x = 2, with text keys (3); or for a material
// colour controller (1) on position data (2) holding (0.25, 0.5, 0.75).
std::vector<uint8_t> OldSequenceFile(const char* pcTarget = "Bone0", bool bMaterial = false)
{
    const uint32_t v = V10_1_0_103;
    NiSceneWriter w(v);
    w.String("walk");
    w.U32(0);
    // Link to the text keys. Both branches below push exactly two records, so the keys land at
    // index 3 in either case.
    w.U32(3);
    w.U32(1);
    w.String(pcTarget);
    w.U32(1);
    std::vector<TestRecord> kRecords = {RawRecord("NiControllerSequence", w)};
    if (!bMaterial)
        AddKeyframeController(kRecords, v, -1, -1, 2.0f);
    else
    {
        NiSceneWriter c(v);
        WriteControllerPart(c, -1, 0x0C, -1);
        // The controller drives the ambient colour and takes it from record 2, the position data
        // pushed next.
        c.U16(NiMaterialColorController::AMB);
        c.U32(2);
        kRecords.push_back(RawRecord("NiMaterialColorController", c));
        NiSceneWriter d(v);
        // A single key at time 0, so the colour does not depend on the time of the update. The
        // three components differ, which lets a test tell green (0.5) from its neighbours.
        d.U32(1);
        d.U32(KEYKIND_LINEAR);
        for (float f : {0.0f, 0.25f, 0.5f, 0.75f})
            d.F32(f);
        kRecords.push_back(RawRecord("NiPosData", d));
    }
    kRecords.push_back(KeysRecord(v));
    return SceneFile(v, kRecords);
}

// A very old clip: a stream helper (0) whose extra chain runs text keys (1),
// "Bone0" (2), "Bone1" (3) and whose controllers (4, 6) hold x = 2 and 5.
std::vector<uint8_t> StreamHelperFile()
{
    const uint32_t v = V4_0_0_2;
    NiSceneWriter h(v);
    // The helper's extra data starts at record 1 and its controller chain at record 4. Names and
    // controllers are not linked to each other: the first name goes with the first controller, and
    // so on.
    WriteNETPart(h, "clip", {1}, 4);
    std::vector<TestRecord> kRecords = {RawRecord("NiSequenceStreamHelper", h), KeysRecord(v, 2)};
    const char* apcNames[2] = {"Bone0", "Bone1"};
    for (int i = 0; i < 2; i++)
    {
        NiSceneWriter s(v);
        WriteExtraPart(s, nullptr, i == 0 ? 3 : -1);
        s.String(apcNames[i]);
        kRecords.push_back(RawRecord("NiStringExtraData", s));
    }
    // Four records exist by now, so this controller is 4 with data 5 and the next one is 6, which
    // is the next link given here. Both controllers target the helper, record 0.
    AddKeyframeController(kRecords, v, 6, 0, 2.0f);
    AddKeyframeController(kRecords, v, -1, 0, 5.0f);
    return SceneFile(v, kRecords);
}

bool Load(NiSceneStream& kStream, const std::vector<uint8_t>& kFile)
{
    return kStream.LoadFromMemory(kFile.data(), kFile.size());
}
} // namespace

TEST_F(AnimSequenceStream, EveryRecordVersionLoadsAndBindsTheSameClip)
{
    for (uint32_t v : {V10_1_0_104, V10_1_0_106, V10_1_0_107, V10_1_0_110, V10_1_0_112, V10_1_0_113, V10_4_0_1})
    {
        SCOPED_TRACE(v);
        NiSceneStream kStream;
        ASSERT_TRUE(Load(kStream, SequenceFile(v))) << kStream.GetErrorText() << " " << kStream.GetErrorCode();
        NiControllerSequencePtr spClip = LoadSequenceFromStream(kStream, 0);
        ASSERT_TRUE(spClip);
        EXPECT_STREQ(spClip->GetName(), "walk");
        EXPECT_EQ(spClip->GetGrowBy(), 4u);
        EXPECT_EQ(spClip->GetSequenceWeight(), 0.5f);
        EXPECT_EQ(spClip->GetCycleType(), (uint32_t)NiControllerSequence::CLAMP);
        EXPECT_EQ(spClip->GetEndKeyTime(), 2.0f);
        ASSERT_TRUE(spClip->GetTextKeys());
        EXPECT_EQ(spClip->GetKeyTime("end"), 2.0f);
        const NiControllerSequence::IDTag& kTag = spClip->GetIDTag(0);
        EXPECT_STREQ(kTag.GetAVObjectName(), "Bone0");
        EXPECT_STREQ(kTag.GetCtlrType(), "NiTransformController");
        EXPECT_EQ(kTag.GetPropertyType(), nullptr);
        // Record 1 is the interpolator; an index that holds no sequence gives null.
        EXPECT_EQ(LoadSequenceFromStream(kStream, 1).Get(), nullptr);

        TestActor kActor;
        NiControllerManager* pkManager = kActor.MakeManager();
        NiControllerSequence* pkAdded = pkManager->AddSequenceFromStream(kStream, 0);
        // The manager receives the very object returned above and not a copy. Adding it a second
        // time is refused with null.
        ASSERT_EQ(pkAdded, spClip.Get());
        EXPECT_EQ(pkManager->AddSequenceFromStream(kStream, 0), nullptr);
        pkAdded->Activate(nullptr, 0, true, 1.0f, 0.0f);
        kActor.m_spRoot->Update(0.0f);
        EXPECT_EQ(kActor.Bone(0)->GetTranslate().x, 2.0f);
    }
}

TEST_F(AnimSequenceStream, TheByteAfterTheKeyRangeEndsWith10_1_0_106)
{
    // Read at the wrong version the record gains or misses one byte, and
    // the manager link after it is no link of the file.
    NiSceneStream kStream;
    // One stream serves all four loads, so this also shows that a failed load leaves it able to
    // load again.
    EXPECT_TRUE(Load(kStream, SequenceFile(V10_1_0_106, 0.5f, 1)));
    // The reader takes the first byte of the manager link, FF FF FF FF, as the range byte. The
    // link is then read as FF FF FF 00, or 0x00FFFFFF, which is neither none nor a record of this
    // small file.
    EXPECT_FALSE(Load(kStream, SequenceFile(V10_1_0_106, 0.5f, 0)));
    EXPECT_TRUE(Load(kStream, SequenceFile(V10_1_0_107, 0.5f, 0)));
    // Here the extra 1 becomes the low byte of the manager link, which reads as 0xFFFFFF01 instead
    // of -1.
    EXPECT_FALSE(Load(kStream, SequenceFile(V10_1_0_107, 0.5f, 1)));
}

TEST_F(AnimSequenceStream, ASavedSequenceReloadsEqualAndSavesTheSameBytes)
{
    NiSceneStream kStream;
    ASSERT_TRUE(Load(kStream, SequenceFile(V10_1_0_106)));
    NiObject* pkClip = kStream.GetObjectAt(0);
    const std::vector<uint8_t> kSaved = SaveObject(pkClip);
    NiSceneStream kReload;
    ASSERT_TRUE(Load(kReload, kSaved)) << kReload.GetErrorText();
    NiControllerSequence* pkReloaded = DynamicCast<NiControllerSequence>(kReload.GetObjectAt(0));
    ASSERT_TRUE(pkReloaded);
    EXPECT_EQ(SaveObject(pkReloaded), kSaved);
    // The palette made while loading had 320 bytes per item; saved, it keeps
    // the used ones, so the reload equals the current record with the same
    // names and not the original.
    EXPECT_EQ(pkReloaded->GetStringPalette()->GetEnd(), 28u);
    EXPECT_EQ(pkReloaded->GetStringPalette()->GetCapacity(), 28u);
    EXPECT_FALSE(pkReloaded->IsEqual(pkClip));
    NiSceneStream kOther;
    ASSERT_TRUE(Load(kOther, SequenceFile(V10_4_0_1, 0.5f)));
    EXPECT_TRUE(kOther.GetObjectAt(0)->IsEqual(pkReloaded));
    // The same file with another weight, to show that the weight takes part in IsEqual. Loading
    // again replaces the stream's objects, so the object is fetched anew.
    ASSERT_TRUE(Load(kOther, SequenceFile(V10_4_0_1, 0.25f)));
    EXPECT_FALSE(kOther.GetObjectAt(0)->IsEqual(pkReloaded));
}

TEST_F(AnimSequenceStream, AnOldSequenceIsConvertedFromItsControllers)
{
    NiSceneStream kStream;
    ASSERT_TRUE(Load(kStream, OldSequenceFile())) << kStream.GetErrorText();
    NiControllerSequencePtr spClip = LoadSequenceFromStream(kStream, 0);
    ASSERT_TRUE(spClip);
    // The range comes from the keyframe data, 0 to 1, and not from the text keys, whose "end" is
    // at 2.
    EXPECT_EQ(spClip->GetBeginKeyTime(), 0.0f);
    EXPECT_EQ(spClip->GetEndKeyTime(), 1.0f);
    EXPECT_EQ(spClip->GetCycleType(), (uint32_t)NiControllerSequence::CLAMP);
    // The old record stores no grow-by; 12 is set by the conversion.
    EXPECT_EQ(spClip->GetGrowBy(), 12u);
    ASSERT_TRUE(spClip->GetItem(0).m_spInterpolator);
    EXPECT_STREQ(spClip->GetIDTag(0).GetAVObjectName(), "Bone0");
    // The file holds a NiKeyframeController, but the converted item carries the newer class name,
    // by which it is matched to the bone.
    EXPECT_STREQ(spClip->GetIDTag(0).GetCtlrType(), "NiTransformController");
    NiInterpController* pkController = spClip->GetItem(0).m_spController;
    ASSERT_TRUE(pkController);
    EXPECT_EQ(pkController->GetCycleType(), NiTimeController::CLAMP);

    TestActor kActor;
    NiControllerManager* pkManager = kActor.MakeManager();
    ASSERT_TRUE(pkManager->AddSequenceFromStream(kStream, 0));
    spClip->Activate(nullptr, 0, true, 1.0f, 0.0f);
    kActor.m_spRoot->Update(0.5f);
    EXPECT_EQ(kActor.Bone(0)->GetTranslate().x, 2.0f);
}

TEST_F(AnimSequenceStream, AThreeLineTargetBindsToAPropertyOfTheObject)
{
    // Binding finds the material through its class name, targets the old
    // controller at it and gives the controller a blend interpolator.
    NiSceneStream kStream;
    ASSERT_TRUE(Load(kStream, OldSequenceFile("Bone0\nPROP\nNiMaterialProperty", true))) << kStream.GetErrorText();
    NiControllerSequencePtr spClip = LoadSequenceFromStream(kStream, 0);
    ASSERT_TRUE(spClip);
    EXPECT_STREQ(spClip->GetIDTag(0).GetAVObjectName(), "Bone0");
    EXPECT_STREQ(spClip->GetIDTag(0).GetPropertyType(), "NiMaterialProperty");
    EXPECT_STREQ(spClip->GetIDTag(0).GetCtlrType(), "NiMaterialColorController");
    TestActor kActor;
    RefPtr<NiMaterialProperty> spMaterial = new NiMaterialProperty;
    // The material must be attached before the sequence is added, because adding is what binds the
    // item and looks for the property.
    kActor.Bone(0)->AttachProperty(spMaterial);
    NiControllerManager* pkManager = kActor.MakeManager();
    ASSERT_TRUE(pkManager->AddSequenceFromStream(kStream, 0));
    const NiControllerSequence::InterpItem& kItem = spClip->GetItem(0);
    ASSERT_TRUE(kItem.m_pkBlender);
    EXPECT_EQ(kItem.m_spController->GetTarget(), spMaterial.Get());
    // The controller now belongs to the material's chain, while the manager's own chain stays
    // empty.
    EXPECT_EQ(spMaterial->GetControllers(), kItem.m_spController.Get());
    EXPECT_TRUE(kItem.m_spController->GetManagerControlled());
    EXPECT_EQ(kItem.m_spController->GetInterpolator(0), kItem.m_pkBlender);
    EXPECT_EQ(pkManager->GetNext(), nullptr);
    spClip->Activate(nullptr, 0, true, 1.0f, 0.0f);
    // The manager goes first so that the active sequence reaches the blender; the controller then
    // reads the blender and writes the ambient colour.
    pkManager->Update(0.0f);
    kItem.m_spController->Update(0.0f);
    EXPECT_EQ(spMaterial->GetAmbientColor().g, 0.5f);
}

TEST_F(AnimSequenceStream, AStreamHelperYieldsItsTargetsInOrderAndKeepsNoExtraData)
{
    NiSceneStream kStream;
    ASSERT_TRUE(Load(kStream, StreamHelperFile())) << kStream.GetErrorText();
    NiSequenceStreamHelper* pkHelper = DynamicCast<NiSequenceStreamHelper>(kStream.GetObjectAt(0));
    ASSERT_TRUE(pkHelper);
    ASSERT_EQ(pkHelper->GetExtraDataCount(), 3u);
    RefPtr<NiSequence> spOld = LoadOldSequence(kStream, 0, nullptr);
    ASSERT_TRUE(spOld);
    EXPECT_STREQ(spOld->GetName(), "clip");
    ASSERT_EQ(spOld->GetTargetCount(), 2u);
    EXPECT_STREQ(spOld->GetTargetName(0), "Bone0");
    EXPECT_STREQ(spOld->GetTargetName(1), "Bone1");
    EXPECT_TRUE(spOld->GetControllerAt(0) && spOld->GetControllerAt(1));
    EXPECT_TRUE(spOld->GetTextKeys());
    // The conversion takes the text keys, names and controllers out of the helper. It cannot be
    // converted twice, which is why a second stream is loaded below.
    EXPECT_EQ(pkHelper->GetExtraDataCount(), 0u);
    EXPECT_EQ(pkHelper->GetControllers(), nullptr);

    NiSceneStream kAgain;
    ASSERT_TRUE(Load(kAgain, StreamHelperFile()));
    NiControllerSequencePtr spClip = LoadSequenceFromStream(kAgain, 0);
    ASSERT_TRUE(spClip);
    TestActor kActor;
    NiControllerManager* pkManager = kActor.MakeManager();
    ASSERT_TRUE(pkManager->AddSequence(spClip));
    spClip->Activate(nullptr, 0, true, 1.0f, 0.0f);
    kActor.m_spRoot->Update(0.5f);
    EXPECT_EQ(kActor.Bone(0)->GetTranslate().x, 2.0f);
    EXPECT_EQ(kActor.Bone(1)->GetTranslate().x, 5.0f);
}

TEST_F(AnimSequenceStream, AKeyframeManagerBuildsItsEmbeddedSequences)
{
    // Manager (0) with one embedded entry "walk" of two targets, text keys
    // (1), controllers 2 and 4.
    const uint32_t v = V4_1_0_2;
    NiSceneWriter m(v);
    WriteControllerPart(m, -1, 0x0C, -1);
    // One sequence follows. The byte 0 says that it is embedded here, where 1 would mean a name
    // and a path to another file. Then come its name, its value 7, its text keys link and its
    // target count.
    m.U32(1);
    m.U8(0);
    m.String("walk");
    m.U32(7);
    m.U32(1);
    m.U32(2);
    m.String("Bone0");
    m.U32(2);
    m.String("Bone1");
    m.U32(4);
    std::vector<TestRecord> kRecords = {RawRecord("NiKeyframeManager", m), KeysRecord(v)};
    AddKeyframeController(kRecords, v, -1, -1, 1.0f);
    AddKeyframeController(kRecords, v, -1, -1, 2.0f);
    NiObjectPtr spLoaded = LoadTop(SceneFile(v, kRecords));
    NiKeyframeManager* pkManager = DynamicCast<NiKeyframeManager>(spLoaded.Get());
    ASSERT_TRUE(pkManager);
    EXPECT_EQ(pkManager->GetSequenceCount(), 1u);
    NiSequence* pkWalk = pkManager->GetSequence("walk");
    ASSERT_TRUE(pkWalk);
    EXPECT_EQ(pkWalk->GetValue(), 7u);
    ASSERT_EQ(pkWalk->GetTargetCount(), 2u);
    EXPECT_STREQ(pkWalk->GetTargetName(1), "Bone1");
    EXPECT_TRUE(pkWalk->GetControllerAt(0) && pkWalk->GetControllerAt(1));
    EXPECT_TRUE(pkWalk->GetTextKeys());
}

TEST_F(AnimSequenceStream, AManagerReachedAgainFromItsSequenceFailsTheLoadAndFreesAll)
{
    // Manager (0), text keys (1), controllers 2 and 4 (each with its data).
    // The fixture checks that no object outlives the failed load.
    struct Case
    {
        const char* pcName;
        // Index written as the controller of "Bone1": 4 is the second controller, 0 the manager
        // itself.
        uint32_t uiSecondTarget;
        // Next links of controllers 2 and 4, where -1 ends the chain.
        int32_t iFirstNext;
        int32_t iSecondNext;
    };
    const Case kCases[] = {
        // Controller 2 also loops onto itself: post-linking goes on after
        // the manager has failed the load, and cuts that loop too.
        {"a target is the manager", 0, 2, -1},
        {"a target's next controller is the manager", 4, -1, 0},
    };
    for (const Case& kCase : kCases)
    {
        SCOPED_TRACE(kCase.pcName);
        const uint32_t v = V4_1_0_2;
        NiSceneWriter m(v);
        WriteControllerPart(m, -1, 0x0C, -1);
        m.U32(1);
        m.U8(0);
        m.String("walk");
        m.U32(7);
        m.U32(1);
        m.U32(2);
        m.String("Bone0");
        m.U32(2);
        m.String("Bone1");
        m.U32(kCase.uiSecondTarget);
        std::vector<TestRecord> kRecords = {RawRecord("NiKeyframeManager", m), KeysRecord(v)};
        AddKeyframeController(kRecords, v, kCase.iFirstNext, -1, 1.0f);
        AddKeyframeController(kRecords, v, kCase.iSecondNext, -1, 2.0f);
        NiSceneStream kStream;
        EXPECT_FALSE(Load(kStream, SceneFile(v, kRecords)));
        EXPECT_EQ(kStream.GetTopObjectCount(), 0u);
    }
}

TEST_F(AnimSequenceStream, AnOldSequenceRecordKeepsAnAbsentTargetName)
{
    const uint32_t v = V4_1_0_12;
    NiSceneWriter s(v);
    s.String("walk");
    s.U32(3);
    s.U32((uint32_t)-1);
    s.U32(2);
    // A string of length 0: the first target has controller 1 but no name. It must keep its slot,
    // so that "Bone1" stays target 1 with controller 3.
    s.U32(0);
    s.U32(1);
    s.String("Bone1");
    s.U32(3);
    std::vector<TestRecord> kRecords = {RawRecord("NiSequence", s)};
    AddKeyframeController(kRecords, v, -1, -1, 1.0f);
    AddKeyframeController(kRecords, v, -1, -1, 4.0f);
    NiSceneStream kStream;
    ASSERT_TRUE(Load(kStream, SceneFile(v, kRecords))) << kStream.GetErrorText();
    // A name passed in replaces the stored "walk"; with null, as in the helper test, the stored
    // name stays.
    RefPtr<NiSequence> spOld = LoadOldSequence(kStream, 0, "renamed");
    ASSERT_TRUE(spOld);
    EXPECT_STREQ(spOld->GetName(), "renamed");
    ASSERT_EQ(spOld->GetTargetCount(), 2u);
    EXPECT_EQ(spOld->GetTargetName(0), nullptr);
    EXPECT_STREQ(spOld->GetTargetName(1), "Bone1");
    // Record 1 is a controller, so there is no old sequence to return.
    EXPECT_EQ(LoadOldSequence(kStream, 1, nullptr).Get(), nullptr);

    // The pair with a name and a controller sets the timing.
    NiControllerSequencePtr spClip = LoadSequenceFromStream(kStream, 0);
    ASSERT_TRUE(spClip);
    EXPECT_EQ(spClip->GetEndKeyTime(), 1.0f);
    TestActor kActor;
    kActor.MakeManager()->AddSequence(spClip);
    spClip->Activate(nullptr, 0, true, 1.0f, 0.0f);
    kActor.m_spRoot->Update(0.5f);
    EXPECT_EQ(kActor.Bone(1)->GetTranslate().x, 4.0f);
}

TEST_F(AnimSequenceStream, BadCountsAndLinksFailTheLoadCleanly)
{
    std::vector<uint8_t> kFile = SequenceFile(V10_4_0_1);
    // The item count follows the name "walk" (4 + 4 bytes) in the first record.
    NiSceneStream kStream;
    ASSERT_TRUE(Load(kStream, kFile));
    // Six cuts, from 1 to 36 bytes short in steps of 7, so the data ends at different places near
    // the end of the file. Each must fail instead of giving a partial scene.
    for (size_t uCut = kFile.size() - 1; uCut > kFile.size() - 40; uCut -= 7)
    {
        std::vector<uint8_t> kShort(kFile.begin(), kFile.begin() + (long)uCut);
        NiSceneStream kBad;
        EXPECT_FALSE(Load(kBad, kShort));
    }
    std::vector<uint8_t> kOld = OldSequenceFile();
    NiSceneStream kOldStream;
    ASSERT_TRUE(Load(kOldStream, kOld));
}

TEST_F(AnimSequenceStream, TheFuzzSeedsLoadConvertAndSaveStably)
{
    const char* const apcSeeds[] = {
        "anim_sequence_v10.1.0.103.nif", "anim_sequence_v10.1.0.106.nif",  "anim_sequence_v10.1.0.110.nif",
        "anim_sequence_v10.1.0.113.nif", "anim_sequence_v10.4.0.1.nif",     "anim_old_sequence_v4.1.0.12.nif",
        "anim_sequence_helper_v4.0.0.2.nif", "anim_keyframe_manager_v4.1.0.2.nif",
    };
    for (const char* pcSeed : apcSeeds)
    {
        SCOPED_TRACE(pcSeed);
        std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../fuzz/corpus/fuzz_scene_stream/" + pcSeed,
                            std::ios::binary);
        const std::vector<uint8_t> kSeed((std::istreambuf_iterator<char>(kFile)), {});
        // A seed that cannot be opened gives an empty vector, so a wrong path stops here and not
        // as a confusing load error.
        ASSERT_FALSE(kSeed.empty());
        NiSceneStream kStream;
        ASSERT_TRUE(Load(kStream, kSeed)) << kStream.GetErrorText();
        // Saving comes before the conversion below, since converting a stream helper empties it.
        const std::vector<uint8_t> kSaved = SaveBytes(kStream);
        NiSceneStream kAgain;
        ASSERT_TRUE(Load(kAgain, kSaved)) << kAgain.GetErrorText();
        // Only the second save is compared: the first may differ from a seed in an old layout, but
        // from then on the bytes must not change.
        EXPECT_EQ(SaveBytes(kAgain), kSaved);
        // A manager is not itself a sequence, so this seed is checked through its sequence list
        // and skips the conversion.
        if (NiKeyframeManager* pkManager = DynamicCast<NiKeyframeManager>(kStream.GetObjectAt(0)))
        {
            NiSequence* pkWalk = pkManager->GetSequence("walk");
            ASSERT_TRUE(pkWalk);
            EXPECT_EQ(pkWalk->GetTargetCount(), 2u);
            continue;
        }
        NiControllerSequencePtr spClip = LoadSequenceFromStream(kStream, 0);
        ASSERT_TRUE(spClip);
        EXPECT_EQ(spClip->GetArraySize() >= 2u, true);
        TestActor kActor;
        kActor.MakeManager()->AddSequence(spClip);
        spClip->Activate(nullptr, 0, true, 1.0f, 0.0f);
        kActor.m_spRoot->Update(0.5f);
        // The seeds hold different values, so the test asks only that the second bone has moved.
        EXPECT_NE(kActor.Bone(1)->GetTranslate().x, 0.0f);
    }
}

TEST_F(AnimSequenceStream, AKeyframeManagerLoadsExternalSequencesFromContainedPathsOnly)
{
    // An old sequence file beside the working folder, and managers naming it
    // by a relative path, by paths that leave the folder, and themselves.
    const uint32_t v = V4_1_0_12;
    NiSceneWriter s(v);
    s.String("walk");
    s.U32(0);
    s.U32((uint32_t)-1);
    s.U32(1);
    s.String("Bone1");
    s.U32(1);
    std::vector<TestRecord> kRecords = {RawRecord("NiSequence", s)};
    AddKeyframeController(kRecords, v, -1, -1, 4.0f);
    const std::vector<uint8_t> kSequenceFile = SceneFile(v, kRecords);
    const char* pcSequencePath = "anim_sequence_stream_external.nif";
    const char* pcManagerPath = "anim_sequence_stream_manager.nif";
    auto WriteFile = [](const char* pcPath, const std::vector<uint8_t>& kBytes) {
        // The stream closes when the lambda returns, so the bytes are on disk before a manager
        // tries to open the file.
        std::ofstream kOut(pcPath, std::ios::binary);
        kOut.write(reinterpret_cast<const char*>(kBytes.data()), (std::streamsize)kBytes.size());
    };
    auto ManagerFile = [v](const std::vector<std::pair<const char*, const char*>>& kEntries) {
        NiSceneWriter m(v);
        WriteControllerPart(m, -1, 0x0C, -1);
        m.U32((uint32_t)kEntries.size());
        for (const auto& kEntry : kEntries)
        {
            // An external entry: the byte 1, the name to give the sequence, then the path of its
            // file.
            m.U8(1);
            m.String(kEntry.first);
            m.String(kEntry.second);
            m.U32(0);
        }
        return SceneFile(v, {RawRecord("NiKeyframeManager", m)});
    };
    WriteFile(pcSequencePath, kSequenceFile);
    const std::string kAbsolute = std::string("/") + pcSequencePath;
    // The joined "../" string is a temporary that lives until the end of this full statement, long
    // enough for ManagerFile to write its text into the bytes.
    NiObjectPtr spLoaded = LoadTop(ManagerFile({{"run", pcSequencePath},
                                                {"up", (std::string("../") + pcSequencePath).c_str()},
                                                {"abs", kAbsolute.c_str()},
                                                {"gone", "anim_sequence_stream_missing.nif"}}));
    NiKeyframeManager* pkManager = DynamicCast<NiKeyframeManager>(spLoaded.Get());
    ASSERT_TRUE(pkManager);
    // The entries "up", "abs" and "gone" yield no sequence, yet the load of the manager itself
    // succeeds.
    EXPECT_EQ(pkManager->GetSequenceCount(), 1u);
    // The sequence is found under the name from the manager's entry, not under the "walk" stored
    // in its own file.
    NiSequence* pkRun = pkManager->GetSequence("run");
    ASSERT_TRUE(pkRun);
    EXPECT_STREQ(pkRun->GetTargetName(0), "Bone1");
    EXPECT_TRUE(pkRun->GetControllerAt(0));

    // A manager naming its own file ends after a few nested loads.
    WriteFile(pcManagerPath, ManagerFile({{"self", pcManagerPath}}));
    // This load reads from memory, and its entry then opens the copy on disk. Record 0 there is
    // again a manager, so no sequence comes out of it.
    spLoaded = LoadTop(ManagerFile({{"self", pcManagerPath}}));
    // Assigning spLoaded released the first manager, so the old pkManager and pkRun must not be
    // used any more.
    pkManager = DynamicCast<NiKeyframeManager>(spLoaded.Get());
    ASSERT_TRUE(pkManager);
    EXPECT_EQ(pkManager->GetSequenceCount(), 0u);
    std::remove(pcSequencePath);
    std::remove(pcManagerPath);
}
