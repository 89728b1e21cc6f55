// The camera controller: operator registration, switching and the cycle,
// the moves towards the operator's view, the look rotation, and the views
// the map start uses (the strategy view's bounds, the in-game view over a
// start position).
#include "Src/Game/Camera/CameraController.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Src/Game/Camera/CameraOperators.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQEvent.h"
#include "library/shell/CQInput.h"
#include "tests/scene/TestController.h"

namespace
{
// Runs the controller with hand-picked times and reads the outcome from its states, its change
// count or the camera it moves. Update takes an absolute time, so the step is the difference from
// the call before. ScriptedOperator supplies a desired state and speeds chosen by the test,
// StepModifier alters the eye after that, and ChangeCounter listens for the announced changes. A
// controller moves something only when it is active and has an active operator, which
// ActivateScripted arranges. The class record and the operator refer to each other, so the factory
// is declared first and defined after the class.
CQObject* CreateScriptedOperator();
// A class record of the test's own, outside the registry.
TClassRecord s_ScriptedRecord = {"ScriptedOperator", &CreateScriptedOperator,
                                 &CCameraController::COperator::s_ClassRecord, 0, 0, nullptr};

// An operator whose desired state the test sets; it counts activations.
class ScriptedOperator : public CCameraController::COperator
{
public:
    // Answers the same record the tests pass to AddOperator and SetActiveOperator, since operators
    // are looked up by it.
    const TClassRecord* GetClass() const override { return &s_ScriptedRecord; }
    // Copies the scripted values and ignores the time; the eye is left out because ComputeEye
    // derives it from these parts.
    bool Update(float, TCameraState& kState) override
    {
        kState.m_kTarget = m_kTarget;
        kState.m_fPitch = m_fPitch;
        kState.m_fYaw = m_fYaw;
        kState.m_fDistance = m_fDistance;
        return true;
    }
    // Units per second for the target, degrees per second for the angles. A speed of 0 means the
    // part arrives at once, which is the default here.
    void GetSpeeds(float& fMove, float& fPitch, float& fYaw) override
    {
        fMove = m_afSpeeds[0];
        fPitch = m_afSpeeds[1];
        fYaw = m_afSpeeds[2];
    }
    // Puts the eye straight back along -Y and ignores pitch and yaw, so expected eyes need no
    // trigonometry: target (100, 0, 0) at distance 50 gives (100, -50, 0). Distance 0 puts the eye
    // on the target.
    void ComputeEye(const TCameraState& kState, Point3& kEye) override
    {
        kEye = kState.m_kTarget + Point3(0.0f, -kState.m_fDistance, 0.0f);
    }
    void Activate(bool bActive) override { bActive ? ++m_iOn : ++m_iOff; }
    bool HandleInput(CQEvent* pEvent) override
    {
        // Keeps the id and not the pointer, because the events the tests deliver live on the
        // stack.
        m_vecInput.push_back(pEvent->GetId());
        return false;
    }
    void SetDefaults() override {}

