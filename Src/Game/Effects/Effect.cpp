/*
 * Turns database entries into effect templates, makes effects from them and steps the effects a
 * world object holds. At load a data visitor registers the templates; CEffect::Create looks one
 * up, runs the class factory and then Init and Start. AttachTo puts an effect into the object's
 * controller, whose three phase updates share RunPass and StepPass and act on the code each effect
 * returns. Removal during a pass depends on the shared pass iterator, the pass depth and the
 * deferred clear flag, so entries must leave the list through EraseAt. Saving writes the list in
 * order, and LoadEffects rebuilds it from the numbered form.
 */
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/EffectHelpers.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"

namespace
{
using EffectHelpers::CurrentMap;

// Registers an entry only if it sits in the root tree, has a name, is of an effect class and is
// not known yet. The last test lets the visitor and RegisterEffectTemplates both meet the same
// entry without a second template.
void AddTemplate(CData& kData, TVarTreeItem* pItem)
{
    if (!pItem || pItem->m_pOwnerTree != kData.GetRoot() || pItem->m_sidName.IsNull())
        return;
    const TClassRecord* pClass = FindClassById(pItem->m_sidType);
    if (!pClass || !IsClassDerivedFrom(pClass, &CEffect::s_ClassRecord))
        return;
    if (kData.FindEffectTemplate(pItem->m_sidName))
        return;
    // An entry without a subtree gets an empty one, so the template's definition has a tree to
    // point at.
    if (!pItem->m_pSubtree)
        pItem->SetSubtree(new CQVarTree);
    CEffectTemplate* pTemplate = new CEffectTemplate;
    pTemplate->m_sidId = pItem->m_sidName;
    pTemplate->m_pDefinition = pItem->m_pSubtree;
    pTemplate->m_pClass = pClass;
    kData.RegisterEffectTemplate(pTemplate);
}

// Every root entry of an effect class becomes a template after the load's
// references are resolved.
class CEffectTemplateVisitor : public CQVarTreeVisitor
{
public:
    bool Visit(TVarTreeItem* pItem, void* pArgument) override
    {
        // Without an argument there is no database to register into, and the entry is passed over.
        if (pArgument)
            AddTemplate(*static_cast<CData*>(pArgument), pItem);
        return true;
    }
};

CEffectTemplateVisitor s_TemplateVisitor;

struct CTemplateVisitorRegistration
{
    // Runs during static initialisation; the visitor is defined above in the same file, so it is
    // already constructed when its address is handed over.
    CTemplateVisitorRegistration() { RegisterDataVisitor(2, &s_TemplateVisitor); }
} s_TemplateVisitorRegistration;

// Bound for the count read by LoadEffects: 4096 is accepted, 4097 is refused before any effect is
// made.
constexpr int MAX_LOADED_EFFECTS = 4096;

CQSID EffectSaveKey(const char* pszName)
{
    return CQSID(pszName, true);
}

const CQSID& TargetDiedId()
{
    // Built on the first call, so it does not depend on the order of static initialisation, and
    // reused for every later event.
    static const CQSID s_sid("target_died", true);
    return s_sid;
}
}  // namespace

CEffectTemplate* FindEffectTemplateById(const CQSID& sidId)
{
    if (!g_Data || sidId.IsNull())
        return nullptr;
    // The cast relies on effect templates being registered as CEffectTemplate objects, as
    // AddTemplate does.
    return static_cast<CEffectTemplate*>(g_Data->FindEffectTemplate(sidId));
}

void RegisterEffectTemplates(CData& kData)
{
    CQVarTree* pRoot = kData.GetRoot();
    if (!pRoot)
        return;
    for (int i = 0; i < pRoot->GetItemCount(); ++i)
        AddTemplate(kData, pRoot->GetItem(i));
}

// ------------------------------------------------------------------ CEffect

CEffect::~CEffect()
{
    // Covers an effect deleted without Destroy; after Destroy the id is already 0 and this does
    // nothing.
    UnregisterFromMap();
}

