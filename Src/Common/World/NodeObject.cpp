/*
 * Lets an object take over scene nodes from elsewhere, and ends leftover objects of this kind
 * together with their map. AttachNode releases a node from its previous owner, hangs it in this
 * model and refreshes the scene state and bound. Noted objects wait in one process-wide list of
 * plain pointers; the destructor removes its object, so the list keeps no pointer to a deleted
 * one.
 */
#include "Src/Common/World/NodeObject.h"

#include <bit>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiNode.h"

namespace
{
// The node objects that ended models' nodes went to, until they go.
std::vector<CNodeObject*>& LeftNodeObjects()
{
    static std::vector<CNodeObject*> s_vecObjects;
    return s_vecObjects;
}
}  // namespace

CNodeObject::~CNodeObject()
{
    std::erase(LeftNodeObjects(), this);
}

void NoteLeftNodeObject(CNodeObject& kObject)
{
    LeftNodeObjects().push_back(&kObject);
}

void EndLeftNodeObjects(BaseMap& kMap)
{
    // Collected first, because ending an object erases it from the list, which would break a loop
    // running over that list. Kept objects stay noted.
    std::vector<CNodeObject*> vecEnd;
    for (CNodeObject* pObject : LeftNodeObjects())
        if (pObject->GetMap() == &kMap && !pObject->IsKept())
            vecEnd.push_back(pObject);
    for (CNodeObject* pObject : vecEnd) {
        std::erase(LeftNodeObjects(), pObject);
        kMap.RemoveObject(pObject);
        pObject->Done();
        // With references left, the object outlives this call and is not deleted here.
        if (pObject->GetRefCount() == 0)
            delete pObject;
    }
}

TModelData* CNodeObject::LoadModel(const char* pszName, int iMode)
{
    TModelData* pModel = CGameObject::LoadModel(pszName && *pszName ? pszName : "", iMode);
    if (pModel)
        pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
    return pModel;
}

bool CNodeObject::AttachNode(NiAVObject* pNode)
{
    NiNode* pTarget = ::DynamicCast<NiNode>(GetNode());
    NiNode* pRoot = GetRoot();
    if (!pNode || !pTarget || !pRoot)
        return false;
    if (CWorldObject* pPrevious = FindWorldObjectForNode(pNode, false)) {
        BindNodeToWorldObject(nullptr, pNode);
        if (TModelData* pOld = pPrevious->GetModel()) {
            // Its scene lost a node: never reuse it.
            pOld->m_uFlags |= TModelData::FLAG_NO_CACHE;
            // Only the particle and light flags move over with the node; the old model's other
            // flags say nothing about this one.
            if (m_pModel)
                m_pModel->m_uFlags |= pOld->m_uFlags & (TModelData::FLAG_PARTICLES | TModelData::FLAG_LIGHT);
        }
    }
    pTarget->AttachChild(pNode, true);
    pRoot->SetSelectiveUpdate(true);
    bool bSelective = true, bRigid = true;
    pRoot->SetSelectiveUpdateFlags(bSelective, true, bRigid);
    pNode->UpdateEffects();
    pNode->UpdateProperties();
    const TFixp xTime = m_pMap ? m_pMap->GetLogicTime() : TFixp{};
    pRoot->UpdateDownward(std::bit_cast<float>(xTime.m_uBits), false);
    if (NiNode* pParent = pRoot->GetParent())
        pParent->UpdateUpward();
    // Captured after the downward update, so that the bound includes the new node.
    pRoot->CaptureModelBound();
    BindNodeToWorldObject(this, pNode);
    const float fRadius = pRoot->GetWorldBound().m_fRadius;
    if (m_pModel)
        m_pModel->m_fRadius = fRadius;
    // False here means an empty bound; the node stays attached and bound all the same.
    return fRadius != 0.0f;
}

QCLASS_REGISTER(CNodeObject, CGameObject)
