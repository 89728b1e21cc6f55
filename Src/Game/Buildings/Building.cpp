/*
 * Runs a building from its start to its destruction: it takes over a deposit, reads a repair price
 * and damage stages, lays eggs on a timer and gives the deposit back when it dies. Start fills the
 * fields that later calls rely on. Damage and repair lead to UpdateDamageStage, which matches the
 * model to the hull, while UpdatePhase2 compares the time with m_xNextEggTime. Eggs, repairers and
 * the environment changer are kept as handles, not pointers. CompositeBuilding adds a timed alpha
 * fade over its parts, and the script functions at the end lead Lua calls to these methods.
 */
#include "Src/Game/Buildings/Building.h"

#include <lua.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Src/Common/Collisions/FreePlaceSearch.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/World/BaseEnvironmentChanger.h"
#include "Src/Game/Actions/ActionKinds.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Buildings/BuildingRadars.h"
#include "Src/Game/Buildings/HiddenEnvChanger.h"
#include "Src/Game/Buildings/Xenolite.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiMaterialProperty.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
// The egg draws in the synchronisation log.
const char* const BUILDING_RANDOM_TAG = "Src/Game/Building";
// Stands for "no egg is due". SetEggsRate tests for exactly this value and leaves it alone.
const TFixp kBuildingFltMax = FixpFromBits(0x7F7FFFFFu);

CQSID BldKey(const char* pszName)
{
    return CQSID(pszName, true);
}

const char* RaceName(int iRace)
{
    static const char* const s_apszRaces[] = {"common", "humans", "mutants", "aliens"};
    // The names begin keys in the data: race 2 gives "mutants_repair_cost" in ReadRepairPrice.
    // Numbers outside 1 to 3 give "common".
    return s_apszRaces[iRace >= 1 && iRace <= 3 ? iRace : 0];
}

bool IsMissionKindMap(BaseMap* pMap)
{
    return pMap && (pMap->GetKind() == BldKey("mission") || pMap->GetKind() == BldKey("special_location"));
}

// "lo,hi": exactly two integers around one comma. Anything else counts its
// pieces into riPieces and fails.
bool ParseIntPair(const CQString& strText, int aiOut[2], int& riPieces)
{
    // The text "20, 40" gives 20 and 40: strtol skips the blank before a number, and the inner
    // loop skips blanks after one. "20" fails with one piece, "20," fails on its empty second
    // piece. aiOut is written on success alone.
    const char* psz = strText.GetText() ? strText.GetText() : "";
    riPieces = 0;
    int aiValues[2] = {};
    bool bAllInts = true;
    while (true) {
        char* pszEnd = nullptr;
        const long lValue = std::strtol(psz, &pszEnd, 10);
        const char* pszAfter = pszEnd;
        while (*pszAfter == ' ' || *pszAfter == '\t')
            ++pszAfter;
        if (pszEnd == psz || (*pszAfter != ',' && *pszAfter != '\0'))
            bAllInts = false;
        if (riPieces < 2)
            aiValues[riPieces] = static_cast<int>(lValue);
        ++riPieces;
        const char* pszComma = std::strchr(psz, ',');
        if (!pszComma)
            break;
        psz = pszComma + 1;
    }
    if (!bAllInts || riPieces != 2)
        return false;
    aiOut[0] = aiValues[0];
    aiOut[1] = aiValues[1];
    return true;
}

void DefaultSetEggParent(Actor& kEgg, uint32_t hParent)
{
    kEgg.SetVar(BldKey("parent"), int_(static_cast<int32_t>(hParent)));
}

void DefaultStartEggExpiry(Actor&) {}

Actor* LivingActor(uint32_t hObject)
{
    // A handle may outlast its object, so it is looked up at each use; 0, an object that is gone,
    // one that is no actor and a dead actor all give null.
    Actor* pActor = hObject ? Actor::DynamicCast(FindObjectByID(hObject)) : nullptr;
    return pActor && !pActor->IsDead() ? pActor : nullptr;
}

IBuildingRadars* s_pBuildingRadars = nullptr;
}  // namespace

IBuildingRadars& IBuildingRadars::Get()
{
    return s_pBuildingRadars ? *s_pBuildingRadars : DefaultBuildingRadars();
}

