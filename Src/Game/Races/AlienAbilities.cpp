/*
 * Runs four alien abilities: three controllers that act in phase 2 of the update, and one action
 * of the commander. The controllers turn delays from their parameters into map times and compare
 * those with the logic time at each update. Effects made after the cast still need the caster's
 * variable context, so the seed stores it and swaps it in around each effect. The shifting ray
 * answers questions of the interface for the local player's commander, but checks and carries out
 * an event for the commander of the event's faction.
 */
#include "Src/Game/Races/AlienAbilities.h"

#include "Src/Common/Collisions/FreePlaceSearch.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Effects/Effect.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

QCLASS_REGISTER(CReflectController, CShieldController)
QCLASS_REGISTER(CPlasmaSeedController, CWorldObject::CController)
QCLASS_REGISTER(CFrenzyController, CDamageMonitor)
QCLASS_REGISTER(CShiftingRayAction, CAction)

namespace
{
// Stands for "never": a time or interval that the clock does not reach and, negated, the mark for
// no damage taken yet.
const TFixp kAbilityFltMax = FixpFromDouble(3.4028235e38);

CQSID AbilityKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The logic time of the owner's map, else of the current map.
TFixp AbilityNow(CWorldObject* pOwner)
{
    CMapObject* pObject = CMapObject::DynamicCast(pOwner);
    BaseMap* pMap = pObject ? pObject->GetMap() : nullptr;
    if (!pMap)
        if (IMapHost* pHost = IMapHost::GetCurrent())
            pMap = pHost->GetCurrentMap();
    // Without a map the time is 0, so callers need no check of their own.
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// Leaves xOut alone when there is no source or no such variable, so a caller sets its default
// first and may ignore the result.
bool AbilityFixp(CQVarObject* pVars, const char* pszName, TFixp& xOut)
{
    fixp kValue;
    if (!pVars || !pVars->GetVar(AbilityKey(pszName), kValue))
        return false;
    xOut = kValue.m_xValue;
    return true;
}

void AbilityId(CQVarObject* pVars, const char* pszName, CQSID& sidOut)
{
    sid kValue;
    if (pVars && pVars->GetVar(AbilityKey(pszName), kValue))
        sidOut = kValue.m_Sid;
}

void AbilityText(CQVarObject* pVars, const char* pszName, CQString& strOut)
{
    str kValue;
    if (pVars && pVars->GetVar(AbilityKey(pszName), kValue))
        strOut = kValue.ToValueText();
}

// Makes the held pair current; the pair it replaced goes into the save.
void SeedEnterHeldContext(const TVarContextSave& kHeld, TVarContextSave& kSave)
{
    // The globals are replaced outright, so each use must end with LeaveVarContext on the same
    // save; otherwise the held pair would stay current for unrelated code.
    kSave.m_spVars = g_spVarContext;
    kSave.m_spStats = g_spStatContext;
    g_spVarContext = kHeld.m_spVars;
    g_spStatContext = kHeld.m_spStats;
}

// The effect at the actor's position, with no owner.
void SeedEffectAtOwner(CWorldObject* pOwner, const CQSID& sidEffect)
{
    Actor* pActor = Actor::DynamicCast(pOwner);
    if (!pActor || sidEffect.IsNull())
        return;
    TEffectTarget kTarget;
    kTarget.m_kPos = pActor->GetPosition();
    DisposeStartedEffect(CEffect::Create(nullptr, sidEffect, nullptr, nullptr, &kTarget));
}

// The local player's faction and its commander, or null.
Actor* RayLocalCommander(BaseMap* pMap)
{
    // The slot is checked before the cast: as a uint8_t, 256 would wrap to 0 and name another
    // faction.
    const int iLocal = IGameObjectServices::Get().GetLocalPlayerSlot();
    CFaction* pFaction = pMap && iLocal > 0 && iLocal < 256
                             ? CFaction::DynamicCast(pMap->GetFaction(static_cast<uint8_t>(iLocal)))
                             : nullptr;
    return pFaction ? pFaction->GetCommander() : nullptr;
}

// The faction comes from the event's parameters, so the same event picks the same commander
// whoever the local player is.
Actor* RayEventCommander(BaseMap* pMap, CQVarList* pParams)
{
    char_ kFaction;
    if (!pMap || !pParams || !pParams->GetVar(AbilityKey("faction"), kFaction) || kFaction.m_cValue <= 0)
        return nullptr;
    CFaction* pFaction = CFaction::DynamicCast(pMap->GetFaction(static_cast<uint8_t>(kFaction.m_cValue)));
    return pFaction ? pFaction->GetCommander() : nullptr;
}

bool RayEventPoint(CQVarList* pParams, Vec3& kOut)
{
    return pParams && pParams->GetXPoint3(AbilityKey("pt"), &kOut.x);
}
}  // namespace

CPlasmaSeedController* CastToPlasmaSeedController(CQObject* pObject)
{
    return CPlasmaSeedController::DynamicCast(pObject);
}

// ------------------------------------------------------- reflect shield

void CReflectController::SetActive(bool bOn)
{
    CShieldController::SetActive(bOn);
    if (!bOn) {
        // Back to the value for "off", so that no old switch-off time is left for the next
        // activation.
        m_xDeactivateTime = FixpFromInt(-1);
        return;
    }
    TFixp xDelay{};
    if (AbilityFixp(m_spParams.Get(), "deactivate_delay", xDelay))
        m_xDeactivateTime = AbilityNow(m_pOwner) + xDelay;
}

int CReflectController::UpdatePhase2(float fTime)
{
    // The test is strict: switched on at 100 with a delay of 5, the shield is still updated at 105
    // and goes off at the first update after that. At -1 the test holds for every map time from 0
    // up, so the base update is skipped while the shield is off.
    if (m_xDeactivateTime < AbilityNow(m_pOwner)) {
        SetActive(false);
        return RESULT_NONE;
    }
    return CShieldController::UpdatePhase2(fTime);
}

// ---------------------------------------------------------- plasma seed

CPlasmaSeedController::CPlasmaSeedController() : m_xNextEffectTime(kAbilityFltMax), m_xEffectInterval(FixpFromInt(1))
{
    // Without this flag the controller would not ask for the phase 2 updates in which the effects
    // are made.
    m_uFlags |= CONTROLLER_PHASE2;
}

CPlasmaSeedController::~CPlasmaSeedController() = default;

bool CPlasmaSeedController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    // Copied first, while the caster's context is current; the later updates run outside the
    // caster's scope.
    m_kContext.m_spVars = g_spVarContext;
    m_kContext.m_spStats = g_spStatContext;
    if (!pParams)
        return false;
    const TFixp xNow = AbilityNow(pOwner);
    TFixp xTime{};
    AbilityFixp(pParams, "effect_time", xTime);
    // Attached at 100 with "effect_time" 6 and "effect_interval" 2, the seed ends at 106 and makes
    // its first effect at the first update after 102.
    m_xEndTime = xNow + xTime;
    AbilityFixp(pParams, "effect_interval", m_xEffectInterval);
    m_xNextEffectTime = xNow + m_xEffectInterval;
    AbilityId(pParams, "effect", m_sidEffect);
    AbilityId(pParams, "effect_final", m_sidFinalEffect);
    AbilityText(pParams, "visual_attachment_point", m_strVisualPoint);
    AbilityText(pParams, "visual_attachment", m_strVisual);
    int_ kNoOrientation;
    if (pParams->GetVar(AbilityKey("visual_no_orientation"), kNoOrientation))
        m_iVisualNoOrientation = kNoOrientation.m_iValue;
    // ShowVisual does nothing without m_pOwner, so it waits until the base class has accepted the
    // owner.
    if (!CController::Attach(pOwner, pParams))
        return false;
    ShowVisual(true);
    return true;
}

