/*
 * Keeps a tree node's child array, its list of dynamic effects and its world bound consistent
 * while the scene is edited, updated, cloned and streamed. Attaching and detaching maintain
 * two-way links: a child knows its parent, and an effect knows the nodes it affects. The downward
 * passes refresh a node before its children, because a child's world transform builds on its
 * parent's, and most then gather bounds on the way back up. Cloning and loading each take two
 * steps, first creating objects or reading IDs, then resolving references once the objects exist.
 */
#include "engine/scene/NiNode.h"

#include "engine/scene/NiDynamicEffect.h"
#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiRenderer.h"
#include "library/foundation/CQString.h"

namespace
{
// From this version on, LinkFromStream rebuilds the effect list by adding at the head; for earlier
// files it adds at the tail.
constexpr uint32_t VERSION_EFFECTS_AT_HEAD = NiStreamVersion(4, 1, 0, 8);
}

NiNode::NiNode(uint32_t uiCapacity) : m_kChildren(uiCapacity, 1) {}

NiNode::~NiNode()
{
    // Effects and children may outlive this node, so each back pointer to it is cleared before the
    // storage goes away.
    DetachAllEffects();
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->SetParent(nullptr);
    }
    m_kChildren.RemoveAll();
}

// ---------------------------------------------------------------------------
bool NiNode::IsSelfOrAncestor(const NiAVObject* pkObject) const
{
    for (const NiAVObject* p = this; p; p = p->GetParent())
    {
        if (p == pkObject)
            return true;
    }
    return false;
}

// Attaching a child that is already here detaches it first, so it never occupies two slots but may
// change its position.
void NiNode::AttachChild(NiAVObject* pkChild, bool bFirstEmpty)
{
    if (!pkChild || IsSelfOrAncestor(pkChild))
        return;
    // Held while it moves: the old parent may hold the only reference.
    NiAVObjectPtr spChild(pkChild);
    // This must come before SetParent(this): DetachChild clears the child's parent, and the
    // reverse order would wipe out the new link.
    if (NiNode* pkOld = pkChild->GetParent())
        pkOld->DetachChild(pkChild);
    pkChild->SetParent(this);
    if (bFirstEmpty)
        m_kChildren.AddFirstEmpty(pkChild);
    else
        m_kChildren.Add(pkChild);
}

// The returned pointer carries the array's reference. A caller that ignores it may thereby destroy
// the child, so it should be kept if the object is still needed.
NiAVObjectPtr NiNode::DetachChild(NiAVObject* pkChild)
{
    if (!pkChild)
        return nullptr;
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (m_kChildren.GetAt(i) == pkChild)
        {
            pkChild->SetParent(nullptr);
            return m_kChildren.RemoveAt(i);
        }
    }
    return nullptr;
}

NiAVObjectPtr NiNode::DetachChildAt(uint32_t uiIndex)
{
    if (uiIndex >= m_kChildren.GetSize())
        return nullptr;
    NiAVObject* pkChild = m_kChildren.GetAt(uiIndex);
    if (!pkChild)
        return nullptr;
    pkChild->SetParent(nullptr);
    return m_kChildren.RemoveAt(uiIndex);
}

// Passing null empties the slot. A refused child also returns null, so the result alone does not
// tell a refusal from a slot that was empty.
NiAVObjectPtr NiNode::SetAt(uint32_t uiIndex, NiAVObject* pkChild)
{
    if (pkChild && IsSelfOrAncestor(pkChild))
        return nullptr;
    NiAVObjectPtr spChild(pkChild);
    // If the child already sits in this slot, detaching it empties the slot first, and null is
    // returned as the previous child.
    if (pkChild && pkChild->GetParent())
        pkChild->GetParent()->DetachChild(pkChild);
    NiAVObjectPtr spPrevious;
    if (uiIndex < m_kChildren.GetSize())
    {
        // Held before the slot is overwritten, since the array may own the last reference to the
        // old child.
        spPrevious = m_kChildren.GetAt(uiIndex);
        if (spPrevious)
            spPrevious->SetParent(nullptr);
    }
    else if (uiIndex >= m_kChildren.GetAllocatedSize())
        m_kChildren.SetSize(uiIndex + m_kChildren.GetGrowBy());
    // Growth relies on a step of at least 1. With 4 slots allocated, index 5 and a step of 1, the
    // array is resized to 6, just enough for index 5 to be valid.
    if (pkChild)
        pkChild->SetParent(this);
    m_kChildren.SetAt(uiIndex, pkChild);
    return spPrevious;
}

