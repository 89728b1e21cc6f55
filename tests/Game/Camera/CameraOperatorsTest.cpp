// The strategy, free and in-game views under the keyboard and the wheel.
#include "Src/Game/Camera/CameraOperators.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/CQInput.h"

namespace
{
// The main camera's operators on a 20,000 x 16,000 map, one of them active.
struct OperatorRig
{
    // The extent comes first, because Reset puts the view in the middle of the map. The operators
    // are added before one is chosen, and Reset runs last so that it acts on the chosen one.
    explicit OperatorRig(ICameraController::TOperator eOperator)
    {
        controller.SetMapExtent(20000.0f, 16000.0f);
        controller.AddMainOperators();
        controller.SetActive(true);
        controller.SetOperator(eOperator);
        controller.Reset();
    }
    // The cast is not checked. It holds for the operators that derive from CDefaultCameraOperator;
    // the follow and meta tests take the active object and cast it to their own types.
    CDefaultCameraOperator& View() { return *static_cast<CDefaultCameraOperator*>(controller.GetActiveOperatorObject()); }
    // Also expects the controller to report the event as handled. Only the movement deltas are
    // filled in, not the cursor's position, so tests of views that read the position build their
    // own events.
    void Send(const uint32_t& uId, int iKey, uint32_t uFlags = 0, int iDX = 0, int iDY = 0)
    {
        CQInput::CEvent kEvent(&uId, iKey);
        kEvent.m_uFlags = uFlags;
        kEvent.m_iDX = iDX;
        kEvent.m_iDY = iDY;
        EXPECT_TRUE(controller.HandleInput(&kEvent));
    }
    // Negative notches are wheel up, positive ones wheel down. Each notch is an event of its own,
    // so a view applies its limits after each: -3 sends three MOUSE_WHEEL_UP events.
    void Wheel(int iNotches, uint32_t uFlags = 0)
    {
        for (int i = 0; i < (iNotches < 0 ? -iNotches : iNotches); ++i)
            Send(iNotches < 0 ? CQInput::MOUSE_WHEEL_UP : CQInput::MOUSE_WHEEL_DOWN, 0, uFlags);
    }
    // Update wants a point on the clock, Step a length of time, so the lengths are added up here:
    // steps of 0.5 and 0.01 call Update with 0.5 and then 0.51.
    void Step(float fSeconds) { controller.Update(fTime += fSeconds); }

    // Made without a camera. These tests read the operators' own values and the controller's
    // state, so nothing has to be moved.
    CCameraController controller {nullptr};
    float fTime = 0.0f;
};
}  // namespace

TEST(CameraOperatorsTest, StrategyViewStartsInTheMapsMiddleAndTheKeysCannotTakeItOut)
{
    OperatorRig rig(ICameraController::OPERATOR_DEFAULT);
    Point3 kTarget;
    rig.View().GetTarget(kTarget);
    // Half of 20,000 by 16,000, on the ground.
    EXPECT_EQ(kTarget, Point3(10000.0f, 8000.0f, 0.0f));
    EXPECT_EQ(rig.View().GetPitch(), 55.0f);

    // W and A for 0.1 s: 500 ahead and 500 left at yaw 0.
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_W);
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_A);
    // W moves towards +y and A towards -x. At 5,000 units a second, 0.1 seconds makes 500 each
    // way, and the two keys work side by side.
    rig.Step(0.1f);
    rig.View().GetTarget(kTarget);
    EXPECT_NEAR(kTarget.x, 9500.0f, 0.01f);
    EXPECT_NEAR(kTarget.y, 8500.0f, 0.01f);
    // Held for ten seconds more: the corner, no further.
    rig.Step(10.0f);
    rig.View().GetTarget(kTarget);
    // Ten seconds would carry the target 50,000 units, so both axes are held at the map's edge: x
    // at 0 and y at 16,000, exactly.
    EXPECT_EQ(kTarget, Point3(0.0f, 16000.0f, 0.0f));
    rig.Send(CQInput::KEY_UP, CameraKeys::KEY_W);
    rig.Send(CQInput::KEY_UP, CameraKeys::KEY_A);
    // Right arrow with Shift: a fifth of the speed.
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_RIGHT, CQInput::FLAG_SHIFT);
    // 5,000 / 5 = 1,000 units in this second, counted from the corner's x of 0.
    rig.Step(1.0f);
    rig.View().GetTarget(kTarget);
    EXPECT_NEAR(kTarget.x, 1000.0f, 0.01f);
}