void IBuildingRadars::SetCurrent(IBuildingRadars* pRadars)
{
    // The pointer is borrowed: the object must live until another is set. Null brings the default
    // radars back.
    s_pBuildingRadars = pRadars;
}

Building::TEggHooks& Building::EggHooks()
{
    // One table serves all buildings, and assigning through the returned reference replaces its
    // hooks. Being local to the function, it is initialised on the first call, so a hook can be
    // installed even from another file's static initialiser.
    static TEggHooks s_kHooks = {&DefaultSetEggParent, &DefaultStartEggExpiry};
    return s_kHooks;
}

Building* CastToBuilding(CQObject* pObject)
{
    return Building::DynamicCast(pObject);
}

Building::Building() : m_xNextEggTime(kBuildingFltMax), m_xEggsRate(FixpFromInt(1))
{
    m_kTargetPriority.m_Value.m_iValue = 1000;
}

CMapObject* Building::GetHiddenEnvChanger() const
{
    return m_hHiddenEnvChanger ? CMapObject::DynamicCast(FindObjectByID(m_hHiddenEnvChanger)) : nullptr;
}

bool Building::SetVar(CQSID sidName, const CQVariant& in)
{
    if (sidName == BldKey("radar_range")) {
        fixp kRange;
        if (kRange.AssignFrom(in))
            TakeRadarRange(kRange.m_xValue);
    }
    return Actor::SetVar(sidName, in);
}

void Building::TakeRadarRange(TFixp xRange)
{
    // A zero range leaves the faction's list and the radar as they are.
    if (xRange == g_fixpZero)
        return;
    if (auto* pFaction = dynamic_cast<CFaction*>(GetFactionObject()))
        pFaction->AddRadarUnit(this);
    IBuildingRadars::Get().SetRadarRange(*this, xRange);
}

// ------------------------------------------------------------------ start

bool Building::Start()
{
    // The actor's result is kept for the return value, but the steps below run whatever it is. The
    // position is recorded here because FinishDeath puts the deposit back at this place.
    const bool bStarted = Actor::Start();
    TakeOverDeposit();
    m_kStartPosition = GetPosition();
    if (CQVarObjectPtr spSettings = GetChild(BldKey("env_changer"), false); spSettings && m_pMap &&
                                                                               !GetHiddenEnvChanger()) {
        // Created unstarted, so that the settings and the owner's handle are in place before its
        // own Start runs. The test above for an existing changer keeps a repeated Start from
        // making a second one.
        CMapObject* pChanger = CMapObject::Create(BldKey("HiddenEnvChanger"), GetPosition(), 0, nullptr, "",
                                                  nullptr, CMapObject::CREATE_NO_START);
        if (auto* pEnv = CBaseEnvironmentChanger::DynamicCast(pChanger)) {
            CBaseEnvironmentChanger::ReadSettings(*pEnv, *spSettings);
            if (auto* pHidden = CHiddenEnvChanger::DynamicCast(pEnv))
                pHidden->SetOwnerHandle(CMapObject::GetHandle());
            pEnv->Start();
            m_hHiddenEnvChanger = pEnv->GetHandle();
        }
    }
    // Without a faction no price is read; m_xRepairHealth then keeps its initial zero, and
    // CalcRepairCost repairs without payment.
    if (GetFaction() != 0)
        ReadRepairPrice();
    ReadDamageStages();
    ScheduleNextEgg();
    // A range that only the definition holds reaches no SetVar.
    if (fixp kRadar; GetVar(BldKey("radar_range"), kRadar))
        TakeRadarRange(kRadar.m_xValue);
    int iUpgraded = 0;
    // The variable's presence makes the building count for the score, and its value picks the
    // tier: 0 scores as tier 1, anything else as tier 2. Without the variable nothing is added.
    if (GetInt(BldKey("upgraded"), iUpgraded)) {
        auto* pFaction = dynamic_cast<CFaction*>(GetFactionObject());
        auto* pData = dynamic_cast<CGameData*>(g_Data);
        if (pFaction && pData)
            pFaction->m_uBuildingScore += static_cast<uint32_t>(
                pData->GetPvpPoints(iUpgraded != 0 ? CGameData::PVP_TIER2_BUILT : CGameData::PVP_TIER1_BUILT));
    }
    return bStarted;
}

