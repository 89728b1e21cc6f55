/*
 * Implements the rotation key kinds as sets of functions that RegisterRotKeyTypes puts into the
 * key type table, where generic key code finds them by content and kind. Quaternion kinds store
 * time and value in the stream; their control quaternions are derived by the fill functions, which
 * must run after keys are loaded or changed and before interpolation. The Euler kind is one record
 * that owns three float key arrays and passes each operation on to the float entries of the same
 * table. Its evaluation also moves a cached index in each channel.
 */
#include "engine/scene/animation/NiRotKey.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiKeyRecords.h"

// Arrays are walked in steps of the registered key size, so a record of any other size would make
// GetKeyAt land between records.
static_assert(sizeof(RotKey) == 20 && sizeof(RotBezKey) == 36 && sizeof(RotTCBKey) == 64 && sizeof(EulerKey) == 72,
              "key records are packed at their key sizes");

namespace
{
// An unchecked downcast: the caller has to know the kind. Bezier and TCB records are also read as
// RotKey, which needs them to begin with the same time and value.
template <class T> T& Rec(AnimKey* pkKey) { return *static_cast<T*>(pkKey); }
template <class T> const T& Rec(const AnimKey* pkKey) { return *static_cast<const T*>(pkKey); }

constexpr uint32_t EULER_SKIP_VERSION = NiStreamVersion(10, 1, 0, 104);

// Equals the inverse for unit quaternions, which is how the TCB fill uses it.
Quaternion Conjugate(const Quaternion& kQ) { return Quaternion(kQ.m_fW, -kQ.m_fX, -kQ.m_fY, -kQ.m_fZ); }

// Every value onto the hemisphere of its (already flipped) predecessor, so
// that interpolation takes the short way; then w clamped for the logarithm.
void HemisphereFix(AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize)
{
    // Written as i + 1 < uiCount so that a count of 0 does not wrap around. A quaternion and its
    // negation are the same rotation: for keys q, -q, q the second becomes q, and the third is
    // then compared with that and stays.
    for (uint32_t i = 0; i + 1 < uiCount; i++)
    {
        const Quaternion& kQ = Rec<RotKey>(GetKeyAt(pkKeys, i, ucSize)).m_kValue;
        Quaternion& kNext = Rec<RotKey>(GetKeyAt(pkKeys, i + 1, ucSize)).m_kValue;
        if (Quaternion::Dot(kQ, kNext) < 0.0f)
            kNext = -kNext;
    }
    for (uint32_t i = 0; i < uiCount; i++)
    {
        float& fW = Rec<RotKey>(GetKeyAt(pkKeys, i, ucSize)).m_kValue.m_fW;
        fW = fW < -1.0f ? -1.0f : fW > 1.0f ? 1.0f : fW;
    }
}

// Saving snaps the keys' own values (time first, then the value).
template <uint8_t SIZE> void RotSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    // SIZE is only the step in memory. Bezier keys use this too, so their intermediates are not
    // written and have to be derived again after loading.
    auto fnWrite = [](NiSceneStream& kStream, RotKey& kKey) {
        kStream.WriteFloat(kKey.m_fTime);
        WriteAnimQuaternion(kStream, kKey.m_kValue);
    };
    SaveKeyRecords<RotKey>(kStream, pkKeys, uiCount, SIZE, fnWrite);
}

// The base kind holds no records. Its entries are functions that do nothing, so they can be called
// through the table without a null test.
void DoNothingDelete(AnimKey*) {}
void DoNothingCopy(AnimKey*, const AnimKey*) {}
void DoNothingSave(NiSceneStream&, AnimKey*, uint32_t) {}
AnimKey* CreateNone(uint32_t) { return nullptr; }
AnimKey* LoadNone(NiSceneStream&, uint32_t) { return nullptr; }

void RotIdentity(float, const AnimKey*, const AnimKey*, void* pvResult)
{
    *static_cast<Quaternion*>(pvResult) = Quaternion::IDENTITY;
}
// Takes both values as they stand; choosing the short way was the job of the hemisphere pass in
// the fill step.
void RotLinear(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    *static_cast<Quaternion*>(pvResult) =
        Quaternion::Slerp(Rec<RotKey>(pkKey0).m_kValue, Rec<RotKey>(pkKey1).m_kValue, fU);
}