int CPlasmaSeedController::UpdatePhase2(float)
{
    const TFixp xNow = AbilityNow(m_pOwner);
    TVarContextSave kSave;
    if (m_xEndTime > xNow) {
        // A seed without an interval effect just waits here for its end; the final effect does not
        // depend on this one.
        if (!(xNow > m_xNextEffectTime) || m_sidEffect.IsNull())
            return RESULT_NONE;
        SeedEnterHeldContext(m_kContext, kSave);
        SeedEffectAtOwner(m_pOwner, m_sidEffect);
        // Counted from this update and not from the planned time, so a late update delays the
        // following effects and does not cause a burst of them.
        m_xNextEffectTime = xNow + m_xEffectInterval;
        LeaveVarContext(kSave);
        return RESULT_NONE;
    }
    // Reached as soon as the time equals the end time. The final effect is made before the result
    // below removes the controller, which happens once, so it cannot repeat.
    SeedEnterHeldContext(m_kContext, kSave);
    SeedEffectAtOwner(m_pOwner, m_sidFinalEffect);
    ShowVisual(false);
    LeaveVarContext(kSave);
    // A dummy was made just to carry the seed, so the owner goes as well; a real target only loses
    // the controller.
    return m_bDummy ? RESULT_END_OBJECT : RESULT_DETACH_TOO;
}