CEffect* CEffect::Create(const TClassRecord* pFactory, const CQSID& sidTemplate, CQObject* pCreator,
                         CQVarObject* pParams, TEffectTarget* pTarget)
{
    CEffectTemplate* pTemplate = FindEffectTemplateById(sidTemplate);
    if (!pTemplate)
        return nullptr;
    // A given factory class wins over the template's own class; the template still supplies the
    // definition.
    const TClassRecord* pClass = pFactory ? pFactory : pTemplate->m_pClass;
    if (!pClass || !pClass->m_pfnFactory)
        return nullptr;
    CQObject* pMade = pClass->m_pfnFactory();
    CEffect* pEffect = ToEffect(pMade);
    if (!pEffect)
    {
        // The factory made an object that is no effect, so it has no holder and is deleted here.
        delete pMade;
        return nullptr;
    }
    // Start runs only after Init has accepted. Up to the return nobody else has been given the
    // pointer by this function, so a refusal ends with the effect deleting itself.
    if (pEffect->Init(pTemplate, pCreator, pParams, pTarget) && pEffect->Start())
        return pEffect;
    pEffect->DestroyAndDelete();
    return nullptr;
}

CEffect* CEffect::ToEffect(CQObject* pObject)
{
    return pObject ? CEffect::DynamicCast(pObject) : nullptr;
}

bool CEffect::Init(CEffectTemplate* pTemplate, CQObject*, CQVarObject*, TEffectTarget*)
{
    m_pTemplate = pTemplate;
    return true;
}

void CEffect::Destroy()
{
    UnregisterFromMap();
    m_uFlags |= FLAG_KILLED;
}

void CEffect::DestroyAndDelete()
{
    // Destroy is virtual and must run before the delete, while the derived part still exists. The
    // caller must not touch the pointer afterwards.
    Destroy();
    delete this;
}

void CEffect::UnregisterFromMap()
{
    // Uses the map that took the registration, not the current map, which may be another one by
    // now. The id is cleared after the call, so GetMapId still answers with it while the map
    // unregisters the effect.
    if (m_iMapId != 0 && m_pRegisteredMap)
        m_pRegisteredMap->UnregisterMapId(this);
    m_iMapId = 0;
    m_pRegisteredMap = nullptr;
}

uint32_t CEffect::GetMapIdFlags() const
{
    return (m_uFlags & FLAG_MAP_UPDATED) ? uint32_t(MAPID_TICKED_EFFECT) : 0u;
}

int32_t CEffect::EnsureMapId()
{
    if (m_iMapId != 0)
        return m_iMapId;
    BaseMap* pMap = CurrentMap();
    if (!pMap)
        return 0;
    // The id is set before registering because RegisterMapId receives only the effect itself. If
    // the map refuses, the id returns to 0, so IsRegistered stays false and a later call tries
    // again.
    m_iMapId = pMap->NextMapId();
    if (!pMap->RegisterMapId(this))
    {
        m_iMapId = 0;
        return 0;
    }
    m_pRegisteredMap = pMap;
    return m_iMapId;
}

void CEffect::Save(CQVarObject& kVars, bool bWithClass)
{
    kVars.SetSID(EffectSaveKey("sid"), GetTemplateId());
    // LoadEffects needs this class name to pick the factory and refuses an entry without it.
    if (bWithClass)
        kVars.SetVar(EffectSaveKey("type"), str(CQString(GetClass()->m_pszName)));
    SaveVars(kVars);
}

bool CEffect::SaveVars(CQVarObject& kTarget)
{
    kTarget.SetInt(EffectSaveKey("index"), m_iMapId);
    kTarget.SetSID(EffectSaveKey("template"), GetTemplateId());
    return CQVarObject::SaveVars(kTarget);
}

