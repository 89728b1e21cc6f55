/*
 * Checks what the renderer does around a device reset, a lost device, a mode change and the
 * purging of shaders. The notices and a logging shader write into the same log as the device
 * calls, so one list of lines shows the order in which things ran. A test typically builds a
 * renderer, creates what it needs, clears the log, triggers the event and then searches the log by
 * line text. The notice before a reset can be made to refuse, which separates the work done ahead
 * of the notices from the work done by the reset.
 */
#include "engine/renderer/NiDX9Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/renderer/NiD3DShaderInterface.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9DynamicBufferGroup.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9RenderedTextureData.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "engine/scene/NiRenderedTexture.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
using R = NiDX9Renderer;

// Writes its calls into the device log, so that they show among the device calls.
class LoggingShader : public NiD3DShaderInterface
{
public:
    // The log is held by reference and must outlive the shader: the purge test still reads lines
    // that a shader wrote while the renderer was being torn down. The name tells two shaders apart
    // in those lines.
    LoggingShader(GpuRecordingLog& kLog, const char* pcName) : m_kLog(kLog) { SetName(pcName); }
    void HandleSharedDeviceLost() override { m_kLog.Add("shared lost %s", GetName()); }
    void HandleSharedDeviceReset() override { m_kLog.Add("shared reset %s", GetName()); }
    void HandleDeviceLost() override
    {
        m_kLog.Add("lost %s", GetName());
        // The override does not call the base handler, so it clears the flag itself; the purge
        // test reads it back through IsInitialized.
        m_bInitialized = false;
    }

private:
    GpuRecordingLog& m_kLog;
};

// The notices are static functions and carry no object, so the tests register them with the
// fixture as pvData and the functions cast it back. That pointer has to be exactly a
// NiDX9RendererResetTest.
class NiDX9RendererResetTest : public RendererFixture
{
protected:
    // Notifications write into the device log, so their order shows among the calls.
    static bool ResetNotice(bool bBefore, void* pvData)
    {
        auto* pkTest = static_cast<NiDX9RendererResetTest*>(pvData);
        pkTest->Log().Add("notice %s", bBefore ? "before" : "after");
        // Only the notice before the reset can refuse; the one after it answers true whatever the
        // flag says.
        return bBefore ? pkTest->m_bBeforeResult : true;
    }
    static bool LostNotice(void* pvData)
    {
        auto* pkTest = static_cast<NiDX9RendererResetTest*>(pvData);
        pkTest->Log().Add("notice lost");
        return true;
    }

    // Set to false to make the notice before a reset refuse it, which stops Recreate before it
    // reaches the device.
    bool m_bBeforeResult = true;
};

TEST_F(NiDX9RendererResetTest, RecreateResetsBetweenTheNotificationsAndRebuilds)
{
    ASSERT_NE(Make(), nullptr);
    m_spRenderer->AddResetNotificationFunc(&ResetNotice, this);
    NiRenderedTexturePtr spTarget = NiRenderedTexture::Create(TexturePrefs(), 64, 32, m_spRenderer);
    ASSERT_NE(spTarget, nullptr);
    NiRenderedCubeMapPtr spCube = NiRenderedCubeMap::Create(m_spRenderer);
    ASSERT_NE(spCube, nullptr);
    ASSERT_TRUE(m_spRenderer->SetRenderTarget(spTarget));
    // Creating the targets above logged calls of its own, such as CreateTexture(64, 32. Without
    // this clear, IndexOf could find those instead of the ones made by the reset.
    Log().Clear();

    ASSERT_TRUE(m_spRenderer->Recreate());
    // Targets go before the notice; the device resets; the back buffer takes
    // the new surfaces; the format tables and rendered textures come back;
    // then the notice after.
    const int32_t iBefore = IndexOf("notice before");
    const int32_t iReset = IndexOf("Reset(");
    const int32_t iEvict = IndexOf("EvictManagedResources");
    const int32_t iTarget = IndexOf("GetRenderTarget(0)");
    const int32_t iFormats = IndexOf("CheckDeviceFormat");
    const int32_t iTexture = IndexOf("CreateTexture(64, 32, 1, 0x1");
    const int32_t iCube = IndexOf("CreateCubeTexture(128, 1, 0x1");
    const int32_t iAfter = IndexOf("notice after");
    // Only the first index is compared with zero. Each later one has to be greater than the one
    // before it, so a line that is missing and gives a negative index breaks the chain as well.
    EXPECT_TRUE(iBefore >= 0 && iBefore < iReset && iReset < iEvict && iEvict < iTarget && iTarget < iFormats &&
                iFormats < iTexture && iTexture < iCube && iCube < iAfter)
        << iBefore << " " << iReset << " " << iEvict << " " << iTarget << " " << iFormats << " " << iTexture << " "
        << iCube << " " << iAfter;
    EXPECT_EQ(Lines("Reset(").size(), 1u);
    EXPECT_EQ(m_spRenderer->GetResetCount(), 1u);
    EXPECT_NE(spTarget->GetRendererData(), nullptr);
    EXPECT_NE(spCube->GetRendererData(), nullptr);
    // spTarget was bound when the reset began. The renderer does not bind it again, so a caller
    // that draws into a texture must set its target anew after a reset.
    EXPECT_EQ(m_spRenderer->GetCurrentRenderTarget(), m_spRenderer->GetDefaultRenderTarget());
}

