/*
 * Samples key channels into a cached pose of translation, rotation and scale. UpdatePose calls
 * UpdateKeys when the time has changed and key data exists, then StampPose records the time and
 * hands out the pose. The key data is reference counted and shared with clones, so
 * CollapseConstantKeys and ExtendToTimeRange act on every holder's keys, whereas CloneForTimeRange
 * gives its clone separate data. The cursors belong to the interpolator and must return to zero
 * whenever other key data is put in. A loaded object has its keys only after LinkFromStream has
 * followed LoadFromStream.
 */
#include "engine/scene/animation/NiTransformInterpolator.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"

NI_IMPLEMENT_CLASS(NiTransformInterpolator, NiKeyBasedInterpolator)

namespace
{
// True when the channel's keys all give the first key's value, so that the
// channel is a constant: one key of any kind but Euler, or linear and step
// keys that are equal component by component.
template <class T> bool ConstantKeys(const NiKeyChannel& kChannel, T& kFirst)
{
    const uint32_t uiCount = kChannel.GetNumKeys();
    const uint32_t uiKind = kChannel.GetKind();
    // Euler rotation is turned down before a key is read, even when there is just one, because the
    // code below reads each key's value as a single T.
    if (kChannel.GetContent() == KEYCONTENT_ROT && uiKind == KEYKIND_EULER)
        return false;
    const AnimKey* pkKeys = kChannel.GetKeys();
    // A key begins with its float time, so the value lies sizeof(float) bytes in. It is copied out
    // with memcpy, which needs neither a matching type nor alignment at that place.
    auto fnValue = [](const AnimKey* pkKey) {
        T kValue;
        memcpy(&kValue, reinterpret_cast<const char*>(pkKey) + sizeof(float), sizeof(T));
        return kValue;
    };
    // Needs at least one key. CollapseChannel has already dealt with an empty channel before it
    // calls this.
    kFirst = fnValue(pkKeys);
    if (uiCount == 1)
        return true;
    // With several keys of another kind, equal values at the keys do not prove that the curve
    // between them is flat, so the channel is kept.
    if (uiKind != KEYKIND_LINEAR && uiKind != KEYKIND_STEP)
        return false;
    for (uint32_t i = 1; i < uiCount; i++)
    {
        // Values 2, 2, 2 pass, while 2, 2, 3 end the loop at i = 2. Written as a negated ==, the
        // test also keeps a channel of several float keys that holds a NaN, as a NaN never equals
        // anything.
        if (!(fnValue(GetKeyAt(pkKeys, i, kChannel.GetKeySize())) == kFirst))
            return false;
    }
    return true;
}

// Clears a channel without keys; clears a constant one into the pose part.
template <class T> void CollapseChannel(NiKeyChannel& kChannel, T& kPart)
{
    // This exit leaves the pose part as it was, and it must come before ConstantKeys, which reads
    // the first key without looking at the count.
    if (kChannel.GetNumKeys() == 0)
    {
        kChannel.Clear();
        return;
    }
    T kFirst;
    if (!ConstantKeys(kChannel, kFirst))
        return;
    // Once the channel is cleared, the pose is the place this interpolator takes the value from,
    // so the part is set along with it.
    kPart = kFirst;
    kChannel.Clear();
}
} // namespace

NiTransformInterpolator::~NiTransformInterpolator() = default;

NiObject* NiTransformInterpolator::CreateClone(NiCloneContext& kContext)
{
    NiTransformInterpolator* pkClone = new NiTransformInterpolator;
    kContext.m_CloneMap.SetAt(this, pkClone);
    pkClone->m_kPoseTransform = m_kPoseTransform;
    // Only the reference is copied, not the keys. The cursors are copied too, since they still fit
    // the same key lists.
    pkClone->m_spKeyData = m_spKeyData;
    pkClone->m_uiTranslateKeyCursor = m_uiTranslateKeyCursor;
    pkClone->m_uiRotateKeyCursor = m_uiRotateKeyCursor;
    pkClone->m_uiScaleKeyCursor = m_uiScaleKeyCursor;
    return pkClone;
}

void NiTransformInterpolator::LoadFromStream(NiSceneStream& kStream)
{
    NiKeyBasedInterpolator::LoadFromStream(kStream);
    m_kPoseTransform.LoadFromStream(kStream);
    // Reads just the ID; the pointer is set in LinkFromStream. Base data, pose and link must keep
    // the order used by SaveToStream.
    kStream.ReadLinkID();
}

