/*
 * Tests files and searches on the real disk, plus the path helpers they build on. A test usually
 * fills a temporary tree, puts a CQWinContainer over it and calls the container directly, so its
 * paths leave out the mounting prefix. The container finds names whatever their case, keeps every
 * path inside its root and hands out CQFile and CQFileFind objects that the caller must delete.
 * Files are deleted, and so closed, before their bytes are compared through the tree, which
 * bypasses the container.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/foundation/CQFile.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestTempDir.h"

namespace fs = std::filesystem;

namespace
{
struct TempTree : TestTempDir
{
    TempTree() : TestTempDir("file") {}
};

// Rewinds first, so the whole file is returned whatever the position was, and leaves the position
// after the bytes read. The string is cut to the count actually read, so a short read shows up as
// a shorter text.
std::string ReadAll(CQFile* pFile)
{
    std::string s(pFile->GetSize(), '\0');
    pFile->Seek(0, QFILE_SEEK_SET);
    uint32_t uRead = 0;
    pFile->Read(s.data(), static_cast<uint32_t>(s.size()), &uRead);
    s.resize(uRead);
    return s;
}

// A new search stands before its first entry, so Next must succeed before GetName is used.
// FindFirst may return null when nothing matches; that gives an empty list here, so callers that
// care about null must check it themselves.
std::vector<std::string> SearchNames(CQFileContainer& container, const char* pszPattern)
{
    std::vector<std::string> names;
    CQFileFind* pFind = container.FindFirst(pszPattern);
    while (pFind && pFind->Next())
        names.push_back(pFind->GetName());
    delete pFind;
    return names;
}
}

TEST(CQWinContainer, ResolvesMixedCasePathsOnALowerCaseTree)
{
    TempTree tree;
    tree.Write("data/db/X.ini", "value");
    CQWinContainer container("DATA/", (tree.Root() + "/data").c_str());
    // The spellings vary the case, the separator, a detour through "..", and a drive letter
    // without a slash; all of them must end at data/db/X.ini.
    for (const char* pszPath : {"db/X.ini", "DB/x.INI", "Db\\x.ini", "./db/../DB/X.INI", "C:db/x.ini"}) {
        CQFile* pFile = container.Open(pszPath, QFILE_READ, QFILE_SHARE_ALL);
        ASSERT_NE(pFile, nullptr) << pszPath;
        EXPECT_EQ(ReadAll(pFile), "value") << pszPath;
        EXPECT_EQ(pFile->GetContainer(), &container);
        delete pFile;
    }
    // A new file lands in the existing folder, under the name as given.
    CQFile* pNew = container.Open("DB/New.txt", QFILE_CREATE_NEW, QFILE_SHARE_ALL);
    ASSERT_NE(pNew, nullptr);
    EXPECT_TRUE(pNew->WriteLine("x"));
    delete pNew;
    EXPECT_EQ(tree.Read("data/db/New.txt"), "x\r\n");
    // Taking "DB" literally would have made a second folder beside "db" on a case-sensitive disk.
    EXPECT_FALSE(fs::exists(tree.Path("data/DB")));
    // Its listing was refreshed: another spelling finds it at once.
    CQFile* pAgain = container.Open("db/NEW.TXT", QFILE_READ, 0);
    EXPECT_NE(pAgain, nullptr);
    delete pAgain;
    // Created behind the container's back after the folder was listed.
    tree.Write("data/db/Late.ini", "late");
    // The folder's earlier listing cannot contain this file, so a name that is not found there
    // must not be taken as missing without another look at the disk.
    CQFile* pLate = container.Open("DB/late.INI", QFILE_READ, 0);
    ASSERT_NE(pLate, nullptr);
    EXPECT_EQ(ReadAll(pLate), "late");
    delete pLate;
}

TEST(CQWinContainer, RefusesPathsThatLeaveTheFolder)
{
    TempTree tree;
    tree.Write("outside.txt", "secret");
    tree.Write("root/inside.txt", "ok");
    tree.Write("root/sub/x.txt", "x");
    // The root is one level below the top of the tree, so outside.txt is a real file just beyond
    // it. A path that escaped would find something, and the test would fail instead of passing for
    // lack of a file.
    CQWinContainer container("", (tree.Root() + "/root").c_str());
    const std::string absolute = tree.Root() + "/outside.txt";
    // "sub/../../outside.txt" goes down one level and up two, so it ends above the root although
    // it starts inside. Absolute paths and drive letters followed by a slash are refused too,
    // while "C:db/x.ini" in the test above is accepted.
    for (const char* pszPath : {"../outside.txt", "sub/../../outside.txt", "..\\outside.txt", absolute.c_str(),
                                "/etc/passwd", "C:/outside.txt", "C:\\..\\outside.txt"}) {
        CQFile* pFile = container.Open(pszPath, QFILE_READ, 0);
        EXPECT_EQ(pFile, nullptr) << pszPath;
        // Deleting null does nothing; this only matters if the expectation above failed and a file
        // was opened.
        delete pFile;
        EXPECT_FALSE(container.Delete(pszPath)) << pszPath;
    }
    EXPECT_EQ(container.FindFirst("../*"), nullptr);
    EXPECT_FALSE(container.MakeDir("../made"));
    EXPECT_FALSE(fs::exists(tree.Path("made")));
    // The second argument is a bare name within the source's own folder, so one that contains a
    // path is refused.
    EXPECT_FALSE(container.Rename("inside.txt", "../moved.txt"));
    EXPECT_TRUE(fs::exists(tree.Path("outside.txt")));
    // ".." that stays inside is fine.
    CQFile* pFile = container.Open("sub/../inside.txt", QFILE_READ, 0);
    EXPECT_NE(pFile, nullptr);
    delete pFile;
}

TEST(CQWinContainer, SearchesAreSortedByFoldedName)
{
    TempTree tree;
    for (const char* pszName : {"b.ini", "A.ini", "c.txt", "a2.INI", "_x", "Sub/inner.ini"})
        tree.Write(std::string("f/") + pszName, "1234");
    CQWinContainer container("data/", tree.Root().c_str());
    // The order follows from comparing lower-case names: '_' sorts before 'a' there, but would
    // come after 'A' to 'Z' if names were folded to upper case. "A.ini" precedes "a2.INI" because
    // '.' is below '2'. The folder "Sub" is sorted among the files by its name.
    const std::vector<std::string> all = {"_x", "A.ini", "a2.INI", "b.ini", "c.txt", "Sub"};
    EXPECT_EQ(SearchNames(container, "F/*"), all);
    // "*.*" also returns names without a dot, such as "_x" and "Sub".
    EXPECT_EQ(SearchNames(container, "f/*.*"), all);
    EXPECT_EQ(SearchNames(container, "f/*.ini"), (std::vector<std::string>{"A.ini", "a2.INI", "b.ini"}));
    EXPECT_TRUE(SearchNames(container, "f/*.none").empty());
    // A pattern without a match gives null and not an empty search, so callers must test the
    // result before calling Next.
    EXPECT_EQ(container.FindFirst("f/*.none"), nullptr);
    EXPECT_EQ(container.FindFirst("missing/*"), nullptr);

    CQFileFind* pFind = container.FindFirst("F/SUB/*.ini");
    ASSERT_NE(pFind, nullptr);
    ASSERT_TRUE(pFind->Next());
    // The folder is the container's prefix followed by the folder part of the pattern as the
    // caller spelled it, whereas the name comes from the disk. Code that compares found paths must
    // therefore ignore case.
    EXPECT_STREQ(pFind->GetFolder(), "data/F/SUB/");
    EXPECT_STREQ(pFind->GetName(), "inner.ini");
    EXPECT_STREQ(pFind->GetPath(), "data/F/SUB/inner.ini");
    // This is the index of the dot in "inner.ini", not of the first letter after it.
    EXPECT_EQ(pFind->GetExtensionPos(), 5);
    EXPECT_EQ(pFind->GetSize(), 4u);
    EXPECT_EQ(pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(pFind->Next());
    delete pFind;

    pFind = container.FindFirst("f/s*");
    ASSERT_NE(pFind, nullptr);
    ASSERT_TRUE(pFind->Next());
    EXPECT_STREQ(pFind->GetName(), "Sub");
    EXPECT_NE(pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY, 0u);
    delete pFind;
}

TEST(CQWinContainer, SearchSkipsTheDotEntries)
{
    TempTree tree;
    tree.Write("only/x", "");
    CQWinContainer container("", tree.Root().c_str());
    EXPECT_EQ(SearchNames(container, "only/*"), std::vector<std::string>{"x"});
    // An empty folder still starts a "*" search (it has "." and ".."), which
    // finds nothing.
    fs::create_directories(tree.Path("empty"));
    CQFileFind* pFind = container.FindFirst("empty/*");
    ASSERT_NE(pFind, nullptr);
    EXPECT_FALSE(pFind->Next());
    delete pFind;
}

TEST(CQFileFind, WildcardsFollowWindowsRules)
{
    struct Case
    {
        const char* pszName;
        const char* pszPattern;
        bool bMatch;
    };
    // A final ".*" may stand for nothing, so "a.*" accepts "a" and "*.*" accepts "noext", yet "ab"
    // fails "a.*" because the b is left over. Elsewhere the dot is literal: "ini" fails "*.ini".
    // '?' takes exactly one character, and without a wildcard the whole name has to match, so
    // "read" does not find "readme".
    const Case cases[] = {
        {"x.ini", "*.ini", true},   {"X.INI", "*.ini", true},    {"x.ini.bak", "*.ini", false},
        {"ini", "*.ini", false},     {"abc", "a?c", true},        {"ABC", "a?c", true},
        {"abbc", "a?c", false},      {"ac", "a?c", false},        {"noext", "*.*", true},
        {"a.b.c", "*.*", true},      {"anything", "*", true},     {".", "*", true},
        {"a", "a.*", true},          {"ab", "a.*", false},        {"a.txt", "a.*", true},
        {"readme", "README", true},  {"readme", "read", false},   {"x_1.dds", "x_?.*", true},
        {"aXbXc", "a*b*c", true},    {"aXbX", "a*b*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathMatchPattern(c.pszName, c.pszPattern), c.bMatch) << c.pszName << " / " << c.pszPattern;
}

TEST(CQWinFile, OpenModes)
{
    TempTree tree;
    CQWinContainer container("", tree.Root().c_str());
    struct Case
    {
        uint32_t uMode;
        bool bExisting;
        bool bOpens;
        const char* pszAfter;   // content after opening; null: the file does not exist
    };
    // Mode 0 opens only what exists. Create new fails on an existing file and leaves its bytes
    // alone, create always empties it, and open always keeps it or makes an empty one.
    const Case cases[] = {
        {0, true, true, "old"},
        {0, false, false, nullptr},
        {QFILE_CREATE_NEW, true, false, "old"},
        {QFILE_CREATE_NEW, false, true, ""},
        {QFILE_CREATE_ALWAYS, true, true, ""},
        {QFILE_CREATE_ALWAYS, false, true, ""},
        {QFILE_OPEN_ALWAYS, true, true, "old"},
        {QFILE_OPEN_ALWAYS, false, true, ""},
        // Create new is tested first, then create always.
        {QFILE_CREATE_NEW | QFILE_CREATE_ALWAYS, true, false, "old"},
        {QFILE_CREATE_ALWAYS | QFILE_OPEN_ALWAYS, true, true, ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string name = "f";
        // Each row gets its own name, f0 to f9, so no row sees a file left by an earlier one.
        name += std::to_string(i++);
        if (c.bExisting)
            tree.Write(name, "old");
        CQFile* pFile = container.Open(name.c_str(), c.uMode, 0);
        EXPECT_EQ(pFile != nullptr, c.bOpens) << name;
        delete pFile;
        // An empty pszAfter means that the file exists with no bytes, which is different from
        // null.
        EXPECT_EQ(fs::exists(tree.Path(name)), c.pszAfter != nullptr) << name;
        if (c.pszAfter) {
            EXPECT_EQ(tree.Read(name), c.pszAfter) << name;
        }
    }

    tree.Write("ro", "abc");
    CQFile* pRead = container.Open("ro", QFILE_READ, 0);
    ASSERT_NE(pRead, nullptr);
    // Starts at a nonzero value so that the check below proves that a refused write sets the count
    // to zero.
    uint32_t uWritten = 7;
    EXPECT_FALSE(pRead->Write("x", 1, &uWritten));
    EXPECT_EQ(uWritten, 0u);
    delete pRead;
    CQFile* pWrite = container.Open("ro", QFILE_WRITE, 0);
    ASSERT_NE(pWrite, nullptr);
    char c;
    EXPECT_FALSE(pWrite->Read(&c, 1));
    delete pWrite;
    // Opening for writing without a create flag does not cut the file.
    EXPECT_EQ(tree.Read("ro"), "abc");
}

TEST(CQWinFile, ReadWriteSeekAndCut)
{
    TempTree tree;
    CQWinContainer container("", tree.Root().c_str());
    CQFile* pFile = container.Open("f.bin", QFILE_CREATE_ALWAYS, 0);
    ASSERT_NE(pFile, nullptr);
    uint32_t uDone = 0;
    EXPECT_TRUE(pFile->Write("0123456789", 10, &uDone));
    EXPECT_EQ(uDone, 10u);
    EXPECT_EQ(pFile->GetSize(), 10u);
    EXPECT_EQ(pFile->Seek(-2, QFILE_SEEK_END), 8u);
    // A position beyond the end is accepted: 10 + 2 = 12.
    EXPECT_EQ(pFile->Seek(2, QFILE_SEEK_END), 12u);
    EXPECT_EQ(pFile->Seek(3, QFILE_SEEK_SET), 3u);
    EXPECT_EQ(pFile->Seek(2, QFILE_SEEK_CUR), 5u);
    EXPECT_EQ(pFile->Seek(-100, QFILE_SEEK_CUR), 5u);   // before the start: refused
    char buf[8] = {};
    // Reads bytes 5 to 7 and stops at 8, which leaves two of the ten bytes for the read of five
    // that follows.
    EXPECT_TRUE(pFile->Read(buf, 3, &uDone));
    EXPECT_EQ(std::string(buf, 3), "567");
    EXPECT_EQ(pFile->Tell(), 8u);
    // A read past the end transfers what there is and reports false.
    EXPECT_FALSE(pFile->Read(buf, 5, &uDone));
    EXPECT_EQ(uDone, 2u);
    EXPECT_EQ(pFile->Seek(4, QFILE_SEEK_SET), 4u);
    // The file is cut at the current position, so the seek to 4 decides that "0123" remains.
    EXPECT_TRUE(pFile->SetEnd());
    EXPECT_EQ(pFile->GetSize(), 4u);

    const char* pView = static_cast<const char*>(pFile->Map(false));
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(std::string(pView, 4), "0123");
    pFile->Unmap();
    EXPECT_EQ(pFile->GetAttributes() & (QFILE_ATTRIBUTE_DIRECTORY | QFILE_ATTRIBUTE_READONLY), 0u);

    // The third field, the day of the week, is passed as 0 although the date was not a Sunday. It
    // is read back as 3, so it is derived from the date, and the packed values can only be equal
    // because packing leaves it out.
    TSystemTime set = {2007, 2, 0, 28, 12, 34, 56, 789};
    EXPECT_TRUE(pFile->SetTime(&set, QFILE_TIME_LAST_WRITE));
    TSystemTime got = {};
    EXPECT_TRUE(pFile->GetTime(&got, QFILE_TIME_LAST_WRITE));
    EXPECT_EQ(PackDateTime(got), PackDateTime(set));
    EXPECT_EQ(got.m_uDayOfWeek, 3);   // 2007-02-28 was a Wednesday
    delete pFile;

    // An empty file cannot be mapped.
    CQFile* pEmpty = container.Open("empty", QFILE_CREATE_ALWAYS, 0);
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(pEmpty->Map(false), nullptr);
    delete pEmpty;
}

TEST(CQFile, ReadLineEndings)
{
    CQWinContainer container("", QUANDOR_TEST_DATA "/files");
    CQFile* pFile = container.Open("lines.txt", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    // a CR LF b CR c LF LF d
    const struct
    {
        const char* pszLine;
        // The position shows which bytes an ending used up. In "a" CR LF the line ends at offset
        // 3, both bytes taken; after "b" a lone CR is enough, giving 5. The second of the two LFs
        // gives an empty line at 8, and "d" counts as a line without any ending.
        uint32_t uPosAfter;
    } expected[] = {{"a", 3}, {"b", 5}, {"c", 7}, {"", 8}, {"d", 9}};
    CQString line;
    for (const auto& e : expected) {
        ASSERT_TRUE(pFile->ReadLine(line));
        EXPECT_STREQ(line.GetText(), e.pszLine);
        EXPECT_EQ(pFile->Tell(), e.uPosAfter);
    }
    EXPECT_FALSE(pFile->ReadLine(line));
    // The failed read also clears the string, so the last line is not seen twice by a caller that
    // ignores the result.
    EXPECT_STREQ(line.GetText(), "");
    delete pFile;
}

TEST(CQFile, ReadLineAcrossChunks)
{
    TempTree tree;
    // These cases are built around reads of 512 bytes: 600 characters don't fit in one, so the
    // line has to be put together from several.
    std::string longLine(600, 'x');
    // A CR at byte 511 with its LF at byte 512 ends one line, not two.
    std::string split = std::string(511, 'y') + "\r\n" + "z";
    tree.Write("long", longLine + "\n" + split);
    CQWinContainer container("", tree.Root().c_str());
    CQFile* pFile = container.Open("long", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    CQString line;
    ASSERT_TRUE(pFile->ReadLine(line));
    EXPECT_EQ(std::string(line.GetText()), longLine);
    ASSERT_TRUE(pFile->ReadLine(line));
    EXPECT_EQ(std::string(line.GetText()), std::string(511, 'y'));
    ASSERT_TRUE(pFile->ReadLine(line));
    EXPECT_STREQ(line.GetText(), "z");
    EXPECT_FALSE(pFile->ReadLine(line));
    delete pFile;

    // The same split seen from a chunk boundary: the file starts 1 byte later.
    std::string crLine(1, '\n');
    crLine.append(511, 'q').append("\r\nend");
    tree.Write("cr", crLine);
    pFile = container.Open("cr", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    ASSERT_TRUE(pFile->ReadLine(line));
    // The leading LF is a line of its own, which moves the start of the next read to byte 1.
    EXPECT_STREQ(line.GetText(), "");
    ASSERT_TRUE(pFile->ReadLine(line));   // this read's chunk ends with the CR
    EXPECT_EQ(std::string(line.GetText()), std::string(511, 'q'));
    // One byte for the first LF, 511 for the text and two for CR LF make 514. At 513 the LF would
    // still be unread and would turn up as an extra empty line.
    EXPECT_EQ(pFile->Tell(), 514u);
    delete pFile;
}

TEST(CQFile, WriteLinesAndReadThemBack)
{
    TempTree tree;
    CQWinContainer container("", tree.Root().c_str());
    CQFile* pFile = container.Open("w.txt", QFILE_CREATE_ALWAYS, 0);
    ASSERT_NE(pFile, nullptr);
    EXPECT_TRUE(pFile->WriteLine("first"));
    // A null text writes just the line ending.
    EXPECT_TRUE(pFile->WriteLine(nullptr));
    EXPECT_TRUE(pFile->WriteLine("h\xC3\xA9"));
    delete pFile;
    EXPECT_EQ(tree.Read("w.txt"), "first\r\n\r\nh\xC3\xA9\r\n");

    pFile = container.Open("w.txt", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    CQString line;
    CQStringW wide;
    ASSERT_TRUE(pFile->ReadLine(line));
    EXPECT_STREQ(line.GetText(), "first");
    ASSERT_TRUE(pFile->ReadLine(line));
    EXPECT_STREQ(line.GetText(), "");
    ASSERT_TRUE(pFile->ReadLineW(wide));
    // The two bytes C3 A9 are the UTF-8 form of one character, so the wide read returns two units
    // where the file has three bytes.
    EXPECT_EQ(std::u16string(wide.GetText()), u"h\u00e9");
    EXPECT_FALSE(pFile->ReadLineW(wide));
    delete pFile;

    pFile = container.Open("w16", QFILE_CREATE_ALWAYS, 0);
    ASSERT_NE(pFile, nullptr);
    EXPECT_TRUE(pFile->WriteLineW(u"ab"));
    EXPECT_TRUE(pFile->WriteLineW(nullptr));
    delete pFile;
    // Each unit takes two bytes, low byte first: two letters and two line endings make six units,
    // or 12 bytes. The length is given explicitly because the text contains zeros.
    EXPECT_EQ(tree.Read("w16"), std::string("a\0b\0\r\0\n\0\r\0\n\0", 12));
}

TEST(CQWinContainer, MakeDirDeleteAndRename)
{
    TempTree tree;
    CQWinContainer container("", tree.Root().c_str());
    EXPECT_TRUE(container.MakeDir("Saves"));
    EXPECT_TRUE(fs::is_directory(tree.Path("Saves")));
    EXPECT_TRUE(container.MakeDir("SAVES/"));   // exists already (another spelling)
    // MakeDir reports success for a folder that exists under another spelling, but must not create
    // a second one.
    EXPECT_FALSE(fs::exists(tree.Path("SAVES")));
    // Only the last level is created; a missing parent is a failure.
    EXPECT_FALSE(container.MakeDir("missing/child"));
    tree.Write("Saves/one.sav", "1");
    EXPECT_TRUE(container.Rename("saves/ONE.sav", "two.sav"));
    EXPECT_EQ(tree.Read("Saves/two.sav"), "1");
    EXPECT_FALSE(fs::exists(tree.Path("Saves/one.sav")));
    EXPECT_FALSE(container.Rename("saves/two.sav", "sub/three.sav"));
    EXPECT_TRUE(container.Delete("SAVES/Two.SAV"));
    EXPECT_FALSE(fs::exists(tree.Path("Saves/two.sav")));
    EXPECT_FALSE(container.Delete("saves/two.sav"));
    EXPECT_FALSE(container.Delete("saves"));   // a folder is not a file
    // The root is returned with a closing slash although the constructor was given none.
    EXPECT_EQ(std::string(container.GetRoot().GetText()), tree.Root() + "/");
}

TEST(CQFilePath, Helpers)
{
    EXPECT_STREQ(PathGetFolder("a/b/c.txt").GetText(), "a/b/");
    EXPECT_STREQ(PathGetFolder("a\\b\\c.txt").GetText(), "a\\b\\");
    EXPECT_STREQ(PathGetFolder("c").GetText(), "");
    // File name, title and extension come back in lower case, whereas the folder keeps its
    // spelling, its separators and its final slash.
    EXPECT_STREQ(PathGetFileName("Dir/File.TXT").GetText(), "file.txt");
    EXPECT_STREQ(PathGetFileName("Dir\\File.TXT").GetText(), "file.txt");
    EXPECT_STREQ(PathGetFileName("Name").GetText(), "name");
    EXPECT_STREQ(PathGetTitle("Dir/File.Tar.GZ").GetText(), "file.tar");
    EXPECT_STREQ(PathGetTitle(".hidden").GetText(), ".hidden");
    EXPECT_STREQ(PathGetTitle(nullptr).GetText(), "");
    // The last dot of the whole string is used, even when it is in a folder's name.
    EXPECT_STREQ(PathGetExtension("a.b/c").GetText(), ".b/c");
    EXPECT_STREQ(PathGetExtension("x/Y.DDS").GetText(), ".dds");
    EXPECT_STREQ(PathGetExtension("noext").GetText(), "");
    EXPECT_EQ(CQFileFind::FindExtensionPos("a.b.c"), 3);
    // A dot at the very start begins no extension, so the result is the length, 7, just as for a
    // name without a dot. In ".." the second dot is not at the start and gives 1.
    EXPECT_EQ(CQFileFind::FindExtensionPos(".hidden"), 7);
    EXPECT_EQ(CQFileFind::FindExtensionPos("plain"), 5);
    EXPECT_EQ(CQFileFind::FindExtensionPos(".."), 1);
}
