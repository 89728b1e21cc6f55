/*
 * Exercises the pak archive classes from both ends: CQPakCreator writes archives into memory or a
 * temporary folder, and CQPakContainer reads them back, along with a hand-made archive kept as
 * test data. MemFile holds archives and source files in memory, so a test can inspect or damage
 * exact bytes, and WatchedArchive hooks into it to spot interleaved access. Small helpers turn an
 * open, a read or a search into plain values that tables of cases can compare. Where a test
 * creates an archive, an inner scope ends the creator before the output is read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQPakContainer.h"
#include "library/foundation/CQPakCreator.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestFilesScope.h"

namespace fs = std::filesystem;

namespace
{
using Bytes = std::vector<uint8_t>;

// An archive or source file held in memory. Seek from the end adds the offset
// to the size, as disk files do.
class MemFile : public CQFile
{
public:
    explicit MemFile(Bytes bytes = {}, const char* pszName = "mem.pak") : CQFile(pszName), m_Bytes(std::move(bytes)) {}

    // Copies what is left when fewer than uCount bytes remain, and then returns false with the
    // short count in puRead. Archive entries differ: their short reads succeed.
    bool Read(void* pBuffer, uint32_t uCount, uint32_t* puRead) override
    {
        OnRead();
        // Seek may leave the position past the end, where the plain subtraction would wrap around
        // to a huge count.
        const size_t uLeft = m_uPos < m_Bytes.size() ? m_Bytes.size() - m_uPos : 0;
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(uCount, uLeft));
        if (n)
            memcpy(pBuffer, m_Bytes.data() + m_uPos, n);
        m_uPos += n;
        if (puRead)
            *puRead = n;
        return n == uCount;
    }
    // Overwrites in place and grows the buffer when the write runs past the end. A gap left by an
    // earlier seek is filled with zeros by resize.
    bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten) override
    {
        if (m_Bytes.size() < m_uPos + uCount)
            m_Bytes.resize(m_uPos + uCount);
        memcpy(m_Bytes.data() + m_uPos, pBuffer, uCount);
        m_uPos += uCount;
        if (puWritten)
            *puWritten = uCount;
        return true;
    }
    // Cuts or extends the contents to the current position, so a caller seeks first.
    bool SetEnd() override
    {
        m_Bytes.resize(m_uPos);
        return true;
    }
    uint32_t GetSize() override { return static_cast<uint32_t>(m_Bytes.size()); }
    uint32_t Tell() override { return static_cast<uint32_t>(m_uPos); }
    uint32_t Seek(int32_t iOffset, int iOrigin) override
    {
        OnSeek();
        int64_t iBase = iOrigin == QFILE_SEEK_CUR ? static_cast<int64_t>(m_uPos)
                      : iOrigin == QFILE_SEEK_END ? static_cast<int64_t>(m_Bytes.size()) : 0;
        // A target before the start is clamped to 0, but one past the end is kept, so that a later
        // Write can extend the file from there.
        m_uPos = static_cast<size_t>(std::max<int64_t>(0, iBase + iOffset));
        return static_cast<uint32_t>(m_uPos);
    }
    // One stamp serves every kind of time; the selector argument is ignored here and in SetTime.
    bool GetTime(TSystemTime* pTime, int) override
    {
        *pTime = m_Time;
        return true;
    }
    bool SetTime(const TSystemTime* pTime, int) override
    {
        m_Time = *pTime;
        return true;
    }
    uint32_t GetAttributes() override { return QFILE_ATTRIBUTE_ARCHIVE; }
    // Hands out the vector's own storage, so a Write or SetEnd that resizes it can leave the
    // pointer dangling.
    void* Map(bool) override { return m_Bytes.data(); }

    Bytes m_Bytes;
    // Fixed default stamp: a test can compare an archived time with that of a newly made MemFile.
    TSystemTime m_Time = {2011, 6, 0, 15, 12, 30, 45, 500};

protected:
    // Both hooks run at the start of their call, before the position moves or a byte is copied.
    virtual void OnSeek() {}
    virtual void OnRead() {}

private:
    size_t m_uPos = 0;
};

// Records whether a seek of one reader ever falls between another reader's
// seek and read: the window the pak lock must close.
class WatchedArchive : public MemFile
{
public:
    explicit WatchedArchive(Bytes bytes) : MemFile(std::move(bytes)) {}
    std::atomic<int> m_iOverlaps{0};

protected:
    void OnSeek() override
    {
        // exchange sets the flag and returns its old value in one step. If it was already set,
        // another seek came first and its read has not started yet, so this seek has moved the
        // shared position under that reader.
        if (m_bBusy.exchange(true))
            ++m_iOverlaps;
        // Gives the other thread a chance to run between seek and read, which makes a missing lock
        // far more likely to show.
        std::this_thread::yield();
    }
    void OnRead() override { m_bBusy = false; }

private:
    // Atomic because, without a working pak lock, both threads reach it at once.
    std::atomic<bool> m_bBusy{false};
};

// Binary mode keeps "\r\n" and other bytes as stored. A file that cannot be opened gives an empty
// vector, not an error.
Bytes LoadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads the archive anew on each call, so a test may damage its copy freely.
Bytes HandPak()
{
    return LoadFile(fs::path(QUANDOR_TEST_DATA) / "pak" / "hand.pak");
}

// Reads from the start wherever the file stood before. A short read shortens the result to the
// bytes delivered, so a comparison with the expected text fails as well.
std::string ReadAll(CQFile* pFile)
{
    std::string s(pFile->GetSize(), '\0');
    pFile->Seek(0, QFILE_SEEK_SET);
    uint32_t uRead = 0;
    if (!s.empty())
    {
        EXPECT_TRUE(pFile->Read(s.data(), static_cast<uint32_t>(s.size()), &uRead)) << pFile->GetName();
    }
    s.resize(uRead);
    return s;
}

std::string OpenAndRead(CQFileContainer& container, const char* pszPath)
{
    CQFile* pFile = container.Open(pszPath, QFILE_READ, QFILE_SHARE_ALL);
    if (!pFile)
        return "<none>";
    std::string s = ReadAll(pFile);
    delete pFile;
    return s;
}

std::vector<std::string> SearchNames(CQFileContainer& container, const char* pszPattern)
{
    std::vector<std::string> names;
    CQFileFind* pFind = container.FindFirst(pszPattern);
    if (!pFind)
        return {"<none>"};
    while (pFind->Next())
        names.push_back(pFind->GetName());
    delete pFind;
    return names;
}

// Opens every entry of an accepted archive and reads it whole: with the
// sanitizer build this proves that nothing the reader accepts leads outside
// the archive's bytes.
void ReadEveryEntry(CQPakContainer& container, TPakDirEntry* pEntry, const std::string& path)
{
    CQFile* pFile = container.Open(path.c_str(), QFILE_READ, QFILE_SHARE_ALL);
    // A failed ASSERT leaves just this call, so the walk goes on with the entry's siblings.
    ASSERT_NE(pFile, nullptr) << path;
    std::string bytes(pFile->GetSize(), '\0');
    uint32_t uRead = 0;
    if (!bytes.empty())
    {
        EXPECT_TRUE(pFile->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &uRead));
    }
    // Ties the opened file to the directory entry: the bytes delivered must be as many as the
    // entry declares. Folders go through the same check.
    EXPECT_EQ(uRead, pEntry->m_uSize) << path;
    delete pFile;
    for (TPakDirEntry* pChild = pEntry->m_pFirstChild; pChild; pChild = pChild->m_pNextSibling)
    {
        // Names the path syntax cannot reach are left out of the walk.
        const std::string name = pChild->m_strName.GetText();
        // Skipping a name also skips everything below it, since the children could be reached just
        // through that path.
        if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\ \t\r\n") != std::string::npos)
            continue;
        // The root's path is empty, and a path with a leading slash does not open, so the first
        // level gets no separator.
        ReadEveryEntry(container, pChild, path.empty() ? name : path + "/" + name);
    }
}

// Bytes from up to but not including to. Range(0, 256) holds every byte value once, including NUL,
// CR and LF, which text handling would damage.
std::string Range(int from, int to)
{
    std::string s;
    for (int i = from; i < to; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

struct TempTree : TestTempDir
{
    TempTree() : TestTempDir("pak") {}
};

} // namespace

TEST(PakArchive, FolderTreeRoundTripsThroughCreatorAndFiles)
{
    TempTree tree;
    // 70000 bytes exceed what 16 bits can count (65535), so a truncated size or offset would show.
    std::string big(70000, '\0');
    // i * 131 alone repeats every 256 bytes; the shifted term changes every 128 bytes, so
    // neighbouring blocks differ and a misplaced block is noticed.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131) ^ (i >> 7));
    tree.Write("src/readme.TXT", "first file\r\n");
    tree.Write("src/Sub/B.Dat", big);
    tree.Write("src/Sub/Deeper/empty.bin", "");
    tree.Write("src/Sub/Deeper/c.bin", Range(0, 256));
    tree.Write("src/.hidden", "never packed");

    TestFilesScope files;
    files.m_Files.AddContainer(new CQWinContainer("SRC/", (tree.Root() + "/src").c_str()));
    const std::string pakPath = tree.Path("out.pak").string();
    {
        // The creator is destroyed before the file it writes to, being declared after it, and both
        // are gone before the archive is opened for reading.
        CQWinFile out(pakPath.c_str(), nullptr, QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
        ASSERT_TRUE(out.IsOpen());
        CQPakCreator creator(&out);
        ASSERT_TRUE(creator.IsValid());
        EXPECT_TRUE(creator.AddFolder("SRC/", "data"));
    }

    CQWinFile* pArchive = new CQWinFile(pakPath.c_str(), nullptr, QFILE_READ, QFILE_SHARE_ALL);
    ASSERT_TRUE(pArchive->IsOpen());
    CQPakContainer* pPak = new CQPakContainer("PAK/", pArchive);
    ASSERT_TRUE(pPak->IsValid());
    // The container's root is the archive's file name, not the "PAK/" prefix it is mounted under.
    EXPECT_EQ(pPak->GetRoot().GetText(), pakPath);
    files.m_Files.AddContainer(pPak);

    const struct
    {
        const char* pszPath;
        std::string expected;
    } cases[] = {
        {"PAK/data/readme.txt", "first file\r\n"},
        {"pak/DATA/sub/b.dat", big},
        {"PAK/data/Sub/Deeper/c.bin", Range(0, 256)},
        {"PAK/data/Sub/Deeper/empty.bin", ""},
        {"PAK\\data\\Sub\\Deeper\\C.BIN", Range(0, 256)},
    };
    // The paths differ from the stored names in case and in the kind of slash, for the mount
    // prefix too.
    for (const auto& c : cases)
    {
        CQFile* pFile = files.m_Files.Open(c.pszPath, QFILE_READ, QFILE_SHARE_ALL);
        ASSERT_NE(pFile, nullptr) << c.pszPath;
        EXPECT_EQ(ReadAll(pFile), c.expected) << c.pszPath;
        delete pFile;
    }
    EXPECT_EQ(files.m_Files.Open("PAK/data/.hidden", QFILE_READ, QFILE_SHARE_ALL), nullptr);

    // Stored file names are lower case, folder names keep theirs; the last-write
    // time and attributes are the source file's.
    EXPECT_EQ(SearchNames(*pPak, "data/*.*"), (std::vector<std::string>{"readme.txt", "Sub"}));
    CQFile* pSource = files.m_Files.Open("SRC/Sub/B.Dat", QFILE_READ, QFILE_SHARE_ALL);
    CQFile* pPacked = files.m_Files.Open("PAK/data/Sub/b.dat", QFILE_READ, QFILE_SHARE_ALL);
    ASSERT_TRUE(pSource && pPacked);
    TSystemTime sourceTime = {}, packedTime = {};
    ASSERT_TRUE(pSource->GetTime(&sourceTime, QFILE_TIME_LAST_WRITE));
    // Asks for the creation time on purpose: an entry answers with the source's last-write time
    // here as well.
    ASSERT_TRUE(pPacked->GetTime(&packedTime, QFILE_TIME_CREATION));
    EXPECT_EQ(PackDateTime(packedTime), PackDateTime(sourceTime));
    EXPECT_EQ(pPacked->GetAttributes(), pSource->GetAttributes());
    delete pSource;
    delete pPacked;
}

TEST(PakArchive, RootOnlyArchiveIsHeaderAndOneEntry)
{
    MemFile out;
    {
        CQPakCreator creator(&out);
    }
    // 212 bytes of header, then the root entry: 2 for the name length, 0 for its empty name and 22
    // of fixed fields.
    ASSERT_EQ(out.m_Bytes.size(), 212u + 24u);
    EXPECT_EQ(memcmp(out.m_Bytes.data(), "fkpx", 4), 0);
    // The offset is little-endian; its low two bytes are enough for 212 (0xD4, 0x00).
    EXPECT_EQ(out.m_Bytes[4] | out.m_Bytes[5] << 8, 212);   // directory offset
    // The root itself counts as an entry.
    EXPECT_EQ(out.m_Bytes[8], 1);                           // entries written
    EXPECT_TRUE(std::all_of(out.m_Bytes.begin() + 12, out.m_Bytes.begin() + 212, [](uint8_t b) { return b == 0; }));

    CQPakContainer pak("P/", new MemFile(out.m_Bytes));
    ASSERT_TRUE(pak.IsValid());
    // The empty path opens the root, which acts as a file without bytes that carries the directory
    // attribute.
    CQFile* pRoot = pak.Open("", QFILE_READ, QFILE_SHARE_ALL);
    ASSERT_NE(pRoot, nullptr);
    char c;
    // Starts at a nonzero value to prove that a failing Read still stores 0.
    uint32_t uRead = 7;
    EXPECT_FALSE(pRoot->Read(&c, 1, &uRead));
    EXPECT_EQ(uRead, 0u);
    EXPECT_EQ(pRoot->GetAttributes(), QFILE_ATTRIBUTE_DIRECTORY);
    delete pRoot;
    EXPECT_EQ(pak.Open("x", QFILE_READ, QFILE_SHARE_ALL), nullptr);
}

TEST(PakArchive, HandMadeArchiveReadsAsLaidOut)
{
    CQPakContainer pak("HAND/", new MemFile(HandPak(), "hand.pak"));
    ASSERT_TRUE(pak.IsValid());

    EXPECT_EQ(OpenAndRead(pak, "readme.txt"), "Hello from a hand-made archive.\r\nSecond line\r\n");
    // 260 bytes in all, with NUL among them, so a reader that treats the data as a C string would
    // stop at once.
    const std::string small = Range(0, 256) + "tail";
    // Names match without regard to case, segments are trimmed of blanks,
    // "." and ".." resolve inside the archive, and nothing climbs out of it.
    const struct
    {
        const char* pszPath;
        std::string expected;
    } cases[] = {
        {"Maps/small.map", small},
        {"MAPS/SMALL.MAP", small},
        {" maps\t/small.map ", small},
        {"Maps/Deep/../small.map", small},
        {"./Maps/./Deep/note.txt", "deep note!"},
        {"maps/empty.DAT", ""},
        {"../readme.txt", "<none>"},
        {"Maps/../../readme.txt", "<none>"},
        {"/readme.txt", "<none>"},
        {"Maps//small.map", "<none>"},
        {"Maps/small", "<none>"},
    };
    // In "Maps/../../readme.txt" the first ".." returns to the root and the second would leave it,
    // so the open fails although readme.txt lies in the root. Empty segments, from a leading or a
    // doubled slash, fail too.
    for (const auto& c : cases)
        EXPECT_EQ(OpenAndRead(pak, c.pszPath), c.expected) << c.pszPath;

    CQFile* pFile = pak.Open("readme.txt", QFILE_READ, QFILE_SHARE_ALL);
    ASSERT_NE(pFile, nullptr);
    TSystemTime time = {};
    time.m_uDayOfWeek = 3;
    EXPECT_TRUE(pFile->GetTime(&time, QFILE_TIME_LAST_ACCESS));
    EXPECT_EQ(time.m_uYear, 2007);
    EXPECT_EQ(time.m_uMonth, 2);
    EXPECT_EQ(time.m_uDay, 28);
    EXPECT_EQ(time.m_uHour, 23);
    // The stored time keeps milliseconds unrounded.
    EXPECT_EQ(time.m_uMilliseconds, 999);
    EXPECT_EQ(time.m_uDayOfWeek, 3);
    EXPECT_EQ(pFile->GetAttributes(), QFILE_ATTRIBUTE_ARCHIVE);
    EXPECT_FALSE(pFile->Write("x", 1));
    EXPECT_FALSE(pFile->SetTime(&time, QFILE_TIME_LAST_WRITE));
    // The refused Write has not moved the position, so reading starts at the first line. ReadLine
    // replaces the string's contents and drops the line break, and the final "\r\n" does not open
    // an empty third line.
    CQString line;
    EXPECT_TRUE(pFile->ReadLine(line));
    EXPECT_TRUE(pFile->ReadLine(line));
    EXPECT_STREQ(line.GetText(), "Second line");
    EXPECT_FALSE(pFile->ReadLine(line));
    delete pFile;

    // Mapping gives the entry's bytes inside the archive's view.
    pFile = pak.Open("Maps/small.map", QFILE_READ, QFILE_SHARE_ALL);
    ASSERT_NE(pFile, nullptr);
    const char* pView = static_cast<const char*>(pFile->Map(false));
    ASSERT_NE(pView, nullptr);
    // The length is passed explicitly because the view contains NUL bytes and continues into the
    // rest of the archive.
    EXPECT_EQ(std::string(pView, small.size()), small);
    delete pFile;

    EXPECT_FALSE(pak.Delete("readme.txt"));
    EXPECT_FALSE(pak.Rename("readme.txt", "x.txt"));
    EXPECT_FALSE(pak.MakeDir("new"));
    EXPECT_STREQ(pak.GetRoot().GetText(), "hand.pak");
}

TEST(PakArchive, SeekAndReadStayInsideTheEntry)
{
    CQPakContainer pak("", new MemFile(HandPak()));
    CQFile* pFile = pak.Open("Maps/Deep/note.txt", QFILE_READ, QFILE_SHARE_ALL);
    ASSERT_NE(pFile, nullptr);
    ASSERT_EQ(pFile->GetSize(), 10u);
    // An entry subtracts an offset from the end, where MemFile adds it: 2 from the end of 10 gives
    // 8, and -2 gives 12, cut to 10. The rows run in order on one file, so the relative ones build
    // on the row before: 4 + 3 = 7, then 7 - 20 is cut to 0.
    const struct
    {
        int32_t iOffset;
        int iOrigin;
        uint32_t uExpected;
    } seeks[] = {
        {2, QFILE_SEEK_END, 8}, {-2, QFILE_SEEK_END, 10}, {4, QFILE_SEEK_SET, 4}, {3, QFILE_SEEK_CUR, 7},
        {-20, QFILE_SEEK_CUR, 0}, {11, QFILE_SEEK_SET, 10}, {-1, QFILE_SEEK_SET, 0},
    };
    for (const auto& s : seeks)
    {
        EXPECT_EQ(pFile->Seek(s.iOffset, s.iOrigin), s.uExpected) << s.iOffset << "," << s.iOrigin;
        EXPECT_EQ(pFile->Tell(), s.uExpected);
    }

    // A read is cut at the entry's end and never reaches the next bytes of the
    // archive (the directory follows this file).
    char ab[16];
    uint32_t uRead = 0;
    pFile->Seek(6, QFILE_SEEK_SET);
    // "deep note!" has 4 bytes left from position 6. A short read that delivers something
    // succeeds; false comes when no byte is left.
    EXPECT_TRUE(pFile->Read(ab, sizeof(ab), &uRead));
    EXPECT_EQ(std::string(ab, uRead), "ote!");
    EXPECT_EQ(pFile->Tell(), 10u);
    EXPECT_FALSE(pFile->Read(ab, 1, &uRead));
    EXPECT_EQ(uRead, 0u);
    delete pFile;
}

TEST(PakArchive, SearchesMatchHeadAndTailOfTheStar)
{
    CQPakContainer pak("HAND/", new MemFile(HandPak()));
    // In the archive's stored order, not sorted; the comparison is sensitive to order.
    const std::vector<std::string> all = {"small.map", "Empty.dat", "Deep"};
    // The text before the star must begin the name and the text after it must end it, ignoring
    // case: "s*p" takes "small.map". "*.*" takes every name, even "Deep" without a dot. A folder
    // without matches gives an empty list, while a missing folder gives no search at all.
    const struct
    {
        const char* pszPattern;
        std::vector<std::string> expected;
    } cases[] = {
        {"Maps/*.*", all},
        {"maps/*", all},
        {"Maps/*.MAP", {"small.map"}},
        {"Maps/e*", {"Empty.dat"}},
        {"Maps/s*p", {"small.map"}},
        {"Maps/*.txt", {}},
        {"Maps/small.map", all},   // no '*': every entry
        {"*.txt", {"readme.txt"}},
        {"Nowhere/*", {"<none>"}},
        {"../*", {"<none>"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchNames(pak, c.pszPattern), c.expected) << c.pszPattern;

    CQFileFind* pFind = pak.FindFirst("Maps/Deep/*.txt");
    ASSERT_NE(pFind, nullptr);
    ASSERT_TRUE(pFind->Next());
    // Found paths carry the mount prefix and the stored spelling, ready to be opened through the
    // file system.
    EXPECT_STREQ(pFind->GetPath(), "HAND/Maps/Deep/note.txt");
    EXPECT_STREQ(pFind->GetFolder(), "HAND/Maps/Deep/");
    EXPECT_EQ(pFind->GetSize(), 10u);
    // Index of the dot in "note.txt".
    EXPECT_EQ(pFind->GetExtensionPos(), 4);
    EXPECT_EQ(pFind->GetAttributes(), QFILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(pFind->GetLastWriteTime().m_uYear, 2010);
    EXPECT_EQ(pFind->GetTime().m_uDay, 31);
    EXPECT_FALSE(pFind->Next());
    // Asked twice, because a finished search must stay finished.
    EXPECT_FALSE(pFind->Next());
    delete pFind;
}

TEST(PakArchive, CreatorStoresFolderAndLowerCaseName)
{
    MemFile out;
    {
        CQPakCreator creator(&out);
        MemFile source(Bytes{'o', 'l', 'd'});
        // The name comes from the last segment of the first argument, in lower case; its folders
        // are dropped and "x" takes their place.
        EXPECT_TRUE(creator.AddFile("Maps\\Big\\a.TXT", "x", &source));
        MemFile newer(Bytes{'n', 'e', 'w', '!'});
        // "x/" names the same folder as "x", and "A.txt" becomes "a.txt", so this hits the entry
        // made above.
        EXPECT_TRUE(creator.AddFile("elsewhere/A.txt", "x/", &newer));
        // The writer refuses what the reader would: a file one level deeper
        // than the reader's limit.
        MemFile other(Bytes{'z'});
        std::string deep;
        // PAK_MAX_DEPTH - 1 folders put the file itself exactly at the limit. The string ends in a
        // slash, so adding "d" below makes one more folder and pushes the file past it.
        for (uint32_t i = 1; i < PAK_MAX_DEPTH; ++i)
            deep += "d/";
        EXPECT_TRUE(creator.AddFile("z.bin", deep.c_str(), &other));
        EXPECT_FALSE(creator.AddFile("z.bin", (deep + "d").c_str(), &other));
        TestFilesScope files;   // nothing mounted
        // Without a source argument the creator has to find the file through the mounted
        // containers, and there are none.
        EXPECT_FALSE(creator.AddFile("missing.txt", "x"));
    }
    CQPakContainer pak("", new MemFile(out.m_Bytes));
    ASSERT_TRUE(pak.IsValid());
    TPakDirEntry* pRoot = pak.GetDirRoot();
    ASSERT_NE(pRoot->m_pFirstChild, nullptr);
    EXPECT_STREQ(pRoot->m_pFirstChild->m_strName.GetText(), "x");
    EXPECT_EQ(pRoot->m_pFirstChild->m_uAttributes, QFILE_ATTRIBUTE_DIRECTORY);
    // Exactly one name: adding the path twice must not leave two entries.
    EXPECT_EQ(SearchNames(pak, "x/*"), std::vector<std::string>{"a.txt"});
    std::string deepFile;
    for (uint32_t i = 1; i < PAK_MAX_DEPTH; ++i)
        deepFile += "d/";
    EXPECT_EQ(OpenAndRead(pak, (deepFile + "z.bin").c_str()), "z");
    // The path added again reuses its entry: the newer bytes are read.
    EXPECT_EQ(OpenAndRead(pak, "x/a.txt"), "new!");
    CQFile* pFile = pak.Open("X/A.TXT", QFILE_READ, QFILE_SHARE_ALL);
    ASSERT_NE(pFile, nullptr);
    TSystemTime time = {};
    pFile->GetTime(&time, QFILE_TIME_LAST_WRITE);
    EXPECT_EQ(PackDateTime(time), PackDateTime(MemFile().m_Time));
    delete pFile;
}

// Every truncation of a valid archive, and damage to each kind of field, is
// refused: an empty container, never a read outside the bytes.
TEST(PakArchive, DamagedArchivesAreRefused)
{
    testing::internal::CaptureStderr();   // one refusal line per archive
    const Bytes good = HandPak();
    // Proves the undamaged bytes are accepted, so the refusals below come from the damage.
    ASSERT_TRUE(CQPakContainer("", new MemFile(good)).IsValid());
    // Starts with an empty file and ends one byte short of the whole archive.
    for (size_t n = 0; n < good.size(); ++n)
    {
        CQPakContainer pak("", new MemFile(Bytes(good.begin(), good.begin() + n)));
        EXPECT_FALSE(pak.IsValid()) << "truncated to " << n;
        EXPECT_EQ(pak.Open("readme.txt", QFILE_READ, QFILE_SHARE_ALL), nullptr);
        EXPECT_EQ(pak.FindFirst("*"), nullptr);
        EXPECT_EQ(pak.GetArchive(), nullptr);
    }

    const uint32_t uDir = good[4] | good[5] << 8 | good[6] << 16 | good[7] << 24;
    // Stores the low n bytes of v at a given place, lowest byte first, as the archive's fields are
    // laid out. It never grows the buffer.
    auto put = [](Bytes& b, size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The root is 24 bytes at uDir; its first child "readme.txt" follows.
    const size_t uChild = uDir + 24;
    // An entry is a 2-byte name length, the name, then 22 bytes with the size at +4, the data
    // offset at +16 and the child count at +20. "readme.txt" has 10 letters, hence uChild + 2 + 10
    // for its fields. The offset 0xFFFFFFF0 plus its 46 bytes wraps to 30 in 32 bits, so a
    // careless sum would look valid. In the last row, data starting at 212, right behind the
    // header, would end at good.size() + 1.
    const struct
    {
        const char* pszWhat;
        size_t uAt;
        uint64_t uValue;
        int nBytes;
    } damage[] = {
        {"magic", 0, 'F', 1},
        {"directory offset past the end", 4, 0xFFFFFF00u, 4},
        {"directory offset inside the header", 4, 100, 4},
        {"root child count", uDir + 22, 0xFFFF, 2},
        {"name length", uChild, 0xFFFF, 2},
        {"data offset", uChild + 2 + 10 + 16, 0xFFFFFFF0u, 4},
        {"size", uChild + 2 + 10 + 4, 0x7FFFFFFF, 4},
        {"size reaching one byte past the end", uChild + 2 + 10 + 4, good.size() - 212 + 1, 4},
    };
    for (const auto& d : damage)
    {
        // A new copy for each row keeps the damages from adding up.
        Bytes bad = good;
        put(bad, d.uAt, d.uValue, d.nBytes);
        EXPECT_FALSE(CQPakContainer("", new MemFile(bad)).IsValid()) << d.pszWhat;
    }

    // Folders nested deeper than the limit: a chain of one-letter folders.
    auto entry = [&](Bytes& b, const char* pszName, uint16_t uChildren) {
        // Appends one folder entry. resize zeroes the fields not set here, size and data offset
        // among them, so the folder claims no data.
        const size_t n = strlen(pszName);
        const size_t at = b.size();
        b.resize(at + 2 + n + 22, 0);
        put(b, at, n, 2);
        memcpy(b.data() + at + 2, pszName, n);
        put(b, at + 2 + n, QFILE_ATTRIBUTE_DIRECTORY, 4);
        put(b, at + 2 + n + 20, uChildren, 2);
    };
    // Borrows the valid header and places the directory straight behind it.
    Bytes deep(good.begin(), good.begin() + 212);
    put(deep, 4, 212, 4);
    entry(deep, "", 1);
    // Each entry is directly followed by its child, so entry i lies at depth i below the root. The
    // last, at PAK_MAX_DEPTH + 1, is the one too deep.
    for (uint32_t i = 1; i <= PAK_MAX_DEPTH + 1; ++i)
        entry(deep, "d", i <= PAK_MAX_DEPTH ? 1 : 0);
    EXPECT_FALSE(CQPakContainer("", new MemFile(deep)).IsValid());
    // One level less is a valid archive.
    deep.resize(deep.size() - 25);
    // The child count is an entry's last field. The new last folder must stop announcing a child,
    // or the directory would run past the end and be refused for that reason.
    put(deep, deep.size() - 2, 0, 2);
    EXPECT_TRUE(CQPakContainer("", new MemFile(deep)).IsValid());

    // Any byte of the directory flipped: refused, or accepted with every entry
    // readable whole from inside the archive.
    for (size_t at = uDir; at < good.size(); ++at)
    {
        Bytes bad = good;
        bad[at] ^= 0xFF;
        CQPakContainer pak("", new MemFile(bad));
        // Acceptance is no failure here: a changed letter in a name, for one, can still leave a
        // well-formed archive.
        if (pak.IsValid())
            ReadEveryEntry(pak, pak.GetDirRoot(), "");
    }
    // Ends the capture begun at the top and discards its text; the test framework permits one
    // stderr capture at a time.
    testing::internal::GetCapturedStderr();
}

TEST(PakArchive, RefusalIsLoggedWithTheArchiveName)
{
    testing::internal::CaptureStderr();
    Bytes bad = HandPak();
    // One missing byte is enough for a refusal.
    bad.resize(bad.size() - 1);
    {
        // The name in the log must come from the archive file, since the mount prefix is empty.
        CQPakContainer pak("", new MemFile(bad, "profile.pak"));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("profile.pak"), std::string::npos) << log;
    EXPECT_NE(log.find("refused"), std::string::npos) << log;
}

TEST(PakArchive, TwoThreadsReadTheirOwnBytesUnderTheLock)
{
    MemFile out;
    std::string a(5000, 'a'), b(5000, 'b');
    for (size_t i = 0; i < a.size(); ++i)
    {
        // The two files share no letter, so a single byte from the wrong one shows. The repeat
        // lengths 13 and 17 do not divide the 37-byte reads below, so a skipped or repeated chunk
        // shows too.
        a[i] = static_cast<char>('a' + i % 13);
        b[i] = static_cast<char>('A' + i % 17);
    }
    {
        CQPakCreator creator(&out);
        MemFile fa(Bytes(a.begin(), a.end())), fb(Bytes(b.begin(), b.end()));
        ASSERT_TRUE(creator.AddFile("a.txt", "", &fa));
        ASSERT_TRUE(creator.AddFile("b.txt", "", &fb));
    }
    // The raw pointer is kept to read the counter at the end, while the container is still alive.
    WatchedArchive* pArchive = new WatchedArchive(out.m_Bytes);
    CQPakContainer pak("", pArchive);
    ASSERT_TRUE(pak.IsValid());

    // Shared by both threads and checked after they have joined.
    std::atomic<int> iWrong{0};
    auto reader = [&](const char* pszName, const std::string& expected) {
        CQFile* pFile = pak.Open(pszName, QFILE_READ, QFILE_SHARE_ALL);
        if (!pFile)
        {
            ++iWrong;
            return;
        }
        for (int pass = 0; pass < 20; ++pass)
        {
            // Both files read through one archive with a single position, so each has to keep its
            // own place and seek the archive again before it reads.
            pFile->Seek(0, QFILE_SEEK_SET);
            std::string got;
            char ab[37];
            uint32_t uRead = 0;
            // Goes on while a read succeeds or delivers bytes, and stops at the one that fails
            // with 0. Since 5000 = 135 * 37 + 5, the last chunk has 5 bytes and must not be lost.
            while (pFile->Read(ab, sizeof(ab), &uRead) || uRead)
                got.append(ab, uRead);
            if (got != expected)
                ++iWrong;
        }
        delete pFile;
    };
    // std::thread copies the strings, but the lambda refers to pak and iWrong, so both threads
    // must be joined before those go out of scope.
    std::thread t1(reader, "a.txt", a), t2(reader, "b.txt", b);
    t1.join();
    t2.join();
    EXPECT_EQ(iWrong.load(), 0);
    // The count runs from the archive's creation, so the seeks made while opening it must also be
    // paired with reads.
    EXPECT_EQ(pArchive->m_iOverlaps.load(), 0);
}
