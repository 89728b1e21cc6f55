/*
 * Updates, bounds and draws just the child named by the active index, and hands over to NiNode
 * when update-only-active is clear. A single-child pass raises the node's update stamp and writes
 * it to the slot it served, so a slot with another stamp marks a child that missed a pass.
 * RefreshChild catches such a child up, with the time and controller flag kept from the last pass,
 * before it is drawn or measured. The methods that add or remove children keep the stamp array in
 * step with the slots.
 */
#include "engine/scene/NiSwitchNode.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
constexpr uint32_t VERSION_SWITCH_FLAGS = NiStreamVersion(10, 0, 1, 2);
}

// One zeroed stamp is allocated up front while the used size stays 0, so the stamp code never
// meets a null array.
NiSwitchNode::NiSwitchNode() : NiNode(0)
{
    m_puiChildStamps = static_cast<uint32_t*>(NiContainerAlloc(sizeof(uint32_t)));
    m_puiChildStamps[0] = 0;
    m_uiStampCapacity = 1;
}

NiSwitchNode::~NiSwitchNode()
{
    NiContainerFree(m_puiChildStamps);
}

// ---------------------------------------------------------------------------
void NiSwitchNode::SetChildStamp(uint32_t uiIndex, uint32_t uiStamp)
{
    // Grows to exactly what the slot needs: with size and capacity 1, index 3 allocates 4 stamps,
    // copies the first and zeroes the rest.
    if (uiIndex >= m_uiStampCapacity)
    {
        const uint32_t uiCapacity = uiIndex + 1;
        uint32_t* puiNew = static_cast<uint32_t*>(NiContainerAlloc(sizeof(uint32_t) * (size_t)uiCapacity));
        for (uint32_t i = 0; i < uiCapacity; i++)
            puiNew[i] = i < m_uiStampSize ? m_puiChildStamps[i] : 0;
        NiContainerFree(m_puiChildStamps);
        m_puiChildStamps = puiNew;
        m_uiStampCapacity = uiCapacity;
    }
    // Slots between the old end and uiIndex read as 0, which means not yet updated because the
    // update stamp starts at 1.
    for (uint32_t i = m_uiStampSize; i < uiIndex; i++)
        m_puiChildStamps[i] = 0;
    m_puiChildStamps[uiIndex] = uiStamp;
    if (uiIndex >= m_uiStampSize)
        m_uiStampSize = uiIndex + 1;
}

void NiSwitchNode::ClearChildStamp(uint32_t uiIndex)
{
    if (uiIndex >= m_uiStampSize)
        return;
    m_puiChildStamps[uiIndex] = 0;
    // Only clearing the last stamp shrinks the used size. GetChildStamp gives 0 beyond the end
    // anyway, so a cleared stamp inside the range means the same.
    if (uiIndex == m_uiStampSize - 1)
        m_uiStampSize--;
}

NiAVObject* NiSwitchNode::GetActiveChild() const
{
    if (m_iIndex < 0 || (uint32_t)m_iIndex >= m_kChildren.GetSize())
        return nullptr;
    return m_kChildren.GetAt((uint32_t)m_iIndex);
}

void NiSwitchNode::AfterDetach()
{
    m_uiUpdateStamp = 1;
    // Once the active slot is empty the index is dropped, so a child attached there later does not
    // become active by itself.
    if (!GetActiveChild())
        m_iIndex = -1;
}

// The stamps mirror the child slots, so a child put into an emptied slot
// starts as not yet updated.
void NiSwitchNode::AttachChild(NiAVObject* pkChild, bool bFirstEmpty)
{
    NiNode::AttachChild(pkChild, bFirstEmpty);
    m_uiUpdateStamp = 1;
    // NiNode chooses the slot, so the child has to be looked up by pointer before its stamp can be
    // cleared.
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (pkChild && m_kChildren.GetAt(i) == pkChild)
        {
            SetChildStamp(i, 0);
            return;
        }
    }
}

NiAVObjectPtr NiSwitchNode::DetachChild(NiAVObject* pkChild)
{
    // Goes through DetachChildAt so that stamp and index are kept up in one place; a null child
    // matches no empty slot.
    for (uint32_t i = 0; pkChild && i < m_kChildren.GetSize(); i++)
    {
        if (m_kChildren.GetAt(i) == pkChild)
            return DetachChildAt(i);
    }
    return nullptr;
}

