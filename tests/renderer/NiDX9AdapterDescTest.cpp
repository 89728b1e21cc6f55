/*
 * Checks how display modes, device formats, depth formats and multisample support are worked out
 * from a graphics adapter, using a scripted adapter in place of real hardware. MakeAdapter writes
 * the script, a GpuRecordingSystem serves it, and NiDX9AdapterDesc::Build turns it into the
 * descriptions that the tests query. The fixture owns one system and one built description, and a
 * test can rebuild both with other depth formats. The list of display formats is static and so
 * outlives each test, which is why it is reset before a build. The remaining tests check the rate,
 * index and list helpers without the fixture.
 */
#include "engine/renderer/NiDX9AdapterDesc.h"

#include <gtest/gtest.h>

#include "engine/renderer/NiDX9AdapterList.h"
#include "engine/renderer/NiDX9FormatDesc.h"
#include "engine/renderer/NiDX9ModeDesc.h"
#include "platform/gpu/GpuRecordingSystem.h"

namespace
{
GpuDisplayMode Mode(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRate, uint32_t uiFormat)
{
    return GpuDisplayMode{uiWidth, uiHeight, uiRate, uiFormat};
}

// A desktop of 1024x768 in X8R8G8B8. The HAL runs X8R8G8B8 and R5G6B5 (not
// X1R5G5B5), renders to A8R8G8B8, X8R8G8B8 and R5G6B5, and takes the given
// depth formats with X8R8G8B8 and R5G6B5 back buffers only. Colour formats
// multisample with types 1, 2 and 4 in both uses; D24S8 only full screen.
GpuAdapterScript MakeAdapter(std::initializer_list<uint32_t> kDepthFormats)
{
    GpuAdapterScript kAdapter;
    snprintf(kAdapter.kIdentifier.Description, sizeof(kAdapter.kIdentifier.Description), "Scripted adapter");
    kAdapter.kDesktopMode = Mode(1024, 768, 60, GpuFmt::X8R8G8B8);
    // Seven modes but five pairs of size and format: 1024x768 in X8R8G8B8 appears at 60, 75 and 85
    // Hz and counts once. The merge test relies on that total, so a mode added here changes its
    // expected count.
    kAdapter.kModes = {Mode(800, 600, 60, GpuFmt::X8R8G8B8),   Mode(1024, 768, 60, GpuFmt::X8R8G8B8),
                       Mode(1024, 768, 60, GpuFmt::R5G6B5),    Mode(1024, 768, 75, GpuFmt::X8R8G8B8),
                       Mode(1024, 768, 85, GpuFmt::X8R8G8B8),  Mode(1280, 1024, 60, GpuFmt::X8R8G8B8),
                       Mode(1024, 768, 60, GpuFmt::X1R5G5B5)};
    // A device type of 0 in the caps stands for an absent device. The adapter list test sets it
    // back to 0 to get a HAL without format descriptions.
    kAdapter.kHalCaps.DeviceType = GpuDevType::HAL;
    kAdapter.kHalCaps.MaxTextureBlendStages = 8;
    for (uint32_t uiFormat : {uint32_t(GpuFmt::X8R8G8B8), uint32_t(GpuFmt::R5G6B5)})
        kAdapter.kDeviceTypes.push_back({GpuDevType::HAL, GPU_ANY, uiFormat, GPU_ANY});
    for (uint32_t uiFormat : {uint32_t(GpuFmt::A8R8G8B8), uint32_t(GpuFmt::X8R8G8B8), uint32_t(GpuFmt::R5G6B5)})
        kAdapter.kFormats.push_back({GpuDevType::HAL, GPU_ANY, GpuUsage::RENDERTARGET, GpuRType::SURFACE, uiFormat});
    for (uint32_t uiDepth : kDepthFormats)
    {
        kAdapter.kFormats.push_back({GpuDevType::HAL, GPU_ANY, GpuUsage::DEPTHSTENCIL, GpuRType::SURFACE, uiDepth});
        // A8R8G8B8 is left out on purpose. It stays a valid render target with no depth match,
        // which is the case the depth record test needs.
        for (uint32_t uiTarget : {uint32_t(GpuFmt::X8R8G8B8), uint32_t(GpuFmt::R5G6B5)})
            kAdapter.kDepthMatches.push_back({GpuDevType::HAL, GPU_ANY, uiTarget, uiDepth});
    }
    // Type n is held in bit n - 1, so types 1, 2 and 4 give 0x1, 0x2 and 0x8, together 0xB. Type 3
    // would be 0x4 and stays clear.
    constexpr uint32_t TYPES_1_2_4 = 0x1 | 0x2 | 0x8;
    for (uint32_t uiFormat : {uint32_t(GpuFmt::A8R8G8B8), uint32_t(GpuFmt::X8R8G8B8), uint32_t(GpuFmt::R5G6B5)})
        kAdapter.kMultisamples.push_back({GpuDevType::HAL, uiFormat, GPU_ANY, TYPES_1_2_4, 4});
    // The third value limits this entry to full screen, while the colour entries take GPU_ANY
    // there. The quality count of 3 differs from the colour formats' 4, so a test can tell which
    // limit ended up in the result.
    kAdapter.kMultisamples.push_back({GpuDevType::HAL, GpuFmt::D24S8, 0, TYPES_1_2_4, 3});
    return kAdapter;
}

class AdapterDescTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing first matters because the list is shared by the whole process: formats added by
        // an earlier test would otherwise still be in it when Build runs.
        NiDX9AdapterDesc::ClearDisplayFormats();
        NiDX9AdapterDesc::AddDefaultDisplayFormats();
        Build({GpuFmt::D16, GpuFmt::D15S1, GpuFmt::D24S8, GpuFmt::D24X8});
    }
    void TearDown() override
    {
        // The description goes before the system it was built from.
        delete m_pAdapter;
        m_pSystem->Release();
    }
    // Replaces the system and the description, and may be called again inside a test. On the first
    // call both pointers are null: deleting null does nothing, and the release is guarded. A
    // second call deletes the old description, so references obtained from it, including those
    // from Desktop(), must not be used afterwards.
    void Build(std::initializer_list<uint32_t> kDepthFormats)
    {
        delete m_pAdapter;
        if (m_pSystem)
            m_pSystem->Release();
        m_pSystem = new GpuRecordingSystem;
        m_pSystem->AddAdapter(MakeAdapter(kDepthFormats));
        m_pAdapter = new NiDX9AdapterDesc;
        m_pAdapter->Build(m_pSystem, 0);
    }
    // Dereferences the lookup result directly, so the script has to keep X8R8G8B8 among the
    // formats the HAL runs. It looks the description up anew on each call and therefore stays
    // valid after a rebuild.
    const NiDX9FormatDesc& Desktop() { return *m_pAdapter->GetHALDesc().FindFormatDesc(GpuFmt::X8R8G8B8); }

    GpuRecordingSystem* m_pSystem = nullptr;
    NiDX9AdapterDesc* m_pAdapter = nullptr;
};