    // Target, pitch, yaw and distance start out as the controller's own initial values, so a part
    // the test leaves alone has no way to go.
    Point3 m_kTarget {0.0f, 0.0f, 0.0f};
    float m_fPitch = 70.0f;
    float m_fYaw = 0.0f;
    float m_fDistance = 6000.0f;
    // In the order move, pitch, yaw.
    float m_afSpeeds[3] = {0.0f, 0.0f, 0.0f};
    int m_iOn = 0;
    int m_iOff = 0;
    std::vector<uint32_t> m_vecInput;
};

// Adds its offset to the eye, or (when scaling) multiplies the eye's x;
// deletes itself at its apply when asked.
class StepModifier : public CCameraController::CModifier
{
public:
    // Registers itself, so a bare new is enough in the tests: the controller deletes it at its own
    // end unless it has deleted itself before. The counter belongs to the test and must be valid
    // at each Apply.
    StepModifier(CCameraController* pController, float fAdd, float fScale, bool bDeleteSelf, int* pApplied)
        : CModifier(pController), m_fAdd(fAdd), m_fScale(fScale), m_bDeleteSelf(bDeleteSelf), m_pApplied(pApplied)
    {
        pController->AddModifier(this);
    }
    bool Apply(float, Point3& kEye, Matrix3& kRotation) override
    {
        // Counted before the possible delete, since the member pointer is gone afterwards.
        ++*m_pApplied;
        // Overwrites the rotation on each call, so a test can tell whether the controller uses or
        // discards what a modifier writes there.
        kRotation = Matrix3::IDENTITY;
        if (m_bDeleteSelf) {
            // No member may be touched after this, hence the immediate return.
            delete this;
            return false;
        }
        // Scales first, then adds; the order matters when both are set.
        kEye.x = kEye.x * m_fScale + m_fAdd;
        return true;
    }

private:
    float m_fAdd, m_fScale;
    bool m_bDeleteSelf;
    int* m_pApplied;
};

// Counts the announced camera changes. It lives on the test's stack, so it has to be removed from
// the manager before the test ends.
class ChangeCounter : public CQEventHandler
{
public:
    bool OnEvent(CQEvent* pEvent) override
    {
        if (pEvent->GetId() == CCameraController::CAMERA_CHANGED)
            ++m_iCount;
        return true;
    }
    int m_iCount = 0;
};

// Adds, activates and selects, in that order, because a class that is not held cannot be selected.
// The cast holds because the record's factory makes nothing but a ScriptedOperator. No operator
// was active before, so no transition starts and the first Update already follows the scripted
// values.
ScriptedOperator* ActivateScripted(CCameraController& controller)
{
    controller.AddOperator(&s_ScriptedRecord, nullptr);
    controller.SetActive(true);
    controller.SetActiveOperator(&s_ScriptedRecord);
    return static_cast<ScriptedOperator*>(controller.GetActiveOperatorObject());
}

CQObject* CreateScriptedOperator()
{
    return new ScriptedOperator;
}

// Checks the components one by one, so a failure names the axis; a tolerance of 0 demands exact
// values.
void ExpectNear(const Point3& kGot, const Point3& kWant, float fTolerance)
{
    EXPECT_NEAR(kGot.x, kWant.x, fTolerance);
    EXPECT_NEAR(kGot.y, kWant.y, fTolerance);
    EXPECT_NEAR(kGot.z, kWant.z, fTolerance);
}
}  // namespace

TEST(CameraControllerTest, OperatorsAreHeldOncePerClassAndSwitchedByClass)
{
    CCameraController controller(nullptr);
    controller.AddMainOperators();
    // Adding a class that is already held neither replaces nor renames it, so the name stays
    // "play".
    controller.AddOperator(&CPlayCameraOperator::s_ClassRecord, "second");
    EXPECT_STREQ(controller.GetOperator(&CPlayCameraOperator::s_ClassRecord)->GetName(), "play");
    // Exactly the class: the in-game view derives from the strategy view.
    EXPECT_NE(controller.GetOperator(&CDefaultCameraOperator::s_ClassRecord),
              controller.GetOperator(&CPlayCameraOperator::s_ClassRecord));
    EXPECT_EQ(controller.GetOperator(&CFollowCameraOperator::s_ClassRecord), nullptr);

    // Adding operators selects none of them.
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_NONE);
    EXPECT_EQ(controller.GetActiveOperatorName(), nullptr);
    EXPECT_TRUE(controller.SetActiveOperator(&CPlayCameraOperator::s_ClassRecord));
    // There was no view to move from, so the first switch starts no transition; the later one from
    // play to fps does.
    EXPECT_FALSE(controller.IsInTransition());
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_PLAY);
    EXPECT_STREQ(controller.GetActiveOperatorName(), "play");

    // The active class again: no transition. A class not held: refused,
    // the old one stays.
    EXPECT_TRUE(controller.SetActiveOperator(&CPlayCameraOperator::s_ClassRecord));
    EXPECT_FALSE(controller.IsInTransition());
    EXPECT_FALSE(controller.SetActiveOperator(&CFollowCameraOperator::s_ClassRecord));
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_PLAY);

    controller.SetOperator(ICameraController::OPERATOR_FPS);
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_FPS);
    EXPECT_TRUE(controller.IsInTransition());
    // Asking by number follows the same rule as asking by class: a refused request leaves the
    // active operator in place.
    controller.SetOperator(ICameraController::OPERATOR_GALAXY);
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_FPS);
}

