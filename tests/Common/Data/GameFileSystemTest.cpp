/*
 * Sets up the game's virtual file system over a temporary folder tree and checks where each prefix
 * ends up on disk. The first group of tests writes config files, archives and scripts, runs
 * InitGameFileSystem, and then looks at the mounted containers, the global paths and what a
 * virtual path reads. A second group drives CDataContainer directly, which merges a preview, a
 * source and a server folder into "DATA/". The last test checks the texture palette filled at
 * startup and by FilesLoad. The start works on process-wide state such as g_Files and the scene's
 * file hooks, so the fixture saves and restores it, and files must be in place before the start.
 */
#include "Src/Common/Data/GameFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Data/DataTreeParser.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQPakContainer.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQTexturePalette.h"
#include "platform/os/OSDebug.h"
#include "tests/Common/World/DataTreeDescribe.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
std::vector<std::string> g_MountBoxes;

// Called instead of showing a box and answers as if OK was pressed. Null strings are kept as empty
// ones.
int RecordMountBox(const char* pszText, const char* pszCaption, uint32_t)
{
    g_MountBoxes.push_back(std::string(pszCaption ? pszCaption : "") + "|" + (pszText ? pszText : ""));
    return IDOK;
}

// A file system whose executable and user folders are the test's.
class CTestGameFiles : public CQFiles
{
public:
    // The start asks the file system for these two folders. Overriding them keeps the tests out of
    // the real program and user folders.
    CQString GetExeFolder() override { return m_strExe; }
    CQString GetUserFolder() override { return m_strUser; }

    CQString m_strExe;
    CQString m_strUser;
};

// The game at <tmp>/game with the executable in game/bin and the user's
// data folder at <tmp>/user.
class GameFileSystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The list is global and would otherwise still hold the boxes of an earlier test.
        g_MountBoxes.clear();
        m_pOldHook = OSSetMessageBoxHook(&RecordMountBox);
        m_pOldFiles = g_Files;
        g_Files = &m_Files;
        // The file system's start installs the scene's file hooks over it:
        // later tests of this process read through the scene's own.
        m_pfnOldOpen = FileOpenHook;
        m_pfnOldExists = FileExistsHook;
        std::filesystem::create_directories(m_Dir.Path("game/bin"));
        std::filesystem::create_directories(m_Dir.Path("user"));
        m_Files.m_strExe = Folder("game/bin").c_str();
        m_Files.m_strUser = Folder("user").c_str();
    }
    // Puts back everything SetUp replaced. The member file system dies with the fixture, so
    // g_Files must not point to it any longer.
    void TearDown() override
    {
        g_Files = m_pOldFiles;
        FileOpenHook = m_pfnOldOpen;
        FileExistsHook = m_pfnOldExists;
        OSSetMessageBoxHook(m_pOldHook);
    }

    // The disk folder with a trailing '/'.
    std::string Folder(const std::string& rel) const { return m_Dir.Folder(rel) + "/"; }
    bool Init(const char* pszCommandLine = "") { return InitGameFileSystem(m_Files, CQString(pszCommandLine)); }
    std::string RootOf(const char* pszPath) { return m_Files.GetContainerRoot(pszPath).GetText(); }
    // Counts containers with exactly this prefix; a container mounted below it, such as
    // "LOCAL/Cache/" for "LOCAL/", doesn't count.
    int CountMounted(const char* pszPrefix)
    {
        int n = 0;
        for (int i = 0; i < m_Files.GetContainerCount(); ++i)
            n += std::string(m_Files.GetContainerAt(i)->GetPrefix().GetText()) == pszPrefix;
        return n;
    }
    // The cast gives null for containers of another kind, so just the archives are counted,
    // whatever their prefix.
    int CountPaks()
    {
        int n = 0;
        for (int i = 0; i < m_Files.GetContainerCount(); ++i)
            n += CQPakContainer::DynamicCast(m_Files.GetContainerAt(i)) != nullptr;
        return n;
    }
    // Returns "<missing>" when the file can't be opened, so that this differs from an empty file,
    // which gives "".
    std::string ReadVirtual(const char* pszPath)
    {
        CQFile* pFile = m_Files.Open(pszPath, QFILE_READ, QFILE_SHARE_ALL);
        if (!pFile)
            return "<missing>";
        std::string text(pFile->GetSize(), '\0');
        uint32_t uRead = 0;
        pFile->Read(text.data(), static_cast<uint32_t>(text.size()), &uRead);
        delete pFile;
        // Cut to what was really read, so a short read shows up as shorter text and not as zero
        // bytes at the end.
        text.resize(uRead);
        return text;
    }
    void WriteConfig(const std::string& text) { m_Dir.Write("game/bin/config.ini", text); }

    TestTempDir m_Dir{"gamefiles"};
    CTestGameFiles m_Files;
    CQFiles* m_pOldFiles = nullptr;
    OSMessageBoxHook m_pOldHook = nullptr;
    SceneFileOpenFn m_pfnOldOpen = nullptr;
    SceneFileExistsFn m_pfnOldExists = nullptr;
};
}  // namespace

