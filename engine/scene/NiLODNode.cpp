/*
 * Picks which child of a switch node is shown, by asking its LOD data for a level when the node is
 * found visible and storing the answer as the switch index. UpdateWorldData hands the node to the
 * LOD data beforehand, so it has to run before culling. Loading takes two routes: newer files link
 * to a separate LOD data object, older ones hold the ranges inline.
 */
#include "engine/scene/NiLODNode.h"

#include "engine/scene/NiRangeLODData.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
constexpr uint32_t VERSION_LOD_DATA_LINK = NiStreamVersion(10, 0, 1, 12);
} // namespace

// Shared by all nodes and not reference counted, so it has to be cleared before the camera it
// points to is destroyed.
const NiCamera* NiLODNode::ms_pkCameraOverride = nullptr;

NiLODNode::NiLODNode()
{
    SetIndex(0);
}

NiLODNode::~NiLODNode() = default;

void NiLODNode::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    if (m_spLODData)
        m_spLODData->UpdateWorldData(this);
}

void NiLODNode::OnVisible(NiCamera* pkCamera)
{
    if (m_bLODActive && m_spLODData)
    {
        // Only the measuring uses the override; the base call below still gets the camera passed
        // in.
        const NiCamera* pkMeasure = ms_pkCameraOverride ? ms_pkCameraOverride : pkCamera;
        int32_t iIndex = m_spLODData->GetLODLevel(pkMeasure, this);
        // A missing child stands down to the nearest one below it.
        if (iIndex >= (int32_t)GetArrayCount())
            iIndex = (int32_t)GetArrayCount() - 1;
        // With five slots of which 3 and 4 are empty, level 7 is cut to 4 and then steps down to
        // 2; with no child left it ends at -1.
        while (iIndex >= 0 && !GetAt((uint32_t)iIndex))
            iIndex--;
        SetIndex(iIndex);
    }
    NiSwitchNode::OnVisible(pkCamera);
}

// ---------------------------------------------------------------------------
NiObject* NiLODNode::CreateClone(NiCloneContext& context)
{
    NiLODNode* pkClone = new NiLODNode;
    CopyMembers(pkClone, context);
    pkClone->SetUpdateOnlyActiveChild(GetUpdateOnlyActiveChild());
    pkClone->SetIndex(GetIndex());
    // Duplicated, not shared, because a node's world update overwrites the data's world values.
    if (m_spLODData)
        pkClone->m_spLODData = m_spLODData->Duplicate();
    return pkClone;
}

bool NiLODNode::IsEqual(const NiObject* pOther) const
{
    if (!NiSwitchNode::IsEqual(pOther))
        return false;
    const NiLODData* pkA = m_spLODData;
    const NiLODData* pkB = static_cast<const NiLODNode*>(pOther)->m_spLODData;
    if (!pkA || !pkB)
        return !pkA == !pkB;
    return pkA->IsEqual(pkB);
}

void NiLODNode::AppendDebugLines(DebugLineList& lines) const
{
    NiSwitchNode::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiLODNode"));
    if (m_spLODData)
        m_spLODData->AppendDebugLines(lines);
    else
        lines.Add(DebugTextFormat("NULL LOD Data"));
}

// ---------------------------------------------------------------------------
void NiLODNode::LoadFromStream(NiSceneStream& stream)
{
    NiSwitchNode::LoadFromStream(stream);
    if (stream.GetFileVersion() >= VERSION_LOD_DATA_LINK)
    {
        // The ID is consumed here and resolved in LinkFromStream, which must test the same version
        // to keep the links in step.
        stream.ReadLinkID();
        return;
    }
    NiRangeLODData* pkRanges = new NiRangeLODData;
    m_spLODData = pkRanges;
    pkRanges->LoadRanges(stream);
}

void NiLODNode::LinkFromStream(NiSceneStream& stream)
{
    NiSwitchNode::LinkFromStream(stream);
    if (stream.GetFileVersion() >= VERSION_LOD_DATA_LINK)
        m_spLODData = DynamicCast<NiLODData>(stream.GetNextLinkedObject());
}

bool NiLODNode::RegisterForSave(NiSceneStream& stream)
{
    if (!NiSwitchNode::RegisterForSave(stream))
        return false;
    if (m_spLODData)
        m_spLODData->RegisterForSave(stream);
    return true;
}

void NiLODNode::SaveToStream(NiSceneStream& stream)
{
    NiSwitchNode::SaveToStream(stream);
    stream.SaveLinkID(m_spLODData);
}

NI_IMPLEMENT_CLASS(NiLODNode, NiSwitchNode)
NI_REGISTER_LOADER("NiLODNode", NiLODNode)
