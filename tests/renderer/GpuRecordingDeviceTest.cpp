/*
 * Checks a graphics device that keeps a text log of its calls and answers from a script instead of
 * from hardware. The fixture scripts one adapter, creates a system and a device on it and empties
 * the log, so that a test sees only the lines its own calls add. Tests then drive the device
 * through its interface and compare results, log lines and reference counts; some first script a
 * failure or a lost state. A test must release the references it takes, because the fixture ends
 * with a leak check. The format table at the end needs no device.
 */
#include "platform/gpu/GpuRecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gpu/GpuFormatInfo.h"
#include "platform/gpu/GpuRecordingSystem.h"

namespace
{
using Lines = std::vector<std::string>;

class RecordingDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The script is what the expected answers in the tests rest on, so a change here changes
        // them too. Only HAL caps are filled in, which is why a REF device is expected to be
        // unavailable.
        GpuAdapterScript kAdapter;
        kAdapter.kDesktopMode = GpuDisplayMode{1024, 768, 60, GpuFmt::X8R8G8B8};
        kAdapter.kHalCaps.DeviceType = GpuDevType::HAL;
        kAdapter.kHalCaps.MaxTextureBlendStages = 4;
        // GPU_ANY matches every value of its field, so a query for HAL and SURFACE finds this
        // entry. The adapter format is fixed: the same query with R5G6B5 finds nothing and is
        // refused.
        kAdapter.kFormats.push_back({GPU_ANY, GpuFmt::X8R8G8B8, GpuUsage::DEPTHSTENCIL, GPU_ANY, GpuFmt::D24S8});
        // The 1 restricts the entry to windowed mode: a windowed query for two samples gets 5
        // quality levels, the full-screen one is refused.
        kAdapter.kMultisamples.push_back({GpuDevType::HAL, GpuFmt::X8R8G8B8, 1, 0x2, 5});
        m_pSystem = new GpuRecordingSystem;
        m_pSystem->AddAdapter(kAdapter);
        GpuPresentParams kParams;
        kParams.Windowed = true;
        kParams.EnableAutoDepthStencil = true;
        kParams.AutoDepthStencilFormat = GpuFmt::D24S8;
        ASSERT_EQ(m_pSystem->CreateDevice(0, GpuDevType::HAL, nullptr, GpuCreate::HARDWARE_VERTEXPROCESSING, &kParams,
                                          &m_pDevice),
                  GpuErr::OK);
        m_pLog = &m_pSystem->GetLog();
        // Drops the lines logged during creation. Tests that look at the first line or compare the
        // whole log depend on starting from an empty one.
        m_pLog->Clear();
    }
    void TearDown() override
    {
        // The device is released before the system that made it. The resource count is static, so
        // it can still be read after both are gone, and it shows a Release forgotten by a test as
        // well as a binding the device failed to drop.
        m_pDevice->Release();
        m_pSystem->Release();
        EXPECT_EQ(GpuRecordingDevice::LiveResourceCount(), 0u);
    }

    GpuRecordingSystem* m_pSystem = nullptr;
    GpuDevice* m_pDevice = nullptr;
    // Points into the system, so it must not be used once the system has been released.
    GpuRecordingLog* m_pLog = nullptr;
};

TEST_F(RecordingDeviceTest, CreationTakesTheWindowSizeAndScriptedCaps)
{
    GpuSurface* pBack = nullptr;
    ASSERT_EQ(m_pDevice->GetRenderTarget(0, &pBack), GpuErr::OK);
    GpuSurfaceDesc kDesc;
    pBack->GetDesc(&kDesc);
    // SetUp asks for no size and passes no window, and the scripted desktop is 1024 by 768, so 800
    // by 600 does not come from the desktop mode.
    EXPECT_EQ(kDesc.Width, 800u);
    EXPECT_EQ(kDesc.Height, 600u);
    EXPECT_EQ(kDesc.Format, uint32_t(GpuFmt::X8R8G8B8));
    pBack->Release();
    GpuCaps kCaps;
    m_pDevice->GetDeviceCaps(&kCaps);
    EXPECT_EQ(kCaps.MaxTextureBlendStages, 4u);
    GpuDevice* pRef = nullptr;
    GpuPresentParams kParams;
    EXPECT_EQ(m_pSystem->CreateDevice(0, GpuDevType::REF, nullptr, 0, &kParams, &pRef), GpuErr::NOTAVAILABLE);
    EXPECT_EQ(pRef, nullptr);
}

