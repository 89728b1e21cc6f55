// The states that cast a spell, upgrade the unit, wait for its action
// sequence and hand it to direct keyboard control.
#include <cstdlib>
#include <cstring>

#include "Src/Common/Animation/CSpellCast.h"
#include "Src/Common/Data/CRes.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/ActionKinds.h"
#include "Src/Game/Actions/ActionSequence.h"
#include "Src/Game/Actions/ActionSequence.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Buildings/WorkSubjects.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"

namespace
{
// Marks a time that never comes. In m_fActionTime it means that no performance is due, while its
// negative means that the performance waits for the end of the cast.
const TFixp kCastMax = FixpFromBits(0x7F7FFFFFu);

IStateSpells* s_pSpells = nullptr;

// The actor's own runner while it has a sequence.
IStateSequence* NoStateSequence(Actor& kActor)
{
    // A sequence without entries counts as none, so CSequenceAS does not wait on an empty one.
    CActionSequence* pSequence = kActor.GetActionSequence();
    return pSequence && !pSequence->GetEntries().empty() ? pSequence : nullptr;
}

TStateSequenceQuery s_pfnSequence = &NoStateSequence;

CQString CastText(TFixp x)
{
    return FixpToText(x);
}

CQString CastText(const CQSID& s)
{
    const CQString strText = s.GetText();
    // The text pointer may be null, and the callers pass the result to a "%s" format, which needs
    // a real string.
    return strText.GetText() ? strText : CQString("");
}

// The caster turns to the point; with bOnlyFar only when the point lies
// more than 100 from its centre in x or in y.
void CastFace(Actor& kCaster, const Vec3& kPoint, bool bOnlyFar)
{
    Vec3 kCentre{};
    kCaster.GetCenter(kCentre);
    const Vec3 kDiff = Vec3Sub(kPoint, kCentre);
    const TFixp xNear = FixpFromInt(100);
    const auto Far = [&](TFixp x) { return x > xNear || x < -xNear; };
    // The height difference is not tested: an offset of (80, 90, 500) leaves the caster as it
    // stands, while (120, 0, 0) turns it.
    if (bOnlyFar && !Far(kDiff.x) && !Far(kDiff.y))
        return;
    kCaster.SetDirection(kDiff, Vec3{});
}

CMovementController* CastMovementOf(Actor* pActor)
{
    return pActor ? static_cast<CMovementController*>(pActor->GetMovementController()) : nullptr;
}
}  // namespace

// A plan starts without an "action" moment, so unless BeginCast fills one in, the spell is
// performed when the cast ends.
TSpellPlan::TSpellPlan() : m_fActionKey(-kCastMax) {}

// Hands back the previous object so that a caller can restore it later. Null is a valid setting:
// CSpellCastAS then drives the cast in its own m_kSpells.
IStateSpells* SetStateSpells(IStateSpells* pSpells)
{
    IStateSpells* pOld = s_pSpells;
    s_pSpells = pSpells;
    return pOld;
}

IStateSpells* GetStateSpells()
{
    return s_pSpells;
}

TStateSequenceQuery SetStateSequenceQuery(TStateSequenceQuery pfnQuery)
{
    TStateSequenceQuery pfnOld = s_pfnSequence;
    // Null puts the default query back, so the pointer is never null and FindStateSequence can
    // call it without a test.
    s_pfnSequence = pfnQuery ? pfnQuery : &NoStateSequence;
    return pfnOld;
}

IStateSequence* FindStateSequence(Actor& kActor)
{
    return s_pfnSequence(kActor);
}

// ------------------------------------------------------------- spell cast

CSpellCastAS::CSpellCastAS() : CActorState("spellcast"), m_fActionTime(kCastMax) {}

// Puts the fields back to their idle values. The count of 0 matters most: PayFirst charges for the
// spell only while m_iPerformances is 0.
void CSpellCastAS::Reset()
{
    m_bBegun = false;
    m_fActionTime = kCastMax;
    m_iPerformances = 0;
    m_kPlan = TSpellPlan();
    m_fCastEnd = g_fixpZero;
    m_kTarget = CTarget();
}

