/*
 * Gives an animated value one body for several value types, with the per-type work handed to small
 * traits structs. An update goes through Refresh, which answers a repeated time from m_kValue and
 * otherwise has SampleKeys search the held keys and store the result there. Without keys m_kValue
 * is left alone and acts as a fixed pose. Loading takes two passes: the value and a link id are
 * read first, and the key data object is fetched once links can be resolved. Clones share the key
 * data by reference, except those made for a time range, which get key data of their own.
 */
#pragma once
// The member definitions of NiTKeyInterpolator, for the files of the classes
// that instantiate it (each instantiates its own explicitly).
#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiKeyInterpolator.h"

// Per value kind: content code, invalid value, the key search, the value of
// one key record, pose stream form, debug line.
template <class TValue> struct NiKeyValueTraits;

// The primary template has no body, so a value type without a specialization does not compile. A
// new value type has to supply the same member names, because the interpolator calls them by name.
template <> struct NiKeyValueTraits<float>
{
    static constexpr uint32_t CONTENT = KEYCONTENT_FLOAT;
    static float Invalid() { return INVALID_FLOAT; }
    static bool IsValid(float f) { return IsValidValue(f); }
    // The cursor goes in by reference so that the search can leave its place there for the next
    // call; the interpolator keeps it in m_uiKeyCursor.
    static float Sample(float fTime, AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                        uint32_t& uiCursor)
    {
        return InterpolateFloatKeys(fTime, pkKeys, uiKind, uiCount, ucSize, uiCursor);
    }
    // The cast is unchecked: the record must come from an array of this content. The position and
    // colour versions below rely on the same rule.
    static float KeyValue(const AnimKey* pkKey) { return static_cast<const FloatKey*>(pkKey)->m_fValue; }
    static void Read(NiSceneStream& kStream, float& f) { kStream.ReadFloat(f); }
    static void Write(NiSceneStream& kStream, float& f) { kStream.WriteFloat(f); }
    static char* DebugLine(const char* pcName, float f) { return DebugTextFloat(pcName, f); }
};

template <> struct NiKeyValueTraits<Point3>
{
    static constexpr uint32_t CONTENT = KEYCONTENT_POS;
    static Point3 Invalid() { return INVALID_POINT3; }
    static bool IsValid(const Point3& k) { return IsValidValue(k); }
    static Point3 Sample(float fTime, AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                         uint32_t& uiCursor)
    {
        return InterpolatePosKeys(fTime, pkKeys, uiKind, uiCount, ucSize, uiCursor);
    }
    static Point3 KeyValue(const AnimKey* pkKey) { return static_cast<const PosKey*>(pkKey)->m_kValue; }
    static void Read(NiSceneStream& kStream, Point3& k) { ReadAnimPoint3(kStream, k); }
    static void Write(NiSceneStream& kStream, Point3& k) { WriteAnimPoint3(kStream, k); }
    static char* DebugLine(const char* pcName, const Point3& k) { return DebugTextPoint3(pcName, k); }
};

template <> struct NiKeyValueTraits<ColorA>
{
    static constexpr uint32_t CONTENT = KEYCONTENT_COLOR;
    static ColorA Invalid() { return INVALID_COLORA; }
    static bool IsValid(const ColorA& k) { return IsValidValue(k); }
    static ColorA Sample(float fTime, AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                         uint32_t& uiCursor)
    {
        return InterpolateColorKeys(fTime, pkKeys, uiKind, uiCount, ucSize, uiCursor);
    }
    static ColorA KeyValue(const AnimKey* pkKey) { return static_cast<const ColorKey*>(pkKey)->m_kValue; }
    static void Read(NiSceneStream& kStream, ColorA& k) { ReadAnimColorA(kStream, k); }
    static void Write(NiSceneStream& kStream, ColorA& k) { WriteAnimColorA(kStream, k); }
    static char* DebugLine(const char* pcName, const ColorA& k) { return DebugTextColorA(pcName, k); }
};

// Every rotation record holds its quaternion right after the time.
template <> struct NiKeyValueTraits<Quaternion>
{
    static constexpr uint32_t CONTENT = KEYCONTENT_ROT;
    static Quaternion Invalid() { return INVALID_QUATERNION; }
    static bool IsValid(const Quaternion& k) { return IsValidValue(k); }
    static Quaternion Sample(float fTime, AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                             uint32_t& uiCursor)
    {
        return InterpolateRotKeys(fTime, pkKeys, uiKind, uiCount, ucSize, uiCursor);
    }
    static Quaternion KeyValue(const AnimKey* pkKey)
    {
        Quaternion kValue;
        // Copying from just past the time, byte 4 with a 4-byte float, gets the quaternion without
        // knowing which rotation record type the key has.
        memcpy(&kValue, reinterpret_cast<const char*>(pkKey) + sizeof(float), sizeof(kValue));
        return kValue;
    }
    static void Read(NiSceneStream& kStream, Quaternion& k) { ReadAnimQuaternion(kStream, k); }
    static void Write(NiSceneStream& kStream, Quaternion& k) { WriteAnimQuaternion(kStream, k); }
    static char* DebugLine(const char* pcName, const Quaternion& k) { return DebugTextQuaternion(pcName, k); }
};

