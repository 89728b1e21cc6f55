/*
 * Blends transforms for an accumulation root, keeping one record per slot beside the base class's
 * entries. BeginUpdate picks a path. With one entry, AdvanceSingle samples it and the output is
 * m_kAccumulated composed with its last value. With several, UpdateEntry turns an entry's value
 * into a change since its previous update, and BlendDeltas adds the weighted sum of the changes to
 * m_kAccumulated, which is then the output itself. Adding and removing entries converts between
 * these two meanings. The record array must keep the size of the base's slot array through
 * growing, cloning and loading.
 */
#include "engine/scene/animation/NiBlendAccumTransformInterpolator.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendTransformInterpolator.h"
#include "engine/scene/animation/NiTransformPartSum.h"

NI_IMPLEMENT_CLASS(NiBlendAccumTransformInterpolator, NiBlendInterpolator)

namespace
{
const NiQuatTransform IDENTITY_TRANSFORM(Point3(0.0f, 0.0f, 0.0f), Quaternion::IDENTITY, 1.0f);

// The entry's value at a time; parts it does not give stay invalid.
NiQuatTransform Sample(NiInterpolator* pkInterp, float fTime, NiObjectNET* pkTarget)
{
    NiQuatTransform kValue;
    pkInterp->UpdateTransform(fTime, pkTarget, kValue);
    return kValue;
}

// The change from one value to another, its translation turned by a frame.
NiQuatTransform Change(const NiQuatTransform& kFrom, const NiQuatTransform& kTo, const Matrix3& kFrame)
{
    // The translation difference comes out in the entry's own axes, which is why kFrame has to
    // turn it into the accumulated ones.
    NiQuatTransform kDelta = NiQuatTransform::ComposeDelta(NiQuatTransform::InvertParts(kFrom), kTo);
    if (kDelta.IsTranslateValid())
        kDelta.m_kTranslate = kFrame * kDelta.m_kTranslate;
    return kDelta;
}
} // namespace

NiBlendAccumTransformInterpolator::NiBlendAccumTransformInterpolator(bool bManagerControlled,
                                                                     float fWeightThreshold, uint8_t ucArraySize)
    : NiBlendInterpolator(bManagerControlled, fWeightThreshold, ucArraySize),
      m_pkRecords(NiBlendNewArray<AccumRecord>(ucArraySize))
{
}

NiBlendAccumTransformInterpolator::~NiBlendAccumTransformInterpolator()
{
    NiBlendDeleteArray(m_pkRecords, GetArraySize());
}

// ---------------------------------------------------------------------------
uint8_t NiBlendAccumTransformInterpolator::AddInterpolator(NiInterpolator* pkInterpolator, float fWeight,
                                                           int8_t cPriority, float fEaseFactor)
{
    // Read before the base call, which sets the single index to INVALID_INDEX once a second entry
    // joins.
    const uint8_t ucPreviousSingle = GetInterpCount() == 1 ? GetSingleIndex() : INVALID_INDEX;
    // When the slots are full the base calls the overridden ReallocateArrays, so m_pkRecords has
    // already grown when ucIndex is used below.
    const uint8_t ucIndex = NiBlendInterpolator::AddInterpolator(pkInterpolator, fWeight, cPriority, fEaseFactor);
    if (ucIndex == INVALID_INDEX)
        return ucIndex;
    // A reused slot still holds the record of the entry that left it.
    m_pkRecords[ucIndex].Reset();
    if (GetInterpCount() == 1)
        m_bResetAccumulation = true;
    else if (GetInterpCount() == 2 && ucPreviousSingle != INVALID_INDEX)
    {
        // The single path's output becomes the accumulated transform.
        AccumRecord& kSingle = m_pkRecords[ucPreviousSingle];
        if (!m_kAccumulated.IsFullyInvalid() && !kSingle.m_kLastValue.IsFullyInvalid())
            m_kAccumulated = NiQuatTransform::Compose(m_kAccumulated, kSingle.m_kLastValue);
        // With no last value left, UpdateEntry samples this entry afresh, so the motion folded in
        // above is not counted again.
        kSingle.Reset();
    }
    return ucIndex;
}

