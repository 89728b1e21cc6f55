// Physics models, the graphics mapping and the sync controller on actors of
// the default data (data/db/test/physics.dt) and of test skeletons made
// here, on the recording backend (the transcript and the recording actors
// are looked into) and on Bullet (a ragdoll coming to rest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Physics/PhysicsFrames.h"
#include "Src/Common/Physics/PhysicsInstance.h"
#include "Src/Common/Physics/PhysicsModel.h"
#include "Src/Common/Physics/PhysicsRuntime.h"
#include "Src/Common/Physics/PhysicsSyncController.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "platform/physics/PhysicsRecording.h"
#include "platform/physics/PhysicsSdk.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Checks how physics bodies are bound to a model's nodes, switched between animated, ragdoll and
// vehicle states, pushed by explosions and hits, and shown on the nodes again. The bone tables
// below are used twice: they are written out as physics descriptions before a test runs, and they
// give the values the tests compare with. The fixture starts a backend and a physics scene on the
// base fixture's map, and ends its actors before physics shuts down. Under the recording backend a
// test remembers the transcript's length, makes a call, and parses the lines added after it.
struct TBone
{
    const char* pszBody;   // the description's body name
    const char* pszNode;   // the node of soldier.nif it binds to
    int iDepth;            // parent steps from the node up to the file's root
    // Goes into the written description and is expected back: the twelve masses must add up to the
    // mapper's total of 163, and the explosion test clamps them. Some lie below 15, some above 20
    // and some between, so a changed table should keep all three kinds.
    float fMass;
};

// Listed out of skeleton order, the legs with underscores for blanks.
const TBone s_aSkeleton12[] = {
    {"Bip01 Head", "Bip01 Head", 4, 5.0f},
    {"Bip01 L Forearm", "Bip01 L Forearm", 4, 3.0f},
    {"Bip01 Spine", "Bip01 Spine", 2, 16.0f},
    {"Bip01 Neck", "Bip01 Neck", 3, 2.0f},
    {"Bip01 Pelvis", "Bip01 Pelvis", 1, 40.0f},
    {"Bip01 L UpperArm", "Bip01 L UpperArm", 3, 4.0f},
    {"Bip01 R UpperArm", "Bip01 R UpperArm", 3, 18.0f},
    {"Bip01 R Forearm", "Bip01 R Forearm", 4, 3.0f},
    {"Bip01_L_Thigh", "Bip01 L Thigh", 2, 25.0f},
    {"Bip01_L_Calf", "Bip01 L Calf", 3, 15.0f},
    {"Bip01_R_Thigh", "Bip01 R Thigh", 2, 20.0f},
    {"Bip01_R_Calf", "Bip01 R Calf", 3, 12.0f},
};
// These names already have blanks, so body and node are spelled alike. The number matters: 50
// percent of seven links is 3.5, which lets the moving parts test see how a fraction is treated.
const char* const s_apszSeven[] = {"Bip01 Pelvis", "Bip01 Spine", "Bip01 R Thigh", "Bip01 L Thigh",
                                   "Bip01 Head", "Bip01 L UpperArm", "Bip01 R UpperArm"};

// Makes a dynamic sphere without a position of its own; the shape and geometry ids are the body's
// name with " s" and " g" added, so they stay distinct as long as the body names do.
std::string BodyXml(const char* pszName, float fMass)
{
    // The name goes in three times, so the buffer bounds its length: snprintf would cut a longer
    // text off before its closing tags.
    char ac[512];
    std::snprintf(ac, sizeof(ac),
                  "    <rigidbody id=\"%s\"><dynamic>true</dynamic><mass>%g</mass>"
                  "<shape id=\"%s s\"><geometry id=\"%s g\"><sphere><radius>5</radius></sphere></geometry></shape>"
                  "</rigidbody>\n",
                  pszName, fMass, pszName, pszName);
    return ac;
}

// Bodies are written in the order given. For the twelve bones this is deliberately not the
// skeleton's order, so that sorted links later show work done by the mapper and not by the file.
std::string SkeletonXml(const std::vector<std::pair<const char*, float>>& aBodies)
{
    std::string s = "<?xml version=\"1.0\"?>\n<library type=\"physics\">\n  <physicsmodel id=\"skeleton\">\n";
    for (const auto& [pszName, fMass] : aBodies)
        s += BodyXml(pszName, fMass);
    return s + "  </physicsmodel>\n</library>\n";
}

void WriteFile(const std::string& strPath, const std::string& strText)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the function returns. The directory must exist already, and a failed open is
    // not reported here.
    std::ofstream(strPath, std::ios::binary) << strText;
}

// The definitions differ in one point at a time. skeleton7 names debris nodes 01 and 03 but no 02,
// to show where the numbering stops; skeleton7_no_debris has the same first node at 0 percent. The
// two buggies share one description and differ in the vehicle flag, and plain has no physics block
// at all.
const char* const s_pszTestDefinitions = R"(
Actor skeleton12 {
	model = "data/models/test/soldier.nif"
	physics {
		default = "physics/test/skeleton12"
	}
}
Actor skeleton7 {
	model = "data/models/test/soldier.nif"
	physics {
		default = "physics/test/skeleton7"
		attach_destr_node_01 = "data/models/test/debris.nif"
		attach_destr_node_03 = "data/models/test/crate_broken.nif"
		attach_destr_perc = 100
	}
}
Actor skeleton7_no_debris {
	model = "data/models/test/soldier.nif"
	physics {
		default = "physics/test/skeleton7"
		attach_destr_node_01 = "data/models/test/debris.nif"
		attach_destr_perc = 0
	}
}
Actor plain {
	model = "data/models/test/walker.nif"
}
Actor buggy {
	model = "data/models/test/walker.nif"
	physics {
		default = "physics/test/buggy"
		vehicle = 1
	}
}
Actor buggy_parked {
	model = "data/models/test/walker.nif"
	physics {
		default = "physics/test/buggy"
		vehicle = 0
	}
}
)";