bool CEffect::LoadVars(CQVarObject& kSource)
{
    CQSID sidTemplate;
    if (!kSource.GetSID(EffectSaveKey("template"), sidTemplate, true) &&
        !kSource.GetSID(EffectSaveKey("template"), sidTemplate, false))
        return false;
    // The template is resolved before anything is changed, so an unknown name leaves the effect as
    // it was.
    CEffectTemplate* pTemplate = FindEffectTemplateById(sidTemplate);
    if (!pTemplate)
        return false;
    int iIndex = 0;
    kSource.GetInt(EffectSaveKey("index"), iIndex);
    if (!CQVarObject::LoadVars(kSource))
        return false;
    m_pTemplate = pTemplate;
    // A saved id is taken only when the map has it free.
    UnregisterFromMap();
    // The effect has no id at this point. A saved index of 0, or one already in use, leaves it
    // that way, and EnsureMapId can give it a new id later.
    BaseMap* pMap = CurrentMap();
    if (iIndex > 0 && pMap && !pMap->FindMapId(iIndex)) {
        m_iMapId = iIndex;
        if (pMap->RegisterMapId(this))
            m_pRegisteredMap = pMap;
        else
            m_iMapId = 0;
    }
    return true;
}

void CEffect::Dump(CQString& out)
{
    const CQSID sidTemplate = GetTemplateId();
    out.Format("CEffect: %s, %s\r\n", sidTemplate.IsNull() ? "" : sidTemplate.GetTextPointer(),
               GetClass()->m_pszName);
    if (NetLogEnabled())
        LogPrintf("DEBUG", "%s", out.GetText());
}

uint32_t CEffect::AttachTo(CWorldObject* pObject)
{
    if (!pObject)
        return 0;
    CEffectsController* pController = static_cast<CEffectsController*>(
        pObject->GetController(&CEffectsController::s_ClassRecord, true));
    if (!pController)
        return 0;
    // Remembers only the latest position, so a caller that attaches the effect to several objects
    // must keep each returned value for DetachFrom.
    m_uListPos = pController->AddEffect(this);
    return m_uListPos;
}

bool CEffect::DetachFrom(CWorldObject* pObject, uint32_t uListPos)
{
    CEffectsController* pController = FindEffectsController(pObject);
    if (!pController)
        return false;
    // The remembered position is dropped only when it is the one being detached; another one stays
    // valid.
    if (uListPos == m_uListPos)
        m_uListPos = 0;
    return pController->RemoveAt(uListPos);
}

bool CEffect::RemoveFrom(CWorldObject* pObject)
{
    CEffectsController* pController = FindEffectsController(pObject);
    return pController && pController->RemoveEffect(this);
}

QCLASS_REGISTER_ABSTRACT(CEffect, CQVarObject)

// -------------------------------------------------------- CEffectsController

CEffectsController::CEffectsController() : m_itPass(m_lstEffects.end())
{
    // Starts active and enrolled in all three phases; EraseAt switches it inactive when the list
    // empties and AddEffect switches it on again.
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE1 | CONTROLLER_PHASE2 | CONTROLLER_PHASE3;
    m_sidId = EffectSaveKey("effects");
}

CEffectsController::~CEffectsController()
{
    DeleteAll();
}

void CEffectsController::SetOwner(CWorldObject* pOwner)
{
    // Leaving during a pass (an effect's update ended the owner): the pass
    // stops and the effects go once it has returned.
    if (!pOwner && m_pOwner)
    {
        // Inside a pass an effect's update is still on the call stack, so deleting the list now
        // would free the object that is running. RunPass does the deletion once the depth is back
        // to 0.
        if (m_iPassDepth > 0)
            m_bDeferredClear = true;
        else
            DeleteAll();
    }
    CController::SetOwner(pOwner);
}

