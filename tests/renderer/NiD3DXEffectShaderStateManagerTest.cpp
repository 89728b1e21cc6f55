// The effect state manager: every state an effect pass sets goes through the
// renderer's device-state cache, so a repeated value reaches the device once,
// and shader constants land in the constant cache within its capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/renderer/NiD3DXEffectStateManager.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9ShaderConstantCache.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
// Drives the effect state manager against a recording device and reads the results from three
// places: the device's call log, the device-state cache and the shader constant cache. The fixture
// makes a renderer, takes the process-wide manager for it and clears the log, so the counts in a
// test begin at zero. The manager outlives single calls and is shared, so the fixture holds one
// counted reference during each test and gives it back before the renderer is torn down.
class EffectStateManagerTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // The capabilities are scripted before Make(), so that the renderer is made with them. The
        // constant test relies on both: 256 vertex registers, and pixel version 2.0 with its 32
        // float registers.
        Script().kHalCaps.MaxVertexShaderConst = 256;
        Script().kHalCaps.PixelShaderVersion = GpuPixelShaderVersion(2, 0);
        ASSERT_NE(Make(), nullptr);
        m_pkManager = NiD3DXEffectStateManager::Get(m_spRenderer);
        ASSERT_NE(m_pkManager, nullptr);
        // Get() counts no reference for its caller; a new manager starts at zero. This is the
        // reference that TearDown releases.
        m_pkManager->AddRef();
        Device().GetLog().Clear();
    }
    void TearDown() override
    {
        // A test may have released the last reference already. The process-wide pointer is asked
        // first, because m_pkManager would then point at a manager that has ended.
        if (NiD3DXEffectStateManager::GetExisting())
            m_pkManager->Release();
        RendererFixture::TearDown();
    }
    NiDX9DeviceState& State() { return *m_spRenderer->GetDeviceState(); }
    // Matching is by prefix, so the text decides how narrow the count is: "SetTexture(0," takes
    // any texture on stage 0 but no SetTextureStageState line.
    size_t Count(const char* pcPrefix) { return Device().GetLog().LinesStartingWith(pcPrefix).size(); }

    NiD3DXEffectStateManager* m_pkManager = nullptr;
};