NiAVObjectPtr NiSwitchNode::DetachChildAt(uint32_t uiIndex)
{
    NiAVObjectPtr spChild = NiNode::DetachChildAt(uiIndex);
    if (spChild)
    {
        ClearChildStamp(uiIndex);
        AfterDetach();
    }
    return spChild;
}

NiAVObjectPtr NiSwitchNode::SetAt(uint32_t uiIndex, NiAVObject* pkChild)
{
    NiAVObjectPtr spPrevious = NiNode::SetAt(uiIndex, pkChild);
    SetChildStamp(uiIndex, 0);
    m_uiUpdateStamp = 1;
    return spPrevious;
}

// ---------------------------------------------------------------------------
void NiSwitchNode::BeginActiveUpdate(float fTime, bool bRunControllers, bool bPropertyControllers, bool bWorldData)
{
    // RefreshChild reuses these two values later for a child that was inactive in this pass.
    m_fLastUpdateTime = fTime;
    m_bLastRunControllers = bRunControllers;
    m_uiUpdateStamp++;
    if (bRunControllers)
        RunControllers(fTime, bPropertyControllers);
    if (bWorldData)
        UpdateWorldData();
}

void NiSwitchNode::RefreshChild(uint32_t uiIndex)
{
    NiAVObject* pkChild = m_kChildren.GetAt(uiIndex);
    // If a child was stamped at 3 and the node is now at 5, it is updated once; a second call
    // finds 5 and returns.
    if (!pkChild || GetChildStamp(uiIndex) == m_uiUpdateStamp)
        return;
    SetChildStamp(uiIndex, m_uiUpdateStamp);
    pkChild->UpdateDownward(m_fLastUpdateTime, m_bLastRunControllers);
}

void NiSwitchNode::UpdateDownward(float fTime, bool bRunControllers)
{
    if (!GetUpdateOnlyActiveChild())
    {
        // Every child is brought up to date: stamp them all.
        m_fLastUpdateTime = fTime;
        m_bLastRunControllers = bRunControllers;
        m_uiUpdateStamp++;
        NiNode::UpdateDownward(fTime, bRunControllers);
        // Empty slots are stamped too; AttachChild and SetAt put the stamp back to 0 when a child
        // enters one.
        for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
            SetChildStamp(i, m_uiUpdateStamp);
        return;
    }
    // The full pass always runs property controllers and world data; the selective passes below
    // take both choices from the node's own settings.
    BeginActiveUpdate(fTime, bRunControllers, true, true);
    if (NiAVObject* pkChild = GetActiveChild())
    {
        pkChild->UpdateDownward(fTime, bRunControllers);
        SetChildStamp((uint32_t)m_iIndex, m_uiUpdateStamp);
        // Read after the child's update, because only then does the bound match the new pass.
        m_kWorldBound = pkChild->GetWorldBound();
    }
}

void NiSwitchNode::UpdateSelectedDownward(float fTime, bool bRunControllers)
{
    if (!GetUpdateOnlyActiveChild())
    {
        NiNode::UpdateSelectedDownward(fTime, bRunControllers);
        return;
    }
    BeginActiveUpdate(fTime, bRunControllers, GetSelectiveUpdatePropertyControllers(), GetSelectiveUpdateTransforms());
    if (NiAVObject* pkChild = GetActiveChild())
    {
        pkChild->UpdateSelectedChild(fTime, bRunControllers);
        SetChildStamp((uint32_t)m_iIndex, m_uiUpdateStamp);
        m_kWorldBound = pkChild->GetWorldBound();
    }
}

void NiSwitchNode::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    if (!GetUpdateOnlyActiveChild())
    {
        NiNode::UpdateRigidDownward(fTime, bRunControllers);
        return;
    }
    BeginActiveUpdate(fTime, bRunControllers, GetSelectiveUpdatePropertyControllers(), GetSelectiveUpdateTransforms());
    if (NiAVObject* pkChild = GetActiveChild())
    {
        // A child without selective update is left as it is yet still stamped, so RefreshChild
        // treats it as done for this pass.
        if (pkChild->GetSelectiveUpdate())
            pkChild->UpdateRigidDownward(fTime, bRunControllers);
        SetChildStamp((uint32_t)m_iIndex, m_uiUpdateStamp);
        m_kWorldBound = pkChild->GetWorldBound();
    }
}

