/*
 * Builds throwaway data folders under the system temp directory and loads game definitions from
 * them, so tests can work on real map and world objects. The fixture swaps in its own file set
 * through g_Files and puts the previous one back in TearDown. Objects made in between are held in
 * a list until then. A smaller scope class adds a single generated definition file to an existing
 * file set, and a free function places an object in the terrain patch under its position.
 */
#include "tests/Common/Map/MapTestFixture.h"

#include <bit>

#include "Src/Common/Terrain/CTerrainPatch.h"

void FileIntoPatch(BaseMap& kMap, CMapObject& kObject)
{
    const float x = std::bit_cast<float>(kObject.GetPosition().x.m_uBits);
    const float y = std::bit_cast<float>(kObject.GetPosition().y.m_uBits);
    const float L = kMap.GetPatchWorldSize();
    // The cast drops the fraction and the clamp pulls outside positions to the edge patch. With L
    // = 32 and 4 patches, x = 70 gives 2, x = 200 gives 6 and then 3, and x = -40 gives -1 and
    // then 0. The map needs at least one patch each way, or the clamp bounds cross.
    int px = static_cast<int>(x / L);
    int py = static_cast<int>(y / L);
    px = std::clamp(px, 0, kMap.GetPatchesX() - 1);
    py = std::clamp(py, 0, kMap.GetPatchesY() - 1);
    const TClassRecord* pActor = BaseMap::GetActorRecord();
    kMap.GetPatchAt(px, py)->AddObject(&kObject, CQObject::IsKindOf(&kObject, pActor));
}

QCLASS_REGISTER_NAMED(TestActor, CMapObject, "Actor")
QCLASS_REGISTER(TestTank, TestActor)
QCLASS_REGISTER_NAMED(TestFaction, CBaseFaction, "CFaction")

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/WorldObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQWinFile.h"


void WorldObjectFixture::SetUp()
{
    // Must be read before the startup call, so that TearDown shuts the scene library down only if
    // this fixture started it.
    m_bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    std::random_device rd;
    m_strFolder = (std::filesystem::temp_directory_path() / ("quandor_wobj_" + std::to_string(rd()))).string();
    const std::string strData = m_strFolder + "/data";
    std::filesystem::create_directories(strData + "/db/test");
    const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
    std::filesystem::create_directories(strData + "/models/test");
    for (const char* pszFile : {"db/test/world_objects.dt", "db/test/movers.dt", "models/test/crate.nif",
                                "models/test/crate_broken.nif", "models/test/walker.nif"})
        std::filesystem::copy_file(strRepository + pszFile, strData + "/" + pszFile);
    m_pFiles = new CQFiles;
    m_pFiles->AddContainer(new CQWinContainer("DATA/", strData.c_str()));
    m_pOldFiles = g_Files;
    // Has to precede Load, which runs with this file set as the global one.
    g_Files = m_pFiles;
    ASSERT_EQ(g_Data, nullptr);
    m_pData = new CData;
    m_pData->Load();
}

void WorldObjectFixture::TearDown()
{
    // Objects go first, while the data and file set still exist.
    for (CWorldObject* pObject : m_Objects) {
        pObject->Done();
        pObject->Release();
    }
    m_Objects.clear();
    delete m_pData;
    if (g_Data == m_pData)
        g_Data = nullptr;
    g_Files = m_pOldFiles;
    delete m_pFiles;
    std::error_code ec;
    std::filesystem::remove_all(m_strFolder, ec);
    if (m_bStartedScene)
        NiMainShutdown();
}

CWorldObject* WorldObjectFixture::Keep(CWorldObject* pObject)
{
    // This reference is paired with the Release in TearDown.
    pObject->AddRef();
    m_Objects.push_back(pObject);
    return pObject;
}

CWorldObject* WorldObjectFixture::MakeObject(const char* pszId)
{
    CWorldObject* pObject = Keep(new CWorldObject);
    // A failed lookup marks the test failed but does not stop it, so the object is still returned.
    EXPECT_TRUE(pObject->SetDefinition(CQSID(pszId, true))) << pszId;
    return pObject;
}

std::string WorldObjectFixture::SavedText(CWorldObject& kObject)
{
    CQVarObjectPtr spTree(new CQVarTree);
    kObject.Save(*spTree);
    return spTree->Dump(CQString("")).GetText();
}

std::pair<std::string, std::string> WorldObjectFixture::SaveReloadSave(CWorldObject& kObject)
{
    CQVarObjectPtr spTree(new CQVarTree);
    kObject.Save(*spTree);
    const std::string strFirst = spTree->Dump(CQString("")).GetText();
    // The factory comes from the object's runtime class, so a derived object is reloaded as its
    // own type.
    CWorldObject* pCopy = Keep(static_cast<CWorldObject*>(kObject.GetClass()->m_pfnFactory()));
    EXPECT_TRUE(pCopy->Load(*spTree));
    return {strFirst, SavedText(*pCopy)};
}

MapDefinitionsScope::MapDefinitionsScope(CQFiles& kFiles)
{
    std::random_device rd;
    m_strFolder = (std::filesystem::temp_directory_path() / ("quandor_mapdefs_" + std::to_string(rd()))).string();
    std::filesystem::create_directories(m_strFolder + "/db/test");
    // The temporary stream closes at the end of this statement, so the text is on disk before Load
    // runs.
    std::ofstream(m_strFolder + "/db/test/map_objects.dt") << "CMapObject probe {\n}\n";
    kFiles.AddContainer(new CQWinContainer("DATA/", m_strFolder.c_str()));
    // Data that is already loaded is left alone and stays with its owner.
    if (!g_Data)
    {
        m_pData = new CData;
        m_pData->Load();
    }
}

MapDefinitionsScope::~MapDefinitionsScope()
{
    delete m_pData;
    if (m_pData && g_Data == m_pData)
        g_Data = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(m_strFolder, ec);
}
