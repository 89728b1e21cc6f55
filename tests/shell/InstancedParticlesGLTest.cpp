/*
 * Compiles the particle instancing shaders and draws 300 particles with them, then compares the
 * whole back buffer with the expected picture. Particle values go into the instancing data, which
 * spreads them over batches; a batch's float arrays are loaded into vertex shader registers, and
 * the same numbered quads are drawn again for the next batch. Registers are found by name in the
 * compiled constant table, so the test doesn't depend on where the compiler puts them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegersExtraData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/foundation/CQSID.h"
#include "library/scenegraph/SceneExtraData.h"
#include "library/shell/scene/CNiInstancingParticleSystem.h"
#include "library/shell/scene/CNiPSysInstancingData.h"
#include "platform/gpu/GpuShaderBlob.h"
#include "tests/renderer/GLDrawFixture.h"
#include "tests/shell/InstancingTestShapes.h"

namespace
{
// The shader part of the game's instancing effect (the technique block is
// the effect framework's).
std::string InstancingShaders()
{
    // A file that can't be opened gives empty text here, not an error.
    std::ifstream kFile(QUANDOR_TEST_DATA "/../../data/shaders/particle_instancing.fx");
    std::stringstream kText;
    kText << kFile.rdbuf();
    const std::string kAll = kText.str();
    // Without a technique block find returns npos, and substr then keeps the whole text.
    return kAll.substr(0, kAll.find("technique "));
}

// Has to agree with the vertex declaration in the drawing test: position at byte 0, texture
// coordinate at byte 12, 20 bytes in all.
struct InstanceVertex
{
    float x, y, z;
    float u, v;
};

// Compiles an entry of the instancing effect; its constant table into kBlob.
std::vector<uint8_t> CompileEntry(const char* pcEntry, const char* pcTarget, GpuShaderBlob& kBlob)
{
    const std::string kSource = InstancingShaders();
    std::vector<uint8_t> kCode;
    std::string kErrors;
    // EXPECT, not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. After a failure the caller still gets whatever code there is.
    EXPECT_TRUE(HlslCompile(kSource.data(), kSource.size(), pcEntry, pcTarget, kCode, kErrors)) << kErrors;
    EXPECT_TRUE(GpuShaderBlobRead(kCode.data(), kCode.size(), kBlob));
    return kCode;
}

class InstancedParticlesGL : public GLDrawFixture
{
protected:
    // uiRegisters counts registers of four floats, not floats. The fatal assertion leaves only
    // this helper, so the calling test goes on.
    void SetArray(const GpuShaderBlob& kBlob, const char* pcName, const float* pfValues, uint32_t uiRegisters)
    {
        const GpuShaderConstant* pkConstant = kBlob.FindConstant(pcName);
        ASSERT_TRUE(pkConstant) << pcName;
        m_pDevice->SetVertexShaderConstantF(pkConstant->uiRegister, pfValues, uiRegisters);
    }
};
} // namespace

TEST(ParticleInstancingEffect, TheShadersCompileWithAFullBatchOfInstanceRecords)
{
    GpuShaderBlob kVertex;
    CompileEntry("InstancingVS", "vs_2_0", kVertex);
    for (const char* pcName : {"vParticleData", "vColorData", "qRotationData"})
    {
        const GpuShaderConstant* pkArray = kVertex.FindConstant(pcName);
        ASSERT_TRUE(pkArray) << pcName;
        // One register for each particle of a batch of 50, the batch size the drawing test passes
        // to InitInstancing.
        EXPECT_EQ(pkArray->uiRegisterCount, 50u) << pcName;
    }
    EXPECT_TRUE(kVertex.FindConstant("mViewProj"));
    GpuShaderBlob kPixel;
    CompileEntry("InstancingPS", "ps_2_0", kPixel);
    EXPECT_EQ(kPixel.uiStage, (uint32_t)GpuShaderBlob::STAGE_PIXEL);
}

TEST_F(InstancedParticlesGL, ThreeHundredParticlesDrawWhereTheyAre)
{
    // 30 x 10 particles, one pixel each, particle i at pixel (i mod 30, i / 30)
    // with a colour of its own; batches of 50. Pixel centres lie at whole
    // coordinates, as the device's convention has them, so the template quad
    // is centred on the particle.
    constexpr uint16_t COUNT = 300;
    CNiInstancingParticleSystemPtr spSystem = new CNiInstancingParticleSystem;
    // The quad runs from -0.5 to 0.5, so a particle at (3, 2) covers 2.5 to 3.5 by 1.5 to 2.5 and
    // takes in just the pixel centre (3, 2).
    spSystem->InitInstancing(COUNT, Filled<Point3>(COUNT, Point3::ZERO), Filled<ColorA>(COUNT, ColorA(0, 0, 0, 1)),
                             Filled<Quaternion>(COUNT, Quaternion(1, 0, 0, 0)), nullptr, 50, MakeQuad(-0.5f), true, false,
                             false, true);
    CNiPSysInstancingData* pkData = spSystem->GetInstancingData();
    // Serves both to fill the particles and to work out the expected picture. Particle 95 is in
    // column 5, row 3, so its red is 5/29 and its green 3/9.
    auto fnColor = [](uint32_t i) { return ColorA((float)(i % 30) / 29.0f, (float)(i / 30) / 9.0f, 0.5f, 1.0f); };
    for (uint32_t n = 0; n < COUNT; n++)
    {
        const uint16_t i = pkData->AddParticle();
        pkData->GetVertices()[i] = Point3((float)(i % 30), (float)(i / 30), 0.0f);
        pkData->GetColors()[i] = fnColor(i);
    }
    // The new particles are committed before the batches are built from them; 300 particles at 50
    // a batch make 6.
    pkData->CommitAddedParticles();
    pkData->UpdateBatches(1.0f);
    ASSERT_EQ(pkData->GetShownBatches(), 6u);

    GpuShaderBlob kVSBlob, kPSBlob;
    const std::vector<uint8_t> kVS = CompileEntry("InstancingVS", "vs_2_0", kVSBlob);
    const std::vector<uint8_t> kPS = CompileEntry("InstancingPS", "ps_2_0", kPSBlob);
    GpuVertexShader* pVS = nullptr;
    GpuPixelShader* pPS = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexShader(kVS.data(), uint32_t(kVS.size()), &pVS), GpuErr::OK);
    Hold(pVS);
    ASSERT_EQ(m_pDevice->CreatePixelShader(kPS.data(), uint32_t(kPS.size()), &pPS), GpuErr::OK);
    Hold(pPS);
    m_pDevice->SetVertexShader(pVS);
    m_pDevice->SetPixelShader(pPS);
    m_pDevice->SetVertexDeclaration(Declaration({{0, 0, GpuDeclType::FLOAT3, 0, GpuDeclUsage::POSITION, 0},
                                                 {0, 12, GpuDeclType::FLOAT2, 0, GpuDeclUsage::TEXCOORD, 0}}));
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    // The projection below flips y and with it the winding of the quads, so culling has to be off.
    m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);

    // Pixel coordinates (x right, y down) to clip space.
    const GpuShaderConstant* pkViewProj = kVSBlob.FindConstant("mViewProj");
    ASSERT_TRUE(pkViewProj);
    // Written for row vectors, with the translation in the last row: x becomes 2x / WIDTH - 1 and
    // y becomes 1 - 2y / HEIGHT. Pixel (0, 0) lands at (-1, 1), the top left, and depth is 0.5
    // throughout.
    const float afRows[4][4] = {{2.0f / WIDTH, 0, 0, 0}, {0, -2.0f / HEIGHT, 0, 0}, {0, 0, 0, 0}, {-1, 1, 0.5f, 1}};
    float afRegisters[16];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            afRegisters[4 * r + c] =
                pkViewProj->uiClass == GpuShaderConstant::CLASS_MATRIX_ROWS ? afRows[r][c] : afRows[c][r];
    // The registers hold rows or columns depending on the class the compiler chose, so the loop
    // above transposes the matrix unless the class is rows.
    m_pDevice->SetVertexShaderConstantF(pkViewProj->uiRegister, afRegisters, 4);

    // One vertex buffer of the batched template for every batch.
    const NiTriShapeData* pkBatched = DynamicCast<NiTriShapeData>(pkData->GetTemplate()->GetModelData());
    ASSERT_TRUE(pkBatched);
    // MakeQuad supplies no texture sets, so this one was added when the template was batched.
    ASSERT_EQ(pkBatched->GetTextureSets(), 1u);
    std::vector<InstanceVertex> kVertices;
    for (uint16_t v = 0; v < pkBatched->GetVertexCount(); v++)
    {
        const Point3& k = pkBatched->GetVertices()[v];
        const Point2& kCopy = pkBatched->GetTextureSet(0)[v];
        kVertices.push_back({k.x, k.y, k.z, kCopy.x, kCopy.y});
    }

    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
    for (uint32_t b = 0; b < pkData->GetShownBatches(); b++)
    {
        NiGeometry* pkBatch = pkData->GetBatch(b);
        ASSERT_FALSE(pkBatch->GetAppCulled());
        for (const char* pcName : {"vParticleData", "vColorData", "qRotationData"})
        {
            const NiFloatsExtraData* pkArray = GetFloatsExtraData(pkBatch, CQSID(pcName));
            ASSERT_TRUE(pkArray);
            // The array's size is in floats: 200 of them fill 50 registers.
            SetArray(kVSBlob, pcName, pkArray->GetArray(), pkArray->GetSize() / 4);
        }
        const NiIntegersExtraData* pkCounts = GetIntegersExtraData(pkBatch, CQSID("vert_tri_count"));
        ASSERT_TRUE(pkCounts);
        // The batch's own counts limit the draw: entry 0 is the vertices, entry 1 the triangles. A
        // full batch of 50 quads needs 200 and 100.
        ASSERT_EQ(m_pDevice->DrawIndexedPrimitiveUP(GpuPrim::TRIANGLELIST, 0, (uint32_t)pkCounts->GetArray()[0],
                                                    (uint32_t)pkCounts->GetArray()[1], pkBatched->GetTriList(),
                                                    GpuFmt::INDEX16, kVertices.data(), sizeof(InstanceVertex)),
                  GpuErr::OK);
    }
    m_pDevice->EndScene();

    const std::vector<uint32_t> kPixels = BackBufferPixels();
    int iWrong = 0;
    for (uint32_t y = 0; y < HEIGHT; y++)
    {
        for (uint32_t x = 0; x < WIDTH; x++)
        {
            // Black is expected outside the 30 x 10 block, so a stray or oversized quad fails as
            // well as a missing one.
            uint32_t uiWant = 0;
            if (x < 30 && y < 10)
            {
                const ColorA k = fnColor(y * 30 + x);
                uiWant = Rgb(k.r, k.g, k.b);
            }
            // The counter is reached only for a wrong pixel and rises for each of them, but just
            // the first eight are reported.
            if (!Near(kPixels[y * WIDTH + x], uiWant, 2) && iWrong++ < 8)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << Near(kPixels[y * WIDTH + x], uiWant, 2).message();
        }
    }
    EXPECT_EQ(iWrong, 0);
    if (iWrong)
    {
        // On failure the picture is printed as text, # for a pixel that isn't black; the mask
        // leaves alpha out.
        std::string kMap;
        for (uint32_t y = 0; y < HEIGHT; y++, kMap += '\n')
            for (uint32_t x = 0; x < WIDTH; x++)
                kMap += (kPixels[y * WIDTH + x] & 0xFFFFFF) ? '#' : '.';
        ADD_FAILURE() << kMap;
    }
}
