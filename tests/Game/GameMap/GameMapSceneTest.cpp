// The game map's scene: the scene set-up's order when it starts, its weather,
// the node-object grids and their culling, the patch nodes' selective update
// in the visual pass, the environment changers' models and the artifact
// scattering's game kinds.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/CNodeObjectGrid.h"
#include "Src/Common/Map/IEnvChanger.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/IWeatherEffect.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/OneTerrainSetHost.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapEvents.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/GameMap/IComputerPlayers.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/GameMap/GameMapFixture.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
class LoggedWeather : public IWeatherEffect
{
public:
    explicit LoggedWeather(Transcript& kLog) : m_kLog(kLog) {}
    ~LoggedWeather() override { m_kLog.push_back("weather deleted"); }
    void SetActive(bool bOn) override { m_kLog.push_back(std::string("weather active ") + (bOn ? "1" : "0")); }
    void SetSystem(int i) override { m_kLog.push_back("weather system " + std::to_string(i)); }
    void SetSceneRoots(NiNode* pkObjects, NiNode* pkPlanes) override
    {
        m_kLog.push_back(std::string("weather roots ") + (pkObjects ? pkObjects->GetName() : "-") + " " +
                         (pkPlanes ? pkPlanes->GetName() : "-"));
    }
    void SetPaused(bool) override {}
    void SetEmitterSize(int) override {}
    void SetParticleSize(float) override {}
    void SetFallTime(float) override {}
    void SetGenerationRate(float) override {}
    void SetVariableParticleSize(bool) override {}
    void SetWindMode(int) override {}
    void ToggleTerrainSpecular() override {}
    void SetPreset(int) override {}
    void StartLightning() override {}
    void SetPolarScale(float) override {}
    void SetPolarRotateSpeed(float) override {}
    void SetPolarColor(float, float, float) override {}
    void SetPolarAlpha(float) override {}
    void SetSnowScale(bool, float, float) override {}
    Transcript& m_kLog;
};

class LoggedPlayers : public IComputerPlayers
{
public:
    explicit LoggedPlayers(Transcript& kLog) : m_kLog(kLog) {}
    ~LoggedPlayers() override { m_kLog.push_back("players deleted"); }
    Transcript& m_kLog;
};

// The game host with the scene set-up's calls in one transcript.
class SceneHost : public TestGameHost
{
public:
    void SetShotInstancingTime(float fTime) override { Log("instancing " + std::to_string(fTime)); }
    void ResetInterfaceTimers() override { Log("timers"); }
    IWeatherEffect* CreateWeatherEffect(CGameMap&) override
    {
        Log("weather made");
        return m_bWeather ? new LoggedWeather(*m_pScene) : nullptr;
    }
    IComputerPlayers* CreateComputerPlayers(CGameMap& kMap) override
    {
        Log(kMap.GetProgramVM() ? "players with interpreter" : "players");
        return new LoggedPlayers(*m_pScene);
    }
    bool GetFootprintSettingsId(CQSID& sidId) override
    {
        Log("footprints");
        return TestGameHost::GetFootprintSettingsId(sidId);
    }
    void SetNetworkPause(bool bPaused) override { Log(std::string("pause ") + (bPaused ? "1" : "0")); }
    bool IsSphereVisible(const float* pfCentre, float fRadius) override
    {
        m_Spheres.push_back({pfCentre[0], pfCentre[1], pfCentre[2], fRadius});
        return pfCentre[0] < m_fVisibleBelowX;
    }
    bool IsGameKind12() override { return m_iKind == 1 || m_iKind == 2; }
    bool IsLocalGameKind0() override { return m_iKind == 0 && !m_bOnline; }
    void Log(const std::string& strLine) { m_pScene->push_back(strLine); }

    Transcript* m_pScene = nullptr;
    bool m_bWeather = true;
    std::vector<std::vector<float>> m_Spheres;
    float m_fVisibleBelowX = 1e30f;
    int m_iKind = 6;
    bool m_bOnline = false;
};