// The bool value is a byte: 0, 1, or 2 for none.
template <> struct NiKeyValueTraits<uint8_t>
{
    static constexpr uint32_t CONTENT = KEYCONTENT_BOOL;
    static uint8_t Invalid() { return INVALID_BOOL; }
    static bool IsValid(uint8_t uc) { return uc != INVALID_BOOL; }
    static uint8_t Sample(float fTime, AnimKey* pkKeys, uint32_t uiKind, uint32_t uiCount, uint8_t ucSize,
                          uint32_t& uiCursor)
    {
        // The result is folded to 1 or 0, so a sampled bool is never the none value, and Refresh
        // succeeds whenever there are keys.
        return InterpolateBoolKeys(fTime, pkKeys, uiKind, uiCount, ucSize, uiCursor) ? 1 : 0;
    }
    static uint8_t KeyValue(const AnimKey* pkKey) { return static_cast<const BoolKey*>(pkKey)->m_ucValue; }
    static void Read(NiSceneStream& kStream, uint8_t& uc) { kStream.ReadU8(uc); }
    static void Write(NiSceneStream& kStream, uint8_t uc) { kStream.WriteU8(uc); }
    static char* DebugLine(const char* pcName, uint8_t uc) { return DebugTextUnsigned(pcName, uc); }
};

// Per class: the debug names of its value and data members.
template <class TDerived> struct NiKeyInterpolatorNames;

// ---------------------------------------------------------------------------
template <class TDerived, class TValue, class TData>
NiTKeyInterpolator<TDerived, TValue, TData>::NiTKeyInterpolator() : m_kValue(NiKeyValueTraits<TValue>::Invalid())
{
}

// The value starts out invalid, so it counts as a result only after a first sample. A null pointer
// gives the same state as the default constructor.
template <class TDerived, class TValue, class TData>
NiTKeyInterpolator<TDerived, TValue, TData>::NiTKeyInterpolator(TData* pkData)
    : m_kValue(NiKeyValueTraits<TValue>::Invalid()), m_spData(pkData)
{
}

template <class TDerived, class TValue, class TData>
NiTKeyInterpolator<TDerived, TValue, TData>::~NiTKeyInterpolator() = default;

// Enters the pair in the clone map and copies the members declared at this level. m_fLastTime is
// not among them, so the clone keeps the one its constructor set.
template <class TDerived, class TValue, class TData>
void NiTKeyInterpolator<TDerived, TValue, TData>::CopyMembersTo(NiTKeyInterpolator& kClone,
                                                                NiCloneContext& kContext) const
{
    kContext.m_CloneMap.SetAt(this, &kClone);
    kClone.m_kValue = m_kValue;
    // Only the reference is copied: original and clone then use one key array, and a change made
    // to the keys through one shows in the other.
    kClone.m_spData = m_spData;
    kClone.m_uiKeyCursor = m_uiKeyCursor;
}

template <class TDerived, class TValue, class TData>
NiObject* NiTKeyInterpolator<TDerived, TValue, TData>::CreateClone(NiCloneContext& kContext)
{
    // TDerived needs a default constructor. Members that a concrete class adds do not reach the
    // clone unless that class overrides this method.
    TDerived* pkClone = new TDerived;
    CopyMembersTo(*pkClone, kContext);
    return pkClone;
}

template <class TDerived, class TValue, class TData>
void NiTKeyInterpolator<TDerived, TValue, TData>::LoadFromStream(NiSceneStream& kStream)
{
    NiKeyBasedInterpolator::LoadFromStream(kStream);
    // The order, base part, then value, then link id, must stay the same as in SaveToStream. The
    // id is only noted here; LinkFromStream fetches the object.
    NiKeyValueTraits<TValue>::Read(kStream, m_kValue);
    kStream.ReadLinkID();
}

template <class TDerived, class TValue, class TData>
void NiTKeyInterpolator<TDerived, TValue, TData>::LinkFromStream(NiSceneStream& kStream)
{
    NiKeyBasedInterpolator::LinkFromStream(kStream);
    NiObject* pkLinked = kStream.GetNextLinkedObject();
    // A link to an object of another class is malformed input.
    m_spData = DynamicCast<TData>(pkLinked);
    // A null link is valid and means there are no keys, so the value just loaded serves as the
    // pose.
    if (pkLinked && !m_spData)
        kStream.GetReader().Fail();
}