TEST_F(GameFileSystemTest, PlayerSetUpWithoutConfig)
{
    // Written with a capital X. The reads below ask for "DB/x.dt", which differs from the disk in
    // both folder and file name.
    m_Dir.Write("game/data/db/X.dt", "a = 5\n");
    ASSERT_TRUE(Init());

    // Without a config file the local folder is "quandor" under the user's folder. The start also
    // creates its cache folders.
    EXPECT_EQ(RootOf("LOCAL/"), Folder("user/quandor"));
    EXPECT_EQ(RootOf("LOCAL/Cache/"), Folder("user/quandor/Cache"));
    EXPECT_TRUE(std::filesystem::is_directory(m_Dir.Path("user/quandor/Cache/Data")));
    EXPECT_EQ(RootOf("EXE/"), Folder("game/bin"));
    EXPECT_EQ(RootOf("DATA/"), Folder("game/data"));
    // Maps live next to the data folder, not inside it: the longer prefix has a root of its own.
    EXPECT_EQ(RootOf("DATA/Maps/Temp/"), Folder("game/Maps"));
    EXPECT_EQ(CountMounted("SRCDATA/"), 0);
    EXPECT_EQ(std::string(GetGameFilePaths().m_strLocalFolder.GetText()), Folder("user/quandor"));
    EXPECT_FALSE(GetGameFilePaths().m_bServerData);
    EXPECT_FALSE(HasBuildScript());

    // Paths match the disk without regard to case.
    EXPECT_EQ(ReadVirtual("DATA/DB/x.dt"), "a = 5\n");
    CQVarObjectPtr spTree(new CQVarTree);
    // The last argument names an attribute that each entry gets with the path it came from. The
    // path is kept in lower case, as the described tree below shows.
    ASSERT_TRUE(ParseDataTreeFile(static_cast<CQVarTree&>(*spTree), "DATA/DB/x.dt", CQSID("%source%")));
    EXPECT_EQ(DescribeTree(static_cast<CQVarTree&>(*spTree)), "a = int(5) {%source% = str(data/db/x.dt)}");
    EXPECT_TRUE(g_MountBoxes.empty());
}