TEST_F(NiDX9RendererResetTest, NoticeRefusingBeforeResetLeavesTheDeviceAlone)
{
    ASSERT_NE(Make(), nullptr);
    m_spRenderer->AddResetNotificationFunc(&ResetNotice, this);
    m_bBeforeResult = false;
    Log().Clear();
    EXPECT_FALSE(m_spRenderer->Recreate());
    EXPECT_TRUE(Lines("Reset(").empty());
    // The count follows resets that succeeded, so a refused one leaves it at zero.
    EXPECT_EQ(m_spRenderer->GetResetCount(), 0u);
}

TEST_F(NiDX9RendererResetTest, RecreateFlushesTheCachedDeviceBuffersBeforeAnyNotice)
{
    ASSERT_NE(Make(), nullptr);
    m_spRenderer->AddResetNotificationFunc(&ResetNotice, this);
    m_bBeforeResult = false;
    GpuBuffer* pkBuffer = nullptr;
    ASSERT_EQ(Device().CreateVertexBuffer(16, 0, 0, GpuPool::DEFAULT, &pkBuffer), GpuErr::OK);
    // One reference goes to the cache slot below and this extra one stays with the test. The count
    // is therefore 2 before Recreate and 1 after it, and the buffer can still be examined once the
    // cache has let go.
    pkBuffer->AddRef();
    NiDX9BufferCache::BufferSet* pkSet = m_spRenderer->GetBufferCache()->GetBufferSet(0, 1);
    pkSet->apkSlots[0] = new NiDX9BufferCache::BufferSlot;
    pkSet->apkSlots[0]->apkResources[0] = pkBuffer;
    // The notice refuses the reset, yet the buffers were already given up.
    EXPECT_FALSE(m_spRenderer->Recreate());
    EXPECT_EQ(pkBuffer->GetRefCount(), 1u);
    // The cache counts no sets any more, so pkSet is not touched after this point.
    EXPECT_EQ(m_spRenderer->GetBufferCache()->GetBufferSetCount(0), 0u);
    pkBuffer->Release();
}