// Begins the cast and sets the times that UpdateLogic works from. A refusal is pushed as a result
// at once instead of yielding, so the script does not wait for a cast that never began.
int CSpellCastAS::Start(CLuaController* pController, const CTarget& kTarget, const CQSID& sidSpell, CQSID sidCast,
                        const CQSID& sidCooldownAction)
{
    if (sidCast.IsNull())
        sidCast = CQSID("cast", true);
    if (ActorDetailTraceOn())
        LogPrintf("NET", "CSpellCastAS::Start (%s, %s): -> (%s, %s, %s)\r\n", CastText(sidSpell).GetText(),
                  CastText(sidCast).GetText(), CastText(kTarget.m_kPoint.x).GetText(), CastText(kTarget.m_kPoint.y).GetText(),
                  CastText(kTarget.m_kPoint.z).GetText());
    CActorState::Start(pController);
    m_sidSpell = sidSpell;
    m_sidCooldownAction = sidCooldownAction;
    Actor* pCaster = GetActor();
    IStateSpells* pSpells = &Spells();
    if (!pCaster)
        return PushResult("INVALID_ACTION");
    TSpellPlan kPlan;
    if (const char* pszRefused = pSpells->BeginCast(*pCaster, sidSpell, sidCast, kTarget, kPlan))
        return PushResult(pszRefused);
    // Neither an object nor a point: nothing to cast at; the state ends at
    // its next step.
    if (kTarget.m_uHandle == 0 && !kTarget.HasPoint())
        return Yield();
    m_kTarget = kTarget;
    m_kPlan = kPlan;
    // Set before the target is checked, so that Cancel still calls EndCast for a cast that began
    // but whose target turned out to be lost.
    m_bBegun = true;
    if (!m_kTarget.IsValid(g_fixpZero, false))
        return PushResult("TARGET_LOST");
    const TFixp xNow = LogicTime();
    const bool bCast = m_kPlan.m_fCastLength > g_fixpZero;
    m_fCastEnd = bCast ? xNow + m_kPlan.m_fCastLength : xNow;
    // Started at time 20 with a length of 3 and an action key of 1, the spell is performed at 21
    // and the cast ends at 23. Without a key it is performed at 23, and with no length at the
    // first update from time 20 on.
    m_fActionTime = !bCast || m_kPlan.m_fActionKey == -kCastMax ? -kCastMax : xNow + m_kPlan.m_fActionKey;
    CastFace(*pCaster, m_kTarget.m_kPoint, true);
    pCaster->StopMoving();
    if (ActorDetailTraceOn())
        LogPrintf("NET", "CSpellCastAS::Started (%s, %d, %s, %d, %d)\r\n", CastText(m_kPlan.m_fCooldown).GetText(),
                  static_cast<int>(bCast), CastText(m_fActionTime).GetText(), m_iPerformances, m_kPlan.m_iRepeat);
    return Yield();
}

// Charges for the spell before its first performance, so a cast broken off earlier costs nothing
// here and repeats are not charged again. False means the state has ended and the caller must
// stop; IsCurrent is asked because paying may itself end it.
bool CSpellCastAS::PayFirst()
{
    if (m_iPerformances != 0)
        return true;
    Actor* pCaster = GetActor();
    if (const char* pszFailed = pCaster ? Spells().PayCast(*pCaster, m_sidSpell, m_sidCooldownAction) : nullptr) {
        Finish(pszFailed);
        return false;
    }
    return IsCurrent();
}

void CSpellCastAS::Perform()
{
    if (ActorDetailTraceOn())
        LogPrintf("NET", "CSpellCastAS, CreateProjectile: %s(%d)\r\n", "Src/Game/ActorCastStates.cpp", __LINE__);
    if (Actor* pCaster = GetActor())
        Spells().PerformCast(*pCaster, m_sidSpell, m_kTarget);
    // m_iRepeat counts the performances after the first: with 2, the spell is performed three
    // times, the count going 0, 1, 2. Each repeat is timed from the moment of the last
    // performance, and after the final one kCastMax says that nothing more is due.
    if (m_iPerformances < m_kPlan.m_iRepeat) {
        ++m_iPerformances;
        m_fActionTime = LogicTime() + m_kPlan.m_fRepeatInterval;
    } else {
        m_fActionTime = kCastMax;
    }
}

// Runs once the last performance is done, so the cooldown counts from there and not from the start
// of the cast.
void CSpellCastAS::FinishPerformances()
{
    Actor* pCaster = GetActor();
    if (!pCaster)
        return;
    Spells().EndPerformances(*pCaster);
    if (m_kPlan.m_fCooldown != g_fixpZero)
        pCaster->StartCooldown(m_sidSpell.GetValue(), m_kPlan.m_fCooldown);
}

