// Physics environments: rigid body and joint instances placed at scene nodes.
#include <gtest/gtest.h>

#include <string>

#include "tests/Common/Physics/PhysicsTestSupport.h"

namespace
{

// The text is shared so that two reads of the same document can be compared. Any difference in the
// instance names must then come from the counter.
const char* const kWheelDocument =
    "<library type=\"physics\"><physicsmodel id=\"car\"><rigidbody id=\"wheel\"><position>1 2 3</position>"
    "<rotate>1 0 0 90</rotate><shape id=\"tyre\"/></rigidbody></physicsmodel>"
    "<physicsenvironment id=\"env\"><node id=\"n\"><instance><rigidbody url=\"#wheel\"/></instance></node>"
    "</physicsenvironment></library>";

// An instance is named after the body it copies, followed by "_instance" and the counter's value
// at that moment.
std::string Name(int32_t iCounter)
{
    return "wheel_instance" + std::to_string(iCounter);
}
} // namespace

TEST(PhysicsEnvironment, InstanceNamesCountAcrossDocuments)
{
    // The counter is shared by all documents read in the process, and other tests may have raised
    // it already. The test therefore works from its current value and does not expect 0.
    const int32_t iFirst = PhysDescBodyInstanceCount();
    PhysicsRead r1 = ReadPhysicsText(kWheelDocument);
    PhysicsRead r2 = ReadPhysicsText(kWheelDocument);
    ASSERT_TRUE(r1.pDescription && r2.pDescription);
    EXPECT_EQ(r1.strErrors, "");
    // An environment is stored as a model and found by its id like any other.
    PhysDescModel* pEnv1 = FindModel(*r1.pDescription, "env");
    PhysDescModel* pEnv2 = FindModel(*r2.pDescription, "env");
    ASSERT_TRUE(pEnv1 && pEnv2);
    ASSERT_EQ(pEnv1->m_kBodies.GetCount(), 1);
    ASSERT_EQ(pEnv2->m_kBodies.GetCount(), 1);
    EXPECT_EQ(pEnv1->m_kBodies[0]->m_strName.GetText(), Name(iFirst));
    EXPECT_EQ(pEnv2->m_kBodies[0]->m_strName.GetText(), Name(iFirst + 1));
    // Two documents with one instance each raise the counter by two.
    EXPECT_EQ(PhysDescBodyInstanceCount(), iFirst + 2);
}

TEST(PhysicsEnvironment, BodyInstancesCopyAndPlace)
{
    // The first instance has a target that does not exist, and the second names a node inside
    // another node. The third has an unknown url, and the last has no url at all.
    PhysicsRead r = ReadPhysicsText(
        "<library type=\"physics\"><physicsmodel id=\"car\"><rigidbody id=\"wheel\"><position>1 2 3</position>"
        "<rotate>1 0 0 90</rotate><mass>4</mass><shape id=\"tyre\"/></rigidbody></physicsmodel>"
        "<physicsenvironment id=\"env\"><gravity><float3>0 0 -10</float3></gravity>"
        "<node id=\"outer\"><translate>10 0 0</translate>"
        "<node id=\"placed\"><translate>0 5 0</translate><rotate>0 0 1 90</rotate></node>"
        "<instance><rigidbody url=\"#wheel\" target=\"#nowhere\"><shape id=\"ignored\"/>"
        "<linearvelocity><float3>1 1 1</float3></linearvelocity></rigidbody></instance></node>"
        "<node><instance><rigidbody url=\"#wheel\" target=\"placed\"/><rigidbody url=\"#missing\"/>"
        "<rigidbody id=\"own\"><mass>9</mass></rigidbody></instance></node>"
        "</physicsenvironment></library>");
    ASSERT_TRUE(r.pDescription);
    // A target without '#' is still followed, with a warning. The absent target "#nowhere" gives
    // no message.
    EXPECT_EQ(r.strErrors,
              "Warn: intra file target references must begin with '#' in placed\n"
              "ERROR: unable to find rigidbody #missing\n");
    EXPECT_POINT_NEAR(r.pDescription->m_kScene.m_kGravity, 0, 0, -10);
    PhysDescModel* pCar = FindModel(*r.pDescription, "car");
    PhysDescModel* pEnv = FindModel(*r.pDescription, "env");
    ASSERT_TRUE(pCar && pEnv);
    const PhysDescRigidBody& kWheel = *pCar->m_kBodies[0];
    // The instance with the unknown url adds no body, which leaves three.
    ASSERT_EQ(pEnv->m_kBodies.GetCount(), 3);

    // No such node: the copied pose stays; the same shape records; a "shape"
    // child of the instance is ignored.
    const PhysDescRigidBody& kKept = *pEnv->m_kBodies[0];
    // The instance sits under the node "outer", moved by (10, 0, 0), but that does not affect it.
    // Without a valid target the pose comes from the copied body.
    EXPECT_POINT_NEAR(kKept.m_kPosition, 1, 2, 3);
    EXPECT_QUAT_NEAR(kKept.m_kOrientation, S45, 0, 0, S45);
    EXPECT_FLOAT_EQ(kKept.m_fMass, 4.0f);
    ASSERT_EQ(kKept.m_kShapes.GetCount(), 1);
    // The shape pointers are the same, so a change to a shape made through the instance also
    // reaches the original body.
    EXPECT_EQ(kKept.m_kShapes[0], kWheel.m_kShapes[0]);
    // Values inside the instance element go to the copy. The check on the original below shows
    // that its velocity stays 0.
    EXPECT_POINT_NEAR(kKept.m_kLinearVelocity, 1, 1, 1);
    EXPECT_POINT_NEAR(kWheel.m_kLinearVelocity, 0, 0, 0);

    // A nested node starts from its parent's pose.
    const PhysDescRigidBody& kPlaced = *pEnv->m_kBodies[1];
    // The outer node's (10, 0, 0) and the inner (0, 5, 0) add up to (10, 5, 0). The node's pose
    // replaces the wheel's own: neither its position (1, 2, 3) nor its turn about x is left in the
    // result.
    EXPECT_POINT_NEAR(kPlaced.m_kPosition, 10, 5, 0);
    EXPECT_QUAT_NEAR(kPlaced.m_kOrientation, 0, 0, S45, S45);

    // Without url the instance is a body of its own.
    const PhysDescRigidBody& kOwn = *pEnv->m_kBodies[2];
    // This body copies nothing, so it keeps its id as its name, without the "_instance" suffix.
    EXPECT_STREQ(kOwn.m_strName.GetText(), "own");
    EXPECT_FLOAT_EQ(kOwn.m_fMass, 9.0f);
}

