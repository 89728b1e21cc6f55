/*
 * Hangs model copies on the nodes of a map object and keeps them running with it. AttachModel
 * clones the model for each matching node, links the clone into the owner's scene tree and holds
 * one reference in the list; the removal calls go through RemoveWhere, which unlinks, ends and
 * releases. The owner model's particle and light flags sum up its attachments, so they are raised
 * on attach and recomputed on removal. Lights are unregistered before the tree changes and
 * registered again afterwards. The update phases are passed on to the attachments and are switched
 * on only while there are any.
 */
#include "Src/Common/Animation/CAttachmentsController.h"

#include <strings.h>

#include <cstring>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Animation/CAttachment.h"
#include "Src/Common/Controllers/ControllerRegistry.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/EffectBudgets.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVariant.h"
#include "library/scenegraph/ScenePath.h"

namespace
{
const CQSID& AttachmentsId()
{
    static const CQSID s_sid("attachments", true);
    return s_sid;
}

// The map's float game time, or 0 without a map; it drives scene updates, while creation times use
// the logic time.
float MapGameTime()
{
    BaseMap* pMap = AnimationMap();
    return pMap ? pMap->GetTime() : 0.0f;
}

const char* ModelNameOf(CAttachment& kAttachment)
{
    TModelData* pModel = kAttachment.GetModel();
    return pModel && pModel->m_strFileName.GetText() ? pModel->m_strFileName.GetText() : "";
}

// Compares with the text given at attach time, not with the node found. Attachments made for the
// prefix "hand" on hand_l and hand_r both match "hand", and neither matches "hand_l". Null counts
// as empty, the owner's root.
bool SameNode(CAttachment& kAttachment, const char* pszNode)
{
    return std::strcmp(kAttachment.m_strNodeName.GetText(), pszNode ? pszNode : "") == 0;
}

struct TNodeAndModel
{
    const char* m_pszNode;
    const char* m_pszModel;
};

// The node name is compared with case, the model file name without.
bool MatchesNodeAndModel(CAttachment& kAttachment, const TNodeAndModel& key)
{
    return SameNode(kAttachment, key.m_pszNode) && strcasecmp(ModelNameOf(kAttachment), key.m_pszModel ? key.m_pszModel : "") == 0;
}

uint32_t ModelFlags(CAttachment& kAttachment)
{
    return kAttachment.GetModel() ? kAttachment.GetModel()->m_uFlags : 0u;
}
}  // namespace

// Units left. AttachModel tests this once per call, so the count can go below zero: with 1 unit
// left and three matching nodes, three attachments are made and -2 remains.
int32_t GetAttachmentBudget()
{
    return GetEffectBudgets().m_iAttachmentEffects;
}

CAttachmentsController::CAttachmentsController()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | uint32_t(CONTROLLER_NO_CHECKSUM);
    m_sidId = AttachmentsId();
}

CAttachmentsController::~CAttachmentsController()
{
    // The member list is emptied first, so code reached from Done finds no attachments in this
    // controller.
    TAttachmentList pending;
    pending.swap(m_lstAttachments);
    for (CAttachment* pAttachment : pending) {
        UnlinkAttachment(*pAttachment, false);
        // A kept attachment is not ended here; it only loses the list's reference.
        if (!pAttachment->IsKept())
            pAttachment->Done();
        pAttachment->Release();
    }
}

// Makes the controller only for an object that has an "attachments" block and no such controller
// yet; false means nothing was made.
bool CAttachmentsController::CreateByRule(CWorldObject* pObject)
{
    if (!pObject || pObject->GetAttachments(false))
        return false;
    CQVarObjectPtr spBlock = pObject->GetSubObject(AttachmentsId(), false);
    if (!spBlock)
        return false;
    CAttachmentsController* pController = new CAttachmentsController;
    // The local reference keeps the controller alive during Attach. After Release it lives on only
    // through references taken in between.
    pController->AddRef();
    pController->SetId(AttachmentsId());
    pController->Attach(pObject, spBlock.Get());
    pController->Release();
    return true;
}