TEST(CameraOperatorsTest, StrategyWheelTiltsEightDegreesWithin23To55AndTurnsFiveWithControl)
{
    OperatorRig rig(ICameraController::OPERATOR_DEFAULT);
    // One notch up lowers the pitch by 8 degrees: 55 - 8 = 47, and three more give 31 and then 23,
    // the lower limit.
    rig.Wheel(-1);
    EXPECT_EQ(rig.View().GetPitch(), 47.0f);
    rig.Wheel(-2);
    EXPECT_EQ(rig.View().GetPitch(), 31.0f);
    rig.Wheel(-1);
    EXPECT_EQ(rig.View().GetPitch(), 23.0f);
    // 23 + 5 * 8 would be 63, so the pitch stops at the upper limit of 55.
    rig.Wheel(5);
    EXPECT_EQ(rig.View().GetPitch(), 55.0f);
    // Control sends the wheel to the yaw instead: 3 * 5 = 15 degrees, with the pitch left alone.
    rig.Wheel(3, CQInput::FLAG_CONTROL);
    EXPECT_EQ(rig.View().GetYaw(), 15.0f);
    EXPECT_EQ(rig.View().GetPitch(), 55.0f);
    // Q turns 1.125 degrees an update, whatever the time between.
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_Q);
    rig.Step(0.5f);
    rig.Step(0.01f);
    // Two updates of very different length turn the same amount: 15 + 2 * 1.125 = 17.25.
    EXPECT_FLOAT_EQ(rig.View().GetYaw(), 17.25f);
    // Released before the drag, or the next update would add another 1.125 degrees to it.
    rig.Send(CQInput::KEY_UP, CameraKeys::KEY_Q);
    // A middle-button drag 10 to the right turns -2.
    rig.Send(CQInput::MOUSE_MBD, 0);
    rig.Send(CQInput::MOUSE_MOVE, 0, 0, 10, 0);
    rig.Step(0.01f);
    // The drag turns -0.2 degrees for each unit of movement, so 10 units give 17.25 - 2 = 15.25.
    EXPECT_FLOAT_EQ(rig.View().GetYaw(), 15.25f);
}