// Builds a new array with the extra key and swaps it in. When no new array is made, the caller's
// keys and count stay as they were.
template <uint32_t KIND> bool RotInsert(float fTime, AnimKey*& pkKeys, uint32_t& uiCount)
{
    uint32_t i = 0;
    AnimKey* pkNew = PrepareKeyInsert(KEYCONTENT_ROT, KIND, fTime, pkKeys, uiCount, i);
    if (!pkNew)
        return false;
    // The new key's tension, continuity and bias are zero from the zeroed array.
    const uint32_t uiEntry = KeyTypeTable::Index(KEYCONTENT_ROT, KIND);
    // The whole array is filled again because the keys on both sides of the new one have a new
    // neighbour, and their derived values depend on it. The count is still the old one here, hence
    // the + 1.
    g_kKeyTypeTable.m_apfnFillDerived[uiEntry](pkNew, uiCount + 1, g_kKeyTypeTable.m_aucKeySize[uiEntry]);
    DeleteKeyArray(pkKeys);
    pkKeys = pkNew;
    uiCount++;
    return true;
}

// ---------------------------------------------------------------------------
// Bezier.
AnimKey* RotBezCreate(uint32_t uiCount) { return AllocateKeyArray(uiCount, sizeof(RotBezKey)); }
// A plain byte copy will do because the record holds no pointers, unlike the Euler key.
void RotBezCopy(AnimKey* pkDest, const AnimKey* pkSource) { memcpy(pkDest, pkSource, sizeof(RotBezKey)); }
bool RotBezEqual(const AnimKey& kA, const AnimKey& kB)
{
    const RotBezKey& a = Rec<RotBezKey>(&kA);
    const RotBezKey& b = Rec<RotBezKey>(&kB);
    return a.m_fTime == b.m_fTime && a.m_kValue == b.m_kValue && a.m_kIntermediate == b.m_kIntermediate;
}
// A record takes 20 bytes in the stream, 4 for the time and 16 for the value, but 36 in memory.
// The intermediate is left for RotBezFill.
AnimKey* RotBezLoad(NiSceneStream& kStream, uint32_t uiCount)
{
    auto fnRead = [](NiSceneStream& kStream, RotBezKey& kKey) {
        kStream.ReadFloat(kKey.m_fTime);
        ReadAnimQuaternion(kStream, kKey.m_kValue);
    };
    return LoadKeyRecords<RotBezKey>(kStream, uiCount, 20, RotBezCreate, sizeof(RotBezKey), fnRead);
}
void RotBezFill(AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize)
{
    if (uiCount < 2)
        return;
    // Has to come first: the intermediates are computed from the values, which this pass can
    // negate.
    HemisphereFix(pkKeys, uiCount, ucSize);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        RotBezKey& kKey = Rec<RotBezKey>(GetKeyAt(pkKeys, i, ucSize));
        // An end key stands in for its own missing neighbour. With three keys, key 0 uses (k0, k0,
        // k1) and key 2 uses (k1, k2, k2).
        const Quaternion& kPrev = Rec<RotBezKey>(GetKeyAt(pkKeys, i ? i - 1 : 0, ucSize)).m_kValue;
        const Quaternion& kNext = Rec<RotBezKey>(GetKeyAt(pkKeys, i + 1 < uiCount ? i + 1 : i, ucSize)).m_kValue;
        kKey.m_kIntermediate = Quaternion::Intermediate(kPrev, kKey.m_kValue, kNext);
    }
}
// Each key has a single intermediate, which serves the segments on both of its sides.
void RotBezInterpolate(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    const RotBezKey& k0 = Rec<RotBezKey>(pkKey0);
    const RotBezKey& k1 = Rec<RotBezKey>(pkKey1);
    *static_cast<Quaternion*>(pvResult) =
        Quaternion::Squad(fU, k0.m_kValue, k0.m_kIntermediate, k1.m_kIntermediate, k1.m_kValue);
}

