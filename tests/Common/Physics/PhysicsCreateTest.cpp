// Physics-layer objects from description records, instances and vehicles,
// read back from the recording backend's transcript.
#include <gtest/gtest.h>

#include <string>

#include "Src/Common/Physics/PhysicsCreate.h"
#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/PhysicsInstance.h"
#include "Src/Common/Physics/PhysicsRuntime.h"
#include "platform/physics/PhysicsRecording.h"
#include "platform/physics/PhysicsSdk.h"
#include "tests/Common/Physics/PhysicsTestSupport.h"

namespace
{
// Runs each test against a recording physics backend that appends what it is told to
// m_strTranscript. Tests build description records by hand or from XML, turn them into physics
// objects, and search the transcript for the expected text. They note its length before a step and
// pass it to Since, so a match cannot come from earlier output. Body and Sphere hand their records
// to the description and link them into the model.
class PhysicsCreateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PhysicsStartup(EPhysicsBackend::Recording, &m_strTranscript));
        PhysicsMapStart(nullptr);
        // Startup and the map start may write to the transcript too; the mark is set after both,
        // so Created covers the test's own work.
        m_uStart = m_strTranscript.size();
    }
    void TearDown() override { PhysicsShutdown(); }
    std::string Since(size_t uFrom) const { return m_strTranscript.substr(uFrom); }
    std::string Created() const { return Since(m_uStart); }

    PhysDescRigidBody* Body(PhysicsDescription& d, PhysDescModel& m, const char* pszName, float fMass)
    {
        PhysDescRigidBody* p = d.Own(new PhysDescRigidBody);
        p->m_strName = pszName;
        p->m_fMass = fMass;
        m.m_kBodies.Add(p);
        return p;
    }
    // Each call adds another shape to the body, so calling it twice gives one body two spheres, in
    // that order.
    PhysDescShape* Sphere(PhysicsDescription& d, PhysDescRigidBody& b, float fRadius)
    {
        PhysDescGeometry* g = d.Own(new PhysDescGeometry);
        g->m_eKind = PhysDescGeometryKind::Sphere;
        g->m_strType = "Sphere";
        g->m_fSphereRadius = fRadius;
        PhysDescShape* s = d.Own(new PhysDescShape);
        s->m_pGeometry = g;
        b.m_kShapes.Add(s);
        return s;
    }

    // The backend holds a pointer to this string until TearDown shuts it down, so it has to be a
    // member that outlives the test body.
    std::string m_strTranscript;
    size_t m_uStart = 0;
};

TEST_F(PhysicsCreateTest, DynamicBodiesTakeTheirMassOrDensityOneAndStaticOnesHaveNoBody)
{
    // A dynamic body with mass 0 falls back to density 1; with mass 3 the mass rules and density
    // is 0. A static one gets no body even though its mass is 3. The blank after the mass is part
    // of the match, so "mass=3 " cannot match a value such as 3.5.
    struct
    {
        const char* pszName;
        int32_t iDynamic;
        float fMass;
        const char* pszExpected;
    } const s_akCases[] = {
        {"massless", 1, 0.0f, "density=1\n  body mass=0 "},
        {"heavy", 1, 3.0f, "density=0\n  body mass=3 "},
        {"fixed", 0, 3.0f, "density=0\n  static\n"},
    };
    for (const auto& c : s_akCases)
    {
        PhysDescRigidBody kBody;
        kBody.m_strName = c.pszName;
        kBody.m_iDynamic = c.iDynamic;
        kBody.m_fMass = c.fMass;
        const size_t uFrom = m_strTranscript.size();
        EXPECT_NE(CreateActor(kBody), nullptr) << c.pszName;
        // CreateActor also stores the new actor in the record, where joints made later can find
        // it.
        EXPECT_EQ(kBody.m_pActor != nullptr, true);
        EXPECT_NE(Since(uFrom).find(c.pszExpected), std::string::npos) << c.pszName << "\n" << Since(uFrom);
        EXPECT_NE(Since(uFrom).find(std::string("name=") + c.pszName), std::string::npos);
    }
}