void NiNode::AttachEffect(NiDynamicEffect* pkEffect)
{
    if (!pkEffect || m_kEffectList.Find(pkEffect))
        return;
    // New effects go to the front, so the list runs from newest to oldest. Code that copies the
    // list through this method has to walk it from the tail to keep the order.
    m_kEffectList.AddHead(pkEffect);
    pkEffect->AttachAffectedNode(this);
}

void NiNode::DetachEffect(NiDynamicEffect* pkEffect)
{
    if (!pkEffect)
        return;
    m_kEffectList.Remove(pkEffect);
    pkEffect->DetachAffectedNode(this);
}

void NiNode::DetachAllEffects()
{
    while (NiDynamicEffect* pkEffect = m_kEffectList.RemoveHead())
        pkEffect->DetachAffectedNode(this);
}

// Only bounds are recomputed, not transforms. The parent merges this node's stored bound, so this
// node has to be finished before the call climbs towards the root.
void NiNode::UpdateUpward()
{
    UpdateWorldBound();
    if (m_pkParent)
        m_pkParent->UpdateUpward();
}

// ---------------------------------------------------------------------------
void NiNode::TakeInBound(const SphereBound& kBound)
{
    if (kBound.IsEmpty())
        return;
    // The first non-empty bound replaces the empty starting value; only later ones are merged, so
    // the empty sphere's centre cannot distort the result.
    if (m_kWorldBound.IsEmpty())
        m_kWorldBound = kBound;
    else
        m_kWorldBound.Merge(kBound);
}

// Uses the bounds the children hold now and does not descend, so changed children must be brought
// up to date first.
void NiNode::UpdateWorldBound()
{
    m_kWorldBound = SphereBound();
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            TakeInBound(pkChild->GetWorldBound());
    }
}

void NiNode::UpdateDownward(float fTime, bool bRunControllers)
{
    // Controllers run first because they may alter the local transform from which the world data
    // is then derived.
    if (bRunControllers)
        RunControllers(fTime, true);
    UpdateWorldData();
    m_kWorldBound = SphereBound();
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
        {
            pkChild->UpdateDownward(fTime, bRunControllers);
            TakeInBound(pkChild->GetWorldBound());
        }
    }
}

// Relies on the flags stored by SetSelectiveUpdateFlags; they need to be computed again when
// controllers are added or removed in the subtree.
void NiNode::UpdateSelectedDownward(float fTime, bool bRunControllers)
{
    if (bRunControllers)
        RunControllers(fTime, GetSelectiveUpdatePropertyControllers());
    if (GetSelectiveUpdateTransforms())
        UpdateWorldData();
    m_kWorldBound = SphereBound();
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        NiAVObject* pkChild = m_kChildren.GetAt(i);
        if (!pkChild)
            continue;
        if (pkChild->GetSelectiveUpdate())
        {
            if (pkChild->GetSelectiveUpdateRigid())
                pkChild->UpdateRigidDownward(fTime, bRunControllers);
            else
                pkChild->UpdateSelectedDownward(fTime, bRunControllers);
        }
        // Merged even for a child that was not updated: its stored bound is still valid and
        // belongs to this node's extent.
        TakeInBound(pkChild->GetWorldBound());
    }
}

// Needs a model bound taken earlier by CaptureModelBound. The children are visited for their own
// controllers, transforms and bounds, but are not merged here.
void NiNode::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    if (bRunControllers)
        RunControllers(fTime, GetSelectiveUpdatePropertyControllers());
    if (GetSelectiveUpdateTransforms())
        UpdateWorldData();
    // No transform below changes by itself: the captured bound moves rigidly.
    m_kModelBound.Transform(m_kWorld, m_kWorldBound);
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        NiAVObject* pkChild = m_kChildren.GetAt(i);
        if (pkChild && pkChild->GetSelectiveUpdate())
            pkChild->UpdateRigidDownward(fTime, bRunControllers);
    }
}

// Advances controllers only; world transforms and bounds stay as they were until an update pass
// runs.
void NiNode::UpdateControllers(float fTime)
{
    RunControllers(fTime, true);
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->UpdateControllers(fTime);
    }
}

void NiNode::CaptureModelBound()
{
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->CaptureModelBound();
    }
    // Takes the world bound back into this node's space, so both the bound and the world transform
    // must be current and the scale non-zero. With no rotation, translation (10,0,0) and scale 2,
    // a world sphere at (14,0,0) of radius 6 is stored at (2,0,0) with radius 3. If the node later
    // moves to (20,0,0), the rigid pass yields centre (24,0,0), radius 6.
    m_kWorldBound.Transform(m_kWorld.Invert(), m_kModelBound);
}

