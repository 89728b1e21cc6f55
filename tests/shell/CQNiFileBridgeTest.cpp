/*
 * Covers the route by which scene code opens files: a path is checked, then looked up in the
 * texture set's folder, the mounted containers, the fallback root and the palette's folders. Tests
 * write small files whose content tells them apart and read them back through the hook, where "-"
 * means that nothing was opened. The palette's settings, the texture switch and the fallback root
 * steer the lookup, so their order relative to the reads matters. The later tests use the stream
 * adapters and whole scene streams on the same route.
 */
#include "library/scenegraph/CQNiFileBridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/scenegraph/CQNiFile.h"
#include "library/shell/draw/NiPaletteSceneStream.h"
#include "tests/shell/DataTreeFixture.h"

namespace
{
class FileBridgeTest : public DataTreeFixture
{
};

TEST_F(FileBridgeTest, TextureSetVariantComesFirst)
{
    Write("data/models/tank.dds", "normal");
    Write("data/models/high/tank.dds", "high");
    EXPECT_EQ("normal", ReadHook("data/models/tank.dds"));
    // The set's name becomes a folder just before the file name, so data/models/tank.dds is looked
    // for as data/models/high/tank.dds.
    Palette().m_kTextureSet = "high";
    EXPECT_EQ("high", ReadHook("data/models/tank.dds"));
    // Only textures look in the set's folder.
    Write("data/models/tank.nif", "scene");
    Write("data/models/high/tank.nif", "other");
    EXPECT_EQ("scene", ReadHook("data/models/tank.nif"));
    // A texture missing from the set's folder is the plain one.
    Write("data/models/gun.tga", "gun");
    EXPECT_EQ("gun", ReadHook("data/models/gun.tga"));
}

TEST_F(FileBridgeTest, NoTexturesKeepsOnlyNormalMaps)
{
    Write("data/t/rock.dds", "rock");
    Write("data/t/rock_nm.dds", "normals");
    Write("data/t/rock.nif", "scene");
    g_bNoTextures = true;
    // The file is on the disk, yet both opening it and asking for it fail while textures are off.
    EXPECT_EQ("-", ReadHook("data/t/rock.dds"));
    EXPECT_FALSE(FileExists("data/t/rock.dds", 0));
    // The upper-case request shows that the _nm ending is recognised, and the file found,
    // regardless of case.
    EXPECT_EQ("normals", ReadHook("data/t/ROCK_NM.DDS"));
    EXPECT_EQ("scene", ReadHook("data/t/rock.nif"));
}

TEST_F(FileBridgeTest, FallbackRootServesPathThenFileName)
{
    TestTempDir kFallback("fallback");
    kFallback.Write("data/only/here.nif", "by path");
    kFallback.Write("alone.nif", "by name");
    m_pFiles->SetFallbackRoot(kFallback.Root().c_str());
    EXPECT_EQ("by path", ReadHook("data/only/here.nif"));
    // The fallback root has no data/some/where folder, so the lookup drops the folders and finds
    // alone.nif directly in the root.
    EXPECT_EQ("by name", ReadHook("data/some/where/alone.nif"));
    EXPECT_FALSE(FileExists("data/some/missing.nif", 0));
    m_pFiles->SetFallbackRoot("");
    EXPECT_EQ("-", ReadHook("data/only/here.nif"));
}

TEST_F(FileBridgeTest, MissingTextureTriesThePaletteFolders)
{
    Write("data/extra/misc/sky.bmp", "sky");
    Palette().AddFolder("data/extra/");
    // Nothing exists at misc/sky.bmp itself; the palette folder is put in front, giving
    // data/extra/misc/sky.bmp. The existence test has to follow the same search, or callers would
    // skip a texture that can be opened.
    EXPECT_EQ("sky", ReadHook("misc/sky.bmp"));
    EXPECT_TRUE(FileExists("misc/sky.bmp", 0));
    EXPECT_FALSE(FileExists("misc/none.bmp", 0));
    // Other files do not look there.
    Write("data/extra/misc/sky.nif", "scene");
    EXPECT_EQ("-", ReadHook("misc/sky.nif"));
}

TEST_F(FileBridgeTest, PathsOutsideTheDataTreeAreRefused)
{
    Write("data/a/x.nif", "inside");
    // This file really exists above the data folder, so a "-" for a path leading to it comes from
    // the refusal and not from a missing file.
    Write("secret.nif", "outside");
    EXPECT_EQ("inside", ReadHook("data/a/x.nif"));
    // The paths climb at once, climb after going down (one folder in, two out), use backslashes,
    // start at the root or name a drive. Checking for a leading ".." alone would miss most of
    // them.
    for (const char* pcPath : {"data/../secret.nif", "data/a/../../secret.nif", "..\\secret.nif", "/etc/passwd",
                               "\\etc\\passwd", "C:/secret.nif", ""})
    {
        SCOPED_TRACE(pcPath);
        EXPECT_EQ("-", ReadHook(pcPath));
    }
    const std::string strAbsolute = Disk("secret.nif");
    EXPECT_EQ("-", ReadHook(strAbsolute.c_str()));
    EXPECT_FALSE(IsSafeDataPath(nullptr));
    // Only a path part that is exactly ".." climbs. Dots inside a longer name, as in "..x" or
    // "y..z.dds", are ordinary.
    EXPECT_TRUE(IsSafeDataPath("data/..x/y..z.dds"));
}

// A container that refuses every open but a read-only one, as a read-only
// installation would.
class ReadOnlyContainer : public CQWinContainer
{
public:
    using CQWinContainer::CQWinContainer;
    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t uShare) override
    {
        // The comparison is exact, so a read mode combined with any other flag is turned down as
        // well.
        if (uMode != QFILE_READ)
            return nullptr;
        return CQWinContainer::Open(pszPath, uMode, uShare);
    }
};