void CEffectsController::DeleteAll()
{
    // An effect's Destroy may lead back here; the outer call already empties the list, so the
    // inner one returns.
    if (m_bClearing)
        return;
    m_bClearing = true;
    // Takes the front afresh each round instead of holding an iterator, because Destroy may itself
    // remove entries. All entries of the effect go before the delete, so a second entry cannot
    // keep a dangling pointer.
    while (!m_lstEffects.empty())
    {
        CEffect* pEffect = m_lstEffects.front().m_pEffect;
        if (NetLogEnabled())
            LogPrintf("DEBUG", "~CEffectsController:DestroyEffect::CEffect::Destroy\r\n");
        pEffect->Destroy();
        EraseAll(pEffect);
        delete pEffect;
    }
    m_bClearing = false;
}

void CEffectsController::EraseAt(TList::iterator it)
{
    // Erasing invalidates the iterator to that entry, so a pass about to visit it is moved to the
    // following one first. Outside a pass the member is the end position and matches no entry.
    if (m_itPass == it)
        ++m_itPass;
    m_lstEffects.erase(it);
    // DeleteAll skips this step, so the owner is not told of an inactive controller while the list
    // is being torn down.
    if (m_lstEffects.empty() && !m_bClearing)
        SetActive(false);
}

void CEffectsController::EraseAll(const CEffect* pEffect)
{
    for (auto it = m_lstEffects.begin(); it != m_lstEffects.end();)
    {
        // The successor is fetched before erasing; a list erase leaves iterators to other entries
        // valid. The scan runs to the end because AddEffect lets one effect be listed more than
        // once.
        auto itNext = std::next(it);
        if (it->m_pEffect == pEffect)
            EraseAt(it);
        it = itNext;
    }
}

uint32_t CEffectsController::AddEffect(CEffect* pEffect)
{
    if (!pEffect)
        return 0;
    const CQSID sidTemplate = pEffect->GetTemplateId();
    if (NetLogEnabled() && !sidTemplate.IsNull())
        LogPrintf("DEBUG", "AddEffect: %s, AlreadyAdded: %d\r\n", sidTemplate.GetTextPointer(),
                  Contains(pEffect) ? 1 : 0);
    // Position ids skip 0 when they wrap.
    uint32_t uPos = m_uNextPos++;
    if (uPos == 0)
        uPos = m_uNextPos++;
    const uint32_t hTarget = pEffect->GetTargetHandle();
    auto itAfter = m_lstEffects.end();
    bool bSameTarget = false;
    for (auto it = m_lstEffects.begin(); it != m_lstEffects.end(); ++it)
    {
        if (it->m_pEffect->GetTemplateId() != sidTemplate)
            continue;
        const bool bEqual = it->m_pEffect->GetTargetHandle() == hTarget;
        // Finds the entry to insert behind. Until an entry with the same target is seen, each one
        // of the template moves the mark; afterwards only equal targets do. With A on 1, A on 2, B
        // on 1 in the list, a new A on 1 goes directly behind the first entry, a new A on 3 behind
        // the second, and a new C at the end.
        if (bEqual || !bSameTarget)
            itAfter = it;
        bSameTarget = bSameTarget || bEqual;
    }
    if (itAfter == m_lstEffects.end())
        m_lstEffects.push_back({pEffect, uPos});
    else
        m_lstEffects.insert(std::next(itAfter), {pEffect, uPos});
    SetActive(true);
    return uPos;
}

bool CEffectsController::RemoveEffect(CEffect* pEffect)
{
    if (!pEffect)
        return false;
    const CQSID sidTemplate = pEffect->GetTemplateId();
    if (NetLogEnabled() && !sidTemplate.IsNull())
        LogPrintf("DEBUG", "RemoveEffect: %s\r\n", sidTemplate.GetTextPointer());
    CQString strDump;
    pEffect->Dump(strDump);
    for (auto it = m_lstEffects.begin(); it != m_lstEffects.end(); ++it)
        if (it->m_pEffect == pEffect)
        {
            EraseAt(it);
            return true;
        }
    return false;
}

