/*
 * Builds particle systems that draw through batches of instances and checks what each batch holds
 * after an update. MakeSystem and AddParticles give particles whose values follow from their
 * index, so a test can tell from a float which particle a record was read from. UpdateBatches then
 * copies the particles either into named float arrays on the batches (shared mode) or, in copy
 * mode, into vertex streams that CopyModeStreams reads back from the device. Particles have to be
 * added and committed before the update, and a record is found by batch = index / batch size and
 * slot = index % batch size.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/renderer/NiD3DShaderInterface.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "engine/renderer/NiDX9VertexHost.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegersExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiParticles.h"
#include "engine/scene/NiParticlesData.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/particle/NiPSysPartSpawnModifier.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQSID.h"
#include "library/scenegraph/SceneExtraData.h"
#include "library/shell/scene/CNiInstancingParticleSystem.h"
#include "library/shell/scene/CNiPSysInstancingData.h"
#include "tests/renderer/RendererFixture.h"
#include "tests/renderer/VertexTestHost.h"
#include "tests/shell/InstancingTestShapes.h"

namespace
{
struct SystemSpec
{
    // The defaults leave a remainder on purpose: 120 particles in batches of 50 need three slots,
    // of 50, 50 and 20.
    uint16_t m_usMax = 120;
    uint16_t m_usBatch = 50;
    bool m_bCopyMode = false;
    bool m_bPartSpawn = false;
};

// An instancing system of the spec; particle i sits at (i, 2i, -i) with
// colour (i / 256, 0.5, 0.25, 1), radius 1 + i / 8 and a rotation about x.
CNiInstancingParticleSystem* MakeSystem(const SystemSpec& k)
{
    // Returned as a raw pointer; the callers put it straight into a
    // CNiInstancingParticleSystemPtr, which then keeps it alive.
    CNiInstancingParticleSystem* pkSystem = new CNiInstancingParticleSystem;
    // The modifier goes in ahead of InitInstancing, so it is already in the system when the
    // instancing data is set up. The part spawn test reads its effect as a minimum generation of
    // 1.
    if (k.m_bPartSpawn)
        pkSystem->AddModifier(new NiPSysPartSpawnModifier("trail", nullptr, 1.0f));
    pkSystem->InitInstancing(k.m_usMax, Filled<Point3>(k.m_usMax, Point3::ZERO),
                             Filled<ColorA>(k.m_usMax, ColorA(0, 0, 0, 0)),
                             Filled<Quaternion>(k.m_usMax, Quaternion(1, 0, 0, 0)), nullptr, k.m_usBatch, MakeQuad(),
                             true, false, k.m_bCopyMode, false);
    return pkSystem;
}

// Values are derived from the slot that AddParticle returns, not from the loop counter, so the
// pattern holds wherever the particle lands. A failed ASSERT leaves just this helper, and the
// calling test carries on.
void AddParticles(CNiInstancingParticleSystem* pkSystem, uint16_t usCount)
{
    CNiPSysInstancingData* pkData = pkSystem->GetInstancingData();
    for (uint16_t n = 0; n < usCount; n++)
    {
        const uint16_t i = pkData->AddParticle();
        ASSERT_NE(i, NiPSysData::NO_SLOT);
        pkData->GetVertices()[i] = Point3((float)i, 2.0f * (float)i, -(float)i);
        pkData->GetColors()[i] = ColorA((float)i / 256.0f, 0.5f, 0.25f, 1.0f);
        pkData->GetRadii()[i] = 1.0f + (float)i / 8.0f;
        // A quaternion holds the half angle, so particle i is turned by 0.02 * i radians. Particle
        // 105 gets cos(1.05) and sin(1.05).
        const float fHalf = 0.01f * (float)i;
        pkData->GetRotations()[i] = Quaternion(std::cos(fHalf), std::sin(fHalf), 0.0f, 0.0f);
    }
    // One commit covers the whole loop. A count of 0 skips the loop and still commits, which one
    // test makes use of.
    pkData->CommitAddedParticles();
}

// Looks the array up by name on each call, so it finds the current one even after a replacement. A
// missing array gives null and a size of 0. The pointer belongs to the extra data, so it must not
// be used once that is replaced.
const float* Array(const NiGeometry* pkBatch, const char* pcName, uint32_t* puiSize = nullptr)
{
    const NiFloatsExtraData* pkArray = GetFloatsExtraData(pkBatch, CQSID(pcName));
    if (puiSize)
        *puiSize = pkArray ? pkArray->GetSize() : 0;
    return pkArray ? pkArray->GetArray() : nullptr;
}

// One flag per batch slot, in slot order; true means the batch is culled and draws nothing.
// Comparing the whole vector also catches a wrong number of slots.
std::vector<bool> Hidden(const CNiPSysInstancingData* pkData)
{
    std::vector<bool> kHidden;
    for (uint32_t i = 0; i < pkData->GetBatchSlots(); i++)
        kHidden.push_back(pkData->GetBatch(i)->GetAppCulled());
    return kHidden;
}
} // namespace

// Follows one system from creation to its first update: slot count, owner links, array sizes and
// the content of one record in the short last batch.
TEST(CNiInstancingParticleSystem, BatchesOfFiftyForAMaximumOf120EndInASlotOfTwenty)
{
    CNiInstancingParticleSystemPtr spSystem = MakeSystem({});
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    ASSERT_TRUE(pkData);
    EXPECT_EQ(pkData->GetOwner(), spSystem.Get());
    EXPECT_EQ(pkData->GetBatchSlots(), 3u);
    EXPECT_EQ(pkData->GetBatchNode()->GetArrayCount(), 3u);
    const NiPtrExtraData* pkOwner =
        DynamicCast<NiPtrExtraData>(pkData->GetBatchNode()->GetExtraData(CQSID("psysdata_owner")));
    ASSERT_TRUE(pkOwner);
    EXPECT_EQ(pkOwner->m_pValue, pkData);
    // Nothing has been updated yet, so the batches have to start out hidden.
    EXPECT_EQ(Hidden(pkData), (std::vector<bool>{true, true, true}));

    AddParticles(spSystem, 120);
    pkData->UpdateBatches(1.0f);
    // A record is four floats in each of the four arrays: 50 * 4 = 200 for the full batches and 20
    // * 4 = 80 for the last.
    const uint32_t auiFloats[3] = {200, 200, 80};
    for (uint32_t b = 0; b < 3; b++)
    {
        for (const char* pcName : {"vParticleData", "vColorData", "qRotationData", "vNormalData"})
        {
            uint32_t uiSize = 0;
            EXPECT_TRUE(Array(pkData->GetBatch(b), pcName, &uiSize)) << pcName;
            EXPECT_EQ(uiSize, auiFloats[b]) << pcName << " of batch " << b;
        }
    }
    EXPECT_EQ(pkData->GetShownBatches(), 3u);
    EXPECT_EQ(pkData->GetLastBatchTime(), 1.0f);
    EXPECT_EQ(Hidden(pkData), (std::vector<bool>{false, false, false}));

    // Batch 2 draws particles 100 to 119: position and radius x size.
    const float* pf = Array(pkData->GetBatch(2), "vParticleData");
    // Particle 105 is record 105 - 2 * 50 = 5 of batch 2, so its four floats start at offset 20.
    // The expected eighths and 256ths have exact float values, which is why plain equality works
    // here.
    EXPECT_EQ(pf[4 * 5 + 0], 105.0f);
    EXPECT_EQ(pf[4 * 5 + 1], 210.0f);
    EXPECT_EQ(pf[4 * 5 + 2], -105.0f);
    EXPECT_EQ(pf[4 * 5 + 3], 1.0f + 105.0f / 8.0f);
    const float* pfColor = Array(pkData->GetBatch(2), "vColorData");
    EXPECT_EQ(pfColor[4 * 5 + 0], 105.0f / 256.0f);
    const float* pfRotation = Array(pkData->GetBatch(2), "qRotationData");
    // The array stores w last, whereas the Quaternion constructor takes it first. The sine of the
    // half angle therefore stands at offset 0 and the cosine at offset 3.
    EXPECT_FLOAT_EQ(pfRotation[4 * 5 + 0], std::sin(1.05f)) << "x, y, z, w";
    EXPECT_FLOAT_EQ(pfRotation[4 * 5 + 3], std::cos(1.05f));
}

// The template mesh is shared, so a partly filled batch must limit its drawing through its own
// vertex and triangle counts. With 70 particles, batch 0 draws 50 quads and batch 1 draws 20,
// which is 80 vertices and 40 triangles.
TEST(CNiInstancingParticleSystem, SharedBatchesDrawOnlyTheirShareOfTheTemplateCopies)
{
    CNiInstancingParticleSystemPtr spSystem = MakeSystem({});
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    const NiTriShape* pkBatched = DynamicCast<NiTriShape>(pkData->GetTemplate());
    ASSERT_TRUE(pkBatched);
    EXPECT_EQ(pkBatched->GetModelData()->GetVertexCount(), 200u) << "the quad fifty times";
    const NiIntegersExtraData* pkTemplateCounts = GetIntegersExtraData(pkBatched, CQSID("vert_tri_count"));
    ASSERT_TRUE(pkTemplateCounts);
    // The third entry is the number of copies in the template. It stays 50 in a batch that draws
    // fewer.
    EXPECT_EQ(pkTemplateCounts->GetArray()[2], 50);

    AddParticles(spSystem, 70);
    pkData->UpdateBatches(1.0f);
    const struct
    {
        uint32_t m_uiBatch;
        int32_t m_iVertices, m_iTriangles;
    } akCases[] = {{0, 200, 100}, {1, 80, 40}};
    for (const auto& k : akCases)
    {
        const NiIntegersExtraData* pkCounts = GetIntegersExtraData(pkData->GetBatch(k.m_uiBatch), CQSID("vert_tri_count"));
        ASSERT_TRUE(pkCounts);
        // If a batch used the template's array, writing the counts of one batch would change what
        // the others draw.
        ASSERT_NE(pkCounts, pkTemplateCounts) << "every batch counts for itself";
        EXPECT_EQ(pkCounts->GetArray()[0], k.m_iVertices);
        EXPECT_EQ(pkCounts->GetArray()[1], k.m_iTriangles);
        EXPECT_EQ(pkCounts->GetArray()[2], 50);
    }
    // 70 particles fill slot 0 and reach into slot 1; slot 2 has none and stays hidden.
    EXPECT_EQ(Hidden(pkData), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(pkData->GetShownBatches(), 2u);
}

// Lowering the number of active particles must take effect on the batches at once, without waiting
// for UpdateBatches, and an update with no particles must not bring a batch back.
TEST(CNiInstancingParticleSystem, NoActiveParticleHidesEveryBatch)
{
    CNiInstancingParticleSystemPtr spSystem = MakeSystem({});
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    AddParticles(spSystem, 120);
    pkData->UpdateBatches(1.0f);
    // 75 particles leave 75 - 50 = 25 for batch 1 and none for batch 2. The checks follow
    // directly, with no update between, so the setter itself has to hide batch 2 and rewrite the
    // counts of batch 1.
    pkData->SetActiveVertexCount(75);
    EXPECT_EQ(Hidden(pkData), (std::vector<bool>{false, false, true}));
    const NiIntegersExtraData* pkCounts = GetIntegersExtraData(pkData->GetBatch(1), CQSID("vert_tri_count"));
    EXPECT_EQ(pkCounts->GetArray()[0], 100) << "25 of the fifty quads";
    // The reset goes down to 0 active particles, which has to hide the first batch as well.
    spSystem->ResetParticles();
    EXPECT_EQ(pkData->GetActiveVertexCount(), 0u);
    EXPECT_EQ(Hidden(pkData), (std::vector<bool>{true, true, true}));
    // A newer time makes this a real update, with nothing to draw.
    pkData->UpdateBatches(2.0f);
    EXPECT_EQ(pkData->GetShownBatches(), 0u);
    EXPECT_EQ(Hidden(pkData), (std::vector<bool>{true, true, true}));
}

// A minimum generation of 1 makes particles of generation 0 invisible by writing a size of 0.
// Their record is kept, so the later records do not move up.
TEST(CNiInstancingParticleSystem, APartSpawnSystemDrawsNoFirstGenerationParticle)
{
    SystemSpec kSpec;
    kSpec.m_bPartSpawn = true;
    CNiInstancingParticleSystemPtr spSystem = MakeSystem(kSpec);
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    EXPECT_EQ(pkData->GetMinGeneration(), 1u);
    AddParticles(spSystem, 3);
    // Particle 0 keeps the generation it was added with, while 1 and 2 are raised to the minimum
    // and above it.
    pkData->GetParticleInfo()[1].m_usGeneration = 1;
    pkData->GetParticleInfo()[2].m_usGeneration = 2;
    pkData->UpdateBatches(1.0f);
    const float* pf = Array(pkData->GetBatch(0), "vParticleData");
    // The fourth float of a record is the size. Particle 0 has a radius of 1, so the 0 here can
    // come just from its generation.
    EXPECT_EQ(pf[3], 0.0f);
    EXPECT_EQ(pf[4 + 3], 1.0f + 1.0f / 8.0f);
    EXPECT_EQ(pf[8 + 3], 1.0f + 2.0f / 8.0f);
    EXPECT_EQ(pf[0], 0.0f);
    EXPECT_EQ(pf[4], 1.0f) << "a hidden particle keeps its place";
}

// The spin is applied to a new particle if the limit is above 0.01, with 0.01 itself still meaning
// no spin. Above it, the expected quaternion is worked out again from the same random number.
TEST(CNiInstancingParticleSystem, ARandomRotationAboveOneHundredthSpinsNewParticlesAboutZ)
{
    CNiInstancingParticleSystemPtr spSystem = MakeSystem({});
    Quaternion* pkRotations = spSystem->GetInstancingData()->GetRotations();
    // A recognisable value: a spin near zero would give w close to 1 and z close to 0, so 0.5 in
    // both shows that the rotation was not written.
    const Quaternion kMarker(0.5f, 0.5f, 0.5f, 0.5f);
    for (float fRadians : {0.0f, 0.005f, 0.01f})
    {
        pkRotations[0] = kMarker;
        spSystem->SetRandomRotation(fRadians);
        spSystem->InitializeNewParticle(0);
        EXPECT_EQ(pkRotations[0].m_fW, 0.5f) << fRadians;
        EXPECT_EQ(pkRotations[0].m_fZ, 0.5f) << fRadians;
    }
    spSystem->SetRandomRotation(0.5f);
    for (uint32_t uiSeed : {1u, 2u, 3u, 77u, 4711u})
    {
        // Seeding twice with the same value lets the test see the number the particle will draw.
        // This relies on InitializeNewParticle taking its angle from the first QRand after the
        // seed.
        QSRand(uiSeed);
        const uint32_t r = QRand();
        QSRand(uiSeed);
        spSystem->InitializeNewParticle(0);
        // The angle in double precision; a negative one taken as 2 pi minus it.
        double dAngle = (2.0 * r / 32767.0 - 1.0) * 0.5;
        // r runs linearly over the range: r = 0 gives -0.5 and r = 32767 gives 0.5. For r = 0 the
        // angle becomes 2 pi + 0.5, about 6.783, and the half angle of about 3.392 makes both w
        // and z negative.
        if (dAngle < 0.0)
            dAngle = 2.0 * 3.141592653589793 - dAngle;
        // The expected value is computed in double and the particle holds floats, hence a
        // tolerance. x and y are compared exactly, because a turn about z leaves them at 0.
        EXPECT_NEAR(pkRotations[0].m_fW, std::cos(dAngle / 2.0), 1e-5) << uiSeed;
        EXPECT_EQ(pkRotations[0].m_fX, 0.0f);
        EXPECT_EQ(pkRotations[0].m_fY, 0.0f);
        EXPECT_NEAR(pkRotations[0].m_fZ, std::sin(dAngle / 2.0), 1e-5) << uiSeed;
    }
}

// Simulate advances the time, and OnVisible does the costly copy into the batches if the time has
// moved since the last one. A system that is simulated but out of sight therefore costs no
// rebuild.
TEST(CNiInstancingParticleSystem, BatchesAreRebuiltOnlyWhenVisibleAfterTheSimulationMoved)
{
    CNiInstancingParticleSystemPtr spSystem = MakeSystem({});
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    AddParticles(spSystem, 10);
    NiCamera kCamera;
    for (float t : {1.0f, 2.0f, 3.0f})
        spSystem->Simulate(t);
    // -FLT_MAX is the batch time of data that has not been copied yet; it lies before any
    // simulated time.
    EXPECT_EQ(pkData->GetLastBatchTime(), -FLT_MAX) << "never seen, never rebuilt";
    EXPECT_EQ(pkData->GetShownBatches(), 0u);

    // One call catches up with three steps: the batch time becomes that of the last step, 3.0.
    spSystem->OnVisible(&kCamera);
    EXPECT_EQ(pkData->GetLastBatchTime(), 3.0f);
    EXPECT_EQ(pkData->GetShownBatches(), 1u);
    const float* pf = Array(pkData->GetBatch(0), "vParticleData");
    EXPECT_EQ(pf[4 * 4], 4.0f);

    // Seen again before the next step: the batch stays as it was.
    pkData->GetVertices()[4] = Point3(-9.0f, 0.0f, 0.0f);
    spSystem->OnVisible(&kCamera);
    // Offset 16 is the x of record 4. pf was fetched before and is read again after each call, so
    // the test also expects the update to write into the same array.
    EXPECT_EQ(pf[4 * 4], 4.0f);
    spSystem->Simulate(4.0f);
    spSystem->OnVisible(&kCamera);
    EXPECT_EQ(pf[4 * 4], -9.0f);

    // A step back in time resets the particles and the batch time.
    AddParticles(spSystem, 0);
    // The last step was at 4.0, so 0.5 is a step back. The batch time returns to its starting
    // value, which makes the next OnVisible rebuild even though 0.5 is less than 3.0 or 4.0.
    spSystem->Simulate(0.5f);
    EXPECT_EQ(pkData->GetLastBatchTime(), -FLT_MAX);
    // The rebuild does take place and records 0.5, but the reset has left no particles, so no
    // batch is shown.
    spSystem->OnVisible(&kCamera);
    EXPECT_EQ(pkData->GetLastBatchTime(), 0.5f);
    EXPECT_EQ(pkData->GetShownBatches(), 0u);
}

namespace
{
// The renderer's declaration packing reads the device and buffer cache of
// the renderer through this.
class RendererVertexHost final : public NiDX9VertexHost
{
public:
    // Keeps a plain pointer and takes no share in the renderer, which therefore has to outlive the
    // host.
    explicit RendererVertexHost(NiDX9Renderer* pkRenderer) : m_pkRenderer(pkRenderer) {}
    GpuDevice* GetD3DDevice() const override { return m_pkRenderer->GetD3DDevice(); }
    NiDX9BufferCache* GetBufferCache() const override { return m_pkRenderer->GetBufferCache(); }
    // The declaration test uses two streams, which fits within this limit.
    uint32_t GetMaxStreams() const override { return 4; }
    bool GetSoftwareVertexProcessing() const override { return false; }

private:
    NiDX9Renderer* m_pkRenderer;
};

// A shader that only brings its vertex declaration.
class DeclarationShader : public NiD3DShaderInterface
{
public:
    // Holds a counted reference, so the declaration lives at least as long as the shader.
    // GetDeclaration hands out the bare pointer without passing on that reference.
    explicit DeclarationShader(NiD3DStreamDeclaration* pkDeclaration) : m_spDeclaration(pkDeclaration) {}
    NiD3DStreamDeclaration* GetDeclaration() const override { return m_spDeclaration; }

private:
    NiD3DStreamDeclarationPtr m_spDeclaration;
};

// A D3DCOLOR of four unit floats, each rounded to the nearest 255th.
uint32_t Packed(float r, float g, float b, float a)
{
    // lround takes halves away from zero: 0.5 gives 127.5 and becomes 128, 0.25 gives 63.75 and
    // becomes 64. Nothing is clamped, so the inputs have to lie between 0 and 1 or they would
    // spill into the neighbouring byte.
    const auto Byte = [](float f) { return (uint32_t)std::lround((double)f * 255.0); };
    // Alpha is the top byte. Particle 0, with colour (0, 0.5, 0.25, 1), packs to 0xFF008040.
    return Byte(a) << 24 | Byte(r) << 16 | Byte(g) << 8 | Byte(b);
}

// Gives the copy mode tests a current renderer and the converter table, and reads back what was
// written to the device buffers.
class CopyModeStreams : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // The converter table, as the renderer library's start-up fills it.
        NiDX9StreamDeclaration::RegisterConverters();
        // Runs after the converters are registered, so the table is filled before a renderer
        // exists. A failed ASSERT in SetUp makes the framework skip the test body.
        ASSERT_NE(Make(), nullptr);
        ASSERT_EQ(NiRenderer::GetRenderer(), m_spRenderer.Get());
    }
    void TearDown() override
    {
        // The base fixture is torn down first, so the converter table still exists while that
        // runs.
        RendererFixture::TearDown();
        NiD3DVertexConverters::DestroyTable();
    }

    // The bytes of a batch's stream as the device holds them.
    static std::vector<uint8_t> StreamBytes(const NiGeometry* pkBatch, uint32_t uiStream, uint32_t* puiStride)
    {
        // The cast is unchecked and relies on the DX9 renderer being the one that attached the
        // data. The pointer is null if none has been attached.
        const auto* pkRecord = static_cast<const NiDX9GeometryBufferData*>(pkBatch->GetModelData()->GetRendererData());
        // ASSERT needs a void function, so the failure is recorded here and the test below returns
        // an empty vector. The stride is then left alone; callers start it at 0, and their ASSERT
        // on the stride stops them before they read the bytes.
        EXPECT_TRUE(pkRecord && uiStream < pkRecord->GetStreamCount());
        if (!pkRecord || uiStream >= pkRecord->GetStreamCount())
            return {};
        const NiDX9BufferChunk* pkChunk = pkRecord->m_ppkChunks[uiStream];
        *puiStride = pkRecord->m_puiStrides[uiStream];
        // A chunk is a part of a device buffer, so its offset and size select the bytes of this
        // stream.
        return BufferBytes(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, pkChunk->m_uiSize);
    }
    static float FloatAt(const std::vector<uint8_t>& kBytes, size_t uiOffset)
    {
        float f = 0.0f;
        // memcpy reads the float without alignment or aliasing trouble. The caller has to keep
        // uiOffset + 4 within the vector.
        memcpy(&f, kBytes.data() + uiOffset, 4);
        return f;
    }
    static uint32_t WordAt(const std::vector<uint8_t>& kBytes, size_t uiOffset)
    {
        uint32_t u = 0;
        memcpy(&u, kBytes.data() + uiOffset, 4);
        return u;
    }
};
} // namespace

// In copy mode a particle becomes one vertex of its batch's own data, and the update has to carry
// it through to the device buffer. Running two updates shows that the buffer is refilled and not
// just filled once.
TEST_F(CopyModeStreams, InstancesLandInTheBatchesFixedFunctionStreamAtEveryUpdate)
{
    SystemSpec kSpec;
    // 30 particles by 8 make four slots. The 27 added ones fill three of them and leave 3 in the
    // last.
    kSpec.m_usMax = 30;
    kSpec.m_usBatch = 8;
    kSpec.m_bCopyMode = true;
    CNiInstancingParticleSystemPtr spSystem = MakeSystem(kSpec);
    AddParticles(spSystem, 27);
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    for (float fTime : {1.0f, 2.0f})
    {
        SCOPED_TRACE(fTime);
        // The second update finds the particles moved by (0, 0, 5).
        if (fTime == 2.0f)
            for (uint16_t i = 0; i < 27; i++)
                pkData->GetVertices()[i].z += 5.0f;
        pkData->UpdateBatches(fTime);
        ASSERT_EQ(pkData->GetShownBatches(), 4u);
        for (uint32_t b = 0; b < 4; b++)
        {
            const NiGeometry* pkBatch = pkData->GetBatch(b);
            EXPECT_EQ(pkBatch->GetModelData()->GetActiveVertexCount(), b < 3 ? 8u : 3u);
            uint32_t uiStride = 0;
            const std::vector<uint8_t> kBytes = StreamBytes(pkBatch, 0, &uiStride);
            // Position, normal, colour and the one texture slot of data without any.
            ASSERT_EQ(uiStride, 36u);
            for (uint32_t k = 0; k < (b < 3 ? 8u : 3u); k++)
            {
                // Turns batch and record back into the particle index: record 2 of batch 3 is
                // particle 26, the last one.
                const uint32_t i = b * 8 + k;
                SCOPED_TRACE(i);
                const size_t o = k * uiStride;
                // Within the 36 bytes, the position starts at 0, the normal at 12, the colour at
                // 24 and the texture coordinates at 28.
                EXPECT_EQ(FloatAt(kBytes, o + 0), (float)i);
                EXPECT_EQ(FloatAt(kBytes, o + 4), 2.0f * (float)i);
                EXPECT_EQ(FloatAt(kBytes, o + 8), -(float)i + (fTime == 2.0f ? 5.0f : 0.0f));
                // The test sets no normals, and each vertex is expected to carry (0, 0, -1)
                // instead.
                EXPECT_EQ(FloatAt(kBytes, o + 12), 0.0f);
                EXPECT_EQ(FloatAt(kBytes, o + 16), 0.0f);
                EXPECT_EQ(FloatAt(kBytes, o + 20), -1.0f);
                EXPECT_EQ(WordAt(kBytes, o + 24), Packed((float)i / 256.0f, 0.5f, 0.25f, 1.0f));
            }
        }
    }
}

// Feeds the same particles to a shared and a copy mode system and compares them record by record.
// The two modes have to agree on position, size, colour and rotation, differing only in the
// packing.
TEST_F(CopyModeStreams, DeclaredStreamsAgreeWithTheSharedModesArrays)
{
    // Stream 0: position and size, colour; stream 1: rotation, normal.
    RendererVertexHost kHost(m_spRenderer);
    using Decl = NiD3DStreamDeclaration;
    NiDX9StreamDeclarationPtr spDeclaration = NiDX9StreamDeclaration::Create(&kHost, 2, 2);
    ASSERT_TRUE(spDeclaration);
    // The element sizes give the strides checked below: stream 0 has 16 + 4 = 20 bytes and stream
    // 1 has 16 + 12 = 28.
    spDeclaration->SetEntry(0, 0, 0, Decl::PARAM_POSITION, GpuDeclType::FLOAT4, GpuDeclUsage::POSITION, 0, 0);
    spDeclaration->SetEntry(0, 1, 1, Decl::PARAM_COLOR, GpuDeclType::COLOR, GpuDeclUsage::COLOR, 0, 0);
    spDeclaration->SetEntry(1, 0, 2, Decl::PARAM_TEXCOORD0, GpuDeclType::FLOAT4, GpuDeclUsage::TEXCOORD, 0, 0);
    spDeclaration->SetEntry(1, 1, 3, Decl::PARAM_NORMAL, GpuDeclType::FLOAT3, GpuDeclUsage::NORMAL, 0, 0);
    RefPtr<NiShader> spShader = new DeclarationShader(spDeclaration);

    SystemSpec kShared;
    kShared.m_usMax = 30;
    kShared.m_usBatch = 8;
    SystemSpec kCopy = kShared;
    kCopy.m_bCopyMode = true;
    CNiInstancingParticleSystemPtr spShared = MakeSystem(kShared);
    CNiInstancingParticleSystemPtr spCopy = MakeSystem(kCopy);
    CNiPSysInstancingData* pkShared = spShared->GetInstancingData();
    CNiPSysInstancingData* pkCopy = spCopy->GetInstancingData();
    // The shader is set before the first update, so that the batches are packed by its declaration
    // and not in the fixed function layout.
    for (uint32_t b = 0; b < pkCopy->GetBatchSlots(); b++)
        pkCopy->GetBatch(b)->SetShader(spShader);
    AddParticles(spShared, 27);
    AddParticles(spCopy, 27);
    pkShared->UpdateBatches(1.0f);
    pkCopy->UpdateBatches(1.0f);
    EXPECT_EQ(pkCopy->GetShownBatches(), 4u);
    EXPECT_EQ(Hidden(pkShared), Hidden(pkCopy));
    for (uint32_t b = 0; b < 4; b++)
    {
        uint32_t uiStride0 = 0, uiStride1 = 0;
        const std::vector<uint8_t> kStream0 = StreamBytes(pkCopy->GetBatch(b), 0, &uiStride0);
        const std::vector<uint8_t> kStream1 = StreamBytes(pkCopy->GetBatch(b), 1, &uiStride1);
        ASSERT_EQ(uiStride0, 20u);
        ASSERT_EQ(uiStride1, 28u);
        const float* pfParticle = Array(pkShared->GetBatch(b), "vParticleData");
        const float* pfColor = Array(pkShared->GetBatch(b), "vColorData");
        const float* pfRotation = Array(pkShared->GetBatch(b), "qRotationData");
        for (uint32_t k = 0; k < (b < 3 ? 8u : 3u); k++)
        {
            SCOPED_TRACE(b * 8 + k);
            const size_t o0 = k * uiStride0;
            const size_t o1 = k * uiStride1;
            for (uint32_t c = 0; c < 4; c++)
                EXPECT_EQ(FloatAt(kStream0, o0 + 4 * c), pfParticle[4 * k + c]);
            // Shared mode keeps the colour as four floats, copy mode as one D3DCOLOR, so the
            // floats are packed before comparing.
            EXPECT_EQ(WordAt(kStream0, o0 + 16), Packed(pfColor[4 * k], pfColor[4 * k + 1], pfColor[4 * k + 2],
                                                         pfColor[4 * k + 3]));
            // w, x, y, z against x, y, z, w.
            EXPECT_EQ(FloatAt(kStream1, o1 + 0), pfRotation[4 * k + 3]);
            for (uint32_t c = 0; c < 3; c++)
                EXPECT_EQ(FloatAt(kStream1, o1 + 4 + 4 * c), pfRotation[4 * k + c]);
            // Bytes 16 to 27 are the normal, so 24 is its z.
            EXPECT_EQ(FloatAt(kStream1, o1 + 24), -1.0f);
        }
        // The size is radius x size of the particle.
        EXPECT_EQ(FloatAt(kStream0, 12), 1.0f + (float)(b * 8) / 8.0f);
    }
}

// An update must write to the arrays a batch has now, not to pointers or places remembered from an
// earlier update.
TEST(CNiInstancingParticleSystem, ArraysReplacedOnABatchReceiveTheNextUpdate)
{
    CNiInstancingParticleSystemPtr spSystem = MakeSystem(SystemSpec());
    AddParticles(spSystem, 60);
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    pkData->UpdateBatches(1.0f);
    NiGeometry* pkBatch = pkData->GetBatch(1);
    // Used just to show that an array was there. It is not read after the rebinding, which may
    // have freed it.
    const float* pfOld = Array(pkBatch, "vParticleData");
    ASSERT_TRUE(pfOld);
    // New, empty arrays of the same names, and a datum that shifts their
    // places in the batch's extra data.
    pkData->BindToGeometry(pkBatch);
    pkBatch->AddExtraDataNamed(CQSID("aaa_first"), new NiFloatsExtraData);
    for (uint16_t i = 0; i < 60; i++)
        pkData->GetVertices()[i].x += 100.0f;
    pkData->UpdateBatches(2.0f);
    uint32_t uiSize = 0;
    const float* pfNew = Array(pkBatch, "vParticleData", &uiSize);
    ASSERT_TRUE(pfNew);
    // The new array is sized for the full batch of 50, although batch 1 holds 60 - 50 = 10
    // particles.
    ASSERT_EQ(uiSize, 4u * 50u);
    for (uint32_t k = 0; k < 10; k++)
    {
        // Record k of batch 1 is particle 50 + k, moved by 100: the first one reads 150. The
        // colours did not change and still have to arrive, because the new array started without
        // them.
        EXPECT_EQ(pfNew[4 * k], 100.0f + (float)(50 + k));
        EXPECT_EQ(Array(pkBatch, "vColorData")[4 * k], (float)(50 + k) / 256.0f);
    }
}

// The same demand for the vertex and triangle counts: a replaced array must be found again and
// filled.
TEST(CNiInstancingParticleSystem, ACountsArrayReplacedOnABatchIsWrittenAtTheNextUpdate)
{
    CNiInstancingParticleSystemPtr spSystem = MakeSystem({});
    AddParticles(spSystem, 70);
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    pkData->UpdateBatches(1.0f);
    NiGeometry* pkBatch = pkData->GetBatch(1);
    // A new array of the name, behind a datum that shifts the places.
    const int32_t aiStale[3] = {-1, -1, 50};
    pkBatch->RemoveExtraData(CQSID("vert_tri_count"));
    pkBatch->AddExtraDataNamed(CQSID("aaa_first"), new NiFloatsExtraData);
    pkBatch->AddExtraDataNamed(CQSID("vert_tri_count"), new NiIntegersExtraData(3, aiStale));
    // Removing slot 0 ten times brings 70 down to 60. Which particles are left does not matter,
    // since just the counts are checked.
    for (uint16_t i = 0; i < 10; i++)
        pkData->RemoveParticle(0);
    pkData->UpdateBatches(2.0f);
    const NiIntegersExtraData* pkCounts = GetIntegersExtraData(pkBatch, CQSID("vert_tri_count"));
    ASSERT_TRUE(pkCounts);
    // 60 particles: ten in the second batch.
    EXPECT_EQ(pkCounts->GetArray()[0], 40);
    EXPECT_EQ(pkCounts->GetArray()[1], 20);
}

// With a draw order, record r reads particle order[r]. As x equals the particle's index, the x
// values of the records repeat the order 2, 0, 1.
TEST(CNiInstancingParticleSystem, ADrawOrderAndCentresChooseWhatEachInstanceReads)
{
    CNiInstancingParticleSystemPtr spSystem = MakeSystem({});
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    AddParticles(spSystem, 3);
    uint16_t* pusOrder = Filled<uint16_t>(120, 0);
    pusOrder[0] = 2;
    pusOrder[1] = 0;
    pusOrder[2] = 1;
    pkData->SetOrder(pusOrder);
    Point3* pkCenters = Filled<Point3>(120, Point3(7, 8, 9));
    pkData->SetCenters(pkCenters);
    // The extra data copies the values.
    const std::vector<float> kZeros(200, 0.0f);
    // The array starts as zeros, so the 7 and the 1 below can come just from the update. Batch 0
    // is enough, as three particles reach no further.
    pkData->GetBatch(0)->AddExtraDataNamed(CQSID("vCenters"), new NiFloatsExtraData(200, kZeros.data()));
    pkData->UpdateBatches(1.0f);
    const float* pf = Array(pkData->GetBatch(0), "vParticleData");
    EXPECT_EQ(pf[0], 2.0f);
    EXPECT_EQ(pf[4], 0.0f);
    EXPECT_EQ(pf[8], 1.0f);
    const float* pfCenters = Array(pkData->GetBatch(0), "vCenters");
    // Offset 4 is the x of record 1. Offset 7 is its fourth float, which is filled with 1.
    EXPECT_EQ(pfCenters[4], 7.0f);
    EXPECT_EQ(pfCenters[7], 1.0f);
}

// Converts an ordinary particle system into an instancing one, with the particle values and the
// space setting carried over and the spin limit read from the template mesh.
TEST(CNiInstancingParticleSystem, AnInstancedCopyOfASystemTakesItsParticlesAndTheTemplatesRotation)
{
    NiPSysData* pkSourceData = new NiPSysData(6, Filled<Point3>(6, Point3(1, 2, 3)),
                                              Filled<ColorA>(6, ColorA(0.5f, 0.5f, 0.5f, 1)), nullptr, nullptr);
    pkSourceData->GetRadii()[4] = 3.0f;
    NiParticleSystemPtr spSource = new NiParticleSystem(pkSourceData);
    spSource->SetWorldSpace(false);
    NiTriShapePtr spQuad = MakeQuad();
    // The template gives the angle in degrees; the system holds radians, so 90 becomes pi / 2.
    spQuad->AddExtraDataNamed(CQSID("random_rotation"), new NiFloatExtraData(90.0f));

    // Six particles in batches of 4 need two slots, the second for the remaining 2.
    CNiInstancingParticleSystemPtr spSystem = CNiInstancingParticleSystem::CreateInstancedSystem(spSource, 4, spQuad, false);
    ASSERT_TRUE(spSystem);
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    ASSERT_TRUE(pkData);
    EXPECT_FLOAT_EQ(spSystem->GetRandomRotation(), 3.14159265f / 2.0f);
    EXPECT_FALSE(spSystem->GetWorldSpace());
    EXPECT_EQ(pkData->GetBatchSlots(), 2u);
    // The source has no rotations, yet a spin needs somewhere to be stored, so the conversion has
    // to create them.
    ASSERT_TRUE(pkData->GetRotations()) << "rotations made for the spin";
    EXPECT_EQ(pkData->GetVertices()[5], Point3(1, 2, 3));
    EXPECT_EQ(pkData->GetRadii()[4], 3.0f);
    EXPECT_TRUE(pkData->GetUseRotations());
    EXPECT_EQ(CNiInstancingParticleSystem::CreateInstancedSystem(spSource, 4, nullptr, false), nullptr)
        << "no template and no mesh in the source";
}

// A clone must share neither instancing data nor batch node with its original, or updating one
// would change what the other draws.
TEST(CNiInstancingParticleSystem, ACloneHasItsOwnBatchesAndDataOwner)
{
    CNiInstancingParticleSystemPtr spSystem = MakeSystem({});
    spSystem->SetRandomRotation(0.25f);
    spSystem->SetAlphaBlended(true);
    spSystem->SetSeveralPasses(true);
    AddParticles(spSystem, 60);
    NiCloneContext kContext;
    CNiInstancingParticleSystemPtr spClone = static_cast<CNiInstancingParticleSystem*>(spSystem->CreateClone(kContext));
    // The second pass runs on the original with the same context, after CreateClone has finished.
    // The links are checked after both.
    spSystem->ProcessClone(kContext);
    CNiPSysInstancingData* pkData = spClone->GetInstancingData();
    ASSERT_TRUE(pkData);
    EXPECT_NE(pkData, spSystem->GetInstancingData());
    EXPECT_EQ(pkData->GetOwner(), spClone.Get());
    EXPECT_EQ(spSystem->GetInstancingData()->GetOwner(), spSystem.Get());
    EXPECT_NE(pkData->GetBatchNode(), spSystem->GetBatchNode());
    EXPECT_EQ(pkData->GetBatchNode()->GetArrayCount(), 3u);
    EXPECT_EQ(pkData->GetActiveVertexCount(), 60u);
    EXPECT_EQ(spClone->GetRandomRotation(), 0.25f);
    EXPECT_TRUE(spClone->GetAlphaBlended());
    EXPECT_TRUE(spClone->GetSeveralPasses());
    // The clone's 60 particles show two batches. The original has not been updated, so its count
    // has to stay at 0.
    pkData->UpdateBatches(1.0f);
    EXPECT_EQ(pkData->GetShownBatches(), 2u);
    EXPECT_EQ(spSystem->GetInstancingData()->GetShownBatches(), 0u);
}

TEST(CNiInstancingParticleSystem, EveryInstanceRecordCarriesItsParticleUpToTheLastSlot)
{
    // A full system, so that the last record reads the last entry of each
    // array; with and without a draw order, and a batch size that leaves a
    // remainder.
    struct Case
    {
        uint16_t m_usMax, m_usBatch;
        bool m_bOrder;
    };
    // The sizes cover a last batch of 20, a last batch of one (7 by 3), and a single particle in a
    // batch larger than the whole system.
    for (const Case& k : std::vector<Case>{{120, 50, false}, {120, 50, true}, {7, 3, false}, {1, 4, true}})
    {
        SCOPED_TRACE(testing::Message() << k.m_usMax << " by " << k.m_usBatch << (k.m_bOrder ? " ordered" : ""));
        CNiInstancingParticleSystemPtr spSystem = new CNiInstancingParticleSystem;
        // Set up directly because the second flag is true here and false in MakeSystem. Sizes are
        // written below and have to be multiplied into the fourth float.
        spSystem->InitInstancing(k.m_usMax, Filled<Point3>(k.m_usMax, Point3::ZERO),
                                 Filled<ColorA>(k.m_usMax, ColorA(0, 0, 0, 0)),
                                 Filled<Quaternion>(k.m_usMax, Quaternion(1, 0, 0, 0)), nullptr, k.m_usBatch,
                                 MakeQuad(), true, true, false, false);
        CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
        pkData->AllocateNormals();
        AddParticles(spSystem, k.m_usMax);
        for (uint16_t i = 0; i < k.m_usMax; i++)
        {
            pkData->GetSizes()[i] = 0.5f + (float)i;
            pkData->GetNormals()[i] = Point3(0.25f * (float)i, -1.0f, 3.0f + (float)i);
        }
        // Reversed order: record i reads particle max - 1 - i.
        std::vector<uint16_t> kOrder(k.m_usMax);
        // Without an order this is the identity, so the checks can look up the particle the same
        // way in both cases. With one, record 0 of 120 reads particle 119.
        for (uint16_t i = 0; i < k.m_usMax; i++)
            kOrder[i] = k.m_bOrder ? (uint16_t)(k.m_usMax - 1 - i) : i;
        if (k.m_bOrder)
        {
            uint16_t* pusOrder = Filled<uint16_t>(k.m_usMax, 0);
            // The data gets its own array; kOrder stays with the test as the reference.
            std::copy(kOrder.begin(), kOrder.end(), pusOrder);
            pkData->SetOrder(pusOrder);
            Point3* pkCenters = Filled<Point3>(k.m_usMax, Point3::ZERO);
            for (uint16_t i = 0; i < k.m_usMax; i++)
                pkCenters[i] = Point3((float)i, 0.5f, -2.0f);
            pkData->SetCenters(pkCenters);
            for (uint32_t b = 0; b < pkData->GetBatchSlots(); b++)
            {
                const std::vector<float> kZeros(4 * k.m_usBatch, 0.0f);
                pkData->GetBatch(b)->AddExtraDataNamed(CQSID("vCenters"),
                                                      new NiFloatsExtraData(4 * k.m_usBatch, kZeros.data()));
            }
        }
        pkData->UpdateBatches(1.0f);
        for (uint16_t r = 0; r < k.m_usMax; r++)
        {
            SCOPED_TRACE(r);
            // Record 105 by 50 is batch 2, slot 5, so its floats start at offset 20.
            const NiGeometry* pkBatch = pkData->GetBatch(r / k.m_usBatch);
            const uint32_t o = 4u * (r % k.m_usBatch);
            const uint16_t j = kOrder[r];
            const float* pfParticle = Array(pkBatch, "vParticleData");
            const float* pfColor = Array(pkBatch, "vColorData");
            const float* pfRotation = Array(pkBatch, "qRotationData");
            const float* pfNormal = Array(pkBatch, "vNormalData");
            ASSERT_TRUE(pfParticle && pfColor && pfRotation && pfNormal);
            const float fRadius = 1.0f + (float)j / 8.0f;
            const float fHalf = 0.01f * (float)j;
            // The same float expressions that filled the particles are used here, so exact
            // equality holds. Particle 2 has a size of 1.25 * 2.5 = 3.125. The normal has three
            // components, and its fourth float is 0.
            const std::vector<float> kExpected = {(float)j, 2.0f * (float)j, -(float)j, fRadius * (0.5f + (float)j),
                                                  (float)j / 256.0f, 0.5f, 0.25f, 1.0f,
                                                  std::sin(fHalf), 0.0f, 0.0f, std::cos(fHalf),
                                                  0.25f * (float)j, -1.0f, 3.0f + (float)j, 0.0f};
            const std::vector<float> kActual = {pfParticle[o], pfParticle[o + 1], pfParticle[o + 2], pfParticle[o + 3],
                                                pfColor[o],    pfColor[o + 1],    pfColor[o + 2],    pfColor[o + 3],
                                                pfRotation[o], pfRotation[o + 1], pfRotation[o + 2], pfRotation[o + 3],
                                                pfNormal[o],   pfNormal[o + 1],   pfNormal[o + 2],   pfNormal[o + 3]};
            EXPECT_EQ(kActual, kExpected);
            if (k.m_bOrder)
            {
                const float* pfCenter = Array(pkBatch, "vCenters");
                ASSERT_TRUE(pfCenter);
                const std::vector<float> kCenter = {pfCenter[o], pfCenter[o + 1], pfCenter[o + 2], pfCenter[o + 3]};
                EXPECT_EQ(kCenter, (std::vector<float>{(float)j, 0.5f, -2.0f, 1.0f}));
            }
        }
    }
}