TEST(CameraControllerTest, SwitchingTellsTheOldOperatorEvenWhenTheNewClassIsMissing)
{
    CCameraController controller(nullptr);
    controller.AddOperator(&s_ScriptedRecord, "scripted");
    ASSERT_TRUE(controller.SetActiveOperator(&s_ScriptedRecord));
    ScriptedOperator* pScripted = static_cast<ScriptedOperator*>(controller.GetActiveOperatorObject());
    EXPECT_EQ(pScripted->m_iOn, 1);
    EXPECT_FALSE(controller.SetActiveOperator(&CPlayCameraOperator::s_ClassRecord));
    // The old operator gets its Activate(false) although the switch was refused and it remains the
    // active object.
    EXPECT_EQ(pScripted->m_iOff, 1);
    EXPECT_EQ(controller.GetActiveOperatorObject(), pScripted);
}

TEST(CameraControllerTest, CycleMatchesNamesExactlyAndWrapsToItsFirst)
{
    CCameraController controller(nullptr);
    controller.AddMainOperators();
    // An empty cycle selects nothing.
    controller.CycleOperator();
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_NONE);

    // Names in the wrong case are taken into the cycle but match no operator, so cycling still
    // does nothing.
    controller.AddToCycle("PLAY");
    controller.AddToCycle("Free");
    controller.CycleOperator();
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_NONE);

    controller.AddToCycle("play");
    // An unknown name is passed over: the cycle goes from play straight to free, and wrapping from
    // free skips "PLAY" and "Free" to reach play again.
    controller.AddToCycle("nosuch");
    controller.AddToCycle("free");
    controller.CycleOperator();
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_PLAY);
    controller.CycleOperator();
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_FREE);
    controller.CycleOperator();
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_PLAY);
    // An active operator outside the cycle goes to the cycle's first.
    controller.SetOperator(ICameraController::OPERATOR_META);
    controller.CycleOperator();
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_PLAY);
    // With the cycle empty again, the active operator stays rather than being reset.
    controller.ClearCycle();
    controller.CycleOperator();
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_PLAY);
}

TEST(CameraControllerTest, AnglesWrapAndTurnTheShorterWay)
{
    struct TCase
    {
        // The result lies above -180 and up to 180 inclusive, so both -180 and 180 give 180. 190 -
        // 360 = -170, -540 + 720 = 180 and 725 - 720 = 5.
        float fIn, fOut;
    } const aWraps[] = {{180.0f, 180.0f}, {-180.0f, 180.0f}, {190.0f, -170.0f}, {-540.0f, 180.0f}, {725.0f, 5.0f}};
    for (const TCase& c : aWraps)
        EXPECT_FLOAT_EQ(CCameraController::WrapDegrees(c.fIn), c.fOut) << c.fIn;

    // From -179 to 179 is 2 degrees through 180.
    EXPECT_FLOAT_EQ(CCameraController::ApproachDegrees(-179.0f, 179.0f, 1.0f), 180.0f);
    // The step of 5 is larger than the 2 degrees left, so it stops at 179 instead of running on to
    // 176.
    EXPECT_FLOAT_EQ(CCameraController::ApproachDegrees(-179.0f, 179.0f, 5.0f), 179.0f);
    EXPECT_FLOAT_EQ(CCameraController::ApproachDegrees(10.0f, 40.0f, 12.0f), 22.0f);
    EXPECT_FLOAT_EQ(CCameraController::ApproachDegrees(40.0f, 10.0f, 12.0f), 28.0f);
}

