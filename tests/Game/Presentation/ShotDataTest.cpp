// The shipped shot effects: the tools write the committed models and
// textures byte for byte, and "shots.dt" over those models gives the
// weapons' four descriptions with their batches.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "Src/Game/Presentation/SmokeParticles.h"
#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "tests/Game/Presentation/ShotFixture.h"
#include "tests/TestPython.h"

namespace
{
// QUANDOR_TEST_DATA is joined as a string, and two levels above it lie the data and tools
// directories used below.
const std::string s_strShotRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
const char* const s_apszShotModels[] = {"effects/tracer.nif", "effects/muzzle_rifle.nif", "effects/beam.nif",
                                        "effects/glow.nif", "effects/smoke.nif"};

// Binary mode keeps the bytes exact for the comparisons. A file that can't be opened reads as an
// empty string, so callers check for empty first; otherwise two missing files would compare as
// equal.
std::string ReadShotFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects the command's standard output until fread returns 0, appending by length so that zero
// bytes in a texture survive. The exit status is dropped and a failed popen gives an empty string;
// either shows up as a mismatch with the committed file, which is known not to be empty.
std::string RunShotTool(const std::string& strCommand)
{
    std::string strOut;
    if (FILE* pPipe = popen(strCommand.c_str(), "r")) {
        char ac[4096];
        size_t n = 0;
        while ((n = fread(ac, 1, sizeof(ac), pPipe)) > 0)
            strOut.append(ac, n);
        pclose(pPipe);
    }
    return strOut;
}

class ShotDataTest : public ShotFixture
{
protected:
    // The committed model as the cache would give it.
    void LoadShippedModel(const char* pszName)
    {
        // A failed ASSERT leaves only this helper, so the model is then not entered and the
        // calling test carries on.
        const std::string strFile = ReadShotFile(s_strShotRoot + "/data/models/" + pszName);
        ASSERT_FALSE(strFile.empty()) << pszName;
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(strFile.data(), strFile.size())) << kStream.GetErrorText();
        NiNode* pkRoot = ::DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pkRoot, nullptr) << pszName;
        pkRoot->Update(0.0f);
        // The key carries the "data/models/" prefix, and lookups must use the same full path.
        m_kScene.m_Models[std::string("data/models/") + pszName] = pkRoot;
    }
};

TEST_F(ShotDataTest, ToolsWriteTheCommittedModelsAndTextures)
{
    std::random_device rd;
    // The random suffix keeps test runs at the same time from writing into one directory.
    const std::string strOut =
        (std::filesystem::temp_directory_path() / ("quandor_shots_" + std::to_string(rd()))).string();
    const std::string strCommand = TestPython() + " " + s_strShotRoot + "/tools/make_effect_models.py " + strOut;
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    for (const char* pszName : s_apszShotModels) {
        const std::string strCommitted = ReadShotFile(s_strShotRoot + "/data/models/" + pszName);
        EXPECT_FALSE(strCommitted.empty()) << pszName;
        // EXPECT rather than ASSERT in this loop, so that one differing model neither hides the
        // others nor skips the removal of the directory.
        EXPECT_EQ(ReadShotFile(strOut + "/" + pszName), strCommitted) << "rerun tools/make_effect_models.py";
    }
    std::filesystem::remove_all(strOut);
    for (const char* pszName : {"textures/effects/tracer.dds", "textures/effects/muzzle_rifle.dds",
                                "textures/effects/beam.dds", "textures/effects/glow.dds"}) {
        const std::string strFile = ReadShotFile(s_strShotRoot + "/data/" + pszName);
        // Textures come one at a time over standard output, unlike the models, so nothing is
        // written to disk here.
        const std::string strTool =
            RunShotTool(TestPython() + " " + s_strShotRoot + "/tools/make_default_data.py --stdout " + pszName);
        ASSERT_FALSE(strFile.empty()) << pszName;
        EXPECT_EQ(strFile, strTool) << "rerun tools/make_default_data.py";
    }
    // The flash frames: 128 x 32 after the 128-byte header.
    const std::string strFlash = ReadShotFile(s_strShotRoot + "/data/textures/effects/muzzle_rifle.dds");
    // Four bytes a pixel and no smaller mip levels: 128 + 16,384 = 16,512 bytes.
    EXPECT_EQ(strFlash.size(), 128u + 128u * 32u * 4u);
}