// A chassis on two tyres (radii 0.3 and 0.45) beside it.
const char* const s_pszBuggyXml = R"(<?xml version="1.0"?>
<library type="physics">
  <physicsmodel id="buggy">
    <rigidbody id="Chasis"><dynamic>true</dynamic><mass>50</mass>
      <shape id="body"><geometry id="body g"><box><size>2 1 1</size></box></geometry></shape></rigidbody>
    <rigidbody id="FL_Tire_"><dynamic>true</dynamic><mass>1</mass><position>1 0 1</position>
      <shape id="fl"><geometry id="fl g"><sphere><radius>0.3</radius></sphere></geometry></shape></rigidbody>
    <rigidbody id="FR_Tire_"><dynamic>true</dynamic><mass>1</mass><position>-1 0 1</position>
      <shape id="fr"><geometry id="fr g"><sphere><radius>0.45</radius></sphere></geometry></shape></rigidbody>
  </physicsmodel>
</library>
)";

// Hands out a generator with a fixed seed, so code drawing through the application services gets
// the same sequence in each run and tests that depend on a drawn bone give repeatable results.
class SeededApp : public CQAppServices
{
public:
    SeededApp() { m_kRandom.Seed(1234); }
    CQRandom* GetRandom() override { return &m_kRandom; }
    CQMTRandom m_kRandom;
};

// Sets up an actor map with a running physics scene. Tests that read the transcript or use Rec
// rely on the recording backend, which is the default here.
class PhysicsSyncTest : public ActorFixture
{
protected:
    PhysicsSyncTest()
    {
        // The constructor runs before SetUp, so these sizes are in place by the time
        // ActorFixture::SetUp is called.
        m_iMapCells = 64;
        m_iPatchSize = 16;
    }
    // Asked for in SetUp and not in the constructor, where a virtual call would not yet reach a
    // derived fixture's override.
    virtual EPhysicsBackend Backend() const { return EPhysicsBackend::Recording; }

    // Fills the test's own data directory, partly with copies from the repository and partly with
    // files generated from the tables above, so that descriptions and expected values cannot drift
    // apart.
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        // Makes just the physics directory with its parents. copy_file creates no directories and
        // fails on a file that is already there, so db/test and models/test must exist and must
        // not hold these files yet.
        std::filesystem::create_directories(strData + "/physics/test");
        for (const char* pszFile : {"db/test/physics.dt", "models/test/soldier.nif", "models/test/debris.nif",
                                    "models/test/crate.nif", "models/test/crate_broken.nif",
                                    "physics/test/crate.xml", "physics/test/ragdoll.xml"})
            std::filesystem::copy_file(strRepository + pszFile, strData + "/" + pszFile);
        std::vector<std::pair<const char*, float>> a12, a7;
        for (const TBone& b : s_aSkeleton12)
            a12.emplace_back(b.pszBody, b.fMass);
        // Equal masses will do, because the tests on the seven bones look at counts, states and
        // debris but not at mass.
        for (const char* psz : s_apszSeven)
            a7.emplace_back(psz, 10.0f);
        WriteFile(strData + "/physics/test/skeleton12.xml", SkeletonXml(a12));
        WriteFile(strData + "/physics/test/skeleton7.xml", SkeletonXml(a7));
        WriteFile(strData + "/db/test/physics_tests.dt", s_pszTestDefinitions);
        WriteFile(strData + "/physics/test/buggy.xml", s_pszBuggyXml);
    }
    // The base fixture comes first because PhysicsMapStart needs its map. The seeded application
    // is current before physics starts, so the random numbers drawn from then on are the
    // repeatable ones.
    void SetUp() override
    {
        ActorFixture::SetUp();
        m_pOldApp = CQAppServices::GetCurrent();
        CQAppServices::SetCurrent(&m_App);
        // A failed start leaves SetUp here; gtest then skips the test body but still calls
        // TearDown. The backend is given the address of the transcript, so the string has to live
        // until PhysicsShutdown.
        ASSERT_TRUE(PhysicsStartup(Backend(), &m_strTranscript));
        PhysicsMapStart(m_pMap);
    }
    void TearDown() override
    {
        // The actors end while the physics runtime is still up, since their controllers hold
        // bodies of its scene. Shutting down first would leave them with bodies that are gone.
        for (Actor* pActor : m_Actors)
        {
            pActor->Done();
            pActor->Release();
        }
        // Emptied so that the base TearDown does not meet pointers whose references were just
        // released.
        m_Actors.clear();
        PhysicsShutdown();
        // m_App is a member of the fixture and goes with it, so the earlier services must be
        // current again before the test object is destroyed.
        CQAppServices::SetCurrent(m_pOldApp);
        ActorFixture::TearDown();
    }

    // An actor of that definition, which its model's controller rule gives
    // its physics.
    Actor* MakeWithPhysics(const char* pszId, double x = 300.0, double y = 200.0)
    {
        Actor* p = Make(pszId, x, y, 1);
        EXPECT_NE(p, nullptr) << pszId;
        // The ASSERT macros cannot be used in a function that returns a value, so a failure is
        // recorded here and null is passed on for the caller to assert.
        if (p) {
            EXPECT_TRUE(HasPhysicsSync(*p)) << pszId;
        }
        return p;
    }
    // The look-up by class record is what makes the unchecked cast valid. An object without the
    // controller gives null.
    static CPhysicsSyncController* Sync(CWorldObject& k)
    {
        return static_cast<CPhysicsSyncController*>(k.FindController(&CPhysicsSyncController::s_ClassRecord));
    }
    // Needs a controller that has a mapper: both are followed without a check, so it must not be
    // called on a plain actor or after ReleaseSync, which leaves the mapper null.
    static auto& Links(CWorldObject& k) { return Sync(k)->GetMapper()->GetLinks(); }
    // The cast is unchecked and right only while the recording backend made the actor; the Bullet
    // fixture must not use it.
    static RecordingPhysicsActor* Rec(PhysicsActor* p) { return static_cast<RecordingPhysicsActor*>(p); }
    // The "force" lines since the offset: actor number and force.
    struct TForce
    {
        // The same number as RecordingPhysicsActor::m_iNumber, which is how a line of text is led
        // back to a body.
        int iActor;
        float x, y, z;
        int iMode;
    };
    // Takes the transcript's length from before the call under test, so that pushes of earlier
    // steps are left out. An empty result means that nothing was pushed.
    std::vector<TForce> ForcesSince(size_t uFrom) const
    {
        std::vector<TForce> a;
        // The search goes on one character after the last match, which is enough not to find the
        // same line again; npos ends the loop.
        for (size_t u = m_strTranscript.find("force actor=", uFrom); u != std::string::npos;
             u = m_strTranscript.find("force actor=", u + 1))
        {
            TForce f{};
            // sscanf returns the number of converted values, so 5 means that the whole line had
            // the expected form. If it does not, the fields not reached stay 0 from the
            // initialisation.
            EXPECT_EQ(std::sscanf(m_strTranscript.c_str() + u, "force actor=%d f=(%g,%g,%g) mode=%d", &f.iActor,
                                  &f.x, &f.y, &f.z, &f.iMode),
                      5);
            a.push_back(f);
        }
        return a;
    }
    // Sets the map's clock and steps nothing. PhysicsStep and the phase updates get their time as
    // an argument, so a test that uses both has to pass the same value to both.
    void SetTime(float f) { m_pMap->SetTargetTime(FixpDetail::FromFloat(f)); }

    std::string m_strTranscript;
    SeededApp m_App;
    CQAppServices* m_pOldApp = nullptr;
};