// TCB.
AnimKey* RotTCBCreate(uint32_t uiCount) { return AllocateKeyArray(uiCount, sizeof(RotTCBKey)); }
void RotTCBCopy(AnimKey* pkDest, const AnimKey* pkSource) { memcpy(pkDest, pkSource, sizeof(RotTCBKey)); }
bool RotTCBEqual(const AnimKey& kA, const AnimKey& kB)
{
    const RotTCBKey& a = Rec<RotTCBKey>(&kA);
    const RotTCBKey& b = Rec<RotTCBKey>(&kB);
    return a.m_fTime == b.m_fTime && a.m_kValue == b.m_kValue && a.m_fTension == b.m_fTension &&
           a.m_fContinuity == b.m_fContinuity && a.m_fBias == b.m_fBias && a.m_kOutControl == b.m_kOutControl &&
           a.m_kInControl == b.m_kInControl;
}
// Writes 32 bytes for each key: time, value and three parameters. The two control quaternions are
// derived data and stay out of the stream.
void RotTCBSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    auto fnWrite = [](NiSceneStream& kStream, RotTCBKey& kKey) {
        kStream.WriteFloat(kKey.m_fTime);
        WriteAnimQuaternion(kStream, kKey.m_kValue);
        kStream.WriteFloat(kKey.m_fTension);
        kStream.WriteFloat(kKey.m_fContinuity);
        kStream.WriteFloat(kKey.m_fBias);
    };
    SaveKeyRecords<RotTCBKey>(kStream, pkKeys, uiCount, sizeof(RotTCBKey), fnWrite);
}
AnimKey* RotTCBLoad(NiSceneStream& kStream, uint32_t uiCount)
{
    auto fnRead = [](NiSceneStream& kStream, RotTCBKey& kKey) {
        kStream.ReadFloat(kKey.m_fTime);
        ReadAnimQuaternion(kStream, kKey.m_kValue);
        kStream.ReadFloat(kKey.m_fTension);
        kStream.ReadFloat(kKey.m_fContinuity);
        kStream.ReadFloat(kKey.m_fBias);
    };
    return LoadKeyRecords<RotTCBKey>(kStream, uiCount, 32, RotTCBCreate, sizeof(RotTCBKey), fnRead);
}
// The outgoing control is weighted by the span before the key and the
// incoming one by the span after it.
void RotTCBFill(AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize)
{
    // A single key has no segment, and its time span below would be zero.
    if (uiCount < 2)
        return;
    HemisphereFix(pkKeys, uiCount, ucSize);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        RotTCBKey& kKey = Rec<RotTCBKey>(GetKeyAt(pkKeys, i, ucSize));
        const RotTCBKey& kPrev = Rec<RotTCBKey>(GetKeyAt(pkKeys, i ? i - 1 : 0, ucSize));
        const RotTCBKey& kNext = Rec<RotTCBKey>(GetKeyAt(pkKeys, i + 1 < uiCount ? i + 1 : i, ucSize));
        // The logarithms of the turns from the previous key to this one and from this one to the
        // next. At an end key the missing neighbour is the key itself, so that turn is the
        // identity and its logarithm is zero.
        const Quaternion kLp = Quaternion::Multiply(kKey.m_kValue, Conjugate(kPrev.m_kValue)).Log();
        const Quaternion kLn = Quaternion::Multiply(kNext.m_kValue, Conjugate(kKey.m_kValue)).Log();
        // Needs the previous and next times to differ. At an end key the span is just its one
        // segment.
        const float fR = 1.0f / (kNext.m_fTime - kPrev.m_fTime);
        const float fT = 1.0f - kKey.m_fTension;
        // Each weight is the share of the span on one side, scaled down by tension. For key times
        // 0, 1 and 4 and zero tension, the middle key gets 0.25 before and 0.75 after; a tension
        // of 1 makes both zero.
        const float fWb = (kKey.m_fTime - kPrev.m_fTime) * fR * fT;
        const float fWa = (kNext.m_fTime - kKey.m_fTime) * fR * fT;
        const float fC = kKey.m_fContinuity;
        const float fB = kKey.m_fBias;
        // With even spacing and zero parameters both weights are 0.5, and both formulas reduce to
        // (kLp - kLn) / 4. For a steady turn kLp equals kLn, so both are zero and the controls
        // fall on the key's own value.
        const Quaternion kOut = (kLn * (fWb * (1.0f - fC) * (1.0f - fB)) + kLp * (fWb * (1.0f + fC) * (1.0f + fB)) - kLn) * 0.5f;
        const Quaternion kIn = (kLp - kLn * (fWa * (1.0f + fC) * (1.0f - fB)) - kLp * (fWa * (1.0f - fC) * (1.0f + fB))) * 0.5f;
        // The exponential turns the result back into a rotation. It is multiplied on the left
        // because the logarithms were taken of differences on that side.
        kKey.m_kOutControl = Quaternion::Multiply(kOut.Exp(), kKey.m_kValue);
        kKey.m_kInControl = Quaternion::Multiply(kIn.Exp(), kKey.m_kValue);
    }
}
// A segment uses the outgoing control of its first key and the incoming control of its second.
void RotTCBInterpolate(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    const RotTCBKey& k0 = Rec<RotTCBKey>(pkKey0);
    const RotTCBKey& k1 = Rec<RotTCBKey>(pkKey1);
    *static_cast<Quaternion*>(pvResult) = Quaternion::Squad(fU, k0.m_kValue, k0.m_kOutControl, k1.m_kInControl, k1.m_kValue);
}

