#include "engine/scene/animation/NiInterpolator.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiRotKey.h"

NI_IMPLEMENT_CLASS(NiInterpolator, NiObject)
NI_IMPLEMENT_CLASS(NiKeyBasedInterpolator, NiInterpolator)

// ---------------------------------------------------------------------------
void ReadAnimPoint3(NiSceneStream& kStream, Point3& kValue)
{
    kStream.ReadFloat(kValue.x);
    kStream.ReadFloat(kValue.y);
    kStream.ReadFloat(kValue.z);
}

void WriteAnimPoint3(NiSceneStream& kStream, const Point3& kValue)
{
    kStream.WriteFloat(kValue.x);
    kStream.WriteFloat(kValue.y);
    kStream.WriteFloat(kValue.z);
}

void ReadAnimColorA(NiSceneStream& kStream, ColorA& kValue)
{
    kStream.ReadFloat(kValue.r);
    kStream.ReadFloat(kValue.g);
    kStream.ReadFloat(kValue.b);
    kStream.ReadFloat(kValue.a);
}

void WriteAnimColorA(NiSceneStream& kStream, const ColorA& kValue)
{
    kStream.WriteFloat(kValue.r);
    kStream.WriteFloat(kValue.g);
    kStream.WriteFloat(kValue.b);
    kStream.WriteFloat(kValue.a);
}

void ReadAnimQuaternion(NiSceneStream& kStream, Quaternion& kValue)
{
    kStream.ReadFloat(kValue.m_fW);
    kStream.ReadFloat(kValue.m_fX);
    kStream.ReadFloat(kValue.m_fY);
    kStream.ReadFloat(kValue.m_fZ);
}

void WriteAnimQuaternion(NiSceneStream& kStream, Quaternion& kValue)
{
    kValue.SnapToZero();
    kStream.WriteFloat(kValue.m_fW);
    kStream.WriteFloat(kValue.m_fX);
    kStream.WriteFloat(kValue.m_fY);
    kStream.WriteFloat(kValue.m_fZ);
}

// ---------------------------------------------------------------------------
bool NiInterpolator::UpdateTransform(float, NiObjectNET*, NiQuatTransform&) { return false; }
bool NiInterpolator::UpdateColor(float, NiObjectNET*, ColorA&) { return false; }
bool NiInterpolator::UpdatePoint3(float, NiObjectNET*, Point3&) { return false; }
bool NiInterpolator::UpdateQuaternion(float, NiObjectNET*, Quaternion&) { return false; }
bool NiInterpolator::UpdateFloat(float, NiObjectNET*, float&) { return false; }
bool NiInterpolator::UpdateBool(float, NiObjectNET*, bool&) { return false; }
bool NiInterpolator::IsBoolValue() const { return false; }
bool NiInterpolator::IsFloatValue() const { return false; }
bool NiInterpolator::IsQuaternionValue() const { return false; }
bool NiInterpolator::IsPoint3Value() const { return false; }
bool NiInterpolator::IsColorValue() const { return false; }
bool NiInterpolator::IsTransformValue() const { return false; }
void NiInterpolator::CollapseConstantKeys() {}

void NiInterpolator::GetKeyTimeRange(float& fBegin, float& fEnd) const
{
    fBegin = 0.0f;
    fEnd = 0.0f;
}

void NiInterpolator::ExtendToTimeRange(float, float) {}

NiInterpolator* NiInterpolator::CloneForTimeRange(float, float)
{
    NiInterpolator* pkClone = static_cast<NiInterpolator*>(Clone());
    if (pkClone)
        pkClone->StoreTargetNames();
    return pkClone;
}

bool NiInterpolator::ResolveTargets(NiAVObjectPalette*) { return true; }
bool NiInterpolator::StoreTargetNames() { return true; }
bool NiInterpolator::AlwaysUpdate() const { return false; }

void NiInterpolator::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiInterpolator"));
}

// ---------------------------------------------------------------------------
void WidenKeyTimeRange(const AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize, float& fBegin, float& fEnd)
{
    if (!pkKeys || uiCount == 0)
        return;
    const float fFirst = pkKeys->m_fTime;
    const float fLast = GetKeyAt(pkKeys, uiCount - 1, ucSize)->m_fTime;
    if (fBegin > fFirst)
        fBegin = fFirst;
    if (fEnd < fLast)
        fEnd = fLast;
}

void WidenKeyTimeRange(uint32_t uiContent, uint32_t uiKind, const AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize,
                       float& fBegin, float& fEnd)
{
    if (!pkKeys || uiCount == 0)
        return;
    if (uiContent != KEYCONTENT_ROT || uiKind != KEYKIND_EULER)
    {
        WidenKeyTimeRange(pkKeys, uiCount, ucSize, fBegin, fEnd);
        return;
    }
    // The Euler key's own time means nothing; its angle channels carry the times.
    const EulerKey& kKey = *static_cast<const EulerKey*>(pkKeys);
    for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
        WidenKeyTimeRange(kKey.m_apkKeys[c], kKey.m_auiNumKeys[c], kKey.m_aucKeySize[c], fBegin, fEnd);
}

void FinishKeyTimeRange(float& fBegin, float& fEnd)
{
    if (fBegin == FLT_MAX && fEnd == -FLT_MAX)
    {
        fBegin = 0.0f;
        fEnd = 0.0f;
    }
}

void NiKeyBasedInterpolator::GetKeyTimeRange(float& fBegin, float& fEnd) const
{
    fBegin = FLT_MAX;
    fEnd = -FLT_MAX;
    const uint16_t usChannels = GetChannelCount();
    for (uint16_t c = 0; c < usChannels; c++)
        WidenKeyTimeRange(GetKeys(c), GetKeyCount(c), GetKeySize(c), fBegin, fEnd);
    FinishKeyTimeRange(fBegin, fEnd);
}

void NiKeyBasedInterpolator::AppendDebugLines(DebugLineList& lines) const
{
    NiInterpolator::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiKeyBasedInterpolator"));
}
