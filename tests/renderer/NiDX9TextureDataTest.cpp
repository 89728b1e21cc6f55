/*
 * Checks how renderer texture data describes a device texture. A table pins the pixel layout given
 * for each device format; further tests read size, levels and format back from texture objects,
 * and the last deletes renderer data through the scene textures that own it. Two-dimensional and
 * cube textures come from the recording device, while small fakes supply the kinds and failures it
 * does not produce. Live counts of data objects and device resources show whether references
 * balance.
 */
#include "engine/renderer/NiDX9TextureData.h"

#include <gtest/gtest.h>

#include "engine/renderer/NiDX9PixelFormat.h"
#include "engine/scene/NiSourceTexture.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuResource.h"
#include "platform/gpu/GpuTypes.h"
#include "tests/renderer/RecordingDeviceHost.h"

namespace
{
// Renderer data holding one device texture (held).
class TestDX9Data : public NiDX9TextureData
{
public:
    // Null is allowed for both arguments. A given device texture gets a reference of its own, so
    // the caller may release its pointer straight after construction; the destructor gives that
    // reference back.
    TestDX9Data(NiTexture* pkTexture, GpuBaseTexture* pkD3D) : NiDX9TextureData(pkTexture, nullptr), m_pkD3D(pkD3D)
    {
        if (m_pkD3D)
            m_pkD3D->AddRef();
        ms_iLive++;
    }
    ~TestDX9Data() override
    {
        if (m_pkD3D)
            m_pkD3D->Release();
        ms_iLive--;
    }
    bool HasD3DTexture() const override { return m_pkD3D != nullptr; }
    GpuBaseTexture* GetD3DTexture() const override { return m_pkD3D; }
    // Sets the source size directly in the inherited fields, so a test can make it differ from the
    // device texture's size.
    void SetSourceSize(uint32_t uiWidth, uint32_t uiHeight)
    {
        m_uiSourceWidth = uiWidth;
        m_uiSourceHeight = uiHeight;
    }

