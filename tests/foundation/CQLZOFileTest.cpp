/*
 * Tests a reader for block-compressed files, both on bytes packed by CQLZOFile::Compress and on
 * fixture files. The layout they pin down is one zlib stream per LZO_BLOCK_SIZE bytes of content,
 * then a table of 16-bit packed sizes, then a 16-bit block count. A typical test sends MakeContent
 * through Compressed and Open, then reads back with ReadAll or with Seek and Read. The packed form
 * does not store the content length, so sizes are whole blocks. Damage to the trailer must show
 * when the file is opened, damage inside a block only when that block is read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "library/foundation/CQLZOFile.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQWinFile.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Half random, half repeated text, so that blocks differ and compress.
Bytes MakeContent(size_t uSize, uint32_t uSeed)
{
    std::mt19937 rng(uSeed);
    Bytes b(uSize);
    // Runs of 1000 bytes alternate: 0 to 999 repeat the eight characters of the text, 1000 to 1999
    // are random, and so on. The seed fixes the random runs, so a failure repeats with the same
    // bytes.
    for (size_t i = 0; i < uSize; ++i)
        b[i] = (i / 1000) % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>("quandor "[i % 8]);
    return b;
}

Bytes Compressed(const Bytes& content)
{
    CQMemFile source;
    // An empty vector may hand out a null data pointer, so nothing is written for it.
    if (!content.empty())
        source.Write(content.data(), static_cast<uint32_t>(content.size()));
    CQMemFile target;
    EXPECT_TRUE(CQLZOFile::Compress(&source, &target));
    // The bytes are copied out here because the target's buffer ends with this function.
    return Bytes(target.GetBuffer(), target.GetBuffer() + target.GetSize());
}

// A reader over a copy of the bytes.
CQLZOFile* Open(const Bytes& packed)
{
    // Callers keep no pointer to the inner file and delete just the returned reader. The name
    // given here is the one the round-trip test expects from GetName.
    CQMemFile* pInner = new CQMemFile("profile.lzo");
    if (!packed.empty())
        pInner->Write(packed.data(), static_cast<uint32_t>(packed.size()));
    // Writing leaves the position behind the data, so it is set back before the reader gets the
    // file.
    pInner->Seek(0, QFILE_SEEK_SET);
    return new CQLZOFile(pInner);
}

// Sizes the buffer from GetSize and reads it in one call. An empty file counts as success without
// a Read, since reading at the end returns false. A short read is reported only through pbOk;
// without it the unread part stays zero.
Bytes ReadAll(CQFile& file, bool* pbOk = nullptr)
{
    Bytes out(file.GetSize());
    uint32_t uRead = 0;
    file.Seek(0, QFILE_SEEK_SET);
    const bool bOk = out.empty() || file.Read(out.data(), static_cast<uint32_t>(out.size()), &uRead);
    if (pbOk)
        *pbOk = bOk && uRead == out.size();
    return out;
}

Bytes ReadFixture(const char* pszName)
{
    // A fixture that cannot be opened gives an empty vector, not an error, so a test should check
    // the size it expects.
    std::ifstream in(std::string(QUANDOR_TEST_DATA) + "/compressed/" + pszName, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(LZOFile, RoundTripsWholeBlocksWithTheTailReadingAsZeros)
{
    // The sizes lie on both sides of a block boundary; the last one needs four blocks, with only 7
    // bytes in the fourth.
    const size_t aSizes[] = {0, 1, LZO_BLOCK_SIZE - 1, LZO_BLOCK_SIZE, 100000, 3 * LZO_BLOCK_SIZE + 7};
    for (size_t uSize : aSizes)
    {
        SCOPED_TRACE(uSize);
        const Bytes content = MakeContent(uSize, static_cast<uint32_t>(uSize));
        const Bytes packed = Compressed(content);
        CQLZOFile* pFile = Open(packed);
        ASSERT_TRUE(pFile->IsValid());
        // Rounds up: 0 bytes give 0 blocks, 1 byte gives 1, a full block still 1.
        const uint32_t uBlocks = static_cast<uint32_t>((uSize + LZO_BLOCK_SIZE - 1) / LZO_BLOCK_SIZE);
        EXPECT_EQ(pFile->GetBlockCount(), uBlocks);
        EXPECT_EQ(pFile->GetSize(), uBlocks * LZO_BLOCK_SIZE);
        bool bOk = false;
        Bytes back = ReadAll(*pFile, &bOk);
        EXPECT_TRUE(bOk);
        Bytes expected = content;
        expected.resize(back.size(), 0);
        EXPECT_TRUE(back == expected);
        EXPECT_STREQ(pFile->GetName(), "profile.lzo");
        delete pFile;
    }
    // An empty source is just the count 0.
    EXPECT_EQ(Compressed({}), (Bytes{0, 0}));
}

TEST(LZOFile, TrailerIsSizesThenCountAndBlocksAreZlibStreams)
{
    const Bytes content = MakeContent(100000, 3);
    const Bytes packed = Compressed(content);
    const size_t n = packed.size();
    ASSERT_GE(n, 6u);
    // The low byte comes first. The trailer here takes 6 bytes: two sizes and the count.
    EXPECT_EQ(packed[n - 2] | packed[n - 1] << 8, 2);
    const uint32_t c0 = packed[n - 6] | packed[n - 5] << 8, c1 = packed[n - 4] | packed[n - 3] << 8;
    // Sizes and trailer account for the whole file, so there is no header and no gap between
    // blocks.
    ASSERT_EQ(c0 + c1 + 6, n);
    Bytes block(LZO_BLOCK_SIZE);
    // Goes in as the buffer's capacity and comes back as the inflated length.
    uLongf uLength = LZO_BLOCK_SIZE;
    ASSERT_EQ(uncompress(block.data(), &uLength, packed.data() + c0, c1), Z_OK);
    // The last stream holds just the remaining bytes; the zeros after them come from the reader,
    // not from the packed data.
    EXPECT_EQ(uLength, 100000u - LZO_BLOCK_SIZE);
    EXPECT_EQ(0, memcmp(block.data(), content.data() + LZO_BLOCK_SIZE, uLength));
}

TEST(LZOFile, ReadsAFileWrittenByPlainZlib)
{
    const Bytes plain = ReadFixture("two_blocks.txt");
    ASSERT_EQ(plain.size(), 70000u);
    CQLZOFile file(new CQWinFile((std::string(QUANDOR_TEST_DATA) + "/compressed/two_blocks.lzo").c_str(), nullptr,
                                 QFILE_READ, QFILE_SHARE_ALL));
    ASSERT_TRUE(file.IsValid());
    Bytes back = ReadAll(file);
    ASSERT_EQ(back.size(), 2u * LZO_BLOCK_SIZE);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + 70000, back.end(), [](uint8_t b) { return b == 0; }));
}

TEST(LZOFile, SeeksClampAndReadsCrossBlocks)
{
    const Bytes content = MakeContent(100000, 5);
    CQLZOFile* pFile = Open(Compressed(content));
    const uint32_t uSize = pFile->GetSize();
    struct Case { int32_t iOffset; int iOrigin; uint32_t uExpected; };
    // The order matters, as SEEK_CUR starts from the position the case before left: 52791 - 91 =
    // 52700, then -100000 clamps to 0. Offsets from SEEK_END count backwards, so 10 means size -
    // 10 and -5 clamps to the size.
    const Case aCases[] = {
        {52791, QFILE_SEEK_SET, 52791}, {-91, QFILE_SEEK_CUR, 52700}, {-100000, QFILE_SEEK_CUR, 0},
        {10, QFILE_SEEK_END, uSize - 10}, {0, QFILE_SEEK_END, uSize}, {-5, QFILE_SEEK_END, uSize},
        {int32_t(uSize) + 9, QFILE_SEEK_SET, uSize}, {-1, QFILE_SEEK_SET, 0},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(pFile->Seek(c.iOffset, c.iOrigin), c.uExpected) << c.iOffset << " " << c.iOrigin;
        EXPECT_EQ(pFile->Tell(), c.uExpected);
    }

    // Ten bytes across the first boundary: five of block 0, five of block 1.
    uint8_t ab[10];
    uint32_t uRead = 0;
    pFile->Seek(LZO_BLOCK_SIZE - 5, QFILE_SEEK_SET);
    ASSERT_TRUE(pFile->Read(ab, 10, &uRead));
    EXPECT_EQ(uRead, 10u);
    EXPECT_EQ(0, memcmp(ab, content.data() + LZO_BLOCK_SIZE - 5, 10));
    EXPECT_EQ(pFile->Tell(), LZO_BLOCK_SIZE + 5);

    // The count is cut at the end; at the end nothing is read.
    pFile->Seek(4, QFILE_SEEK_END);
    ASSERT_TRUE(pFile->Read(ab, 10, &uRead));
    EXPECT_EQ(uRead, 4u);
    pFile->Seek(0, QFILE_SEEK_END);
    // A value other than 0, to show that the failing Read itself sets the count.
    uRead = 99;
    EXPECT_FALSE(pFile->Read(ab, 10, &uRead));
    EXPECT_EQ(uRead, 0u);
    uint8_t b;
    EXPECT_FALSE(pFile->Write(&b, 1));
    EXPECT_FALSE(pFile->SetEnd());
    delete pFile;
}

TEST(LZOFile, CacheKeepsOftenUsedBlocksAndEvictsTheLeastUsed)
{
    const Bytes content = MakeContent(25 * LZO_BLOCK_SIZE, 9);
    CQLZOFile* pFile = Open(Compressed(content));
    uint8_t b = 0;
    // An ASSERT in here leaves only the lambda, not the test. Offset 17 is an arbitrary byte
    // inside the block.
    auto ReadBlock = [&](uint32_t uBlock) {
        pFile->Seek(static_cast<int32_t>(uBlock * LZO_BLOCK_SIZE + 17), QFILE_SEEK_SET);
        ASSERT_TRUE(pFile->Read(&b, 1));
        EXPECT_EQ(b, content[uBlock * LZO_BLOCK_SIZE + 17]);
    };

    // A sequential read decompresses each block once.
    for (uint32_t u = 0; u < 20; ++u)
        ReadBlock(u);
    for (uint32_t u = 0; u < 20; ++u)
        ReadBlock(u);
    // The second pass added nothing, so at least 20 blocks stay cached at once.
    EXPECT_EQ(pFile->GetDecompressCount(), 20u);

    // Every cached block has been used once more; block 5 three more times.
    for (int i = 0; i < 3; ++i)
        ReadBlock(5);
    for (uint32_t u = 20; u < 25; ++u)
        ReadBlock(u);
    // Only the five new blocks were decompressed: 20 + 5.
    EXPECT_EQ(pFile->GetDecompressCount(), 25u);
    ReadBlock(5);
    EXPECT_EQ(pFile->GetDecompressCount(), 25u);
    // Block 0 had the lowest slot among the least used, so it went first.
    ReadBlock(0);
    EXPECT_EQ(pFile->GetDecompressCount(), 26u);
    delete pFile;

    // Reading 25 blocks in order and then block 0 decompresses block 0 again.
    pFile = Open(Compressed(content));
    Bytes all = ReadAll(*pFile);
    EXPECT_TRUE(all == content);
    EXPECT_EQ(pFile->GetDecompressCount(), 25u);
    ReadBlock(0);
    EXPECT_EQ(pFile->GetDecompressCount(), 26u);
    delete pFile;
}

TEST(LZOFile, EveryTruncationAndTrailerDamageIsRefused)
{
    // Two blocks of repetitive text: a few hundred bytes, so that every
    // truncation can be tried.
    Bytes content(LZO_BLOCK_SIZE + 5000);
    // The text shifts by 0, 1 or 2 every 4096 bytes, which varies the content but keeps it very
    // compressible.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>("profile "[i % 8] + (i / 4096) % 3);
    const Bytes packed = Compressed(content);
    ASSERT_GT(packed.size(), 6u);
    ASSERT_LT(packed.size(), 2000u);
    // A refused file must act as an empty one: size 0, and a Read that fails and sets the count to
    // 0.
    auto ExpectRefused = [](const Bytes& bytes) {
        CQLZOFile* pFile = Open(bytes);
        EXPECT_FALSE(pFile->IsValid());
        EXPECT_EQ(pFile->GetSize(), 0u);
        uint8_t ab[16];
        uint32_t uRead = 99;
        EXPECT_FALSE(pFile->Read(ab, sizeof(ab), &uRead));
        EXPECT_EQ(uRead, 0u);
        delete pFile;
    };
    for (size_t uLength = 0; uLength < packed.size(); ++uLength)
    {
        SCOPED_TRACE(uLength);
        ExpectRefused(Bytes(packed.begin(), packed.begin() + uLength));
    }
    // Every bit of the count and of the size table.
    for (size_t i = packed.size() - 6; i < packed.size(); ++i)
    {
        for (int iBit = 0; iBit < 8; ++iBit)
        {
            SCOPED_TRACE(testing::Message() << i << " bit " << iBit);
            Bytes bad = packed;
            // One changed bit in a size alters the total, which then no longer matches the file's
            // length.
            bad[i] ^= static_cast<uint8_t>(1 << iBit);
            ExpectRefused(bad);
        }
    }
    // Bytes past the sizes' total, and a count of 0 over data.
    Bytes longer = packed;
    // The trailer stays intact, but the sizes now add up to one byte less than the data before it.
    longer.insert(longer.begin(), 0x78);
    ExpectRefused(longer);
    ExpectRefused(Bytes{1, 2, 3, 0, 0});
}

TEST(LZOFile, DamagedBlocksFailTheReadInsteadOfGivingGarbage)
{
    const Bytes plain = ReadFixture("two_blocks.txt");
    const Bytes packed = ReadFixture("two_blocks.lzo");
    const size_t n = packed.size();
    // The packed size of block 0 is also the offset where block 1 starts.
    const uint32_t c0 = packed[n - 6] | packed[n - 5] << 8;
    struct Case { const char* pszWhat; size_t uAt; };
    // The zlib header, a byte inside the deflate data, the Adler-32 check.
    const Case aCases[] = {{"header", c0}, {"data", c0 + 500}, {"check", n - 7}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        Bytes bad = packed;
        bad[c.uAt] ^= 0x55;
        CQLZOFile* pFile = Open(bad);
        // The trailer is untouched, so opening succeeds; the damage lies in block 1 alone.
        ASSERT_TRUE(pFile->IsValid());
        // Block 0 still reads; a read into block 1 stops at the boundary.
        Bytes buffer(LZO_BLOCK_SIZE + 10);
        uint32_t uRead = 0;
        EXPECT_FALSE(pFile->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &uRead));
        EXPECT_EQ(uRead, LZO_BLOCK_SIZE);
        EXPECT_EQ(0, memcmp(buffer.data(), plain.data(), LZO_BLOCK_SIZE));
        // The position moves only by the bytes delivered, so the next one-byte read starts in the
        // damaged block again.
        EXPECT_EQ(pFile->Tell(), LZO_BLOCK_SIZE);
        // The failure is not cached: it fails again.
        EXPECT_FALSE(pFile->Read(buffer.data(), 1, &uRead));
        delete pFile;
    }

    // A stream that inflates to more than one block is refused too.
    const Bytes big = MakeContent(LZO_BLOCK_SIZE + 1, 1);
    Bytes over(compressBound(big.size()));
    uLongf uPacked = over.size();
    ASSERT_EQ(compress(over.data(), &uPacked, big.data(), big.size()), Z_OK);
    over.resize(uPacked);
    // A trailer made by hand: the packed size, low byte first, then a count of 1. It agrees with
    // the data, so only inflating the block can reveal the extra byte.
    over.push_back(static_cast<uint8_t>(uPacked));
    over.push_back(static_cast<uint8_t>(uPacked >> 8));
    over.push_back(1);
    over.push_back(0);
    CQLZOFile* pFile = Open(over);
    ASSERT_TRUE(pFile->IsValid());
    uint8_t b;
    EXPECT_FALSE(pFile->Read(&b, 1));
    delete pFile;
}
