/*
 * Ties a controller to one named extra data of its target: the name is the lasting state, and
 * m_spTargetData is a reference worked out from it. LookUpTargetData refreshes that reference
 * after the name or the target changes and after links are resolved. Cloning copies the name first
 * and picks the extra data in ProcessClone, once the clones can be looked up.
 */
#include "engine/scene/animation/NiExtraDataController.h"

#include "engine/scene/NiExtraData.h"
#include "engine/scene/NiObjectNET.h"
#include "engine/scene/NiSceneStream.h"

NI_IMPLEMENT_CLASS(NiExtraDataController, NiSingleInterpController)

NiExtraDataController::~NiExtraDataController()
{
    NiContainerFree(m_pcID);
    m_spTargetData = nullptr;
}

void NiExtraDataController::LookUpTargetData()
{
    m_spTargetData = (m_pTarget && !m_kTargetDataName.IsNull()) ? m_pTarget->GetExtraData(m_kTargetDataName) : nullptr;
}

void NiExtraDataController::SetTargetDataName(const CQSID& kName)
{
    m_kTargetDataName = kName;
    NiContainerFree(m_pcID);
    // The key text is built from the name, so it is dropped here and GetControllerKey makes it
    // anew. Pointers it returned earlier are dead after this call.
    m_pcID = nullptr;
    LookUpTargetData();
}

void NiExtraDataController::SetTarget(NiObjectNET* pTarget)
{
    // The old target's chain may be the last holder of this controller.
    NiTimeControllerPtr spSelf(this);
    m_spTargetData = nullptr;
    NiSingleInterpController::SetTarget(pTarget);
    // Has to follow the base call, since the lookup reads m_pTarget.
    LookUpTargetData();
}

bool NiExtraDataController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return pkTarget && !m_kTargetDataName.IsNull() && pkTarget->GetExtraData(m_kTargetDataName);
}

const char* NiExtraDataController::GetControllerKey()
{
    if (!m_pcID)
        m_pcID = NiStrDup(NiExtraData::GetNameText(m_kTargetDataName));
    return m_pcID;
}

// ---------------------------------------------------------------------------
void NiExtraDataController::CopyMembers(NiExtraDataController* pkDest, NiCloneContext& context)
{
    NiSingleInterpController::CopyMembers(pkDest, context);
    // m_pcID is not copied: each controller frees its own text, so a shared pointer would be freed
    // twice.
    pkDest->m_kTargetDataName = m_kTargetDataName;
}

void NiExtraDataController::ProcessClone(NiCloneContext& context)
{
    NiSingleInterpController::ProcessClone(context);
    NiExtraDataController* pkClone = DynamicCast<NiExtraDataController>(context.GetClone(this));
    if (!pkClone || pkClone == this || !m_pTarget || !pkClone->m_pTarget || !m_spTargetData)
        return;
    NiExtraData* pkCopy = DynamicCast<NiExtraData>(context.GetClone(m_spTargetData));
    // If the extra data was cloned along, the clone uses that copy; otherwise both controllers
    // share the original.
    pkClone->m_spTargetData = pkCopy ? pkCopy : m_spTargetData.Get();
}

bool NiExtraDataController::IsEqual(const NiObject* pOther) const
{
    if (!NiSingleInterpController::IsEqual(pOther))
        return false;
    const NiExtraDataController* pkOther = static_cast<const NiExtraDataController*>(pOther);
    if (m_kTargetDataName != pkOther->m_kTargetDataName)
        return false;
    // Two missing extra data count as equal, one missing as different; past this test both
    // pointers can be followed.
    if (!m_spTargetData || !pkOther->m_spTargetData)
        return !m_spTargetData && !pkOther->m_spTargetData;
    return m_spTargetData->IsEqual(pkOther->m_spTargetData);
}

void NiExtraDataController::AppendDebugLines(DebugLineList& lines) const
{
    NiSingleInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiExtraDataController"));
    lines.Add(DebugTextString("Extra Data Name", NiExtraData::GetNameText(m_kTargetDataName)));
}

void NiExtraDataController::LoadFromStream(NiSceneStream& stream)
{
    NiSingleInterpController::LoadFromStream(stream);
    char* pcName = nullptr;
    stream.ReadString(pcName);
    // Only the name is restored here; the lookup waits for PostLinkFromStream, when the target is
    // linked.
    m_kTargetDataName = pcName ? CQSID(pcName) : CQSID();
    NiContainerFree(pcName);
}

void NiExtraDataController::SaveToStream(NiSceneStream& stream)
{
    NiSingleInterpController::SaveToStream(stream);
    NiExtraData::WriteNameText(stream, m_kTargetDataName);
}

void NiExtraDataController::PostLinkFromStream(NiSceneStream& stream)
{
    NiSingleInterpController::PostLinkFromStream(stream);
    LookUpTargetData();
}
