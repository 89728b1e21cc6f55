#include <gtest/gtest.h>

#include <string>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestTempDir.h"

// A copy onto the file it reads from would empty it before reading: it must
// fail and leave the file as it was, whatever path spells the destination.
TEST(CQFilesCopy, OntoItsOwnSourceFailsAndKeepsTheFile)
{
    TestTempDir tree("copyself");
    const std::string content(70000, 'q');
    tree.Write("data/unit.ini", content);
    CQFiles files;
    files.AddContainer(new CQWinContainer("a/", tree.Folder("data").c_str()));
    files.AddContainer(new CQWinContainer("b/", tree.Folder("data").c_str()));

    const char* const apDestinations[] = {"a/unit.ini", "a/UNIT.INI", "b/unit.ini"};
    for (const char* pszDest : apDestinations) {
        EXPECT_FALSE(files.Copy("a/unit.ini", pszDest)) << pszDest;
        EXPECT_EQ(tree.Read("data/unit.ini"), content) << pszDest;
    }

    // A different file in the same folder still copies.
    EXPECT_TRUE(files.Copy("a/unit.ini", "b/copy.ini"));
    EXPECT_EQ(tree.Read("data/copy.ini"), content);
}