// With either name empty, both showing and removing do nothing, so a seed may come without a
// visual. Removal goes by the attachment point alone.
void CPlasmaSeedController::ShowVisual(bool bOn)
{
    if (m_strVisualPoint.IsEmpty() || m_strVisual.IsEmpty() || !m_pOwner)
        return;
    IAlienLooks& kLooks = IAlienLooks::Get();
    if (!bOn)
        kLooks.RemoveAttachment(*m_pOwner, m_strVisualPoint.GetText());
    else
        kLooks.Attach(*m_pOwner, m_strVisualPoint.GetText(), m_strVisual.GetText(), m_iVisualNoOrientation != 0);
}

void CPlasmaSeedController::Save(CQVarObject& target, bool bFull)
{
    CController::Save(target, bFull);
    target.SetVar(AbilityKey("next_effect_time"), fixp(m_xNextEffectTime));
    target.SetVar(AbilityKey("effect_interval"), fixp(m_xEffectInterval));
    target.SetVar(AbilityKey("effect_time"), fixp(m_xEndTime));
    target.SetVar(AbilityKey("effect"), sid(m_sidEffect));
    target.SetVar(AbilityKey("effect_final"), sid(m_sidFinalEffect));
}

// --------------------------------------------------------------- frenzy

CFrenzyController::CFrenzyController()
    : m_xThreshold(FixpFromInt(100)), m_xResetTime(kAbilityFltMax), m_xLastDamageTime(-kAbilityFltMax),
      m_xBaseScale(FixpFromInt(-1))
{
    m_uFlags |= CONTROLLER_PHASE2;
}

CFrenzyController::~CFrenzyController() = default;

bool CFrenzyController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    // Read into a local, so that a refused attach leaves the member and the base class untouched.
    // The inner scope ends the owner's context before the base class attaches.
    TFixp xThreshold = m_xThreshold;
    {
        CVarContextScope kScope(pOwner);
        AbilityFixp(pParams, "threshold", xThreshold);
    }
    // A threshold of 0 or less would never be used up.
    if (!(xThreshold > TFixp{}))
        return false;
    if (!CDamageMonitor::Attach(pOwner, pParams))
        return false;
    CVarContextScope kScope(pOwner);
    m_xThreshold = xThreshold;
    AbilityFixp(pParams, "reset_time", m_xResetTime);
    int_ kMax;
    if (pParams && pParams->GetVar(AbilityKey("max_applications"), kMax))
        m_iMaxApplications = kMax.m_iValue;
    AbilityId(pParams, "effect", m_sidEffect);
    AbilityFixp(pParams, "scale_step", m_xScaleStep);
    // The child of the parameters named after the effect is kept, so each application is made from
    // the same definition.
    if (!m_sidEffect.IsNull() && pParams)
        m_spEffectTemplate = pParams->GetChild(m_sidEffect, false);
    return true;
}

int CFrenzyController::GetApplicationCount() const
{
    // A stacking effect counts once for each time it was applied.
    int iCount = 0;
    for (const CEffectApplications::TEffectApplication& k : m_kApplications.GetApplications())
        iCount += k.m_iCount;
    return iCount;
}

void CFrenzyController::ApplyTextureVar(const char* pszVar)
{
    CQString strTexture;
    AbilityText(m_spParams.Get(), pszVar, strTexture);
    if (!strTexture.IsEmpty() && m_pOwner)
        IAlienLooks::Get().ApplyTexture(*m_pOwner, strTexture.GetText());
}

// The attacker plays no part: the owner is passed on as the actor, which supplies the clock for
// the reset.
void CFrenzyController::OnDamageTaken(Actor*, TFixp xAmount, TDamageInfo&)
{
    OnDamage(Actor::DynamicCast(m_pOwner), xAmount);
}

