// Program interruptions (dstate) and the unit's CStatesController that
// saves, switches and restores its programs.
#include "Src/Game/Effects/StatesController.h"

#include "Src/Game/Actors/Abilities.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Buildings/WorkSubjects.h"
#include "Src/Game/Effects/EffectKeys.h"
#include "library/foundation/CQVarTree.h"

namespace StatesLocal
{
CQSID Key(const char* psz)
{
    return CQSID(psz, true);
}

// A missing variable reads as false.
bool BoolVar(CQVarObject* pVars, const char* pszKey)
{
    bool b = false;
    EffectKeys::ReadBool(pVars, pszKey, b);
    return b;
}
}  // namespace StatesLocal

// ------------------------------------------------------------------ dstate

bool dstate::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    // The refusals come before the base Init, so a refused interruption has set up nothing. They
    // apply just when the target resolves to an object: buildings, dead actors and actors with a
    // nonzero "uninterruptible" are turned down.
    CQVarObject* pDefinition = pTemplate ? pTemplate->GetDefinition() : nullptr;
    if (CMapObject* pObject = pTarget ? ResolveHandle(pTarget->m_hTarget) : nullptr) {
        if (IWorkSubjects::Get().FindBuilding(*pObject))
            return false;
        if (Actor* pActor = Actor::DynamicCast(pObject)) {
            if (pActor->IsDead() || pActor->GetIntDefault(StatesLocal::Key("uninterruptible"), 0) != 0)
                return false;
            bool bSpareBosses = false;
            // The caller's parameters are read second and so override the definition.
            EffectKeys::ReadBool(pDefinition, "dont_interrupt_bosses", bSpareBosses);
            EffectKeys::ReadBool(pParams, "dont_interrupt_bosses", bSpareBosses);
            if (bSpareBosses) {
                CAbilityController* pAbilities = FindAbilityController(pActor);
                // A boss is spared just while busy, either performing an ability or flagged
                // "force_in_ability"; an idle boss can be interrupted.
                const bool bBusy = (pAbilities && pAbilities->IsPerforming()) ||
                                   StatesLocal::BoolVar(pActor, "force_in_ability");
                if (bBusy && StatesLocal::BoolVar(pActor, "boss"))
                    return false;
            }
        }
    }
    if (!CBuffEffect::Init(pTemplate, pCreator, pParams, pTarget))
        return false;
    EffectKeys::ReadText(pDefinition, "program", m_sProgram);
    EffectKeys::ReadText(pParams, "program", m_sProgram);
    ReadFixp("priority", m_fPriority);
    // The arguments come whole from the parameters or, if absent there, from the definition; the
    // two are not merged.
    CQVarObjectPtr spArgs = EffectKeys::Child(pParams, "program");
    if (!spArgs)
        spArgs = EffectKeys::Child(pDefinition, "program");
    // The arguments are the interruption's own copy: "h2" is never written
    // into the database's definition or a caller's parameters.
    if (spArgs) {
        CQVarTree* pCopy = new CQVarTree;
        m_spProgramArgs = CQVarObjectPtr(pCopy);
        pCopy->MergeFrom(*spArgs);
    }
    if (Actor* pActor = Actor::DynamicCast(pCreator)) {
        // A program without arguments still needs a tree to carry the creator's handle in "h2".
        if (!m_spProgramArgs)
            m_spProgramArgs = CQVarObjectPtr(new CQVarTree);
        m_spProgramArgs->SetInt(StatesLocal::Key("h2"), static_cast<int>(pActor->GetHandle()));
    }
    return true;
}

bool dstate::Start()
{
    // The result is unused; the call makes sure the target has a controller, whose next update
    // picks among the interruptions.
    if (Actor* pTarget = Actor::DynamicCast(ResolveHandle(m_hBuffTarget)))
        pTarget->GetStatesController();
    return CBuffEffect::Start();
}

void dstate::Destroy()
{
    // The controller holds a plain pointer, which would dangle once this effect is gone. Clearing
    // it also lets the next update start the best remaining program.
    if (Actor* pTarget = Actor::DynamicCast(ResolveHandle(m_hBuffTarget)))
        if (CStatesController* pController = pTarget->FindStatesController())
            if (pController->m_pCurrent == this)
                pController->m_pCurrent = nullptr;
    CBuffEffect::Destroy();
}

QCLASS_REGISTER(dstate, CBuffEffect)

// ------------------------------------------------------- CStatesController

CStatesController::CStatesController()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

CStatesController::~CStatesController()
{
    ReleasePrgSave(m_kPrgSave);
}

// Attaching saves the actor's running program and detaching restores it, so an interruption lasts
// as long as the controller is attached.
void CStatesController::SetOwner(CWorldObject* pOwner)
{
    // Setting the same owner again must not save, or the interrupting program would replace the
    // one saved.
    if (pOwner == m_pOwner)
        return;
    if (pOwner) {
        CController::SetOwner(pOwner);
        if (Actor* pActor = Actor::DynamicCast(pOwner))
            if (CLuaController* pLua = pActor->GetLuaController(false))
                SavePrgState(pLua, m_kPrgSave);
        return;
    }
    if (Actor* pOld = Actor::DynamicCast(m_pOwner)) {
        // An actor that is being ended (its handle already dropped) runs
        // nothing again.
        CLuaController* pLua = pOld->GetHandle() != 0 ? pOld->GetLuaController(false) : nullptr;
        if (pLua) {
            // A boss with "force_in_ability" set doesn't get its saved program back.
            const bool bForced =
                StatesLocal::BoolVar(pOld, "force_in_ability") && StatesLocal::BoolVar(pOld, "boss");
            if (!bForced)
                RestorePrgState(pLua, m_kPrgSave);
        }
        pOld->ForgetStatesController(this);
    }
    m_pCurrent = nullptr;
    // The base call comes last because the steps above still need m_pOwner.
    CController::SetOwner(nullptr);
}

// Picks the dstate with the highest priority among the owner's effects. Once none is left, or the
// owner is dead or has no effects controller, it returns the detach result; the saved program
// comes back through SetOwner.
int CStatesController::UpdatePhase2(float)
{
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    if (!pOwner || pOwner->IsDead())
        return RESULT_DETACH_TOO;
    CEffectsController* pEffects = FindEffectsController(pOwner);
    if (!pEffects)
        return RESULT_DETACH_TOO;
    std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
    pEffects->Collect(lst);
    dstate* pBest = nullptr;
    // The comparison is strict, so on a tie the earlier effect wins: of priorities 1, 3 and 3 the
    // second is chosen.
    for (CEffect* pEffect : lst)
        if (dstate* p = dstate::DynamicCast(pEffect))
            if (!pBest || p->m_fPriority > pBest->m_fPriority)
                pBest = p;
    if (!pBest)
        return RESULT_DETACH_TOO;
    // The program is started on a change alone; otherwise it would begin anew on each tick.
    if (pBest != m_pCurrent)
        SetCurrent(pBest);
    return RESULT_BUSY;
}

void CStatesController::SetCurrent(dstate* pInterruption)
{
    m_pCurrent = pInterruption;
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    if (pOwner && pInterruption)
        pOwner->RunProgram(CQSID(pInterruption->m_sProgram.GetText(), true), pInterruption->m_spProgramArgs.Get());
}

QCLASS_REGISTER(CStatesController, CWorldObject::CController)