TEST_F(AdapterDescTest, ModesOfOneSizeAndFormatMergeTheirRefreshRates)
{
    ASSERT_EQ(m_pAdapter->GetModeCount(), 5u);
    // The rate is both input and output: the wanted rate goes in and the nearest one the mode
    // offers comes out. Here 72 is 3 away from 75 and 12 away from 60, so 75 is returned.
    uint32_t uiRate = 72;
    const NiDX9ModeDesc* pMode = m_pAdapter->FindMode(1024, 768, GpuFmt::X8R8G8B8, &uiRate);
    ASSERT_NE(pMode, nullptr);
    EXPECT_EQ(pMode->m_kRefreshRates, (std::vector<uint32_t, CQSTLAllocator<uint32_t>>{60, 75, 85}));
    EXPECT_EQ(pMode->m_iBitsPerPixel, 32);
    EXPECT_EQ(uiRate, 75u);
    // uiRate still holds 75 from the previous lookup. This mode has 60 Hz alone, so the value is
    // replaced by 60.
    const NiDX9ModeDesc* p16 = m_pAdapter->FindMode(1024, 768, GpuFmt::R5G6B5, &uiRate);
    ASSERT_NE(p16, nullptr);
    EXPECT_EQ(p16->m_iBitsPerPixel, 16);
    EXPECT_EQ(uiRate, 60u);
    EXPECT_EQ(m_pAdapter->FindMode(640, 480, GpuFmt::X8R8G8B8, &uiRate), nullptr);
    EXPECT_STREQ(m_pAdapter->GetIdentifier().Description, "Scripted adapter");
}

