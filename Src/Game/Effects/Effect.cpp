#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/EffectHelpers.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"

namespace
{
using EffectHelpers::CurrentMap;

void AddTemplate(CData& kData, TVarTreeItem* pItem)
{
    if (!pItem || pItem->m_pOwnerTree != kData.GetRoot() || pItem->m_sidName.IsNull())
        return;
    const TClassRecord* pClass = FindClassById(pItem->m_sidType);
    if (!pClass || !IsClassDerivedFrom(pClass, &CEffect::s_ClassRecord))
        return;
    if (kData.FindEffectTemplate(pItem->m_sidName))
        return;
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
        if (pArgument)
            AddTemplate(*static_cast<CData*>(pArgument), pItem);
        return true;
    }
};

CEffectTemplateVisitor s_TemplateVisitor;

struct CTemplateVisitorRegistration
{
    CTemplateVisitorRegistration() { RegisterDataVisitor(2, &s_TemplateVisitor); }
} s_TemplateVisitorRegistration;

const CQSID& TargetDiedId()
{
    static const CQSID s_sid("target_died", true);
    return s_sid;
}
}  // namespace

CEffectTemplate* FindEffectTemplateById(const CQSID& sidId)
{
    if (!g_Data || sidId.IsNull())
        return nullptr;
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
    UnregisterFromMap();
}

CEffect* CEffect::Create(const TClassRecord* pFactory, const CQSID& sidTemplate, CQObject* pCreator,
                         CQVarObject* pParams, TEffectTarget* pTarget)
{
    CEffectTemplate* pTemplate = FindEffectTemplateById(sidTemplate);
    if (!pTemplate)
        return nullptr;
    const TClassRecord* pClass = pFactory ? pFactory : pTemplate->m_pClass;
    if (!pClass || !pClass->m_pfnFactory)
        return nullptr;
    CQObject* pMade = pClass->m_pfnFactory();
    CEffect* pEffect = CEffect::DynamicCast(pMade);
    if (!pEffect)
    {
        delete pMade;
        return nullptr;
    }
    if (pEffect->Init(pTemplate, pCreator, pParams, pTarget) && pEffect->Start())
        return pEffect;
    pEffect->DestroyAndDelete();
    return nullptr;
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
    Destroy();
    delete this;
}

void CEffect::UnregisterFromMap()
{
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
    static const CQSID s_sidTemplate("template", true);
    static const CQSID s_sidClass("class", true);
    kVars.SetSID(s_sidTemplate, GetTemplateId());
    if (bWithClass)
        kVars.SetSID(s_sidClass, CQSID(GetClass()->m_pszName, true));
}

void CEffect::Dump(CQString& out)
{
    const CQSID sidTemplate = GetTemplateId();
    out.Format("%s %s id=%d flags=%x", GetClass()->m_pszName, sidTemplate.IsNull() ? "" : sidTemplate.GetTextPointer(),
               m_iMapId, m_uFlags);
}

bool CEffect::AttachTo(CWorldObject* pObject)
{
    if (!pObject)
        return false;
    CEffectsController* pController = static_cast<CEffectsController*>(
        pObject->GetController(&CEffectsController::s_ClassRecord, true));
    if (!pController)
        return false;
    m_uListPos = pController->AddEffect(this);
    return true;
}

void CEffect::DetachFrom(CWorldObject* pObject, uint32_t)
{
    if (CEffectsController* pController = FindEffectsController(pObject))
        pController->Unlink(this);
    m_uListPos = 0;
}

void CEffect::RemoveFrom(CWorldObject* pObject)
{
    CEffectsController* pController = FindEffectsController(pObject);
    if (!pController || !pController->Contains(this))
        return;
    CQString text;
    Dump(text);
    LogPrintf("DEBUG", "%s\r\n", text.GetText());
    pController->Unlink(this);
}

QCLASS_REGISTER_ABSTRACT(CEffect, CQVarObject)

// -------------------------------------------------------- CEffectsController

CEffectsController::CEffectsController()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE1 | CONTROLLER_PHASE2 | CONTROLLER_PHASE3;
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
        if (m_iPassDepth > 0)
            m_bDeferredClear = true;
        else
            DeleteAll();
    }
    CController::SetOwner(pOwner);
}

void CEffectsController::DeleteAll()
{
    if (m_bClearing)
        return;
    m_bClearing = true;
    while (!m_lstEffects.empty())
    {
        CEffect* pEffect = m_lstEffects.front().m_pEffect;
        m_lstEffects.pop_front();
        if (pEffect)
            pEffect->DestroyAndDelete();
    }
    m_bClearing = false;
}

uint32_t CEffectsController::AddEffect(CEffect* pEffect)
{
    const uint32_t uPos = m_uNextPos++;
    const CQSID sidTemplate = pEffect->GetTemplateId();
    const uint32_t hCreator = pEffect->GetCreatorHandle();
    auto itLast = m_lstEffects.end();
    for (auto it = m_lstEffects.begin(); it != m_lstEffects.end(); ++it)
        if (it->m_pEffect && it->m_pEffect->GetTemplateId() == sidTemplate &&
            it->m_pEffect->GetCreatorHandle() == hCreator)
            itLast = it;
    if (itLast == m_lstEffects.end())
        m_lstEffects.push_back({pEffect, uPos});
    else
        m_lstEffects.insert(std::next(itLast), {pEffect, uPos});
    return uPos;
}