// Each update checks the target, turns the caster, performs what is due and then tests for the
// end. The state finishes when the cast is over and no performance is left.
void CSpellCastAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    if (m_kTarget.m_uHandle != 0 && !m_kTarget.IsValid(g_fixpZero, false)) {
        if (ActorStateTraceOn())
            LogPrintf("NET", "CSpellCastAS, UpdateLogic, TARGET_LOST: %s(%d)\r\n", "Src/Game/ActorCastStates.cpp",
                      __LINE__);
        Finish("TARGET_LOST");
        return;
    }
    // A caster that targets itself has no direction to turn to, so it is left out.
    if (m_kTarget.m_uHandle != 0)
        if (Actor* pCaster = GetActor(); pCaster && m_kTarget.m_uHandle != pCaster->CMapObject::GetHandle())
            CastFace(*pCaster, m_kTarget.m_kPoint, false);
    if (!GetStateSpells())
        if (CSpellCast* pCast = m_kSpells.GetCast())
            pCast->Update(xTime);
    // The performance at the cast's "action" moment, and the repeats.
    if (m_fActionTime != -kCastMax && !(m_fActionTime > xTime)) {
        if (!PayFirst())
            return;
        Perform();
        // Reset also leaves kCastMax in m_fActionTime, which would look like a finished series.
        // IsCurrent therefore tells a state that ended during the performance from one that has
        // done its last.
        if (!IsCurrent() || m_fActionTime != kCastMax)
            return;
        FinishPerformances();
    }
    // The spells' own cast animation plays until it stops itself.
    CSpellCast* pOwnCast = GetStateSpells() ? nullptr : m_kSpells.GetCast();
    if (pOwnCast ? pOwnCast->IsPlaying() : xTime < m_fCastEnd)
        return;
    if (m_fActionTime == -kCastMax) {
        // No "action" moment: the performance at the cast's end.
        if (!PayFirst())
            return;
        Perform();
        if (!IsCurrent() || m_fActionTime != kCastMax)
            return;
        // Reached when no repeats follow. If there are some, Perform has set a real time, and the
        // later updates perform them through the block above.
        FinishPerformances();
    } else if (m_fActionTime != kCastMax) {
        // The cast is over but a performance is still due, as when the action key or the repeats
        // lie beyond the cast's length, so the state stays on.
        return;
    }
    if (ActorDetailTraceOn())
        LogPrintf("NET", "CSpellCastAS::Finish (%d) %s, %s(%d)\r\n", static_cast<int>(m_kPlan.m_fCastLength > g_fixpZero),
                  CastText(m_fActionTime).GetText(), "Src/Game/ActorCastStates.cpp", __LINE__);
    Finish(nullptr);
}

void CSpellCastAS::Cancel()
{
    // EndCast needs the spell's id and a cast that has begun, so it comes before Reset, which
    // clears m_bBegun and so keeps a second Cancel from ending the cast twice.
    if (m_bBegun)
        if (Actor* pCaster = GetActor())
            Spells().EndCast(*pCaster, m_sidSpell);
    CActorState::Cancel();
    Reset();
}

// ---------------------------------------------------------------- upgrade

CUpgradeAS::CUpgradeAS() : CActorState("upgrade"), m_fDuration(FixpFromInt(10)) {}