// The world's physics start and creations; every creation refused.
class SceneWorld : public IMapWorld
{
public:
    CMapObject* CreateObject(BaseMap&, CQSID sidDefinition, const Vec3&, uint8_t ucFaction, int32_t) override
    {
        m_pLog->push_back(std::string("create ") + sidDefinition.GetText().GetText() + " " + std::to_string(ucFaction));
        return nullptr;
    }
    void PhysicsMapStart(BaseMap&) override { m_pLog->push_back("physics"); }
    int32_t GetObjectId(const CMapObject& kObject) override
    {
        for (const auto& kEntry : m_Objects)
            if (kEntry.second == &kObject)
                return kEntry.first;
        return 0;
    }
    CMapObject* FindObjectById(int32_t iId) override
    {
        auto it = m_Objects.find(iId);
        return it == m_Objects.end() ? nullptr : it->second;
    }
    Transcript* m_pLog = nullptr;
    std::map<int32_t, CMapObject*> m_Objects;
};

// Square areas: handle h (1 to 4) is corner h of the square [x0, x1] x
// [y0, y1], each naming the next.
class SquareCorners : public CMissionArea::ICornerSource
{
public:
    bool GetCorner(int32_t iHandle, CMissionArea::TCorner& rkOut) override
    {
        if (iHandle < 1 || iHandle > 4)
            return false;
        const float afX[4] = {m_afBox[0], m_afBox[2], m_afBox[2], m_afBox[0]};
        const float afY[4] = {m_afBox[1], m_afBox[1], m_afBox[3], m_afBox[3]};
        rkOut.x = afX[iHandle - 1];
        rkOut.y = afY[iHandle - 1];
        rkOut.m_pMap = m_pMap;
        rkOut.m_iNext = iHandle % 4 + 1;
        return true;
    }
    float m_afBox[4] = {};
    BaseMap* m_pMap = nullptr;
};

class GameMapSceneTest : public GameMapTest
{
protected:
    void SetUp() override
    {
        GameMapTest::SetUp();
        m_Scene.m_pScene = &m_SceneLog;
        m_Scene.m_pLog = &m_Log;
        IGameMapHost::SetCurrent(&m_Scene);
        m_World.m_pLog = &m_SceneLog;
        IMapWorld::SetCurrent(&m_World);
    }
    void TearDown() override
    {
        IMapWorld::SetCurrent(nullptr);
        GameMapTest::TearDown();
    }
    Transcript m_SceneLog;
    SceneHost m_Scene;
    SceneWorld m_World;
};
}  // namespace

TEST_F(GameMapSceneTest, SceneSetUpRunsItsStepsInOrder)
{
    m_Clock.m_fTime = 2.0f;
    m_pMap->AdvanceTime();
    m_pMap->SetInt(CQSID("rain", true), 1);
    m_pMap->GetTerrains()[m_pMap->VertexIndex(3, 4)] = 24;
    m_pMap->InitScene();

    const std::string strTime = std::to_string(m_pMap->GetTime());
    EXPECT_EQ(m_SceneLog, (Transcript{"instancing " + strTime, "timers", "weather made",
                                      "weather roots __ObjGeometry __WeatherPlanesGeometry", "weather system 1",
                                      "weather active 1", "physics", "footprints", "players with interpreter",
                                      "pause 0"}));
    EXPECT_NE(m_pMap->GetProgramVM(), nullptr);
    EXPECT_NE(m_pMap->GetComputerPlayers(), nullptr);
    EXPECT_NE(m_pMap->GetNavMesh(), nullptr);
    EXPECT_TRUE(m_pMap->GetFlags()[m_pMap->VertexIndex(3, 4)] & 0x1000u);
    EXPECT_FALSE(m_pMap->GetFlags()[m_pMap->VertexIndex(4, 4)] & 0x1000u);
}

