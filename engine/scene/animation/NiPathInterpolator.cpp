/*
 * Turns a time into a position, and with the follow option a rotation, in two steps: the percent
 * keys give how far along the curve the time lies, and the curve helper turns that into a segment
 * and a parameter within it. The last result is cached under its time, so asking again at the same
 * time skips the evaluation. The key data sit behind reference pointers and are handed to the
 * curve helper by the calls that need them. Loading takes two passes: settings are read first, and
 * the key pointers are filled in when linking.
 */
#include "engine/scene/animation/NiPathInterpolator.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiObjectsEqual.h"
#include "engine/scene/animation/NiQuatTransform.h"

NI_IMPLEMENT_CLASS(NiPathInterpolator, NiKeyBasedInterpolator)

NiPathInterpolator::NiPathInterpolator(NiPosData* pkPathData, NiFloatData* pkPercentData)
    : m_spPathKeys(pkPathData), m_spProgressKeys(pkPercentData)
{
}

NiPathInterpolator::~NiPathInterpolator() = default;

// Switching on measures the curve only when its lengths are marked stale, so switching off and on
// again costs nothing while they are current. Switching off leaves the lengths and the stale mark
// as they are.
void NiPathInterpolator::SetConstantVelocity(bool bOn)
{
    m_kCurve.Set(NiPathCurve::CONSTANT_VELOCITY, bOn);
    if (bOn && m_kCurve.Has(NiPathCurve::LENGTHS_DIRTY))
        m_kCurve.ComputeLengths(m_spPathKeys);
}

// On success only the translation, and with follow the rotation, are written; the scale, and the
// rotation without follow, keep what the caller had in kValue.
bool NiPathInterpolator::UpdateTransform(float fTime, NiObjectNET*, NiQuatTransform& kValue)
{
    const bool bFollow = m_kCurve.Has(NiPathCurve::FOLLOW);
    if (fTime == m_fLastTime)
    {
        // The last time can match before anything was evaluated; the position then still holds the
        // invalid marker, and the caller gets a wholly invalid transform with false.
        if (!IsValidValue(m_kPosition))
        {
            kValue = NiQuatTransform();
            return false;
        }
        kValue.m_kTranslate = m_kPosition;
        if (bFollow)
            kValue.m_kRotate = m_kRotation;
        return true;
    }
    // A curve needs two keys.
    if (!m_spProgressKeys || !m_spProgressKeys->GetNumKeys() || !m_spPathKeys || m_spPathKeys->GetNumKeys() < 2)
        return false;

    // The cursor stays between calls as the remembered place in the percent keys, so it belongs to
    // this one key array.
    const float fPercent =
        InterpolateFloatKeys(fTime, m_spProgressKeys->GetKeys(), m_spProgressKeys->GetKeyKind(),
                             m_spProgressKeys->GetNumKeys(), m_spProgressKeys->GetKeySize(), m_uiProgressKeyCursor);
    uint32_t uiSegment = 0;
    float fU = 0.0f;
    m_kCurve.FindSegment(m_spPathKeys, fPercent, uiSegment, fU);
    // Both results go into members first, because the cache branch above answers from them on the
    // next call with this time.
    if (bFollow)
        m_kRotation.FromRotation(m_kCurve.FollowRotation(m_spPathKeys, uiSegment, fU));
    m_kPosition = m_kCurve.Position(m_spPathKeys, uiSegment, fU);

    kValue.m_kTranslate = m_kPosition;
    if (bFollow)
        kValue.m_kRotate = m_kRotation;
    // Stored only after a full evaluation. A call that failed for lack of keys leaves the old
    // time, so the same time is tried again once keys exist.
    m_fLastTime = fTime;
    return true;
}

// The range is that of the percent keys, the ones looked up by update time. It relies on keys in
// ascending time order, reading just the first and the last; one key gives an equal begin and end,
// and no keys give 0 to 0.
void NiPathInterpolator::GetKeyTimeRange(float& fBegin, float& fEnd) const
{
    fBegin = 0.0f;
    fEnd = 0.0f;
    if (!m_spProgressKeys || !m_spProgressKeys->GetNumKeys())
        return;
    const uint32_t n = m_spProgressKeys->GetNumKeys();
    const uint8_t ucSize = m_spProgressKeys->GetKeySize();
    fBegin = GetKeyAt(m_spProgressKeys->GetKeys(), 0, ucSize)->m_fTime;
    fEnd = GetKeyAt(m_spProgressKeys->GetKeys(), n - 1, ucSize)->m_fTime;
}

void NiPathInterpolator::ExtendToTimeRange(float fStart, float fEnd)
{
    if (m_spProgressKeys)
        m_spProgressKeys->ExtendToRange(fStart, fEnd);
}

// Works on a clone, whose percent pointer is replaced by the cut keys, so this object keeps its
// full range. The path is left whole because the percent values refer to the entire curve.
NiInterpolator* NiPathInterpolator::CloneForTimeRange(float fStart, float fEnd)
{
    NiPathInterpolator* pkClone = static_cast<NiPathInterpolator*>(Clone());
    if (m_spProgressKeys)
        pkClone->m_spProgressKeys = m_spProgressKeys->GetKeysInRange(fStart, fEnd);
    // The cursor indexes the percent array, and the cut array can be shorter than the one it
    // replaces.
    pkClone->m_uiProgressKeyCursor = 0;
    return pkClone;
}