TEST(NiDX9ModeDesc, NearestRefreshRateTakesTheEarlierRateOnTies)
{
    struct Case
    {
        std::vector<uint32_t> kRates;
        uint32_t uiWanted, uiExpected;
    };
    // A wanted rate of 0 gives 0, as does an empty list. For 67 the distances are 7 to 60 and 8 to
    // 75, so 60 wins. For 65 both 60 and 70 are 5 away and the one listed first is taken, which is
    // why {70, 60} gives 70: position decides, not the lower value.
    const Case akCases[] = {
        {{60, 75, 85}, 72, 75}, {{60, 75, 85}, 0, 0},  {{60, 75, 85}, 67, 60}, {{60, 75, 85}, 200, 85},
        {{60, 70}, 65, 60},     {{70, 60}, 65, 70},    {{60, 75, 85}, 85, 85}, {{}, 60, 0},
    };
    for (const Case& kCase : akCases)
    {
        NiDX9ModeDesc kMode;
        // The member uses its own allocator and is a different vector type from kRates, so the
        // rates are copied through iterators instead of by assignment.
        kMode.m_kRefreshRates.assign(kCase.kRates.begin(), kCase.kRates.end());
        EXPECT_EQ(kMode.NearestRefreshRate(kCase.uiWanted), kCase.uiExpected) << "wanted " << kCase.uiWanted;
    }
}

TEST_F(AdapterDescTest, FormatDescriptionsExistForAdapterFormatsTheDeviceRuns)
{
    const NiDX9DeviceDesc& kHal = m_pAdapter->GetHALDesc();
    EXPECT_EQ(kHal.GetCaps().MaxTextureBlendStages, 8u);
    // The default list has three display formats. X1R5G5B5 has a display mode but the HAL does not
    // run it, which leaves two descriptions.
    EXPECT_EQ(kHal.GetFormatDescCount(), 2u);
    EXPECT_EQ(kHal.FindFormatDesc(GpuFmt::X1R5G5B5), nullptr);
    EXPECT_TRUE(kHal.CanRenderWindowed());
    EXPECT_TRUE(Desktop().GetWindowed());
    EXPECT_TRUE(Desktop().GetFullscreen());
    // Full screen, the bit count selects the format, and 0 means that none has that count, as with
    // 24. Windowed, the desktop's format is returned whatever is asked, so a request for 16 bits
    // still gives the 32-bit X8R8G8B8.
    EXPECT_EQ(kHal.FindDisplayFormat(32, false), DisplayFormatIndex(GpuFmt::X8R8G8B8));
    EXPECT_EQ(kHal.FindDisplayFormat(16, false), DisplayFormatIndex(GpuFmt::R5G6B5));
    EXPECT_EQ(kHal.FindDisplayFormat(24, false), 0u);
    EXPECT_EQ(kHal.FindDisplayFormat(16, true), DisplayFormatIndex(GpuFmt::X8R8G8B8));
    // The reference device has no caps: nothing is described.
    const NiDX9DeviceDesc& kRef = m_pAdapter->GetREFDesc();
    EXPECT_EQ(kRef.GetCaps().DeviceType, 0u);
    EXPECT_EQ(kRef.GetFormatDescCount(), 0u);
    EXPECT_FALSE(kRef.CanRenderWindowed());
}

TEST_F(AdapterDescTest, DepthRecordsHoldOnlyBackBuffersWithAUsableDepthFormat)
{
    EXPECT_NE(Desktop().GetDepthRecord(GpuFmt::X8R8G8B8), nullptr);
    // A8R8G8B8 renders but matches no depth format: its record is dropped.
    EXPECT_EQ(Desktop().GetDepthRecord(GpuFmt::A8R8G8B8), nullptr);
    // A4R4G4B4 is not a render target in the script, so it gets no record either.
    EXPECT_EQ(Desktop().GetDepthRecord(GpuFmt::A4R4G4B4), nullptr);
    EXPECT_TRUE(Desktop().IsDepthFormatUsable(GpuFmt::X8R8G8B8, true, GpuFmt::D16));
    EXPECT_TRUE(Desktop().IsDepthFormatUsable(GpuFmt::R5G6B5, false, GpuFmt::D24S8));
    // Three separate reasons for refusal: D32 is not offered by this adapter, A8R8G8B8 has no
    // depth record, and X8R8G8B8 is not a depth format at all.
    EXPECT_FALSE(Desktop().IsDepthFormatUsable(GpuFmt::X8R8G8B8, false, GpuFmt::D32));
    EXPECT_FALSE(Desktop().IsDepthFormatUsable(GpuFmt::A8R8G8B8, false, GpuFmt::D16));
    EXPECT_FALSE(Desktop().IsDepthFormatUsable(GpuFmt::X8R8G8B8, false, GpuFmt::X8R8G8B8));
}