// In each entry of the block the name is the node prefix, the value the model and the sub-block
// the attachment's variables. An entry without a name goes to the owner's root.
bool CAttachmentsController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    CQVarObjectPtr spBlock(pParams);
    if (!pParams && pOwner)
        spBlock = pOwner->GetSubObject(AttachmentsId(), false);
    CController::Attach(pOwner, spBlock.Get());
    // Has to be filled before the loop, because FindTargets answers an empty prefix from this
    // list.
    m_aRootNodes.clear();
    if (pOwner && pOwner->GetModel() && pOwner->GetModel()->GetRoot())
        m_aRootNodes.push_back(pOwner->GetModel()->GetRoot());
    if (!spBlock)
        return true;
    CQVarIterator* pChain = nullptr;
    spBlock->CreateIterator(pChain);
    while (pChain) {
        const CQString strNode = pChain->GetName().IsNull() ? CQString() : pChain->GetName().GetText();
        const CQVariant* pValue = pChain->GetConstVarPtr();
        const CQString strModel = pValue ? pValue->ToValueText() : CQString();
        CQVarObjectPtr spVars = pChain->GetVarObject();
        AttachModel(strNode.GetText(), strModel.GetText(), spVars.Get(), nullptr);
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

void CAttachmentsController::SetOwner(CWorldObject* pOwner)
{
    if (pOwner)
        pOwner->SetAttachmentsController(this);
    else if (m_pOwner && m_pOwner->GetAttachments(false) == this)
        m_pOwner->SetAttachmentsController(nullptr);
    CController::SetOwner(pOwner);
}

// A prefix can yield several nodes, and each of them gets its own copy in AttachModel. With an
// empty prefix the stored root is the only target.
void CAttachmentsController::FindTargets(const char* pszNode, TNodeList& out)
{
    out.clear();
    if (!pszNode || !*pszNode) {
        out = m_aRootNodes;
        return;
    }
    TModelData* pModel = m_pOwner ? m_pOwner->GetModel() : nullptr;
    if (!pModel || !pModel->GetRoot())
        return;
    TNodeVector nodes;
    CollectNodesByPrefix(pModel->GetRoot(), pszNode, nodes);
    out.assign(nodes.begin(), nodes.end());
}

// Tells how many copies AttachModel would aim for, without looking at the budget. -1 means the
// model is unknown, 0 that it exists but no node takes it.
int CAttachmentsController::CountTargets(const char* pszNode, const char* pszModel)
{
    if (!g_Data || !g_Data->GetModel(pszModel ? pszModel : ""))
        return -1;
    TNodeList nodes;
    FindTargets(pszNode, nodes);
    int iCount = 0;
    for (NiAVObject* pNode : nodes)
        if (::DynamicCast<NiNode>(pNode))
            ++iCount;
    return iCount;
}

int CAttachmentsController::AttachModel(const char* pszNode, const char* pszModel, CQVarObject* pVars,
                                        TModelData** ppOut)
{
    // The budget is tested once per call, before any attachment is made.
    if (GetAttachmentBudget() <= 0)
        return -1;
    // Without g_Data the model is null and the method returns, so g_Data can be used freely below.
    TModelData* pModel = g_Data ? g_Data->GetModel(pszModel ? pszModel : "") : nullptr;
    if (!pModel)
        return -1;
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    CObjectDef* pDef = g_Data->GetObjectDef(CQSID("Attachment", true), 0);
    // Passing this test also proves that m_pOwner is not null, since the cast gave a map object.
    if (!pMapOwner || !pDef || !pDef->m_pClass || !pDef->m_pClass->m_pfnFactory ||
        !IsClassDerivedFrom(pDef->m_pClass, &CAttachment::s_ClassRecord)) {
        char szOwner[256] = "";
        if (m_pOwner)
            m_pOwner->ToString(szOwner, sizeof(szOwner));
        LogPrintf("ERR", pMapOwner ? "CAttachmentsController: no \"Attachment\" definition of an attachment class (%s)\r\n"
                                   : "CAttachmentsController: %s is not a map object, it gets no attachments\r\n",
                  szOwner);
        return -1;
    }
    TNodeList nodes;
    FindTargets(pszNode, nodes);
    const float t = MapGameTime();
    TModelData* pOwnerModel = m_pOwner->GetModel();
    // The owner's lights leave before new nodes join its tree; the registration at the end then
    // covers old and new lights together.
    const bool bLights = pOwnerModel && (pOwnerModel->m_uFlags & TModelData::FLAG_LIGHT);
    if (bLights)
        CMapObject::UnregisterLights(*pMapOwner);
    const size_t uBefore = m_lstAttachments.size();
    int iCount = 0;
    for (NiAVObject* pTarget : nodes) {
        NiNode* pNode = ::DynamicCast<NiNode>(pTarget);
        if (!pNode)
            continue;
        // A scene node has one parent, so each target needs a clone of its own.
        TModelData* pClone = pModel->Clone(0);
        if (!pClone)
            continue;
        CAttachment* pAttachment = CAttachment::DynamicCast(pDef->m_pClass->m_pfnFactory());
        if (!pAttachment) {
            // No attachment took the clone over, so it has to be given back here.
            m_pOwner->ReleaseModel(pClone);
            continue;
        }
        // This is the list's reference; RemoveWhere, Detach and the destructor release it.
        pAttachment->AddRef();
        pAttachment->BindDefinition(pDef);
        pAttachment->m_strNodeName = pszNode ? pszNode : "";
        pAttachment->m_pAttachOwner = m_pOwner;
        pAttachment->SetInstanceVars(pVars);
        pAttachment->SetModelData(pClone);
        // Reads the variables, the attach owner and the model, so all three are set above.
        pAttachment->OnModelReady();
        // The owner's model takes over the particle and light flags of the clone. That is why the
        // lights can be registered below even if the owner had none before.
        if (pOwnerModel)
            pOwnerModel->m_uFlags |= pClone->m_uFlags & (TModelData::FLAG_PARTICLES | TModelData::FLAG_LIGHT);
        // Comes before the push_back: LinkAttachment goes through the listed attachments and
        // treats the new one separately.
        LinkAttachment(*pAttachment, *pNode, t);
        m_lstAttachments.push_back(pAttachment);
        // Brings the clone's animation to the current time at once instead of waiting for the next
        // phase 3.
        if (NiCharacterAnimator* pkAnimator = pClone->m_spAnimator)
            pkAnimator->Update(t);
        ++iCount;
        // With several targets the caller gets the last clone; if none is made, the pointer is
        // left as it was.
        if (ppOut)
            *ppOut = pClone;
    }
    // Only the step from no attachments to some switches the phases on; CheckEmpty switches them
    // off again.
    if (uBefore == 0 && iCount > 0)
        SetAllPhases(true);
    if (pOwnerModel && (pOwnerModel->m_uFlags & TModelData::FLAG_LIGHT) && !pMapOwner->IsHidden())
        CMapObject::RegisterLights(*pMapOwner);
    m_pOwner->SetShown(false);
    return iCount;
}

// The flag and the owner's phase bits have to change together: CheckEmpty reads the flag to decide
// whether the phases still need switching off.
void CAttachmentsController::SetAllPhases(bool bOn)
{
    if (bOn)
        m_uFlags |= CONTROLLER_PHASES;
    else
        m_uFlags &= ~uint32_t(CONTROLLER_PHASES);
    if (m_pOwner)
        m_pOwner->AddPhaseBits(this, bOn);
}

// Puts the attachment's tree under the node and makes the path up to the owner's root visible and
// updated. The attachment's own root then starts hidden if the map object's alpha is 0.99 or less.
void CAttachmentsController::LinkAttachment(CAttachment& kAttachment, NiNode& kNode, float fTime)
{
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    const bool bShown = pMapOwner ? pMapOwner->GetAlpha() > 0.99f : true;
    NiNode* pRoot = kAttachment.GetModel() ? kAttachment.GetModel()->GetRoot() : nullptr;
    NiNode* pOwnerRoot = m_pOwner && m_pOwner->GetModel() ? m_pOwner->GetModel()->GetRoot() : nullptr;
    if (!pRoot)
        return;
    kNode.AttachChild(pRoot);
    for (NiAVObject* pObject = pRoot; pObject; pObject = pObject->GetParent()) {
        pObject->SetSelectiveUpdate(true);
        // The owner's root gets the update flag but keeps its culling, so attaching to a hidden
        // object does not reveal it.
        if (pObject == pOwnerRoot)
            break;
        pObject->SetAppCulled(false);
    }
    pRoot->SetAppCulled(!bShown);
    if (pOwnerRoot) {
        bool bSelective = false;
        bool bRigid = false;
        pOwnerRoot->SetSelectiveUpdateFlags(bSelective, true, bRigid);
        // The recomputation sets the flag on every node; the nodes that live
        // attachments hide stay out of the selective update.
        for (CAttachment* pOther : m_lstAttachments)
            if (NiAVObject* pHidden = pOther->FindHiddenNode())
                pHidden->SetSelectiveUpdate(false);
        if (NiAVObject* pHidden = kAttachment.FindHiddenNode())
            pHidden->SetSelectiveUpdate(false);
    }
    // Properties and effects are inherited from parent nodes, so they must be worked out again
    // after the tree has changed parent.
    pRoot->UpdateProperties();
    pRoot->UpdateEffects();
    if (pOwnerRoot)
        pOwnerRoot->Update(fTime, false);
    if (pMapOwner)
        pMapOwner->SetShown(false);
}

// Takes the attachment's tree out of the owner's. With bHandOver, a tree with particles is first
// offered to the map object through ProcessNode; if that refuses, the tree is detached like the
// others.
void CAttachmentsController::UnlinkAttachment(CAttachment& kAttachment, bool bHandOver)
{
    TModelData* pModel = kAttachment.GetModel();
    NiNode* pRoot = pModel ? pModel->GetRoot() : nullptr;
    if (!pRoot)
        return;
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    if (bHandOver && pMapOwner && (pModel->m_uFlags & TModelData::FLAG_PARTICLES)) {
        if (pMapOwner->ProcessNode(pRoot)) {
            // The owner's node object has the tree now.
            pModel->SetSceneRoot(nullptr);
            return;
        }
    }
    if (NiNode* pParent = pRoot->GetParent())
        pParent->DetachChild(pRoot);
}

// The common path of the removals: each attachment the matcher accepts is dropped from the list,
// unlinked, ended unless kept, and released. Returns how many went.
int CAttachmentsController::RemoveWhere(bool (*pfnMatch)(CAttachment&, const void*), const void* pContext,
                                        bool bHandOver)
{
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    TModelData* pOwnerModel = m_pOwner ? m_pOwner->GetModel() : nullptr;
    bool bUnregistered = false;
    uint32_t uRemovedFlags = 0;
    int iCount = 0;
    for (auto it = m_lstAttachments.begin(); it != m_lstAttachments.end();) {
        CAttachment* pAttachment = *it;
        if (!pfnMatch(*pAttachment, pContext)) {
            ++it;
            continue;
        }
        const uint32_t uFlags = ModelFlags(*pAttachment);
        // Done at most once, before the first attachment with lights leaves the tree.
        // RecomputeOwnerFlag registers the lights again if any remain.
        if ((uFlags & TModelData::FLAG_LIGHT) && pMapOwner && !bUnregistered && pOwnerModel &&
            (pOwnerModel->m_uFlags & TModelData::FLAG_LIGHT)) {
            CMapObject::UnregisterLights(*pMapOwner);
            bUnregistered = true;
        }
        uRemovedFlags |= uFlags;
        // The entry leaves the list before Done runs, and the flags were read earlier because
        // Release may destroy the attachment.
        it = m_lstAttachments.erase(it);
        UnlinkAttachment(*pAttachment, bHandOver);
        if (!pAttachment->IsKept())
            pAttachment->Done();
        pAttachment->Release();
        ++iCount;
    }
    if (iCount == 0)
        return 0;
    CheckEmpty();
    // Runs after the loop so that only the remaining attachments are counted.
    if (uRemovedFlags & TModelData::FLAG_PARTICLES)
        RecomputeOwnerFlag(TModelData::FLAG_PARTICLES);
    if (uRemovedFlags & TModelData::FLAG_LIGHT)
        RecomputeOwnerFlag(TModelData::FLAG_LIGHT);
    if (pMapOwner)
        pMapOwner->SetShown(false);
    return iCount;
}

// Clears the flag on the owner's model unless something still justifies it: the model is a cached
// one, the data entry of the same file has the flag itself, or a remaining attachment has it. If
// the file has no particles and two attachments do, removing one keeps the flag and removing the
// other clears it.
void CAttachmentsController::RecomputeOwnerFlag(uint32_t uFlag)
{
    TModelData* pOwnerModel = m_pOwner ? m_pOwner->GetModel() : nullptr;
    if (!pOwnerModel || !(pOwnerModel->m_uFlags & uFlag))
        return;
    bool bKeep = (pOwnerModel->m_uFlags & TModelData::FLAG_CACHED) != 0;
    if (!bKeep && g_Data && !pOwnerModel->m_strFileName.IsEmpty()) {
        TModelData* pEntry = g_Data->GetModel(pOwnerModel->m_strFileName.GetText());
        bKeep = pEntry && (pEntry->m_uFlags & uFlag);
    }
    for (CAttachment* pAttachment : m_lstAttachments)
        bKeep = bKeep || (ModelFlags(*pAttachment) & uFlag);
    if (!bKeep)
        pOwnerModel->m_uFlags &= ~uFlag;
    // Counterpart of the UnregisterLights in RemoveWhere and Detach: if lights remain and the
    // owner is not hidden, they go back in.
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    if (uFlag == TModelData::FLAG_LIGHT && bKeep && pMapOwner && !pMapOwner->IsHidden())
        CMapObject::RegisterLights(*pMapOwner);
}

int CAttachmentsController::RemoveAll(bool bHandOver)
{
    // The matcher accepts every entry, so the size beforehand is the number removed.
    const int iBefore = static_cast<int>(m_lstAttachments.size());
    RemoveWhere([](CAttachment&, const void*) { return true; }, nullptr, bHandOver);
    return iBefore;
}

int CAttachmentsController::RemoveByNode(const char* pszNode, bool bHandOver)
{
    return RemoveWhere([](CAttachment& a, const void* p) { return SameNode(a, static_cast<const char*>(p)); },
                       pszNode ? pszNode : "", bHandOver);
}

// The pointer is only compared, so one that is not in the list removes nothing; the result is true
// in that case too.
bool CAttachmentsController::Remove(CAttachment* pAttachment, bool bHandOver)
{
    RemoveWhere([](CAttachment& a, const void* p) { return &a == p; }, pAttachment, bHandOver);
    return true;
}

int CAttachmentsController::RemoveByNodeAndModel(const char* pszNode, const char* pszModel)
{
    const TNodeAndModel key{pszNode, pszModel};
    const int iCount = RemoveWhere(
        [](CAttachment& a, const void* p) { return MatchesNodeAndModel(a, *static_cast<const TNodeAndModel*>(p)); },
        &key, true);
    // RemoveWhere returns before its own check when nothing matched, so this call covers that
    // case.
    CheckEmpty();
    return iCount;
}

void CAttachmentsController::CheckEmpty()
{
    if (!m_lstAttachments.empty())
        return;
    if (m_uFlags & CONTROLLER_PHASES)
        SetAllPhases(false);
    if (CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner))
        pMapOwner->SetShown(true);
}

