/*
 * Gives the game-object tests a small world and a log of what the objects ask of it. SetUp copies
 * the test data to a temporary folder, mounts it, loads the database, installs the recording
 * services and builds the map. Make creates objects there, Keep holds them, and End or TearDown
 * finishes them. The recording services turn requests into text lines in m_Lines, which tests
 * query through Has and Count. TearDown undoes the set-up roughly backwards, because objects and
 * map must end while the services, database and files still exist.
 */
#include "tests/Common/World/GameObjectTestFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "Src/Common/Audio/SoundDir.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/particle/NiParticle.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQWinFile.h"

namespace
{
std::string GameLine(const char* pszWhat, const CMapObject& kObject)
{
    return std::string(pszWhat) + " " + std::to_string(kObject.GetHandle());
}

// A selection record the test can tell apart: a var list with the handle.
class TestSelectionRecord : public CQVarList
{
};
}  // namespace

// Enter and Leave are paired through the object's lifetime, so a test that returns early from a
// failed ASSERT still leaves the section.
DeterministicScope::DeterministicScope()
{
    CQDeterministic::Enter();
}

DeterministicScope::~DeterministicScope()
{
    CQDeterministic::Leave();
}

bool RecordingGameServices::IsSphereVisible(const float* pfCentre, float)
{
    // Only the centre's x counts, and the radius is ignored. A test hides objects by lowering the
    // limit; a centre exactly on it is already hidden.
    return pfCentre[0] < m_fVisibleBelowX;
}

CQObject* RecordingGameServices::PlaySound(CMapObject&, const char* pszFile, uint32_t uFlags)
{
    m_Lines.push_back(std::string("sound ") + pszFile + " " + std::to_string(uFlags));
    // The caller gets no sound object, so the log line is the only trace of the call.
    return nullptr;
}

void RecordingGameServices::ClearSelection(BaseMap&)
{
    m_Lines.push_back("clear");
    m_Selected.clear();
}

void RecordingGameServices::AddToSelection(CMapObject& kObject, bool bForce)
{
    // As the map selection does: unselectable objects are refused unless
    // forced; the owner object is recorded and visualised.
    if (!bForce && !kObject.IsSelectable())
        return;
    // The owner is stored, not the object passed in. IsSelected on a part therefore stays false
    // unless the part is its own owner.
    CMapObject* pOwner = kObject.GetOwnerObject(false);
    if (!pOwner)
        return;
    m_Selected.push_back(pOwner);
    m_Lines.push_back(GameLine("add", *pOwner));
    // The visual is wanted only for the calls its creation makes, so it is deleted at once.
    if (CQObject* pVisual = pOwner->CreateSelectionVisual())
        delete pVisual;
}

bool RecordingGameServices::IsSelected(CMapObject& kObject)
{
    return std::find(m_Selected.begin(), m_Selected.end(), &kObject) != m_Selected.end();
}

void RecordingGameServices::RemoveFromSelection(CMapObject& kObject)
{
    m_Lines.push_back(GameLine("remove", kObject));
    // AddToSelection does not check for duplicates, so all entries for the object are erased here.
    m_Selected.erase(std::remove(m_Selected.begin(), m_Selected.end(), &kObject), m_Selected.end());
}

CQObject* RecordingGameServices::CreateSelectionRecord(uint32_t uHandle, const char* pszPart, const char* pszStyle)
{
    m_Lines.push_back("visual " + std::to_string(uHandle) + " " + pszPart + " " + pszStyle);
    return new TestSelectionRecord;
}

void RecordingGameServices::RetrieveShader(NiGeometry& kGeometry, const char* pszName, int iImplementation)
{
    // Unnamed geometry logs an empty name, which leaves two spaces after "shader".
    m_Lines.push_back(std::string("shader ") + (kGeometry.GetName() ? kGeometry.GetName() : "") + " " + pszName +
                      " " + std::to_string(iImplementation));
    // The geometry gets a fresh shader carrying the requested name, so a test can also read the
    // result from the geometry itself.
    NiShader* pShader = new NiShader;
    pShader->SetName(pszName);
    kGeometry.SetShader(pShader);
}