void Building::TakeOverDeposit()
{
    if (!m_pMap)
        return;
    const Vec3 kPos = GetPosition();
    const float afCentre[3] = {FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y), FixpDetail::ToFloat(kPos.z)};
    // The first match ends the search. A xenolite is removed from the map unless it is kept, and
    // the building holds the deposit from then on. A neighbour that holds one passes its flag
    // over, so that of the two just this building gives the deposit back in FinishDeath.
    CMap::CObjIterator it(m_pMap, afCentre, 10.0f, &Actor::s_ClassRecord, false);
    while (CMapObject* pObject = it.Next()) {
        if (pObject == this)
            continue;
        if (CXenolite::DynamicCast(pObject)) {
            if (!pObject->IsKept())
                DestroyMapObject(pObject);
            m_bOnDeposit = true;
            return;
        }
        if (Building* pOther = CastToBuilding(pObject); pOther && pOther->m_bOnDeposit) {
            pOther->m_bOnDeposit = false;
            m_bOnDeposit = true;
            return;
        }
    }
}

void Building::ReadRepairPrice()
{
    CBaseFaction* pFaction = GetFactionObject();
    if (!g_Data || !pFaction)
        return;
    const char* pszRace = RaceName(pFaction->GetRace());
    char acKey[64];
    const CQSID sidSection = BldKey("economy_consts");
    std::snprintf(acKey, sizeof(acKey), "%s_repair_cost", pszRace);
    CQString strCost;
    if (g_Data->GetString(BldKey(acKey), sidSection, strCost)) {
        TTextCursor kCursor(strCost.GetText() ? strCost.GetText() : "");
        CRes::Parse(kCursor, m_kRepairCost);
    }
    std::snprintf(acKey, sizeof(acKey), "%s_repair_health", pszRace);
    g_Data->GetFixp(BldKey(acKey), sidSection, m_xRepairHealth);
}

void Building::ReadDamageStages()
{
    m_vecStages.clear();
    CQVarObject* pDefinition = GetDefinitionVars();
    CQVarObjectPtr spDestruction = pDefinition ? pDefinition->GetChild(BldKey("destruction"), false) : nullptr;
    if (!spDestruction)
        return;
    // Phases are numbered from 0 without gaps: with phase_0, phase_1 and phase_3 the reading stops
    // after two stages. Their order by hull does not matter, as GetDamageStage compares them all.
    for (int i = 0;; ++i) {
        char acName[32];
        std::snprintf(acName, sizeof(acName), "phase_%d", i);
        CQVarObjectPtr spPhase = spDestruction->GetChild(BldKey(acName), false);
        if (!spPhase)
            break;
        TDamageStage kStage;
        CQString strModel;
        if (spPhase->GetStr(strModel, BldKey("model")) && strModel.GetText())
            kStage.m_sidModel = CQSID(strModel.GetText(), true);
        spPhase->GetInt(BldKey("hull"), kStage.m_iHull);
        m_vecStages.push_back(kStage);
    }
}

void Building::Done()
{
    // The changer belongs to this building and must go with it. The lookup gives null when the map
    // has ended it already.
    if (CMapObject* pChanger = GetHiddenEnvChanger())
        DestroyMapObject(pChanger);
    m_hHiddenEnvChanger = 0;
    Actor::Done();
}

// ---------------------------------------------------------- targeting

bool Building::IsTargetable()
{
    // On these maps a negative attackable value takes the building out of targeting, and through
    // IsSelectable out of selection too.
    if (IsMissionKindMap(m_pMap) && GetAttackable() < 0)
        return false;
    return Actor::IsTargetable();
}

