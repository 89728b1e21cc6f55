/*
 * Gives older controllers their value straight from float keys: KeyValue passes the data, the last
 * controller time and the stored cursor to FloatDataValue. The rest carries the key data through
 * cloning, linking, saving and comparing. It is one link in the stream, read after the base
 * class's part and written in the same place.
 */
#include "engine/scene/animation/NiFloatController.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiObjectsEqual.h"

NI_IMPLEMENT_CLASS(NiFloatController, NiTimeController)

float FloatDataValue(const NiFloatData* pkData, float fTime, uint32_t& uiCursor)
{
    if (!pkData || !pkData->GetNumKeys())
        return 0.0f;
    // The cursor goes by reference so the key search can keep its position between calls; each
    // user of shared keys needs a cursor of its own.
    return InterpolateFloatKeys(fTime, pkData->GetKeys(), pkData->GetKeyKind(), pkData->GetNumKeys(),
                                pkData->GetKeySize(), uiCursor);
}

NiFloatController::~NiFloatController() = default;

float NiFloatController::KeyValue()
{
    return FloatDataValue(m_spFloatData, m_fLastControllerTime, m_uiLastIdx);
}

void NiFloatController::CopyMembers(NiFloatController* pkDest, NiCloneContext& kContext)
{
    NiTimeController::CopyMembers(pkDest, kContext);
    if (m_spFloatData)
        pkDest->m_spFloatData = static_cast<NiFloatData*>(m_spFloatData->CreateClone(kContext));
}

void NiFloatController::ProcessClone(NiCloneContext& kContext)
{
    NiTimeController::ProcessClone(kContext);
    if (m_spFloatData)
        m_spFloatData->ProcessClone(kContext);
}

void NiFloatController::LoadFromStream(NiSceneStream& kStream)
{
    NiTimeController::LoadFromStream(kStream);
    kStream.ReadLinkID();
}

void NiFloatController::LinkFromStream(NiSceneStream& kStream)
{
    NiTimeController::LinkFromStream(kStream);
    NiObject* pkLinked = kStream.GetNextLinkedObject();
    m_spFloatData = DynamicCast<NiFloatData>(pkLinked);
    // A null link is accepted and means no keys, but a linked object of another type makes the
    // whole read fail.
    if (pkLinked && !m_spFloatData)
        kStream.GetReader().Fail();
}

bool NiFloatController::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiTimeController::RegisterForSave(kStream))
        return false;
    if (m_spFloatData)
        m_spFloatData->RegisterForSave(kStream);
    return true;
}

void NiFloatController::SaveToStream(NiSceneStream& kStream)
{
    NiTimeController::SaveToStream(kStream);
    kStream.SaveLinkID(m_spFloatData);
}

bool NiFloatController::IsEqual(const NiObject* pOther) const
{
    // The base comparison comes first, since the cast is valid only for an object of this class.
    return NiTimeController::IsEqual(pOther) &&
           NiObjectsEqual(m_spFloatData, static_cast<const NiFloatController*>(pOther)->m_spFloatData);
}

void NiFloatController::AppendDebugLines(DebugLineList& lines) const
{
    NiTimeController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiFloatController"));
}
