// The pose passes: nested shapes flattened, values turned into the physics
// axes, joint frames completed, capsules centred on their shapes, and the
// materials the shapes use collected.
//
// Records may be shared: a geometry by several shapes (references), a shape
// by a body and its instances. Each record's data is changed once, by the
// first body that reaches it; later holders take the same result.
#include <cstdio>

#include "Src/Common/Physics/PhysDescMath.h"
#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/PhysicsFrames.h"

namespace
{
// Bodies with "Bip" anywhere in their name keep the file's axes in ConvertBodyAxes and are centred
// differently in NormaliseCapsules. The reader applies the same test to joints, so change both
// together.
bool IsBiped(const PhysDescRigidBody& kBody)
{
    return kBody.m_strName.Contains("Bip");
}

// Quaternion takes w first while the record stores it last, so the values are reordered on the way
// in and back.
PhysDescQuat ConvertedOrientation(const PhysDescQuat& q)
{
    const Quaternion kPhysics = GameToPhysicsQuat(Quaternion(q.w, q.x, q.y, q.z));
    return PhysDescQuat{kPhysics.m_fX, kPhysics.m_fY, kPhysics.m_fZ, kPhysics.m_fW};
}

// The shapes that flattening one shape appended, for the later bodies that
// hold the same shape.
struct FlattenedShape
{
    const PhysDescShape* pShape;
    PhysDescArray<PhysDescShape*> kProduced;
};

// How a capsule geometry was centred, for the later shapes that use it.
struct CentredCapsule
{
    const PhysDescGeometry* pGeometry;
    Point3 kMiddle;
    PhysDescQuat kTurn;   // identity when the capsule's axis was empty
};

// Lives for one ResolveDescriptionPoses call and spans all its models, so a record shared between
// models is recognised by its address.
struct PassState
{
    PhysDescArray<FlattenedShape> kFlattened;
    PhysDescArray<const void*> kConvertedShapes;
    PhysDescArray<const void*> kConvertedGeometries;
    PhysDescArray<const void*> kCentredShapes;
    PhysDescArray<CentredCapsule> kCentredCapsules;
};

// Moves nested shapes into the body's own list. The count is read again on each turn, so the
// shapes appended here are visited later and their own children are flattened with poses that
// already include the parent.
void FlattenShapes(PhysDescRigidBody& kBody, PassState& kState)
{
    PhysDescArray<PhysDescShape*>& kShapes = kBody.m_kShapes;
    for (int32_t i = 0; i < kShapes.GetCount(); i++)
    {
        PhysDescShape& kShape = *kShapes[i];
        const FlattenedShape* pEarlier = nullptr;
        for (const FlattenedShape& kEntry : kState.kFlattened)
            if (kEntry.pShape == &kShape)
                pEarlier = &kEntry;
        // An earlier body has already emptied this shape's sub-shape list, so the recorded results
        // are added instead. The Contains test keeps a shape from entering this body twice.
        if (pEarlier)
        {
            for (PhysDescShape* pProduced : pEarlier->kProduced)
                if (!kShapes.Contains(pProduced))
                    kShapes.Add(pProduced);
            continue;
        }
        FlattenedShape kEntry{&kShape, {}};
        while (kShape.m_kSubShapes.GetCount())
        {
            PhysDescShape* pSub = kShape.m_kSubShapes.PopBack();
            // Position first, with the parent's turn applied to the offset. A parent at (1, 0, 0)
            // without turn and a child at (0, 2, 0) give (1, 2, 0).
            pSub->m_kPosition = kShape.m_kPosition + PhysDescRotate(kShape.m_kOrientation, pSub->m_kPosition);
            pSub->m_kOrientation = PhysDescQuatMultiply(kShape.m_kOrientation, pSub->m_kOrientation);
            kShapes.Add(pSub);
            kEntry.kProduced.Add(pSub);
        }
        kState.kFlattened.Add(kEntry);
    }
}

void ConvertBodyAxes(PhysDescRigidBody& kBody, PassState& kState)
{
    if (IsBiped(kBody))
        return;
    for (PhysDescShape* pShape : kBody.m_kShapes)
    {
        PhysDescGeometry* pGeometry = pShape->m_pGeometry;
        if (!pGeometry)
            continue;
        const PhysDescString& strType = pGeometry->m_strType;
        // Separate from the shape test below, since two shapes with their own poses can share one
        // geometry whose data must be converted once.
        const bool bConvertData = !kState.kConvertedGeometries.Contains(pGeometry);
        if (bConvertData)
            kState.kConvertedGeometries.Add(pGeometry);
        bool bConvertPose = true;
        if (strType == "Capsule")
        {
            if (bConvertData)
            {
                pGeometry->m_kCapsuleP0 = GameToPhysicsAxes(pGeometry->m_kCapsuleP0);
                pGeometry->m_kCapsuleP1 = GameToPhysicsAxes(pGeometry->m_kCapsuleP1);
            }
        }
        else if (strType == "Box")
        {
            if (bConvertData)
                pGeometry->m_kBoxSize = GameToPhysicsAxes(pGeometry->m_kBoxSize);
        }
        else if (strType == "Convex")
        {
            bConvertPose = false;
            // Treats the packed floats as points, three to each, and converts them in place;
            // m_iCount is the number of points.
            Point3* pVertices = static_cast<Point3*>(pGeometry->m_kVertices.m_pData);
            for (int32_t i = 0; bConvertData && i < pGeometry->m_kVertices.m_iCount; i++)
                pVertices[i] = GameToPhysicsAxes(pVertices[i]);
        }
        else if (!(strType == "Sphere") && !(strType == "Plane"))
            bConvertPose = false;   // TriMesh
        if (bConvertPose && !kState.kConvertedShapes.Contains(pShape))
        {
            kState.kConvertedShapes.Add(pShape);
            pShape->m_kPosition = GameToPhysicsAxes(pShape->m_kPosition);
            pShape->m_kOrientation = ConvertedOrientation(kBody.m_kOrientation);
        }
    }
    kBody.m_kPosition = GameToPhysicsAxes(kBody.m_kPosition);
    // With the turn cleared, the joint and capsule passes that rotate by this body's orientation
    // afterwards add no rotation.
    kBody.m_kOrientation = PhysDescQuat();
}

// Rotates, then moves. The axes are directions and take no offset; m_kOrientation stays as it was.
void TransformPlacement(PhysDescPlacement& kPlacement, const PhysDescQuat& q, const Point3& t)
{
    kPlacement.m_kPosition = PhysDescRotate(q, kPlacement.m_kPosition) + t;
    kPlacement.m_kX = PhysDescRotate(q, kPlacement.m_kX);
    kPlacement.m_kY = PhysDescRotate(q, kPlacement.m_kY);
    kPlacement.m_kZ = PhysDescRotate(q, kPlacement.m_kZ);
}

// A placement given on one side, expressed on the other side's body.
void DerivePlacement(PhysDescPlacement& kTarget, const PhysDescPlacement& kSource, const PhysDescRigidBody* pFrom,
                     const PhysDescRigidBody* pTo, const char* pszFrame)
{
    // Copies m_bSpecified too, so the target counts as specified from here on.
    kTarget = kSource;
    if (pFrom)
        TransformPlacement(kTarget, pFrom->m_kOrientation, pFrom->m_kPosition);
    if (pTo)
    {
        // Undoes the target body's pose. TransformPlacement turns before it moves, so the inverse
        // needs two calls: take off the position, then turn back. With unturned bodies at heights
        // 2 and 5, a source height of 1 becomes 3 and then -2.
        TransformPlacement(kTarget, PhysDescQuat(), -pTo->m_kPosition);
        TransformPlacement(kTarget, PhysDescQuatConjugate(pTo->m_kOrientation), Point3());
    }
    kTarget.m_strFrame = pszFrame;
}

// Fills in whichever side is missing, then replaces static bodies by the world. The derivation
// must come first, because it needs the body pointers cleared at the end. With neither side given,
// both stay unspecified.
void ResolveJointPlacements(PhysDescJoint& kJoint)
{
    PhysDescPlacement& kChild = kJoint.m_kChildPlacement;
    PhysDescPlacement& kParent = kJoint.m_kParentPlacement;
    if (!kChild.m_bSpecified)
    {
        if (!kParent.m_bSpecified)
        {
            // Written directly; the name is no format.
            fputs("WARNING: found joint ", stderr);
            fputs(kJoint.m_strName.GetText(), stderr);
            fputs(" without placement specified\n", stderr);
        }
        else
            DerivePlacement(kChild, kParent, kJoint.m_pParentBody, kJoint.m_pChildBody, "child");
    }
    if (!kParent.m_bSpecified && kChild.m_bSpecified)
        DerivePlacement(kParent, kChild, kJoint.m_pChildBody, kJoint.m_pParentBody, "parent");
    // A static body becomes the world: its side's frame moves to world terms.
    if (kJoint.m_pParentBody && kJoint.m_pParentBody->m_iDynamic == 0)
    {
        TransformPlacement(kParent, kJoint.m_pParentBody->m_kOrientation, kJoint.m_pParentBody->m_kPosition);
        kJoint.m_pParentBody = nullptr;
    }
    if (kJoint.m_pChildBody && kJoint.m_pChildBody->m_iDynamic == 0)
    {
        TransformPlacement(kChild, kJoint.m_pChildBody->m_kOrientation, kJoint.m_pChildBody->m_kPosition);
        kJoint.m_pChildBody = nullptr;
    }
}

void NormaliseCapsules(PhysDescRigidBody& kBody, PassState& kState)
{
    const bool bBiped = IsBiped(kBody);
    for (PhysDescShape* pShape : kBody.m_kShapes)
    {
        PhysDescGeometry* pGeometry = pShape->m_pGeometry;
        if (!pGeometry || !(pGeometry->m_strType == "Capsule") || kState.kCentredShapes.Contains(pShape))
            continue;
        kState.kCentredShapes.Add(pShape);
        const CentredCapsule* pEarlier = nullptr;
        for (const CentredCapsule& kEntry : kState.kCentredCapsules)
            if (kEntry.pGeometry == pGeometry)
                pEarlier = &kEntry;
        CentredCapsule kCapsule{pGeometry, {}, {}};
        if (pEarlier)
            kCapsule = *pEarlier;
        else
        {
            Point3& p0 = pGeometry->m_kCapsuleP0;
            Point3& p1 = pGeometry->m_kCapsuleP1;
            // The end points (1, 0, 0) and (5, 0, 0) have the middle (3, 0, 0) and become (-2, 0,
            // 0) and (2, 0, 0). Turned onto the y axis they are (0, -2, 0) and (0, 2, 0), so the
            // height is 4.
            kCapsule.kMiddle = (p0 + p1) * 0.5f;
            p0 -= kCapsule.kMiddle;
            p1 -= kCapsule.kMiddle;
            const Point3 a = p1 - p0;
            // Coinciding ends have no direction to turn, so the turn stays identity and the height
            // keeps the value read.
            if (a.x != 0.0f || a.y != 0.0f || a.z != 0.0f)
            {
                kCapsule.kTurn = PhysDescShortestArc(a, Point3(0.0f, 1.0f, 0.0f));
                p0 = PhysDescRotate(kCapsule.kTurn, p0);
                p1 = PhysDescRotate(kCapsule.kTurn, p1);
                pGeometry->m_fCapsuleHeight = p1.y - p0.y;
            }
            // Kept because the end points are centred now: computing the middle again for the next
            // shape would give zero and leave that shape in the wrong place.
            kState.kCentredCapsules.Add(kCapsule);
        }
        // A converted body's orientation is identity by now, so its shapes take the middle without
        // rotation.
        const PhysDescQuat& q = bBiped ? pShape->m_kOrientation : kBody.m_kOrientation;
        pShape->m_kPosition += PhysDescRotate(q, kCapsule.kMiddle);
        // The opposite turn goes onto the shape, which cancels the turn given to the end points
        // and keeps the capsule's direction.
        pShape->m_kOrientation = PhysDescQuatMultiply(pShape->m_kOrientation, PhysDescQuatConjugate(kCapsule.kTurn));
    }
}

// Needs flattened lists, since it looks at the body's direct shapes only. Materials already listed
// by the library are not added again.
void CollectMaterials(PhysicsDescription& kDescription, const PhysDescRigidBody& kBody)
{
    for (const PhysDescShape* pShape : kBody.m_kShapes)
        if (pShape->m_pMaterial && !kDescription.m_kMaterials.Contains(pShape->m_pMaterial))
            kDescription.m_kMaterials.Add(pShape->m_pMaterial);
}
} // namespace

// Run this once per description: the record of converted data is local, so a second call would
// convert the axes again. The passes depend on their order. Flattening combines poses in the
// file's axes, joints need converted body poses, and capsules are centred along the physics y
// axis.
void ResolveDescriptionPoses(PhysicsDescription& kDescription)
{
    PassState kState;
    for (PhysDescModel* pModel : kDescription.m_kModels)
    {
        for (PhysDescRigidBody* pBody : pModel->m_kBodies)
            FlattenShapes(*pBody, kState);
        for (PhysDescRigidBody* pBody : pModel->m_kBodies)
            ConvertBodyAxes(*pBody, kState);
        for (PhysDescJoint* pJoint : pModel->m_kJoints)
            ResolveJointPlacements(*pJoint);
        for (PhysDescRigidBody* pBody : pModel->m_kBodies)
            NormaliseCapsules(*pBody, kState);
        for (PhysDescRigidBody* pBody : pModel->m_kBodies)
            CollectMaterials(kDescription, *pBody);
    }
}