TEST_F(AdapterDescTest, MultisampleSupportComesFromTheD24S8EntryOfTheChosenHalf)
{
    const NiDX9FormatDesc::DepthRecord* pRecord = Desktop().GetDepthRecord(GpuFmt::X8R8G8B8);
    ASSERT_NE(pRecord, nullptr);
    // The first index selects the half, 0 for windowed and 1 for full screen; the second is the
    // depth format's index.
    const NiDX9FormatDesc::DepthEntry& kFull = pRecord->m_akEntries[1][DepthFormatIndex(GpuFmt::D24S8)];
    EXPECT_EQ(kFull.m_usMultisampleMask, 0xBu);
    // The colour format allows 4 quality levels and D24S8 allows 3; the entry holds the smaller
    // count.
    EXPECT_EQ(kFull.m_ucQualityLevels, 3u);
    // Both masks are empty although the colour format multisamples in either use: the script gives
    // D24S8 no windowed support and D16 none at all. An entry needs support from both the colour
    // and the depth format.
    EXPECT_EQ(pRecord->m_akEntries[0][DepthFormatIndex(GpuFmt::D24S8)].m_usMultisampleMask, 0u);
    EXPECT_EQ(pRecord->m_akEntries[1][DepthFormatIndex(GpuFmt::D16)].m_usMultisampleMask, 0u);

    struct Case
    {
        bool bWindowed;
        uint32_t uiType;
        bool bExpected;
    };
    // With mask 0xB, type 4 tests 0x8 and passes, while type 3 tests 0x4 and fails. Type 16 is in
    // range but its bit is clear; 0 and 17 lie just outside the range and must be refused too.
    const Case akCases[] = {{false, 1, true},  {false, 2, true},  {false, 3, false}, {false, 4, true},
                            {false, 16, false}, {true, 2, false}, {false, 0, false}, {false, 17, false}};
    for (const Case& kCase : akCases)
        EXPECT_EQ(Desktop().SupportsMultisample(GpuFmt::X8R8G8B8, kCase.bWindowed, kCase.uiType), kCase.bExpected)
            << "type " << kCase.uiType << (kCase.bWindowed ? " windowed" : " full screen");
}

TEST_F(AdapterDescTest, DepthFormatChoiceKeepsTheLastCandidateNoFartherInBothBitCounts)
{
    struct Case
    {
        uint32_t uiStencilRequest, uiDepthBits, uiExpected;
    };
    // Usable: D15S1 (15, 1), D24S8 (24, 8), D24X8 (24, 0), D16 (16, 0).
    const Case akCases[] = {
        {1, 16, GpuFmt::D15S1}, {1, 15, GpuFmt::D15S1}, {2, 16, GpuFmt::D24S8}, {0, 24, GpuFmt::D24X8},
        {0, 16, GpuFmt::D16},   {0, 32, GpuFmt::D24X8},
        // (24, 1): D15S1 is 9 and 0 away; every 24-bit format is farther in stencil.
        {1, 24, GpuFmt::D15S1},
    };
    const NiDX9DeviceDesc& kHal = m_pAdapter->GetHALDesc();
    for (const Case& kCase : akCases)
        EXPECT_EQ(kHal.FindDepthFormat(kCase.uiStencilRequest, GpuFmt::X8R8G8B8, GpuFmt::X8R8G8B8, kCase.uiDepthBits),
                  kCase.uiExpected)
            << "request " << kCase.uiStencilRequest << ", " << kCase.uiDepthBits << " bits";
    // Neither request reaches a depth record, since the HAL does not run X1R5G5B5 and A8R8G8B8
    // matches no depth format. The answer is then 0.
    EXPECT_EQ(kHal.FindDepthFormat(1, GpuFmt::X1R5G5B5, GpuFmt::X8R8G8B8, 16), 0u);
    EXPECT_EQ(kHal.FindDepthFormat(1, GpuFmt::X8R8G8B8, GpuFmt::A8R8G8B8, 16), 0u);

    // Equal distances: the later format in list order wins.
    Build({GpuFmt::D16_LOCKABLE, GpuFmt::D16, GpuFmt::D32});
    // BestDepthFormat takes depth bits before stencil bits. For (15, 1) both 16-bit formats are 1
    // and 1 away, so D16 replaces D16_LOCKABLE. For (32, 0) D32 matches exactly, and D16, 16 bits
    // away, cannot displace it. kHal refers to the description deleted by the rebuild, so these
    // checks go through Desktop().
    EXPECT_EQ(Desktop().BestDepthFormat(GpuFmt::X8R8G8B8, 16, 0), uint32_t(GpuFmt::D16));
    EXPECT_EQ(Desktop().BestDepthFormat(GpuFmt::X8R8G8B8, 15, 1), uint32_t(GpuFmt::D16));
    EXPECT_EQ(Desktop().BestDepthFormat(GpuFmt::X8R8G8B8, 32, 0), uint32_t(GpuFmt::D32));
}

