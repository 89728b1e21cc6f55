/*
 * Runs the render target buffers against a recording device and checks which calls reach it,
 * reading them back as text lines from its log. The fixture owns the buffers and textures that go
 * through its helpers; a test typically builds them, clears the log, acts, and then counts lines
 * by prefix. The table of bound targets is static in the buffer class, so it outlives a test and
 * has to be reset around each one. Limits on which targets may be combined come from a host stub
 * whose fields the tests change.
 */
#include "engine/renderer/NiDX9SurfaceBuffer.h"

#include <gtest/gtest.h>

#include "engine/renderer/NiDX9TextureData.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuResource.h"
#include "tests/renderer/RecordingDeviceHost.h"

namespace
{
class TargetHost final : public NiDX9RenderTargetHost
{
public:
    bool DepthStencilMatches(uint32_t, uint32_t uiDepthFormat) const override
    {
        // The first argument is ignored: one depth format is refused whatever the colour format.
        // The default 0xFFFF equals none of the depth formats used here, so they all pass until a
        // test changes it.
        return uiDepthFormat != m_uiRefusedDepth;
    }
    uint32_t GetMaxSimultaneousTargets() const override { return m_uiTargets; }
    bool GetIndependentBitDepths() const override { return m_bIndependent; }

    uint32_t m_uiTargets = 4;
    bool m_bIndependent = false;
    uint32_t m_uiRefusedDepth = 0xFFFF;
};

class SurfaceBufferTest : public testing::Test
{
protected:
    SurfaceBufferTest() : m_kDevice(MakeTestCaps(8)) {}
    // A surface left in the static cache by an earlier test could make a set look like a repeat,
    // and the expected device call would be missing.
    void SetUp() override { NiDX9SurfaceBuffer::ResetTargetCache(); }
    void TearDown() override
    {
        // Buffers go before the textures they were built on. This runs before the fixture's
        // members are destroyed, so the device and host are still alive.
        for (NiDX9SurfaceBuffer* pk : m_kBuffers)
            delete pk;
        for (GpuTexture* pk : m_kTextures)
            pk->Release();
        NiDX9SurfaceBuffer::ResetTargetCache();
    }

    GpuDevice* Device() { return m_kDevice.GetD3DDevice(); }
    GpuRecordingLog& Log() { return m_kDevice.Log(); }

    GpuTexture* MakeTexture(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat = GpuFmt::A8R8G8B8)
    {
        GpuTexture* pkTexture = nullptr;
        EXPECT_EQ(GpuErr::OK, Device()->CreateTexture(uiWidth, uiHeight, 1, GpuUsage::RENDERTARGET, uiFormat,
                                                      GpuPool::DEFAULT, &pkTexture));
        // The list takes over the reference that creation returned, so tests must not release
        // these textures themselves.
        m_kTextures.push_back(pkTexture);
        return pkTexture;
    }
    // Takes ownership and returns the derived type, so a creation call can be wrapped without a
    // cast. Null passes through unstored, which lets the caller assert on it and keeps the list
    // free of nulls.
    template <class T> T* Keep(T* pk)
    {
        if (pk)
            m_kBuffers.push_back(pk);
        return pk;
    }
    NiDX9BackBuffer* MakeBackBuffer()
    {
        GpuPresentParams kParams;
        return Keep(NiDX9BackBuffer::Create(Device(), kParams, m_kHost));
    }
    // Matching is by prefix, so the text sets how strict a count is: "SetRenderTarget(" counts any
    // index, "SetRenderTarget(0" only index 0.
    size_t Count(const char* pcPrefix) { return Log().LinesStartingWith(pcPrefix).size(); }

