/*
 * Computes a transform that aims an object at a target, with optional sub-interpolators for
 * translation, roll and scale. An update takes the position first, since the aim depends on it,
 * then the rotation, the roll on top of it and last the scale, gathering them in a stored pose
 * that is copied out on success. The target is bound by pointer, through a file link or a palette
 * lookup of its name, and must be bound before updates can succeed. The two free functions at the
 * top do the geometry for the old controller as well.
 */
#include "engine/scene/animation/NiLookAtInterpolator.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiAVObjectPalette.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiObjectsEqual.h"

NI_IMPLEMENT_CLASS(NiLookAtInterpolator, NiInterpolator)

Point3 ParentSpaceToWorld(const NiAVObject* pkObject, const Point3& kLocal, Matrix3& kParentRotate)
{
    // Set first so that the caller gets a usable rotation even without an object or parent; local
    // space then counts as world space.
    kParentRotate = Matrix3::IDENTITY;
    NiNode* pkParent = pkObject ? pkObject->GetParent() : nullptr;
    if (!pkParent)
        return kLocal;
    kParentRotate = pkParent->GetWorldRotate();
    // Scale and rotation act on the local point before the parent's position is added. With a
    // parent at (10, 0, 0), scale 2 and no rotation, the local point (1, 0, 0) lands at (12, 0,
    // 0).
    return pkParent->GetWorldTranslate() + (kParentRotate * kLocal) * pkParent->GetWorldScale();
}

Matrix3 LookAtRotation(const Point3& kFrom, const Point3& kTo, uint16_t usAxis, bool bFlip, bool& bMet)
{
    Point3 kDir = kTo - kFrom;
    // This is a squared length, so the points count as met within about 0.032 units. The test must
    // precede Unitize, which needs a direction of some length.
    bMet = kDir.Dot(kDir) < 0.001f;
    if (bMet)
        return Matrix3::IDENTITY;
    kDir.Unitize();
    // Near the z axis the world z cannot serve as up: y does.
    const bool bAlongZ = (kDir.z > 0.999f && kDir.z < 1.001f) || (kDir.z > -1.001f && kDir.z < -0.999f);
    const Point3 kUpAxis = bAlongZ ? Point3(0.0f, 1.0f, 0.0f) : Point3(0.0f, 0.0f, 1.0f);
    const float fS = bAlongZ ? kDir.y : kDir.z;
    // fS is the part of the up axis that lies along the direction; taking it away leaves a vector
    // at right angles to it. For the direction (0.6, 0, 0.8) this gives (-0.48, 0, 0.36), which
    // becomes (-0.8, 0, 0.6) at unit length.
    Point3 kUp = kUpAxis - kDir * fS;
    kUp.Unitize();
    // Unflipped, the chosen axis points away from the target. The up vector stays perpendicular
    // whichever way the direction runs.
    if (!bFlip)
        kDir = -kDir;
    const Point3 kRight = kUp.Cross(kDir);
    Matrix3 kRotate;
    // The chosen axis gets the direction as its column. The minus signs in the cases keep the
    // three columns right-handed; without them the result would be a mirror image and not a
    // rotation.
    switch (usAxis)
    {
    case 1:
        kRotate.SetColumns(kRight, kDir, -kUp);
        break;
    case 2:
        kRotate.SetColumns(kRight, kUp, kDir);
        break;
    default:
        // Axis 3 has no rule of its own: it aims the x axis like axis 0.
        kRotate.SetColumns(kDir, kUp, -kRight);
        break;
    }
    return kRotate;
}

NiLookAtInterpolator::~NiLookAtInterpolator()
{
    NiContainerFree(m_pcAimTargetName);
}

// The object owns its name. The old one is freed before the copy is made, so pcName must not point
// into it.
void NiLookAtInterpolator::SetLookAtName(const char* pcName)
{
    NiContainerFree(m_pcAimTargetName);
    m_pcAimTargetName = NiStrDup(pcName);
}

// Resets the stored pose as well as the output, so nothing from an earlier update lingers.
bool NiLookAtInterpolator::FailUpdate(NiQuatTransform& kValue)
{
    m_kPoseTransform = NiQuatTransform();
    kValue = NiQuatTransform();
    return false;
}