float Building::GetVisibility()
{
    if (!m_pMap)
        return 1.0f;
    const Vec3 kPos = GetPosition();
    const float x = FixpDetail::ToFloat(kPos.x);
    const float y = FixpDetail::ToFloat(kPos.y);
    // Visibility is one minus the fog, and the highest value wins: fog 0.75 at the centre and 0.25
    // at one corner give 0.75.
    float fBest = 1.0f - m_pMap->GetFogAtExact(kPos.x, kPos.y);
    TModelData* pModel = GetModel();
    if (!pModel)
        return fBest;
    const float fScale = FixpDetail::ToFloat(m_xScale);
    const float ex = pModel->m_afExtents[0] * fScale;
    const float ey = pModel->m_afExtents[1] * fScale;
    const Mat3 kTurn = GetRotation();
    const float r00 = FixpDetail::ToFloat(kTurn.m[0][0]), r01 = FixpDetail::ToFloat(kTurn.m[0][1]);
    const float r10 = FixpDetail::ToFloat(kTurn.m[1][0]), r11 = FixpDetail::ToFloat(kTurn.m[1][1]);
    for (const float sx : {-1.0f, 1.0f})
        for (const float sy : {-1.0f, 1.0f}) {
            // The extents reach from the centre to each side, so the signs give the four corners.
            // With ex 6, ey 3 and a quarter turn (r01 is -1, r10 is 1), the corner 6, 3 lies at x
            // - 3, y + 6.
            const float cx = sx * ex, cy = sy * ey;
            fBest = std::max(fBest, 1.0f - m_pMap->GetFogAt(x + r00 * cx + r01 * cy, y + r10 * cx + r11 * cy));
        }
    return fBest;
}

bool Building::IsSelectable()
{
    // The qualified call bypasses virtual dispatch, so a derived class that overrides IsTargetable
    // does not change selection by that alone.
    return Building::IsTargetable();
}

int Building::GetCategory()
{
    return FindController(&CWeaponController::s_ClassRecord) ? 3 : 4;
}

void Building::InitActions(const CQSID& sidList)
{
    Actor::InitActions(sidList);
    // Cleared first because the list can be built again, as Repair does, and may then hold no
    // produce action.
    m_bProducesUnits = false;
    for (CAction* pAction : GetActions())
        if (CProduceAction::DynamicCast(pAction))
            m_bProducesUnits = true;
}

void Building::BuildStatsText(lua_State* L)
{
    Actor::BuildStatsText(L);
    if (!L || !lua_istable(L, -1))
        return;
    if (m_bProducesUnits) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, "produceUnits");
    }
    CLuaController* c = GetLuaController(false);
    auto* pUpgrade = c ? CUpgradeAS::DynamicCast(c->GetCurrentState()) : nullptr;
    CAction* pAction = pUpgrade ? FindAction(pUpgrade->GetUpgradeId()) : nullptr;
    if (!pAction)
        return;
    fixp kPassed;
    pUpgrade->GetVar(BldKey("cur_progress"), kPassed);
    // With 15 passed of a duration of 60 the progress is 25 percent. The zero case is kept apart
    // to avoid dividing by it.
    const TFixp xDuration = pUpgrade->GetDuration();
    // An upgrade without duration is done as soon as it runs.
    const TFixp xPercent =
        xDuration > g_fixpZero ? FixpFromInt(100) * kPassed.m_xValue / xDuration : FixpFromInt(100);
    const CAction::CTemplate* pTemplate = pAction->GetTemplate();
    const int iCol = pTemplate ? pTemplate->m_aiIcon[0] : 0;
    const int iRow = pTemplate ? pTemplate->m_aiIcon[1] : 0;
    // An icon cell is 38 wide and high: column 2, row 1 gives the rectangle 76, 38, 114, 76.
    const int iCell = 38;
    // The new table lies above the actor's table. Each setfield pops the value just pushed, and
    // the last one stores this table as "upgrade", which leaves the actor's table on top again for
    // the caller.
    lua_newtable(L);
    lua_pushstring(L, pAction->GetName().GetText().GetText());
    lua_setfield(L, -2, "id");
    lua_pushnumber(L, FixpToDouble(xPercent));
    lua_setfield(L, -2, "progress");
    lrect(iCol * iCell, iRow * iCell, iCol * iCell + iCell, iRow * iCell + iCell).ToLua(L);
    lua_setfield(L, -2, "icon");
    lua_setfield(L, -2, "upgrade");
}

// ------------------------------------------------------- damage and repair

bool Building::TakeDamage(TDamageInfo* pDamage)
{
    const bool bAlive = Actor::TakeDamage(pDamage);
    // A dead building keeps the model it has; the stages follow the hull of a living one.
    if (!IsDead())
        UpdateDamageStage();
    return bAlive;
}