void RecordingGameServices::ApplyWaterBasinParams(BaseMap&, NiGeometry& kGeometry, int iBasin)
{
    m_Lines.push_back(std::string("water ") + (kGeometry.GetName() ? kGeometry.GetName() : "") + " " +
                      std::to_string(iBasin));
}

void RecordingGameServices::GetCameraPosition(float* pfOut)
{
    for (int i = 0; i < 3; ++i)
        pfOut[i] = m_afCamera[i];
}

void RecordingGameServices::AddLoopSound(CGameObject& kObject, const char* pszPath, uint32_t)
{
    m_Lines.push_back(GameLine("loop", kObject) + " " + pszPath);
}

CQObject* RecordingGameServices::CreateSelectionRecord(uint32_t uHandle, bool bGround, const float*)
{
    m_Lines.push_back("marker " + std::to_string(uHandle) + (bGround ? " GroundSelection" : " GameSelectionGreen"));
    return new TestSelectionRecord;
}

void RecordingGameServices::ShowSelectionRecord(CQObject*, bool bShow)
{
    m_Lines.push_back(bShow ? "marker on" : "marker off");
}

void RecordingGameServices::DeleteSelectionRecord(CQObject* pRecord)
{
    m_Lines.push_back("marker deleted");
    // Takes ownership of the record, which CreateSelectionRecord allocated with new.
    delete pRecord;
}

bool RecordingGameServices::Has(const std::string& strLine) const
{
    // Matches a whole line; Count matches only its beginning.
    return std::find(m_Lines.begin(), m_Lines.end(), strLine) != m_Lines.end();
}

int RecordingGameServices::Count(const std::string& strPrefix) const
{
    // A prefix also matches longer numbers: "add 1" counts "add 12" as well.
    return static_cast<int>(std::count_if(m_Lines.begin(), m_Lines.end(), [&](const std::string& s) {
        return s.compare(0, strPrefix.size(), strPrefix) == 0;
    }));
}

void GameObjectFixture::SetUp()
{
    // Remembers whether the scene library was already running, so that TearDown stops only what
    // was started here. The particle loaders are treated the same way.
    m_bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    // The effect models are particle systems.
    m_bParticleLoaders = !NiParticleIsRegistered();
    if (m_bParticleLoaders)
        NiParticleRegister();
    // The random suffix keeps parallel runs apart; copy_file below throws if its target already
    // exists.
    std::random_device rd;
    m_strFolder = (std::filesystem::temp_directory_path() / ("quandor_gameobj_" + std::to_string(rd()))).string();
    const std::string strData = m_strFolder + "/data";
    std::filesystem::create_directories(strData + "/db/test");
    std::filesystem::create_directories(strData + "/models/test");
    std::filesystem::create_directories(strData + "/sounds/test");
    const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
    for (const char* pszFile : {"db/test/game_objects.dt", "models/test/tower.nif",
                                "models/test/banner.nif", "models/test/spark.nif", "models/test/walker.nif"})
        std::filesystem::copy_file(strRepository + pszFile, strData + "/" + pszFile);
    std::ofstream(strData + "/sounds/test/start.wav") << "RIFF";
    std::ofstream(strData + "/sounds/test/stop.wav") << "RIFF";
    // Derived fixtures add their files here, before the folder is mounted and the database is
    // loaded.
    AddDataFiles(strData);
    m_pFiles = new CQFiles;
    m_pFiles->AddContainer(new CQWinContainer("DATA/", strData.c_str()));
    m_pOldFiles = g_Files;
    g_Files = m_pFiles;
    CSoundDir::DestroyRoots();
    ASSERT_EQ(g_Data, nullptr);
    m_pData = new CData;
    m_pData->Load();
    // One recorder serves both interfaces, so calls from either side land in one log in the order
    // they happen.
    IMapObjectServices::SetCurrent(&m_Services);
    IGameObjectServices::SetCurrent(&m_Services);
    m_pMap = new TimedMap;
    m_pMap->AddRef();
    ASSERT_TRUE(m_pMap->AllocTerrainArrays(8, 32, 32));
    // 32 cells have 33 vertices along each side, hence the inclusive bounds.
    for (int j = 0; j <= 32; ++j)
        for (int i = 0; i <= 32; ++i)
            m_pMap->SetVertexHeight(i, j, 50.0f);
    // Tops the list up so that index 1 exists however many basins the map already has.
    while (m_pMap->GetWaterBasins().size() < 2) {
        CWaterBasin* pBasin = new CWaterBasin;
        pBasin->AddRef();
        m_pMap->GetWaterBasins().push_back(pBasin);
    }
    m_pMap->GetWaterBasins()[1]->SetWaterLevel(20.0f);
    m_pMap->GetWaterLayer()[m_pMap->VertexIndex(10, 10)] = 1;
}