bool NiLookAtInterpolator::UpdateTransform(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue)
{
    if (!m_pkLookAt)
        return FailUpdate(kValue);
    const Point3 kLookAt = m_pkLookAt->GetWorldTranslate();
    NiAVObject* pkObject = DynamicCast<NiAVObject>(pkTarget);

    // Without a translation part the object's present translation serves for aiming only and is
    // not written to the pose.
    Point3 kPosition = pkObject ? pkObject->GetTranslate() : Point3::ZERO;
    if (NiInterpolator* pkTranslate = m_aspParts[TRANSLATE])
    {
        Point3 kTranslate;
        if (!pkTranslate->UpdatePoint3(fTime, pkTarget, kTranslate))
        {
            // Here the pose is reset but the caller's kValue is left as it was, unlike in
            // FailUpdate. The same holds for a failing roll or scale.
            m_kPoseTransform = NiQuatTransform();
            return false;
        }
        m_kPoseTransform.m_kTranslate = kTranslate;
        kPosition = kTranslate;
    }

    Matrix3 kParentRotate;
    const Point3 kWorld = ParentSpaceToWorld(pkObject, kPosition, kParentRotate);

    bool bMet = false;
    Matrix3 kRotate = LookAtRotation(kWorld, kLookAt, GetAxis(), GetFlip(), bMet);
    if (!bMet)
    {
        // From world space into the parent's space, before the roll is applied.
        kRotate = Matrix3::TransposeTimes(kParentRotate, kRotate);
        if (NiInterpolator* pkRoll = m_aspParts[ROLL])
        {
            float fRoll = 0.0f;
            if (!pkRoll->UpdateFloat(fTime, pkTarget, fRoll))
            {
                m_kPoseTransform = NiQuatTransform();
                return false;
            }
            Matrix3 kRollRotate;
            kRollRotate.MakeZRotation(-fRoll);
            // Multiplied on the right, the roll acts before the aim and so turns the object about
            // its own z axis. It is left out when the positions met.
            kRotate = kRotate * kRollRotate;
        }
    }
    // Written in either case: when the positions met, the pose gets the identity rotation.
    m_kPoseTransform.m_kRotate.FromRotation(kRotate);

    // Without this part the pose keeps the scale it already has, such as the one loaded from the
    // file.
    if (NiInterpolator* pkScale = m_aspParts[SCALE])
    {
        float fScale = 0.0f;
        if (!pkScale->UpdateFloat(fTime, pkTarget, fScale))
        {
            m_kPoseTransform = NiQuatTransform();
            return false;
        }
        m_kPoseTransform.m_fScale = fScale;
    }

    if (m_kPoseTransform.IsFullyInvalid())
        return FailUpdate(kValue);
    kValue = m_kPoseTransform;
    // Only a successful update records its time.
    m_fLastTime = fTime;
    return true;
}

void NiLookAtInterpolator::CollapseConstantKeys()
{
    for (auto& spPart : m_aspParts)
    {
        if (spPart)
            spPart->CollapseConstantKeys();
    }
}

void NiLookAtInterpolator::GetKeyTimeRange(float& fBegin, float& fEnd) const
{
    // Starts inside out so that the first part that counts sets both ends. Parts covering 0 to 2
    // and 1 to 5 give 0 to 5; if none counts, FinishKeyTimeRange receives the inverted range.
    fBegin = FLT_MAX;
    fEnd = -FLT_MAX;
    for (const auto& spPart : m_aspParts)
    {
        if (!spPart)
            continue;
        float fPartBegin, fPartEnd;
        spPart->GetKeyTimeRange(fPartBegin, fPartEnd);
        // A part with an empty range has no say.
        if (fPartBegin == fPartEnd)
            continue;
        fBegin = fPartBegin < fBegin ? fPartBegin : fBegin;
        fEnd = fPartEnd > fEnd ? fPartEnd : fEnd;
    }
    FinishKeyTimeRange(fBegin, fEnd);
}

void NiLookAtInterpolator::ExtendToTimeRange(float fStart, float fEnd)
{
    for (auto& spPart : m_aspParts)
    {
        if (spPart)
            spPart->ExtendToTimeRange(fStart, fEnd);
    }
}