bool CEffectsController::RemoveAt(uint32_t uPos)
{
    // Position 0 is what AttachTo returns for no entry, so it can be passed on without finding
    // anything.
    if (uPos == 0)
        return false;
    for (auto it = m_lstEffects.begin(); it != m_lstEffects.end(); ++it)
        if (it->m_uPos == uPos)
        {
            EraseAt(it);
            return true;
        }
    return false;
}

bool CEffectsController::Contains(const CEffect* pEffect) const
{
    for (const TEntry& kEntry : m_lstEffects)
        if (kEntry.m_pEffect == pEffect && pEffect)
            return true;
    return false;
}

void CEffectsController::DestroyEffect(CEffect* pEffect)
{
    // Only compares pointers, so an effect this controller does not list is neither touched nor
    // deleted.
    if (!Contains(pEffect))
        return;
    pEffect->Destroy();
    EraseAll(pEffect);
    delete pEffect;
}

void CEffectsController::OnTargetDied()
{
    // Moved on before each call, so an effect may leave meanwhile.
    ++m_iPassDepth;
    // The raised depth makes SetOwner postpone its deletion if an effect's answer takes the
    // controller from its owner, so the list is not freed under this loop.
    for (auto it = m_lstEffects.begin(); it != m_lstEffects.end();)
    {
        CEffect* pEffect = it->m_pEffect;
        ++it;
        // Goes to effects without FLAG_ACTIVE too, unlike the update passes.
        pEffect->OnEvent(TargetDiedId());
    }
    --m_iPassDepth;
}

CEffect* CEffectsController::FindEffectByMapId(int32_t iId) const
{
    // Unregistered effects all have id 0, so a search for 0 gives the first of them.
    for (const TEntry& kEntry : m_lstEffects)
        if (kEntry.m_pEffect->GetMapId() == iId)
            return kEntry.m_pEffect;
    return nullptr;
}

CEffect* CEffectsController::FindEffectByTemplate(const CQSID& sidTemplate) const
{
    for (const TEntry& kEntry : m_lstEffects)
        if (kEntry.m_pEffect->GetTemplateId() == sidTemplate)
            return kEntry.m_pEffect;
    return nullptr;
}

int CEffectsController::CountEffectsByTemplate(const CQSID& sidTemplate) const
{
    int n = 0;
    for (const TEntry& kEntry : m_lstEffects)
        n += kEntry.m_pEffect->GetTemplateId() == sidTemplate ? 1 : 0;
    return n;
}

void CEffectsController::Collect(std::list<CEffect*, CQSTLAllocator<CEffect*>>& out) const
{
    for (const TEntry& kEntry : m_lstEffects)
        out.push_back(kEntry.m_pEffect);
}