// Gives an attachment up without ending it: Done is not called, so it keeps its budget unit. The
// caller must hold a reference of its own, because the list's reference is released at the end.
bool CAttachmentsController::Detach(CAttachment* pAttachment)
{
    auto it = std::find(m_lstAttachments.begin(), m_lstAttachments.end(), pAttachment);
    if (it == m_lstAttachments.end())
        return false;
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    TModelData* pOwnerModel = m_pOwner ? m_pOwner->GetModel() : nullptr;
    const uint32_t uFlags = ModelFlags(*pAttachment);
    if ((uFlags & TModelData::FLAG_LIGHT) && pMapOwner && pOwnerModel && (pOwnerModel->m_uFlags & TModelData::FLAG_LIGHT))
        CMapObject::UnregisterLights(*pMapOwner);
    // Has to come before the flags are recomputed, or the leaving attachment would still count.
    m_lstAttachments.erase(it);
    NiNode* pRoot = pAttachment->GetModel() ? pAttachment->GetModel()->GetRoot() : nullptr;
    const bool bHadParent = pRoot && pRoot->GetParent();
    if (bHadParent)
        pRoot->GetParent()->DetachChild(pRoot);
    if (uFlags & TModelData::FLAG_PARTICLES)
        RecomputeOwnerFlag(TModelData::FLAG_PARTICLES);
    if (uFlags & TModelData::FLAG_LIGHT)
        RecomputeOwnerFlag(TModelData::FLAG_LIGHT);
    CheckEmpty();
    if (bHadParent && m_pOwner)
        m_pOwner->SetShown(false);
    // The caller keeps it alive from here on.
    pAttachment->Release();
    return true;
}

