/*
 * Checks how a texture format is picked from a table of device format slots, given the source's
 * kind and the pixel and alpha preferences. A local table fills the slots and leaves chosen ones
 * empty, so each row shows either the first choice or what the search falls back to. The same
 * table serves the search that starts from preferences alone, and a last test covers the bit
 * counts and names of formats.
 */
#include "engine/renderer/NiDX9PixelFormat.h"

#include <gtest/gtest.h>

#include "platform/gpu/GpuTypes.h"

namespace
{
// Kinds of the slots' layouts (6 and 7 are never filled).
const uint32_t kSlotKinds[NI_TEXTURE_FORMAT_SLOTS] = {0, 0, 0, 1, 1, 1, 0, 0, 4, 5, 6, 8, 9, 9};

// The slot pointers in kTable point into akLayouts of the same object, so a Table has to be used
// where it was built. A copy would still point into the original.
struct Table
{
    NiDX9TextureLayout akLayouts[NI_TEXTURE_FORMAT_SLOTS];
    NiDX9TextureFormatTable kTable;

    // Every slot but 6 and 7, less the ones named.
    explicit Table(std::initializer_list<uint32_t> kMissing = {})
    {
        for (uint32_t i = 0; i < NI_TEXTURE_FORMAT_SLOTS; i++)
        {
            akLayouts[i] = {kSlotKinds[i], 0, NiTextureFormatSlots[i]};
            kTable.m_apSlots[i] = (i == 6 || i == 7) ? nullptr : &akLayouts[i];
        }
        for (uint32_t uiSlot : kMissing)
            kTable.m_apSlots[uiSlot] = nullptr;
    }
};

// Turns a null layout into 0, which lets the rows below write 0 for "no format found".
uint32_t FormatOf(const NiDX9TextureLayout* pLayout) { return pLayout ? pLayout->m_eD3DFormat : 0; }

// Ignores the source and refuses targets of kinds 4 to 6, which in kSlotKinds are slots 8, 9 and
// 10, the DXT formats.
bool RefuseCompressed(void*, const NiDX9TextureLayout&, const NiDX9TextureLayout& kTo)
{
    return kTo.m_uiKind < 4 || kTo.m_uiKind > 6;
}

TEST(NiDX9PixelFormat, ChooseTextureFormatFollowsTheSourceKindAndPreferences)
{
    struct Case
    {
        uint32_t uiKind, uiPixel, uiAlpha;
        std::initializer_list<uint32_t> kMissing;
        uint32_t uiExpected;
    };
    // Columns are source kind, pixel preference, alpha preference, emptied slots and expected
    // format. The first two rows form a pair: the choice is A4R4G4B4 in slot 4, and with slot 4
    // emptied the search moves on to A8R8G8B8.
    const Case akCases[] = {
        {6, 1, 2, {}, GpuFmt::A4R4G4B4},
        {6, 1, 2, {4}, GpuFmt::A8R8G8B8},
        {6, 6, 2, {}, GpuFmt::DXT5},
        {0, 6, 0, {2}, GpuFmt::A8R8G8B8},
        {0, 6, 0, {}, GpuFmt::X8R8G8B8},
        {0, 1, 0, {}, GpuFmt::R5G6B5},
        {2, 3, 0, {}, GpuFmt::DXT1},
        {0, 2, 0, {0, 1, 2, 5, 3}, GpuFmt::A4R4G4B4},
        {1, 3, 1, {}, GpuFmt::DXT1},
        {1, 3, 2, {}, GpuFmt::DXT3},
        {3, 3, 2, {9, 10}, GpuFmt::DXT1},
        {1, 1, 1, {}, GpuFmt::A1R5G5B5},
        {1, 1, 2, {3, 4, 5}, 0},
        {1, 2, 1, {}, GpuFmt::A8R8G8B8},
        {1, 2, 1, {5}, GpuFmt::A1R5G5B5},
        {1, 2, 2, {5}, GpuFmt::A4R4G4B4},
        {4, 6, 1, {}, GpuFmt::DXT1},
        {4, 2, 1, {}, GpuFmt::A8R8G8B8},
        {5, 1, 0, {}, GpuFmt::A4R4G4B4},
        {8, 6, 0, {}, GpuFmt::V8U8},
        {9, 6, 0, {}, GpuFmt::L6V5U5},
        {9, 6, 0, {12}, GpuFmt::X8L8V8U8},
        {1, 4, 0, {}, GpuFmt::X8L8V8U8},
        {0, 4, 0, {11}, GpuFmt::X8L8V8U8},
        {7, 6, 0, {}, 0},
    };
    for (const Case& kCase : akCases)
    {
        Table kTable(kCase.kMissing);
        NiDX9TextureLayout kSource{kCase.uiKind, 0, 0};
        EXPECT_EQ(FormatOf(ChooseTextureFormat(kTable.kTable, kSource, {kCase.uiPixel, kCase.uiAlpha})),
                  kCase.uiExpected)
            << "kind " << kCase.uiKind << ", layout " << kCase.uiPixel << ", alpha " << kCase.uiAlpha;
    }
}

TEST(NiDX9PixelFormat, ChooseTextureFormatSkipsSlotsTheConverterRefuses)
{
    Table kTable;
    NiDX9TextureLayout kOneBit{1, 0, 0};
    // The same source and preferences give DXT1 in the table above. With the compressed slots
    // refused, the search goes on to A8R8G8B8.
    EXPECT_EQ(FormatOf(ChooseTextureFormat(kTable.kTable, kOneBit, {3, 1}, RefuseCompressed, nullptr)),
              uint32_t(GpuFmt::A8R8G8B8));
    // Only the second field differs from a source that gets X8R8G8B8 above, and that alone rules
    // out every slot.
    NiDX9TextureLayout kUnusual{0, 1, 0};
    EXPECT_EQ(ChooseTextureFormat(kTable.kTable, kUnusual, {6, 0}), nullptr);
}

TEST(NiDX9PixelFormat, FindClosestTextureFormatNeverDropsAskedForAlpha)
{
    struct Case
    {
        uint32_t uiPixel, uiAlpha;
        std::initializer_list<uint32_t> kMissing;
        uint32_t uiExpected;
    };
    // Asking for alpha 2 with slots 4 and 5 emptied gives 0, although R5G6B5 is still in the
    // table. Without an alpha request, a row that loses slots 2 and 5 does settle for R5G6B5.
    const Case akCases[] = {
        {1, 2, {}, GpuFmt::A4R4G4B4},   {1, 2, {4}, GpuFmt::A8R8G8B8}, {1, 2, {4, 5}, 0},
        {1, 0, {}, GpuFmt::R5G6B5},     {1, 1, {3}, GpuFmt::A4R4G4B4}, {3, 2, {}, GpuFmt::DXT3},
        {3, 0, {}, GpuFmt::DXT1},       {3, 2, {9}, GpuFmt::A4R4G4B4}, {0, 0, {}, GpuFmt::DXT1},
        {0, 2, {}, GpuFmt::DXT3},       {6, 0, {}, GpuFmt::X8R8G8B8},  {2, 1, {}, GpuFmt::A8R8G8B8},
        {2, 2, {5}, GpuFmt::A4R4G4B4},  {2, 0, {2, 5}, GpuFmt::R5G6B5}, {5, 0, {}, 0},
        {2, 3, {}, 0},                  {0, 3, {}, 0},
    };
    for (const Case& kCase : akCases)
    {
        Table kTable(kCase.kMissing);
        EXPECT_EQ(FormatOf(FindClosestTextureFormat({kCase.uiPixel, kCase.uiAlpha}, kTable.kTable)), kCase.uiExpected)
            << "layout " << kCase.uiPixel << ", alpha " << kCase.uiAlpha;
    }
}

TEST(NiDX9PixelFormat, FormatBitsOfBlockAndFloatFormats)
{
    // Zero marks a known format without a per-pixel size here, while -1 marks a number that is not
    // known at all.
    EXPECT_EQ(D3DFormatBits(GpuFmt::DXT1), 0);
    EXPECT_EQ(D3DFormatBits(GpuFmt::A32B32G32R32F), 128);
    EXPECT_EQ(D3DFormatBits(0xDEAD), -1);
    EXPECT_STREQ(D3DFormatName(GpuFmt::D24S8), "D3DFMT_D24S8");
    EXPECT_STREQ(D3DFormatName(GpuFmt::DF16), "ATI DF16");
}
}