// The debris roots under the model, with the names of their first children.
void FindDebris(NiAVObject* pObject, std::vector<std::string>& aFound)
{
    NiNode* pNode = ::DynamicCast<NiNode>(pObject);
    // Other scene objects have no children to search, so the recursion ends at them.
    if (!pNode)
        return;
    if (pNode->GetName() && std::string(pNode->GetName()) == "Physics_ATTACHMENTS")
    {
        NiAVObject* pChild = pNode->GetChildCount() > 0 ? pNode->GetAt(0) : nullptr;
        // A root without a named first child is entered as an empty string, so the list's length
        // is still the number of debris roots.
        aFound.push_back(pChild && pChild->GetName() ? pChild->GetName() : "");
        // Does not go below a root it has found, so nothing nested in the debris is counted again.
        return;
    }
    for (uint32_t i = 0; i < pNode->GetChildCount(); i++)
        FindDebris(pNode->GetAt(i), aFound);
}

// The walk is depth first in child order, so two equal lists taken before and after a call show
// that no debris was added or removed.
std::vector<std::string> Debris(CWorldObject& k)
{
    std::vector<std::string> a;
    FindDebris(k.GetModel()->GetRoot(), a);
    return a;
}

// Works on a single body without a map or an actor. With samples at 1.0 and 1.1, a time t is shown
// at the fraction (t - 1.1) / 0.1, held between 0 and 1: 1.15 gives 0.5, which puts x halfway from
// 1 to 3 at 2 and z halfway from 3 to -1 at 1.
TEST(PhysicsSampleTest, InterpolationRunsOneSampleBehindWithTheShortSlerp)
{
    std::string strTranscript;
    ASSERT_TRUE(PhysicsStartup(EPhysicsBackend::Recording, &strTranscript));
    PhysicsMapStart(nullptr);
    const Point3 kOrigin(0.0f, 0.0f, 0.0f);
    PhysicsActor* pActor = CreateCapsuleActor(&kOrigin, kOrigin, 1.0f, 0.2f, 1.0f, nullptr);
    ASSERT_NE(pActor, nullptr);
    // A quaternion holds the half angle: 45 degrees here stand for the quarter turn about y, and
    // the 22.5 degrees below for the half of that turn expected midway.
    const double s45 = std::sin(M_PI / 4.0), c45 = std::cos(M_PI / 4.0);
    const double s225 = std::sin(M_PI / 8.0), c225 = std::cos(M_PI / 8.0);
    // The far quaternion given as its negative must still take the short way.
    for (const float fSign : {1.0f, -1.0f})
    {
        TPhysicsBodySample kSample;
        kSample.m_pActor = pActor;
        pActor->SetGlobalPose(PhysPose{PhysQuat{0, 0, 0, 1}, PhysVec3{1.0f, 2.0f, 3.0f}});
        SamplePhysicsBody(kSample, 1.0f);
        EXPECT_EQ(kSample.m_kPrevious.m_fTime, 1.0f);   // the first sample fills both
        // A quaternion and its negative are the same rotation, but blending towards the negative
        // without a sign check goes the long way round. Midway the result keeps the previous
        // pose's sign in both runs, whereas at the end the current pose comes back with the sign
        // it was given.
        const float fS = fSign * static_cast<float>(s45), fC = fSign * static_cast<float>(c45);
        pActor->SetGlobalPose(PhysPose{PhysQuat{0, fS, 0, fC}, PhysVec3{3.0f, 2.0f, -1.0f}});
        SamplePhysicsBody(kSample, 1.1f);
        // Were it taken, the current pose would also become the previous one, and the row for 1.05
        // would show x at 3 instead of 1.
        SamplePhysicsBody(kSample, 1.1f);   // the same stamp takes nothing
        struct
        {
            float t;
            double x, z, qy, qw;
        } aCases[] = {
            {1.05f, 1.0, 3.0, 0.0, 1.0},                    // before the current sample: the previous pose
            {1.1f, 1.0, 3.0, 0.0, 1.0},
            {1.15f, 2.0, 1.0, s225, c225},                  // halfway
            {1.3f, 3.0, -1.0, fSign * s45, fSign * c45},    // a whole step on: the current pose
        };
        for (const auto& c : aCases)
        {
            Point3 p;
            Quaternion q;
            InterpolatePhysicsBody(kSample, c.t, p, q);
            EXPECT_NEAR(p.x, c.x, 1e-4) << c.t;
            EXPECT_NEAR(p.y, 2.0, 1e-4) << c.t;
            EXPECT_NEAR(p.z, c.z, 1e-4) << c.t;
            EXPECT_NEAR(q.m_fX, 0.0, 1e-5) << c.t;
            EXPECT_NEAR(q.m_fY, c.qy, 1e-4) << c.t;
            EXPECT_NEAR(q.m_fZ, 0.0, 1e-5) << c.t;
            EXPECT_NEAR(q.m_fW, c.qw, 1e-4) << c.t;
        }
    }
    PhysicsShutdown();
}