// With stages at 75, 50 and 25 and a hull of 60 out of 150, the percentage is 40: the stages 75
// and 50 lie above it and 50 is chosen. The comparison is strict, so at exactly 50 percent the
// stage is still 75. Of equal hulls the first listed wins. The pointer leads into m_vecStages and
// is invalid once ReadDamageStages refills it.
const Building::TDamageStage* Building::GetDamageStage()
{
    // The percentage divides by the maximum: without one there is no stage.
    if (m_fHull == g_fixpZero || m_vecStages.empty())
        return nullptr;
    const TFixp xPercent = FixpFromInt(100) * m_fCurHull / m_fHull;
    const TDamageStage* pBest = nullptr;
    for (const TDamageStage& kStage : m_vecStages)
        if (FixpFromInt(kStage.m_iHull) > xPercent && (!pBest || kStage.m_iHull < pBest->m_iHull))
            pBest = &kStage;
    return pBest;
}

void Building::UpdateDamageStage()
{
    const TDamageStage* pStage = GetDamageStage();
    if (pStage) {
        // TakeDamage and Repair come here each time, so the model is set anew only when the
        // stage's model differs from the current one.
        if (pStage->m_sidModel != m_sidStageModel) {
            m_sidStageModel = pStage->m_sidModel;
            SetModelByName(m_sidStageModel.GetText().GetText());
        }
        return;
    }
    // A null id means the definition's own model is shown. Once repair lifts the hull to or above
    // all thresholds, that model is restored a single time.
    if (!m_sidStageModel.IsNull()) {
        m_sidStageModel = CQSID();
        CObjectDef* pDefinition = GetDefinition();
        if (pDefinition && pDefinition->m_sModel.GetText())
            SetModelByName(pDefinition->m_sModel.GetText());
    }
}

bool Building::NeedsRepair()
{
    return m_fCurHull < m_fHull;
}

bool Building::Repair(TFixp xElapsed)
{
    if (m_fHull == g_fixpZero)
        return true;
    const TFixp xBefore = m_fCurHull;
    // The maximum cancels out: with a hull of 600 and 3 elapsed, 3 x 600 / 36 adds 50, the same as
    // for any other maximum. The early return above keeps the divisor from being zero.
    TFixp xHealth = m_fCurHull + xElapsed * m_fHull / (m_fHull * FixpFromInt(60) / FixpFromInt(1000));
    if (xHealth > m_fHull)
        xHealth = m_fHull;
    // At least 1 remains after a repair, so a hull of zero or below comes back above zero in one
    // call, however short the time.
    if (xHealth < g_fixpOne)
        xHealth = g_fixpOne;
    m_fCurHull = xHealth;
    // The building has come back from zero, so its actions are made anew, and the rally markers
    // are refreshed if it is selected.
    if (xBefore <= g_fixpZero && m_fCurHull > g_fixpZero) {
        ClearActions();
        InitActions(CQSID());
        if (IsSelected())
            RefreshRallyMarkers();
    }
    UpdateDamageStage();
    return true;
}

bool Building::CalcRepairCost(TFixp xElapsed)
{
    auto* pFaction = dynamic_cast<CFaction*>(GetFactionObject());
    const bool bPriced = pFaction && m_xRepairHealth > g_fixpZero &&
                         (m_kRepairCost.m_iRes > 0 || m_kRepairCost.m_iPoints > 0);
    // Payment goes ahead of the repair. If a price buys 100 health, the first call pays and has
    // credit 100; two repairs of 50 use it up and the third call pays again. A step larger than
    // the credit leaves it negative, and the next payment covers that debt first.
    if (bPriced && m_xRepairCredit <= g_fixpZero) {
        CBaseFaction::CFactRes& kStock = pFaction->GetRes();
        // Both amounts must be in stock. Otherwise the call ends before anything is paid or
        // repaired.
        if (kStock.m_iRes < m_kRepairCost.m_iRes || kStock.m_iPoints < m_kRepairCost.m_iPoints)
            return false;
        pFaction->PayCost(m_kRepairCost);
        m_xRepairCredit = m_xRepairCredit + m_xRepairHealth;
    }
    const TFixp xBefore = m_fCurHull;
    Repair(xElapsed);
    // Charges the health really gained, so a step cut off at the maximum uses up less credit.
    if (bPriced)
        m_xRepairCredit = m_xRepairCredit - (m_fCurHull - xBefore);
    return true;
}