TEST_F(FileBridgeTest, ReadOnlyInstallationLoads)
{
    TestTempDir kInstall("readonly");
    kInstall.Write("game/units/tank.nif", "tank");
    m_pFiles->AddContainer(new ReadOnlyContainer("game/", (kInstall.Root() + "/game").c_str()));
    EXPECT_EQ("tank", ReadHook("game/units/tank.nif"));
    // Writing goes through mode 1, which creates.
    Write("data/out/keep");
    // The file written just before puts the folder data/out on the disk, where the new file is to
    // go.
    SceneBinaryStream* pkOut = FileOpenHook("data/out/new.nif", 1, 0);
    ASSERT_NE(nullptr, pkOut);
    EXPECT_EQ(3u, pkOut->Write("abc", 3));
    // Deleting the stream closes the file, which has to happen before its bytes are read back.
    delete pkOut;
    EXPECT_EQ("abc", ReadHook("data/out/new.nif"));
}

TEST_F(FileBridgeTest, ExistenceTestsAndWritesTouchOnlyThePath)
{
    Write("data/m/kept.nif", "content");
    // Mode 1 creates files, so answering by opening in that mode could empty kept.nif or leave a
    // new file behind. The checks that follow rule out both.
    EXPECT_TRUE(FileExists("data/m/kept.nif", 1));
    EXPECT_EQ("content", m_kTree.Read("data/m/kept.nif"));
    EXPECT_FALSE(FileExists("data/m/new.nif", 1));
    EXPECT_FALSE(std::filesystem::exists(Disk("data/m/new.nif")));
    // With the texture set "high", a write still lands on the path it names.
    Write("data/m/high/keep");
    Palette().m_kTextureSet = "high";
    SceneBinaryStream* pkOut = OpenFile("data/m/shot.dds", 1);
    ASSERT_NE(nullptr, pkOut);
    delete pkOut;
    // A read would look in the folder "high" first; a write must not, or it would land on a file
    // the caller did not name.
    EXPECT_TRUE(std::filesystem::exists(Disk("data/m/shot.dds")));
    EXPECT_FALSE(std::filesystem::exists(Disk("data/m/high/shot.dds")));
}