// Replaces the contents of out. The pointers carry no extra reference, so they are good only as
// long as the attachments live.
void CAttachmentsController::Collect(const char* pszNode, TAttachmentList& out)
{
    out.clear();
    for (CAttachment* pAttachment : m_lstAttachments)
        if (SameNode(*pAttachment, pszNode))
            out.push_back(pAttachment);
}

// The first match decides. Without a match, or when it has no model, the result is false and both
// times stay untouched.
bool CAttachmentsController::GetAnimTimes(const char* pszNode, const char* pszModel, float& fLength, float& fAction)
{
    const TNodeAndModel key{pszNode, pszModel};
    for (CAttachment* pAttachment : m_lstAttachments) {
        if (!MatchesNodeAndModel(*pAttachment, key))
            continue;
        TModelData* pModel = pAttachment->GetModel();
        if (!pModel)
            return false;
        // Every time controller counts, not only the marked ones.
        pModel->GetDefaultTiming(fAction, fLength, false);
        return true;
    }
    return false;
}

// Answers for the oldest match in list order; on false xTime is left as it was.
bool CAttachmentsController::GetCreationTime(const char* pszNode, const char* pszModel, TFixp& xTime)
{
    const TNodeAndModel key{pszNode, pszModel};
    for (CAttachment* pAttachment : m_lstAttachments) {
        if (MatchesNodeAndModel(*pAttachment, key)) {
            xTime = pAttachment->m_xCreationTime;
            return true;
        }
    }
    return false;
}

