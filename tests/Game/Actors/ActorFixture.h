#pragma once
// The actor tests' world: the default forces and the test actors
// (tests/data/actors/actors.dt) with the walker's model mounted as DATA/, a
// 32 x 32-cell map with twelve factions (team = index unless a test
// changes it) whose logic time the test sets, recording map-object,
// game-object and interface-event services.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "library/foundation/CQRandom.h"

class CData;
class CQFiles;

inline TFixp Fx(double d)
{
    return FixpFromDouble(d);
}

inline CQSID K(const char* pszName)
{
    return CQSID(pszName, true);
}

class ActorTestMap : public CMap
{
public:
    void SetLogicTime(TFixp x) { m_xLogicTime = x; }
    void SetTargetTime(TFixp x) { m_xTargetTime = x; }
    void SetTearingDown(bool bOn) { m_bTearingDown = bOn; }
    // The map's draws come from the given generator (not owned; null: the
    // map's own).
    void ScriptRandom(CQMTRandom* pRandom) { m_pScriptedRandom = pRandom; }
    CQMTRandom* GetRandomQuiet() override { return m_pScriptedRandom ? m_pScriptedRandom : CMap::GetRandomQuiet(); }

private:
    CQMTRandom* m_pScriptedRandom = nullptr;
};

class ActorServices : public IMapObjectServices, public IGameObjectServices
{
public:
    bool HasSelection(BaseMap&) override { return true; }
    void ClearSelection(BaseMap&) override { m_Selected.clear(); }
    void AddToSelection(CMapObject& kObject, bool) override { m_Selected.push_back(&kObject); }
    bool IsSelected(CMapObject& kObject) override;
    void RemoveFromSelection(CMapObject& kObject) override;
    int GetLocalPlayerSlot() override { return m_iLocalSlot; }

    int m_iLocalSlot = 1;
    std::vector<CMapObject*> m_Selected;
};

// Each posted event as "NAME argA=1 argB=0.5" (arguments in posting order).
class RecordingUIEvents : public IUIEvents
{
public:
    void Post(const char* pszEvent, const TArgs& args) override;
    // Texts first: "NAME argAction=BEGIN argSlot=1".
    void PostText(const char* pszEvent, const TTextArgs& texts, const TArgs& args) override;
    std::vector<std::string> m_Events;
};

class ActorFixture : public ::testing::Test
{
public:
    // Ends every object still on the map (the tests of a started game end
    // what their game made with it too).
    static void EndMapObjects(BaseMap& kMap);

protected:
    void SetUp() override;
    void TearDown() override;
    // Further files under the mounted data folder, before the database loads.
    virtual void AddDataFiles(const std::string& /*strData*/) {}

    // Creates at (x, y) for the faction; the fixture ends it.
    Actor* Make(const char* pszId, double x, double y, int iFaction, CQVarObject* pVars = nullptr);
    // Ends an actor before the fixture does.
    void End(Actor* pActor);

    std::string m_strFolder;
    CData* m_pData = nullptr;
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    bool m_bStartedScene = false;
    bool m_bRegisteredAnimationLoaders = false;
    IMapHost m_Host;
    ActorTestMap* m_pMap = nullptr;
    ActorServices m_Services;
    RecordingUIEvents m_Events;
    std::vector<Actor*> m_Actors;
    // The map's grid: cells a side and patch size.
    int m_iMapCells = 32;
    int m_iPatchSize = 8;
};