void NiTransformInterpolator::LinkFromStream(NiSceneStream& kStream)
{
    NiKeyBasedInterpolator::LinkFromStream(kStream);
    NiObject* pkLinked = kStream.GetNextLinkedObject();
    // A link to an object of another class is malformed input.
    m_spKeyData = DynamicCast<NiTransformData>(pkLinked);
    // A null link is accepted and leaves an interpolator that has only its pose.
    if (pkLinked && !m_spKeyData)
        kStream.GetReader().Fail();
}

bool NiTransformInterpolator::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiKeyBasedInterpolator::RegisterForSave(kStream))
        return false;
    if (m_spKeyData)
        m_spKeyData->RegisterForSave(kStream);
    return true;
}

void NiTransformInterpolator::SaveToStream(NiSceneStream& kStream)
{
    NiKeyBasedInterpolator::SaveToStream(kStream);
    m_kPoseTransform.SaveToStream(kStream);
    kStream.SaveLinkID(m_spKeyData);
}

bool NiTransformInterpolator::IsEqual(const NiObject* pOther) const
{
    if (!NiKeyBasedInterpolator::IsEqual(pOther))
        return false;
    const NiTransformInterpolator& kOther = *static_cast<const NiTransformInterpolator*>(pOther);
    if (!NiQuatTransform::Equals(m_kPoseTransform, kOther.m_kPoseTransform))
        return false;
    // If either side has no key data, the two are equal only when both have none. This also keeps
    // the call below from using a null pointer.
    if (!m_spKeyData || !kOther.m_spKeyData)
        return !m_spKeyData && !kOther.m_spKeyData;
    return m_spKeyData->IsEqual(kOther.m_spKeyData);
}

void NiTransformInterpolator::AppendDebugLines(DebugLineList& lines) const
{
    NiKeyBasedInterpolator::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTransformInterpolator"));
    m_kPoseTransform.AppendDebugLines(lines);
    if (m_spKeyData)
        m_spKeyData->AppendDebugLines(lines);
}

// ---------------------------------------------------------------------------
void NiTransformInterpolator::UpdateKeys(float fTime)
{
    // There is no null check, so callers must have asked NeedsKeys first. Each channel gets its
    // own cursor because the three key lists can differ in length and times.
    NiTransformData* pkData = m_spKeyData;
    const NiKeyChannel& kPos = pkData->GetPosChannel();
    if (kPos.GetNumKeys())
        m_kPoseTransform.m_kTranslate = InterpolatePosKeys(fTime, kPos.GetKeys(), kPos.GetKind(), kPos.GetNumKeys(),
                                                           kPos.GetKeySize(), m_uiTranslateKeyCursor);
    const NiKeyChannel& kRot = pkData->GetRotChannel();
    if (kRot.GetNumKeys())
        m_kPoseTransform.m_kRotate = InterpolateRotKeys(fTime, kRot.GetKeys(), kRot.GetKind(), kRot.GetNumKeys(),
                                                        kRot.GetKeySize(), m_uiRotateKeyCursor);
    const NiKeyChannel& kScale = pkData->GetScaleChannel();
    if (kScale.GetNumKeys())
        m_kPoseTransform.m_fScale = InterpolateFloatKeys(fTime, kScale.GetKeys(), kScale.GetKind(),
                                                         kScale.GetNumKeys(), kScale.GetKeySize(), m_uiScaleKeyCursor);
}

void NiTransformInterpolator::CollapseConstantKeys()
{
    if (!m_spKeyData)
        return;
    CollapseChannel(m_spKeyData->GetPosChannel(), m_kPoseTransform.m_kTranslate);
    CollapseChannel(m_spKeyData->GetRotChannel(), m_kPoseTransform.m_kRotate);
    CollapseChannel(m_spKeyData->GetScaleChannel(), m_kPoseTransform.m_fScale);
    // With all three channels empty the reference is dropped. NeedsKeys then stays false and
    // updates just return the pose. If even one channel still has keys, the data stays.
    if (!m_spKeyData->GetPosChannel().GetNumKeys() && !m_spKeyData->GetRotChannel().GetNumKeys() &&
        !m_spKeyData->GetScaleChannel().GetNumKeys())
        m_spKeyData = nullptr;
}