TEST_F(GameFileSystemTest, LocalFolderChoices)
{
    std::filesystem::create_directories(m_Dir.Path("empty"));
    // The marker gives the folder an entry; that is what sets "full" and "second" apart from
    // "empty".
    m_Dir.Write("full/marker", "x");
    m_Dir.Write("second/marker", "x");
    struct TCase
    {
        const char* m_pszName;
        std::string m_strConfig;
        std::string m_strCommandLine;
        std::string m_strLocal;
    };
    // local_dir1 is passed over when it is empty or missing. The third case writes local_dir2
    // without its closing '/', and the result still has one. A folder on the command line beats
    // the config even though it doesn't exist yet. A name that leads out of the user's folder is
    // dropped for the default name.
    const TCase aCases[] = {
        {"first_with_entries", "local_dir1 = \"" + Folder("full") + "\"\nlocal_dir2 = \"" + Folder("second") + "\"\n",
         "", Folder("full")},
        {"first_empty", "local_dir1 = \"" + Folder("empty") + "\"\nlocal_dir2 = \"" + Folder("second") + "\"\n", "",
         Folder("second")},
        {"first_missing", "local_dir1 = \"" + Folder("nowhere") + "\"\nlocal_dir2 = \"" + m_Dir.Folder("second") + "\"\n",
         "", Folder("second")},
        {"command_line_wins", "local_dir1 = \"" + Folder("full") + "\"\n",
         "quandor -local_dir \"" + Folder("cmd/run-local") + "\"", Folder("cmd/run-local")},
        {"named_under_user_folder", "local_dir_name = \"MyGame\"\n", "", Folder("user/MyGame")},
        {"name_climbing_out_refused", "local_dir_name = \"../../escape\"\n", "", Folder("user/quandor")},
    };
    for (const TCase& c : aCases)
    {
        SCOPED_TRACE(c.m_pszName);
        // A fresh file system for each set-up.
        CTestGameFiles files;
        files.m_strExe = m_Files.m_strExe;
        files.m_strUser = m_Files.m_strUser;
        g_Files = &files;
        // The same config.ini is overwritten in each round, so no setting of an earlier case
        // remains.
        WriteConfig(c.m_strConfig);
        ASSERT_TRUE(InitGameFileSystem(files, CQString(c.m_strCommandLine.c_str())));
        EXPECT_EQ(std::string(files.GetContainerRoot("LOCAL/").GetText()), c.m_strLocal);
        EXPECT_EQ(std::string(GetGameFilePaths().m_strLocalFolder.GetText()), c.m_strLocal);
        // Holds for each case, so the start creates missing folders, the one from the command line
        // included.
        EXPECT_TRUE(std::filesystem::is_directory(c.m_strLocal + "Cache/Data"));
        // Must come before the end of the round, where files is destroyed.
        g_Files = &m_Files;
    }
}

TEST_F(GameFileSystemTest, PaksAndNumberedPatches)
{
    std::filesystem::create_directories(m_Dir.Path("game/data"));
    // A real archive under another extension: .xp is mounted like .xz and .xe.
    std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/pak/hand.pak", m_Dir.Path("game/data/base.xp"));
    // Gaps in the numbers don't matter: patch2 is mounted without a patch1, and Patch5 without 3
    // and 4. The numbers 0 and 99 are not taken, nor is "patchwork", which has no number. These
    // files aren't valid archives, but their containers are counted all the same.
    for (const char* pszName : {"a.xz", "b.xe", "patch2.xe", "Patch5.XE", "patch99.xe", "patchwork.xe", "patch0.xe",
                                "c.txt"})
        m_Dir.Write(std::string("game/data/") + pszName, "not an archive");
    ASSERT_TRUE(Init());
    // a.xz, base.xp, b.xe, patch2.xe and Patch5.XE.
    EXPECT_EQ(CountPaks(), 5);
    // The pak's files come before the game folder's data.
    EXPECT_NE(ReadVirtual("DATA/readme.txt"), "<missing>");
    // A loose file that is in no archive is still found in the game folder.
    EXPECT_EQ(ReadVirtual("DATA/c.txt"), "not an archive");
}

