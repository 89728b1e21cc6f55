#pragma once
// A temporary folder tree for effect sources, includes and caches, and a
// file system of the test's own behind the scene engine's file hooks, where
// a folder of the tree can be packed and mounted as a pak. Hooks and file
// system are put back afterwards.
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/NiSystem.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQPakContainer.h"
#include "library/foundation/CQPakCreator.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/foundation/TestTempDir.h"

// A scene-engine stream over a file of the game's file system.
class EffectTestStream : public SceneBinaryStream
{
public:
    explicit EffectTestStream(CQFile* pFile) : m_pFile(pFile) {}
    ~EffectTestStream() override { delete m_pFile; }
    bool IsGood() override { return m_pFile != nullptr; }
    uint32_t Read(void* pDest, uint32_t uiCount) override
    {
        uint32_t uiRead = 0;
        m_pFile->Read(pDest, uiCount, &uiRead);
        return uiRead;
    }
    uint32_t Write(const void* pSource, uint32_t uiCount) override
    {
        uint32_t uiWritten = 0;
        m_pFile->Write(pSource, uiCount, &uiWritten);
        return uiWritten;
    }

private:
    CQFile* m_pFile;
};

class EffectFilesFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        FileOpenHook = &DefaultFileOpen;
        FileExistsHook = &DefaultFileExists;
    }

    std::string Disk(const std::string& kRelative) const { return m_kTree.Root() + "/" + kRelative; }

    // The folder of the tree packed as "data/..." and mounted under the prefix.
    void MountPak(const char* pcFolder, const char* pcPrefix)
    {
        m_kFiles.m_Files.AddContainer(new CQWinContainer("SRC/", Disk(pcFolder).c_str()));
        const std::string kPak = Disk("test.pak");
        {
            CQWinFile kOut(kPak.c_str(), nullptr, QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
            ASSERT_TRUE(kOut.IsOpen());
            CQPakCreator kCreator(&kOut);
            ASSERT_TRUE(kCreator.AddFolder("SRC/", "data"));
        }
        auto* pArchive = new CQWinFile(kPak.c_str(), nullptr, QFILE_READ, QFILE_SHARE_ALL);
        ASSERT_TRUE(pArchive->IsOpen());
        auto* pPak = new CQPakContainer(pcPrefix, pArchive);
        ASSERT_TRUE(pPak->IsValid());
        m_kFiles.m_Files.AddContainer(pPak);
    }
    // Disk folders of the tree mounted under a prefix of their own.
    void MountFolder(const char* pcFolder, const char* pcPrefix)
    {
        m_kFiles.m_Files.AddContainer(new CQWinContainer(pcPrefix, Disk(pcFolder).c_str()));
    }
    // The scene engine opens and tests files through the test's file system.
    static void InstallFilesHooks()
    {
        FileOpenHook = [](const char* pcPath, int iMode, uint32_t) -> SceneBinaryStream* {
            const uint32_t uiMode = iMode == SceneFileStream::MODE_WRITE ? QFILE_WRITE | QFILE_CREATE_ALWAYS : QFILE_READ;
            CQFile* pFile = g_Files ? g_Files->Open(pcPath, uiMode, QFILE_SHARE_ALL) : nullptr;
            return pFile ? new EffectTestStream(pFile) : nullptr;
        };
        FileExistsHook = [](const char* pcPath, int) { return g_Files && g_Files->Exists(pcPath); };
    }

    TestTempDir m_kTree{"effects"};
    TestFilesScope m_kFiles;
};
