/*
 * Builds a small game world around each actor test and takes it down again. SetUp copies the
 * needed data into a temporary folder, mounts it, loads the database, points the global services
 * at the fixture's own objects and creates the map. Make and End keep m_Actors as the list of
 * actors the fixture holds a reference to, and TearDown ends whatever is left there. Since much of
 * this state is global, TearDown must put back what SetUp replaced, or the next test starts in a
 * changed world.
 */
#include "tests/Game/Actors/ActorFixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Missions/MapObjectsEnd.h"
#include "Src/Game/Weapons/MovingProjectile.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiAnimation.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFileBridge.h"

bool ActorServices::IsSelected(CMapObject& kObject)
{
    return std::find(m_Selected.begin(), m_Selected.end(), &kObject) != m_Selected.end();
}

void ActorServices::RemoveFromSelection(CMapObject& kObject)
{
    // Drops every entry for the object, as AddToSelection may have added it twice. An object that
    // is not selected changes nothing.
    m_Selected.erase(std::remove(m_Selected.begin(), m_Selected.end(), &kObject), m_Selected.end());
}

void RecordingUIEvents::Post(const char* pszEvent, const TArgs& args)
{
    std::string strLine = pszEvent;
    for (const auto& [strName, dValue] : args) {
        char acValue[32];
        // "%g" keeps six significant digits and drops trailing zeros: 1 gives "1", 0.5 gives "0.5"
        // and 1234567 gives "1.23457e+06".
        std::snprintf(acValue, sizeof(acValue), "%g", dValue);
        strLine += " " + strName + "=" + acValue;
    }
    m_Events.push_back(strLine);
}

// Folds the texts into the name and hands that to Post, so the event still becomes a single entry
// with its numbers last.
void RecordingUIEvents::PostText(const char* pszEvent, const TTextArgs& texts, const TArgs& args)
{
    std::string strName = pszEvent;
    for (const auto& [strArg, strValue] : texts)
        strName += " " + strArg + "=" + strValue;
    Post(strName.c_str(), args);
}

void ActorFixture::SetUp()
{
    // Asked before the startup call, so that TearDown shuts the scene engine down only if this
    // test started it.
    m_bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    // The random suffix keeps test processes running side by side out of each other's folders.
    std::random_device rd;
    m_strFolder = (std::filesystem::temp_directory_path() / ("quandor_actor_" + std::to_string(rd()))).string();
    const std::string strData = m_strFolder + "/data";
    std::filesystem::create_directories(strData + "/db/units");
    std::filesystem::create_directories(strData + "/db/test");
    std::filesystem::create_directories(strData + "/db/pvp");
    std::filesystem::create_directories(strData + "/models/test");
    const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
    std::filesystem::copy_file(strRepository + "db/units/forces.dt", strData + "/db/units/forces.dt");
    std::filesystem::copy_file(strRepository + "models/test/walker.nif", strData + "/models/test/walker.nif");
    // Without the recursive option this copies the files directly in the folder, not those in its
    // subfolders.
    std::filesystem::copy(strRepository + "models/units", strData + "/models/units");
    std::filesystem::copy(strRepository + "models/projectiles", strData + "/models/projectiles");
    std::filesystem::copy_file(strRepository + "db/pvp/pvp.dt", strData + "/db/pvp/pvp.dt");
    std::filesystem::create_directories(strData + "/db/cfg");
    std::filesystem::copy_file(strRepository + "db/cfg/experience.dt", strData + "/db/cfg/experience.dt");
    std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/actors/actors.dt", strData + "/db/test/actors.dt");
    AddDataFiles(strData);
    // Animated models (a description and its clips) load through the scene
    // engine's file hooks.
    m_bRegisteredAnimationLoaders = !NiAnimationIsRegistered();
    if (m_bRegisteredAnimationLoaders)
        NiAnimationRegister();
    CQNiFiles* pSceneFiles = new CQNiFiles;
    pSceneFiles->InitHooks();
    m_pFiles = pSceneFiles;
    m_pFiles->AddContainer(new CQWinContainer("DATA/", strData.c_str()));
    m_pOldFiles = g_Files;
    g_Files = m_pFiles;
    // A failed assertion leaves SetUp at once, yet gtest still calls TearDown. That is why
    // TearDown checks m_pMap for null.
    ASSERT_EQ(g_Data, nullptr);
    m_pData = new CData;
    m_pData->Load();
    IMapObjectServices::SetCurrent(&m_Services);
    IGameObjectServices::SetCurrent(&m_Services);
    IUIEvents::SetCurrent(&m_Events);
    IMapHost::SetCurrent(&m_Host);
    m_pMap = new ActorTestMap;
    m_pMap->AddRef();
    m_Host.SetCurrentMap(m_pMap);
    // The sizes are members, so a derived fixture can change them before this runs.
    ASSERT_TRUE(m_pMap->AllocTerrainArrays(m_iPatchSize, m_iMapCells, m_iMapCells));
    m_pMap->CreateFactions();
}