TEST(CameraOperatorsTest, InGameViewZoomsWithin2700To4500AndAltTiltsTenWithin40To65)
{
    OperatorRig rig(ICameraController::OPERATOR_PLAY);
    CDefaultCameraOperator& view = rig.View();
    // The view starts at the far limit of its zoom and at the lower limit of its pitch, so the
    // first notches must go nearer and steeper to show anything.
    EXPECT_EQ(view.GetDistance(), 4500.0f);
    EXPECT_EQ(view.GetPitch(), 40.0f);
    EXPECT_TRUE(view.IsSpherical());
    rig.Wheel(1);
    // A notch down comes 600 nearer. With Shift it is 70: 3,900 - 70 = 3,830.
    EXPECT_EQ(view.GetDistance(), 3900.0f);
    rig.Wheel(1, CQInput::FLAG_SHIFT);
    EXPECT_EQ(view.GetDistance(), 3830.0f);
    rig.Wheel(3);
    // 3,830 - 3 * 600 would be 2,030, so the near limit of 2,700 holds. Nine notches back would
    // reach 8,100 and stop at 4,500.
    EXPECT_EQ(view.GetDistance(), 2700.0f);
    rig.Wheel(-9);
    EXPECT_EQ(view.GetDistance(), 4500.0f);

    // Alt with the wheel: the distance stays, the pitch moves at the update.
    rig.Wheel(-1, CQInput::FLAG_ALT);
    rig.Step(0.01f);
    EXPECT_EQ(view.GetDistance(), 4500.0f);
    EXPECT_FLOAT_EQ(view.GetPitch(), 50.0f);
    // Three more notches of ten degrees go from 50 to 60 and then to the limit of 65, where the
    // third changes nothing. Each notch gets its own update, as the pitch moves only there.
    for (int i = 0; i < 3; ++i) {
        rig.Wheel(-1, CQInput::FLAG_ALT);
        rig.Step(0.01f);
    }
    EXPECT_FLOAT_EQ(view.GetPitch(), 65.0f);
    rig.Wheel(1, CQInput::FLAG_ALT);
    rig.Step(0.01f);
    EXPECT_FLOAT_EQ(view.GetPitch(), 55.0f);
    // A drag without Alt only turns.
    rig.Send(CQInput::MOUSE_MBD, 0);
    rig.Send(CQInput::MOUSE_MOVE, 0, 0, -5, 40);
    rig.Step(0.01f);
    EXPECT_FLOAT_EQ(view.GetPitch(), 55.0f);
    // -5 units across at -0.2 degrees each turn by +1. The 40 units of vertical movement in the
    // same event are ignored without Alt.
    EXPECT_FLOAT_EQ(view.GetYaw(), 1.0f);
}

// A press adds the key's velocity for the Shift state at that moment, and a release takes off the
// one for the state at its own. When the states differ the two do not cancel, and the view keeps
// drifting.
TEST(CameraOperatorsTest, FreeKeyReleasedWithAnotherShiftStateLeavesAResidualVelocity)
{
    OperatorRig rig(ICameraController::OPERATOR_FREE);
    CFreeCameraOperator& view = static_cast<CFreeCameraOperator&>(rig.View());
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_Q);
    // Pressed at full speed, +1, and released at a fifth, -0.2, which leaves 0.8.
    rig.Send(CQInput::KEY_UP, CameraKeys::KEY_Q, CQInput::FLAG_SHIFT);
    EXPECT_FLOAT_EQ(view.GetTurnVelocity(), 0.8f);
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_F, CQInput::FLAG_SHIFT);
    // The other way round, and for a key of the negative direction: -0.2 at the press and +1 at
    // the release leave 0.8.
    rig.Send(CQInput::KEY_UP, CameraKeys::KEY_F);
    EXPECT_FLOAT_EQ(view.GetTiltVelocity(), 0.8f);
    // With Control the free keys do nothing.
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_T, CQInput::FLAG_CONTROL);
    EXPECT_EQ(view.GetLiftVelocity(), 0.0f);

    // 0.1 s of turn 0.8: 14 degrees; tilt 0.8: 12.
    const float fYaw = view.GetYaw();
    const float fPitch = view.GetPitch();
    rig.Step(0.1f);
    // The rates are 175 degrees a second for turning and 150 for tilting at velocity 1: 175 * 0.8
    // * 0.1 = 14 and 150 * 0.8 * 0.1 = 12.
    EXPECT_NEAR(view.GetYaw(), fYaw + 14.0f, 1e-4f);
    EXPECT_NEAR(view.GetPitch(), fPitch + 12.0f, 1e-4f);
}

TEST(CameraOperatorsTest, LockedInputIgnoresTheWheelAndClearsTheKeys)
{
    OperatorRig rig(ICameraController::OPERATOR_PLAY);
    CDefaultCameraOperator& view = rig.View();
    // Held down before the lock is set, so the test can show that a key already pressed does not
    // go on moving the view.
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_D);
    view.SetInputLocked(true);
    // Unlocked, two notches would bring the distance from 4,500 to 3,300.
    rig.Wheel(2);
    EXPECT_EQ(view.GetDistance(), 4500.0f);
    // Any input while locked clears the held keys.
    rig.Send(CQInput::MOUSE_MOVE, 0);
    Point3 kBefore, kAfter;
    view.GetTarget(kBefore);
    rig.Step(1.0f);
    view.GetTarget(kAfter);
    EXPECT_EQ(kBefore, kAfter);
    // SetDefaults keeps the lock.
    view.SetDefaults();
    // The lock is not one of the values that SetDefaults puts back; whoever set it has to release
    // it.
    EXPECT_TRUE(view.IsInputLocked());
}