// Checks and pays for the upgrade up front; its changes are applied by UpdateLogic when the time
// is up. A fresh state lasts 10 unless the template has a "duration".
int CUpgradeAS::Start(CLuaController* pController, const CQSID& sidUpgrade)
{
    CActorState::Start(pController);
    fixp kDuration;
    if (CAction::CTemplate* pDef = CAction::FindTemplate(sidUpgrade))
        if (pDef->GetVar(CQSID("duration", true), kDuration))
            m_fDuration = kDuration.m_xValue;
    m_fEndTime = LogicTime() + m_fDuration;
    m_sidUpgrade = sidUpgrade;
    m_bCostPaid = false;
    Actor* pActor = GetActor();
    CAction* pAction = pActor ? pActor->FindAction(sidUpgrade) : nullptr;
    bool bCanGo = CUpgradeAction::DynamicCast(pAction) != nullptr;
    CRes kCost;
    if (bCanGo && pAction->GetCost(kCost)) {
        CBaseFaction* pFaction = pActor->GetFactionObject();
        IActionServices& kServices = IActionServices::Get();
        // A part of the cost that is zero or less is not compared with the stock. With a cost of
        // 300 against a stock of 250 the upgrade is refused and nothing is paid, since both parts
        // are tested before PayCost.
        bCanGo = pFaction && !(kCost.m_iRes > 0 && kCost.m_iRes > kServices.GetStock(*pFaction, 1)) &&
                 !(kCost.m_iPoints > 0 && kCost.m_iPoints > kServices.GetStock(*pFaction, 2));
        if (bCanGo) {
            kServices.PayCost(*pFaction, kCost);
            m_bCostPaid = true;
        }
    }
    if (!bCanGo) {
        // No upgrade action of that id, or it cannot be paid: the program
        // hears "FAIL" at once and goes on; nothing is upgraded.
        Finish(nullptr);
        return PushResult("FAIL");
    }
    // Takes down a display left from an earlier start, whose pointer the next line would
    // overwrite.
    RemoveProgress();
    m_pProgress = IWorkSubjects::Get().CreateProgressDisplay(*pActor, "upgrade", *this);
    return Yield();
}

void CUpgradeAS::RemoveProgress()
{
    if (m_pProgress)
        IWorkSubjects::Get().RemoveProgressDisplay(m_pProgress);
    m_pProgress = nullptr;
}

// Works out the new value of one variable. On 200, "25" gives 225, "-10%" gives 180, and text
// without a number leaves 200. With no current value, "25" gives 25 and "10%" gives 0, as there is
// nothing to take a percentage of.
TFixp CUpgradeAS::ApplyUpgradeText(const char* pszText, const TFixp* pValue)
{
    const size_t uLength = std::strlen(pszText);
    const bool bPercent = uLength > 0 && pszText[uLength - 1] == '%';
    // strtod stops at the first character that is not part of the number, so the percent sign need
    // not be cut off.
    const TFixp xNumber = FixpFromDouble(std::strtod(pszText, nullptr));
    const TFixp xAmount = bPercent ? g_fixpZero : xNumber;
    if (!pValue)
        return xAmount;
    if (xAmount != g_fixpZero)
        return *pValue + xAmount;
    return bPercent ? *pValue + xNumber * *pValue / FixpFromInt(100) : *pValue;
}

void CUpgradeAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    if (xTime < m_fEndTime)
        return;
    Actor* pActor = GetActor();
    CAction::CTemplate* pDef = CAction::FindTemplate(m_sidUpgrade);
    CQVarTree* pChanges = pDef ? CQVarTree::DynamicCast(pDef->GetChild(CQSID("upgrade", true), false).Get()) : nullptr;
    for (int i = 0; pActor && pChanges && i < pChanges->GetItemCount(); ++i) {
        const TVarTreeItem* pItem = pChanges->GetItem(i);
        str kText;
        if (!pItem || pItem->m_sidName.IsNull() || !pChanges->GetVar(pItem->m_sidName, kText) || kText.m_Text.IsEmpty())
            continue;
        fixp kValue;
        const bool bHas = pActor->GetVar(pItem->m_sidName, kValue);
        // A variable the actor lacks is passed as null rather than as zero, and is created from
        // the plain amount.
        pActor->SetFixp(pItem->m_sidName, ApplyUpgradeText(kText.m_Text.GetText(), bHas ? &kValue.m_xValue : nullptr));
    }
    CUpgradeAction* pAction = pActor ? CUpgradeAction::DynamicCast(pActor->FindAction(m_sidUpgrade)) : nullptr;
    if (pAction)
        pAction->OnUpgradeComplete();
    // The upgrade is done, so its price is no longer owed back: with the flag cleared, a Cancel
    // that follows does not refund it.
    m_bCostPaid = false;
    RemoveProgress();
    // Copied before Finish because the state may have let go of its controller by the time the
    // result is set below.
    CLuaController* pController = m_pController;
    Finish("OK");
    if (pAction && pAction->ReplaceBuilding() && pController) {
        if (ActorDetailTraceOn())
            LogPrintf("NET", "CController::KILLSELF: %s(%d)\r\n", __FILE__, __LINE__);
        // The old unit goes once its controllers have run.
        pController->SetUpdateResult(5);
    }
}