    RecordingDeviceHost m_kDevice;
    TargetHost m_kHost;
    std::vector<NiDX9SurfaceBuffer*> m_kBuffers;
    std::vector<GpuTexture*> m_kTextures;
};

TEST_F(SurfaceBufferTest, TheSameBufferSetTwiceReachesTheDeviceOnce)
{
    MakeBackBuffer();
    NiDX9TextureSurfaceBuffer* pkBuffer =
        Keep(NiDX9TextureSurfaceBuffer::Create(MakeTexture(32, 16), GpuFmt::D24S8, Device()));
    ASSERT_NE(nullptr, pkBuffer);
    EXPECT_EQ(32u, pkBuffer->GetWidth());
    EXPECT_EQ(16u, pkBuffer->GetHeight());
    // The depth surface takes the size of the texture, 32 by 16; 75 is how the log prints D24S8.
    EXPECT_EQ(1u, Count("CreateDepthStencilSurface(32, 16, 75, 0, 0, 1)"));
    Log().Clear();
    EXPECT_TRUE(pkBuffer->SetAsRenderTarget(0, Device()));
    EXPECT_TRUE(pkBuffer->SetAsRenderTarget(0, Device()));
    // Both sets return true, yet the second sends nothing: true means the target is in place, not
    // that a call was made.
    EXPECT_EQ(1u, Count("SetRenderTarget(0"));
    EXPECT_EQ(1u, Count("SetDepthStencilSurface("));

    // Another buffer on the same colour surface with its own depth: only the
    // depth goes to the device.
    NiDX9TextureSurfaceBuffer* pkNoDepth =
        Keep(NiDX9TextureSurfaceBuffer::Create(m_kTextures[0], nullptr, m_kHost));
    ASSERT_NE(nullptr, pkNoDepth);
    Log().Clear();
    // The colour surface is already the cached one for index 0, so it is skipped. The depth
    // changes from the D24S8 surface to null, and that must be sent, or the old depth would stay
    // bound.
    EXPECT_TRUE(pkNoDepth->SetAsRenderTarget(0, Device()));
    EXPECT_EQ(0u, Count("SetRenderTarget("));
    EXPECT_EQ(std::vector<std::string>{"SetDepthStencilSurface(null)"}, Log().LinesStartingWith("SetDepthStencil"));
}

// One row: the host's limits, the second target's shape and index, and whether setting it should
// succeed. The first target is 64 by 64, 32 bits, in each row.
struct SecondTargetCase
{
    const char* m_pcName;
    uint32_t m_uiTargets;
    bool m_bIndependent;
    uint32_t m_uiWidth, m_uiHeight, m_uiFormat, m_uiIndex;
    bool m_bAccepted;
};

TEST_F(SurfaceBufferTest, ASecondTargetMustFitTheFirst)
{
    // Rows differ so that one rule decides each refusal. "Another size" allows mixed depths, so
    // only the width of 32 against 64 can fail; with two targets the valid indices are 0 and 1, so
    // 2 fails despite a matching surface.
    const SecondTargetCase kCases[] = {
        {"same size and depth", 4, false, 64, 64, GpuFmt::A8R8G8B8, 1, true},
        {"another size", 4, true, 32, 64, GpuFmt::A8R8G8B8, 1, false},
        {"index 2 of two targets", 2, true, 64, 64, GpuFmt::A8R8G8B8, 2, false},
        {"16 next to 32 bits", 4, false, 64, 64, GpuFmt::R5G6B5, 1, false},
        {"16 next to 32 bits, mixed depths allowed", 4, true, 64, 64, GpuFmt::R5G6B5, 1, true},
    };
    for (const SecondTargetCase& k : kCases)
    {
        SCOPED_TRACE(k.m_pcName);
        // The previous row's targets are still cached. Without this reset, the accepted surface of
        // row one would still sit at index 1 when row two expects null there.
        NiDX9SurfaceBuffer::ResetTargetCache();
        m_kHost.m_uiTargets = k.m_uiTargets;
        m_kHost.m_bIndependent = k.m_bIndependent;
        MakeBackBuffer();
        NiDX9TextureSurfaceBuffer* pkFirst =
            Keep(NiDX9TextureSurfaceBuffer::Create(MakeTexture(64, 64), GpuFmt::D16, Device()));
        NiDX9TextureSurfaceBuffer* pkSecond = Keep(NiDX9TextureSurfaceBuffer::Create(
            MakeTexture(k.m_uiWidth, k.m_uiHeight, k.m_uiFormat), nullptr, m_kHost));
        ASSERT_TRUE(pkFirst && pkSecond);
        ASSERT_TRUE(pkFirst->SetAsRenderTarget(0, Device()));
        Log().Clear();
        EXPECT_EQ(k.m_bAccepted, pkSecond->SetAsRenderTarget(k.m_uiIndex, Device()));
        // A refusal must leave no trace: no device call, and a null slot in the cache.
        EXPECT_EQ(k.m_bAccepted ? 1u : 0u, Count("SetRenderTarget("));
        EXPECT_EQ(k.m_bAccepted ? pkSecond->GetColorSurface() : nullptr,
                  NiDX9SurfaceBuffer::GetCachedTarget(k.m_uiIndex));
    }
    // Index 0 is checked against the targets already on 1-3.
    NiDX9SurfaceBuffer::ResetTargetCache();
    m_kHost.m_uiTargets = 4;
    m_kHost.m_bIndependent = false;
    MakeBackBuffer();
    NiDX9TextureSurfaceBuffer* pkOne =
        Keep(NiDX9TextureSurfaceBuffer::Create(MakeTexture(64, 64), nullptr, m_kHost));
    NiDX9TextureSurfaceBuffer* pkSmall =
        Keep(NiDX9TextureSurfaceBuffer::Create(MakeTexture(16, 16), nullptr, m_kHost));
    ASSERT_TRUE(pkOne->SetAsRenderTarget(1, Device()));
    // Slot 0 is empty after the reset, but 16 by 16 still clashes with the 64 by 64 surface on
    // index 1. Setting targets in another order does not avoid the size rule.
    EXPECT_FALSE(pkSmall->SetAsRenderTarget(0, Device()));
}

TEST_F(SurfaceBufferTest, ASharedDepthIsUsedOnlyWhenItFits)
{
    GpuSurface* pkSmall = nullptr;
    GpuSurface* pkLarge = nullptr;
    ASSERT_EQ(GpuErr::OK, Device()->CreateDepthStencilSurface(32, 32, GpuFmt::D24S8, 0, 0, true, &pkSmall));
    ASSERT_EQ(GpuErr::OK, Device()->CreateDepthStencilSurface(128, 128, GpuFmt::D24S8, 0, 0, true, &pkLarge));
    GpuTexture* pkTexture = MakeTexture(64, 64);
    NiDX9TextureSurfaceBuffer* pkWithSmall = Keep(NiDX9TextureSurfaceBuffer::Create(pkTexture, pkSmall, m_kHost));
    NiDX9TextureSurfaceBuffer* pkWithLarge = Keep(NiDX9TextureSurfaceBuffer::Create(pkTexture, pkLarge, m_kHost));
    ASSERT_TRUE(pkWithSmall && pkWithLarge);
    // A 32 by 32 depth cannot cover a 64 by 64 target, so it is dropped while creation still
    // succeeds; the 128 by 128 one is larger than needed and is kept. Callers must therefore
    // expect a null depth.
    EXPECT_EQ(nullptr, pkWithSmall->GetDepthSurface());
    EXPECT_EQ(pkLarge, pkWithLarge->GetDepthSurface());
    m_kHost.m_uiRefusedDepth = GpuFmt::D24S8;
    // The same large depth fitted above, but the host now refuses its format. The buffer is again
    // created without depth rather than failing.
    NiDX9CopySurfaceBuffer* pkCopy = Keep(NiDX9CopySurfaceBuffer::Create(pkTexture, pkLarge, Device(), m_kHost, 4, 0));
    ASSERT_NE(nullptr, pkCopy);
    EXPECT_EQ(nullptr, pkCopy->GetDepthSurface());
    pkSmall->Release();
    pkLarge->Release();
}

TEST_F(SurfaceBufferTest, CopiedTargetsPublishIntoTheTexture)
{
    GpuTexture* pkTexture = MakeTexture(64, 32);
    Log().Clear();
    NiDX9CopySurfaceBuffer* pkCopy =
        Keep(NiDX9CopySurfaceBuffer::Create(pkTexture, GpuFmt::D24X8, Device(), GpuMultisample::SAMPLES_2 + 2, 1));
    ASSERT_NE(nullptr, pkCopy);
    // SAMPLES_2 + 2 is logged as 4. Colour and depth get the same pair, 4 and 1, because surfaces
    // bound together must agree on multisampling.
    EXPECT_EQ(1u, Count("CreateRenderTarget(64, 32, 21, 4, 1, 0)"));
    EXPECT_EQ(1u, Count("CreateDepthStencilSurface(64, 32, 77, 4, 1, 1)"));
    Log().Clear();
    EXPECT_TRUE(pkCopy->Publish());
    const std::vector<std::string> kCopies = Log().LinesStartingWith("StretchRect(");
    ASSERT_EQ(1u, kCopies.size());
    // The last argument is the filter, and 0 means none: source and destination are the same size.
    EXPECT_NE(std::string::npos, kCopies[0].find(", 0)"));
    Log().FailCall("StretchRect", GpuErr::INVALIDCALL);
    // A failed copy has to come back as false, since the texture then lacks the new picture.
    EXPECT_FALSE(pkCopy->Publish());
    Log().FailCall("CreateRenderTarget", GpuErr::OUTOFVIDEOMEMORY);
    EXPECT_EQ(nullptr, NiDX9CopySurfaceBuffer::Create(pkTexture, GpuFmt::D24X8, Device(), 0, 0));
}

TEST_F(SurfaceBufferTest, CubeFacesShareDepthOrMakeA16BitOne)
{
    GpuCubeTexture* pkCube = nullptr;
    ASSERT_EQ(GpuErr::OK, Device()->CreateCubeTexture(32, 1, GpuUsage::RENDERTARGET, GpuFmt::X8R8G8B8,
                                                      GpuPool::DEFAULT, &pkCube));
    Log().Clear();
    // With no buffer to share from, face 0 makes its own D16 depth, logged as 80. Face 3 is given
    // the first buffer and reuses that surface, so the log holds one creation for two faces.
    NiDX9TextureSurfaceBuffer* pkFirst = Keep(NiDX9TextureSurfaceBuffer::CreateCubeFace(pkCube, 0, nullptr, Device()));
    NiDX9TextureSurfaceBuffer* pkSecond = Keep(NiDX9TextureSurfaceBuffer::CreateCubeFace(pkCube, 3, pkFirst, Device()));
    ASSERT_TRUE(pkFirst && pkSecond);
    EXPECT_EQ(1u, Count("CreateDepthStencilSurface(32, 32, 80, 0, 0, 1)"));
    EXPECT_EQ(pkFirst->GetDepthSurface(), pkSecond->GetDepthSurface());
    EXPECT_NE(pkFirst->GetColorSurface(), pkSecond->GetColorSurface());
    // Drops the test's own reference while both buffers still exist; they are deleted later, in
    // TearDown.
    pkCube->Release();
}

TEST_F(SurfaceBufferTest, TheBackBufferLetsGoForAResetAndTakesTheNewSurfaces)
{
    m_kHost.m_uiTargets = 2;
    NiDX9BackBuffer* pkBack = MakeBackBuffer();
    ASSERT_NE(nullptr, pkBack);
    EXPECT_EQ(64u, pkBack->GetWidth());
    ASSERT_TRUE(pkBack->SetAsRenderTarget(0, Device()));
    EXPECT_FALSE(pkBack->SetAsRenderTarget(2, Device()));

    // Order matters: a Direct3D 9 style reset fails while back buffer surfaces are still held, so
    // they are released first and fetched again by Restore afterwards.
    EXPECT_TRUE(pkBack->ReleaseForReset());
    EXPECT_EQ(nullptr, pkBack->GetColorSurface());
    GpuPresentParams kParams = m_kDevice.Device().GetPresentParams();
    kParams.BackBufferWidth = 128;
    ASSERT_EQ(GpuErr::OK, Device()->Reset(&kParams));
    ASSERT_TRUE(pkBack->Restore(Device()));
    EXPECT_EQ(128u, pkBack->GetWidth());
    // The back buffer was on index 0 before the reset. The slot must be empty now, or the next set
    // could be taken for a repeat and never reach the device.
    EXPECT_EQ(nullptr, NiDX9SurfaceBuffer::GetCachedTarget(0));
    Log().Clear();
    EXPECT_TRUE(pkBack->SetAsRenderTarget(0, Device()));
    EXPECT_EQ(1u, Count("SetRenderTarget(0"));
    // Publishing a back buffer presents it, where a copy buffer would stretch its surface into a
    // texture.
    EXPECT_TRUE(pkBack->Publish());
    EXPECT_EQ(1u, Count("Present("));

    Log().FailCall("GetDesc", GpuErr::INVALIDCALL);
    EXPECT_FALSE(pkBack->Restore(Device()));
    // When the new surface cannot be described, Restore keeps nothing, so no half-restored surface
    // is left behind.
    EXPECT_EQ(nullptr, pkBack->GetColorSurface());
}
}