TEST_F(GameMapSceneTest, WeatherIsSnowThenRainThenNone)
{
    struct TCase
    {
        int m_iSnow;
        int m_iRain;
        const char* m_pszSystem;
        const char* m_pszActive;
    };
    const TCase aCases[] = {
        {1, 1, "weather system 0", "weather active 1"},
        {0, 1, "weather system 1", "weather active 1"},
        {0, 0, "weather system 3", "weather active 0"},
    };
    for (const TCase& kCase : aCases)
    {
        m_pMap->SetInt(CQSID("snow", true), kCase.m_iSnow);
        m_pMap->SetInt(CQSID("rain", true), kCase.m_iRain);
        const size_t uFrom = m_SceneLog.size();
        m_pMap->InitScene();
        const Transcript::const_iterator it =
            std::find(m_SceneLog.begin() + static_cast<std::ptrdiff_t>(uFrom), m_SceneLog.end(), std::string(kCase.m_pszSystem));
        ASSERT_NE(it, m_SceneLog.end()) << kCase.m_pszSystem;
        ASSERT_NE(it + 1, m_SceneLog.end());
        EXPECT_EQ(*(it + 1), kCase.m_pszActive);
        EXPECT_NE(m_pMap->GetWeatherEffect(), nullptr);
    }
    // Each start after the first replaced the weather and the players.
    EXPECT_EQ(std::count(m_SceneLog.begin(), m_SceneLog.end(), std::string("weather deleted")), 2);
    EXPECT_EQ(std::count(m_SceneLog.begin(), m_SceneLog.end(), std::string("players deleted")), 2);

    m_Scene.m_bWeather = false;
    m_pMap->InitScene();
    EXPECT_EQ(m_pMap->GetWeatherEffect(), nullptr);
}

TEST_F(GameMapSceneTest, DetailEntriesBecomeObjectsOrStayListedWhenRefused)
{
    CQIni* pIni = CQIni::CreateFromFile(nullptr, false);
    CQVarObjectPtr spIni(pIni);
    pIni->ParseText("[details]\n"
                    "  [tree]\n"
                    "    #0 = str: 100,200\n"
                    "    #1 = str: 5000,200\n"
                    "  [/]\n"
                    "[/]\n");
    ASSERT_TRUE(m_pMap->LoadObjects(*pIni, "details", "detail"));
    m_pMap->InitScene();
    // Patch columns outer, rows inner: (0, 0) holds the first, (1, 0) the
    // second.
    EXPECT_EQ(std::count(m_SceneLog.begin(), m_SceneLog.end(), std::string("create tree 0")), 2);
    const Transcript::const_iterator itPhysics = std::find(m_SceneLog.begin(), m_SceneLog.end(), "physics");
    const Transcript::const_iterator itCreate = std::find(m_SceneLog.begin(), m_SceneLog.end(), "create tree 0");
    EXPECT_LT(itPhysics, itCreate);
    const TDetailSet* pSet = m_pMap->FindDetailSet(CQSID("details", true));
    ASSERT_NE(pSet, nullptr);
    EXPECT_EQ(pSet->CountEntries(), 2u);
}

namespace
{
// Files one node per listed object of the asked kinds, at a point of the
// test's choosing, and notes the kinds each grid was given.
class PointCollector : public INodeObjectCollector
{
public:
    void Collect(CNodeObjectGrid& kGrid, const int* piKinds, int iCount,
                 const std::vector<CMapObject*>& vecObjects) override
    {
        std::string strKinds;
        for (int i = 0; i < iCount; i++)
            strKinds += std::to_string(piKinds[i]);
        m_Calls.push_back(strKinds + " x" + std::to_string(vecObjects.size()));
        for (const Point3& kAt : m_Points)
        {
            RefPtr<NiNode> spNode = new NiNode;
            const Point3 akPoints[4] = {kAt, kAt, kAt, Point3(kAt.x, kAt.y, kAt.z + 1000.0f)};
            kGrid.Add(spNode, akPoints, piKinds[0]);
        }
    }
    std::vector<Point3> m_Points;
    Transcript m_Calls;
};

bool IsCulled(CNodeObjectGrid& kGrid, size_t uIndex)
{
    size_t i = 0;
    for (auto& kBucket : kGrid.GetBuckets())
        for (CNodeObjectGrid::TEntry& kEntry : kBucket.second)
            if (i++ == uIndex)
                return kEntry.m_spNode->GetAppCulled();
    ADD_FAILURE() << "no entry " << uIndex;
    return false;
}
}  // namespace