TEST(CameraOperatorsTest, CameraPointsAppendAtTheCountAndSurviveASaveAndLoad)
{
    CCameraController controller(nullptr);
    controller.AddMainOperators();
    // Looked up by its class record, which works although this operator was never made the active
    // one.
    CFPCameraOperator* pFirst = static_cast<CFPCameraOperator*>(controller.GetOperator(&CFPCameraOperator::s_ClassRecord));
    ASSERT_NE(pFirst, nullptr);

    CQVarObjectPtr spEmpty(new CQVarList);
    controller.SavePositions(*spEmpty);
    // With no points stored, saving adds no child at all. The false keeps GetChild from creating
    // one while looking.
    EXPECT_FALSE(spEmpty->GetChild(CQSID("camera_poss"), false));

    pFirst->SetPositionAndDirection(Point3(100.0f, 200.0f, 300.0f), Point3(0.6f, 0.0f, 0.8f));
    EXPECT_EQ(pFirst->StorePoint(7), 7);
    pFirst->SetPositionAndDirection(Point3(-5.5f, 0.25f, 1e6f), Point3(0.0f, -1.0f, 0.0f));
    // A negative index appends and takes the number of points as its index, not the highest index
    // plus one: with only point 7 stored, the new one becomes 1 and the next 2.
    EXPECT_EQ(pFirst->StorePoint(-1), 1);  // the count, 1
    EXPECT_EQ(pFirst->StorePoint(-1), 2);
    // Index 7 again overwrites.
    EXPECT_EQ(pFirst->StorePoint(7), 7);
    // Three and not four, since the second store at 7 replaced the first. It took the current
    // view, so all three points now hold the same position and direction.
    ASSERT_EQ(pFirst->GetPointCount(), 3u);

    CQVarObjectPtr spMap(new CQVarList);
    controller.SavePositions(*spMap);
    CQVarObjectPtr spPoints = spMap->GetChild(CQSID("camera_poss"), false);
    ASSERT_TRUE(spPoints);

    CCameraController other(nullptr);
    other.AddMainOperators();
    // Saving takes the map's object and makes the child itself, while loading takes that child
    // directly.
    other.LoadPositions(*spPoints);
    CFPCameraOperator* pLoaded = static_cast<CFPCameraOperator*>(other.GetOperator(&CFPCameraOperator::s_ClassRecord));
    ASSERT_EQ(pLoaded->GetPointCount(), 3u);
    // The points come back in the order they were stored, not sorted by index.
    const int aiIndices[] = {7, 1, 2};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pLoaded->GetPoint(i).m_iIndex, aiIndices[i]);
        // Compared exactly, so saving may not lose a digit, not even beside a height of 1e6.
        EXPECT_EQ(pLoaded->GetPoint(i).m_kPosition, pFirst->GetPoint(i).m_kPosition);
        EXPECT_EQ(pLoaded->GetPoint(i).m_kOrientation, pFirst->GetPoint(i).m_kOrientation);
        EXPECT_EQ(pLoaded->GetPoint(i).m_kLookStartOrientation, pFirst->GetPoint(i).m_kLookStartOrientation);
    }
    pLoaded->RecallPoint(1);
    EXPECT_EQ(pLoaded->GetPosition(), Point3(-5.5f, 0.25f, 1e6f));
    // Placed with p = (0, -1, 0): the view direction -p is +Y.
    EXPECT_EQ(pLoaded->GetOrientation().GetColumn(0), Point3(-0.0f, 1.0f, -0.0f));
}

