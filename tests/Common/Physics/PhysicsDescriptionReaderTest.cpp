// Reading physics description documents into records (before the pose passes).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Common/Physics/PhysDescReader.h"
#include "tests/Common/Physics/PhysicsTestSupport.h"

namespace
{

// For documents that should give exactly one model. Bodies and joints placed directly under the
// library are found here too, because they go into a model of their own.
PhysDescModel& OnlyModel(PhysicsDescription& kDescription)
{
    EXPECT_EQ(kDescription.m_kModels.GetCount(), 1);
    return *kDescription.m_kModels[0];
}
} // namespace

// Every block reads its own document into its own PhysicsRead, so the messages of one case cannot
// appear in the next.
TEST(PhysicsDescriptionReader, ChoosesTheLibrary)
{
    {
        // The last physics library of a collada document is read.
        PhysicsRead r = ReadPhysicsText(
            "<COLLADA><library type=\"physics\"><rigidbody id=\"first\"/></library>"
            "<Library type=\"Physics\"><rigidbody id=\"second\"/></Library>"
            "<library type=\"images\"/></COLLADA>");
        ASSERT_TRUE(r.pDescription);
        // Skipping the earlier physics library gives no message. The chosen one is written
        // "Library" and "Physics", so neither the tag nor the type depends on case.
        EXPECT_EQ(r.strErrors, "");
        PhysDescModel& kModel = OnlyModel(*r.pDescription);
        // A body that stands directly under the library is put into a model with this name.
        EXPECT_STREQ(kModel.m_strName.GetText(), "__default");
        // A count of one shows that the last library replaces the first and is not merged with it.
        ASSERT_EQ(kModel.m_kBodies.GetCount(), 1);
        EXPECT_STREQ(kModel.m_kBodies[0]->m_strName.GetText(), "second");
    }
    {
        // A collada root without one is read as the library, with a warning.
        PhysicsRead r = ReadPhysicsText("<collada><rigidbody id=\"b\"/></collada>");
        ASSERT_TRUE(r.pDescription);
        EXPECT_EQ(r.strErrors, "WARNING: expecting root node <library type=\"physics\">\n");
        EXPECT_STREQ(OnlyModel(*r.pDescription).m_kBodies[0]->m_strName.GetText(), "b");
    }
    {
        // An empty library keeps no default model; unknown children are reported.
        PhysicsRead r = ReadPhysicsText("<library type=\"physics\"><bogus/><w%d/></library>");
        ASSERT_TRUE(r.pDescription);
        // The default model is dropped when nothing was put into it, so a reader of the models
        // must expect an empty list.
        EXPECT_EQ(r.pDescription->m_kModels.GetCount(), 0);
        // The tag <w%d> has to come out unchanged. A name from the file must be passed as an
        // argument of the message and not as part of its format, or the %d would be expanded.
        EXPECT_EQ(r.strErrors,
                  "WARNING: within <library> node found unexpected xml node <bogus>\n"
                  "WARNING: within <library> node found unexpected xml node <w%d>\n");
    }
}

