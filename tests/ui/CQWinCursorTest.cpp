/*
 * Builds one small picture in memory, encodes it as bitmap and cursor file bytes, and checks what
 * the readers make of them. The expected result comes from Shown, so a test compares whole images
 * rather than single pixels. The last test carries the same bytes through a folder, a pak and the
 * mounted files into cursors, then counts what their activation sends to a scripted event source.
 */
#include "library/shell/CQCursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/CQPakContainer.h"
#include "library/foundation/CQPakCreator.h"
#include "library/foundation/CQWinFile.h"
#include "library/shell/CQCursorImage.h"
#include "platform/window/OSScriptedEventSource.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Low byte first, the order bitmap and cursor files use; the cast drops higher bits, so 0x1234
// gives 0x34, 0x12.
void Put16(Bytes& k, uint32_t u)
{
    k.push_back(uint8_t(u));
    k.push_back(uint8_t(u >> 8));
}

void Put32(Bytes& k, uint32_t u)
{
    Put16(k, u & 0xFFFF);
    Put16(k, u >> 16);
}

// A 32 x 32 picture, rows top first: the top-left 8 x 8 red and opaque,
// the next 8 columns of it green at alpha 128, the rest alpha 0.
Bytes Picture()
{
    // The zero fill supplies alpha 0 for the pixels that the loops below do not reach.
    Bytes k(CURSOR_IMAGE_BYTES, 0);
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            uint8_t* p = &k[(size_t(y) * 32 + x) * 4];
            p[0] = x < 8 ? 255 : 0;
            p[1] = x < 8 ? 0 : 255;
            p[3] = x < 8 ? 255 : 128;
        }
    }
    return k;
}

// What a cursor of the picture shows: opaque pixels only.
Bytes Shown(const Bytes& kPicture)
{
    // Skipped pixels keep zero colour as well as zero alpha, so a reader must also clear the green
    // of the alpha 128 columns to compare equal.
    Bytes k(kPicture.size(), 0);
    for (size_t i = 0; i < k.size(); i += 4)
        if (kPicture[i + 3] == 255)
            for (size_t c = 0; c < 4; ++c)
                k[i + c] = kPicture[i + c];
    return k;
}

