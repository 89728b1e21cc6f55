#pragma once
// The game-object tests' world: the default data's game-object definitions
// (data/db/test/game_objects.dt) and their
// models mounted as DATA/, a 32 x 32-cell map whose logic time the test sets,
// with ground at 50 and water basin 1 (level 20) under the cell (10, 10),
// and recording services for the map objects and the game objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/MapObjectServices.h"
#include "tests/Common/Map/MapTestFixture.h"

class CData;
class CQFiles;

// A map whose logic time the test sets.
class TimedMap : public CMap
{
public:
    void SetLogicTime(TFixp x) { m_xLogicTime = x; }
    void SetTargetTime(TFixp x) { m_xTargetTime = x; }
};

class RecordingGameServices : public IMapObjectServices, public IGameObjectServices
{
public:
    // Map-object side.
    bool IsSphereVisible(const float* pfCentre, float fRadius) override;
    CQObject* PlaySound(CMapObject& kObject, const char* pszFile, uint32_t uFlags) override;
    bool HasSelection(BaseMap&) override { return m_bSelection; }
    void BeginSelectionChange(BaseMap&) override { m_Lines.push_back("begin"); }
    void ClearSelection(BaseMap&) override;
    void AddToSelection(CMapObject& kObject, bool bForce) override;
    void EndSelectionChange(BaseMap&) override { m_Lines.push_back("end"); }
    bool IsSelected(CMapObject& kObject) override;
    void RemoveFromSelection(CMapObject& kObject) override;
    CQObject* CreateSelectionRecord(uint32_t uHandle, const char* pszPart, const char* pszStyle) override;
    void RetrieveShader(NiGeometry& kGeometry, const char* pszName, int iImplementation) override;
    void ApplyWaterBasinParams(BaseMap& kMap, NiGeometry& kGeometry, int iBasin) override;

    // Game-object side.
    void GetCameraPosition(float* pfOut) override;
    int GetLocalPlayerSlot() override { return m_iLocalSlot; }
    void AddLoopSound(CGameObject& kObject, const char* pszPath, uint32_t uFlags) override;
    CQObject* CreateSelectionRecord(uint32_t uHandle, bool bGround, const float* pfColour) override;
    void ShowSelectionRecord(CQObject* pRecord, bool bShow) override;
    void DeleteSelectionRecord(CQObject* pRecord) override;

    bool Has(const std::string& strLine) const;
    int Count(const std::string& strPrefix) const;

    std::vector<std::string> m_Lines;
    float m_fVisibleBelowX = 1.0e9f;
    float m_afCamera[3] = {0.0f, 0.0f, 0.0f};
    int m_iLocalSlot = 1;
    bool m_bSelection = true;
    std::vector<CMapObject*> m_Selected;   // what the selection records
};

class GameObjectFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Further files under the mounted data folder, before the database loads.
    virtual void AddDataFiles(const std::string& /*strData*/) {}

    // Create at (x, y, z); the fixture holds the object and ends it.
    CGameObject* Make(const char* pszId, float x, float y, float z = 0.0f, CQVarObject* pVars = nullptr,
                      const TClassRecord* pRecord = nullptr, uint32_t uFlags = 0);
    CGameObject* Keep(CGameObject* pObject);
    void End(CGameObject* pObject);
    CObjectDef* Def(const char* pszId) const;

    std::string m_strFolder;
    CData* m_pData = nullptr;
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    bool m_bStartedScene = false;
    bool m_bParticleLoaders = false;
    HostScope m_Host;
    TimedMap* m_pMap = nullptr;
    RecordingGameServices m_Services;
    std::vector<CGameObject*> m_Objects;
};

// Runs the scope inside the deterministic section, where the logic nodes
// take their transforms.
class DeterministicScope
{
public:
    DeterministicScope();
    ~DeterministicScope();
};