TEST_F(FileBridgeTest, FileAdapterSeeksAndKeepsTimes)
{
    Write("data/f.bin", "0123456789");
    SceneBinaryStream* pkStream = OpenFile("data/f.bin", 0);
    ASSERT_NE(nullptr, pkStream);
    CQNiFile* pkFile = static_cast<CQNiFile*>(pkStream);
    EXPECT_TRUE(pkFile->IsGood());
    EXPECT_EQ(10u, pkFile->GetSize());
    char ac[4] = {};
    // The second argument picks the origin: 0 the start, 1 the current position, 2 the end. Three
    // back from the end of 10 bytes is position 7, so "789" follows; the fourth byte of the buffer
    // stays zero and ends the string.
    pkFile->Seek(-3, 2);
    EXPECT_EQ(3u, pkFile->Read(ac, 3));
    EXPECT_STREQ("789", ac);
    pkFile->Seek(2, 0);
    // Position 2 plus 1 gives 3, so the next two bytes are '3' and '4'.
    pkFile->Seek(1, 1);
    EXPECT_EQ(2u, pkFile->Read(ac, 2));
    EXPECT_EQ('3', ac[0]);
    EXPECT_EQ('4', ac[1]);
    // The reading stream is closed before the same path is opened for writing.
    delete pkFile;

    SceneBinaryStream* pkOut = OpenFile("data/f.bin", 1);
    ASSERT_NE(nullptr, pkOut);
    CQNiFile* pkWritten = static_cast<CQNiFile*>(pkOut);
    // 2020-03-04 05:06:07.000 as calendar fields, packed by the foundation.
    TSystemTime kTime{};
    kTime.m_uYear = 2020, kTime.m_uMonth = 3, kTime.m_uDay = 4;
    kTime.m_uHour = 5, kTime.m_uMinute = 6, kTime.m_uSecond = 7;
    const uint64_t uiPacked = PackDateTime(kTime);
    EXPECT_TRUE(pkWritten->SetFileTime(uiPacked));
    EXPECT_EQ(uiPacked, pkWritten->GetFileTime());
    delete pkWritten;
}

TEST_F(FileBridgeTest, ByteStreamWithoutFileReadsNothing)
{
    CQNiStream kEmpty(nullptr);
    char c = 0;
    // A stream without a file still reports itself as good, so callers have to look at the byte
    // counts to notice that nothing was moved.
    EXPECT_TRUE(kEmpty.IsGood());
    EXPECT_EQ(0u, kEmpty.Read(&c, 1));
    EXPECT_EQ(0u, kEmpty.Write(&c, 1));
}

TEST_F(FileBridgeTest, PaletteStreamSharesTheProgramPalette)
{
    NiPaletteSceneStream kStream;
    // Compares addresses: the stream must use the program's palette itself, as a copy would not
    // share textures between scenes.
    EXPECT_EQ(static_cast<TexturePalette*>(&Palette()), kStream.GetTexturePalette());
    EXPECT_FALSE(kStream.SaveFile("data/out.nif"));
    EXPECT_FALSE(std::filesystem::exists(Disk("data/out.nif")));
    // A missing file and a path that climbs both fail to open.
    EXPECT_FALSE(kStream.LoadFile("data/missing.nif"));
    EXPECT_FALSE(kStream.LoadFile("../x.nif"));
    // A constructor returns no result, so the outcome of loading has to be asked for afterwards.
    NiPaletteSceneStream kAtOnce("data/missing.nif");
    EXPECT_FALSE(kAtOnce.GetConstructLoaded());
}
} // namespace

namespace
{
TEST_F(FileBridgeTest, ScenesShareTheirTexturesThroughThePalette)
{
    // The loaders are registered for this test only, unless already there.
    const bool bStarted = NiMainIsStarted();
    NiMainStartup();
    // The destructor also runs when an ASSERT leaves the test early. Being declared before the
    // scene streams, it is destroyed after them, so the shutdown comes once they are gone.
    struct Stop
    {
        bool bKeep;
        ~Stop()
        {
            if (!bKeep)
                NiMainShutdown();
        }
    } kStop{bStarted};
    Write("data/t/rock.dds", "pixels");
    Write("data/scenes/keep");
    {
        // The inner block releases the texture and the saver before anything is loaded, so their
        // references do not reach into the checks.
        NiSourceTexturePtr spTexture = NiSourceTexture::CreateFromFile("data/t/rock.dds", TexturePrefs());
        NiSceneStream kSaver;
        kSaver.InsertTopObject(spTexture);
        ASSERT_TRUE(kSaver.SaveFile("data/scenes/a.nif"));
    }
    NiPaletteSceneStream kFirst("data/scenes/a.nif");
    ASSERT_TRUE(kFirst.GetConstructLoaded()) << kFirst.GetErrorText();
    NiPaletteSceneStream kSecond;
    // The same scene under other case and backslashes, which must resolve to the same file.
    ASSERT_TRUE(kSecond.LoadFile("Data\\Scenes\\A.nif"));
    ASSERT_EQ(1u, kFirst.GetTopObjectCount());
    ASSERT_EQ(1u, kSecond.GetTopObjectCount());
    NiObject* pkShared = Palette().GetTexture("data/t/rock.dds", nullptr);
    // Both scenes hold the very object the palette returns, so the texture was created once and
    // not once per scene.
    EXPECT_EQ(pkShared, kFirst.GetObjectAt(0));
    EXPECT_EQ(pkShared, kSecond.GetObjectAt(0));
}
} // namespace