NiInterpolator* NiLookAtInterpolator::CloneForTimeRange(float fStart, float fEnd)
{
    NiLookAtInterpolator* pkClone = static_cast<NiLookAtInterpolator*>(Clone());
    // The plain clone brings whole copies of the parts; they are replaced here by versions cut
    // from the originals to the time range.
    for (uint16_t i = 0; i < PART_COUNT; i++)
        pkClone->m_aspParts[i] = m_aspParts[i] ? m_aspParts[i]->CloneForTimeRange(fStart, fEnd) : nullptr;
    return pkClone;
}

bool NiLookAtInterpolator::ResolveTargets(NiAVObjectPalette* pkPalette)
{
    // An existing pointer wins: neither the name nor the palette is looked at.
    if (m_pkLookAt)
        return true;
    if (!m_pcAimTargetName)
    {
        if (MessageHook)
            MessageHook("NiLookAtInterpolator is missing a look at target!", nullptr, 0);
        return false;
    }
    NiAVObject* pkFound = pkPalette ? pkPalette->GetAVObject(m_pcAimTargetName) : nullptr;
    // A missing palette and an unknown name both end here, with no message, and leave the object
    // unbound for another try.
    if (!pkFound)
        return false;
    m_pkLookAt = pkFound;
    return true;
}

bool NiLookAtInterpolator::StoreTargetNames()
{
    // Without a resolved target the stored name is the binding: it stays.
    if (!m_pkLookAt)
        return m_pcAimTargetName != nullptr;
    const char* pcName = m_pkLookAt->GetName();
    // A target without a name cannot be found again by name, so the pointer is kept, the stored
    // name is dropped and the caller learns of it through false.
    if (!pcName)
    {
        SetLookAtName(nullptr);
        return false;
    }
    // The name is copied before the pointer is cleared. ResolveTargets can then bind the object
    // again, possibly to another object in a different palette.
    SetLookAtName(pcName);
    m_pkLookAt = nullptr;
    return true;
}

// ---------------------------------------------------------------------------
NiObject* NiLookAtInterpolator::CreateClone(NiCloneContext& kContext)
{
    NiLookAtInterpolator* pkClone = new NiLookAtInterpolator;
    // Entered by hand so that GetClone(this) in ProcessClone finds the copy.
    kContext.m_CloneMap.SetAt(this, pkClone);
    pkClone->m_usFlags = m_usFlags;
    pkClone->m_pkLookAt = m_pkLookAt;
    pkClone->m_kPoseTransform = m_kPoseTransform;
    for (uint16_t i = 0; i < PART_COUNT; i++)
    {
        // The parts are cloned in the same context, so their entries share one map with the rest
        // of the tree.
        if (m_aspParts[i])
            pkClone->m_aspParts[i] = static_cast<NiInterpolator*>(m_aspParts[i]->CreateClone(kContext));
    }
    return pkClone;
}

void NiLookAtInterpolator::ProcessClone(NiCloneContext& kContext)
{
    NiInterpolator::ProcessClone(kContext);
    NiLookAtInterpolator* pkClone = static_cast<NiLookAtInterpolator*>(kContext.GetClone(this));
    if (pkClone && m_pkLookAt)
    {
        // If the target was cloned too the copy follows the clone; otherwise it keeps the original
        // target.
        if (NiAVObject* pkTargetClone = DynamicCast<NiAVObject>(kContext.GetClone(m_pkLookAt)))
            pkClone->m_pkLookAt = pkTargetClone;
    }
    // Called on the original parts, which find their own copies through the context.
    for (auto& spPart : m_aspParts)
    {
        if (spPart)
            spPart->ProcessClone(kContext);
    }
}

void NiLookAtInterpolator::LoadFromStream(NiSceneStream& kStream)
{
    NiInterpolator::LoadFromStream(kStream);
    kStream.ReadU16(m_usFlags);
    // The target goes through the link pass, so that a target stored after
    // this object in the file is found as well.
    kStream.ReadLinkID();
    char* pcName = nullptr;
    kStream.ReadString(pcName);
    // Loading may replace an earlier name, so that is freed first; the string just read then
    // belongs to this object.
    NiContainerFree(m_pcAimTargetName);
    m_pcAimTargetName = pcName;
    m_kPoseTransform.LoadFromStream(kStream);
    // These links follow the target's, and LinkFromStream must take them in the same order.
    for (uint16_t i = 0; i < PART_COUNT; i++)
        kStream.ReadLinkID();
}