TEST_F(ShotDataTest, ShippedDescriptionsBuildTheirBatches)
{
    // The models go in before the descriptions are loaded, because the muzzle description takes
    // its light and billboard from its model.
    for (const char* pszName : s_apszShotModels)
        LoadShippedModel(pszName);
    const std::string strShots = ReadShotFile(s_strShotRoot + "/data/db/effects/shots.dt");
    ASSERT_FALSE(strShots.empty());
    Load(strShots.c_str());

    auto* pTracer = Desc<CTraceDesc>(SHOT_TRACE, "TracerRifle");
    ASSERT_NE(pTracer, nullptr);
    EXPECT_FLOAT_EQ(pTracer->m_fTailSpeed, 2500.0f);
    CInstanceHolder* pTracerHolder = m_pManager->AcquireHolder(SHOT_TRACE, pTracer);
    EXPECT_EQ(pTracerHolder->GetCapacity(), 64u);
    ASSERT_NE(pTracerHolder->GetBatch(), nullptr);
    EXPECT_STREQ(pTracerHolder->GetBatch()->GetShader()->GetName(), "_Tracer");

    // The flash model holds the light and the glow's billboard node.
    auto* pMuzzle = Desc<CMuzzleDesc>(SHOT_MUZZLE, "MuzzleRifle");
    ASSERT_NE(pMuzzle, nullptr);
    EXPECT_EQ(pMuzzle->m_ucFrames, 4u);
    ASSERT_NE(pMuzzle->m_spLight, nullptr);
    // The low dimmer is a fifth of the full one, whatever value the model's light brings.
    EXPECT_FLOAT_EQ(pMuzzle->m_fLowDimmer, 0.2f * pMuzzle->m_fDimmer);
    ASSERT_NE(pMuzzle->m_pBillboard, nullptr);
    EXPECT_EQ(m_pManager->GetDescs(SHOT_BILLBOARD).size(), 2u);
    RefPtr<NiNode> spMuzzleNode = new NiNode;
    spMuzzleNode->Update(0.0f);
    int iOwner = 0;
    // One call has three effects, checked below: a copy in the muzzle holder, a light attached to
    // the node and a glow in the billboard holder. The address of iOwner serves as the key for
    // taking them away again.
    m_pManager->AddMuzzleFlash(pMuzzle, spMuzzleNode, 0.5f, &iOwner);
    ASSERT_EQ(m_pManager->GetHolders(SHOT_MUZZLE).size(), 1u);
    EXPECT_EQ(m_pManager->GetHolders(SHOT_MUZZLE)[0]->GetVerticesPerInstance(), 8u);
    // The flash's own light hangs under the muzzle node; its glow in a
    // billboard batch whose copy reaches sqrt(0.5) from its centre.
    EXPECT_EQ(spMuzzleNode->GetChildCount(), 1u);
    ASSERT_EQ(m_pManager->GetHolders(SHOT_BILLBOARD).size(), 1u);
    auto* pGlow = static_cast<CBillboardHolder*>(m_pManager->GetHolders(SHOT_BILLBOARD)[0]);
    EXPECT_EQ(pGlow->GetCount(), 1u);
    // Half the diagonal of a unit square: sqrt(0.5 x 0.5 + 0.5 x 0.5), about 0.707.
    EXPECT_NEAR(pGlow->m_kUnitBound.m_fRadius, std::sqrt(0.5f), 1e-6f);
    EXPECT_STREQ(pGlow->GetBatch()->GetShader()->GetName(), "_Billboard");
    // Removing the flash by the same description and owner must also take its glow and its light,
    // or they would outlive the shot.
    RemoveInstance(pMuzzle, &iOwner);
    EXPECT_EQ(pGlow->GetCount(), 0u);
    EXPECT_EQ(spMuzzleNode->GetChildCount(), 0u);

    // The beam: 0.2 s near, 0.6 s at 2,000; transparent at both ends and
    // opaque at 35 % of 0.6 s.
    auto* pBeam = Desc<CInstantShotDesc>(SHOT_INSTANT, "BeamLaser");
    ASSERT_NE(pBeam, nullptr);
    // Halfway along the curve: 0.2 + (0.6 - 0.2) x 1,000 / 2,000 = 0.4 s.
    EXPECT_NEAR(pBeam->DurationFor(1000.0f), 0.4f, 1e-6f);
    EXPECT_NEAR(pBeam->ColorAt(0.0f).a, 0.0f, 1e-6f);
    // ColorAt takes seconds, not a fraction of the life: 0.35 x 0.6 = 0.21.
    EXPECT_NEAR(pBeam->ColorAt(0.21f).a, 1.0f, 1e-5f);
    EXPECT_NEAR(pBeam->ColorAt(0.6f).a, 0.0f, 1e-6f);
    CInstanceHolder* pBeamHolder = m_pManager->AcquireHolder(SHOT_INSTANT, pBeam);
    EXPECT_STREQ(pBeamHolder->GetBatch()->GetShader()->GetName(), "_Shot");
    EXPECT_NE(Desc<CBillboardDesc>(SHOT_BILLBOARD, "Glow"), nullptr);
}

