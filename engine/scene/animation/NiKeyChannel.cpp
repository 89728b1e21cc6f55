/*
 * Owns one array of keys of a fixed content and a kind that varies, and keeps its pointer, count,
 * kind and key size in step. ReplaceKeys is the point through which loading, taking and range
 * copying install a new array, and it frees the old one first. Work that depends on the key type
 * goes through g_kKeyTypeTable, indexed by content and kind. NiKeyChannelData wraps one channel as
 * a streamable object.
 */
#include "engine/scene/animation/NiKeyChannel.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiRotKey.h"

namespace
{
// Saving snaps near-zero quaternion components, and the derived fields clamp
// w to [-1, 1] after the hemisphere fix has compared neighbours. Doing both
// before the fix makes its sign choices those it makes again when the saved
// keys are reloaded, so a saved file reloads to the keys that were saved.
void PrepareRotationKeys(AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize)
{
    for (uint32_t i = 0; i < uiCount; i++)
    {
        Quaternion& kQ = static_cast<RotKey*>(GetKeyAt(pkKeys, i, ucSize))->m_kValue;
        kQ.SnapToZero();
        kQ.m_fW = kQ.m_fW < -1.0f ? -1.0f : kQ.m_fW > 1.0f ? 1.0f : kQ.m_fW;
    }
}
} // namespace

// Resets only the pointer. Count, kind and key size keep their old values, which the release below
// still needs, so the caller must set them afterwards as ReplaceKeys does.
void NiKeyChannel::FreeKeys()
{
    if (!m_pkKeys)
        return;
    // Euler keys point to separate arrays per angle channel. These have to go first, while the
    // outer array that leads to them still exists.
    if (m_uiContent == KEYCONTENT_ROT && m_uiKind == KEYKIND_EULER)
        ReleaseEulerChannels(m_pkKeys, m_uiNumKeys);
    DeleteKeyArrayFunction pfnDelete = g_kKeyTypeTable.m_apfnDeleteKeyArray[KeyTypeTable::Index(m_uiContent, m_uiKind)];
    // Only registered pairs make arrays; a base kind's no-op never sees one.
    (pfnDelete && m_uiKind != KEYKIND_BASE ? pfnDelete : DeleteKeyArray)(m_pkKeys);
    m_pkKeys = nullptr;
}

void NiKeyChannel::TakeKeys(NiKeyChannel& kSource)
{
    // Taking from itself would free the keys and then install the freed pointer. A source of other
    // content is refused with both channels unchanged.
    if (&kSource == this || kSource.m_uiContent != m_uiContent)
        return;
    ReplaceKeys(kSource.m_uiKind, kSource.m_pkKeys, kSource.m_uiNumKeys);
    // The array now belongs to this channel; a pointer left in the source would lead to a second
    // delete.
    kSource.m_pkKeys = nullptr;
    kSource.m_uiNumKeys = 0;
    kSource.m_uiKind = 0;
    kSource.m_ucKeySize = 0;
}

// Takes ownership of pkKeys in every case. It must not be the array already held, because that one
// is freed before the new one is stored.
void NiKeyChannel::ReplaceKeys(uint32_t uiKind, AnimKey* pkKeys, uint32_t uiCount)
{
    FreeKeys();
    if (!pkKeys || uiCount == 0)
    {
        // An array with a count of 0 holds no keys but was still handed over, so it is deleted
        // here.
        if (pkKeys)
            DeleteKeyArray(pkKeys);
        m_uiNumKeys = 0;
        m_uiKind = 0;
        m_ucKeySize = 0;
        return;
    }
    m_pkKeys = pkKeys;
    m_uiNumKeys = uiCount;
    m_uiKind = uiKind;
    m_ucKeySize = ::GetKeySize(m_uiContent, uiKind);
}