TEST_F(NiDX9RendererResetTest, LostDeviceNoticesRunOnceThenResetBringsItBack)
{
    ASSERT_NE(Make(), nullptr);
    m_spRenderer->AddLostDeviceNotificationFunc(&LostNotice, this);
    m_spRenderer->AddResetNotificationFunc(&ResetNotice, this);
    // While the device reports DEVICELOST no reset is tried, so both calls below answer false and
    // just the first one runs the lost notice.
    Device().SetCooperativeLevel(GpuErr::DEVICELOST);
    Log().Clear();
    EXPECT_FALSE(m_spRenderer->HandleDeviceLoss());
    EXPECT_FALSE(m_spRenderer->HandleDeviceLoss());
    EXPECT_EQ(Lines("notice lost").size(), 1u);
    EXPECT_TRUE(m_spRenderer->IsDeviceLost());

    // A failed reset keeps the flag; the next call tries again.
    Device().SetCooperativeLevel(GpuErr::DEVICENOTRESET);
    // Fails one Reset call and lets the next through. The first HandleDeviceLoss below therefore
    // fails and the second one succeeds.
    Log().FailCall("Reset", GpuErr::DEVICELOST, 1);
    EXPECT_FALSE(m_spRenderer->HandleDeviceLoss());
    EXPECT_TRUE(m_spRenderer->IsDeviceLost());
    EXPECT_TRUE(m_spRenderer->HandleDeviceLoss());
    EXPECT_FALSE(m_spRenderer->IsDeviceLost());
    // Two resets were tried and one worked: the failed try is not counted, and it gives no notice
    // after either.
    EXPECT_EQ(m_spRenderer->GetResetCount(), 1u);
    EXPECT_EQ(Lines("notice lost").size(), 1u);
    EXPECT_EQ(Lines("notice after").size(), 1u);
}

TEST_F(NiDX9RendererResetTest, ChangeModeFallsBackToTheOldMode)
{
    // uiFailedResets is how many Reset calls are made to fail, and uiResets how many the change is
    // expected to make in total.
    struct Case
    {
        uint32_t uiWidth;
        uint32_t uiUseFlags;
        uint32_t uiFailedResets;
        uint32_t uiResult;
        uint32_t uiWidthAfter;
        size_t uiResets;
    };
    // With one failure the reset to 1024 fails and a second reset brings back 800, hence
    // CHANGE_RESTORED after 2 resets. With two failures the way back fails too, yet the present
    // parameters still hold 800. The 1280 row is turned down before any reset.
    const Case akCases[] = {
        {1024, 0, 0, R::CHANGE_OK, 1024, 1},
        {1280, R::USE_FULLSCREEN, 0, R::CHANGE_FAILED, 800, 0},   // no such mode
        {1024, 0, 1, R::CHANGE_RESTORED, 800, 2},
        {1024, 0, 2, R::CHANGE_FAILED, 800, 2},
    };
    for (const Case& kCase : akCases)
    {
        // CHANGE_FAILED is expected in two rows, so the number of failures is added to tell them
        // apart in the output.
        SCOPED_TRACE(kCase.uiResult * 10 + kCase.uiFailedResets);
        // Each row gets a new renderer, as a row that ends in the 1024 mode would otherwise change
        // what the next one falls back to.
        ASSERT_NE(Make(), nullptr);
        Log().Clear();
        if (kCase.uiFailedResets)
            Log().FailCall("Reset", GpuErr::INVALIDCALL, kCase.uiFailedResets);
        EXPECT_EQ(m_spRenderer->ChangeMode(kCase.uiWidth, 768, kCase.uiUseFlags, nullptr, 3, GpuFmt::D24S8, 1, 0, 0),
                  kCase.uiResult);
        EXPECT_EQ(Lines("Reset(").size(), kCase.uiResets);
        EXPECT_EQ(m_spRenderer->GetDefaultRenderTarget()->GetPresentParams().BackBufferWidth, kCase.uiWidthAfter);
        // ChangeMode was given a null window, which keeps the window already in use.
        EXPECT_EQ(m_spRenderer->GetDefaultRenderTarget()->GetPresentParams().hDeviceWindow, Window());
        // A failure that was not used up must not reach the Reset calls of the next row.
        Log().ClearFailures();
    }
}