TEST_F(RecordingDeviceTest, ChecksAnswerFromTheScript)
{
    EXPECT_EQ(m_pSystem->CheckDeviceFormat(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, GpuUsage::DEPTHSTENCIL,
                                           GpuRType::SURFACE, GpuFmt::D24S8),
              GpuErr::OK);
    EXPECT_EQ(m_pSystem->CheckDeviceFormat(0, GpuDevType::HAL, GpuFmt::R5G6B5, GpuUsage::DEPTHSTENCIL,
                                           GpuRType::SURFACE, GpuFmt::D24S8),
              GpuErr::NOTAVAILABLE);
    // Starts at a value that neither answer uses, so that the 5 must have been written by the
    // call. The refused query then has to overwrite that 5 with 0.
    uint32_t uiQualities = 99;
    EXPECT_EQ(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true, 2, &uiQualities),
              GpuErr::OK);
    EXPECT_EQ(uiQualities, 5u);
    EXPECT_EQ(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, false, 2, &uiQualities),
              GpuErr::NOTAVAILABLE);
    EXPECT_EQ(uiQualities, 0u);
    // Only adapter 0 exists. A bad adapter index is an invalid call, unlike a valid question whose
    // answer is no, which gives NOTAVAILABLE.
    EXPECT_EQ(m_pSystem->CheckDeviceFormat(3, GpuDevType::HAL, 0, 0, 0, 0), GpuErr::INVALIDCALL);
    // Arguments are logged as plain numbers in call order: adapter 0, HAL 1, X8R8G8B8 22,
    // DEPTHSTENCIL 2, SURFACE 1, D24S8 75.
    EXPECT_EQ(m_pLog->GetLines().front(), "CheckDeviceFormat(0, 1, 22, 2, 1, 75)");
}

TEST_F(RecordingDeviceTest, LockedTexturesAndBuffersKeepWhatWasWritten)
{
    GpuTexture* pTexture = nullptr;
    // A level count of 0 asks for the full chain: 8x4, 4x2, 2x1 and 1x1, hence four levels. Level
    // 1 is 4 texels wide at 4 bytes each, which gives the pitch of 16.
    ASSERT_EQ(m_pDevice->CreateTexture(8, 4, 0, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pTexture), GpuErr::OK);
    EXPECT_EQ(pTexture->GetLevelCount(), 4u);
    GpuLockedRect kLocked;
    ASSERT_EQ(pTexture->LockRect(1, &kLocked, nullptr, 0), GpuErr::OK);
    EXPECT_EQ(kLocked.Pitch, 16);
    // A level can be locked only once at a time. The refused call must also leave kLocked as it
    // was, because the memset below writes through it.
    EXPECT_EQ(pTexture->LockRect(1, &kLocked, nullptr, 0), GpuErr::INVALIDCALL);
    memset(kLocked.pBits, 0xAB, 16 * 2);
    pTexture->UnlockRect(1);
    // The numbers are edges, not sizes: left 1, top 1, right 2, bottom 2 is the single texel in
    // column 1 of row 1. Read as a width and height of 2 it would leave the two-row level.
    GpuRect kRect{1, 1, 2, 2};
    ASSERT_EQ(pTexture->LockRect(1, &kLocked, &kRect, GpuLock::READONLY), GpuErr::OK);
    EXPECT_EQ(*static_cast<uint32_t*>(kLocked.pBits), 0xABABABABu);
    pTexture->UnlockRect(1);
    // The right edge of 5 lies past the level's width of 4, though it would fit the 8 texels of
    // level 0: bounds are those of the locked level.
    GpuRect kOutside{0, 0, 5, 1};
    EXPECT_EQ(pTexture->LockRect(1, &kLocked, &kOutside, 0), GpuErr::INVALIDCALL);

    GpuTexture* pDxt = nullptr;
    m_pDevice->CreateTexture(8, 8, 1, 0, GpuFmt::DXT1, GpuPool::MANAGED, &pDxt);
    ASSERT_EQ(pDxt->LockRect(0, &kLocked, nullptr, 0), GpuErr::OK);
    EXPECT_EQ(kLocked.Pitch, 16);   // two 8-byte blocks per row of blocks
    pDxt->UnlockRect(0);

    GpuBuffer* pBuffer = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(64, GpuUsage::WRITEONLY, GpuFVF::XYZ, GpuPool::MANAGED, &pBuffer),
              GpuErr::OK);
    void* pData = nullptr;
    // 60 + 8 is 68, past the 64 bytes. The refusal must not leave the buffer locked, or the next
    // Lock would fail.
    EXPECT_EQ(pBuffer->Lock(60, 8, &pData, 0), GpuErr::INVALIDCALL);
    ASSERT_EQ(pBuffer->Lock(16, 4, &pData, GpuLock::DISCARD), GpuErr::OK);
    *static_cast<uint32_t*>(pData) = 0x12345678;
    pBuffer->Unlock();
    // Offset 0 with size 0 locks the whole buffer. The value written at byte 16 is then element 4
    // of the 32-bit view.
    ASSERT_EQ(pBuffer->Lock(0, 0, &pData, 0), GpuErr::OK);
    EXPECT_EQ(static_cast<uint32_t*>(pData)[4], 0x12345678u);
    pBuffer->Unlock();
    pBuffer->Release();
    pDxt->Release();
    pTexture->Release();
}

