// The effect models: what tools/make_effect_models.py writes is committed
// byte for byte; the shield's sphere has radius 100 and a texturing
// property, the bolt faces -Y, the beam's ends lie 100 apart along +Y.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "tests/TestPython.h"

namespace
{
// Reads the whole file in binary mode, so the bytes compare exactly as they lie on disk. A file
// that can't be opened gives an empty string instead of an error, and two missing files would
// therefore compare equal; the tests assert that the committed text isn't empty before they rely
// on a match.
std::string ReadEffectFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(EffectModels, TheToolWritesTheCommittedSphereAndBolt)
{
    // Remembers whether this test is the one that starts the library. NiMainStartup is called
    // either way, but only the test that found it stopped shuts it down at the end, so a library
    // started elsewhere stays up.
    const bool bStarted = !NiMainIsStarted();
    NiMainStartup();
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    std::random_device rd;
    // The random number in the directory name keeps runs that share the temporary directory from
    // writing into each other's output.
    const std::string strOut =
        (std::filesystem::temp_directory_path() / ("quandor_effects_" + std::to_string(rd()))).string();
    const std::string strCommand = TestPython() + " " + strRoot + "/tools/make_effect_models.py " + strOut;
    // Nothing is compared unless the tool exits with 0; on failure the full command is printed so
    // that it can be repeated by hand.
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    // One row per model: the file's path below both roots, the name of the shape to find in it,
    // and the extremes its vertices must reach. The bolt and the rocket share theirs: z from -2 to
    // 2, and y down to -40 at the front end.
    struct TCase
    {
        const char* m_pszFile;
        const char* m_pszShape;
        float m_fMinZ, m_fMaxZ, m_fMinY;
    } aCases[] = {{"effects/shield/shield_sphere.nif", "Sphere", -100.0f, 100.0f, -100.0f},
                  {"projectiles/bolt.nif", "Bolt", -2.0f, 2.0f, -40.0f},
                  {"projectiles/rocket.nif", "Rocket", -2.0f, 2.0f, -40.0f},
                  {"effects/beam/beam.nif", "Beam", -4.0f, 4.0f, 0.0f}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszFile);
        const std::string strWritten = ReadEffectFile(strOut + "/" + c.m_pszFile);
        const std::string strCommitted = ReadEffectFile(strRoot + "/data/models/" + c.m_pszFile);
        ASSERT_FALSE(strCommitted.empty());
        EXPECT_EQ(strWritten, strCommitted);
        // The geometry is read from the committed bytes, not from the fresh output. The stream
        // belongs to one pass of the loop, so it is destroyed before the library may be shut down
        // below.
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(strCommitted.data(), strCommitted.size())) << kStream.GetErrorText();
        NiNode* pRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pRoot, nullptr);
        NiTriShape* pShape = DynamicCast<NiTriShape>(pRoot->GetObjectByName(c.m_pszShape));
        ASSERT_NE(pShape, nullptr);
        NiTriShapeData* pData = DynamicCast<NiTriShapeData>(pShape->GetModelData());
        ASSERT_NE(pData, nullptr);
        ASSERT_GT(pData->GetVertexCount(), 0);
        // The minima start far above and the maxima far below the expected coordinates, so the
        // first vertex replaces them. fWorst collects the largest distance of a vertex from the
        // radius-100 sphere.
        float fMinZ = 1e9f, fMaxZ = -1e9f, fMinY = 1e9f, fWorst = 0.0f;
        for (uint32_t i = 0; i < pData->GetVertexCount(); ++i) {
            const Point3& p = pData->GetVertices()[i];
            fMinZ = std::min(fMinZ, p.z);
            fMaxZ = std::max(fMaxZ, p.z);
            fMinY = std::min(fMinY, p.y);
            // A vertex at (0, 0, 100) adds 0 here, one at (0, -40, 0) adds 60. The value is
            // gathered for each model but judged only for the sphere.
            fWorst = std::max(fWorst, std::fabs(p.Length() - 100.0f));
        }
        EXPECT_FLOAT_EQ(fMinZ, c.m_fMinZ);
        EXPECT_FLOAT_EQ(fMaxZ, c.m_fMaxZ);
        // The lowest y gets an absolute tolerance of 0.001. EXPECT_FLOAT_EQ, used for z, allows
        // just a few float steps, which leaves almost no room around an expected 0 such as the
        // beam's.
        EXPECT_NEAR(fMinY, c.m_fMinY, 1e-3);
        // The names are compared as std::string because == on two char pointers would compare
        // addresses, not text.
        const bool bSphere = std::string(c.m_pszShape) == "Sphere";
        if (bSphere) {
            // Every vertex on the radius-100 sphere, and a texturing property.
            EXPECT_LT(fWorst, 1e-3f);
            EXPECT_NE(pShape->GetPropertyByType(NiProperty::TEXTURING), nullptr);
        }
        if (std::string(c.m_pszShape) == "Rocket") {
            // The trail starts at the tail, the body's back end.
            NiAVObject* pEmitter = pRoot->GetObjectByName("TrailEmitter");
            ASSERT_NE(pEmitter, nullptr);
            EXPECT_FLOAT_EQ(pEmitter->GetTranslate().y, 0.0f);
        }
        if (std::string(c.m_pszShape) == "Beam") {
            // The two ends a beam object stretches, 100 apart along +Y.
            NiAVObject* pStart = pRoot->GetObjectByName("Start");
            NiAVObject* pEnd = pRoot->GetObjectByName("End");
            // Both ends are asserted together, before either is dereferenced.
            ASSERT_TRUE(pStart && pEnd);
            EXPECT_FLOAT_EQ(pStart->GetTranslate().y, 0.0f);
            EXPECT_FLOAT_EQ(pEnd->GetTranslate().y, 100.0f);
        }
    }
    // This overload reports a failed removal through ec instead of throwing, so a leftover
    // directory doesn't fail the test.
    std::error_code ec;
    std::filesystem::remove_all(strOut, ec);
    if (bStarted)
        NiMainShutdown();
}