bool NiKeyChannel::Load(NiSceneStream& kStream, bool bHasKind)
{
    uint32_t uiCount = 0;
    if (!kStream.ReadU32(uiCount))
        return false;
    // A zero count is the whole record: no kind follows it, just as Save writes none.
    if (uiCount == 0)
        return true;
    // Streams without a kind field hold step keys.
    uint32_t uiKind = KEYKIND_STEP;
    if (bHasKind && !kStream.ReadU32(uiKind))
        return false;
    AnimKey* pkKeys = LoadKeyArray(kStream, m_uiContent, uiKind, uiCount);
    if (!pkKeys)
        return false;
    const uint32_t uiEntry = KeyTypeTable::Index(m_uiContent, uiKind);
    // Euler keys are left out because their values sit in the angle channels, not in a quaternion
    // of the key.
    if (m_uiContent == KEYCONTENT_ROT && uiKind != KEYKIND_EULER)
        PrepareRotationKeys(pkKeys, uiCount, g_kKeyTypeTable.m_aucKeySize[uiEntry]);
    // Runs after the preparation because derived fields are computed from the final key values.
    if (FillDerivedFunction pfnFill = g_kKeyTypeTable.m_apfnFillDerived[uiEntry])
        pfnFill(pkKeys, uiCount, g_kKeyTypeTable.m_aucKeySize[uiEntry]);
    ReplaceKeys(uiKind, pkKeys, uiCount);
    // The keys are installed before this check, so a false from here comes with the new array in
    // place, while the earlier failures leave the channel as it was.
    return !kStream.GetReader().HasFailed();
}

// Writes the kind for any non-empty channel, which is the layout Load reads with bHasKind set.
void NiKeyChannel::Save(NiSceneStream& kStream)
{
    kStream.WriteU32(m_uiNumKeys);
    if (m_uiNumKeys == 0)
        return;
    kStream.WriteU32(m_uiKind);
    if (SaveKeysFunction pfnSave = g_kKeyTypeTable.m_apfnSaveKeys[KeyTypeTable::Index(m_uiContent, m_uiKind)])
        pfnSave(kStream, m_pkKeys, m_uiNumKeys);
}

bool NiKeyChannel::HeaderEquals(const NiKeyChannel& kOther) const
{
    return m_uiNumKeys == kOther.m_uiNumKeys && m_uiKind == kOther.m_uiKind && m_ucKeySize == kOther.m_ucKeySize;
}

// Call only after HeaderEquals has succeeded: the loop walks the other array with this channel's
// count and key size.
bool NiKeyChannel::KeysEqual(const NiKeyChannel& kOther) const
{
    KeysEqualFunction pfnEqual = g_kKeyTypeTable.m_apfnKeysEqual[KeyTypeTable::Index(m_uiContent, m_uiKind)];
    // Without a comparison function for the pair, only an empty channel counts as equal.
    if (!pfnEqual)
        return m_uiNumKeys == 0;
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
    {
        if (!pfnEqual(*GetKeyAt(m_pkKeys, i, m_ucKeySize), *GetKeyAt(kOther.m_pkKeys, i, m_ucKeySize)))
            return false;
    }
    return true;
}

void NiKeyChannel::CopyKeysInRange(float fStart, float fEnd, NiKeyChannel& kDest) const
{
    if (!m_pkKeys || m_uiNumKeys == 0)
    {
        kDest.Clear();
        return;
    }
    AnimKey* pkNew = nullptr;
    uint32_t uiNew = 0;
    ::CopyKeysInRange(m_uiContent, m_uiKind, m_pkKeys, m_uiNumKeys, fStart, fEnd, pkNew, uiNew);
    // kDest needs the same content as this channel, since ReplaceKeys looks up the key size by
    // kDest's own content. A range that yields no keys leaves kDest empty.
    kDest.ReplaceKeys(m_uiKind, pkNew, uiNew);
}

void NiKeyChannel::ExtendToRange(float fStart, float fEnd)
{
    if (!m_pkKeys || m_uiNumKeys == 0)
        return;
    ExtendKeysToRange(m_uiContent, m_uiKind, m_pkKeys, m_uiNumKeys, fStart, fEnd);
}

void NiKeyChannel::AppendDebugLine(const char* pcCountName, DebugLineList& lines) const
{
    lines.Add(DebugTextUnsigned(pcCountName, m_uiNumKeys));
}

// ---------------------------------------------------------------------------
void NiKeyChannelData::LoadFromStream(NiSceneStream& kStream)
{
    NiObject::LoadFromStream(kStream);
    m_kKeys.Load(kStream, HasKindField(kStream.GetFileVersion()));
}

void NiKeyChannelData::SaveToStream(NiSceneStream& kStream)
{
    NiObject::SaveToStream(kStream);
    m_kKeys.Save(kStream);
}

bool NiKeyChannelData::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiKeyChannel& kOther = static_cast<const NiKeyChannelData*>(pOther)->m_kKeys;
    // The order matters: the header test stops KeysEqual from reading past a shorter array or with
    // the wrong key size.
    return m_kKeys.HeaderEquals(kOther) && m_kKeys.KeysEqual(kOther);
}

void NiKeyChannelData::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader(GetClassName()));
    m_kKeys.AppendDebugLine("m_uiNumKeys", lines);
}
