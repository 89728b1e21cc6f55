/*
 * Checks the rotation key kinds (linear, step, Bezier, TCB and Euler) through the shared key type
 * table, whose function arrays create, fill, interpolate, insert, copy, compare and save keys. The
 * usual path is to create an array, write times and values, run the derived-data fill, and then
 * evaluate, because the curved kinds read controls that the fill computes from neighbouring keys.
 * An Euler key instead owns up to three float channels with their own times, which must be
 * released before the array holding it. The last test recomputes the TCB controls in double
 * precision as an independent reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiRotKey.h"
#include "tests/scene/TestKeyStream.h"

namespace
{
constexpr uint32_t V10_4_0_1 = NiStreamVersion(10, 4, 0, 1);
constexpr uint32_t V10_1_0_103 = NiStreamVersion(10, 1, 0, 103);

const KeyTypeTable& T() { return g_kKeyTypeTable; }
// The same index selects the matching function in each of the table's arrays.
uint32_t Entry(uint32_t k) { return KeyTypeTable::Index(KEYCONTENT_ROT, k); }

// Compares component by component, so q and -q count as different although they are the same
// rotation. A tolerance of 0 demands equal values.
void ExpectNear(const Quaternion& kA, const Quaternion& kB, float fTolerance = 1e-5f)
{
    EXPECT_NEAR(kA.m_fW, kB.m_fW, fTolerance);
    EXPECT_NEAR(kA.m_fX, kB.m_fX, fTolerance);
    EXPECT_NEAR(kA.m_fY, kB.m_fY, fTolerance);
    EXPECT_NEAR(kA.m_fZ, kB.m_fZ, fTolerance);
}

// A quaternion stores half the angle: AboutZ(pi) is (0, 0, 0, 1).
Quaternion AboutZ(float fAngle)
{
    return Quaternion(std::cos(0.5f * fAngle), 0.0f, 0.0f, std::sin(0.5f * fAngle));
}

// The stride is sizeof(R), so R must be the record type the array was created with; another type
// would land between records.
template <class R> R& At(AnimKey* pkKeys, uint32_t i) { return *static_cast<R*>(GetKeyAt(pkKeys, i, sizeof(R))); }

// Rotations about z by the given angles at times 0, 1, 2, ...
template <class R> AnimKey* ZKeys(uint32_t uiKind, const std::vector<float>& kAngles)
{
    AnimKey* pkKeys = T().m_apfnCreateKeyArray[Entry(uiKind)]((uint32_t)kAngles.size());
    for (uint32_t i = 0; i < kAngles.size(); i++)
    {
        At<R>(pkKeys, i).m_fTime = (float)i;
        At<R>(pkKeys, i).m_kValue = AboutZ(kAngles[i]);
    }
    // The fill comes after all keys are written because derived data of one key depends on its
    // neighbours.
    T().m_apfnFillDerived[Entry(uiKind)](pkKeys, (uint32_t)kAngles.size(), sizeof(R));
    return pkKeys;
}

// A float channel of linear keys (time, angle).
AnimKey* Channel(const std::vector<std::pair<float, float>>& kKeys)
{
    // 8 bytes is one FloatKey, a time and a value, and must equal the stride that At uses below.
    AnimKey* pkKeys = AllocateKeyArray((uint32_t)kKeys.size(), 8);
    for (uint32_t i = 0; i < kKeys.size(); i++)
    {
        At<FloatKey>(pkKeys, i).m_fTime = kKeys[i].first;
        At<FloatKey>(pkKeys, i).m_fValue = kKeys[i].second;
    }
    return pkKeys;
}

// Wraps up to three linear channels in one Euler key. A null pointer stands for an empty channel.
// The key takes the channels over, so callers free them through FreeEuler and not one by one.
AnimKey* EulerArray(AnimKey* pkX, AnimKey* pkY, AnimKey* pkZ)
{
    AnimKey* pkKeys = T().m_apfnCreateKeyArray[Entry(KEYKIND_EULER)](1);
    static_cast<EulerKey*>(pkKeys)->SetChannels(pkX, pkY, pkZ, KEYKIND_LINEAR, KEYKIND_LINEAR, KEYKIND_LINEAR,
                                                GetKeyArrayCount(pkX), GetKeyArrayCount(pkY), GetKeyArrayCount(pkZ));
    return pkKeys;
}

// The channel pointers live inside the key records, so they must be released while the array still
// exists; deleting it first would lose them.
void FreeEuler(AnimKey* pkKeys, uint32_t uiCount)
{
    ReleaseEulerChannels(pkKeys, uiCount);
    DeleteKeyArray(pkKeys);
}
} // namespace

TEST(NiRotKey, HemisphereFixFlipsAgainstTheFlippedPredecessor)
{
    // The input is q, -q, q. Key 1 is flipped to q, and key 2 must then be compared with that new
    // value and stay. Compared with the old -q it would be flipped wrongly.
    AnimKey* pkKeys = T().m_apfnCreateKeyArray[Entry(KEYKIND_LINEAR)](3);
    const Quaternion kQ(0.6f, 0.0f, 0.8f, 0.0f);
    At<RotKey>(pkKeys, 0).m_kValue = kQ;
    At<RotKey>(pkKeys, 1).m_kValue = -kQ;
    At<RotKey>(pkKeys, 2).m_kValue = kQ;
    // 20 is the size of a RotKey: a float time and four float components.
    T().m_apfnFillDerived[Entry(KEYKIND_LINEAR)](pkKeys, 3, 20);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(At<RotKey>(pkKeys, i).m_kValue, kQ) << i;
    // w is clamped to [-1, 1]; x, y and z are kept.
    At<RotKey>(pkKeys, 0).m_kValue = Quaternion(1.5f, 0.25f, 0.0f, 0.0f);
    // With a count of 1 there is no neighbour to compare with, so this isolates the clamp.
    T().m_apfnFillDerived[Entry(KEYKIND_LINEAR)](pkKeys, 1, 20);
    EXPECT_EQ(At<RotKey>(pkKeys, 0).m_kValue, Quaternion(1.0f, 0.25f, 0.0f, 0.0f));
    DeleteKeyArray(pkKeys);
}

// Rotation kinds at the segment ends, between keys and outside the keys.
TEST(NiRotKey, KindsInterpolateBetweenKeys)
{
    const std::vector<float> kAngles = {0.0f, 1.0f, 2.5f};
    AnimKey* apkArrays[] = {ZKeys<RotKey>(KEYKIND_LINEAR, kAngles), ZKeys<RotKey>(KEYKIND_STEP, kAngles),
                            ZKeys<RotBezKey>(KEYKIND_BEZIER, kAngles), ZKeys<RotTCBKey>(KEYKIND_TCB, kAngles)};
    const uint32_t auiKinds[] = {KEYKIND_LINEAR, KEYKIND_STEP, KEYKIND_BEZIER, KEYKIND_TCB};
    for (int a = 0; a < 4; a++)
    {
        SCOPED_TRACE(testing::Message() << "kind " << auiKinds[a]);
        const uint8_t ucSize = GetKeySize(KEYCONTENT_ROT, auiKinds[a]);
        uint32_t uiIndex = 0;
        // At a key's time (u = 1 of the segment before it) the key's value;
        // the slerp's fast normalisation leaves a few 1e-4 off unit length.
        const float fEnd = auiKinds[a] == KEYKIND_STEP ? 0.0f : 1e-3f;
        ExpectNear(InterpolateRotKeys(1.0f, apkArrays[a], auiKinds[a], 3, ucSize, uiIndex), AboutZ(1.0f), fEnd);
        // Past the last key the last value holds, and the cached index rests on key 2.
        ExpectNear(InterpolateRotKeys(9.0f, apkArrays[a], auiKinds[a], 3, ucSize, uiIndex), AboutZ(2.5f), 0.0f);
        EXPECT_EQ(uiIndex, 2u);
        // Before the first key the first value holds, which is angle 0 and so the identity.
        ExpectNear(EvaluateRotKeys(-4.0f, apkArrays[a], 3, auiKinds[a], ucSize), Quaternion::IDENTITY, 0.0f);
        // Inside a segment: the step kind holds, the others turn about z to an
        // angle between the two keys' (the linear kind halfway).
        const Quaternion kMid = InterpolateRotKeys(0.5f, apkArrays[a], auiKinds[a], 3, ucSize, uiIndex);
        // Undoes AboutZ: z / w is the tangent of half the angle.
        const float fAngle = 2.0f * std::atan2(kMid.m_fZ, kMid.m_fW);
        if (auiKinds[a] == KEYKIND_STEP)
            EXPECT_EQ(kMid, Quaternion::IDENTITY);
        else if (auiKinds[a] == KEYKIND_LINEAR)
            ExpectNear(kMid, AboutZ(0.5f), 1e-3f);
        else
        {
            EXPECT_NEAR(kMid.m_fX, 0.0f, 1e-6f);
            EXPECT_NEAR(kMid.m_fY, 0.0f, 1e-6f);
            // The curved kinds need not pass the midpoint at exactly 0.5, so a band inside the
            // segment's 0 to 1 is enough.
            EXPECT_GT(fAngle, 0.2f);
            EXPECT_LT(fAngle, 0.8f);
        }
    }
    // Linear keys lie on one axis, so slerp between them stays on the arc.
    uint32_t uiIndex = 0;
    // Time 1.6 is 0.6 into the segment from 1.0 to 2.5, so the angle is 1.0 + 0.6 * 1.5 = 1.9.
    ExpectNear(InterpolateRotKeys(1.6f, apkArrays[0], KEYKIND_LINEAR, 3, 20, uiIndex), AboutZ(1.9f), 1e-3f);
    for (AnimKey* pkKeys : apkArrays)
        DeleteKeyArray(pkKeys);

    // Starting from all zeros proves that the base kind's interpolator writes the identity itself,
    // whatever the keys hold.
    Quaternion kBase(0.0f, 0.0f, 0.0f, 0.0f);
    AnimKey* pkTwo = ZKeys<RotKey>(KEYKIND_LINEAR, {0.5f, 1.0f});
    T().m_apfnInterpolate[Entry(KEYKIND_BASE)](0.5f, pkTwo, GetKeyAt(pkTwo, 1, 20), &kBase);
    EXPECT_EQ(kBase, Quaternion::IDENTITY);
    DeleteKeyArray(pkTwo);
}

TEST(NiRotKey, TCBControlsOfTwoKeys)
{
    AnimKey* pkKeys = ZKeys<RotTCBKey>(KEYKIND_TCB, {0.4f, 1.2f});
    const Quaternion kQ0 = AboutZ(0.4f), kQ1 = AboutZ(1.2f);
    const Quaternion kL =
        Quaternion::Multiply(kQ1, Quaternion(kQ0.m_fW, -kQ0.m_fX, -kQ0.m_fY, -kQ0.m_fZ)).Log();
    const Quaternion kFirst = Quaternion::Multiply((kL * -0.5f).Exp(), kQ0);
    const Quaternion kSecond = Quaternion::Multiply((kL * 0.5f).Exp(), kQ1);
    ExpectNear(At<RotTCBKey>(pkKeys, 0).m_kOutControl, kFirst);
    ExpectNear(At<RotTCBKey>(pkKeys, 0).m_kInControl, kFirst);
    ExpectNear(At<RotTCBKey>(pkKeys, 1).m_kOutControl, kSecond);
    ExpectNear(At<RotTCBKey>(pkKeys, 1).m_kInControl, kSecond);
    DeleteKeyArray(pkKeys);

    // Bezier intermediates of an evenly turning sequence are its keys.
    AnimKey* pkBez = ZKeys<RotBezKey>(KEYKIND_BEZIER, {0.0f, 0.5f, 1.0f});
    // Seen from the middle key the neighbours lie at +0.5 and -0.5, so their logarithms cancel and
    // no correction is left.
    ExpectNear(At<RotBezKey>(pkBez, 1).m_kIntermediate, AboutZ(0.5f));
    DeleteKeyArray(pkBez);
}

TEST(NiRotKey, InsertKeepsTheRotationAndRefreshesDerivedData)
{
    AnimKey* pkKeys = ZKeys<RotTCBKey>(KEYKIND_TCB, {0.0f, 1.0f, 1.5f});
    At<RotTCBKey>(pkKeys, 0).m_fTension = 0.5f;
    uint32_t uiCount = 3;
    // Sampled before the insertion, because the new key changes the curve around it. 64 is the
    // size of a RotTCBKey.
    const Quaternion kAt = EvaluateRotKeys(0.5f, pkKeys, 3, KEYKIND_TCB, 64);
    ASSERT_TRUE(T().m_apfnInsertKey[Entry(KEYKIND_TCB)](0.5f, pkKeys, uiCount));
    ASSERT_EQ(uiCount, 4u);
    // The insertion may replace the array through its reference parameter, so this reference is
    // taken afterwards.
    RotTCBKey& kNew = At<RotTCBKey>(pkKeys, 1);
    EXPECT_EQ(kNew.m_fTime, 0.5f);
    EXPECT_EQ(kNew.m_kValue, kAt);
    EXPECT_EQ(kNew.m_fTension, 0.0f);
    EXPECT_EQ(At<RotTCBKey>(pkKeys, 0).m_fTension, 0.5f);
    // The new key's controls were computed (the new record started zeroed).
    EXPECT_NEAR(Quaternion::Dot(kNew.m_kOutControl, kNew.m_kOutControl), 1.0f, 2e-3f);
    EXPECT_NEAR(Quaternion::Dot(kNew.m_kInControl, kNew.m_kInControl), 1.0f, 2e-3f);
    // A key at time 1 already exists, so the insertion is refused.
    EXPECT_FALSE(T().m_apfnInsertKey[Entry(KEYKIND_TCB)](1.0f, pkKeys, uiCount));
    DeleteKeyArray(pkKeys);
}

TEST(NiRotKey, SavingSnapsNearZeroComponentsInMemory)
{
    AnimKey* pkKeys = T().m_apfnCreateKeyArray[Entry(KEYKIND_LINEAR)](1);
    // The values straddle the snapping limit: magnitudes 1e-9 and 1e-8 become 0, while 2e-8
    // survives.
    At<RotKey>(pkKeys, 0).m_kValue = Quaternion(1.0f, 1e-9f, -1e-8f, 2e-8f);
    SceneMemoryStream kMemory;
    KeyStream kStream;
    kStream.BeginSave(kMemory);
    T().m_apfnSaveKeys[Entry(KEYKIND_LINEAR)](kStream, pkKeys, 1);
    // Checked before loading, since saving rewrites the caller's keys and not just the bytes
    // written out.
    EXPECT_EQ(At<RotKey>(pkKeys, 0).m_kValue, Quaternion(1.0f, 0.0f, 0.0f, 2e-8f));
    kStream.BeginLoad(kMemory.GetBuffer(), kMemory.GetSize(), V10_4_0_1);
    AnimKey* pkLoaded = LoadKeyArray(kStream, KEYCONTENT_ROT, KEYKIND_LINEAR, 1);
    ASSERT_NE(pkLoaded, nullptr);
    EXPECT_EQ(At<RotKey>(pkLoaded, 0).m_kValue, Quaternion(1.0f, 0.0f, 0.0f, 2e-8f));
    DeleteKeyArray(pkKeys);
    DeleteKeyArray(pkLoaded);
}

// ---------------------------------------------------------------------------
TEST(NiRotKey, EulerAnglesBuildTheQuaternion)
{
    uint32_t uiIndex = 0;
    AnimKey* pkEmpty = EulerArray(nullptr, nullptr, nullptr);
    // Missing channels count as angle 0, so a key without channels yields the identity. The key
    // count stays 1 at any time, as the times live in the channels; 72 is the Euler key size.
    EXPECT_EQ(InterpolateRotKeys(3.0f, pkEmpty, KEYKIND_EULER, 1, 72, uiIndex), Quaternion::IDENTITY);
    FreeEuler(pkEmpty, 1);

    AnimKey* pkZ = EulerArray(nullptr, nullptr, Channel({{0.0f, 0.0f}, {1.0f, NI_PI}}));
    ExpectNear(InterpolateRotKeys(1.0f, pkZ, KEYKIND_EULER, 1, 72, uiIndex), Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    // The channel is interpolated as a plain angle, so halfway to pi is pi/2, and the quaternion
    // is built from that.
    ExpectNear(InterpolateRotKeys(0.5f, pkZ, KEYKIND_EULER, 1, 72, uiIndex), AboutZ(0.5f * NI_PI));
    FreeEuler(pkZ, 1);

    // The product of the three axis rotations, x outermost.
    AnimKey* pkAll = EulerArray(Channel({{0.0f, 0.3f}}), Channel({{0.0f, -0.7f}}), Channel({{0.0f, 1.1f}}));
    // Three different axes with unequal angles make the product depend on its order, so a swapped
    // order would show up here.
    Quaternion kX, kY, kZ;
    kX.FromAngleAxis(0.3f, Point3::UNIT_X);
    kY.FromAngleAxis(-0.7f, Point3::UNIT_Y);
    kZ.FromAngleAxis(1.1f, Point3::UNIT_Z);
    ExpectNear(InterpolateRotKeys(0.0f, pkAll, KEYKIND_EULER, 1, 72, uiIndex), kX * kY * kZ);
    FreeEuler(pkAll, 1);
}

TEST(NiRotKey, EulerInsertCopyRangeAndExtension)
{
    InsertKeyFunction pfnInsert = T().m_apfnInsertKey[Entry(KEYKIND_EULER)];
    AnimKey* pkKeys = nullptr;
    uint32_t uiCount = 0;
    // Inserting into no array creates one Euler key with empty channels, yet returns false because
    // no channel received a key. The result therefore does not tell whether the array was created.
    EXPECT_FALSE(pfnInsert(1.0f, pkKeys, uiCount));
    ASSERT_EQ(uiCount, 1u);
    ASSERT_NE(pkKeys, nullptr);
    EulerKey& kEmpty = *static_cast<EulerKey*>(pkKeys);
    EXPECT_EQ(kEmpty.m_apkKeys[0], nullptr);
    EXPECT_EQ(kEmpty.m_auiNumKeys[2], 0u);
    FreeEuler(pkKeys, uiCount);

    // uiCount is still 1 from the insertion above, which matches the single key created here.
    pkKeys = EulerArray(Channel({{1.0f, 1.0f}, {3.0f, 3.0f}}), nullptr, Channel({{2.0f, 0.5f}, {5.0f, 2.0f}}));
    // This reference is used until the end of the test, so it relies on the Euler record staying
    // in place while insertion and extension replace its channel arrays.
    EulerKey& kKey = *static_cast<EulerKey*>(pkKeys);
    // A stale cached index is planted so that its reset to 0 by the insertion can be seen.
    kKey.m_auiLastIndex[0] = 1;
    EXPECT_TRUE(pfnInsert(2.0f, pkKeys, uiCount));    // x takes a key, z has one at 2
    EXPECT_EQ(kKey.m_auiNumKeys[0], 3u);
    EXPECT_EQ(kKey.m_auiNumKeys[2], 2u);
    EXPECT_EQ(kKey.m_auiLastIndex[0], 0u);
    // The inserted value is read off the line from (1, 1) to (3, 3), which is 2 at time 2.
    EXPECT_EQ(At<FloatKey>(kKey.m_apkKeys[0], 1).m_fValue, 2.0f);
    // Now x and z both have a key at 2 and y is empty, so nothing is added.
    EXPECT_FALSE(pfnInsert(2.0f, pkKeys, uiCount));

    // A copy owns arrays of its own that compare equal key by key.
    AnimKey* pkCopy = T().m_apfnCreateKeyArray[Entry(KEYKIND_EULER)](1);
    T().m_apfnCopyKey[Entry(KEYKIND_EULER)](pkCopy, pkKeys);
    EulerKey& kCopy = *static_cast<EulerKey*>(pkCopy);
    EXPECT_NE(kCopy.m_apkKeys[0], kKey.m_apkKeys[0]);
    EXPECT_TRUE(T().m_apfnKeysEqual[Entry(KEYKIND_EULER)](*pkKeys, *pkCopy));
    // Changing one float in the copy must break equality, which shows that the comparison reaches
    // into the channels and that the original does not share them.
    At<FloatKey>(kCopy.m_apkKeys[2], 1).m_fValue = 9.0f;
    EXPECT_FALSE(T().m_apfnKeysEqual[Entry(KEYKIND_EULER)](*pkKeys, *pkCopy));
    FreeEuler(pkCopy, 1);

    // Range copy: one Euler key, channel by channel, empty channels included.
    AnimKey* pkRange = nullptr;
    uint32_t uiRange = 0;
    // x now has keys at 1, 2 and 3, and just the last lies in 2.5 to 4. Times are rebased to the
    // start of the range, so it moves to 3 - 2.5 = 0.5. The z keys at 2 and 5 both fall outside.
    CopyKeysInRange(KEYCONTENT_ROT, KEYKIND_EULER, pkKeys, 1, 2.5f, 4.0f, pkRange, uiRange);
    ASSERT_EQ(uiRange, 1u);
    EulerKey& kRange = *static_cast<EulerKey*>(pkRange);
    EXPECT_EQ(kRange.m_auiNumKeys[0], 1u);
    EXPECT_EQ(kRange.m_apkKeys[0]->m_fTime, 0.5f);
    EXPECT_EQ(kRange.m_aucKeySize[0], 8u);
    EXPECT_EQ(kRange.m_auiNumKeys[2], 0u);
    EXPECT_EQ(kRange.m_apkKeys[2], nullptr);
    FreeEuler(pkRange, 1);

    // Each filled channel gains a key at both ends: x goes from 3 to 5 keys and z from 2 to 4, the
    // new last one holding the old end value 2. The empty y channel has no value to hold and stays
    // empty.
    ExtendKeysToRange(KEYCONTENT_ROT, KEYKIND_EULER, pkKeys, uiCount, 0.0f, 6.0f);
    EXPECT_EQ(kKey.m_auiNumKeys[0], 5u);
    EXPECT_EQ(kKey.m_auiNumKeys[1], 0u);
    EXPECT_EQ(kKey.m_auiNumKeys[2], 4u);
    EXPECT_EQ(At<FloatKey>(kKey.m_apkKeys[2], 3).m_fTime, 6.0f);
    EXPECT_EQ(At<FloatKey>(kKey.m_apkKeys[2], 3).m_fValue, 2.0f);
    FreeEuler(pkKeys, uiCount);
}

TEST(NiRotKey, EulerStreamFormsAndMalformedChannels)
{
    // Before 10.1.0.104 a 4-byte value leads the channels.
    const uint32_t auiOld[] = {0xDEADBEEF, 0, 0, 1, KEYKIND_LINEAR, 0, 0x40490FDB /* pi */};
    KeyStream kStream;
    kStream.BeginLoad(auiOld, sizeof(auiOld), V10_1_0_103);
    AnimKey* pkKeys = LoadKeyArray(kStream, KEYCONTENT_ROT, KEYKIND_EULER, 1);
    ASSERT_NE(pkKeys, nullptr);
    // Nothing left over means the leading value was consumed and empty channels read no kind.
    EXPECT_EQ(kStream.GetReader().GetRemaining(), 0u);
    const EulerKey& kKey = *static_cast<EulerKey*>(pkKeys);
    EXPECT_EQ(kKey.m_auiNumKeys[2], 1u);
    EXPECT_EQ(kKey.m_aucKeySize[2], 8u);
    EXPECT_EQ(kKey.m_aucKeySize[0], 0u);
    uint32_t uiIndex = 0;
    ExpectNear(InterpolateRotKeys(0.0f, pkKeys, KEYKIND_EULER, 1, 72, uiIndex), Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    FreeEuler(pkKeys, 1);

    // Channel kinds that have no float stream form, and a channel count larger
    // than the bytes left, fail the load and leak nothing.
    const uint32_t auiKinds[] = {KEYKIND_BASE, KEYKIND_EULER, 6, 0xFFFFFFFF};
    for (uint32_t uiKind : auiKinds)
    {
        // The x channel is well formed and loads first; the bad kind sits in y. The loader must
        // therefore also release the x keys it has already allocated.
        const uint32_t auiBad[] = {1, KEYKIND_LINEAR, 0, 0, 1, uiKind, 0, 0, 0};
        kStream.BeginLoad(auiBad, sizeof(auiBad), V10_4_0_1);
        EXPECT_EQ(LoadKeyArray(kStream, KEYCONTENT_ROT, KEYKIND_EULER, 1), nullptr) << uiKind;
        EXPECT_TRUE(kStream.GetReader().HasFailed());
    }
    // After the count and kind only 20 bytes remain, far too few for the claimed number of keys.
    const uint32_t auiLong[] = {0x10000000, KEYKIND_TCB, 0, 0, 0, 0, 0};
    kStream.BeginLoad(auiLong, sizeof(auiLong), V10_4_0_1);
    EXPECT_EQ(LoadKeyArray(kStream, KEYCONTENT_ROT, KEYKIND_EULER, 1), nullptr);
    EXPECT_TRUE(kStream.GetReader().HasFailed());
}