TEST_F(GameMapSceneTest, NodeObjectGridsTakeTheirKindsAndCullByTheCamerasDistance)
{
    PointCollector kCollector;
    INodeObjectCollector::SetCurrent(&kCollector);
    const std::vector<CMapObject*> vecNone;
    m_pMap->CollectNodeObjects(0, 0, vecNone);
    EXPECT_TRUE(kCollector.m_Calls.empty());
    m_pMap->UpdateNodeObjectCulling(Point3(0.0f, 0.0f, 0.0f), 0.0f);

    m_pMap->FinishLoad();
    for (int i = 0; i < CMap::NODE_OBJECT_GRIDS; i++)
    {
        ASSERT_NE(m_pMap->GetNodeObjectGrid(i), nullptr);
        EXPECT_EQ(Fl(m_pMap->GetNodeObjectGrid(i)->GetBucketSize()), 3200.0f);
    }
    // Entries at 12000 (shown: the limit counts) and 12000.5 units.
    kCollector.m_Points = {Point3(12000.0f, 0.0f, 0.0f), Point3(0.0f, 12000.5f, 0.0f)};
    std::vector<CMapObject*> vecOne(1, nullptr);
    m_pMap->CollectNodeObjects(3, 4, vecOne);
    EXPECT_EQ(kCollector.m_Calls, (Transcript{"05 x1", "4 x1", "321 x1"}));

    m_pMap->UpdateNodeObjectCulling(Point3(0.0f, 0.0f, 0.0f), 1.0f);
    for (int i = 0; i < 2; i++)
    {
        CNodeObjectGrid& kGrid = *m_pMap->GetNodeObjectGrid(i);
        ASSERT_EQ(kGrid.GetCount(), 2u);
        // Bucket (row 0, column 3) comes before bucket (row 3, column 0).
        EXPECT_FALSE(IsCulled(kGrid, 0)) << i;
        EXPECT_TRUE(IsCulled(kGrid, 1)) << i;
    }
    EXPECT_FALSE(IsCulled(*m_pMap->GetNodeObjectGrid(2), 1));

    // A camera that moved less than 0.01 changes nothing.
    m_pMap->GetNodeObjectGrid(0)->GetBuckets().begin()->second[0].m_spNode->SetAppCulled(true);
    m_pMap->UpdateNodeObjectCulling(Point3(0.0f, 0.0f, 0.005f), 2.0f);
    EXPECT_TRUE(IsCulled(*m_pMap->GetNodeObjectGrid(0), 0));
    // Farther, it culls again: 1000 up only the fourth point of the first
    // entry is within reach.
    m_pMap->UpdateNodeObjectCulling(Point3(0.0f, 0.0f, 1000.0f), 3.0f);
    EXPECT_FALSE(IsCulled(*m_pMap->GetNodeObjectGrid(0), 0));
    EXPECT_TRUE(IsCulled(*m_pMap->GetNodeObjectGrid(0), 1));
    m_pMap->ResetCameraAnchor();
    INodeObjectCollector::SetCurrent(nullptr);
}

namespace
{
// Notes the time of every selective update that reaches it, rigid or not.
class SelectiveNode : public NiNode
{
public:
    void UpdateSelectedDownward(float fTime, bool bRunControllers) override
    {
        m_Times.push_back(fTime);
        NiNode::UpdateSelectedDownward(fTime, bRunControllers);
    }
    void UpdateRigidDownward(float fTime, bool bRunControllers) override
    {
        m_Times.push_back(-fTime);
        NiNode::UpdateRigidDownward(fTime, bRunControllers);
    }
    std::vector<float> m_Times;
};
}  // namespace