TEST(PhysicsDescriptionReader, BodyFieldsParamsAndVelocities)
{
    // The fields are written in different ways on purpose: as a param with a name, with the value
    // in a typed child element, and with a type attribute on the element itself.
    PhysicsRead r = ReadPhysicsText(
        "<library type=\"physics\"><physicsmodel id=\"m\"><rigidbody id=\"b\">"
        "<param name=\"Mass\" type=\"float\">2</param>"
        "<linear_velocity><float3>1 2 3</float3></linear_velocity>"
        "<angularvelocity type=\"float3\">4 5 6</angularvelocity>"
        "<dynamic>false</dynamic><offset>7 8 9</offset><translate>1 2</translate>"
        "</rigidbody></physicsmodel></library>");
    ASSERT_TRUE(r.pDescription);
    // None of these spellings may cause a warning, nor may the translate element with its third
    // value missing.
    EXPECT_EQ(r.strErrors, "");
    PhysDescModel& kModel = OnlyModel(*r.pDescription);
    EXPECT_STREQ(kModel.m_strName.GetText(), "m");
    ASSERT_EQ(kModel.m_kBodies.GetCount(), 1);
    const PhysDescRigidBody& kBody = *kModel.m_kBodies[0];
    // The param's name attribute stands in for the tag and is matched without regard to case.
    EXPECT_FLOAT_EQ(kBody.m_fMass, 2.0f);
    EXPECT_POINT_NEAR(kBody.m_kLinearVelocity, 1, 2, 3);
    EXPECT_POINT_NEAR(kBody.m_kAngularVelocity, 4, 5, 6);
    // The field is an integer, so the word "false" has to be stored as 0.
    EXPECT_EQ(kBody.m_iDynamic, 0);
    // "offset" is the position; "translate" 1 2 adds (1, 2, 0).
    EXPECT_POINT_NEAR(kBody.m_kPosition, 8, 10, 9);
}

TEST(PhysicsDescriptionReader, TransformElements)
{
    // A case starts at kStart and a zero position. Its quaternions are written x, y, z, w, unlike
    // the w, x, y, z of Quaternion in the pose tests. Angles are in degrees, and a quarter turn
    // has the half angle 45°, hence S45.
    const struct
    {
        const char* pszName;
        const char* pszElement;
        PhysDescQuat kStart;
        PhysDescQuat kExpected;
        Point3 kMove;
    } akCases[] = {
        {"zero axis", "<rotate>0 0 0 90</rotate>", {S45, 0, 0, S45}, {S45, 0, 0, S45}, {}},
        {"about z", "<rotate>0 0 1 90</rotate>", {0, 0, 0, 1}, {0, 0, S45, S45}, {}},
        // Applied in the local frame: q × r, not r × q (which gives y = +0.5).
        {"local frame", "<ROTATE>0 0 1 90</ROTATE>", {S45, 0, 0, S45}, {0.5f, -0.5f, 0.5f, 0.5f}, {}},
        {"axis normalised", "<rotate>0 0 4 180</rotate>", {0, 0, 0, 1}, {0, 0, 1, 0}, {}},
        {"translate two values", "<translate>1 2</translate>", {0, 0, 0, 1}, {0, 0, 0, 1}, {1, 2, 0}},
        {"translate not rotated", "<translate>1 0 0</translate>", {0, 0, S45, S45}, {0, 0, S45, S45}, {1, 0, 0}},
    };
    for (const auto& c : akCases)
    {
        // XmlParseText hands over the element it creates, and the unique_ptr frees it at the end
        // of the round.
        std::unique_ptr<XmlElement> p(XmlParseText(c.pszElement));
        // The call changes the orientation and the position in place, so a case needs fresh
        // variables.
        PhysDescQuat q = c.kStart;
        Point3 kPosition;
        // True means that the tag is a transform, not that the pose changed. The zero axis case
        // returns true as well, although an axis without length gives no turn and leaves q as it
        // was.
        EXPECT_TRUE(ApplyTransformElement(*p, q, kPosition)) << c.pszName;
        // In the local frame case, (S45, 0, 0, S45) × (0, 0, S45, S45) has y = -S45 · S45 = -0.5,
        // and the other parts are 0.5. The axis (0, 0, 4) has to be brought to length 1 first, or
        // the 180° case would give z = 4.
        EXPECT_QUAT_NEAR(q, c.kExpected.x, c.kExpected.y, c.kExpected.z, c.kExpected.w);
        // The translation is added as written. In the last case the pose is already turned 90°
        // about z, and (1, 0, 0) still does not become (0, 1, 0).
        EXPECT_POINT_NEAR(kPosition, c.kMove.x, c.kMove.y, c.kMove.z);
    }
    std::unique_ptr<XmlElement> p(XmlParseText("<scale>2</scale>"));
    PhysDescQuat q;
    Point3 kPosition;
    // False tells the caller that the element is something else and has not been dealt with.
    EXPECT_FALSE(ApplyTransformElement(*p, q, kPosition));
}