TEST_F(PhysicsCreateTest, JointLimitsClampToHalfTurnsAndTheirRangesChooseTheMotions)
{
    // The x limits drive swing1, y drives swing2 and z the twist, given in degrees and recorded in
    // radians. In "half", x spans 180°, which frees swing1, with 90° recorded as 1.5708; y spans
    // 2° and stays limited at 0.0174533; z from 0 to 45 gives 0.785398. A range of zero locks the
    // motion.
    struct
    {
        const char* pszCase;
        Point3 kMin, kMax;
        const char* pszMotions;
        const char* pszLimits;
    } const s_akCases[] = {
        // Twist -180°..180° (range 360: free), swings 10° and 20° limited.
        {"wide", Point3(-10, -20, -190), Point3(10, 20, 200), "twist=free swing1=limited swing2=limited",
         "twist=(-3.14159,3.14159) swing=(0.174533,0.349066)"},
        {"zero", Point3(0, 0, 0), Point3(0, 0, 0), "twist=locked swing1=locked swing2=locked",
         "twist=(0,0) swing=(0,0)"},
        {"half", Point3(-90, -1, 0), Point3(90, 1, 45), "twist=limited swing1=free swing2=limited",
         "twist=(0,0.785398) swing=(1.5708,0.0174533)"},
    };
    PhysDescRigidBody kParent, kChild;
    kParent.m_strName = "p";
    kChild.m_strName = "c";
    // The parent is created first because the expected text lists the actors as 2,3. An actor made
    // before these two would shift the numbers.
    CreateActor(kParent);
    CreateActor(kChild);
    for (const auto& c : s_akCases)
    {
        PhysDescJoint kJoint;
        kJoint.m_pParentBody = &kParent;
        kJoint.m_pChildBody = &kChild;
        kJoint.m_kRotLimitMin = c.kMin;
        kJoint.m_kRotLimitMax = c.kMax;
        const size_t uFrom = m_strTranscript.size();
        EXPECT_NE(CreateJoint(kJoint), nullptr);
        const std::string s = Since(uFrom);
        EXPECT_NE(s.find(std::string("actors=2,3 ") + c.pszMotions + " linear=locked,locked,locked"),
                  std::string::npos)
            << c.pszCase << "\n" << s;
        EXPECT_NE(s.find(c.pszLimits), std::string::npos) << c.pszCase << "\n" << s;
    }
}

TEST_F(PhysicsCreateTest, AJointFrameOutsideASkeletonTurnsWithTheFirstShape)
{
    PhysicsDescription d;
    PhysDescModel& m = *new PhysDescModel;
    d.m_kModels.Add(&m);
    PhysDescRigidBody* pA = Body(d, m, "a", 1.0f);
    PhysDescRigidBody* pB = Body(d, m, "Bip01 b", 1.0f);
    // Half a turn about y: x -> -x, z -> -z.
    Sphere(d, *pA, 1.0f)->m_kOrientation = PhysDescQuat{0.0f, 1.0f, 0.0f, 0.0f};
    Sphere(d, *pB, 1.0f)->m_kOrientation = PhysDescQuat{0.0f, 1.0f, 0.0f, 0.0f};
    PhysDescJoint kPlain;
    // A joint with only a parent body; its child side stays empty.
    kPlain.m_pParentBody = pA;
    kPlain.m_kParentPlacement.m_kPosition = Point3(1.0f, 0.0f, 0.0f);
    // A copy that differs only in its child, whose name begins with Bip01. Parent, placement and
    // shape are the same, so any difference on side0 comes from that child.
    PhysDescJoint kBiped = kPlain;
    kBiped.m_pChildBody = pB;
    const size_t uFrom = m_strTranscript.size();
    CreateJoint(kPlain);
    CreateJoint(kBiped);
    const std::string s = Since(uFrom);
    // The plain joint's frame takes the half turn: anchor and normal go from (1,0,0) to (-1,0,0),
    // and the axis from (0,0,1) to (0,0,-1). The second joint keeps the unturned values.
    EXPECT_NE(s.find("  side0 anchor=(-1,0,0) axis=(0,0,-1) normal=(-1,0,0)\n"), std::string::npos) << s;
    EXPECT_NE(s.find("  side0 anchor=(1,0,0) axis=(0,0,1) normal=(1,0,0)\n"), std::string::npos) << s;
}

