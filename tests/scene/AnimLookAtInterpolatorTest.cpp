/*
 * Tests the interpolator that turns an object towards or away from a target. The fixture builds a
 * root with two children, Place moves them and updates the world transforms, and Aim evaluates the
 * interpolator for the object. The tests compare the resulting rotation column by column with
 * hand-worked frames, then cover the optional roll, translate and scale parts, failure, binding
 * the target by name, key ranges, and saving and cloning.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiDefaultAVObjectPalette.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiLookAtInterpolator.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "tests/scene/AnimTestSupport.h"

namespace
{
// Not reset by the fixture; a test that installs CountMessage has to zero it first.
int g_iMessages = 0;
int CountMessage(const char*, const char*, uint32_t)
{
    g_iMessages++;
    return 0;
}

// Compares matrices instead of quaternions, because q and -q are the same rotation and would
// differ member by member. The tolerance absorbs the rounding of the conversion.
void ExpectColumns(const Quaternion& kRotate, const Point3& kC0, const Point3& kC1, const Point3& kC2)
{
    Matrix3 kM;
    kRotate.ToRotation(kM);
    const Point3 akExpected[3] = {kC0, kC1, kC2};
    for (int c = 0; c < 3; c++)
    {
        const Point3 kColumn = kM.GetColumn(c);
        EXPECT_NEAR(kColumn.x, akExpected[c].x, 1e-5f) << "column " << c;
        EXPECT_NEAR(kColumn.y, akExpected[c].y, 1e-5f) << "column " << c;
        EXPECT_NEAR(kColumn.z, akExpected[c].z, 1e-5f) << "column " << c;
    }
}

// Has a pose value and no keys, so it gives the same value at any time. The raw pointer has no
// owner yet; the callers pass it straight to a setter of the interpolator.
NiFloatInterpolator* ConstantFloat(float fValue)
{
    NiFloatInterpolator* pkInterp = new NiFloatInterpolator;
    pkInterp->SetPoseValue(fValue);
    return pkInterp;
}

// A root with the animated object and the target as children.
class LookAtScene : public AnimLibraryTest
{
protected:
    void SetUp() override
    {
        AnimLibraryTest::SetUp();
        m_spRoot = new NiNode;
        m_spObject = new NiNode;
        m_spObject->SetName("Object");
        m_spTarget = new NiNode;
        m_spTarget->SetName("Target");
        m_spRoot->AttachChild(m_spObject);
        // The target is attached second, so it is child 1 of the root; the save test finds the
        // reloaded target by that index.
        m_spRoot->AttachChild(m_spTarget);
        m_spInterp = new NiLookAtInterpolator;
        m_spInterp->SetLookAt(m_spTarget);
    }
    void TearDown() override
    {
        // The scene is released before the base TearDown runs, while the library that SetUp
        // prepared is still in place.
        m_spInterp = nullptr;
        m_spObject = nullptr;
        m_spTarget = nullptr;
        m_spRoot = nullptr;
        AnimLibraryTest::TearDown();
    }
    void Place(const Point3& kObject, const Point3& kTarget)
    {
        m_spObject->SetTranslate(kObject);
        m_spTarget->SetTranslate(kTarget);
        // Setting a translate changes the local transform alone. The update from the root carries
        // it into the world positions that the aim is worked out from.
        m_spRoot->Update(0.0f, false);
    }
    NiQuatTransform Aim(float fTime = 0.0f)
    {
        NiQuatTransform kValue;
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value.
        EXPECT_TRUE(m_spInterp->UpdateTransform(fTime, m_spObject, kValue));
        return kValue;
    }

    RefPtr<NiNode> m_spRoot;
    RefPtr<NiNode> m_spObject;
    RefPtr<NiNode> m_spTarget;
    RefPtr<NiLookAtInterpolator> m_spInterp;
};
} // namespace

TEST_F(LookAtScene, TheAimingAxisPointsAwayFromTheTargetOrAtItWhenFlipped)
{
    struct Case
    {
        Point3 kTarget;
        uint16_t usAxis;
        bool bFlip;
        // The expected rotation, column by column. In the terms of the note below, axis 0 gives
        // (D, U, -X), axis 1 gives (X, D, -U) and axis 2 gives (X, U, D); the signs keep the frame
        // right-handed. First row: D is (0, -1, 0), U is (0, 0, 1), X is (1, 0, 0), so the last
        // column is (-1, 0, 0).
        Point3 akColumns[3];
    };
    // Worked by hand: D the unit direction (negated without flip), U the up
    // vector made perpendicular to it, X = U x D.
    const Case akCases[] = {
        {Point3(0, 10, 0), 0, false, {Point3(0, -1, 0), Point3(0, 0, 1), Point3(-1, 0, 0)}},
        {Point3(0, 10, 0), 0, true, {Point3(0, 1, 0), Point3(0, 0, 1), Point3(1, 0, 0)}},
        {Point3(0, 10, 0), 1, false, {Point3(1, 0, 0), Point3(0, -1, 0), Point3(0, 0, -1)}},
        {Point3(0, 10, 0), 2, true, {Point3(-1, 0, 0), Point3(0, 0, 1), Point3(0, 1, 0)}},
        // Straight above: y serves as up.
        {Point3(0, 0, 10), 0, false, {Point3(0, 0, -1), Point3(0, 1, 0), Point3(1, 0, 0)}},
        {Point3(0, 0, -10), 0, true, {Point3(0, 0, -1), Point3(0, 1, 0), Point3(1, 0, 0)}},
    };
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(testing::Message() << "axis " << k.usAxis << " flip " << k.bFlip << " target z " << k.kTarget.z);
        m_spInterp->SetAxis(k.usAxis);
        m_spInterp->SetFlip(k.bFlip);
        Place(Point3::ZERO, k.kTarget);
        const NiQuatTransform kValue = Aim();
        ExpectColumns(kValue.m_kRotate, k.akColumns[0], k.akColumns[1], k.akColumns[2]);
        // With no translate or scale part set, the rotation is the only valid member of the
        // result.
        EXPECT_FALSE(kValue.IsTranslateValid());
        EXPECT_FALSE(kValue.IsScaleValid());
    }
}

TEST_F(LookAtScene, TheRotationIsRelativeToTheParentAndTheIdentityWhenBothShareAPoint)
{
    Matrix3 kParentRotate;
    kParentRotate.MakeZRotation(0.7f);
    m_spRoot->SetRotate(kParentRotate);
    m_spRoot->SetTranslate(Point3(5, 0, 0));
    m_spRoot->SetScale(2.0f);
    Place(Point3(1, 2, 0), Point3(-3, 4, 1));

    // In the world the object's x axis points away from the target.
    Matrix3 kLocal;
    Aim().m_kRotate.ToRotation(kLocal);
    const Point3 kWorldX = (kParentRotate * kLocal).GetColumn(0);
    // The local difference (4, -2, -1) is doubled and turned by the root; its translate cancels
    // out and Unitize removes the scale, so the direction alone is compared.
    Point3 kAway = m_spObject->GetWorldTranslate() - m_spTarget->GetWorldTranslate();
    kAway.Unitize();
    EXPECT_NEAR(kWorldX.x, kAway.x, 1e-5f);
    EXPECT_NEAR(kWorldX.y, kAway.y, 1e-5f);
    EXPECT_NEAR(kWorldX.z, kAway.z, 1e-5f);

    // On one point no parent rotation is undone and no roll applied.
    m_spInterp->SetRollInterpolator(ConstantFloat(1.0f));
    Place(Point3(1, 2, 0), Point3(1, 2, 0));
    ExpectColumns(Aim(1.0f).m_kRotate, Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1));
}

TEST_F(LookAtScene, PartsAddRollTranslateAndScale)
{
    // Close enough to a quarter turn: the error of about 0.000004 stays below the tolerance of
    // ExpectColumns.
    m_spInterp->SetRollInterpolator(ConstantFloat(1.5708f));
    m_spInterp->SetScaleInterpolator(ConstantFloat(3.0f));
    NiPoint3Interpolator* pkTranslate = new NiPoint3Interpolator;
    // From (0, -10, 0) the target at the origin lies along +y, so the unflipped axis is (0, -1,
    // 0). From the local translate (0, 50, 0) it would have the opposite sign, so the expected
    // columns tell the two positions apart.
    pkTranslate->SetPoseValue(Point3(0, -10, 0));
    m_spInterp->SetTranslateInterpolator(pkTranslate);
    // The translate part, not the local translate, is the position.
    Place(Point3(0, 50, 0), Point3(0, 0, 0));
    // The roll turns the frame about its own z: column 0 becomes the old column 1, column 1 the
    // old column 0 negated, and column 2 stays.
    const NiQuatTransform kValue = Aim();
    // The axis-0 frame ((0,-1,0), (0,0,1), (-1,0,0)) turned a quarter about z.
    ExpectColumns(kValue.m_kRotate, Point3(0, 0, 1), Point3(0, 1, 0), Point3(-1, 0, 0));
    EXPECT_EQ(kValue.m_kTranslate, Point3(0, -10, 0));
    EXPECT_EQ(kValue.m_fScale, 3.0f);
    EXPECT_EQ(m_spInterp->GetLastTime(), 0.0f);
}

TEST_F(LookAtScene, NoTargetOrAFailingPartGivesNoValue)
{
    m_spInterp->SetLookAt(nullptr);
    // Starts with valid members so that the check below proves a failed update overwrites them
    // with invalid ones.
    NiQuatTransform kValue(Point3(1, 1, 1), Quaternion::IDENTITY, 1.0f);
    EXPECT_FALSE(m_spInterp->UpdateTransform(0.0f, m_spObject, kValue));
    EXPECT_TRUE(kValue.IsFullyInvalid());

    m_spInterp->SetLookAt(m_spTarget);
    m_spInterp->SetRollInterpolator(new NiFloatInterpolator);  // no keys, no pose
    Place(Point3::ZERO, Point3(0, 10, 0));
    // The target is bound again, so the roll part alone makes the whole update fail.
    EXPECT_FALSE(m_spInterp->UpdateTransform(0.0f, m_spObject, kValue));
    EXPECT_TRUE(m_spInterp->GetPoseTransform().IsFullyInvalid());
    // The aim depends on where the target stands as well as on the time, so an unchanged time or
    // key is no reason to skip an update.
    EXPECT_TRUE(m_spInterp->AlwaysUpdate());
}

TEST_F(LookAtScene, TargetsResolveByNameAndStoreTheirNames)
{
    // The hook is global and is put back in the last line. Use only EXPECT in between, since a
    // failing ASSERT would return and leave the counter installed.
    SceneMessageFn pfnOld = MessageHook;
    MessageHook = &CountMessage;
    g_iMessages = 0;
    NiDefaultAVObjectPalette kPalette;
    kPalette.SetScene(m_spRoot);

    EXPECT_TRUE(m_spInterp->ResolveTargets(&kPalette));   // already bound
    EXPECT_TRUE(m_spInterp->StoreTargetNames());
    // Storing the names trades the pointer for the name; resolving below trades it back through
    // the palette and finds the same node.
    EXPECT_EQ(m_spInterp->GetLookAt(), nullptr);
    EXPECT_STREQ(m_spInterp->GetLookAtName(), "Target");
    EXPECT_TRUE(m_spInterp->ResolveTargets(&kPalette));
    EXPECT_EQ(m_spInterp->GetLookAt(), m_spTarget.Get());

    m_spInterp->SetLookAt(nullptr);
    m_spInterp->SetLookAtName("Nowhere");
    EXPECT_FALSE(m_spInterp->ResolveTargets(&kPalette));
    // An unknown name fails silently, while a missing name reports one message per call, hence 2
    // after the two calls below.
    EXPECT_EQ(g_iMessages, 0);
    m_spInterp->SetLookAtName(nullptr);
    EXPECT_FALSE(m_spInterp->ResolveTargets(&kPalette));
    EXPECT_FALSE(m_spInterp->ResolveTargets(&kPalette));
    EXPECT_EQ(g_iMessages, 2);

    // A target without a name leaves no name behind.
    RefPtr<NiNode> spUnnamed = new NiNode;
    m_spInterp->SetLookAtName("Old");
    m_spInterp->SetLookAt(spUnnamed);
    EXPECT_FALSE(m_spInterp->StoreTargetNames());
    EXPECT_EQ(m_spInterp->GetLookAtName(), nullptr);
    MessageHook = pfnOld;
}

TEST_F(LookAtScene, TheKeyRangeSkipsPartsWithAnEmptyRange)
{
    NiFloatData* pkRollData = new NiFloatData;
    pkRollData->ReplaceKeys(FloatKeys(KEYKIND_LINEAR, {{0.5f, 0.0f}, {2.0f, 1.0f}}), 2, KEYKIND_LINEAR);
    m_spInterp->SetRollInterpolator(new NiFloatInterpolator(pkRollData));
    // A constant has no keys. If its empty range were counted as 0 to 0, the begin time would drop
    // from 0.5 to 0.
    m_spInterp->SetScaleInterpolator(ConstantFloat(1.0f));
    float fBegin = -1, fEnd = -1;
    m_spInterp->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.5f);
    EXPECT_EQ(fEnd, 2.0f);

    RefPtr<NiLookAtInterpolator> spEmpty = new NiLookAtInterpolator;
    spEmpty->SetScaleInterpolator(ConstantFloat(1.0f));
    // fBegin and fEnd still hold 0.5 and 2 from the call above, so the zeros show that they are
    // written even when no part has keys.
    spEmpty->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.0f);
    EXPECT_EQ(fEnd, 0.0f);
}

TEST_F(LookAtScene, SavedWithItsTargetItReloadsEqualAndClonesFollowTheClonedTarget)
{
    m_spInterp->SetAxis(2);
    m_spInterp->SetFlip(true);
    m_spInterp->SetRollInterpolator(ConstantFloat(0.25f));
    Place(Point3::ZERO, Point3(0, 10, 0));
    Aim();
    // The interpolator comes before its target in the file.
    NiSceneStream kSave;
    // The insertion order fixes the indices read back below: 0 is the interpolator, 1 the root.
    // The link to the target therefore points to an object that comes later in the file and can be
    // set only once that object exists.
    kSave.InsertTopObject(m_spInterp);
    kSave.InsertTopObject(m_spRoot);
    const std::vector<uint8_t> kBytes = SaveBytes(kSave);

    NiSceneStream kLoad;
    ASSERT_TRUE(kLoad.LoadFromMemory(kBytes.data(), kBytes.size()));
    NiLookAtInterpolator* pkLoaded = DynamicCast<NiLookAtInterpolator>(kLoad.GetObjectAt(0));
    ASSERT_NE(pkLoaded, nullptr);
    EXPECT_TRUE(pkLoaded->IsEqual(m_spInterp));
    NiNode* pkRoot = DynamicCast<NiNode>(kLoad.GetObjectAt(1));
    ASSERT_NE(pkRoot, nullptr);
    EXPECT_EQ(pkLoaded->GetLookAt(), pkRoot->GetAt(1));
    EXPECT_EQ(pkLoaded->GetLookAtName(), nullptr);

    // Alone in a file the target travels by name.
    RefPtr<NiLookAtInterpolator> spAlone = DynamicCast<NiLookAtInterpolator>(LoadTop(SaveObject(m_spInterp)));
    ASSERT_NE(spAlone, nullptr);
    EXPECT_EQ(spAlone->GetLookAt(), nullptr);
    // The name is what ResolveTargets needs to bind the target later. Saving leaves the original
    // bound, as its clone below still has the target.
    EXPECT_STREQ(spAlone->GetLookAtName(), "Target");

    // A clone of the interpolator alone keeps the target and its own parts.
    RefPtr<NiLookAtInterpolator> spClone = static_cast<NiLookAtInterpolator*>(m_spInterp->Clone());
    EXPECT_EQ(spClone->GetLookAt(), m_spTarget.Get());
    EXPECT_TRUE(spClone->IsEqual(m_spInterp));
    // The parts are copied, not shared: IsEqual compares their content, while the pointers differ.
    EXPECT_NE(spClone->GetRollInterpolator(), m_spInterp->GetRollInterpolator());
}