RefPtr<NiInterpolator> NiBlendAccumTransformInterpolator::RemoveInterpolator(uint8_t ucIndex)
{
    if (GetInterpCount() == 1 && ucIndex == GetSingleIndex())
    {
        // The sole entry is leaving: its last value is folded in, because with no entries
        // GetAccumulatedTransform returns m_kAccumulated alone.
        const NiQuatTransform& kLast = m_pkRecords[ucIndex].m_kLastValue;
        if (!m_kAccumulated.IsFullyInvalid() && !kLast.IsFullyInvalid())
            m_kAccumulated = NiQuatTransform::Compose(m_kAccumulated, kLast);
    }
    RefPtr<NiInterpolator> spRemoved = NiBlendInterpolator::RemoveInterpolator(ucIndex);
    // Testing spRemoved keeps a call for a free or out-of-range slot from restarting the entry
    // that stays.
    if (GetInterpCount() == 1 && spRemoved)
    {
        m_bResetAccumulation = true;
        // Until now m_kAccumulated was the blended output; the flag and the empty record make the
        // next UpdateSingle take it as the base to continue from.
        m_pkRecords[GetSingleIndex()].Reset();
    }
    return spRemoved;
}

bool NiBlendAccumTransformInterpolator::ReallocateArrays()
{
    // The old count is needed for the copy and the delete, after the base has changed the array
    // size.
    const uint8_t ucOldSize = GetArraySize();
    if (!NiBlendInterpolator::ReallocateArrays())
        return false;
    AccumRecord* pkNew = NiBlendNewArray<AccumRecord>(GetArraySize());
    for (uint8_t i = 0; i < ucOldSize; i++)
        pkNew[i] = m_pkRecords[i];
    NiBlendDeleteArray(m_pkRecords, ucOldSize);
    m_pkRecords = pkNew;
    return true;
}

// ---------------------------------------------------------------------------
bool NiBlendAccumTransformInterpolator::UpdateTransform(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue)
{
    switch (BeginUpdate(fTime))
    {
    case PATH_SINGLE:
        return UpdateSingle(fTime, pkTarget, kValue);
    case PATH_BLEND:
        // The changes are worked out first and blended afterwards, because FrameFor reads
        // m_kAccumulated, which BlendDeltas moves.
        for (uint8_t i = 0; i < GetArraySize(); i++)
        {
            const BlendItem& kItem = GetItem(i);
            const float fEntryTime = GetEntryTime(i, fTime);
            if (kItem.m_spInterpolator && kItem.m_fShareOfWeight != 0.0f && fEntryTime != INVALID_FLOAT)
                UpdateEntry(i, fEntryTime, pkTarget);
        }
        return BlendDeltas(kValue);
    default:
        return false;
    }
}

bool NiBlendAccumTransformInterpolator::UpdateSingle(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue)
{
    const float fEntryTime = GetSingleEntryTime(fTime);
    if (fEntryTime == INVALID_FLOAT)
        return false;
    AccumRecord& kRecord = m_pkRecords[GetSingleIndex()];
    // Must come before the reset below, which inverts the value sampled here.
    AdvanceSingle(kRecord, GetSingleInterpolator(), fEntryTime, pkTarget);
    if (m_bResetAccumulation || m_kAccumulated.IsFullyInvalid())
    {
        // Cancels the value at this moment, so the output continues from the
        // accumulated transform.
        const NiQuatTransform kInverse = NiQuatTransform::Invert(kRecord.m_kLastValue);
        // A first value at x = 10 gives a base of -10 and an output of 0; a later value of 12
        // gives 2. With 50 already accumulated the base becomes 40, and the output stays at 50.
        m_kAccumulated = m_kAccumulated.IsFullyInvalid() ? kInverse
                                                         : NiQuatTransform::Compose(m_kAccumulated, kInverse);
        m_bResetAccumulation = false;
    }
    if (m_kAccumulated.IsFullyInvalid())
        return false;
    kValue = NiQuatTransform::Compose(m_kAccumulated, kRecord.m_kLastValue);
    return true;
}