TEST_F(PhysicsCreateTest, MaterialsWithAnIndexUseItAndOthersGetOneMaterialForEveryInstance)
{
    PhysicsDescription d;
    PhysDescModel& m = *new PhysDescModel;
    d.m_kModels.Add(&m);
    PhysDescRigidBody* pBody = Body(d, m, "b", 1.0f);
    PhysDescMaterial* pIndexed = d.Own(new PhysDescMaterial);
    // An index names a material that is used as it is, so the transcript must not show a material
    // 2 being created.
    pIndexed->m_iIndex = 2;
    PhysDescMaterial* pLayered = d.Own(new PhysDescMaterial);
    pLayered->m_fRestitution = 0.25f;
    d.m_kMaterials.Add(pIndexed);
    d.m_kMaterials.Add(pLayered);
    Sphere(d, *pBody, 1.0f)->m_pMaterial = pIndexed;
    Sphere(d, *pBody, 2.0f)->m_pMaterial = pLayered;
    PhysicsDescriptionHolder kHolder;
    kHolder.m_pDescription = &d;
    // Two instances of one description show whether the layered material is made once and then
    // shared.
    PhysicsInstance* apInstances[2];
    for (PhysicsInstance*& p : apInstances)
    {
        p = CreatePhysicsInstance(nullptr, kHolder, GetPhysicsScene());
        ASSERT_NE(p, nullptr);
    }
    const std::string s = Created();
    EXPECT_EQ(s.find("create material 2"), std::string::npos) << s;
    const size_t uMade = s.find("create material 1 restitution=0.25");
    ASSERT_NE(uMade, std::string::npos) << s;
    // Searching from just past the first hit proves there is no second creation, although both
    // instances use the material.
    EXPECT_EQ(s.find("create material", uMade + 1), std::string::npos) << s;
    EXPECT_NE(s.find("type=sphere pos=(0,0,0) rot=(0,0,0,1) material=2"), std::string::npos);
    EXPECT_NE(s.find("type=sphere pos=(0,0,0) rot=(0,0,0,1) material=1"), std::string::npos);
    for (PhysicsInstance* p : apInstances)
    {
        EXPECT_EQ(p->m_kPairs.GetCount(), 1);
        // The release needs the instance's contents, so it comes before they are cleared and the
        // object is deleted.
        ReleasePhysicsInstance(*p, GetPhysicsScene());
        ClearPhysicsInstance(*p);
        delete p;
    }
    // The description is a local of this test and was only lent to the holder, so the pointer is
    // taken back before the two go out of scope.
    kHolder.m_pDescription = nullptr;
}

TEST_F(PhysicsCreateTest, MeshIndicesOutsideThePointsDropTheGeometryWithAMessage)
{
    // Both meshes have three points, so valid indices are 0 to 2. The bad one uses 3, the first
    // value past the end.
    PhysicsRead r = ReadPhysicsText(
        "<library type=\"physics\"><physicsmodel id=\"m\"><rigidbody id=\"b\"><dynamic>false</dynamic>"
        "<shape id=\"bad\"><geometry id=\"badmesh\"><trimesh><vertices count=\"3\">0 0 0 1 0 0 0 1 0</vertices>"
        "<triangles count=\"1\">0 1 3</triangles></trimesh></geometry></shape>"
        "<shape id=\"good\"><geometry id=\"goodmesh\"><trimesh><vertices count=\"3\">0 0 0 1 0 0 0 1 0</vertices>"
        "<triangles count=\"1\">0 1 2</triangles></trimesh></geometry></shape>"
        "</rigidbody></physicsmodel></library>",
        true);
    ASSERT_TRUE(r.pDescription);
    PhysDescRigidBody* pBody = FindBody(*FindModel(*r.pDescription, "m"), "b");
    ASSERT_TRUE(pBody);
    // Reading keeps both shapes, the bad mesh included; the index check happens only when
    // CreateActor builds the geometry.
    ASSERT_EQ(pBody->m_kShapes.GetCount(), 2);
    ASSERT_EQ(pBody->m_kShapes[0]->m_pGeometry->m_eKind, PhysDescGeometryKind::TriMesh);
    testing::internal::CaptureStderr();
    CreateActor(*pBody);
    const std::string strErrors = testing::internal::GetCapturedStderr();
    EXPECT_NE(strErrors.find("Geometry badmesh dropped: triangles outside its 3 points\n"), std::string::npos)
        << strErrors;
    const std::string s = Created();
    EXPECT_NE(s.find("trimesh 2 points=3 triangles=1\n"), std::string::npos) << s;
    // Only the faulty geometry is dropped: the actor is still made, with the good mesh as its
    // single shape.
    EXPECT_NE(s.find("shapes=1 "), std::string::npos) << s;
}

TEST_F(PhysicsCreateTest, TheNameAutoMakesNoDescriptionAndAutoIsAFileName)
{
    PhysicsDescriptionHolder kAuto, kFile;
    // The match is exact in case: "auto" sets the mode, while "Auto" is treated as a file to load.
    CreatePhysicsDescriptionHolder(kAuto, GetPhysicsSDK(), GetPhysicsScene(), "auto");
    EXPECT_TRUE(kAuto.m_bAuto);
    EXPECT_EQ(kAuto.m_pDescription, nullptr);
    // Keeps any message about the missing file out of the test output; the text is thrown away.
    testing::internal::CaptureStderr();
    CreatePhysicsDescriptionHolder(kFile, GetPhysicsSDK(), GetPhysicsScene(), "Auto");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(kFile.m_bAuto);
    // No such file: the description is never used, no instance is made.
    EXPECT_EQ(CreatePhysicsInstance(nullptr, kFile, GetPhysicsScene()), nullptr);
    // Auto mode without an object for the node makes nothing.
    EXPECT_EQ(CreatePhysicsInstance(nullptr, kAuto, GetPhysicsScene()), nullptr);
    DestroyPhysicsDescriptionHolder(kAuto);
    DestroyPhysicsDescriptionHolder(kFile);
}