TEST(PhysicsDescriptionReader, JointsFindOnlyEarlierBodies)
{
    // The same two bodies are named by a joint before them and by one after them. The third joint
    // names a single body through an attribute and has no attachment at all.
    PhysicsRead r = ReadPhysicsText(
        "<library type=\"physics\"><physicsmodel id=\"m\">"
        "<joint id=\"early\"><attachment body=\"#a\"/><attachment body=\"#b\"/></joint>"
        "<rigidbody id=\"a\"/><rigidbody id=\"b\"/>"
        "<rigid_constraint id=\"late\"><attachment body=\"#a\"><translate>1 2 3</translate></attachment>"
        "<attachment body=\"#b\"/><limitmin>-10 -20 -30</limitmin><bodycollide>1</bodycollide></rigid_constraint>"
        "<joint id=\"world\" parent=\"#a\"><spring/><enabled/></joint>"
        "</physicsmodel></library>");
    ASSERT_TRUE(r.pDescription);
    // The child is looked up before the parent, which fixes the order of the two warnings. The
    // comparison covers the whole log, so the spaces before the line ends count too.
    EXPECT_EQ(r.strErrors,
              "WARNING: cant find child  rigidbody #b for joint early \n"
              "WARNING: cant find parent rigidbody #a for joint early \n"
              "ERROR: joint early left out: its bodies are missing\n");
    PhysDescModel& kModel = OnlyModel(*r.pDescription);
    // The early joint is not kept as an incomplete record, so the late one is at index 0.
    ASSERT_EQ(kModel.m_kJoints.GetCount(), 2);
    const PhysDescJoint& kLate = *kModel.m_kJoints[0];
    EXPECT_STREQ(kLate.m_strName.GetText(), "late");
    ASSERT_TRUE(kLate.m_pParentBody && kLate.m_pChildBody);
    // The order of the attachments decides the roles: the first names the parent and the second
    // the child.
    EXPECT_STREQ(kLate.m_pParentBody->m_strName.GetText(), "a");
    EXPECT_STREQ(kLate.m_pChildBody->m_strName.GetText(), "b");
    EXPECT_EQ(kLate.m_iInterpenetrate, 1);
    // Two bodies outside a skeleton: the file's values turn into physics axes.
    EXPECT_POINT_NEAR(kLate.m_kParentPlacement.m_kPosition, 2, 3, 1);
    // The limits are one value per axis and must move with the axes: (-10, -20, -30) becomes (-20,
    // -30, -10). This is done while the joint is read, since the pose passes are not run here.
    EXPECT_POINT_NEAR(kLate.m_kRotLimitMin, -20, -30, -10);
    // The default axes go through the same shift: x (1, 0, 0) becomes (0, 0, 1), and y (0, 1, 0)
    // becomes (1, 0, 0).
    EXPECT_POINT_NEAR(kLate.m_kParentPlacement.m_kX, 0, 0, 1);
    EXPECT_POINT_NEAR(kLate.m_kParentPlacement.m_kY, 1, 0, 0);
    EXPECT_TRUE(kLate.m_kParentPlacement.m_bSpecified);
    // The second attachment has no content, yet its presence is enough to mark the side as
    // specified.
    EXPECT_TRUE(kLate.m_kChildPlacement.m_bSpecified);
    // One body only: attached to the world, the file's values kept.
    const PhysDescJoint& kWorld = *kModel.m_kJoints[1];
    // A null body stands for the world. This joint never named a child, so it is kept without a
    // message, unlike the early joint whose named bodies were not found.
    EXPECT_EQ(kWorld.m_pChildBody, nullptr);
    ASSERT_TRUE(kWorld.m_pParentBody);
    EXPECT_FALSE(kWorld.m_kParentPlacement.m_bSpecified);
    // With just one body the axes are not shifted, otherwise x would be (0, 0, 1) as in the joint
    // before.
    EXPECT_POINT_NEAR(kWorld.m_kParentPlacement.m_kX, 1, 0, 0);
}

