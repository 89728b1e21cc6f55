/*
 * Feeds hand-built file bodies of animation key data to the scene loader and checks what comes
 * out: class, keys, derived fields and the bytes written on saving. Small builders append a
 * channel to a Body, some of them by file version, and the round-trip table combines them into
 * whole records. Such a record goes through SceneFile and LoadTop, then SaveObject, and is held
 * against the same content built for V10_4_0_1. Other tests give bodies that must be refused, or
 * build data in memory to check range cuts, key replacement, name comparison and debug text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/scene/animation/NiBoolData.h"
#include "engine/scene/animation/NiColorData.h"
#include "engine/scene/animation/NiFloatData.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiMorphData.h"
#include "engine/scene/animation/NiPosData.h"
#include "engine/scene/animation/NiRotData.h"
#include "engine/scene/animation/NiRotKey.h"
#include "engine/scene/animation/NiTransformData.h"
#include "engine/scene/animation/NiUVData.h"
#include "tests/scene/AnimTestSupport.h"

namespace
{
using AnimKeyDataTest = AnimLibraryTest;
using BodyFn = std::function<Body(uint32_t uiVersion)>;

// Bodies of one channel per content, in their file form.
Body& FloatLinearChannel(Body& b) { return b.U32(3).U32(KEYKIND_LINEAR).Floats({0, 1, 1, 2, 2.5f, -3}); }
// Three keys of five floats: time, value and three zero parameters. The values are 0, 1 and 4 at
// times 0, 1 and 2.
Body& FloatTCBChannel(Body& b)
{
    return b.U32(3).U32(KEYKIND_TCB).Floats({0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 2, 4, 0, 0, 0});
}
Body& PosChannel(Body& b) { return b.U32(2).U32(KEYKIND_LINEAR).Floats({0, 1, 2, 3, 1, -1, -2, -3}); }
Body& RotChannel(Body& b)
{
    return b.U32(2).U32(KEYKIND_LINEAR).Floats({0, 1, 0, 0, 0, 1, 0.6f, 0, 0.8f, 0});
}
// The count of 1 stands for one Euler key, which holds separate x, y and z channels. A channel
// with keys writes count, kind and keys; an empty one writes its zero count alone.
Body& EulerChannel(Body& b, uint32_t uiVersion)
{
    b.U32(1).U32(KEYKIND_EULER);
    if (uiVersion < V10_1_0_104)
        b.U32(0);    // a field of old files that is read and dropped
    b.U32(2).U32(KEYKIND_LINEAR).Floats({0, 0, 2, 1.5f});  // x
    b.U32(0);                                              // y: no keys
    return b.U32(1).U32(KEYKIND_STEP).Floats({0.5f, 0.25f}); // z
}
// The kind word exists from V10_1_0_104 on; before that the keys follow the count directly. A key
// is a float time and one byte, here a short true state from 1 to 1.1.
Body& BoolChannel(Body& b, uint32_t uiVersion)
{
    b.U32(3);
    if (uiVersion >= V10_1_0_104)
        b.U32(KEYKIND_STEP);
    return b.F32(0).U8(0).F32(1).U8(1).F32(1.1f).U8(0);
}

struct RoundTripCase
{
    const char* pcFileName;     // the name in the file
    const char* pcClassName;    // the class it makes and is saved under
    uint32_t uiVersion;
    // Takes the version because Euler and bool bodies differ by it. The round trip calls it twice,
    // for the file to load and for the V10_4_0_1 bytes expected on saving.
    BodyFn fnBody;
};

std::string CaseName(const RoundTripCase& k)
{
    return std::string(k.pcFileName) + " at " + VersionText(k.uiVersion);
}

std::vector<RoundTripCase> RoundTripCases()
{
    std::vector<RoundTripCase> k;
    // V10_1_0_103 and V10_1_0_104 stand on the two sides of the layout change in the Euler and
    // bool channels; V10_4_0_1 is the version objects are saved in.
    for (uint32_t uiVersion : {V10_1_0_103, V10_1_0_104, V10_4_0_1})
    {
        // The channel builder returns a reference to the local b, but the lambda's deduced return
        // type is Body, so a copy leaves before b is gone.
        k.push_back({"NiFloatData", "NiFloatData", uiVersion, [](uint32_t) { Body b; return FloatLinearChannel(b); }});
        k.push_back({"NiFloatData", "NiFloatData", uiVersion, [](uint32_t) { Body b; return FloatTCBChannel(b); }});
        k.push_back({"NiPosData", "NiPosData", uiVersion, [](uint32_t) { Body b; return PosChannel(b); }});
        k.push_back({"NiColorData", "NiColorData", uiVersion,
                     [](uint32_t) {
                         return Body().U32(2).U32(KEYKIND_STEP).Floats({0, 1, 0, 0, 1, 2, 0, 1, 0, 0.5f});
                     }});
        k.push_back({"NiRotData", "NiRotData", uiVersion, [](uint32_t) { Body b; return RotChannel(b); }});
        k.push_back({"NiRotData", "NiRotData", uiVersion, [](uint32_t v) { Body b; return EulerChannel(b, v); }});
        k.push_back({"NiBoolData", "NiBoolData", uiVersion, [](uint32_t v) { Body b; return BoolChannel(b, v); }});
        // NiVisData is another file name for bool data and is saved again as NiBoolData.
        k.push_back({"NiVisData", "NiBoolData", uiVersion, [](uint32_t v) { Body b; return BoolChannel(b, v); }});
        k.push_back({"NiBoolData", "NiBoolData", uiVersion, [](uint32_t) { return Body().U32(0); }});
        for (const char* pcName : {"NiTransformData", "NiKeyframeData"})
            k.push_back({pcName, "NiTransformData", uiVersion, [](uint32_t v) {
                             // Transform data holds rotation, position and scale in this order.
                             Body b;
                             EulerChannel(b, v);
                             PosChannel(b);
                             return FloatLinearChannel(b);
                         }});
        k.push_back({"NiTransformData", "NiTransformData", uiVersion, [](uint32_t) {
                         Body b;
                         // The zero count leaves the position channel empty between rotation and
                         // scale.
                         RotChannel(b).U32(0);
                         return FloatTCBChannel(b);
                     }});
        k.push_back({"NiUVData", "NiUVData", uiVersion, [](uint32_t) {
                         Body b;
                         FloatLinearChannel(b).U32(0);
                         FloatTCBChannel(b);
                         return b.U32(1).U32(KEYKIND_STEP).Floats({0, 1});
                     }});
        // Uses V10_4_0_1 in place of the loop's version, since old morph records, such as those at
        // V10_1_0_103, are laid out differently. Two targets of two vertices: after each name and
        // weight come 2 * 3 = 6 floats.
        k.push_back({"NiMorphData", "NiMorphData", V10_4_0_1, [](uint32_t) {
                         return Body().U32(2).U32(2).U8(1)
                             .String("Base").F32(0.25f).Floats({1, 2, 3, 4, 5, 6})
                             .String("").F32(1).Floats({-1, -2, -3, -4, -5, -6});
                     }});
    }
    return k;
}
} // namespace

// Bytes and objects are both compared: the saved file must equal the body built for V10_4_0_1, and
// the reloaded object must equal the loaded one when asked from either side.
TEST_F(AnimKeyDataTest, EveryKeyDataClassLoadsAtEachVersionAndSavesAndReloadsEqualUnderItsOwnName)
{
    for (const RoundTripCase& kCase : RoundTripCases())
    {
        SCOPED_TRACE(CaseName(kCase));
        uint32_t uiError = 0;
        NiObjectPtr spLoaded =
            LoadTop(SceneFile(kCase.uiVersion, {RawRecord(kCase.pcFileName, kCase.fnBody(kCase.uiVersion))}), &uiError);
        ASSERT_TRUE(spLoaded) << "error " << uiError;
        EXPECT_STREQ(spLoaded->GetClassName(), kCase.pcClassName);

        // The current form, as our writer puts it, under the class's name.
        const std::vector<uint8_t> kExpected =
            SceneFile(V10_4_0_1, {RawRecord(kCase.pcClassName, kCase.fnBody(V10_4_0_1))});
        const std::vector<uint8_t> kSaved = SaveObject(spLoaded);
        EXPECT_EQ(kSaved, kExpected);
        NiObjectPtr spAgain = LoadTop(kSaved);
        ASSERT_TRUE(spAgain);
        EXPECT_TRUE(spAgain->IsEqual(spLoaded));
        EXPECT_TRUE(spLoaded->IsEqual(spAgain));
    }
}

TEST_F(AnimKeyDataTest, LoadedKeysHoldTheFileValuesAndTheirDerivedFields)
{
    Body kTCB;
    NiObjectPtr spObject = LoadTop(SceneFile(V10_4_0_1, {RawRecord("NiFloatData", FloatTCBChannel(kTCB))}));
    NiFloatData* pkData = DynamicCast<NiFloatData>(spObject.Get());
    ASSERT_TRUE(pkData);
    ASSERT_EQ(pkData->GetNumKeys(), 3u);
    EXPECT_EQ(pkData->GetKeyKind(), (uint32_t)KEYKIND_TCB);
    EXPECT_EQ(pkData->GetKeySize(), sizeof(FloatTCBKey));
    // Zero tension, continuity and bias: the Catmull-Rom tangent (4 - 0) / 2.
    const FloatTCBKey& kMiddle = KeyAt<FloatTCBKey>(pkData->GetKeys(), 1);
    EXPECT_FLOAT_EQ(kMiddle.m_fInTan, 2.0f);
    EXPECT_FLOAT_EQ(kMiddle.m_fOutTan, 2.0f);

    // Old bool data has no kind: step keys.
    Body kBool;
    spObject = LoadTop(SceneFile(V10_1_0_103, {RawRecord("NiVisData", BoolChannel(kBool, V10_1_0_103))}));
    NiBoolData* pkBool = DynamicCast<NiBoolData>(spObject.Get());
    ASSERT_TRUE(pkBool);
    ASSERT_EQ(pkBool->GetNumKeys(), 3u);
    EXPECT_EQ(pkBool->GetKeyKind(), (uint32_t)KEYKIND_STEP);
    EXPECT_EQ(KeyAt<BoolKey>(pkBool->GetKeys(), 1).m_ucValue, 1);
    EXPECT_FLOAT_EQ(KeyAt<BoolKey>(pkBool->GetKeys(), 2).m_fTime, 1.1f);

    // The Euler key's channels: x linear, y empty, z step.
    Body kEuler;
    // At this version the dropped word comes before the channels. Taken as the x count, its 0
    // would leave x without keys instead of with 2.
    spObject = LoadTop(SceneFile(V10_1_0_103, {RawRecord("NiRotData", EulerChannel(kEuler, V10_1_0_103))}));
    NiRotData* pkRot = DynamicCast<NiRotData>(spObject.Get());
    ASSERT_TRUE(pkRot);
    ASSERT_EQ(pkRot->GetKeyKind(), (uint32_t)KEYKIND_EULER);
    const EulerKey& kKey = *static_cast<const EulerKey*>(pkRot->GetKeys());
    EXPECT_EQ(kKey.m_auiNumKeys[0], 2u);
    EXPECT_EQ(kKey.m_auiNumKeys[1], 0u);
    EXPECT_EQ(kKey.m_auiNumKeys[2], 1u);
    EXPECT_EQ(kKey.m_auiKind[2], (uint32_t)KEYKIND_STEP);
}

TEST_F(AnimKeyDataTest, OldMorphTargetsGetNamesAndTheirWeightKeysBecomeInterpolators)
{
    Body kBody;
    // Three targets of one vertex, not relative. In this layout a target has a key count, a kind,
    // its keys and its vertices, with no name and no weight.
    kBody.U32(3).U32(1).U8(0);
    kBody.U32(2).U32(KEYKIND_LINEAR).Floats({0, 0, 1, 1}).Floats({1, 2, 3});   // keys that change
    kBody.U32(0).U32(KEYKIND_TCB).Floats({4, 5, 6});                         // no keys: kind still read
    kBody.U32(2).U32(KEYKIND_LINEAR).Floats({0, 0.5f, 1, 0.5f}).Floats({7, 8, 9}); // constant keys
    NiObjectPtr spObject = LoadTop(SceneFile(V10_1_0_103, {RawRecord("NiMorphData", kBody)}));
    NiMorphData* pkMorph = DynamicCast<NiMorphData>(spObject.Get());
    ASSERT_TRUE(pkMorph);
    ASSERT_EQ(pkMorph->GetNumTargets(), 3u);
    EXPECT_FALSE(pkMorph->GetRelativeTargets());
    const char* apcNames[] = {"MT 0", "MT 1", "MT 2"};
    for (uint32_t i = 0; i < 3; i++)
    {
        EXPECT_STREQ(pkMorph->GetTarget(i)->GetName(), apcNames[i]);
        EXPECT_EQ(pkMorph->GetTarget(i)->m_fWeight, 0.0f);
        // The vertex floats run from 1 to 9 over the targets, so target 2 must hold (7, 8, 9). A
        // key block read with the wrong length would shift them.
        EXPECT_EQ(pkMorph->GetTarget(i)->m_pkVertices[0], Point3(1.0f + 3 * i, 2.0f + 3 * i, 3.0f + 3 * i));
    }
    NiFloatInterpolator* pkFirst = DynamicCast<NiFloatInterpolator>(pkMorph->GetTarget(0)->m_spInterp.Get());
    ASSERT_TRUE(pkFirst);
    ASSERT_TRUE(pkFirst->GetKeyData());
    EXPECT_EQ(pkFirst->GetKeyData()->GetNumKeys(), 2u);
    // A target without weight keys gets no interpolator at all.
    EXPECT_FALSE(pkMorph->GetTarget(1)->m_spInterp);
    // Equal linear keys collapse into the pose.
    NiFloatInterpolator* pkLast = DynamicCast<NiFloatInterpolator>(pkMorph->GetTarget(2)->m_spInterp.Get());
    ASSERT_TRUE(pkLast);
    EXPECT_FALSE(pkLast->GetKeyData());
    EXPECT_EQ(pkLast->GetValue(), 0.5f);
}

// One thing changes at a time: case does not count, a missing name differs from a present one, two
// missing names agree, and one vertex component is enough to differ.
TEST_F(AnimKeyDataTest, MorphTargetNamesCompareWithoutCaseAndAnAbsentNameDiffers)
{
    RefPtr<NiMorphData> spA = new NiMorphData;
    RefPtr<NiMorphData> spB = new NiMorphData;
    spA->SetTargets(1, 1);
    spB->SetTargets(1, 1);
    spA->GetTarget(0)->SetName("Smile");
    spB->GetTarget(0)->SetName("SMILE");
    EXPECT_TRUE(spA->IsEqual(spB));
    spB->GetTarget(0)->SetName(nullptr);
    EXPECT_FALSE(spA->IsEqual(spB));
    spA->GetTarget(0)->SetName(nullptr);
    EXPECT_TRUE(spA->IsEqual(spB));
    spB->GetTarget(0)->m_pkVertices[0].z = 1.0f;
    EXPECT_FALSE(spA->IsEqual(spB));
}

TEST_F(AnimKeyDataTest, KeyKindsAndCountsThatTheFileCannotBackFailTheLoad)
{
    struct Bad
    {
        const char* pcName;
        uint32_t uiVersion;
        Body kBody;
    };
    // The large counts are far beyond the two floats that follow. 0x10000000 keys of 8 bytes would
    // need 2^31 bytes; 0xFFFFFFFF * 8 does not even fit 32 bits and would wrap to 0xFFFFFFF8.
    std::vector<Bad> kCases = {
        {"kind out of range", V10_4_0_1, Body().U32(1).U32(77).Floats({0, 1})},
        {"kind not registered for floats", V10_4_0_1, Body().U32(1).U32(KEYKIND_EULER).Floats({0, 1})},
        {"base kind", V10_4_0_1, Body().U32(1).U32(KEYKIND_BASE).Floats({0, 1})},
        {"count past the end", V10_4_0_1, Body().U32(0x10000000).U32(KEYKIND_LINEAR).Floats({0, 1})},
        {"count of the whole range", V10_4_0_1, Body().U32(0xFFFFFFFF).U32(KEYKIND_LINEAR).Floats({0, 1})},
    };
    for (Bad& k : kCases)
    {
        // The same bodies fit both classes, because UV data starts with a float channel of the
        // same form.
        for (const char* pcClass : {"NiFloatData", "NiUVData"})
        {
            SCOPED_TRACE(std::string(k.pcName) + " in " + pcClass);
            uint32_t uiError = 0;
            EXPECT_FALSE(LoadTop(SceneFile(k.uiVersion, {RawRecord(pcClass, k.kBody)}), &uiError));
            EXPECT_EQ(uiError, (uint32_t)NiSceneStream::ERROR_BAD_DATA);
        }
    }
    // 0x10000 targets times 0x10000 vertices is 2^32, which wraps to 0 in 32 bits. 1000 vertices
    // need 12000 bytes where the body has 8. In the transform case two zero counts skip rotation
    // and position, so the bad kind 12 sits in the scale channel.
    std::vector<Bad> kOther = {
        {"rotation kind out of range", V10_4_0_1, Body().U32(1).U32(9).Floats({0, 1, 0, 0, 0})},
        {"colour Bezier kind", V10_4_0_1, Body().U32(1).U32(KEYKIND_BEZIER).Floats({0, 1, 0, 0, 0})},
        {"transform scale kind", V10_4_0_1, Body().U32(0).U32(0).U32(1).U32(12).Floats({0, 1})},
        {"morph targets times vertices", V10_4_0_1, Body().U32(0x10000).U32(0x10000).U8(0).String("").F32(0)},
        {"morph vertices past the end", V10_4_0_1, Body().U32(1).U32(1000).U8(0).String("").F32(0).Floats({1, 2})},
        {"old morph key kind", V10_1_0_103, Body().U32(1).U32(1).U8(0).U32(1).U32(99).Floats({0, 1, 1, 2, 3})},
    };
    // Runs parallel to kOther, so entries must be added and moved in both together.
    const char* apcClass[] = {"NiRotData", "NiColorData", "NiTransformData", "NiMorphData", "NiMorphData",
                              "NiMorphData"};
    for (size_t i = 0; i < kOther.size(); i++)
    {
        SCOPED_TRACE(kOther[i].pcName);
        uint32_t uiError = 0;
        EXPECT_FALSE(LoadTop(SceneFile(kOther[i].uiVersion, {RawRecord(apcClass[i], kOther[i].kBody)}), &uiError));
        EXPECT_EQ(uiError, (uint32_t)NiSceneStream::ERROR_BAD_DATA);
    }
}

// Kept keys are moved so the range begins at 0: the key at 1.5 becomes 1.5 - 1.0 = 0.5. The cut is
// a new object and the source keeps its three keys.
TEST_F(AnimKeyDataTest, GetKeysInRangeKeepsTheKeysBetweenTheTimesShiftedToStart)
{
    RefPtr<NiFloatData> spData = new NiFloatData;
    spData->ReplaceKeys(FloatKeys(KEYKIND_LINEAR, {{0, 1}, {1.5f, 2}, {3, 3}}), 3, KEYKIND_LINEAR);
    RefPtr<NiFloatData> spRange = spData->GetKeysInRange(1.0f, 2.0f);
    ASSERT_EQ(spRange->GetNumKeys(), 1u);
    EXPECT_EQ(spRange->GetKeyKind(), (uint32_t)KEYKIND_LINEAR);
    EXPECT_EQ(KeyAt<FloatKey>(spRange->GetKeys(), 0).m_fTime, 0.5f);
    EXPECT_EQ(KeyAt<FloatKey>(spRange->GetKeys(), 0).m_fValue, 2.0f);
    EXPECT_EQ(spData->GetNumKeys(), 3u);

    // Keys on both sides but none inside: no key is made up at the borders, and kind and size go
    // back to 0 with the count.
    spData->ReplaceKeys(FloatKeys(KEYKIND_LINEAR, {{0, 1}, {3, 3}}), 2, KEYKIND_LINEAR);
    RefPtr<NiFloatData> spEmpty = spData->GetKeysInRange(1.0f, 2.0f);
    EXPECT_EQ(spEmpty->GetNumKeys(), 0u);
    EXPECT_EQ(spEmpty->GetKeys(), nullptr);
    EXPECT_EQ(spEmpty->GetKeyKind(), 0u);
    EXPECT_EQ(spEmpty->GetKeySize(), 0u);

    // Each channel of transform data separately.
    RefPtr<NiTransformData> spTransform = new NiTransformData;
    spTransform->ReplaceScaleKeys(FloatKeys(KEYKIND_STEP, {{0, 1}, {1.5f, 2}, {1.75f, 4}}), 3, KEYKIND_STEP);
    RefPtr<NiTransformData> spCut = spTransform->GetKeysInRange(1.0f, 2.0f);
    EXPECT_EQ(spCut->GetScaleChannel().GetNumKeys(), 2u);
    EXPECT_EQ(spCut->GetPosChannel().GetNumKeys(), 0u);
    EXPECT_EQ(spCut->GetRotChannel().GetNumKeys(), 0u);
}

TEST_F(AnimKeyDataTest, ReplaceKeysFreesTheOldArrayAndAnEmptyArrayEmptiesTheChannel)
{
    RefPtr<NiRotData> spData = new NiRotData;
    // Euler keys own their channels; replacing and destroying release them.
    AnimKey* pkEuler = MakeKeys(KEYCONTENT_ROT, KEYKIND_EULER, {0});
    static_cast<EulerKey*>(pkEuler)->SetChannels(FloatKeys(KEYKIND_LINEAR, {{0, 0}, {1, 1}}), nullptr, nullptr,
                                                 KEYKIND_LINEAR, 0, 0, 2, 0, 0);
    spData->ReplaceKeys(pkEuler, 1, KEYKIND_EULER);
    EXPECT_EQ(spData->GetKeySize(), sizeof(EulerKey));
    AnimKey* pkPlain = MakeKeys(KEYCONTENT_ROT, KEYKIND_LINEAR, {0, 1});
    spData->ReplaceKeys(pkPlain, 2, KEYKIND_LINEAR);
    // The data takes over the very array it is given, so the caller must not free it afterwards. A
    // linear rotation key is a time and four floats, 5 * 4 = 20 bytes.
    EXPECT_EQ(spData->GetKeys(), pkPlain);
    EXPECT_EQ(spData->GetKeySize(), 20u);
    // The kind passed along with no keys is ignored: kind and size read 0 afterwards.
    spData->ReplaceKeys(nullptr, 0, KEYKIND_LINEAR);
    EXPECT_EQ(spData->GetNumKeys(), 0u);
    EXPECT_EQ(spData->GetKeyKind(), 0u);
    EXPECT_EQ(spData->GetKeySize(), 0u);
}

TEST_F(AnimKeyDataTest, DebugLinesNameTheCountsUTilingBeforeVOffset)
{
    RefPtr<NiUVData> spData = new NiUVData;
    spData->ReplaceKeys(NiUVData::V_OFFSET, FloatKeys(KEYKIND_LINEAR, {{0, 0}, {1, 1}}), 2, KEYKIND_LINEAR);
    DebugLineList kLines;
    spData->AppendDebugLines(kLines);
    std::vector<std::string> kTexts;
    // The texts are copied into strings first, since FreeDebugLines releases the lines.
    for (uint32_t i = 0; i < kLines.GetSize(); i++)
        kTexts.push_back(kLines.GetAt(i));
    FreeDebugLines(kLines);
    ASSERT_GE(kTexts.size(), 5u);
    const std::vector<std::string> kTail(kTexts.end() - 5, kTexts.end());
    EXPECT_EQ(kTail, (std::vector<std::string>{"--- NiUVData ---", "m_uiNumUOffsetKeys = 0", "m_uiNumUTilingKeys = 0",
                                               "m_uiNumVOffsetKeys = 2", "m_uiNumVTilingKeys = 0"}));
    EXPECT_EQ(spData->m_afLastValue[2], 1.0f);
}

TEST_F(AnimKeyDataTest, RotationKeysOutsideTheUnitRangeSaveAndReloadToTheSameKeys)
{
    // w = 2 clamps to 1; the neighbour's sign is chosen against the clamped
    // key ((1, 0.5) . (-0.3, 0.9) > 0), as it is when the saved keys reload.
    Body kBody;
    // Against the unclamped w the product would be 2 * -0.3 + 0.5 * 0.9 = -0.15 and the second key
    // would change sign; against the clamped one it is -0.3 + 0.45 = 0.15 and the sign stays.
    kBody.U32(2).U32(KEYKIND_LINEAR).Floats({0, 2, 0.5f, 0, 0, 1, -0.3f, 0.9f, 0, 0});
    NiObjectPtr spLoaded = LoadTop(SceneFile(V10_4_0_1, {RawRecord("NiRotData", kBody)}));
    ASSERT_TRUE(spLoaded);
    const std::vector<uint8_t> kFirst = SaveObject(spLoaded);
    NiObjectPtr spAgain = LoadTop(kFirst);
    ASSERT_TRUE(spAgain);
    EXPECT_TRUE(spAgain->IsEqual(spLoaded));
    // Saving again must give the same bytes, as the first save already holds the clamped keys.
    EXPECT_EQ(SaveObject(spAgain), kFirst);
    const RotKey& kKey = KeyAt<RotKey>(static_cast<NiRotData*>(spAgain.Get())->GetKeys(), 1);
    EXPECT_EQ(kKey.m_kValue, Quaternion(-0.3f, 0.9f, 0, 0));
}