TEST(CameraControllerTest, PartsArriveTogetherAndTheYawDeltaIsThePlainDifference)
{
    CCameraController controller(nullptr);
    controller.AddOperator(&s_ScriptedRecord, nullptr);
    controller.SetActive(true);
    ASSERT_TRUE(controller.SetActiveOperator(&s_ScriptedRecord));
    ScriptedOperator* pOp = static_cast<ScriptedOperator*>(controller.GetActiveOperatorObject());

    // Speeds 1000 units/s and 10 degrees/s; target 1000 away (1 s), pitch
    // 70 -> 50 (2 s): over 1 s each part does half its way.
    pOp->m_afSpeeds[0] = 1000.0f;
    pOp->m_afSpeeds[1] = 10.0f;
    pOp->m_afSpeeds[2] = 10.0f;
    pOp->m_kTarget = Point3(1000.0f, 0.0f, 0.0f);
    pOp->m_fPitch = 50.0f;
    // Sets the time base, so the next call is one step of exactly 1 s.
    controller.Update(0.0f);
    controller.Update(1.0f);
    ExpectNear(controller.GetCurrentState().m_kTarget, Point3(500.0f, 0.0f, 0.0f), 1e-3f);
    EXPECT_NEAR(controller.GetCurrentState().m_fPitch, 60.0f, 1e-4f);

    // Yaw -179 -> 179 at 10 degrees/s: the times take the plain 358
    // (35.8 s), so the pitch (10 degrees, 1 s alone) is slowed to arrive
    // with it, while the yaw turns the 2 degrees through 180 at once.
    TCameraState kStart = controller.GetCurrentState();
    // The target is put where the camera already looks, so that only the angles take part in the
    // second case.
    pOp->m_kTarget = kStart.m_kTarget;
    pOp->m_fYaw = -179.0f;
    // Zero speeds let the next Update jump to the starting angles, yaw -179 and pitch 50.
    pOp->m_afSpeeds[0] = pOp->m_afSpeeds[1] = pOp->m_afSpeeds[2] = 0.0f;
    controller.Update(2.0f);
    ASSERT_FLOAT_EQ(controller.GetCurrentState().m_fYaw, -179.0f);
    ASSERT_FLOAT_EQ(controller.GetCurrentState().m_fPitch, 50.0f);
    // The move speed stays 0, as the target has nowhere to go.
    pOp->m_afSpeeds[1] = pOp->m_afSpeeds[2] = 10.0f;
    pOp->m_fYaw = 179.0f;
    pOp->m_fPitch = 60.0f;
    controller.Update(3.0f);
    // One step may turn 10 degrees, more than the 2 left on the shorter way, so the yaw is there
    // after a single second.
    EXPECT_NEAR(controller.GetCurrentState().m_fYaw, 179.0f, 1e-4f);
    // The pitch does 1 s out of 35.8 s of its 10 degrees, about 0.28.
    EXPECT_NEAR(controller.GetCurrentState().m_fPitch, 50.0f + 10.0f / 35.8f, 1e-4f);
    // One change for each of the Updates at 0, 1, 2 and 3, the first one included.
    EXPECT_EQ(controller.GetChangeCount(), 4u);
}