// The dust models: committed as the tool writes them; each a particle
// system of its name whose emitter controller runs and loops over 1 s.
TEST(EffectModels, TheToolWritesTheCommittedDustModels)
{
    const bool bStarted = !NiMainIsStarted();
    NiMainStartup();
    // Particle registration follows the same rule as the startup: it is undone only if this test
    // did it. It comes after NiMainStartup and is taken back before NiMainShutdown.
    const bool bParticles = !NiParticleIsRegistered();
    if (bParticles)
        NiParticleRegister();
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    std::random_device rd;
    const std::string strOut =
        (std::filesystem::temp_directory_path() / ("quandor_dust_models_" + std::to_string(rd()))).string();
    const std::string strCommand = TestPython() + " " + strRoot + "/tools/make_effect_models.py " + strOut;
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    for (const char* pszFile : {"effects/dust_sand.nif", "effects/dust_splash.nif"}) {
        SCOPED_TRACE(pszFile);
        const std::string strCommitted = ReadEffectFile(strRoot + "/data/models/" + pszFile);
        ASSERT_FALSE(strCommitted.empty());
        EXPECT_EQ(ReadEffectFile(strOut + "/" + pszFile), strCommitted);
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(strCommitted.data(), strCommitted.size())) << kStream.GetErrorText();
        NiNode* pRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pRoot, nullptr);
        // The path selects the system's name: "effects/dust_sand.nif" contains "sand" and must
        // hold DustSand, while "effects/dust_splash.nif" doesn't and must hold DustSplash.
        const bool bSand = std::string(pszFile).find("sand") != std::string::npos;
        NiParticleSystem* pSystem =
            DynamicCast<NiParticleSystem>(pRoot->GetObjectByName(bSand ? "DustSand" : "DustSplash"));
        ASSERT_NE(pSystem, nullptr);
        // No list is searched here. The cast succeeds only if the controller that GetControllers
        // returns is itself the emitter controller.
        NiPSysEmitterCtlr* pEmitter = DynamicCast<NiPSysEmitterCtlr>(pSystem->GetControllers());
        ASSERT_NE(pEmitter, nullptr);
        EXPECT_TRUE(pEmitter->GetActive());
        EXPECT_EQ(pEmitter->GetCycleType(), NiTimeController::LOOP);
        EXPECT_FLOAT_EQ(pEmitter->GetEndKeyTime(), 1.0f);
    }
    std::error_code ec;
    std::filesystem::remove_all(strOut, ec);
    if (bParticles)
        NiParticleUnregister();
    if (bStarted)
        NiMainShutdown();
}

// The raindrop: committed as the tool writes it; the root's first child is
// the drop node whose first child is the streak, 60 long up from z 0.
TEST(EffectModels, TheToolWritesTheCommittedRaindrop)
{
    const bool bStarted = !NiMainIsStarted();
    NiMainStartup();
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    std::random_device rd;
    const std::string strOut =
        (std::filesystem::temp_directory_path() / ("quandor_raindrop_" + std::to_string(rd()))).string();
    const std::string strCommand = TestPython() + " " + strRoot + "/tools/make_effect_models.py " + strOut;
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    const std::string strCommitted = ReadEffectFile(strRoot + "/data/models/weather/raindrop.nif");
    ASSERT_FALSE(strCommitted.empty());
    EXPECT_EQ(ReadEffectFile(strOut + "/weather/raindrop.nif"), strCommitted);
    {
        // The inner block ends the stream's life before the files are removed and the library is
        // possibly shut down; the pointers taken from it must not be used past that block.
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(strCommitted.data(), strCommitted.size())) << kStream.GetErrorText();
        NiNode* pRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pRoot, nullptr);
        // The nodes are fetched by position, not by name, so the order of the children is part of
        // what is tested.
        NiNode* pDrop = DynamicCast<NiNode>(pRoot->GetAt(0));
        ASSERT_NE(pDrop, nullptr);
        NiTriShape* pStreak = DynamicCast<NiTriShape>(pDrop->GetAt(0));
        ASSERT_NE(pStreak, nullptr);
        const NiGeometryData* pData = pStreak->GetModelData();
        ASSERT_EQ(pData->GetVertexCount(), 8);
        // fWidest is the largest distance from the z axis along x or y alone, not the diagonal
        // one: a vertex at (0.5, 0.5, 0) counts as 0.5.
        float fMinZ = 1e9f, fMaxZ = -1e9f, fWidest = 0.0f;
        for (uint32_t i = 0; i < pData->GetVertexCount(); ++i) {
            const Point3& p = pData->GetVertices()[i];
            fMinZ = std::min(fMinZ, p.z);
            fMaxZ = std::max(fMaxZ, p.z);
            fWidest = std::max(fWidest, std::max(std::fabs(p.x), std::fabs(p.y)));
        }
        // Exact comparison works for these three values because 0, 60 and 0.5 have exact float
        // representations.
        EXPECT_EQ(fMinZ, 0.0f);
        EXPECT_EQ(fMaxZ, 60.0f);
        EXPECT_EQ(fWidest, 0.5f);
    }
    std::error_code ec;
    std::filesystem::remove_all(strOut, ec);
    if (bStarted)
        NiMainShutdown();
}
