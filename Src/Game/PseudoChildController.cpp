/*
 * Keeps a scene node placed as if it were a child of the owner's node, without attaching it there.
 * Each phase 3 update composes the owner's world transform with a held offset and writes the
 * result into the node; the destructor takes the node out of its real parent.
 */
#include "Src/Game/PseudoChildController.h"

#include <cmath>

#include "Src/Common/WorldObjectModel.h"
#include "engine/scene/NiNode.h"

CPseudoChildController::CPseudoChildController()
{
    m_kOffset.MakeIdentity();
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE3;
}

CPseudoChildController::CPseudoChildController(CWorldObject* pOwner, NiAVObject* pNode, const CQSID& sidId)
    : CPseudoChildController()
{
    m_spNode = pNode;
    m_pParentNode = pOwner ? pOwner->GetNode() : nullptr;
    SetId(sidId);
    if (pOwner)
        Attach(pOwner, nullptr);
    // Places the node at once, so it does not show its old transform until the first phase 3
    // update.
    UpdatePhase3(0.0f);
}

CPseudoChildController::~CPseudoChildController()
{
    if (!m_spNode)
        return;
    if (NiNode* pParent = m_spNode->GetParent()) {
        CWorldObject* pObject = FindWorldObjectForNode(pParent, false);
        pParent->DetachChild(m_spNode);
        if (pObject)
            pObject->RefreshShown();
    }
    m_spNode = nullptr;
}

int CPseudoChildController::UpdatePhase3(float fTime)
{
    if (!m_spNode)
        return RESULT_BUSY;
    Transform kParent;
    kParent.MakeIdentity();
    if (m_pParentNode)
        kParent = m_pParentNode->GetWorldTransform();
    const Transform kWorld = Transform::Compose(kParent, m_kOffset);
    // World values go in as local ones, so they hold only under a parent whose own transform is
    // the identity.
    m_spNode->SetTranslate(kWorld.m_Translate);
    m_spNode->SetRotate(kWorld.m_Rotate);
    m_spNode->SetScale(std::fabs(kWorld.m_fScale));
    m_spNode->Update(fTime, false);
    if (NiNode* pParent = m_spNode->GetParent())
        pParent->UpdateWorldBound();
    return RESULT_BUSY;
}

QCLASS_REGISTER(CPseudoChildController, CWorldObject::CController)
