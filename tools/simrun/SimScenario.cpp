/*
 * Runs a scripted battle scene on a game map without a screen and records what happens in every
 * logic step. The text is parsed into units, towers and orders; CScenarioWorld::Open then swaps
 * the process-wide files, host and, if asked, physics world for its own, cuts the towers, makes
 * the units and queues one event per order. Step advances the clock and the map until the queue
 * receives a checksum, which makes TScenarioRun sample all units. The map's events come back as
 * order texts, and finished moves come back through each unit's move state. Close must follow
 * Open, even a failed one, to put the process-wide state back.
 */
#include "tools/simrun/SimScenario.h"
#include "tools/simrun/SimText.h"

#include <bit>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapGrid.h"
#include "Src/Common/Movement/MoveActorState.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Physics/PhysicsSyncController.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/MapObjectHoles.h"
#include "Src/Common/World/WorldSounds.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/CScriptedEventQueue.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "tools/simrun/SimRunParts.h"

// The run's parts, named so the world's state may hold them.
namespace simscenario
{
// Takes one whole word and accepts it only if strtod consumes all of it, so "1.5x" fails. The
// range test is written as a negation so that NaN, which fails both comparisons, is refused along
// with infinities and values of 1.0e7 or more in size. On failure f keeps its old value.
bool ReadFloat(std::istringstream& in, float& f)
{
    std::string strWord;
    if (!(in >> strWord))
        return false;
    char* pEnd = nullptr;
    const double d = std::strtod(strWord.c_str(), &pEnd);
    if (*pEnd || !(d > -1.0e7 && d < 1.0e7))
        return false;
    f = static_cast<float>(d);
    return true;
}

// A linear search by exact name. The index it gives is the unit's index in m_vecObjects,
// m_vecStates and every sample row too. -1 means no such unit.
int FindUnit(const TScenario& kScenario, const std::string& strName)
{
    for (size_t i = 0; i < kScenario.m_vecUnits.size(); i++)
        if (kScenario.m_vecUnits[i].m_strName == strName)
            return static_cast<int>(i);
    return -1;
}

// Reinterprets the bits and does not convert the number: 1.0f becomes a TFixp holding 0x3F800000.
// Scenario values thus enter the simulation without rounding, and FloatOfFixpBits is the exact
// inverse.
TFixp FixpOfFloatBits(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

float FloatOfFixpBits(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// The map's side of the tower outlines: its mesh and cell hole flags.
class ScenarioHoles : public IMapHoles
{
public:
    // Keeps only a reference, so the map must outlive this object; CutTowers makes one on its
    // stack for that reason.
    explicit ScenarioHoles(BaseMap& kMap) : m_kMap(kMap) {}
    bool IsBeingDestroyed() const override { return false; }
    CNavMesh* GetNavMesh() override { return m_kMap.GetNavMesh() ? m_kMap.GetNavMesh()->GetMesh() : nullptr; }
    float GetWorldWidth() const override { return m_kMap.GetWorldWidth(); }
    float GetWorldHeight() const override { return m_kMap.GetWorldHeight(); }
    bool IsNavMeshShown() const override { return false; }
    void RefreshNavMeshDisplay() override {}
    void GetCellBounds(int& iMinX, int& iMinY, int& iMaxX, int& iMaxY) const override
    {
        iMinX = 0;
        iMinY = 0;
        iMaxX = m_kMap.GetCellsX();
        iMaxY = m_kMap.GetCellsY();
    }
    // Changes the CELL_HOLE bit alone and leaves the cell's other flags as they are. The
    // coordinates are not checked here, so they must lie within the bounds GetCellBounds reports.
    void SetCellHole(int x, int y, bool bSet) override
    {
        uint32_t& uFlags = m_kMap.GetFlags()[m_kMap.CellToIndex(TGridCell{x, y})];
        uFlags = bSet ? (uFlags | CELL_HOLE) : (uFlags & ~static_cast<uint32_t>(CELL_HOLE));
    }
    void RebuildTerrainRect(const int*) override {}

private:
    BaseMap& m_kMap;
};

struct TScenarioRun;

// The move state of one unit: records each report with its step and, as the
// move state does when it ends, lets go of the move.
class ScenarioMoveState : public IMoveActorState
{
public:
    void Finish(const char* pszResult) override;
    TScenarioRun* m_pRun = nullptr;
    int m_iUnit = 0;
};

// Hands every step's checksum on and samples the movers after it.
class ScenarioQueue : public CScriptedEventQueue
{
public:
    // The run is passed twice: to the base as the user pointer that RunScenarioEvent gets back,
    // and to the member that SetCheckSum uses.
    ScenarioQueue(THandler pfnHandler, TScenarioRun* pRun) : CScriptedEventQueue(pfnHandler, pRun), m_pRun(pRun) {}
    void SetCheckSum(int32_t iSum) override;
    TScenarioRun* m_pRun;
};

// The live half of a run, shared by the event handler, the move states and the queue. m_vecObjects
// and m_vecStates run parallel to the scenario's units, so a removed unit leaves a null in place
// and the indices of the others do not shift.
struct TScenarioRun
{
    TScenarioResult* m_pResult = nullptr;
    std::vector<CGameObject*> m_vecObjects;   // null once removed
    std::vector<ScenarioMoveState> m_vecStates;
    CGameMap* m_pMap = nullptr;
    int32_t m_iStep = 1;                      // the step under way
    std::string m_strError;

    TScenario& Scenario() { return m_pResult->m_kScenario; }

    // Carries out one order at its tick. An order for a unit that was removed earlier is dropped
    // without a result, so a scenario may keep orders behind a removal.
    void RunOrder(const TScenarioOrder& kOrder)
    {
        CGameObject* pObject = m_vecObjects[static_cast<size_t>(kOrder.m_iUnit)];
        if (!pObject)
            return;
        if (kOrder.m_bRagdoll) {
            SetRagdoll(*pObject, true);
            return;
        }
        if (kOrder.m_bRemove) {
            // The slot is cleared before Done, so that a move report arriving while the object
            // ends finds null in Finish and does not cancel a move on it. Release gives back the
            // reference CreateUnits took.
            m_vecObjects[static_cast<size_t>(kOrder.m_iUnit)] = nullptr;
            pObject->Done();
            pObject->Release();
            return;
        }
        TMoveOrder kMove;
        if (kOrder.m_iTarget >= 0) {
            // A move towards a unit has no point of its own: all three coordinates carry the bits
            // of FLT_MAX and the handle names the goal. The handle stays in the scenario after its
            // unit is removed, so such an order is still started.
            const TFixp xNone = FixpOfFloatBits(FLT_MAX);
            kMove.m_kPoint = Vec3{xNone, xNone, xNone};
            kMove.m_uTarget = Scenario().m_vecUnits[static_cast<size_t>(kOrder.m_iTarget)].m_uHandle;
        } else {
            const TFixp x = FixpOfFloatBits(kOrder.m_fX), y = FixpOfFloatBits(kOrder.m_fY);
            // The scenario gives only x and y; the height is the ground's at that point.
            kMove.m_kPoint = Vec3{x, y, m_pMap->GetGroundHeightExact(x, y)};
        }
        kMove.m_xMinRange = FixpOfFloatBits(kOrder.m_fMin);
        kMove.m_xMaxRange = FixpOfFloatBits(kOrder.m_fMax);
        kMove.m_xTimeout = FixpOfFloatBits(kOrder.m_fTimeout);
        ScenarioMoveState& kState = m_vecStates[static_cast<size_t>(kOrder.m_iUnit)];
        // A refusal is noted as a result of the current step with StartMove's text, next to the
        // reports that Finish adds. StartMove gets the address of the unit's state, which is why
        // m_vecStates must not be resized during a run.
        if (const char* pszRefused = StartMove(*pObject, kMove, &kState)) {
            Scenario().m_vecUnits[static_cast<size_t>(kOrder.m_iUnit)].m_vecResults.push_back({m_iStep, pszRefused});
            return;
        }
        // The flag belongs to the arrive behavior, so it is set only after StartMove has accepted
        // the order. CreateUnits has already refused the flag for movement types below
        // MOVEMENT_FLY.
        if (kOrder.m_bFailWhenLost)
            if (auto* c = static_cast<CMovementController*>(pObject->CWorldObject::GetMovementController()))
                if (auto* pArrive = static_cast<CArriveBehavior*>(c->GetBehavior(MOVEBEHAVIOR_ARRIVE, true)))
                    pArrive->m_bFailWhenTargetLost = true;
    }

    // Records one step: a row of samples, the map's checksum and a hash of the movers' exact bits.
    // Two runs that drift apart by a single bit of position or velocity show it here, even where
    // the printed floats would look alike.
    void Sample(int32_t iSum)
    {
        // This is 32-bit FNV-1a, fed each word's four bytes from the lowest up, so the result does
        // not depend on the machine's byte order. Changing the order of the mixed values changes
        // every hash.
        uint32_t uHash = 2166136261u;
        auto mix = [&uHash](uint32_t u) {
            for (int k = 0; k < 4; k++)
                uHash = (uHash ^ ((u >> (8 * k)) & 0xFFu)) * 16777619u;
        };
        // The row has an entry for every unit of the scenario. A removed one keeps the default
        // sample with m_bPresent false and adds nothing to the hash.
        std::vector<TScenarioSample> vecSamples(m_vecObjects.size());
        for (size_t i = 0; i < m_vecObjects.size(); i++) {
            CGameObject* pObject = m_vecObjects[i];
            if (!pObject)
                continue;
            auto* c = static_cast<CMovementController*>(pObject->CWorldObject::GetMovementController());
            Vec3 p;
            pObject->GetPos(p);
            const Vec3 v = c ? c->GetVelocity() : Vec3{};
            mix(pObject->GetHandle());
            for (const TFixp& x : {p.x, p.y, p.z, v.x, v.y, v.z})
                mix(x.m_uBits);
            TScenarioSample& s = vecSamples[i];
            s.m_bPresent = true;
            s.m_afPos[0] = FloatOfFixpBits(p.x);
            s.m_afPos[1] = FloatOfFixpBits(p.y);
            s.m_afPos[2] = FloatOfFixpBits(p.z);
            s.m_afVelocity[0] = FloatOfFixpBits(v.x);
            s.m_afVelocity[1] = FloatOfFixpBits(v.y);
            s.m_afVelocity[2] = FloatOfFixpBits(v.z);
            s.m_iFlightPhase = c ? c->GetFlightPhase() : 0;
        }
        m_pResult->m_vecSteps.push_back({m_iStep, iSum, uHash});
        m_pResult->m_vecSamples.push_back(std::move(vecSamples));
        // Moves on only after the sample is stored, so results reported before this point carry
        // the number of the step being sampled, and later ones the next number.
        m_iStep++;
    }
};

// Stores the report first, with a null text turned into "" for success, and then cancels the move
// if the unit still exists.
void ScenarioMoveState::Finish(const char* pszResult)
{
    m_pRun->Scenario().m_vecUnits[static_cast<size_t>(m_iUnit)].m_vecResults.push_back(
        {m_pRun->m_iStep, pszResult ? pszResult : ""});
    if (CGameObject* pObject = m_pRun->m_vecObjects[static_cast<size_t>(m_iUnit)])
        CancelMove(*pObject);
}

// The checksum marks the end of a step here. The base class handles it first, then the sample is
// taken; the new entry in m_vecSteps is also what ends the loop in CScenarioWorld::Step.
void ScenarioQueue::SetCheckSum(int32_t iSum)
{
    CScriptedEventQueue::SetCheckSum(iSum);
    m_pRun->Sample(iSum);
}

// Script texts "order <index>" run the scenario's orders.
void RunScenarioEvent(const std::string& strText, void* pUser)
{
    TScenarioRun& kRun = *static_cast<TScenarioRun*>(pUser);
    const size_t uIndex = static_cast<size_t>(std::strtoul(strText.c_str() + 6, nullptr, 10));
    if (strText.rfind("order ", 0) == 0 && uIndex < kRun.Scenario().m_vecOrders.size())
        kRun.RunOrder(kRun.Scenario().m_vecOrders[uIndex]);
}

// Makes the units in scenario order, so that each object lands at its unit's index. On failure it
// returns at once and leaves the objects made so far in m_vecObjects, where Close ends them.
bool CreateUnits(TScenarioRun& kRun, std::string& strError)
{
    TScenario& kScenario = kRun.Scenario();
    // Sized once before any move starts, because moves are given pointers to these elements.
    kRun.m_vecStates.resize(kScenario.m_vecUnits.size());
    for (size_t i = 0; i < kScenario.m_vecUnits.size(); i++) {
        TScenarioUnit& kUnit = kScenario.m_vecUnits[i];
        const TFixp x = FixpOfFloatBits(kUnit.m_fX), y = FixpOfFloatBits(kUnit.m_fY);
        const CQSID sidDefinition(kUnit.m_strDefinition.c_str(), true);
        // A game object's own class (an actor's), else a plain game object.
        const TClassRecord* pClass = &CGameObject::s_ClassRecord;
        if (const CObjectDef* pDefinition = g_Data ? g_Data->GetObjectDef(sidDefinition, 0) : nullptr)
            if (IsClassDerivedFrom(pDefinition->m_pClass, &CGameObject::s_ClassRecord))
                pClass = pDefinition->m_pClass;
        CMapObject* pMade = CMapObject::Create(sidDefinition, Vec3{x, y, kRun.m_pMap->GetGroundHeightExact(x, y)}, 0,
                                               nullptr, "", pClass, 0);
        CGameObject* pObject = CGameObject::DynamicCast(pMade);
        if (!pObject) {
            strError = "cannot create unit " + kUnit.m_strName + " of " + kUnit.m_strDefinition;
            return false;
        }
        // The run's own reference, given back by a remove order or by Close.
        pObject->AddRef();
        kRun.m_vecObjects.push_back(pObject);
        pObject->SetSize(FixpOfFloatBits(kUnit.m_fSize));
        // An actor makes its own movement; a plain game object gets one.
        auto* c = CMovementController::DynamicCast(pObject->GetMovementController());
        if (!c) {
            c = new CMovementController;
            if (!c->Attach(pObject, nullptr))
                c = nullptr;
        }
        if (!c || !c->GetMovementParams()) {
            strError = "unit " + kUnit.m_strName + " takes no movement";
            return false;
        }
        c->UpdatePhase2(0.0f);
        // Orders with a target read this handle later, so it must be filled in before the first
        // step runs.
        kUnit.m_uHandle = pObject->GetHandle();
        kUnit.m_iMovementType = c->GetMovementParams()->m_iMovementType;
        // As an actor's movement does: every mover but a crawler keeps its
        // altitude (hovers float, flyers land).
        if (kUnit.m_iMovementType != MOVEMENT_CRAWL)
            c->GetBehavior(MOVEBEHAVIOR_ALTITUDE, false)->SetActive(true);
        kRun.m_vecStates[i].m_pRun = &kRun;
        kRun.m_vecStates[i].m_iUnit = static_cast<int>(i);
    }
    // The movement types come from the created units, so this check cannot be made while parsing.
    // One "lost" order for a slower type of mover stops the whole run before its first step.
    for (const TScenarioOrder& kOrder : kScenario.m_vecOrders)
        if (kOrder.m_bFailWhenLost && kScenario.m_vecUnits[static_cast<size_t>(kOrder.m_iUnit)].m_iMovementType <
                                          MOVEMENT_FLY) {
            strError = "\"lost\" is for flyers: " + kScenario.m_vecUnits[static_cast<size_t>(kOrder.m_iUnit)].m_strName;
            return false;
        }
    return true;
}

// The map's physics on the runtime's scene; everything else as the default
// world has it.
class ScenarioPhysicsWorld : public IMapWorld
{
public:
    // The leading :: picks the free functions; without it each method would call itself.
    void PhysicsMapStart(BaseMap& kMap) override { ::PhysicsMapStart(&kMap); }
    void PhysicsStep(TFixp xTime, int iFlag) override { ::PhysicsStep(xTime, iFlag); }
    void PhysicsMapEnd() override { ::PhysicsMapEnd(); }
};

// Turns each tower into an upright, unrotated box, derives its outline and applies that to the
// map. The navigation mesh must have been built before. Half extents of 2 and 3 give a footprint
// of 4 by 6 units, and the box reaches 300 units above and below the ground at its centre.
void CutTowers(CGameMap& kMap, const std::vector<TScenarioTower>& vecTowers)
{
    ScenarioHoles kHoles(kMap);
    const Mat3 kIdentity{{{g_fixpOne, g_fixpZero, g_fixpZero},
                          {g_fixpZero, g_fixpOne, g_fixpZero},
                          {g_fixpZero, g_fixpZero, g_fixpOne}}};
    for (const TScenarioTower& kTower : vecTowers) {
        const TFixp x = FixpOfFloatBits(kTower.m_fX), y = FixpOfFloatBits(kTower.m_fY);
        THoleBox kBox;
        kBox.halfExtents = {FixpOfFloatBits(kTower.m_fHalfX), FixpOfFloatBits(kTower.m_fHalfY), FixpFromInt(300)};
        kBox.scale = g_fixpOne;
        kBox.centre = {x, y, kMap.GetGroundHeightExact(x, y)};
        kBox.rotation = kIdentity;
        std::vector<TNavPoint> vecOutline;
        ApplyHoleOutline(vecOutline, kBox);
        SetOutlinePassable(kHoles, vecOutline, true, false, nullptr);
    }
}
}  // namespace simscenario

using namespace simscenario;

// Appends to kScenario and does not clear it, so callers pass a fresh one. Names are looked up
// among the units read so far: a unit's line must come before any order that uses it. After a
// failure the lines before the bad one remain in kScenario.
bool ParseScenario(const std::string& strText, TScenario& kScenario, std::string& strError)
{
    // Order ticks start at 1 and may repeat but never fall: after an order at tick 40, another at
    // 40 is accepted and one at 39 is refused.
    int32_t iLastTick = 1;
    return ForEachSimLine(strText, "scenario", strError, [&](std::istringstream& words, const std::string& strFirst) {
        bool bOk = true;
        std::string strRest;
        if (strFirst == "unit") {
            TScenarioUnit kUnit;
            // The words "remove" and "ragdoll" and a leading '@' have their own meaning in order
            // lines, so no unit may be named that way. Duplicate names are refused because orders
            // find units by name alone.
            bOk = static_cast<bool>(words >> kUnit.m_strName >> kUnit.m_strDefinition) && ReadFloat(words, kUnit.m_fX) &&
                  ReadFloat(words, kUnit.m_fY) && ReadFloat(words, kUnit.m_fSize) && kUnit.m_fSize >= 0.0f &&
                  kUnit.m_strName != "remove" && kUnit.m_strName != "ragdoll" && kUnit.m_strName[0] != '@' &&
                  FindUnit(kScenario, kUnit.m_strName) < 0;
            if (bOk)
                kScenario.m_vecUnits.push_back(kUnit);
        } else if (strFirst == "tower") {
            TScenarioTower kTower;
            bOk = ReadFloat(words, kTower.m_fX) && ReadFloat(words, kTower.m_fY) && ReadFloat(words, kTower.m_fHalfX) &&
                  ReadFloat(words, kTower.m_fHalfY) && kTower.m_fHalfX > 0.0f && kTower.m_fHalfY > 0.0f;
            if (bOk)
                kScenario.m_vecTowers.push_back(kTower);
        } else {
            TScenarioOrder kOrder;
            char* pEnd = nullptr;
            // Any first word other than "unit" or "tower" is taken as a tick. An unknown word such
            // as "uint" leaves pEnd on its first letter and fails, as "12x" does. The upper limit
            // keeps the value within int32_t for the cast below.
            const long iTick = std::strtol(strFirst.c_str(), &pEnd, 10);
            std::string strUnit, strWhat;
            bOk = !*pEnd && iTick >= iLastTick && iTick <= 100000000 && static_cast<bool>(words >> strUnit);
            kOrder.m_iTick = static_cast<int32_t>(iTick);
            if (bOk && (strUnit == "remove" || strUnit == "ragdoll")) {
                kOrder.m_bRemove = strUnit == "remove";
                kOrder.m_bRagdoll = !kOrder.m_bRemove;
                // The word just read was the command, so strUnit is read again to hold the unit's
                // name for the lookup at the end.
                bOk = static_cast<bool>(words >> strUnit);
            } else if (bOk) {
                bOk = static_cast<bool>(words >> strWhat);
                if (bOk && strWhat[0] == '@') {
                    kOrder.m_iTarget = FindUnit(kScenario, strWhat.substr(1));
                    bOk = kOrder.m_iTarget >= 0;
                } else if (bOk) {
                    // The x coordinate has already been taken from the line as strWhat, so it gets
                    // a stream of its own to pass through the same checks as the other numbers.
                    std::istringstream point(strWhat);
                    bOk = ReadFloat(point, kOrder.m_fX) && ReadFloat(words, kOrder.m_fY);
                }
                bOk = bOk && ReadFloat(words, kOrder.m_fMin) && ReadFloat(words, kOrder.m_fMax) &&
                      ReadFloat(words, kOrder.m_fTimeout);
                std::string strFlag;
                // The flag may be absent, but a word standing here must be exactly "lost".
                if (bOk && words >> strFlag) {
                    kOrder.m_bFailWhenLost = strFlag == "lost";
                    bOk = kOrder.m_bFailWhenLost;
                }
            }
            kOrder.m_iUnit = bOk ? FindUnit(kScenario, strUnit) : -1;
            bOk = bOk && kOrder.m_iUnit >= 0;
            if (bOk) {
                iLastTick = kOrder.m_iTick;
                kScenario.m_vecOrders.push_back(kOrder);
            }
        }
        // Words left over make the line malformed, so "tower 1 2 3 4 5" fails although its first
        // four numbers are good.
        return bOk && !(words >> strRest);
    });
}

// Everything an open world must keep or restore. It lives on the heap at a fixed address because
// the global files pointer, the installed host and world and the event queue all point into it.
// m_pPreviousWorld is set only once this run has installed its physics world, and Close reads it
// as that sign.
struct CScenarioWorld::TState
{
    TScenarioOptions m_kOptions;
    bool m_bStartedScene = false;
    CQFiles* m_pPreviousFiles = nullptr;
    CQNiFiles m_kFiles;
    bool m_bRegisteredAnimation = false;
    CData* m_pData = nullptr;
    IMapHost* m_pPreviousHost = nullptr;
    SimClock m_kClock;
    TScenarioRun m_kRun;
    ScenarioQueue* m_pQueue = nullptr;
    uint32_t m_uDraw = 0;
    ScenarioPhysicsWorld m_kPhysicsWorld;
    IMapWorld* m_pPreviousWorld = nullptr;
    TPhysicsSceneSettings m_kPreviousPhysics;
};

CScenarioWorld::CScenarioWorld() = default;

CScenarioWorld::~CScenarioWorld()
{
    Close();
}

// Once the state exists, a failing return leaves the set-up half done; Close or the destructor
// undoes the part that was reached. The message stays in m_kResult, which Close does not clear.
bool CScenarioWorld::Open(const TScenarioOptions& kOptions)
{
    Close();
    m_kResult = TScenarioResult();
    if (!ParseScenario(kOptions.m_strScenario, m_kResult.m_kScenario, m_kResult.m_strError))
        return false;
    // Tested before the state is made, so that Close has nothing to undo and the database of
    // someone else stays untouched.
    if (g_Data) {
        m_kResult.m_strError = "a database is loaded already";
        return false;
    }
    m_pState = new TState;
    TState& k = *m_pState;
    k.m_kOptions = kOptions;
    // Must be read before NiMainStartup, since afterwards the scene engine counts as started
    // either way. Close shuts it down only if this run started it.
    k.m_bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    k.m_pPreviousFiles = g_Files;
    k.m_bRegisteredAnimation = BeginRunSceneFiles(k.m_kFiles);
    k.m_kFiles.AddContainer(new CQWinContainer("DATA/", kOptions.m_strData.c_str()));
    // The run's files must be in place before the database loads, because its definitions are read
    // through g_Files.
    g_Files = &k.m_kFiles;
    ForgetSoundFolders();
    k.m_pData = new CData;
    k.m_pData->Load();
    k.m_pPreviousHost = IMapHost::GetInstalled();
    k.m_kClock.m_uSeed = kOptions.m_uSeed;
    IMapHost::SetCurrent(&k.m_kClock);
    k.m_kRun.m_pResult = &m_kResult;
    if (kOptions.m_bPhysics) {
        // Leaves before m_pPreviousWorld is set, so Close does not shut down physics that belongs
        // to another user.
        if (GetPhysicsSDK()) {
            m_kResult.m_strError = "a physics SDK runs already";
            return false;
        }
        k.m_kPreviousPhysics = GetPhysicsSceneSettings();
        k.m_pPreviousWorld = &IMapWorld::Get();
        IMapWorld::SetCurrent(&k.m_kPhysicsWorld);
        SetPhysicsSceneSettings(kOptions.m_kPhysics);
        if (!PhysicsStartup(EPhysicsBackend::Bullet)) {
            m_kResult.m_strError = "physics does not start";
            return false;
        }
    }
    // Both ways end with one reference held by the run: a caller's map is counted here and a
    // loaded one arrives counted. Close can therefore release either in the same way.
    CGameMap* pMap = kOptions.m_pMap;
    if (pMap) {
        pMap->AddRef();
    } else {
        pMap = LoadMapFile(kOptions.m_strMap, k.m_kClock);
        g_Files = &k.m_kFiles;
    }
    if (!pMap) {
        m_kResult.m_strError = "cannot load " + kOptions.m_strMap;
        return false;
    }
    k.m_kRun.m_pMap = pMap;
    k.m_kClock.SetCurrentMap(pMap);
    // Covers a map that did not start its scene through the world installed above, such as one the
    // caller made earlier. If a scene exists already, no second one is started.
    if (kOptions.m_bPhysics && !HasPhysicsScene())
        PhysicsMapStart(pMap);
    m_kResult.m_iCellsX = pMap->GetCellsX();
    m_kResult.m_iCellsY = pMap->GetCellsY();
    // Vertices outnumber cells by one in each direction, hence <=. The heights go row by row: a
    // map of 2 by 1 cells gives 3 * 2 = 6 values.
    for (int j = 0; j <= m_kResult.m_iCellsY; j++)
        for (int i = 0; i <= m_kResult.m_iCellsX; i++)
            m_kResult.m_vecHeights.push_back(pMap->GetVertexHeight(i, j, -1));
    // The order matters: the towers cut into the finished mesh, and the flags are copied last so
    // that they include the towers' holes.
    pMap->BuildNavMesh(true);
    pMap->RemoveNavIslands();
    CutTowers(*pMap, m_kResult.m_kScenario.m_vecTowers);
    if (const uint32_t* puFlags = pMap->GetFlags())
        m_kResult.m_vecFlags.assign(puFlags, puFlags + pMap->GetVertexCount());
    k.m_pQueue = new ScenarioQueue(&RunScenarioEvent, &k.m_kRun);
    pMap->SetEventQueue(k.m_pQueue);
    // A checksum in every step is what drives the sampling; with a longer interval, steps would
    // pass without a record.
    pMap->SetChecksumInterval(1);
    pMap->SetGameSpeed(g_fixpOne);
    if (!CreateUnits(k.m_kRun, m_kResult.m_strError))
        return false;
    for (size_t i = 0; i < m_kResult.m_kScenario.m_vecOrders.size(); i++)
        if (!k.m_pQueue->Add(m_kResult.m_kScenario.m_vecOrders[i].m_iTick, "order " + std::to_string(i))) {
            m_kResult.m_strError = "the orders do not fit the queue";
            return false;
        }
    // The jittered frames draw from this value, so the same seed repeats the same frame lengths.
    k.m_uDraw = kOptions.m_uSeed;
    return true;
}

// Gives false without an open map, or when the frame limit passes without a new step.
bool CScenarioWorld::Step()
{
    if (!m_pState || !m_pState->m_kRun.m_pMap)
        return false;
    TState& k = *m_pState;
    const size_t uBefore = m_kResult.m_vecSteps.size();
    // Every frame of at least 1 ms makes progress: a step needs at most
    // this many.
    for (int f = 0; f < 5000 && m_kResult.m_vecSteps.size() == uBefore; f++) {
        // The clock moves before the map, which reads its time through the installed host. m_fTime
        // grows by the chosen frame length, while m_uTicks grows by a fixed 16 per frame.
        k.m_kClock.m_fTime += NextFrame(k.m_kOptions.m_eFrames, k.m_uDraw);
        k.m_kClock.m_uTicks += 16;
        k.m_kRun.m_pMap->AdvanceTime();
        k.m_kRun.m_pMap->UpdateObjects();
    }
    return m_kResult.m_vecSteps.size() > uBefore;
}

// The pointer is lent without a reference of its own; a remove order or Close may end the object
// behind it.
CGameObject* CScenarioWorld::GetUnit(int iUnit) const
{
    if (!m_pState || iUnit < 0 || static_cast<size_t>(iUnit) >= m_pState->m_kRun.m_vecObjects.size())
        return nullptr;
    return m_pState->m_kRun.m_vecObjects[static_cast<size_t>(iUnit)];
}

// Takes things down from the dependent to the basic: units, map, physics, host, database, files,
// scene engine. It does nothing when no state exists, so repeated calls and the destructor's call
// are harmless. The result stays readable.
void CScenarioWorld::Close()
{
    if (!m_pState)
        return;
    TState& k = *m_pState;
    for (CGameObject* pObject : k.m_kRun.m_vecObjects)
        if (pObject) {
            pObject->Done();
            pObject->Release();
        }
    k.m_kRun.m_vecObjects.clear();
    if (k.m_kRun.m_pMap) {
        k.m_kClock.SetCurrentMap(nullptr);
        k.m_kRun.m_pMap->Release();
        k.m_kRun.m_pMap = nullptr;
    }
    if (k.m_pPreviousWorld) {
        PhysicsShutdown();
        IMapWorld::SetCurrent(k.m_pPreviousWorld);
        SetPhysicsSceneSettings(k.m_kPreviousPhysics);
    }
    IMapHost::SetCurrent(k.m_pPreviousHost);
    // The database is a plain one: the action templates its actors made go
    // with it.
    CAction::ClearGlobalActions();
    CAction::ClearTemplates();
    delete k.m_pData;
    if (g_Data == k.m_pData)
        g_Data = nullptr;
    ForgetSoundFolders();
    // The old files come back before the state is deleted, because g_Files points at a member of
    // it until then.
    g_Files = k.m_pPreviousFiles;
    EndRunSceneFiles(k.m_bRegisteredAnimation);
    // Copied out because the state, with the files in it, is deleted before the scene engine shuts
    // down.
    const bool bStartedScene = k.m_bStartedScene;
    delete m_pState;
    m_pState = nullptr;
    if (bStartedScene)
        NiMainShutdown();
}

// Steps until the wanted count is reached or a step fails. A count of 0 succeeds with no steps
// once Open has. The result is moved out after Close, which leaves it intact.
TScenarioResult RunScenario(const TScenarioOptions& kOptions)
{
    CScenarioWorld kWorld;
    if (kWorld.Open(kOptions)) {
        while (static_cast<int>(kWorld.GetResult().m_vecSteps.size()) < kOptions.m_iSteps && kWorld.Step()) {
        }
        if (static_cast<int>(kWorld.GetResult().m_vecSteps.size()) == kOptions.m_iSteps)
            kWorld.GetResult().m_bOk = true;
        else
            kWorld.GetResult().m_strError = "the steps did not run";
    }
    kWorld.Close();
    return std::move(kWorld.GetResult());
}

TScenarioResult RunScenarioFromOptions(const TSimOptions& kOptions)
{
    TScenarioOptions kRun;
    kRun.m_eFrames = kOptions.m_eFrames;
    kRun.m_uSeed = kOptions.m_uSeed;
    kRun.m_iSteps = kOptions.m_iSteps;
    std::ifstream in(kOptions.m_strScenarioPath, std::ios::binary);
    if (!in) {
        TScenarioResult kResult;
        kResult.m_strError = "cannot read " + kOptions.m_strScenarioPath;
        return kResult;
    }
    std::ostringstream text;
    text << in.rdbuf();
    kRun.m_strScenario = text.str();
    std::filesystem::path kMap(kOptions.m_strMap);
    // Without a map name, the scenario "a/duel.txt" uses "a/duel.map". A given name that does not
    // exist gets ".map" added, not swapped in, so "v1.2" becomes "v1.2.map".
    if (kOptions.m_strMap.empty())
        kMap = std::filesystem::path(kOptions.m_strScenarioPath).replace_extension(".map");
    else if (!std::filesystem::exists(kMap) && kMap.extension() != ".map")
        kMap += ".map";
    kRun.m_strMap = kMap.string();
    kRun.m_strData = kOptions.m_strDataPath;
    // The default data folder lies two levels above the map's folder: a map at /g/a/b/x.map gives
    // /g. The path is made absolute first, so that a bare file name has parents to climb.
    if (kRun.m_strData.empty())
        kRun.m_strData = (std::filesystem::absolute(kMap).parent_path() / ".." / "..").lexically_normal().string();
    return RunScenario(kRun);
}

// Writes all steps first and then the results unit by unit, so results are in time order only
// within one unit. The checksum is printed as unsigned: -1 appears as ffffffff.
std::string FormatScenarioResult(const TScenarioResult& kResult)
{
    std::string out;
    char acLine[160];
    for (const TScenarioStep& s : kResult.m_vecSteps) {
        std::snprintf(acLine, sizeof(acLine), "step %d %08x %08x\n", s.m_iStep, static_cast<uint32_t>(s.m_iChecksum),
                      s.m_uMoverHash);
        out += acLine;
    }
    for (const TScenarioUnit& kUnit : kResult.m_kScenario.m_vecUnits)
        for (const auto& [iStep, strText] : kUnit.m_vecResults) {
            std::snprintf(acLine, sizeof(acLine), "result %s %d %s\n", kUnit.m_strName.c_str(), iStep,
                          strText.empty() ? "-" : strText.c_str());
            out += acLine;
        }
    return out;
}