void CAttachmentsController::ShowAttachments(bool bShow)
{
    for (CAttachment* pAttachment : m_lstAttachments)
        if (NiNode* pRoot = pAttachment->GetModel() ? pAttachment->GetModel()->GetRoot() : nullptr)
            pRoot->SetAppCulled(!bShow);
}

int CAttachmentsController::UpdatePhase1(float fTime)
{
    // Walks the live list, so nothing reached from an attachment's update may remove the entry
    // being stepped. The other phases follow the same rule.
    for (CAttachment* pAttachment : m_lstAttachments)
        pAttachment->UpdatePhase1(fTime);
    return RESULT_NONE;
}

int CAttachmentsController::UpdatePhase2(float fTime)
{
    for (CAttachment* pAttachment : m_lstAttachments)
        pAttachment->UpdatePhase2(fTime);
    return RESULT_NONE;
}

int CAttachmentsController::UpdatePhase3(float fTime)
{
    for (CAttachment* pAttachment : m_lstAttachments) {
        pAttachment->UpdatePhase3(fTime);
        // The animator is moved after the attachment's own phase 3, so it already sees what the
        // controllers requested there.
        if (TModelData* pModel = pAttachment->GetModel())
            if (NiCharacterAnimator* pkAnimator = pModel->m_spAnimator)
                pkAnimator->Update(fTime);
    }
    return RESULT_NONE;
}