// ---------------------------------------------------------------------------
// Euler: one key whose three float channels hold the angles.
EulerKey& Euler(AnimKey* pkKey) { return *static_cast<EulerKey*>(pkKey); }
const EulerKey& Euler(const AnimKey* pkKey) { return *static_cast<const EulerKey*>(pkKey); }

AnimKey* EulerCreate(uint32_t uiCount)
{
    AnimKey* pkKeys = AllocateKeyArray(uiCount, sizeof(EulerKey));
    // The constructor gives each record empty channels, so that releasing or filling it finds null
    // pointers and zero counts.
    for (uint32_t i = 0; i < uiCount; i++)
        new (GetKeyAt(pkKeys, i, sizeof(EulerKey))) EulerKey;
    return pkKeys;
}

// Hands each channel to the fill function of its own float kind. Channels without keys are passed
// over, as are kinds that derive nothing.
void EulerFill(AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize)
{
    for (uint32_t k = 0; k < uiCount; k++)
    {
        EulerKey& kKey = Euler(GetKeyAt(pkKeys, k, ucSize));
        for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
        {
            FillDerivedFunction pfnFill =
                g_kKeyTypeTable.m_apfnFillDerived[KeyTypeTable::Index(KEYCONTENT_FLOAT, kKey.m_auiKind[c])];
            if (kKey.m_apkKeys[c] && pfnFill)
                pfnFill(kKey.m_apkKeys[c], kKey.m_auiNumKeys[c], kKey.m_aucKeySize[c]);
        }
    }
}

// Inserts the time into each channel that already has keys, and only in the first record. Returns
// true when at least one channel took a key.
bool EulerInsert(float fTime, AnimKey*& pkKeys, uint32_t& uiCount)
{
    // Creates a record with empty channels when there is none. There is nothing to insert into
    // then, so the call returns false although the caller now holds one key.
    if (!pkKeys || uiCount == 0)
    {
        DeleteKeyArray(pkKeys);
        pkKeys = EulerCreate(1);
        uiCount = 1;
    }
    EulerKey& kKey = Euler(pkKeys);
    bool bInserted = false;
    for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
    {
        // An empty channel stays empty, which evaluates as an angle of zero.
        if (!kKey.m_apkKeys[c] || kKey.m_auiNumKeys[c] == 0)
            continue;
        InsertKeyFunction pfnInsert =
            g_kKeyTypeTable.m_apfnInsertKey[KeyTypeTable::Index(KEYCONTENT_FLOAT, kKey.m_auiKind[c])];
        if (pfnInsert && pfnInsert(fTime, kKey.m_apkKeys[c], kKey.m_auiNumKeys[c]))
            bInserted = true;
        // The insertion can replace or lengthen the array, so the cached index starts over.
        kKey.m_auiLastIndex[c] = 0;
    }
    return bInserted;
}

