#pragma once
// The game's answers to what game objects ask of later subsystems; what it
// does not override keeps the defaults. The game application installs it.
#include "Src/Common/GameObjectServices.h"

class CGameObjectServices : public IGameObjectServices
{
public:
    // A camera shake on the main camera at the point (presentation only).
    void ShakeCamera(const Vec3& kAt) override;
};