void CUpgradeAS::Cancel()
{
    Actor* pActor = GetActor();
    if (m_bCostPaid) {
        // Cleared before the refund, so that cancelling again cannot pay it back twice.
        m_bCostPaid = false;
        CAction* pAction = pActor ? pActor->FindAction(m_sidUpgrade) : nullptr;
        CRes kCost;
        CBaseFaction* pFaction = pActor ? pActor->GetFactionObject() : nullptr;
        if (pAction && pFaction && pAction->GetCost(kCost))
            IActionServices::Get().Refund(*pFaction, kCost);
        if (CUpgradeAction* pUpgrade = CUpgradeAction::DynamicCast(pAction))
            pUpgrade->ClearRunning();
    }
    CActorState::Cancel();
    RemoveProgress();
    // The unit's actions may have changed with the upgrade gone, so a selected unit has its flags
    // and the map's selection refreshed, after the state itself is cancelled.
    if (pActor && pActor->IsSelected()) {
        IActionServices::Get().UpdateSelectedFlags();
        if (CGameMap* pMap = CGameMap::DynamicCast(pActor->GetMap()))
            pMap->OnSelectionChanged(false);
    }
}

bool CUpgradeAS::GetVar(CQSID sidName, CQVariant& out)
{
    // Progress names are answered from the duration and the end time; other names go on to the
    // base state.
    return GetProgressVar(sidName, m_fDuration, m_fEndTime, LogicTime(), out) || CActorState::GetVar(sidName, out);
}

// --------------------------------------------------------------- sequence

int CSequenceAS::StartSequence(CLuaController* pController)
{
    CActorState::Start(pController);
    Actor* pActor = GetActor();
    // Without a sequence there is nothing to wait for, so the call returns 0 and does not yield.
    if (!pActor || !FindStateSequence(*pActor))
        return 0;
    return Yield();
}

// Turns the runner's state into the script's result. State 2 keeps waiting, and a unit that is
// dead or silent fails whatever the runner says.
void CSequenceAS::UpdateLogic(TFixp)
{
    Actor* pActor = GetActor();
    IStateSequence* pSequence = pActor ? FindStateSequence(*pActor) : nullptr;
    if (!pSequence || (pActor->GetStateWord() & (CMapObject::STATE_DEAD | CMapObject::STATE_SILENT))) {
        Finish("FAIL");
        return;
    }
    switch (pSequence->GetSequenceState()) {
    case 2:
        return;
    case 3: {
        char szIndex[16];
        // The index is reported counting from one: a stop at index 0 gives "1".
        std::snprintf(szIndex, sizeof(szIndex), "%d", pSequence->GetSequenceIndex() + 1);
        Finish(szIndex);
        return;
    }
    case 4:
        Finish("FINISHED");
        return;
    default:
        Finish("FAIL");
        return;
    }
}

// ----------------------------------------------------------- direct control

int CWSADAS::StartDirect(CLuaController* pController)
{
    CActorState::Start(pController);
    CMovementController* c = CastMovementOf(GetActor());
    CMovementBehavior* pBehavior = c ? c->GetBehavior(MOVEBEHAVIOR_DIRECT_CONTROL, true) : nullptr;
    if (!pBehavior)
        return PushResult("IMMOVABLE");
    c->SetActive(true);
    // The link is set before the behavior is switched on, so it is already in place when the
    // behavior starts to run.
    static_cast<CDirectControlBehavior*>(pBehavior)->m_pLink = this;
    pBehavior->SetActive(true);
    return Yield();
}

void CWSADAS::UpdateLogic(TFixp)
{
    // Nothing else ends the state from here: as long as the actor has a movement controller,
    // direct control lasts until it is cancelled.
    if (!CastMovementOf(GetActor()))
        Finish("IMMOVABLE");
}

void CWSADAS::Cancel()
{
    CActorState::Cancel();
    // The behavior belongs to the movement controller and can outlast this state, so its pointer
    // back to the state must be cleared.
    if (CMovementController* c = CastMovementOf(GetActor()))
        if (CMovementBehavior* pBehavior = c->GetBehavior(MOVEBEHAVIOR_DIRECT_CONTROL, false))
            static_cast<CDirectControlBehavior*>(pBehavior)->m_pLink = nullptr;
}

QCLASS_REGISTER(CSpellCastAS, CActorState)
QCLASS_REGISTER(CUpgradeAS, CActorState)
QCLASS_REGISTER(CSequenceAS, CActorState)
QCLASS_REGISTER(CWSADAS, CActorState)
