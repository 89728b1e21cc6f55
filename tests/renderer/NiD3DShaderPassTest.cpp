/*
 * Drives a shader pass by hand and reads the outcome from the pass itself or from the fixture's
 * State(). A pass comes from Create with one reference already counted, so most tests let a smart
 * pointer take its own and then drop the first. Stages, a render-state set, programs and constant
 * maps are put in next, and ApplyStates or ApplyPrograms sends them on. The last test lets the
 * final reference go and inspects the emptied pass.
 */
#include "engine/renderer/NiD3DShaderPass.h"

#include <gtest/gtest.h>

#include "engine/renderer/NiD3DProgram.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/scene/NiBound.h"
#include "engine/scene/NiTransform.h"
#include "platform/gpu/GpuDevice.h"
#include "tests/renderer/ShaderFrameworkFixture.h"
#include "tests/renderer/TestConstantMap.h"
#include "tests/renderer/TextureHostFixture.h"

namespace
{
class ShaderPassTest : public ShaderFrameworkFixture
{
protected:
    // Create hands the stage out with one reference. The smart pointer adds a second and
    // DecRefCount takes the first away, so the caller's pointer is the sole owner; the pooling
    // test counts on that when it expects 2 after SetStage and 1 after the pass lets go.
    NiD3DStageUnitPtr NewStage(NiTexture* pkTexture = nullptr)
    {
        NiD3DStageUnitPtr spStage = NiD3DStageUnit::Create();
        spStage->DecRefCount();
        spStage->SetTexture(pkTexture);
        return spStage;
    }
    uint32_t Apply(NiD3DShaderPass& kPass, NiDX9GeometryBufferData* pkData = nullptr)
    {
        return kPass.ApplyPrograms(nullptr, nullptr, nullptr, pkData, nullptr, nullptr, m_kWorld, m_kBound, 0);
    }
    Transform m_kWorld;
    SphereBound m_kBound;
};

TEST_F(ShaderPassTest, StageCountsFollowTheSlotsInUse)
{
    TextureLoaderScope kLoader;
    NiSourceTexturePtr spTexture = MakeTexture(1);
    NiD3DShaderPassPtr spPass = NiD3DShaderPass::Create();
    spPass->DecRefCount();
    // uiResult is what SetStage returns; the other three are the pass's counts after the step. The
    // rows run in order on one pass, so moving or adding a row changes what the later ones must
    // expect. After the second row slots 0 and 3 are filled: two set stages, but a stage count of
    // 1 because slot 1 is still free.
    struct Step
    {
        uint32_t uiIndex;
        bool bStage, bTexture;
        uint32_t uiResult, uiCount, uiSet, uiTextured;
    };
    // 8 blend stages, 16 simultaneous textures.
    const Step akSteps[] = {
        {0, true, true, 0, 1, 1, 1},
        {3, true, false, 0, 1, 2, 1},    // not the slot after the last used: the count stays
        {1, true, true, 0, 2, 3, 2},
        {2, true, false, 0, 3, 4, 2},
        {4, true, false, 0, 3, 5, 2},    // the count grows only one slot at a time
        {1, false, false, 0, 3, 4, 1},   // a middle slot: count unchanged
        {2, false, false, 0, 2, 3, 1},   // the last used slot: count one lower
        {9, true, false, 0, 2, 3, 1},    // beyond the blend stages: not stored
        {16, true, false, 1, 2, 3, 1},   // beyond the textures: refused
    };
    for (const Step& k : akSteps)
    {
        NiD3DStageUnitPtr spStage = k.bStage ? NewStage(k.bTexture ? spTexture.Get() : nullptr) : nullptr;
        EXPECT_EQ(spPass->SetStage(k.uiIndex, spStage), k.uiResult) << k.uiIndex;
        EXPECT_EQ(spPass->GetStageCount(), k.uiCount) << k.uiIndex;
        EXPECT_EQ(spPass->GetSetStageCount(), k.uiSet) << k.uiIndex;
        EXPECT_EQ(spPass->GetTexturedStageCount(), k.uiTextured) << k.uiIndex;
        // SetStage writes the slot number into the stage. Slot 9 returns 0 yet stores nothing and
        // slot 16 returns 1, so the number is checked for the eight blend stages alone.
        if (k.bStage && k.uiIndex < 8) {
            EXPECT_EQ(spStage->GetStage(), k.uiIndex);
        }
    }
    EXPECT_EQ(spPass->GetStage(9), nullptr);
}

TEST_F(ShaderPassTest, StatesApplyUpToTheFirstEmptySlotAndSwitchOffTheRest)
{
    NiD3DShaderPassPtr spPass = NiD3DShaderPass::Create();
    spPass->DecRefCount();
    NiD3DStageUnitPtr spFirst = NewStage(), spThird = NewStage();
    spFirst->SetStageState(GpuTSS::COLOROP, GpuTexOp::MODULATE);
    spThird->SetStageState(GpuTSS::COLOROP, GpuTexOp::SELECTARG1);
    spPass->SetStage(0, spFirst);
    spPass->SetStage(2, spThird);
    NiD3DRenderStateSet* pkSet = NiD3DRenderStateSet::Create();
    pkSet->SetRenderState(GpuRS::ZENABLE, 0, true);
    spPass->SetRenderStateSet(pkSet);
    // Starts at 1 so that both directions show: the set writes 0, and RestoreStates must bring
    // back 1 because the set's entry was made with its last argument true.
    State().SetRenderState(GpuRS::ZENABLE, 1);

    EXPECT_EQ(spPass->ApplyStates(nullptr, nullptr, nullptr, nullptr, nullptr, m_kWorld, m_kBound), 1u);
    EXPECT_EQ(State().GetRenderState(GpuRS::ZENABLE), 0u);
    EXPECT_EQ(State().GetStageState(0, GpuTSS::COLOROP), uint32_t(GpuTexOp::MODULATE));
    // Slot 1 is empty: stage 2 is never applied and is switched off with the rest.
    for (uint32_t s = 1; s < 8; s++)
        EXPECT_EQ(State().GetStageState(s, GpuTSS::COLOROP), uint32_t(GpuTexOp::DISABLE)) << s;
    EXPECT_EQ(spPass->RestoreStates(0), 0u);
    EXPECT_EQ(State().GetRenderState(GpuRS::ZENABLE), 1u);
}

TEST_F(ShaderPassTest, VertexProgramsKeepOnlyTheProjectedFlagOfTheirStages)
{
    NiD3DShaderPassPtr spPass = NiD3DShaderPass::Create();
    spPass->DecRefCount();
    RefPtr<NiD3DVertexProgram> spVertex = new NiD3DVertexProgram;
    spVertex->SetRenderer(m_spRenderer);
    GpuVertexShader* pkShader = nullptr;
    m_spRenderer->GetD3DDevice()->CreateVertexShader("v", 1, &pkShader);
    spVertex->SetVertexShader(pkShader);
    pkShader->Release();
    spPass->SetVertexProgram(spVertex);
    NiD3DStageUnitPtr spProjected = NewStage(), spPlain = NewStage(), spEarlier = NewStage();
    // Bit 0x100 is the projected flag and the low bits are the coordinate count. With a vertex
    // program bound, 0x103 must come out as 0x100 and plain 2 as 0; 0x102, stored through the
    // state group instead of the stage, must give 0x100 as well.
    spProjected->SetStageState(GpuTSS::TEXTURETRANSFORMFLAGS, 0x103);
    spPlain->SetStageState(GpuTSS::TEXTURETRANSFORMFLAGS, 2);
    spEarlier->GetStateGroup()->SetEarlierStageState(GpuTSS::TEXTURETRANSFORMFLAGS, 0x102);
    spPass->SetStage(0, spProjected);
    spPass->SetStage(1, spPlain);
    spPass->SetStage(2, spEarlier);
    RefPtr<TestConstantMap> spMap = new TestConstantMap(true);
    spPass->SetVertexConstantMap(spMap);

    // The pass number is not zero, so the map's log line proves that the argument gets through.
    EXPECT_EQ(spPass->ApplyPrograms(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, m_kWorld, m_kBound, 4), 0u);
    EXPECT_EQ(State().GetVertexShader(), pkShader);
    EXPECT_EQ(State().GetPixelShader(), nullptr);
    EXPECT_EQ(spMap->m_kCalls, std::vector<std::string>{"pass 4 marker 0"});
    const uint32_t auiFlags[8] = {0x100, 0, 0x100, 0, 0, 0, 0, 0};
    // Stages 3 to 7 have no stage unit and are still expected at their own coordinate index with
    // zero flags.
    for (uint32_t s = 0; s < 8; s++)
    {
        EXPECT_EQ(State().GetStageState(s, GpuTSS::TEXCOORDINDEX), s);
        EXPECT_EQ(State().GetStageState(s, GpuTSS::TEXTURETRANSFORMFLAGS), auiFlags[s]) << s;
    }
    // Without a vertex program the drawn record's format is the input.
    spPass->SetVertexProgram(nullptr);
    NiDX9GeometryBufferData kRecord;
    kRecord.m_uiFVF = GpuFVF::XYZ | GpuFVF::NORMAL;
    Apply(*spPass, &kRecord);
    EXPECT_EQ(State().GetVertexShader(), nullptr);
    EXPECT_EQ(State().GetFVF(), uint32_t(GpuFVF::XYZ | GpuFVF::NORMAL));
}

TEST_F(ShaderPassTest, TheLastReleaseEmptiesAPooledPassForReuse)
{
    NiD3DShaderPass* pkPass = NiD3DShaderPass::Create();
    EXPECT_TRUE(pkPass->IsPooled());
    EXPECT_EQ(pkPass->GetRefCount(), 1u);
    RefPtr<NiD3DPixelProgram> spPixel = new NiD3DPixelProgram;
    RefPtr<TestConstantMap> spMap = new TestConstantMap(false);
    NiD3DStageUnitPtr spStage = NewStage();
    pkPass->SetPixelProgram(spPixel);
    pkPass->SetPixelConstantMap(spMap);
    pkPass->SetStage(0, spStage);
    pkPass->SetRenderStateSet(NiD3DRenderStateSet::Create());
    pkPass->SetSoftwareVertexProcessing(true);
    EXPECT_EQ(spPixel->GetRefCount(), 2u);
    EXPECT_EQ(spStage->GetRefCount(), 2u);
    // This is the last reference. A pooled pass is emptied, not freed, which is why pkPass may
    // still be read below; program, map and stage fall back to the single reference the test
    // holds.
    pkPass->DecRefCount();
    EXPECT_EQ(spPixel->GetRefCount(), 1u);
    EXPECT_EQ(spMap->GetRefCount(), 1u);
    EXPECT_EQ(spStage->GetRefCount(), 1u);
    EXPECT_EQ(pkPass->GetStageCount(), 0u);
    EXPECT_EQ(pkPass->GetRenderStateSet(), nullptr);
    EXPECT_FALSE(pkPass->GetSoftwareVertexProcessing());
    EXPECT_TRUE(pkPass->IsPooled());
}
}
