/*
 * Tests CQFiles, which joins several containers into one tree of paths. A path goes to the
 * containers with the longest matching prefix, which are asked in list order with the rest of the
 * path, or to the fallback containers if no prefix matches. Fake containers log each request and
 * can stop reading or writing after a set number of bytes, which makes routing and failures
 * visible; temporary folders on disk serve where real files matter. Redirects look their target up
 * through g_Files, so that pointer has to be set while they are tested. The last tests cover the
 * program's and the user's folders and creation by class name.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestTempDir.h"

namespace fs = std::filesystem;

namespace
{
struct TempTree : TestTempDir
{
    TempTree() : TestTempDir("files") {}
};

class FakeContainer;

// A file over a text held by its container; reads or writes stop working
// after a set number of bytes, to stand for a failing disk.
class FakeFile : public CQFile
{
public:
    FakeFile(const char* pszName, FakeContainer* pOwner, std::string* pData);
    bool Read(void* pBuffer, uint32_t uCount, uint32_t* puRead) override
    {
        uint32_t n = std::min<uint32_t>(uCount, static_cast<uint32_t>(m_pData->size() - m_uPos));
        // Subtracting the smaller of limit and position keeps the unsigned result from wrapping
        // once the position has passed the limit. With a limit of 120000 and a position of 100000,
        // a request for 50000 bytes transfers 20000 and returns false.
        n = std::min<uint32_t>(n, m_uReadLimit - std::min(m_uReadLimit, m_uPos));
        memcpy(pBuffer, m_pData->data() + m_uPos, n);
        m_uPos += n;
        if (puRead)
            *puRead = n;
        return n == uCount;
    }
    bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten) override
    {
        // The limit is a position in the file, not a size per call, so the write that crosses it
        // is partly stored and reports false. The data grows only when the write goes beyond its
        // present end.
        uint32_t n = std::min<uint32_t>(uCount, m_uWriteLimit - std::min(m_uWriteLimit, m_uPos));
        if (m_uPos + n > m_pData->size())
            m_pData->resize(m_uPos + n);
        memcpy(m_pData->data() + m_uPos, pBuffer, n);
        m_uPos += n;
        if (puWritten)
            *puWritten = n;
        return n == uCount;
    }
    bool SetEnd() override
    {
        // Cuts the data at the current position, or extends it with zeros if the position is
        // further on.
        m_pData->resize(m_uPos);
        return true;
    }
    uint32_t GetSize() override { return static_cast<uint32_t>(m_pData->size()); }
    uint32_t Tell() override { return m_uPos; }
    uint32_t Seek(int32_t iOffset, int iOrigin) override
    {
        // Origins 0, 1 and 2 count from the start, the current position and the end. The sum is
        // made in 64 bits so that a negative offset can't wrap, and a result before the start
        // becomes 0, whereas the disk file refuses such a seek.
        int64_t base = iOrigin == 0 ? 0 : iOrigin == 1 ? m_uPos : static_cast<int64_t>(m_pData->size());
        m_uPos = static_cast<uint32_t>(std::max<int64_t>(0, base + iOffset));
        return m_uPos;
    }
    bool GetTime(TSystemTime* pTime, int) override
    {
        *pTime = {2001, 2, 0, 3, 4, 5, 6, 7};
        return true;
    }
    // Together with the fixed time returned above, this means that copying a time stamp can't be
    // the reason for a failed copy.
    bool SetTime(const TSystemTime*, int) override { return true; }
    uint32_t GetAttributes() override { return QFILE_ATTRIBUTE_ARCHIVE; }

    // The largest value stands for no limit, since positions are 32 bits wide too.
    uint32_t m_uReadLimit = 0xFFFFFFFFu;
    uint32_t m_uWriteLimit = 0xFFFFFFFFu;

private:
    // Points at the text inside the container's map. Adding other entries to a std::map does not
    // move it, but erasing this one leaves the pointer dangling, so a file must be deleted before
    // its entry.
    std::string* m_pData;
    uint32_t m_uPos = 0;
};

// Files in memory; every call is logged as "name:operation:path".
class FakeContainer : public CQFileContainer
{
public:
    FakeContainer(const char* pszPrefix, const char* pszName, std::vector<std::string>* pLog, int iPriority = 0)
        : CQFileContainer(pszPrefix), m_strName(pszName), m_pLog(pLog), m_iPriority(iPriority)
    {
    }
    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        Log("open", pszPath);
        // Keys are compared exactly, unlike names in the disk container, so a test has to ask with
        // the same spelling it stored.
        auto it = m_Files.find(pszPath);
        if (it == m_Files.end()) {
            if (!(uMode & (QFILE_CREATE_NEW | QFILE_CREATE_ALWAYS | QFILE_OPEN_ALWAYS)))
                return nullptr;
            // Any of the create flags adds a missing entry. An existing one is opened with its
            // bytes whatever the mode, so create new does not fail here and create always does not
            // empty the text.
            it = m_Files.emplace(pszPath, std::string()).first;
        }
        FakeFile* pFile = new FakeFile(pszPath, this, &it->second);
        // The limits are copied when a file is opened; changing them on the container affects
        // later files only.
        pFile->m_uReadLimit = m_uReadLimit;
        pFile->m_uWriteLimit = m_uWriteLimit;
        return pFile;
    }
    bool Delete(const char* pszPath) override
    {
        Log("delete", pszPath);
        return m_Files.erase(pszPath) > 0;
    }
    bool Rename(const char* pszPath, const char*) override
    {
        Log("rename", pszPath);
        return false;
    }
    bool MakeDir(const char* pszPath) override
    {
        Log("mkdir", pszPath);
        return m_bMakeDir;
    }
    CQFileFind* FindFirst(const char* pszPattern) override
    {
        Log("find", pszPattern);
        return nullptr;
    }
    // Returns the container's name instead of a folder, so that a test can tell which container
    // answered.
    CQString GetRoot() override { return CQString(m_strName.c_str()); }
    int GetPriority() override { return m_iPriority; }

    std::map<std::string, std::string> m_Files;
    uint32_t m_uReadLimit = 0xFFFFFFFFu;
    uint32_t m_uWriteLimit = 0xFFFFFFFFu;
    bool m_bMakeDir = false;

private:
    void Log(const char* pszOp, const char* pszPath)
    {
        // Without a log the container works silently, for tests that check only the stored files.
        if (m_pLog)
            m_pLog->push_back(m_strName + ":" + pszOp + ":" + pszPath);
    }
    std::string m_strName;
    std::vector<std::string>* m_pLog;
    int m_iPriority;
};

// Defined after FakeContainer because passing pOwner on as a CQFileContainer needs to know the
// class's base.
FakeFile::FakeFile(const char* pszName, FakeContainer* pOwner, std::string* pData)
    : CQFile(pszName, pOwner), m_pData(pData)
{
}

// Reads from the current position without rewinding, so it returns the whole content only for a
// file that has just been opened.
std::string ReadAll(CQFile* pFile)
{
    std::string s(pFile->GetSize(), '\0');
    uint32_t uRead = 0;
    pFile->Read(s.data(), static_cast<uint32_t>(s.size()), &uRead);
    s.resize(uRead);
    return s;
}

// Installs a file system as the global one for the test's duration.
struct GlobalFiles
{
    // The earlier pointer is put back by the destructor, so a test that stops at a failed
    // assertion does not leave g_Files pointing at its own local object.
    CQFiles* pPrevious;
    explicit GlobalFiles(CQFiles* pFiles) : pPrevious(g_Files) { g_Files = pFiles; }
    ~GlobalFiles() { g_Files = pPrevious; }
};
}

TEST(CQFiles, ContainersAreOrderedByPriorityThenMountingOrder)
{
    CQFiles files;
    FakeContainer* pHigh = new FakeContainer("", "high", nullptr, 5);
    FakeContainer* pA = new FakeContainer("", "a", nullptr, 0);
    FakeContainer* pB = new FakeContainer("", "b", nullptr, 0);
    FakeContainer* pLow = new FakeContainer("", "low", nullptr, -1);
    files.AddContainer(pHigh);
    files.AddContainer(pA);
    files.AddContainer(pB);
    files.AddContainer(pLow);
    ASSERT_EQ(files.GetContainerCount(), 4);
    // The lowest priority stands first and is asked first: -1, although mounted last, comes before
    // the two zeros, which keep their mounting order, and 5 comes last.
    EXPECT_EQ(files.GetContainerAt(0), pLow);
    EXPECT_EQ(files.GetContainerAt(1), pA);
    EXPECT_EQ(files.GetContainerAt(2), pB);
    EXPECT_EQ(files.GetContainerAt(3), pHigh);
    files.RemoveContainer(pA);
    EXPECT_EQ(files.GetContainerAt(1), pB);
    EXPECT_EQ(files.GetContainerCount(), 3);
}

TEST(CQFiles, LongestPrefixWinsAndFirstContainerThatOpensServes)
{
    std::vector<std::string> log;
    CQFiles files;
    FakeContainer* pPak = new FakeContainer("data/", "pak", &log);
    FakeContainer* pFolder = new FakeContainer("data/", "folder", &log);
    FakeContainer* pMaps = new FakeContainer("data/maps/", "maps", &log);
    // A null prefix makes this a fallback container, asked only when no other prefix fits the
    // path.
    FakeContainer* pFallback = new FakeContainer(nullptr, "fallback", &log);
    files.AddContainer(pPak);
    files.AddContainer(pFolder);
    files.AddContainer(pMaps);
    files.AddContainer(pFallback);
    pFolder->m_Files["x.txt"] = "folder x";
    pPak->m_Files["both.txt"] = "pak";
    pFolder->m_Files["both.txt"] = "folder";
    pMaps->m_Files["a"] = "map a";

    CQFile* pFile = files.Open("data/x.txt", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(ReadAll(pFile), "folder x");
    delete pFile;
    // Both containers share the prefix, so a miss in the first passes the request to the second.
    // Each receives the path with the prefix removed.
    EXPECT_EQ(log, (std::vector<std::string>{"pak:open:x.txt", "folder:open:x.txt"}));
    EXPECT_EQ(files.GetLastError(), 0);

    pFile = files.Open("data\\both.txt", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    // Both hold the name, and the one mounted first hides the other. The backslash in the path is
    // accepted as a separator.
    EXPECT_EQ(ReadAll(pFile), "pak");
    delete pFile;

    log.clear();
    pFile = files.Open("DATA/Maps/a", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(ReadAll(pFile), "map a");
    delete pFile;
    // "data/" fits as well, but the longer "data/maps/" wins and containers of the shorter prefix
    // are not asked. Prefixes are compared without regard to case.
    EXPECT_EQ(log, std::vector<std::string>{"maps:open:a"});

    // No '/' boundary is needed: "data/" is a prefix of "data/mapsx".
    log.clear();
    EXPECT_EQ(files.Open("data/mapsx", QFILE_READ, 0), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"pak:open:mapsx", "folder:open:mapsx"}));
    EXPECT_EQ(files.GetLastError(), QFILE_ERROR_NOT_FOUND);

    // No prefix matches: the fallback containers serve, with the whole path.
    log.clear();
    EXPECT_EQ(files.Open("other/y", QFILE_READ, 0), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"fallback:open:other/y"});

    EXPECT_STREQ(files.GetContainerRoot("Data/x").GetText(), "pak");
    EXPECT_STREQ(files.GetContainerRoot("data/maps/").GetText(), "maps");
}

TEST(CQFiles, EqualPrefixLengthsGoToTheFirstMountedSpelling)
{
    std::vector<std::string> log;
    CQFiles files;
    files.AddContainer(new FakeContainer("A/", "upper", &log));
    files.AddContainer(new FakeContainer("a/", "lower", &log));
    files.AddContainer(new FakeContainer("A/", "upper2", &log));
    EXPECT_EQ(files.Open("a/x", QFILE_READ, 0), nullptr);
    // Both spellings fit "a/x" with the same length. The first in the list, "A/", is chosen, and
    // then only containers with exactly that spelling are asked: "upper2" gets its turn, while
    // "lower" is passed over although it matches the path letter for letter.
    EXPECT_EQ(log, (std::vector<std::string>{"upper:open:x", "upper2:open:x"}));

    // List order, not mounting order: a later mount of another spelling with
    // a lower priority stands first in the list and wins.
    log.clear();
    CQFiles ranked;
    ranked.AddContainer(new FakeContainer("Maps/", "first", &log));
    ranked.AddContainer(new FakeContainer("MAPS/", "later", &log, -1));
    ranked.AddContainer(new FakeContainer("maps/", "third", &log, -1));
    EXPECT_EQ(ranked.Open("maps/x", QFILE_READ, 0), nullptr);
    // The list runs later, third, first, because -1 goes before 0. "MAPS/" is therefore the chosen
    // spelling, and no other container has it.
    EXPECT_EQ(log, (std::vector<std::string>{"later:open:x"}));

    // Without any fallback container an unmatched path fails.
    log.clear();
    EXPECT_EQ(files.Open("b/x", QFILE_READ, 0), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(files.GetLastError(), QFILE_ERROR_NOT_FOUND);
    EXPECT_EQ(files.FindFirst("b/*"), nullptr);
    EXPECT_EQ(files.GetLastError(), QFILE_ERROR_NOT_FOUND);
}

TEST(CQFiles, DeleteAndMakeDirAskContainersInOrder)
{
    std::vector<std::string> log;
    CQFiles files;
    FakeContainer* pFirst = new FakeContainer("p/", "first", &log);
    FakeContainer* pSecond = new FakeContainer("p/", "second", &log);
    files.AddContainer(pFirst);
    files.AddContainer(pSecond);
    pSecond->m_Files["f"] = "x";
    pFirst->m_bMakeDir = true;
    EXPECT_TRUE(files.Delete("P/f"));
    // The first container has no such file, so the request moves on until one reports success. The
    // second call fails because by then neither of them holds the file.
    EXPECT_EQ(log, (std::vector<std::string>{"first:delete:f", "second:delete:f"}));
    EXPECT_FALSE(files.Delete("p/f"));
    log.clear();
    EXPECT_TRUE(files.MakeDir("p/d"));
    // The first container reports success, so the second is not asked and the folder is made in
    // one place only.
    EXPECT_EQ(log, std::vector<std::string>{"first:mkdir:d"});
}

TEST(CQFiles, SearchOverSeveralContainersShowsEachPathOnce)
{
    TempTree tree;
    tree.Write("one/maps/foo.txt", "first");
    tree.Write("one/maps/a.txt", "a");
    tree.Write("two/maps/FOO.txt", "second!");
    tree.Write("two/maps/b.txt", "b");
    CQFiles files;
    files.AddContainer(new CQWinContainer("data/", tree.Folder("one").c_str()));
    files.AddContainer(new CQWinContainer("data/", tree.Folder("two").c_str()));
    CQFileFind* pFind = files.FindFirst("data/maps/*.txt");
    ASSERT_NE(pFind, nullptr);
    EXPECT_EQ(files.GetLastError(), 0);
    std::vector<std::string> paths;
    std::vector<uint32_t> sizes;
    while (pFind->Next()) {
        paths.push_back(pFind->GetPath());
        sizes.push_back(pFind->GetSize());
    }
    delete pFind;
    // Results are sorted within each container, not across them: the first folder gives a and foo,
    // then the second adds b. Its "FOO.txt" differs from "foo.txt" only in case and is dropped.
    // The size of 5 belongs to "first"; "second!" would give 7.
    EXPECT_EQ(paths, (std::vector<std::string>{"data/maps/a.txt", "data/maps/foo.txt", "data/maps/b.txt"}));
    EXPECT_EQ(sizes, (std::vector<uint32_t>{1, 5, 1}));

    // One container that finds something: its own search is the result.
    pFind = files.FindFirst("data/maps/b*");
    ASSERT_NE(pFind, nullptr);
    EXPECT_EQ(CQMultiFileFind::DynamicCast(pFind), nullptr);
    ASSERT_TRUE(pFind->Next());
    EXPECT_STREQ(pFind->GetName(), "b.txt");
    delete pFind;
}

TEST(CQFiles, Exists)
{
    TempTree tree;
    tree.Write("root/Sub/file.txt", "x");
    CQFiles files;
    files.AddContainer(new CQWinContainer("data/", tree.Folder("root").c_str()));
    EXPECT_TRUE(files.Exists("data/sub/FILE.txt"));
    // A final separator asks for a folder; without one only a file counts.
    EXPECT_TRUE(files.Exists("data/sub/"));
    EXPECT_TRUE(files.Exists("DATA\\Sub\\"));
    EXPECT_FALSE(files.Exists("data/sub/none.txt"));
    EXPECT_FALSE(files.Exists("data/none/"));
    EXPECT_FALSE(files.Exists("data/sub"));   // a folder is not a file
    EXPECT_FALSE(files.Exists("elsewhere/sub/file.txt"));
}

TEST(CQFiles, CopyBytesAndLastWriteTime)
{
    TempTree tree;
    std::string content;
    // With i * 7 alone the bytes would repeat every 256, and a block copied to an offset wrong by
    // a multiple of 256 could look right. The second term shifts the pattern every 1000 bytes.
    for (int i = 0; i < 250000; ++i)
        content.push_back(static_cast<char>(i * 7 + i / 1000));
    tree.Write("src/big.bin", content);
    tree.Write("dst/big.bin", std::string(300000, 'z'));   // longer: must be cut
    CQFiles files;
    files.AddContainer(new CQWinContainer("src/", tree.Folder("src").c_str()));
    files.AddContainer(new CQWinContainer("dst/", tree.Folder("dst").c_str()));

    // Write access is requested as well because the time stamp is about to be changed.
    CQFile* pSource = files.Open("src/big.bin", QFILE_READ | QFILE_WRITE, 0);
    ASSERT_NE(pSource, nullptr);
    TSystemTime stamp = {2005, 6, 0, 7, 8, 9, 10, 0};
    ASSERT_TRUE(pSource->SetTime(&stamp, QFILE_TIME_LAST_WRITE));
    delete pSource;

    ASSERT_TRUE(files.Copy("src/big.bin", "dst/BIG.bin"));
    EXPECT_EQ(tree.Read("dst/big.bin"), content);
    CQFile* pCopy = files.Open("dst/big.bin", QFILE_READ, 0);
    ASSERT_NE(pCopy, nullptr);
    TSystemTime got = {};
    ASSERT_TRUE(pCopy->GetTime(&got, QFILE_TIME_LAST_WRITE));
    EXPECT_EQ(PackDateTime(got), PackDateTime(stamp));
    delete pCopy;

    EXPECT_FALSE(files.Copy("src/missing.bin", "dst/new.bin"));
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(tree.Path("dst/new.bin")));
    // No container has this prefix and there is no fallback, so the destination can't be opened.
    EXPECT_FALSE(files.Copy("src/big.bin", "nowhere/new.bin"));
}

TEST(CQFiles, FailedCopyLeavesNoDestination)
{
    TempTree tree;
    std::string content(230000, 'c');
    tree.Write("disk/src.bin", content);
    CQFiles files;
    files.AddContainer(new CQWinContainer("disk/", tree.Folder("disk").c_str()));
    FakeContainer* pFull = new FakeContainer("full/", "full", nullptr);
    pFull->m_uWriteLimit = 150000;   // the second chunk is written short
    files.AddContainer(pFull);
    FakeContainer* pBad = new FakeContainer("bad/", "bad", nullptr);
    pBad->m_Files["src.bin"] = content;
    pBad->m_uReadLimit = 120000;     // the second chunk cannot be read
    files.AddContainer(pBad);

    EXPECT_FALSE(files.Copy("disk/src.bin", "full/dst.bin"));
    // Opening the destination added an entry to the map, so its absence shows that the failed copy
    // deleted it.
    EXPECT_EQ(pFull->m_Files.count("dst.bin"), 0u);

    tree.Write("disk/old.bin", "previous");
    EXPECT_FALSE(files.Copy("bad/src.bin", "disk/old.bin"));
    // The copy writes straight into the destination, so a failure costs the earlier file as well:
    // "previous" is not restored. Callers that need the old content to survive must not rely on
    // Copy for it.
    EXPECT_FALSE(fs::exists(tree.Path("disk/old.bin")));
    EXPECT_FALSE(files.Exists("disk/old.bin"));

    // Both ways work when nothing fails.
    pBad->m_uReadLimit = 0xFFFFFFFFu;
    EXPECT_TRUE(files.Copy("bad/src.bin", "disk/ok.bin"));
    EXPECT_EQ(tree.Read("disk/ok.bin"), content);
    pFull->m_uWriteLimit = 0xFFFFFFFFu;
    EXPECT_TRUE(files.Copy("disk/ok.bin", "full/dst.bin"));
    EXPECT_EQ(pFull->m_Files["dst.bin"], content);
}

TEST(CQTransContainer, RedirectsThroughTheGlobalFileSystem)
{
    TempTree tree;
    tree.Write("disk/profiles/p1/save.txt", "saved");
    CQFiles files;
    // Declared after files, so it is destroyed first and g_Files is restored before the local file
    // system goes away.
    GlobalFiles global(&files);
    files.AddContainer(new CQWinContainer("data/", tree.Folder("disk").c_str()));
    files.AddContainer(new CQTransContainer("PROFILE/", "data\\profiles\\p1"));
    // "profile/save.txt" becomes "data/profiles/p1/save.txt", which goes through g_Files to the
    // "data/" container and ends at disk/profiles/p1/save.txt in the tree.
    CQFile* pFile = files.Open("profile/save.txt", QFILE_READ, 0);
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(ReadAll(pFile), "saved");
    delete pFile;
    CQFileFind* pFind = files.FindFirst("PROFILE/*.txt");
    ASSERT_NE(pFind, nullptr);
    ASSERT_TRUE(pFind->Next());
    // A search through a redirect reports paths under the target, not under "PROFILE/".
    EXPECT_STREQ(pFind->GetPath(), "data/profiles/p1/save.txt");
    delete pFind;
    EXPECT_TRUE(files.Rename("PROFILE/save.txt", "other.txt"));
    EXPECT_EQ(tree.Read("disk/profiles/p1/other.txt"), "saved");
    // The root is the target with its backslashes turned round and a closing slash added.
    EXPECT_STREQ(files.GetContainerRoot("PROFILE/x").GetText(), "data/profiles/p1/");

    // A redirection into itself fails instead of recursing without end.
    files.AddContainer(new CQTransContainer("loop/", "loop/deeper"));
    // "loop/x" turns into "loop/deeper/x", which the same container would serve again, and so on.
    // Opening, searching and renaming each have to stop and fail.
    EXPECT_EQ(files.Open("loop/x", QFILE_READ, 0), nullptr);
    EXPECT_EQ(files.FindFirst("loop/*"), nullptr);
    EXPECT_FALSE(files.Rename("loop/x", "y"));
}

TEST(CQFiles, ProgramAndUserFolders)
{
    // Only the program's own path counts: the quotes go, backslashes become slashes, and the text
    // is cut after the last one. The slashes in the later arguments have no influence.
    EXPECT_STREQ(CQFiles::ExeFolderFromCommandLine("\"C:\\game\\x.exe\" -window -local_dir /a/b").GetText(), "C:/game/");
    EXPECT_STREQ(CQFiles::ExeFolderFromCommandLine("/opt/quandor/bin/quandor").GetText(), "/opt/quandor/bin/");
    CQFiles files;
    std::string exeFolder = files.GetExeFolder().GetText();
    ASSERT_FALSE(exeFolder.empty());
    EXPECT_EQ(exeFolder.back(), '/');
    EXPECT_TRUE(fs::is_directory(exeFolder));
    std::string bare = CQFiles::ExeFolderFromCommandLine("quandor").GetText();
    // A program name without a folder gives the current one. The closing slash is removed first
    // because fs::path treats a path with it as different from one without.
    EXPECT_EQ(fs::path(bare.substr(0, bare.size() - 1)), fs::current_path());

    const char* pszXdg = getenv("XDG_DATA_HOME");
    const char* pszHome = getenv("HOME");
    // The values are copied before the environment is changed, since setenv may invalidate what
    // getenv returned. Afterwards the pointers are only tested for null.
    std::string savedXdg = pszXdg ? pszXdg : "", savedHome = pszHome ? pszHome : "";

    const char* argvDir[] = {"quandor", "-window", "-local_dir", "/srv/q\\local"};
    // The folder given on the command line is used as it stands, with slashes unified and a
    // closing one added; no "quandor" folder is appended to it.
    EXPECT_STREQ(GetLocalFolder(4, argvDir).GetText(), "/srv/q/local/");
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    // The option is the last argument and has no value, so it is ignored and the environment
    // decides.
    const char* argvPlain[] = {"quandor", "-local_dir"};
    EXPECT_STREQ(GetLocalFolder(2, argvPlain).GetText(), "/xdg/data/quandor/");
    EXPECT_STREQ(files.GetUserFolder().GetText(), "/xdg/data/");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/player", 1);
    // Without XDG_DATA_HOME the folder is built from HOME with ".local/share/" added.
    EXPECT_STREQ(GetLocalFolder(1, argvPlain).GetText(), "/home/player/.local/share/quandor/");

    // The variable is unset at this point, so it needs restoring only if it had a value. HOME
    // still holds the test's value and must be set back or removed.
    if (pszXdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    if (pszHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(CQFiles, CreatedByItsClassRecord)
{
    // The object is created from its class name alone and arrives as a CQObject, so the cast
    // confirms the type before use. It starts without containers and belongs to the caller.
    CQObject* pObject = CreateObjectByName("CQFiles");
    ASSERT_NE(pObject, nullptr);
    CQFiles* pFiles = CQFiles::DynamicCast(pObject);
    ASSERT_NE(pFiles, nullptr);
    EXPECT_EQ(pFiles->GetContainerCount(), 0);
    EXPECT_TRUE(pFiles->InitHooks());
    delete pFiles;
}