TEST_F(GameMapSceneTest, VisiblePatchNodesRunTheirSelectiveUpdateWithTheFrameTime)
{
    RefPtr<SelectiveNode> aspNodes[2] = {new SelectiveNode, new SelectiveNode};
    for (int x = 0; x < 2; x++)
    {
        CTerrainPatch* pPatch = m_pMap->GetPatchAt(x, 0);
        ASSERT_NE(pPatch, nullptr);
        pPatch->SetGridPosition(x, 0);
        NiNode* pkNode = pPatch->GetRoot(CTerrainPatch::ROOT_PATCH);
        pkNode->SetSelectiveUpdate(true);
        aspNodes[x]->SetSelectiveUpdate(true);
        aspNodes[x]->SetSelectiveUpdateRigid(false);
        pPatch->GetRoot(CTerrainPatch::ROOT_OBJECTS)->AttachChild(aspNodes[x]);
    }
    // Only the first column's patches are in view.
    m_Scene.m_fVisibleBelowX = 3200.0f;
    // A rigid patch node (the default flags) updates its subtree rigidly;
    // its own sphere stays the patch's.
    Frame(0.05f);
    const float fFrame = m_pMap->GetTime();
    EXPECT_EQ(aspNodes[0]->m_Times, (std::vector<float>{-fFrame}));
    EXPECT_TRUE(aspNodes[1]->m_Times.empty());
    const SphereBound& kBound = m_pMap->GetPatchAt(0, 0)->GetRoot(CTerrainPatch::ROOT_PATCH)->GetWorldBound();
    EXPECT_EQ(kBound.m_fRadius, 3200.0f);
    EXPECT_EQ(kBound.m_kCenter.x, 1600.0f);
    m_pMap->GetPatchAt(0, 0)->GetRoot(CTerrainPatch::ROOT_PATCH)->SetSelectiveUpdateRigid(false);
    Frame(0.05f);
    EXPECT_EQ(aspNodes[0]->m_Times, (std::vector<float>{-fFrame, m_pMap->GetTime()}));
    // The spheres asked are the patch nodes' bounds: the square's centre
    // with its side as radius, x outer.
    ASSERT_GE(m_Scene.m_Spheres.size(), 3u);
    EXPECT_EQ(m_Scene.m_Spheres[0], (std::vector<float>{1600.0f, 1600.0f, 0.0f, 3200.0f}));
    EXPECT_EQ(m_Scene.m_Spheres[2], (std::vector<float>{4800.0f, 1600.0f, 0.0f, 3200.0f}));
    for (int x = 0; x < 2; x++)
        m_pMap->GetPatchAt(x, 0)->GetRoot(CTerrainPatch::ROOT_OBJECTS)->DetachChild(aspNodes[x]);
}

namespace
{
class ModelChanger : public IEnvChanger
{
public:
    ModelChanger() : m_pObject(new CWorldObject)
    {
        m_pObject->AddRef();
        m_pObject->SetModelData(new TModelData(new NiNode));
    }
    ~ModelChanger() override
    {
        m_pObject->Done();
        m_pObject->Release();
    }
    CQObject* GetEnvObject() override { return m_pObject; }
    CQVarObject& GetEnvVars() override { return *m_pObject; }
    Point3 GetEnvPosition() override { return Point3(); }
    CWorldObject* m_pObject;
};
}  // namespace

TEST_F(GameMapSceneTest, EnvironmentChangerModelsAreHidden)
{
    ModelChanger kFirst;
    ModelChanger kSecond;
    ASSERT_NE(kFirst.m_pObject->GetModel()->GetRoot(), nullptr);
    m_pMap->RegisterEnvChanger(&kFirst);
    m_pMap->RegisterEnvChanger(&kSecond);
    EXPECT_FALSE(kFirst.m_pObject->GetModel()->GetRoot()->GetAppCulled());
    m_pMap->HideEnvChangerModels();
    EXPECT_TRUE(kFirst.m_pObject->GetModel()->GetRoot()->GetAppCulled());
    EXPECT_TRUE(kSecond.m_pObject->GetModel()->GetRoot()->GetAppCulled());
    m_pMap->UnregisterEnvChanger(&kFirst);
    m_pMap->UnregisterEnvChanger(&kSecond);
    m_pMap->RemoveObject(kFirst.GetEnvObject());
    m_pMap->RemoveObject(kSecond.GetEnvObject());
}

namespace
{
int s_iScatters = 0;
void CountScatter(BaseMap&)
{
    s_iScatters++;
}
}  // namespace