bool Building::RegisterRepairActor(uint32_t hRepairer)
{
    // Each handle is listed once, so the script functions can take a size of 1 as the first
    // repairer and an empty list as the last one gone.
    if (std::find(m_vecRepairers.begin(), m_vecRepairers.end(), hRepairer) != m_vecRepairers.end())
        return false;
    m_vecRepairers.push_back(hRepairer);
    return true;
}

void Building::UnRegisterRepairActor(uint32_t hRepairer)
{
    m_vecRepairers.erase(std::remove(m_vecRepairers.begin(), m_vecRepairers.end(), hRepairer),
                         m_vecRepairers.end());
}

// ------------------------------------------------------------------ eggs

void Building::ScheduleNextEgg()
{
    if (IsMissionKindMap(m_pMap)) {
        m_xNextEggTime = kBuildingFltMax;
        return;
    }
    // Data files write "20, 40" as a pair of integers, scripts as a text.
    int aiPair[2] = {};
    int iPieces = 0;
    CQString strTimes;
    bool bHas = GetStr(strTimes, BldKey("egg_spawn_time"));
    bool bPair = bHas && ParseIntPair(strTimes, aiPair, iPieces);
    // The text form is tried first. A text that is present but no pair does not come here, and
    // leaves the next egg time unchanged below.
    if (!bHas && GetInt2(BldKey("egg_spawn_time"), aiPair))
        bHas = bPair = true;
    if (!bHas) {
        m_xNextEggTime = kBuildingFltMax;
        return;
    }
    if (!bPair || !m_pMap)
        return;
    // The line number is passed along with the draw, so adding or removing lines above changes
    // what GetRandom receives.
    const uint32_t uDraw = m_pMap->GetRandom(BUILDING_RANDOM_TAG, __LINE__);
    // The remainder runs from 0 to 1000000, so the fraction covers 0 to 1 with both ends. For the
    // pair 20, 40 a fraction of 0.5 gives a wait of 30, which a rate of 2 shortens to 15.
    const TFixp xFraction = FixpFromInt(static_cast<int>(uDraw % 1000001u)) / FixpFromInt(1000000);
    const TFixp xWait = FixpFromInt(aiPair[0]) + xFraction * FixpFromInt(aiPair[1] - aiPair[0]);
    m_xNextEggTime = Now() + xWait / m_xEggsRate;
}

void Building::SetEggsRate(TFixp xRate)
{
    const TFixp xOld = m_xEggsRate;
    m_xEggsRate = xRate;
    if (m_xNextEggTime == kBuildingFltMax)
        return;
    const TFixp xNow = Now();
    // Rescales what is left of the wait instead of drawing again: with 30 left, going from rate 1
    // to 2 leaves 15.
    m_xNextEggTime = xNow + (m_xNextEggTime - xNow) * xOld / xRate;
}

uint32_t Building::PickEgg()
{
    if (m_vecEggs.empty())
        return 0;
    // A single egg needs no choice, so the map's random sequence is not advanced.
    if (m_vecEggs.size() == 1 || !m_pMap)
        return m_vecEggs.front();
    const uint32_t uDraw = m_pMap->GetRandom(BUILDING_RANDOM_TAG, __LINE__);
    return m_vecEggs[uDraw % m_vecEggs.size()];
}

void Building::RemoveEgg(uint32_t hEgg)
{
    m_vecEggs.erase(std::remove(m_vecEggs.begin(), m_vecEggs.end(), hEgg), m_vecEggs.end());
}

