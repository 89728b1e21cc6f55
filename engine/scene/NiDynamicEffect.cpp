/*
 * Keeps the links between an effect and the nodes it does or does not reach, and carries the
 * effect's state through cloning, loading and saving. The affected list is two-sided: attaching
 * and detaching here also call the node, and the destructor detaches what is left. The unaffected
 * list lives on this side only; LoadFromStream reads its link ids and LinkFromStream later turns
 * them into nodes. A concrete class calls ReleaseRendererEffect from its own destructor, before
 * this base is torn down.
 */
#include "engine/scene/NiDynamicEffect.h"

#include <atomic>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
constexpr uint32_t VERSION_OLD_VALUES = NiStreamVersion(4, 1, 0, 0);
constexpr uint32_t VERSION_UNAFFECTED = NiStreamVersion(10, 0, 1, 14);
constexpr uint32_t VERSION_SWITCH = NiStreamVersion(10, 1, 0, 101);

std::atomic<uint32_t> s_uiNextIndex{0};

// Compares the lengths and where null entries stand; which nodes the lists hold makes no
// difference.
bool SameEntries(const PtrList<NiNode>& kA, const PtrList<NiNode>& kB)
{
    if (kA.GetSize() != kB.GetSize())
        return false;
    auto* pA = kA.GetHeadNode();
    auto* pB = kB.GetHeadNode();
    for (; pA && pB; pA = pA->m_pNext, pB = pB->m_pNext)
    {
        if ((pA->m_pElement == nullptr) != (pB->m_pElement == nullptr))
            return false;
    }
    return true;
}
} // namespace

// fetch_add returns the value before the addition, so the first effect gets 1 and the next 2;
// being atomic, it gives effects built on different threads different indices.
NiDynamicEffect::NiDynamicEffect() : m_uiIndex(s_uiNextIndex.fetch_add(1) + 1) {}

NiDynamicEffect::~NiDynamicEffect()
{
    DetachAllAffectedNodes();
    m_kUnaffectedNodes.RemoveAll();
}

void NiDynamicEffect::ReleaseRendererEffect()
{
    if (m_bRendererReleased)
        return;
    // Set before the renderer is called, so a repeated or nested call ends above; it is set even
    // when there is no renderer.
    m_bRendererReleased = true;
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->ReleaseEffectData(this);
}

// ---------------------------------------------------------------------------
void NiDynamicEffect::AttachAffectedNode(NiNode* pkNode)
{
    if (!pkNode || m_kAffectedNodes.Find(pkNode))
        return;
    m_kAffectedNodes.AddHead(pkNode);
    pkNode->AttachEffect(this);
}

void NiDynamicEffect::DetachAffectedNode(NiNode* pkNode)
{
    if (!pkNode || !m_kAffectedNodes.Remove(pkNode))
        return;
    pkNode->DetachEffect(this);
}

void NiDynamicEffect::DetachAllAffectedNodes()
{
    // Attaching refuses null, so a null from RemoveHead means the list is empty.
    while (NiNode* pkNode = m_kAffectedNodes.RemoveHead())
        pkNode->DetachEffect(this);
}

void NiDynamicEffect::AttachUnaffectedNode(NiNode* pkNode)
{
    if (pkNode && !m_kUnaffectedNodes.Find(pkNode))
        m_kUnaffectedNodes.AddHead(pkNode);
}

bool NiDynamicEffect::IsUnaffectedNode(const NiNode* pkNode) const
{
    return pkNode && m_kUnaffectedNodes.Find(pkNode) != nullptr;
}

// ---------------------------------------------------------------------------
void NiDynamicEffect::CopyMembers(NiDynamicEffect* pkDest, NiCloneContext& context)
{
    NiAVObject::CopyMembers(pkDest, context);
    // m_uiIndex is left alone: the copy keeps the one its constructor drew, since NiEffectSet
    // takes two effects with one index for the same effect.
    pkDest->m_uiReserved = m_uiReserved;
    pkDest->m_uiRevision = m_uiRevision;
    pkDest->m_bEffectOn = m_bEffectOn;
}