TEST_F(RecordingDeviceTest, ANamedCallFailsAsScriptedAndThenSucceeds)
{
    // Without a count the failure is used up by one call, so the second CreateTexture succeeds.
    m_pLog->FailCall("CreateTexture", GpuErr::OUTOFVIDEOMEMORY);
    GpuTexture* pTexture = nullptr;
    EXPECT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, GpuFmt::A8R8G8B8, GpuPool::DEFAULT, &pTexture),
              GpuErr::OUTOFVIDEOMEMORY);
    EXPECT_EQ(pTexture, nullptr);
    EXPECT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, GpuFmt::A8R8G8B8, GpuPool::DEFAULT, &pTexture), GpuErr::OK);
    pTexture->Release();
    // A count of 0 makes the failure last until ClearFailures.
    m_pLog->FailCall("BeginScene", GpuErr::INVALIDCALL, 0);
    EXPECT_EQ(m_pDevice->BeginScene(), GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pDevice->BeginScene(), GpuErr::INVALIDCALL);
    m_pLog->ClearFailures();
    EXPECT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
    // Refused calls are logged too: two failures and one success make three lines.
    EXPECT_EQ(m_pLog->LinesStartingWith("BeginScene").size(), 3u);
}

TEST_F(RecordingDeviceTest, LostAndNotResetDevicesRefuseUntilReset)
{
    // The cooperative level is set through the concrete class. The cast is unchecked and relies on
    // the recording system having created the device.
    auto& kDevice = static_cast<GpuRecordingDevice&>(*m_pDevice);
    GpuPresentParams kParams = kDevice.GetPresentParams();
    kDevice.SetCooperativeLevel(GpuErr::DEVICELOST);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), GpuErr::DEVICELOST);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr), GpuErr::DEVICELOST);
    // A lost device cannot be reset yet. Only after the state moves on to DEVICENOTRESET does
    // Reset get a chance to succeed.
    EXPECT_EQ(m_pDevice->Reset(&kParams), GpuErr::DEVICELOST);
    kDevice.SetCooperativeLevel(GpuErr::DEVICENOTRESET);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), GpuErr::DEVICENOTRESET);
    // A reset that fails must leave the device waiting for another one, not mark it usable.
    m_pLog->FailCall("Reset", GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pDevice->Reset(&kParams), GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), GpuErr::DEVICENOTRESET);
    // Gives the reset something to forget: if the state survived, it would read 0 below instead of
    // the value of an unset state.
    m_pDevice->SetRenderState(GpuRS::LIGHTING, 0);
    kParams.BackBufferWidth = 320;
    EXPECT_EQ(m_pDevice->Reset(&kParams), GpuErr::OK);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), GpuErr::OK);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr), GpuErr::OK);
    // A reset forgets every state and makes new default surfaces.
    EXPECT_EQ(kDevice.GetRenderStateValue(GpuRS::LIGHTING), 0x7FFFFFFFu);
    GpuSurface* pBack = nullptr;
    m_pDevice->GetBackBuffer(0, 0, &pBack);
    GpuSurfaceDesc kDesc;
    pBack->GetDesc(&kDesc);
    EXPECT_EQ(kDesc.Width, 320u);
    pBack->Release();
}