TEST_F(PhysicsSyncTest, ModelsAreSharedPerDefinitionAndAFailedLookUpMarksTheDefinition)
{
    Actor* a = Make("skeleton12", 100, 100, 1);
    Actor* b = Make("skeleton12", 500, 100, 1);
    Actor* c = Make("skeleton7", 900, 100, 1);
    Actor* pPlain = Make("plain", 900, 900, 1);
    ASSERT_TRUE(a && b && c && pPlain);
    CPhysicsModel* pA = GetPhysicsModel(*a);
    ASSERT_NE(pA, nullptr);
    // Compares addresses: two actors of one definition must get the very same model object, and
    // another definition a different one.
    EXPECT_EQ(GetPhysicsModel(*b), pA);
    EXPECT_NE(GetPhysicsModel(*c), pA);
    EXPECT_EQ(pA->m_ucMade, 1);
    EXPECT_EQ(pA->m_ucVehicle, 0);
    ASSERT_NE(pA->m_pHolder, nullptr);
    EXPECT_STREQ(pA->m_pHolder->m_strName.GetText(), "physics/test/skeleton12");
    EXPECT_NE(pA->m_pHolder->m_pDescription, nullptr);

    // The model rule looked already; the mark taken away, a look-up sets it again.
    int iMark = 0;
    // The removal has to succeed, which proves that making the actor had already set the mark.
    ASSERT_TRUE(pPlain->GetDefinitionVars()->RemoveVar(CQSID("no_physics", true)));
    EXPECT_FALSE(pPlain->GetDefinitionVars()->GetInt(CQSID("no_physics", true), iMark));
    EXPECT_EQ(GetPhysicsModel(*pPlain), nullptr);
    ASSERT_TRUE(pPlain->GetDefinitionVars()->GetInt(CQSID("no_physics", true), iMark));
    EXPECT_EQ(iMark, 1);
    // Without a model and without "inertia" no controller is made.
    EXPECT_FALSE(CreateObjectPhysics(*pPlain));
    EXPECT_FALSE(HasPhysicsSync(*pPlain));
}

// Names, depths, marks and order of the links are checked against the bone table, then the first
// body's place, and last what a release leaves behind.
TEST_F(PhysicsSyncTest, BodiesBindToTheirNodesWithUnderscoresAsBlanksAndLinkParentsFirst)
{
    Actor* a = MakeWithPhysics("skeleton12");
    ASSERT_NE(a, nullptr);
    CPhysicsSyncController* pSync = Sync(*a);
    ASSERT_NE(pSync, nullptr);
    EXPECT_EQ(pSync->GetState(), CPhysicsSyncController::STATE_ANIMATED);
    // The rule made the controller; asking again makes no second one.
    EXPECT_TRUE(CreateObjectPhysics(*a));
    const auto& kControllers = a->GetControllers();
    EXPECT_EQ(std::count_if(kControllers.begin(), kControllers.end(),
                            [](const CWorldObject::TControllerEntry& e) {
                                return CPhysicsSyncController::DynamicCast(e.m_pController) != nullptr;
                            }),
              1);
    // While animated the nodes lead and the bodies follow, which needs phase 3 alone. The ragdoll
    // test expects phase 1 with the post update, where the bodies lead.
    EXPECT_EQ(pSync->GetFlags() & CWorldObject::CController::CONTROLLER_PHASES,
              uint32_t(CWorldObject::CController::CONTROLLER_PHASE3));
    auto& kLinks = Links(*a);
    ASSERT_EQ(kLinks.size(), std::size(s_aSkeleton12));
    // The pelvis is fifth in the description but has the smallest depth, so it comes to the front.
    EXPECT_STREQ(kLinks.front().m_pNode->GetName(), "Bip01 Pelvis");
    // The file's root hangs below the object's model root.
    int iFileRoot = 0;
    NiAVObject* pModelRoot = a->GetModel()->GetRoot();
    // Counts the parent steps from the file's root up to the model root. A missing "Scene Root"
    // leaves the count at 0, which the assertion below catches.
    for (NiAVObject* p = pModelRoot->GetObjectByName("Scene Root"); p && p != pModelRoot; p = p->GetParent())
        ++iFileRoot;
    ASSERT_GT(iFileRoot, 0);
    float fMass = 0.0f;
    for (const TBone& b : s_aSkeleton12)
    {
        fMass += b.fMass;
        // Looks up by node name, because for the legs the body's name has underscores and would
        // not match.
        auto it = std::find_if(kLinks.begin(), kLinks.end(),
                               [&](const TPhysicsLink& k) { return !strcmp(k.m_pNode->GetName(), b.pszNode); });
        ASSERT_NE(it, kLinks.end()) << b.pszNode;
        // The table counts up to the file's root and the link up to the model root, so the steps
        // between are added: the pelvis is expected at 1 + iFileRoot.
        EXPECT_EQ(it->m_iDepth, b.iDepth + iFileRoot) << b.pszNode;
        PhysicsActor* pMark = GetPhysicsSyncMark(it->m_pNode);
        ASSERT_NE(pMark, nullptr) << b.pszNode;
        EXPECT_STREQ(pMark->GetName(), b.pszBody);
        EXPECT_EQ(it->m_kSample.m_pActor, pMark);
        EXPECT_TRUE(pMark->ReadBodyFlag(PHYS_BODY_KINEMATIC)) << b.pszNode;
    }
    // Siblings share a depth, so equal neighbours are allowed. What must not happen is a child
    // ahead of its parent, whose later move would shift the child again.
    for (size_t i = 1; i < kLinks.size(); i++)
        EXPECT_LE(kLinks[i - 1].m_iDepth, kLinks[i].m_iDepth) << i;
    EXPECT_FLOAT_EQ(Sync(*a)->GetMapper()->GetTotalMass(), fMass);
    // The pelvis body is moved to its node: (300, 200, 90) in the game is
    // (2, 0.9, 3) in physics space.
    const PhysPose kPelvis = kLinks.front().m_kSample.m_pActor->GetGlobalPose();
    EXPECT_NEAR(kPelvis.p.x, 2.0f, 1e-5f);
    EXPECT_NEAR(kPelvis.p.y, 0.9f, 1e-5f);
    EXPECT_NEAR(kPelvis.p.z, 3.0f, 1e-5f);
    // Released, the nodes lose their marks.
    NiAVObject* pHead = a->GetModel()->GetRoot()->GetObjectByName("Bip01 Head");
    pSync->ReleaseSync();
    EXPECT_EQ(GetPhysicsSyncMark(pHead), nullptr);
    EXPECT_EQ(pSync->GetMapper(), nullptr);
    // With no phase flag left, the released controller no longer asks for updates although it is
    // still on the object.
    EXPECT_EQ(pSync->GetFlags() & CWorldObject::CController::CONTROLLER_PHASES, 0u);
}