namespace
{
// Quaternions in double precision, w first.
struct QD
{
    double w, x, y, z;
};
// The cross term is b x a, so operand order matters: Mul of the x unit and the y unit gives minus
// the z unit. The reference formulas below rely on this order.
QD Mul(const QD& a, const QD& b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.z * b.y - a.y * b.z,
            a.w * b.y + a.y * b.w + a.x * b.z - a.z * b.x, a.w * b.z + a.z * b.w + a.y * b.x - a.x * b.y};
}
QD Conj(const QD& q)
{
    return {q.w, -q.x, -q.y, -q.z};
}
QD Scale(const QD& q, double s)
{
    return {q.w * s, q.x * s, q.y * s, q.z * s};
}
QD Add(const QD& a, const QD& b)
{
    return {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z};
}
// Gives a pure vector along the axis with half the rotation angle as its length. The clamp keeps
// rounding from pushing w outside the domain of acos, and the small-sine branch avoids dividing by
// almost zero.
QD Log(const QD& q)
{
    const double th = std::acos(std::fmax(-1.0, std::fmin(1.0, q.w))), s = std::sin(th);
    const double k = std::fabs(s) < 1e-12 ? 1.0 : th / s;
    return {0, q.x * k, q.y * k, q.z * k};
}
// Inverse of Log for pure vectors; w of the input is ignored. A vector of almost zero length gives
// the identity.
QD Exp(const QD& q)
{
    const double th = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), s = std::sin(th);
    const double k = th < 1e-12 ? 1.0 : s / th;
    return {std::cos(th), q.x * k, q.y * k, q.z * k};
}
QD ToQD(const Quaternion& q)
{
    return {q.m_fW, q.m_fX, q.m_fY, q.m_fZ};
}
void ExpectNearQD(const Quaternion& kQ, const QD& kWant)
{
    EXPECT_NEAR(kQ.m_fW, kWant.w, 2e-5);
    EXPECT_NEAR(kQ.m_fX, kWant.x, 2e-5);
    EXPECT_NEAR(kQ.m_fY, kWant.y, 2e-5);
    EXPECT_NEAR(kQ.m_fZ, kWant.z, 2e-5);
}
} // namespace