TEST_F(EffectStateManagerTest, RepeatedStatesReachTheDeviceOnceThroughTheCache)
{
    GpuTexture* pkTexture = nullptr;
    Device().CreateTexture(4, 4, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pkTexture);
    GpuVertexShader* pkVertex = nullptr;
    Device().CreateVertexShader(nullptr, 0, &pkVertex);
    GpuPixelShader* pkPixel = nullptr;
    Device().CreatePixelShader(nullptr, 0, &pkPixel);
    // Creating the resources is not part of the measurement, so its log lines are dropped here.
    Device().GetLog().Clear();

    // The second round repeats every value. Each call must still return OK although the cache
    // holds it back, so a count of 1 below stands for the first round alone.
    for (int i = 0; i < 2; i++)
    {
        EXPECT_EQ(m_pkManager->SetRenderState(GpuRS::ALPHABLENDENABLE, 1), GpuErr::OK);
        EXPECT_EQ(m_pkManager->SetTextureStageState(1, GpuTSS::COLOROP, 4), GpuErr::OK);
        EXPECT_EQ(m_pkManager->SetSamplerState(2, GpuSamp::MAGFILTER, 3), GpuErr::OK);
        EXPECT_EQ(m_pkManager->SetTexture(0, pkTexture), GpuErr::OK);
        EXPECT_EQ(m_pkManager->SetFVF(0x112), GpuErr::OK);
        EXPECT_EQ(m_pkManager->SetVertexShader(pkVertex), GpuErr::OK);
        EXPECT_EQ(m_pkManager->SetPixelShader(pkPixel), GpuErr::OK);
    }
    char acLine[64];
    // The value is part of the text, so other writes of the same kind, with another stage, state
    // or value, do not disturb the count.
    snprintf(acLine, sizeof(acLine), "SetRenderState(%u, 1)", uint32_t(GpuRS::ALPHABLENDENABLE));
    EXPECT_EQ(Count(acLine), 1u);
    snprintf(acLine, sizeof(acLine), "SetTextureStageState(1, %u, 4)", uint32_t(GpuTSS::COLOROP));
    EXPECT_EQ(Count(acLine), 1u);
    snprintf(acLine, sizeof(acLine), "SetSamplerState(2, %u, 3)", uint32_t(GpuSamp::MAGFILTER));
    EXPECT_EQ(Count(acLine), 1u);
    EXPECT_EQ(Count("SetTexture(0,"), 1u);
    EXPECT_EQ(Count("SetFVF("), 1u);
    EXPECT_EQ(Count("SetVertexShader("), 1u);
    EXPECT_EQ(Count("SetPixelShader("), 1u);

    // The cache knows every value, so the renderer's own sets see them.
    EXPECT_EQ(State().GetRenderState(GpuRS::ALPHABLENDENABLE), 1u);
    EXPECT_EQ(State().GetStageState(1, GpuTSS::COLOROP), 4u);
    // The cache numbers sampler states one lower than the effect does, so the manager has to
    // subtract 1 on the way in.
    EXPECT_EQ(State().GetSamplerState(2, GpuSamp::MAGFILTER - 1), 3u);
    EXPECT_EQ(State().GetTexture(0), pkTexture);
    EXPECT_EQ(State().GetVertexShader(), pkVertex);
    EXPECT_EQ(State().GetPixelShader(), pkPixel);
    // A vertex program feeds every blend stage its own coordinates, untransformed.
    for (uint32_t uiStage = 0; uiStage < NiDX9Renderer::GetMaxTextureBlendStages(); uiStage++)
    {
        EXPECT_EQ(State().GetStageState(uiStage, GpuTSS::TEXCOORDINDEX), uiStage);
        EXPECT_EQ(State().GetStageState(uiStage, GpuTSS::TEXTURETRANSFORMFLAGS), 0u);
    }

    // A value the renderer set already is not sent again by the effect.
    State().SetRenderState(GpuRS::ZENABLE, 0);
    // Cleared after the renderer's own write, so a line counted below could come only from the
    // manager's call.
    Device().GetLog().Clear();
    m_pkManager->SetRenderState(GpuRS::ZENABLE, 0);
    EXPECT_EQ(Count("SetRenderState("), 0u);

    // The cache still points at the three resources. It forgets them before the test releases its
    // references, so it is not left with pointers to released objects.
    State().ClearTexture(pkTexture);
    State().ClearVertexShader(pkVertex);
    State().ClearPixelShader(pkPixel);
    pkTexture->Release();
    pkVertex->Release();
    pkPixel->Release();
}

TEST_F(EffectStateManagerTest, SamplerStatesKeepTheSavedValue)
{
    const uint32_t uiIndex = GpuSamp::ADDRESSU - 1;
    // Two sets with the last argument true leave 2 as the current value and 1 as the saved one.
    // The manager's write must change only the current value, to 3, so that the saved value stays
    // the one from before the effect.
    State().SetSamplerState(0, uiIndex, 1, true);
    State().SetSamplerState(0, uiIndex, 2, true);
    const uint32_t uiSaved = State().GetSavedSamplerState(0, uiIndex);
    EXPECT_EQ(uiSaved, 1u);
    m_pkManager->SetSamplerState(0, GpuSamp::ADDRESSU, 3);
    EXPECT_EQ(State().GetSamplerState(0, uiIndex), 3u);
    EXPECT_EQ(State().GetSavedSamplerState(0, uiIndex), uiSaved);
}