TEST_F(PhysicsSyncTest, SetRagdollSwitchesOnceAndDebrisNamesStopAtTheFirstGap)
{
    Actor* pPlain = Make("plain", 900, 900, 1);
    ASSERT_NE(pPlain, nullptr);
    // An actor without physics refuses the switch, and asking does not make a controller for it.
    EXPECT_FALSE(SetRagdoll(*pPlain, false));
    EXPECT_FALSE(HasPhysicsSync(*pPlain));

    Actor* a = MakeWithPhysics("skeleton7");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(SetRagdoll(*a, true));
    CPhysicsSyncController* pSync = Sync(*a);
    EXPECT_EQ(pSync->GetState(), CPhysicsSyncController::STATE_RAGDOLL);
    EXPECT_EQ(a->GetStateWord() & 0x5u, 0x5u);   // silent and driven by physics
    EXPECT_EQ(pSync->GetFlags() & CWorldObject::CController::CONTROLLER_PHASES,
              uint32_t(CWorldObject::CController::CONTROLLER_PHASE1 | CWorldObject::CController::CONTROLLER_POST_UPDATE));
    for (TPhysicsLink& k : Links(*a))
        EXPECT_FALSE(k.m_kSample.m_pActor->ReadBodyFlag(PHYS_BODY_KINEMATIC));
    // Only the first name counts: the third has no second before it.
    const std::vector<std::string> aFirst = Debris(*a);
    EXPECT_GE(aFirst.size(), 1u);
    for (const std::string& s : aFirst)
        EXPECT_EQ(s, "Chunk");
    EXPECT_TRUE(SetRagdoll(*a, true));
    // The second switch to the same state still returns true but must not attach the debris again.
    EXPECT_EQ(Debris(*a), aFirst);

    EXPECT_TRUE(SetRagdoll(*a, false));
    EXPECT_EQ(pSync->GetState(), CPhysicsSyncController::STATE_ANIMATED);
    EXPECT_EQ(a->GetStateWord() & 0x4u, 0u);
    for (TPhysicsLink& k : Links(*a))
        EXPECT_TRUE(k.m_kSample.m_pActor->ReadBodyFlag(PHYS_BODY_KINEMATIC));

    // The first debris node is named as before; the percentage of 0 alone must keep it off.
    Actor* b = MakeWithPhysics("skeleton7_no_debris", 600, 600);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(SetRagdoll(*b, true));
    EXPECT_TRUE(Debris(*b).empty());
}

TEST_F(PhysicsSyncTest, ObjectsMadeBeforeTheSceneGetTheirPhysicsAtMapStart)
{
    // An object that outlives its scene ends without touching it.
    Actor* pOld = MakeWithPhysics("skeleton12");
    ASSERT_NE(pOld, nullptr);
    PhysicsMapEnd();
    const size_t uEnded = m_strTranscript.size();
    // The offset is taken after the scene's end, so any "release" found behind it could come only
    // from ending the actor, whose bodies went with the scene.
    End(pOld);
    EXPECT_EQ(m_strTranscript.find("release", uEnded), std::string::npos);
    Actor* a = Make("skeleton7", 700, 700, 1);
    ASSERT_NE(a, nullptr);
    // Without a scene the actor is made without physics. The next PhysicsMapStart has to go
    // through the objects already on the map and catch up.
    EXPECT_FALSE(HasPhysicsSync(*a));
    PhysicsMapStart(m_pMap);
    ASSERT_TRUE(HasPhysicsSync(*a));
    EXPECT_EQ(Links(*a).size(), 7u);
}

// The force lines carry numbers and no names, so a table from number to mass is built first and
// each push is checked against the mass of the body it hit.
TEST_F(PhysicsSyncTest, AnExplosionPushesOneBodyWithItsMassClampedTo15To20)
{
    Actor* a = MakeWithPhysics("skeleton12");
    ASSERT_NE(a, nullptr);
    std::map<int, float> kMassOf;
    for (TPhysicsLink& k : Links(*a))
        for (const TBone& b : s_aSkeleton12)
            if (!strcmp(k.m_kSample.m_pActor->GetName(), b.pszBody))
                kMassOf[Rec(k.m_kSample.m_pActor)->m_iNumber] = b.fMass;
    ASSERT_EQ(kMassOf.size(), std::size(s_aSkeleton12));
    const Point3 kUp(0.0f, 0.0f, 100.0f);   // (0, 1, 0) in physics space: length 1
    size_t uFrom = m_strTranscript.size();
    ApplyPhysicsExplosion(kUp, *a);          // animated: nothing
    EXPECT_TRUE(ForcesSince(uFrom).empty());
    ASSERT_TRUE(SetRagdoll(*a, true));
    std::map<int, int> kPushed;
    // Repeated so that the draw can be seen to vary: with twelve bodies, forty pushes on one and
    // the same would mean that nothing is drawn.
    for (int i = 0; i < 40; i++)
    {
        uFrom = m_strTranscript.size();
        ApplyPhysicsExplosion(kUp, *a);
        const std::vector<TForce> aForces = ForcesSince(uFrom);
        ASSERT_EQ(aForces.size(), 1u) << i;
        const TForce& f = aForces[0];
        ASSERT_EQ(kMassOf.count(f.iActor), 1u);
        // A light body counts as 15 and a heavy one as 20. The push is half of that: 7.5 for the
        // neck's 2, 9 for the right upper arm's 18 and 10 for the pelvis's 40.
        const float m = std::min(20.0f, std::max(15.0f, kMassOf[f.iActor]));
        EXPECT_FLOAT_EQ(f.y, 0.5f * m) << kMassOf[f.iActor];
        EXPECT_EQ(f.x, 0.0f);
        EXPECT_EQ(f.z, 0.0f);
        EXPECT_EQ(f.iMode, PHYS_IMPULSE);
        ++kPushed[f.iActor];
    }
    EXPECT_GT(kPushed.size(), 1u);   // the bone is drawn each time
}

