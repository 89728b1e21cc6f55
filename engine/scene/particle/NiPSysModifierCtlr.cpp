/*
 * Ties a controller to a modifier by name: the controller owns the name text, and ResolveModifier
 * turns it into an unheld pointer by asking the target particle system. That lookup runs after
 * SetTarget and after the post-link pass, so changing the name alone leaves the old pointer in
 * place. Cloning instead maps the pointer through the clone context, and files store just the
 * name.
 */
#include "engine/scene/particle/NiPSysModifierCtlr.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiPSysModifier.h"
#include "engine/scene/particle/NiParticleSystem.h"

NI_IMPLEMENT_CLASS(NiPSysModifierCtlr, NiSingleInterpController)

NiPSysModifierCtlr::NiPSysModifierCtlr(const char* pcModifierName)
{
    SetModifierName(pcModifierName);
}

NiPSysModifierCtlr::~NiPSysModifierCtlr()
{
    NiContainerFree(m_pcModifierName);
}

void NiPSysModifierCtlr::SetModifierName(const char* pcName)
{
    NiContainerFree(m_pcModifierName);
    m_pcModifierName = pcName ? NiStrDup(pcName) : nullptr;
}

void NiPSysModifierCtlr::ResolveModifier()
{
    // A target that is not a particle system, a missing target or a missing name all end with no
    // modifier, which the value controllers treat as nothing to drive.
    NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(m_pTarget);
    m_pkModifier = pkSystem && m_pcModifierName ? pkSystem->GetModifierByName(m_pcModifierName) : nullptr;
}

void NiPSysModifierCtlr::SetTarget(NiObjectNET* pTarget)
{
    // The old target's chain may be the last holder of this controller.
    NiTimeControllerPtr spSelf(this);
    NiSingleInterpController::SetTarget(pTarget);
    // Has to come after the base call, since the lookup goes through the new m_pTarget.
    ResolveModifier();
}

bool NiPSysModifierCtlr::ModifierIsCorrectType(const NiPSysModifier*) const
{
    // Accepts every class by default; controllers that cast the modifier to a certain class
    // override this.
    return true;
}

bool NiPSysModifierCtlr::AcceptsTargetObject(NiObjectNET* pkObject) const
{
    NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(pkObject);
    // The candidate is searched for the name itself and need not be the current target, yet a
    // controller that has no target accepts nothing.
    if (!pkSystem || !m_pcModifierName || !m_pTarget)
        return false;
    NiPSysModifier* pkModifier = pkSystem->GetModifierByName(m_pcModifierName);
    return pkModifier && ModifierIsCorrectType(pkModifier);
}

bool NiPSysModifierCtlr::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return AcceptsTargetObject(pkTarget);
}

// ---------------------------------------------------------------------------
void NiPSysModifierCtlr::CopyMembers(NiPSysModifierCtlr* pkDest, NiCloneContext& context)
{
    NiSingleInterpController::CopyMembers(pkDest, context);
    pkDest->SetModifierName(m_pcModifierName);
}

void NiPSysModifierCtlr::ProcessClone(NiCloneContext& context)
{
    NiSingleInterpController::ProcessClone(context);
    NiObject* pkCloneObject = context.GetClone(this);
    NiPSysModifierCtlr* pkClone = pkCloneObject ? static_cast<NiPSysModifierCtlr*>(pkCloneObject) : nullptr;
    // A clone without a target has no system to drive, so its modifier pointer is left alone.
    if (!pkClone || !pkClone->m_pTarget)
        return;
    NiObject* pkModifierClone = m_pkModifier ? context.GetClone(m_pkModifier) : nullptr;
    // If the modifier was not cloned along with the controller, the clone drives the original one.
    pkClone->m_pkModifier = pkModifierClone ? static_cast<NiPSysModifier*>(pkModifierClone) : m_pkModifier;
}

bool NiPSysModifierCtlr::IsEqual(const NiObject* pOther) const
{
    if (!NiSingleInterpController::IsEqual(pOther))
        return false;
    const NiPSysModifierCtlr* pkOther = static_cast<const NiPSysModifierCtlr*>(pOther);
    // Two unresolved controllers pass this step and one resolved against one unresolved fails; two
    // resolved ones compare their modifiers by content.
    if (!m_pkModifier || !pkOther->m_pkModifier)
    {
        if (m_pkModifier || pkOther->m_pkModifier)
            return false;
    }
    else if (!m_pkModifier->IsEqual(pkOther->m_pkModifier))
        return false;
    // Two missing names count as equal here, unlike in NiPSysModifier::IsEqual.
    if (!m_pcModifierName || !pkOther->m_pcModifierName)
        return !m_pcModifierName && !pkOther->m_pcModifierName;
    return std::strcmp(m_pcModifierName, pkOther->m_pcModifierName) == 0;
}

void NiPSysModifierCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiSingleInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysModifierCtlr"));
    lines.Add(DebugTextString("Modifier Name", m_pcModifierName));
}

// ---------------------------------------------------------------------------
void NiPSysModifierCtlr::LoadFromStream(NiSceneStream& stream)
{
    NiSingleInterpController::LoadFromStream(stream);
    NiStreamReader& kReader = stream.GetReader();
    int32_t iLength = 0;
    kReader.ReadI32(iLength);
    NiContainerFree(m_pcModifierName);
    // Cleared before the length test, so that the early return leaves no freed pointer for the
    // destructor to free again.
    m_pcModifierName = nullptr;
    // A length below 1 stands for no name.
    if (iLength < 1 || !kReader.CanRead((uint64_t)iLength, 1))
        return;
    // The length has been checked against the reader before it sizes this block. A name of 5
    // characters takes 6 bytes: the read fills indexes 0 to 4 and the terminator goes to index 5.
    m_pcModifierName = static_cast<char*>(NiContainerAlloc((size_t)iLength + 1));
    kReader.Read(m_pcModifierName, (size_t)iLength);
    m_pcModifierName[iLength] = '\0';
}

void NiPSysModifierCtlr::LinkOldInterpolatorData(NiSceneStream& stream, const NiTypeRecord& kDataType,
                                                 MakeKeyInterpolator pfnMake)
{
    // Newer files carry no such link, and taking one would shift the links that follow.
    if (stream.GetFileVersion() >= NI_INTERPOLATOR_LINK_VERSION)
        return;
    NiObject* pkData = stream.GetNextLinkedObject();
    // The link is used up either way; data of another class leaves the interpolator as it was.
    if (IsKindOf(pkData, &kDataType))
        m_spInterpolator = pfnMake(pkData);
}

void NiPSysModifierCtlr::PostLinkFromStream(NiSceneStream& stream)
{
    NiSingleInterpController::PostLinkFromStream(stream);
    // Only the name is in the file, so the pointer is looked up once the base has finished its own
    // post-link work.
    ResolveModifier();
}

void NiPSysModifierCtlr::SaveToStream(NiSceneStream& stream)
{
    NiSingleInterpController::SaveToStream(stream);
    stream.WriteString(m_pcModifierName);
}