TEST(PhysicsDescriptionReader, PlacementAxesFollowTheOrientation)
{
    // The first attachment gives a rotation and no axes, the second an axis and no rotation. This
    // covers both sources a placement's axes can come from.
    PhysicsRead r = ReadPhysicsText(
        "<library type=\"physics\"><rigidbody id=\"Bip01 A\"/><rigidbody id=\"Bip01 B\"/>"
        "<joint id=\"j\"><attachment body=\"#Bip01 A\" frame=\"f\"><rotate>0 0 1 90</rotate>"
        "<position>1 2 3</position></attachment>"
        "<attachment body=\"#Bip01 B\"><x>0 1 0</x></attachment></joint></library>");
    ASSERT_TRUE(r.pDescription);
    EXPECT_EQ(r.strErrors, "");
    const PhysDescJoint& kJoint = *OnlyModel(*r.pDescription).m_kJoints[0];
    const PhysDescPlacement& kParent = kJoint.m_kParentPlacement;
    // Rows of the rotation matrix of 90° about z; skeleton joints keep the file's axes.
    EXPECT_POINT_NEAR(kParent.m_kX, 0, -1, 0);
    EXPECT_POINT_NEAR(kParent.m_kY, 1, 0, 0);
    EXPECT_POINT_NEAR(kParent.m_kZ, 0, 0, 1);
    // The position is kept as written. The rotate element before it in the file does not turn it.
    EXPECT_POINT_NEAR(kParent.m_kPosition, 1, 2, 3);
    EXPECT_STREQ(kParent.m_strFrame.GetText(), "f");
    // w exactly 1: the axes given stay.
    EXPECT_POINT_NEAR(kJoint.m_kChildPlacement.m_kX, 0, 1, 0);
    // Without a frame attribute the name is empty after reading.
    EXPECT_STREQ(kJoint.m_kChildPlacement.m_strFrame.GetText(), "");
}