bool NiDynamicEffect::IsEqual(const NiObject* pOther) const
{
    if (!NiAVObject::IsEqual(pOther))
        return false;
    const NiDynamicEffect* pkOther = static_cast<const NiDynamicEffect*>(pOther);
    return SameEntries(m_kAffectedNodes, pkOther->m_kAffectedNodes) &&
           SameEntries(m_kUnaffectedNodes, pkOther->m_kUnaffectedNodes);
}

void NiDynamicEffect::AppendDebugLines(DebugLineList& lines) const
{
    NiAVObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiDynamicEffect"));
    if (m_kAffectedNodes.IsEmpty())
        return;
    int i = 0;
    for (auto* pNode = m_kAffectedNodes.GetHeadNode(); pNode; pNode = pNode->m_pNext, i++)
    {
        lines.Add(DebugTextFormat("affected node[%d]", i));
        lines.Add(DebugTextPointer("affected node", pNode->m_pElement));
    }
    for (auto* pNode = m_kUnaffectedNodes.GetHeadNode(); pNode; pNode = pNode->m_pNext, i++)
    {
        lines.Add(DebugTextFormat("unaffected node[%d]", i));
        lines.Add(DebugTextPointer("unaffected node", pNode->m_pElement));
    }
}

// ---------------------------------------------------------------------------
void NiDynamicEffect::LoadFromStream(NiSceneStream& stream)
{
    NiAVObject::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    if (uiVersion > VERSION_SWITCH)
    {
        uint8_t ucOn = 1;
        stream.ReadU8(ucOn);
        m_bEffectOn = ucOn != 0;
    }
    if (uiVersion < VERSION_OLD_VALUES)
    {
        uint32_t uiCount = 0;
        if (stream.ReadCount(uiCount, 4))
        {
            // The old values are not kept but must be read past, or the fields after them would be
            // read from the wrong place.
            for (uint32_t i = 0; i < uiCount; i++)
            {
                uint32_t uiSkipped = 0;
                stream.ReadU32(uiSkipped);
            }
        }
    }
    if (uiVersion >= VERSION_UNAFFECTED)
        stream.ReadLinkIDList();
}

void NiDynamicEffect::LinkFromStream(NiSceneStream& stream)
{
    NiAVObject::LinkFromStream(stream);
    if (stream.GetFileVersion() < VERSION_UNAFFECTED)
        return;
    const uint32_t uiCount = stream.GetNextLinkCount();
    for (uint32_t i = 0; i < uiCount; i++)
        AttachUnaffectedNode(DynamicCast<NiNode>(stream.GetNextLinkedObject()));
}

void NiDynamicEffect::SaveToStream(NiSceneStream& stream)
{
    NiAVObject::SaveToStream(stream);
    stream.WriteU8(m_bEffectOn ? 1 : 0);
    // The list holds plain pointers: a node outside the saved objects has no
    // link and is left out, so the file reloads to the list it wrote.
    uint32_t uiSaved = 0;
    // Tail to head, since loading adds at the head: a list A, B, C is written C, B, A and comes
    // back as A, B, C.
    for (auto* pNode = m_kUnaffectedNodes.GetTailNode(); pNode; pNode = pNode->m_pPrev)
        uiSaved += stream.GetLinkID(pNode->m_pElement) >= 0 ? 1 : 0;
    // Both passes use the same test, so the count equals the number of links that follow.
    stream.WriteU32(uiSaved);
    for (auto* pNode = m_kUnaffectedNodes.GetTailNode(); pNode; pNode = pNode->m_pPrev)
        if (stream.GetLinkID(pNode->m_pElement) >= 0)
            stream.SaveLinkID(pNode->m_pElement);
}

NI_IMPLEMENT_CLASS(NiDynamicEffect, NiAVObject)