// A deep copy: each channel gets an array of its own. The destination's pointers are overwritten
// without being released, so it must not own channels when this is called.
void EulerCopy(AnimKey* pkDest, const AnimKey* pkSource)
{
    EulerKey& kDest = Euler(pkDest);
    const EulerKey& kSource = Euler(pkSource);
    kDest.m_fTime = kSource.m_fTime;
    for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
    {
        kDest.m_auiNumKeys[c] = kSource.m_auiNumKeys[c];
        kDest.m_auiKind[c] = kSource.m_auiKind[c];
        kDest.m_aucKeySize[c] = kSource.m_aucKeySize[c];
        kDest.m_apkKeys[c] = nullptr;
        kDest.m_auiLastIndex[c] = 0;
        const uint32_t uiEntry = KeyTypeTable::Index(KEYCONTENT_FLOAT, kSource.m_auiKind[c]);
        CreateKeyArrayFunction pfnCreate = g_kKeyTypeTable.m_apfnCreateKeyArray[uiEntry];
        CopyKeyFunction pfnCopy = g_kKeyTypeTable.m_apfnCopyKey[uiEntry];
        if (!kSource.m_apkKeys[c] || kSource.m_auiNumKeys[c] == 0 || !pfnCreate || !pfnCopy)
            continue;
        kDest.m_apkKeys[c] = pfnCreate(kSource.m_auiNumKeys[c]);
        if (!kDest.m_apkKeys[c])
            continue;
        for (uint32_t i = 0; i < kSource.m_auiNumKeys[c]; i++)
            pfnCopy(GetKeyAt(kDest.m_apkKeys[c], i, kSource.m_aucKeySize[c]),
                    GetKeyAt(kSource.m_apkKeys[c], i, kSource.m_aucKeySize[c]));
    }
}

// Compares the channels only; the record's time and the cached indices are left out.
bool EulerEqual(const AnimKey& kA, const AnimKey& kB)
{
    const EulerKey& a = Euler(&kA);
    const EulerKey& b = Euler(&kB);
    for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
    {
        if (a.m_auiNumKeys[c] != b.m_auiNumKeys[c] || a.m_auiKind[c] != b.m_auiKind[c] ||
            a.m_aucKeySize[c] != b.m_aucKeySize[c])
            return false;
        if (a.m_auiNumKeys[c] == 0)
            continue;
        KeysEqualFunction pfnEqual = g_kKeyTypeTable.m_apfnKeysEqual[KeyTypeTable::Index(KEYCONTENT_FLOAT, a.m_auiKind[c])];
        // Without a comparison function or one of the arrays, channels match only when both
        // pointers are the same, which includes both being null.
        if (!pfnEqual || !a.m_apkKeys[c] || !b.m_apkKeys[c])
            return a.m_apkKeys[c] == b.m_apkKeys[c];
        for (uint32_t i = 0; i < a.m_auiNumKeys[c]; i++)
        {
            if (!pfnEqual(*GetKeyAt(a.m_apkKeys[c], i, a.m_aucKeySize[c]), *GetKeyAt(b.m_apkKeys[c], i, b.m_aucKeySize[c])))
                return false;
        }
    }
    return true;
}

// Each channel is written as a count followed, if it is not zero, by the kind and the keys. An
// empty channel therefore takes 4 bytes, and the record's own time is not stored.
void EulerSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    for (uint32_t k = 0; k < uiCount; k++)
    {
        EulerKey& kKey = Euler(GetKeyAt(pkKeys, k, sizeof(EulerKey)));
        for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
        {
            const uint32_t uiKeys = kKey.m_apkKeys[c] ? kKey.m_auiNumKeys[c] : 0;
            kStream.WriteU32(uiKeys);
            if (uiKeys == 0)
                continue;
            kStream.WriteU32(kKey.m_auiKind[c]);
            SaveKeysFunction pfnSave = g_kKeyTypeTable.m_apfnSaveKeys[KeyTypeTable::Index(KEYCONTENT_FLOAT, kKey.m_auiKind[c])];
            if (pfnSave)
                pfnSave(kStream, kKey.m_apkKeys[c], uiKeys);
        }
    }
}

