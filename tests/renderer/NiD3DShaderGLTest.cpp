// A shader built of HLSL programs made by the program creator, drawn by the
// renderer on the OpenGL backend (Mesa's software rasteriser).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/renderer/NiD3DCompiledProgramCreator.h"
#include "engine/renderer/NiD3DProgram.h"
#include "engine/renderer/NiD3DRenderStateSet.h"
#include "engine/renderer/NiD3DShader.h"
#include "engine/renderer/NiD3DShaderPass.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9ShaderConstantCache.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuGLSystem.h"
#include "tests/renderer/GLDriverKeeper.h"
#include "tests/renderer/TestConstantMap.h"
#include "tests/renderer/VertexTestHost.h"

namespace
{
using R = NiDX9Renderer;

// The position stands on the left of mul, so it is a row vector and the translation belongs in the
// matrix's fourth row.
const char s_acVertex[] = R"(float4x4 mTransform;
float4 main(float4 pos : POSITION) : POSITION { return mul(pos, mTransform); })";

// The output is the constant itself, so a covered pixel shows directly whether cTint reached the
// device.
const char s_acPixel[] = R"(float4 cTint;
float4 main() : COLOR0 { return cTint; })";

// Creates a renderer on a 32 by 16 target for each test and takes it down again together with the
// shader pools.
class NiD3DShaderGLTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        R::UnloadD3D9();
        R::SetSystemFactory(&GpuCreateGLSystem);
        m_spRenderer = R::Create(32, 16, R::USE_MULTITHREADED, nullptr, nullptr, 0, 3, GpuFmt::D24S8, 0, 0, 0);
        ASSERT_NE(m_spRenderer, nullptr) << R::GetLastErrorString();
        KeepGLDriverLoaded();
    }
    void TearDown() override
    {
        // The geometry has to leave the renderer's group while both still exist. The renderer may
        // already be null here, because the binding test releases it itself.
        if (m_spShape && m_spRenderer)
            m_spRenderer->GetObjectGroup()->RemoveGeometryData(m_spShape->GetModelData());
        m_spShape = nullptr;
        // The passes and state sets were held by the test's local shader, which is gone by now, so
        // the pools can be destroyed.
        NiD3DShaderPass::DestroyPools();
        NiD3DRenderStateSet::DestroyPools();
        m_spRenderer = nullptr;
        R::UnloadD3D9();
    }

    // The renderer's sequence for one unskinned geometry.
    void Draw(NiD3DShaderInterface& kShader, NiGeometry& kGeometry)
    {
        const Transform& kWorld = kGeometry.GetWorldTransform();
        const SphereBound& kBound = kGeometry.GetWorldBound();
        // A failed ASSERT leaves only this helper, not the test that called it; a later check of
        // the picture then fails as well.
        ASSERT_EQ(kShader.PrepareRender(&kGeometry, nullptr, nullptr, nullptr, nullptr, kWorld, kBound), 0u);
        kShader.UpdateRender(&kGeometry, nullptr, nullptr, nullptr, nullptr, kWorld, kBound);
        ASSERT_TRUE(kShader.FirstPass());
        do
        {
            kShader.SetupPass(&kGeometry, nullptr, nullptr, nullptr, nullptr, kWorld, kBound);
            kShader.SetupTransforms(&kGeometry, nullptr, nullptr, nullptr, nullptr, nullptr, kWorld, kBound);
            // The geometry's buffers must be ready before SetupPrograms, which takes the returned
            // data, and before the draw, which reads its vertex and triangle counts.
            NiDX9GeometryBufferData* pkData = kShader.PrepareGeometry(&kGeometry, nullptr, nullptr, nullptr);
            ASSERT_NE(pkData, nullptr);
            kShader.SetupPrograms(&kGeometry, nullptr, nullptr, pkData, nullptr, nullptr, kWorld, kBound);
            NiDX9DeviceState& kState = *m_spRenderer->GetDeviceState();
            // The shader has no stream declaration of its own: positions only.
            kState.SetFVF(GpuFVF::XYZ);
            // The constants set by the calls above are gathered in the cache, so they have to be
            // committed before the draw.
            kState.GetShaderConstantCache()->Commit(kState);
            // EXPECT rather than ASSERT, so a failed draw still reaches FinishPass and
            // FinishRender.
            EXPECT_EQ(m_spRenderer->GetD3DDevice()->DrawIndexedPrimitive(GpuPrim::TRIANGLELIST, 0, 0,
                                                                         pkData->m_uiVertexCount, 0,
                                                                         pkData->m_uiTriangleCount),
                      GpuErr::OK);
            kShader.FinishPass(&kGeometry, nullptr, nullptr, pkData, nullptr, nullptr, kWorld, kBound);
        } while (kShader.NextPass());
        kShader.FinishRender(&kGeometry, nullptr, nullptr, nullptr, nullptr, kWorld, kBound);
    }

    RefPtr<R> m_spRenderer;
    RefPtr<NiTriShape> m_spShape;
};

