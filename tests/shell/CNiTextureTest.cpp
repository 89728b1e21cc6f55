/*
 * Checks loading of textures by file name and saving them back as bitmaps. Loading enters textures
 * in a palette keyed by the bare, lower-case file name, and the wrappers handed to the shell share
 * the palette's texture by reference count. Saving reads the pixels of a device texture, so those
 * tests first build a renderer, create and fill a small texture there, and then compare the
 * written file byte by byte.
 */
#include "library/shell/draw/CNiTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/renderer/NiDX9Direct3DTexture.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQFiles.h"
#include "library/shell/draw/CQBmpWriter.h"
#include "tests/renderer/RendererFixture.h"
#include "tests/shell/DataTreeFixture.h"

namespace
{
class NiTextureToolkitTest : public DataTreeFixture
{
};

TEST_F(NiTextureToolkitTest, SameFileNameInTwoFoldersWrapsOneTexture)
{
    Write("data/a/rock.dds");
    Write("data/b/rock.dds");
    CQTexture* pA = CreateTexture("data/a/rock.dds");
    CQTexture* pB = CreateTexture("data/b/rock.dds");
    ASSERT_TRUE(CQObject::IsKindOf(pA, &CQTexture::s_ClassRecord));
    ASSERT_TRUE(CQObject::IsKindOf(pA, &CNiTexture::s_ClassRecord));
    NiTexture* pkA = static_cast<CNiTexture*>(pA)->GetTexture();
    ASSERT_NE(nullptr, pkA);
    // The palette looks up by name without folder, so the second path finds the entry the first
    // one made, although the two files differ.
    EXPECT_EQ(pkA, static_cast<CNiTexture*>(pB)->GetTexture());
    EXPECT_EQ(3u, pkA->GetRefCount());   // the palette and two wrappers
    delete pA;
    delete pB;
    // Deleting the wrappers drops two of the three references. The palette's own reference keeps
    // pkA alive, which is why it can still be read here.
    EXPECT_EQ(1u, pkA->GetRefCount());
    EXPECT_STREQ("CNiTexture", CNiTexture::s_ClassRecord.m_pszName);
}

TEST_F(NiTextureToolkitTest, MissingFileStillGivesATexture)
{
    // Nothing was written at this path, so the file cannot be read, yet the caller still gets a
    // wrapper with a texture inside.
    CQTexture* pTexture = CreateTexture("data/nowhere/ghost.tga");
    ASSERT_NE(nullptr, pTexture);
    EXPECT_NE(nullptr, static_cast<CNiTexture*>(pTexture)->GetTexture());
    delete pTexture;
    // A wrapper that was never given a texture must answer its size queries with 0.
    CNiTexture kEmpty;
    EXPECT_EQ(0u, kEmpty.GetWidth());
    EXPECT_EQ(0u, kEmpty.GetHeight());
}

TEST_F(NiTextureToolkitTest, WithoutThePaletteEachCallMakesItsOwn)
{
    NiTexturePtr spA = CreateTextureFromFile(false, true, "data/a/x.dds");
    NiTexturePtr spB = CreateTextureFromFile(false, true, "data/a/x.dds");
    ASSERT_NE(nullptr, spA.Get());
    EXPECT_NE(spA.Get(), spB.Get());
    EXPECT_EQ(0u, Palette().GetEntryCount());
}

TEST_F(NiTextureToolkitTest, PreloadListEntersSlashedPaths)
{
    // The list mixes CRLF and LF endings and has a blank line. Of its four names two are entered:
    // the path that climbs out of the tree and the one under data/textures/high are left out.
    Write("data/lists/preload.txt", "Data\\Models\\Tank.dds\r\n\r\ndata/terrain/grass.dds\n../../outside.dds\n"
                                    "data/textures/high/rock.dds\n");
    PreloadTextureList("data/lists/preload.txt");
    EXPECT_EQ(2u, Palette().GetEntryCount());
    ASSERT_NE(nullptr, Palette().FindEntry("tank.dds"));
    // The stored path has its backslashes turned into slashes and its letters lowered, while the
    // key is just the last part of it.
    EXPECT_STREQ("data/models/tank.dds", Palette().FindEntry("tank.dds")->m_kPath.GetText());
    EXPECT_STREQ("data/terrain/grass.dds", Palette().FindEntry("grass.dds")->m_kPath.GetText());
    // A missing list and one outside the tree are ignored.
    PreloadTextureList("data/lists/none.txt");
    PreloadTextureList("../preload.txt");
    EXPECT_EQ(2u, Palette().GetEntryCount());
}

// Saving needs a device texture: a renderer on the recording system.
TEST_F(NiTextureToolkitTest, BitmapWhoseSizeOverflowsTheHeaderIsRefused)
{
    Write("data/keep");
    CQFile* pFile = g_Files->Open("data/big.bmp", QFILE_WRITE | QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
    ASSERT_NE(nullptr, pFile);
    // 32768 x 32768 at 4 bytes is 4 GiB of pixels: no 32-bit size holds it.
    const uint8_t aucPixel[4] = {};
    // Four bytes can stand for the whole image because the size must be refused before a pixel is
    // read.
    EXPECT_FALSE(WriteBmp(*pFile, 0x8000, 0x8000, aucPixel, 0, true));
    delete pFile;
    // The refusal must also come before the header is written, so the file stays empty.
    EXPECT_EQ("", m_kTree.Read("data/big.bmp"));
}

class SaveTextureTest : public RendererFixture
{
protected:
    // A member rather than a base, because the fixture already derives from the renderer's.
    TestDataTree m_kData;
};

TEST_F(SaveTextureTest, AlwaysWritesABitmap)
{
    ASSERT_NE(Make(), nullptr);
    // 2 x 2 A8R8G8B8 (B, G, R, A bytes), top row first.
    GpuTexture* pkDevice = nullptr;
    ASSERT_EQ(GpuErr::OK, m_spRenderer->GetD3DDevice()->CreateTexture(2, 2, 1, 0, GpuFmt::A8R8G8B8,
                                                                      GpuPool::MANAGED, &pkDevice));
    // Red, green, blue and a mixed colour, with alphas 255, 128, 0 and 40, so a swapped channel, a
    // swapped row or a lost alpha shows.
    const uint8_t aucBGRA[16] = {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 30, 20, 10, 40};
    GpuLockedRect kLocked;
    ASSERT_EQ(GpuErr::OK, pkDevice->LockRect(0, &kLocked, nullptr, 0));
    // Rows are placed by the pitch the lock returns, which may be larger than the 8 bytes a row
    // holds.
    for (int y = 0; y < 2; ++y)
        memcpy(static_cast<uint8_t*>(kLocked.pBits) + y * kLocked.Pitch, aucBGRA + y * 8, 8);
    pkDevice->UnlockRect(0);
    // The texture data takes over the creator's reference.
    NiTexturePtr spTexture = NiDX9Direct3DTexture::Create(m_spRenderer, pkDevice);
    ASSERT_NE(nullptr, spTexture.Get());

    m_kData.Write("data/keep");
    // The name ends in .dds, but the bytes checked below are a bitmap: the extension does not
    // choose the format.
    ASSERT_TRUE(SaveTextureToFile(spTexture, "data/shot.dds"));
    const std::string strFile = m_kData.m_kTree.Read("data/shot.dds");
    ASSERT_EQ(14u + 40u + 16u, strFile.size());
    const auto* p = reinterpret_cast<const uint8_t*>(strFile.data());
    EXPECT_EQ('B', p[0]);
    EXPECT_EQ('M', p[1]);
    // The header fields are little-endian and these values are below 256, so the lowest byte is
    // enough to check.
    EXPECT_EQ(70u, p[2]);    // file size
    EXPECT_EQ(54u, p[10]);   // pixel offset
    EXPECT_EQ(40u, p[14]);
    EXPECT_EQ(2u, p[18]);    // width
    EXPECT_EQ(2u, p[22]);    // height, bottom-up
    EXPECT_EQ(32u, p[28]);   // bits per pixel
    // Bottom row first, B G R A.
    const uint8_t aucExpected[16] = {255, 0, 0, 0, 30, 20, 10, 40, 0, 0, 255, 255, 0, 255, 0, 128};
    EXPECT_EQ(0, memcmp(p + 54, aucExpected, 16));

    EXPECT_FALSE(SaveTextureToFile(nullptr, "data/none.bmp"));
    NiSourceTexturePtr spNoDevice = NiSourceTexture::CreateFromFile("data/x.dds", TexturePrefs());
    // Without renderer data there is no device texture to read, so saving fails just as it does
    // for null.
    spNoDevice->SetRendererData(nullptr);
    EXPECT_FALSE(SaveTextureToFile(spNoDevice, "data/none.bmp"));
}
} // namespace

namespace
{
TEST_F(SaveTextureTest, SixteenBitTexturesWidenToTwentyFourBits)
{
    ASSERT_NE(Make(), nullptr);
    GpuTexture* pkDevice = nullptr;
    // This format has no alpha, and the file gets 24 bits per pixel instead of 32.
    ASSERT_EQ(GpuErr::OK, m_spRenderer->GetD3DDevice()->CreateTexture(2, 1, 1, 0, GpuFmt::R5G6B5,
                                                                      GpuPool::MANAGED, &pkDevice));
    // Pure red, and 16/31, 32/63, 16/31 of full scale.
    const uint16_t auiPixels[2] = {0xF800, 0x8410};
    GpuLockedRect kLocked;
    ASSERT_EQ(GpuErr::OK, pkDevice->LockRect(0, &kLocked, nullptr, 0));
    memcpy(kLocked.pBits, auiPixels, sizeof(auiPixels));
    pkDevice->UnlockRect(0);
    NiTexturePtr spTexture = NiDX9Direct3DTexture::Create(m_spRenderer, pkDevice);
    m_kData.Write("data/keep");
    ASSERT_TRUE(SaveTextureToFile(spTexture, "data/shot.bmp"));
    const std::string strFile = m_kData.m_kTree.Read("data/shot.bmp");
    ASSERT_EQ(54u + 8u, strFile.size());   // one row of 6 bytes padded to 8
    const auto* p = reinterpret_cast<const uint8_t*>(strFile.data());
    EXPECT_EQ(24u, p[28]);
    // B G R: round(16 * 255 / 31) = 132, round(32 * 255 / 63) = 130.
    const uint8_t aucExpected[8] = {0, 0, 255, 132, 130, 132, 0, 0};
    // Two pixels of three bytes, then two zero bytes that pad the row to a multiple of four.
    EXPECT_EQ(0, memcmp(p + 54, aucExpected, 8));
}
} // namespace
