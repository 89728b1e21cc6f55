// The pose passes over a read description, and the game-to-physics frame
// conversions they use.
#include <gtest/gtest.h>

#include <string>

#include "Src/Common/Physics/PhysicsFrames.h"
#include "tests/Common/Physics/PhysicsTestSupport.h"

namespace
{

// Passing true runs the pose passes after reading. The reader tests leave that argument out and so
// see the records before those passes.
PhysicsRead ReadResolved(const char* pszText)
{
    return ReadPhysicsText(pszText, true);
}

// Both names must be in the description, because the result is a reference to the body. That body
// belongs to the description, so the PhysicsRead it came from has to stay alive while the
// reference is used. The checks are EXPECT macros because gtest's ASSERT macros compile only in
// functions returning void.
const PhysDescRigidBody& Body(PhysicsDescription& kDescription, const char* pszModel, const char* pszBody)
{
    PhysDescModel* pModel = FindModel(kDescription, pszModel);
    EXPECT_TRUE(pModel) << pszModel;
    PhysDescRigidBody* pBody = FindBody(*pModel, pszBody);
    EXPECT_TRUE(pBody) << pszBody;
    return *pBody;
}
} // namespace

TEST(PhysicsFrames, GameToPhysicsAxesAndQuat)
{
    // The conversion is a cyclic shift: physics x takes game y, physics y takes game z and physics
    // z takes game x, so (1, 2, 3) gives (2, 3, 1). A cyclic shift keeps the handedness of the
    // axes.
    const Point3 p = GameToPhysicsAxes(Point3(1, 2, 3));
    EXPECT_EQ(p, Point3(2, 3, 1));

    // A converted rotation keeps its angle, and its axis goes through the same shift as a point.
    // For game z the parts (w, x, y, z) = (S45, 0, 0, S45) become (w, y, z, x) = (S45, 0, S45, 0),
    // a turn about physics y. The axis (1, 1, 1) is unchanged by the shift, so that case keeps its
    // value.
    const struct
    {
        const char* pszName;
        Quaternion kGame;
        Quaternion kPhysics;   // w, x, y, z
    } akCases[] = {
        {"identity", Quaternion(1, 0, 0, 0), Quaternion(1, 0, 0, 0)},
        {"90 about game z is about physics y", Quaternion(S45, 0, 0, S45), Quaternion(S45, 0, S45, 0)},
        {"90 about game x is about physics z", Quaternion(S45, S45, 0, 0), Quaternion(S45, 0, 0, S45)},
        {"90 about game y is about physics x", Quaternion(S45, 0, S45, 0), Quaternion(S45, S45, 0, 0)},
        {"120 about (1, 1, 1) stays", Quaternion(0.5f, 0.5f, 0.5f, 0.5f), Quaternion(0.5f, 0.5f, 0.5f, 0.5f)},
        {"180 about game y", Quaternion(0, 0, 1, 0), Quaternion(0, 1, 0, 0)},
    };
    for (const auto& c : akCases)
    {
        const Quaternion q = GameToPhysicsQuat(c.kGame);
        // The parts are compared one by one, so the sign counts here, although q and -q are the
        // same rotation.
        EXPECT_NEAR(q.m_fW, c.kPhysics.m_fW, 1e-6f) << c.pszName;
        EXPECT_NEAR(q.m_fX, c.kPhysics.m_fX, 1e-6f) << c.pszName;
        EXPECT_NEAR(q.m_fY, c.kPhysics.m_fY, 1e-6f) << c.pszName;
        EXPECT_NEAR(q.m_fZ, c.kPhysics.m_fZ, 1e-6f) << c.pszName;
    }
    // A trace of 0 takes the largest-diagonal branch: the same rotation, its
    // sign chosen there (x positive).
    const Quaternion q = GameToPhysicsQuat(Quaternion(0.5f, 0.5f, -0.5f, 0.5f));
    // Shifting the parts of (0.5, 0.5, -0.5, 0.5) would give (0.5, -0.5, 0.5, 0.5). The expected
    // value is the negative of that in all four parts. A change to how the sign is chosen would
    // fail here although the rotation is still right.
    EXPECT_NEAR(q.m_fW, -0.5f, 1e-6f);
    EXPECT_NEAR(q.m_fX, 0.5f, 1e-6f);
    EXPECT_NEAR(q.m_fY, -0.5f, 1e-6f);
    EXPECT_NEAR(q.m_fZ, -0.5f, 1e-6f);
}