template <class TDerived, class TValue, class TData>
bool NiTKeyInterpolator<TDerived, TValue, TData>::RegisterForSave(NiSceneStream& kStream)
{
    // When the base answers false, the key data is not passed on for registration either.
    if (!NiKeyBasedInterpolator::RegisterForSave(kStream))
        return false;
    if (m_spData)
        m_spData->RegisterForSave(kStream);
    return true;
}

template <class TDerived, class TValue, class TData>
void NiTKeyInterpolator<TDerived, TValue, TData>::SaveToStream(NiSceneStream& kStream)
{
    NiKeyBasedInterpolator::SaveToStream(kStream);
    // m_kValue is written as it stands: the pose without keys, or the last sampled value when
    // there are keys.
    NiKeyValueTraits<TValue>::Write(kStream, m_kValue);
    kStream.SaveLinkID(m_spData);
}

template <class TDerived, class TValue, class TData>
bool NiTKeyInterpolator<TDerived, TValue, TData>::IsEqual(const NiObject* pOther) const
{
    // This has to come first, since the static_cast below relies on the base having turned down
    // null and objects of another class.
    if (!NiKeyBasedInterpolator::IsEqual(pOther))
        return false;
    const NiTKeyInterpolator& kOther = *static_cast<const NiTKeyInterpolator*>(pOther);
    if (!(m_kValue == kOther.m_kValue))
        return false;
    // Missing key data equals only missing key data. When both sides have some, the contents are
    // compared, so two separate but equal objects match.
    if (!m_spData || !kOther.m_spData)
        return !m_spData && !kOther.m_spData;
    return m_spData->IsEqual(kOther.m_spData);
}

template <class TDerived, class TValue, class TData>
void NiTKeyInterpolator<TDerived, TValue, TData>::AppendDebugLines(DebugLineList& lines) const
{
    NiKeyBasedInterpolator::AppendDebugLines(lines);
    // The labels come from NiKeyInterpolatorNames, which each concrete class must specialize with
    // CLASS, VALUE and DATA.
    lines.Add(DebugTextClassHeader(NiKeyInterpolatorNames<TDerived>::CLASS));
    lines.Add(NiKeyValueTraits<TValue>::DebugLine(NiKeyInterpolatorNames<TDerived>::VALUE, m_kValue));
    lines.Add(DebugTextPointer(NiKeyInterpolatorNames<TDerived>::DATA, m_spData.Get()));
}

// ---------------------------------------------------------------------------
template <class TDerived, class TValue, class TData>
void NiTKeyInterpolator<TDerived, TValue, TData>::SampleKeys(float fTime)
{
    // m_spData is used without a null check; Refresh calls this only when there is key data with
    // at least one key.
    m_kValue = NiKeyValueTraits<TValue>::Sample(fTime, m_spData->GetKeys(), m_spData->GetKeyKind(),
                                                m_spData->GetNumKeys(), m_spData->GetKeySize(), m_uiKeyCursor);
}

template <class TDerived, class TValue, class TData>
bool NiTKeyInterpolator<TDerived, TValue, TData>::Refresh(float fTime, bool& bSameTime)
{
    // The comparison is exact. After a valid update at 1.0, another call with 1.0 returns the
    // cached value with no key search, while 1.5 samples again and moves m_fLastTime to 1.5.
    bSameTime = fTime == m_fLastTime;
    if (bSameTime)
        return NiKeyValueTraits<TValue>::IsValid(m_kValue);
    if (m_spData && m_spData->GetNumKeys() > 0)
        SampleKeys(fTime);
    // On failure m_fLastTime stays where it was, so a second call with the same time tries again
    // instead of being taken for a cache hit.
    if (!NiKeyValueTraits<TValue>::IsValid(m_kValue))
        return false;
    m_fLastTime = fTime;
    return true;
}