TEST_F(GameFileSystemTest, ConfigurationNetgameAndExportName)
{
    // The "net" folder doesn't exist yet. Unlike local_dir1, local_dir2 is taken without any
    // entries in it. The absolute export_dir is not accepted, so the name "Export" remains.
    m_Dir.Write("game/bin/config-net.ini", "local_dir2 = \"" + Folder("net") + "\"\nexport_dir = \"/abs\"\n");
    WriteConfig("local_dir2 = \"" + Folder("plain") + "\"\n");
    // The word "netgame" selects config-net.ini. The other config names a different local folder,
    // so reading the wrong one would show.
    ASSERT_TRUE(Init("quandor netgame"));
    EXPECT_EQ(RootOf("LOCAL/"), Folder("net"));
    EXPECT_EQ(std::string(GetGameFilePaths().m_strConfigFile.GetText()), "config-net.ini");
    EXPECT_EQ(std::string(GetGameFilePaths().m_strExportName.GetText()), "Export");
}

TEST_F(GameFileSystemTest, ServerWithoutSourcesRunsNoScript)
{
    m_Dir.Write("server/db/units.dt", "u = 1\n");
    // Exits with the code for success, so a run of the script would raise no message box; the
    // missing status.txt is what shows that it didn't run.
    m_Dir.Write("tools/sync.sh", "#!/bin/sh\necho ran > \"$1/../ran.txt\"\nexit 43\n");
    // Made executable, so that the script staying idle is due to the missing source folder and not
    // to its permissions.
    std::filesystem::permissions(m_Dir.Path("tools/sync.sh"), std::filesystem::perms::owner_all);
    WriteConfig("server_dir = \"" + Folder("server") + "\"\nlocal_dir2 = \"" + Folder("local") +
                "\"\nsync_script1 = \"" + m_Dir.Folder("tools/sync.sh") + "\"\n");
    ASSERT_TRUE(Init());
    EXPECT_TRUE(GetGameFilePaths().m_bServerData);
    EXPECT_EQ(CountMounted("SRCDATA/"), 0);
    EXPECT_EQ(CountMounted("SRVDATA/"), 1);
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Path("game/bin/status.txt")));
    // The server's data is served as "DATA/" through its shadow copy.
    EXPECT_EQ(ReadVirtual("DATA/db/units.dt"), "u = 1\n");
    // Checked after the read above, by which time the copy lies in the local cache under the same
    // relative path.
    EXPECT_TRUE(std::filesystem::exists(m_Dir.Path("local/Cache/Data/db/units.dt")));
    EXPECT_TRUE(g_MountBoxes.empty());
}