// Each value falls back on its own: a missing or unusable position becomes the zero point, a
// missing rotation row the identity's row, and a missing index the child's number.
TEST(CameraOperatorsTest, DamagedCameraPointsLoadIdentityRowsAndTheZeroPoint)
{
    CQVarObjectPtr spPoints(new CQVarList);
    // Has an index and nothing else, so its position and both rotations are all defaults.
    CQVarObjectPtr spZero = spPoints->GetChild(CQSID::FromNumber(0), true);
    spZero->SetInt(CQSID("index"), 4);
    CQVarObjectPtr spOne = spPoints->GetChild(CQSID::FromNumber(1), true);
    // The name is right but the type is wrong, which must end like a missing position.
    spOne->SetInt(CQSID("pos"), 12);  // not a vector
    const float afRow[3] = {0.0f, 0.0f, 1.0f};
    spOne->SetFloat3(CQSID("rot_r2"), afRow);
    // #3 without #2: the points end at #1.
    spPoints->GetChild(CQSID::FromNumber(3), true)->SetInt(CQSID("index"), 9);

    CCameraController controller(nullptr);
    controller.AddMainOperators();
    controller.LoadPositions(*spPoints);
    CFPCameraOperator* pFirst = static_cast<CFPCameraOperator*>(controller.GetOperator(&CFPCameraOperator::s_ClassRecord));
    // Numbering has to be without gaps: the child 3 exists, but reading ended at the missing 2.
    ASSERT_EQ(pFirst->GetPointCount(), 2u);
    EXPECT_EQ(pFirst->GetPoint(0).m_iIndex, 4);
    EXPECT_EQ(pFirst->GetPoint(0).m_kPosition, Point3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(pFirst->GetPoint(0).m_kOrientation, Matrix3::IDENTITY);
    EXPECT_EQ(pFirst->GetPoint(1).m_iIndex, 1);
    EXPECT_EQ(pFirst->GetPoint(1).m_kPosition, Point3(0.0f, 0.0f, 0.0f));
    // Only the second row was stored, and it equals the identity's third. The loader keeps the
    // result as it is, though it is no longer a rotation.
    EXPECT_EQ(pFirst->GetPoint(1).m_kOrientation,
              Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 0.0f, 1.0f)));
    EXPECT_EQ(pFirst->GetPoint(1).m_kLookStartOrientation, Matrix3::IDENTITY);
}

TEST(CameraOperatorsTest, FollowViewKeepsItsZoomWithin05To10AndTracksTheWSADDirection)
{
    OperatorRig rig(ICameraController::OPERATOR_FOLLOW);
    CFollowCameraOperator& view = *static_cast<CFollowCameraOperator*>(rig.controller.GetActiveOperatorObject());
    struct TCase
    {
        int iNotches;  // + down (closer), - up
        float fZoom;
    } const aZooms[] = {{1, 0.75f}, {1, 0.5625f}, {1, 0.5f}, {3, 0.5f}, {-1, 0.75f}, {-4, 3.796875f}, {-3, 10.0f}};
    // The cases build on each other, starting from zoom 1. A notch down multiplies by 0.75 and one
    // up by 1.5, limited after each: 0.5625 * 0.75 is about 0.42 and becomes 0.5, then 0.5 * 1.5 =
    // 0.75, and four more notches give 3.796875. Three more would pass 12 and stop at 10.
    for (const TCase& c : aZooms) {
        rig.Wheel(c.iNotches);
        EXPECT_FLOAT_EQ(view.GetZoom(), c.fZoom) << c.iNotches;
    }
    // The modifiers take the wheel away from the zoom: Control sends it to the pitch, Shift to the
    // orbit speed.
    rig.Wheel(2, CQInput::FLAG_CONTROL);
    EXPECT_EQ(view.GetPitch(), 10.0f);
    rig.Wheel(-2, CQInput::FLAG_SHIFT);
    EXPECT_EQ(view.GetOrbitSpeed(), 5.0f);

    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_W);
    EXPECT_EQ(view.GetDirectionX(), 0);
    EXPECT_EQ(view.GetDirectionY(), 1);
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_A);
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_S);
    // A gives -1 across, while W and S are held together and cancel to 0.
    EXPECT_EQ(view.GetDirectionX(), -1);
    EXPECT_EQ(view.GetDirectionY(), 0);
    rig.Send(CQInput::KEY_UP, CameraKeys::KEY_S);
    rig.Send(CQInput::KEY_UP, CameraKeys::KEY_A);
    // With S released, W counts again without a new press: the direction follows the keys still
    // held, not the last one pressed.
    EXPECT_EQ(view.GetDirectionX(), 0);
    EXPECT_EQ(view.GetDirectionY(), 1);
    // A drag looks around; moving ends the manual look once the drag is over.
    rig.Send(CQInput::MOUSE_MBD, 0);
    EXPECT_TRUE(view.IsManualLook());
    rig.Send(CQInput::MOUSE_MBU, 0);
    // The drag is over at this point, so pressing a movement key ends the manual look.
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_D);
    EXPECT_FALSE(view.IsManualLook());
    view.SetDefaults();
    // W was never released, so SetDefaults must forget the held keys as well.
    EXPECT_EQ(view.GetDirectionY(), 0);
}