// Banks the damage and spends it one threshold at a time. With a threshold of 100 and 30 banked, a
// hit of 250 makes 280: two applications, and 80 stays for the next hit.
void CFrenzyController::OnDamage(Actor* pActor, TFixp xAmount)
{
    m_xLastDamageTime = AbilityNow(pActor ? pActor : m_pOwner);
    m_xAccumulated += xAmount;
    while (!(m_xAccumulated < m_xThreshold)) {
        if (m_iMaxApplications != 0) {
            // Effects that have ended must leave the list before the count is held against the
            // cap, or they would block new ones.
            m_kApplications.Update();
            if (GetApplicationCount() >= m_iMaxApplications) {
                // At the cap the bank is cut to exactly one threshold. Surplus damage is not
                // stored up, but the next hit, however small, makes an application if a place has
                // become free.
                m_xAccumulated = m_xThreshold;
                break;
            }
        }
        m_xAccumulated -= m_xThreshold;
        if (!m_sidEffect.IsNull() && m_pOwner) {
            TEffectTarget kTarget;
            if (CMapObject* pObject = CMapObject::DynamicCast(m_pOwner))
                kTarget.m_hTarget = pObject->GetHandle();
            m_pOwner->GetPos(kTarget.m_kPos);
            if (CEffect* pEffect = CEffect::Create(nullptr, m_sidEffect, m_pOwner, m_spEffectTemplate.Get(), &kTarget))
                m_kApplications.Add(pEffect, m_pOwner);
        }
        // The count was below the cap before this application, so equality means that this one
        // filled it. UpdateLogic puts the normal texture back once the count drops.
        if (m_iMaxApplications != 0 && GetApplicationCount() == m_iMaxApplications)
            ApplyTextureVar("tex_frenzy");
        if (m_xScaleStep > TFixp{} && m_pOwner) {
            IAlienLooks& kLooks = IAlienLooks::Get();
            // A negative base means "not read yet". The scale is read before the first growth and
            // then kept, since a later reading would measure a model that is already enlarged.
            if (m_xBaseScale < TFixp{})
                m_xBaseScale = kLooks.GetScale(*m_pOwner);
            // Worked out from the base and the count, so repeated steps do not add up errors: base
            // 1, step 0.1 and three applications give 1.3.
            const TFixp xTarget = m_xBaseScale + m_xScaleStep * FixpFromInt(GetApplicationCount());
            DebugPrintf("xTargetScale = %f\n", static_cast<double>(FixpToDouble(xTarget)));
            kLooks.AnimateScale(*m_pOwner, xTarget, FixpFromInt(1), kAbilityFltMax);
        }
    }
}

int CFrenzyController::UpdatePhase2(float)
{
    return UpdateLogic(AbilityNow(m_pOwner));
}

int CFrenzyController::UpdateLogic(TFixp xNow)
{
    // Taken before anything can drop out, so that the end of the method can tell whether the cap
    // was left.
    const int iBefore = GetApplicationCount();
    // Either extreme value turns the reset off: no damage since the last reset, or no "reset_time"
    // given. Otherwise a last hit at 50 with a reset time of 8 resets from 58 on.
    if (m_xLastDamageTime != -kAbilityFltMax && m_xResetTime != kAbilityFltMax &&
        !(xNow - m_xLastDamageTime < m_xResetTime)) {
        if (NetLogEnabled())
            LogPrintf("NET", "CFrenzyController::UpdateLogic:Remove, %s, %s, %s\r\n",
                      FixpToText(m_xLastDamageTime).GetText(), FixpToText(m_xResetTime).GetText(),
                      FixpToText(xNow).GetText());
        m_kApplications.Remove(nullptr);
        // Setting the mark again makes the reset run once for each bout of damage and not at every
        // update. The bank is emptied too, so old damage does not count towards the next bout.
        m_xLastDamageTime = -kAbilityFltMax;
        m_xAccumulated = TFixp{};
        if (m_xScaleStep > TFixp{} && m_pOwner)
            IAlienLooks::Get().ReturnScale(*m_pOwner);
    }
    m_kApplications.Update();
    // Without a cap this compares with 0, and a count of 0 cannot fall further, so the texture is
    // left alone.
    if (iBefore == m_iMaxApplications && GetApplicationCount() < iBefore)
        ApplyTextureVar("tex_normal");
    return RESULT_NONE;
}

// --------------------------------------------------------- shifting ray