TEST(CameraControllerTest, InactiveOrWithoutOperatorNothingMoves)
{
    RefPtr<NiCamera> spCamera = new NiCamera;
    // A position no view would produce, so any write to the camera shows.
    spCamera->SetTranslate(Point3(1.0f, 2.0f, 3.0f));
    CCameraController controller(spCamera);
    controller.AddMainOperators();
    controller.SetActive(true);
    // Active but without an operator: the camera stays put.
    controller.Update(1.0f);
    EXPECT_EQ(spCamera->GetTranslate(), Point3(1.0f, 2.0f, 3.0f));
    controller.SetOperator(ICameraController::OPERATOR_PLAY);
    controller.SetEdgeScroll(1.0f, 1.0f);
    controller.SetActive(false);
    // Deactivating also clears the edge scroll, so a scroll cannot resume by itself on the next
    // activation.
    EXPECT_EQ(controller.GetEdgeScrollX(), 0.0f);
    controller.Update(2.0f);
    EXPECT_EQ(spCamera->GetTranslate(), Point3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(controller.GetChangeCount(), 0u);
}

TEST(CameraControllerTest, LookRotationColumnsAreViewUpRightAndAnEyeAtTheTargetHasNone)
{
    Matrix3 kRotation;
    // Eye 3 back (−Y) and 4 up from the target: view (0, 0.6, −0.8).
    ASSERT_TRUE(CCameraController::LookRotation(Point3(0.0f, -3.0f, 4.0f), Point3(0.0f, 0.0f, 0.0f), 53.0f, kRotation));
    // The way from eye to target is (0, 3, -4), of length 5, which gives (0, 0.6, -0.8). The
    // columns are view, up and right, and up is right crossed with view.
    ExpectNear(kRotation.GetColumn(0), Point3(0.0f, 0.6f, -0.8f), 1e-6f);
    ExpectNear(kRotation.GetColumn(1), Point3(0.0f, 0.8f, 0.6f), 1e-6f);
    ExpectNear(kRotation.GetColumn(2), Point3(1.0f, 0.0f, 0.0f), 1e-6f);
    // Eye and target coincide, so there is no direction to normalise; the caller must check the
    // result before using the matrix.
    EXPECT_FALSE(CCameraController::LookRotation(Point3(5.0f, 5.0f, 5.0f), Point3(5.0f, 5.0f, 5.0f), 0.0f, kRotation));
    // Straight down: no right axis.
    EXPECT_FALSE(CCameraController::LookRotation(Point3(0.0f, 0.0f, 9.0f), Point3(0.0f, 0.0f, 0.0f), 90.0f, kRotation));
}

TEST(CameraControllerTest, StrategyViewStartsAtTheMapsMiddleAndStaysInsideIt)
{
    CCameraController controller(nullptr);
    controller.SetMapExtent(10000.0f, 8000.0f);
    controller.AddMainOperators();
    controller.SetActive(true);
    controller.SetOperator(ICameraController::OPERATOR_DEFAULT);
    controller.Reset();
    // Half of 10000 by 8000, available right after Reset without an Update. The bounds hold for
    // the target and not for the eye, which lies at y -2000 below.
    ExpectNear(controller.GetCurrentState().m_kTarget, Point3(5000.0f, 4000.0f, 0.0f), 0.0f);
    // Eye: horizontal distance 6000 behind, 6000 x tan 55 high.
    ExpectNear(controller.GetCurrentState().m_kEye, Point3(5000.0f, -2000.0f, 6000.0f * std::tan(55.0f * M_PI / 180.0)),
               0.05f);
    // Ten seconds of scrolling right and up at 5,000 units a second.
    controller.SetEdgeScroll(1.0f, 1.0f);
    // 50,000 units on each axis against the 5,000 and 4,000 left, so the result is the bound
    // itself.
    controller.Update(10.0f);
    ExpectNear(controller.GetCurrentState().m_kTarget, Point3(10000.0f, 8000.0f, 0.0f), 0.0f);
}

TEST(CameraControllerTest, InGameViewLooksAtItsPointFrom4500At40Degrees)
{
    RefPtr<NiNode> spRoot = new NiNode;
    RefPtr<NiCamera> spCamera = new NiCamera;
    // The camera hangs under a root so that its world position and direction come from an update
    // of the scene.
    spRoot->AttachChild(spCamera);
    CCameraController controller(spCamera);
    controller.SetMapExtent(10000.0f, 8000.0f);
    controller.AddMainOperators();
    controller.SetActive(true);
    controller.SetOperator(ICameraController::OPERATOR_PLAY);
    controller.Reset();

    struct TCase
    {
        float fRotation;
        Point3 kEyeOffset;  // 4500 x (cos 40 sin yaw, -cos 40 cos yaw, sin 40)
        Point3 kView;       // (-cos 40 sin yaw, cos 40 cos yaw, -sin 40)
    } const aCases[] = {
        {0.0f, Point3(0.0f, -3447.200f, 2892.544f), Point3(0.0f, 0.7660444f, -0.6427876f)},
        {90.0f, Point3(3447.200f, 0.0f, 2892.544f), Point3(-0.7660444f, 0.0f, -0.6427876f)},
        {180.0f, Point3(0.0f, 3447.200f, 2892.544f), Point3(0.0f, -0.7660444f, -0.6427876f)},
    };
    // Off the map's middle, so a Move that did nothing would show. At rotation 0 the expected eye
    // is (3000, 2000 - 3447.2, 2892.544).
    const Point3 kStart(3000.0f, 2000.0f, 0.0f);
    float fTime = 1.0f;
    for (const TCase& c : aCases) {
        controller.Move(kStart);
        controller.Rotate(c.fRotation);
        // Each case gets a later time than the one before, the first being 2, because an update at
        // an unchanged time does nothing.
        controller.Update(fTime += 1.0f);
        // The controller sets the camera's local transform; this brings the world values read
        // below up to date.
        spRoot->Update(0.0f);
        ExpectNear(spCamera->GetWorldTranslate(), kStart + c.kEyeOffset, 0.05f);
        ExpectNear(spCamera->GetWorldDirection(), c.kView, 1e-5f);
    }
    // A later reset brings back the map's middle.
    controller.Reset();
    ExpectNear(controller.GetCurrentState().m_kTarget, Point3(5000.0f, 4000.0f, 0.0f), 0.0f);
}

TEST(CameraControllerTest, FollowViewTracksItsNodeAndForgetsItWhenItLeavesTheScene)
{
    RefPtr<NiNode> spRoot = new NiNode;
    RefPtr<NiNode> spUnit = new NiNode;
    spRoot->AttachChild(spUnit);
    spUnit->SetTranslate(Point3(100.0f, 200.0f, 0.0f));
    spRoot->Update(0.0f);

    CCameraController controller(nullptr);
    controller.AddOperator(&CFollowCameraOperator::s_ClassRecord, nullptr);
    controller.AddOperator(&CPlayCameraOperator::s_ClassRecord, nullptr);
    controller.SetActive(true);
    // Another view is made active first, to show that the follow view takes over by itself.
    controller.SetActiveOperator(&CPlayCameraOperator::s_ClassRecord);
    CFollowCameraOperator* pFollow =
        static_cast<CFollowCameraOperator*>(controller.GetOperator(&CFollowCameraOperator::s_ClassRecord));
    // Giving the operator a node also makes it the controller's active one; no SetActiveOperator
    // call is needed.
    pFollow->SetFollowedNode(spUnit);
    EXPECT_EQ(controller.GetActiveOperatorObject(), pFollow);
    controller.Reset();
    // The view aims at the centre of the node's bound and not at its origin, so the difference is
    // carried into the expected target.
    const Point3 kOffset = spUnit->GetWorldBound().m_kCenter - spUnit->GetWorldTranslate();
    // The unit moves 300 along x; within a second (10,000 units a second)
    // the view has followed it.
    spUnit->SetTranslate(Point3(400.0f, 200.0f, 0.0f));
    spRoot->Update(0.0f);
    controller.Update(0.0f);
    controller.Update(1.0f);
    ExpectNear(controller.GetCurrentState().m_kTarget, Point3(400.0f, 200.0f, 0.0f) + kOffset, 1e-3f);
    EXPECT_EQ(controller.GetActiveOperator(), ICameraController::OPERATOR_FOLLOW);
    // The node stays alive through spUnit; leaving the scene, not being deleted, is what makes the
    // operator drop it.
    spRoot->DetachChild(spUnit);
    // Taken before the Update, to show that losing the node neither moves the view nor counts as a
    // change.
    const unsigned uChanges = controller.GetChangeCount();
    controller.Update(2.0f);
    EXPECT_EQ(pFollow->GetFollowedNode(), nullptr);
    EXPECT_EQ(controller.GetChangeCount(), uChanges);
}

TEST(CameraControllerTest, InitialStateLooksDownAt70DegreesFrom6000Away)
{
    // No operator and no Reset: these values come from the constructor alone.
    CCameraController controller(nullptr);
    // 6000 cos 70 = 2052.121, 6000 sin 70 = 5638.156.
    ExpectNear(controller.GetCurrentState().m_kEye, Point3(0.0f, -2052.121f, 5638.156f), 0.002f);
    EXPECT_EQ(controller.GetCurrentState().m_fPitch, 70.0f);
    EXPECT_EQ(controller.GetCurrentState().m_fDistance, 6000.0f);
    // Desired and current state start out equal, so there is nothing to move towards before an
    // operator gives a view.
    ExpectNear(controller.GetDesiredState().m_kEye, controller.GetCurrentState().m_kEye, 0.0f);
}

TEST(CameraControllerTest, ZeroSpeedsFollowAtOnceAndATargetWithinOneStepSnapsExactly)
{
    CCameraController controller(nullptr);
    ScriptedOperator* pOp = ActivateScripted(controller);
    pOp->m_kTarget = Point3(1234.5f, -77.25f, 3.0f);
    pOp->m_fPitch = 45.0f;
    pOp->m_fYaw = -120.0f;
    pOp->m_fDistance = 800.0f;
    controller.Update(0.01f);
    // A reference into the controller, so it shows the result of the second Update below as well.
    const TCameraState& kNow = controller.GetCurrentState();
    EXPECT_EQ(kNow.m_kTarget, Point3(1234.5f, -77.25f, 3.0f));
    EXPECT_EQ(kNow.m_fPitch, 45.0f);
    EXPECT_EQ(kNow.m_fYaw, -120.0f);
    EXPECT_EQ(kNow.m_fDistance, 800.0f);

    // 1000 units a second over 1 s: a target 0.3 away arrives exactly
    // (no rounding of a partial step), with the distance that takes 1 s too.
    pOp->m_afSpeeds[0] = 1000.0f;
    // The differences 0.2, 0.2 and 0.1 make a way of 0.3 units, far less than the 1000 one step
    // covers.
    pOp->m_kTarget = Point3(1234.7f, -77.05f, 3.1f);
    // 1000 units further at 1000 a second takes the whole step from 0.01 to 1.01, so this is the
    // slowest part and the others arrive with it.
    pOp->m_fDistance = 1800.0f;
    controller.Update(1.01f);
    EXPECT_EQ(kNow.m_kTarget, Point3(1234.7f, -77.05f, 3.1f));
    EXPECT_EQ(kNow.m_fDistance, 1800.0f);
}

TEST(CameraControllerTest, AnEyeAtTheTargetKeepsTheCamerasRotation)
{
    RefPtr<NiCamera> spCamera = new NiCamera;
    Matrix3 kTurned;
    kTurned.MakeZRotation(0.5f);
    // A rotation other than identity, so both a computed rotation and the modifier's identity
    // would be noticed.
    spCamera->SetRotate(kTurned);
    CCameraController controller(spCamera);
    ScriptedOperator* pOp = ActivateScripted(controller);
    pOp->m_kTarget = Point3(10.0f, 20.0f, 30.0f);
    // The eye falls on the target, for which LookRotation yields no rotation.
    pOp->m_fDistance = 0.0f;
    // What the modifiers do to a rotation that was not produced is discarded.
    int iApplied = 0;
    // Adds 0 and scales by 1, so the eye passes unchanged and only the rotation is overwritten.
    new StepModifier(&controller, 0.0f, 1.0f, false, &iApplied);
    controller.Update(1.0f);
    // The modifiers still run when there is no rotation, because the eye is written to the camera
    // all the same.
    EXPECT_EQ(iApplied, 1);
    EXPECT_EQ(spCamera->GetTranslate(), Point3(10.0f, 20.0f, 30.0f));
    EXPECT_EQ(spCamera->GetRotate(), kTurned);
}

TEST(CameraControllerTest, ModifiersApplyInOrderAndOneDeletingItselfLeavesTheNextApplied)
{
    RefPtr<NiCamera> spCamera = new NiCamera;
    CCameraController controller(spCamera);
    ScriptedOperator* pOp = ActivateScripted(controller);
    pOp->m_kTarget = Point3(100.0f, 0.0f, 0.0f);
    int iApplied = 0;
    new StepModifier(&controller, 1.0f, 1.0f, false, &iApplied);   // x + 1
    // Its scale of 0 would turn x into 0 if it were used, but it deletes itself before it gets
    // that far.
    new StepModifier(&controller, 0.0f, 0.0f, true, &iApplied);    // gone at its first apply
    new StepModifier(&controller, 0.0f, 2.0f, false, &iApplied);   // then x 2
    ASSERT_EQ(controller.GetModifierCount(), 3u);
    controller.Update(1.0f);
    // All three ran: a removal in the middle of the pass must not make it skip the modifier after
    // the removed one.
    EXPECT_EQ(iApplied, 3);
    EXPECT_EQ(controller.GetModifierCount(), 2u);
    // (100 + 1) x 2, not 100 x 2 + 1.
    EXPECT_EQ(spCamera->GetTranslate().x, 202.0f);
    // The controller's own state is not disturbed.
    EXPECT_EQ(controller.GetCurrentState().m_kEye.x, 100.0f);
    // The two that remain are deleted with the controller (the leak check sees it).
}

TEST(CameraControllerTest, InputGoesToTheActiveOperatorAndChangesAreDeliveredAtOnce)
{
    CQEventManager* pManager = new CQEventManager;
    // The test holds its own reference, so the manager outlives the controller in the block below.
    pManager->AddRef();
    ChangeCounter counter;
    pManager->AddHandler(&counter, &CCameraController::CAMERA_CHANGED, 0);
    {
        CCameraController controller(nullptr);
        // Registered before an operator exists: the receiver is looked up when an event arrives,
        // not when subscribing.
        controller.RegisterInputEvents(pManager);
        CQInput::CEvent kKey(&CQInput::KEY_DOWN, 314);
        // Without an operator the event goes on.
        EXPECT_TRUE(controller.HandleInput(&kKey));
        ScriptedOperator* pOp = ActivateScripted(controller);
        CQInput::CEvent kWheel(&CQInput::MOUSE_WHEEL_UP);
        pManager->Deliver(&kKey);
        pManager->Deliver(&kWheel);
        // Just the two delivered events; the direct call above came before there was an operator.
        ASSERT_EQ(pOp->m_vecInput.size(), 2u);
        EXPECT_EQ(pOp->m_vecInput[0], CQInput::KEY_DOWN);
        EXPECT_EQ(pOp->m_vecInput[1], CQInput::MOUSE_WHEEL_UP);

        controller.Update(1.0f);
        // Already counted when Update returns, without the manager being pumped.
        EXPECT_EQ(counter.m_iCount, 1);
        // Inactive: nothing moves and nothing is announced.
        controller.SetActive(false);
        controller.Update(2.0f);
        EXPECT_EQ(counter.m_iCount, 1);
    }
    // The controller's subscriptions went with it.
    CQInput::CEvent kKey(&CQInput::KEY_DOWN, 314);
    // A subscription left behind would call into the destroyed controller here.
    pManager->Deliver(&kKey);
    // The counter is taken out before the manager is released and before it goes out of scope
    // itself.
    pManager->RemoveHandler(&counter, &CCameraController::CAMERA_CHANGED);
    pManager->Release();
}

TEST(CameraControllerTest, RunsAsATimeControllerOfItsCameraAndStopsWithTheBaseFlag)
{
    RefPtr<NiCamera> spCamera = new NiCamera;
    RefPtr<TestController> spOther = new TestController;
    // Attached first, so the camera controller has to join an existing chain, and later leave it,
    // without losing this one.
    spOther->SetTarget(spCamera);
    {
        CCameraController controller(spCamera);
        // The newest controller stands at the head of the chain.
        EXPECT_EQ(spCamera->GetControllers(), &controller);
        EXPECT_EQ(spCamera->GetControllerOfType(&TestController::ms_Type), spOther.Get());
        EXPECT_TRUE(controller.AcceptsTarget(spCamera));
        RefPtr<NiNode> spNode = new NiNode;
        EXPECT_FALSE(controller.AcceptsTarget(spNode));
        // A target that is not accepted is ignored, and the camera stays the target.
        controller.SetTarget(spNode);
        EXPECT_EQ(controller.GetTarget(), spCamera.Get());

        ScriptedOperator* pOp = ActivateScripted(controller);
        pOp->m_kTarget = Point3(100.0f, 0.0f, 0.0f);
        pOp->m_fDistance = 50.0f;
        // The camera's update runs it: the eye is 50 back (-Y) from the target.
        spCamera->Update(1.0f);
        EXPECT_EQ(spCamera->GetTranslate(), Point3(100.0f, -50.0f, 0.0f));
        EXPECT_EQ(controller.GetChangeCount(), 1u);
        // A second update of the camera at the same time changes nothing.
        spCamera->Update(1.0f);
        // Without this, a camera updated twice in a frame would announce its change twice.
        EXPECT_EQ(controller.GetChangeCount(), 1u);

        // Stopped (the movie's hold on the camera), it leaves the camera alone.
        controller.Stop();
        EXPECT_FALSE(controller.IsActive());
        pOp->m_kTarget = Point3(300.0f, 0.0f, 0.0f);
        // Time goes on while the controller is stopped; the new target has to wait.
        spCamera->Update(2.0f);
        EXPECT_EQ(spCamera->GetTranslate(), Point3(100.0f, -50.0f, 0.0f));
        EXPECT_EQ(controller.GetChangeCount(), 1u);
        // The lowest finite float, so no update time can lie before the start.
        controller.Start(-3.4028235e38f);
        spCamera->Update(3.0f);
        // The speeds are 0, so the first update after the start goes straight to the target set
        // while stopped.
        EXPECT_EQ(spCamera->GetTranslate(), Point3(300.0f, -50.0f, 0.0f));
        // The update at 2 added nothing to the count.
        EXPECT_EQ(controller.GetChangeCount(), 2u);

        // A copy of the camera keeps its other controllers and takes no
        // camera controller.
        RefPtr<NiObject> spCopy = spCamera->Clone();
        NiCamera* pkCopy = ::DynamicCast<NiCamera>(spCopy.Get());
        ASSERT_NE(pkCopy, nullptr);
        ASSERT_NE(pkCopy->GetControllers(), nullptr);
        EXPECT_NE(::DynamicCast<TestController>(pkCopy->GetControllers()), nullptr);
        // The copied chain holds the test controller and nothing after it.
        EXPECT_EQ(pkCopy->GetControllers()->GetNext(), nullptr);
        // The copied controller must drive the copy; pointing at the original would move the wrong
        // camera.
        EXPECT_EQ(pkCopy->GetControllers()->GetTarget(), pkCopy);
    }
    // Deleted by its owner, it left the camera's chain.
    EXPECT_EQ(spCamera->GetControllers(), spOther.Get());
    // The remaining controller is again the whole chain, with no link left to the destroyed one.
    EXPECT_EQ(spOther->GetNext(), nullptr);
}