void NiBlendAccumTransformInterpolator::AdvanceSingle(AccumRecord& kRecord, NiInterpolator* pkInterp, float fTime,
                                                      NiObjectNET* pkTarget)
{
    // A repeated update at one time must not add a cycle's motion twice.
    if (fTime == kRecord.m_fLastTime)
        return;
    if (fTime < kRecord.m_fLastTime)
    {
        // The cycle restarted: add the motion of one whole cycle, computed
        // at the first restart.
        if (kRecord.m_kDelta.IsFullyInvalid())
        {
            float fBegin = 0.0f, fEnd = 0.0f;
            pkInterp->GetKeyTimeRange(fBegin, fEnd);
            const NiQuatTransform kEnd = Sample(pkInterp, fEnd, pkTarget);
            // Base * (end * inverse begin) * begin equals base * end, so a new cycle starts where
            // the old one stopped. With begin 5, end 105 and a base of -5, going from 100 to 10
            // moves the output from 95 to 105: 5 up to the end and 5 from the start.
            kRecord.m_kDelta = NiQuatTransform::Compose(kEnd, NiQuatTransform::Invert(Sample(pkInterp, fBegin, pkTarget)));
        }
        if (!m_kAccumulated.IsFullyInvalid())
            m_kAccumulated = NiQuatTransform::Compose(m_kAccumulated, kRecord.m_kDelta);
    }
    // The single path stores absolute values instead of summing changes, so rounding does not
    // build up within a cycle.
    kRecord.m_kLastValue = Sample(pkInterp, fTime, pkTarget);
    kRecord.m_fLastTime = fTime;
}

Matrix3 NiBlendAccumTransformInterpolator::FrameFor(const NiQuatTransform& kValue) const
{
    const Quaternion kAccumulated = m_kAccumulated.IsRotateValid() ? m_kAccumulated.m_kRotate : Quaternion::IDENTITY;
    // The conjugate of a unit quaternion is its inverse. With 90 degrees accumulated and a value
    // turned by 30 about the same axis, the frame turns by 60.
    Quaternion kConjugate = Quaternion::IDENTITY;
    if (kValue.IsRotateValid())
        kConjugate = Quaternion(kValue.m_kRotate.m_fW, -kValue.m_kRotate.m_fX, -kValue.m_kRotate.m_fY,
                                -kValue.m_kRotate.m_fZ);
    Matrix3 kFrame;
    Quaternion::Multiply(kAccumulated, kConjugate).ToRotation(kFrame);
    return kFrame;
}

void NiBlendAccumTransformInterpolator::UpdateEntry(uint8_t ucIndex, float fTime, NiObjectNET* pkTarget)
{
    AccumRecord& kRecord = m_pkRecords[ucIndex];
    NiInterpolator* pkInterp = GetItem(ucIndex).m_spInterpolator;
    if (!pkInterp || fTime == kRecord.m_fLastTime)
    {
        // Without the identity, BlendDeltas would add the previous change a second time.
        kRecord.m_kDelta = IDENTITY_TRANSFORM;
        kRecord.m_fLastTime = fTime;
        return;
    }
    if (m_bResetAccumulation || kRecord.m_kLastValue.IsFullyInvalid())
    {
        m_bResetAccumulation = false;
        // Starting from the present value lets the entry join without a jump, as there is no
        // change from it to kNow.
        kRecord.m_kLastValue = Sample(pkInterp, fTime, pkTarget);
        kRecord.m_kFrame = FrameFor(kRecord.m_kLastValue);
    }
    const NiQuatTransform kNow = Sample(pkInterp, fTime, pkTarget);
    if (fTime < kRecord.m_fLastTime)
    {
        // The cycle restarted: the change to the cycle's end, then the change
        // from its start to now, each in its own frame.
        float fBegin = 0.0f, fEnd = 0.0f;
        pkInterp->GetKeyTimeRange(fBegin, fEnd);
        const NiQuatTransform kEnd = Sample(pkInterp, fEnd, pkTarget);
        const NiQuatTransform kBegin = Sample(pkInterp, fBegin, pkTarget);
        // Needs the old frame, so it comes before the frame is replaced. In a cycle from 0 to 100,
        // going from 95 to 10 gives 5 + 10 = 15 and not -85.
        const NiQuatTransform kToEnd = Change(kRecord.m_kLastValue, kEnd, kRecord.m_kFrame);
        kRecord.m_kFrame = FrameFor(kBegin);
        kRecord.m_kDelta = NiQuatTransform::ComposeDelta(kToEnd, Change(kBegin, kNow, kRecord.m_kFrame));
    }
    else
        kRecord.m_kDelta = Change(kRecord.m_kLastValue, kNow, kRecord.m_kFrame);
    kRecord.m_fLastTime = fTime;
    kRecord.m_kLastValue = kNow;
}