void Building::LayEgg()
{
    CQVarObjectPtr spEggs = GetChild(BldKey("eggs"), false);
    if (!spEggs || !m_pMap)
        return;
    // The entries' names, in the list's order.
    std::vector<CQSID> vecKinds;
    CQVarIterator* pChain = nullptr;
    spEggs->CreateIterator(pChain);
    while (pChain) {
        vecKinds.push_back(pChain->GetName());
        CQVarIterator::NextVisible(pChain);
    }
    if (vecKinds.empty())
        return;
    // Each entry has about the same chance. The draw comes before the search for a place, so it is
    // used up even when no place is found.
    const uint32_t uDraw = m_pMap->GetRandom(BUILDING_RANDOM_TAG, __LINE__);
    const CQSID sidKind = vecKinds[uDraw % vecKinds.size()];
    Vec3 kPlace{};
    if (!FindFreePlace(*m_pMap, GetPosition(), FixpFromInt(400), kPlace, g_fixpZero, FixpFromInt(10000), g_fixpZero,
                       0, nullptr, nullptr))
        return;
    CMapObject* pMade = CMapObject::Create(sidKind, kPlace, GetFaction(), nullptr, "", nullptr, 0);
    // The handle is listed so that the egg counts towards the limit and dies with the building.
    if (Actor* pEgg = Actor::DynamicCast(pMade)) {
        EggHooks().m_pfnSetParent(*pEgg, CMapObject::GetHandle());
        m_vecEggs.push_back(pEgg->GetHandle());
    }
}

int32_t Building::UpdatePhase2(TFixp xTime)
{
    const int32_t iResult = Actor::UpdatePhase2(xTime);
    int iMax = 5;
    GetInt(BldKey("max_eggs"), iMax);
    // At the limit the due time stays in the past, so an egg follows on the first update after a
    // place in the list becomes free. Below the limit a new time is drawn even if LayEgg made
    // nothing, so a failed attempt waits a full turn.
    if (IsDead() || !(xTime > m_xNextEggTime) || static_cast<int>(m_vecEggs.size()) >= iMax)
        return iResult;
    LayEgg();
    ScheduleNextEgg();
    return iResult;
}

// ------------------------------------------------------------ destruction

void Building::FinishDeath()
{
    // While the map is being torn down, nothing new is created on it and the eggs are left alone.
    if (m_pMap && !m_pMap->IsTearingDown()) {
        if (m_bOnDeposit) {
            // The deposit returns to the position recorded in Start, not to where the building is
            // now.
            CMapObject::Create(BldKey("XenoliteStarter"), m_kStartPosition, 0, nullptr, "", nullptr, 0);
            for (uint32_t hEgg : m_vecEggs)
                if (Actor* pEgg = LivingActor(hEgg))
                    EggHooks().m_pfnStartExpiry(*pEgg);
        }
        // The loop walks a copy, because a RemoveEgg called while an egg dies would change
        // m_vecEggs under it.
        const std::vector<uint32_t> vecEggs = m_vecEggs;
        for (uint32_t hEgg : vecEggs)
            if (Actor* pEgg = LivingActor(hEgg))
                pEgg->Die();
    }
    Actor::FinishDeath();
}

// ------------------------------------------------------------- composite

void CompositeBuilding::AddParts(const std::vector<uint32_t>& vecHandles, const std::vector<TPart>& vecParts)
{
    m_vecPartHandles.insert(m_vecPartHandles.end(), vecHandles.begin(), vecHandles.end());
    m_vecParts.insert(m_vecParts.end(), vecParts.begin(), vecParts.end());
}

void CompositeBuilding::StartFade(float fDuration, float fFrom, float fTo)
{
    m_fFadeStart = FixpDetail::ToFloat(Now());
    m_fFadeFrom = fFrom;
    m_fFadeTo = fTo;
    m_fFadeDuration = fDuration;
    ApplyAlpha(fFrom);
}

void CompositeBuilding::ApplyAlpha(float fAlpha)
{
    for (TPart& kPart : m_vecParts) {
        // The part remembers its last alpha, so an unchanged value costs no property lookup.
        if (kPart.m_fAlpha == fAlpha)
            continue;
        kPart.m_fAlpha = fAlpha;
        if (!kPart.m_pObject)
            continue;
        if (auto* pMaterial = static_cast<NiMaterialProperty*>(
                kPart.m_pObject->GetPropertyByType(NiProperty::MATERIAL)))
            pMaterial->SetAlpha(fAlpha);
    }
}