TEST(PhysicsDescriptionReader, Geometries)
{
    // The shapes cover the ways a geometry can be given: two children, an unknown type, references
    // to earlier, later, absent and own ids, and a reference without '#'.
    PhysicsRead r = ReadPhysicsText(
        "<library type=\"physics\">"
        "<geometry id=\"ball\"><sphere><radius>3</radius></sphere></geometry>"
        "<rigidbody id=\"b\">"
        "<shape id=\"two\"><geometry><box/><sphere/></geometry></shape>"
        "<shape id=\"cone\"><geometry><cone/></geometry></shape>"
        "<shape id=\"ref\"><geometry url=\"#ball\"/></shape>"
        "<shape id=\"bare\"><geometry url=\"ball\"/></shape>"
        "<shape id=\"forward\"><geometry url=\"#later\"/></shape>"
        "<shape id=\"missing\"><geometry url=\"#nowhere\"/></shape>"
        "<shape id=\"self\"><geometry id=\"loop\" url=\"#loop\"/></shape>"
        "<geometry><Plane><normal>0 0 1</normal><d>5</d></Plane></geometry>"
        "</rigidbody>"
        "<geometry id=\"later\"><capsule><radius>2</radius><p1>0 0 4</p1></capsule></geometry>"
        "</library>");
    ASSERT_TRUE(r.pDescription);
    // The messages follow the order of the shapes. The geometry that refers to its own id ends in
    // errors instead of being followed without end.
    EXPECT_EQ(r.strErrors,
              "ERROR: <geometry> expects exactly one child \n"
              "ERROR: unknown geometry type <cone> \n"
              "Warn: intra file geometry references must begin with '#' in ball\n"
              "ERROR: unable to find geometry nowhere\n"
              "ERROR: unable to find geometry loop\n"
              "ERROR: unable to find geometry loop\n");
    const PhysDescRigidBody& kBody = *OnlyModel(*r.pDescription).m_kBodies[0];
    // All eight are there: a shape whose geometry fails is kept, just without a geometry.
    ASSERT_EQ(kBody.m_kShapes.GetCount(), 8);
    // With two children neither is chosen, so the result is null and not the box.
    EXPECT_EQ(kBody.m_kShapes[0]->m_pGeometry, nullptr);
    EXPECT_EQ(kBody.m_kShapes[1]->m_pGeometry, nullptr);
    const PhysDescGeometry* pBall = kBody.m_kShapes[2]->m_pGeometry;
    ASSERT_TRUE(pBall);
    // The stored type has a fixed spelling, whatever the case of the tag in the file: <sphere>
    // gives "Sphere".
    EXPECT_STREQ(pBall->m_strType.GetText(), "Sphere");
    EXPECT_FLOAT_EQ(pBall->m_fSphereRadius, 3.0f);
    EXPECT_EQ(kBody.m_kShapes[3]->m_pGeometry, pBall);   // the same record
    // A geometry may be defined after the shape that uses it. Joints differ here, as they find
    // just the bodies already read.
    const PhysDescGeometry* pLater = kBody.m_kShapes[4]->m_pGeometry;
    ASSERT_TRUE(pLater);
    EXPECT_STREQ(pLater->m_strType.GetText(), "Capsule");
    EXPECT_FLOAT_EQ(pLater->m_fCapsuleRadius, 2.0f);
    // The height is still its default of 1 although p1 lies 4 away from the origin. The length is
    // worked out later, when the pose passes centre the capsule.
    EXPECT_FLOAT_EQ(pLater->m_fCapsuleHeight, 1.0f);
    EXPECT_POINT_NEAR(pLater->m_kCapsuleP1, 0, 0, 4);
    EXPECT_EQ(kBody.m_kShapes[5]->m_pGeometry, nullptr);
    EXPECT_EQ(kBody.m_kShapes[6]->m_pGeometry, nullptr);
    // A geometry child of a body becomes a shape with no id.
    const PhysDescShape& kPlaneShape = *kBody.m_kShapes[7];
    EXPECT_STREQ(kPlaneShape.m_strId.GetText(), "");
    ASSERT_TRUE(kPlaneShape.m_pGeometry);
    EXPECT_STREQ(kPlaneShape.m_pGeometry->m_strType.GetText(), "Plane");
    EXPECT_POINT_NEAR(kPlaneShape.m_pGeometry->m_kPlaneNormal, 0, 0, 1);
    EXPECT_FLOAT_EQ(kPlaneShape.m_pGeometry->m_fPlaneD, 5.0f);
    // Geometries directly under the library.
    ASSERT_EQ(r.pDescription->m_kGeometries.GetCount(), 2);
    // The list holds the very record that the shapes point to. It keeps the library's order, and
    // the plane defined inside the body is not in it.
    EXPECT_EQ(r.pDescription->m_kGeometries[0], pBall);
}