bool NiBlendAccumTransformInterpolator::BlendDeltas(NiQuatTransform& kValue)
{
    // The first blended update places the root at the blended pose.
    const bool bFirst = m_kAccumulated.IsFullyInvalid();
    NiBlendTransformInterpolator::PartSum kSum;
    for (uint8_t i = 0; i < GetArraySize(); i++)
    {
        const BlendItem& kItem = GetItem(i);
        // On the first blend the changes hold no pose yet, so the last values are blended instead.
        if (kItem.m_spInterpolator && kItem.m_fShareOfWeight > 0.0f)
            kSum.Add(kItem.m_fShareOfWeight, bFirst ? m_pkRecords[i].m_kLastValue : m_pkRecords[i].m_kDelta);
    }
    NiQuatTransform kChange;
    if (!kSum.Finish(kChange, true))
        return false;
    if (bFirst)
        m_kAccumulated = IDENTITY_TRANSFORM;
    // On the first blend this adds the blended pose to the identity set above; later it adds one
    // update's change to the running total.
    m_kAccumulated = NiQuatTransform::ComposeDelta(m_kAccumulated, kChange);
    if (m_kAccumulated.IsFullyInvalid())
        return false;
    kValue = m_kAccumulated;
    return true;
}

bool NiBlendAccumTransformInterpolator::GetAccumulatedTransform(NiQuatTransform& kValue) const
{
    if (m_kAccumulated.IsFullyInvalid())
        return false;
    // With one entry m_kAccumulated is the base under the entry's last value; otherwise it is the
    // output already.
    kValue = GetInterpCount() == 1
                 ? NiQuatTransform::Compose(m_kAccumulated, m_pkRecords[GetSingleIndex()].m_kLastValue)
                 : m_kAccumulated;
    return true;
}

// ---------------------------------------------------------------------------
NiObject* NiBlendAccumTransformInterpolator::CreateClone(NiCloneContext& kContext)
{
    NiBlendAccumTransformInterpolator* pkClone = new NiBlendAccumTransformInterpolator;
    CopyMembersTo(*pkClone, kContext);
    // CopyMembersTo sizes the clone's slots but not its records. They need the same size, since
    // the clone's destructor frees them by its array size.
    pkClone->m_pkRecords = NiBlendNewArray<AccumRecord>(GetArraySize());
    for (uint8_t i = 0; i < GetArraySize(); i++)
        pkClone->m_pkRecords[i] = m_pkRecords[i];
    pkClone->m_kAccumulated = m_kAccumulated;
    return pkClone;
}

void NiBlendAccumTransformInterpolator::LoadFromStream(NiSceneStream& kStream)
{
    // Freed before the base call, which replaces the array size that the delete needs.
    NiBlendDeleteArray(m_pkRecords, GetArraySize());
    NiBlendInterpolator::LoadFromStream(kStream);
    m_pkRecords = NiBlendNewArray<AccumRecord>(GetArraySize());
    for (uint8_t i = 0; i < GetArraySize(); i++)
    {
        AccumRecord& kRecord = m_pkRecords[i];
        // The last time is not part of the stream, so a loaded record starts with INVALID_FLOAT
        // there.
        kRecord.m_kLastValue.LoadFromStream(kStream);
        kRecord.m_kDelta.LoadFromStream(kStream);
        kStream.ReadFloats(&kRecord.m_kFrame.m_afEntry[0][0], 9);
    }
    m_kAccumulated.LoadFromStream(kStream);
}

void NiBlendAccumTransformInterpolator::SaveToStream(NiSceneStream& kStream)
{
    NiBlendInterpolator::SaveToStream(kStream);
    // Written for a manager controlled blend too, although the base stops early for one;
    // LoadFromStream reads in this same order.
    for (uint8_t i = 0; i < GetArraySize(); i++)
    {
        AccumRecord& kRecord = m_pkRecords[i];
        kRecord.m_kLastValue.SaveToStream(kStream);
        kRecord.m_kDelta.SaveToStream(kStream);
        kStream.WriteFloats(&kRecord.m_kFrame.m_afEntry[0][0], 9);
    }
    m_kAccumulated.SaveToStream(kStream);
}

bool NiBlendAccumTransformInterpolator::IsEqual(const NiObject* pOther) const
{
    // Beyond the base's members just the accumulated transform counts; the records may differ.
    return NiBlendInterpolator::IsEqual(pOther) &&
           NiQuatTransform::Equals(m_kAccumulated,
                                   static_cast<const NiBlendAccumTransformInterpolator*>(pOther)->m_kAccumulated);
}

void NiBlendAccumTransformInterpolator::AppendDebugLines(DebugLineList& lines) const
{
    NiBlendInterpolator::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiBlendAccumTransformInterpolator"));
    m_kAccumulated.AppendDebugLines(lines);
}

NI_REGISTER_ANIMATION_LOADER("NiBlendAccumTransformInterpolator", NiBlendAccumTransformInterpolator)