TEST_F(GameFileSystemTest, BuildScriptRunsWithServerAndSources)
{
    struct TCase
    {
        const char* m_pszName;
        int m_iExitCode;
        size_t m_nBoxes;
    };
    // Exit code 43 means success to the caller; 7 stands for a failure and must bring up exactly
    // one box. The start itself returns true in both cases.
    for (const TCase& c : {TCase{"success", 43, 0u}, TCase{"failure", 7, 1u}})
    {
        SCOPED_TRACE(c.m_pszName);
        g_MountBoxes.clear();
        CTestGameFiles files;
        files.m_strExe = m_Files.m_strExe;
        files.m_strUser = m_Files.m_strUser;
        g_Files = &files;
        m_Dir.Write("server/db/units.dt", "from = server\n");
        // Makes the source folder exist. The script below puts "db" straight after its first
        // argument, which works because the export folder is passed with a closing '/'.
        m_Dir.Write("sources/db/units.src", "x");
        // Arguments: the export folder and the source folder; run in its own folder.
        m_Dir.Write("tools/sync.sh", "#!/bin/sh\nmkdir -p \"$1db\"\necho 'from = export' > \"$1db/units.dt\"\n"
                                     "echo \"args $# $(basename \"$2\") in $(basename \"$PWD\")\"\nexit " +
                                         std::to_string(c.m_iExitCode) + "\n");
        std::filesystem::permissions(m_Dir.Path("tools/sync.sh"), std::filesystem::perms::owner_all);
        // The first source folder and the first script don't exist, so the second of each has to
        // be chosen.
        WriteConfig("server_dir = \"" + Folder("server") + "\"\nsrc_dir1 = \"" + Folder("nosources") +
                    "\"\nsrc_dir2 = \"" + Folder("sources") + "\"\nlocal_dir2 = \"" + Folder("local") +
                    "\"\nsync_script1 = \"" + m_Dir.Folder("tools/missing.sh") + "\"\nsync_script2 = \"" +
                    m_Dir.Folder("tools/sync.sh") + "\"\n");
        ASSERT_TRUE(InitGameFileSystem(files, CQString("")));
        EXPECT_EQ(std::string(GetGameFilePaths().m_strSourceFolder.GetText()), Folder("sources"));
        EXPECT_TRUE(HasBuildScript());
        // The script's output ends up in this file. It shows two arguments, the second being the
        // source folder, and that the script ran in its own folder "tools".
        EXPECT_EQ(m_Dir.Read("game/bin/status.txt"), "args 2 sources in tools\n");
        ASSERT_EQ(g_MountBoxes.size(), c.m_nBoxes);
        if (c.m_nBoxes)
        {
            EXPECT_EQ(g_MountBoxes[0], "Quandor|Error running the build script!");
        }
        // The export folder's files come before the server's.
        CQFile* pFile = files.Open("DATA/db/units.dt", QFILE_READ, QFILE_SHARE_ALL);
        ASSERT_NE(pFile, nullptr);
        std::string text(pFile->GetSize(), '\0');
        pFile->Read(text.data(), static_cast<uint32_t>(text.size()));
        delete pFile;
        // Holds after the failed run too: what the script exported before its exit code is still
        // used.
        EXPECT_EQ(text, "from = export\n");
        g_Files = &m_Files;
        // Clears what this round made. Otherwise the second round could pass on the export and
        // status file of the first.
        std::filesystem::remove_all(m_Dir.Path("local"));
        std::filesystem::remove(m_Dir.Path("game/bin/status.txt"));
    }
}

TEST_F(GameFileSystemTest, CommandLineLocalDir)
{
    // The value ends at the next space, so "map1" isn't part of it; quotes allow spaces inside.
    // "-local_dirx" is another word and doesn't match, and a null command line gives an empty
    // string.
    EXPECT_STREQ(LocalDirFromCommandLine("quandor -local_dir build/run-local/ map1").GetText(), "build/run-local/");
    EXPECT_STREQ(LocalDirFromCommandLine("-local_dir \"a b/\"").GetText(), "a b/");
    EXPECT_STREQ(LocalDirFromCommandLine("quandor -local_dirx y").GetText(), "");
    EXPECT_STREQ(LocalDirFromCommandLine(nullptr).GetText(), "");
}

namespace
{
// The three folders of a studio's "DATA/" with the same file in each.
class DataContainerTest : public testing::Test
{
protected:
    // Each file contains the name of its folder, so what a read returns tells which folder served
    // it. units.dt is in all three, the other files in one each.
    void SetUp() override
    {
        // The preview folder is flat.
        m_Dir.Write("preview/units.dt", "preview");
        m_Dir.Write("preview/flat.dt", "preview");
        for (const char* pszFolder : {"source", "server"})
        {
            m_Dir.Write(std::string(pszFolder) + "/db/units.dt", pszFolder);
            m_Dir.Write(std::string(pszFolder) + "/db/" + pszFolder + ".dt", pszFolder);
        }
        m_Dir.Write("server/db/only_server.txt", "server");
        m_pPreview = new CQWinContainer("PRVDATA/", m_Dir.Folder("preview").c_str());
        m_pSource = new CQWinContainer("SRCDATA/", m_Dir.Folder("source").c_str());
        m_pServer = new CQWinContainer("SRVDATA/", m_Dir.Folder("server").c_str());
        m_Files.AddContainer(m_pPreview);
        m_Files.AddContainer(m_pSource);
        m_Files.AddContainer(m_pServer);
        // Takes the folders as source, server, preview, which is not the order in which they are
        // asked.
        m_pData = new CDataContainer(m_pSource, m_pServer, m_pPreview);
        m_Files.AddContainer(m_pData);
    }