void ActorFixture::TearDown()
{
    // Shots still flying are map objects the tests do not step to their end.
    if (m_pMap)
        EndFlyingShots(*m_pMap);
    for (Actor* pActor : m_Actors) {
        // Done ends the actor, and Release then gives up the reference taken in Make.
        pActor->Done();
        pActor->Release();
    }
    m_Actors.clear();
    // What the game made on its own (eggs, environment changers, spawns)
    // ends with the test's map, as a closing map ends its objects.
    if (m_pMap)
        EndMapObjects(*m_pMap);
    m_Host.SetCurrentMap(nullptr);
    if (m_pMap)
        m_pMap->Release();
    m_pMap = nullptr;
    IMapHost::SetCurrent(nullptr);
    IUIEvents::SetCurrent(nullptr);
    IMapObjectServices::SetCurrent(nullptr);
    IGameObjectServices::SetCurrent(nullptr);
    // The database is a plain one here: its action templates go with it.
    CAction::ClearGlobalActions();
    CAction::ClearTemplates();
    delete m_pData;
    if (g_Data == m_pData)
        g_Data = nullptr;
    g_Files = m_pOldFiles;
    // The hooks return to their defaults before the file object that SetUp installed them for is
    // deleted.
    FileOpenHook = &DefaultFileOpen;
    FileExistsHook = &DefaultFileExists;
    delete m_pFiles;
    if (m_bRegisteredAnimationLoaders && NiAnimationIsRegistered())
        NiAnimationUnregister();
    // With an error code, a folder that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_strFolder, ec);
    if (m_bStartedScene)
        NiMainShutdown();
}

void ActorFixture::EndMapObjects(BaseMap& kMap)
{
    EndAllMapObjects(kMap);
}

Actor* ActorFixture::Make(const char* pszId, double x, double y, int iFaction, CQVarObject* pVars)
{
    CMapObject* pMade = CMapObject::Create(CQSID(pszId, true), Vec3{Fx(x), Fx(y), Fx(0)}, iFaction, pVars, "",
                                           nullptr, 0);
    Actor* pActor = Actor::DynamicCast(pMade);
    // An id that creates something other than an actor gives null and is not listed here. The
    // extra reference keeps a listed actor's pointer valid even if it dies during the test.
    if (pActor) {
        pActor->AddRef();
        m_Actors.push_back(pActor);
    }
    return pActor;
}

void ActorFixture::End(Actor* pActor)
{
    auto it = std::find(m_Actors.begin(), m_Actors.end(), pActor);
    ASSERT_NE(it, m_Actors.end());
    // Taken off the list first, so TearDown does not end and release the actor a second time. An
    // actor that is not listed, such as one already ended, fails the assertion above and is left
    // alone.
    m_Actors.erase(it);
    pActor->Done();
    pActor->Release();
}
