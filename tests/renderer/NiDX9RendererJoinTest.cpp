// The renderer with its companions: the buffer cache, the index-buffer,
// buffer-group and light managers, the texture provider, source texture data
// and the surface buffers of its targets.
#include "engine/renderer/NiDX9Renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/renderer/NiD3DBufferGroupManager.h"
#include "engine/renderer/NiDX9DynamicBufferGroup.h"
#include "engine/renderer/NiDX9LightManager.h"
#include "engine/renderer/NiDX9ObjectBufferGroup.h"
#include "engine/renderer/NiDX9RenderedTextureData.h"
#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiSourceCubeMap.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "tests/renderer/RendererFixture.h"
#include "tests/renderer/TextureHostFixture.h"

namespace
{
using R = NiDX9Renderer;

// These tests check the renderer together with the objects it owns, mostly by reading the log of
// calls its device received. A test makes the renderer, clears the log, performs one step and
// counts the matching lines, so both missing and superfluous device calls are noticed. The log
// keeps growing until it is cleared, so the place of Log().Clear() decides what a count covers.
// Some state, such as the mipmap default, the manager instances and the cached targets, is static
// and reaches beyond one renderer object; the tests check that it is emptied or put it back.
class NiDX9RendererJoinTest : public RendererFixture
{
protected:
    void TearDown() override
    {
        // The flag is static and outlives the renderer, so a test that turned it on would
        // otherwise change the textures of later tests.
        R::SetMipmapByDefault(false);
        RendererFixture::TearDown();
    }
    // Counts log lines since the last clear. A prefix ending at the bracket matches whatever the
    // arguments are; a longer one pins the leading arguments too.
    size_t Count(const std::string& kPrefix) { return Lines(kPrefix.c_str()).size(); }
    // Gives null when the texture has no renderer data, and also when its data is not source
    // texture data, so callers check the result before using it.
    NiDX9SourceTextureData* SourceData(NiTexture* pkTexture)
    {
        auto* pkData = static_cast<NiDX9TextureData*>(pkTexture->GetRendererData());
        return pkData ? static_cast<NiDX9SourceTextureData*>(pkData->GetAsSourceTextureData()) : nullptr;
    }
};

TEST_F(NiDX9RendererJoinTest, CompanionsLiveAsLongAsTheRenderer)
{
    ASSERT_NE(Make(), nullptr);
    EXPECT_NE(m_spRenderer->GetBufferCache(), nullptr);
    EXPECT_NE(m_spRenderer->GetIndexBufferManager(), nullptr);
    EXPECT_NE(m_spRenderer->GetTextureProvider(), nullptr);
    EXPECT_NE(m_spRenderer->GetLightManager(), nullptr);
    NiD3DBufferGroupManager* pkGroups = m_spRenderer->GetBufferGroupManager();
    ASSERT_NE(pkGroups, nullptr);
    // The engine-side pointer and the renderer's own must be the same object, or buffers would be
    // grouped in a manager the renderer does not use.
    EXPECT_EQ(RendererGroupManager::GetManager(), pkGroups);
    EXPECT_EQ(pkGroups->GetDevice(), m_spRenderer->GetD3DDevice());
    EXPECT_EQ(pkGroups->GetUsePartitions(), (m_spRenderer->GetFlags() & R::CAPS_HW_SKINNING) != 0);
    ASSERT_NE(m_spRenderer->GetObjectGroup(), nullptr);
    EXPECT_EQ(m_spRenderer->GetObjectGroup(), NiDX9ObjectBufferGroup::GetInstance());
    EXPECT_EQ(m_spRenderer->GetDynamicGroup(), NiDX9DynamicBufferGroup::GetInstance());
    // The two groups are the object group and the dynamic group checked just above.
    EXPECT_EQ(pkGroups->GetGroupCount(), 2u);
    EXPECT_TRUE(NiDX9SurfaceBuffer::HasTargetCaps());

    // Drops the fixture's reference so that the renderer is destroyed here. pkGroups dangles from
    // now on, which is why the checks below go through the static getters.
    m_spRenderer = nullptr;
    // Nothing engine-wide points at what the renderer deleted.
    EXPECT_EQ(RendererGroupManager::GetManager(), nullptr);
    EXPECT_EQ(NiD3DBufferGroupManager::GetInstance(), nullptr);
    EXPECT_EQ(NiDX9ObjectBufferGroup::GetInstance(), nullptr);
    EXPECT_EQ(NiDX9DynamicBufferGroup::GetInstance(), nullptr);
    EXPECT_FALSE(NiDX9SurfaceBuffer::HasTargetCaps());
    EXPECT_EQ(NiDX9SurfaceBuffer::GetCachedTarget(0), nullptr);
}

TEST_F(NiDX9RendererJoinTest, FramesAndResetsReachTheLightAndIndexManagers)
{
    ASSERT_NE(Make(), nullptr);
    NiDX9LightManager* pkLights = m_spRenderer->GetLightManager();
    NiDirectionalLightPtr spSun = new NiDirectionalLight;
    NiEffectSetPtr spSet = new NiEffectSet;
    spSet->AddEffect(spSun);
    RefPtr<NiVertexColorProperty> spVertexColor = new NiVertexColorProperty;
    spVertexColor->SetLightingMode(NiVertexColorProperty::LIGHTING_E_A_D);
    // Puts one light on the device and gives it a renderer data record. The two asserts make sure
    // the frame below has something to turn off.
    pkLights->SetLightingState(nullptr, spVertexColor, spSet);
    ASSERT_EQ(pkLights->GetEnabledCount(), 1u);
    ASSERT_NE(spSun->GetRendererData(), nullptr);

    // A frame turns last frame's lights off before the scene begins.
    Log().Clear();
    m_spRenderer->BeginFrame();
    m_spRenderer->EndFrame();
    EXPECT_EQ(pkLights->GetEnabledCount(), 0u);
    // IndexOf is negative for a line that was not logged, so iOff >= 0 is needed: without it a
    // missing LightEnable would count as coming before BeginScene.
    const int32_t iOff = IndexOf("LightEnable(");
    EXPECT_TRUE(iOff >= 0 && iOff < IndexOf("BeginScene")) << iOff;
    EXPECT_EQ(Count("LightEnable("), 1u);

    // A reset lets go of the light records and the shared index buffers, and
    // turns lighting off again afterwards.
    ASSERT_NE(m_spRenderer->GetIndexBufferManager()->GetQuadIndexBuffer(4), nullptr);
    Log().Clear();
    // The buffer for this size was made just before the log was cleared, so a repeated request
    // must be answered without creating one.
    m_spRenderer->GetIndexBufferManager()->GetQuadIndexBuffer(4);
    EXPECT_EQ(Count("CreateIndexBuffer("), 0u);
    // The frame above turned the light off. Setting it again gives the reset an enabled light to
    // let go of.
    pkLights->SetLightingState(nullptr, spVertexColor, spSet);
    ASSERT_TRUE(m_spRenderer->Recreate());
    EXPECT_EQ(spSun->GetRendererData(), nullptr);
    EXPECT_EQ(Device().GetRenderStateValue(GpuRS::LIGHTING), 0u);
    Log().Clear();
    m_spRenderer->GetIndexBufferManager()->GetQuadIndexBuffer(4);
    // The same request that cost nothing before the reset now creates a buffer, which shows that
    // the old one was really dropped.
    EXPECT_EQ(Count("CreateIndexBuffer("), 1u);
}

TEST_F(NiDX9RendererJoinTest, ALightLeavesTheManagerWhenItGoes)
{
    ASSERT_NE(Make(), nullptr);
    NiDX9LightManager* pkLights = m_spRenderer->GetLightManager();
    RefPtr<NiVertexColorProperty> spVertexColor = new NiVertexColorProperty;
    {
        NiDirectionalLightPtr spSun = new NiDirectionalLight;
        NiEffectSetPtr spSet = new NiEffectSet;
        spSet->AddEffect(spSun);
        pkLights->SetLightingState(nullptr, spVertexColor, spSet);
        ASSERT_NE(spSun->GetRendererData(), nullptr);
        ASSERT_EQ(pkLights->GetEnabledCount(), 1u);
        // Clearing last in the block leaves only what happens when the smart pointers go out of
        // scope. The set is destroyed first, as it was declared last, then the light.
        Log().Clear();
    }
    // The light's record went with it: switched off on the device, and out of
    // reach of the next frame and of the manager's teardown.
    EXPECT_EQ(pkLights->GetEnabledCount(), 0u);
    // Exactly one call, the one switching the light off; the enabling call was cleared from the
    // log.
    EXPECT_EQ(Count("LightEnable("), 1u);
    // A record left behind would point at a destroyed light, and both this frame and the teardown
    // after it would run into it.
    m_spRenderer->BeginFrame();
    m_spRenderer->EndFrame();
    m_spRenderer = nullptr;
}

TEST_F(NiDX9RendererJoinTest, SourceTexturesGetDeviceTexturesInTheChosenFormat)
{
    ASSERT_NE(Make(), nullptr);
    // Declared before the textures, so it is destroyed after them.
    TextureLoaderScope kLoader;
    NiPixelData* pkPixels = NiPixelData::Create(8, 4, NiPixelLayout::RGBA32, 1);
    memset(pkPixels->GetPixels(), 0x5A, pkPixels->GetSizeInBytes(0));
    // Cleared before the texture exists, because creating it already triggers the device call
    // counted below.
    Log().Clear();
    // A new source texture asks the renderer for its data at once.
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(
        Prefs(TexturePrefs::PIXPREF_TRUE32, TexturePrefs::MIPPREF_NO, TexturePrefs::ALPHAPREF_SMOOTH), pkPixels);
    ASSERT_NE(spTexture, nullptr);
    NiDX9SourceTextureData* pkData = SourceData(spTexture);
    ASSERT_NE(pkData, nullptr);
    EXPECT_FALSE(pkData->IsReplacement());
    EXPECT_EQ(pkData->GetRenderer(), m_spRenderer.Get());
    // The arguments follow Direct3D 9's CreateTexture: width, height, levels, usage, format and
    // pool. Smooth alpha at 32 bits leads to A8R8G8B8, and MIPPREF_NO to a single level.
    EXPECT_EQ(Count("CreateTexture(8, 4, 1, 0x0, " + std::to_string(GpuFmt::A8R8G8B8) + ", 1)"), 1u);
    // Data that exists is kept.
    ASSERT_TRUE(m_spRenderer->CreateSourceTextureData(spTexture));
    // The same pointer shows that the second request did not rebuild the data.
    EXPECT_EQ(SourceData(spTexture), pkData);
    EXPECT_TRUE(m_spRenderer->IsTextureReady(spTexture));

    // New preferences rebuild the data in a 16-bit format with one alpha bit.
    Log().Clear();
    ASSERT_TRUE(m_spRenderer->RefreshTextureData(
        spTexture, Prefs(TexturePrefs::PIXPREF_HIGH16, TexturePrefs::MIPPREF_NO, TexturePrefs::ALPHAPREF_ONEBIT)));
    // Fetched again because the refresh rebuilds the data; pkData from before must not be used any
    // more.
    ASSERT_NE(SourceData(spTexture), nullptr);
    EXPECT_EQ(SourceData(spTexture)->GetD3DFormat(), uint32_t(GpuFmt::A1R5G5B5));
    EXPECT_EQ(Count("CreateTexture(8, 4, 1, 0x0, " + std::to_string(GpuFmt::A1R5G5B5) + ", 1)"), 1u);
}

TEST_F(NiDX9RendererJoinTest, TheDefaultMipmapPreferenceFollowsTheRendererFlag)
{
    ASSERT_NE(Make(), nullptr);
    TextureLoaderScope kLoader;
    for (bool bByDefault : {false, true})
    {
        SCOPED_TRACE(bByDefault);
        // Set before the texture is made. MIPPREF_DEFAULT leaves the choice to this flag, whereas
        // MIPPREF_NO would fix it.
        R::SetMipmapByDefault(bByDefault);
        NiSourceTexturePtr spTexture =
            NiSourceTexture::Create(Prefs(TexturePrefs::PIXPREF_TRUE32, TexturePrefs::MIPPREF_DEFAULT, 0),
                                    NiPixelData::Create(8, 8, NiPixelLayout::RGBA32, 1));
        // Creating the texture has already made its data. Without the purge the call below would
        // keep that data and log no CreateTexture.
        m_spRenderer->PurgeTexture(spTexture);
        Log().Clear();
        ASSERT_TRUE(m_spRenderer->CreateSourceTextureData(spTexture));
        ASSERT_NE(SourceData(spTexture), nullptr);
        EXPECT_FALSE(SourceData(spTexture)->IsReplacement());
        // A full chain for 8 x 8 is 8, 4, 2, 1, so 4 levels; with the flag off there is just 1.
        // The prefix stops after the level count, leaving usage, format and pool open.
        EXPECT_EQ(Count(bByDefault ? "CreateTexture(8, 8, 4, " : "CreateTexture(8, 8, 1, "), 1u);
    }
}

TEST_F(NiDX9RendererJoinTest, SourceCubeMapsGetOneCubeTexture)
{
    ASSERT_NE(Make(), nullptr);
    TextureLoaderScope kLoader;
    NiSourceCubeMapPtr spCube = static_cast<NiSourceCubeMap*>(NiSourceCubeMap::CreateForStream());
    spCube->SetPrefs(Prefs(TexturePrefs::PIXPREF_TRUE32, TexturePrefs::MIPPREF_NO, TexturePrefs::ALPHAPREF_SMOOTH));
    // The faces are filled before the device data is requested, and with the same size and format,
    // since one cube texture holds them all.
    for (uint32_t uiFace = 0; uiFace < NiSourceCubeMap::FACE_COUNT; uiFace++)
        spCube->SetFacePixelData(uiFace, NiPixelData::Create(8, 8, NiPixelLayout::RGBA32, 1));
    Log().Clear();
    ASSERT_TRUE(m_spRenderer->CreateSourceCubeMapData(spCube));
    NiDX9SourceTextureData* pkData = SourceData(spCube);
    ASSERT_NE(pkData, nullptr);
    EXPECT_FALSE(pkData->IsReplacement());
    // CreateCubeTexture takes one edge length in place of width and height, so this reads: edge 8,
    // 1 level, no usage flags, then format and pool.
    EXPECT_EQ(Count("CreateCubeTexture(8, 1, 0x0, " + std::to_string(GpuFmt::A8R8G8B8) + ", 1)"), 1u);
    ASSERT_TRUE(m_spRenderer->CreateSourceCubeMapData(spCube));
    EXPECT_EQ(SourceData(spCube), pkData);
    // The log was not cleared since the first request, so a total of one proves that the second
    // created nothing.
    EXPECT_EQ(Count("CreateCubeTexture("), 1u);
}

TEST_F(NiDX9RendererJoinTest, TargetsAreSurfaceBuffersSetThroughOneCache)
{
    ASSERT_NE(Make(), nullptr);
    NiDX9BackBuffer* pkBack = m_spRenderer->GetDefaultRenderTarget();
    ASSERT_NE(pkBack, nullptr);
    EXPECT_EQ(pkBack->GetWidth(), 800u);
    ASSERT_NE(pkBack->GetPixelLayout(), nullptr);
    EXPECT_EQ(pkBack->GetPixelLayout()->m_eD3DFormat, uint32_t(GpuFmt::X8R8G8B8));
    // The depth counts the unused X8 byte as well, hence 32 and not 24.
    EXPECT_EQ(m_spRenderer->GetTargetColorDepth(), 32u);

    // Two targets of equal size and one smaller, for the size rule that applies when several are
    // set at once.
    NiRenderedTexturePtr spFirst = NiRenderedTexture::Create(TexturePrefs(), 64, 32, m_spRenderer);
    NiRenderedTexturePtr spSecond = NiRenderedTexture::Create(TexturePrefs(), 64, 32, m_spRenderer);
    NiRenderedTexturePtr spSmall = NiRenderedTexture::Create(TexturePrefs(), 16, 16, m_spRenderer);
    ASSERT_TRUE(spFirst && spSecond && spSmall);
    auto* pkFirst = static_cast<NiDX9RenderedTextureData*>(spFirst->GetRendererData());
    ASSERT_NE(dynamic_cast<NiDX9TextureSurfaceBuffer*>(pkFirst->GetTargetBuffer()), nullptr);

    ASSERT_TRUE(m_spRenderer->SetRenderTarget(spFirst));
    EXPECT_EQ(m_spRenderer->GetCurrentRenderTarget(), pkFirst->GetTargetBuffer());
    // The cache is static and indexed by target slot. It must hold the surface really set, or
    // later calls would be skipped wrongly.
    EXPECT_EQ(NiDX9SurfaceBuffer::GetCachedTarget(0), pkFirst->GetTargetBuffer()->GetColorSurface());
    // A second target must match the first one's size.
    EXPECT_TRUE(m_spRenderer->SetRenderTargetAt(1, spSecond));
    // 16 x 16 does not match the 64 x 32 in slot 0. The refusal must also leave slot 2 of the
    // cache empty, as the next check shows.
    EXPECT_FALSE(m_spRenderer->SetRenderTargetAt(2, spSmall));
    EXPECT_EQ(NiDX9SurfaceBuffer::GetCachedTarget(2), nullptr);
    // Setting the set target again reaches the device no more.
    Log().Clear();
    ASSERT_TRUE(m_spRenderer->SetRenderTargetAt(1, spSecond));
    // The cache already holds this surface in slot 1, so the call succeeds without a device call.
    EXPECT_EQ(Count("SetRenderTarget("), 0u);

    // Going back to the back buffer switches the second target off.
    ASSERT_TRUE(m_spRenderer->SetRenderTarget(nullptr));
    // Slot 1 must be emptied explicitly: setting slot 0 alone would leave the second texture bound
    // while the back buffer is drawn. The log still runs from the clear above, so the count covers
    // this switch.
    EXPECT_EQ(Count("SetRenderTarget(1, null"), 1u);
    EXPECT_EQ(NiDX9SurfaceBuffer::GetCachedTarget(1), nullptr);
    EXPECT_EQ(m_spRenderer->GetCurrentRenderTarget(), pkBack);
}
}