TEST_F(EffectStateManagerTest, ConstantWritesPastTheCacheAreRefused)
{
    NiDX9ShaderConstantCache* pkCache = State().GetShaderConstantCache();
    ASSERT_NE(pkCache, nullptr);
    ASSERT_EQ(pkCache->GetRegisterCount(NiDX9ShaderConstantCache::VERTEX_FLOAT), 256u);
    std::vector<float> kValues(10 * 4);
    // Ten registers of four floats hold 1 to 40, none of them zero, so a copied register is easy
    // to tell from an empty one.
    for (size_t i = 0; i < kValues.size(); i++)
        kValues[i] = float(i + 1);
    const float* pfRegisters = static_cast<const float*>(pkCache->GetValues(NiDX9ShaderConstantCache::VERTEX_FLOAT));
    // A copy of registers 246 to 255, the last ten. It covers 250 to 255, which a write cut short
    // at the end of the cache would have changed.
    const std::vector<float> kBefore(pfRegisters + 246 * 4, pfRegisters + 256 * 4);

    // 250 + 10 = 260 is past 256, so the whole write is refused; the six registers that would fit
    // are not written either.
    EXPECT_EQ(m_pkManager->SetVertexShaderConstantF(250, kValues.data(), 10), GpuErr::INVALIDCALL);
    EXPECT_EQ(std::vector<float>(pfRegisters + 246 * 4, pfRegisters + 256 * 4), kBefore);
    uint32_t uiFirst = 0, uiEnd = 0;
    pkCache->GetDirtyRange(NiDX9ShaderConstantCache::VERTEX_FLOAT, uiFirst, uiEnd);
    // A first register at or past the end means an empty range: the refused write marked nothing
    // dirty.
    EXPECT_GE(uiFirst, uiEnd);

    // 250 + 6 = 256 just fits. The dirty range is half open, so it runs from 250 to 256. The
    // comparison covers six registers of 16 bytes.
    EXPECT_EQ(m_pkManager->SetVertexShaderConstantF(250, kValues.data(), 6), GpuErr::OK);
    EXPECT_EQ(0, memcmp(pfRegisters + 250 * 4, kValues.data(), 6 * 16));
    pkCache->GetDirtyRange(NiDX9ShaderConstantCache::VERTEX_FLOAT, uiFirst, uiEnd);
    EXPECT_EQ(uiFirst, 250u);
    EXPECT_EQ(uiEnd, 256u);

    // ps_2_0: 32 float registers; no integer registers on this device.
    EXPECT_EQ(m_pkManager->SetPixelShaderConstantF(31, kValues.data(), 2), GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pkManager->SetPixelShaderConstantF(30, kValues.data(), 2), GpuErr::OK);
    const int32_t aiValues[4] = {1, 2, 3, 4};
    EXPECT_EQ(m_pkManager->SetVertexShaderConstantI(0, aiValues, 1), GpuErr::INVALIDCALL);
    // Nothing of it went to the device directly.
    EXPECT_EQ(Count("SetVertexShaderConstantF("), 0u);
    EXPECT_EQ(Count("SetPixelShaderConstantF("), 0u);
}

TEST_F(EffectStateManagerTest, TheLastReleaseEndsTheProcessWideManager)
{
    // With a manager in existence, Get() needs no renderer and returns the same one. Once it has
    // ended, a null renderer yields null, and only a real one brings a new manager.
    EXPECT_EQ(NiD3DXEffectStateManager::Get(nullptr), m_pkManager);
    m_pkManager->AddRef();
    EXPECT_EQ(m_pkManager->GetRefCount(), 2u);
    EXPECT_EQ(m_pkManager->Release(), 1u);
    EXPECT_EQ(NiD3DXEffectStateManager::GetExisting(), m_pkManager);
    // This gives up the fixture's own reference. From here until it is assigned again, m_pkManager
    // must not be used.
    EXPECT_EQ(m_pkManager->Release(), 0u);
    EXPECT_EQ(NiD3DXEffectStateManager::GetExisting(), nullptr);
    EXPECT_EQ(NiD3DXEffectStateManager::Get(nullptr), nullptr);
    NiD3DXEffectStateManager* pkNew = NiD3DXEffectStateManager::Get(m_spRenderer);
    ASSERT_NE(pkNew, nullptr);
    EXPECT_EQ(pkNew->GetRefCount(), 0u);
    // The new manager takes the old one's place with one reference, so the release in TearDown
    // balances.
    m_pkManager = pkNew;
    m_pkManager->AddRef();
}
}
