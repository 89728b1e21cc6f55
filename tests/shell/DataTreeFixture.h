#pragma once
// A temporary data tree behind the game's file system: the tree's "data"
// folder mounted under "data/", the scene-engine hooks and a fresh texture
// palette installed, all put back afterwards.
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/NiSystem.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQTexturePalette.h"
#include "tests/foundation/TestTempDir.h"

class TestDataTree
{
public:
    TestDataTree()
    {
        m_pPrevious = g_Files;
        m_pFiles = new CQNiFiles;
        g_Files = m_pFiles;
        m_pFiles->InitHooks();
        m_pFiles->AddContainer(new CQWinContainer("data/", (m_kTree.Root() + "/data").c_str()));
    }
    ~TestDataTree()
    {
        SetSharedTexturePalette(nullptr);
        FileOpenHook = &DefaultFileOpen;
        FileExistsHook = &DefaultFileExists;
        g_bNoTextures = false;
        g_Files = m_pPrevious;
        delete m_pFiles;
    }

    CQTexturePalette& Palette() { return *GetSharedTexturePalette(); }
    void Write(const std::string& rel, const std::string& content = "x") { m_kTree.Write(rel, content); }
    std::string Disk(const std::string& rel) const { return m_kTree.Root() + "/" + rel; }

    // The content of a file opened through the scene engine's hook; "-" when
    // it does not open.
    static std::string ReadHook(const char* pcPath)
    {
        SceneBinaryStream* pkFile = FileOpenHook(pcPath, 0, 0);
        if (!pkFile)
            return "-";
        std::string content;
        char ac[256];
        for (uint32_t n; (n = pkFile->Read(ac, sizeof(ac))) > 0;)
            content.append(ac, n);
        delete pkFile;
        return content;
    }

    TestTempDir m_kTree{"datatree"};
    CQNiFiles* m_pFiles = nullptr;
    CQFiles* m_pPrevious = nullptr;
};

class DataTreeFixture : public ::testing::Test, public TestDataTree
{
};