bool CEffectsController::Unlink(CEffect* pEffect)
{
    for (auto it = m_lstEffects.begin(); it != m_lstEffects.end(); ++it)
    {
        if (it->m_pEffect != pEffect || !pEffect)
            continue;
        if (m_iPassDepth > 0 || m_bClearing)
            it->m_pEffect = nullptr;
        else
            m_lstEffects.erase(it);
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
    if (!Contains(pEffect))
        return;
    pEffect->Destroy();
    Unlink(pEffect);
    delete pEffect;
}

void CEffectsController::OnOwnerDied()
{
    ++m_iPassDepth;
    for (TEntry& kEntry : m_lstEffects)
        if (kEntry.m_pEffect)
            kEntry.m_pEffect->OnEvent(TargetDiedId());
    --m_iPassDepth;
    Sweep();
}

CEffect* CEffectsController::FindEffectByTemplate(const CQSID& sidTemplate) const
{
    for (const TEntry& kEntry : m_lstEffects)
        if (kEntry.m_pEffect && kEntry.m_pEffect->GetTemplateId() == sidTemplate)
            return kEntry.m_pEffect;
    return nullptr;
}

CEffect* CEffectsController::FindEffectByMapId(int32_t iId) const
{
    for (const TEntry& kEntry : m_lstEffects)
        if (kEntry.m_pEffect && iId != 0 && kEntry.m_pEffect->GetMapId() == iId)
            return kEntry.m_pEffect;
    return nullptr;
}

int CEffectsController::GetCount() const
{
    int n = 0;
    for (const TEntry& kEntry : m_lstEffects)
        n += kEntry.m_pEffect ? 1 : 0;
    return n;
}

void CEffectsController::Collect(std::list<CEffect*, CQSTLAllocator<CEffect*>>& out) const
{
    for (const TEntry& kEntry : m_lstEffects)
        if (kEntry.m_pEffect)
            out.push_back(kEntry.m_pEffect);
}

void CEffectsController::Sweep()
{
    if (m_iPassDepth > 0)
        return;
    for (auto it = m_lstEffects.begin(); it != m_lstEffects.end();)
        it = it->m_pEffect ? std::next(it) : m_lstEffects.erase(it);
}

int CEffectsController::RunPass(int iPass)
{
    BaseMap* pMap = CurrentMap();
    const TFixp xTime = pMap ? pMap->GetLogicTime() : TFixp{};
    int iReport = CEffect::UPDATE_KEEP;
    ++m_iPassDepth;
    // Entries added meanwhile are at the list's end or beside their kin;
    // the walk takes every entry it reaches.
    for (auto it = m_lstEffects.begin(); it != m_lstEffects.end(); ++it)
    {
        CEffect* pEffect = it->m_pEffect;
        if (!pEffect || !(pEffect->GetFlags() & CEffect::FLAG_ACTIVE))
            continue;
        int iResult = 0;
        switch (iPass)
        {
        case 1: iResult = pEffect->PreUpdate(xTime); break;
        case 2: iResult = pEffect->UpdateLogic(xTime); break;
        default: iResult = pEffect->PostUpdate(xTime); break;
        }
        bool bEnd = false;
        switch (iResult)
        {
        case CEffect::UPDATE_END_PASS: bEnd = true; break;
        case CEffect::UPDATE_UNLINK: it->m_pEffect = nullptr; break;
        case CEffect::UPDATE_DESTROY:
            // Its teardown may unlink it from this list itself.
            pEffect->Destroy();
            it->m_pEffect = nullptr;
            delete pEffect;
            break;
        case CEffect::UPDATE_END_REPORT_4: iReport = CEffect::UPDATE_DESTROY; bEnd = true; break;
        case CEffect::UPDATE_END_REPORT_6: iReport = CEffect::UPDATE_END_REPORT_6; bEnd = true; break;
        default: break;
        }
        if (bEnd || m_bDeferredClear)
            break;
    }
    --m_iPassDepth;
    Sweep();
    if (m_bDeferredClear && m_iPassDepth == 0)
    {
        m_bDeferredClear = false;
        DeleteAll();
    }
    return iReport;
}

int CEffectsController::UpdatePhase1(float)
{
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

QCLASS_REGISTER(CEffectsController, CWorldObject::CController)

CEffectsController* FindEffectsController(CWorldObject* pObject)
{
    if (!pObject)
        return nullptr;
    return static_cast<CEffectsController*>(pObject->FindController(&CEffectsController::s_ClassRecord));
}

void NotifyEffectsOfDeath(CWorldObject* pObject)
{
    if (CEffectsController* pController = FindEffectsController(pObject))
        pController->OnOwnerDied();
}
