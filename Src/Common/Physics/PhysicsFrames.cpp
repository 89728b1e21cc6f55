/*
 * Converts points, rotations and actor poses between the two axis orders by cyclic permutation, so
 * no axis is negated. Rotations pass through matrices, where one shared helper permutes rows and
 * columns alike. Only the Point functions scale; the Axes function and RebaseActorPose leave
 * lengths alone, so the two kinds must not be mixed for one value.
 */
#include "Src/Common/Physics/PhysicsFrames.h"

#include "platform/physics/PhysicsSdk.h"

namespace
{
// Physics axis i is game axis s_aiGameOfPhysics[i]; game axis i is physics
// axis s_aiPhysicsOfGame[i].
const int s_aiGameOfPhysics[3] = {1, 2, 0};
const int s_aiPhysicsOfGame[3] = {2, 0, 1};

// Reads entry (i, j) from (aiAxis[i], aiAxis[j]): with {1, 2, 0}, result (0, 1) comes from source
// (1, 2). Using the two inverse tables in turn restores the matrix.
Matrix3 PermuteMatrix(const Matrix3& kMatrix, const int aiAxis[3])
{
    Matrix3 kResult;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            kResult.SetEntry(i, j, kMatrix.GetEntry(aiAxis[i], aiAxis[j]));
    return kResult;
}
} // namespace

Point3 GameToPhysicsAxes(const Point3& kPoint)
{
    return Point3(kPoint.y, kPoint.z, kPoint.x);
}

Quaternion GameToPhysicsQuat(const Quaternion& kOrientation)
{
    Matrix3 kGame;
    kOrientation.ToRotation(kGame);
    Quaternion kResult;
    kResult.FromRotation(PermuteMatrix(kGame, s_aiGameOfPhysics));
    return kResult;
}

// For example (100, 200, 300) becomes (2, 3, 1), and PhysicsToGamePoint turns that back.
Point3 GameToPhysicsPoint(const Point3& kPoint)
{
    return Point3(0.01f * kPoint.y, 0.01f * kPoint.z, 0.01f * kPoint.x);
}

Point3 PhysicsToGamePoint(const Point3& kPoint)
{
    return Point3(100.0f * kPoint.z, 100.0f * kPoint.x, 100.0f * kPoint.y);
}

Matrix3 GameToPhysicsMatrix(const Matrix3& kMatrix)
{
    return PermuteMatrix(kMatrix, s_aiGameOfPhysics);
}

Matrix3 PhysicsToGameMatrix(const Matrix3& kMatrix)
{
    return PermuteMatrix(kMatrix, s_aiPhysicsOfGame);
}

PhysQuat ToPhysQuat(const Matrix3& kRotation)
{
    Quaternion q;
    q.FromRotation(kRotation);
    return PhysQuat{q.m_fX, q.m_fY, q.m_fZ, q.m_fW};
}

Matrix3 FromPhysQuat(const PhysQuat& kRotation)
{
    Matrix3 kMatrix;
    // Quaternion takes w first, while PhysQuat lists it last.
    Quaternion(kRotation.w, kRotation.x, kRotation.y, kRotation.z).ToRotation(kMatrix);
    return kMatrix;
}

// Not repeatable: a second call permutes the pose again, so call it once per actor.
void RebaseActorPose(PhysicsActor& kActor)
{
    PhysPose kPose = kActor.GetGlobalPose();
    kPose.q = ToPhysQuat(GameToPhysicsMatrix(FromPhysQuat(kPose.q)));
    kPose.p = ToPhysVec(GameToPhysicsAxes(FromPhysVec(kPose.p)));
    kActor.SetGlobalPose(kPose);
}