TEST_F(NiDX9RendererResetTest, RenderedTexturesAreFoundAgainAfterTheirDataWent)
{
    ASSERT_NE(Make(), nullptr);
    NiRenderedTexturePtr spTarget = NiRenderedTexture::Create(TexturePrefs(), 32, 32, m_spRenderer);
    ASSERT_NE(spTarget, nullptr);
    // A texture that dies while its data is given up must not be visited later.
    NiRenderedTexturePtr spDoomed = NiRenderedTexture::Create(TexturePrefs(), 16, 16, m_spRenderer);
    ASSERT_NE(spDoomed, nullptr);
    // Drops the last reference to spDoomed inside the notice, when the renderer has already given
    // up its rendered textures but has not yet made them again. The callback keeps the address of
    // the local pointer, and a second run merely sets null again.
    m_spRenderer->AddResetNotificationFunc(
        [](bool bBefore, void* pvData) {
            if (bBefore)
                *static_cast<NiRenderedTexturePtr*>(pvData) = nullptr;
            return true;
        },
        &spDoomed);
    Log().Clear();
    ASSERT_TRUE(m_spRenderer->Recreate());
    EXPECT_NE(spTarget->GetRendererData(), nullptr);
    // Every reset also makes the default shader's 2 x 1 clipping texture again.
    EXPECT_EQ(Lines("CreateTexture(32, 32,").size(), 1u);
    EXPECT_EQ(Lines("CreateTexture(2, 1,").size(), 1u);
    // Two in total, the 32 x 32 target and the clipping texture, so nothing was made for the 16 x
    // 16 one that died.
    EXPECT_EQ(Lines("CreateTexture").size(), 2u);
    // With this target gone as well, the second reset has just the clipping texture to make.
    spTarget = nullptr;
    Log().Clear();
    ASSERT_TRUE(m_spRenderer->Recreate());
    EXPECT_EQ(Lines("CreateTexture").size(), 1u);
    EXPECT_EQ(Lines("CreateTexture(2, 1,").size(), 1u);
}

TEST_F(NiDX9RendererResetTest, RegisteredShadersHearOfTheSharedLossBeforeTheNoticeAndOfTheResetAfterTheTextures)
{
    ASSERT_NE(Make(), nullptr);
    m_spRenderer->AddResetNotificationFunc(&ResetNotice, this);
    NiRenderedTexturePtr spTarget = NiRenderedTexture::Create(TexturePrefs(), 64, 32, m_spRenderer);
    ASSERT_NE(spTarget, nullptr);
    RefPtr<LoggingShader> spA = new LoggingShader(Log(), "A");
    RefPtr<LoggingShader> spB = new LoggingShader(Log(), "B");
    m_spRenderer->RegisterD3DShader(spA);
    m_spRenderer->RegisterD3DShader(spB);
    m_spRenderer->RegisterD3DShader(spA);   // already listed
    Log().Clear();

    ASSERT_TRUE(m_spRenderer->Recreate());
    // Newest first, once each.
    EXPECT_EQ(Lines("shared lost"), (std::vector<std::string>{"shared lost B", "shared lost A"}));
    EXPECT_EQ(Lines("shared reset"), (std::vector<std::string>{"shared reset B", "shared reset A"}));
    // This needs Lines to match from the start of a line, since "shared lost A" also contains
    // "lost ". It shows that a reset does not send the shaders the full HandleDeviceLost.
    EXPECT_TRUE(Lines("lost ").empty());
    // A hears of the loss last and B hears of the reset first, so these two lines mark the end of
    // the shared loss and the start of the shared reset.
    const int32_t iLost = IndexOf("shared lost A");
    const int32_t iBefore = IndexOf("notice before");
    const int32_t iReset = IndexOf("Reset(");
    const int32_t iTexture = IndexOf("CreateTexture(64, 32, 1, 0x1");
    const int32_t iShared = IndexOf("shared reset B");
    const int32_t iAfter = IndexOf("notice after");
    EXPECT_TRUE(iLost >= 0 && iLost < iBefore && iBefore < iReset && iReset < iTexture && iTexture < iShared &&
                iShared < iAfter)
        << iLost << " " << iBefore << " " << iReset << " " << iTexture << " " << iShared << " " << iAfter;

    // A shader that goes away leaves the list.
    spB = nullptr;
    Log().Clear();
    ASSERT_TRUE(m_spRenderer->Recreate());
    EXPECT_EQ(Lines("shared"), (std::vector<std::string>{"shared lost A", "shared reset A"}));
}