TEST_F(PhysicsSyncTest, TwoHitsWithinASecondPushOneBoneAndTheSecondOnlyWhileTheSumStaysSmall)
{
    Actor* a = MakeWithPhysics("skeleton12");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(SetRagdoll(*a, true));
    const Point3 kHit(0.0f, 0.0f, 0.0f);
    // The expected push, worked out in double precision from the body's place.
    auto Expected = [&](PhysicsActor* pBody, double dStrength) {
        // The push points from the hit, here the origin, to the body, with the length strength /
        // 100 * 12, and its upward part is then multiplied by 2.3. For a pelvis at (2, 0.9, 3) and
        // strength 10 the length is 1.2 before that factor, which gives about (0.646, 0.668,
        // 0.969). A body exactly at the hit would have no direction.
        const PhysPose k = pBody->GetGlobalPose();
        double d[3] = {k.p.x, k.p.y, k.p.z};
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (double& v : d)
            v = v / l * dStrength / 100.0 * 12.0;
        d[1] *= 2.3;
        return std::vector<double>{d[0], d[1], d[2]};
    };
    // The rows run in order on one actor, and whether a hit pushes depends on those before it, so
    // they cannot be reordered or run alone.
    struct
    {
        float fTime;
        float fStrength;
        bool bPushed;
    } aHits[] = {
        {5.0f, 10.0f, true},
        {5.5f, 10.0f, true},     // within a second, the two together stay below 10
        {5.6f, 100.0f, false},   // within a second, together over 10: skipped
        {6.5f, 100.0f, true},    // more than a second after the recorded push
    };
    int iBone = -1;
    for (const auto& h : aHits)
    {
        // The clock is set before the hit, because nothing else here tells the physics code how
        // far apart two hits are.
        SetTime(h.fTime);
        const size_t uFrom = m_strTranscript.size();
        ApplyPhysicsHitImpulse(kHit, *a, h.fStrength);
        const std::vector<TForce> aForces = ForcesSince(uFrom);
        ASSERT_EQ(aForces.size(), h.bPushed ? 1u : 0u) << h.fTime;
        if (!h.bPushed)
            continue;
        // Whichever bone the first push took is accepted; the later pushes must take the same one.
        if (iBone < 0)
            iBone = aForces[0].iActor;
        EXPECT_EQ(aForces[0].iActor, iBone) << h.fTime;
        PhysicsActor* pBody = nullptr;
        for (TPhysicsLink& k : Links(*a))
            if (Rec(k.m_kSample.m_pActor)->m_iNumber == iBone)
                pBody = k.m_kSample.m_pActor;
        ASSERT_NE(pBody, nullptr);
        const std::vector<double> e = Expected(pBody, h.fStrength);
        // The allowance grows with the value, because the expected push is worked out in double
        // precision and the other is read back from text into floats.
        EXPECT_NEAR(aForces[0].x, e[0], 1e-4 * (1 + std::fabs(e[0])));
        EXPECT_NEAR(aForces[0].y, e[1], 1e-4 * (1 + std::fabs(e[1])));
        EXPECT_NEAR(aForces[0].z, e[2], 1e-4 * (1 + std::fabs(e[2])));
    }
}

TEST_F(PhysicsSyncTest, MovingPartsCountTheAwakeBodiesAgainstAPercentOfTheLinks)
{
    Actor* pPlain = Make("plain", 900, 900, 1);
    ASSERT_NE(pPlain, nullptr);
    EXPECT_FALSE(HasMovingPhysicsParts(*pPlain, 0));
    Actor* a = MakeWithPhysics("skeleton7");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Links(*a).size(), 7u);
    // With seven links, 50 percent is 3.5 and three awake bodies are already enough, while two are
    // not. At 0 percent one body must still be awake, and at 100 percent all seven.
    struct
    {
        int iAwake;
        int iPercent;
        bool bMoving;
    } aCases[] = {{3, 50, true}, {2, 50, false}, {0, 0, false}, {1, 0, true}, {7, 100, true}, {6, 100, false}};
    for (const auto& c : aCases)
    {
        int i = 0;
        // Leaves the first iAwake bodies awake and puts the rest to sleep: for 2, links 0 and 1
        // stay awake and 2 to 6 sleep.
        for (TPhysicsLink& k : Links(*a))
            Rec(k.m_kSample.m_pActor)->m_bSleeping = i++ >= c.iAwake;
        EXPECT_EQ(HasMovingPhysicsParts(*a, c.iPercent), c.bMoving) << c.iAwake << " awake, " << c.iPercent << " %";
    }
}

