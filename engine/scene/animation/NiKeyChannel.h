#pragma once
// A key channel of the key data objects: an owned key array of one content
// with its count, kind and key size, and the stream form, equality, range copy
// and range extension every keyed data class shares. NiKeyChannelData is the
// common part of the one-channel data classes.
#include <cstdint>

#include "engine/scene/NiObject.h"

struct AnimKey;
class NiSceneStream;

class NiKeyChannel
{
public:
    explicit NiKeyChannel(uint32_t uiContent) : m_uiContent(uiContent) {}
    ~NiKeyChannel() { FreeKeys(); }
    NiKeyChannel(const NiKeyChannel&) = delete;
    NiKeyChannel& operator=(const NiKeyChannel&) = delete;

    uint32_t GetContent() const { return m_uiContent; }
    uint32_t GetNumKeys() const { return m_uiNumKeys; }
    AnimKey* GetKeys() const { return m_pkKeys; }
    uint32_t GetKind() const { return m_uiKind; }
    uint8_t GetKeySize() const { return m_ucKeySize; }

    // Frees the current array (an Euler key's channels first) and takes over
    // the new one; a null array or a count of 0 leaves the channel empty.
    void ReplaceKeys(uint32_t uiKind, AnimKey* pkKeys, uint32_t uiCount);
    void Clear() { ReplaceKeys(0, nullptr, 0); }
    // Moves the keys of another channel of the same content into this one
    // (its own freed first); the other is left empty.
    void TakeKeys(NiKeyChannel& kSource);

    // Count, then (when not 0) kind and keys. Without a kind field the keys
    // are of the step kind. False, with the reader failed, for a pair that is
    // not registered or keys the bytes left cannot hold.
    bool Load(NiSceneStream& kStream, bool bHasKind = true);
    // Saving rotation keys snaps their near-zero components in memory.
    void Save(NiSceneStream& kStream);

    bool HeaderEquals(const NiKeyChannel& kOther) const;
    bool KeysEqual(const NiKeyChannel& kOther) const;

    // The keys from start to end (times reduced by start) into kDest.
    void CopyKeysInRange(float fStart, float fEnd, NiKeyChannel& kDest) const;
    // Keys at start and end unless the array is one key at start.
    void ExtendToRange(float fStart, float fEnd);

    void AppendDebugLine(const char* pcCountName, DebugLineList& lines) const;

private:
    void FreeKeys();

    uint32_t m_uiContent;
    uint32_t m_uiNumKeys = 0;
    AnimKey* m_pkKeys = nullptr;
    uint32_t m_uiKind = 0;
    uint8_t m_ucKeySize = 0;
};

// The common part of NiBoolData, NiColorData, NiFloatData, NiPosData and
// NiRotData. It has no class record of its own: to the scene those derive
// from NiObject directly.
class NiKeyChannelData : public NiObject
{
public:
    // A cloned scene shares its key data.
    NiObject* CreateClone(NiCloneContext&) override { return this; }
    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    uint32_t GetNumKeys() const { return m_kKeys.GetNumKeys(); }
    AnimKey* GetKeys() const { return m_kKeys.GetKeys(); }
    uint32_t GetKeyKind() const { return m_kKeys.GetKind(); }
    uint8_t GetKeySize() const { return m_kKeys.GetKeySize(); }
    uint32_t GetKeyContent() const { return m_kKeys.GetContent(); }
    const NiKeyChannel& GetChannel() const { return m_kKeys; }

    void ReplaceKeys(AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind)
    {
        m_kKeys.ReplaceKeys(uiKind, pkKeys, uiCount);
    }
    void ExtendToRange(float fStart, float fEnd) { m_kKeys.ExtendToRange(fStart, fEnd); }
    void TakeKeys(NiKeyChannel& kSource) { m_kKeys.TakeKeys(kSource); }

protected:
    explicit NiKeyChannelData(uint32_t uiContent) : m_kKeys(uiContent) {}
    // Whether a file of this version writes the channel's kind.
    virtual bool HasKindField(uint32_t) const { return true; }
    // A new empty object of the class with the keys from start to end.
    template <class T> T* MakeKeysInRange(float fStart, float fEnd) const
    {
        T* pkCopy = new T;
        m_kKeys.CopyKeysInRange(fStart, fEnd, pkCopy->m_kKeys);
        return pkCopy;
    }

    NiKeyChannel m_kKeys;
};