// Calls one pass on each active effect and acts on its code. The result is 1 if an effect reached
// so far asked to be kept, else 0, unless a code ends the pass with a report: effects answering 0,
// 1 and 3 give 1, and the third is unlinked.
int CEffectsController::StepPass(int iPass, TFixp xTime)
{
    static const char* const s_apszKill[] = {"CEffectsController:PreUpdate:KILLME::CEffect::Destroy\r\n",
                                             "CEffectsController:UpdateLogic:KILLME::CEffect::Destroy\r\n",
                                             "CEffectsController:PostUpdate:KILLME::CEffect::Destroy\r\n"};
    auto ownerDead = [this] { return m_pOwner && (m_pOwner->GetStateWord() & CMapObject::STATE_DEAD) != 0; };
    bool bResult = false;
    m_itPass = m_lstEffects.begin();
    while (m_itPass != m_lstEffects.end())
    {
        CEffect* pEffect = m_itPass->m_pEffect;
        // Pointer and position are copied and the iterator moved on before the call, because the
        // effect may remove its own entry during its update.
        const uint32_t uPos = m_itPass->m_uPos;
        ++m_itPass;
        if (!(pEffect->GetFlags() & CEffect::FLAG_ACTIVE))
            continue;
        int iCode = 0;
        switch (iPass)
        {
        case 1: iCode = pEffect->PreUpdate(xTime, this); break;
        case 2: iCode = pEffect->UpdateLogic(xTime, this); break;
        default: iCode = pEffect->PostUpdate(xTime, this); break;
        }
        // An effect may have killed the owner in its logic step. The pass then reports 4 at once,
        // and a returned code below 6 is not carried out; code 6 goes on to be reported as itself.
        if (iPass == 2 && iCode < 6 && ownerDead())
            return CEffect::UPDATE_DESTROY;
        switch (iCode)
        {
        case CEffect::UPDATE_KEEP: bResult = true; break;
        case CEffect::UPDATE_END_PASS: return bResult ? 1 : 0;
        // Removal by position takes out this entry alone, even if the same effect is listed twice.
        // The effect is not deleted, so its holder must still do that.
        case CEffect::UPDATE_UNLINK: RemoveAt(uPos); break;
        case CEffect::UPDATE_DESTROY:
            if (NetLogEnabled())
                LogPrintf("DEBUG", "%s", s_apszKill[iPass - 1]);
            pEffect->Destroy();
            // A kind that did not leave the list in its Destroy leaves here.
            EraseAll(pEffect);
            delete pEffect;
            break;
        // Code 5 leaves the effect alone and reports 4 to the controller's caller, whereas code 4
        // destroys the effect and lets the pass continue.
        case CEffect::UPDATE_END_REPORT_4: return CEffect::UPDATE_DESTROY;
        case CEffect::UPDATE_END_REPORT_6: return CEffect::UPDATE_END_REPORT_6;
        default: break;
        }
        // The owner was lost during this update, so the remaining effects are not stepped; RunPass
        // deletes them.
        if (m_bDeferredClear)
            break;
    }
    return bResult ? 1 : 0;
}

int CEffectsController::RunPass(int iPass)
{
    // Only the logic phase refuses a dead owner; phases 1 and 3 still step the effects.
    if (iPass == 2 && m_pOwner && (m_pOwner->GetStateWord() & CMapObject::STATE_DEAD))
        return CEffect::UPDATE_DESTROY;
    BaseMap* pMap = CurrentMap();
    const TFixp xTime = pMap ? pMap->GetLogicTime() : TFixp{};
    ++m_iPassDepth;
    const int iResult = StepPass(iPass, xTime);
    --m_iPassDepth;
    // StepPass can return from the middle of the list, so the iterator is reset here for all its
    // exits, before DeleteAll erases anything.
    m_itPass = m_lstEffects.end();
    // With nested calls only the outermost one clears, when no effect's update is left on the
    // stack.
    if (m_bDeferredClear && m_iPassDepth == 0)
    {
        m_bDeferredClear = false;
        DeleteAll();
    }
    return iResult;
}

int CEffectsController::UpdatePhase1(float)
{
    // The frame time is ignored; effects get the map's logic time, or zero time without a map.
    return RunPass(1);
}

int CEffectsController::UpdatePhase2(float)
{
    return RunPass(2);
}

int CEffectsController::UpdatePhase3(float)
{
    return RunPass(3);
}

void CEffectsController::PostUpdate(float fTime)
{
    for (auto it = m_lstEffects.begin(); it != m_lstEffects.end();)
    {
        CEffect* pEffect = it->m_pEffect;
        // This iterator is local, so EraseAt does not move it on. FrameUpdate may take out its own
        // entry but must leave the next one in the list.
        ++it;
        if (pEffect->GetFlags() & CEffect::FLAG_ACTIVE)
            pEffect->FrameUpdate(fTime, this);
    }
}