TEST_F(PhysicsSyncTest, ARandomBodyPartIsALinkedNodeOnTheGround)
{
    Actor* pPlain = Make("plain", 900, 800, 1);
    ASSERT_NE(pPlain, nullptr);
    // Without linked bodies the answer falls back to the actor's own place.
    const Point3 kOwn = GetRandomBodyPartPos(*pPlain);
    EXPECT_FLOAT_EQ(kOwn.x, 900.0f);
    EXPECT_FLOAT_EQ(kOwn.y, 800.0f);
    Actor* a = MakeWithPhysics("skeleton12");
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 10; i++)
    {
        const Point3 p = GetRandomBodyPartPos(*a);
        bool bFound = false;
        // Compared exactly, since x and y must be those of a node as they stand; just the height
        // is replaced by the terrain's.
        for (TPhysicsLink& k : Links(*a))
            bFound = bFound || (k.m_pNode->GetWorldTranslate().x == p.x && k.m_pNode->GetWorldTranslate().y == p.y);
        EXPECT_TRUE(bFound) << p.x << " " << p.y;
        EXPECT_EQ(p.z, m_pMap->GetTerrainHeight(p.x, p.y));
    }
    ResetPhysicsSync(*a);
    // The reset empties the links but keeps the controller and its mapper, otherwise this very
    // call could not be made.
    EXPECT_TRUE(Links(*a).empty());
    EXPECT_EQ(Sync(*a)->GetState(), CPhysicsSyncController::STATE_ANIMATED);
}

// A definition asking for a vehicle: its instance becomes a chassis on wheel
// shapes with a kinematic drive capsule, which phase 3 keeps under the model
// root (lifted by the largest wheel radius), while phase 1 moves the chassis
// node to its body. The same description without the flag stays animated.
TEST_F(PhysicsSyncTest, AVehicleDefinitionDrivesItsChassisAndKeepsTheCapsuleUnderTheRoot)
{
    Actor* pParked = MakeWithPhysics("buggy_parked", 1200, 200);
    Actor* a = MakeWithPhysics("buggy", 300, 200);
    ASSERT_TRUE(a && pParked);
    // The vehicle flag belongs to the definition and not to the description file, so the two
    // buggies need different models although they read the same XML.
    EXPECT_EQ(GetPhysicsModel(*pParked)->m_ucVehicle, 0);
    EXPECT_EQ(Sync(*pParked)->GetState(), CPhysicsSyncController::STATE_ANIMATED);
    ASSERT_EQ(GetPhysicsModel(*a)->m_ucVehicle, 1);
    // The chassis gets a node of its own, and the controller starts anew.
    NiNode* pRoot = ::DynamicCast<NiNode>(a->GetModel()->GetRoot());
    ASSERT_NE(pRoot, nullptr);
    // Scene objects are reference counted: once attached, the node is kept by its parent and must
    // not be deleted here.
    NiNode* pChassisNode = new NiNode;
    // Must be spelled exactly like the body id in the description, or the body finds no node to
    // bind to.
    pChassisNode->SetName("Chasis");
    pChassisNode->SetTranslate(Point3(0.0f, 0.0f, 40.0f));
    pRoot->AttachChild(pChassisNode);
    // Brings the world transforms up to date, so that the restart below finds the new node at its
    // place.
    pRoot->UpdateDownward(0.0f, false);
    CPhysicsSyncController* pSync = Sync(*a);
    // The first binding was made before the chassis node existed. Starting the controller again on
    // the same model makes it look for the nodes once more.
    ASSERT_TRUE(pSync->OnModelChanged(a->GetModel(), nullptr));

    EXPECT_EQ(pSync->GetState(), CPhysicsSyncController::STATE_VEHICLE);
    EXPECT_EQ(pSync->GetFlags() & CWorldObject::CController::CONTROLLER_PHASES,
              uint32_t(CWorldObject::CController::CONTROLLER_PHASE1 | CWorldObject::CController::CONTROLLER_PHASE3 |
                       CWorldObject::CController::CONTROLLER_POST_UPDATE));
    PhysicsInstance* pInstance = pSync->GetMapper()->GetInstance();
    ASSERT_NE(pInstance, nullptr);
    // The two tyres are no longer bodies of their own with nodes to move, so the chassis remains
    // as the one pair and the one link.
    EXPECT_EQ(pInstance->m_kWheels.GetCount(), 0);
    ASSERT_EQ(pInstance->m_kPairs.GetCount(), 1);
    EXPECT_STREQ(pInstance->m_kPairs[0].m_strName.GetText(), "Chasis");
    // The larger of the tyre radii 0.3 and 0.45, and the lift expected of the capsule below.
    EXPECT_FLOAT_EQ(pInstance->m_fWheelRadius, 0.45f);
    PhysicsActor* pCapsule = pInstance->m_pDriveCapsule;
    ASSERT_NE(pCapsule, nullptr);
    EXPECT_TRUE(pCapsule->ReadBodyFlag(PHYS_BODY_KINEMATIC));
    auto& kLinks = Links(*a);
    ASSERT_EQ(kLinks.size(), 1u);
    EXPECT_EQ(kLinks[0].m_pNode, pChassisNode);
    PhysicsActor* pChassis = kLinks[0].m_kSample.m_pActor;
    ASSERT_NE(pChassis, nullptr);
    // The chassis is left to the simulation, unlike the bodies of an animated object, while the
    // capsule beside it is kinematic and is placed by the controller.
    EXPECT_FALSE(pChassis->ReadBodyFlag(PHYS_BODY_KINEMATIC));

    // Phase 3: the capsule's target is the root's world position in physics
    // space, (y, z, x) / 100, raised by 0.45.
    EXPECT_EQ(pSync->UpdatePhase3(0.0f), 1);
    const Point3 kRoot = pRoot->GetWorldTranslate();
    const PhysVec3 kCapsule = pCapsule->GetGlobalPose().p;
    EXPECT_NEAR(kCapsule.x, kRoot.y / 100.0, 1e-5);
    EXPECT_NEAR(kCapsule.y, kRoot.z / 100.0 + 0.45, 1e-5);
    EXPECT_NEAR(kCapsule.z, kRoot.x / 100.0, 1e-5);

    // Phase 1 shows the body one sample behind: two steps with the body at
    // (2.5, 0.7, 3.5) bring the node to (350, 250, 70) in the game's frame.
    pChassis->SetGlobalPose(PhysPose{PhysQuat{0, 0, 0, 1}, PhysVec3{2.5f, 0.7f, 3.5f}});
    float fNow = 1.0f;
    // The body stays put over the rounds, so the previous and current samples become equal and the
    // one-sample lag no longer shows. Physics space is (y, z, x) / 100, so (2.5, 0.7, 3.5) reads
    // back as x 350, y 250 and z 70.
    for (int i = 0; i < 3; i++, fNow += 0.05f)
    {
        SetTime(fNow);
        PhysicsStep(fNow, true);
        EXPECT_EQ(pSync->UpdatePhase1(fNow), 0);
        PhysicsStep(fNow, false);
    }
    pRoot->UpdateDownward(0.0f, false);
    const Point3 kNode = pChassisNode->GetWorldTranslate();
    EXPECT_NEAR(kNode.x, 350.0, 1e-3);
    EXPECT_NEAR(kNode.y, 250.0, 1e-3);
    EXPECT_NEAR(kNode.z, 70.0, 1e-3);
}