TEST(PhysicsDescriptionPoses, FlattenedSubShapes)
{
    // The shapes nest three deep, with each pose given in the frame of the enclosing shape. The
    // pass has to bring them all into the body's frame, and the palm's turn must reach the tip
    // through the finger.
    PhysicsRead r = ReadResolved(
        "<library type=\"physics\"><rigidbody id=\"Bip01 Hand\">"
        "<shape id=\"palm\"><position>0 0 5</position><rotate>0 0 1 90</rotate>"
        "<shape id=\"finger\"><position>1 0 0</position><rotate>1 0 0 90</rotate>"
        "<shape id=\"tip\"><position>0 1 0</position></shape></shape></shape>"
        "</rigidbody></library>");
    ASSERT_TRUE(r.pDescription);
    EXPECT_EQ(r.strErrors, "");
    const PhysDescRigidBody& kBody = Body(*r.pDescription, "__default", "Bip01 Hand");
    // The body starts with one direct shape and ends with three. The count is asserted before
    // indices 1 and 2 are used, and the order is outer shape first: palm, finger, tip.
    ASSERT_EQ(kBody.m_kShapes.GetCount(), 3);
    const PhysDescShape& kFinger = *kBody.m_kShapes[1];
    EXPECT_STREQ(kFinger.m_strId.GetText(), "finger");
    // The finger's offset (1, 0, 0) turned 90° about z is (0, 1, 0), and adding the palm's (0, 0,
    // 5) gives (0, 1, 5).
    EXPECT_POINT_NEAR(kFinger.m_kPosition, 0, 1, 5);
    // (0, 0, S45, S45) × (S45, 0, 0, S45)
    EXPECT_QUAT_NEAR(kFinger.m_kOrientation, 0.5f, 0.5f, 0.5f, 0.5f);
    // A flattened shape must give up its children, or the tip would be present both here and in
    // the body's own list.
    EXPECT_EQ(kFinger.m_kSubShapes.GetCount(), 0);
    // The tip (0, 1, 0) under the finger: turned by 120° about (1, 1, 1) to
    // (0, 0, 1), then moved to the finger.
    const PhysDescShape& kTip = *kBody.m_kShapes[2];
    EXPECT_STREQ(kTip.m_strId.GetText(), "tip");
    EXPECT_POINT_NEAR(kTip.m_kPosition, 0, 1, 6);
    // A skeleton body keeps its own pose.
    EXPECT_QUAT_NEAR(kBody.m_kOrientation, 0, 0, 0, 1);
}

