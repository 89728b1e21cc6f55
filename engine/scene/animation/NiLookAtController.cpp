/*
 * Turns a scene object toward or away from another one at update time, without using keys or the
 * time. The update finds the object's world position through its parent, asks LookAtRotation for a
 * world rotation and stores it relative to the parent. The looked-at object is a plain pointer
 * that does not keep it alive, so cloning, linking and the pass after linking each have to set it
 * right.
 */
#include "engine/scene/animation/NiLookAtController.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiLookAtInterpolator.h"
#include "engine/scene/animation/NiObjectsEqual.h"

NI_IMPLEMENT_CLASS(NiLookAtController, NiTimeController)

NiLookAtController::NiLookAtController()
{
    m_bScaleTimeOnSkipTest = 0;
}

bool NiLookAtController::AcceptsTarget(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiAVObject>(pkTarget) != nullptr;
}

void NiLookAtController::Update(float)
{
    NiAVObject* pkTarget = DynamicCast<NiAVObject>(m_pTarget);
    if (!m_pkLookAt || !pkTarget || !GetActive())
        return;
    Matrix3 kParentRotate;
    // Built from the parent's world transform and the local translation, so the object's own world
    // transform need not be current, but the parent's must be.
    const Point3 kPosition = ParentSpaceToWorld(pkTarget, pkTarget->GetTranslate(), kParentRotate);
    bool bMet = false;
    const Matrix3 kLook = LookAtRotation(kPosition, m_pkLookAt->GetWorldTranslate(), GetAxis(), GetFlip(), bMet);
    // The transpose of a rotation is its inverse, so the product is the local rotation that the
    // parent's rotation turns back into kLook. When the two positions nearly coincide there is no
    // direction, and the object gets the identity.
    pkTarget->SetRotate(bMet ? Matrix3::IDENTITY : Matrix3::TransposeTimes(kParentRotate, kLook));
}

// ---------------------------------------------------------------------------
NiObject* NiLookAtController::CreateClone(NiCloneContext& kContext)
{
    NiLookAtController* pkClone = new NiLookAtController;
    CopyMembers(pkClone, kContext);
    pkClone->m_usAimOptions = m_usAimOptions;
    // Points at the original's target for now; ProcessClone redirects it if that object was cloned
    // as well.
    pkClone->m_pkLookAt = m_pkLookAt;
    return pkClone;
}

void NiLookAtController::ProcessClone(NiCloneContext& kContext)
{
    NiTimeController::ProcessClone(kContext);
    NiLookAtController* pkClone = static_cast<NiLookAtController*>(kContext.GetClone(this));
    if (!pkClone || !m_pkLookAt)
        return;
    // A target outside the cloned tree has no clone, and the copy goes on looking at the original.
    if (NiAVObject* pkTargetClone = DynamicCast<NiAVObject>(kContext.GetClone(m_pkLookAt)))
        pkClone->m_pkLookAt = pkTargetClone;
}

void NiLookAtController::LoadFromStream(NiSceneStream& kStream)
{
    NiTimeController::LoadFromStream(kStream);
    // Older files pack the options into the controller flags from bit 5 up. Flags of 0x0060 shift
    // down to 3: flip is set, and the axis is (3 & 6) >> 1 = 1.
    if (kStream.GetFileVersion() > NI_OPTIONS_IN_FLAGS_LAST_VERSION)
        kStream.ReadU16(m_usAimOptions);
    else
        m_usAimOptions = (uint16_t)((kStream.m_usSavedControllerFlags >> 5) & 0xFF);
    kStream.ReadLinkID();
}

void NiLookAtController::LinkFromStream(NiSceneStream& kStream)
{
    NiTimeController::LinkFromStream(kStream);
    // Takes the link read last in LoadFromStream, after the base class has taken its own. A linked
    // object of another type gives null.
    m_pkLookAt = DynamicCast<NiAVObject>(kStream.GetNextLinkedObject());
}

void NiLookAtController::PostLinkFromStream(NiSceneStream& kStream)
{
    NiTimeController::PostLinkFromStream(kStream);
    if (m_pkLookAt && !kStream.IsUnderTopObject(m_pkLookAt))
        m_pkLookAt = nullptr;
}

bool NiLookAtController::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiTimeController::RegisterForSave(kStream))
        return false;
    // Brings the looked-at object into the file, so that SaveLinkID has an object to refer to.
    if (m_pkLookAt)
        m_pkLookAt->RegisterForSave(kStream);
    return true;
}

void NiLookAtController::SaveToStream(NiSceneStream& kStream)
{
    NiTimeController::SaveToStream(kStream);
    kStream.WriteU16(m_usAimOptions);
    kStream.SaveLinkID(m_pkLookAt);
}

bool NiLookAtController::IsEqual(const NiObject* pOther) const
{
    if (!NiTimeController::IsEqual(pOther))
        return false;
    const NiLookAtController& kOther = *static_cast<const NiLookAtController*>(pOther);
    if (m_usAimOptions != kOther.m_usAimOptions)
        return false;
    // Two controllers without a target match; one with and one without do not.
    if (!m_pkLookAt || !kOther.m_pkLookAt)
        return !m_pkLookAt && !kOther.m_pkLookAt;
    // By name: the looked-at object may hold this controller's target, whose
    // comparison would come back here.
    return NiSameName(m_pkLookAt->GetName(), kOther.m_pkLookAt->GetName());
}

void NiLookAtController::AppendDebugLines(DebugLineList& lines) const
{
    NiTimeController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiLookAtController"));
}

NI_REGISTER_ANIMATION_LOADER("NiLookAtController", NiLookAtController)
