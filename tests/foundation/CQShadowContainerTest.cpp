/*
 * Checks a container that serves the files of a primary folder through copies in a shadow folder,
 * using real temporary folders. ShadowScope registers the two folder containers and the shadow
 * container over them, and tests reach the last through "SHADATA/" paths. An open compares the
 * copy with the primary's file, refreshes it when needed and returns the copy, or the primary's
 * file when no copy can be had. Tests tell the two apart by GetContainer or by bytes, and look at
 * the disk directly to see what was written. Opened files belong to the test, which deletes them
 * before the scope ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "library/foundation/CQFileReplace.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQShadowContainer.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestFilesScope.h"

namespace fs = std::filesystem;

namespace
{
// Reads past the containers, straight from disk, so the result does not depend on the code under
// test. A missing file gives an empty string.
std::string ReadDisk(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadAll(CQFile* pFile)
{
    // The buffer starts as zero bytes and uRead is not checked; a short read therefore leaves
    // zeros at the end and fails the caller's comparison. Reading begins at the file's current
    // position.
    std::string s(pFile->GetSize(), '\0');
    uint32_t uRead = 0;
    if (!s.empty())
        pFile->Read(s.data(), static_cast<uint32_t>(s.size()), &uRead);
    return s;
}

TSystemTime LastWrite(CQFile* pFile)
{
    TSystemTime t = {};
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(pFile->GetTime(&t, QFILE_TIME_LAST_WRITE));
    return t;
}

// Primary "PRIM/" and shadow "SHAD/" folders on disk, and the shadow container
// over them, in a file system of the test's own.
// The folder outlives the file system, which closes its files first.
class ShadowScope : public TestTempDir, public TestFilesScope
{
public:
    ShadowScope() : TestTempDir("shadow")
    {
        fs::create_directories(Path("prim"));
        fs::create_directories(Path("shad"));
        m_pPrimary = new CQWinContainer("PRIM/", Folder("prim").c_str());
        m_pShadowFolder = new CQWinContainer("SHAD/", Folder("shad").c_str());
        m_Files.AddContainer(m_pPrimary);
        m_Files.AddContainer(m_pShadowFolder);
        // No prefix is passed: the shadow container brings its own, "SHADATA/". It works on the
        // same two container objects that are registered above.
        m_pShadow = new CQShadowContainer(m_pPrimary, m_pShadowFolder);
        m_Files.AddContainer(m_pShadow);
    }

    CQFileContainer* m_pPrimary;
    CQFileContainer* m_pShadowFolder;
    CQShadowContainer* m_pShadow;
};

// A primary whose one file cannot tell its time.
class TimelessFile : public CQMemFile
{
public:
    // Writing leaves the position at the end, so without the seek back a reader would get nothing.
    // The seven bytes leave out the terminator.
    TimelessFile() : CQMemFile("timeless") { Write("primary", 7); Seek(0, QFILE_SEEK_SET); }
    bool GetTime(TSystemTime*, int) override { return false; }
};

// Open ignores the name and the mode and hands out a new file that the caller deletes; the other
// operations refuse, so a test can only exercise opening.
class TimelessContainer : public CQFileContainer
{
public:
    TimelessContainer() : CQFileContainer("MEM/") {}
    CQFile* Open(const char*, uint32_t, uint32_t) override { return new TimelessFile; }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }
};
} // namespace

TEST(ShadowContainer, ServesAFreshCopyAndRefreshesAStaleOne)
{
    ShadowScope s;
    s.Write("prim/Maps/One/a.txt", "primary bytes");
    EXPECT_EQ(g_Files->Open("SHADATA/Maps/One/missing.txt", QFILE_READ, 0), nullptr);

    // The first open makes the folders and the copy, and serves the copy.
    CQFile* pFile = g_Files->Open("SHADATA/Maps/One/a.txt", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    // The container behind the returned file shows who served it: the shadow folder, even on the
    // first open.
    EXPECT_EQ(pFile->GetContainer(), s.m_pShadowFolder);
    EXPECT_EQ(ReadAll(pFile), "primary bytes");
    // Deleting the object closes the file, before the copy is read from disk.
    delete pFile;
    EXPECT_EQ(ReadDisk(s.Path("shad/Maps/One/a.txt")), "primary bytes");

    // The time is taken through the primary's own container, giving a reference that the shadow
    // container has not touched.
    CQFile* pPrimary = s.m_pPrimary->Open("Maps/One/a.txt", QFILE_READ, 0);
    const TSystemTime primaryTime = LastWrite(pPrimary);
    delete pPrimary;

    // Same time and size: the copy is served as it is (its bytes differ here).
    s.Write("shad/Maps/One/a.txt", "PRIMARY BYTES");
    CQFile* pCopy = s.m_pShadowFolder->Open("Maps/One/a.txt", QFILE_READ, 0);
    // Rewriting the copy gave it a new time. Setting the primary's time back, with both texts 13
    // bytes long, leaves only the content different.
    ASSERT_TRUE(pCopy->SetTime(&primaryTime, QFILE_TIME_LAST_WRITE));
    delete pCopy;
    pFile = g_Files->Open("SHADATA/Maps/One/a.txt", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    // The capital letters prove that the copy was not made again: bytes are not compared, only
    // time and size.
    EXPECT_EQ(ReadAll(pFile), "PRIMARY BYTES");
    delete pFile;

    // Same time, other size: refreshed.
    s.Write("shad/Maps/One/a.txt", "short");
    pCopy = s.m_pShadowFolder->Open("Maps/One/a.txt", QFILE_READ, 0);
    // The times match again, so only the size, 5 bytes against 13, can reveal the stale copy.
    ASSERT_TRUE(pCopy->SetTime(&primaryTime, QFILE_TIME_LAST_WRITE));
    delete pCopy;
    pFile = g_Files->Open("SHADATA/Maps/One/a.txt", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(pFile->GetContainer(), s.m_pShadowFolder);
    EXPECT_EQ(ReadAll(pFile), "primary bytes");
    // The refreshed copy must carry the primary's write time, the state in which the earlier open
    // served it unchanged.
    EXPECT_TRUE(FileTimeEqual(LastWrite(pFile), primaryTime));
    delete pFile;
}

TEST(ShadowContainer, FallsBackToThePrimaryWhenTheCopyCannotBeHad)
{
    {
        // No shadow folder for the copy: the primary's file is served.
        ShadowScope s;
        s.Write("prim/a.txt", "primary");
        fs::remove_all(s.Path("shad"));
        // An ordinary file now occupies the folder's path, so the folder cannot be created again
        // and the copy has nowhere to go. The temporary stream closes at the end of the statement.
        std::ofstream(s.Path("shad"), std::ios::binary) << "a file where the folder should be";
        CQFile* pFile = g_Files->Open("SHADATA/a.txt", QFILE_READ, 0);
        ASSERT_NE(pFile, nullptr);
        EXPECT_EQ(pFile->GetContainer(), s.m_pPrimary);
        EXPECT_EQ(ReadAll(pFile), "primary");
        delete pFile;
    }
    {
        // A primary whose time cannot be read is served directly, uncopied.
        ShadowScope s;
        TimelessContainer primary;
        // This container is not registered, so it is opened directly with a path that has no
        // prefix. It is declared after the primary it points to and is therefore destroyed before
        // it.
        CQShadowContainer shadow(&primary, s.m_pShadowFolder);
        CQFile* pFile = shadow.Open("x.txt", QFILE_READ, 0);
        ASSERT_NE(pFile, nullptr);
        // The type shows that the primary's own object came back, not a file holding the same
        // bytes.
        EXPECT_NE(dynamic_cast<TimelessFile*>(pFile), nullptr);
        EXPECT_EQ(ReadAll(pFile), "primary");
        delete pFile;
        EXPECT_FALSE(fs::exists(s.Path("shad/x.txt")));
    }
}

TEST(ShadowContainer, DeleteAndMakeDirGoToTheShadowFirst)
{
    ShadowScope s;
    s.Write("prim/a.txt", "primary");
    // Without a copy the delete fails and the primary stays.
    EXPECT_FALSE(g_Files->Delete("SHADATA/a.txt"));
    EXPECT_TRUE(fs::exists(s.Path("prim/a.txt")));
    // Opened just for its side effect, making the copy; the returned file is closed at once so the
    // delete below finds it free.
    delete g_Files->Open("SHADATA/a.txt", QFILE_READ, 0);
    ASSERT_TRUE(fs::exists(s.Path("shad/a.txt")));
    // With a copy present, one call removes both files. The shadow goes first, which is why the
    // earlier attempt without a copy left the primary alone.
    EXPECT_TRUE(g_Files->Delete("SHADATA/a.txt"));
    EXPECT_FALSE(fs::exists(s.Path("shad/a.txt")));
    EXPECT_FALSE(fs::exists(s.Path("prim/a.txt")));

    EXPECT_TRUE(g_Files->MakeDir("SHADATA/made"));
    EXPECT_TRUE(fs::is_directory(s.Path("shad/made")));
    EXPECT_TRUE(fs::is_directory(s.Path("prim/made")));
}

TEST(ShadowContainer, SavesGoToThePrimaryAndTheCopyIsRefreshed)
{
    ShadowScope s;
    s.Write("prim/cfg/a.txt", "old");
    delete g_Files->Open("SHADATA/cfg/a.txt", QFILE_READ, 0);
    ASSERT_EQ(ReadDisk(s.Path("shad/cfg/a.txt")), "old");

    char acNew[] = "new content";
    // WriteFileReplacing passes acNew through as pContext. The callback writes the text without
    // its terminator and returns the result of Write.
    auto write = [](CQFile& file, void* pContext) {
        const char* pszText = static_cast<const char*>(pContext);
        return file.Write(pszText, static_cast<uint32_t>(strlen(pszText)));
    };
    EXPECT_TRUE(WriteFileReplacing("SHADATA/cfg/a.txt", write, acNew));
    // Checked before the next open: the save itself must reach the primary, while the copy is
    // brought up to date when the file is opened again.
    EXPECT_EQ(ReadDisk(s.Path("prim/cfg/a.txt")), "new content");
    // The save must not leave its temporary file behind in either folder.
    EXPECT_FALSE(fs::exists(s.Path("prim/cfg/a.txt.tmp")));
    EXPECT_FALSE(fs::exists(s.Path("shad/cfg/a.txt.tmp")));

    CQFile* pFile = g_Files->Open("SHADATA/cfg/a.txt", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(ReadAll(pFile), "new content");
    delete pFile;
    EXPECT_EQ(ReadDisk(s.Path("shad/cfg/a.txt")), "new content");

    // Renaming a file the primary lacks fails.
    EXPECT_FALSE(s.m_pShadow->Rename("cfg/none.txt", "other.txt"));
}

TEST(ShadowContainer, SearchShowsThePrimaryUnderTheShadowPrefix)
{
    ShadowScope s;
    s.Write("prim/Maps/b.map", "bb");
    s.Write("prim/Maps/a.map", "a");
    // A folder that does not exist gives no search object at all, rather than one whose first Next
    // fails.
    EXPECT_EQ(g_Files->FindFirst("SHADATA/None/*.*"), nullptr);
    CQFileFind* pFind = g_Files->FindFirst("SHADATA/Maps/*.map");
    ASSERT_NE(pFind, nullptr);
    // The search starts before its first entry, so Next has to succeed before the getters are
    // read.
    ASSERT_TRUE(pFind->Next());
    // The entry lives in the primary, but its folder and path carry the shadow prefix, so a found
    // path can be opened through the shadow container again.
    EXPECT_STREQ(pFind->GetFolder(), "SHADATA/Maps/");
    EXPECT_STREQ(pFind->GetPath(), "SHADATA/Maps/a.map");
    EXPECT_STREQ(pFind->GetName(), "a.map");
    EXPECT_EQ(pFind->GetSize(), 1u);
    // The position of the dot within the name: index 1 in "a.map".
    EXPECT_EQ(pFind->GetExtensionPos(), 1);
    ASSERT_TRUE(pFind->Next());
    EXPECT_STREQ(pFind->GetPath(), "SHADATA/Maps/b.map");
    EXPECT_FALSE(pFind->Next());
    delete pFind;
    EXPECT_STREQ(s.m_pShadow->GetRoot().GetText(), s.m_pPrimary->GetRoot().GetText());
    // Without a primary to ask, GetRoot falls back to the container's own prefix.
    CQShadowContainer orphan(nullptr, nullptr);
    EXPECT_STREQ(orphan.GetRoot().GetText(), "SHADATA/");
}
