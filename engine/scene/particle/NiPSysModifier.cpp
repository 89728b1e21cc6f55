/*
 * Keeps the state every modifier shares: an owned name, an order number, an active flag and an
 * unheld pointer to its system. A subclass's CreateClone calls CopyMembers, which enters the pair
 * in the clone map; ProcessClone later uses that map to redirect the system pointer. Streaming has
 * two passes, and the system link read in the load pass must be taken up in the link pass, before
 * any subclass takes its own links.
 */
#include "engine/scene/particle/NiPSysModifier.h"

#include <cstring>

#include "engine/scene/NiObjectNET.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiParticleSystem.h"

NiPSysModifier::NiPSysModifier() = default;

NiPSysModifier::NiPSysModifier(const char* pcName, uint32_t uiOrder) : m_uiOrder(uiOrder)
{
    SetName(pcName);
}

NiPSysModifier::~NiPSysModifier()
{
    NiContainerFree(m_pcName);
}

void NiPSysModifier::SetName(const char* pcName)
{
    // The name is a private copy, so the old one is freed here and the last one in the destructor.
    NiContainerFree(m_pcName);
    m_pcName = pcName ? NiStrDup(pcName) : nullptr;
}

void NiPSysModifier::InitializeNewParticle(NiPSysData*, uint16_t)
{
}

void NiPSysModifier::ResetModifier()
{
}

void NiPSysModifier::SetActive(bool bActive)
{
    m_bActive = bActive;
}

void NiPSysModifier::SetSystem(NiParticleSystem* pkSystem)
{
    m_pkTarget = pkSystem;
}

// ---------------------------------------------------------------------------
void NiPSysModifier::CopyMembers(NiPSysModifier* pkDest, NiCloneContext& context)
{
    // Later lookups through the context, such as the one in ProcessClone, find the new object by
    // this entry.
    context.m_CloneMap.SetAt(this, pkDest);
    pkDest->SetName(m_pcName);
    pkDest->m_uiOrder = m_uiOrder;
    // Provisional: ProcessClone swaps in the system's clone when the system was cloned in the same
    // operation.
    pkDest->m_pkTarget = m_pkTarget;
    pkDest->m_bActive = m_bActive;
}

void NiPSysModifier::ProcessClone(NiCloneContext& context)
{
    NiObject::ProcessClone(context);
    if (NiObject* pkClone = context.GetClone(this))
        static_cast<NiPSysModifier*>(pkClone)->m_pkTarget = CloneOrSelf(context, m_pkTarget);
}

bool NiPSysModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiPSysModifier* pkOther = static_cast<const NiPSysModifier*>(pOther);
    // An unnamed modifier equals no other.
    if (!m_pcName || !pkOther->m_pcName || std::strcmp(m_pcName, pkOther->m_pcName) != 0)
        return false;
    // The target system plays no part in equality.
    return m_uiOrder == pkOther->m_uiOrder && m_bActive == pkOther->m_bActive;
}

void NiPSysModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysModifier"));
    lines.Add(DebugTextString("Name", m_pcName));
    lines.Add(DebugTextUnsigned("Order", m_uiOrder));
    lines.Add(DebugTextBool("Active", m_bActive));
}

// ---------------------------------------------------------------------------
void NiPSysModifier::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    NiContainerFree(m_pcName);
    // The loaded text replaces the freed name and is owned by the modifier from here on.
    m_pcName = NiObjectNET::LoadNameText(stream);
    stream.ReadU32(m_uiOrder);
    // The system link: the system sets the target when it adds the modifier.
    stream.ReadLinkID();
    uint8_t ucActive = 0;
    stream.ReadU8(ucActive);
    m_bActive = ucActive != 0;
}

void NiPSysModifier::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    // The result is dropped, but the link has to be consumed: otherwise a subclass would receive
    // the system in place of its own first link.
    stream.GetNextLinkedObject();
}

void NiPSysModifier::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    stream.WriteString(m_pcName);
    stream.WriteU32(m_uiOrder);
    stream.SaveLinkID(m_pkTarget);
    stream.WriteU8(m_bActive ? 1 : 0);
}

NI_IMPLEMENT_CLASS(NiPSysModifier, NiObject)
