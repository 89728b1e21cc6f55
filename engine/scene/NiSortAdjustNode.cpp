/*
 * Swaps the renderer's sorter while one subtree is culled and puts the earlier one back
 * afterwards. OnVisible does this from the sorting mode and the optional accumulator, the two
 * fields that the rest of the code clones, streams and compares. Loading takes two passes:
 * LoadFromStream reads the mode and a link ID, and LinkFromStream later turns that link into the
 * accumulator, so links must be taken in the order SaveToStream writes them.
 */
#include "engine/scene/NiSortAdjustNode.h"

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

NI_IMPLEMENT_CLASS(NiSortAdjustNode, NiNode)

NiSortAdjustNode::~NiSortAdjustNode()
{
    m_spAccumulator = nullptr;
}

void NiSortAdjustNode::OnVisible(NiCamera* pkCamera)
{
    NiRenderer* pkRenderer = pkCamera ? pkCamera->GetRenderer() : nullptr;
    if (!pkRenderer)
    {
        NiNode::OnVisible(pkCamera);
        return;
    }
    // The smart pointer holds a reference to the replaced sorter until it is set again at the end.
    // Because each call restores what it found, nested nodes of this class can each change the
    // sorter for their own subtree.
    NiAccumulatorPtr spHeld = pkRenderer->GetSorter();
    switch (m_uiSortingMode)
    {
    case SORT_NONE:
        pkRenderer->SetSorter(nullptr);
        NiNode::OnVisible(pkCamera);
        break;
    case SORT_OWN:
        pkRenderer->SetSorter(m_spAccumulator);
        // FinishAccumulating runs only after a successful start. With no accumulator, or one that
        // refuses to start, the subtree is drawn as in SORT_NONE.
        if (m_spAccumulator && m_spAccumulator->StartAccumulating(pkCamera))
        {
            NiNode::OnVisible(pkCamera);
            m_spAccumulator->FinishAccumulating();
        }
        else
        {
            pkRenderer->SetSorter(nullptr);
            NiNode::OnVisible(pkCamera);
        }
        break;
    default:
        NiNode::OnVisible(pkCamera);
        break;
    }
    pkRenderer->SetSorter(spHeld);
}

// ---------------------------------------------------------------------------
NiObject* NiSortAdjustNode::CreateClone(NiCloneContext& context)
{
    NiSortAdjustNode* pkClone = new NiSortAdjustNode;
    CopyMembers(pkClone, context);
    pkClone->m_uiSortingMode = m_uiSortingMode;
    // The accumulator is cloned too, so original and copy do not collect objects into the same
    // one.
    if (m_spAccumulator)
        pkClone->m_spAccumulator = static_cast<NiAccumulator*>(m_spAccumulator->CreateClone(context));
    return pkClone;
}

void NiSortAdjustNode::ProcessClone(NiCloneContext& context)
{
    NiNode::ProcessClone(context);
    if (m_spAccumulator)
        m_spAccumulator->ProcessClone(context);
}

void NiSortAdjustNode::LoadFromStream(NiSceneStream& stream)
{
    NiNode::LoadFromStream(stream);
    stream.ReadU32(m_uiSortingMode);
    stream.ReadLinkID();
}

void NiSortAdjustNode::LinkFromStream(NiSceneStream& stream)
{
    NiNode::LinkFromStream(stream);
    // The cast gives null for a linked object of another class, which leaves SORT_OWN to its
    // fallback in OnVisible.
    m_spAccumulator = DynamicCast<NiAccumulator>(stream.GetNextLinkedObject());
}

bool NiSortAdjustNode::RegisterForSave(NiSceneStream& stream)
{
    if (!NiNode::RegisterForSave(stream))
        return false;
    if (m_spAccumulator)
        m_spAccumulator->RegisterForSave(stream);
    return true;
}

void NiSortAdjustNode::SaveToStream(NiSceneStream& stream)
{
    NiNode::SaveToStream(stream);
    stream.WriteU32(m_uiSortingMode);
    stream.SaveLinkID(m_spAccumulator);
}

bool NiSortAdjustNode::IsEqual(const NiObject* pOther) const
{
    if (!NiNode::IsEqual(pOther))
        return false;
    const NiSortAdjustNode* pkOther = static_cast<const NiSortAdjustNode*>(pOther);
    if (m_uiSortingMode != pkOther->m_uiSortingMode)
        return false;
    // Reached with at least one side null, this is true only when both are, so the call below has
    // two objects to compare.
    if (!m_spAccumulator || !pkOther->m_spAccumulator)
        return !m_spAccumulator && !pkOther->m_spAccumulator;
    return m_spAccumulator->IsEqual(pkOther->m_spAccumulator);
}

NI_REGISTER_LOADER("NiSortAdjustNode", NiSortAdjustNode)