    GpuBaseTexture* m_pkD3D;
    // Shared by all tests in the program, so compare it with a count taken earlier rather than
    // with zero.
    static inline int ms_iLive = 0;
};

// A volume texture, a texture whose description fails and a resource of
// another type: what the recording device does not make.
class FakeVolume : public GpuVolumeTexture
{
public:
    uint32_t GetType() const override { return GpuRType::VOLUMETEXTURE; }
    uint32_t GetLevelCount() override { return 4; }
    GpuResult GetLevelDesc(uint32_t, GpuVolumeDesc* pDesc) override
    {
        pDesc->Format = GpuFmt::A8R8G8B8;
        // Width, height and depth all differ, so a mix-up between them would show in the test.
        pDesc->Width = 8;
        pDesc->Height = 4;
        pDesc->Depth = 2;
        return GpuErr::OK;
    }
};

class FailingTexture : public GpuTexture
{
public:
    // Claims to be an ordinary texture, so a reader gets past the type check and fails only when
    // it asks for the level description.
    uint32_t GetType() const override { return GpuRType::TEXTURE; }
    uint32_t GetLevelCount() override { return 1; }
    GpuResult GetLevelDesc(uint32_t, GpuSurfaceDesc*) override { return GpuErr::INVALIDCALL; }
    GpuResult GetSurfaceLevel(uint32_t, GpuSurface**) override { return GpuErr::INVALIDCALL; }
    GpuResult LockRect(uint32_t, GpuLockedRect*, const GpuRect*, uint32_t) override { return GpuErr::INVALIDCALL; }
    GpuResult UnlockRect(uint32_t) override { return GpuErr::INVALIDCALL; }
};

class OtherTexture : public GpuBaseTexture
{
public:
    // Derives from the base texture but reports a surface, which is none of the texture, cube or
    // volume types.
    uint32_t GetType() const override { return GpuRType::SURFACE; }
    uint32_t GetLevelCount() override { return 2; }
};

// One format with its expected layout. The second number is compared with the layout's extra
// field: 0 where the engine has a layout, the device format itself where it has none.
struct LayoutCase
{
    uint32_t m_uiFormat;
    uint32_t m_uiKind;
    uint32_t m_uiBits;
    // Order is red, green, blue, alpha, with 0 for a channel the format lacks. R5G6B5 gives
    // 0xF800, 0x07E0 and 0x001F: five, six and five bits from the top down. For V8U8 the first two
    // hold U and V instead.
    uint32_t m_auiMask[4];
    uint32_t m_uiSecond;
};

// Kind, bits and masks of each format, from the format table.
const LayoutCase s_akLayouts[] = {
    {GpuFmt::R8G8B8, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
    {GpuFmt::A8R8G8B8, 1, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
    {GpuFmt::X8R8G8B8, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
    {GpuFmt::R5G6B5, 0, 16, {0xF800, 0x07E0, 0x001F, 0}, 0},
    {GpuFmt::X1R5G5B5, 0, 16, {0x7C00, 0x03E0, 0x001F, 0}, 0},
    {GpuFmt::A1R5G5B5, 1, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0},
    {GpuFmt::A4R4G4B4, 1, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0},
    {GpuFmt::R3G3B2, 0, 8, {0xE0, 0x1C, 0x03, 0}, 0},
    {GpuFmt::A8R3G3B2, 1, 16, {0xE0, 0x1C, 0x03, 0xFF00}, 0},
    {GpuFmt::A2B10G10R10, 1, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, 0},
    {GpuFmt::A8B8G8R8, 1, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0},
    {GpuFmt::X8B8G8R8, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0}, 0},
    {GpuFmt::A2R10G10B10, 1, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 0},
    {GpuFmt::P8, 2, 8, {0, 0, 0, 0}, 0},
    {GpuFmt::V8U8, 8, 16, {0xFF, 0xFF00, 0, 0}, 0},
    {GpuFmt::L6V5U5, 9, 16, {0x1F, 0x3E0, 0, 0xFC00}, 0},
    {GpuFmt::X8L8V8U8, 9, 32, {0xFF, 0xFF00, 0, 0xFF0000}, 0},
    {GpuFmt::DXT1, 4, 0, {0, 0, 0, 0}, 0},
    {GpuFmt::DXT3, 5, 0, {0, 0, 0, 0}, 0},
    {GpuFmt::DXT5, 6, 0, {0, 0, 0, 0}, 0},
    // Formats without an engine layout keep their number.
    {GpuFmt::A16B16G16R16, 10, 64, {0, 0, 0, 0}, GpuFmt::A16B16G16R16},
    {GpuFmt::D16, 10, 16, {0, 0, 0, 0}, GpuFmt::D16},
    {GpuFmt::D24S8, 10, 32, {0, 0, 0, 0}, GpuFmt::D24S8},
    {GpuFmt::A32B32G32R32F, 10, 128, {0, 0, 0, 0}, GpuFmt::A32B32G32R32F},
    {GpuFmt::DXT2, 10, 0, {0, 0, 0, 0}, GpuFmt::DXT2},
};
} // namespace

TEST(NiDX9TextureData, LayoutsOfDeviceFormats)
{
    for (const LayoutCase& kCase : s_akLayouts)
    {
        // Names the format in a failure message, as all rows share the same expectations.
        SCOPED_TRACE(D3DFormatName(kCase.m_uiFormat));
        const NiDX9FormatLayout kRecord = MakePixelLayoutForFormat(kCase.m_uiFormat);
        EXPECT_EQ(kRecord.m_eD3DFormat, kCase.m_uiFormat);
        // The slot is expected to be 0 for each format in the table, so it has no column there.
        EXPECT_EQ(kRecord.m_uiFormatSlot, 0u);
        EXPECT_EQ(kRecord.m_kLayout.m_eKind, kCase.m_uiKind);
        EXPECT_EQ(kRecord.m_kLayout.m_uiBitsPerPixel, kCase.m_uiBits);
        EXPECT_EQ(kRecord.m_kLayout.m_uiExtra, kCase.m_uiSecond);
        for (uint32_t c = 0; c < 4; c++)
            EXPECT_EQ(kRecord.m_kLayout.m_auiMask[c], kCase.m_auiMask[c]) << "channel " << c;
    }
}

TEST(NiDX9TextureData, NewDataStartsEmptyAndFallsBackToItsOwnSize)
{
    TestDX9Data kData(nullptr, nullptr);
    EXPECT_FALSE(kData.IsReplacement());
    EXPECT_FALSE(kData.HasD3DTexture());
    // Before anything is read, the layout is already a valid one, 8-bit palettised, while the
    // level count is 0. The layout alone therefore does not tell whether a texture has been read.
    EXPECT_EQ(kData.GetPixelLayout()->m_eKind, (uint32_t)NiPixelLayout::LAYOUT_PAL);
    EXPECT_EQ(kData.GetPixelLayout()->m_uiBitsPerPixel, 8u);
    EXPECT_EQ(kData.GetLevels(), 0u);
    EXPECT_EQ(kData.GetAsRenderedTextureData(), nullptr);
    EXPECT_EQ(kData.GetAsSourceTextureData(), nullptr);

    RecordingDeviceHost kHost(MakeTestCaps(4));
    GpuTexture* pkTexture = nullptr;
    ASSERT_EQ(kHost.Device().CreateTexture(64, 32, 3, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pkTexture), GpuErr::OK);
    // The texture is passed in and the data object keeps holding none. Releasing it right after
    // the read shows that the values checked below are stored, not fetched from the texture again.
    ASSERT_TRUE(kData.ReadFromD3DTexture(pkTexture));
    pkTexture->Release();
    EXPECT_EQ(kData.GetWidth(), 64u);
    EXPECT_EQ(kData.GetHeight(), 32u);
    // No source size has been set, so the getters fall back to the device size, 64 by 32. Once 100
    // by 50 is set below, they return that instead.
    EXPECT_EQ(kData.GetSourceWidth(), 64u);
    EXPECT_EQ(kData.GetSourceHeight(), 32u);
    EXPECT_EQ(kData.GetLevels(), 3u);
    EXPECT_EQ(kData.GetD3DFormat(), (uint32_t)GpuFmt::A8R8G8B8);
    // Reading back must agree with the format table, so both paths give the same layout for
    // A8R8G8B8.
    EXPECT_TRUE(kData.GetPixelLayout()->IsSame(MakePixelLayoutForFormat(GpuFmt::A8R8G8B8).m_kLayout));
    kData.SetSourceSize(100, 50);
    EXPECT_EQ(kData.GetSourceWidth(), 100u);
    EXPECT_EQ(kData.GetSourceHeight(), 50u);
}

TEST(NiDX9TextureData, ReadingBackCubeAndVolumeTexturesAndRefusals)
{
    RecordingDeviceHost kHost(MakeTestCaps(4));
    GpuCubeTexture* pkCube = nullptr;
    // A cube has a single edge length, here 16, which is read back as the width.
    ASSERT_EQ(kHost.Device().CreateCubeTexture(16, 1, 0, GpuFmt::DXT5, GpuPool::MANAGED, &pkCube), GpuErr::OK);
    TestDX9Data kCube(nullptr, nullptr);
    ASSERT_TRUE(kCube.ReadFromD3DTexture(pkCube));
    pkCube->Release();
    EXPECT_EQ(kCube.GetWidth(), 16u);
    EXPECT_EQ(kCube.GetLevels(), 1u);
    // The same kind that the table lists as 6 for DXT5.
    EXPECT_EQ(kCube.GetPixelLayout()->m_eKind, (uint32_t)NiPixelLayout::LAYOUT_DXT5);

    FakeVolume kVolume;
    TestDX9Data kVolumeData(nullptr, nullptr);
    ASSERT_TRUE(kVolumeData.ReadFromD3DTexture(&kVolume));
    EXPECT_EQ(kVolumeData.GetWidth(), 8u);
    // The volume's depth of 2 is not checked; only width, height, and the 4 levels are.
    EXPECT_EQ(kVolumeData.GetHeight(), 4u);
    EXPECT_EQ(kVolumeData.GetLevels(), 4u);

    // Another type is accepted without reading anything but the levels.
    OtherTexture kOther;
    TestDX9Data kOtherData(nullptr, nullptr);
    EXPECT_TRUE(kOtherData.ReadFromD3DTexture(&kOther));
    EXPECT_EQ(kOtherData.GetLevels(), 2u);
    // Size and format stay at their initial 0, so a true result does not promise a usable size.
    EXPECT_EQ(kOtherData.GetWidth(), 0u);
    EXPECT_EQ(kOtherData.GetD3DFormat(), 0u);

    FailingTexture kFailing;
    TestDX9Data kFailed(nullptr, nullptr);
    // Two separate refusals: a texture whose description cannot be read, and no texture at all.
    EXPECT_FALSE(kFailed.ReadFromD3DTexture(&kFailing));
    EXPECT_FALSE(kFailed.ReadFromD3DTexture(nullptr));

    // Palettised textures are refused on reading, although the format table above has a row for
    // P8. The casts give the braced list one element type, which the loop needs.
    for (uint32_t uiFormat : {(uint32_t)GpuFmt::P8, (uint32_t)GpuFmt::A8P8})
    {
        GpuTexture* pkPalettised = nullptr;
        ASSERT_EQ(kHost.Device().CreateTexture(8, 8, 1, 0, uiFormat, GpuPool::MANAGED, &pkPalettised), GpuErr::OK);
        TestDX9Data kData(nullptr, nullptr);
        EXPECT_FALSE(kData.ReadFromD3DTexture(pkPalettised)) << uiFormat;
        pkPalettised->Release();
    }
}

TEST(NiDX9TextureData, PurgeDeletesTheRendererDataOfEveryTexture)
{
    RecordingDeviceHost kHost(MakeTestCaps(4));
    // Taken once the device exists, so the device's own resources are part of the baseline and
    // only the texture made below can change the count.
    const uint32_t uiResources = GpuRecordingDevice::LiveResourceCount();
    GpuTexture* pkTexture = nullptr;
    ASSERT_EQ(kHost.Device().CreateTexture(4, 4, 1, 0, GpuFmt::X8R8G8B8, GpuPool::MANAGED, &pkTexture), GpuErr::OK);
    const int iLiveBefore = TestDX9Data::ms_iLive;
    NiSourceTexturePtr spA = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    NiSourceTexturePtr spB = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    // This texture gets no renderer data: the purge has to pass over it without failing.
    NiSourceTexturePtr spBare = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    spA->SetRendererData(new TestDX9Data(spA, pkTexture));
    spB->SetRendererData(new TestDX9Data(spB, pkTexture));
    // The texture had three references, one from creation and one for each data object. Two
    // remain, so only deleting both objects can free it.
    pkTexture->Release();
    EXPECT_EQ(TestDX9Data::ms_iLive, iLiveBefore + 2);

    // No list is passed in; the purge finds the textures by itself. Afterwards their pointers must
    // be null, or they would refer to deleted data.
    EXPECT_TRUE(NiDX9TextureData::PurgeAllTextureData());
    EXPECT_EQ(spA->GetRendererData(), nullptr);
    EXPECT_EQ(spB->GetRendererData(), nullptr);
    EXPECT_EQ(spBare->GetRendererData(), nullptr);
    // Null pointers alone could mean the data was merely detached; the live count returning to its
    // start proves both objects were destroyed.
    EXPECT_EQ(TestDX9Data::ms_iLive, iLiveBefore);
    // The last holder released the device texture.
    EXPECT_EQ(GpuRecordingDevice::LiveResourceCount(), uiResources);
}