void CEffectsController::Save(CQVarObject& kTarget, bool bNumbered)
{
    CController::Save(kTarget, bNumbered);
    CQVarObjectPtr spEffects = kTarget.GetChild(EffectSaveKey("effects"), true);
    if (!spEffects)
        return;
    spEffects->SetInt(EffectSaveKey("effects"), GetCount());
    int n = 0;
    for (const TEntry& kEntry : m_lstEffects)
    {
        ++n;
        // Numbered entries keep list order and one store per effect. By template id, two effects
        // of the same template address the same store.
        const CQSID sidStore = bNumbered ? CQSID::FromNumber(n) : kEntry.m_pEffect->GetTemplateId();
        // The numbered flag also asks for the class name, so only the numbered form can be read
        // back by LoadEffects.
        if (CQVarObjectPtr spEntry = spEffects->GetChild(sidStore, true))
            kEntry.m_pEffect->Save(*spEntry, bNumbered);
    }
}

bool CEffectsController::LoadEffects(CQVarObject& kSource)
{
    CQVarObjectPtr spEffects = kSource.GetChild(EffectSaveKey("effects"), false);
    // An object saved without effects is valid input, not a failure.
    if (!spEffects)
        return true;
    int iCount = 0;
    if (!spEffects->GetInt(EffectSaveKey("effects"), iCount) || iCount < 0 || iCount > MAX_LOADED_EFFECTS)
        return false;
    std::list<CEffect*, CQSTLAllocator<CEffect*>> lstMade;
    // New effects wait in a separate list until every entry has loaded. A failure deletes them all
    // and returns false, which lets each check return this call directly.
    auto dropMade = [&lstMade] {
        for (CEffect* pMade : lstMade)
            pMade->DestroyAndDelete();
        return false;
    };
    for (int n = 1; n <= iCount; ++n)
    {
        CQVarObjectPtr spEntry = spEffects->GetChild(CQSID::FromNumber(n), false);
        CQString strType;
        if (!spEntry || !spEntry->GetStr(strType, EffectSaveKey("type")))
            return dropMade();
        // The class must be the template's kind (or derive from it).
        CQSID sidTemplate;
        if (!spEntry->GetSID(EffectSaveKey("template"), sidTemplate, true) &&
            !spEntry->GetSID(EffectSaveKey("template"), sidTemplate, false))
            return dropMade();
        const CEffectTemplate* pTemplate = FindEffectTemplateById(sidTemplate);
        const TClassRecord* pClass = FindClassByName(strType.GetText());
        // The class name comes from the store, so nothing is constructed until the class proves to
        // be an effect with a factory and to fit the template.
        if (!pTemplate || !pClass || !pClass->m_pfnFactory || !IsClassDerivedFrom(pClass, &CEffect::s_ClassRecord) ||
            !pTemplate->m_pClass || !IsClassDerivedFrom(pClass, pTemplate->m_pClass))
            return dropMade();
        CQObject* pMade = pClass->m_pfnFactory();
        CEffect* pEffect = CEffect::ToEffect(pMade);
        if (!pEffect)
        {
            delete pMade;
            return dropMade();
        }
        // Listed before LoadVars, so an effect that fails to load is deleted with the others.
        lstMade.push_back(pEffect);
        // Init and Start are not called here; the effect takes its template and values from the
        // store.
        if (!pEffect->LoadVars(*spEntry))
            return dropMade();
    }
    for (CEffect* pEffect : lstMade)
    {
        // Appended directly, without the grouping of AddEffect, which keeps the order Save wrote.
        m_lstEffects.push_back({pEffect, m_uNextPos++});
        SetActive(true);
    }
    return true;
}

QCLASS_REGISTER(CEffectsController, CWorldObject::CController)

CEffectsController* FindEffectsController(CWorldObject* pObject)
{
    if (!pObject)
        return nullptr;
    // Only looks the controller up, whereas AttachTo creates a missing one.
    return static_cast<CEffectsController*>(pObject->FindController(&CEffectsController::s_ClassRecord));
}

void NotifyEffectsOfDeath(CWorldObject* pObject)
{
    // An object that has no controller has no listed effects to tell, so nothing happens.
    if (CEffectsController* pController = FindEffectsController(pObject))
        pController->OnOwnerDied();
}