TEST(PhysicsDescriptionPoses, AxesOfBodiesOutsideSkeletons)
{
    // The prop has one shape for each way the axis pass treats geometry: box, convex, sphere,
    // plane, triangle mesh and none. "Bip01 Head" repeats the prop's numbers on a skeleton body,
    // so the two bodies show the difference the pass makes.
    PhysicsRead r = ReadResolved(
        "<library type=\"physics\"><rigidbody id=\"prop\"><position>1 2 3</position><rotate>0 0 1 90</rotate>"
        "<shape id=\"box\"><position>4 5 6</position><rotate>1 0 0 90</rotate>"
        "<geometry><box><size>1 2 3</size></box></geometry></shape>"
        "<shape id=\"hull\"><position>4 5 6</position><geometry><convex>"
        "<vertices count=\"1\">1 2 3</vertices></convex></geometry></shape>"
        "<shape id=\"ball\"><position>0 0 1</position><geometry><sphere/></geometry></shape>"
        "<shape id=\"floor\"><position>0 0 1</position><geometry><plane><normal>0 0 1</normal></plane></geometry></shape>"
        "<shape id=\"ground\"><position>0 0 1</position><geometry><trimesh/></geometry></shape>"
        "<shape id=\"empty\"><position>0 0 1</position></shape>"
        "</rigidbody>"
        "<rigidbody id=\"Bip01 Head\"><position>1 2 3</position><shape id=\"skull\"><position>4 5 6</position>"
        "<geometry><box><size>1 2 3</size></box></geometry></shape></rigidbody></library>");
    ASSERT_TRUE(r.pDescription);
    EXPECT_EQ(r.strErrors, "");
    const PhysDescRigidBody& kProp = Body(*r.pDescription, "__default", "prop");
    EXPECT_POINT_NEAR(kProp.m_kPosition, 2, 3, 1);
    // The body ends with no turn of its own. Its 90° about game z is handed to the shapes whose
    // pose is converted, as the box and the ball show below.
    EXPECT_QUAT_NEAR(kProp.m_kOrientation, 0, 0, 0, 1);
    ASSERT_EQ(kProp.m_kShapes.GetCount(), 6);
    // Box: size and position swapped, the shape takes the body's converted
    // orientation (90° about game z = about physics y).
    const PhysDescShape& kBox = *kProp.m_kShapes[0];
    EXPECT_POINT_NEAR(kBox.m_kPosition, 5, 6, 4);
    // The box's own 90° about x does not appear in this value: the body's converted turn replaces
    // it and is not multiplied with it.
    EXPECT_QUAT_NEAR(kBox.m_kOrientation, 0, S45, 0, S45);
    // The extents run along the axes, so they are shifted like a point, from (1, 2, 3) to (2, 3,
    // 1).
    EXPECT_POINT_NEAR(kBox.m_pGeometry->m_kBoxSize, 2, 3, 1);
    // Convex: the vertices swapped, the shape pose kept.
    const PhysDescShape& kHull = *kProp.m_kShapes[1];
    EXPECT_POINT_NEAR(kHull.m_kPosition, 4, 5, 6);
    // The vertices are stored as raw data and read here as packed floats, three to a point. The
    // shift moves values without arithmetic, so they can be compared exactly.
    const float* pf = kHull.m_pGeometry->m_kVertices.As<float>();
    EXPECT_EQ(pf[0], 2.0f);
    EXPECT_EQ(pf[1], 3.0f);
    EXPECT_EQ(pf[2], 1.0f);
    // Sphere and plane: pose converted, the plane's normal kept.
    EXPECT_POINT_NEAR(kProp.m_kShapes[2]->m_kPosition, 0, 1, 0);
    // The ball has no rotate element, so this turn can come from nowhere but the body.
    EXPECT_QUAT_NEAR(kProp.m_kShapes[2]->m_kOrientation, 0, S45, 0, S45);
    EXPECT_POINT_NEAR(kProp.m_kShapes[3]->m_kPosition, 0, 1, 0);
    // Shifting this normal would give (0, 1, 0). It stays in the file's axes even though the
    // position of the same shape is converted.
    EXPECT_POINT_NEAR(kProp.m_kShapes[3]->m_pGeometry->m_kPlaneNormal, 0, 0, 1);
    // Triangle meshes and shapes without geometry stay.
    EXPECT_POINT_NEAR(kProp.m_kShapes[4]->m_kPosition, 0, 0, 1);
    // The shape without geometry takes the same path as the triangle mesh. A shift would have
    // moved it to (0, 1, 0).
    EXPECT_POINT_NEAR(kProp.m_kShapes[5]->m_kPosition, 0, 0, 1);

    const PhysDescRigidBody& kHead = Body(*r.pDescription, "__default", "Bip01 Head");
    // The skeleton body keeps all its numbers: body position, shape position and box size read
    // exactly as in the file, with no shift to (2, 3, 1) or (5, 6, 4).
    EXPECT_POINT_NEAR(kHead.m_kPosition, 1, 2, 3);
    EXPECT_POINT_NEAR(kHead.m_kShapes[0]->m_kPosition, 4, 5, 6);
    EXPECT_POINT_NEAR(kHead.m_kShapes[0]->m_pGeometry->m_kBoxSize, 1, 2, 3);
}