TEST(CameraOperatorsTest, ThirdPersonDragTurns20DegreesPer50PixelsAndAVanishedObjectIsForgotten)
{
    // The unit hangs below a root because the view notices when its node has lost its parent; the
    // last part of the test detaches it.
    RefPtr<NiNode> spRoot = new NiNode;
    RefPtr<NiNode> spUnit = new NiNode;
    spRoot->AttachChild(spUnit);
    spRoot->Update(0.0f);
    OperatorRig rig(ICameraController::OPERATOR_FOLLOW);
    CFollowCameraOperator& view = *static_cast<CFollowCameraOperator*>(rig.controller.GetActiveOperatorObject());
    view.SetFollowedNode(spUnit);
    // Built by hand because this view reckons the drag from the cursor's position, which the rig's
    // Send does not fill in.
    CQInput::CEvent kDown(&CQInput::MOUSE_MBD);
    kDown.m_iX = 100;
    kDown.m_iY = 100;
    rig.controller.HandleInput(&kDown);
    CQInput::CEvent kMove(&CQInput::MOUSE_MOVE);
    kMove.m_iX = 150;
    kMove.m_iY = 75;
    rig.controller.HandleInput(&kMove);
    rig.Step(0.1f);
    // 50 pixels to the right at 20 degrees per 50 pixels turn the view by -20.
    EXPECT_FLOAT_EQ(view.GetYaw(), -20.0f);
    EXPECT_FLOAT_EQ(view.GetPitch(), 20.0f);
    // While dragging the speeds are 0: the camera follows at once.
    EXPECT_FLOAT_EQ(rig.controller.GetCurrentState().m_fYaw, -20.0f);

    // The test still holds a reference, so the node itself lives on. Being out of the scene has to
    // be enough for the view to let go of it.
    spRoot->DetachChild(spUnit);
    const unsigned uChanges = rig.controller.GetChangeCount();
    rig.Step(0.1f);
    EXPECT_EQ(view.GetFollowedNode(), nullptr);
    // An update that finds the object gone passes no new state on, so the camera stays where it
    // was.
    EXPECT_EQ(rig.controller.GetChangeCount(), uChanges);
}