bool CShiftingRayAction::IsPointInRangeOf(Actor& kCommander, const Vec3& kPoint)
{
    const TFixp xDistance = DistanceToObject3D(kPoint, kCommander);
    const TFixp xMin = GetMinRange();
    const TFixp xMax = GetMaxRange();
    // Both ends count as in range: with limits 5 and 30, distances of 5 and 30 pass and 4.9 does
    // not.
    if (xMin > TFixp{} && xDistance < xMin)
        return false;
    return !(xMax > TFixp{} && xDistance > xMax);
}

bool CShiftingRayAction::IsEnabled()
{
    return RayLocalCommander(GetMap()) != nullptr && CAction::IsEnabled();
}

bool CShiftingRayAction::IsVisible(bool bAll)
{
    if (!CAction::IsVisible(bAll))
        return false;
    // The action shows only while its owner carries a "shifting" variable other than 0; a missing
    // variable hides it.
    int_ kShifting;
    return m_pOwnerActor && m_pOwnerActor->GetVar(AbilityKey("shifting"), kShifting) && kShifting.m_iValue != 0;
}

bool CShiftingRayAction::IsInRange(const Vec3& kPoint)
{
    Actor* pCommander = RayLocalCommander(GetMap());
    return pCommander && IsPointInRangeOf(*pCommander, kPoint);
}

// Makes the range test for the event's commander, as IsInRange makes it for the local player's.
// Execute does not test the range again, so this must come before it.
bool CShiftingRayAction::PreExec(CQVarList* pParams)
{
    Actor* pCommander = RayEventCommander(GetMap(), pParams);
    Vec3 kPoint{};
    return pCommander && RayEventPoint(pParams, kPoint) && IsPointInRangeOf(*pCommander, kPoint);
}

bool CShiftingRayAction::Execute(CQVarList* pParams)
{
    BaseMap* pMap = GetMap();
    Actor* pCommander = RayEventCommander(pMap, pParams);
    Vec3 kPoint{};
    if (!pCommander || !RayEventPoint(pParams, kPoint))
        return false;
    CQVarObject* pDef = GetTemplate();
    // Stays in force when the definition gives no "radius".
    TFixp xRadius = FixpFromInt(2000);
    AbilityFixp(pDef, "radius", xRadius);
    CQSID sidSource, sidReact;
    AbilityId(pDef, "spawn_at_source", sidSource);
    AbilityId(pDef, "react", sidReact);
    CQVarObjectPtr spReact = !sidReact.IsNull() && pDef ? pDef->GetChild(sidReact, false) : CQVarObjectPtr();
    Vec3 kCentre{};
    pCommander->GetCenter(kCentre);
    const float afCentre[3] = {FixpDetail::ToFloat(kCentre.x), FixpDetail::ToFloat(kCentre.y),
                               FixpDetail::ToFloat(kCentre.z)};
    // Gathered first: the moves change the map's object grid.
    std::vector<Actor*> vecUnits;
    CMap::CObjIterator kIterator(pMap, afCentre, FixpDetail::ToFloat(xRadius), &Actor::s_ClassRecord, true);
    while (CMapObject* pObject = kIterator.Next()) {
        Actor* pUnit = Actor::DynamicCast(pObject);
        // A unit without a movement controller stays behind, and so do those of other factions.
        // The commander is not singled out, so it is moved too if the search returns it.
        if (pUnit && pUnit->GetFaction() == pCommander->GetFaction() && pUnit->GetMovementController())
            vecUnits.push_back(pUnit);
    }
    for (Actor* pUnit : vecUnits) {
        // Made before the move, while GetPosition still gives the place that the unit is leaving.
        if (!sidSource.IsNull())
            pMap->SpawnObject(nullptr, pUnit->GetPosition(), sidSource, nullptr, 0);
        TFixp xSize{};
        pUnit->GetSize(xSize);
        Vec3 kPlace{};
        // Searched for each unit with its own size, after the earlier units have moved. If no
        // place is found the unit stays where it is, but its program and reaction still run.
        if (FindFreePlace(*pMap, kPoint, xSize, kPlace, TFixp{}, FixpFromInt(10000), TFixp{}, 0u, nullptr, nullptr))
            pUnit->SetPos(kPlace);
        pUnit->RunProgram(CQSID(), nullptr);
        if (!sidReact.IsNull())
            CreateReact(pUnit, sidReact, TFixp{}, false);
    }
    return true;
}