void GameObjectFixture::TearDown()
{
    // Objects finish first, while the map, services and database they may use are still there.
    for (CGameObject* pObject : m_Objects) {
        pObject->Done();
        pObject->Release();
    }
    m_Objects.clear();
    CMap* pMap = m_pMap;
    FreeMap(pMap);
    m_pMap = nullptr;
    // Removed only after the map is freed, so calls made during that still find a recorder.
    IMapObjectServices::SetCurrent(nullptr);
    IGameObjectServices::SetCurrent(nullptr);
    delete m_pData;
    if (g_Data == m_pData)
        g_Data = nullptr;
    CSoundDir::DestroyRoots();
    // Restored before the delete, so that g_Files does not point at a destroyed object.
    g_Files = m_pOldFiles;
    delete m_pFiles;
    std::error_code ec;
    // With the error code, a folder that cannot be removed is left behind instead of throwing out
    // of TearDown.
    std::filesystem::remove_all(m_strFolder, ec);
    if (m_bParticleLoaders)
        NiParticleUnregister();
    if (m_bStartedScene)
        NiMainShutdown();
}

// Adds the reference that End or TearDown releases. Null passes through unheld. Keeping one object
// twice would make TearDown call Done on it twice.
CGameObject* GameObjectFixture::Keep(CGameObject* pObject)
{
    if (pObject) {
        pObject->AddRef();
        m_Objects.push_back(pObject);
    }
    return pObject;
}

// A null id gives an empty CQSID, and a null record means a plain CGameObject. The result of the
// cast is returned, so tests should check it for null.
CGameObject* GameObjectFixture::Make(const char* pszId, float x, float y, float z, CQVarObject* pVars,
                                     const TClassRecord* pRecord, uint32_t uFlags)
{
    const CQSID sidId = pszId ? CQSID(pszId, true) : CQSID();
    CMapObject* pMade = CMapObject::Create(sidId, Vec3{MapX(x), MapX(y), MapX(z)}, 0, pVars, "",
                                           pRecord ? pRecord : &CGameObject::s_ClassRecord, uFlags);
    return Keep(CGameObject::DynamicCast(pMade));
}

void GameObjectFixture::End(CGameObject* pObject)
{
    auto it = std::find(m_Objects.begin(), m_Objects.end(), pObject);
    ASSERT_NE(it, m_Objects.end());
    // Taken off the list first, so that TearDown does not finish it a second time. The caller
    // should not use the pointer afterwards.
    m_Objects.erase(it);
    pObject->Done();
    pObject->Release();
}

CObjectDef* GameObjectFixture::Def(const char* pszId) const
{
    return m_pData->GetObjectDef(CQSID(pszId, true), 0);
}