TEST_F(NiD3DShaderGLTest, CompiledProgramsOfANamedShaderDrawThroughTheDevice)
{
    // Programs from HLSL text through the creator, on the device the renderer's creation bound.
    NiD3DCompiledProgramCreator kCreator;
    // The size leaves out the terminating zero of the array, so only the program text is passed.
    RefPtr<NiD3DVertexProgram> spVertex = kCreator.CreateVertexProgramFromBuffer(
        s_acVertex, sizeof(s_acVertex) - 1, "tint_vs", "main", "vs_3_0", 0, 0, false);
    RefPtr<NiD3DPixelProgram> spPixel =
        kCreator.CreatePixelProgramFromBuffer(s_acPixel, sizeof(s_acPixel) - 1, "tint_ps", "main", "ps_3_0");
    ASSERT_NE(spVertex, nullptr);
    ASSERT_NE(spPixel, nullptr);

    // Halved in x and moved right by half the width: the right half of the
    // target. Row vectors, rows in memory; the program's table packs them.
    float afTransform[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    float afTint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    RefPtr<TestConstantMap> spVertexMap = new TestConstantMap(true);
    // The matrix takes four registers from register 0, while the colour below takes one.
    spVertexMap->Add("mTransform", NiD3DConstantKind::MATRIX4, 0, 4, afTransform);
    RefPtr<TestConstantMap> spPixelMap = new TestConstantMap(false);
    spPixelMap->Add("cTint", NiD3DConstantKind::COLOR, 0, 1, afTint);

    RefPtr<NiD3DShader> spShader = new NiD3DShader;
    NiD3DShaderPass* pkPass = NiD3DShaderPass::Create();
    NiD3DRenderStateSet* pkSet = NiD3DRenderStateSet::Create();
    // With culling and the depth test off, neither the winding nor the depth of the square can
    // hide it.
    pkSet->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE, true);
    pkSet->SetRenderState(GpuRS::ZENABLE, 0, true);
    pkPass->SetRenderStateSet(pkSet);
    pkPass->SetVertexProgram(spVertex);
    pkPass->SetVertexConstantMap(spVertexMap);
    pkPass->SetPixelProgram(spPixel);
    pkPass->SetPixelConstantMap(spPixelMap);
    spShader->SetPass(0, pkPass);
    // Create's reference is given back here; the shader keeps the pass alive through the one it
    // holds.
    pkPass->DecRefCount();
    ASSERT_TRUE(spShader->Initialize(m_spRenderer));

    // A square over the whole clip space.
    std::vector<Point3> kPositions = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}, {-1, 1, 0.5f}};
    // Two triangles share the diagonal from corner 0 to corner 2, which gives the 4 vertices and 2
    // triangles passed below.
    std::vector<uint16_t> kIndices = {0, 1, 2, 0, 2, 3};
    NiTriShapeData* pkData = new NiTriShapeData(4, TestEngineArray(kPositions), nullptr, nullptr, nullptr, 0, 0, 2,
                                                TestEngineArray(kIndices));
    m_spRenderer->GetObjectGroup()->AddGeometryData(pkData, 0);
    m_spShape = new NiTriShape(pkData);

    // Black makes the pixels the square does not cover read as 0 once their alpha is masked off.
    m_spRenderer->SetBackgroundColorRaw(0xFF000000);
    m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
    Draw(*spShader, *m_spShape);
    RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
    ASSERT_NE(spShot, nullptr);
    // Reads one pixel as four bytes from tightly packed rows. memcpy avoids an unaligned read, and
    // the mask removes alpha, so only the colour is compared.
    auto fnPixel = [&](uint32_t x, uint32_t y) {
        uint32_t uiValue = 0;
        memcpy(&uiValue, spShot->GetPixels() + (size_t(y) * spShot->GetWidth() + x) * 4, 4);
        return uiValue & 0xFFFFFF;
    };
    // 0.25, 0.5, 0.75 of 255, rounded: 0x40, 0x80, 0xBF.
    for (uint32_t y : {1u, 8u, 14u})
    {
        // Columns 24 and 7 lie well inside the two halves, which meet at column 16, so rounding at
        // the edge cannot affect them. The three rows sample the top, middle and bottom.
        EXPECT_EQ(fnPixel(24, y), 0x4080BFu) << y;
        EXPECT_EQ(fnPixel(7, y), 0u) << y;
    }
}

TEST_F(NiD3DShaderGLTest, TheRendererBindsTheShaderSystemWhileItLives)
{
    EXPECT_EQ(NiD3DShaderPass::GetBinding().m_pkRenderer, m_spRenderer.Get());
    EXPECT_EQ(NiD3DShaderPass::GetBinding().m_pkD3DDevice, m_spRenderer->GetD3DDevice());
    EXPECT_EQ(NiD3DShaderProgramStore::GetBinding().m_pkRenderer, m_spRenderer.Get());
    EXPECT_NE(NiD3DShaderProgramStore::GetStore(), nullptr);
    // Drops the fixture's reference, which must destroy the renderer and with it both bindings and
    // the program store, leaving no stale pointers.
    m_spRenderer = nullptr;
    EXPECT_EQ(NiD3DShaderPass::GetBinding().m_pkRenderer, nullptr);
    EXPECT_EQ(NiD3DShaderPass::GetBinding().m_pkD3DDevice, nullptr);
    EXPECT_EQ(NiD3DShaderProgramStore::GetStore(), nullptr);
}
} // namespace
