/*
 * Passes the update time on to a named float attached to the target object. SetTarget finds or
 * creates that float and keeps a counted pointer to it, so Update can write without a search by
 * name. Update does nothing before a target and its datum are set.
 */
#include "engine/renderer/NiD3DTimeSyncController.h"

#include <cfloat>

#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"

NiD3DTimeSyncController::NiD3DTimeSyncController() { SetKeyTimes(-FLT_MAX, FLT_MAX); }

NiD3DTimeSyncController::~NiD3DTimeSyncController() = default;

CQSID NiD3DTimeSyncController::GetTimeDataName()
{
    static const CQSID s_kName("SGE_UpdateTime");
    return s_kName;
}

NiFloatExtraData* NiD3DTimeSyncController::GetTimeData() const { return m_spTimeData; }

NiObject* NiD3DTimeSyncController::CreateClone(NiCloneContext& context)
{
    NiD3DTimeSyncController* pkClone = new NiD3DTimeSyncController;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiD3DTimeSyncController::AppendDebugLines(DebugLineList& lines) const
{
    NiD3DController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiD3DTimeSyncController"));
}

bool NiD3DTimeSyncController::AcceptsTarget(NiObjectNET* pTarget) const
{
    return IsKindOf(pTarget, &NiGeometry::ms_Type);
}

void NiD3DTimeSyncController::SetTarget(NiObjectNET* pTarget)
{
    NiD3DController::SetTarget(pTarget);
    // A null target leaves m_spTimeData as it was, so Update has to test m_pTarget as well.
    if (!pTarget)
        return;
    const CQSID kName = GetTimeDataName();
    // A datum of this name but another type fails the cast and counts as missing.
    NiFloatExtraData* pkData = DynamicCast<NiFloatExtraData>(pTarget->GetExtraData(kName));
    if (!pkData)
    {
        pkData = new NiFloatExtraData(0.0f);
        pkData->SetName(kName);
        // Taking the reference first gives the new object an owner before it is handed to the
        // target.
        m_spTimeData = pkData;
        pTarget->AddExtraData(pkData);
        return;
    }
    m_spTimeData = pkData;
}

void NiD3DTimeSyncController::Update(float fTime)
{
    if (!m_pTarget || !m_spTimeData || ShouldSkipUpdate(fTime))
        return;
    m_spTimeData->SetValue(fTime);
}

NI_IMPLEMENT_CLASS(NiD3DTimeSyncController, NiD3DController)