// Keys turning about varied axes, one second apart, with tension, continuity
// and bias non-zero: both controls of every key against the control formulas
// in double precision.
TEST(NiRotKey, TCBControlsWithContinuityAndBias)
{
    // Each axis has unit length, for example 0.48^2 + 0.6^2 + 0.64^2 = 1. Changing them needs the
    // same care.
    const float afAxis[4][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 1, 0}, {0.48f, 0.6f, 0.64f}};
    const float afAngle[4] = {0.3f, 0.9f, 1.4f, 1.1f};
    const float afT[4] = {0.2f, -0.3f, 0.5f, 0.1f}, afC[4] = {0.5f, -0.7f, 0.3f, 0.9f},
                afB[4] = {-0.4f, 0.6f, 0.8f, -0.2f};
    AnimKey* pkKeys = T().m_apfnCreateKeyArray[Entry(KEYKIND_TCB)](4);
    QD akQ[4];
    for (uint32_t i = 0; i < 4; i++)
    {
        RotTCBKey& k = At<RotTCBKey>(pkKeys, i);
        k.m_fTime = (float)i;
        k.m_kValue.FromAngleAxis(afAngle[i], Point3(afAxis[i][0], afAxis[i][1], afAxis[i][2]));
        k.m_fTension = afT[i];
        k.m_fContinuity = afC[i];
        k.m_fBias = afB[i];
        // Copied before the fill, so the reference assumes that no key gets flipped. The
        // half-angles stay at or below 0.7 and neighbouring axes never oppose, which keeps the dot
        // products of neighbours positive.
        akQ[i] = ToQD(k.m_kValue);
    }
    T().m_apfnFillDerived[Entry(KEYKIND_TCB)](pkKeys, 4, sizeof(RotTCBKey));
    for (int i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        // An end key stands in for its own missing neighbour, which makes that logarithm zero.
        const int p = i == 0 ? 0 : i - 1, n = i == 3 ? 3 : i + 1;
        const QD kLp = Log(Mul(akQ[i], Conj(akQ[p]))), kLn = Log(Mul(akQ[n], Conj(akQ[i])));
        // Keys are one second apart, so index differences serve as times. An interior key has r =
        // 1/2; an end key has r = 1.
        const double r = 1.0 / (n - p), fT = afT[i], fC = afC[i], fB = afB[i];
        // Each side is weighted by its share of the time span. Key 1, with tension -0.3, gets 0.5
        // * 1.3 = 0.65 on both sides; key 0 gets wb = 0 and wa = 0.8.
        const double wb = (i - p) * r * (1 - fT), wa = (n - i) * r * (1 - fT);
        // The out control is half of the weighted tangent minus the turn to the next key, turned
        // back into a rotation and applied to the key.
        const QD kOut = Mul(
            Exp(Scale(Add(Add(Scale(kLn, wb * (1 - fC) * (1 - fB)), Scale(kLp, wb * (1 + fC) * (1 + fB))), Scale(kLn, -1)),
                      0.5)),
            akQ[i]);
        // The in control is half of the turn from the previous key minus its tangent. Continuity
        // enters with the opposite sign here, which makes the two controls of an interior key part
        // ways when it is not zero.
        const QD kIn = Mul(
            Exp(Scale(Add(Add(kLp, Scale(kLn, -wa * (1 + fC) * (1 - fB))), Scale(kLp, -wa * (1 - fC) * (1 + fB))),
                      0.5)),
            akQ[i]);
        ExpectNearQD(At<RotTCBKey>(pkKeys, i).m_kOutControl, kOut);
        ExpectNearQD(At<RotTCBKey>(pkKeys, i).m_kInControl, kIn);
    }
    DeleteKeyArray(pkKeys);
}