void NiSwitchNode::UpdateControllers(float fTime)
{
    if (!GetUpdateOnlyActiveChild())
    {
        NiNode::UpdateControllers(fTime);
        return;
    }
    // A negative index skips the node's own controllers as well as the children's.
    if (m_iIndex < 0)
        return;
    RunControllers(fTime, true);
    if (NiAVObject* pkChild = GetActiveChild())
        pkChild->UpdateControllers(fTime);
}

void NiSwitchNode::UpdateWorldBound()
{
    if (!GetUpdateOnlyActiveChild())
    {
        NiNode::UpdateWorldBound();
        return;
    }
    NiAVObject* pkChild = GetActiveChild();
    // With nothing selected the bound becomes a default-constructed one instead of keeping that of
    // the last child.
    m_kWorldBound = pkChild ? pkChild->GetWorldBound() : SphereBound();
}

void NiSwitchNode::OnVisible(NiCamera* pkCamera)
{
    if (!GetUpdateOnlyActiveChild())
    {
        NiNode::OnVisible(pkCamera);
        return;
    }
    NiAVObject* pkChild = GetActiveChild();
    if (!pkChild)
        return;
    // SetIndex updates nothing, so a newly selected child may be behind until this point. The cast
    // holds because GetActiveChild has rejected negative indices.
    RefreshChild((uint32_t)m_iIndex);
    ProcessVisible(pkCamera, pkChild);
}

void NiSwitchNode::CaptureModelBound()
{
    // Inactive children may hold old transforms, so all are caught up before NiNode does its
    // capture.
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
        RefreshChild(i);
    NiNode::CaptureModelBound();
}

// ---------------------------------------------------------------------------
NiObject* NiSwitchNode::CreateClone(NiCloneContext& context)
{
    NiSwitchNode* pkClone = new NiSwitchNode;
    CopyMembers(pkClone, context);
    // The stamps and the last update time are not copied here, as they describe passes made on the
    // source.
    pkClone->m_usSwitchFlags = m_usSwitchFlags;
    pkClone->m_iIndex = m_iIndex;
    return pkClone;
}

bool NiSwitchNode::IsEqual(const NiObject* pOther) const
{
    if (!NiNode::IsEqual(pOther))
        return false;
    const NiSwitchNode* pkOther = static_cast<const NiSwitchNode*>(pOther);
    // Of the switch flags only the update-only-active bit counts; stamps and times are run-time
    // state and are not compared.
    return m_iIndex == pkOther->m_iIndex && GetUpdateOnlyActiveChild() == pkOther->GetUpdateOnlyActiveChild();
}

void NiSwitchNode::AppendDebugLines(DebugLineList& lines) const
{
    NiNode::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiSwitchNode"));
    lines.Add(DebugTextFormat("%s = %d", "m_iIndex", (int)m_iIndex));
    lines.Add(DebugTextBool("m_bUpdateOnlyActive", GetUpdateOnlyActiveChild()));
}

void NiSwitchNode::LoadFromStream(NiSceneStream& stream)
{
    NiNode::LoadFromStream(stream);
    // Older files have no field of their own for these flags, which sit in the high byte of the
    // saved AV flags: 0x0100 >> 8 gives 0x0001, update-only-active.
    if (stream.GetFileVersion() >= VERSION_SWITCH_FLAGS)
        stream.ReadU16(m_usSwitchFlags);
    else
        m_usSwitchFlags = (uint16_t)(stream.m_usSavedAVFlags >> 8);
    // The index is taken as stored; GetActiveChild checks its range at each use.
    stream.ReadI32(m_iIndex);
}

void NiSwitchNode::SaveToStream(NiSceneStream& stream)
{
    NiNode::SaveToStream(stream);
    stream.WriteU16(m_usSwitchFlags);
    stream.WriteI32(m_iIndex);
}

NI_IMPLEMENT_CLASS(NiSwitchNode, NiNode)
NI_REGISTER_LOADER("NiSwitchNode", NiSwitchNode)
