/*
 * Prepares an attachment once its model is there and undoes its effect on the owner when it ends.
 * OnModelReady reads the instance variables, sizes the attachment, adds orientation controllers
 * and hides the owner's node named by "hide". Done shows that node again and returns the budget
 * unit taken by the constructor. The attach owner and the variables must be set before
 * OnModelReady.
 */
#include "Src/Common/Animation/CAttachment.h"

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Animation/CNiOrientationController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/EffectBudgets.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVariant.h"
#include "library/scenegraph/ScenePath.h"

namespace
{
// Compares the exact class; a controller of a derived class does not count.
template <class T>
bool HasController(NiAVObject& kNode)
{
    for (NiTimeController* p = kNode.GetControllers(); p; p = p->GetNext())
        if (p->GetClassRecord() == &T::ms_Type)
            return true;
    return false;
}

template <class T>
void AddControllerOnce(NiNode& kRoot)
{
    if (HasController<T>(kRoot))
        return;
    T* pController = new T;
    pController->SetTarget(&kRoot);
}
}  // namespace

CAttachment::CAttachment()
{
    --GetEffectBudgets().m_iAttachmentEffects;
}

NiAVObject* CAttachment::FindHiddenNode()
{
    static const CQSID s_sidHide("hide", true);
    CQVarObject* pVars = GetInstanceVars();
    CQString strNode;
    if (!pVars || !pVars->GetStr(strNode, s_sidHide) || strNode.IsEmpty())
        return nullptr;
    TModelData* pOwnerModel = m_pAttachOwner ? m_pAttachOwner->GetModel() : nullptr;
    NiNode* pRoot = pOwnerModel ? pOwnerModel->GetRoot() : nullptr;
    return pRoot ? FindNodeByPath(pRoot, strNode.GetText(), false) : nullptr;
}

// Failing to create the controllers ends the method before the creation time, scale or hidden node
// is touched.
bool CAttachment::OnModelReady()
{
    if (!CreateControllersFromVars())
        return false;
    m_xCreationTime = AnimationLogicTime();
    static const CQSID s_sidScale("scale", true);
    static const CQSID s_sidBase("auto_size_base", true);
    static const CQSID s_sidFixedUp("fixed_up", true);
    static const CQSID s_sidNoOrientation("no_orientation", true);
    CQVarObject* pVars = GetInstanceVars();
    TFixp xScale = g_fixpOne;
    TFixp xBase = FixpFromInt(100);
    if (pVars) {
        pVars->GetFixp(s_sidScale, xScale);
        pVars->GetFixp(s_sidBase, xBase);
    }
    // Scales with the owner: base 100 and an owner radius of 150 turn a scale of 1 into 1.5. A
    // base of zero or less switches this off, which also keeps the division away from zero.
    if (xBase > g_fixpZero && m_pAttachOwner && m_pAttachOwner->GetModel()) {
        const TFixp xRadius = AnimFromFloat(m_pAttachOwner->GetModel()->m_fRadius);
        xScale = xScale * (xRadius / xBase);
    }
    if (xScale != g_fixpOne)
        SetScale(xScale);
    NiNode* pRoot = GetRoot();
    if (pVars && pRoot) {
        if (pVars->GetIntDefault(s_sidFixedUp, 0) != 0)
            AddControllerOnce<CNiOrientationController>(*pRoot);
        if (pVars->GetIntDefault(s_sidNoOrientation, 0) != 0)
            AddControllerOnce<CNiRemoveOrientationController>(*pRoot);
    }
    // Done has to reverse both settings.
    if (NiAVObject* pHidden = FindHiddenNode()) {
        pHidden->SetAppCulled(true);
        pHidden->SetSelectiveUpdate(false);
    }
    return true;
}

void CAttachment::Done()
{
    // Done may run more than once; the flag makes sure that only one unit goes back to the budget.
    if (!m_bDone) {
        m_bDone = true;
        ++GetEffectBudgets().m_iAttachmentEffects;
        if (NiAVObject* pHidden = FindHiddenNode()) {
            pHidden->SetAppCulled(false);
            pHidden->SetSelectiveUpdate(true);
        }
    }
    CWorldObject::Done();
}

QCLASS_REGISTER(CAttachment, CWorldObject)
