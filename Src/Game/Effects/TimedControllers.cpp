/*
 * Runs two tick-driven controllers that compare the tick time with times stamped from the map's
 * logic time. Attach reads the parameters and starts the clock, and UpdatePhase2 decides at each
 * tick whether something is due. The periodic controller moves its clock on by whole intervals and
 * creates the effects named in its parameters. The other checks its creator, its end time and its
 * enemies, and sends each ending through Die, which picks how the owner goes.
 */
#include "Src/Game/Effects/TimedControllers.h"

#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
// Means "no limit": Attach stores it before reading a time, and a later equality test tells that
// the parameter was not given.
const TFixp kLargest = FixpFromBits(0x7F7FFFFFu);

CQSID Key(const char* psz)
{
    return CQSID(psz, true);
}

TFixp LogicTimeOf(CWorldObject* pOwner)
{
    CMapObject* p = CMapObject::DynamicCast(pOwner);
    BaseMap* pMap = p ? p->GetMap() : nullptr;
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// The object named by the owner's "creator" handle; null when unset or gone.
CQObject* NamedCreator(CWorldObject* pOwner, bool& bSet)
{
    int_ kHandle;
    // bSet separates a missing handle from one whose object is gone. Both return null, but only
    // the second counts as the creator's end in CAutoDieController.
    bSet = pOwner && pOwner->GetVar(Key("creator"), kHandle) && kHandle.m_iValue != 0;
    return bSet ? FindObjectByID(static_cast<uint32_t>(kHandle.m_iValue)) : nullptr;
}

// An effect of the template on the owner (its handle and position).
void CreateOnOwner(CMapObject& kOwner, const CQSID& sidTemplate, CQObject* pCreator, CQVarObject* pParams)
{
    TEffectTarget kTarget;
    kTarget.m_hTarget = kOwner.GetHandle();
    kTarget.m_kPos = kOwner.GetPosition();
    DisposeStartedEffect(CEffect::Create(nullptr, sidTemplate, pCreator, pParams, &kTarget));
}
}  // namespace

// -------------------------------------------- CPeriodicEffectsController

CPeriodicEffectsController::CPeriodicEffectsController() : m_fLastTime(FixpFromBits(0xFF7FFFFFu))
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

bool CPeriodicEffectsController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CController::Attach(pOwner, pParams))
        return false;
    CVarContextScope kScope(m_pOwner);
    GetFixp(Key("interval"), m_fInterval);
    // UpdatePhase2 adds the interval to m_fLastTime, so with zero the clock would stand still and
    // every tick would fire.
    if (!(m_fInterval > TFixp{}))
        return false;
    // The first effects come one full interval after attaching, not at once.
    m_fLastTime = LogicTimeOf(m_pOwner);
    return true;
}

int CPeriodicEffectsController::UpdatePhase2(float fTime)
{
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    if (!pOwner || (pOwner->GetStateBits() & CMapObject::STATE_DEAD))
        return RESULT_DETACH_TOO;
    const TFixp xTime = FixpOfFloat(fTime);
    if (m_fLastTime + m_fInterval > xTime)
        return RESULT_NONE;
    // One interval per tick: a backlog is worked off over several ticks.
    m_fLastTime = m_fLastTime + m_fInterval;
    bool bSet = false;
    CQObject* pCreator = NamedCreator(pOwner, bSet);
    // The owner stands in as creator both when no handle is set and when its object is gone.
    if (!pCreator)
        pCreator = pOwner;
    struct TEntry
    {
        CQSID m_sidTemplate;
        CQVarObjectPtr m_spParams;
    };
    // The parameters are walked to the end before any effect is created, so what an effect does to
    // them cannot disturb the iterator.
    std::vector<TEntry> vecEntries;
    static const CQSID s_sidEffect = Key("effect");
    CQVarIterator* pChain = nullptr;
    if (CQVarObject* pParams = GetParams())
        pParams->CreateIterator(pChain);
    while (pChain) {
        // The name may occur several times; each occurrence with a non-empty value gives one
        // effect, in parameter order.
        if (pChain->GetName() == s_sidEffect) {
            const CQVariant* pValue = pChain->GetConstVarPtr();
            const CQString s = pValue ? pValue->ToValueText() : CQString();
            if (!s.IsEmpty())
                vecEntries.push_back({CQSID(s.GetText(), true), pChain->GetVarObject()});
        }
        CQVarIterator::NextVisible(pChain);
    }
    for (const TEntry& e : vecEntries)
        CreateOnOwner(*pOwner, e.m_sidTemplate, pCreator, e.m_spParams.Get());
    return RESULT_BUSY;
}

QCLASS_REGISTER(CPeriodicEffectsController, CWorldObject::CController)

// ---------------------------------------------------- CAutoDieController

CAutoDieController::TGaugeHooks& CAutoDieController::GaugeHooks()
{
    static TGaugeHooks s_kHooks;
    return s_kHooks;
}

CAutoDieController::CAutoDieController() : m_fNoEnemyDespawnTime(kLargest), m_fDuration(kLargest)
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

// The create hook was given this controller by reference, so the gauge has to go before the
// controller does.
CAutoDieController::~CAutoDieController()
{
    RemoveGauge();
}

// Restarts the whole clock from now: at time 100 with a duration of 30, the end is 130 and the
// wait without enemies also counts from 100. m_fDuration must be set before the call.
void CAutoDieController::ReadTimes()
{
    m_fStartTime = LogicTimeOf(m_pOwner);
    m_fDieTime = m_fStartTime + m_fDuration;
    m_fLastEnemyTime = m_fStartTime;
}