void NiNode::ToLocalSpace(Matrix3& kRotate, Point3& kTranslate) const
{
    const Matrix3& kL = m_kLocal.m_Rotate;
    const Point3& kU = m_kLocal.m_Translate;
    // Copied because kRotate is overwritten on the next line while the translation still needs the
    // original rotation.
    const Matrix3 kR = kRotate;
    // With local rotation L, translation U and scale s, a point x lies at s*L*x + U in the parent.
    // Applying R and T there and converting back gives transpose(L)*R*L for the rotation and
    // transpose(L)*(R*U + T - U)/s for the translation. This needs L orthonormal and s non-zero.
    // For L = identity, U = (10,0,0), s = 2, T = 0 and a half turn about Z, the new translation is
    // (-20,0,0)/2 = (-10,0,0).
    kRotate = Matrix3::TransposeTimes(kL, kR * kL);
    kTranslate = kL.TransposeTransformVector(kR * kU + kTranslate - kU) * (1.0f / m_kLocal.m_fScale);
}

// The node's own transform is left alone; the change is handed to the children. In parent-space
// mode each level converts it again, otherwise it is passed down unaltered.
void NiNode::PropagateTransform(const Matrix3& kRotate, const Point3& kTranslate, bool bInParentSpace)
{
    Matrix3 kR = kRotate;
    Point3 kT = kTranslate;
    if (bInParentSpace)
        ToLocalSpace(kR, kT);
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->PropagateTransform(kR, kT, bInParentSpace);
    }
}

// bSelectiveUpdate and bRigid are outputs only; their incoming values are not read.
void NiNode::SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bTransformsFromParent, bool& bRigid)
{
    const bool bTransformController = HasTransformController();
    // A moving ancestor moves everything beneath it, so this is passed down and makes all nodes
    // below selective too.
    const bool bTransforms = bTransformsFromParent || bTransformController;
    bool bSelective = bTransforms;
    bool bSubtreeRigid = true;
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        NiAVObject* pkChild = m_kChildren.GetAt(i);
        if (!pkChild)
            continue;
        // A child that leaves these untouched counts as static and rigid.
        bool bChildSelective = false;
        bool bChildRigid = true;
        pkChild->SetSelectiveUpdateFlags(bChildSelective, bTransforms, bChildRigid);
        bSelective = bSelective || bChildSelective;
        bSubtreeRigid = bSubtreeRigid && bChildRigid;
    }
    const bool bPropertyControllers = HasPropertyControllers();
    // Controllers of other kinds require this node to be visited, but they neither mark its
    // children nor affect rigidity.
    if (bPropertyControllers || GetControllers())
        bSelective = true;
    SetSelectiveUpdate(bSelective);
    SetSelectiveUpdateTransforms(bTransforms);
    SetSelectiveUpdatePropertyControllers(bPropertyControllers);
    SetSelectiveUpdateRigid(bSubtreeRigid);
    bSelectiveUpdate = bSelective;
    // The node's own transform controller is left out of its stored flag, since moving the node
    // carries its bound along unchanged. It does alter the parent's merged bound, so the parent is
    // told the subtree is not rigid.
    bRigid = bSubtreeRigid && !bTransformController;
}

void NiNode::OnVisible(NiCamera* pkCamera)
{
    if (m_kWorldBound.IsEmpty())
        return;
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            ProcessVisible(pkCamera, pkChild);
    }
}

void NiNode::ReleaseRendererData(NiRenderer* pkRenderer)
{
    NiAVObject::ReleaseRendererData(pkRenderer);
    // A null renderer skips the effects, yet the call still reaches the base class and the
    // children.
    for (auto* pNode = m_kEffectList.GetHeadNode(); pkRenderer && pNode; pNode = pNode->m_pNext)
        pkRenderer->ReleaseEffectData(pNode->m_pElement);
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->ReleaseRendererData(pkRenderer);
    }
}

