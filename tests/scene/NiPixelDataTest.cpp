/*
 * Checks pixel layouts, pixel blocks and palettes against numbers worked out by hand, then sends
 * pixel data through the scene stream. A layout packs into two words, a descriptor and a set of
 * shifts, and a pixel block takes the size of its mipmap levels from it. RecordStream feeds
 * hand-written words straight to the load functions, so a test can pick the file version and spoil
 * chosen fields. Tests on the PixelDataStream fixture run between engine startup and shutdown; the
 * plain ones do without.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/scene/NiPalette.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiPixelLayout.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
// A stream positioned over raw record bytes of a given file version.
class RecordStream : public NiSceneStream
{
public:
    RecordStream(uint32_t uiVersion, const std::vector<uint32_t>& kWords) : m_kWords(kWords)
    {
        m_uiFileVersion = uiVersion;
        // The reader is set on the member's words and not on the argument, since the tests pass
        // braced lists that end with the constructor call. The size is in bytes, four to a word.
        m_kReader.Reset(m_kWords.data(), m_kWords.size() * 4);
    }

private:
    std::vector<uint32_t> m_kWords;
};

TEST(NiPixelLayout, StandardLayoutsCarryTheirSizesAndShifts)
{
    // Descriptor: kind, bits code at 5, 6-bit sizes from bit 8; shifts 8 bits each.
    EXPECT_EQ(NiPixelLayout::RGB24.m_uiDescriptor, 0u | (3u << 5) | (8u << 8) | (8u << 14) | (8u << 20));
    // Read from the low byte up: red at bit 0, green at 8, blue at 16.
    EXPECT_EQ(NiPixelLayout::RGB24.m_uiShifts, 0x00100800u);
    EXPECT_EQ(NiPixelLayout::RGBA32.m_uiDescriptor, 1u | (4u << 5) | (8u << 8) | (8u << 14) | (8u << 20) | (8u << 26));
    EXPECT_EQ(NiPixelLayout::RGBA32.m_uiShifts, 0x18100800u);
    EXPECT_EQ(NiPixelLayout::RGB16_565.m_uiDescriptor, 0u | (2u << 5) | (5u << 8) | (6u << 14) | (5u << 20));
    // Red sits highest here: 0x0B = 11, then green at 5 and blue at 0, which fits the sizes 5, 6
    // and 5.
    EXPECT_EQ(NiPixelLayout::RGB16_565.m_uiShifts, 0x0000050Bu);
    EXPECT_EQ(NiPixelLayout::ARGB16_4444.m_uiShifts, 0x0C000408u);
    // The bits code equals the byte count from 8 to 32 bits (1 to 4); four bits per pixel has the
    // code 5.
    EXPECT_EQ(NiPixelLayout::PAL4.m_uiDescriptor, 2u | (5u << 5));
    EXPECT_EQ(NiPixelLayout::PALA8.m_uiDescriptor, 3u | (1u << 5));
    EXPECT_EQ(NiPixelLayout::DXT5.m_uiDescriptor, 6u);
    EXPECT_EQ(NiPixelLayout::BUMP16.m_uiDescriptor, 8u | (2u << 5) | (8u << 8) | (8u << 14));
    EXPECT_EQ(NiPixelLayout::BUMP16.m_uiShifts, 0x0800u);
    // The third size, at bit 20, stays zero: the last channel uses the fourth slot at bit 26, and
    // its shift of 16 is in the top byte.
    EXPECT_EQ(NiPixelLayout::BUMPLUMA32.m_uiDescriptor, 9u | (4u << 5) | (8u << 8) | (8u << 14) | (8u << 26));
    EXPECT_EQ(NiPixelLayout::BUMPLUMA32.m_uiShifts, 0x10000800u);
    EXPECT_FALSE(NiPixelLayout::RGBA32.IsSame(NiPixelLayout::BGRA32));
}

TEST(NiPixelLayout, SameLayoutIgnoresMasksBitsAndExtra)
{
    NiPixelLayout kOther = NiPixelLayout::RGB24;
    kOther.m_auiMask[0] = 0x12345;
    kOther.m_uiBitsPerPixel = 7;
    kOther.m_uiExtra = 9;
    EXPECT_TRUE(kOther.IsSame(NiPixelLayout::RGB24));
    // One flipped bit in the shifts is enough to make the layouts differ.
    kOther.m_uiShifts ^= 1;
    EXPECT_FALSE(kOther.IsSame(NiPixelLayout::RGB24));
}

TEST(NiPixelLayout, BumpCodesOnlySomeBitCounts)
{
    NiPixelLayout kLayout;
    kLayout.InitBump(0x0F, 0xF0, 0, 8);
    // 0xE0 covers bits 5 to 7, the bits code. Eight bits has no code for a bump layout, and
    // neither has twelve for RGB below, so the field stays 0.
    EXPECT_EQ(kLayout.m_uiDescriptor & 0xE0, 0u);
    EXPECT_EQ(kLayout.m_eKind, (uint32_t)NiPixelLayout::LAYOUT_BUMP);
    kLayout.InitRGB(0xF, 0xF0, 0xF00, 0, 12);
    EXPECT_EQ(kLayout.m_uiDescriptor & 0xE0, 0u);
}

TEST(NiPixelLayout, GetStandardCoversKindsZeroToTen)
{
    NiPixelLayout kLayout;
    ASSERT_TRUE(NiPixelLayout::GetStandard(NiPixelLayout::LAYOUT_RENDERER, 16, kLayout));
    EXPECT_EQ(kLayout.m_uiDescriptor, 10u | (2u << 5));
    // The bit count passed is 0, yet the planar layout comes back with code 3.
    ASSERT_TRUE(NiPixelLayout::GetStandard(NiPixelLayout::LAYOUT_RGB_PLANAR, 0, kLayout));
    EXPECT_EQ(kLayout.m_uiDescriptor, 7u | (3u << 5));
    ASSERT_TRUE(NiPixelLayout::GetStandard(NiPixelLayout::LAYOUT_PALA, 0, kLayout));
    EXPECT_TRUE(kLayout.IsSame(NiPixelLayout::PALA8));
    EXPECT_FALSE(NiPixelLayout::GetStandard(11, 32, kLayout));
}

TEST(NiPixelLayout, OldFilesKeepTheExtraFlagInTheKindAndFiveBitShifts)
{
    NiPixelLayout kLayout;
    // 0x10001 is kind 1 with the extra flag at bit 16. The shifts 0x28A0 split into five-bit
    // groups 0, 5 and 10, which widen to one byte each: 0x000A0500.
    RecordStream kOld(NiStreamVersion(10, 0, 1, 0), {0x10001, 0, 0, 0, 0, 32, 0, 0x000028A0});
    kLayout.Load(kOld);
    EXPECT_EQ(kLayout.m_eKind, 1u);
    EXPECT_EQ(kLayout.m_uiExtra, 1u);
    EXPECT_EQ(kLayout.m_uiShifts, 0x000A0500u);
    // The newer form has a ninth word, and its shifts are taken as they stand.
    RecordStream kNew(NiStreamVersion(10, 1, 0, 103), {1, 0, 0, 0, 0, 32, 0, 0x000028A0, 0});
    kLayout.Load(kNew);
    EXPECT_EQ(kLayout.m_uiShifts, 0x000028A0u);
    EXPECT_FALSE(kNew.GetReader().HasFailed());
}

TEST(NiPixelData, LevelCountsAndSizes)
{
    // The larger side sets the count: 256 halves down to 1 in nine levels. A zero side gives none.
    EXPECT_EQ(NiPixelData::ComputeLevelCount(256, 64), 9u);
    EXPECT_EQ(NiPixelData::ComputeLevelCount(1, 1), 1u);
    EXPECT_EQ(NiPixelData::ComputeLevelCount(0, 5), 0u);

    NiPixelDataPtr spOne = NiPixelData::Create(5, 3, NiPixelLayout::DXT1);
    ASSERT_TRUE(spOne);
    // DXT1 stores 4x4 blocks of 8 bytes: 5x3 needs two blocks across and one down, so 16.
    EXPECT_EQ(spOne->GetSizeInBytes(0), 16u);
    EXPECT_EQ(spOne->GetBytesPerPixel(), 0u);
    // A level count of 0 asks for the full chain, here 5x3, 2x1 and 1x1.
    NiPixelDataPtr spChain = NiPixelData::Create(5, 3, NiPixelLayout::DXT1, 0);
    ASSERT_EQ(spChain->GetNumMipmapLevels(), 3u);
    const uint32_t auiSizes[][3] = {{5, 3, 16}, {2, 1, 8}, {1, 1, 8}};
    for (uint32_t i = 0; i < 3; i++)
    {
        EXPECT_EQ(spChain->GetWidth(i), auiSizes[i][0]);
        EXPECT_EQ(spChain->GetHeight(i), auiSizes[i][1]);
        EXPECT_EQ(spChain->GetSizeInBytes(i), auiSizes[i][2]);
    }
    EXPECT_EQ(spChain->GetTotalSizeInBytes(), 32u);
    NiPixelDataPtr spPal4 = NiPixelData::Create(7, 3, NiPixelLayout::PAL4);
    EXPECT_EQ(spPal4->GetSizeInBytes(0), 10u);
    EXPECT_EQ(spPal4->GetRevision(), 1u);
}

TEST(NiPixelData, OversizedRequestsHaveNoBlock)
{
    EXPECT_FALSE(NiPixelData::Create(32768, 1, NiPixelLayout::RGB24, 0));   // 16 levels
    EXPECT_FALSE(NiPixelData::Create(65535, 65535, NiPixelLayout::RGBA32));  // 16 GB
    EXPECT_FALSE(NiPixelData::Create(0, 4, NiPixelLayout::RGBA32));
    // 16384 is 2 to the power 14, so its chain has 15 levels, the longest that is accepted.
    NiPixelDataPtr spLongest = NiPixelData::Create(16384, 1, NiPixelLayout::PAL8, 0);
    EXPECT_TRUE(spLongest);
}

TEST(NiPixelData, CopyOwnsItsPaletteAndPixels)
{
    NiPixelDataPtr spData = NiPixelData::Create(2, 2, NiPixelLayout::PAL8);
    const NiPalette::Entry akEntries[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    spData->SetPalette(new NiPalette(2, true, akEntries));
    std::memset(spData->GetPixels(0), 1, 4);
    NiPixelDataPtr spCopy = new NiPixelData(*spData);
    // The palettes are separate objects but compare equal, so equality goes by their contents.
    EXPECT_NE(spCopy->GetPalette(), spData->GetPalette());
    EXPECT_TRUE(spCopy->IsEqual(spData));
    // With a shared pixel buffer this write would change both blocks and they would still be
    // equal.
    spCopy->GetPixels(0)[3] = 0;
    EXPECT_FALSE(spCopy->IsEqual(spData));
}

TEST(NiPalette, AssignResetsRevisionAndKeepsItself)
{
    const NiPalette::Entry akEntries[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}};
    NiPalettePtr spA = new NiPalette(3, false, akEntries);
    NiPalettePtr spB = new NiPalette(1, true, nullptr);
    spB->MarkAsChanged();
    spB->Assign(*spA);
    EXPECT_EQ(spB->GetRevision(), 1u);
    EXPECT_TRUE(spB->IsEqual(spA));
    // Assigning a palette to itself must not drop its entries before they are read.
    spA->Assign(*spA);
    EXPECT_EQ(spA->GetEntries()[2].m_ucRed, 9);
}

TEST(NiPalette, EveryPaletteIsInTheListWhileItLives)
{
    auto InList = [](const NiPalette* pkPalette) {
        for (NiPalette* p = NiPalette::GetListHead(); p; p = p->GetNext())
            if (p == pkPalette)
                return true;
        return false;
    };
    // The raw pointer is kept only to compare addresses; after the inner scope has released the
    // palette it must not be followed.
    NiPalette* pkRaw = new NiPalette(1, false, nullptr);
    {
        NiPalettePtr spPalette = pkRaw;
        EXPECT_TRUE(InList(pkRaw));
    }
    EXPECT_FALSE(InList(pkRaw));
}

class PixelDataStream : public testing::Test
{
protected:
    void SetUp() override { NiMainStartup(); }
    void TearDown() override { NiMainShutdown(); }
};

TEST_F(PixelDataStream, SavedPixelDataWithPaletteLoadsEqual)
{
    NiPixelDataPtr spData = NiPixelData::Create(4, 4, NiPixelLayout::PALA8, 0);
    const NiPalette::Entry akEntries[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    spData->SetPalette(new NiPalette(2, true, akEntries));
    // The levels lie in one block, so the pointer of level 0 reaches all 16 + 4 + 1 = 21 bytes.
    // The indices 0 and 1 stay within the two entries.
    for (uint32_t i = 0; i < spData->GetTotalSizeInBytes(); i++)
        spData->GetPixels(0)[i] = (uint8_t)(i & 1);
    NiObjectPtr spCopy = spData->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    // The copy arrives with a count of its own besides the one spCopy takes; dropping it leaves
    // spCopy as the owner.
    spCopy->DecRefCount();
    EXPECT_TRUE(spData->IsEqual(spCopy));
    EXPECT_NE(static_cast<NiPixelData*>(spCopy.Get())->GetPalette(), nullptr);
}

// The record of one RGB24 pixel data after its layout, version 10.4.0.1.
std::vector<uint32_t> PixelRecord(uint32_t uiLevels, uint32_t uiWidth, uint32_t uiOffset1, uint32_t uiTotal)
{
    std::vector<uint32_t> k = {0, 0xFF, 0xFF00, 0xFF0000, 0, 24, NiPixelLayout::RGB24.m_uiDescriptor,
                               NiPixelLayout::RGB24.m_uiShifts, 0, 0xFFFFFFFF, uiLevels, 3};
    for (uint32_t i = 0; i < uiLevels; i++)
    {
        k.push_back(i ? 1 : uiWidth);
        k.push_back(1);
        k.push_back(i ? uiOffset1 : 0);
    }
    k.push_back(uiTotal);
    // The pixel bytes are rounded up to whole words: a total of 9 takes three.
    k.resize(k.size() + (uiTotal + 3) / 4, 0);
    return k;
}

TEST_F(PixelDataStream, LevelTablesMustMatchTheLayout)
{
    struct Case
    {
        std::vector<uint32_t> m_kWords;
        bool m_bValid;
    };
    // In the valid case level 0 is 2x1 at 3 bytes, so level 1 starts at 6 and its single pixel
    // ends at 9.
    const Case akCases[] = {
        {PixelRecord(2, 2, 6, 9), true},
        {PixelRecord(2, 2, 5, 9), false},           // offset not at the end of level 0
        {PixelRecord(2, 2, 6, 12), false},          // total larger than the levels
        {PixelRecord(16, 1, 3, 48), false},         // more than 15 levels
        {PixelRecord(1, 0x40000000, 0, 12), false}, // size overflows the total
    };
    for (const Case& kCase : akCases)
    {
        RecordStream kStream(NiStreamVersion(10, 4, 0, 1), kCase.m_kWords);
        NiPixelDataPtr spData = static_cast<NiPixelData*>(NiPixelData::CreateForStream());
        spData->LoadFromStream(kStream);
        EXPECT_EQ(!kStream.GetReader().HasFailed(), kCase.m_bValid);
        // A rejected record must also leave the object without pixels.
        EXPECT_EQ(spData->GetPixels(0) != nullptr, kCase.m_bValid);
    }
}
} // namespace
