/*
 * Moves an AV object along position keys by a percent read from float keys, and turns it along the
 * curve if asked to. An update reads the percent, has the shared path curve find the segment and
 * the parameter in it, then writes the rotation and translation straight to the target. Loading
 * takes two passes: the first reads the options and settings, the second resolves the two key
 * links and prepares the curve for them.
 */
#include "engine/scene/animation/NiPathController.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiFloatController.h"
#include "engine/scene/animation/NiLookAtController.h"
#include "engine/scene/animation/NiObjectsEqual.h"

NI_IMPLEMENT_CLASS(NiPathController, NiTimeController)

NiPathController::~NiPathController() = default;

bool NiPathController::AcceptsTarget(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiAVObject>(pkTarget) != nullptr;
}

void NiPathController::Update(float fTime)
{
    NiAVObject* pkTarget = DynamicCast<NiAVObject>(m_pTarget);
    // A curve needs two keys.
    if (!pkTarget || !m_spProgressKeys || !m_spProgressKeys->GetNumKeys() || !m_spPathKeys ||
        m_spPathKeys->GetNumKeys() < 2 || ShouldSkipUpdate(fTime))
        return;
    // The percent is read at the base class's controller time, not at fTime itself.
    const float fPercent = FloatDataValue(m_spProgressKeys, m_fLastControllerTime, m_uiLastPercentIdx);
    uint32_t uiSegment = 0;
    float fU = 0.0f;
    m_kCurve.FindSegment(m_spPathKeys, fPercent, uiSegment, fU);
    // Without FOLLOW the target's rotation is not written at all.
    if (m_kCurve.Has(NiPathCurve::FOLLOW))
        pkTarget->SetRotate(m_kCurve.FollowRotation(m_spPathKeys, uiSegment, fU));
    pkTarget->SetTranslate(m_kCurve.Position(m_spPathKeys, uiSegment, fU));
}

// ---------------------------------------------------------------------------
NiObject* NiPathController::CreateClone(NiCloneContext& kContext)
{
    NiPathController* pkClone = new NiPathController;
    CopyMembers(pkClone, kContext);
    // The key count is that of the source, whose lengths are being copied. The clone's keys are
    // set directly, without SetPathData, so the curve is not measured again.
    pkClone->m_kCurve.CopySettings(m_kCurve, m_spPathKeys ? m_spPathKeys->GetNumKeys() : 0);
    if (m_spPathKeys)
        pkClone->m_spPathKeys = static_cast<NiPosData*>(m_spPathKeys->CreateClone(kContext));
    if (m_spProgressKeys)
        pkClone->m_spProgressKeys = static_cast<NiFloatData*>(m_spProgressKeys->CreateClone(kContext));
    return pkClone;
}

void NiPathController::ProcessClone(NiCloneContext& kContext)
{
    NiTimeController::ProcessClone(kContext);
    if (m_spPathKeys)
        m_spPathKeys->ProcessClone(kContext);
    if (m_spProgressKeys)
        m_spProgressKeys->ProcessClone(kContext);
}

void NiPathController::LoadFromStream(NiSceneStream& kStream)
{
    NiTimeController::LoadFromStream(kStream);
    // Older files keep the path options above the low five bits of the controller flags: a saved
    // 0x064C gives 0x32, which is open curve, constant velocity and follow.
    if (kStream.GetFileVersion() > NI_OPTIONS_IN_FLAGS_LAST_VERSION)
        kStream.ReadU16(m_kCurve.m_usFlags);
    else
        m_kCurve.m_usFlags = (uint16_t)(kStream.m_usSavedControllerFlags >> 5);
    m_kCurve.LoadSettings(kStream);
}

void NiPathController::LinkFromStream(NiSceneStream& kStream)
{
    NiTimeController::LinkFromStream(kStream);
    m_kCurve.LinkKeys(kStream, m_spPathKeys, m_spProgressKeys);
}

bool NiPathController::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiTimeController::RegisterForSave(kStream))
        return false;
    NiPathCurve::RegisterKeys(kStream, m_spPathKeys, m_spProgressKeys);
    return true;
}

void NiPathController::SaveToStream(NiSceneStream& kStream)
{
    NiTimeController::SaveToStream(kStream);
    // Writes the option bits as a field of their own, the layout that the newer branch of
    // LoadFromStream reads.
    m_kCurve.SaveToStream(kStream, m_spPathKeys, m_spProgressKeys);
}

bool NiPathController::IsEqual(const NiObject* pOther) const
{
    if (!NiTimeController::IsEqual(pOther))
        return false;
    const NiPathController& kOther = *static_cast<const NiPathController*>(pOther);
    // The keys are compared before the curve, because the lengths are compared over this object's
    // key count, which fits the other curve only if the keys match.
    return NiObjectsEqual(m_spPathKeys, kOther.m_spPathKeys) &&
           NiObjectsEqual(m_spProgressKeys, kOther.m_spProgressKeys) &&
           m_kCurve.Equals(kOther.m_kCurve, m_spPathKeys ? m_spPathKeys->GetNumKeys() : 0);
}

void NiPathController::AppendDebugLines(DebugLineList& lines) const
{
    NiTimeController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPathController"));
}

NI_REGISTER_ANIMATION_LOADER("NiPathController", NiPathController)