AnimKey* EulerLoad(NiSceneStream& kStream, uint32_t uiCount)
{
    const bool bSkip = kStream.GetFileVersion() < EULER_SKIP_VERSION;
    // The smallest record is three zero counts, 12 bytes, plus 4 for the extra word in old files.
    // Testing this first keeps a bad count from causing a large allocation.
    if (!kStream.GetReader().CanRead(uiCount, bSkip ? 16 : 12))
        return nullptr;
    AnimKey* pkKeys = EulerCreate(uiCount);
    for (uint32_t k = 0; k < uiCount && !kStream.GetReader().HasFailed(); k++)
    {
        EulerKey& kKey = Euler(GetKeyAt(pkKeys, k, sizeof(EulerKey)));
        if (bSkip)
        {
            uint32_t uiIgnored = 0;
            kStream.ReadU32(uiIgnored);
        }
        for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
        {
            uint32_t uiKeys = 0;
            if (!kStream.ReadU32(uiKeys) || uiKeys == 0)
                continue;
            uint32_t uiKind = 0;
            kStream.ReadU32(uiKind);
            // A channel kind out of range or without a stream form fails the
            // load instead of indexing the tables with it.
            AnimKey* pkChannel = LoadKeyArray(kStream, KEYCONTENT_FLOAT, uiKind, uiKeys);
            if (!pkChannel)
                break;
            // The channel's fields are set only once its keys are loaded, so the cleanup below
            // meets either a complete channel or an empty one.
            kKey.m_auiKind[c] = uiKind;
            kKey.m_aucKeySize[c] = GetKeySize(KEYCONTENT_FLOAT, uiKind);
            kKey.m_apkKeys[c] = pkChannel;
            kKey.m_auiNumKeys[c] = uiKeys;
        }
    }
    if (kStream.GetReader().HasFailed())
    {
        // The channel arrays must go before the records, because the only pointers to them are
        // inside the records.
        ReleaseEulerChannels(pkKeys, uiCount);
        DeleteKeyArray(pkKeys);
        return nullptr;
    }
    return pkKeys;
}

// Unlike the other kinds this one takes the time itself, not a fraction between two keys, and it
// uses a single record.
void EulerInterpolate(float fTime, const AnimKey* pkKey, const AnimKey*, void* pvResult)
{
    // The channels' cached indices move with the evaluation.
    *static_cast<Quaternion*>(pvResult) = EvaluateEulerKey(fTime, const_cast<EulerKey&>(Euler(pkKey)));
}
} // namespace

// ---------------------------------------------------------------------------
EulerKey::EulerKey()
{
    m_fTime = 0.0f;
    for (uint32_t c = 0; c < CHANNELS; c++)
    {
        m_auiNumKeys[c] = 0;
        // Kind 0 has to be a valid table index, because several functions look up a channel's
        // entry before testing whether it has keys.
        m_auiKind[c] = 0;
        m_aucKeySize[c] = 0;
        m_apkKeys[c] = nullptr;
        m_auiLastIndex[c] = 0;
    }
    m_ucSpare = 0;
}

// Takes over the three arrays, which ReleaseChannels will later delete. They must not be arrays
// this key already holds, since those are deleted first.
void EulerKey::SetChannels(AnimKey* pkX, AnimKey* pkY, AnimKey* pkZ, uint32_t uiKindX, uint32_t uiKindY,
                           uint32_t uiKindZ, uint32_t uiCountX, uint32_t uiCountY, uint32_t uiCountZ)
{
    ReleaseChannels();
    AnimKey* apkKeys[CHANNELS] = {pkX, pkY, pkZ};
    const uint32_t auiKind[CHANNELS] = {uiKindX, uiKindY, uiKindZ};
    const uint32_t auiCount[CHANNELS] = {uiCountX, uiCountY, uiCountZ};
    for (uint32_t c = 0; c < CHANNELS; c++)
    {
        m_apkKeys[c] = apkKeys[c];
        m_auiKind[c] = auiKind[c];
        m_auiNumKeys[c] = auiCount[c];
        m_auiLastIndex[c] = 0;
        m_aucKeySize[c] = (apkKeys[c] && auiCount[c]) ? GetKeySize(KEYCONTENT_FLOAT, auiKind[c]) : 0;
    }
}