TEST_F(NiDX9RendererResetTest, PurgingShadersLosesTheirDeviceObjectsAndUnbindsThem)
{
    ASSERT_NE(Make(), nullptr);
    Log().Clear();
    // Purging with nothing registered must not make a single device call.
    m_spRenderer->PurgeAllD3DShaders();
    EXPECT_TRUE(Log().GetLines().empty());
    EXPECT_TRUE(m_spRenderer->GetD3DShaders().IsEmpty());

    RefPtr<LoggingShader> spA = new LoggingShader(Log(), "A");
    RefPtr<LoggingShader> spB = new LoggingShader(Log(), "B");
    for (LoggingShader* pkShader : {spA.Get(), spB.Get()})
    {
        ASSERT_TRUE(pkShader->Initialize(m_spRenderer));
        m_spRenderer->RegisterD3DShader(pkShader);
    }
    ASSERT_EQ(spA->GetD3DDevice(), m_spRenderer->GetD3DDevice());
    // Each initialised shader holds one reference to the device, so purging the two must lower
    // this count by 2.
    const uint32_t uiDeviceRefs = m_spRenderer->GetD3DDevice()->GetRefCount();
    m_spRenderer->PurgeAllD3DShaders();
    EXPECT_EQ(Lines("lost"), (std::vector<std::string>{"lost B", "lost A"}));
    EXPECT_TRUE(m_spRenderer->GetD3DShaders().IsEmpty());
    for (LoggingShader* pkShader : {spA.Get(), spB.Get()})
    {
        EXPECT_FALSE(pkShader->IsInitialized());
        EXPECT_EQ(pkShader->GetRenderer(), nullptr);
        EXPECT_EQ(pkShader->GetD3DDevice(), nullptr);
    }
    EXPECT_EQ(m_spRenderer->GetD3DDevice()->GetRefCount(), uiDeviceRefs - 2);

    // Releasing skips the loss; teardown purges what is still listed.
    ASSERT_TRUE(spA->Initialize(m_spRenderer));
    m_spRenderer->RegisterD3DShader(spA);
    m_spRenderer->RegisterD3DShader(spB);
    Log().Clear();
    // Takes A off the list and clears its device without calling HandleDeviceLost, unlike the
    // purge.
    m_spRenderer->ReleaseD3DShader(spA);
    EXPECT_TRUE(Lines("lost").empty());
    EXPECT_EQ(spA->GetD3DDevice(), nullptr);
    EXPECT_EQ(m_spRenderer->GetD3DShaders().GetHead(), spB.Get());
    EXPECT_EQ(m_spRenderer->GetD3DShaders().GetSize(), 1u);
    // Lets go of the renderer while B is still listed; its teardown has to purge B and must not
    // reach A, which was released.
    m_spRenderer = nullptr;
    EXPECT_EQ(Lines("lost"), std::vector<std::string>{"lost B"});
}

TEST_F(NiDX9RendererResetTest, RecreateGivesUpTheDynamicBuffersBeforeAnyNotice)
{
    ASSERT_NE(Make(), nullptr);
    m_spRenderer->AddResetNotificationFunc(&ResetNotice, this);
    m_bBeforeResult = false;
    auto* pkGroup = static_cast<NiDX9DynamicBufferGroup*>(m_spRenderer->GetDynamicGroup());
    ASSERT_NE(pkGroup, nullptr);
    NiDX9GeometryBufferData* pkRecord = pkGroup->AttachNewRecord(NiDX9GeometryBufferData::KIND_TRIANGLES, 0);
    pkRecord->m_uiFVF = GpuFVF::XYZ;
    pkRecord->m_uiVertexCount = 4;
    pkRecord->ResizeStreams(1);
    // XYZ is three floats, so a vertex takes 12 bytes and the chunk for 4 vertices 48. Format,
    // count and stride are set before AllocateStreamChunk, which needs them to size the chunk.
    pkRecord->m_puiStrides[0] = 12;
    ASSERT_TRUE(pkRecord->AllocateStreamChunk(0));
    // The key is taken before the reset, so the same entry can be looked up afterwards.
    const uint32_t uiKey = pkRecord->GetFormatKey(0);
    ASSERT_NE(pkGroup->GetBuffer(uiKey), nullptr);
    EXPECT_FALSE(m_spRenderer->Recreate());
    // The buffer is gone although the notice refused the reset, so it was given up before any
    // notice ran.
    EXPECT_EQ(pkGroup->GetBuffer(uiKey), nullptr);
    // The record came from the group and goes back to it while the renderer that owns the group is
    // still alive.
    pkGroup->DetachRecord(pkRecord);
}
}