    // Goes to the container itself and not through m_Files, so paths come without the "DATA/"
    // prefix.
    std::string Read(const char* pszPath)
    {
        CQFile* pFile = m_pData->Open(pszPath, QFILE_READ, QFILE_SHARE_ALL);
        if (!pFile)
            return "<missing>";
        std::string text(pFile->GetSize(), '\0');
        pFile->Read(text.data(), static_cast<uint32_t>(text.size()));
        delete pFile;
        return text;
    }
    std::vector<std::string> Find(const char* pszPattern)
    {
        std::vector<std::string> paths;
        CQFileFind* pFind = m_pData->FindFirst(pszPattern);
        // The search starts before its first hit, so Next has to be called before the first
        // GetPath. The search may also be null.
        while (pFind && pFind->Next())
            paths.push_back(pFind->GetPath());
        delete pFind;
        return paths;
    }

    TestTempDir m_Dir{"datacontainer"};
    CQFiles m_Files;
    CQFileContainer* m_pPreview = nullptr;
    CQFileContainer* m_pSource = nullptr;
    CQFileContainer* m_pServer = nullptr;
    CDataContainer* m_pData = nullptr;
};
}  // namespace

TEST_F(DataContainerTest, OpenAsksPreviewSourceServerInTurn)
{
    EXPECT_EQ(Read("db/units.dt"), "preview");  // by file name alone
    EXPECT_EQ(Read("anything/flat.dt"), "preview");
    EXPECT_EQ(Read("db/source.dt"), "source");
    EXPECT_EQ(Read("db/server.dt"), "server");
    EXPECT_EQ(Read("db/nothing.dt"), "<missing>");
    // The merged folder can't be changed through this container: deleting, making folders and
    // renaming are all refused, even for a file that is there. Its root is the server's folder.
    EXPECT_FALSE(m_pData->Delete("db/server.dt"));
    EXPECT_FALSE(m_pData->MakeDir("db/new"));
    EXPECT_FALSE(m_pData->Rename("db/server.dt", "x.dt"));
    EXPECT_EQ(std::string(m_pData->GetRoot().GetText()), m_Dir.Folder("server") + "/");
}

TEST_F(DataContainerTest, HiddenAndSourceNames)
{
    // Matches "db/units.dt" although case and slashes differ. The name is hidden in all three
    // folders, the preview included.
    m_pData->AddHiddenName("DB\\Units.dt");
    m_pData->AddSourceName("db/server.dt");
    m_pData->AddSourceName("db/listed.tga");
    EXPECT_EQ(Read("db/units.dt"), "<missing>");
    // A source name is served by the sources alone.
    EXPECT_EQ(Read("db/server.dt"), "<missing>");
    // Source names that fit the pattern come first, in the order they were added, then the files
    // on disk. db/server.dt is listed here though it can't be opened, and listed.tga though it is
    // on no disk. The hidden units.dt is missing.
    EXPECT_EQ(Find("db/*.dt"), (std::vector<std::string>{"DATA/db/server.dt", "DATA/db/source.dt"}));
    EXPECT_EQ(Find("db/*"), (std::vector<std::string>{"DATA/db/server.dt", "DATA/db/listed.tga", "DATA/db/source.dt"}));
}