void EulerKey::ReleaseChannels()
{
    for (uint32_t c = 0; c < CHANNELS; c++)
    {
        // The kind selects the delete function, so it must still be the one the array was made
        // with; it is reset only afterwards.
        DeleteKeyArrayFunction pfnDelete =
            g_kKeyTypeTable.m_apfnDeleteKeyArray[KeyTypeTable::Index(KEYCONTENT_FLOAT, m_auiKind[c])];
        if (m_apkKeys[c])
            (pfnDelete ? pfnDelete : DeleteKeyArray)(m_apkKeys[c]);
        m_apkKeys[c] = nullptr;
        m_auiNumKeys[c] = 0;
        m_auiKind[c] = 0;
    }
}

// Angles are in radians, and a channel without keys counts as zero. The quaternion is the product
// z * y * x, so the x turn is applied first. With only z set to a quarter turn, the half angle is
// 45 degrees and the result is about (0.707, 0, 0, 0.707) in w, x, y, z order.
Quaternion EvaluateEulerKey(float fTime, EulerKey& kKey)
{
    float afHalf[EulerKey::CHANNELS];
    for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
    {
        float fAngle = 0.0f;
        if (kKey.m_apkKeys[c] && kKey.m_auiNumKeys[c])
            fAngle = InterpolateFloatKeys(fTime, kKey.m_apkKeys[c], kKey.m_auiKind[c], kKey.m_auiNumKeys[c],
                                          kKey.m_aucKeySize[c], kKey.m_auiLastIndex[c]);
        afHalf[c] = 0.5f * fAngle;
    }
    const float fCx = std::cos(afHalf[0]), fSx = std::sin(afHalf[0]);
    const float fCy = std::cos(afHalf[1]), fSy = std::sin(afHalf[1]);
    const float fCz = std::cos(afHalf[2]), fSz = std::sin(afHalf[2]);
    return Quaternion(fCx * fCy * fCz + fSx * fSy * fSz, fSx * fCy * fCz - fCx * fSy * fSz,
                      fCx * fSy * fCz + fSx * fCy * fSz, fCx * fCy * fSz - fSx * fSy * fCz);
}

// Frees what the records own but not the records; a null array is accepted.
void ReleaseEulerChannels(AnimKey* pkKeys, uint32_t uiCount)
{
    for (uint32_t k = 0; pkKeys && k < uiCount; k++)
        Euler(GetKeyAt(pkKeys, k, sizeof(EulerKey))).ReleaseChannels();
}

// The result is one new record, with empty channels when the source has no keys. Only the first
// source record is read, and whatever the output pointer held before is not freed.
void CopyEulerKeysInRange(const AnimKey* pkKeys, uint32_t uiCount, float fStart, float fEnd, AnimKey*& pkNewKeys,
                          uint32_t& uiNewCount)
{
    pkNewKeys = EulerCreate(1);
    uiNewCount = 1;
    if (!pkKeys || uiCount == 0)
        return;
    const EulerKey& kSource = Euler(pkKeys);
    AnimKey* apkCopy[EulerKey::CHANNELS] = {};
    uint32_t auiCopy[EulerKey::CHANNELS] = {};
    for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
        CopyKeysInRange(KEYCONTENT_FLOAT, kSource.m_auiKind[c], kSource.m_apkKeys[c], kSource.m_auiNumKeys[c], fStart,
                        fEnd, apkCopy[c], auiCopy[c]);
    // Hands the cut arrays to the new record, which owns them from here on.
    Euler(pkNewKeys).SetChannels(apkCopy[0], apkCopy[1], apkCopy[2], kSource.m_auiKind[0], kSource.m_auiKind[1],
                                 kSource.m_auiKind[2], auiCopy[0], auiCopy[1], auiCopy[2]);
}

