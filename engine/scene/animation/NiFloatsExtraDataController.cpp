/*
 * Animates one element of a float array held by the named extra data, chosen by an index that is
 * saved, cloned and compared with the name. AddressedFloat is the single place that checks type
 * and index, and both Update and GetTargetValue go through it. The controller key joins name and
 * index, so controllers on different elements of one array have different keys.
 */
#include "engine/scene/animation/NiFloatsExtraDataController.h"

#include <cstdio>
#include <cstring>

#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiFloatInterpolator.h"

NI_IMPLEMENT_CLASS(NiFloatsExtraDataController, NiExtraDataController)

NiFloatsExtraDataController::NiFloatsExtraDataController(const CQSID& kName, int32_t iIndex)
    : m_iFloatsExtraDataIndex(iIndex)
{
    // Assigned in the body because a constructor's initializer list can't name a member of a base
    // class.
    m_kTargetDataName = kName;
}

NiFloatsExtraDataController::~NiFloatsExtraDataController()
{
    NiContainerFree(m_pcFloatsID);
}

// The address is worked out at each call and not kept, so a change of extra data or array can't
// leave an old pointer behind. With 4 floats, indices 0 to 3 give an element and others give null.
float* NiFloatsExtraDataController::AddressedFloat() const
{
    NiFloatsExtraData* pkData = DynamicCast<NiFloatsExtraData>(m_spTargetData);
    // Taken as unsigned, so that -1 addresses none.
    if (!pkData || (uint32_t)m_iFloatsExtraDataIndex >= pkData->GetSize())
        return nullptr;
    return &pkData->GetArray()[m_iFloatsExtraDataIndex];
}

void NiFloatsExtraDataController::Update(float fTime)
{
    float fValue = 0.0f;
    if (!EvaluateValue(fTime, fValue))
        return;
    if (float* pfTarget = AddressedFloat())
        *pfTarget = fValue;
}

void NiFloatsExtraDataController::GetTargetValue(float& fValue)
{
    const float* pfTarget = AddressedFloat();
    // Without an addressed float the result is 0; NiFloatExtraDataController leaves the caller's
    // value as it was in that case.
    fValue = pfTarget ? *pfTarget : 0.0f;
}

const char* NiFloatsExtraDataController::GetControllerKey()
{
    const char* pcName = NiExtraData::GetNameText(m_kTargetDataName);
    if (!pcName)
        return nullptr;
    if (!m_pcFloatsID)
    {
        // The 16 extra bytes hold the two brackets, up to 11 characters of index and the
        // terminator, 14 at most. The name "Glow" with index 2 gives "Glow[2]".
        const size_t uSize = std::strlen(pcName) + 16;
        m_pcFloatsID = static_cast<char*>(NiContainerAlloc(uSize));
        std::snprintf(m_pcFloatsID, uSize, "%s[%d]", pcName, (int)m_iFloatsExtraDataIndex);
    }
    return m_pcFloatsID;
}

// ---------------------------------------------------------------------------
NiObject* NiFloatsExtraDataController::CreateClone(NiCloneContext& context)
{
    NiFloatsExtraDataController* pkClone = new NiFloatsExtraDataController;
    CopyMembers(pkClone, context);
    pkClone->m_iFloatsExtraDataIndex = m_iFloatsExtraDataIndex;
    return pkClone;
}

bool NiFloatsExtraDataController::IsEqual(const NiObject* pOther) const
{
    return NiExtraDataController::IsEqual(pOther) &&
           m_iFloatsExtraDataIndex == static_cast<const NiFloatsExtraDataController*>(pOther)->m_iFloatsExtraDataIndex;
}

void NiFloatsExtraDataController::LoadFromStream(NiSceneStream& stream)
{
    NiExtraDataController::LoadFromStream(stream);
    // The index sits between the name read by the base class and the old key data link, so these
    // three steps can't change places.
    stream.ReadI32(m_iFloatsExtraDataIndex);
    LoadOldKeyDataLink(stream);
}

void NiFloatsExtraDataController::LinkFromStream(NiSceneStream& stream)
{
    NiExtraDataController::LinkFromStream(stream);
    LinkOldKeyData(stream, NiFloatData::ms_Type, &MakeOnKeyData<NiFloatInterpolator, NiFloatData>);
}

void NiFloatsExtraDataController::SaveToStream(NiSceneStream& stream)
{
    NiExtraDataController::SaveToStream(stream);
    // Written right after the base class's part, where LoadFromStream expects it.
    stream.WriteI32(m_iFloatsExtraDataIndex);
}

void NiFloatsExtraDataController::AppendDebugLines(DebugLineList& lines) const
{
    NiExtraDataController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiFloatsExtraDataController"));
    lines.Add(DebugTextFormat("%s = %d", "m_iFloatsExtraDataIndex", (int)m_iFloatsExtraDataIndex));
}

NI_REGISTER_ANIMATION_LOADER("NiFloatsExtraDataController", NiFloatsExtraDataController)