TEST(PhysicsDescriptionPoses, CentredCapsules)
{
    // The upright capsule leaves out p0, which then counts as the origin. The second capsule has
    // no length, and the third belongs to a skeleton body, so it is centred without the axis pass
    // coming first.
    PhysicsRead r = ReadResolved(
        "<library type=\"physics\"><rigidbody id=\"pole\">"
        "<shape id=\"upright\"><geometry><capsule><radius>0.5</radius><p1>2 0 0</p1></capsule></geometry></shape>"
        "<shape id=\"point\"><geometry><capsule><p0>3 0 0</p0><p1>3 0 0</p1></capsule></geometry></shape>"
        "</rigidbody>"
        "<rigidbody id=\"Bip01 Arm\"><shape id=\"arm\"><rotate>0 0 1 90</rotate>"
        "<geometry><capsule><p0>0 0 0</p0><p1>4 0 0</p1></capsule></geometry></shape></rigidbody></library>");
    ASSERT_TRUE(r.pDescription);
    EXPECT_EQ(r.strErrors, "");
    const PhysDescRigidBody& kPole = Body(*r.pDescription, "__default", "pole");
    // File (0, 0, 0)–(2, 0, 0) is (0, 0, 0)–(0, 0, 2) after the axis pass.
    const PhysDescShape& kUpright = *kPole.m_kShapes[0];
    const PhysDescGeometry& kCapsule = *kUpright.m_pGeometry;
    // The capsule is rewritten around its own middle along y. With a length of 2 the ends lie 1
    // below and 1 above the origin.
    EXPECT_POINT_NEAR(kCapsule.m_kCapsuleP0, 0, -1, 0);
    EXPECT_POINT_NEAR(kCapsule.m_kCapsuleP1, 0, 1, 0);
    EXPECT_NEAR(kCapsule.m_fCapsuleHeight, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(kCapsule.m_fCapsuleRadius, 0.5f);
    // The shape takes over the offset that the geometry lost: the middle of (0, 0, 0) and (0, 0,
    // 2) is (0, 0, 1). Centring the geometry without moving the shape would shift the capsule
    // within the body.
    EXPECT_POINT_NEAR(kUpright.m_kPosition, 0, 0, 1);
    // The shape's y axis now lies along the old segment: conjugate of the
    // turn from z to y, a quarter turn about x.
    EXPECT_QUAT_NEAR(kUpright.m_kOrientation, S45, 0, 0, S45);
    // Equal end points: moved to the point, height stays 1.
    const PhysDescShape& kPoint = *kPole.m_kShapes[1];
    // The point (3, 0, 0) is (0, 0, 3) after the axis pass, and the shape moves there in full.
    EXPECT_POINT_NEAR(kPoint.m_kPosition, 0, 0, 3);
    EXPECT_POINT_NEAR(kPoint.m_pGeometry->m_kCapsuleP0, 0, 0, 0);
    EXPECT_FLOAT_EQ(kPoint.m_pGeometry->m_fCapsuleHeight, 1.0f);
    // Equal end points give no direction to turn the y axis to, so the orientation is left alone.
    EXPECT_QUAT_NEAR(kPoint.m_kOrientation, 0, 0, 0, 1);
    // A skeleton's capsule moves by its shape's own orientation: the middle
    // (2, 0, 0) turned 90° about z.
    const PhysDescShape& kArm = *Body(*r.pDescription, "__default", "Bip01 Arm").m_kShapes[0];
    EXPECT_POINT_NEAR(kArm.m_kPosition, 0, 2, 0);
    // This equals the position above by coincidence. Here it is the upper end in the shape's
    // frame, half of the length 4 along y. The position is the capsule's middle in the body's
    // frame.
    EXPECT_POINT_NEAR(kArm.m_pGeometry->m_kCapsuleP1, 0, 2, 0);
    EXPECT_NEAR(kArm.m_pGeometry->m_fCapsuleHeight, 4.0f, 1e-5f);
    // (0, 0, S45, S45) × conjugate(turn from x to y = (0, 0, S45, S45)) = identity
    EXPECT_QUAT_NEAR(kArm.m_kOrientation, 0, 0, 0, 1);
}

TEST(PhysicsDescriptionPoses, JointPlacements)
{
    // The four joints differ in what the file gives: the parent side alone, the child side alone,
    // a parent that cannot move, and neither side. All bodies belong to a skeleton, so no axis
    // shift mixes into the numbers.
    PhysicsRead r = ReadResolved(
        "<library type=\"physics\">"
        "<rigidbody id=\"Bip01 A\"><position>1 0 0</position></rigidbody>"
        "<rigidbody id=\"Bip01 B\"><position>0 2 0</position><rotate>0 0 1 90</rotate></rigidbody>"
        "<rigidbody id=\"Bip01 Base\"><dynamic>0</dynamic><position>0 0 5</position></rigidbody>"
        "<joint id=\"derived\" child=\"#Bip01 B\"><attachment body=\"#Bip01 A\"><position>0 0 1</position>"
        "</attachment></joint>"
        "<joint id=\"reverse\" parent=\"#Bip01 A\"><childplacement body=\"#Bip01 B\"><position>1 0 0</position>"
        "</childplacement></joint>"
        "<joint id=\"static\"><attachment body=\"#Bip01 Base\"><position>0 0 1</position></attachment>"
        "<attachment body=\"#Bip01 A\"/></joint>"
        "<joint id=\"bare\" parent=\"#Bip01 A\" child=\"#Bip01 B\"/>"
        "</library>");
    ASSERT_TRUE(r.pDescription);
    // The whole log is compared, so this also shows that the three joints with a placement on one
    // side are completed without a warning.
    EXPECT_EQ(r.strErrors, "WARNING: found joint bare without placement specified\n");
    PhysDescModel* pModel = FindModel(*r.pDescription, "__default");
    ASSERT_TRUE(pModel);
    ASSERT_EQ(pModel->m_kJoints.GetCount(), 4);

    // Parent frame at (0, 0, 1) on A at (1, 0, 0): (1, 0, 1) in common terms,
    // (1, -2, 1) from B's origin, (-2, -1, 1) in B's frame turned 90° about z.
    const PhysDescJoint& kDerived = *pModel->m_kJoints[0];
    const PhysDescPlacement& kChild = kDerived.m_kChildPlacement;
    // A derived placement counts as specified from then on, just like one read from the file.
    EXPECT_TRUE(kChild.m_bSpecified);
    EXPECT_STREQ(kChild.m_strFrame.GetText(), "child");
    EXPECT_POINT_NEAR(kChild.m_kPosition, -2, -1, 1);
    // The parent's axes are the common axes, and B is turned 90° about z. Seen from B they are
    // turned back by 90°, so x becomes (0, -1, 0) and y becomes (1, 0, 0).
    EXPECT_POINT_NEAR(kChild.m_kX, 0, -1, 0);
    EXPECT_POINT_NEAR(kChild.m_kY, 1, 0, 0);
    EXPECT_POINT_NEAR(kChild.m_kZ, 0, 0, 1);
    EXPECT_POINT_NEAR(kDerived.m_kParentPlacement.m_kPosition, 0, 0, 1);
    // The side that the file gave keeps its position and its empty frame name. Only the derived
    // side is given a name.
    EXPECT_STREQ(kDerived.m_kParentPlacement.m_strFrame.GetText(), "");

    // The other way: B's (1, 0, 0) is (0, 3, 0) in common terms, (-1, 3, 0) on A.
    const PhysDescPlacement& kParent = pModel->m_kJoints[1]->m_kParentPlacement;
    EXPECT_STREQ(kParent.m_strFrame.GetText(), "parent");
    EXPECT_POINT_NEAR(kParent.m_kPosition, -1, 3, 0);
    // A is not turned, so B's axes appear with B's own 90° turn. The signs are therefore the
    // opposite of those in the first joint.
    EXPECT_POINT_NEAR(kParent.m_kX, 0, 1, 0);
    EXPECT_POINT_NEAR(kParent.m_kY, -1, 0, 0);

    // A static parent: the joint attaches to the world at the world point.
    const PhysDescJoint& kStatic = *pModel->m_kJoints[2];
    // Base has dynamic 0. The pass drops the body pointer, and a null parent then stands for the
    // world.
    EXPECT_EQ(kStatic.m_pParentBody, nullptr);
    ASSERT_TRUE(kStatic.m_pChildBody);
    EXPECT_STREQ(kStatic.m_pChildBody->m_strName.GetText(), "Bip01 A");
    // The placement has to change together with the pointer. (0, 0, 1) on Base at (0, 0, 5) is the
    // world point (0, 0, 6), and leaving it relative to Base would put the joint 5 too low.
    EXPECT_POINT_NEAR(kStatic.m_kParentPlacement.m_kPosition, 0, 0, 6);

    // Both bodies are known, but there is no placement to derive from in either direction. The
    // joint stays in the model with both sides unspecified and at their defaults.
    const PhysDescJoint& kBare = *pModel->m_kJoints[3];
    EXPECT_FALSE(kBare.m_kChildPlacement.m_bSpecified);
    EXPECT_FALSE(kBare.m_kParentPlacement.m_bSpecified);
    EXPECT_POINT_NEAR(kBare.m_kChildPlacement.m_kPosition, 0, 0, 0);
}

TEST(PhysicsDescriptionPoses, SharedRecordsChangeOnce)
{
    // The crate and the rod are each used by two shapes, and the whole body is used again by an
    // instance. A pass that walks over users of a record without remembering what it has done
    // would change the same record twice.
    PhysicsRead r = ReadResolved(
        "<library type=\"physics\">"
        "<geometry id=\"crate\"><box><size>1 2 3</size></box></geometry>"
        "<geometry id=\"rod\"><capsule><p1>2 0 0</p1></capsule></geometry>"
        "<physicsmodel id=\"m\"><rigidbody id=\"chunk\">"
        "<shape id=\"a\"><position>1 2 3</position><geometry url=\"#crate\"/>"
        "<shape id=\"sub\"><position>0 0 1</position></shape></shape>"
        "<shape id=\"b\"><geometry url=\"#crate\"/></shape>"
        "<shape id=\"r1\"><geometry url=\"#rod\"/></shape>"
        "<shape id=\"r2\"><position>10 0 0</position><geometry url=\"#rod\"/></shape>"
        "</rigidbody></physicsmodel>"
        "<physicsenvironment id=\"env\"><node id=\"n\"><instance><rigidbody url=\"#chunk\"/></instance></node>"
        "</physicsenvironment></library>");
    ASSERT_TRUE(r.pDescription);
    EXPECT_EQ(r.strErrors, "");
    PhysDescModel* pModel = FindModel(*r.pDescription, "m");
    PhysDescModel* pEnv = FindModel(*r.pDescription, "env");
    ASSERT_TRUE(pModel && pEnv);
    const PhysDescRigidBody& kChunk = *pModel->m_kBodies[0];
    const PhysDescRigidBody& kCopy = *pEnv->m_kBodies[0];
    // A geometry used by two shapes, and shapes shared with an instance, are
    // swapped once.
    EXPECT_POINT_NEAR(kChunk.m_kShapes[0]->m_pGeometry->m_kBoxSize, 2, 3, 1);
    // One shift takes (1, 2, 3) to (2, 3, 1). A second one, made through the instance, would give
    // (3, 1, 2).
    EXPECT_POINT_NEAR(kChunk.m_kShapes[0]->m_kPosition, 2, 3, 1);
    // The flattened sub-shape reaches the instance too.
    ASSERT_EQ(kChunk.m_kShapes.GetCount(), 5);
    // The instance has a shape list of its own, so the flattened shape has to be added to that
    // list as well.
    ASSERT_EQ(kCopy.m_kShapes.GetCount(), 5);
    // Flattened shapes are added at the end, after the four direct shapes, and not next to the
    // shape they came from.
    EXPECT_STREQ(kChunk.m_kShapes[4]->m_strId.GetText(), "sub");
    // Pointers are compared: both lists must hold the same record, not two equal ones.
    EXPECT_EQ(kCopy.m_kShapes[4], kChunk.m_kShapes[4]);
    // Flattening works on the file's values: (1, 2, 3) + (0, 0, 1) = (1, 2, 4). Had the axis pass
    // run first, the outer shape would already be at (2, 3, 1). The sub-shape has no geometry, so
    // it is not shifted afterwards.
    EXPECT_POINT_NEAR(kChunk.m_kShapes[4]->m_kPosition, 1, 2, 4);
    // One capsule geometry, two shapes: both centred and turned.
    const PhysDescShape& kR1 = *kChunk.m_kShapes[2];
    const PhysDescShape& kR2 = *kChunk.m_kShapes[3];
    // The rod's end (2, 0, 0) is (0, 0, 2) after the shift and (0, 1, 0) once centred. Centring it
    // again for the second shape would find a capsule already at the origin and lose the offset
    // that shape needs.
    EXPECT_POINT_NEAR(kR1.m_pGeometry->m_kCapsuleP1, 0, 1, 0);
    EXPECT_POINT_NEAR(kR1.m_kPosition, 0, 0, 1);
    // The shape's (10, 0, 0) is (0, 0, 10) after the shift, and the rod's middle (0, 0, 1) is
    // added to it, which gives (0, 0, 11).
    EXPECT_POINT_NEAR(kR2.m_kPosition, 0, 0, 11);
    EXPECT_QUAT_NEAR(kR1.m_kOrientation, S45, 0, 0, S45);
    EXPECT_QUAT_NEAR(kR2.m_kOrientation, S45, 0, 0, S45);
}

TEST(PhysicsDescriptionPoses, MaterialsOfShapesAreCollectedOnce)
{
    // One shape refers to the library's material, the other defines its own without an id, and the
    // instance then uses both shapes again.
    PhysicsRead r = ReadResolved(
        "<library type=\"physics\"><physicsmaterial id=\"m\"><restitution>0.5</restitution></physicsmaterial>"
        "<rigidbody id=\"b\"><shape id=\"s\"><physicsmaterial url=\"#m\"/></shape>"
        "<shape id=\"t\"><physicsmaterial><index>2</index></physicsmaterial></shape></rigidbody>"
        "<physicsenvironment><node><instance><rigidbody url=\"#b\"/></instance></node></physicsenvironment>"
        "</library>");
    ASSERT_TRUE(r.pDescription);
    EXPECT_EQ(r.strErrors, "");
    // The library's own, then the two the shapes use (the instance shares them).
    ASSERT_EQ(r.pDescription->m_kMaterials.GetCount(), 3);
    const PhysDescRigidBody& kBody = Body(*r.pDescription, "__default", "b");
    // The entries are the shapes' own records, in shape order. Entry 0 is the library's record,
    // which is not the one that shape "s" holds, because a reference reads the material into a new
    // record.
    EXPECT_EQ(r.pDescription->m_kMaterials[1], kBody.m_kShapes[0]->m_pMaterial);
    EXPECT_EQ(r.pDescription->m_kMaterials[2], kBody.m_kShapes[1]->m_pMaterial);
    EXPECT_EQ(r.pDescription->m_kMaterials[2]->m_iIndex, 2);
}