// Depth-first search in slot order with the node itself tested first, so the first match wins when
// names repeat.
NiAVObject* NiNode::GetObjectByName(const char* pcName)
{
    if (NiAVObject* pkFound = NiAVObject::GetObjectByName(pcName))
        return pkFound;
    if (!pcName)
        return nullptr;
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        NiAVObject* pkChild = m_kChildren.GetAt(i);
        if (NiAVObject* pkFound = pkChild ? pkChild->GetObjectByName(pcName) : nullptr)
            return pkFound;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
NiPropertySetPtr NiNode::GetPropertySet()
{
    // The recursion reaches the root before anything is pushed, so properties are applied from the
    // root down to this node.
    NiPropertySetPtr spSet = m_pkParent ? m_pkParent->GetPropertySet() : NiPropertySetPtr(new NiPropertySet);
    return NiPropertySet::PushProperties(spSet, m_kProperties, false);
}

// Every set on the way down is made for this call, so each level may change
// the one above it in place.
NiEffectSetPtr NiNode::GetEffectSet()
{
    NiEffectSetPtr spInherited = m_pkParent ? m_pkParent->GetEffectSet() : nullptr;
    return NiEffectSet::Merge(this, spInherited, false);
}

void NiNode::UpdatePropertiesDownward(NiPropertySet* pkSet)
{
    // The resulting set is handed to every child, so unlike in GetPropertySet a level must not
    // alter the one it receives; the last argument differs for that reason.
    NiPropertySetPtr spSet = NiPropertySet::PushProperties(pkSet, m_kProperties, true);
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->UpdatePropertiesDownward(spSet);
    }
}

void NiNode::UpdateEffectsDownward(NiEffectSet* pkSet)
{
    NiEffectSetPtr spSet = NiEffectSet::Merge(this, pkSet, true);
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->UpdateEffectsDownward(spSet);
    }
}

// ---------------------------------------------------------------------------
void NiNode::CopyMembers(NiNode* pkDest, NiCloneContext& context)
{
    NiAVObject::CopyMembers(pkDest, context);
    pkDest->m_kModelBound = m_kModelBound;
    // Sized once up front; otherwise SetAt could have to enlarge the array again and again.
    if (pkDest->m_kChildren.GetAllocatedSize() < m_kChildren.GetSize())
        pkDest->m_kChildren.SetSize(m_kChildren.GetSize());
    // Empty slots stay empty, so the copy has the same used size.
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        NiAVObject* pkChild = m_kChildren.GetAt(i);
        pkDest->SetAt(i, pkChild ? static_cast<NiAVObject*>(pkChild->CreateClone(context)) : nullptr);
    }
}

NiObject* NiNode::CreateClone(NiCloneContext& context)
{
    // Effects are not attached to the clone here, as their own copies may not exist yet;
    // ProcessClone does that afterwards.
    NiNode* pkClone = new NiNode(m_kChildren.GetSize());
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiNode::ProcessClone(NiCloneContext& context)
{
    NiAVObject::ProcessClone(context);
    if (!m_kEffectList.IsEmpty())
    {
        NiNode* pkCopy = static_cast<NiNode*>(context.GetClone(this));
        if (pkCopy)
        {
            // AttachEffect adds at the head, so walking from the tail keeps the order: for A, B, C
            // it attaches C, B, A and the copy lists A, B, C. An effect that was not cloned is
            // shared with the copy.
            for (auto* pNode = m_kEffectList.GetTailNode(); pNode; pNode = pNode->m_pPrev)
            {
                NiObject* pkEffectCopy = context.GetClone(pNode->m_pElement);
                pkCopy->AttachEffect(pkEffectCopy ? static_cast<NiDynamicEffect*>(pkEffectCopy) : pNode->m_pElement);
            }
        }
        else
        {
            for (auto* pNode = m_kEffectList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
            {
                // This node was not cloned. Any effect that was is replaced by its copy in the
                // same list position, and the old effect is kept in a local so its back link can
                // still be removed.
                NiDynamicEffect* pkEffect = pNode->m_pElement;
                NiObject* pkEffectCopy = context.GetClone(pkEffect);
                if (!pkEffectCopy)
                    continue;
                pNode->m_pElement = static_cast<NiDynamicEffect*>(pkEffectCopy);
                pkEffect->DetachAffectedNode(this);
                pNode->m_pElement->AttachAffectedNode(this);
            }
        }
    }
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->ProcessClone(context);
    }
}

bool NiNode::IsEqual(const NiObject* pOther) const
{
    if (!NiAVObject::IsEqual(pOther))
        return false;
    // The cast depends on the base comparison having turned away objects of other classes.
    const NiNode* pkOther = static_cast<const NiNode*>(pOther);
    if (m_kChildren.GetSize() != pkOther->m_kChildren.GetSize())
        return false;
    // Children are compared slot by slot, so the same children in different slots, or with
    // different gaps, are unequal.
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        const NiAVObject* pkA = m_kChildren.GetAt(i);
        const NiAVObject* pkB = pkOther->m_kChildren.GetAt(i);
        if ((pkA == nullptr) != (pkB == nullptr))
            return false;
        if (pkA && !pkA->IsEqual(pkB))
            return false;
    }
    if (m_kEffectList.GetSize() != pkOther->m_kEffectList.GetSize())
        return false;
    // Effects are compared by content and in list order. The captured model bound takes no part in
    // equality.
    auto* pA = m_kEffectList.GetHeadNode();
    auto* pB = pkOther->m_kEffectList.GetHeadNode();
    for (; pA && pB; pA = pA->m_pNext, pB = pB->m_pNext)
    {
        if (!pA->m_pElement->IsEqual(pB->m_pElement))
            return false;
    }
    return true;
}