// Not dragging, the third-person view stays behind the object: its facing is
// the negated second column of the node's rotation.
TEST(CameraOperatorsTest, ThirdPersonYawFollowsTheObjectsFacing)
{
    RefPtr<NiNode> spRoot = new NiNode;
    RefPtr<NiNode> spUnit = new NiNode;
    spRoot->AttachChild(spUnit);
    OperatorRig rig(ICameraController::OPERATOR_FOLLOW);
    CFollowCameraOperator& view = *static_cast<CFollowCameraOperator*>(rig.controller.GetActiveOperatorObject());
    view.SetFollowedNode(spUnit);
    // Makes the diagonal facing a unit vector, so the columns built from it below form a rotation.
    const float h = std::sqrt(0.5f);
    // Yaw 0 looks along +y and grows to the left: -x is 90 degrees, +x is -90.
    const struct
    {
        Point3 kFacing;
        float fYaw;
    } aFacings[] = {{{0.0f, 1.0f, 0.0f}, 0.0f},  {{1.0f, 0.0f, 0.0f}, -90.0f}, {{-1.0f, 0.0f, 0.0f}, 90.0f},
                    {{0.0f, -1.0f, 0.0f}, 180.0f}, {{h, h, 0.0f}, -45.0f}};
    for (const auto& f : aFacings) {
        Matrix3 kRotate;
        // The second column is the negated facing, and the first is chosen at right angles to it
        // so that the three columns make a right-handed rotation.
        kRotate.SetColumns(Point3(-f.kFacing.y, f.kFacing.x, 0.0f), -f.kFacing, Point3(0.0f, 0.0f, 1.0f));
        spUnit->SetRotate(kRotate);
        // Carries the new rotation into the world transforms before the view reads it.
        spRoot->Update(0.0f);
        rig.Step(0.1f);
        EXPECT_NEAR(view.GetYaw(), f.fYaw, 1e-3f) << f.kFacing.x << "," << f.kFacing.y;
    }
    // A drag takes over; the manual look stays after it until the unit moves.
    rig.Send(CQInput::MOUSE_MBD, 0);
    rig.Send(CQInput::MOUSE_MBU, 0);
    // The identity's second column is +y, so the unit now faces -y, which would be yaw 180. The
    // manual look keeps the last yaw, -45, until W is pressed.
    spUnit->SetRotate(Matrix3::IDENTITY);
    spRoot->Update(0.0f);
    rig.Step(0.1f);
    EXPECT_NEAR(view.GetYaw(), -45.0f, 1e-3f);
    rig.Send(CQInput::KEY_DOWN, CameraKeys::KEY_W);
    rig.Step(0.1f);
    EXPECT_NEAR(view.GetYaw(), 180.0f, 1e-3f);
}

TEST(CameraOperatorsTest, MetaViewWheelTiltsWithControlAndMovesWithAltAtLeast100Away)
{
    OperatorRig rig(ICameraController::OPERATOR_META);
    CMetaCameraOperator& view = *static_cast<CMetaCameraOperator*>(rig.controller.GetActiveOperatorObject());
    rig.Wheel(2, CQInput::FLAG_CONTROL);
    EXPECT_EQ(view.GetMetaPitch(), 35.0f);
    // With Shift held as well, Control still sends the wheel to the pitch, and a notch up raises
    // it.
    rig.Wheel(-1, CQInput::FLAG_CONTROL | CQInput::FLAG_SHIFT);
    EXPECT_EQ(view.GetMetaPitch(), 45.0f);
    rig.Wheel(1, CQInput::FLAG_ALT);
    EXPECT_EQ(view.GetDistance(), 2600.0f);
    // Wheel up comes nearer here, the opposite of the in-game view. Three notches from 2,600 run
    // into the limit of 100.
    rig.Wheel(-3, CQInput::FLAG_ALT | CQInput::FLAG_SHIFT);
    EXPECT_EQ(view.GetDistance(), 100.0f);
    // Without a modifier the wheel does nothing here.
    rig.Wheel(1);
    EXPECT_EQ(view.GetDistance(), 100.0f);
    EXPECT_EQ(view.GetMetaPitch(), 45.0f);
}

