// The game's main camera controller on an initialised application: input
// posted to the application's event manager reaches its active view, and a
// shake asked for by a game object lands on it.
#include <gtest/gtest.h>

#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Camera/CameraOperators.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/TFixp.h"
#include "library/shell/CQInput.h"
#include "tests/Game/App/GameAppFixture.h"

namespace
{
class CameraInputTest : public GameAppFixture
{
};
}  // namespace

TEST_F(CameraInputTest, TheMainControllerHearsTheApplicationsInputAndTakesShakes)
{
    TestGameApp& app = InitApp();
    CCameraController* pMain = dynamic_cast<CCameraController*>(app.GetCameraController());
    ASSERT_NE(pMain, nullptr);
    pMain->SetMapExtent(20000.0f, 16000.0f);
    pMain->SetOperator(ICameraController::OPERATOR_PLAY);
    pMain->Reset();
    CDefaultCameraOperator* pPlay = static_cast<CDefaultCameraOperator*>(pMain->GetActiveOperatorObject());
    ASSERT_EQ(pPlay->GetDistance(), 4500.0f);

    CQEventManager* pManager = app.GetEventManager();
    ASSERT_NE(pManager, nullptr);
    CQInput::CEvent kWheel(&CQInput::MOUSE_WHEEL_DOWN);
    pManager->Deliver(&kWheel);
    EXPECT_EQ(pPlay->GetDistance(), 3900.0f);

    // A game object's shake near the camera becomes a modifier of it.
    const Point3 kEye = pMain->GetCamera()->GetWorldTranslate();
    IGameObjectServices::Get().ShakeCamera(Vec3{FixpDetail::FromFloat(kEye.x), FixpDetail::FromFloat(kEye.y), FixpDetail::FromFloat(kEye.z)});
    EXPECT_EQ(pMain->GetModifierCount(), 1u);
    // One 6,000 away is dropped at once.
    IGameObjectServices::Get().ShakeCamera(
        Vec3{FixpDetail::FromFloat(kEye.x + 6000.0f), FixpDetail::FromFloat(kEye.y), FixpDetail::FromFloat(kEye.z)});
    EXPECT_EQ(pMain->GetModifierCount(), 1u);
}
