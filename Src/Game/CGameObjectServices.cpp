/*
 * Converts a logic position to a scene point and starts a camera shake there.
 */
#include "Src/Game/CGameObjectServices.h"

#include "Src/Common/LogicToScene.h"
#include "Src/Game/CameraShake.h"

void CGameObjectServices::ShakeCamera(const Vec3& kAt)
{
    CCameraShake::Create(ScenePoint(kAt));
}