// Turns keys that hold one value throughout into a plain pose and drops the key data. Where that
// cannot be shown, the method returns with keys and value untouched.
template <class TDerived, class TValue, class TData>
void NiTKeyInterpolator<TDerived, TValue, TData>::CollapseConstantKeys()
{
    if (!m_spData)
        return;
    const uint32_t uiCount = m_spData->GetNumKeys();
    const uint32_t uiKind = m_spData->GetKeyKind();
    if (uiCount == 0)
    {
        // Key data without keys leaves neither keys nor a pose, and IsConstant then answers false.
        m_spData = nullptr;
        m_kValue = NiKeyValueTraits<TValue>::Invalid();
        return;
    }
    // The Euler kind's single key is three channels, never a constant.
    if (NiKeyValueTraits<TValue>::CONTENT == KEYCONTENT_ROT && uiKind == KEYKIND_EULER)
        return;
    const AnimKey* pkKeys = m_spData->GetKeys();
    const TValue kFirst = NiKeyValueTraits<TValue>::KeyValue(pkKeys);
    if (uiCount > 1)
    {
        // With linear or step keys, equal values at all keys mean the same value between them. For
        // other kinds this is not assumed, and their keys stay. A single key skips this test.
        if (uiKind != KEYKIND_LINEAR && uiKind != KEYKIND_STEP)
            return;
        const uint8_t ucSize = m_spData->GetKeySize();
        for (uint32_t i = 1; i < uiCount; i++)
        {
            // Float keys 2, 2, 2 pass and become the pose 2; with 2, 2, 3 the loop returns at i =
            // 2. Records are stepped by the stored key size, not by the size of a C++ type.
            if (!(NiKeyValueTraits<TValue>::KeyValue(GetKeyAt(pkKeys, i, ucSize)) == kFirst))
                return;
        }
    }
    // kFirst is a copy, so it stays good when the next line releases the array it was read from.
    m_kValue = kFirst;
    m_spData = nullptr;
}

template <class TDerived, class TValue, class TData>
void NiTKeyInterpolator<TDerived, TValue, TData>::ExtendToTimeRange(float fStart, float fEnd)
{
    // The keys are changed in place, so interpolators sharing this key data see the longer range
    // too. A pose has no times and needs no change.
    if (m_spData)
        m_spData->ExtendToRange(fStart, fEnd);
}

template <class TDerived, class TValue, class TData>
NiInterpolator* NiTKeyInterpolator<TDerived, TValue, TData>::CloneForTimeRange(float fStart, float fEnd)
{
    NiTKeyInterpolator* pkClone = static_cast<NiTKeyInterpolator*>(Clone());
    if (m_spData)
    {
        // Clone has just made the copy share this key data. The assignment replaces the clone's
        // reference alone, so this interpolator keeps its full set of keys.
        pkClone->m_spData = m_spData->GetKeysInRange(fStart, fEnd);
        // The cloned cursor belongs to the full array: a position of 40 would mean nothing in a
        // cut of 5 keys.
        pkClone->m_uiKeyCursor = 0;
    }
    return pkClone;
}

// ---------------------------------------------------------------------------
template <class TDerived, class TValue, class TData>
uint32_t NiTKeyInterpolator<TDerived, TValue, TData>::GetKeyCount(uint16_t) const
{
    // Without key data the count, kind and key size are 0 and the key pointer is null, so the
    // channel reads as empty.
    return m_spData ? m_spData->GetNumKeys() : 0;
}

template <class TDerived, class TValue, class TData>
uint32_t NiTKeyInterpolator<TDerived, TValue, TData>::GetKeyKind(uint16_t) const
{
    return m_spData ? m_spData->GetKeyKind() : 0;
}

template <class TDerived, class TValue, class TData>
uint32_t NiTKeyInterpolator<TDerived, TValue, TData>::GetKeyContent(uint16_t) const
{
    // Comes from the value type and not from the key data, so it is right even when there is none.
    return NiKeyValueTraits<TValue>::CONTENT;
}

template <class TDerived, class TValue, class TData>
AnimKey* NiTKeyInterpolator<TDerived, TValue, TData>::GetKeys(uint16_t) const
{
    // The array still belongs to the key data. The pointer must not be kept past a call that drops
    // or replaces that data, such as SetPoseValue.
    return m_spData ? m_spData->GetKeys() : nullptr;
}

template <class TDerived, class TValue, class TData>
uint8_t NiTKeyInterpolator<TDerived, TValue, TData>::GetKeySize(uint16_t) const
{
    return m_spData ? m_spData->GetKeySize() : 0;
}

template <class TDerived, class TValue, class TData>
bool NiTKeyInterpolator<TDerived, TValue, TData>::IsConstant(uint16_t) const
{
    // Held key data rules out a constant, even with a single key; CollapseConstantKeys is what
    // turns such a case into one.
    return !m_spData && NiKeyValueTraits<TValue>::IsValid(m_kValue);
}

template <class TDerived, class TValue, class TData>
void NiTKeyInterpolator<TDerived, TValue, TData>::SetPoseValue(const TValue& kValue)
{
    // The keys have to go, or the next Refresh at a new time would overwrite the pose with a
    // sample.
    m_spData = nullptr;
    m_kValue = kValue;
}

template <class TDerived, class TValue, class TData>
void NiTKeyInterpolator<TDerived, TValue, TData>::SetKeyData(TData* pkData)
{
    m_spData = pkData;
    // The old cursor refers to the previous array and could lie past the end of a shorter one, so
    // the search starts over.
    m_uiKeyCursor = 0;
}
