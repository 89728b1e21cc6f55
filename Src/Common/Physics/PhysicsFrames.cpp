#include "Src/Common/Physics/PhysicsFrames.h"

#include "engine/scene/NiMatrix3.h"

Point3 GameToPhysicsAxes(const Point3& kPoint)
{
    return Point3(kPoint.y, kPoint.z, kPoint.x);
}

Quaternion GameToPhysicsQuat(const Quaternion& kOrientation)
{
    // Physics axis i is game axis s_aiGame[i]: M'[i][j] = M[s_aiGame[i]][s_aiGame[j]].
    static const int s_aiGame[3] = {1, 2, 0};
    Matrix3 kGame;
    kOrientation.ToRotation(kGame);
    Matrix3 kPhysics;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            kPhysics.SetEntry(i, j, kGame.GetEntry(s_aiGame[i], s_aiGame[j]));
    Quaternion kResult;
    kResult.FromRotation(kPhysics);
    return kResult;
}