TEST_F(PhysicsCreateTest, AVehicleTurnsItsTyresIntoWheelShapesAndDrivesThroughAKinematicCapsule)
{
    // A chassis, two tyres and a door, each a body of the same model. The tyre bodies become
    // wheels, while the door takes no special part and shows that other bodies survive the build.
    PhysicsDescription d;
    PhysDescModel& m = *new PhysDescModel;
    d.m_kModels.Add(&m);
    // Poses are re-expressed (x, y, z) -> (y, z, x) for wheels and chassis.
    PhysDescRigidBody* pChassis = Body(d, m, "Chasis", 50.0f);
    pChassis->m_kPosition = Point3(3.0f, 1.0f, 2.0f);          // -> (1, 2, 3)
    PhysDescRigidBody* pLeft = Body(d, m, "FL_Tire_", 1.0f);
    pLeft->m_kPosition = Point3(0.5f, 0.0f, 2.0f);              // -> (0, 2, 0.5)
    Sphere(d, *pLeft, 0.3f);
    PhysDescRigidBody* pRight = Body(d, m, "FR_Tire_", 1.0f);
    pRight->m_kPosition = Point3(5.0f, 2.0f, 1.0f);             // -> (2, 1, 5)
    Sphere(d, *pRight, 0.2f);
    Sphere(d, *pRight, 0.45f);                                  // the last sphere counts
    Body(d, m, "Door", 1.0f);
    PhysicsDescriptionHolder kHolder;
    kHolder.m_pDescription = &d;
    PhysicsInstance* p = CreatePhysicsInstance(nullptr, kHolder, GetPhysicsScene());
    ASSERT_NE(p, nullptr);
    // Before the build all four bodies are ordinary pairs, and the tyres are listed as wheels as
    // well.
    EXPECT_EQ(p->m_kPairs.GetCount(), 4);
    EXPECT_EQ(p->m_kWheels.GetCount(), 2);
    ASSERT_NE(p->m_pChassis, nullptr);
    EXPECT_STREQ(p->m_pChassis->GetName(), "Chasis");
    // Marked after the instance is made, so the searches below see only what BuildPhysicsVehicle
    // records.
    const size_t uFrom = m_strTranscript.size();
    BuildPhysicsVehicle(*p);
    const std::string s = Since(uFrom);
    // Offsets from the chassis at (1, 2, 3), flat; springs times (travel + r) / travel.
    EXPECT_NE(s.find("type=wheel pos=(-1,0,-2.5)"), std::string::npos) << s;
    // With radius 0.3 and travel 0.15 the factor is 0.45 / 0.15 = 3, giving spring 1.5 and damper
    // 300. The right wheel's 0.45 gives 0.6 / 0.15 = 4, so 2 and 400; both come from a base of 0.5
    // and 100.
    EXPECT_NE(s.find("  radius=0.3 travel=0.15 spring=1.5 damper=300 target=1.5 long=(1,0.02,2,0.01,1e+06) "
                     "lat=(1,0.02,2,0.01,10000)"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("type=wheel pos=(1,0,2)"), std::string::npos) << s;
    EXPECT_NE(s.find("  radius=0.45 travel=0.15 spring=2 damper=400 target=2 "), std::string::npos) << s;
    // The chassis' centre of mass is lowered by the wheel radius of 0.45. The drive capsule stands
    // at the chassis' x and z, 1 and 3, at a height of 0.45.
    EXPECT_NE(s.find("com actor=2 pos=(0,-0.45,0)\n"), std::string::npos) << s;
    EXPECT_NE(s.find("pos=(1,0.45,3) rot=(0,0,0,1) shapes=1"), std::string::npos) << s;
    // The tyres have left the pairs and the wheel list is empty, while the remaining bodies keep
    // their order.
    EXPECT_EQ(p->m_kPairs.GetCount(), 2);
    EXPECT_STREQ(p->m_kPairs[0].m_strName.GetText(), "Chasis");
    EXPECT_STREQ(p->m_kPairs[1].m_strName.GetText(), "Door");
    EXPECT_EQ(p->m_kWheels.GetCount(), 0);
    ASSERT_NE(p->m_pDriveCapsule, nullptr);
    EXPECT_TRUE(p->m_pDriveCapsule->ReadBodyFlag(PHYS_BODY_KINEMATIC));
    EXPECT_FLOAT_EQ(p->m_fWheelRadius, 0.45f);
    // The build also records a joint that lets its two sides turn within limits but not slide
    // apart.
    EXPECT_NE(s.find("twist=limited swing1=limited swing2=limited linear=locked,locked,locked"), std::string::npos);
    ReleasePhysicsInstance(*p, GetPhysicsScene());
    ClearPhysicsInstance(*p);
    delete p;
    kHolder.m_pDescription = nullptr;
}
} // namespace
