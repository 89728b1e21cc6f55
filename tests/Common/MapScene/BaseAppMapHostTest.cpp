// The application's map host over the real game database: a writer map's
// terrain set bound through a copy of kind 2 and saved back under
// "terrainset", the embedded set read back, and the fallback with its
// message through the shell's wide message box.
#include "Src/Common/MapScene/BaseAppMapHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Map/CMap.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQIni.h"
#include "library/shell/CQApp.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
std::string ReadAll(const std::filesystem::path& kPath)
{
    std::ifstream kIn(kPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(kIn), std::istreambuf_iterator<char>());
}

// The shell's wide message box, recorded.
class BoxRecordingApp : public CQApp
{
public:
    int MessageBoxW(const char16_t* pszText, const char16_t* pszCaption, uint32_t) override
    {
        m_Boxes.push_back(std::string(CQString::FromWide(pszCaption).GetText()) + "|" +
                          CQString::FromWide(pszText).GetText());
        return 1;
    }
    std::vector<std::string> m_Boxes;
};

// The real host; only the map path, which the application keeps, is the
// test's.
class PathMapHost : public CBaseAppMapHost
{
public:
    CQString GetCurrentMapPath() override { return CQString(m_strPath.c_str()); }
    std::string m_strPath;
};

class BaseAppMapHostTest : public ::testing::Test
{
protected:
    BaseAppMapHostTest() : m_Disk("apphost", "maps/")
    {
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        m_Disk.m_Files.AddContainer(new CQWinContainer("DATA/", m_Disk.Folder("data").c_str()));
        m_Disk.m_Files.AddContainer(new CQWinContainer("LOCAL/", m_Disk.Folder("local").c_str()));
        std::filesystem::create_directories(m_Disk.Path("local/cache"));
        std::string strTable = "file\tsize\ttype\tdetail\n";
        for (int i = 1; i <= 3; i++)
        {
            strTable += "t" + std::to_string(i) + ".dds\t256\tground\tdet\n";
            m_Disk.Write("data/terrain/textures/base/t" + std::to_string(i) + ".dds", "x");
        }
        m_Disk.Write("data/db/terrain/textures.tsv", strTable);
        m_Disk.Write("data/db/terrain/sets/Default.ini", "[terrain]\n  1 = str: t2.dds\n  2 = str: t3.dds\n[/]\n");
        m_pData = new CData;
        m_pData->Load();
        IMapHost::SetCurrent(&m_Host);
    }
    ~BaseAppMapHostTest() override
    {
        IMapHost::SetCurrent(nullptr);
        delete m_pData;
        if (m_bStartedHere)
            NiMainShutdown();
    }

    void CopyWriterMap(const std::string& strTitle, const std::string& strFrom, const std::string& strTo)
    {
        std::string strText = ReadAll(std::string(QUANDOR_TEST_DATA) + "/maps/" + strTitle + ".map");
        const size_t uAt = strText.find(strFrom);
        ASSERT_NE(uAt, std::string::npos);
        strText.replace(uAt, strFrom.size(), strTo);
        m_Disk.Write(strTitle + ".map", strText);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/maps/" + strTitle + ".bin",
                                   m_Disk.Path(strTitle + ".bin"));
    }
    CMap* Load(const std::string& strName)
    {
        m_Host.m_strPath = "maps/" + strName;
        CQVarObjectPtr spIni(CQIni::CreateFromFile(m_Host.m_strPath.c_str(), false));
        CMap* pMap = spIni ? CMap::DynamicCast(spIni->GetObject(CQSID("map", true))) : nullptr;
        if (pMap)
            pMap->AddRef();
        return pMap;
    }
    void Save(CMap& kMap, const std::string& strName)
    {
        m_Host.m_strPath = "maps/" + strName;
        CQIni* pIni = CQIni::Create(m_Host.m_strPath.c_str());
        pIni->SetAutoSave(false);
        CQVarObjectPtr spIni(pIni);
        pIni->SetObject(CQSID("map", true), &kMap);
        ASSERT_TRUE(pIni->Save());
    }
    static std::string LayerFile(const CTerrainSet& kSet, size_t uLayer)
    {
        return uLayer < kSet.m_lstLayers.size() && kSet.m_lstLayers[uLayer].m_pTexture
                   ? kSet.m_lstLayers[uLayer].m_pTexture->m_sFile.GetText()
                   : "<none>";
    }

    TestDiskFiles m_Disk;
    CData* m_pData = nullptr;
    PathMapHost m_Host;
    BoxRecordingApp m_App;
    bool m_bStartedHere = false;
};
} // namespace

