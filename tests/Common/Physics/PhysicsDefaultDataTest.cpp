// The default physics descriptions under data/physics/test, read through the
// file system and the pose passes, against dumps worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/PhysicsDescriptionDump.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"

namespace
{
// Puts a private file system in place of the global g_Files for each test, so DATA/ paths lead to
// the data directory two levels above the test data. Dump loads one description, gathers the
// reader's messages and returns the result as text; each test compares that text as a whole, so a
// changed number or line order fails.
class PhysicsDefaultData : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pOld = g_Files;
        m_kFiles.AddContainer(new CQWinContainer("DATA/", (std::string(QUANDOR_TEST_DATA) + "/../../data").c_str()));
        g_Files = &m_kFiles;
    }
    // Must run before the fixture is destroyed: g_Files points at the member m_kFiles and would
    // otherwise dangle.
    void TearDown() override { g_Files = m_pOld; }

    // The dump of the file, and what the reader wrote to standard error.
    std::string Dump(const char* pszName, std::string* pstrErrors)
    {
        // The capture spans only the load and is closed before the early return, so a failed load
        // still delivers its messages and leaves no capture open.
        testing::internal::CaptureStderr();
        PhysicsDescription* pDescription = LoadPhysicsDescription(pszName);
        *pstrErrors = testing::internal::GetCapturedStderr();
        if (!pDescription)
            return "<none>";
        // The text is copied into a string of its own before the description is destroyed.
        const std::string strDump = DumpPhysicsDescription(*pDescription).GetText();
        DestroyPhysicsDescription(pDescription);
        return strDump;
    }

    CQFiles* m_pOld = nullptr;
    CQFiles m_kFiles;
};

// Pieces of the dump's body line. This one has no line break because the velocities follow; kStill
// ends the line.
const char* const kNoBody = " com (0 0 0) inertia (0 0 0 0 0 0 0 0 0)";
const char* const kStill = " velocity (0 0 0) angular (0 0 0)\n";
const char* const kZeroScene = "scene gravity (0 0 0) eye (0 0 0) lookat (0 0 0) up (0 0 0)\n";
} // namespace

TEST_F(PhysicsDefaultData, Crate)
{
    std::string strErrors;
    // The name has no extension here, while the ragdoll is loaded with .xml; the loader accepts
    // both.
    const std::string strDump = Dump("DATA/physics/test/crate", &strErrors);
    EXPECT_EQ(strErrors, "");
    // The library's material, then the shape's own reading of it. The body's
    // turn of 90° about z moves to its box as 90° about the physics y axis.
    EXPECT_EQ(strDump, std::string(kZeroScene) +
                           "material wood restitution 0.25 static 0.6 0 dynamic 0.5 0 index -1\n"
                           "material wood restitution 0.25 static 0.6 0 dynamic 0.5 0 index -1\n"
                           "model crate\n"
                           " body crate dynamic 1 mass 20 density 1 position (200 50 100) orientation (0 0 0 1)" +
                           kNoBody + kStill +
                           "  shape crate_box position (0 30 0) orientation (0 0.707107 0 0.707107) mass 0 density 1"
                           " material wood subshapes 0\n"
                           "   box crate_geometry size (80 60 100)\n");
}

TEST_F(PhysicsDefaultData, Ragdoll)
{
    std::string strErrors;
    const std::string strDump = Dump("DATA/physics/test/ragdoll.xml", &strErrors);
    EXPECT_EQ(strErrors, "");
    // Skeleton bodies keep the file's axes; the capsules are centred on their
    // shapes and lie along the shapes' y axes.
    EXPECT_EQ(strDump, std::string(kZeroScene) +
                           "model ragdoll\n"
                           " body Bip01 Pelvis dynamic 1 mass 10 density 1 position (0 0 0.9) orientation (0 0 0 1)" +
                           kNoBody + kStill +
                           "  shape pelvis_capsule position (0 0 0) orientation (0 0 0 1) mass 0 density 1"
                           " material - subshapes 0\n"
                           "   capsule pelvis_geometry radius 0.12 height 0.2 p0 (0 -0.1 0) p1 (0 0.1 0)\n"
                           " body Bip01 Spine dynamic 1 mass 8 density 1 position (0 0 1.1)"
                           " orientation (0 0.707107 0 0.707107)" +
                           kNoBody + kStill +
                           "  shape spine_capsule position (0.15 0 0) orientation (0 0 -0.707107 0.707107) mass 0"
                           " density 1 material - subshapes 0\n"
                           "   capsule spine_geometry radius 0.1 height 0.3 p0 (0 -0.15 0) p1 (0 0.15 0)\n"
                           " joint spine_joint parent Bip01 Pelvis child Bip01 Spine min (-20 -30 -10)"
                           " max (20 30 10) interpenetrate 0\n"
                           "  parent \"\" specified 1 position (0 0 0.1) orientation (0 0 0 1) x (1 0 0) y (0 1 0)"
                           " z (0 0 1)\n"
                           "  child \"spine\" specified 1 position (0 0 -0.1) orientation (0 0 0 1) x (1 0 0)"
                           " y (0 1 0) z (0 0 1)\n");
}

TEST_F(PhysicsDefaultData, Debris)
{
    // Instance names take their numbers from a counter that goes on across loads, so it must be
    // read before Dump. The two copies then carry iFirst and iFirst + 1, whatever ran earlier.
    const int32_t iFirst = PhysDescBodyInstanceCount();
    std::string strErrors;
    const std::string strDump = Dump("DATA/physics/test/debris", &strErrors);
    EXPECT_EQ(strErrors, "");
    // The hull's vertices are swapped once, though three bodies share the
    // shape; the copies stand at their nodes, swapped to (y, z, x).
    const std::string strShape =
        "  shape chunk_hull position (0 0 0) orientation (0 0 0 1) mass 0 density 1 material - subshapes 0\n"
        "   convex chunk_geometry vertices 4 (0 0 0) (0 0 10) (20 0 0) (0 30 0) indices 0 faces 0\n";
    // The same shape text is expected three times: under the original chunk and under both copies
    // in debris_field. A second swap of the shared hull would turn the vertex (0 0 10) into (0 10
    // 0) and break the match. Only the second copy moves, so its velocity is written out in place
    // of kStill.
    EXPECT_EQ(strDump, "scene gravity (0 0 -981) eye (0 0 0) lookat (0 0 0) up (0 0 0)\n"
                       "model debris\n"
                       " body chunk dynamic 1 mass 5 density 1 position (0 0 0) orientation (0 0 0 1)" +
                           std::string(kNoBody) + kStill + strShape +
                           "model debris_field\n"
                           " body chunk_instance" + std::to_string(iFirst) +
                           " dynamic 1 mass 5 density 1 position (0 0 -100) orientation (0 0 0 1)" + kNoBody +
                           kStill + strShape + " body chunk_instance" + std::to_string(iFirst + 1) +
                           " dynamic 1 mass 5 density 1 position (0 0 100) orientation (0 0 0 1)" + kNoBody +
                           " velocity (0 0 50) angular (0 0 0)\n" + strShape);
}

TEST_F(PhysicsDefaultData, MissingFileGivesNone)
{
    std::string strErrors;
    EXPECT_EQ(Dump("DATA/physics/test/none", &strErrors), "<none>");
    EXPECT_EQ(strErrors, "");
}