TEST(PhysicsEnvironment, JointInstancesAttachToBodyInstances)
{
    // Bodies and joints are counted separately, and both counts are taken before reading because
    // the names below depend on them.
    const int32_t iBodies = PhysDescBodyInstanceCount();
    const int32_t iJoints = PhysDescJointInstanceCount();
    PhysicsRead r = ReadPhysicsText(
        "<library type=\"physics\"><physicsmodel id=\"car\"><rigidbody id=\"chassis\"/><rigidbody id=\"wheel\"/>"
        "<joint id=\"axle\"><attachment body=\"#chassis\"/><attachment body=\"#wheel\"/></joint></physicsmodel>"
        "<physicsenvironment id=\"env\"><node id=\"n\"><instance>"
        "<rigidbody url=\"#chassis\" id=\"chassis1\"/><rigidbody url=\"#wheel\" id=\"wheel1\"/>"
        "<joint url=\"#axle\" id=\"axle1\"><attachment body=\"#chassis1\"><translate>0 0 1</translate>"
        "<rotate>0 0 1 90</rotate></attachment><attachment body=\"wheel1\"/></joint>"
        "<joint url=\"#nothing\"/>"
        "<joint url=\"#axle\"><attachment body=\"#gone\"/><attachment/></joint>"
        "</instance></node></physicsenvironment></library>");
    ASSERT_TRUE(r.pDescription);
    // The first axle instance takes the number iJoints. The unknown url uses none, so the joint
    // that is dropped later gets iJoints + 1 even though it is not kept.
    const std::string strDropped = "axle_instance" + std::to_string(iJoints + 1);
    EXPECT_EQ(r.strErrors,
              "Warn: intra file attachment body references must begin with '#' in wheel1\n"
              "ERROR: unable to find joint #nothing\n"
              "ERROR: joint " + strDropped + " left out: its bodies are missing\n");
    PhysDescModel* pEnv = FindModel(*r.pDescription, "env");
    ASSERT_TRUE(pEnv);
    ASSERT_EQ(pEnv->m_kJoints.GetCount(), 1);
    const PhysDescJoint& kJoint = *pEnv->m_kJoints[0];
    // The name comes from the joint that is copied. The instance's own id, axle1, does not appear
    // in it.
    EXPECT_EQ(kJoint.m_strName.GetText(), "axle_instance" + std::to_string(iJoints));
    ASSERT_TRUE(kJoint.m_pParentBody && kJoint.m_pChildBody);
    // The copies, found by the instances' own ids, not the bodies they copy.
    EXPECT_EQ(kJoint.m_pParentBody->m_strName.GetText(), "chassis_instance" + std::to_string(iBodies));
    EXPECT_EQ(kJoint.m_pChildBody->m_strName.GetText(), "wheel_instance" + std::to_string(iBodies + 1));
    // The pointer must lead to the environment's copy. Pointing at the car's chassis would attach
    // the joint to a body outside this environment.
    EXPECT_EQ(kJoint.m_pParentBody, pEnv->m_kBodies[0]);
    const PhysDescPlacement& kParent = kJoint.m_kParentPlacement;
    // The placement is taken from the instance's attachment, as the one in the car's joint is
    // empty.
    EXPECT_POINT_NEAR(kParent.m_kPosition, 0, 0, 1);
    EXPECT_QUAT_NEAR(kParent.m_kOrientation, 0, 0, S45, S45);
    // This is the first row of the matrix for 90° about z, so the axes follow the attachment's
    // rotation as they do for ordinary joints.
    EXPECT_POINT_NEAR(kParent.m_kX, 0, -1, 0);
    // The attachment has no frame attribute, and for an instance the side's name is filled in.
    EXPECT_STREQ(kParent.m_strFrame.GetText(), "parent");
    EXPECT_TRUE(kParent.m_bSpecified);
    EXPECT_STREQ(kJoint.m_kChildPlacement.m_strFrame.GetText(), "child");
    // The second attachment has no rotation, so the default axes remain.
    EXPECT_POINT_NEAR(kJoint.m_kChildPlacement.m_kX, 1, 0, 0);
}
