/*
 * Exercises a save that must leave either the complete new content or the old file, never a
 * mixture. WriteFileReplacing gives an open file to a callback, and the outcome counts only if the
 * callback returns true and the file can be synced. The disk tests compare the target's bytes and
 * count the files in its folder, so a leftover temporary is noticed. Paths are resolved by the
 * mounted file system, so a test sets up its mounts before it saves. Other savers, such as CQIni
 * and CQBinStore, are run through a redirect as well.
 */
#include "library/foundation/CQFileReplace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "library/foundation/CQBinStore.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// The temporary folder mounted under "local/" as the process's file system.
struct ReplaceFixture
{
    TestDiskFiles tree{"replace", "local/"};

    int FilesIn(const char* pszFolder) const
    {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(tree.Path(pszFolder)))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    }
};

// The context is a zero-terminated string, and its length without the terminator is what gets
// written. A short write counts as failure even if Write itself returned true, so a truncated text
// can't replace the target.
bool WriteText(CQFile& file, void* pContext)
{
    const char* pszText = static_cast<const char*>(pContext);
    uint32_t uWritten = 0;
    const uint32_t uSize = static_cast<uint32_t>(strlen(pszText));
    return file.Write(pszText, uSize, &uWritten) && uWritten == uSize;
}

// Puts four bytes into the file before reporting failure, so the target would visibly change if
// the callback's result were ignored.
bool FailHalfway(CQFile& file, void*)
{
    uint32_t uWritten = 0;
    file.Write("half", 4, &uWritten);
    return false;
}
}

TEST(WriteFileReplacing, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    ReplaceFixture f;
    f.tree.Write("cfg/settings.ini", "old");
    EXPECT_FALSE(WriteFileReplacing("local/cfg/settings.ini", &FailHalfway, nullptr));
    EXPECT_EQ(f.tree.Read("cfg/settings.ini"), "old");
    // The content check alone would not reveal a leftover temporary; a count of one does.
    EXPECT_EQ(f.FilesIn("cfg"), 1);

    char acNew[] = "new content";
    EXPECT_TRUE(WriteFileReplacing("local/cfg/settings.ini", &WriteText, acNew));
    EXPECT_EQ(f.tree.Read("cfg/settings.ini"), "new content");
    EXPECT_EQ(f.FilesIn("cfg"), 1);
}

// The path's spelling differs from the disk's: the file is replaced, not
// joined by a second one that differs only in case.
TEST(WriteFileReplacing, ReplacesAFileSpelledInAnotherCase)
{
    ReplaceFixture f;
    f.tree.Write("cfg/settings.ini", "old");
    char acNew[] = "[video]\r\n";
    EXPECT_TRUE(WriteFileReplacing("LOCAL/Cfg/Settings.ini", &WriteText, acNew));
    EXPECT_EQ(f.FilesIn("cfg"), 1);
    EXPECT_EQ(f.tree.Read("cfg/settings.ini"), "[video]\r\n");

    // A new file keeps the spelling it was given.
    EXPECT_TRUE(WriteFileReplacing("local/cfg/Bindings.cfg", &WriteText, acNew));
    EXPECT_TRUE(std::filesystem::exists(f.tree.Path("cfg/Bindings.cfg")));
    EXPECT_EQ(f.FilesIn("cfg"), 2);
}

// The local folder's mounting: "LOCAL/" redirected to a folder container.
TEST(WriteFileReplacing, SavesThroughARedirect)
{
    TestDiskFiles tree("replace_redirect", "DISK/");
    // The redirect's target is itself a path in the mounted file system: "LOCAL/cfg/a.txt" becomes
    // "DISK/sub/cfg/a.txt", which lies at sub/cfg/a.txt in the temporary tree.
    tree.m_Files.AddContainer(new CQTransContainer("LOCAL/", "DISK/sub"));
    std::filesystem::create_directories(tree.Path("sub/cfg"));

    char acNew[] = "through";
    EXPECT_TRUE(WriteFileReplacing("LOCAL/cfg/a.txt", &WriteText, acNew));
    EXPECT_EQ(tree.Read("sub/cfg/a.txt"), "through");
    EXPECT_FALSE(std::filesystem::exists(tree.Path("sub/cfg/a.txt.tmp")));

    CQMemFile mem("mem");
    mem.Write("bytes", 5);
    EXPECT_TRUE(CQMemFile::SaveToPath("LOCAL/cfg/b.bin", &mem));
    EXPECT_EQ(tree.Read("sub/cfg/b.bin"), "bytes");

    CQIni* pIni = CQIni::Create("LOCAL/cfg/c.ini");
    ASSERT_NE(pIni, nullptr);
    pIni->SetVar(CQSID("fr_key"), int_(3));
    EXPECT_TRUE(pIni->Save());
    delete pIni;
    EXPECT_NE(tree.Read("sub/cfg/c.ini").find("fr_key"), std::string::npos);

    CQVarList list;
    list.SetInt(CQSID("fr_value"), 9);
    CQBinStore store;
    EXPECT_TRUE(store.SaveFile(list, "LOCAL/cfg/d.bin"));
    CQVarList loaded;
    EXPECT_TRUE(store.LoadFile(loaded, "LOCAL/cfg/d.bin"));
    EXPECT_EQ(loaded.GetIntDefault(CQSID("fr_value"), 0), 9);

    // A rename never leaves the redirect's folder.
    tree.Write("sub/cfg/e.txt", "e");
    EXPECT_FALSE(g_Files->Rename("LOCAL/cfg/e.txt", "../e.txt"));
}

namespace
{
// Files that keep their bytes in memory and cannot be synced; records the
// renames and deletes asked of it.
class UnsyncedContainer : public CQFileContainer
{
public:
    UnsyncedContainer() : CQFileContainer("NOSYNC/") {}
    struct UnsyncedFile : CQMemFile
    {
        UnsyncedFile() : CQMemFile("unsynced") {}
        // Writing to the memory file still works, so the callback succeeds and the failed flush is
        // the only reason left to refuse the rename.
        bool Flush() override { return false; }
    };
    CQFile* Open(const char*, uint32_t, uint32_t) override { return new UnsyncedFile; }
    bool Delete(const char*) override { return ++m_nDeletes > 0; }
    bool Rename(const char*, const char*) override { return ++m_nRenames > 0; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }
    int m_nRenames = 0;
    int m_nDeletes = 0;
};
}

TEST(WriteFileReplacing, AFileThatCannotBeSyncedIsNotRenamedOverTheOldOne)
{
    TestFilesScope scope;
    UnsyncedContainer* pContainer = new UnsyncedContainer;
    scope.m_Files.AddContainer(pContainer);
    char acNew[] = "x";
    EXPECT_FALSE(WriteFileReplacing("NOSYNC/a.txt", &WriteText, acNew));
    EXPECT_EQ(pContainer->m_nRenames, 0);
    // No rename and a single delete: the unsynced file is given up instead of being moved onto the
    // target.
    EXPECT_EQ(pContainer->m_nDeletes, 1);
}

TEST(WriteFileReplacing, RefusesWithoutAFileName)
{
    ReplaceFixture f;
    char acNew[] = "x";
    // A path that ends in a slash names a folder, so there is no file to replace.
    EXPECT_FALSE(WriteFileReplacing("local/cfg/", &WriteText, acNew));
    EXPECT_FALSE(WriteFileReplacing(nullptr, &WriteText, acNew));
}