void CAttachmentsController::PostUpdate(float fTime)
{
    NiNode* pOwnerRoot = m_pOwner && m_pOwner->GetModel() ? m_pOwner->GetModel()->GetRoot() : nullptr;
    for (CAttachment* pAttachment : m_lstAttachments) {
        NiNode* pRoot = pAttachment->GetModel() ? pAttachment->GetModel()->GetRoot() : nullptr;
        NiNode* pNode = pRoot ? pRoot->GetParent() : nullptr;
        // A parent node outside the selective update may hold old world data, for example when it
        // is hidden. Its chain up to the owner's root is then brought up to date before the
        // attachment is placed.
        if (pNode && (!pNode->GetSelectiveUpdate() || !pNode->GetSelectiveUpdateTransforms())) {
            if (pNode != pOwnerRoot)
                UpdateWorldChain(pNode, pOwnerRoot);
            pNode->UpdateWorldData();
            // If the parent is left out, the selective pass does not come down to the attachment,
            // so its tree is updated from here.
            if (!pNode->GetSelectiveUpdate() && pRoot->GetSelectiveUpdate()) {
                if (pRoot->GetSelectiveUpdateRigid())
                    pRoot->UpdateRigidDownward(fTime, true);
                else
                    pRoot->UpdateSelectedDownward(fTime, true);
            }
        }
        pAttachment->PostUpdate(fTime);
    }
}

