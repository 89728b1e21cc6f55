/*
 * Checks that ClearTextureBorderAlpha sets the alpha of the outermost texels of each mip level to
 * 0, keeps the colours and the inner alpha, and marks the texture so that a second call leaves it
 * alone. Make fills a device texture and hangs it in m_spTexture, the test runs the clearing, and
 * Read copies the levels back for comparison. The tests differ by pixel format: 32-bit pixels and
 * BC3 blocks keep their format, while DXT1 and DXT3 are replaced by a 32-bit texture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/shell/scene/TextureBorderAlpha.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"
#include "tests/renderer/TextureHostFixture.h"

namespace
{
// Bytes of a level: rows of 4-byte pixels, or rows of blocks.
using LevelBytes = std::vector<uint8_t>;

class TextureBorderAlpha : public ::testing::Test
{
protected:
    // A device texture filled level by level, held by a source texture.
    void Make(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels, uint32_t uiFormat,
              const std::function<void(uint32_t, LevelBytes&)>& kFill)
    {
        // Fatal gtest assertions need a void function, so the result is left in m_spTexture
        // instead of being returned.
        GpuTexture* pkTexture = nullptr;
        ASSERT_FALSE(GpuFailed(m_kHost.GetD3DDevice()->CreateTexture(uiWidth, uiHeight, uiLevels, 0, uiFormat,
                                                                      GpuPool::MANAGED, &pkTexture)));
        for (uint32_t l = 0; l < uiLevels; l++)
        {
            // Reading first gives kFill a buffer of the right size for this level and format, with
            // no pitch padding to think of.
            LevelBytes kBytes = Read(pkTexture, l);
            kFill(l, kBytes);
            Write(pkTexture, l, kBytes);
        }
        m_spTexture = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
        ASSERT_NE(NiDX9SourceTextureData::CreateFromD3DTexture(m_spTexture, m_kHost, pkTexture), nullptr);
        // Drops the reference from CreateTexture. Device() still reaches the texture later, so the
        // renderer data has to hold a reference of its own.
        pkTexture->Release();
    }

    // Looks the texture up afresh on each call, because clearing may put another one in the
    // renderer data; a pointer taken before the call can be out of date.
    GpuTexture* Device() const
    {
        return static_cast<GpuTexture*>(
            static_cast<NiDX9TextureData*>(m_spTexture->GetRendererData())->GetD3DTexture());
    }
    // Gives the bytes of one row without padding and sets uiRows to the number of rows. Block
    // formats round up to whole 4x4 blocks: a 12x12 DXT5 level has 3 rows of 3 * 16 = 48 bytes,
    // and a 2x2 DXT1 level still takes one block of 8 bytes.
    static uint32_t RowBytes(GpuTexture* pkTexture, uint32_t l, uint32_t& uiRows)
    {
        GpuSurfaceDesc kDesc;
        pkTexture->GetLevelDesc(l, &kDesc);
        // Any format but these two counts as a block format, with 16-byte blocks unless it is
        // DXT1. A test with another uncompressed format has to extend this line.
        const bool bBlocks = kDesc.Format != GpuFmt::A8R8G8B8 && kDesc.Format != GpuFmt::X8R8G8B8;
        uiRows = bBlocks ? (kDesc.Height + 3) / 4 : kDesc.Height;
        const uint32_t uiBlock = kDesc.Format == GpuFmt::DXT1 ? 8 : 16;
        return bBlocks ? (kDesc.Width + 3) / 4 * uiBlock : kDesc.Width * 4;
    }
    static LevelBytes Read(GpuTexture* pkTexture, uint32_t l)
    {
        uint32_t uiRows;
        const uint32_t uiRow = RowBytes(pkTexture, l, uiRows);
        GpuLockedRect kRect;
        pkTexture->LockRect(l, &kRect, nullptr, 0);
        LevelBytes kBytes(size_t(uiRow) * uiRows);
        // The pitch may be larger than a row, so rows are copied one at a time into a tightly
        // packed buffer.
        for (uint32_t r = 0; r < uiRows; r++)
            std::memcpy(kBytes.data() + size_t(r) * uiRow, static_cast<uint8_t*>(kRect.pBits) + r * kRect.Pitch, uiRow);
        pkTexture->UnlockRect(l);
        return kBytes;
    }
    static void Write(GpuTexture* pkTexture, uint32_t l, const LevelBytes& kBytes)
    {
        uint32_t uiRows;
        const uint32_t uiRow = RowBytes(pkTexture, l, uiRows);
        GpuLockedRect kRect;
        pkTexture->LockRect(l, &kRect, nullptr, 0);
        // Takes the packed layout that Read returns for the same level; a shorter buffer would be
        // read past its end.
        for (uint32_t r = 0; r < uiRows; r++)
            std::memcpy(static_cast<uint8_t*>(kRect.pBits) + r * kRect.Pitch, kBytes.data() + size_t(r) * uiRow, uiRow);
        pkTexture->UnlockRect(l);
    }
    // A missing record counts as unmarked, and so does one with a value other than 1.
    bool Marked() const
    {
        const NiIntegerExtraData* pk = DynamicCast<NiIntegerExtraData>(m_spTexture->GetExtraData(CQSID("alpha_cleared")));
        return pk && pk->GetValue() == 1;
    }
    // Alpha 0 on the border of every level, the fill's alpha inside, the
    // colours kept.
    void ExpectBorderCleared(uint32_t uiWidth, uint32_t uiLevels, uint8_t ucInner, const uint8_t aucBGR[3])
    {
        for (uint32_t l = 0; l < uiLevels; l++)
        {
            // The width also serves as the height, so only square textures fit. The shift has no
            // lower limit of 1, so uiLevels must not go past the 1x1 level.
            const uint32_t uiW = uiWidth >> l;
            const LevelBytes kBytes = Read(Device(), l);
            for (uint32_t y = 0; y < uiW; y++)
                for (uint32_t x = 0; x < uiW; x++)
                {
                    // The bytes of a pixel lie in the order blue, green, red, alpha, so alpha is
                    // byte 3.
                    const uint8_t* puc = &kBytes[4 * (y * uiW + x)];
                    const bool bBorder = x == 0 || y == 0 || x + 1 == uiW || y + 1 == uiW;
                    ASSERT_EQ(puc[3], bBorder ? 0 : ucInner) << "level " << l << " at " << x << "," << y;
                    // A null aucBGR selects the gradient of the 32-bit test, x + 16 * y + c: the
                    // texel at 3,2 holds 35, 36, 37.
                    for (int c = 0; c < 3; c++)
                        ASSERT_EQ(puc[c], aucBGR ? aucBGR[c] : uint8_t(x + 16 * y + c)) << x << "," << y;
                }
        }
    }

    // Declared before m_spTexture and so destroyed after it: the texture is released while the
    // host still exists.
    RecordingTextureHost m_kHost;
    NiSourceTexturePtr m_spTexture;
};

TEST_F(TextureBorderAlpha, ThirtyTwoBitBordersInEveryLevel)
{
    // The unused fourth byte of X8R8G8B8 is expected to be cleared just like real alpha.
    for (uint32_t uiFormat : {GpuFmt::A8R8G8B8, GpuFmt::X8R8G8B8})
    {
        Make(8, 8, 3, uiFormat, [](uint32_t l, LevelBytes& k) {
            const uint32_t uiW = 8 >> l;
            for (size_t i = 0; i < k.size(); i += 4)
            {
                // The pixel index is split by the width of this level, not of level 0: in the
                // 4-wide level, pixel 6 is column 2 of row 1.
                const uint32_t uiPixel = uint32_t(i / 4);
                for (int c = 0; c < 3; c++)
                    k[i + c] = uint8_t(uiPixel % uiW + 16 * (uiPixel / uiW) + c);
                k[i + 3] = 200;
            }
        });
        ASSERT_TRUE(ClearTextureBorderAlpha(m_spTexture));
        EXPECT_TRUE(Marked());
        // Levels 8x8, 4x4 and 2x2 (all border).
        ExpectBorderCleared(8, 3, 200, nullptr);
        // A marked texture is not touched again.
        LevelBytes kBytes = Read(Device(), 0);
        // Byte 3 is the alpha of the corner texel, which a second clearing would set to 0. That 77
        // survives shows that the mark stopped the work.
        kBytes[3] = 77;
        Write(Device(), 0, kBytes);
        EXPECT_TRUE(ClearTextureBorderAlpha(m_spTexture));
        EXPECT_EQ(Read(Device(), 0)[3], 77);
    }
}

// A BC3 alpha block: endpoints and sixteen 3-bit codes, texel k at bit 3k.
void SetAlphaBlock(uint8_t* puc, uint8_t a0, uint8_t a1, const uint8_t aucCodes[16])
{
    puc[0] = a0;
    puc[1] = a1;
    uint64_t u = 0;
    // Sixteen 3-bit codes fill 48 bits, stored as six bytes with the lowest first. Codes must stay
    // below 8, or they would run into the next texel. All codes 2 give the bytes 0x92, 0x24, 0x49
    // and the same again.
    for (int k = 0; k < 16; k++)
        u |= uint64_t(aucCodes[k]) << (3 * k);
    for (int i = 0; i < 6; i++)
        puc[2 + i] = uint8_t(u >> (8 * i));
    // The colour half, which must stay as it is.
    for (int i = 8; i < 16; i++)
        puc[i] = uint8_t(0xA0 + i);
}

// Undoes the packing of SetAlphaBlock and returns the codes row by row, four to a row. The six
// bytes are joined first because a code can straddle two of them: texel 5 uses bits 15 to 17.
std::vector<uint8_t> Codes(const uint8_t* puc)
{
    uint64_t u = 0;
    for (int i = 0; i < 6; i++)
        u |= uint64_t(puc[2 + i]) << (8 * i);
    std::vector<uint8_t> k;
    for (int t = 0; t < 16; t++)
        k.push_back(uint8_t((u >> (3 * t)) & 7));
    return k;
}

TEST_F(TextureBorderAlpha, BC3BorderBlocksReChooseTheirCodes)
{
    // 12 x 12: three by three blocks; the centre block touches no border.
    // Blocks with endpoints 255, 0 use code 2 (219) throughout; the last
    // block, endpoints 200 and 100, codes 0 (200) and one code 3 (171).
    uint8_t aucTwo[16], aucLast[16];
    // With endpoints 255 and 0 the first is larger, so the palette has eight steps and code 2 is
    // (6 * 255 + 0) / 7, about 219. Code 1 is exactly 0, so these blocks can clear texels without
    // new endpoints.
    std::memset(aucTwo, 2, 16);
    std::memset(aucLast, 0, 16);
    // Texel 5 is row 1, column 1, which is inside the image even in the corner block.
    aucLast[5] = 3;
    // Blocks are stored row by row, so block b starts at byte 16 * b: the centre block at 64 and
    // the last at 128.
    Make(12, 12, 1, GpuFmt::DXT5, [&](uint32_t, LevelBytes& k) {
        for (int b = 0; b < 9; b++)
        {
            if (b == 8)
                SetAlphaBlock(&k[16 * b], 200, 100, aucLast);
            else
                SetAlphaBlock(&k[16 * b], 255, 0, aucTwo);
        }
    });
    const LevelBytes kBefore = Read(Device(), 0);
    ASSERT_TRUE(ClearTextureBorderAlpha(m_spTexture));
    const LevelBytes kAfter = Read(Device(), 0);
    using V = std::vector<uint8_t>;
    // Block 0: row 0 and column 0 go to code 1 (0), the rest keep 219.
    EXPECT_EQ(Codes(&kAfter[0]), (V{1, 1, 1, 1, 1, 2, 2, 2, 1, 2, 2, 2, 1, 2, 2, 2}));
    // Block 1 (top middle): row 0 only.
    EXPECT_EQ(Codes(&kAfter[16]), (V{1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
    // Block 4, the centre, is untouched.
    EXPECT_TRUE(std::equal(&kBefore[64], &kBefore[80], &kAfter[64]));
    // Block 8: the endpoints change places (100, 200), whose palette is 100,
    // 200, 120, 140, 160, 180, 0, 255; 200 is code 1, 171 is nearest 180
    // (code 5), the last row and column take code 6 (0).
    EXPECT_EQ(kAfter[128], 100);
    EXPECT_EQ(kAfter[129], 200);
    // 200 and 100 offer no 0 in the eight-step palette. With the smaller endpoint first, codes 6
    // and 7 mean 0 and 255, so every texel of the block needs a new code, also the ones inside.
    // 171 is 9 away from 180 but 11 from 160.
    EXPECT_EQ(Codes(&kAfter[128]), (V{1, 1, 1, 6, 1, 5, 1, 6, 1, 1, 1, 6, 6, 6, 6, 6}));
    // Bytes 8 to 15 of a block are its colour half.
    for (int b = 0; b < 9; b++)
        EXPECT_TRUE(std::equal(&kBefore[16 * b + 8], &kBefore[16 * b + 16], &kAfter[16 * b + 8])) << "block " << b;
    EXPECT_TRUE(Marked());
    EXPECT_TRUE(ClearTextureBorderAlpha(m_spTexture));
    EXPECT_EQ(Read(Device(), 0), kAfter);
}

TEST_F(TextureBorderAlpha, DXT1AndDXT3BecomeThirtyTwoBit)
{
    struct Case
    {
        uint32_t m_uiFormat;
        uint8_t m_ucInner;
    };
    // Red (565 0xF800) over blue, every texel colour 0; DXT3's explicit
    // alpha 8 widens to 0x88.
    for (const Case& k : {Case{GpuFmt::DXT1, 255}, Case{GpuFmt::DXT3, 0x88}})
    {
        // Colour 0 is larger than colour 1, which selects the four-colour mode of DXT1. It has no
        // transparent entry, so the inner alpha comes out as 255.
        Make(8, 8, 2, k.m_uiFormat, [&](uint32_t, LevelBytes& kBytes) {
            const size_t uBlock = k.m_uiFormat == GpuFmt::DXT1 ? 8 : 16;
            for (size_t b = 0; b < kBytes.size(); b += uBlock)
            {
                uint8_t* puc = &kBytes[b];
                if (uBlock == 16)
                {
                    // DXT3 puts 4 bits of alpha per texel in front of the colours; 8 widens to 8 *
                    // 17 = 136, or 0x88.
                    std::memset(puc, 0x88, 8);
                    puc += 8;
                }
                puc[0] = 0x00;
                puc[1] = 0xF8;
                puc[2] = 0x1F;
                puc[3] = 0x00;
                std::memset(puc + 4, 0, 4);
            }
        });
        // Kept only for comparison and not dereferenced, since the old texture may be gone after
        // the clearing.
        GpuTexture* pkOld = Device();
        ASSERT_TRUE(ClearTextureBorderAlpha(m_spTexture));
        ASSERT_NE(Device(), pkOld);
        GpuSurfaceDesc kDesc;
        Device()->GetLevelDesc(0, &kDesc);
        EXPECT_EQ(kDesc.Format, GpuFmt::A8R8G8B8);
        EXPECT_EQ(Device()->GetLevelCount(), 2u);
        // The renderer data keeps a format of its own, which has to follow the replacement.
        EXPECT_EQ(static_cast<NiDX9TextureData*>(m_spTexture->GetRendererData())->GetD3DFormat(), GpuFmt::A8R8G8B8);
        const uint8_t aucRed[3] = {0, 0, 255};
        ExpectBorderCleared(8, 2, k.m_ucInner, aucRed);
    }
}

TEST_F(TextureBorderAlpha, NothingToClear)
{
    EXPECT_FALSE(ClearTextureBorderAlpha(nullptr));
    // No device texture is attached here, so there is nothing to clear. The texture must also stay
    // unmarked, because a mark would make a later call skip it.
    NiSourceTexturePtr spBare = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    EXPECT_FALSE(ClearTextureBorderAlpha(spBare));
    EXPECT_EQ(spBare->GetExtraData(CQSID("alpha_cleared")), nullptr);
}
} // namespace