TEST_F(BaseAppMapHostTest, AKindOneSetIsCopiedAsKindTwoSavedUnderTerrainsetAndReadBack)
{
    CopyWriterMap("grid2", "terrain_set = str: Default", "terrain_set = str: DEFAULT");
    const size_t uSets = m_pData->GetTerrainSets().size();
    CTerrainSet* pData = CBaseAppMapHost::FindExactTerrainSet("default", CTerrainSet::KIND_DATA);
    ASSERT_NE(pData, nullptr);

    CMap* pMap = Load("grid2.map");
    ASSERT_NE(pMap, nullptr);
    // The map works on its own copy; the database's set is untouched.
    ASSERT_EQ(m_pData->GetTerrainSets().size(), uSets + 1);
    CTerrainSet* pCopy = m_pData->GetTerrainSets().back();
    EXPECT_NE(pCopy, pData);
    EXPECT_EQ(pCopy->GetKind(), CTerrainSet::KIND_MAP);
    EXPECT_EQ(pData->GetKind(), CTerrainSet::KIND_DATA);
    EXPECT_EQ(m_pData->GetCurrentTerrainSet(), pCopy);
    EXPECT_EQ(pMap->GetTerrainSetKind(), 2);
    EXPECT_EQ(LayerFile(*pCopy, 0), "Data/Terrain/Textures/base/t2.dds");
    EXPECT_TRUE(m_App.m_Boxes.empty());

    Save(*pMap, "saved.map");
    const std::string strSaved = ReadAll(m_Disk.Path("saved.map"));
    EXPECT_NE(strSaved.find("terrain_set_type = int: 2"), std::string::npos);
    const size_t uSet = strSaved.find("[terrainset]");
    ASSERT_NE(uSet, std::string::npos);
    EXPECT_NE(strSaved.find("t3.dds", uSet), std::string::npos);

    // The saved map, with the map sets dropped, reads its set from the file.
    FreeMap(pMap);
    m_pData->ReloadTerrainSets();
    ASSERT_EQ(m_pData->GetTerrainSets().size(), uSets);
    CMap* pAgain = Load("saved.map");
    ASSERT_NE(pAgain, nullptr);
    ASSERT_EQ(m_pData->GetTerrainSets().size(), uSets + 1);
    CTerrainSet* pEmbedded = m_pData->GetTerrainSets().back();
    EXPECT_EQ(pEmbedded->GetKind(), CTerrainSet::KIND_MAP);
    EXPECT_EQ(m_pData->GetCurrentTerrainSet(), pEmbedded);
    EXPECT_EQ(LayerFile(*pEmbedded, 0), "Data/Terrain/Textures/base/t2.dds");
    EXPECT_EQ(LayerFile(*pEmbedded, 1), "Data/Terrain/Textures/base/t3.dds");
    EXPECT_TRUE(m_App.m_Boxes.empty());
    FreeMap(pAgain);
}

TEST_F(BaseAppMapHostTest, AnUnknownSetShowsOneWideBoxAndTakesTheDatabasesFirstSet)
{
    CopyWriterMap("grid2", "terrain_set = str: Default", "terrain_set = str: Lava");
    CMap* pMap = Load("grid2.map");
    ASSERT_NE(pMap, nullptr);
    ASSERT_EQ(m_App.m_Boxes.size(), 1u);
    EXPECT_EQ(m_App.m_Boxes[0].rfind("dev_err_cap|", 0), 0u) << m_App.m_Boxes[0];
    EXPECT_NE(m_App.m_Boxes[0].find("Lava"), std::string::npos) << m_App.m_Boxes[0];
    const CTerrainSet* pFirst = m_pData->GetTerrainSets()[0];
    EXPECT_STREQ(pMap->GetTerrainSetName().GetText(), pFirst->GetName().GetText());
    EXPECT_EQ(pMap->GetTerrainSetKind(), pFirst->GetKind());
    FreeMap(pMap);
}

TEST_F(BaseAppMapHostTest, FindIsExactInKindAndBlindToCase)
{
    EXPECT_TRUE(m_Host.FindTerrainSet("DeFaUlT", CTerrainSet::KIND_DATA));
    // The database's own lookup falls back across kinds; the map's does not.
    EXPECT_NE(m_pData->FindTerrainSet("default", CTerrainSet::KIND_MAP), nullptr);
    EXPECT_FALSE(m_Host.FindTerrainSet("default", CTerrainSet::KIND_MAP));
    EXPECT_FALSE(m_Host.AppendTerrainSetCopy("Lava"));
    CQString strName;
    int iKind = 0;
    EXPECT_FALSE(m_Host.GetTerrainSetAt(-1, strName, iKind));
    EXPECT_FALSE(m_Host.GetTerrainSetAt(m_Host.GetTerrainSetCount(), strName, iKind));
}
