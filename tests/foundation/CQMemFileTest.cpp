/*
 * Exercises the in-memory file: writes and seeks that grow it, a buffer lent by the caller, times
 * per kind, and saving to a mounted disk path. The last test chains the storage layers: an archive
 * is built in one memory file, compressed into a second, encoded in place and saved. It is then
 * opened from disk and read back by wrapping the disk file in the decoder, the decompressor and
 * the container, which undoes the steps in reverse order. Tests that touch the disk keep a
 * DiskScope alive for their whole length, because the "DISK/" prefix depends on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "library/foundation/CQEncryptedFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLZOFile.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQPakContainer.h"
#include "library/foundation/CQPakCreator.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestFilesScope.h"

namespace fs = std::filesystem;

namespace
{
using Bytes = std::vector<uint8_t>;

// Copies the whole contents whatever the current position is, so the result stays valid when a
// later write moves the buffer. The cast only lets GetSize be called through the const reference.
Bytes Content(const CQMemFile& file)
{
    return Bytes(file.GetBuffer(), file.GetBuffer() + const_cast<CQMemFile&>(file).GetSize());
}

// Consecutive values let each byte tell its own offset: Bytes10(100)[6] is 106, so a copy shifted
// by one byte fails the comparison.
Bytes Bytes10(uint8_t uFirst)
{
    Bytes b(10);
    for (int i = 0; i < 10; ++i)
        b[i] = static_cast<uint8_t>(uFirst + i);
    return b;
}

// Binary mode keeps the bytes free of newline translation. A file that does not open gives an
// empty string.
std::string ReadDisk(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder mounted as "DISK/" in a file system of the test's own.
class DiskScope : public TestDiskFiles
{
public:
    DiskScope() : TestDiskFiles("memfile", "DISK/") {}
};
} // namespace

TEST(MemFile, WritesGrowAndSeeksFollowTheFileRules)
{
    CQMemFile file("mem");
    const Bytes a = Bytes10(0), b = Bytes10(100);
    uint32_t uWritten = 0;
    ASSERT_TRUE(file.Write(a.data(), 10, &uWritten));
    EXPECT_EQ(uWritten, 10u);
    EXPECT_EQ(file.Seek(4, QFILE_SEEK_SET), 4u);
    // Ten bytes from position 4 end at 14, so six are overwritten and the size grows by four, not
    // by ten.
    ASSERT_TRUE(file.Write(b.data(), 10));
    EXPECT_EQ(file.GetSize(), 14u);
    Bytes expected = {0, 1, 2, 3};
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_TRUE(Content(file) == expected);

    // Both signs from the end mean before the end; negative results give 0.
    CQMemFile ten("ten", nullptr, nullptr, 10);
    struct Case { int32_t iOffset; int iOrigin; uint32_t uPosition; uint32_t uSize; };
    // The rows share one file, so a relative seek starts where the row before it stopped: 8 - 1 is
    // 7, then 7 - 20 is held at 0. The seek to 20 must stay last, because it grows the file and
    // would move the end that the other rows measure from.
    const Case aCases[] = {
        {2, QFILE_SEEK_END, 8, 10}, {-2, QFILE_SEEK_END, 8, 10}, {-1, QFILE_SEEK_CUR, 7, 10},
        {-20, QFILE_SEEK_CUR, 0, 10}, {-11, QFILE_SEEK_END, 0, 10}, {20, QFILE_SEEK_SET, 20, 20},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(ten.Seek(c.iOffset, c.iOrigin), c.uPosition) << c.iOffset << " " << c.iOrigin;
        EXPECT_EQ(ten.Tell(), c.uPosition);
        EXPECT_EQ(ten.GetSize(), c.uSize);
    }
    // A sized buffer and growth past the end are zero bytes.
    EXPECT_TRUE(Content(ten) == Bytes(20, 0));

    // Reads stop at the end; SetEnd cuts at the position.
    uint8_t ab[16];
    uint32_t uRead = 0;
    file.Seek(10, QFILE_SEEK_SET);
    // Only four of the sixteen bytes asked for are left, and a partial read still succeeds, with
    // the count in uRead. The file holds b from offset 4 on, so offset 10 is b[6].
    ASSERT_TRUE(file.Read(ab, sizeof(ab), &uRead));
    EXPECT_EQ(uRead, 4u);
    EXPECT_EQ(0, memcmp(ab, b.data() + 6, 4));
    // The preset 99 shows that a failed read sets the count to 0 instead of leaving the old value.
    uRead = 99;
    EXPECT_FALSE(file.Read(ab, 1, &uRead));
    EXPECT_EQ(uRead, 0u);
    file.Seek(6, QFILE_SEEK_SET);
    EXPECT_TRUE(file.SetEnd());
    EXPECT_EQ(file.GetSize(), 6u);
    // After the cut the position equals the new size of 6, so not even one byte can be read.
    EXPECT_FALSE(file.Read(ab, 1));
    EXPECT_EQ(file.GetAttributes(), 0u);
    EXPECT_EQ(file.Map(true), nullptr);
}

TEST(MemFile, ABufferItDoesNotOwnIsNeverReallocated)
{
    // A stack buffer: reallocating or freeing it would crash the allocator.
    uint8_t abCaller[4] = {9, 8, 7, 6};
    {
        CQMemFile file("fixed", nullptr, abCaller, sizeof(abCaller), false);
        file.Seek(2, QFILE_SEEK_SET);
        const Bytes b = Bytes10(50);
        // Ten bytes at position 2 need 12, but the caller's buffer has 4. The contents must move
        // to a new buffer, and the leading 9 and 8 must move with them.
        ASSERT_TRUE(file.Write(b.data(), 10));
        EXPECT_EQ(file.GetSize(), 12u);
        EXPECT_NE(file.GetBuffer(), abCaller);
        Bytes expected = {9, 8};
        expected.insert(expected.end(), b.begin(), b.end());
        EXPECT_TRUE(Content(file) == expected);
    }
    // Checked after the inner scope, so the file's destructor has run too. The 7 shows that the
    // growing write went to the new buffer and not first into the caller's.
    EXPECT_EQ(abCaller[2], 7);
}

TEST(MemFile, TimesAreStoredPerKind)
{
    CQMemFile file;
    TSystemTime t = {};
    ASSERT_TRUE(file.GetTime(&t, QFILE_TIME_LAST_WRITE));
    EXPECT_EQ(t.m_uYear, 0);
    TSystemTime aSet[3] = {{2001, 1, 0, 2, 3, 4, 5, 6}, {2002, 2, 0, 3, 4, 5, 6, 7}, {2003, 3, 0, 4, 5, 6, 7, 8}};
    // All three kinds are set before any is read back, so two kinds sharing one slot would show up
    // as a wrong time.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(file.SetTime(&aSet[i], i));
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(file.GetTime(&t, i));
        EXPECT_EQ(PackDateTime(t), PackDateTime(aSet[i])) << i;
    }
    EXPECT_FALSE(file.GetTime(&t, 3));
}

TEST(MemFile, SaveToPathReplacesTheFileWhole)
{
    DiskScope disk;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // save. It is longer than "new", so overwriting without replacing the file would leave a tail.
    std::ofstream(disk.Path("Profile.bin"), std::ios::binary) << "old contents";
    CQMemFile file;
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(CQMemFile::SaveToPath("DISK/Profile.bin", &file));
    EXPECT_EQ(ReadDisk(disk.Path("Profile.bin")), "new");
    EXPECT_FALSE(fs::exists(disk.Path("Profile.bin.tmp")));

    // A path that does not open changes nothing.
    EXPECT_FALSE(CQMemFile::SaveToPath("DISK/missing/Profile.bin", &file));
    EXPECT_FALSE(CQMemFile::SaveToPath("NOWHERE/Profile.bin", &file));
    EXPECT_EQ(ReadDisk(disk.Path("Profile.bin")), "new");

    // When the rename cannot happen the old file stays and no temporary is left.
    fs::remove(disk.Path("Profile.bin"));
    // A directory with something in it now holds the target name, so a file cannot be renamed over
    // it.
    fs::create_directories(disk.Path("Profile.bin") / "busy");
    EXPECT_FALSE(CQMemFile::SaveToPath("DISK/Profile.bin", &file));
    EXPECT_TRUE(fs::is_directory(disk.Path("Profile.bin") / "busy"));
    EXPECT_FALSE(fs::exists(disk.Path("Profile.bin.tmp")));
}

// The player profile: a pak archive written into memory, block-compressed,
// scrambled in place, saved in one write, and read back through the
// scrambled, compressed and archive layers over the disk file.
TEST(MemFile, ProfileStackRoundTrips)
{
    DiskScope disk;
    std::mt19937 rng(11);
    // The sizes cover a small entry, one that spans more than three compression blocks and ends in
    // a partial one, and an empty one.
    std::vector<std::pair<std::string, Bytes>> files = {
        {"account.ini", Bytes(300)}, {"maps/big.bin", Bytes(3 * LZO_BLOCK_SIZE + 123)}, {"maps/empty.txt", Bytes()}};
    // Six bytes in seven are one of four letters and the rest are random, so the data compresses
    // but is not uniform. The fixed seed repeats the same bytes on each run.
    for (auto& f : files)
        for (uint8_t& b : f.second)
            b = static_cast<uint8_t>(rng() % 7 ? 'a' + rng() % 4 : rng());

    CQMemFile pak("profile.pak");
    {
        // There is no explicit finishing call, so the archive has to be complete once the creator
        // leaves this scope, before pak is compressed.
        CQPakCreator creator(&pak);
        for (auto& f : files)
        {
            CQMemFile source(f.first.c_str());
            if (!f.second.empty())
                source.Write(f.second.data(), static_cast<uint32_t>(f.second.size()));
            TSystemTime t = {2024, 5, 0, 6, 7, 8, 9, 10};
            source.SetTime(&t, QFILE_TIME_LAST_WRITE);
            const std::string folder = f.first.find('/') == std::string::npos ? "" : "maps";
            ASSERT_TRUE(creator.AddFile(f.first.c_str(), folder.c_str(), &source));
        }
    }
    CQMemFile packed("profile.lzo");
    ASSERT_TRUE(CQLZOFile::Compress(&pak, &packed));
    // Encoding follows compression because scrambled bytes would hardly compress, and the reading
    // stack relies on this order.
    ASSERT_TRUE(CQEncryptedFile::EncodeFile(&packed));
    ASSERT_TRUE(CQMemFile::SaveToPath("DISK/profile.dat", &packed));
    EXPECT_EQ(fs::file_size(disk.Path("profile.dat")), packed.GetSize());

    CQFile* pDisk = g_Files->Open("DISK/profile.dat", QFILE_READ, 0);
    ASSERT_NE(pDisk, nullptr);
    // The outermost layer when writing is the innermost wrapper when reading: decode first, then
    // decompress. The test deletes none of these files itself, only those it opens from the
    // container.
    CQLZOFile* pLZO = new CQLZOFile(new CQEncryptedFile(pDisk));
    ASSERT_TRUE(pLZO->IsValid());
    CQPakContainer container("PLAYERPROFILE/", pLZO);
    ASSERT_TRUE(container.IsValid());
    for (auto& f : files)
    {
        SCOPED_TRACE(f.first);
        CQFile* pFile = container.Open(f.first.c_str(), QFILE_READ, 0);
        ASSERT_NE(pFile, nullptr);
        ASSERT_EQ(pFile->GetSize(), f.second.size());
        Bytes back(f.second.size());
        uint32_t uRead = 0;
        // An empty entry has nothing to read, and data() of an empty vector may be null, so for it
        // the size check above is enough.
        if (!back.empty())
        {
            ASSERT_TRUE(pFile->Read(back.data(), static_cast<uint32_t>(back.size()), &uRead));
        }
        EXPECT_TRUE(back == f.second);
        // A read from the middle crosses a block boundary of the layer below.
        if (back.size() > LZO_BLOCK_SIZE)
        {
            uint8_t ab[64];
            // This seek goes back from the end of the entry, so it also checks that the layers can
            // return to data they have already passed.
            EXPECT_EQ(pFile->Seek(LZO_BLOCK_SIZE - 30, QFILE_SEEK_SET), LZO_BLOCK_SIZE - 30);
            ASSERT_TRUE(pFile->Read(ab, sizeof(ab), &uRead));
            EXPECT_EQ(0, memcmp(ab, f.second.data() + LZO_BLOCK_SIZE - 30, sizeof(ab)));
        }
        TSystemTime t;
        ASSERT_TRUE(pFile->GetTime(&t, QFILE_TIME_LAST_WRITE));
        EXPECT_EQ(t.m_uYear, 2024);
        delete pFile;
    }
}