// A bitmap file of the picture, bottom row first, blue-green-red-alpha or,
// at 24 bits, without alpha.
Bytes BitmapFile(const Bytes& kPicture, int iBits, int iWidth = 32)
{
    // Rows of a bitmap are padded to four bytes. The sizes used here need no padding: 32 pixels
    // take 96 bytes at 24 bits and 128 at 32 bits, and 48 pixels take 192.
    const uint32_t uRow = uint32_t(iWidth * iBits / 8);
    Bytes k = {'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte info header; at 32 x 32 and 32 bits the file
    // has 54 + 4096 = 4150 bytes.
    Put32(k, 54 + uRow * 32);
    Put32(k, 0);
    // The pixel offset, stored in bytes 10 to 13 of the file.
    Put32(k, 54);
    Put32(k, 40);
    Put32(k, uint32_t(iWidth));
    Put32(k, 32);
    Put16(k, 1);
    Put16(k, uint32_t(iBits));
    for (int i = 0; i < 6; ++i)
        Put32(k, 0);
    // A positive height in the header means that the bottom row is stored first.
    for (int y = 31; y >= 0; --y)
    {
        for (int x = 0; x < iWidth; ++x)
        {
            // The modulo repeats the picture in wider files: at width 48, columns 32 to 47 take
            // columns 0 to 15 again.
            const uint8_t* p = &kPicture[(size_t(y) * 32 + size_t(x % 32)) * 4];
            k.push_back(p[2]);
            k.push_back(p[1]);
            k.push_back(p[0]);
            if (iBits == 32)
                k.push_back(p[3]);
        }
    }
    return k;
}

TEST(CursorImage, OnlyFullyOpaqueBitmapPixelsShow)
{
    const Bytes kFile = BitmapFile(Picture(), 32);
    Bytes kImage;
    ASSERT_TRUE(ReadCursorBitmap(kFile.data(), kFile.size(), kImage));
    EXPECT_EQ(kImage, Shown(Picture()));
    // Alpha 128 is fully transparent.
    EXPECT_EQ(kImage[(0 * 32 + 10) * 4 + 3], 0);
    EXPECT_EQ(kImage[(0 * 32 + 10) * 4 + 1], 0);
    EXPECT_EQ(kImage[(7 * 32 + 7) * 4 + 3], 255);
}

TEST(CursorImage, OtherBitmapsGiveNoPicture)
{
    Bytes kImage;
    const Bytes k24 = BitmapFile(Picture(), 24);
    EXPECT_FALSE(ReadCursorBitmap(k24.data(), k24.size(), kImage));
    const Bytes kWide = BitmapFile(Picture(), 32, 48);
    EXPECT_FALSE(ReadCursorBitmap(kWide.data(), kWide.size(), kImage));
    // A pixel offset that leaves no room for the pixels is refused before any read.
    Bytes kFar = BitmapFile(Picture(), 32);
    // Raises the offset from 54 to 64: 64 + 4096 = 4160 lies past the file's 4150 bytes.
    kFar[10] = 0x40;
    EXPECT_FALSE(ReadCursorBitmap(kFar.data(), kFar.size(), kImage));
    Bytes kShort = BitmapFile(Picture(), 32);
    kShort.resize(kShort.size() - 1);
    EXPECT_FALSE(ReadCursorBitmap(kShort.data(), kShort.size(), kImage));
}

TEST(CursorImage, AWrittenCursorFileReadsBack)
{
    const Bytes kFile = WriteCursorFile(Picture());
    // Directory 6 + entry 16 + header 40 + colour 4096 + mask 128.
    ASSERT_EQ(kFile.size(), 6u + 16u + 40u + 4096u + 128u);
    EXPECT_EQ(kFile[2], 2);   // type: cursor
    EXPECT_EQ(kFile[10], 0);  // hot spot x
    EXPECT_EQ(kFile[12], 0);  // hot spot y
    Bytes kImage;
    ASSERT_TRUE(ReadCursorFile(kFile.data(), kFile.size(), kImage));
    EXPECT_EQ(kImage, Shown(Picture()));
    // The AND mask of the top row (last row in the file): the first 8 pixels clear.
    EXPECT_EQ(kFile[kFile.size() - 4], 0x00);
    // A set mask bit is transparent, so this byte, for columns 8 to 15, shows that alpha 128 is
    // masked out too.
    EXPECT_EQ(kFile[kFile.size() - 3], 0xFF);
    Bytes kCut(kFile.begin(), kFile.end() - 1);
    EXPECT_FALSE(ReadCursorFile(kCut.data(), kCut.size(), kImage));
}

TEST(WinCursor, ACursorFileInAPakLoadsAndActivatesAsAColourCursor)
{
    TestTempDir kTree("cursor");
    const Bytes kCursor = WriteCursorFile(Picture());
    kTree.Write("src/cursors/arrow.cur", std::string(kCursor.begin(), kCursor.end()));
    const Bytes k24 = BitmapFile(Picture(), 24);
    kTree.Write("src/cursors/flat.bmp", std::string(k24.begin(), k24.end()));
    const Bytes k32 = BitmapFile(Picture(), 32);
    kTree.Write("src/cursors/alpha.bmp", std::string(k32.begin(), k32.end()));

    TestFilesScope kFiles;
    kFiles.m_Files.AddContainer(new CQWinContainer("SRC/", kTree.Folder("src").c_str()));
    const std::string strPak = kTree.Path("cursors.pak").string();
    {
        // The block closes the pak before it is opened for reading: the creator is destroyed
        // first, then the file it writes to.
        CQWinFile kOut(strPak.c_str(), nullptr, QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
        ASSERT_TRUE(kOut.IsOpen());
        CQPakCreator kCreator(&kOut);
        // Files below SRC/ are stored under data, which is why the cursors are opened as
        // PAK/data/cursors/...
        ASSERT_TRUE(kCreator.AddFolder("SRC/", "data"));
    }
    CQPakContainer* pPak =
        new CQPakContainer("PAK/", new CQWinFile(strPak.c_str(), nullptr, QFILE_READ, QFILE_SHARE_ALL));
    ASSERT_TRUE(pPak->IsValid());
    kFiles.m_Files.AddContainer(pPak);

    CQWinCursor kArrow(CQSID("arrow"), "PAK/data/cursors/arrow.cur");
    ASSERT_TRUE(kArrow.HasImage());
    EXPECT_EQ(kArrow.GetImage(), Shown(Picture()));
    CQWinCursor kAlpha(CQSID("alpha"), "PAK/data/cursors/alpha.bmp");
    EXPECT_EQ(kAlpha.GetImage(), Shown(Picture()));
    CQWinCursor kFlat(CQSID("flat"), "PAK/data/cursors/flat.bmp");
    // The file exists in the pak, but its 24-bit format gives no picture; the next cursor ends the
    // same way because its file is missing.
    EXPECT_FALSE(kFlat.HasImage());
    CQWinCursor kMissing(CQSID("missing"), "PAK/data/cursors/none.cur");
    EXPECT_FALSE(kMissing.HasImage());

    OSScriptedEventSource kSource;
    OSEventSource::SetCurrent(&kSource);
    kArrow.Activate();
    EXPECT_EQ(kSource.GetColorCursorCount(), 1);
    kFlat.Activate();   // no picture: nothing set
    EXPECT_EQ(kSource.GetColorCursorCount(), 1);
    // Made from a number instead of a path, this cursor goes out as a system cursor and leaves the
    // colour count at 1.
    CQWinCursor kSystem(CQSID("wait"), 2);
    kSystem.Activate();
    EXPECT_EQ(kSource.GetSystemCursor(), 2);
    EXPECT_EQ(kSource.GetColorCursorCount(), 1);
    // The source is a local object, so the current pointer must be cleared before the test ends.
    // The checks since it was set are EXPECTs, which do not return early.
    OSEventSource::SetCurrent(nullptr);
}
}  // namespace
