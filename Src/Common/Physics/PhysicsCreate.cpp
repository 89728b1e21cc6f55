// Physics-layer objects from a physics description. Descriptions are outside
// data: mesh indices are checked against the points before a mesh is made,
// and a geometry that can't be made is dropped from its body with a message.
#include "Src/Common/Physics/PhysicsCreate.h"

#include <cmath>

#include "Src/Common/Physics/PhysDescMath.h"
#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/PhysicsFrames.h"
#include "Src/Common/Physics/PhysicsNodeList.h"
#include "engine/scene/NiAVObject.h"
#include "platform/physics/PhysicsSdk.h"

namespace
{
// While this is null no new mesh is made, so Convex and TriMesh shapes without a stored mesh are
// dropped.
PhysicsSdk* s_pDescriptionSdk = nullptr;
// While this is null no actor or joint is made, and materials without an index of their own come
// out as 0.
PhysicsScene* s_pDescriptionScene = nullptr;

PhysVec3 PhysOf(const Point3& k)
{
    return PhysVec3{k.x, k.y, k.z};
}

PhysQuat PhysOf(const PhysDescQuat& q)
{
    return PhysQuat{q.x, q.y, q.z, q.w};
}

const char* GeometryName(const PhysDescGeometry& g)
{
    return g.m_strId.GetText();
}

// The points of a Convex or TriMesh geometry: a count the storage holds.
bool HasPoints(const PhysDescGeometry& g)
{
    const PhysDescValueArray& v = g.m_kVertices;
    return v.m_pData && v.m_iCount > 0 && v.m_iCount <= v.m_iCapacity;
}

// Each triangle takes three indices, and each index must lie from 0 to the point count minus 1:
// with 4 points, index 4 fails. CookedMesh calls this after HasPoints, so the point count is
// already known to be valid.
bool TrianglesFit(const PhysDescGeometry& g)
{
    const PhysDescValueArray& t = g.m_kTriangles;
    if (!t.m_pData || t.m_iCount <= 0 || t.m_iCount > t.m_iCapacity)
        return false;
    const int32_t* piIndices = t.As<int32_t>();
    // The product is formed in 64 bits, since 800 million triangles would give 2.4 billion
    // indices, more than an int32_t holds.
    for (int64_t i = 0; i < 3 * static_cast<int64_t>(t.m_iCount); i++)
        if (piIndices[i] < 0 || piIndices[i] >= g.m_kVertices.m_iCount)
            return false;
    return true;
}

// The mesh of a Convex or TriMesh geometry, made on first use.
PhysicsMesh* CookedMesh(PhysDescGeometry& g)
{
    // The mesh is stored in the geometry, so shapes that share the geometry share the mesh. A
    // failure is not remembered: the next shape with this geometry tries again and logs again.
    if (g.m_pCookedMesh || !s_pDescriptionSdk)
        return static_cast<PhysicsMesh*>(g.m_pCookedMesh);
    if (!HasPoints(g))
    {
        PhysDescLog("Geometry %s dropped: no points\n", GeometryName(g));
        return nullptr;
    }
    const float* pfPoints = g.m_kVertices.As<float>();
    if (g.m_eKind == PhysDescGeometryKind::Convex)
        g.m_pCookedMesh = s_pDescriptionSdk->CreateConvexMesh(pfPoints, g.m_kVertices.m_iCount);
    else if (!TrianglesFit(g))
    {
        PhysDescLog("Geometry %s dropped: triangles outside its %d points\n", GeometryName(g),
                    g.m_kVertices.m_iCount);
        return nullptr;
    }
    else
        g.m_pCookedMesh = s_pDescriptionSdk->CreateTriangleMesh(pfPoints, g.m_kVertices.m_iCount,
                                                                 g.m_kTriangles.As<int32_t>(), g.m_kTriangles.m_iCount);
    if (!g.m_pCookedMesh)
        PhysDescLog("Geometry %s dropped: no mesh\n", GeometryName(g));
    return static_cast<PhysicsMesh*>(g.m_pCookedMesh);
}

// Sets only the fields its kind uses, so the caller must pass a freshly reset description. False
// means an unknown kind or a mesh that could not be made.
bool GeometryShapeDesc(PhysDescGeometry& g, PhysShapeDesc& k)
{
    switch (g.m_eKind)
    {
    case PhysDescGeometryKind::Box:
        k.eType = PhysShapeType::Box;
        // The description holds full edge lengths and the shape wants half of them: a 2 x 4 x 6
        // box becomes 1, 2, 3.
        k.kHalfExtents = PhysOf(g.m_kBoxSize * 0.5f);
        return true;
    case PhysDescGeometryKind::Sphere:
        k.eType = PhysShapeType::Sphere;
        k.fRadius = g.m_fSphereRadius;
        return true;
    case PhysDescGeometryKind::Plane:
        k.eType = PhysShapeType::Plane;
        k.kNormal = PhysOf(g.m_kPlaneNormal);
        k.fD = g.m_fPlaneD;
        return true;
    case PhysDescGeometryKind::Capsule:
        k.eType = PhysShapeType::Capsule;
        k.fRadius = g.m_fCapsuleRadius;
        k.fHeight = g.m_fCapsuleHeight;
        return true;
    case PhysDescGeometryKind::Convex:
    case PhysDescGeometryKind::TriMesh:
        k.eType = g.m_eKind == PhysDescGeometryKind::Convex ? PhysShapeType::Convex : PhysShapeType::TriMesh;
        k.pMesh = CookedMesh(g);
        return k.pMesh != nullptr;
    }
    return false;
}

// Eigenvalues and eigenvectors (the columns of kAxes, a proper rotation) of
// a symmetric 3 x 3 matrix, by Jacobi rotations.
void DiagonaliseInertia(const float afTensor[9], float afDiagonal[3], Matrix3& kAxes)
{
    double a[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Averaging each entry with its mirror makes the matrix exactly symmetric, so the three
    // entries above the diagonal are enough to measure what is left to remove.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            a[i][j] = 0.5 * (afTensor[3 * i + j] + afTensor[3 * j + i]);
    // Each sweep visits the pairs (0,1), (0,2) and (1,2). Clearing one pair can disturb another,
    // hence the repetition; the limit of 50 ends the loop even when rounding or a NaN keeps the
    // sum above the threshold.
    for (int iSweep = 0; iSweep < 50; iSweep++)
    {
        const double fOff = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (fOff < 1e-24)
            break;
        for (int p = 0; p < 2; p++)
            for (int q = p + 1; q < 3; q++)
            {
                // A zero entry needs no rotation and would be the divisor of theta.
                if (a[p][q] == 0.0)
                    continue;
                // t is the tangent of the rotation angle that clears a[p][q], taken as the smaller
                // root so the angle stays within 45 degrees. With both diagonal entries 2 and
                // a[p][q] 1, theta is 0, t is 1, c and s are about 0.707, and the diagonal becomes
                // 1 and 3.
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                // This loop turns columns p and q, the next one turns the rows by the same angle.
                // Both are needed to keep the matrix symmetric and its eigenvalues unchanged. The
                // old pair is read before either entry is written.
                for (int k = 0; k < 3; k++)
                {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; k++)
                {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                // The axes take the column rotation only, so column i of v stays matched with
                // a[i][i].
                for (int k = 0; k < 3; k++)
                {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    // A negative determinant would mean mirrored axes, which no quaternion can express. Negating
    // the third column below restores a rotation, and a negated eigenvector is still an
    // eigenvector.
    const double fDet = v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) -
                        v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
                        v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]);
    for (int i = 0; i < 3; i++)
    {
        afDiagonal[i] = static_cast<float>(a[i][i]);
        for (int j = 0; j < 3; j++)
            kAxes.SetEntry(i, j, static_cast<float>(j == 2 && fDet < 0 ? -v[i][j] : v[i][j]));
    }
}

// The match is case-sensitive and may sit anywhere in the name; one of the two bodies is enough.
bool IsBipedJoint(const PhysDescJoint& j)
{
    return (j.m_pChildBody && j.m_pChildBody->m_strName.Contains("Bip")) ||
           (j.m_pParentBody && j.m_pParentBody->m_strName.Contains("Bip"));
}

// fRange is maximum minus minimum in degrees. With a free range of 180, a range of 180 is Free, 90
// is Limited, and 0 or an inverted range is Locked.
PhysMotion MotionOfRange(float fRange, float fFree)
{
    if (fRange >= fFree)
        return PhysMotion::Free;
    return fRange > 0.0f ? PhysMotion::Limited : PhysMotion::Locked;
}

// Fills one side of the joint description: iSide 0 for the parent, 1 for the child. A biped joint,
// or a side without a body or first shape, uses its placement unrotated.
void SetJointFrame(const PhysDescJoint& kJoint, const PhysDescPlacement& kPlacement, const PhysDescRigidBody* pBody,
                   PhysJointDesc& k, int iSide)
{
    Point3 kNormal = kPlacement.m_kX, kAxis = kPlacement.m_kZ, kAnchor = kPlacement.m_kPosition;
    // Outside a biped the frame turns with the side's first shape, which the
    // pose passes gave the body's orientation.
    if (!IsBipedJoint(kJoint) && pBody && pBody->m_kShapes.GetCount() > 0 && pBody->m_kShapes[0])
    {
        // Only the shape's orientation is applied. The anchor is turned about the body's origin
        // and the shape's position is not added.
        const PhysDescQuat& q = pBody->m_kShapes[0]->m_kOrientation;
        kNormal = PhysDescRotate(q, kNormal);
        kAxis = PhysDescRotate(q, kAxis);
        kAnchor = PhysDescRotate(q, kAnchor);
    }
    k.akLocalNormal[iSide] = PhysOf(kNormal);
    k.akLocalAxis[iSide] = PhysOf(kAxis);
    k.akLocalAnchor[iSide] = PhysOf(kAnchor);
}
} // namespace

// Call this before creating anything, since the functions below read both pointers. They are only
// stored here; nothing in the creation code releases them.
void SetPhysicsDescriptionTargets(PhysicsSdk* pSdk, PhysicsScene* pScene)
{
    s_pDescriptionSdk = pSdk;
    s_pDescriptionScene = pScene;
}

PhysicsSdk* GetPhysicsDescriptionSdk()
{
    return s_pDescriptionSdk;
}

PhysicsScene* GetPhysicsDescriptionScene()
{
    return s_pDescriptionScene;
}

// An index of 0 or more in the record is taken as given and no material is made. A negative one
// asks for a material in the current scene.
uint16_t CreateMaterialIndex(PhysDescMaterial& kMaterial)
{
    // An index too large for 16 bits falls back to 0; a plain cast would turn 70000 into 4464,
    // some unrelated material.
    if (kMaterial.m_iIndex >= 0)
        return kMaterial.m_iIndex <= 0xFFFF ? static_cast<uint16_t>(kMaterial.m_iIndex) : 0;
    if (!s_pDescriptionScene)
        return 0;
    // One material per record and scene, reused by every instance.
    if (kMaterial.m_pSdkMaterial == s_pDescriptionScene && kMaterial.m_iSdkIndex >= 0)
        return static_cast<uint16_t>(kMaterial.m_iSdkIndex);
    PhysMaterialDesc k;
    k.fDynamicFriction = kMaterial.m_fDynamicFriction;
    k.fStaticFriction = kMaterial.m_fStaticFriction;
    k.fRestitution = kMaterial.m_fRestitution;
    k.fDynamicFrictionV = kMaterial.m_fDynamicFrictionV;
    k.fStaticFrictionV = kMaterial.m_fStaticFrictionV;
    k.kDirOfAnisotropy = PhysOf(kMaterial.m_kDirOfAnisotropy);
    const uint16_t usIndex = s_pDescriptionScene->CreateMaterial(k);
    // The field holds the scene's address, which the check above compares. The stored index means
    // nothing in another scene, so a different address leads to a new material.
    kMaterial.m_pSdkMaterial = s_pDescriptionScene;
    kMaterial.m_iSdkIndex = usIndex;
    return usIndex;
}

// On false, kDesc may be partly filled and must not be used. A missing material is no failure: the
// index keeps its default.
bool CreateShapeDesc(PhysDescShape& kShape, PhysShapeDesc& kDesc)
{
    kDesc = PhysShapeDesc();
    if (!kShape.m_pGeometry || !GeometryShapeDesc(*kShape.m_pGeometry, kDesc))
        return false;
    kDesc.kLocalPose.p = PhysOf(kShape.m_kPosition);
    kDesc.kLocalPose.q = PhysOf(kShape.m_kOrientation);
    if (kShape.m_pMaterial)
        kDesc.usMaterial = CreateMaterialIndex(*kShape.m_pMaterial);
    kDesc.fMass = kShape.m_fMass;
    // This points into the geometry's own string, so the geometry must outlive the description.
    kDesc.pszName = kShape.m_pGeometry->m_strId.GetText();
    return true;
}

// The result is also recorded in the body, where CreateJoint finds it, and in the node entry of
// the same name if there is one. Both are overwritten with null when the scene makes no actor.
PhysicsActor* CreateActor(PhysDescRigidBody& kBody)
{
    kBody.m_pActor = nullptr;
    if (!s_pDescriptionScene)
        return nullptr;
    PhysActorDesc kActor;
    kActor.pszName = kBody.m_strName.GetText();
    // Declared outside the branch because kActor keeps its address until the scene's CreateActor
    // call. With m_iDynamic 0, pBody is not set.
    PhysBodyDesc kBodyDesc;
    if (kBody.m_iDynamic != 0)
    {
        kBodyDesc.fMass = kBody.m_fMass;
        // A mass of 5 goes with density 0, so the given mass counts; a mass of 0 or less goes with
        // density 1 instead.
        kActor.fDensity = kBody.m_fMass <= 0.0f ? 1.0f : 0.0f;
        kBodyDesc.kMassLocalPose.p = PhysOf(kBody.m_kCom);
        // A first entry of 0 or less counts as no tensor, and the inertia and its rotation keep
        // their defaults.
        if (kBody.m_afInertia[0] > 0.0f)
        {
            float afDiagonal[3];
            Matrix3 kAxes;
            // The body description takes inertia as three principal moments plus a rotation, so
            // the full tensor is split into its diagonal and the axes it refers to.
            DiagonaliseInertia(kBody.m_afInertia, afDiagonal, kAxes);
            kBodyDesc.kMassSpaceInertia = PhysVec3{afDiagonal[0], afDiagonal[1], afDiagonal[2]};
            kBodyDesc.kMassLocalPose.q = ToPhysQuat(kAxes);
        }
        kActor.pBody = &kBodyDesc;
    }
    kActor.kGlobalPose.p = PhysOf(kBody.m_kPosition);
    kActor.kGlobalPose.q = PhysOf(kBody.m_kOrientation);

    PhysDescArray<PhysShapeDesc> kShapes;
    for (PhysDescShape* pShape : kBody.m_kShapes)
    {
        PhysShapeDesc kDesc;
        // A shape that fails is logged and left out, and the actor is still created with the
        // remaining ones.
        if (pShape && CreateShapeDesc(*pShape, kDesc))
            kShapes.Add(kDesc);
        else
            PhysDescLog("Shape %s of %s dropped\n", pShape ? pShape->m_strId.GetText() : "", kActor.pszName);
    }
    // Taken after the last Add, so pointer and count describe the finished array, which has to
    // stay in scope until the actor is made.
    kActor.pShapes = kShapes.begin();
    kActor.iShapeCount = kShapes.GetCount();

    TPhysicsNodeEntry* pEntry = BindPhysicsNode(kActor.pszName);
    // A bound scene node overrides the pose from the description: its world transform, converted
    // from game to physics space, replaces the one set above. An entry without a node keeps the
    // description's pose but still receives the actor.
    if (pEntry && pEntry->m_pNode)
    {
        kActor.kGlobalPose.p = ToPhysVec(GameToPhysicsPoint(pEntry->m_pNode->GetWorldTranslate()));
        kActor.kGlobalPose.q = ToPhysQuat(GameToPhysicsMatrix(pEntry->m_pNode->GetWorldRotate()));
    }
    PhysicsActor* pActor = s_pDescriptionScene->CreateActor(kActor);
    kBody.m_pActor = pActor;
    if (pEntry)
        pEntry->m_pActor = pActor;
    return pActor;
}

// The actors of both bodies must exist by now, as only their stored pointers are read. A side with
// no body, or whose body has no actor, is passed as null.
PhysicsJoint* CreateJoint(PhysDescJoint& kJoint)
{
    kJoint.m_pJoint = nullptr;
    if (!s_pDescriptionScene)
        return nullptr;
    // These are references, so the clamped limits are written back into the joint record.
    Point3& kMin = kJoint.m_kRotLimitMin;
    Point3& kMax = kJoint.m_kRotLimitMax;
    kMin = Point3(kMin.x < -180.0f ? -180.0f : kMin.x, kMin.y < -180.0f ? -180.0f : kMin.y,
                  kMin.z < -180.0f ? -180.0f : kMin.z);
    kMax = Point3(kMax.x > 180.0f ? 180.0f : kMax.x, kMax.y > 180.0f ? 180.0f : kMax.y,
                  kMax.z > 180.0f ? 180.0f : kMax.z);
    // Degrees to radians: 90 becomes about 1.5708.
    const float k = 0.017453292f;
    PhysJointDesc kDesc;
    kDesc.fTwistLow = kMin.z * k;
    kDesc.fTwistHigh = kMax.z * k;
    // The swing limits come from the maximum alone; the minimum of x and y matters only through
    // the range below.
    kDesc.fSwing1 = kMax.x * k;
    kDesc.fSwing2 = kMax.y * k;
    // Ranges stay in degrees and use the clamped limits: a twist from -200 to 200 becomes -180 to
    // 180, a range of 360, and is therefore Free.
    const Point3 r = kMax - kMin;
    kDesc.eTwist = MotionOfRange(r.z, 360.0f);
    kDesc.eSwing1 = MotionOfRange(r.x, 180.0f);
    kDesc.eSwing2 = MotionOfRange(r.y, 180.0f);
    SetJointFrame(kJoint, kJoint.m_kParentPlacement, kJoint.m_pParentBody, kDesc, 0);
    SetJointFrame(kJoint, kJoint.m_kChildPlacement, kJoint.m_pChildBody, kDesc, 1);
    kDesc.apActors[0] = kJoint.m_pParentBody ? static_cast<PhysicsActor*>(kJoint.m_pParentBody->m_pActor) : nullptr;
    kDesc.apActors[1] = kJoint.m_pChildBody ? static_cast<PhysicsActor*>(kJoint.m_pChildBody->m_pActor) : nullptr;
    PhysicsJoint* pJoint = s_pDescriptionScene->CreateJoint(kDesc);
    kJoint.m_pJoint = pJoint;
    if (!pJoint)
        PhysDescLog("Joint Creation Failed\n");
    return pJoint;
}

void CreateModelObjects(PhysDescModel& kModel)
{
    // Bodies come first because CreateJoint reads the actor pointers this loop stores. Bodies
    // without an actor add nothing to the list.
    for (PhysDescRigidBody* pBody : kModel.m_kBodies)
        if (pBody)
            if (PhysicsActor* pActor = CreateActor(*pBody))
                kModel.m_kActors.Add(pActor);
    for (PhysDescJoint* pJoint : kModel.m_kJoints)
        if (pJoint)
            CreateJoint(*pJoint);
}

void CreateDescriptionObjects(PhysicsDescription& kDescription)
{
    // A joint may name a body of another model: no body or joint keeps an
    // object of an earlier creation, whose scene may be gone.
    for (PhysDescModel* pModel : kDescription.m_kModels)
    {
        if (!pModel)
            continue;
        for (PhysDescRigidBody* pBody : pModel->m_kBodies)
            if (pBody)
                pBody->m_pActor = nullptr;
        for (PhysDescJoint* pJoint : pModel->m_kJoints)
        {
            if (!pJoint)
                continue;
            pJoint->m_pJoint = nullptr;
            // Bodies are cleared through the joints as well, since a joint's body need not be in
            // the list of any model visited here.
            for (PhysDescRigidBody* pBody : {pJoint->m_pParentBody, pJoint->m_pChildBody})
                if (pBody)
                    pBody->m_pActor = nullptr;
        }
    }
    // Making the materials up front lets the shapes below reuse the stored index instead of
    // creating one each.
    for (PhysDescMaterial* pMaterial : kDescription.m_kMaterials)
        if (pMaterial)
            CreateMaterialIndex(*pMaterial);
    for (PhysDescModel* pModel : kDescription.m_kModels)
    {
        if (!pModel)
            continue;
        CreateModelObjects(*pModel);
        // Ownership of the list entries moves to the description and the model's list ends empty.
        // Taking from the back reverses the order: A, B, C arrive as C, B, A.
        while (pModel->m_kActors.GetCount() > 0)
            kDescription.m_kActors.Add(pModel->m_kActors.PopBack());
    }
}