TEST_F(RecordingDeviceTest, ResetIsRefusedWhileDefaultPoolObjectsOrHeldDeviceSurfacesLive)
{
    auto& kDevice = static_cast<GpuRecordingDevice&>(*m_pDevice);
    GpuPresentParams kParams = kDevice.GetPresentParams();
    GpuTexture* pManaged = nullptr;
    GpuTexture* pTarget = nullptr;
    GpuSurface* pDepth = nullptr;
    m_pDevice->CreateTexture(4, 4, 1, GpuUsage::RENDERTARGET, GpuFmt::A8R8G8B8, GpuPool::DEFAULT, &pTarget);
    m_pDevice->CreateTexture(4, 4, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pManaged);
    m_pDevice->CreateDepthStencilSurface(4, 4, GpuFmt::D16, 0, 0, true, &pDepth);
    // The render target and the depth surface count, the managed texture and the device's own
    // surfaces do not.
    EXPECT_EQ(kDevice.LiveDefaultPoolResources(), 2u);
    EXPECT_EQ(m_pDevice->Reset(&kParams), GpuErr::INVALIDCALL);
    // The refused reset itself moves a working device to DEVICENOTRESET, so a later successful
    // reset is needed to use it again.
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), GpuErr::DEVICENOTRESET);
    pTarget->Release();
    pDepth->Release();
    // An outside reference to one of the device's own surfaces blocks a reset as well, even with
    // no default-pool object of the test left.
    GpuSurface* pBack = nullptr;
    m_pDevice->GetBackBuffer(0, 0, &pBack);
    EXPECT_EQ(m_pDevice->Reset(&kParams), GpuErr::INVALIDCALL);
    pBack->Release();
    // Managed objects survive a reset.
    EXPECT_EQ(m_pDevice->Reset(&kParams), GpuErr::OK);
    pManaged->Release();
}

TEST_F(RecordingDeviceTest, BoundObjectsAreHeldUntilReplacedOrTheDeviceGoes)
{
    GpuTexture* pTexture = nullptr;
    m_pDevice->CreateTexture(4, 4, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pTexture);
    GpuVertexShader* pShader = nullptr;
    m_pDevice->CreateVertexShader("code", 4, &pShader);
    m_pDevice->SetTexture(2, pTexture);
    m_pDevice->SetVertexShader(pShader);
    // One reference is the test's, the other is the binding's. Unbinding takes the count back to
    // 1.
    EXPECT_EQ(pTexture->GetRefCount(), 2u);
    m_pDevice->SetTexture(2, nullptr);
    EXPECT_EQ(pTexture->GetRefCount(), 1u);
    // Binds the texture again so that the device holds the last reference after the Release below.
    // Without it GetLabel would be called on a freed object.
    m_pDevice->SetTexture(1, pTexture);
    pTexture->Release();
    pShader->Release();
    // Compares the whole log, so it also shows that GetRefCount and Release add no lines.
    EXPECT_EQ(m_pLog->GetLines(), (Lines{"CreateTexture(4, 4, 1, 0x0, 21, 1)", "CreateVertexShader(4)",
                                         std::string("SetTexture(2, ") + pTexture->GetLabel() + ")",
                                         std::string("SetVertexShader(") + pShader->GetLabel() + ")",
                                         "SetTexture(2, null)",
                                         std::string("SetTexture(1, ") + pTexture->GetLabel() + ")"}));
    // Both are still bound and alive; TearDown checks that the device frees them.
    EXPECT_GT(GpuRecordingDevice::LiveResourceCount(), 0u);
}

TEST_F(RecordingDeviceTest, WithRecordingOffCallsAreCountedOnly)
{
    m_pLog->SetRecording(false);
    uint64_t uiBefore = m_pLog->GetCallCount();
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 1);
    m_pDevice->SetSamplerState(0, GpuSamp::MINFILTER, 2);
    EXPECT_EQ(m_pLog->GetCallCount(), uiBefore + 2);
    EXPECT_TRUE(m_pLog->GetLines().empty());
}

TEST_F(RecordingDeviceTest, ClipPlanesAreRecordedAndReadBackWithinTheSix)
{
    const float afPlane[4] = {0.5f, -1.0f, 0.0f, 2.0f};
    EXPECT_EQ(m_pDevice->SetClipPlane(2, afPlane), GpuErr::OK);
    // Floats are logged in their shortest form, separated by spaces. The four values are exact in
    // binary, so the read-back can be compared for equality.
    EXPECT_EQ(m_pLog->LinesStartingWith("SetClipPlane"), (std::vector<std::string>{"SetClipPlane(2, 0.5 -1 0 2)"}));
    float afBack[4] = {};
    ASSERT_EQ(m_pDevice->GetClipPlane(2, afBack), GpuErr::OK);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(afBack[i], afPlane[i]);
    EXPECT_EQ(m_pDevice->SetClipPlane(6, afPlane), GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pDevice->GetClipPlane(6, afBack), GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pDevice->SetClipPlane(0, nullptr), GpuErr::INVALIDCALL);
}

