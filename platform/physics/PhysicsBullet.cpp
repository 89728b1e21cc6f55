// The Bullet backend. Simulate steps at once with up to the scene's substeps
// (8 by default) of its time step; FetchResults has nothing to wait for. Every shape is a
// child of one compound per actor, so that shapes keep their local poses and
// the centre of mass can sit off the actor's origin.
#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <LinearMath/btAlignedAllocator.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/PhysicsSdk.h"

namespace
{
constexpr float kBulletMargin = 0.01f;
constexpr int kBulletSolverIterations = 8;

btVector3 ToBt(const PhysVec3& v) { return btVector3(v.x, v.y, v.z); }
btQuaternion ToBt(const PhysQuat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
btTransform ToBt(const PhysPose& k) { return btTransform(ToBt(k.q), ToBt(k.p)); }
PhysVec3 FromBt(const btVector3& v) { return PhysVec3{v.x(), v.y(), v.z()}; }
PhysPose FromBt(const btTransform& t)
{
    const btQuaternion q = t.getRotation();
    return PhysPose{PhysQuat{q.x(), q.y(), q.z(), q.w()}, FromBt(t.getOrigin())};
}

// Mesh data shared by the shapes made from it. A triangle mesh shape keeps pointing at m_pArray,
// which in turn points into the two vectors, so the mesh must outlive such shapes and its vectors
// must not change once the array is made.
class BulletMesh : public PhysicsMesh
{
public:
    bool m_bConvex = false;
    std::vector<btScalar> m_Points;
    std::vector<int> m_Triangles;
    std::unique_ptr<btTriangleIndexVertexArray> m_pArray;
};

// Owns one Bullet shape together with the few descriptor values asked for later. The local pose is
// not here but in the actor's m_ShapePoses, at the same index.
class BulletShape : public PhysicsShape
{
public:
    BulletShape(const PhysShapeDesc& k, std::unique_ptr<btCollisionShape> pShape)
        : m_eType(k.eType), m_fRadius(k.fRadius), m_usMaterial(k.usMaterial), m_pShape(std::move(pShape))
    {
    }
    PhysShapeType GetType() const override { return m_eType; }
    float GetRadius() const override
    {
        return m_eType == PhysShapeType::Sphere || m_eType == PhysShapeType::Capsule || m_eType == PhysShapeType::Wheel
                   ? m_fRadius
                   : 0.0f;
    }
    PhysShapeType m_eType;
    float m_fRadius;
    uint16_t m_usMaterial;
    std::unique_ptr<btCollisionShape> m_pShape;
};

// Turns a descriptor into a Bullet shape. Null means that nothing could be made, as for a mesh
// type without a mesh; the callers then leave the shape out. A wheel becomes a plain sphere of its
// radius.
std::unique_ptr<btCollisionShape> MakeBulletShape(const PhysShapeDesc& k)
{
    std::unique_ptr<btCollisionShape> p;
    switch (k.eType)
    {
    case PhysShapeType::Plane:
        p = std::make_unique<btStaticPlaneShape>(ToBt(k.kNormal), k.fD);
        break;
    case PhysShapeType::Sphere:
    case PhysShapeType::Wheel:
        p = std::make_unique<btSphereShape>(k.fRadius);
        break;
    case PhysShapeType::Box:
        p = std::make_unique<btBoxShape>(ToBt(k.kHalfExtents));
        break;
    case PhysShapeType::Capsule:
        p = std::make_unique<btCapsuleShape>(k.fRadius, k.fHeight);
        break;
    case PhysShapeType::Convex:
    case PhysShapeType::TriMesh:
    {
        BulletMesh* pMesh = static_cast<BulletMesh*>(k.pMesh);
        if (!pMesh)
            return nullptr;
        // The mesh's own flag decides, not the descriptor's type: a Convex descriptor with a
        // triangle mesh still gives a triangle shape. The hull takes a point count, so 24 scalars
        // are 8 points.
        if (pMesh->m_bConvex)
            p = std::make_unique<btConvexHullShape>(pMesh->m_Points.data(),
                                                    static_cast<int>(pMesh->m_Points.size() / 3),
                                                    static_cast<int>(3 * sizeof(btScalar)));
        else
            p = std::make_unique<btBvhTriangleMeshShape>(pMesh->m_pArray.get(), true);
        break;
    }
    }
    if (p)
        p->setMargin(kBulletMargin);
    return p;
}

// A rough volume for masses given by density.
float ShapeVolume(const PhysShapeDesc& k)
{
    const float fPi = 3.14159265f;
    switch (k.eType)
    {
    case PhysShapeType::Sphere:
        return 4.0f / 3.0f * fPi * k.fRadius * k.fRadius * k.fRadius;
    case PhysShapeType::Box:
        return 8.0f * k.kHalfExtents.x * k.kHalfExtents.y * k.kHalfExtents.z;
    case PhysShapeType::Capsule:
        // fHeight is the distance between the centres of the two caps, as in btCapsuleShape: a
        // cylinder plus one whole sphere. Radius 1 and height 2 give pi * (2 + 1.333), about
        // 10.47.
        return fPi * k.fRadius * k.fRadius * (k.fHeight + 4.0f / 3.0f * k.fRadius);
    // Planes, wheels and meshes have no volume here, so a density adds no mass for them; they need
    // a mass of their own or one for the body.
    default:
        return 0.0f;
    }
}

class BulletScene;

// One rigid body with one compound. Bullet puts a body's origin at its centre of mass, while
// callers speak of the actor's origin; m_kMassFrame is the pose of the first within the second. So
// body = actor * m_kMassFrame and actor = body * inverse of m_kMassFrame, and each method that
// reads or sets a pose converts by this rule.
class BulletActor : public PhysicsActor
{
public:
    BulletActor(BulletScene& kScene, const PhysActorDesc& k);
    ~BulletActor() override;

    const char* GetName() const override { return m_strName.c_str(); }
    bool IsDynamic() const override { return m_bDynamic; }
    // With a mass offset of (0,1,0) and no rotation, a body at (5,1,0) is an actor at (5,0,0).
    PhysPose GetGlobalPose() const override { return FromBt(m_pBody->getWorldTransform() * m_kMassFrame.inverse()); }
    void SetGlobalPose(const PhysPose& kPose) override
    {
        m_pBody->setWorldTransform(ToBt(kPose) * m_kMassFrame);
        m_pBody->activate(true);
    }
    void MoveGlobalPosition(const PhysVec3& kPos) override
    {
        // Goes through the actor's pose, so that the new position is that of the actor's origin
        // and its rotation stays. Unlike SetGlobalPose, this does not call activate.
        btTransform t = m_pBody->getWorldTransform() * m_kMassFrame.inverse();
        t.setOrigin(ToBt(kPos));
        m_pBody->setWorldTransform(t * m_kMassFrame);
    }
    void MoveGlobalOrientation(const PhysQuat& kRot) override
    {
        // The rotation turns about the actor's origin, not about the centre of mass, so an offset
        // body changes its position as well.
        btTransform t = m_pBody->getWorldTransform() * m_kMassFrame.inverse();
        t.setRotation(ToBt(kRot));
        m_pBody->setWorldTransform(t * m_kMassFrame);
    }
    bool IsSleeping() const override { return !m_pBody->isActive(); }
    float GetMass() const override { return m_bDynamic ? m_fMass : 0.0f; }
    void RaiseBodyFlag(uint32_t uFlag) override { SetFlags(m_uFlags | uFlag); }
    void ClearBodyFlag(uint32_t uFlag) override { SetFlags(m_uFlags & ~uFlag); }
    bool ReadBodyFlag(uint32_t uFlag) const override { return (m_uFlags & uFlag) != 0; }
    void AddForce(const PhysVec3& kForce, int iMode) override
    {
        if (!m_bDynamic || (m_uFlags & PHYS_BODY_KINEMATIC))
            return;
        // Bullet doesn't integrate a sleeping body, so the force would have no effect without
        // waking it first.
        m_pBody->activate(true);
        // An impulse changes the velocity at once, by 5 for an impulse of 10 on mass 2. Any other
        // mode counts as a force, which Bullet gathers for the next step.
        if (iMode == PHYS_IMPULSE)
            m_pBody->applyCentralImpulse(ToBt(kForce));
        else
            m_pBody->applyCentralForce(ToBt(kForce));
    }
    PhysVec3 GetCMassLocalPosition() const override { return FromBt(m_kMassFrame.getOrigin()); }
    void SetCMassOffsetLocalPosition(const PhysVec3& kPos) override;
    int GetShapeCount() const override { return static_cast<int>(m_Shapes.size()); }
    const PhysicsShape* GetShape(int i) const override
    {
        // The index counts the shapes that were kept, which can be fewer than the descriptor
        // listed.
        return i >= 0 && i < GetShapeCount() ? m_Shapes[static_cast<size_t>(i)].get() : nullptr;
    }
    bool CreateShape(const PhysShapeDesc& kShape) override;

    btRigidBody* GetBody() const { return m_pBody.get(); }

private:
    void SetFlags(uint32_t uFlags);
    // Children at their poses relative to the centre of mass; mass and
    // inertia refreshed.
    void RebuildCompound();

    BulletScene& m_kScene;
    std::string m_strName;
    bool m_bDynamic;
    float m_fMass = 0.0f;
    uint32_t m_uFlags = 0;
    btTransform m_kMassFrame = btTransform::getIdentity();
    btVector3 m_kGivenInertia{0, 0, 0};
    // The compound and the body only point at the shapes. Members are destroyed in reverse order,
    // so the body goes first, then the compound, then the shapes; keep this order of declaration.
    std::vector<std::unique_ptr<BulletShape>> m_Shapes;
    std::vector<btTransform> m_ShapePoses;   // relative to the actor
    std::unique_ptr<btSphereShape> m_pPlaceholder;
    std::unique_ptr<btCompoundShape> m_pCompound;
    std::unique_ptr<btRigidBody> m_pBody;
};

class BulletJoint : public PhysicsJoint
{
public:
    std::unique_ptr<btGeneric6DofSpring2Constraint> m_pConstraint;
};

// Owns the Bullet world with its actors, joints and materials. Actors and joints are held by raw
// pointer and freed by the release methods or by the destructor, so a pointer handed out is dead
// after either.
class BulletScene : public PhysicsScene
{
public:
    explicit BulletScene(const PhysSceneDesc& k)
        : m_Dispatcher(&m_Configuration), m_World(&m_Dispatcher, &m_Broadphase, &m_Solver, &m_Configuration),
          m_fTimestep(k.fMaxTimestep > 0.0f ? k.fMaxTimestep : 1.0f / 60.0f),
          m_iMaxSubsteps(k.iMaxIterations > 0 ? k.iMaxIterations : 8)
    {
        m_World.setGravity(ToBt(k.kGravity));
        m_World.getSolverInfo().m_numIterations = kBulletSolverIterations;
        // Material 0 is there from the start: GetMaterial falls back to it for unknown indices,
        // and SetMaterial fills gaps with it.
        m_Materials.push_back(PhysMaterialDesc{0.5f, 0.5f, 0.5f, 0.0f, 0.0f, {1.0f, 0.0f, 0.0f}});
    }
    ~BulletScene() override
    {
        // Joints go first because their constraints refer to the actors' bodies. All of this
        // happens in the destructor's body, while m_World still exists, since each actor takes
        // itself out of it.
        for (BulletJoint* pJoint : m_Joints)
        {
            m_World.removeConstraint(pJoint->m_pConstraint.get());
            delete pJoint;
        }
        for (BulletActor* pActor : m_Actors)
            delete pActor;
    }

    void SetMaterial(uint16_t usIndex, const PhysMaterialDesc& k) override
    {
        // Setting index 3 when only material 0 exists makes 1 and 2 copies of material 0.
        if (usIndex >= m_Materials.size())
            m_Materials.resize(usIndex + 1u, m_Materials[0]);
        m_Materials[usIndex] = k;
    }
    uint16_t CreateMaterial(const PhysMaterialDesc& k) override
    {
        // Indices are 16 bits wide. When the table is full the caller gets the default material 0
        // instead of a new one; otherwise the first created material has index 1, unless
        // SetMaterial has already grown the table.
        if (m_Materials.size() >= 0xFFFF)
            return 0;
        m_Materials.push_back(k);
        return static_cast<uint16_t>(m_Materials.size() - 1);
    }
    const PhysMaterialDesc& GetMaterial(uint16_t us) const { return us < m_Materials.size() ? m_Materials[us] : m_Materials[0]; }

    PhysicsActor* CreateActor(const PhysActorDesc& k) override
    {
        BulletActor* pActor = new BulletActor(*this, k);
        m_Actors.push_back(pActor);
        return pActor;
    }
    void ReleaseActor(PhysicsActor* pActor) override
    {
        for (size_t i = 0; i < m_Actors.size(); i++)
            if (m_Actors[i] == pActor)
            {
                // Joints on the actor go with it.
                btRigidBody* pBody = m_Actors[i]->GetBody();
                // Runs backwards because ReleaseJoint erases from m_Joints: the entries that move
                // down have been looked at already. It must come before the delete, as the
                // constraints hold references to the body.
                for (size_t j = m_Joints.size(); j-- > 0;)
                {
                    btTypedConstraint* pC = m_Joints[j]->m_pConstraint.get();
                    if (&pC->getRigidBodyA() == pBody || &pC->getRigidBodyB() == pBody)
                        ReleaseJoint(m_Joints[j]);
                }
                delete m_Actors[i];
                m_Actors.erase(m_Actors.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    PhysicsJoint* CreateJoint(const PhysJointDesc& k) override;
    void ReleaseJoint(PhysicsJoint* pJoint) override
    {
        for (size_t i = 0; i < m_Joints.size(); i++)
            if (m_Joints[i] == pJoint)
            {
                m_World.removeConstraint(m_Joints[i]->m_pConstraint.get());
                delete m_Joints[i];
                m_Joints.erase(m_Joints.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    void Simulate(float fDt) override
    {
        // Bullet collects the time and runs whole steps of m_fTimestep. With 1/60 s and 8
        // substeps, 0.04 s runs 2 steps and keeps about 0.0067 s for the next call; 0.5 s would
        // need 30, so 8 run and the other whole steps are dropped.
        if (fDt > 0.0f)
            m_World.stepSimulation(fDt, m_iMaxSubsteps, m_fTimestep);
    }
    void FlushStream() override {}
    void FetchResults(bool) override {}

    btDiscreteDynamicsWorld& World() { return m_World; }

private:
    // The world is built from the four members above it and uses them until it is destroyed, so it
    // must stay declared after them.
    btDefaultCollisionConfiguration m_Configuration;
    btCollisionDispatcher m_Dispatcher;
    btDbvtBroadphase m_Broadphase;
    btSequentialImpulseConstraintSolver m_Solver;
    btDiscreteDynamicsWorld m_World;
    float m_fTimestep;
    int m_iMaxSubsteps;
    std::vector<PhysMaterialDesc> m_Materials;
    std::vector<BulletActor*> m_Actors;
    std::vector<BulletJoint*> m_Joints;
};

// Builds the actor in a fixed order: shapes and their mass, the mass frame, the body, the
// compound, then the pose. Having a body descriptor is what makes an actor dynamic. The body
// enters the world only when its shapes and pose are ready, because the world computes its bounds
// on entry.
BulletActor::BulletActor(BulletScene& kScene, const PhysActorDesc& k)
    : m_kScene(kScene), m_strName(k.pszName ? k.pszName : ""), m_bDynamic(k.pBody != nullptr)
{
    float fShapeMass = 0.0f;
    for (int i = 0; i < k.iShapeCount; i++)
    {
        const PhysShapeDesc& s = k.pShapes[i];
        std::unique_ptr<btCollisionShape> p = MakeBulletShape(s);
        if (!p)
            continue;
        // Static planes and triangle meshes can't move.
        if (m_bDynamic && (s.eType == PhysShapeType::Plane || s.eType == PhysShapeType::TriMesh))
            continue;
        // A shape's own mass wins, then its own density, then the actor's. A box with half extents
        // of 0.5 has volume 1, so density 10 gives mass 10.
        fShapeMass += s.fMass > 0.0f ? s.fMass : (s.fDensity > 0.0f ? s.fDensity : k.fDensity) * ShapeVolume(s);
        m_Shapes.push_back(std::make_unique<BulletShape>(s, std::move(p)));
        m_ShapePoses.push_back(ToBt(s.kLocalPose));
    }
    if (m_bDynamic)
    {
        // The body's given mass wins over the sum of the shapes. The last resort of 1 matters
        // because Bullet treats a body of mass 0 as static.
        m_fMass = k.pBody->fMass > 0.0f ? k.pBody->fMass : fShapeMass;
        if (m_fMass <= 0.0f)
            m_fMass = 1.0f;
        m_kMassFrame = ToBt(k.pBody->kMassLocalPose);
        m_kGivenInertia = ToBt(k.pBody->kMassSpaceInertia);
        m_uFlags = k.pBody->uFlags;
    }
    m_pCompound = std::make_unique<btCompoundShape>();
    // The compound is still empty here. The body has to exist first, since RebuildCompound sets
    // its collision flags and mass.
    m_pBody = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(
        m_bDynamic ? m_fMass : 0.0f, nullptr, m_pCompound.get(), btVector3(0, 0, 0)));
    RebuildCompound();
    m_pBody->setWorldTransform(ToBt(k.kGlobalPose) * m_kMassFrame);
    // Bullet keeps one friction and one restitution per body, so the first kept shape's material
    // stands for the whole actor. The values are copied; a later SetMaterial doesn't change this
    // body.
    const PhysMaterialDesc& kMaterial = m_kScene.GetMaterial(m_Shapes.empty() ? 0 : m_Shapes[0]->m_usMaterial);
    m_pBody->setFriction(kMaterial.fDynamicFriction);
    m_pBody->setRestitution(kMaterial.fRestitution);
    m_kScene.World().addRigidBody(m_pBody.get());
    SetFlags(m_uFlags);
}

BulletActor::~BulletActor()
{
    m_kScene.World().removeRigidBody(m_pBody.get());
}

// Brings the compound in line with m_Shapes, m_ShapePoses and m_kMassFrame, and must follow a
// change to them. It does not move the body; SetCMassOffsetLocalPosition does that itself
// afterwards.
void BulletActor::RebuildCompound()
{
    while (m_pCompound->getNumChildShapes() > 0)
        m_pCompound->removeChildShapeByIndex(m_pCompound->getNumChildShapes() - 1);
    const btTransform kInverse = m_kMassFrame.inverse();
    // Shape poses are relative to the actor, children relative to the centre of mass: with an
    // offset of (0,1,0), a shape at (0,3,0) becomes a child at (0,2,0).
    for (size_t i = 0; i < m_Shapes.size(); i++)
        m_pCompound->addChildShape(kInverse * m_ShapePoses[i], m_Shapes[i]->m_pShape.get());
    // An actor without shapes still needs bounds: a small sphere that
    // touches nothing.
    if (m_Shapes.empty())
    {
        if (!m_pPlaceholder)
            m_pPlaceholder = std::make_unique<btSphereShape>(kBulletMargin);
        m_pCompound->addChildShape(btTransform::getIdentity(), m_pPlaceholder.get());
        m_pBody->setCollisionFlags(m_pBody->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    else
        m_pBody->setCollisionFlags(m_pBody->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
    m_pCompound->recalculateLocalAabb();
    if (!m_bDynamic)
        return;
    // One positive component is enough for the given inertia to be used as it is. Only when none
    // is positive does Bullet work it out from the compound and the mass.
    btVector3 kInertia = m_kGivenInertia;
    if (kInertia.x() <= 0.0f && kInertia.y() <= 0.0f && kInertia.z() <= 0.0f)
    {
        kInertia = btVector3(0, 0, 0);
        if (m_pCompound->getNumChildShapes() > 0)
            m_pCompound->calculateLocalInertia(m_fMass, kInertia);
        else
            kInertia = btVector3(m_fMass, m_fMass, m_fMass) * 0.1f;
    }
    m_pBody->setMassProps(m_fMass, kInertia);
    m_pBody->updateInertiaTensor();
}

void BulletActor::SetCMassOffsetLocalPosition(const PhysVec3& kPos)
{
    // The actor's pose must be read before the frame changes, for it is derived from the old one.
    // The last line puts the body where the actor stays in place: moving the offset from (0,1,0)
    // to (0,2,0) lifts the body of an unrotated actor by 1. The frame's rotation is kept.
    const btTransform kPose = m_pBody->getWorldTransform() * m_kMassFrame.inverse();
    m_kMassFrame.setOrigin(ToBt(kPos));
    RebuildCompound();
    m_pBody->setWorldTransform(kPose * m_kMassFrame);
}

bool BulletActor::CreateShape(const PhysShapeDesc& kShape)
{
    std::unique_ptr<btCollisionShape> p = MakeBulletShape(kShape);
    if (!p)
        return false;
    m_Shapes.push_back(std::make_unique<BulletShape>(kShape, std::move(p)));
    m_ShapePoses.push_back(ToBt(kShape.kLocalPose));
    // The body leaves the world while its shape changes, so that the contacts and bounds the world
    // keeps for it are made anew. The mass stays as the constructor chose it.
    m_kScene.World().removeRigidBody(m_pBody.get());
    RebuildCompound();
    m_kScene.World().addRigidBody(m_pBody.get());
    return true;
}

// Stores all flags for ReadBodyFlag, but only PHYS_BODY_KINEMATIC reaches Bullet, and only on a
// dynamic actor. Changing any flag on an actor that isn't kinematic also wakes it.
void BulletActor::SetFlags(uint32_t uFlags)
{
    m_uFlags = uFlags;
    if (!m_bDynamic)
        return;
    int iFlags = m_pBody->getCollisionFlags();
    if (uFlags & PHYS_BODY_KINEMATIC)
    {
        m_pBody->setCollisionFlags(iFlags | btCollisionObject::CF_KINEMATIC_OBJECT);
        // A kinematic body is moved by its owner, not by forces, so it must not fall asleep
        // between moves.
        m_pBody->setActivationState(DISABLE_DEACTIVATION);
    }
    else
    {
        m_pBody->setCollisionFlags(iFlags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        // setActivationState would not replace DISABLE_DEACTIVATION, so the state has to be forced
        // for the body to be able to sleep again.
        m_pBody->forceActivationState(ACTIVE_TAG);
        m_pBody->activate(true);
    }
}

// Makes a right-handed orthonormal frame with x along the axis and y as near to the normal as it
// can be. Axis (1,0,0) with normal (1,1,0) gives z (0,0,1) and y (0,1,0). The three vectors become
// the matrix's columns.
btMatrix3x3 JointBasis(const PhysVec3& kAxis, const PhysVec3& kNormal)
{
    btVector3 x = ToBt(kAxis);
    btVector3 y = ToBt(kNormal);
    // A zero axis can't be normalized, so X takes its place.
    if (x.length2() < 1e-12f)
        x = btVector3(1, 0, 0);
    x.normalize();
    btVector3 z = x.cross(y);
    // A normal that is zero or parallel to the axis gives no plane; Bullet then picks two
    // perpendiculars to x.
    if (z.length2() < 1e-12f)
        btPlaneSpace1(x, y, z);
    z.normalize();
    y = z.cross(x);
    return btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
}

// Bullet numbers the angular axes 3 to 5, after the three linear ones. A low limit above the high
// one frees an axis, and equal limits lock it.
void SetAngularLimit(btGeneric6DofSpring2Constraint& c, int iAxis, PhysMotion e, float fLow, float fHigh)
{
    if (e == PhysMotion::Free)
        c.setLimit(3 + iAxis, 1.0f, -1.0f);
    else if (e == PhysMotion::Locked)
        c.setLimit(3 + iAxis, 0.0f, 0.0f);
    else
        c.setLimit(3 + iAxis, fLow, fHigh);
}

// Links two actors, or one actor and the world when the other is null. Without any actor there is
// nothing to move, and the result is null.
PhysicsJoint* BulletScene::CreateJoint(const PhysJointDesc& k)
{
    btTransform akFrames[2];
    btRigidBody* apBodies[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; i++)
    {
        btTransform kFrame(JointBasis(k.akLocalAxis[i], k.akLocalNormal[i]), ToBt(k.akLocalAnchor[i]));
        if (k.apActors[i])
        {
            BulletActor* pActor = static_cast<BulletActor*>(k.apActors[i]);
            apBodies[i] = pActor->GetBody();
            // Frames are given relative to the actor; the body sits at its centre of mass.
            const btTransform kActor = ToBt(pActor->GetGlobalPose());
            // Comes down to the inverse mass frame times the given frame. It holds for the mass
            // offset at this moment; the constraint keeps the result.
            kFrame = apBodies[i]->getWorldTransform().inverse() * kActor * kFrame;
        }
        akFrames[i] = kFrame;
    }
    if (!apBodies[0] && !apBodies[1])
        return nullptr;
    // A missing side is tied to Bullet's shared immovable body, whose frame is the world's, so
    // that side's anchor and axes are world coordinates.
    btRigidBody& kA = apBodies[0] ? *apBodies[0] : btTypedConstraint::getFixedBody();
    btRigidBody& kB = apBodies[1] ? *apBodies[1] : btTypedConstraint::getFixedBody();
    BulletJoint* pJoint = new BulletJoint;
    pJoint->m_pConstraint = std::make_unique<btGeneric6DofSpring2Constraint>(kA, kB, akFrames[0], akFrames[1]);
    btGeneric6DofSpring2Constraint& c = *pJoint->m_pConstraint;
    for (int i = 0; i < 3; i++)
    {
        if (k.aeLinear[i] == PhysMotion::Free)
            c.setLimit(i, 1.0f, -1.0f);
        else if (k.aeLinear[i] == PhysMotion::Locked)
            c.setLimit(i, 0.0f, 0.0f);
        else
            c.setLimit(i, -k.fLinearLimit, k.fLinearLimit);
    }
    // Twist turns about the frame's x, the joint axis; the swings turn about y and z and are
    // symmetric.
    SetAngularLimit(c, 0, k.eTwist, k.fTwistLow, k.fTwistHigh);
    SetAngularLimit(c, 1, k.eSwing1, -k.fSwing1, k.fSwing1);
    SetAngularLimit(c, 2, k.eSwing2, -k.fSwing2, k.fSwing2);
    if (k.fDriveSpring > 0.0f)
        for (int i = 0; i < 6; i++)
        {
            c.enableSpring(i, true);
            c.setStiffness(i, k.fDriveSpring);
            c.setDamping(i, k.fDriveDamping);
            // Takes the present offset between the two frames as the spring's rest position, so
            // the drive pulls back to the pose the bodies have when the joint is made.
            c.setEquilibriumPoint(i);
        }
    // True turns off collisions between the two linked bodies.
    m_World.addConstraint(&c, true);
    m_Joints.push_back(pJoint);
    return pJoint;
}

class BulletSdk : public PhysicsSdk
{
public:
    void SetParameter(int, float) override {}
    PhysicsScene* CreateScene(const PhysSceneDesc& k) override { return new BulletScene(k); }
    void ReleaseScene(PhysicsScene* pScene) override { delete pScene; }
    PhysicsMesh* CreateTriangleMesh(const float* pfPoints, int iPoints, const int32_t* piTriangles,
                                    int iTriangles) override
    {
        if (!pfPoints || !piTriangles || iPoints <= 0 || iTriangles <= 0)
            return nullptr;
        BulletMesh* pMesh = new BulletMesh;
        // The points are copied, so the caller may free its arrays afterwards. 4 points and 2
        // triangles make 12 scalars and 6 indices.
        pMesh->m_Points.assign(pfPoints, pfPoints + 3 * static_cast<size_t>(iPoints));
        pMesh->m_Triangles.assign(piTriangles, piTriangles + 3 * static_cast<size_t>(iTriangles));
        // Made last because it keeps the vectors' data pointers instead of a copy. The strides are
        // in bytes from one point or triangle to the next.
        pMesh->m_pArray = std::make_unique<btTriangleIndexVertexArray>(
            iTriangles, pMesh->m_Triangles.data(), static_cast<int>(3 * sizeof(int)), iPoints,
            pMesh->m_Points.data(), static_cast<int>(3 * sizeof(btScalar)));
        return pMesh;
    }
    PhysicsMesh* CreateConvexMesh(const float* pfPoints, int iPoints) override
    {
        if (!pfPoints || iPoints <= 0)
            return nullptr;
        BulletMesh* pMesh = new BulletMesh;
        pMesh->m_bConvex = true;
        pMesh->m_Points.assign(pfPoints, pfPoints + 3 * static_cast<size_t>(iPoints));
        return pMesh;
    }
    void ReleaseMesh(PhysicsMesh* pMesh) override { delete pMesh; }
};

void* (*s_pfnPhysicsAlloc)(size_t) = nullptr;
void (*s_pfnPhysicsFree)(void*) = nullptr;
// Set by the first CreateBulletPhysicsSdk, whether or not an allocator had been given by then.
bool s_bPhysicsAllocatorDecided = false;
} // namespace

// Only stores the pair; the first CreateBulletPhysicsSdk applies it. Call it before that, with
// both functions: with either one null, Bullet keeps its own allocator for the life of the
// process.
void SetPhysicsAllocator(void* (*pfnAlloc)(size_t), void (*pfnFree)(void*))
{
    s_pfnPhysicsAlloc = pfnAlloc;
    s_pfnPhysicsFree = pfnFree;
}

PhysicsSdk* CreateBulletPhysicsSdk()
{
    // Once per process: blocks made before a change would go to the wrong free.
    if (!s_bPhysicsAllocatorDecided && s_pfnPhysicsAlloc && s_pfnPhysicsFree)
        btAlignedAllocSetCustom(s_pfnPhysicsAlloc, s_pfnPhysicsFree);
    s_bPhysicsAllocatorDecided = true;
    return new BulletSdk;
}