TEST(PhysicsDescriptionReader, MeshVerticesFromTheirSource)
{
    // The float_array counts do not fit whole points or do not fit the text: 7 values are two
    // points and one left over, and 3000000 is claimed for a text of three numbers.
    PhysicsRead r = ReadPhysicsText(
        "<library type=\"physics\">"
        "<geometry id=\"hull\"><convex_mesh><source id=\"pts\"><float_array count=\"7\">0 0 0 1 2 3 9</float_array>"
        "</source><vertices><input source=\"#pts\"/></vertices></convex_mesh></geometry>"
        "<geometry id=\"large\"><mesh><source id=\"big\"><float_array count=\"3000000\">1 2 3</float_array>"
        "</source><vertices><input source=\"#big\"/></vertices></mesh></geometry>"
        "<geometry id=\"nosource\"><mesh><vertices><input source=\"#none\"/></vertices></mesh></geometry>"
        "<geometry id=\"novertices\"><mesh/></geometry>"
        "</library>");
    ASSERT_TRUE(r.pDescription);
    // An input that names an absent source and a mesh without vertices end in the same message.
    EXPECT_EQ(r.strErrors,
              "ERROR: <float_array> count 3000000 refused, its text holds 1 points\n"
              "ERROR: <mesh> has no vertex source with a float_array\n"
              "ERROR: <mesh> has no vertex source with a float_array\n");
    // Meshes without a vertex source are left out of the list. The one with the refused count
    // stays, but without vertices.
    ASSERT_EQ(r.pDescription->m_kGeometries.GetCount(), 2);
    const PhysDescGeometry& kHull = *r.pDescription->m_kGeometries[0];
    EXPECT_STREQ(kHull.m_strId.GetText(), "hull");
    EXPECT_STREQ(kHull.m_strType.GetText(), "Convex");
    // 7 / 3 gives two whole points, and the seventh value, 9, is dropped.
    ASSERT_EQ(kHull.m_kVertices.m_iCount, 2);
    // Three floats make a point, so index 3 is the second point's x, and index 5 below is its z.
    EXPECT_EQ(kHull.m_kVertices.As<float>()[3], 1.0f);
    EXPECT_EQ(kHull.m_kVertices.As<float>()[5], 3.0f);
    const PhysDescGeometry& kLarge = *r.pDescription->m_kGeometries[1];
    // A refused count leaves no vertices at all, not even the one point that the text does hold.
    EXPECT_EQ(kLarge.m_kVertices.m_iCount, 0);
    EXPECT_EQ(kLarge.m_kVertices.m_pData, nullptr);
}

