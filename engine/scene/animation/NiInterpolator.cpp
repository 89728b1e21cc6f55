/*
 * Supplies the defaults that concrete interpolators override and the helpers that compute key time
 * ranges. An update left alone returns false without touching the out value, and a type query left
 * alone says no. A range starts inverted at (FLT_MAX, -FLT_MAX), is widened once per key array and
 * is then finished, which turns a range that met no keys into (0, 0).
 */
#include "engine/scene/animation/NiInterpolator.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiRotKey.h"
#include "library/foundation/CQString.h"

NI_IMPLEMENT_CLASS(NiInterpolator, NiObject)
NI_IMPLEMENT_CLASS(NiKeyBasedInterpolator, NiInterpolator)

// ---------------------------------------------------------------------------
namespace
{
// The text is duplicated because kText is destroyed on return; the caller gets a copy of its own.
template <class T> char* DebugTextOf(const char* pcName, const T& kValue)
{
    CQString kText;
    kValue.DebugText(pcName, kText);
    return NiStrDup(kText.GetText());
}
} // namespace

char* DebugTextPoint3(const char* pcName, const Point3& kValue) { return DebugTextOf(pcName, kValue); }
char* DebugTextColorA(const char* pcName, const ColorA& kValue) { return DebugTextOf(pcName, kValue); }
char* DebugTextQuaternion(const char* pcName, const Quaternion& kValue) { return DebugTextOf(pcName, kValue); }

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

// Without keys there is no span to report, so the answer is the same (0, 0) that a key-based
// interpolator gives when its channels are empty.
void NiInterpolator::GetKeyTimeRange(float& fBegin, float& fEnd) const
{
    fBegin = 0.0f;
    fEnd = 0.0f;
}

void NiInterpolator::ExtendToTimeRange(float, float) {}

// The default ignores both times and clones the whole object; a type that can cut its keys has to
// override this. StoreTargetNames is virtual, so the clone's own version runs, and its result is
// not passed on. Null comes back when cloning fails.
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
    // An empty array must leave the range alone, so that channels without keys don't pull it
    // towards 0.
    if (!pkKeys || uiCount == 0)
        return;
    const float fFirst = pkKeys->m_fTime;
    // Key structs differ in size by kind, so the last key is found by stepping ucSize bytes per
    // key, not by indexing AnimKey.
    const float fLast = GetKeyAt(pkKeys, uiCount - 1, ucSize)->m_fTime;
    // Two separate tests, not an else-if: from the inverted start a single key at 2.0 has to set
    // both ends, giving (2, 2).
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
    // Each angle channel has its own array, count and key size. With channels spanning 0 to 1,
    // none, and 0.5 to 3, an inverted start ends as (0, 3).
    for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
        WidenKeyTimeRange(kKey.m_apkKeys[c], kKey.m_auiNumKeys[c], kKey.m_aucKeySize[c], fBegin, fEnd);
}

void FinishKeyTimeRange(float& fBegin, float& fEnd)
{
    // Both ends must still hold their start values; a single key changes both, so a real range is
    // never reset.
    if (fBegin == FLT_MAX && fEnd == -FLT_MAX)
    {
        fBegin = 0.0f;
        fEnd = 0.0f;
    }
}

void NiKeyBasedInterpolator::GetKeyTimeRange(float& fBegin, float& fEnd) const
{
    // The incoming values are overwritten, so callers need not initialise them. The inverted start
    // lets the first key found replace both ends.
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