// Moves the attachments from the old model's nodes to nodes of the same prefix in the new one.
// They are neither ended nor created again, so their state and budget units carry over.
bool CAttachmentsController::OnModelChanged(TModelData* pOldModel, CQObject*)
{
    if (!m_pOwner || m_pOwner->GetModel() == pOldModel)
        return true;
    CMapObject* pMapOwner = CMapObject::DynamicCast(m_pOwner);
    TModelData* pOwnerModel = m_pOwner->GetModel();
    if (pMapOwner && pOwnerModel && (pOwnerModel->m_uFlags & TModelData::FLAG_LIGHT))
        CMapObject::UnregisterLights(*pMapOwner);
    // The stored root belonged to the old model; FindTargets needs the new one for attachments
    // with an empty prefix.
    m_aRootNodes.clear();
    if (pOwnerModel && pOwnerModel->GetRoot())
        m_aRootNodes.push_back(pOwnerModel->GetRoot());
    // Attachments come back into the member list only as they are placed, so LinkAttachment looks
    // at those already moved.
    TAttachmentList pending;
    pending.swap(m_lstAttachments);
    for (CAttachment* pAttachment : pending)
        UnlinkAttachment(*pAttachment, false);
    const float t = MapGameTime();
    while (!pending.empty()) {
        CAttachment* pFirst = pending.front();
        const CQString strNode = pFirst->m_strNodeName;
        TNodeList nodes;
        FindTargets(strNode.GetText(), nodes);
        // Entries that are no nodes cannot take attachments.
        TNodeList targets;
        for (NiAVObject* pNode : nodes)
            if (::DynamicCast<NiNode>(pNode))
                targets.push_back(pNode);
        if (targets.empty()) {
            // Without a target the attachment stays in the list unlinked, and the next model
            // change tries again.
            m_lstAttachments.push_back(pFirst);
            pending.pop_front();
            continue;
        }
        size_t i = 0;
        // Handles all attachments with the same node text in one go and deals them out in turn:
        // three attachments on two targets go to 0, 1 and 0.
        for (auto it = pending.begin(); it != pending.end();) {
            if (!SameNode(**it, strNode.GetText())) {
                ++it;
                continue;
            }
            // The cast holds because only entries that passed the NiNode test were put into
            // targets.
            LinkAttachment(**it, *static_cast<NiNode*>(targets[i]), t);
            m_lstAttachments.push_back(*it);
            it = pending.erase(it);
            i = (i + 1) % targets.size();
        }
    }
    for (CAttachment* pAttachment : m_lstAttachments)
        if (TModelData* pModel = pAttachment->GetModel())
            if (NiCharacterAnimator* pkAnimator = pModel->m_spAnimator)
                pkAnimator->Update(t);
    if (pMapOwner && pOwnerModel && (pOwnerModel->m_uFlags & TModelData::FLAG_LIGHT) && !pMapOwner->IsHidden())
        CMapObject::RegisterLights(*pMapOwner);
    return true;
}

QCLASS_REGISTER(CAttachmentsController, CWorldObject::CController)
QCONTROLLER_REGISTER_RULE(CAttachmentsController, &CAttachmentsController::CreateByRule)