// Runs the same fixture on a real simulation. Rec and ForcesSince have no place here, so its test
// looks at poses and sleep states.
class PhysicsSyncBulletTest : public PhysicsSyncTest
{
protected:
    EPhysicsBackend Backend() const override { return EPhysicsBackend::Bullet; }
};

TEST_F(PhysicsSyncBulletTest, TheSoldiersRagdollRestsAboveTheGroundAndAnimatedAgainRestoresTheRestPose)
{
    Actor* a = MakeWithPhysics("physics_soldier", 1000, 1000);
    ASSERT_NE(a, nullptr);
    auto& kLinks = Links(*a);
    ASSERT_EQ(kLinks.size(), 2u);   // the ragdoll's pelvis and spine
    float fNow = 0.0f;
    // One frame in the order the controller needs: clock, beginning of the physics step, phase 1
    // and phase 3 of the actor, end of the step. The vehicle test brackets its phase 1 in the same
    // way.
    auto Tick = [&]() {
        fNow += 0.05f;
        SetTime(fNow);
        PhysicsStep(fNow, true);
        a->UpdatePhase1(fNow);
        a->UpdatePhase3(fNow);
        PhysicsStep(fNow, false);
    };
    // A few animated frames first, so that the ragdoll starts from bodies that have already been
    // following their nodes.
    for (int i = 0; i < 3; i++)
        Tick();
    Vec3 kBefore;
    a->GetPos(kBefore);
    ASSERT_TRUE(SetRagdoll(*a, true));
    const float fStart = fNow;
    bool bResting = false;
    // Allows five seconds, about 100 frames of 0.05, and stops as soon as both bodies sleep. The
    // time limit keeps a ragdoll that never settles from hanging the test.
    while (!bResting && fNow < fStart + 5.0f)
    {
        Tick();
        bResting = std::all_of(kLinks.begin(), kLinks.end(),
                               [](const TPhysicsLink& k) { return k.m_kSample.m_pActor->IsSleeping(); });
    }
    EXPECT_TRUE(bResting) << fNow - fStart;
    // The bodies fell; the object's map position is the simulation's and stayed.
    Vec3 kAfter;
    a->GetPos(kAfter);
    // Compares the raw bits of the fixed-point values, so that not even the smallest influence of
    // the floating-point physics on the map position goes unnoticed.
    EXPECT_EQ(kAfter.x.m_uBits, kBefore.x.m_uBits);
    EXPECT_EQ(kAfter.y.m_uBits, kBefore.y.m_uBits);
    EXPECT_EQ(kAfter.z.m_uBits, kBefore.z.m_uBits);
    for (TPhysicsLink& k : kLinks)
    {
        // The capsules (radii 0.12 and 0.1) lie on the flat ground at 0.
        const PhysPose kPose = k.m_kSample.m_pActor->GetGlobalPose();
        // The lower bound is half the smaller radius, which leaves room for a little sinking at
        // the contact; a body fallen through the ground would be below it. The upper bound is well
        // under the 0.9 at which the pelvis stands.
        EXPECT_GT(kPose.p.y, 0.05f) << k.m_pNode->GetName();
        EXPECT_LT(kPose.p.y, 0.5f) << k.m_pNode->GetName();
        EXPECT_GT(k.m_pNode->GetWorldTranslate().z, 0.0f) << k.m_pNode->GetName();
    }
    // The skeleton followed the bodies down.
    NiAVObject* pPelvis = a->GetModel()->GetRoot()->GetObjectByName("Bip01 Pelvis");
    ASSERT_NE(pPelvis, nullptr);
    // The node stood at 90, so a value under 50 shows that it went down with its body; 50 is the
    // bodies' upper bound of 0.5 in the game's units.
    EXPECT_LT(pPelvis->GetWorldTranslate().z, 50.0f);
    ASSERT_TRUE(SetRagdoll(*a, false));
    // The model's own local poses: the pelvis 90 above the root, the spine 20 above the pelvis.
    NiAVObject* pRoot = a->GetModel()->GetRoot();
    const struct
    {
        const char* pszNode;
        float z;
    } aRest[] = {{"Bip01 Pelvis", 90.0f}, {"Bip01 Spine", 20.0f}};
    // The values are compared exactly and not within a tolerance: going back to animated must put
    // the stored local poses in place, not something computed back from where the bodies lay.
    for (const auto& r : aRest)
    {
        NiAVObject* pNode = pRoot->GetObjectByName(r.pszNode);
        ASSERT_NE(pNode, nullptr);
        EXPECT_EQ(pNode->GetTranslate().x, 0.0f) << r.pszNode;
        EXPECT_EQ(pNode->GetTranslate().y, 0.0f) << r.pszNode;
        EXPECT_EQ(pNode->GetTranslate().z, r.z) << r.pszNode;
        const Matrix3& m = pNode->GetRotate();
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_EQ(m.GetEntry(i, j), i == j ? 1.0f : 0.0f) << r.pszNode << " " << i << j;
    }
}
} // namespace