TEST_F(GameMapSceneTest, ArtifactsAreScatteredInGamesOfKindOneTwoAndLocalZero)
{
    struct TCase
    {
        int m_iKind;
        bool m_bOnline;
        int m_iScatters;
    };
    const TCase aCases[] = {{0, false, 1}, {0, true, 0}, {1, true, 1}, {2, false, 1}, {3, false, 0}, {6, false, 0}};
    const BaseMap::TArtifactScatter pfnInstalled = BaseMap::ArtifactScatterStep();
    BaseMap::ArtifactScatterStep() = &CountScatter;
    for (const TCase& kCase : aCases)
    {
        m_Scene.m_iKind = kCase.m_iKind;
        m_Scene.m_bOnline = kCase.m_bOnline;
        s_iScatters = 0;
        m_pMap->ScatterArtifacts();
        EXPECT_EQ(s_iScatters, kCase.m_iScatters) << kCase.m_iKind << " " << kCase.m_bOnline;
    }
    BaseMap::ArtifactScatterStep() = nullptr;
    m_Scene.m_iKind = 1;
    m_pMap->ScatterArtifacts();
    BaseMap::ArtifactScatterStep() = pfnInstalled;
}

namespace
{
class AutoRevealTest : public GameMapSceneTest
{
protected:
    void SetUp() override
    {
        GameMapSceneTest::SetUp();
        // The area covers the cells of [1000, 1600] x [1000, 1400].
        m_Corners.m_pMap = m_pMap;
        m_Corners.m_afBox[0] = 1000.0f;
        m_Corners.m_afBox[1] = 1000.0f;
        m_Corners.m_afBox[2] = 1600.0f;
        m_Corners.m_afBox[3] = 1400.0f;
        CMissionArea::ICornerSource::SetCurrent(&m_Corners);
        m_pArea = new CMissionArea;
        m_pArea->m_vecIds = {1, 2, 3, 4};
        m_pArea->SetInt(CQSID("auto_reveal", true), 1);
        m_pMap->GetNamedThings().AddMissionArea(m_pArea);
        m_pUnit = AddObject("unit", 100, 100);
        m_World.m_Objects[m_pUnit->m_iHandle] = m_pUnit;
    }
    void TearDown() override
    {
        CMissionArea::ICornerSource::SetCurrent(nullptr);
        GameMapSceneTest::TearDown();
    }
    // Frames of 0.1 s past the next pass.
    void FramesOfASecond()
    {
        for (int i = 0; i < 11; i++)
            Frame(0.1f);
    }
    void JoinPlayerUnits() { ASSERT_TRUE(m_pMap->AddToNamedGroup(true, m_pUnit, "PlayerUnits")); }
    void MoveUnit(double x, double y) { m_pUnit->SetPositionField({Fx(x), Fx(y), TFixp{}}); }
    uint16_t Reveals(int x, int y) const { return m_pMap->GetRevealCounts()[m_pMap->VertexIndex(x, y)]; }
    uint8_t Explored(int x, int y) const { return m_pMap->GetExploration()[m_pMap->VertexIndex(x, y)]; }

    SquareCorners m_Corners;
    CMissionArea* m_pArea = nullptr;
    FakeObject* m_pUnit = nullptr;
};
}  // namespace

TEST_F(AutoRevealTest, AreaIsRevealedWhileAPlayerUnitStandsInItOnceASecond)
{
    JoinPlayerUnits();
    MoveUnit(1300, 1200);
    Frame(0.05f);
    EXPECT_TRUE(m_pArea->IsRevealed());
    EXPECT_EQ(Reveals(6, 6), 1);
    EXPECT_EQ(Reveals(4, 4), 0);
    // The local player (slot 1) explores it on the display only.
    EXPECT_EQ(Explored(6, 6), 1);
    EXPECT_FALSE(m_pMap->IsSimExplored(TGridCell{6, 6}, 1));

    // The unit leaves: within the second nothing changes, then the area is
    // unrevealed; the cells stay explored.
    MoveUnit(100, 100);
    Frame(0.1f);
    EXPECT_TRUE(m_pArea->IsRevealed());
    FramesOfASecond();
    EXPECT_FALSE(m_pArea->IsRevealed());
    EXPECT_EQ(Reveals(6, 6), 0);
    EXPECT_EQ(Explored(6, 6), 1);

    // A dead unit inside reveals nothing.
    m_pUnit->SetStateBits(m_pUnit->GetStateBits() | CMapObject::STATE_DEAD);
    MoveUnit(1300, 1200);
    FramesOfASecond();
    EXPECT_FALSE(m_pArea->IsRevealed());
    EXPECT_EQ(Reveals(6, 6), 0);
}

