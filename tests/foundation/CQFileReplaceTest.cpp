#include "library/foundation/CQFileReplace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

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

bool WriteText(CQFile& file, void* pContext)
{
    const char* pszText = static_cast<const char*>(pContext);
    uint32_t uWritten = 0;
    const uint32_t uSize = static_cast<uint32_t>(strlen(pszText));
    return file.Write(pszText, uSize, &uWritten) && uWritten == uSize;
}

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

TEST(WriteFileReplacing, RefusesWithoutAFileName)
{
    ReplaceFixture f;
    char acNew[] = "x";
    EXPECT_FALSE(WriteFileReplacing("local/cfg/", &WriteText, acNew));
    EXPECT_FALSE(WriteFileReplacing(nullptr, &WriteText, acNew));
}
