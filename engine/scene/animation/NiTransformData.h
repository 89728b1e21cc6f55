#pragma once
// The three key channels of a transform: rotation (quaternion or Euler keys),
// position and uniform scale (float keys), stored in that order.
#include "engine/scene/animation/NiKeyChannel.h"

class NiTransformData : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiTransformData();

    // A cloned scene shares its key data.
    NiObject* CreateClone(NiCloneContext&) override { return this; }
    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    NiKeyChannel& GetRotChannel() { return m_kRotKeys; }
    NiKeyChannel& GetPosChannel() { return m_kPosKeys; }
    NiKeyChannel& GetScaleChannel() { return m_kScaleKeys; }
    const NiKeyChannel& GetRotChannel() const { return m_kRotKeys; }
    const NiKeyChannel& GetPosChannel() const { return m_kPosKeys; }
    const NiKeyChannel& GetScaleChannel() const { return m_kScaleKeys; }

    void ReplaceRotKeys(AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind)
    {
        m_kRotKeys.ReplaceKeys(uiKind, pkKeys, uiCount);
    }
    void ReplacePosKeys(AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind)
    {
        m_kPosKeys.ReplaceKeys(uiKind, pkKeys, uiCount);
    }
    void ReplaceScaleKeys(AnimKey* pkKeys, uint32_t uiCount, uint32_t uiKind)
    {
        m_kScaleKeys.ReplaceKeys(uiKind, pkKeys, uiCount);
    }

    // A new object (no reference taken) with each channel's keys from start
    // to end, their times reduced by start.
    NiTransformData* GetKeysInRange(float fStart, float fEnd) const;
    // Keys at start and end in every channel that has keys.
    void ExtendToRange(float fStart, float fEnd);

private:
    NiKeyChannel m_kRotKeys;
    NiKeyChannel m_kPosKeys;
    NiKeyChannel m_kScaleKeys;
};