void NiTransformInterpolator::GetKeyTimeRange(float& fBegin, float& fEnd) const
{
    // The range starts inverted, so that the first key time found can replace both ends. Without
    // key data it reaches FinishKeyTimeRange still inverted.
    fBegin = FLT_MAX;
    fEnd = -FLT_MAX;
    for (uint16_t c = 0; c < 3; c++)
    {
        if (const NiKeyChannel* pkChannel = Channel(c))
            WidenKeyTimeRange(pkChannel->GetContent(), pkChannel->GetKind(), pkChannel->GetKeys(),
                              pkChannel->GetNumKeys(), pkChannel->GetKeySize(), fBegin, fEnd);
    }
    FinishKeyTimeRange(fBegin, fEnd);
}

void NiTransformInterpolator::ExtendToTimeRange(float fStart, float fEnd)
{
    if (m_spKeyData)
        m_spKeyData->ExtendToRange(fStart, fEnd);
}

NiInterpolator* NiTransformInterpolator::CloneForTimeRange(float fStart, float fEnd)
{
    NiTransformInterpolator* pkClone = static_cast<NiTransformInterpolator*>(Clone());
    if (m_spKeyData)
    {
        // Replaces the shared reference in the clone, so the original's keys stay untouched. For a
        // range of 2 to 5, a key at time 3 ends up at time 1. The copied cursors refer to the old
        // key list and are therefore reset.
        pkClone->m_spKeyData = m_spKeyData->GetKeysInRange(fStart, fEnd);
        pkClone->m_uiTranslateKeyCursor = 0;
        pkClone->m_uiRotateKeyCursor = 0;
        pkClone->m_uiScaleKeyCursor = 0;
    }
    return pkClone;
}

void NiTransformInterpolator::SetKeyData(NiTransformData* pkData)
{
    m_spKeyData = pkData;
    m_uiTranslateKeyCursor = 0;
    m_uiRotateKeyCursor = 0;
    m_uiScaleKeyCursor = 0;
}

// ---------------------------------------------------------------------------
const NiKeyChannel* NiTransformInterpolator::Channel(uint16_t usChannel) const
{
    if (!m_spKeyData)
        return nullptr;
    switch (usChannel)
    {
    case POSITION:
        return &m_spKeyData->GetPosChannel();
    case ROTATION:
        return &m_spKeyData->GetRotChannel();
    case SCALE:
        return &m_spKeyData->GetScaleChannel();
    default:
        return nullptr;
    }
}

uint32_t NiTransformInterpolator::GetKeyCount(uint16_t usChannel) const
{
    const NiKeyChannel* pkChannel = Channel(usChannel);
    // Zero stands alike for missing key data, an unknown index and a channel that has no keys.
    return pkChannel ? pkChannel->GetNumKeys() : 0;
}

uint32_t NiTransformInterpolator::GetKeyKind(uint16_t usChannel) const
{
    const NiKeyChannel* pkChannel = Channel(usChannel);
    return pkChannel ? pkChannel->GetKind() : 0;
}

uint32_t NiTransformInterpolator::GetKeyContent(uint16_t usChannel) const
{
    // The content follows from the index alone, so it is given even without key data, unlike the
    // kind, which comes from the channel.
    switch (usChannel)
    {
    case POSITION:
        return KEYCONTENT_POS;
    case ROTATION:
        return KEYCONTENT_ROT;
    case SCALE:
        return KEYCONTENT_FLOAT;
    default:
        return KEYCONTENT_NONE;
    }
}

AnimKey* NiTransformInterpolator::GetKeys(uint16_t usChannel) const
{
    const NiKeyChannel* pkChannel = Channel(usChannel);
    return pkChannel ? pkChannel->GetKeys() : nullptr;
}

uint8_t NiTransformInterpolator::GetKeySize(uint16_t usChannel) const
{
    const NiKeyChannel* pkChannel = Channel(usChannel);
    return pkChannel ? pkChannel->GetKeySize() : 0;
}

bool NiTransformInterpolator::IsConstant(uint16_t usChannel) const
{
    // A channel with keys is not called constant here, even if they are all equal, until
    // CollapseConstantKeys has moved the value into the pose. Without keys the answer depends on
    // the pose: a valid scale makes channel 2 constant, an invalid one does not.
    if (GetKeyCount(usChannel) > 0)
        return false;
    switch (usChannel)
    {
    case POSITION:
        return m_kPoseTransform.IsTranslateValid();
    case ROTATION:
        return m_kPoseTransform.IsRotateValid();
    case SCALE:
        return m_kPoseTransform.IsScaleValid();
    default:
        return false;
    }
}

NI_REGISTER_ANIMATION_LOADER("NiTransformInterpolator", NiTransformInterpolator)