bool CAutoDieController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CController::Attach(pOwner, pParams))
        return false;
    CVarContextScope kScope(m_pOwner);
    // Reset first, so that attaching again does not keep limits from earlier parameters.
    m_fDuration = kLargest;
    m_fNoEnemyDespawnTime = kLargest;
    GetFixp(Key("duration"), m_fDuration);
    GetFixp(Key("no_enemy_despawn_time"), m_fNoEnemyDespawnTime);
    m_bDieWithCreator = GetIntDefault(Key("die_with_creator"), 0) != 0;
    m_bWithDamage = GetIntDefault(Key("with_damage"), 0) != 0;
    m_bShowProgress = GetIntDefault(Key("show_progress"), 0) != 0;
    m_sidDeathEffect = CQSID();
    GetSID(Key("death_effect"), m_sidDeathEffect, false);
    ReadTimes();
    if (IsActive() && m_fDuration != kLargest && m_bShowProgress)
        CreateGauge();
    return true;
}

// Switching on starts the full duration again; time that ran before is not credited.
void CAutoDieController::SetActive(bool bOn)
{
    if (bOn) {
        ReadTimes();
        if (m_fDuration != kLargest && m_bShowProgress)
            CreateGauge();
    } else {
        RemoveGauge();
    }
    CController::SetActive(bOn);
}

void CAutoDieController::CreateGauge()
{
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    // An existing gauge is kept, so Attach followed by SetActive(true) does not make a second one.
    if (m_pGauge || !pOwner || !pOwner->GetModel() || !GaugeHooks().m_pfnCreate)
        return;
    m_pGauge = GaugeHooks().m_pfnCreate(*this, pOwner->GetHandle());
}

void CAutoDieController::RemoveGauge()
{
    if (m_pGauge && GaugeHooks().m_pfnRemove)
        GaugeHooks().m_pfnRemove(m_pGauge);
    m_pGauge = nullptr;
}

// Both values count from the start time: started at 100 with a duration of 30, the gauge reads 12
// of 30 at time 112.
bool CAutoDieController::GetVar(CQSID sidName, CQVariant& out)
{
    static const CQSID s_sidCur = Key("cur_progress"), s_sidMax = Key("max_progress");
    if (sidName == s_sidCur)
        return out.SetFixp(LogicTimeOf(m_pOwner) - m_fStartTime);
    if (sidName == s_sidMax)
        return out.SetFixp(m_fDieTime - m_fStartTime);
    return CController::GetVar(sidName, out);
}

int CAutoDieController::UpdatePhase2(float fTime)
{
    const TFixp xTime = FixpOfFloat(fTime);
    // Tested before the times, so a lost creator ends the owner however much time is left. A
    // creator that is not a map object counts only once it is gone.
    if (m_bDieWithCreator) {
        bool bSet = false;
        CQObject* pCreator = NamedCreator(m_pOwner, bSet);
        CMapObject* pCreatorObject = CMapObject::DynamicCast(pCreator);
        if (bSet && (!pCreator || (pCreatorObject && (pCreatorObject->GetStateBits() & CMapObject::STATE_DEAD))))
            return Die();
    }
    // At exactly the end time the owner still lives; the first later tick ends it.
    if (m_fDieTime >= xTime) {
        if (m_fNoEnemyDespawnTime == kLargest)
            return RESULT_NONE;
        Actor* pActor = Actor::DynamicCast(m_pOwner);
        CTargetList* pList = pActor ? pActor->GetTargetList(false) : nullptr;
        if (pList && !pList->GetEnemies().empty()) {
            // Each tick with an enemy restarts the wait. With the last enemy at 40 and a limit of
            // 15, the owner ends at 55. An owner without a target list waits from the start time.
            m_fLastEnemyTime = xTime;
            return RESULT_NONE;
        }
        if (xTime < m_fLastEnemyTime + m_fNoEnemyDespawnTime)
            return RESULT_NONE;
    }
    return Die();
}

// A dead owner, or one that is not an Actor, is ended directly, with no effect, damage or program.
int CAutoDieController::Die()
{
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    if (!pOwner || pOwner->IsDead())
        return RESULT_END_OBJECT;
    if (!m_sidDeathEffect.IsNull())
        CreateOnOwner(*pOwner, m_sidDeathEffect, pOwner, nullptr);
    if (m_bWithDamage) {
        // Five times the current hull, so 200 hull takes 1000 damage. The reference held around
        // TakeDamage keeps the record alive until the call returns.
        TDamageInfo* pDamage = new TDamageInfo(pOwner, FixpFromInt(5) * pOwner->GetCurHull(), CQSID(), nullptr);
        pDamage->AddRef();
        pOwner->TakeDamage(pDamage);
        pDamage->Release();
        return RESULT_DETACH_TOO;
    }
    static const CQSID s_sidKey = Key("prg_despawn");
    // The default stands when "prg_despawn" is not given. An empty text there selects the plain
    // Die below instead of a program.
    CQString strProgram("PrgDespawn");
    GetStr(strProgram, s_sidKey);
    if (strProgram.IsEmpty()) {
        pOwner->Die();
        // Does not ask to detach, so a later update comes back here and, finding the owner dead,
        // ends the object.
        return RESULT_BUSY;
    }
    CQVarObjectPtr spArgs = GetChild(s_sidKey, false);
    pOwner->RunProgram(CQSID(strProgram.GetText(), true), spArgs.Get());
    return RESULT_DETACH_TOO;
}

QCLASS_REGISTER(CAutoDieController, CWorldObject::CController)