// ---------------------------------------------------------------------------
const NiKeyChannelData* NiPathInterpolator::Channel(uint16_t usChannel) const
{
    // The single place that maps channel numbers to data. An unknown channel and a channel without
    // data both give null, which the getters below turn into 0 or null.
    switch (usChannel)
    {
    case PATH:
        return m_spPathKeys;
    case PERCENT:
        return m_spProgressKeys;
    default:
        return nullptr;
    }
}

uint32_t NiPathInterpolator::GetKeyCount(uint16_t usChannel) const
{
    const NiKeyChannelData* pkData = Channel(usChannel);
    return pkData ? pkData->GetNumKeys() : 0;
}

uint32_t NiPathInterpolator::GetKeyKind(uint16_t usChannel) const
{
    const NiKeyChannelData* pkData = Channel(usChannel);
    return pkData ? pkData->GetKeyKind() : 0;
}

// Answers from the channel number alone, so the content type is reported even when the channel has
// no data.
uint32_t NiPathInterpolator::GetKeyContent(uint16_t usChannel) const
{
    switch (usChannel)
    {
    case PATH:
        return KEYCONTENT_POS;
    case PERCENT:
        return KEYCONTENT_FLOAT;
    default:
        return KEYCONTENT_NONE;
    }
}

AnimKey* NiPathInterpolator::GetKeys(uint16_t usChannel) const
{
    const NiKeyChannelData* pkData = Channel(usChannel);
    return pkData ? pkData->GetKeys() : nullptr;
}

uint8_t NiPathInterpolator::GetKeySize(uint16_t usChannel) const
{
    const NiKeyChannelData* pkData = Channel(usChannel);
    return pkData ? pkData->GetKeySize() : 0;
}

// ---------------------------------------------------------------------------
NiObject* NiPathInterpolator::CreateClone(NiCloneContext& kContext)
{
    NiPathInterpolator* pkClone = new NiPathInterpolator;
    // Entered in the map before the key data are cloned, so that the pair is known to whatever
    // uses the same context afterwards.
    kContext.m_CloneMap.SetAt(this, pkClone);
    if (m_spPathKeys)
        pkClone->m_spPathKeys = static_cast<NiPosData*>(m_spPathKeys->CreateClone(kContext));
    if (m_spProgressKeys)
        pkClone->m_spProgressKeys = static_cast<NiFloatData*>(m_spProgressKeys->CreateClone(kContext));
    // The keys are assigned to the clone before this point because measuring the lengths below
    // reads them. The cached pose and the cursor are not copied; the clone starts with the
    // defaults.
    pkClone->m_kCurve.CopySettings(m_kCurve, m_spPathKeys ? m_spPathKeys->GetNumKeys() : 0);
    if (pkClone->m_kCurve.Has(NiPathCurve::CONSTANT_VELOCITY) && pkClone->m_kCurve.Has(NiPathCurve::LENGTHS_DIRTY))
        pkClone->m_kCurve.ComputeLengths(pkClone->m_spPathKeys);
    return pkClone;
}

void NiPathInterpolator::ProcessClone(NiCloneContext& kContext)
{
    NiKeyBasedInterpolator::ProcessClone(kContext);
    if (m_spPathKeys)
        m_spPathKeys->ProcessClone(kContext);
    if (m_spProgressKeys)
        m_spProgressKeys->ProcessClone(kContext);
}

void NiPathInterpolator::LoadFromStream(NiSceneStream& kStream)
{
    NiKeyBasedInterpolator::LoadFromStream(kStream);
    // The flag word comes first in the stream, ahead of the other curve settings.
    kStream.ReadU16(m_kCurve.m_usFlags);
    m_kCurve.LoadSettings(kStream);
}

void NiPathInterpolator::LinkFromStream(NiSceneStream& kStream)
{
    NiKeyBasedInterpolator::LinkFromStream(kStream);
    m_kCurve.LinkKeys(kStream, m_spPathKeys, m_spProgressKeys);
}

bool NiPathInterpolator::RegisterForSave(NiSceneStream& kStream)
{
    // When the base class declines, the key data are not registered from here either.
    if (!NiKeyBasedInterpolator::RegisterForSave(kStream))
        return false;
    NiPathCurve::RegisterKeys(kStream, m_spPathKeys, m_spProgressKeys);
    return true;
}

void NiPathInterpolator::SaveToStream(NiSceneStream& kStream)
{
    NiKeyBasedInterpolator::SaveToStream(kStream);
    m_kCurve.SaveToStream(kStream, m_spPathKeys, m_spProgressKeys);
}

bool NiPathInterpolator::IsEqual(const NiObject* pOther) const
{
    if (!NiKeyBasedInterpolator::IsEqual(pOther))
        return false;
    // The cast depends on the base comparison having turned away objects of other classes.
    const NiPathInterpolator& kOther = *static_cast<const NiPathInterpolator*>(pOther);
    if (!NiObjectsEqual(m_spPathKeys, kOther.m_spPathKeys) ||
        !NiObjectsEqual(m_spProgressKeys, kOther.m_spProgressKeys))
        return false;
    // The key data are equal by now, so one key count serves both curves. The cursor and the
    // cached pose take no part in the comparison.
    return m_kCurve.Equals(kOther.m_kCurve, m_spPathKeys ? m_spPathKeys->GetNumKeys() : 0);
}

void NiPathInterpolator::AppendDebugLines(DebugLineList& lines) const
{
    NiKeyBasedInterpolator::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPathInterpolator"));
}

NI_REGISTER_ANIMATION_LOADER("NiPathInterpolator", NiPathInterpolator)