void CompositeBuilding::UpdateFade(float fNow)
{
    if (!IsFading())
        return;
    float fAlpha;
    // A fade from 0 to 1 that starts at 10 and lasts 4 gives 0.25 at time 11. Past 14 the end
    // value is set exactly, and the zeroed fields make IsFading false. The test at the top also
    // rules out a division by a zero duration.
    if (fNow > m_fFadeStart + m_fFadeDuration) {
        fAlpha = m_fFadeTo;
        m_fFadeStart = 0.0f;
        m_fFadeDuration = 0.0f;
    } else {
        fAlpha = m_fFadeFrom + (m_fFadeTo - m_fFadeFrom) * (fNow - m_fFadeStart) / m_fFadeDuration;
    }
    ApplyAlpha(fAlpha);
}

int32_t CompositeBuilding::UpdatePhase2(TFixp xTime)
{
    const int32_t iResult = Building::UpdatePhase2(xTime);
    // The fade is the parts' look only: no logic state reads it.
    UpdateFade(FixpDetail::ToFloat(xTime));
    return iResult;
}

// ------------------------------------------------------ script functions

namespace
{
Building* LuaToBuilding(lua_State* L)
{
    return CastToBuilding(LuaToActor(L, 1));
}

// actors.Building.Upgrade(building, id): the program waits in the upgrade.
int ScriptBuildingUpgrade(lua_State* L)
{
    Building* pBuilding = LuaToBuilding(L);
    CLuaController* c = pBuilding ? pBuilding->GetLuaController(false) : nullptr;
    CUpgradeAS* pUpgrade = c ? static_cast<CUpgradeAS*>(c->GetState(&CUpgradeAS::s_ClassRecord)) : nullptr;
    if (!pUpgrade)
        return 0;
    const int iType = lua_type(L, 2);
    const CQSID sidUpgrade(iType == LUA_TSTRING || iType == LUA_TNUMBER ? lua_tostring(L, 2) : "", true);
    // The controller works with the calling Lua state for the length of Start. The former state is
    // put back afterwards, so that an outer call finds its own again.
    lua_State* pOld = c->m_pCallState;
    c->m_pCallState = L;
    const int iResults = pUpgrade->Start(c, sidUpgrade);
    c->m_pCallState = pOld;
    return iResults;
}

int ScriptBuildingRegisterRepairActor(lua_State* L)
{
    Building* pBuilding = LuaToBuilding(L);
    Actor* pRepairer = pBuilding ? LuaToActor(L, 2) : nullptr;
    // The reaction begins with the first repairer. A repeated registration returns false and does
    // not start it again.
    if (pRepairer && pBuilding->RegisterRepairActor(pRepairer->GetHandle()) && pBuilding->GetRepairers().size() == 1)
        CreateReact(pBuilding, BldKey("repair"), g_fixpZero, false);
    return 0;
}

int ScriptBuildingUnRegisterRepairActor(lua_State* L)
{
    Building* pBuilding = LuaToBuilding(L);
    Actor* pRepairer = pBuilding ? LuaToActor(L, 2) : nullptr;
    if (!pRepairer)
        return 0;
    pBuilding->UnRegisterRepairActor(pRepairer->GetHandle());
    // The reaction ends with the last repairer; while others are still listed it goes on.
    if (pBuilding->GetRepairers().empty())
        StopReact(pBuilding, BldKey("repair"));
    return 0;
}

int ScriptBuildingSetEggsRate(lua_State* L)
{
    Building* pBuilding = LuaToBuilding(L);
    if (pBuilding && lua_isnumber(L, 2))
        pBuilding->SetEggsRate(FixpFromDouble(lua_tonumber(L, 2)));
    return 0;
}
}  // namespace

QCLASS_REGISTER(Building, Actor)
QCLASS_REGISTER(CompositeBuilding, Building)
const TScriptRegistrar s_BuildingUpgrade({"actors", "Upgrade", "Building", &ScriptBuildingUpgrade, nullptr});
// Nothing calls these objects by name: their construction during static initialisation registers
// the functions.
const TScriptRegistrar s_BuildingRegisterRepair({"actors", "RegisterRepairActor", "Building",
                                                 &ScriptBuildingRegisterRepairActor, nullptr});
const TScriptRegistrar s_BuildingUnRegisterRepair({"actors", "UnRegisterRepairActor", "Building",
                                                   &ScriptBuildingUnRegisterRepairActor, nullptr});
const TScriptRegistrar s_BuildingSetEggsRate({"actors", "SetEggsRate", "Building", &ScriptBuildingSetEggsRate,
                                             nullptr});