TEST(CameraOperatorsTest, FirstPersonFliesAlongTheGroundAndTheCursorTurnsRightAndDown)
{
    // A real camera this time, since the checks read its position and rotation. The test therefore
    // builds its own controller instead of using OperatorRig.
    RefPtr<NiCamera> spCamera = new NiCamera;
    CCameraController controller(spCamera);
    controller.AddMainOperators();
    controller.SetActive(true);
    controller.SetOperator(ICameraController::OPERATOR_FPS);
    CFPCameraOperator& view = *static_cast<CFPCameraOperator*>(controller.GetActiveOperatorObject());
    // Looking north and 30 degrees down; forward stays on the ground plane.
    const float fDown = float(std::sin(30.0 * M_PI / 180.0));
    const float fAcross = float(std::cos(30.0 * M_PI / 180.0));
    // The direction passed in points backwards from the view. Its negative, (0, 0.866, -0.5), is
    // north and 30 degrees down.
    view.SetPositionAndDirection(Point3(0.0f, 0.0f, 1000.0f), Point3(0.0f, -fAcross, fDown));
    // Sets the starting time, so that the update at 10.1 counts as a step of 0.1 seconds.
    controller.Update(10.0f);
    auto send = [&](const uint32_t& uId, int iKey, int iX = 0, int iY = 0) {
        CQInput::CEvent kEvent(&uId, iKey);
        kEvent.m_iX = iX;
        kEvent.m_iY = iY;
        controller.HandleInput(&kEvent);
    };
    send(CQInput::KEY_DOWN, CameraKeys::KEY_W);
    controller.Update(10.1f);
    // 2,500 units a second for 0.1 seconds. The full 250 go along the ground; following the view
    // would give only about 217 and lose height.
    EXPECT_NEAR(spCamera->GetTranslate().y, 250.0f, 1e-2f);
    EXPECT_NEAR(spCamera->GetTranslate().z, 1000.0f, 1e-3f);
    // Released so that the next update shows the wheel's movement alone.
    send(CQInput::KEY_UP, CameraKeys::KEY_W);
    // One wheel notch up: 500 back along the view.
    send(CQInput::MOUSE_WHEEL_UP, 0);
    controller.Update(10.2f);
    // The wheel does follow the tilted view: 500 backwards is 433 to the south and 250 up, giving
    // y about -183 and z 1,250.
    EXPECT_NEAR(spCamera->GetTranslate().y, 250.0f - 500.0f * fAcross, 1e-2f);
    EXPECT_NEAR(spCamera->GetTranslate().z, 1000.0f + 500.0f * fDown, 1e-2f);

    view.SetPositionAndDirection(Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, -1.0f, 0.0f));
    // 50 pixels right and down: 20 degrees right, then 20 down.
    send(CQInput::MOUSE_MBD, 0, 100, 100);
    send(CQInput::MOUSE_MOVE, 0, 150, 150);
    controller.Update(10.3f);
    // The camera looks along the first column of its rotation.
    const Point3 kView = spCamera->GetRotate().GetColumn(0);
    EXPECT_NEAR(kView.x, 0.3213938f, 1e-5f);  // sin 20 cos 20
    EXPECT_NEAR(kView.y, 0.8830222f, 1e-5f);  // cos 20 cos 20
    EXPECT_NEAR(kView.z, -0.3420201f, 1e-5f); // -sin 20
    send(CQInput::MOUSE_MBU, 0);

    // Its own lock stops the keys; the strategy views' lock does not.
    static_cast<CDefaultCameraOperator&>(view).SetInputLocked(true);
    // The first-person view has a SetInputLocked of its own, and the cast above is what reaches
    // the one of the strategy views. At this point both locks are set.
    view.SetInputLocked(true);
    send(CQInput::KEY_DOWN, CameraKeys::KEY_R);
    const Point3 kBefore = spCamera->GetTranslate();
    controller.Update(11.0f);
    EXPECT_EQ(spCamera->GetTranslate(), kBefore);
    // Only its own lock is lifted. The other stays on, so the movement below shows that it has no
    // effect on this view.
    view.SetInputLocked(false);
    // Pressed again, because the press made under the lock was ignored. R lifts the camera at
    // 2,500 units a second, 250 in 0.1 seconds.
    send(CQInput::KEY_DOWN, CameraKeys::KEY_R);
    controller.Update(11.1f);
    EXPECT_NEAR(spCamera->GetTranslate().z, kBefore.z + 250.0f, 1e-2f);
}
