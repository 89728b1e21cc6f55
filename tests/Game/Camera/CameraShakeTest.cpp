// The camera shake: its envelope over time and distance, its end, and its
// place among the controller's modifiers.
#include "Src/Game/Camera/CameraShake.h"

#include <gtest/gtest.h>

#include "Src/Common/Models/PresentationSwitches.h"
#include "engine/scene/NiCamera.h"

namespace
{
// A controller whose camera stands at the origin.
struct ShakeRig
{
    ShakeRig()
    {
        spCamera->SetTranslate(Point3(0.0f, 0.0f, 0.0f));
        spCamera->Update(0.0f);
    }
    RefPtr<NiCamera> spCamera = new NiCamera;
    CCameraController controller {spCamera};
};

Point3 ShakenEye(CCameraShake* pShake, float fTime)
{
    Point3 kEye(0.0f, 0.0f, 0.0f);
    Matrix3 kRotation = Matrix3::IDENTITY;
    pShake->Apply(fTime, kEye, kRotation);
    EXPECT_EQ(kRotation, Matrix3::IDENTITY);
    EXPECT_EQ(kEye.x, 0.0f);
    return kEye;
}
}  // namespace

TEST(CameraShakeTest, StrengthFollowsTheSawtoothTheTimeEnvelopeAndTheSquaredDistance)
{
    struct TCase
    {
        const char* pszName;
        float fDistance;  // from the camera, along x
        float fElapsed;
        float fRise;      // the eye's z offset; y takes half of it
    } const aCases[] = {
        // sin(0.5 x 2/pi) = 0.31296, x 40 x (1 - 0.0625).
        {"half the first period, within 2000", 1500.0f, 0.0625f, 11.7361f},
        {"the same at 2000", 2000.0f, 0.0625f, 11.7361f},
        // x (1 - (3500^2 - 2000^2) / (5000^2 - 2000^2)) = x 0.607143.
        {"half the first period, 3500 away", 3500.0f, 0.0625f, 7.12549f},
        {"start of the second period", 0.0f, 0.125f, 0.0f},
        {"at creation", 0.0f, 0.0f, 0.0f},
        // phase 0.25: sin(0.159155) = 0.158484, x 40 x (1 - 0.03125).
        {"a quarter period", 0.0f, 0.03125f, 6.14126f},
        // phase 4.5 of the last half second: x 40 x 0.4375.
        {"mid tooth at 0.5625 s", 0.0f, 0.5625f, 5.47685f},
        {"at 5000 the strength is 0", 5000.0f, 0.0625f, 0.0f},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        ShakeRig rig;
        CCameraShake* pShake = new CCameraShake(&rig.controller, Point3(c.fDistance, 0.0f, 0.0f), 10.0f);
        ASSERT_TRUE(pShake->UpdateDistance());
        const Point3 kEye = ShakenEye(pShake, 10.0f + c.fElapsed);
        EXPECT_NEAR(kEye.z, c.fRise, 2e-3f);
        EXPECT_NEAR(kEye.y, 0.5f * c.fRise, 1e-3f);
        EXPECT_EQ(rig.controller.GetModifierCount(), 1u);
    }
}

TEST(CameraShakeTest, EndsBeyond5000AndAfterItsSecond)
{
    ShakeRig rig;
    CCameraShake* pFar = new CCameraShake(&rig.controller, Point3(5001.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_FALSE(pFar->UpdateDistance());
    EXPECT_EQ(rig.controller.GetModifierCount(), 0u);

    // Still applied at its last moment, gone just after.
    CCameraShake* pShake = new CCameraShake(&rig.controller, Point3(0.0f, 0.0f, 0.0f), 2.0f);
    Point3 kEye(0.0f, 0.0f, 0.0f);
    Matrix3 kRotation = Matrix3::IDENTITY;
    EXPECT_TRUE(pShake->Apply(3.0f, kEye, kRotation));
    EXPECT_EQ(rig.controller.GetModifierCount(), 1u);
    EXPECT_FALSE(pShake->Apply(3.0625f, kEye, kRotation));
    EXPECT_EQ(rig.controller.GetModifierCount(), 0u);

    // A camera that moved away ends it at its next apply.
    pShake = new CCameraShake(&rig.controller, Point3(0.0f, 0.0f, 0.0f), 2.0f);
    rig.spCamera->SetTranslate(Point3(0.0f, 6000.0f, 0.0f));
    rig.spCamera->Update(0.0f);
    EXPECT_FALSE(pShake->Apply(2.0625f, kEye, kRotation));
    EXPECT_EQ(rig.controller.GetModifierCount(), 0u);

    // Shakes still held go with the controller (the leak check sees them).
    new CCameraShake(&rig.controller, Point3(0.0f, 0.0f, 0.0f), 2.0f);
}

TEST(CameraShakeTest, ShakesOnTheControllerAddUpAndRemoveThemselvesWhenSwitchedOff)
{
    ShakeRig rig;
    rig.controller.AddMainOperators();
    rig.controller.SetActive(true);
    rig.controller.SetOperator(ICameraController::OPERATOR_FREE);
    rig.controller.Update(10.0f);
    const Point3 kPlaced = rig.spCamera->GetTranslate();
    rig.spCamera->Update(0.0f);
    // Epicentres at the camera: full strength. 11.7361 + 6.14126 in z.
    const Point3 kAt = rig.spCamera->GetWorldTranslate();
    new CCameraShake(&rig.controller, kAt, 10.0f);
    new CCameraShake(&rig.controller, kAt, 10.03125f);
    rig.controller.Update(10.0625f);
    EXPECT_EQ(rig.controller.GetModifierCount(), 2u);
    EXPECT_NEAR(rig.spCamera->GetTranslate().z - kPlaced.z, 17.8774f, 4e-3f);
    EXPECT_NEAR(rig.spCamera->GetTranslate().y - kPlaced.y, 8.9387f, 2e-3f);
    EXPECT_EQ(rig.spCamera->GetTranslate().x, kPlaced.x);

    TPresentationSwitches& switches = GetPresentationSwitches();
    switches.m_bCameraShake = false;
    rig.controller.Update(10.09375f);
    switches.m_bCameraShake = true;
    EXPECT_EQ(rig.controller.GetModifierCount(), 0u);
    EXPECT_EQ(rig.spCamera->GetTranslate(), kPlaced);
}