void NiLookAtInterpolator::PostLinkFromStream(NiSceneStream& kStream)
{
    NiInterpolator::PostLinkFromStream(kStream);
    // The target is not kept alive by this pointer, so one outside the loaded tree must not stay
    // bound.
    if (m_pkLookAt && !kStream.IsUnderTopObject(m_pkLookAt))
        m_pkLookAt = nullptr;
}

void NiLookAtInterpolator::LinkFromStream(NiSceneStream& kStream)
{
    NiInterpolator::LinkFromStream(kStream);
    m_pkLookAt = DynamicCast<NiAVObject>(kStream.GetNextLinkedObject());
    for (auto& spPart : m_aspParts)
    {
        // One link is taken for each slot, even an empty one, or the later links would go to the
        // wrong slots.
        NiObject* pkLinked = kStream.GetNextLinkedObject();
        // A link to an object that is no interpolator is malformed input.
        spPart = DynamicCast<NiInterpolator>(pkLinked);
        if (pkLinked && !spPart)
            kStream.GetReader().Fail();
    }
}

bool NiLookAtInterpolator::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiInterpolator::RegisterForSave(kStream))
        return false;
    // Only the parts are registered. The target is not, so it may have no link id when
    // SaveToStream runs.
    for (auto& spPart : m_aspParts)
    {
        if (spPart)
            spPart->RegisterForSave(kStream);
    }
    return true;
}

void NiLookAtInterpolator::SaveToStream(NiSceneStream& kStream)
{
    NiInterpolator::SaveToStream(kStream);
    kStream.WriteU16(m_usFlags);
    const int32_t iTarget = m_pkLookAt ? kStream.GetLinkID(m_pkLookAt) : NiSceneStream::NULL_LINK_ID;
    kStream.WriteI32(iTarget);
    // A target outside the file is carried by its name.
    const char* pcName = m_pcAimTargetName;
    // The target's own name is used only when no name is stored and the file does not contain the
    // target; with a valid link the name may stay null.
    if (!pcName && m_pkLookAt && iTarget == NiSceneStream::NULL_LINK_ID)
        pcName = m_pkLookAt->GetName();
    kStream.WriteString(pcName);
    m_kPoseTransform.SaveToStream(kStream);
    for (auto& spPart : m_aspParts)
        kStream.SaveLinkID(spPart);
}

bool NiLookAtInterpolator::IsEqual(const NiObject* pOther) const
{
    if (!NiInterpolator::IsEqual(pOther))
        return false;
    const NiLookAtInterpolator& kOther = *static_cast<const NiLookAtInterpolator*>(pOther);
    if (m_usFlags != kOther.m_usFlags)
        return false;
    // Targets compare by name: a target that holds the animated object (a
    // parent, the scene root) would compare this interpolator again.
    if (!m_pkLookAt || !kOther.m_pkLookAt)
    {
        if (m_pkLookAt || kOther.m_pkLookAt)
            return false;
    }
    else if (!NiSameName(m_pkLookAt->GetName(), kOther.m_pkLookAt->GetName()))
        return false;
    // UpdateTransform writes this pose, so two interpolators set up alike can differ here after
    // updates at different times.
    if (!NiQuatTransform::Equals(m_kPoseTransform, kOther.m_kPoseTransform))
        return false;
    for (uint16_t i = 0; i < PART_COUNT; i++)
    {
        // Parts are compared slot by slot, so the same interpolator in another role does not
        // match.
        if (!NiObjectsEqual(m_aspParts[i], kOther.m_aspParts[i]))
            return false;
    }
    return true;
}

void NiLookAtInterpolator::AppendDebugLines(DebugLineList& lines) const
{
    NiInterpolator::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiLookAtInterpolator"));
    lines.Add(DebugTextFormat("%s = %p", "m_pkLookAt", static_cast<const void*>(m_pkLookAt)));
    m_kPoseTransform.AppendDebugLines(lines);
    for (const auto& spPart : m_aspParts)
    {
        // Parts add their own lines below this object's, in slot order; empty slots leave no
        // trace.
        if (spPart)
            spPart->AppendDebugLines(lines);
    }
}

NI_REGISTER_ANIMATION_LOADER("NiLookAtInterpolator", NiLookAtInterpolator)