void ExtendEulerKeysToRange(AnimKey*& pkKeys, uint32_t& uiCount, float fStart, float fEnd)
{
    if (!pkKeys || uiCount == 0)
        return;
    EulerKey& kKey = Euler(pkKeys);
    for (uint32_t c = 0; c < EulerKey::CHANNELS; c++)
    {
        // Each channel is extended by itself, since the three can have different kinds, counts and
        // time ranges.
        if (kKey.m_apkKeys[c] && kKey.m_auiNumKeys[c])
            ExtendKeysToRange(KEYCONTENT_FLOAT, kKey.m_auiKind[c], kKey.m_apkKeys[c], kKey.m_auiNumKeys[c], fStart,
                              fEnd);
        kKey.m_auiLastIndex[c] = 0;
        kKey.m_aucKeySize[c] = GetKeySize(KEYCONTENT_FLOAT, kKey.m_auiKind[c]);
    }
}

// Has to run before rotation keys are used through the table. The Euler functions also need the
// float kinds registered, because they look those up at each call. The entries are filled by
// position, so their order must follow the members of KeyTypeEntries.
void RegisterRotKeyTypes()
{
    const KeyTypeEntries kBase = {20,        HemisphereFix, nullptr,     DoNothingDelete, CreateNone, DoNothingCopy,
                                  DoNothingSave, KeysEqual20, nullptr,   nullptr,         RotIdentity, nullptr,
                                  LoadNone};
    const KeyTypeEntries kLinear = {20,            HemisphereFix, RotInsert<KEYKIND_LINEAR>, DeleteKeyArray,
                                    CreateKeys20,  CopyKey20,     RotSave<20>,               KeysEqual20,
                                    nullptr,       nullptr,       RotLinear,                 nullptr,
                                    LoadKeys20};
    // Step keys share the linear record layout. They still need their own insert function, since
    // its template argument picks the table entry used to fill the new array.
    KeyTypeEntries kStep = kLinear;
    kStep.m_pfnInsertKey = RotInsert<KEYKIND_STEP>;
    kStep.m_pfnInterpolate = InterpolateStep20;
    const KeyTypeEntries kBezier = {sizeof(RotBezKey), RotBezFill, RotInsert<KEYKIND_BEZIER>, DeleteKeyArray,
                                    RotBezCreate,      RotBezCopy, RotSave<sizeof(RotBezKey)>, RotBezEqual,
                                    nullptr,           nullptr,    RotBezInterpolate,          nullptr,
                                    RotBezLoad};
    const KeyTypeEntries kTCB = {sizeof(RotTCBKey), RotTCBFill, RotInsert<KEYKIND_TCB>, DeleteKeyArray,
                                 RotTCBCreate,      RotTCBCopy, RotTCBSave,             RotTCBEqual,
                                 nullptr,           nullptr,    RotTCBInterpolate,      nullptr,
                                 RotTCBLoad};
    // The delete entry frees only the records, so the channels have to be released with
    // ReleaseEulerChannels beforehand.
    const KeyTypeEntries kEuler = {sizeof(EulerKey), EulerFill,  EulerInsert,      DeleteKeyArray,
                                   EulerCreate,      EulerCopy,  EulerSave,        EulerEqual,
                                   nullptr,          nullptr,    EulerInterpolate, nullptr,
                                   EulerLoad};
    RegisterKeyType(KEYCONTENT_ROT, KEYKIND_BASE, kBase);
    RegisterKeyType(KEYCONTENT_ROT, KEYKIND_LINEAR, kLinear);
    RegisterKeyType(KEYCONTENT_ROT, KEYKIND_BEZIER, kBezier);
    RegisterKeyType(KEYCONTENT_ROT, KEYKIND_TCB, kTCB);
    RegisterKeyType(KEYCONTENT_ROT, KEYKIND_EULER, kEuler);
    RegisterKeyType(KEYCONTENT_ROT, KEYKIND_STEP, kStep);
}