TEST_F(AutoRevealTest, NoPlayerUnitsGroupRevealsNothing)
{
    MoveUnit(1300, 1200);
    ASSERT_TRUE(m_pMap->AddToNamedGroup(true, m_pUnit, "OtherUnits"));
    Frame(0.05f);
    EXPECT_FALSE(m_pArea->IsRevealed());
    EXPECT_EQ(Reveals(6, 6), 0);
    EXPECT_EQ(Explored(6, 6), 0);
    // An area without the switch is never revealed.
    JoinPlayerUnits();
    m_pArea->SetInt(CQSID("auto_reveal", true), 0);
    FramesOfASecond();
    EXPECT_FALSE(m_pArea->IsRevealed());
    m_pArea->SetInt(CQSID("auto_reveal", true), 1);
    FramesOfASecond();
    EXPECT_TRUE(m_pArea->IsRevealed());
}

TEST_F(AutoRevealTest, UnexplorableAreaCellsBecomeUnwalkableAtTheStart)
{
    m_pArea->SetInt(CQSID("explorable", true), 0);
    m_pMap->InitScene();
    EXPECT_TRUE(m_pMap->GetFlags()[m_pMap->VertexIndex(6, 6)] & 0x10u);
    EXPECT_FALSE(m_pMap->GetFlags()[m_pMap->VertexIndex(4, 4)] & 0x10u);
    EXPECT_FALSE(m_pMap->GetFlags()[m_pMap->VertexIndex(9, 6)] & 0x10u);
}

namespace
{
// Animates until its end time, noting the times of its updates.
class TimedDecal : public CDecal
{
public:
    explicit TimedDecal(float fEnd) : m_fEnd(fEnd) {}
    bool IsAnimated() const override { return true; }
    bool IsAnimationFinished(float fTime) override { return fTime >= m_fEnd; }
    void UpdateAnimation(float fTime) override { m_Times.push_back(fTime); }
    float m_fEnd;
    std::vector<float> m_Times;
};
}  // namespace

TEST_F(GameMapSceneTest, AnimatedDecalsUpdateUntilTheyEndAndThenLeaveTheMap)
{
    TimedDecal* pShort = new TimedDecal(1.0f);
    TimedDecal* pLong = new TimedDecal(5.0f);
    for (TimedDecal* pDecal : {pShort, pLong})
    {
        pDecal->AddRef();
        m_pMap->RegisterDecal(pDecal);
        m_pMap->AddAnimatedDecal(pDecal);
    }
    m_pMap->AddAnimatedDecal(pShort);
    ASSERT_EQ(m_pMap->GetAnimatedDecals().size(), 2u);

    m_pMap->UpdateAnimatedDecals(0.5f);
    m_pMap->UpdateAnimatedDecals(1.0f);
    EXPECT_EQ(pShort->m_Times, (std::vector<float>{0.5f}));
    EXPECT_EQ(pLong->m_Times, (std::vector<float>{0.5f, 1.0f}));
    ASSERT_EQ(m_pMap->GetAnimatedDecals().size(), 1u);
    EXPECT_EQ(m_pMap->GetAnimatedDecals()[0], static_cast<CDecal*>(pLong));
    EXPECT_EQ(m_pMap->GetDecals().size(), 1u);

    pShort->Release();
    pLong->Release();
}

namespace
{
// The clock with one terrain set and the path of the map file, whose side
// file lies beside it.
class MapFileClockHost : public ClockHost
{
public:
    int GetTerrainSetCount() override { return m_kSets.GetTerrainSetCount(); }
    bool GetTerrainSetAt(int iIndex, CQString& strName, int& iKind) override
    {
        return m_kSets.GetTerrainSetAt(iIndex, strName, iKind);
    }
    bool FindTerrainSet(const char* pszName, int iKind) override { return m_kSets.FindTerrainSet(pszName, iKind); }
    bool AppendTerrainSetCopy(const char* pszName) override { return m_kSets.AppendTerrainSetCopy(pszName); }
    bool ApplyTerrainSet(int iKind, const char* pszName) override { return m_kSets.ApplyTerrainSet(iKind, pszName); }
    CQString GetCurrentMapPath() override { return CQString(m_strPath.c_str()); }
    COneTerrainSetHost m_kSets;
    std::string m_strPath;
};

// The map written into a file of its own (an ini of the map object).
void SaveMapFile(CGameMap& kMap, MapFileClockHost& kHost, const char* pszPath)
{
    kHost.m_strPath = pszPath;
    CQIni* pIni = CQIni::Create(pszPath);
    pIni->SetAutoSave(false);
    CQVarObjectPtr spIni(pIni);
    pIni->SetObject(CQSID("map", true), &kMap);
    ASSERT_TRUE(pIni->Save());
}
}  // namespace