TEST(NiDX9FormatDesc, DepthAndDisplayFormatIndices)
{
    EXPECT_EQ(DepthFormatIndex(GpuFmt::D24S8), 3u);
    EXPECT_EQ(DepthFormatIndex(GpuFmt::DF24), 10u);
    EXPECT_EQ(DepthFormatIndex(GpuFmt::D16_LOCKABLE), 0u);
    // The two lookups report an unknown format differently: 11 for depth formats, where 0 is a
    // valid index, and 0 for display formats, whose valid indices start at 1.
    EXPECT_EQ(DepthFormatIndex(GpuFmt::X8R8G8B8), 11u);
    EXPECT_EQ(DisplayFormatIndex(GpuFmt::R8G8B8), 1u);
    EXPECT_EQ(DisplayFormatIndex(GpuFmt::X4R4G4B4), 11u);
    EXPECT_EQ(DisplayFormatIndex(19), 0u);
    EXPECT_EQ(DisplayFormatIndex(GpuFmt::A2B10G10R10), 0u);
    struct Case
    {
        uint32_t uiFormat, uiDepth, uiStencil;
    };
    // The last two formats are depth formats for which the bit lookup reports 0 and 0.
    const Case akCases[] = {{GpuFmt::D16_LOCKABLE, 16, 0}, {GpuFmt::D32, 32, 0},  {GpuFmt::D15S1, 15, 1},
                            {GpuFmt::D24S8, 24, 8},        {GpuFmt::D24X8, 24, 0}, {GpuFmt::D24X4S4, 24, 4},
                            {GpuFmt::D16, 16, 0},          {GpuFmt::DF16, 16, 0}, {GpuFmt::DF24, 24, 0},
                            {GpuFmt::D24FS8, 0, 0},        {GpuFmt::D32F_LOCKABLE, 0, 0}};
    for (const Case& kCase : akCases)
    {
        NiDepthStencilBits kBits = DepthStencilBits(kCase.uiFormat);
        EXPECT_EQ(kBits.m_uiDepth, kCase.uiDepth) << kCase.uiFormat;
        EXPECT_EQ(kBits.m_uiStencil, kCase.uiStencil) << kCase.uiFormat;
    }
}

TEST(NiDX9AdapterDesc, DisplayFormatsAreListedOnce)
{
    NiDX9AdapterDesc::ClearDisplayFormats();
    NiDX9AdapterDesc::AddDefaultDisplayFormats();
    // R5G6B5 is already a default, so adding it again changes nothing, while the new A2R10G10B10
    // goes to the end.
    NiDX9AdapterDesc::AddDisplayFormat(GpuFmt::R5G6B5);
    NiDX9AdapterDesc::AddDisplayFormat(GpuFmt::A2R10G10B10);
    EXPECT_EQ(NiDX9AdapterDesc::GetDisplayFormats(),
              (NiDX9AdapterDesc::DisplayFormatList{GpuFmt::X8R8G8B8, GpuFmt::R5G6B5, GpuFmt::X1R5G5B5,
                                                   GpuFmt::A2R10G10B10}));
    // Puts the shared list back to its defaults so that the extra format does not reach later
    // tests.
    NiDX9AdapterDesc::ClearDisplayFormats();
    NiDX9AdapterDesc::AddDefaultDisplayFormats();
}

TEST(NiDX9AdapterList, DescribesEveryAdapter)
{
    NiDX9AdapterDesc::ClearDisplayFormats();
    NiDX9AdapterDesc::AddDefaultDisplayFormats();
    GpuRecordingSystem* pSystem = new GpuRecordingSystem;
    pSystem->AddAdapter(MakeAdapter({GpuFmt::D24S8}));
    GpuAdapterScript kSecond = MakeAdapter({});
    // Only the caps are cleared. The device types and render targets stay in the script, so the
    // count of 0 below comes from the missing device alone.
    kSecond.kHalCaps.DeviceType = 0;
    pSystem->AddAdapter(kSecond);
    {
        NiDX9AdapterList kList;
        kList.Build(pSystem);
        ASSERT_EQ(kList.GetAdapterCount(), 2u);
        EXPECT_EQ(kList.GetAdapter(1)->GetOrdinal(), 1u);
        EXPECT_EQ(kList.GetAdapter(0)->GetHALDesc().GetFormatDescCount(), 2u);
        EXPECT_EQ(kList.GetAdapter(1)->GetHALDesc().GetFormatDescCount(), 0u);
        EXPECT_EQ(kList.GetAdapter(2), nullptr);
    }
    pSystem->Release();
}
}