// The shipped smoke model's system becomes a smoke system: smoke data with
// the emitter's cluster settings (a limit of 0 reads 1), "vCenters" on its
// batches, and clones that stay smoke.
TEST_F(ShotDataTest, ShippedSmokeBecomesAClusteredSystem)
{
    LoadShippedModel("effects/smoke.nif");
    NiNode* pkRoot = m_kScene.m_Models["data/models/effects/smoke.nif"];
    auto* pkOld = ::DynamicCast<NiParticleSystem>(pkRoot->GetAt(0));
    ASSERT_NE(pkOld, nullptr);
    ASSERT_NE(pkOld->GetShader(), nullptr);
    EXPECT_STREQ(pkOld->GetShader()->GetName(), "_Part_Smoke");
    // The smoke system is made empty and passed in as the last argument, so the conversion fills
    // this object instead of choosing a class itself. The square supplies the shape that is copied
    // for the particles.
    RefPtr<CSmokeParticleSystem> spSmoke = new CSmokeParticleSystem;
    RefPtr<NiNode> spSquare = MakeShotModel();
    ASSERT_NE(CNiInstancingParticleSystem::CreateInstancedSystem(
                  pkOld, 50, ::DynamicCast<NiGeometry>(spSquare->GetAt(0)), false, spSmoke),
              nullptr);
    // The emitter is set after the conversion, and the cluster limit is read from the instancing
    // data only after that.
    spSmoke->SetEmitter(256, 30.0f, 0.5f, 12.0f);
    auto* pkData = ::DynamicCast<CPSysSmokeData>(spSmoke->GetInstancingData());
    ASSERT_NE(pkData, nullptr);
    EXPECT_EQ(pkData->GetClusters().GetLimit(), 1u);
    ASSERT_NE(pkData->GetBatch(0), nullptr);
    // The batch must carry "vCenters" as extra data, which marks it as built by the smoke data and
    // not by the plain instancing data.
    EXPECT_NE(pkData->GetBatch(0)->GetExtraData(CQSID("vCenters", true)), nullptr);
    // Clone returns a plain NiObject, so the casts check the real classes: both the system and its
    // data must stay smoke, and the cluster limit must come across without another SetEmitter
    // call.
    RefPtr<NiObject> spClone = spSmoke->Clone();
    auto* pkCloned = ::DynamicCast<CSmokeParticleSystem>(spClone.Get());
    ASSERT_NE(pkCloned, nullptr);
    auto* pkClonedData = ::DynamicCast<CPSysSmokeData>(pkCloned->GetInstancingData());
    ASSERT_NE(pkClonedData, nullptr);
    EXPECT_EQ(pkClonedData->GetClusters().GetLimit(), 1u);
}
}  // namespace