TEST_F(GameMapSceneTest, AnimatedDecalsAreSavedAndReadBackAndASavedMapStaysWhole)
{
    TestDiskFiles kDisk("animdecals", "maps/");
    MapFileClockHost kHost;
    IMapHost::SetCurrent(&kHost);
    const float aafPos[2][3] = {{250.0f, 400.0f, 12.5f}, {1800.0f, 90.0f, 0.0f}};
    for (int i = 0; i < 2; i++)
    {
        CDecal* pDecal = new CDecal;
        pDecal->AddRef();
        for (int k = 0; k < 3; k++)
            pDecal->m_afPos[k] = aafPos[i][k];
        pDecal->m_iOrder = 7 + i;
        pDecal->m_iLayer = 2 - i;
        pDecal->SetInt(CQSID("frame", true), 30 * (i + 1));
        m_pMap->AddAnimatedDecal(pDecal);
        pDecal->Release();
    }
    // The map was made in code: nothing but the map holds its patches.
    std::vector<CTerrainPatch*> vecPatches;
    for (int i = 0; i < m_pMap->GetPatchCount(); i++)
        vecPatches.push_back(m_pMap->GetPatch(i));
    ASSERT_EQ(vecPatches.size(), 4u);

    SaveMapFile(*m_pMap, kHost, "maps/anim.map");
    // The file's tree has let go: the map still holds all it had.
    ASSERT_EQ(m_pMap->GetPatchCount(), 4);
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(m_pMap->GetPatch(i), vecPatches[i]);
        EXPECT_EQ(vecPatches[i]->GetRefCount(), 1u) << i;
        EXPECT_EQ(vecPatches[i]->GetMap(), m_pMap) << i;
    }
    ASSERT_EQ(m_pMap->GetAnimatedDecals().size(), 2u);
    EXPECT_EQ(m_pMap->GetAnimatedDecals()[0]->GetRefCount(), 1u);
    SaveMapFile(*m_pMap, kHost, "maps/again.map");
    EXPECT_FALSE(kDisk.Read("anim.map").empty());
    EXPECT_EQ(kDisk.Read("again.map"), kDisk.Read("anim.map"));
    EXPECT_EQ(kDisk.Read("again.bin"), kDisk.Read("anim.bin"));

    kHost.m_strPath = "maps/anim.map";
    CQVarObjectPtr spIni(CQIni::CreateFromFile("maps/anim.map", false));
    CGameMap* pBack = CGameMap::DynamicCast(spIni->GetObject(CQSID("map", true)));
    ASSERT_NE(pBack, nullptr);
    pBack->AddRef();
    spIni = CQVarObjectPtr();
    const std::vector<CDecal*>& vecBack = pBack->GetAnimatedDecals();
    ASSERT_EQ(vecBack.size(), 2u);
    for (int i = 0; i < 2; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::vector<float>(vecBack[i]->m_afPos, vecBack[i]->m_afPos + 3),
                  std::vector<float>(aafPos[i], aafPos[i] + 3));
        EXPECT_EQ(vecBack[i]->m_iOrder, 7 + i);
        EXPECT_EQ(vecBack[i]->m_iLayer, 2 - i);
        EXPECT_EQ(vecBack[i]->GetIntDefault(CQSID("frame", true), 0), 30 * (i + 1));
    }
    EXPECT_EQ(pBack->GetPatchCount(), 4);
    pBack->Release();
    IMapHost::SetCurrent(&m_Clock);
}