TEST_F(DataContainerTest, StarDotStarIsStar)
{
    // Has no dot, so "*.*" finds it only if it is treated as "*".
    m_pData->AddSourceName("db/extra");
    EXPECT_EQ(Find("db/*.*"), Find("db/*"));
    // The server is searched only when the sources find nothing.
    EXPECT_EQ(Find("db/*"), (std::vector<std::string>{"DATA/db/extra", "DATA/db/source.dt", "DATA/db/units.dt"}));
    // A listed name that opens nowhere is reported as a folder.
    CQFileFind* pFind = m_pData->FindFirst("db/e*");
    ASSERT_NE(pFind, nullptr);
    // The listed name is the one match: neither source file begins with an e.
    ASSERT_TRUE(pFind->Next());
    EXPECT_EQ(pFind->GetAttributes(), static_cast<uint32_t>(QFILE_ATTRIBUTE_DIRECTORY));
    EXPECT_STREQ(pFind->GetName(), "extra");
    EXPECT_STREQ(pFind->GetFolder(), "DATA/db/");
    delete pFind;
}

TEST_F(DataContainerTest, PatternMatching)
{
    struct TCase
    {
        const char* m_pszName;
        const char* m_pszPattern;
        bool m_bMatch;
    };
    const TCase aCases[] = {
        {"db/a.dt", "*", true},          {"db/a.dt", "db/*.dt", true},  {"db/a.dt", "db/A*", true},
        {"db/a.dt", "db/*.txt", false},  {"db/sub/a.dt", "db/*.dt", false}, {"a.dt", "db/*", false},
        {"db/a.dt", "db/a.dt", false},   {"db/a.dt", "db/*.*", true},
    };
    for (const TCase& c : aCases)
    {
        // The pattern is handed over as part of a search object, which is also where "*.*" gets
        // its meaning.
        CDataFileFind find(c.m_pszPattern, m_pData);
        EXPECT_EQ(MatchesFindPattern(c.m_pszName, find), c.m_bMatch) << c.m_pszName << " ~ " << c.m_pszPattern;
    }
}

namespace
{
// The shell's kind of file system, with the texture palette it makes.
class CTestShellFiles : public CQNiFiles
{
public:
    CQString GetExeFolder() override { return m_strExe; }
    CQString GetUserFolder() override { return m_strUser; }

    CQString m_strExe;
    CQString m_strUser;
};
}  // namespace

TEST_F(GameFileSystemTest, TexturesEnteredByFilesLoad)
{
    // Another class than the fixture's m_Files: with this one the start provides the shared
    // texture palette.
    CTestShellFiles files;
    files.m_strExe = m_Files.m_strExe;
    files.m_strUser = m_Files.m_strUser;
    g_Files = &files;
    // One texture path per line, with an empty line at the end. No texture files are written, so
    // the entries come from the names alone.
    m_Dir.Write("game/data/preproc/tex-normal.txt", "data/textures/Normal.dds\n\n");
    m_Dir.Write("game/data/preproc/tex-high.txt", "data/textures/other.bmp\n");
    ASSERT_TRUE(InitGameFileSystem(files, CQString("")));
    CQTexturePalette* pPalette = GetSharedTexturePalette();
    ASSERT_NE(pPalette, nullptr);
    // Entered by file name without the folder, so Normal.dds is found as "normal.dds".
    EXPECT_NE(pPalette->FindEntry("normal.dds"), nullptr);
    EXPECT_NE(pPalette->FindEntry("other.bmp"), nullptr);

    // The sources' textures, and nothing else of theirs.
    CDataContainer container(nullptr, nullptr, nullptr);
    // Has no folders behind it, only these names. The knight is entered; units.dt isn't under
    // textures, and "noext" has no extension.
    container.AddSourceName("Textures/Units/Knight.TGA");
    container.AddSourceName("db/units.dt");
    container.AddSourceName("textures/noext");
    EXPECT_TRUE(FilesLoad(&container));
    EXPECT_NE(pPalette->FindEntry("knight.tga"), nullptr);
    EXPECT_EQ(pPalette->FindEntry("units.dt"), nullptr);
    EXPECT_EQ(pPalette->FindEntry("noext"), nullptr);
    // Needed before files goes out of scope at the end of the test.
    g_Files = &m_Files;
}
