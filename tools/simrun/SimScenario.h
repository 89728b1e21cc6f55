#pragma once
// The scenario mode of tools/simrun: a map file, the game's data folder for
// the unit definitions, and a scenario text of units, towers and orders.
// Towers cut their outlines into the map's navigation mesh; orders start at
// their ticks through the move helper as the move state starts them. Every
// step yields the map checksum and a hash of every mover's handle, position
// and velocity bits; the run also keeps each mover's trace and the results
// its moves reported, for checks from outside.
//
// Scenario lines ('#' starts a comment):
//   unit <name> <definition> <x> <y> <size>
//   tower <x> <y> <half extent x> <half extent y>
//   <tick> <unit> <x> <y> <min range> <max range> <time-out> [lost]
//   <tick> <unit> @<target unit> <min range> <max range> <time-out> [lost]
//   <tick> remove <unit>
//   <tick> ragdoll <unit>
// Positions in world units, time-outs in seconds (0: none); "lost" makes a
// flyer's move fail when its target object is gone. A ragdoll order hands
// the unit's bodies to physics, which runs only when the options ask for a
// scene and never feeds the steps.
#include <cstdint>
#include <string>
#include <vector>

#include "Src/Common/Physics/PhysicsRuntime.h"
#include "tools/simrun/SimRun.h"

class CGameMap;
class CGameObject;

struct TScenarioOptions
{
    std::string m_strMap;        // the map file, its side file beside it
    std::string m_strScenario;   // the scenario text
    std::string m_strData;       // the folder mounted as the game's data/
    TSimOptions::EFrames m_eFrames = TSimOptions::FRAMES_50MS;
    uint32_t m_uSeed = 1;
    int m_iSteps = 600;
    // A map made by the caller instead of the file (counted by the run).
    CGameMap* m_pMap = nullptr;
    // A Bullet scene of these settings beside the map.
    bool m_bPhysics = false;
    TPhysicsSceneSettings m_kPhysics;
};

struct TScenarioUnit
{
    std::string m_strName;
    std::string m_strDefinition;
    float m_fX = 0.0f, m_fY = 0.0f, m_fSize = 0.0f;
    int m_iMovementType = 0;
    uint32_t m_uHandle = 0;
    // The reports of its moves: {step, text} ("" for success).
    std::vector<std::pair<int32_t, std::string>> m_vecResults;
};

struct TScenarioTower
{
    float m_fX = 0.0f, m_fY = 0.0f, m_fHalfX = 0.0f, m_fHalfY = 0.0f;
};

struct TScenarioOrder
{
    int32_t m_iTick = 0;
    int m_iUnit = -1;
    bool m_bRemove = false;
    bool m_bRagdoll = false;
    int m_iTarget = -1;          // a unit, or -1 for the point
    float m_fX = 0.0f, m_fY = 0.0f;
    float m_fMin = 0.0f, m_fMax = 0.0f, m_fTimeout = 0.0f;
    bool m_bFailWhenLost = false;
};

// A mover after a step.
struct TScenarioSample
{
    bool m_bPresent = false;
    float m_afPos[3] = {0.0f, 0.0f, 0.0f};
    float m_afVelocity[3] = {0.0f, 0.0f, 0.0f};
    int32_t m_iFlightPhase = 0;
};

struct TScenarioStep
{
    int32_t m_iStep = 0;
    int32_t m_iChecksum = 0;
    uint32_t m_uMoverHash = 0;
};

struct TScenario
{
    std::vector<TScenarioUnit> m_vecUnits;
    std::vector<TScenarioTower> m_vecTowers;
    std::vector<TScenarioOrder> m_vecOrders;
};

struct TScenarioResult
{
    bool m_bOk = false;
    std::string m_strError;
    TScenario m_kScenario;       // with handles and results filled in
    std::vector<TScenarioStep> m_vecSteps;
    // [step][unit], in the scenario's unit order.
    std::vector<std::vector<TScenarioSample>> m_vecSamples;
    // The map as loaded: cells, the vertex heights of its file, the cell flags
    // after the towers cut theirs.
    int m_iCellsX = 0;
    int m_iCellsY = 0;
    std::vector<float> m_vecHeights;
    std::vector<uint32_t> m_vecFlags;
};

// False with the line's number in the message on a malformed line.
bool ParseScenario(const std::string& strText, TScenario& kScenario, std::string& strError);
// A scenario that runs step by step: Open loads the database, the map,
// the towers and the units and queues the orders; Step runs frames until
// one more logic step ran; Close ends the units and the map and restores
// the files, the host and the scene set-up it found. One world at a time.
class CScenarioWorld
{
public:
    CScenarioWorld();
    ~CScenarioWorld();
    CScenarioWorld(const CScenarioWorld&) = delete;
    CScenarioWorld& operator=(const CScenarioWorld&) = delete;

    // False with the message in the result.
    bool Open(const TScenarioOptions& kOptions);
    bool Step();
    void Close();
    TScenarioResult& GetResult() { return m_kResult; }
    // The unit of the scenario's index, null once removed or before Open.
    CGameObject* GetUnit(int iUnit) const;

private:
    struct TState;
    TState* m_pState = nullptr;
    TScenarioResult m_kResult;
};

// The whole run of kOptions.m_iSteps steps.
TScenarioResult RunScenario(const TScenarioOptions& kOptions);
// The scenario run of the command line's options: reads the scenario file
// and finds its map and the data folder.
TScenarioResult RunScenarioFromOptions(const TSimOptions& kOptions);
// "step <n> <checksum> <mover hash>" per step, then "result <unit> <step>
// <text>" per report ("-" for success).
std::string FormatScenarioResult(const TScenarioResult& kResult);