TEST(PhysicsDescriptionReader, Materials)
{
    // The values appear with and without a technique element, in typed children, with type
    // attributes and under several spellings, and they all have to reach the same fields.
    PhysicsRead r = ReadPhysicsText(
        "<library type=\"physics\">"
        "<physics_material id=\"tech\"><technique>"
        "<static_friction><float>0.7</float></static_friction>"
        "<dynamicfriction type=\"float\">0.4</dynamicfriction>"
        "<restitution type=\"float3\">0.5 9 9</restitution>"
        "</technique></physics_material>"
        "<physicsmaterial id=\"pair\"><technique><dynamicfriction><float2>0.3 0.2</float2></dynamicfriction>"
        "</technique></physicsmaterial>"
        "<physicsmaterial id=\"plain\"><elasticity>0.1</elasticity><staticFriction>0.2</staticFriction>"
        "<index>4</index></physicsmaterial>"
        "<rigidbody id=\"b\"><shape id=\"s\"><physicsmaterial url=\"#plain\"/></shape>"
        "<shape id=\"t\"><physicsmaterial url=\"#absent\"/></shape></rigidbody>"
        "</library>");
    ASSERT_TRUE(r.pDescription);
    EXPECT_EQ(r.strErrors,
              "WARNING: requsted parameter format float2 not found for staticfriction. \n"
              "ERROR: unable to find material #absent\n");
    // These are the library's three materials. Those read for shapes are not added at this stage;
    // the pose passes collect them later.
    ASSERT_EQ(r.pDescription->m_kMaterials.GetCount(), 3);
    const PhysDescMaterial& kTech = *r.pDescription->m_kMaterials[0];
    EXPECT_FLOAT_EQ(kTech.m_fStaticFriction, 0.7f);
    // A single float sets the main value and leaves the second friction value at 0.
    EXPECT_EQ(kTech.m_fStaticFrictionV, 0.0f);
    EXPECT_FLOAT_EQ(kTech.m_fDynamicFriction, 0.4f);
    EXPECT_EQ(kTech.m_fDynamicFrictionV, 0.0f);
    // A "float3" type stores no more than the one field holds.
    EXPECT_FLOAT_EQ(kTech.m_fRestitution, 0.5f);
    const PhysDescMaterial& kPair = *r.pDescription->m_kMaterials[1];
    // A float2 fills two fields, the first number going to the friction and the second to its V
    // field.
    EXPECT_FLOAT_EQ(kPair.m_fDynamicFriction, 0.3f);
    EXPECT_FLOAT_EQ(kPair.m_fDynamicFrictionV, 0.2f);
    EXPECT_EQ(kPair.m_fStaticFrictionV, 0.0f);
    const PhysDescMaterial& kPlain = *r.pDescription->m_kMaterials[2];
    // The elasticity element fills the restitution field.
    EXPECT_FLOAT_EQ(kPlain.m_fRestitution, 0.1f);
    EXPECT_FLOAT_EQ(kPlain.m_fStaticFriction, 0.2f);
    EXPECT_EQ(kPlain.m_iIndex, 4);
    // A value the file does not give stays at exactly 0, so it is compared without a tolerance.
    EXPECT_EQ(kPlain.m_fDynamicFriction, 0.0f);
    // A reference reads the material afresh: a record of its own.
    const PhysDescRigidBody& kBody = *OnlyModel(*r.pDescription).m_kBodies[0];
    const PhysDescMaterial* pShapeMaterial = kBody.m_kShapes[0]->m_pMaterial;
    ASSERT_TRUE(pShapeMaterial);
    EXPECT_NE(pShapeMaterial, &kPlain);
    EXPECT_STREQ(pShapeMaterial->m_strId.GetText(), "plain");
    EXPECT_EQ(pShapeMaterial->m_iIndex, 4);
    // A reference to an unknown material logs an error, and the shape is kept with a null
    // material. Code that uses shapes has to allow for that.
    EXPECT_EQ(kBody.m_kShapes[1]->m_pMaterial, nullptr);
}

TEST(PhysicsDescriptionReader, ExtraTextsAndShapes)
{
    PhysicsRead r = ReadPhysicsText(
        "<library type=\"physics\">"
        "<extra><technique profile=\"NXFLUID_2\">fluid</technique><technique>dropped</technique><other/></extra>"
        "<rigidbody id=\"b\"><shape id=\"outer\"><mass>3</mass><translate>0 0 5</translate>"
        "<shape id=\"inner\"><position>1 0 0</position></shape><wheel/></shape></rigidbody>"
        "</library>");
    ASSERT_TRUE(r.pDescription);
    EXPECT_EQ(r.strErrors,
              "WARNING: technique missing profile<technique>\n"
              "WARNING: within <shape> node found unexpected xml node <wheel>\n");
    // The technique without a profile is dropped with a warning, while <other/> is passed over
    // without one.
    ASSERT_EQ(r.pDescription->m_kExtras.GetCount(), 1);
    // The text is stored with two line breaks before and after it.
    EXPECT_STREQ(r.pDescription->m_kExtras[0].GetText(), "\n\nfluid\n\n");
    const PhysDescShape& kOuter = *OnlyModel(*r.pDescription).m_kBodies[0]->m_kShapes[0];
    EXPECT_FLOAT_EQ(kOuter.m_fMass, 3.0f);
    // Giving a mass does not change the density, which keeps its default of 1.
    EXPECT_FLOAT_EQ(kOuter.m_fDensity, 1.0f);
    EXPECT_POINT_NEAR(kOuter.m_kPosition, 0, 0, 5);
    // The inner shape is still nested at this stage. Flattening it into the body's list belongs to
    // the pose passes.
    ASSERT_EQ(kOuter.m_kSubShapes.GetCount(), 1);
    EXPECT_STREQ(kOuter.m_kSubShapes[0]->m_strId.GetText(), "inner");
}