TEST_F(RecordingDeviceTest, BufferLocksBeyondTheBufferAreRefused)
{
    struct Range
    {
        uint32_t uiOffset, uiSize;
        GpuResult hr;
    };
    // The end of the buffer is a valid offset for size 0, but 101 is not. The last two rows wrap
    // in 32 bits: 50 + 0xFFFFFFF0 gives 34 and 0xFFFFFFF0 + 0x20 gives 16, both below 100, so a
    // check on the plain sum would let them through.
    const Range akRanges[] = {
        {0, 0, GpuErr::OK},           {0, 100, GpuErr::OK},          {99, 1, GpuErr::OK},
        {100, 0, GpuErr::OK},         {100, 1, GpuErr::INVALIDCALL}, {0, 101, GpuErr::INVALIDCALL},
        {101, 0, GpuErr::INVALIDCALL}, {50, 0xFFFFFFF0u, GpuErr::INVALIDCALL},
        {0xFFFFFFF0u, 0x20, GpuErr::INVALIDCALL},
    };
    GpuBuffer* pBuffer = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(100, 0, 0, GpuPool::MANAGED, &pBuffer), GpuErr::OK);
    for (const Range& kRange : akRanges)
    {
        void* pData = nullptr;
        EXPECT_EQ(pBuffer->Lock(kRange.uiOffset, kRange.uiSize, &pData, 0), kRange.hr)
            << kRange.uiOffset << " + " << kRange.uiSize;
        // Unlock tells whether a lock was really held, so a refused Lock that still marked the
        // buffer as locked would show up here.
        if (kRange.hr == GpuErr::OK)
            EXPECT_EQ(pBuffer->Unlock(), GpuErr::OK);
        else
            EXPECT_EQ(pBuffer->Unlock(), GpuErr::INVALIDCALL);   // nothing was locked
    }
    pBuffer->Release();
}

TEST(GpuFormatInfo, NamesAndBitsOfFormats)
{
    struct Case
    {
        uint32_t uiFormat;
        const char* pcName;
        int32_t iBits;
    };
    // 0 bits marks a known format without a whole-pixel size in this table, such as the
    // block-compressed ones; -1 is for a number that is no known format. UNKNOWN itself is known
    // and gives 0.
    const Case akCases[] = {
        {GpuFmt::R8G8B8, "D3DFMT_R8G8B8", 24},           {GpuFmt::A8R8G8B8, "D3DFMT_A8R8G8B8", 32},
        {GpuFmt::A4L4, "D3DFMT_A4L4", 8},                {GpuFmt::D15S1, "D3DFMT_D15S1", 16},
        {GpuFmt::DXT1, "D3DFMT_DXT1", 0},                {GpuFmt::DXT5, "D3DFMT_DXT5", 0},
        {GpuFmt::A32B32G32R32F, "D3DFMT_A32B32G32R32F", 128}, {GpuFmt::CxV8U8, "D3DFMT_CxV8U8", 16},
        {GpuFmt::MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8", 0}, {GpuFmt::VERTEXDATA, "D3DFMT_VERTEXDATA", 0},
        {GpuFmt::INDEX16, "D3DFMT_INDEX16", 16},         {GpuFmt::INDEX32, "D3DFMT_INDEX32", 32},
        {GpuFmt::DF16, "ATI DF16", 16},                  {GpuFmt::DF24, "ATI DF24", 24},
        {GpuFmt::YUY2, "D3DFMT_YUY2", 0},                {GpuFmt::G32R32F, "D3DFMT_G32R32F", 64},
        {GpuFmt::UNKNOWN, "D3DFMT_UNKNOWN", 0},          {12345, "UNKNOWN", -1},
    };
    for (const Case& kCase : akCases)
    {
        EXPECT_STREQ(GpuFormatName(kCase.uiFormat), kCase.pcName);
        EXPECT_EQ(GpuFormatBits(kCase.uiFormat), kCase.iBits) << kCase.pcName;
    }
}
}
