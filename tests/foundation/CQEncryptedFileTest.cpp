/*
 * Checks a file wrapper that unscrambles another file's bytes as they are read, and EncodeFile,
 * which scrambles a memory file in place. The key depends on a byte's absolute position, so reads
 * may start anywhere and have any length. Stored fixtures pin the exact bytes, and the other tests
 * encode generated data and read it back through the wrapper. An inner file handed to a wrapper is
 * not deleted by the tests, whereas a file that is just encoded stays with its maker.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/foundation/CQEncryptedFile.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQWinFile.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Binary mode keeps line ends from being translated. A file that can't be opened gives an empty
// vector, not an error, so callers have to check what they got.
Bytes ReadFixture(const char* pszName)
{
    std::ifstream in(std::string(QUANDOR_TEST_DATA) + "/compressed/" + pszName, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CQMemFile* MemFileOf(const Bytes& bytes)
{
    CQMemFile* pFile = new CQMemFile("profile.bin");
    // An empty vector may return null from data(), so nothing is written for it. The seek puts the
    // position back at the start after the write; the caller owns the returned file.
    if (!bytes.empty())
        pFile->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    pFile->Seek(0, QFILE_SEEK_SET);
    return pFile;
}
} // namespace

TEST(EncryptedFile, ReadsTheScrambleOfTheFixedKey)
{
    // Written by a separate tool with the engine's key table: a changed table
    // would make every stored profile unreadable.
    const Bytes plain = ReadFixture("scrambled.txt");
    // This also stops the test when the fixture is missing, since two empty buffers would
    // otherwise compare as equal.
    ASSERT_EQ(plain.size(), 300u);
    CQEncryptedFile file(new CQWinFile((std::string(QUANDOR_TEST_DATA) + "/compressed/scrambled.bin").c_str(), nullptr,
                                       QFILE_READ, QFILE_SHARE_ALL));
    Bytes back(plain.size());
    uint32_t uRead = 0;
    ASSERT_TRUE(file.Read(back.data(), static_cast<uint32_t>(back.size()), &uRead));
    EXPECT_EQ(uRead, plain.size());
    EXPECT_TRUE(back == plain);

    // And the writer produces the same bytes.
    CQMemFile* pMem = MemFileOf(plain);
    ASSERT_TRUE(CQEncryptedFile::EncodeFile(pMem));
    // Encoding and decoding with the same changed table would still agree with each other, so the
    // output is compared with stored bytes.
    EXPECT_TRUE(Bytes(pMem->GetBuffer(), pMem->GetBuffer() + pMem->GetSize()) == ReadFixture("scrambled.bin"));
    delete pMem;
}

TEST(EncryptedFile, KeyFollowsTheAbsolutePositionForAnyChunking)
{
    Bytes plain(1000);
    // The factor 31 is odd, so the pattern passes through all 256 byte values before it repeats,
    // and bytes read from a wrong place nearly always differ.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 31 + 7);
    CQMemFile* pMem = MemFileOf(plain);
    ASSERT_TRUE(CQEncryptedFile::EncodeFile(pMem));
    const Bytes scrambled(pMem->GetBuffer(), pMem->GetBuffer() + pMem->GetSize());
    EXPECT_FALSE(scrambled == plain);
    CQEncryptedFile file(pMem);
    EXPECT_EQ(file.GetSize(), 1000u);
    EXPECT_STREQ(file.GetName(), "profile.bin");

    const uint32_t aChunks[] = {1, 7, 53, 54, 55, 1000};
    for (uint32_t uChunk : aChunks)
    {
        SCOPED_TRACE(uChunk);
        // Starting at 100 makes a key that counts from the first read, and not from the file's
        // start, fail. The seek also rewinds the file for the next chunk size.
        EXPECT_EQ(file.Seek(100, QFILE_SEEK_SET), 100u);
        Bytes back;
        uint8_t ab[1000];
        uint32_t uRead = 0;
        // The last read may be short: chunks of 7 leave 900 - 128 * 7 = 4 bytes. Adding uRead
        // bytes instead of uChunk keeps old buffer contents out of the result.
        while (file.Read(ab, uChunk, &uRead) && uRead)
            back.insert(back.end(), ab, ab + uRead);
        ASSERT_EQ(back.size(), 900u);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), plain.begin() + 100));
    }
    uint8_t b = 0;
    // The wrapper is for reading: writing and setting the end are both refused.
    EXPECT_FALSE(file.Write(&b, 1));
    EXPECT_FALSE(file.SetEnd());
}

TEST(EncryptedFile, OnlyTheBytesReadAreUnscrambled)
{
    const Bytes plain = {1, 2, 3, 4, 5};
    CQMemFile* pMem = MemFileOf(plain);
    ASSERT_TRUE(CQEncryptedFile::EncodeFile(pMem));
    CQEncryptedFile file(pMem);
    // Two of the five bytes are left from here, fewer than the eight asked for. The 0xEE filling
    // shows whether unscrambling goes by the count read or by the count requested.
    file.Seek(3, QFILE_SEEK_SET);
    uint8_t ab[8];
    memset(ab, 0xEE, sizeof(ab));
    uint32_t uRead = 0;
    // The inner file's count and result come through; the caller's bytes past
    // them are left alone.
    EXPECT_TRUE(file.Read(ab, sizeof(ab), &uRead));
    EXPECT_EQ(uRead, 2u);
    EXPECT_EQ(ab[0], 4);
    EXPECT_EQ(ab[1], 5);
    for (size_t i = 2; i < sizeof(ab); ++i)
        EXPECT_EQ(ab[i], 0xEE) << i;
    // At the end of the file the read fails with a count of 0, and the 4 from the earlier read
    // must not be unscrambled a second time.
    EXPECT_FALSE(file.Read(ab, sizeof(ab), &uRead));
    EXPECT_EQ(uRead, 0u);
    EXPECT_EQ(ab[0], 4);
}

TEST(EncryptedFile, EmptyFileStaysEmpty)
{
    // The file lives on the stack, which works because EncodeFile doesn't take it over.
    CQMemFile mem;
    EXPECT_TRUE(CQEncryptedFile::EncodeFile(&mem));
    EXPECT_EQ(mem.GetSize(), 0u);
}