void NiNode::AppendDebugLines(DebugLineList& lines) const
{
    NiAVObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiNode"));
    lines.Add(DebugTextBool("m_bVisual", !m_kWorldBound.IsEmpty()));
    uint32_t i = 0;
    for (auto* pNode = m_kEffectList.GetHeadNode(); pNode; pNode = pNode->m_pNext, i++)
        lines.Add(DebugTextFormat("effect[%d] = %p", (int)i, (const void*)pNode->m_pElement));
}

// ---------------------------------------------------------------------------
void NiNode::LoadFromStream(NiSceneStream& stream)
{
    NiAVObject::LoadFromStream(stream);
    // First the child IDs, then the effect IDs; SaveToStream writes and LinkFromStream consumes
    // them in this same order.
    stream.ReadLinkIDList();
    stream.ReadLinkIDList();
}

void NiNode::LinkFromStream(NiSceneStream& stream)
{
    NiAVObject::LinkFromStream(stream);
    const uint32_t uiCount = stream.GetNextLinkCount();
    if (uiCount > m_kChildren.GetAllocatedSize())
        m_kChildren.SetSize(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        NiAVObject* pkChild = DynamicCast<NiAVObject>(stream.GetNextLinkedObject());
        // A file whose children loop back to an ancestor cannot be updated
        // or freed.
        if (pkChild && IsSelfOrAncestor(pkChild))
        {
            stream.GetReader().Fail();
            pkChild = nullptr;
        }
        // A null link, or an object of another type, still uses up its index and leaves the slot
        // empty, so later children keep their positions.
        SetAt(i, pkChild);
    }
    const bool bAtHead = stream.GetFileVersion() >= VERSION_EFFECTS_AT_HEAD;
    const uint32_t uiEffects = stream.GetNextLinkCount();
    for (uint32_t i = 0; i < uiEffects; i++)
    {
        NiDynamicEffect* pkEffect = DynamicCast<NiDynamicEffect>(stream.GetNextLinkedObject());
        if (!pkEffect || m_kEffectList.Find(pkEffect))
            continue;
        // SaveToStream writes from tail to head, so adding each effect at the head restores the
        // saved order. AttachEffect is not used because it could not add at the tail for older
        // files.
        if (bAtHead)
            m_kEffectList.AddHead(pkEffect);
        else
            m_kEffectList.AddTail(pkEffect);
        pkEffect->AttachAffectedNode(this);
    }
}

bool NiNode::RegisterForSave(NiSceneStream& stream)
{
    // A false result from the base ends the walk here, so neither children nor effects are
    // registered through this call.
    if (!NiAVObject::RegisterForSave(stream))
        return false;
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->RegisterForSave(stream);
    }
    for (auto* pNode = m_kEffectList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        pNode->m_pElement->RegisterForSave(stream);
    return true;
}

void NiNode::SaveToStream(NiSceneStream& stream)
{
    NiAVObject::SaveToStream(stream);
    // The count includes empty slots, each written as a null link, so slot positions survive a
    // save and load.
    stream.WriteU32(m_kChildren.GetSize());
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
        stream.SaveLinkID(m_kChildren.GetAt(i));
    stream.WriteU32(m_kEffectList.GetSize());
    for (auto* pNode = m_kEffectList.GetTailNode(); pNode; pNode = pNode->m_pPrev)
        stream.SaveLinkID(pNode->m_pElement);
}

// Objects stored under either of the two loader names below are created as NiNode.
NI_IMPLEMENT_CLASS(NiNode, NiAVObject)
NI_REGISTER_LOADER("NiNode", NiNode)
NI_REGISTER_LOADER("NiCollisionSwitch", NiNode)
